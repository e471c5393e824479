// UX::TMachineButton: one entry of a machine's group in the machine-actions window.

#include <algorithm>

#include "core/system/format.h"
#include "engine/render/texture.h"
#include "engine/system/prototype.h"
#include "engine/system/command.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/hud/hudservices.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/numbertext.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"

namespace
{
// Integer debug switch that starts at 0. OnChange has nothing to do because RenderContent reads
// the value anew through __MachineActionsDebug at every draw.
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

// This key doubles as a marker: OnButtonClick takes an entry without an action for a sell entry
// when its text carries this key, so SetSellEntry must assign the text by it.
const TName kSell("locaSell");
const UX::TColor kOwnerColour = {1.0f, 1.0f, 1.0f, 1.0f};
const UX::TColor kOtherColour = {0.5f, 0.5f, 0.5f, 1.0f};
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

// Connects the inner buttons to the handlers; an entry of aButton that is null is skipped, and the
// rest of the class tests for null before it uses a button.
void TMachineButton::Initialize()
{
    for (int i = 0; i < kMachineButtonInner; ++i)
    {
        TButton* button = aButton[i];
        if (!button)
            continue;
        button->ClickEvent.Add(this, &TMachineButton::OnButtonClick);
        // Only the pair buttons 0 to 3 report press and release, because they repeat their control
        // while held. The toggle buttons 4 and 5 and the storage button 6 react to clicks alone.
        if (i < 4)
        {
            button->PointerDownEvent.Add(this, &TMachineButton::OnButtonPressed);
            button->PointerUpEvent.Add(this, &TMachineButton::OnButtonReleased);
        }
    }
}

void TMachineButton::OnClone(TControl* source)
{
    // The class test has to come first, since the cast below is unchecked. The text is copied into
    // this control's own text, which the destructor and _Release release.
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

// Binds the entry to an action. The kind and the action are stored before ShowButtonsForKind,
// which reads both, and Refresh comes last because it enables the buttons according to kind,
// controlA and controlB. A null action ends up as a toggle entry whose Refresh returns early.
void TMachineButton::SetAction(void* newMachine, TMachineAction* newAction)
{
    pMachine = newMachine;
    pAction = newAction;
    pStorage = nullptr;
    // Even buttons send controlA and odd ones controlB. Normally button 0 sends 0 and button 1
    // sends 1; with the swap flag button 0 sends 1 and button 1 sends 0.
    const bool swap = newAction && (newAction->flags & kActionSwapInputs);
    controlA = swap ? 1 : 0;
    controlB = swap ? 0 : 1;
    // Mode 1 uses buttons 0 and 1, mode 2 uses buttons 2 and 3, and any other mode shares the
    // single place of the toggle buttons 4 and 5.
    const int mode = newAction ? newAction->controlMode : 0;
    kind = mode == 1 ? kKindPairA : mode == 2 ? kKindPairB : kKindToggle;
    ShowButtonsForKind();
    char key[80];
    // The caption key is derived from the action's name: an action named "Fold" is shown with the
    // text of "locaFold".
    FormatStringN(key, sizeof(key), "loca%s", newAction ? newAction->name.GetString() : "");
    text.AssignId(TName(key));
    Refresh();
}

// Turns the entry into a storage display. The caption and icon come from Refresh, so a null
// storage leaves the former caption. With pAction cleared, RenderContent stops after the caption
// and draws no key names.
void TMachineButton::SetStorage(TTradeStorage* newStorage)
{
    pAction = nullptr;
    pStorage = newStorage;
    kind = kKindStorage;
    ShowButtonsForKind();
    Refresh();
}

// Turns the entry into a sell button with its price. Clearing both pAction and pStorage makes
// Refresh return before it touches any button, so the price in btnErrorText and the buttons shown
// here stay until the entry is bound again.
void TMachineButton::SetSellEntry(void* newMachine, int price)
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
        // The number text is a narrow string, which %S converts while formatting into the wide
        // caption.
        FormatStringNW(caption, kNumberTextSize, u"%S", GetIntegerText(price, nullptr, kNumberGroups));
        btnErrorText->SetText(TLocalization::FromText(caption));
        btnErrorText->Show(2);
    }
}

// Marks the buttons that belong to the current kind and then shows or hides the whole set, so
// nothing remains visible from the kind the entry had before.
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
        // The visible toggle button sends the opposite of the present state. Without the swap flag
        // an action that is off shows button 5, which sends control 1, and one that is on shows
        // button 4, which sends 0. With the flag the buttons trade places along with their
        // controls.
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

