/*
 * Keeps windows in layers and runs their life from show to hide. Showing a form lists it in its
 * layer, may make it the modal form, activates it and may hang it under the earlier modal form;
 * hiding gives up the modal slot, deactivates the form and takes it off the list. Becoming active
 * deactivates the former active form and moves the new one to the end of its layer's list. The
 * forms share that list, the manager state's modal form and focus, and one file-wide active form
 * pointer.
 */
#include "ux/controls/ux.control.form.h"

#include <cstring>

#include "core/system/log.h"
#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
constexpr TName kNameLayer = TName::FromText("TLayer");
constexpr TName kTabNext = TName::FromText("TabNext");
constexpr TName kTabPrev = TName::FromText("TabPrev");

// One pointer for the forms of all layers; it is only a reference, set in OnActivate and cleared
// in OnDeactivate.
TForm* sActiveForm = nullptr;
}  // namespace

// ---------------------------------------------------------------------------
// Layers

TLayer::TLayer() : formCount(0), aControl{}, effectCount(0), aEffect{}
{
    ClassName = kNameLayer;
    Flags &= ~kTabStop;
    Flags |= kPointerTransparent;
}

int TLayer::IndexOfForm(const TControl* form) const
{
    for (int i = 0; i < formCount; ++i)
        if (aControl[i] == form)
            return i;
    return -1;
}

int TLayer::AddForm(TControl* form)
{
    if (!form || !form->IsShown())
        return 1;
    // A form already listed keeps its place and still returns 0, so Initialize, RegisterActions
    // and OnShow can each call this without making duplicates.
    if (IndexOfForm(form) < 0)
    {
        if (formCount >= kLayerForms)
        {
            LogError("UX::TLayer::AddForm", "'%s': the layer lists %d forms already: '%s' is not listed",
                     Name.GetString(), kLayerForms, form->Name.GetString());
            return 2;
        }
        aControl[formCount++] = form;
    }
    // A form attached to another window (the modal form) stays with it.
    if (!form->pParent || form->pParent == this)
        AddChild(form);
    return 0;
}

int TLayer::RemoveForm(TControl* form)
{
    const int index = IndexOfForm(form);
    if (index < 0)
        return 1;
    // Closes the gap and keeps the order of the rest: with 5 forms and index 1, three pointers
    // move down and the freed slot 4 is set to null.
    memmove(&aControl[index], &aControl[index + 1], sizeof(TControl*) * size_t(formCount - index - 1));
    aControl[--formCount] = nullptr;
    return 0;
}

void TLayer::BringToFront(TControl* form)
{
    if (!form || !form->IsShown())
        return;
    // Removal must come first, because AddForm leaves a listed form where it is; only a fresh
    // append puts it last.
    RemoveForm(form);
    if (form->IsShown())
        AddForm(form);
}

void TLayer::Arrange()
{
    // The index advances only past a form that stays, since RemoveForm shifts the next one into
    // slot i. A null entry goes the same way: the slots before i are non-null by then, so the
    // search for null finds slot i.
    for (int i = 0; i < formCount;)
        if (!aControl[i] || !aControl[i]->IsShown())
            RemoveForm(aControl[i]);
        else
            ++i;
    int width = 0, height = 0;
    GetManagerState()->GetBackBufferSize(&width, &height);
    SetBounds(0.0f, 0.0f, float(width), float(height), 1);
}

void TLayer::AddEffect(TEffect* effect)
{
    for (int i = 0; i < effectCount; ++i)
        if (aEffect[i] == effect)
            return;
    if (effectCount >= kLayerEffects)
    {
        LogError("UX::TLayer::AddEffect", "'%s': the layer holds %d effects already", Name.GetString(), kLayerEffects);
        return;
    }
    aEffect[effectCount++] = effect;
}

void TLayer::_CheckRecord()
{
    TControl::_CheckRecord();
    // Effects are made at run time.
    effectCount = 0;
    memset(static_cast<void*>(aEffect), 0, sizeof(aEffect));
    // The count is brought into range before the loop below uses it as its bound, which keeps the
    // reads inside aControl.
    if (formCount < 0 || formCount > kLayerForms)
    {
        LogError("UX::TLayer::_CheckRecord", "'%s': %d forms, at most %d are kept", Name.GetString(), formCount,
                 kLayerForms);
        formCount = formCount < 0 ? 0 : kLayerForms;
    }
    int kept = 0;
    for (int i = 0; i < formCount; ++i)
    {
        // Valid forms are packed towards the front in their old order: A, null, C becomes A, C
        // with a count of 2.
        if (aControl[i] && TControlManager::IsLoadedControl(aControl[i]))
            aControl[kept++] = aControl[i];
        else
            LogError("UX::TLayer::_CheckRecord", "'%s': form %d names no loaded control", Name.GetString(), i);
    }
    for (int i = kept; i < kLayerForms; ++i)
        aControl[i] = nullptr;
    formCount = kept;
}

