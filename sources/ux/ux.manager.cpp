/*
 * Runs the toolkit's manager: it registers control classes and instances, routes keys and mouse to
 * controls, draws the layers with their effects, and rebuilds its links when a cluster is loaded
 * or cleared. RouteInput takes the queued key events into a frame copy, runs the wider named
 * actions and walks the forms with the mouse; Update then matches the same copy against the
 * focused control's own actions, so it has to come after. Rendering first assigns font slots from
 * the requests gathered since the last assignment, then draws. Focus, capture and top forms are
 * raw pointers shared by these steps, and clearing the cluster resets them.
 */
#include "ux/ux.manager.h"

#include <algorithm>
#include <cstring>

#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/render/texturefont.h"
#include "engine/system/command.h"
#include "ux/controls/ux.control.form.h"
#include "ux/ux.controlmanager.h"

using namespace UX;

namespace
{
// Constructed before every ordinary static object of the program, so that the control managers
// and instances constructed by them register with it.
TUXManager sUXManager __attribute__((init_priority(120)));

constexpr TName kScrollUp = TName::FromText("ScrollUp");
constexpr TName kScrollDown = TName::FromText("ScrollDown");
// The order matters: RouteInput shifts the left button's bits by the index into this table.
constexpr TName kMouseButtonNames[kMouseButtonCount] = {TName::FromText("mbLeftButton"),
                                                        TName::FromText("mbRightButton"),
                                                        TName::FromText("mbMiddleButton")};

// The first frame event of the binding's key with its shift, alt and ctrl bits, or null.
const TInputKeyEvent* MatchingEvent(const TInputBind& bind, const TInputKeyEvent* events, int count)
{
    // Events are tested in queue order; callers here only ask whether there is a match.
    for (int i = 0; i < count; ++i)
        if (events[i].IsEqual(bind))
            return &events[i];
    return nullptr;
}
}  // namespace

TUXManager* gUXManager = &sUXManager;

// At 0 RenderManager returns before drawing; input is still routed.
ONDA_VARIABLE(ux_show, TVariableValue::Int(1), 0, "show ui") {}
ONDA_VARIABLE(ux_show_border, TVariableValue::Int(0), 0, "show ui control borders") {}
ONDA_VARIABLE(ux_show_attributes, TVariableValue::Int(0), 0, "show ui control attributes") {}
ONDA_VARIABLE(ux_show_margin_padding, TVariableValue::Int(0), 0, "show ui control margins and padding") {}
ONDA_VARIABLE(ux_show_scissor, TVariableValue::Int(0), 0, "show ui control scissor padding") {}
ONDA_VARIABLE(ux_show_center, TVariableValue::Int(0), 0, "show ui control center") {}
ONDA_VARIABLE(ux_show_focus, TVariableValue::Int(0), 0, "show ui control focus") {}

ONDA_COMMAND(ux_update_localization, "update ux loca", "Rebuild UX localization texture", 0)
{
    // A nonzero flag skips the rebuild; the result is 0 either way.
    if (flag)
        return 0;
    gUXManager->UpdateLocalization();
    return 0;
}

// ---------------------------------------------------------------------------
// The fader

void TFader::Start(int newMode)
{
    // Restarting drops the progress of a running fade but leaves the duration as it is.
    elapsed = 0.0f;
    mode = newMode;
}

void TFader::Finish()
{
    elapsed = 0.0f;
    // The mode settles before the event fires, so a handler can call Start for the next fade
    // without having its mode overwritten. A finished cover stays black until another fade starts.
    if (mode == kFaderCovering)
        mode = kFaderCovered;
    else if (mode == kFaderUncovering)
        mode = kFaderOff;
    completionEvent.Fire(nullptr, this);
}

void TFader::Update(float step)
{
    // Only a moving fade gathers time; a settled one keeps its elapsed time.
    if (mode == kFaderCovering || mode == kFaderUncovering)
        elapsed += step;
}

