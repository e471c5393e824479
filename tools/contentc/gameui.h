#pragma once
// The game's own controls in UI layouts: the menu framework's simple stacker and its groups, and the
// HUD's controls (ux.h reads the fields every control has; these kinds add none of their own yet).
//
//     [[ux_simplestacker]]        # TSimpleStacker: arranges its visible children
//     [[ux_storageinfo]]          # TStorageInfo: one storage group of the status window
//     [[ux_storagebutton]]        # TStorageButton: the product grid of a storage group
//     [[ux_machineactions]]       # TMachineActions: one machine's group of action buttons
//     [[ux_machinebutton]]        # TMachineButton: one action of a machine
//     [[ux_messagedisplay]]       # TMessageDisplay: the chat window's message lines
//     [[ux_messageinfo]]          # TMessageInfo: one message record of the display
//     [[ux_playerinfo]]           # TPlayerInfo: one line of the chat window's player list

#include <string>

namespace UX
{
class TControl;
}

// The class name of a game control kind, or null.
const char* GameUIClassName(const std::string& kind);
// A new control of the kind's class in its control manager's array, or null.
UX::TControl* CreateGameUIControl(const std::string& kind);
