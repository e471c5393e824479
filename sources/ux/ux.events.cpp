// Named actions, the pointer pass (hit testing, enter and leave, press, click, capture, tooltip,
// focus on click) and the click sound.

#include "core/system/log.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.core.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
// ExecuteAction gives these names built-in effects; other names only reach ActionEvent and
// OnAction.
constexpr TName kOnClick = TName::FromText("$OnClick");
constexpr TName kOnUpdate = TName::FromText("$OnUpdate");
constexpr TName kActivate = TName::FromText("$Activate");
constexpr TName kDeactivate = TName::FromText("$Deactivate");
constexpr TName kShow = TName::FromText("$Show");
constexpr TName kHide = TName::FromText("$Hide");
constexpr TName kEnable = TName::FromText("$Enable");
constexpr TName kDisable = TName::FromText("$Disable");
constexpr TName kRefresh = TName::FromText("$Refresh");
constexpr TName kFocus = TName::FromText("$Focus");

// The control whose enter and leave events fire: a part without handlers of the event passes it
// to its composite.
TControl* EventTarget(TControl* control, TEventCallbackList TControl::*event)
{
    TControl* c = control;
    // The climb stops at the first control that has handlers, is no part or has no parent, so the
    // result may still have no handlers.
    while (!(c->*event).HasHandlers() && (c->Flags & kPart) && c->pParent)
        c = c->pParent;
    return c;
}

void PlayStyleSound(TControl* control)
{
    const TTransitionStyle* style;
    // Check boxes and radio buttons supply their own style; other controls look theirs up by
    // StyleName. Without a style or a sound in it nothing plays.
    if (control->ClassName == kNameCheckBox || control->ClassName == kNameRadioButton)
        style = static_cast<TCheckBox*>(control)->GetCheckStyle();
    else
        style = GetManagerState()->FindTransitionStyle(control->StyleName);
    if (style && style->pSoundOnClick)
        PlayClickSound(style->pSoundOnClick);
}
}  // namespace

// ---------------------------------------------------------------------------
// Named actions

void TControl::AddAction(TName action, const char* binding, int scope)
{
    if (aAction.count >= kControlMaxActions)
    {
        LogError("UX::TControl::AddAction", "'%s': the control has %d named actions already ('%s' is not added)",
                 Name.GetString(), kControlMaxActions, action.GetString());
        return;
    }
    TNamedAction& entry = aAction.Add();
    entry.name = action;
    entry.scope = scope;
    // A null binding is parsed as an empty text.
    entry.bind.Parse(binding ? binding : "");
}

void TControl::AddValueKeys()
{
    // Scope 1 makes the keys work while the focus is on this control or inside it.
    AddAction(TName("Left"), "Left", 1);
    AddAction(TName("Right"), "Right", 1);
}

void TControl::AddScrollKeys()
{
    AddAction(TName("ScrollUp"), "Up", 1);
    AddAction(TName("ScrollDown"), "Down", 1);
    // The wheel has scope 3, so it scrolls without any focus, as long as the control is shown and
    // enabled.
    AddAction(TName("ScrollUp"), "MouseScrollUp", 3);
    AddAction(TName("ScrollDown"), "MouseScrollDown", 3);
}

// Offers the action first to the ancestors that carry kActionsFromChildren, nearest first; one
// that returns nonzero ends it with 1. They are called with fromChild 1, which keeps them from
// climbing again. Otherwise the built-in effect runs on this control, then ActionEvent, and
// OnAction decides the result. RouteInput counts only 0 as handled.
int TControl::ExecuteAction(TControl* sender, TName action, int fromChild)
{
    if (!fromChild && sender)
        for (TControl* a = sender->pParent; a; a = a->pParent)
            if ((a->Flags & kActionsFromChildren) && a->ExecuteAction(sender, action, 1) != 0)
                return 1;

    if (action == kOnClick)
        ClickEvent.Fire(sender, &action);
    if (action == kOnUpdate)
        UpdateEvent.Fire(sender, nullptr);
    if (action == kActivate)
        Activate();
    if (action == kDeactivate && (Flags & kActive))
    {
        Flags &= ~kActive;
        Flags |= kChanged;
        OnDeactivate();
        DeactivateEvent.Fire(this, nullptr);
    }
    if (action == kShow)
        Show(0);
    if (action == kHide)
        Hide(0);
    if (action == kEnable)
        Enable();
    if (action == kDisable)
        Disable();
    if (action == kRefresh)
        Refresh();
    if (action == kFocus)
        SetFocus();
    ActionEvent.Fire(sender, &action);
    return OnAction(sender, action);
}