void TFader::Render()
{
    if (mode == kFaderOff)
        return;
    // A zero duration counts as done and avoids the division. With duration 2 and elapsed 0.5,
    // done is 0.25: a covering fade has opacity 0.25, an uncovering one 0.75.
    const float done = duration > 0.0f ? elapsed / duration : 1.0f;
    float opacity = mode == kFaderCovering ? done : mode == kFaderUncovering ? 1.0f - done : 1.0f;
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    int width = 0, height = 0;
    GetManagerState()->GetBackBufferSize(&width, &height);
    TCanvas* canvas = GetCanvas();
    canvas->Flush();
    const float screen[4] = {0.0f, 0.0f, float(width), float(height)};
    canvas->FillRect(screen, TColor{0.0f, 0.0f, 0.0f, opacity});
    // Tested after drawing, so a covering fade has put its full black on the canvas before the
    // completion event fires.
    if (elapsed >= duration)
        Finish();
}

// ---------------------------------------------------------------------------
// Construction and registration

TUXManager::TUXManager()
    : controlManagerCount(0), aControlManager{}, pFocus(nullptr), pCapture(nullptr), pModalForm(nullptr),
      pPressedControl(nullptr), keyCount(0), aKey{}, frameKeyCount(0), aFrameKey{}, actionBearing{}, mouse{},
      pCursor(nullptr), busy(0), focusGained(0), instanceCount(0), aInstance{}, instanceSequence(0),
      registrationClosed(false), pToolTip(nullptr), pointerResult(0), minimumLayoutWidth(1280.0f), aTopForm{}, boundFontSlots(0),
      layerManager(nullptr), aMouseButton{}, mouseButtonsReported(0)
{
    // The input focus part is active until the input manager says otherwise.
    active = 1;
    // The static instance (its pointer is set before any constructor runs) is the program's manager;
    // other instances stay private.
    if (this != gUXManager)
        return;
    // The menus run over a paused game, whose frames have a zero step: updated in those too.
    updateFlags = 0;
    SetClusterId(kUXClusterId);
    AddArray(instanceObjects, TInstanceObject::GetClassInfo());
    AddArray(styles, TTransitionStyle::GetClassInfo());
    AddArray(toolTips, TSimpleToolTip::GetClassInfo());
    gManagerManager->AddManager("UX", "UX", &gUXManager, this);
}

TUXManager::~TUXManager()
{
    // The program's manager goes after the core stopped: then the cluster has gone already.
    for (TActionBearing& entry : actionBearing.entries)
        if (gCluster)
            gCluster->RemoveCachedPointer(reinterpret_cast<void**>(&entry.pControl));
    // Private instances must leave the global pointer alone.
    if (gUXManager == this)
        gUXManager = nullptr;
}

int TUXManager::RegisterControlManager(TControlManager* manager)
{
    // A full table refuses the manager with 1 and leaves the array untouched.
    if (controlManagerCount >= kMaxControlManagers)
    {
        LogError("TUXManager::RegisterControlManager", "'%s': %d control classes are registered already: refused",
                 manager->className.GetString(), kMaxControlManagers);
        return 1;
    }
    aControlManager[controlManagerCount++] = manager;
    return 0;
}

int TUXManager::RegisterInstance(TInstance* instance)
{
    // Both refusals return -1, which GetInstanceObject answers with null.
    if (registrationClosed)
        return -1;
    if (instanceCount >= kMaxInstances)
    {
        LogError("TUXManager::RegisterInstance", "'%s': %d instances are registered already: refused",
                 instance->layoutName.GetString(), kMaxInstances);
        return -1;
    }
    aInstance[instanceCount++] = instance;
    // The count and the sequence step together, so the number returned is also the instance's
    // index in aInstance. SetArray pairs that index with the record of the same index.
    return instanceSequence++;
}

void TUXManager::UnregisterInstance(TInstance* instance)
{
    for (int i = 0; i < instanceCount; ++i)
        if (aInstance[i] == instance)
            aInstance[i] = nullptr;
    for (int i = 0; i < instanceObjects.GetCount(); ++i)
        if (instanceObjects[i]->pInstance == instance)
            instanceObjects[i]->pInstance = nullptr;
}

// ---------------------------------------------------------------------------
// State

void TUXManager::SetFocus(TControl* control) { MoveFocus(&pFocus, control); }

