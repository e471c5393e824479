/*
 * Helps composite controls tolerate absent parts when showing or enabling them, find which listed
 * item holds a control, and repair loaded references and counts by logging a bad value and
 * replacing it.
 */
#include "ux/controls/ux.control.composite.h"

#include "core/system/log.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "ux/ux.controlmanager.h"

namespace UX
{
void SetShown(TControl* control, bool shown, int mode)
{
    if (!control)
        return;
    if (shown)
        control->Show(mode);
    else
        control->Hide(mode);
}

void SetEnabled(TControl* control, bool enabled)
{
    if (!control)
        return;
    if (enabled)
        control->Enable();
    else
        control->Disable();
}

int IndexOfContaining(const TControl* control, TControl* const* items, int count)
{
    // The outer loop climbs the parents, so the nearest listed ancestor wins over a listed one
    // further out; null slots never match.
    for (const TControl* c = control; c; c = c->pParent)
        for (int i = 0; i < count; ++i)
            if (items[i] && items[i] == c)
                return i;
    return -1;
}

void CheckPart(const TControl* owner, TControl** part, const char* what, TName className)
{
    if (!*part)
        return;
    // IsLoadedControl is asked first, so ClassName is read only through a pointer known to name a
    // loaded control; an empty className accepts every class.
    if (TControlManager::IsLoadedControl(*part) && (className.IsEmpty() || (*part)->ClassName == className))
        return;
    LogError("UX::TControl::_CheckRecord", "'%s': %s names no loaded control of its class", owner->Name.GetString(),
             what);
    *part = nullptr;
}

int32_t ClampCount(const TControl* owner, int32_t count, int32_t limit, const char* what)
{
    if (count >= 0 && count <= limit)
        return count;
    LogError("UX::TControl::_CheckRecord", "'%s': %d %s, at most %d are kept", owner->Name.GetString(), count, what,
             limit);
    // With a limit of 256, -3 becomes 0 and 300 becomes 256.
    return count < 0 ? 0 : limit;
}

// The real frame time: transitions, faders and scrolling go on while the game's clock is stopped.
float FrameTime() { return gTimer ? gTimer->GetRealFrameTime() : 0.0f; }
}  // namespace UX
