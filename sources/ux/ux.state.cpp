// Control state operations (show, hide, enable, activate, focus, pressed), tab navigation, the
// initialisation after a load, the per-frame update pass and the drawing of a control tree.

#include <cmath>
#include <cstring>

#include "ux/ux.core.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
// Deactivates the control alone: Active cleared, OnDeactivate, DeactivateEvent.
void DeactivateOne(TControl* c)
{
    c->Flags &= ~kActive;
    c->Flags |= kChanged;
    c->OnDeactivate();
    c->DeactivateEvent.Fire(c, nullptr);
}

// Sets or clears flag bits of a control; a change marks it Changed.
void SetFlags(TControl* c, uint32_t bits, bool on)
{
    const uint32_t flags = on ? (c->Flags | bits) : (c->Flags & ~bits);
    // Bits that already have the wanted value leave kChanged as it was.
    if (flags != c->Flags)
        c->Flags = flags | kChanged;
}

void SetParentEnabled(TControl* control, bool enabled)
{
    for (TControl* child = control->lChild.pFirst; child; child = child->pNext)
    {
        SetFlags(child, kParentEnabled, enabled);
        SetParentEnabled(child, enabled);
    }
}

bool IsTabCandidate(const TControl* c)
{
    // An ordinary control qualifies with any tab index, but a part needs an index above 0: a part
    // with index 0 is skipped.
    return (c->Flags & kTabStop) && (!(c->Flags & kPart) || c->TabIndex > 0);
}

// The candidate of the tree (shown and enabled controls only, not searched below others) whose tab
// index is the smallest above index (next) or the largest below it (previous); the first found on ties.
void FindTabStop(TControl* c, int index, bool next, TControl** best)
{
    if (!c->IsShown() || !c->IsEffectivelyEnabled())
        return;
    if (IsTabCandidate(c))
    {
        // Strict comparisons make the first control found win a tie. Searching forward from 1
        // through indexes 5, 2, 2 takes the 5, replaces it with the first 2 and keeps that one.
        if (next ? (c->TabIndex > index && (!*best || c->TabIndex < (*best)->TabIndex))
                 : (c->TabIndex < index && (!*best || c->TabIndex > (*best)->TabIndex)))
            *best = c;
    }
    for (TControl* child = c->lChild.pFirst; child; child = child->pNext)
        FindTabStop(child, index, next, best);
}

bool IsOutside(const TRect& r, const float clip[4])
{
    // The clip is left, top, right, bottom. A frame that only touches an edge still counts as
    // inside: y 0 with height 10 against a clip top of 10 tests 10 < 10, which is false.
    return r.y + r.height < clip[1] || r.y > clip[3] || r.x + r.width < clip[0] || r.x > clip[2];
}

bool SameClip(bool onA, const float a[4], bool onB, const float b[4])
{
    // With clipping off on both sides the rectangles are ignored, since their contents mean
    // nothing then.
    return onA == onB && (!onA || memcmp(a, b, 4 * sizeof(float)) == 0);
}
}  // namespace

// ---------------------------------------------------------------------------
// Show and hide

void TControl::Show(int mode)
{
    // Showing a control in the middle of hiding first completes the hide on paper. With kVisible
    // cleared, the early return below cannot swallow the call in mode 0, and the control starts
    // again from the hidden state.
    if (Flags & kHiding)
    {
        Flags &= ~kVisible;
        State = kStateHidden;
        TargetState = kStateNone;
    }
    if ((Flags & kVisible) && mode == 0)
        return;
    Flags |= kVisible | kChanged;
    Flags &= ~kHiding;
    for (TControl* child = lChild.pFirst; child;)
    {
        // The next sibling is read first, because showing a child fires events whose handlers may
        // unlink it.
        TControl* next = child->pNext;
        child->_SetParentVisible(1, 2);
        child = next;
    }
    UpdateLayout(1);
    if (mode == 2 && State == kStateHidden)
        State = kStateNormal;
    UpdateState(mode == 2, 1);
    OnShow();
    ShowEvent.Fire(this, nullptr);
    VisibilityEvent.Fire(this, nullptr);
    // Laid out a second time because OnShow and the event handlers may have changed the content; a
    // stacker does without it.
    if (ClassName != kNameStacker)
        UpdateLayout(1);
}