TTransitionStyle* TUXManager::FindTransitionStyle(TName name)
{
    // A linear search; the first style of that name wins, and an unknown name gives null.
    for (int i = 0; i < styles.GetCount(); ++i)
        if (styles[i]->Name == name)
            return styles[i];
    return nullptr;
}

TInstanceObject* TUXManager::GetInstanceObject(int sequence)
{
    return sequence >= 0 && sequence < instanceObjects.GetCount() ? instanceObjects[sequence] : nullptr;
}

void TUXManager::GetBackBufferSize(int* width, int* height)
{
    *width = gDeviceManager ? gDeviceManager->GetWidth() : 0;
    *height = gDeviceManager ? gDeviceManager->GetHeight() : 0;
}

TControl* TUXManager::GetLayer(int index)
{
    // The manager of the layers is looked up on first need and kept. If it is not found, the next
    // call tries again and this one returns null.
    if (!layerManager)
        layerManager = TControlManager::Find(TName("TLayer"));
    return layerManager && index >= 0 && index < layerManager->GetCount() ? layerManager->Get(index) : nullptr;
}

bool TUXManager::IsTopForm(TControl* control)
{
    if (!control)
        return false;
    // Climbs to the nearest enclosing form, or to the root if there is none, and compares it with
    // the top forms RouteInput noted at the start of its last run.
    TControl* form = control;
    while (form->ClassName != kNameForm && form->pParent)
        form = form->pParent;
    return form->IsShown() && (form == aTopForm[0] || form == aTopForm[1]);
}

TControl* TUXManager::_GetActionBearing(int index)
{
    TActionBearing& entry = actionBearing.entries[index];
    // Resolves the handle on first use and keeps the pointer. Its address is registered with the
    // cluster, so it must be unregistered before the entry is overwritten; GetSection, SetSection,
    // OnClusterClear and the destructor do so.
    if (!entry.pControl && !entry.handle.IsNull())
    {
        entry.pControl = TControlManager::ResolveHandle(entry.handle);
        if (entry.pControl)
            gCluster->AddCachedPointer(reinterpret_cast<void**>(&entry.pControl));
    }
    return entry.pControl;
}

void TUXManager::HideInstance(TName layoutName)
{
    for (int i = 0; i < instanceObjects.GetCount(); ++i)
    {
        TInstanceObject* object = instanceObjects[i];
        // Only the first record with a live instance of this layout is used; its first entry is
        // taken as the form to hide.
        if (!object->pInstance || object->pInstance->layoutName != layoutName)
            continue;
        // Resolved each time: a pointer kept inside the loaded records could outlive them.
        if (TControl* form = object->count > 0 ? TControlManager::ResolveHandle(object->entries[0].handle) : nullptr)
            form->Hide(1);
        return;
    }
}

void TUXManager::UpdateLocalization()
{
    // Refreshes the background and transition images of the controls of each registered class,
    // then hands the current language's name to the font manager. A negative language index leaves
    // the fonts as they are.
    for (int m = 0; m < controlManagerCount; ++m)
    {
        TControlManager* manager = aControlManager[m];
        for (int i = 0; i < manager->GetCount(); ++i)
        {
            TControl* control = manager->Get(i);
            control->BackgroundImage.UpdateLocalization();
            for (TImage& image : control->aTransitionImage)
                image.UpdateLocalization();
        }
    }
    if (gLocalizationManager && gTextureFontManager)
    {
        const int language = gLocalizationManager->GetCurrentLanguage();
        if (language >= 0)
            gTextureFontManager->SetLanguage(gLocalizationManager->GetLanguageName(language).GetString());
    }
}

// ---------------------------------------------------------------------------
// Fonts

int TUXManager::GetFontSlot(TTextureFont* font)
{
    if (!font)
        return -1;
    const TName name = font->GetName();
    TFontCache& request = requestedFonts.FindOrAdd(name);
    // Counts each call, so a font used by three texts in a frame has weight 3 when slots are
    // assigned.
    ++request.useCount;
    request.font = font;
    // The slot comes from the last assignment. A font requested for the first time gets -1 now and
    // can get a slot at the next one.
    const TFontCache* active = activeFonts.FindValue(name);
    return active ? active->slot : -1;
}