// ---------------------------------------------------------------------------
// The pointer pass

void TControl::ClearEnterFlags()
{
    // Runs over the layers before the pointer pass, so that kChildEntered then marks only
    // ancestors of controls entered in the current pass. _Leave relies on that.
    Flags &= ~kChildEntered;
    for (TControl* child = lChild.pFirst; child; child = child->pNext)
        child->ClearEnterFlags();
}

// Handles the subtree first and this control after it, so the deepest control under the pointer
// can take the mouse before its ancestors. The insideParent argument is the parent's own hit
// result, which confines children to the parent's area unless they carry kHitOutsideParent.
void TControl::HandleMouse(TMouse* mouse, int insideParent)
{
    // Cleared before the early return, so a hidden or disabled control does not keep a stale mark.
    Flags &= ~kPointerInside;
    if (!IsShown() || (!IsEffectivelyEnabled() && !(Flags & kPointerWhenDisabled)) || (Flags & kHiding))
        return;
    TManagerState* state = GetManagerState();
    const bool allowed = (Flags & kHitOutsideParent) || insideParent;
    const TEdges& hitMargin = Current.HitMargin;
    // Positive margins shrink the sensitive area: x 100, width 50, left margin 5 and right margin
    // 10 accept 105 to 140, both ends included.
    const float left = FrameRect.x + hitMargin.Left(), top = FrameRect.y + hitMargin.Top();
    const float right = FrameRect.x + FrameRect.width - hitMargin.Right();
    const float bottom = FrameRect.y + FrameRect.height - hitMargin.Bottom();
    bool hit = false;
    if (mouse->x >= left && mouse->x <= right && mouse->y >= top && mouse->y <= bottom)
    {
        // This flag records plain geometry; a hit also needs the parent's consent and, with a
        // modal form open, a place inside that form.
        Flags |= kPointerInside;
        TControl* modal = state->GetModalForm();
        hit = allowed && (!modal || IsDescendantOf(modal));
    }
    for (TControl* child = lChild.pLast; child;)
    {
        // Read before the call, because a handler may unlink the child.
        TControl* previous = child->pPrev;
        child->HandleMouse(mouse, hit);
        child = previous;
    }
    if (Flags & kPointerTransparent)
        return;

    const bool buttonEvent = (mouse->buttons & (kMousePressed | kMouseReleased)) != 0;
    TControl* capture = state->GetCapture();
    // Once a control has taken the mouse, or another one holds the capture, this control goes to
    // _Leave below even if the pointer is over it.
    if (!(mouse->result & kMouseTaken) && (!capture || capture == this))
    {
        if (hit)
        {
            _Enter(mouse);
            if (IsEffectivelyEnabled())
            {
                // The focus moves before the button step, but the button is marked as taken only
                // after it: _ButtonStep refuses a button already taken, so marking it here would
                // swallow the press.
                const bool focusClick = (mouse->buttons & (kMouseLeftPressed | kMouseRightPressed)) &&
                                        !(mouse->result & kMouseButtonTaken) && (Flags & kHovered) && SetFocus() == 0;
                if (buttonEvent)
                {
                    _ButtonStep(mouse);
                    if (Flags & kKeepsCapture)
                        state->SetCapture(this);
                }
                // The capture ends once no button is held, after the release has been delivered.
                if (!(mouse->buttons & kMouseHeld) && state->GetCapture() == this)
                    state->SetCapture(nullptr);
                if (focusClick)
                    mouse->result |= kMouseButtonTaken;
                mouse->result |= kMouseTaken;
            }
            if ((mouse->buttons & kMouseButtons) && (Flags & kToolTip) && pToolTip)
                pToolTip->End(this, mouse);
            return;
        }
        if ((Flags & (kPressedInside | kKeepsCapture)) == (kPressedInside | kKeepsCapture))
        {
            // A drag that left the control: it stays hovered until the release.
            Flags |= kHovered;
            for (TControl* a = pParent; a; a = a->pParent)
                a->Flags |= kChildHovered;
            mouse->result |= kMouseTaken;
            if (buttonEvent)
                _ButtonStep(mouse);
            return;
        }
    }
    // Reached by controls the pointer missed, that another control covered or that a capture shut
    // out.
    _Leave(mouse);
}