// ---------------------------------------------------------------------------
// Forms

TForm::TForm()
    : options(0), _pad0{}, layerIndex(0), dragging(0), _pad1{}, grabX(0), grabY(0), pressX(0), pressY(0), _reserved(0)
{
    ClassName = kNameForm;
    Flags &= ~kKeepsCapture;
}

TForm* TForm::GetActiveForm() { return sActiveForm; }
void TForm::SetActiveForm(TForm* form) { sActiveForm = form; }

TLayer* TForm::GetLayer() const
{
    TControl* layer = GetManagerState()->GetLayer(layerIndex);
    // The manager state hands out a plain TControl, so the class name is compared before the cast;
    // a layer with another class name gives null.
    return layer && layer->ClassName == kNameLayer ? static_cast<TLayer*>(layer) : nullptr;
}

void TForm::Initialize()
{
    if (IsShown())
        if (TLayer* layer = GetLayer())
            layer->AddForm(this);
}

void TForm::RegisterActions()
{
    if (TLayer* layer = GetLayer())
        layer->AddForm(this);
    AddAction(kTabNext, "Tab", 2);
    AddAction(kTabPrev, "shift+Tab", 2);
}

void TForm::OnShow()
{
    if (TLayer* layer = GetLayer())
        layer->AddForm(this);
    TManagerState* state = GetManagerState();
    // Read before this form takes the modal slot, so the attachment below goes to the form that
    // was modal until now, even when this one is modal too.
    TControl* modal = state->GetModalForm();
    if (options & kFormModal)
    {
        if (modal && modal != this)
            LogWarning("UX::TForm::OnShow", "'%s' another modal window already opened ('%s')", Name.GetString(),
                       modal->Name.GetString());
        state->SetModalForm(this);
    }
    Activate();
    if ((options & kFormAttachToModal) && modal && modal != this)
    {
        // A child of the modal form keeps its place on the screen and moves with it.
        modal->AddChild(this);
        // Turns the position into one relative to the new parent: a form at x 300 under a modal
        // form at x 100 gets 200.
        SetPosition(Layout.Offset.x - modal->Layout.Offset.x, Layout.Offset.y - modal->Layout.Offset.y);
    }
}

void TForm::OnHide()
{
    TManagerState* state = GetManagerState();
    if (options & kFormModal)
    {
        // The slot is cleared only while this form holds it; a modal form opened later keeps its
        // place.
        if (state->GetModalForm() == this)
            state->SetModalForm(nullptr);
        else
            LogWarning("UX::TForm::OnHide", "'%s' another modal window to control", Name.GetString());
    }
    Deactivate(0);
    if ((options & kFormAttachToModal) && pParent)
        pParent->RemoveChild(this);
    if (TLayer* layer = GetLayer())
        layer->RemoveForm(this);
}

void TForm::OnActivate()
{
    if (sActiveForm && sActiveForm != this)
        sActiveForm->Deactivate(0);
    if (TLayer* layer = GetLayer())
        layer->BringToFront(this);
    sActiveForm = this;
}

void TForm::OnDeactivate()
{
    // The comparison keeps a form that is deactivated late from wiping out a newer active form.
    if (sActiveForm == this)
        sActiveForm = nullptr;
}