void TUXManager::AssignFontSlots()
{
    // Gives consecutive shader slots to the requested fonts, the busiest first. With two fonts of
    // two pages each and room for both, the first starts at slot 0 and the second at slot 2.
    activeFonts.Clear();
    // The most used first; equal counts keep the set's order (by name hash).
    int order[kFontSetSize];
    const int requested = requestedFonts.GetCount();
    for (int i = 0; i < requested; ++i)
        order[i] = i;
    // Sorts indices rather than entries, which leaves the set in its own order.
    std::stable_sort(order, order + requested, [this](int a, int b) {
        return requestedFonts[a].value.useCount > requestedFonts[b].value.useCount;
    });
    TCanvas* canvas = GetCanvas();
    int counter = 0;
    for (int k = 0; k < requested && counter < kFontSlots; ++k)
    {
        const auto& entry = requestedFonts[order[k]];
        const int pages = canvas->GetFontPageCount(entry.value.font);
        // A font without pages would draw from the slots of the next font.
        if (pages <= 0 || counter + pages > kFontSlots)
            continue;
        activeFonts.FindOrAdd(entry.key) = TFontCache{entry.value.font, entry.value.useCount, counter};
        // Pages take adjacent slots, so the font's first slot is enough to reach any of them.
        for (int p = 0; p < pages; ++p)
            canvas->BindFontPage(entry.value.font, p, kFontFirstShaderSlot + counter++);
    }
    // Slots bound last frame and free now let go of their pages (which may go away).
    for (int slot = counter; slot < boundFontSlots; ++slot)
        canvas->BindFontPage(nullptr, 0, kFontFirstShaderSlot + slot);
    boundFontSlots = counter;
    // Emptied so that the counts start again from zero; the drawing that follows gathers the
    // requests for the next assignment.
    requestedFonts.Clear();
}

// ---------------------------------------------------------------------------
// Input

void TUXManager::QueueInputEvent(const TInputKeyEvent& event)
{
    // A full queue drops further events until RouteInput empties it.
    if (keyCount < kKeyQueueSize)
        aKey[keyCount++] = event;
}