void TControl::_Enter(TMouse* mouse)
{
    if (Flags & kHovered)
        return;
    Flags |= kHovered;
    for (TControl* a = pParent; a; a = a->pParent)
        a->Flags |= kChildHovered | kChildEntered;
    TControl* target = EventTarget(this, &TControl::MouseEnterEvent);
    target->MouseEnterEvent.Fire(target, mouse);
    if ((Flags & kToolTip) && pToolTip)
        pToolTip->Begin(this, mouse);
    OnMouseEnter(mouse);
}

void TControl::_Leave(TMouse* mouse)
{
    if (Flags & kHovered)
    {
        Flags &= ~kHovered;
        // Ancestors entered through another child in this pass keep their hover mark. When the
        // pointer moves from one child to a later sibling, the sibling is handled first and marks
        // the parent, and this loop must not undo that.
        for (TControl* c = this; c; c = c->pParent)
            if (!(c->Flags & kChildEntered))
                c->Flags &= ~kChildHovered;
        TControl* target = EventTarget(this, &TControl::MouseLeaveEvent);
        target->MouseLeaveEvent.Fire(target, mouse);
        if ((Flags & kToolTip) && pToolTip)
            pToolTip->End(this, mouse);
        OnMouseLeave(mouse);
    }
    TManagerState* state = GetManagerState();
    if (Flags & kPressedInside)
    {
        // Leaving while pressed cancels the press.
        OnPointerUp(mouse);
        PointerUpEvent.Fire(this, mouse);
        Flags &= ~kPressedInside;
        KillFocus();
        Flags &= ~kPressed;
        state->SetPressedControl(nullptr);
        UpdateState(0, 1);
    }
    if (state->GetCapture() == this)
        state->SetCapture(nullptr);
}

void TControl::_ButtonStep(TMouse* mouse)
{
    // Gives a button change to one control: children are asked first, last to first, and the first
    // hovered one that is not pointer-transparent marks it as taken.
    if (!IsShown() || !IsEffectivelyEnabled() || (mouse->result & kMouseButtonTaken))
        return;
    for (TControl* child = lChild.pLast; child;)
    {
        TControl* previous = child->pPrev;
        child->_ButtonStep(mouse);
        child = previous;
    }
    if ((mouse->result & kMouseButtonTaken) || (Flags & kPointerTransparent) || !(Flags & kHovered))
        return;
    mouse->result |= kMouseButtonTaken;
    TManagerState* state = GetManagerState();
    if (mouse->buttons & kMousePressed)
    {
        OnPointerDown(mouse);
        PointerDownEvent.Fire(this, mouse);
        Flags |= kPressedInside | kPressed;
        // Only controls with kPassPointer are recorded; while one is, TUXManager::WantsFocus
        // returns 0.
        state->SetPressedControl((Flags & kPassPointer) ? this : nullptr);
        UpdateState(0, 1);
    }
    if (mouse->buttons & kMouseReleased)
    {
        // A click needs a press that began on this control. Press and release in one frame run
        // both blocks in order and still give a click.
        if (Flags & kPressedInside)
        {
            OnClick(mouse);
            ClickEvent.Fire(this, mouse);
            Flags &= ~(kPressedInside | kPressed);
            state->SetPressedControl(nullptr);
            UpdateState(0, 1);
        }
        OnPointerUp(mouse);
        PointerUpEvent.Fire(this, mouse);
        PlayStyleSound(this);
    }
}
}  // namespace UX
