#pragma once
// The game's own controls in UI layouts: the menu framework's simple stacker and its groups, and the
// HUD's controls (ux.h reads the fields every control has; uxcomposite.cpp asks these for the fields of
// the kinds below). Parts name controls of the same manifest, of the kind given after them; images
// name textures of the manifest.
//
//     [[ux_simplestacker]]        # TSimpleStacker: arranges its visible children in a column
//     spacing = 0.0               # above the first child and between children
//     move_duration = 0.5         # seconds a child slides to its place
//
//     [[ux_storageinfo]]          # TStorageInfo: one storage group of the status window
//     title = "GroupTitle"        # ux_button: its click folds the group
//     stacker = "GroupStacker"    # ux_simplestacker
//     buttons = ["GroupGrid"]     # ux_storagebutton, at most 1
//
//     [[ux_storagebutton]]        # TStorageButton: the product grid of a storage group
//
//     [[ux_machineactions]]       # TMachineActions: one machine's group of action buttons
//     title = "MachineTitle"      # ux_button; also stacker as above
//     buttons = ["Action0"]       # ux_machinebutton, at most 16
//
//     [[ux_machinebutton]]        # TMachineButton: one action of a machine
//     error = "ErrorIcon"         # ux_button; also error_text
//     buttons = ["Lower", "Raise"]  # ux_button, at most 7: the pairs 0-1 and 2-3, the toggle faces
//                                 # 4 and 5 (4 also sells), the storage icon 6
//
//     [[ux_messagedisplay]]       # TMessageDisplay: the chat window's message lines (its children)
//     parent_panel = "ChatPanel"  # ux_panel that scrolls it
//     line_spacing = 10.0
//
//     [[ux_messageinfo]]          # TMessageInfo: one message line of the display's pool
//
//     [[ux_playerinfo]]           # TPlayerInfo: one line of the chat window's player list
//     frame = "chat_frame"        # textures of its images; also status1, status2

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compiler.h"
#include "manifest.h"
#include "tablereader.h"

namespace UX
{
class TControl;
}
class TResource;
struct TCompositeFields;

// The class name of a game control kind, or null.
const char* GameUIClassName(const std::string& kind);
// A new control of the kind's class in its control manager's array, or null.
UX::TControl* CreateGameUIControl(const std::string& kind);
void ReadGameUIFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields);
void CheckGameUIReferences(const TManifest& m, const std::string& kind, int line, const TCompositeFields& fields,
                           const std::function<std::string(const std::string&)>& kindOf,
                           std::vector<TContentError>* errors);
void WriteGameUIFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                       const std::function<UX::TControl*(const std::string&)>& control,
                       std::map<std::string, TResource*>& textures);
