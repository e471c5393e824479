/*
 * Runs the UI each frame in two steps. UpdateManager brings the cursor into layout units and calls
 * PointerPass, which walks the tree back to front into a hit list, prepares the events, runs the
 * frame handlers and then delivers pointer events front to back until they are switched off.
 * RenderManager draws the roots in list order, the last on top, and leaves the absolute positions
 * that the next hit test uses. The capture, the focus and the modal element decide who receives
 * what.
 */
#include "engine/ui/uimanager.h"

#include <algorithm>

#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/render/canvas.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"

namespace
{
TUIManager sUIManager;

// The order is the index into aAction: OnClusterLoad looks each name up into the slot of the same
// number.
constexpr const char* kActionNames[kUIActionReferences] = {
    "menuup",   "menudown", "menuleft", "menuright",   "menuselect", "menuselect2", "menuback",
    "tabnext",  "tabprev",  "nextcontrol", "helptoggle", "pause",    "scrollup",    "scrolldown"};

// A value of another type than int, float, name or hex counts as set.
bool IsSet(const TVariableValue& value)
{
    switch (value.type)
    {
    case kValueInt:
    case kValueHex:
        return value.scalar.i != 0;
    case kValueFloat:
        return value.scalar.f != 0.0f;
    case kValueName:
        return !value.name.IsEmpty();
    default:
        return true;
    }
}

bool ConsoleShown()
{
    // No command manager or no such variable counts as a hidden console.
    TVariable* variable = gCommandManager ? gCommandManager->FindVariable(TName("console.show")) : nullptr;
    return variable && variable->GetValue().GetInt() != 0;
}

// Destroys an element with its subtree, the deepest first (each destructor leaves its list).
void DestroySubtree(TUIElement* root)
{
    // The list grows while it is walked, parents before children: A with children B and C, and D
    // under B, gives A, B, C, D, deleted as D, C, B, A.
    std::vector<TUIElement*> subtree{root};
    for (size_t i = 0; i < subtree.size(); ++i)
        subtree.insert(subtree.end(), subtree[i]->children.begin(), subtree[i]->children.end());
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
        delete *it;
}

void Run(const std::vector<TUIEventHandler*>& handlers, TUIPointerState* state, TUIElement* element)
{
    // A handler may add handlers: the list is walked by index.
    for (size_t i = 0; i < handlers.size(); ++i)
        handlers[i]->Handle(state, element);
}
}  // namespace

// Initialised with a constant address, so it is already set when the constructor of sUIManager
// compares itself with it.
TUIManager* gUIManager = &sUIManager;

ONDA_VARIABLE(ui_show, TVariableValue::Int(1), 0, "show ui elements") {}
ONDA_VARIABLE(ui_repeat_delay, TVariableValue::Float(0.075f), 0, "set delay between button/key repeat if held") {}
ONDA_VARIABLE(ui_timer_speed, TVariableValue::Float(1.0f), 0, "set ui element timer multiplier") {}

// Zero stops the drawing and keeps plain hits from counting as over the UI; the pointer pass and
// its handlers still run.
bool TUIManager::ShowsUI() { return IsSet(sVariableui_show.GetValue()); }

// ---------------------------------------------------------------------------
// Style classes

TClassInfo* TUITextStyle::GetClassInfo()
{
    static TClusterClass<TUITextStyle, "TUITextStyle"> info(nullptr);
    // The static initialiser describes the members once, on the first call.
    static const bool described = [] {
        info.AddMember(kClusterMemberReference, 0, 0, 1, "pTextureFont");
        return true;
    }();
    (void)described;
    return &info;
}

TClassInfo* TUIIcon::GetClassInfo()
{
    static TClusterClass<TUIIcon, "TUIIcon"> info(nullptr);
    static const bool described = [] {
        info.AddMember(kClusterMemberReference, offsetof(TUIIcon, pDefaultTexture), 0, 1, "pDefaultTexture");
        info.AddMember(kClusterMemberReference, offsetof(TUIIcon, pDefaultTextStyle), 121, 1, "pDefaultTextStyle");
        info.AddMember(kClusterMemberReference, offsetof(TUIIcon, aTexture), 0, kUIIconSlots, "aTexture");
        info.AddMember(kClusterMemberReference, offsetof(TUIIcon, aTextStyle), 121, kUIIconSlots, "aTextStyle");
        info.AddMember(kClusterMemberReference, offsetof(TUIIcon, pSoundOnClick), 0, 1, "pSoundOnClick");
        return true;
    }();
    (void)described;
    return &info;
}