void TForm::Update(TMouse* mouse, float step, int changed)
{
    TManagerState* state = GetManagerState();
    if (dragging)
    {
        // A zero scale counts as 1 here and in OnPointerDown, which avoids a division by zero;
        // both must treat it alike for the grab point to fit.
        const float sx = Current.Scale[0] != 0.0f ? Current.Scale[0] : 1.0f;
        const float sy = Current.Scale[1] != 0.0f ? Current.Scale[1] : 1.0f;
        int width = 0, height = 0;
        state->GetBackBufferSize(&width, &height);
        // Pointer travel is divided by the scale and added to the position at the press. With
        // scale 2, on-screen x 100 and a press at 150, grabX is 100; moving to 170 gives 150 + 10
        // - 100 = 60, which is 120 / 2.
        float x = pressX + (mouse->x - pressX) / sx - grabX;
        float y = pressY + (mouse->y - pressY) / sy - grabY;
        // The furthest position that keeps the window on the screen, in the same unscaled units:
        // an 800 pixel back buffer and a 200 pixel wide window at scale 2 give 300.
        const float right = (float(width) - Current.Offset.width) / sx;
        const float bottom = (float(height) - Current.Offset.height) / sy;
        x = x < 0.0f ? 0.0f : (x > right ? right : x);
        y = y < 0.0f ? 0.0f : (y > bottom ? bottom : y);
        SetPosition(x, y);
        return;
    }
    if (!(Flags & kActive) || !(options & kFormFocusFirst))
        return;
    // Focus already inside the form is left alone; otherwise each update would pull it back to the
    // first tab stop.
    TControl* focus = state->GetFocus();
    if (focus && focus->IsDescendantOf(this))
        return;
    if (TControl* first = NextTabStop(-1))
        first->SetFocus();
}

void TForm::OnPointerUp(TMouse* mouse)
{
    dragging = 0;
    OnRefresh();
}

void TForm::OnPointerDown(TMouse* mouse)
{
    if (mouse->buttons & kMouseLeftPressed)
        Activate();
    if (!(options & kFormDraggable))
        return;
    dragging = 1;
    pressX = mouse->x;
    pressY = mouse->y;
    // Saved in unscaled units, so that Update gets the starting position back by subtracting it
    // from pressX.
    grabX = mouse->x - Current.Offset.x / (Current.Scale[0] != 0.0f ? Current.Scale[0] : 1.0f);
    grabY = mouse->y - Current.Offset.y / (Current.Scale[1] != 0.0f ? Current.Scale[1] : 1.0f);
}

void TForm::OnMouseLeave(TMouse* mouse)
{
    if (!(options & kFormLeaveDrops))
        return;
    TManagerState* state = GetManagerState();
    TControl* focus = state->GetFocus();
    // Focus held by a control outside this form is not touched.
    if (focus && focus->IsDescendantOf(this))
        state->SetFocus(nullptr);
}

int TForm::OnAction(TControl* sender, TName action)
{
    const bool next = action == kTabNext;
    if (!IsShown() || (!next && action != kTabPrev))
        return 0;
    TControl* focus = GetManagerState()->GetFocus();
    TControl* target = nullptr;
    // Without a focus the search starts outside either end of the tab order: forward from -1,
    // backward from 1000. A focus in another form ends the action here, so only the form that
    // holds it moves it.
    if (!focus)
        target = next ? NextTabStop(-1) : PrevTabStop(1000);
    else if (focus->IsDescendantOf(this))
        target = next ? NextTabStop(focus->TabIndex) : PrevTabStop(focus->TabIndex);
    else
        return 0;
    if (target)
        target->SetFocus();
    return 0;
}

void TForm::_CheckRecord()
{
    TControl::_CheckRecord();
    // A drag flag stored in the record would make Update move the form with grab values from no
    // real press.
    dragging = 0;
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
TLayer sLayerPrototype;
TClusterClass<TLayer, "UX::TLayer"> sLayerInfo(&sLayerPrototype);
TForm sFormPrototype;
TClusterClass<TForm, "UX::TForm"> sFormInfo(&sFormPrototype);
// Relies on definition order within the file: prototypes are built first, then the class infos
// that point to them, then this object adds the members, and the managers receive the filled infos
// last.
struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sLayerInfo, "UX::TControl::");
        // Any control class: the game's windows derive their own classes from the form.
        sLayerInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TLayer, aControl), 0, kLayerForms, "aControl");
        TControl::AddControlMembers(&sFormInfo, "UX::TControl::");
    }
} sRegistration;
TControlManagerTemplate<TLayer> sLayerManager("TLayer", &sLayerInfo);
TControlManagerTemplate<TForm> sFormManager("TForm", &sFormInfo);
}  // namespace

TClassInfo* TLayer::GetClassInfo() { return &sLayerInfo; }
TClassInfo* TForm::GetClassInfo() { return &sFormInfo; }
}  // namespace UX