void TControl::Hide(int immediate)
{
    if (!(Flags & kVisible))
        return;
    // A control already heading for the hidden state without kHiding finishes at once. Otherwise a
    // transition starts and kVisible is not cleared here, so the control can still be drawn while
    // it fades.
    if (immediate || (TargetState == kStateHidden && !(Flags & kHiding)))
        _FinishHide();
    else
        StartTransition(kStateHidden, 0, 1);
}

void TControl::_FinishHide()
{
    if (!(Flags & kVisible))
        return;
    Flags &= ~(kVisible | kHiding | kPressed | kHovered | kPointerInside);
    Flags |= kChanged;
    // The walk starts at this control and goes up to the root; a control with kChildEntered keeps
    // its hover mark.
    for (TControl* c = this; c; c = c->pParent)
        if (!(c->Flags & kChildEntered))
            SetFlags(c, kChildHovered, false);
    if (pToolTip)
        pToolTip->Hide();
    // Children go first, so a focused descendant gives up its focus before this control's own
    // focus is handled.
    for (TControl* child = lChild.pFirst; child;)
    {
        TControl* next = child->pNext;
        child->_SetParentVisible(0, 1);
        child = next;
    }
    TManagerState* state = GetManagerState();
    // The focus is undone by hand. As kFocused is already cleared, the KillFocus that follows from
    // SetFocus(nullptr) below returns at once and OnDeactivate is not run twice.
    if (Flags & kFocused)
    {
        Flags &= ~kFocused;
        for (TControl* a = pParent; a; a = a->pParent)
            SetFlags(a, kChildFocused, false);
        if (Flags & kActive)
        {
            DeactivateOne(this);
            for (TControl* a = pParent; a && (a->Flags & kActive); a = a->pParent)
                DeactivateOne(a);
        }
    }
    if (state->GetFocus() == this)
        state->SetFocus(nullptr);
    OnHide();
    // The state is final before the events fire, so handlers see a hidden control. The capture is
    // released only after them.
    State = kStateHidden;
    TargetState = kStateNone;
    HideEvent.Fire(this, nullptr);
    VisibilityEvent.Fire(this, nullptr);
    if (state->GetCapture() == this)
        state->SetCapture(nullptr);
}

// Records whether the parent is visible and acts only when that changes what IsShown answers, so a
// control hidden by itself stops the walk. Descendants are handled before this control; when Show
// then calls them again, they see no change and return. The mode matters only for showing, where
// it is passed on to Show.
void TControl::_SetParentVisible(int visible, int mode)
{
    const bool wasShown = IsShown();
    if (visible)
        Flags |= kParentVisible;
    else
        Flags &= ~kParentVisible;
    const bool shown = IsShown();
    if (shown == wasShown)
        return;
    Flags |= kChanged;
    if (!shown)
    {
        if (Flags & kActive)
            DeactivateOne(this);
        KillFocus();
    }
    for (TControl* child = lChild.pFirst; child;)
    {
        TControl* next = child->pNext;
        child->_SetParentVisible(visible, mode);
        child = next;
    }
    if (IsShown())
    {
        Show(mode);
        return;
    }
    Flags &= ~(kPressed | kHovered | kPointerInside);
    // Settles a transition cut off by the parent's hiding. With State normal and TargetState
    // pressed, State becomes pressed, TargetState normal and both times 0, so a return to normal
    // is pending with no time left. A State of hidden is kept.
    if ((Flags & kVisible) && !(Flags & kHiding) && TargetState != kStateNormal)
    {
        if (TargetState != kStateNone && State != kStateHidden)
            State = TargetState;
        TargetState = kStateNormal;
        TransitionTime = TransitionLeft = 0.0f;
    }
    if (pToolTip)
        pToolTip->Hide();
}