// ---------------------------------------------------------------------------
// Events

TUIManagerEvent::TUIManagerEvent(TUIManager* owner) : manager(owner), isActive(0) { owner->events.Add(this); }

// Fires once per visit of the pointer: kUIHovered remembers the visit until Leave clears it.
void TUIManagerEventEnter::Deliver(TUIPointerState* state)
{
    TUIHitEntry& entry = state->Current();
    TUIElement* e = entry.element;
    TUIElement* c = manager->capture;
    if (!(entry.flags & kUIEntryInside) || (c && c != e))
        return;
    if (!(e->flags & kUIHovered))
    {
        e->flags |= kUIHovered;
        Run(e->handlers[kUIOnEnter], state, nullptr);
    }
    // A focusable element hides Enter from what lies behind it.
    if (e->flags & kUIFocusable)
        isActive = 0;
}

// Does not look at kUIHovered, so it repeats in each pass while the pointer stays inside.
void TUIManagerEventOver::Deliver(TUIPointerState* state)
{
    TUIHitEntry& entry = state->Current();
    TUIElement* e = entry.element;
    TUIElement* c = manager->capture;
    if (!(entry.flags & kUIEntryInside) || (c && c != e))
        return;
    Run(e->handlers[kUIOnOver], state, nullptr);
    if (e->flags & kUIFocusable)
        isActive = 0;
}

void TUIManagerEventLeave::Deliver(TUIPointerState* state)
{
    TUIHitEntry& entry = state->Current();
    TUIElement* e = entry.element;
    TUIElement* c = manager->capture;
    if (c && c != e)
    {
        // Under another element's capture the hover ends silently, without the Leave handlers.
        e->flags &= ~kUIHovered;
        return;
    }
    if (!(e->flags & kUIHovered))
        return;
    // Once a hovered focusable element with the pointer inside has been passed, leaveBehind makes
    // the hovered elements behind it leave, although the pointer is still inside them. This
    // matches Enter, which stops at such an element.
    if (!(entry.flags & kUIEntryInside) || leaveBehind)
    {
        e->flags &= ~kUIHovered;
        Run(e->handlers[kUIOnLeave], state, nullptr);
    }
    else if (e->flags & kUIFocusable)
        leaveBehind = 1;
}

void TUIManagerEventButton::Prepare(TUIPointerState* state)
{
    // Without a button bit of its kind the event stays inactive and _Deliver skips it.
    const uint32_t bits = kind == kUIOnDown ? state->pressed : kind == kUIOnHeld ? state->held : state->released;
    isActive = bits != 0;
}

void TUIManagerEventButton::Deliver(TUIPointerState* state)
{
    TUIHitEntry& entry = state->Current();
    TUIElement* e = entry.element;
    TUIElement* c = manager->capture;
    if (c && c != e)
        return;
    // A held button reaches hovered elements, or the capture element even when it is not hovered.
    if (kind == kUIOnHeld && !c && !(e->flags & kUIHovered))
        return;
    // Comes before the inside test, so a modal element blocks what lies behind it even with the
    // pointer outside its rectangle.
    if (e->IsEnabled() && (e->flags & kUIModal))
        isActive = 0;  // nothing behind a modal element
    // Capture does not lift this test: the capture element gets no button event either while the
    // pointer is outside it.
    if ((entry.flags & kUIEntryPassive) || !(entry.flags & kUIEntryInside))
        return;
    // The element is read again after its handlers, so a handler must not delete it;
    // kUIDeletePending leaves that to the next pass.
    Run(e->handlers[kind], state, nullptr);
    if (kind != kUIOnDown)
        return;
    // The search starts at the parent and stops at the nearest focusable ancestor. Raising it
    // reorders the element list, not the hit list, so this delivery keeps its order.
    for (TUIElement* a = e->parent; a; a = a->parent)
        if (a->flags & kUIFocusable)
        {
            manager->Raise(a);
            manager->focused = a;
            break;
        }
}

template <int Map>
void TUIManagerEventInputBase<Map>::Prepare(TUIPointerState*)
{
    // Cleared before the early return, so no hashes of the last pass remain.
    hashes.SetCount(0);
    isActive = 0;
    if (!gInputManager || ConsoleShown() || gInputManager->GetInputMethods())
        return;
    for (int i = 0; i < gInputManager->GetActionCount(); ++i)
    {
        const TInputAction* action = gInputManager->GetAction(i);
        const bool on = Map == kUIActionDown ? action->IsPressed()
                        : Map == kUIActionHeld ? action->IsDown()
                                               : action->IsReleased();
        // AddActionHandler must have been given this same value, as Deliver looks it up unchanged.
        if (on)
            hashes.Add(uint32_t(action->name.value));
    }
    isActive = hashes.count > 0;
}

