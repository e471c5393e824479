// UX::TMachineButton: one entry of a machine's group in the machine-actions window.

#include <algorithm>
#include <cstdio>

#include "core/system/format.h"
#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "engine/system/prototype.h"
#include "engine/system/command.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"

namespace
{
class TMachineActionsDebugVariable : public TVariable
{
public:
    TMachineActionsDebugVariable()
        : TVariable("machineactions.debug", "list every machine action and show the actions' states", 0)
    {
        value = TVariableValue::Int(0);
    }
    void OnChange() override {}
} sDebug;

const TName kSell("locaSell");

// The machine's proxy as the synchronised object the action's requests name, or null.
TSyncObject* SenderOf(TMachineInfoMethods* machine)
{
    if (!machine)
        return nullptr;
    if (TGameVehicle* v = machine->GetVehicle())
        return v->GetSyncObject();
    if (TGameVehicleExtension* e = machine->GetExtension())
        return e->GetSyncObject();
    return nullptr;
}

// An implement coupled by its first attachment, or a tractor whose first connector holds something.
bool IsCoupled(TMachineInfoMethods* machine)
{
    if (TGameVehicleExtension* e = machine->GetExtension())
        return e->aExtensionAttachment.count > 0 && e->aExtensionAttachment[0] &&
               e->aExtensionAttachment[0]->Status == kAttachmentCoupled;
    TGameVehicle* v = machine->GetVehicle();
    return v && v->aVehicleConnector.count > 0 && v->aVehicleConnector[0] &&
           v->aVehicleConnector[0]->_Status == kConnectorConnected;
}

// A wholesale entry: the circle icon of its class, and "amount/maximum" with thousands groups.
void WholesaleEntry(const TTradeStorage* storage, int index, TName* icon, char16_t* caption, int size)
{
    const auto& entry = storage->StorageWholeSale.mClassAmount[index];
    char name[128];
    FormatStringN(name, sizeof(name), "ui.tradeitem.circle.%s.FD13", entry.key ? entry.key->Name.GetString() : "");
    *icon = TName(name);
    char amount[32], maximum[32];
    FormatFloat(amount, sizeof(amount), entry.value.amount, 0, nullptr, kNumberGroups);
    FormatFloat(maximum, sizeof(maximum), entry.value.maxamount, 0, nullptr, kNumberGroups);
    FormatStringNW(caption, size, u"%S/%S", amount, maximum);
}

// An ASCII text as the drawing's wide text.
void Widen(const char* text, char16_t* out, int size)
{
    int i = 0;
    for (; text[i] && i < size - 1; ++i)
        out[i] = char16_t(uint8_t(text[i]));
    out[i] = 0;
}
}  // namespace

int __MachineActionsDebug() { return sDebug.value.scalar.i; }

