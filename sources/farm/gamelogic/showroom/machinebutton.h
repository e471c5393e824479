#pragma once
// What a button of the machine-actions window does for its machine action, over its seven parts
// c0-c6: which parts the action's control mode shows, the part held down and the control it sends
// every UI update, the colours and places of the key names beside the parts, and the debug lines.
// The HUD's button control (UX::TMachineButton) holds the parts and calls these:
//
//     TMachineButtonParts parts{{c0, c1, c2, c3, c4, c5, c6}, action, proxy};
//     LayoutMachineButton(&parts);           // on every refresh
//     MachineButtonPressed(&parts, sender);  // c0..c3 pressed
//     MachineButtonHoldStep(&parts);         // each UI update
//     MachineButtonReleased(&parts);

#include <cstdint>

#include "ux/ux.core.h"

class TMachineAction;
class TSyncObject;

enum
{
    kMachineButtonParts = 7,
    kMachineButtonOtherPart = 6,
};

struct TMachineButtonParts
{
    UX::TControl* part[kMachineButtonParts];
    TMachineAction* action;
    TSyncObject* sender;         // the machine's proxy, passed to the action's control
    int32_t held = -1;           // the part held down, -1 none
    int32_t value[2] = {0, 1};   // the control of parts 0 and 2, and of parts 1 and 3
};

// Shows the parts of the action's control mode and hides the others: 0 c0 and c1; 1 c2 and c3;
// 2 c4 when the action is on (with flag 0x80: when it is not), else c5; 3 c6.
void LayoutMachineButton(TMachineButtonParts* button);
// 0-5 for c0-c5, 6 for any other control.
int MachineButtonPartIndex(const TMachineButtonParts* button, const UX::TControl* control);
void MachineButtonPressed(TMachineButtonParts* button, const UX::TControl* control);
void MachineButtonReleased(TMachineButtonParts* button);
// While a part is held: parts 0 and 2 send the first control value, parts 1 and 3 the second.
void MachineButtonHoldStep(TMachineButtonParts* button);
// A key name's colour by its input-enable value: 1 blue, 0 red, any other the part's text colour.
UX::TColor KeyNameColor(int inputEnable, const UX::TColor& textColor);
// Where the first (0) or second (1) key name is drawn for the shown parts (x, y from the part's
// rectangle); 0 when that name has no place in the layout.
int KeyNamePosition(const TMachineButtonParts* button, int which, float* x, float* y);
// The debug lines: "'name' (state sOn)" and the line of the action's type (empty when it has none).
void MachineButtonDebugLines(const TMachineAction& action, char* first, int firstSize, char* second, int secondSize);