// ---------------------------------------------------------------------------
// Enable, activate, focus, pressed

void TControl::Enable()
{
    if (Flags & kEnabled)
        return;
    Flags |= kEnabled | kChanged;
    SetParentEnabled(this, true);
    OnEnable();
    EnableEvent.Fire(this, nullptr);
}

void TControl::Disable()
{
    if (!(Flags & kEnabled))
        return;
    Flags &= ~(kEnabled | kPressed);
    Flags |= kChanged;
    if (pToolTip)
        pToolTip->Hide();
    SetParentEnabled(this, false);
    OnDisable();
    // The same event serves enabling and disabling, so a handler has to read the flags to tell
    // which one happened.
    EnableEvent.Fire(this, nullptr);
    TManagerState* state = GetManagerState();
    if (state->GetCapture() == this)
        state->SetCapture(nullptr);
}

void TControl::Activate()
{
    // Stops at the first control that is already active, so ancestors shared with an earlier
    // activation do not fire their events again.
    for (TControl* c = this; c && !(c->Flags & kActive); c = c->pParent)
    {
        c->Flags |= kActive | kChanged;
        c->OnActivate();
        c->ActivateEvent.Fire(c, nullptr);
    }
}

void TControl::Deactivate(int allAncestors)
{
    for (TControl* c = this; c && (c->Flags & kActive); c = c->pParent)
    {
        DeactivateOne(c);
        if (!allAncestors)
            break;
    }
}

// Climbs to the nearest control, itself included, that is shown, enabled and a tab stop. Returns 0
// when that control newly takes the focus, and 1 when it already had it or when none qualifies, in
// which case the focus is cleared.
int TControl::SetFocus()
{
    TManagerState* state = GetManagerState();
    for (TControl* c = this; c; c = c->pParent)
    {
        if (!c->IsShown() || !c->IsEffectivelyEnabled() || !(c->Flags & kTabStop))
            continue;
        if (c->Flags & kFocused)
            return 1;
        // Set before the state is told: MoveFocus calls SetFocus on this control again, and the
        // flag makes that nested call return at once.
        c->Flags |= kFocused | kChanged;
        state->SetFocus(c);
        // Must follow the state's SetFocus. The old control's KillFocus clears kChildFocused and
        // deactivates upwards, so marks set earlier on shared ancestors would be lost.
        for (TControl* a = c->pParent; a; a = a->pParent)
            SetFlags(a, kChildFocused, true);
        c->Activate();
        return 0;
    }
    state->SetFocus(nullptr);
    return 1;
}

void TControl::KillFocus()
{
    if (!(Flags & kFocused))
        return;
    // Cleared first, so that a nested call through the state's SetFocus below ends at the test
    // above.
    Flags &= ~kFocused;
    for (TControl* a = pParent; a; a = a->pParent)
        a->Flags &= ~kChildFocused;
    Deactivate(1);
    TManagerState* state = GetManagerState();
    if (state->GetFocus() == this)
        state->SetFocus(nullptr);
}

void TControl::SetPressed(int pressed, int immediate)
{
    TManagerState* state = GetManagerState();
    if (pressed)
    {
        Flags |= kPressed;
        // Only a control with kPassPointer is remembered as the pressed one; pressing another
        // clears the stored pointer.
        state->SetPressedControl((Flags & kPassPointer) ? this : nullptr);
    }
    else
    {
        Flags &= ~kPressed;
        state->SetPressedControl(nullptr);
    }
    UpdateState(immediate, 1);
}

// ---------------------------------------------------------------------------
// Tab navigation