template <int Map>
void TUIManagerEventInputBase<Map>::Deliver(TUIPointerState* state)
{
    TUIHitEntry& entry = state->Current();
    TUIElement* e = entry.element;
    // The mark is shared by the three maps and set even if no handler matches, so an entry takes
    // actions once in a pass, through the focus chain or the later walk.
    if (entry.flags & kUIEntryActions)
        return;
    // The modal mark covers the modal element and the entries listed after it, so its children
    // still get actions.
    if (manager->modal && !(entry.flags & kUIEntryModal))
        return;
    if (manager->capture && manager->capture != e)
        return;
    entry.flags |= kUIEntryActions;
    for (int i = 0; i < hashes.count; ++i)
        if (const std::vector<TUIEventHandler*>* handlers = e->FindActionHandlers(Map, hashes[i]))
            Run(*handlers, state, nullptr);
}

// The template's members are defined in this source, so the maps are instantiated here for other
// sources to link to.
template class TUIManagerEventInputBase<kUIActionDown>;
template class TUIManagerEventInputBase<kUIActionHeld>;
template class TUIManagerEventInputBase<kUIActionUp>;

// ---------------------------------------------------------------------------
// The manager

TUIManager::TUIManager()
    : capture(nullptr), focused(nullptr), pointerOverUI(0), modal(nullptr), aAction{}, cursor(nullptr),
      referenceWidth(0), referenceHeight(0), layoutWidth(0), layoutHeight(0), scale(1.0f), textInputRequest(0),
      passDone(0), hasFocus(0), pointer{}, bufferedOn(0)
{
    rateClass = 0;
    // Another instance stays out of the manager system.
    if (this != gUIManager)
        return;
    AddArray(icons, TUIIcon::GetClassInfo());
    AddArray(textStyles, TUITextStyle::GetClassInfo());
    gManagerManager->AddManager("UI", "UI", &gUIManager, this);
}

TUIManager::~TUIManager()
{
    // The manager owns its listeners. Elements are destroyed by OnClusterClear, not here.
    for (TUIKeyListener* listener : keyListeners)
        delete listener;
    keyListeners.clear();
    if (gUIManager == this)
        gUIManager = nullptr;
}

void TUIManager::BeginManager()
{
    if (gManagerManager && gManagerManager->IsLocked())
        ONDA_ABORT("TUIManager::BeginManager", "manager system 'initialize' is locked");
    if (gDeviceManager)
        gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    // The cluster is required at this point; the device, resource and input managers are optional.
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gResourceManager)
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    if (gInputManager)
        gInputManager->RegisterInputFocus(static_cast<TInputFocus*>(this), 4);
}

// May find nothing; UpdateManager tries again each frame while the cursor is null.
void TUIManager::_FindCursor()
{
    if (!gInputManager)
        return;
    cursor = gInputManager->FindCursor(TName("Mouse"));
    if (cursor)
        gInputManager->SetActiveCursor(cursor);
}

void TUIManager::OnClusterLoad()
{
    _FindCursor();
    for (int i = 0; i < kUIActionReferences; ++i)
        aAction[i] = gInputManager ? gInputManager->FindAction(TName(kActionNames[i])) : nullptr;
}

void TUIManager::OnClusterClear()
{
    cursor = nullptr;
    // An element's destructor takes it out of the list.
    while (!roots.empty())
        DestroySubtree(roots.back());
    scale = 1.0f;
    capture = focused = modal = nullptr;
    pointerOverUI = 0;
    textInputRequest = passDone = 0;
    // Switched off only if this manager switched it on, so the enable and disable calls stay
    // paired.
    if (bufferedOn && gInputManager)
        gInputManager->BufferedInputDisable();
    bufferedOn = 0;
    hasFocus = 0;
}

// A modal element also sets pointerOverUI, so it asks for the focus wherever the pointer is.
int TUIManager::WantsFocus() { return pointerOverUI && ShowsUI() ? 1 : 0; }

int TUIManager::OnFocusGained()
{
    hasFocus = WantsFocus();
    // The result is inverted: 0 when the UI takes the focus, 1 when it does not.
    return hasFocus ? 0 : 1;
}