// Picks an icon and a caption by storage type and puts them on button 6 and the text. Refresh
// calls this only with a storage set, so pStorage is not tested here.
void TMachineButton::_RefreshStorage()
{
    TMachineHudServices* services = GetMachineHudServices();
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
        // With items present the caption is the amount for a counted storage and the number of
        // items otherwise. An empty one shows its capacity if it has positions or is counted, else
        // no caption.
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
        // Once a class is adopted the caption holds both numbers, such as 250/800; until then it
        // is the capacity alone beside the empty icon.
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
        if (entryIndex >= 0 && entryIndex < services->GetWholesaleEntryCount(storage))
        {
            TName entryIcon;
            services->GetWholesaleEntry(storage, entryIndex, &entryIcon, caption, 64);
            FormatStringN(icon, sizeof(icon), "%s", entryIcon.GetString());
        }
        break;
    default:
        break;
    }
    text.AssignText(caption);
    if (TButton* button = aButton[6])
    {
        // The same texture goes into each transition image, so the icon stays the same whichever
        // state the button is in.
        TTexture* texture = services->FindTexture(TName(icon));
        for (TImage& image : button->aTransitionImage)
            image.pTexture = texture;
        button->Enable();
    }
    if (btnError)
        btnError->Hide(1);
    if (btnErrorText)
        btnErrorText->Hide(1);
}

// Brings the enabled states and the error text up to date. The tests run from strongest to
// weakest: a hidden entry, a storage, no action, an open tutorial stage, key recording, and last
// the availability of the action's controls.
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
    TMachineHudServices* services = GetMachineHudServices();
    int stageKind = 0, stageControl = 0;
    TName stageAction;
    // While a tutorial stage is open, an entry that is not the stage's action returns here and
    // keeps the button states and error text it had.
    if (services->GetOpenTutorialStage(&stageKind, &stageAction, &stageControl) &&
        (stageKind != kTutorialActionStage || stageAction != pAction->name))
        return;
    TMachineActionsWindow* window = GetMachineActionsWindow();
    // During recording a click selects which input to record instead of running the action, so the
    // buttons are enabled even where the action could not run now.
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
    // The reason is taken right after the check, because the action has a single reason field and
    // the check of the other control may overwrite it, as __VehicleControlAvailable does.
    auto follow = [&](int index, int control, int* reason) {
        const bool available = services->IsControlAvailable(pAction, control) != 0;
        _Enable(index, available);
        *reason = available ? 0 : pAction->reason;
    };
    // A button that is missing or not accepted by the tutorial keeps its state, and its reason
    // stays 0, so it adds no error text.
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
    // One message is shown for both controls, the one with the higher number. Reasons 14 for
    // control 1 and 3 for control 0 give locaMachineActionError14.
    char key[48];
    FormatStringN(key, sizeof(key), "locaMachineActionError%d", std::max(reasonA, reasonB));
    if (btnErrorText)
    {
        btnErrorText->text.AssignText(services->Localize(TName(key)));
        btnErrorText->Show(2);
    }
    if (btnError)
        btnError->Show(2);
}

// Returns 0 to 5 for the action buttons and 6 for anything else, a null sender included, so 6 does
// not prove that the storage button was the sender.
int TMachineButton::IndexOfButton(TControl* sender) const
{
    for (int i = 0; i < 6; ++i)
        if (sender && sender == aButton[i])
            return i;
    return 6;
}