namespace UX
{
TMachineButton::TMachineButton()
    : text(), btnError(nullptr), btnErrorText(nullptr), aButton{}, pAction(nullptr), pStorage(nullptr),
      pMachine(nullptr), heldButton(-1), controlA(0), controlB(1), kind(kKindPairA), entryIndex(0)
{
    ClassName = TName("TMachineButton");
}

TMachineButton::~TMachineButton() { text.Release(); }

void TMachineButton::Initialize()
{
    for (int i = 0; i < kMachineButtonInner; ++i)
    {
        TButton* button = aButton[i];
        if (!button)
            continue;
        button->ClickEvent.Add(this, &TMachineButton::OnButtonClick);
        if (i < 4)
        {
            button->PointerDownEvent.Add(this, &TMachineButton::OnButtonPressed);
            button->PointerUpEvent.Add(this, &TMachineButton::OnButtonReleased);
        }
    }
}

void TMachineButton::OnClone(TControl* source)
{
    if (source && source->IsClass(ClassName))
        text.CopyFrom(static_cast<TMachineButton*>(source)->text);
}

void TMachineButton::_Enable(int index, bool enabled)
{
    if (TButton* button = aButton[index])
    {
        if (enabled)
            button->Enable();
        else
            button->Disable();
    }
}

void TMachineButton::SetAction(TMachineInfoMethods* newMachine, TMachineAction* newAction)
{
    pMachine = newMachine;
    pAction = newAction;
    pStorage = nullptr;
    const bool swap = newAction && (newAction->flags & kActionSwapInputs);
    controlA = swap ? 1 : 0;
    controlB = swap ? 0 : 1;
    const int mode = newAction ? newAction->controlMode : 0;
    kind = mode == 1 ? kKindPairA : mode == 2 ? kKindPairB : kKindToggle;
    ShowButtonsForKind();
    char key[80];
    FormatStringN(key, sizeof(key), "loca%s", newAction ? newAction->name.GetString() : "");
    text.AssignId(TName(key));
    Refresh();
}

void TMachineButton::SetStorage(TTradeStorage* newStorage)
{
    pAction = nullptr;
    pStorage = newStorage;
    kind = kKindStorage;
    ShowButtonsForKind();
    Refresh();
}

void TMachineButton::SetSellEntry(TMachineInfoMethods* newMachine, int price)
{
    text.AssignId(kSell);
    pAction = nullptr;
    pStorage = nullptr;
    pMachine = newMachine;
    for (int i : {0, 1, 2, 3, 5, 6})
        if (aButton[i])
            aButton[i]->Hide(1);
    if (aButton[4])
        aButton[4]->Show(2);
    if (btnErrorText)
    {
        char16_t caption[kNumberTextSize];
        FormatStringNW(caption, kNumberTextSize, u"%S", GetIntegerText(price, nullptr, kNumberGroups));
        btnErrorText->SetText(TLocalization::FromText(caption));
        btnErrorText->Show(2);
    }
}

void TMachineButton::ShowButtonsForKind()
{
    bool shown[kMachineButtonInner] = {};
    switch (kind)
    {
    case kKindPairA:
        shown[0] = shown[1] = true;
        break;
    case kKindPairB:
        shown[2] = shown[3] = true;
        break;
    case kKindToggle:
    {
        const bool inverted = pAction && (pAction->flags & kActionSwapInputs);
        const bool on = pAction && pAction->State == sOn;
        shown[(inverted != on) ? 4 : 5] = true;
        break;
    }
    case kKindStorage:
        shown[6] = true;
        break;
    }
    for (int i = 0; i < kMachineButtonInner; ++i)
        if (aButton[i])
        {
            if (shown[i])
                aButton[i]->Show(2);
            else
                aButton[i]->Hide(1);
        }
}

int TMachineButton::WholesaleEntryCount(const TTradeStorage* storage)
{
    return storage && storage->StorageType == kStorageWholesale ? storage->StorageWholeSale.mClassAmount.GetCount() : 0;
}

void TMachineButton::_RefreshStorage()
{
    TTradeStorage* storage = pStorage;
    char16_t amount[kNumberTextSize], capacity[kNumberTextSize];
    FormatStringNW(amount, kNumberTextSize, u"%S", GetFloatText(storage->amount, 0, nullptr, kNumberGroups));
    FormatStringNW(capacity, kNumberTextSize, u"%S", GetFloatText(storage->capacity, 0, nullptr, kNumberGroups));
    char icon[96] = "ui.tradeitem.circle.empty.FD13";
    // The caption is written into the button's own text buffer (no allocation once it is there).
    char16_t caption[64] = u"";
    auto classIcon = [&](TTradeItemClass* itemClass) {
        FormatStringN(icon, sizeof(icon), "ui.tradeitem.circle.%s.FD13", itemClass ? itemClass->Name.GetString() : "");
    };
    auto capacityOnly = [&] { FormatStringNW(caption, 64, u"%.0f", double(storage->capacity)); };
    switch (storage->StorageType)
    {
    case kStorageItemBased:
        if (storage->aItem.count > 0 && storage->aItem[0])
        {
            classIcon(storage->aItem[0]->pClass);
            if (storage->IsCounted())
                FormatStringNW(caption, 64, u"%s", amount);
            else
                FormatStringNW(caption, 64, u"%d", storage->aItem.count);
        }
        else if (storage->HasPositions() || storage->IsCounted())
            capacityOnly();
        break;
    case kStorageAmountBased:
        if (storage->pAdoptedClass)
        {
            classIcon(storage->pAdoptedClass);
            FormatStringNW(caption, 64, u"%s/%s", amount, capacity);
        }
        else
            capacityOnly();
        break;
    case kStorageWholesale:
        // An entry index beyond the storage's entries shows the empty icon.
        if (entryIndex >= 0 && entryIndex < WholesaleEntryCount(storage))
        {
            TName entryIcon;
            WholesaleEntry(storage, entryIndex, &entryIcon, caption, 64);
            FormatStringN(icon, sizeof(icon), "%s", entryIcon.GetString());
        }
        break;
    default:
        break;
    }
    text.AssignText(caption);
    if (TButton* button = aButton[6])
    {
        TTexture* texture = gTextureManager ? gTextureManager->FindTexture(TName(icon)) : nullptr;
        for (TImage& image : button->aTransitionImage)
            image.pTexture = texture;
        button->Enable();
    }
    if (btnError)
        btnError->Hide(1);
    if (btnErrorText)
        btnErrorText->Hide(1);
}

void TMachineButton::Refresh()
{
    if (!IsShown())
        return;
    if (kind == kKindStorage && pStorage)
    {
        _RefreshStorage();
        return;
    }
    if (!pAction)
        return;
    int stageKind = 0, stageControl = 0;
    TName stageAction;
    if (MachineTutorialStage(&stageKind, &stageAction, &stageControl) &&
        (stageKind != kStageInputActions || stageAction != pAction->name))
        return;
    TMachineActionsWindow* window = GetMachineActionsWindow();
    if (window && window->recording)
    {
        for (int i = 0; i < kMachineButtonInner; ++i)
            _Enable(i, true);
        if (btnError)
            btnError->Hide(1);
        if (btnErrorText)
            btnErrorText->Hide(1);
        return;
    }
    int reasonA = 0, reasonB = 0;
    auto follow = [&](int index, int control, int* reason) {
        const bool available = pAction->isControlAvailable(control);
        _Enable(index, available);
        *reason = available ? 0 : pAction->reason;
    };
    auto accepted = [&](int index) { return aButton[index] && IsTutorialButton(aButton[index]); };
    switch (kind)
    {
    case kKindPairA:
    case kKindPairB:
    {
        const int first = kind == kKindPairA ? 0 : 2;
        if (accepted(first))
            follow(first, controlA, &reasonA);
        if (accepted(first + 1))
            follow(first + 1, controlB, &reasonB);
        break;
    }
    case kKindToggle:
        if (accepted(4) && (aButton[4]->Flags & kVisible))
            follow(4, controlA, &reasonA);
        else if (accepted(5))
            follow(5, controlB, &reasonB);
        break;
    default:
        break;
    }
    if (reasonA == 0 && reasonB == 0)
    {
        if (btnError)
            btnError->Hide(1);
        if (btnErrorText)
            btnErrorText->Hide(1);
        return;
    }
    char key[48];
    FormatStringN(key, sizeof(key), "locaMachineActionError%d", std::max(reasonA, reasonB));
    if (btnErrorText)
    {
        btnErrorText->text.AssignText(__GetNameText(TName(key)));
        btnErrorText->Show(2);
    }
    if (btnError)
        btnError->Show(2);
}

int TMachineButton::IndexOfButton(TControl* sender) const
{
    for (int i = 0; i < 6; ++i)
        if (sender && sender == aButton[i])
            return i;
    return 6;
}

int TMachineButton::OnButtonClick(TControl* sender, void*)
{
    TMachineActionsWindow* window = GetMachineActionsWindow();
    const int index = IndexOfButton(sender);
    if (!pAction && pMachine && text.key == kSell)
    {
        TGameVehicle* vehicle = pMachine->GetVehicle();
        TGameVehicleExtension* implement = pMachine->GetExtension();
        // A coupled machine is uncoupled first; the next click sells it.
        if (IsCoupled(pMachine))
        {
            if (implement)
                implement->aExtensionAttachment[0]->Disconnect();
            else
                vehicle->aVehicleConnector[0]->Disconnect(0);
            if (window)
                window->Refresh();
            return 0;
        }
        const int price = vehicle ? TMachinerySystem::GetSellPrice(vehicle) : TMachinerySystem::GetSellPrice(implement);
        TNode* node = vehicle ? vehicle->GetNode() : implement ? implement->GetNode() : nullptr;
        const TName name = node ? node->GetName() : TName();
        const int removed = vehicle ? MachinerySystem.RemoveMachine(vehicle->pProxy)
                                    : implement ? MachinerySystem.RemoveMachine(implement->pProxy) : 1;
        if (removed == 0)
        {
            const TName reason(implement ? "locaMsgExtension" : "locaMsgVehicle");
            if (gGameLogicManager)
                gGameLogicManager->status.AddMoney(float(price), reason, name, 0);
            if (window)
                window->Refresh();
        }
        return 0;
    }
    if (!pAction)
        return 0;
    if (window && window->recording)
    {
        TKeyRecorder& recorder = window->recorder;
        if (index == 5 || index == 6)
        {
            recorder.pActionA = pAction->aInputAction[0];
            recorder.pActionB = pAction->aInputAction[1];
        }
        else
        {
            recorder.pActionA = pAction->aInputAction[(index == 1 || index == 3) ? 1 : 0];
            recorder.pActionB = nullptr;
        }
        recorder.pMachineAction = pAction;
        recorder.Start();
        if (gInputManager)
            gInputManager->SetInputMethods(&recorder);
        return 0;
    }
    TSyncObject* proxy = SenderOf(pMachine);
    switch (index)
    {
    case 0:
    case 2:
        pAction->Control(controlA, 2, proxy, 0);
        break;
    case 1:
    case 3:
        pAction->Control(controlB, 2, proxy, 0);
        break;
    case 4:
        pAction->Control(controlA, 2, proxy, 0);
        if (aButton[4])
            aButton[4]->Hide(1);
        if (aButton[5])
            aButton[5]->Show(2);
        break;
    case 5:
        pAction->Control(controlB, 2, proxy, 0);
        if (aButton[4])
            aButton[4]->Show(2);
        if (aButton[5])
            aButton[5]->Hide(1);
        break;
    default:
        break;
    }
    return 0;
}

int TMachineButton::OnButtonPressed(TControl* sender, void*)
{
    const int index = IndexOfButton(sender);
    if (pAction && index < 4)
        heldButton = index;
    return 0;
}

int TMachineButton::OnButtonReleased(TControl*, void*)
{
    heldButton = -1;
    return 0;
}

void TMachineButton::Update(TMouse*, float, int)
{
    if (heldButton < 0 || !pAction)
        return;
    const int control = (heldButton == 0 || heldButton == 2) ? controlA : controlB;
    pAction->Control(control, 0, SenderOf(pMachine), 0);
}

void TMachineButton::DebugLines(const TMachineAction& a, char* first, int firstSize, char* second, int secondSize)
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
        if (secondSize > 0)
            second[0] = 0;
        break;
    }
}