// An element that is already a root moves to the end, in front of the others.
void TUIManager::AddRoot(TUIElement* element)
{
    if (element->parent)
        element->parent->children.erase(
            std::remove(element->parent->children.begin(), element->parent->children.end(), element),
            element->parent->children.end());
    element->parent = nullptr;
    roots.erase(std::remove(roots.begin(), roots.end(), element), roots.end());
    roots.push_back(element);
}

// The end of the list is the front: drawn last and offered pointer events first. An element
// without a parent ends up in the roots even if it was not there before.
void TUIManager::Raise(TUIElement* element)
{
    std::vector<TUIElement*>& list = element->parent ? element->parent->children : roots;
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
    list.push_back(element);
}

void TUIManager::ComputeScale(float w, float h)
{
    if (referenceWidth != 0.0f && referenceHeight != 0.0f && w > 0.0f && h > 0.0f)
    {
        // The reference area fits and the longer side grows. With reference 1280 x 720, a 2560 x
        // 1080 screen gives scale 0.667 and layout 1707 x 720; a 1024 x 768 screen gives 1.25 and
        // 1280 x 960.
        if (w / h >= referenceWidth / referenceHeight)
        {
            scale = referenceHeight / h;
            layoutWidth = referenceHeight * w / h;
            layoutHeight = referenceHeight;
        }
        else
        {
            scale = referenceWidth / w;
            layoutWidth = referenceWidth;
            layoutHeight = referenceWidth / (w / h);
        }
        return;
    }
    // The scale is not touched on this path and keeps the 1 that callers restore after use.
    layoutWidth = w;
    layoutHeight = h;
}

void TUIManager::_ScreenSize(float* width, float* height)
{
    *width = gDeviceManager ? float(gDeviceManager->GetWidth()) : layoutWidth;
    *height = gDeviceManager ? float(gDeviceManager->GetHeight()) : layoutHeight;
}

void TUIManager::_TextInput()
{
    if (!gInputManager)
        return;
    // Buffered input is switched on once when a request starts and off once when it ends.
    if (textInputRequest && passDone && !bufferedOn)
    {
        // A request made before the first pointer pass is held until that pass has run.
        passDone = 0;
        gInputManager->BufferedInputEnable();
        bufferedOn = 1;
    }
    else if (!textInputRequest && bufferedOn)
    {
        gInputManager->BufferedInputDisable();
        bufferedOn = 0;
    }
    if (!textInputRequest || !bufferedOn)
        return;
    // The count is read once, so keys that a listener causes to arrive wait for the next frame.
    for (int n = gInputManager->GetBufferedInputCount(); n > 0; --n)
    {
        const TInputKeyEvent event = *gInputManager->GetBufferedInput();
        for (size_t i = 0; i < keyListeners.size(); ++i)
            keyListeners[i]->OnKey(event);
    }
}

void TUIManager::UpdateManager(float)
{
    _TextInput();
    pointer.frameTime = gTimer ? gTimer->GetRealFrameTime() : 0.0f;
    if (!cursor)
        _FindCursor();
    float w, h;
    _ScreenSize(&w, &h);
    // Must precede the cursor position, which is multiplied by the scale: at 0.667, screen x 960
    // is layout x 640.
    ComputeScale(w, h);
    if (cursor && gInputManager)
    {
        pointer.x = cursor->position[0] * scale;
        pointer.y = cursor->position[1] * scale;
        if (!gInputManager->GetInputMethods())
        {
            // The bits do not follow the action index: actions 0, 1 and 2 set bits 1, 4 and 2.
            static constexpr uint32_t kBits[3] = {1u, 4u, 2u};
            pointer.pressed = pointer.held = pointer.released = 0;
            for (int i = 0; i < 3; ++i)
                if (const TInputAction* action = cursor->pAction[i])
                {
                    pointer.pressed |= action->IsPressed() ? kBits[i] : 0;
                    pointer.held |= action->IsDown() ? kBits[i] : 0;
                    pointer.released |= action->IsReleased() ? kBits[i] : 0;
                }
        }
    }
    PointerPass();
    scale = 1.0f;
}