// Runs the input of one frame in a fixed order: top forms first because action scopes depend on
// them, then keys, then the mouse, and last the flags that tell whether the interface holds the
// input.
void TUXManager::RouteInput()
{
    // 1. The top forms.
    for (int l = 0; l < 2; ++l)
    {
        auto* layer = static_cast<TLayer*>(GetLayer(l));
        // The last form of a layer is its top one, as it is drawn after the others; an empty layer
        // has none.
        aTopForm[l] = layer && layer->formCount > 0 ? layer->aControl[layer->formCount - 1] : nullptr;
    }
    // 2. The frame's events.
    frameKeyCount = std::min<int>(keyCount, kKeyQueueSize);
    memcpy(aFrameKey, aKey, sizeof(TInputKeyEvent) * size_t(frameKeyCount));
    // Emptied before any action runs, so an event queued by a handler waits for the next frame.
    // The copy stays for Update to read.
    keyCount = 0;

    // 3. Named actions of form-wide and global scope.
    int handled = 0;
    bool scrolled = false;
    if (frameKeyCount > 0)
        for (int i = 0; i < actionBearing.count && i < kActionBearingEntries; ++i)
        {
            TControl* control = _GetActionBearing(i);
            if (!control || !control->IsShown() || !control->IsEffectivelyEnabled())
                continue;
            for (int a = 0; a < control->aAction.count && a < kControlMaxActions; ++a)
            {
                // Taken by value: the action may change the control's list while it runs.
                const TNamedAction action = control->aAction[a];
                // Scope 1 needs the focus on this control or inside it, 2 needs its form on top,
                // and 3 has no further condition. Scope 0 never applies here and is left to
                // Update.
                bool applies = false;
                if (action.scope == 1)
                    applies = pFocus && pFocus->IsDescendantOf(control);
                else if (action.scope == 2)
                    applies = IsTopForm(control);
                else if (action.scope == 3)
                    applies = true;
                if (!applies || !MatchingEvent(action.bind, aFrameKey, frameKeyCount))
                    continue;
                // The walk goes on after a match, so one key event can run several actions.
                if (control->ExecuteAction(control, action.name, 0) == 0)
                {
                    ++handled;
                    scrolled = scrolled || action.name == kScrollUp || action.name == kScrollDown;
                }
            }
        }

    // 4. The mouse.
    if (gInputManager)
    {
        const float* position = gInputManager->GetCursorPosition();
        mouse.x = position[0];
        mouse.y = position[1];
        if (active)
        {
            uint32_t buttons = 0;
            for (int b = 0; b < kMouseButtonCount; ++b)
                if (TInput* input = _MouseButton(b))
                {
                    // Button b uses the left button's bits shifted by b; the held, pressed and
                    // released bits of one button can be set together.
                    buttons |= input->IsDown() ? kMouseLeftHeld << b : 0;
                    buttons |= input->IsPressed() ? kMouseLeftPressed << b : 0;
                    buttons |= input->IsReleased() ? kMouseLeftReleased << b : 0;
                }
            mouse.buttons = buttons;
        }
    }

    // 5. Enter marks of the last pass.
    if (!layerManager)
        GetLayer(0);
    // Without a layer manager the count is 0 and the loops over the layers do nothing.
    const int layerCount = layerManager ? layerManager->GetCount() : 0;
    for (int l = 0; l < layerCount; ++l)
        layerManager->Get(l)->ClearEnterFlags();

    // 6. Update pass and pointer pass.
    bool live = true;
    // While the interface does not hold the pointer, only a new press wakes it. A button pressed
    // outside the controls leaves busy at 0, so its later hold and release are blanked here and
    // cannot end in a click on a control it was dragged over.
    if (busy == 0 && !(mouse.buttons & kMousePressed))
    {
        mouse.buttons = 0;
        live = false;
    }
    mouse.result = 0;
    const float step = FrameTime();
    for (int l = 0; l < layerCount; ++l)
        layerManager->Get(l)->UpdateTree(&mouse, step);
    // Cleared again, so that marks left by the update pass do not keep controls from taking the
    // mouse.
    mouse.result = 0;
    // The reverse of the drawing order: layer 1 before layer 0 and the last form first, so what is
    // drawn on top gets the mouse first.
    for (int l = 1; l >= 0; --l)
    {
        auto* layer = static_cast<TLayer*>(GetLayer(l));
        if (!layer)
            continue;
        // The count and the pointer are checked again at each step, because a handler may close
        // forms during the walk.
        for (int f = layer->formCount - 1; f >= 0; --f)
            if (f < layer->formCount && layer->aControl[f])
                layer->aControl[f]->HandleMouse(&mouse, 1);
        for (int e = 0; e < layer->effectCount; ++e)
            layer->aEffect[e]->Update(step);
    }

    // 7. A press or release that no control took drops the keyboard focus.
    if ((mouse.buttons & (kMousePressed | kMouseReleased)) && !(mouse.result & kMouseButtonTaken))
        SetFocus(nullptr);

    // 8. The pointer result and the busy flag.
    pointerResult = mouse.result & (kMouseTaken | kMouseButtonTaken);
    // Holding starts with a press frame in which a control took the mouse, and ends with the
    // release. Mere hovering leaves live false and so busy at 0.
    busy = (mouse.buttons & kMouseReleased) || !live ? 0 : int32_t(pointerResult);
    if (handled > 0)
        busy = scrolled ? 3 : 1;
}

TInput* TUXManager::_MouseButton(int button)
{
    // The drivers' inputs live as long as the program: found once, kept. A program without them
    // hears of it once.
    if (!aMouseButton[button])
    {
        const int index = gInputManager->FindInputIndex(kMouseButtonNames[button]);
        aMouseButton[button] = index >= 0 ? gInputManager->GetInput(index) : nullptr;
        if (!aMouseButton[button] && !(mouseButtonsReported & (1u << button)))
            LogError("TUXManager::RouteInput", "unable to find input '%s': the button stays up",
                     kMouseButtonNames[button].GetString());
        mouseButtonsReported |= 1u << button;
    }
    return aMouseButton[button];
}