TControl* TControl::NextTabStop(int index)
{
    TControl* best = nullptr;
    FindTabStop(this, index, true, &best);
    // Wraps around once. With indexes 1, 3 and 7, searching from 7 finds nothing and restarts from
    // -2, which gives 1. The test against -2 ends the recursion when the tree has no candidate,
    // and the result is null.
    if (!best && index != -2)
        return NextTabStop(-2);
    return best;
}

TControl* TControl::PrevTabStop(int index)
{
    TControl* best = nullptr;
    FindTabStop(this, index, false, &best);
    // The mirror of NextTabStop: with indexes 1, 3 and 7, searching back from 1 restarts from
    // 200000 and gives 7. Only indexes below 200000 can be found.
    if (!best && index != 200000)
        return PrevTabStop(200000);
    return best;
}

// ---------------------------------------------------------------------------
// After loading, per frame

void TControl::InitializeTree()
{
    Initialize();
    if (!IsEffectivelyEnabled())
        StartTransition(kStateDisabled, 1, 1);
    // The walk ends at a form: the form itself is initialised, its children are not visited from
    // here.
    if (ClassName == kNameForm)
        return;
    for (TControl* child = lChild.pFirst; child;)
    {
        TControl* next = child->pNext;
        child->InitializeTree();
        child = next;
    }
}

void TControl::UpdateTree(TMouse* mouse, float step)
{
    // Fires for hidden controls too, so a handler can show the control and have it updated in the
    // same pass.
    UpdateEvent.Fire(this, nullptr);
    if (!(Flags & kUpdateHidden) && !IsShown())
        return;
    // Copied before the transition and layout steps, to be compared afterwards.
    const TRect frame = FrameRect, content = ContentRect;
    _TransitionStep(step, 1);
    // A parent with a size or position set passes both flags down, so the whole subtree is laid
    // out again in this pass.
    if (pParent && (pParent->Flags & (kSizeSet | kPositionSet)))
    {
        Flags |= kSizeSet | kPositionSet;
        UpdateLayout(0);
    }
    else if (Flags & (kSizeSet | kPositionSet))
        UpdateLayout(0);
    for (TControl* child = lChild.pFirst; child;)
    {
        TControl* next = child->pNext;
        child->UpdateTree(mouse, step);
        child = next;
    }
    // Tested after the children, so changes they caused in this control count as well. A control
    // skipped above as hidden keeps kChanged until a pass reaches this point.
    const int changed = memcmp(&frame, &FrameRect, sizeof(TRect)) != 0 ||
                        memcmp(&content, &ContentRect, sizeof(TRect)) != 0 || (Flags & kChanged);
    Update(mouse, step, changed);
    Flags &= ~kChanged;
}

// ---------------------------------------------------------------------------
// Drawing

void TControl::SetClip(int on)
{
    TCanvas* canvas = GetCanvas();
    // Quads already batched belong to the old clip, so they are drawn before it changes.
    canvas->Flush();
    if (!on)
    {
        canvas->ClearClip();
        return;
    }
    const TEdges& margin = _Style().ClipMargin;
    const float sx = Current.Scale[0], sy = Current.Scale[1];
    float rect[4] = {FrameRect.x, FrameRect.y, FrameRect.x + FrameRect.width, FrameRect.y + FrameRect.height};
    // Margins are in layout units: a left margin of 4 at scale 1.5 moves the edge in by 6 pixels.
    // Zero or negative margins leave the edge on the frame.
    const float edges[4] = {margin.Left() * sx, margin.Top() * sy, margin.Right() * sx, margin.Bottom() * sy};
    if (edges[0] > 0)
        rect[0] += edges[0];
    if (edges[1] > 0)
        rect[1] += edges[1];
    if (edges[2] > 0)
        rect[2] -= edges[2];
    if (edges[3] > 0)
        rect[3] -= edges[3];
    float enclosing[4];
    if (canvas->GetClip(enclosing))
    {
        // The enclosing clip narrows the top and bottom: an own range of 50 to 250 inside 100 to
        // 300 becomes 100 to 250.
        if (enclosing[1] > rect[1])
            rect[1] = enclosing[1];
        if (enclosing[3] < rect[3])
            rect[3] = enclosing[3];
    }
    canvas->SetClip(rect);
}