// Lists a parent before its children and siblings in order, so later entries lie in front.
// Children are visited even if the pointer is outside the parent.
void TUIManager::_ElementPass(std::vector<TUIElement*>& list, int* hitByPointer)
{
    for (size_t i = 0; i < list.size();)
    {
        TUIElement* e = list[i];
        // Tested before anything is added to the hit list, so no entry points to the destroyed
        // subtree.
        if (e->flags & kUIDeletePending)
        {
            // Its destructor takes it out of the list: the next one moves into its place.
            DestroySubtree(e);
            if (i < list.size() && list[i] == e)
                ++i;
            continue;
        }
        const bool enabled = e->IsEnabled();
        // Skipping here leaves the whole subtree out of the pass, without frame handlers or
        // events.
        if (!enabled && !(e->flags & (kUIHitWhileHidden | kUITransition)))
        {
            // A hidden focused element (or one inside it) loses the focus.
            for (TUIElement* f = focused; f; f = f->parent)
                if (f == e)
                {
                    focused = nullptr;
                    pointer.focusChain.SetCount(0);
                    break;
                }
            ++i;
            continue;
        }
        // Hit test against the rectangle less the outer margins, in the parent's space.
        const float left = e->x + e->Outer(0), top = e->y + e->Outer(1);
        const float right = e->x + e->width - e->Outer(2), bottom = e->y + e->height - e->Outer(3);
        // Turns the pointer into the parent's space: x 10, absolute 110 and pointer 130 give 30.
        const float px = e->x + pointer.x - e->absoluteX, py = e->y + pointer.y - e->absoluteY;
        TUIHitEntry entry{e, px - left, py - top, 0};
        // The right and bottom edges are excluded, so adjoining elements do not both claim the
        // shared edge.
        if (px >= left && px < right && py >= top && py < bottom)
        {
            entry.flags |= kUIEntryInside;
            if (enabled && (e->flags & kUIOverUI) && !capture)
                *hitByPointer = 1;
        }
        if (e->flags & kUITransition)
            entry.flags |= kUIEntryPassive;
        const int index = pointer.hits.count;
        // Added even when the pointer is outside, because Leave, the frame handlers and the
        // actions need the entry too.
        pointer.hits.Add(entry);
        // kUIPassFocused means the walk is inside the focused element; a modal element found there
        // takes the focus away. Of several enabled modal elements the last one met counts.
        if (enabled && (e->flags & kUIModal))
        {
            if (pointer.passFlags & kUIPassFocused)
            {
                focused = nullptr;
                pointer.focusChain.SetCount(0);
                pointer.passFlags &= ~kUIPassFocused;
            }
            modal = e;
        }
        const bool isFocused = e == focused;
        if (isFocused)
            pointer.passFlags |= kUIPassFocused;
        // The flag lasts while the children are walked, so the chain holds the focused element and
        // its descendants, outermost first.
        if (pointer.passFlags & kUIPassFocused)
            pointer.focusChain.Add(index);
        _ElementPass(e->children, hitByPointer);
        if (isFocused)
            pointer.passFlags &= ~kUIPassFocused;
        if (i < list.size() && list[i] == e)
            ++i;
    }
}

void TUIManager::PointerPass()
{
    passDone = 1;
    pointerOverUI = 0;
    modal = nullptr;
    pointer.passFlags = 0;
    pointer.current = 0;
    int hitByPointer = 0;
    _ElementPass(roots, &hitByPointer);
    // A modal element counts as over the UI without a hit and whatever ui_show says.
    pointerOverUI = (hitByPointer && ShowsUI()) || modal ? 1 : 0;

    if (capture)
    {
        // A hidden or dying capture is dropped before delivery, or it would shut out the other
        // elements.
        if (capture->flags & (kUIKeepsNothing | kUIHidden | kUIKeepsNothingToo | kUIHiddenWithParent | kUIDeletePending))
            capture = nullptr;
        else if (!(capture->flags & kUICaptureNotOverUI))
            pointerOverUI = 1;
    }
    if (focused && (!focused->IsEnabled() || (focused->flags & (kUIKeepsNothing | kUIKeepsNothingToo))))
        focused = nullptr;

    pointer.active.SetCount(0);
    pointer.activeActions.SetCount(0);
    for (int i = 0; i < events.count; ++i)
    {
        events[i]->Prepare(&pointer);
        if (!events[i]->isActive)
            continue;
        pointer.active.Add(events[i]);
        // Action events go into both lists, as _Deliver offers them to the focus chain first.
        if (events[i]->IsInput())
            pointer.activeActions.Add(events[i]);
    }

    for (int i = 0; i < pointer.hits.count; ++i)
    {
        TUIHitEntry& entry = pointer.hits[i];
        TUIElement* e = entry.element;
        // Each mark passes on to the next entry: with hits A, B, C, D and modal B, entries B, C
        // and D are marked.
        const uint32_t before = i > 0 ? pointer.hits[i - 1].flags : 0;
        if ((before & kUIEntryFocused) || e == focused)
            entry.flags |= kUIEntryFocused;
        if ((before & kUIEntryModal) || e == modal)
            entry.flags |= kUIEntryModal;
        pointer.current = i;
        Run(e->handlers[kUIOnFrame], &pointer, nullptr);
        for (TUIElementComponent* c = e->components; c; c = c->pNext)
            c->Step(&pointer);
        // The end of a transition fires the notification it held back.
        if ((e->flags & kUINotifyPending) && !(e->flags & kUITransition))
        {
            // These handlers get the element and a null pointer state. Clearing the flags
            // afterwards makes the notification fire once.
            if (!(e->flags & kUITransitionSilent))
                Run(e->handlers[e->IsEnabled() ? kUIOnShown : kUIOnHidden], nullptr, e);
            e->flags &= ~(kUINotifyPending | kUITransitionSilent);
        }
    }
    // Comes after all frame handlers and component steps, so it sees what they changed in capture,
    // focus and flags.
    _Deliver();
    // Elements may be destroyed before the next pass, so their pointers are not kept.
    pointer.hits.SetCount(0);
    pointer.focusChain.SetCount(0);
}