// Handles a click in one of three ways: a sell entry uncouples or sells its machine, a recording
// window starts to record the action's input, and otherwise the action's control is run.
int TMachineButton::OnButtonClick(TControl* sender, void*)
{
    TMachineHudServices* services = GetMachineHudServices();
    TMachineActionsWindow* window = GetMachineActionsWindow();
    const int index = IndexOfButton(sender);
    if (!pAction && pMachine && text.key == kSell)
    {
        const int machineKind = services->GetMachineKind(pMachine);
        // A coupled extension or vehicle is only uncoupled by this click; selling it takes another
        // one.
        if ((machineKind == kMachineExtension || machineKind == kMachineVehicle) && services->IsCoupled(pMachine))
        {
            services->Uncouple(pMachine);
            if (window)
                window->Refresh();
            return 0;
        }
        // Price and name are fetched while the machine still exists, since both are needed after
        // its removal. The money is added only if RemoveMachine returns 0.
        const int price = services->GetSellPrice(pMachine);
        const TName name = services->GetMachineName(pMachine);
        if (services->RemoveMachine(pMachine) == 0)
        {
            services->AddMoney(float(price), TName(machineKind == kMachineExtension ? "locaMsgExtension" : "locaMsgVehicle"),
                               name);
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
            // Buttons 1 and 3 record the second input, buttons 0, 2 and 4 the first. pActionB is
            // cleared so that nothing remains from an earlier recording of two inputs.
            recorder.pActionA = pAction->aInputAction[(index == 1 || index == 3) ? 1 : 0];
            recorder.pActionB = nullptr;
        }
        recorder.pMachineAction = pAction;
        recorder.Start();
        // The hook is set last, when the recorder has its actions and is started, so raw input
        // cannot reach a half-prepared recorder.
        services->SetRawInputHook(&recorder);
        return 0;
    }
    // Clicks pass 2 as the third argument, while the repeats from Update pass 0.
    switch (index)
    {
    case 0:
    case 2:
        services->ControlAction(pAction, controlA, 2, pMachine);
        break;
    case 1:
    case 3:
        services->ControlAction(pAction, controlB, 2, pMachine);
        break;
    case 4:
        services->ControlAction(pAction, controlA, 2, pMachine);
        // The two toggle buttons trade places at once, without a look at the action's State;
        // ShowButtonsForKind derives the place from State again the next time the entry is bound.
        if (aButton[4])
            aButton[4]->Hide(1);
        if (aButton[5])
            aButton[5]->Show(2);
        break;
    case 5:
        services->ControlAction(pAction, controlB, 2, pMachine);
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
    // Index 6, the answer for an unknown sender, is kept out by the same test that excludes the
    // toggle buttons.
    if (pAction && index < 4)
        heldButton = index;
    return 0;
}

int TMachineButton::OnButtonReleased(TControl*, void*)
{
    heldButton = -1;
    return 0;
}

// Repeats the held button's control at each update until the release sets heldButton to -1. A
// stepless joint relies on such repeats, because TJointManipulation::Update clears moveaction each
// time.
void TMachineButton::Update(TMouse*, float, int)
{
    if (heldButton < 0 || !pAction)
        return;
    const int control = (heldButton == 0 || heldButton == 2) ? controlA : controlB;
    GetMachineHudServices()->ControlAction(pAction, control, 0, pMachine);
}

void TMachineButton::RenderContent()
{
    // The caption starts 130 units to the right, which leaves room on the left for the key names,
    // drawn 128 wide.
    TRect rect = FrameRect;
    rect.x += 130.0f;
    rect.width -= 130.0f;
    rect.y -= 3.0f;
    if (__MachineActionsDebug() && pAction)
    {
        char16_t line[128];
        FormatStringNW(line, 128, u"'%S' (state %S)", pAction->name.GetString(), __ActionStateName(pAction->State));
        DrawText(rect, Current, line);
        FormatStringNW(line, 128, u"type %d", pAction->actionType);
        DrawText(rect.x, rect.y + 20.0f, rect.width, rect.height, Current, line);
    }
    else
        DrawLocalizedText(rect, Current, text);
    if (!pAction)
        return;
    // The key names of the action's inputs, bright where the action owns the key this frame.
    float y = rect.y + rect.height - 16.0f;
    for (TInputAction* input : pAction->aInputAction)
    {
        // An input without a primary key takes up no row.
        if (!input || !input->pPrimary)
            continue;
        TTransition attributes = Current;
        attributes.TextColor = (input->flags & kInputActionKeyOwner) ? kOwnerColour : kOtherColour;
        char16_t name[64];
        FormatStringNW(name, 64, u"%S", GetMachineHudServices()->GetInputName(input->pPrimary).GetString());
        DrawText(FrameRect.x, y, 128.0f, 16.0f, attributes, name);
        // Rows are stacked from the bottom up. With a frame at y 0 and height 40 the first name is
        // drawn at 21 and the second at 5.
        y -= 16.0f;
    }
}

// Prepares an entry that comes from a record: the button references are checked, and the fields
// that matter only at run time return to their constructor values. kind is clamped to the four
// values the switches know.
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
// These statics are constructed in the order they stand in: the class info needs the prototype,
// the registration adds members to the class info, and the manager receives it after that.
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