TColor TMachineButton::KeyNameColor(int inputEnable, const TColor& textColor)
{
    if (inputEnable == 1)
        return TColor{0, 0, 1, 1};
    if (inputEnable == 0)
        return TColor{1, 0, 0, 1};
    return textColor;
}

int TMachineButton::KeyNamePlace(int which, float* x, float* y) const
{
    int part = -1;
    float dx = 0.0f;
    switch (kind)
    {
    case kKindPairA:
    case kKindPairB:
        part = (kind == kKindPairA ? 0 : 2) + (which ? 1 : 0);
        dx = which ? 6.0f : 35.0f;
        break;
    case kKindToggle:
        // The toggle names its first input only, beside whichever of its buttons is shown.
        if (which == 0)
            for (int p : {4, 5})
                if (aButton[p] && (aButton[p]->Flags & kVisible))
                {
                    part = p;
                    dx = p == 4 ? 35.0f : 30.0f;
                    break;
                }
        break;
    default:
        break;
    }
    const TControl* button = part >= 0 ? aButton[part] : nullptr;
    if (!button)
        return 0;
    *x = button->FrameRect.x + button->FrameRect.width + dx;
    *y = button->FrameRect.y - 3.0f;
    return 1;
}

void TMachineButton::_DrawKeyNames()
{
    if (!pAction)
        return;
    const char* names[2] = {"", ""};
    for (int k = 0; k < 2; ++k)
        if (TInputAction* input = pAction->aInputAction[k]; input && input->pPrimary)
            names[k] = input->pPrimary->GetName()->GetString();
    if (!names[0][0] && !names[1][0])
        return;
    // Drawn in the style of the first button's text; the colour by the input's enable value.
    const TTransition& style = aButton[0] ? aButton[0]->Current : Current;
    for (int which = 0; which < 2; ++which)
    {
        float x = 0.0f, y = 0.0f;
        if (!names[which][0] || !KeyNamePlace(which, &x, &y))
            continue;
        TTransition attributes = style;
        attributes.TextColor = KeyNameColor(pAction->inputEnable[which], style.TextColor);
        char16_t name[64];
        Widen(names[which], name, 64);
        DrawText(x, y, 128.0f, 16.0f, attributes, name);
    }
}