void TUIManager::_Deliver()
{
    if (pointer.active.count == 0)
        return;
    // Checked again at delivery, since a handler may have hidden the element after the hit test.
    auto deliverable = [](const TUIElement* e) { return e->IsEnabled() || (e->flags & (kUIHitWhileHidden | kUITransition)); };
    for (int a = 0; a < pointer.activeActions.count; ++a)
    {
        TUIManagerEvent* event = pointer.activeActions[a];
        // The innermost element is asked first, then outward to the focused one. An event switched
        // off here stays off for the second walk.
        for (int k = pointer.focusChain.count - 1; k >= 0 && event->isActive; --k)
        {
            pointer.current = pointer.focusChain[k];
            if (!deliverable(pointer.Current().element))
                continue;
            pointer.event = event;
            event->Deliver(&pointer);
        }
    }
    // Action events skip what lies in front of the focused element's parent.
    int parentEntry = pointer.hits.count - 1;
    // With hits root, window, button and the button focused, the chain serves the button and this
    // walk starts at the window, then the root. A focused root leaves -1: no second walk.
    if (focused)
    {
        parentEntry = -1;
        for (int i = 0; focused->parent && i < pointer.hits.count; ++i)
            if (pointer.hits[i].element == focused->parent)
                parentEntry = i;
    }
    for (int a = 0; a < pointer.active.count; ++a)
    {
        TUIManagerEvent* event = pointer.active[a];
        const int first = event->IsInput() ? parentEntry : pointer.hits.count - 1;
        for (int i = first; i >= 0 && event->isActive; --i)
        {
            pointer.current = i;
            if (!deliverable(pointer.Current().element))
                continue;
            pointer.event = event;
            event->Deliver(&pointer);
        }
    }
    pointer.event = nullptr;
}

// Each root gets its own rectangle, so a docked root takes no space from the others.
void TUIManager::_RelayoutRoots()
{
    for (size_t i = 0; i < roots.size(); ++i)
    {
        TUIElement* e = roots[i];
        float own[4] = {e->x, e->y, e->x + e->width, e->y + e->height};
        e->Layout(own, 0);
    }
}

void TUIManager::RenderManager()
{
    if (!ShowsUI())
        return;
    float w, h;
    _ScreenSize(&w, &h);
    // UpdateManager left the scale at 1, so it is worked out again.
    ComputeScale(w, h);
    if (gCanvasManager)
        gCanvasManager->SetAperture(layoutWidth, layoutHeight, 0);
    // The null element makes roots use their own scale alone, and the zero origin places them from
    // the corner.
    TUIDrawRecord canvas{};
    canvas.drawable = 1;
    canvas.frame[2] = canvas.content[2] = layoutWidth;
    canvas.frame[3] = canvas.content[3] = layoutHeight;
    for (size_t i = 0; i < roots.size(); ++i)
        roots[i]->Draw(&canvas);
    if (gCanvasManager)
    {
        gCanvasManager->Flush();
        gCanvasManager->ResetAperture();
    }
    scale = 1.0f;
    // The pointer cursor is the input manager's: it draws it last, over everything.
}