// A focused control or a busy interface asks for the input, but a pressed control recorded by
// _ButtonStep overrides both.
int TUXManager::WantsFocus() { return (pFocus || busy) && !pPressedControl; }

int TUXManager::OnFocusGained()
{
    focusGained = 1;
    // Keys queued before the focus came are dropped, so they cannot trigger an action now.
    keyCount = frameKeyCount = 0;
    return 0;
}

void TUXManager::OnFocusLost()
{
    SetFocus(nullptr);
    focusGained = 0;
}

void TUXManager::Update(float)
{
    // Runs the actions of scope 0, which belong to the focused control alone. The wider scopes
    // have had their turn in RouteInput and would run twice if they were accepted here.
    if (frameKeyCount == 0)
        return;
    // The focus is read again before each action: an action that moves or drops it redirects or ends
    // the walk.
    for (int i = 0; pFocus && i < pFocus->aAction.count && i < kControlMaxActions; ++i)
    {
        TControl* focus = pFocus;
        const TNamedAction action = focus->aAction[i];
        if (action.scope == 0 && MatchingEvent(action.bind, aFrameKey, frameKeyCount))
            focus->ExecuteAction(focus, action.name, 0);
    }
}

// ---------------------------------------------------------------------------
// Manager

void TUXManager::BeginManager()
{
    // Registers this object with each manager it listens to, as the interface that manager
    // expects. The cluster has to exist by now, while the others are optional.
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gResourceManager)
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    if (gDeviceManager)
        gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    if (gInputManager)
        gInputManager->AddMethod(static_cast<TInputMethods*>(this));
    if (gLocalizationManager)
        gLocalizationManager->AddMethod(static_cast<TLocalizationMethods*>(this));
    if (gInputManager)
        gInputManager->RegisterInputFocus(static_cast<TInputFocus*>(this), 4);
}

void TUXManager::UpdateManager(float step)
{
    if (pToolTip)
        pToolTip->Update(step);
    // A capture on a hidden control, or on one whose form is no longer on top, has to end:
    // HandleMouse lets no other control take the mouse while it lasts.
    if (pCapture && (!pCapture->IsShown() || !IsTopForm(pCapture)))
        pCapture = nullptr;
}

void TUXManager::RenderManager()
{
    if (sVariableux_show.GetValue().GetInt() == 0 || (gDeviceManager && !gDeviceManager->isActive()))
        return;
    // Has to come before the forms are drawn, since their texts ask for the slots assigned here.
    AssignFontSlots();
    // Layer 0 is drawn first, and within a layer the effects follow the forms. The fader, an
    // effect of layer 1, therefore covers the forms of both layers.
    for (int l = 0; l < 2; ++l)
    {
        auto* layer = static_cast<TLayer*>(GetLayer(l));
        if (!layer)
            continue;
        for (int f = 0; f < layer->formCount; ++f)
            if (layer->aControl[f])
                layer->aControl[f]->Render();
        for (int e = 0; e < layer->effectCount; ++e)
            layer->aEffect[e]->Render();
    }
    GetCanvas()->Flush();
    // The pointer cursor is the input manager's: it draws it last, over everything.
}

// ---------------------------------------------------------------------------
// Cluster

int TUXManager::SetArray(int classId, void* elements, int count)
{
    // Returns 0 for the two classes that need linking after their array arrives, and 1 for others.
    if (classId == kClassInstanceObject)
    {
        // Records and registered instances are paired by index, so a differing count would attach
        // records to the wrong instances. An empty array is accepted.
        if (count != 0 && count != instanceCount)
            __Abort("TUXManager::SetArray", "sources/ux/ux.manager", __LINE__, "invalid instance count %d (should be %d)",
                    count, instanceCount);
        for (int i = 0; i < count && i < instanceObjects.GetCount(); ++i)
        {
            TInstanceObject* object = instanceObjects[i];
            object->pInstance = aInstance[i];
            // The stored pointers of the entries mean nothing: they are resolved from the handles.
            for (TInstanceObject::TEntry& entry : object->entries)
                entry.pointer = nullptr;
        }
        return 0;
    }
    if (classId == kClassSimpleToolTip)
    {
        // The array holds the loaded tooltips; the first is the manager's.
        pToolTip = count > 0 && toolTips.GetCount() > 0 ? toolTips[0] : nullptr;
        return 0;
    }
    return 1;
}