void TMachineButton::RenderContent()
{
    TRect rect = FrameRect;
    rect.x += 130.0f;
    rect.width -= 130.0f;
    rect.y -= 3.0f;
    if (__MachineActionsDebug() && pAction)
    {
        char first[256], second[256];
        char16_t line[256];
        DebugLines(*pAction, first, sizeof(first), second, sizeof(second));
        Widen(first, line, 256);
        DrawText(rect, Current, line);
        Widen(second, line, 256);
        if (line[0])
            DrawText(rect.x, rect.y + 20.0f, rect.width, rect.height, Current, line);
    }
    else
        DrawLocalizedText(rect, Current, text);
    _DrawKeyNames();
}

void TMachineButton::_CheckRecord()
{
    TControl::_CheckRecord();
    _CheckReference(reinterpret_cast<void**>(&btnError), kClassButton, "btnError");
    _CheckReference(reinterpret_cast<void**>(&btnErrorText), kClassButton, "btnErrorText");
    for (TButton*& button : aButton)
        _CheckReference(reinterpret_cast<void**>(&button), kClassButton, "aButton");
    pAction = nullptr;
    pStorage = nullptr;
    pMachine = nullptr;
    heldButton = -1;
    controlA = 0;
    controlB = 1;
    kind = std::clamp(kind, 0, 3);
    entryIndex = 0;
    // A stored text keeps its key; the owned-text pointer of the record means nothing here.
    text.literal = nullptr;
}

void TMachineButton::_Release()
{
    text.Release();
    TControl::_Release();
}

namespace
{
TMachineButton sPrototype;
TClusterClass<TMachineButton, "UX::TMachineButton"> sInfo(&sPrototype);
struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sInfo, "UX::TControl::");
        sInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TMachineButton, btnError), kClassButton, 1,
                        "btnError");
        sInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TMachineButton, btnErrorText), kClassButton, 1,
                        "btnErrorText");
        sInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TMachineButton, aButton), kClassButton,
                        kMachineButtonInner, "aButton");
    }
} sRegistration;
TControlManagerTemplate<TMachineButton> sManager("TMachineButton", &sInfo);
}  // namespace

TClassInfo* TMachineButton::GetClassInfo() { return &sInfo; }
}  // namespace UX
