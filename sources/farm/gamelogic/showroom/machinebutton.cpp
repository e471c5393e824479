/*
 * Drives a button made of several controls that stands for one machine action. The action's
 * control mode decides which parts are shown. A press stores the index of the part hit in `held`,
 * each hold step turns that index into an input value for the action, and a release sets it back
 * to -1. The remaining functions choose the colour and position of key names beside the parts and
 * format two lines of debug text.
 */
#include "farm/gamelogic/showroom/machinebutton.h"

#include <cstdio>

#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/menus/menu.h"

void LayoutMachineButton(TMachineButtonParts* button)
{
    const TMachineAction* a = button->action;
    bool shown[kMachineButtonParts] = {};
    // A null action becomes mode -1 and falls to the default, which leaves every part hidden.
    switch (a ? a->controlMode : -1)
    {
    case 0:
        shown[0] = shown[1] = true;
        break;
    case 1:
        shown[2] = shown[3] = true;
        break;
    case 2:
    {
        const bool on = a->State == sOn;
        // Without kActionSwapInputs, state sOn shows part 4 and any other state part 5; with the
        // flag the two trade places.
        shown[(a->flags & kActionSwapInputs) ? (on ? 5 : 4) : (on ? 4 : 5)] = true;
        break;
    }
    case 3:
        shown[6] = true;
        break;
    default:
        break;
    }
    for (int i = 0; i < kMachineButtonParts; ++i)
        ShowOrHide(button->part[i], shown[i]);
}

int MachineButtonPartIndex(const TMachineButtonParts* button, const UX::TControl* control)
{
    // The test for a null control keeps it from matching an empty part slot.
    for (int i = 0; i < kMachineButtonOtherPart; ++i)
        if (control && button->part[i] == control)
            return i;
    return kMachineButtonOtherPart;
}

void MachineButtonPressed(TMachineButtonParts* button, const UX::TControl* control)
{
    button->held = MachineButtonPartIndex(button, control);
}

void MachineButtonReleased(TMachineButtonParts* button) { button->held = -1; }

void MachineButtonHoldStep(TMachineButtonParts* button)
{
    // Only parts 0 to 3 act while held; -1 means nothing is pressed.
    if (!button->action || button->held < 0 || button->held > 3)
        return;
    // The low bit picks the value: parts 0 and 2 send value[0], parts 1 and 3 send value[1].
    const int value = button->value[button->held & 1];
    button->action->Control(value, 0, button->sender, 0);
}

UX::TColor KeyNameColor(int inputEnable, const UX::TColor& textColor)
{
    if (inputEnable == 1)
        return UX::TColor{0, 0, 1, 1};
    if (inputEnable == 0)
        return UX::TColor{1, 0, 0, 1};
    return textColor;
}

// Returns 0 and leaves x and y untouched when there is no part to stand beside. In mode 0 with
// `which` 0, a part at x 100 and 40 wide gives x = 100 + 40 + 35 = 175.
int KeyNamePosition(const TMachineButtonParts* button, int which, float* x, float* y)
{
    // Pairs c0/c1 and c2/c3 name both inputs; c4 and c5 only the first.
    struct TPlace
    {
        int part;
        float dx;
    };
    const TMachineAction* a = button->action;
    TPlace place{-1, 0};
    switch (a ? a->controlMode : -1)
    {
    case 0:
        place = which == 0 ? TPlace{0, 35} : TPlace{1, 6};
        break;
    case 1:
        place = which == 0 ? TPlace{2, 35} : TPlace{3, 6};
        break;
    case 2:
        // Depends on the current visibility of parts 4 and 5; if both are visible, 5 wins because
        // it is tested last.
        if (which == 0)
            for (int p : {4, 5})
                if (button->part[p] && (button->part[p]->Flags & UX::kVisible))
                    place = TPlace{p, p == 4 ? 35.0f : 30.0f};
        break;
    default:
        break;
    }
    const UX::TControl* part = place.part >= 0 ? button->part[place.part] : nullptr;
    if (!part)
        return 0;
    *x = part->FrameRect.x + part->FrameRect.width + place.dx;
    *y = part->FrameRect.y - 3.0f;
    return 1;
}

void MachineButtonDebugLines(const TMachineAction& a, char* first, int firstSize, char* second, int secondSize)
{
    snprintf(first, size_t(firstSize), "'%s' (state %s)", a.name.GetString(), __ActionStateName(a.State));
    const TJointManipulation& j = a.JointManipulation;
    switch (a.actionType)
    {
    case kActionAnimation:
        snprintf(second, size_t(secondSize), "animation: %s %s", __AnimationTypeName(a.Animation.type),
                 __AnimationStateName(a.Animation.AnimationState));
        break;
    case kActionJointManipulation:
        // Between steps 1 and 2 of 4 this prints "1..2/4"; at rest on step 2 it prints "2/4".
        if (j.steps > 0 && j.currentstep != j.nextstep)
            snprintf(second, size_t(secondSize), "JMstep: pos %d..%d/%d [%.1f (%.1f..%.1f)] speed %.0f", j.currentstep,
                     j.nextstep, j.steps, double(j.pos), double(j.minimum), double(j.maximum), double(j.speed));
        else if (j.steps > 0)
            snprintf(second, size_t(secondSize), "JMstep: pos %d/%d [%.1f (%.1f..%.1f)] speed %.0f", j.currentstep,
                     j.steps, double(j.pos), double(j.minimum), double(j.maximum), double(j.speed));
        else
            snprintf(second, size_t(secondSize), "JM: pos %.1f (%.1f..%.1f) speed %.0f", double(j.pos),
                     double(j.minimum), double(j.maximum), double(j.speed));
        break;
    case kActionVehicleControl:
        snprintf(second, size_t(secondSize), "vehicle control");
        break;
    default:
        // Clears text left from an earlier call, but a buffer of size 0 has no byte to write.
        if (secondSize > 0)
            second[0] = 0;
        break;
    }
}