// Render calls this at five points, and ClipStage picks the one where clipping starts: 0 before
// the images, 1 before the background event, 2 before the content, 3 before the children, 4 before
// the end event.
void TControl::_ClipStage(int stage)
{
    if ((Flags & kClip) && ClipStage == stage)
        SetClip(1);
}

void TControl::_DrawImages()
{
    const float sx = Current.Scale[0], sy = Current.Scale[1];
    if (BackgroundImage.pTexture)
        BackgroundImage.Draw(FrameRect, Current.Color, sx, sy);
    if (TargetState == kStateNone)
    {
        if (State >= 0 && State < kStateCount && aTransitionImage[State].pTexture)
            aTransitionImage[State].Draw(FrameRect, Current.Color, sx, sy);
        return;
    }
    // Both values index the image array below, so anything outside it draws no state image.
    if (State < 0 || State >= kStateCount || TargetState < 0 || TargetState >= kStateCount)
        return;
    const TImage& from = aTransitionImage[State];
    const TImage& to = aTransitionImage[TargetState];
    const TTransitionStyle& style = _Style();
    // Identical looks are drawn once. Halfway through a fade, two layers at about 0.71 alpha would
    // cover only about 0.91 with ordinary blending, and the control would seem to flicker.
    if (memcmp(&from, &to, sizeof(TImage)) == 0 &&
        style.aTransition[State].Color == style.aTransition[TargetState].Color)
    {
        if (from.pTexture)
            from.Draw(FrameRect, Current.Color, sx, sy);
        return;
    }
    // Cross-fade: the old image fades out along sin, the new one in along cos.
    const float angle = TransitionTime > 0.0f ? TransitionLeft / TransitionTime * 1.5707963267948966f : 0.0f;
    TColor color = Current.Color;
    if (from.pTexture)
    {
        color.a = Current.Color.a * std::sin(angle);
        from.Draw(FrameRect, color, sx, sy);
    }
    if (to.pTexture)
    {
        color.a = Current.Color.a * std::cos(angle);
        to.Draw(FrameRect, color, sx, sy);
    }
}

void TControl::Render()
{
    if (!IsShown())
        return;
    TCanvas* canvas = GetCanvas();
    float saved[4] = {0, 0, 0, 0};
    const bool clipped = canvas->GetClip(saved);
    if (clipped)
    {
        if (!(Flags & kNoClip))
        {
            // Leaves before any event fires, so the children are skipped too, even where they
            // reach beyond this frame. The clip is still untouched here and needs no restoring.
            if (IsOutside(FrameRect, saved))
                return;
        }
        else
        {
            // A kNoClip control draws outside its parent's clip, so what was batched under that
            // clip is drawn first.
            canvas->Flush();
            canvas->ClearClip();
        }
    }
    _ClipStage(0);
    RenderBeginEvent.Fire(this, nullptr);
    _DrawImages();
    _ClipStage(1);
    RenderBackgroundEvent.Fire(this, nullptr);
    _ClipStage(2);
    RenderContent();
    _ClipStage(3);
    for (TControl* child = lChild.pFirst; child;)
    {
        TControl* next = child->pNext;
        child->Render();
        child = next;
    }
    _ClipStage(4);
    RenderEndEvent.Fire(this, nullptr);

    float now[4] = {0, 0, 0, 0};
    const bool on = canvas->GetClip(now);
    // Whatever changed the clip, a clip stage, an event handler or kNoClip, the caller gets back
    // the one it had. The flush is spared when nothing differs.
    if (SameClip(on, now, clipped, saved))
        return;
    canvas->Flush();
    if (clipped)
        canvas->SetClip(saved);
    else
        canvas->ClearClip();
}
}  // namespace UX