int TUXManager::GetSection(int index, void** data, int* size)
{
    if (index != 0)
        return 1;
    // Resolved pointers are taken out before the block is handed over, as an address means nothing
    // in stored data. The caller gets the live table, not a copy, and _GetActionBearing resolves
    // the handles again on next use.
    for (TActionBearing& entry : actionBearing.entries)
        if (entry.pControl)
        {
            gCluster->RemoveCachedPointer(reinterpret_cast<void**>(&entry.pControl));
            entry.pControl = nullptr;
        }
    *data = &actionBearing;
    *size = kActionBearingSectionSize;
    return 0;
}

int TUXManager::SetSection(int index, void* data, int size)
{
    if (index != 0)
        return 1;
    // The count is read only if the section has room for it; a shorter one leaves 0 and fails the
    // size test.
    int32_t count = 0;
    if (size >= 4)
        memcpy(&count, data, 4);
    // Tested before anything is changed, so a refused section leaves the current table intact.
    if (size != kActionBearingSectionSize || count < 0 || count > kActionBearingEntries)
    {
        LogError("TUXManager::SetSection",
                 "action-bearing section of %d bytes with %d entries refused (%d bytes, at most %d entries)", size,
                 size >= 4 ? count : 0, kActionBearingSectionSize, kActionBearingEntries);
        return 1;
    }
    // The old addresses are unregistered before the copy overwrites their entries.
    for (TActionBearing& entry : actionBearing.entries)
        gCluster->RemoveCachedPointer(reinterpret_cast<void**>(&entry.pControl));
    memcpy(&actionBearing, data, kActionBearingSectionSize);
    for (TActionBearing& entry : actionBearing.entries)
        entry.pControl = nullptr;
    return 0;
}

void TUXManager::OnClusterClear()
{
    // The controls of the old layout go away: nothing may point into them any more.
    pFocus = pCapture = pModalForm = pPressedControl = nullptr;
    aTopForm[0] = aTopForm[1] = nullptr;
    TForm::SetActiveForm(nullptr);
    pToolTip = nullptr;
    for (TActionBearing& entry : actionBearing.entries)
        gCluster->RemoveCachedPointer(reinterpret_cast<void**>(&entry.pControl));
    // With a count of 0, RouteInput visits no entry until a new section is set.
    memset(static_cast<void*>(&actionBearing), 0, sizeof(actionBearing));
}

// Relinks the manager to freshly loaded data: old pointers and fonts go first, tooltips are
// checked, instances are initialized, and only then are the layers arranged.
void TUXManager::OnClusterLoad()
{
    TForm::SetActiveForm(nullptr);
    pFocus = pCapture = nullptr;
    // The cached entries hold font pointers, so requests and slots start afresh and texts ask for
    // their fonts again.
    requestedFonts.Clear();
    activeFonts.Clear();
    // The tooltips' run-time state means nothing in stored data; their labels are checked once the
    // controls of the load are.
    for (int i = 0; i < toolTips.GetCount(); ++i)
        toolTips[i]->_CheckRecord();
    if (gInputManager)
    {
        pCursor = gInputManager->FindCursor(TName("Mouse"));
        if (pCursor)
            gInputManager->SetActiveCursor(pCursor);
    }
    for (int i = 0; i < instanceObjects.GetCount(); ++i)
        if (TInstance* instance = instanceObjects[i]->pInstance)
            instance->Initialize();
    _ArrangeLayers();
    if (auto* layer = static_cast<TLayer*>(GetLayer(1)))
        layer->AddEffect(&fader);
}

void TUXManager::OnDeviceReset() { _ArrangeLayers(); }
void TUXManager::OnDeviceCreate() { _ArrangeLayers(); }

void TUXManager::_ArrangeLayers()
{
    // Also runs after a device reset or creation; a layer that does not exist is passed over.
    for (int l = 0; l < 2; ++l)
        if (auto* layer = static_cast<TLayer*>(GetLayer(l)))
            layer->Arrange();
}
