#pragma once
// What the composite controls share: finding the item of a list that holds a clicked control,
// binding the click of a whole subtree, and checking the part references of a loaded record.

#include <cstdint>

#include "ux/ux.core.h"

namespace UX
{
// The index of the entry of items that is the control or one of its ancestors, or -1.
int IndexOfContaining(const TControl* control, TControl* const* items, int count);

// Binds the ClickEvent of the control and of every descendant to the owner's handler.
template <class Owner, class Argument>
void BindClickTree(TControl* control, Owner* owner, int (Owner::*method)(TControl*, Argument*))
{
    if (!control)
        return;
    control->ClickEvent.Add(owner, method);
    for (TControl* child = control->lChild.pFirst; child; child = child->pNext)
        BindClickTree(child, owner, method);
}

// A loaded part reference: null unless it names a loaded control (of the class, when one is given);
// a wrong one is logged under the owner's name.
void CheckPart(const TControl* owner, TControl** part, const char* what, TName className = TName());

// A count of a loaded record brought into 0..limit (a count beyond it is logged).
int32_t ClampCount(const TControl* owner, int32_t count, int32_t limit, const char* what);

// Shows a control with a mode (TControl::Show), or hides it (at once for a non-zero mode); nothing for null.
void SetShown(TControl* control, bool shown, int mode);
// Enables or disables a control; nothing for null.
void SetEnabled(TControl* control, bool enabled);

// The timer's real frame time (0 without one): UX animations go on while the game is paused.
float FrameTime();
}  // namespace UX
