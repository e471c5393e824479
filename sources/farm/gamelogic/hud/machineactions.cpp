// The machine-actions window: its groups, the key ownership of the actions in reach and the key
// recording mode; the key recorder.

#include <algorithm>

#include "core/system/log.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/hud/hudservices.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/numbertext.h"
#include "ux/controls/ux.control.scroller.h"

int __MachineActionsDebug();

namespace
{
TMachineActionsWindow* sWindow = nullptr;
UX::TControl* sTutorialButton = nullptr;

constexpr float kReachOnFoot = 10.0f;

const TName kWelcome("locaMachineActionRecordingWelcome");
const TName kInfo("locaMachineActionRecordingInfo");

TName LocaKey(TName name)
{
    char key[96];
    FormatStringN(key, sizeof(key), "loca%s", name.GetString());
    return TName(key);
}

void ShowNow(UX::TControl* control, int show)
{
    if (!control)
        return;
    if (show)
        control->Show(2);
    else
        control->Hide(1);
}

// Shown or hidden through the control's transitions.
void ShowSmooth(UX::TControl* control, int show)
{
    if (!control)
        return;
    if (show)
        control->Show(0);
    else
        control->Hide(0);
}
}  // namespace

// ---------------------------------------------------------------------------
// The key recorder

void TKeyRecorder::_Save()
{
    savedA[0] = pActionA ? pActionA->pPrimary : nullptr;
    savedA[1] = pActionA ? pActionA->pSecondary : nullptr;
    savedB[0] = pActionB ? pActionB->pPrimary : nullptr;
    savedB[1] = pActionB ? pActionB->pSecondary : nullptr;
}

void TKeyRecorder::_Bind(TInput* primary, TInput* secondary)
{
    TMachineHudServices* services = GetMachineHudServices();
    if (pActionA)
        services->BindInputs(pActionA, primary, secondary);
    if (pActionB)
        services->BindInputs(pActionB, primary, secondary);
}

void TKeyRecorder::_Stop() { GetMachineHudServices()->SetRawInputHook(nullptr); }

void TKeyRecorder::Start()
{
    stage = 0;
    pFirstKey = nullptr;
    if (TMachineActionsWindow* window = GetMachineActionsWindow())
        window->ShowInputHint(TName("locaMachineActionRecordingPressKey1"), TName(), 1.0f);
    _Save();
}

void TKeyRecorder::OnInput(TInput* input)
{
    static const TName kIgnored[] = {
        TName("mbLeftButton"), TName("mbMiddleButton"), TName("mbRightButton"), TName("mbWheelUp"),
        TName("mbWheelDown"),  TName("mbWheelLeft"),    TName("mbWheelRight"),  TName("MouseLeft"),
        TName("MouseRight"),   TName("MouseForward"),   TName("MouseBackward"), TName("LShift"),
        TName("RShift"),       TName("LAlt"),           TName("RAlt"),          TName("RCtrl"),
        TName("LCtrl"),        TName("NumLock"),        TName("ScrollLock"),    TName("PrnScr"),
        TName("Pause"),        TName("Tab"),            TName("CapsLock"),      TName("LWindows"),
        TName("RWindows"),     TName("Menu"),
    };
    TMachineHudServices* services = GetMachineHudServices();
    TMachineActionsWindow* window = GetMachineActionsWindow();
    const TName name = input ? services->GetInputName(input) : TName();
    if (name == TName("Esc") || !pActionA)
    {
        if (window)
            window->ShowInputHint(TName("locaMachineActionRecordingCanceled"), kWelcome, 1.0f);
        if (pActionA)
            services->BindInputs(pActionA, savedA[0], savedA[1]);
        if (pActionB)
            services->BindInputs(pActionB, savedB[0], savedB[1]);
        _Stop();
        return;
    }
    if (name == TName("BackSpace"))
    {
        services->ResolveInputs(pActionA);
        if (pActionB)
            services->ResolveInputs(pActionB);
        savedA[0] = savedA[1] = savedB[0] = savedB[1] = nullptr;
        _Stop();
        return;
    }
    for (TName ignored : kIgnored)
        if (name == ignored)
            return;
    if (stage == 0)
    {
        if (window)
            window->ShowInputHint(TName("locaMachineActionRecordingPressKey2"), TName(), 1.0f);
        _Save();
        pFirstKey = input;
        _Bind(input, nullptr);
        stage = 1;
        return;
    }
    if (input == pFirstKey)
        _Bind(pFirstKey, nullptr);
    else
        _Bind(pFirstKey, input);
    if (window)
        window->ShowInputHint(TName("locaMachineActionRecordingDone"), kWelcome, 1.0f);
    _Stop();
}

// ---------------------------------------------------------------------------
// The window

UX::TMachineButton* TMachineActionsWindow::ButtonOf(UX::TMachineActions* group, int i)
{
    if (!group || i < 0 || i >= kMachineGroupButtons || !group->aButton[i] ||
        !group->aButton[i]->IsClass(TName("TMachineButton")))
        return nullptr;
    return static_cast<UX::TMachineButton*>(group->aButton[i]);
}

void TMachineActionsWindow::OnInitialize()
{
    if (auto* stacker = Control<UX::TSimpleStacker>(kStacker))
        stacker->ArrangedEvent.Add(this, &TMachineActionsWindow::OnStackerArranged);
    if (UX::TControl* record = Control(kRecord))
    {
        record->MouseEnterEvent.Add(this, &TMachineActionsWindow::OnRecordButtonEnter);
        record->MouseLeaveEvent.Add(this, &TMachineActionsWindow::OnRecordButtonLeave);
        record->ClickEvent.Add(this, &TMachineActionsWindow::OnToggleKeyRecording);
    }
    if (UX::TControl* stop = Control(kStop))
        stop->ClickEvent.Add(this, &TMachineActionsWindow::OnToggleKeyRecording);
    if (UX::TControl* label = Control(kHint))
        label->UpdateEvent.Add(this, &TMachineActionsWindow::OnHintUpdate);
}

bool TMachineActionsWindow::IsVisible() const { return Form() && Form()->IsShown(); }

void TMachineActionsWindow::Show(int show)
{
    if (!Form() || (show != 0) == IsVisible() || recording)
        return;
    TMachineHudServices* services = GetMachineHudServices();
    if (show)
    {
        if (!services->GetPlayerMode() || services->IsPlacingBuilding())
            return;
        BuildGroups();
        GetMenuServices()->SetCursorActive(1);
        UpdateMachineActionButtons();
    }
    else
        GetMenuServices()->SetCursorActive(0);
    if (services->IsTutorialRunning())
        GetMenuServices()->TutorialRestoreCursor();
    for (int slot : {kFrame, kPanel, kForm})
        ShowSmooth(Control(slot), show);
}

void TMachineActionsWindow::Refresh()
{
    BuildGroups();
    GetMenuServices()->SetCursorActive(1);
    UpdateMachineActionButtons();
}

int TMachineActionsWindow::_MachinesInReach(void** out)
{
    TMachineHudServices* services = GetMachineHudServices();
    int n = 0;
    if (services->GetPlayerMode() == 2)
    {
        void* vehicle = services->GetDrivenVehicle();
        if (!vehicle)
            return 0;
        out[n++] = vehicle;
        n += services->CollectCoupledMachines(vehicle, out + 1, kCoupledMachines);
        return std::min(n, int(kMachinesInReach));
    }
    // On foot: the nearest first, at most the twelve the window has groups for.
    struct TEntry
    {
        void* machine;
        float distance;
    };
    TEntry near[kMachineGroups + 1];
    int count = 0;
    const TVector player = services->GetPlayerPosition();
    const int machines = services->GetMachineCount();
    for (int i = 0; i < machines; ++i)
    {
        void* machine = services->GetMachine(i);
        if (!machine)
            continue;
        const TVector at = services->GetMachinePosition(machine);
        const float dx = at.x - player.x, dy = at.y - player.y, dz = at.z - player.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (distance > kReachOnFoot)
            continue;
        // Insertion into the sorted list; a farther one than the twelfth falls off the end.
        int k = count < kMachineGroups ? count++ : kMachineGroups;
        near[k] = {machine, distance};
        while (k > 0 && near[k - 1].distance > near[k].distance)
        {
            std::swap(near[k - 1], near[k]);
            --k;
        }
    }
    for (int i = 0; i < count; ++i)
        out[n++] = near[i].machine;
    return n;
}

void TMachineActionsWindow::BuildGroups()
{
    TMachineHudServices* services = GetMachineHudServices();
    void* machines[kMachinesInReach] = {};
    const int count = _MachinesInReach(machines);
    const bool driving = services->GetPlayerMode() == 2;
    int index = 0;
    for (int i = 0; i < count && index < kMachineGroups; ++i)
    {
        void* machine = machines[i];
        TMachineAction* const* actions = nullptr;
        const int actionCount = services->GetMachineActions(machine, &actions);
        const bool extension = services->GetMachineKind(machine) == kMachineExtension;
        TName title = services->GetMachineName(machine);
        if (driving && extension)
        {
            title = services->GetShopItemName(machine);
            if (!title.value)
                title = TName("Extension");
        }
        FillGroup(LocaKey(title), machine, actions, actionCount, &index, driving && extension);
    }
    for (int i = index; i < kMachineGroups; ++i)
        ShowNow(Group(i), 0);
    if (auto* stacker = Control<UX::TSimpleStacker>(kStacker))
        stacker->Arrange(1);
    _FollowStacker();
}

void TMachineActionsWindow::FillGroup(TName title, void* machine, TMachineAction* const* actions, int actionCount,
                                      int* index, int withAttachment)
{
    TMachineHudServices* services = GetMachineHudServices();
    UX::TMachineActions* group = Group(*index);
    if (!group)
    {
        ++*index;
        return;
    }
    ShowNow(group, 1);
    SetControlKey(group->btnTitle, title);
    int n = 0;
    auto next = [&]() -> UX::TMachineButton* {
        UX::TMachineButton* button = ButtonOf(group, n);
        if (button)
        {
            button->Show(2);
            button->heldButton = -1;
        }
        ++n;
        return button;
    };

    // Storage buttons.
    TTradeStorage* storages[kMachineGroupButtons] = {};
    int storageCount = 0;
    if (withAttachment)
    {
        TTradeStorage* storage = nullptr;
        if (services->GetAttachmentStorage(machine, &storage) && storage && (storage->flags & kStorageDisplay))
        {
            if (storage->StorageType == kStorageWholesale)
            {
                const int entries = std::min(services->GetWholesaleEntryCount(storage), int(kMachineGroupButtons));
                for (int i = 0; i < entries && n < kMachineGroupButtons; ++i)
                    if (UX::TMachineButton* button = next())
                    {
                        button->entryIndex = i;
                        button->SetStorage(storage);
                    }
            }
            else
                storages[storageCount++] = storage;
        }
    }
    else if (services->GetPlayerMode() == 2 && machine == services->GetDrivenVehicle())
        storageCount = std::min(services->GetConnectorStorages(machine, storages, kMachineGroupButtons),
                                int(kMachineGroupButtons));
    for (int i = 0; i < storageCount && n < kMachineGroupButtons; ++i)
        if (UX::TMachineButton* button = next())
        {
            button->entryIndex = 0;
            button->SetStorage(storages[i]);
        }

    // Action buttons.
    const bool all = __MachineActionsDebug() != 0;
    for (int i = 0; i < actionCount && n < kMachineGroupButtons; ++i)
    {
        TMachineAction* action = actions[i];
        if (!action || (!all && !(action->flags & kActionOptionEnabled)))
            continue;
        if (UX::TMachineButton* button = next())
            button->SetAction(machine, action);
    }

    // The sell entry.
    if (services->IsShowroomInRange() && n < kMachineGroupButtons)
        if (UX::TMachineButton* button = next())
            button->SetSellEntry(machine, services->GetSellPrice(machine));

    for (int i = n; i < kMachineGroupButtons; ++i)
        if (UX::TMachineButton* button = ButtonOf(group, i))
        {
            button->entryIndex = 0;
            button->Hide(1);
        }
    if (group->pStacker)
        group->pStacker->Arrange(1);
    ++*index;
}

void TMachineActionsWindow::_FollowStacker()
{
    auto* stacker = Control<UX::TSimpleStacker>(kStacker);
    auto* panel = Control<UX::TPanel>(kPanel);
    if (stacker && panel && panel->IsClass(TName("TPanel")))
    {
        panel->SetContentHeight(stacker->Layout.Offset.height);
        panel->UpdateScroller();
    }
}

int TMachineActionsWindow::OnStackerArranged(UX::TControl*, void*)
{
    _FollowStacker();
    return 0;
}

void TMachineActionsWindow::RefreshButtons()
{
    if (!IsVisible())
        return;
    for (int g = 0; g < kMachineGroups; ++g)
        for (int i = 0; i < kMachineGroupButtons; ++i)
            if (UX::TMachineButton* button = ButtonOf(Group(g), i))
                button->Refresh();
}

void TMachineActionsWindow::CollectKeys()
{
    TMachineHudServices* services = GetMachineHudServices();
    aAction.Clear();
    void* machines[kMachinesInReach] = {};
    const int count = _MachinesInReach(machines);
    for (int m = 0; m < count; ++m)
    {
        TMachineAction* const* actions = nullptr;
        const int n = services->GetMachineActions(machines[m], &actions);
        for (int i = 0; i < n; ++i)
        {
            if (aAction.IsFull())
            {
                static bool logged = false;
                if (!logged)
                    LogError("CollectMachineActionKeys", "more than %d machine actions in reach; the rest own no key",
                             int(kActionsInReach));
                logged = true;
                break;
            }
            aAction.Add(actions[i]);
        }
    }

    TMachineAction* const* all = nullptr;
    const int allCount = services->GetAllMachineActions(&all);
    for (int i = 0; i < allCount; ++i)
        if (all[i])
            for (TInputAction* input : all[i]->aInputAction)
                if (input)
                    input->flags &= ~kInputActionKeyOwner;

    // Twice the actions' inputs: no input of the list is ever dropped.
    SSet<TInput*, kActionsInReach * 2> taken;
    for (TMachineAction* action : aAction)
    {
        if (!action)
            continue;
        for (int k = 0; k < 2; ++k)
        {
            TInputAction* input = action->aInputAction[k];
            if (!input || !input->pPrimary)
                continue;
            TInputAction* first = action->aInputAction[0];
            if (k == 1 && first && first->pPrimary == input->pPrimary)
            {
                input->flags = (input->flags & ~kInputActionKeyOwner) | (first->flags & kInputActionKeyOwner);
                continue;
            }
            if (taken.Find(input->pPrimary) < 0)
            {
                taken.Insert(input->pPrimary);
                input->flags |= kInputActionKeyOwner;
            }
        }
    }
}

void TMachineActionsWindow::_SetFrameLook(int image)
{
    if (UX::TControl* frame = Control(kFrame))
    {
        frame->BackgroundImage = frame->aTransitionImage[image];
        frame->BackgroundImage.mode = 3;
    }
}

void TMachineActionsWindow::ToggleKeyRecording()
{
    if (GetMachineHudServices()->IsTutorialRunning() || aAction.count == 0)
        return;
    if (!recording)
    {
        recording = 1;
        SetControlKey(Control(kHint), kWelcome);
        _SetFrameLook(1);
        ShowNow(Control(kRecord), 0);
        ShowSmooth(Control(kStop), 1);
        return;
    }
    recording = 0;
    SetControlKey(Control(kHint), kInfo);
    _SetFrameLook(3);
    Show(0);
    ShowSmooth(Control(kRecord), 1);
    ShowNow(Control(kStop), 0);
}

int TMachineActionsWindow::OnToggleKeyRecording(UX::TControl*, void*)
{
    ToggleKeyRecording();
    return 0;
}

int TMachineActionsWindow::OnRecordButtonEnter(UX::TControl*, void*)
{
    UX::TControl* label = Control(kHint);
    SetControlKey(label, kInfo);
    ShowSmooth(label, 1);
    return 0;
}

int TMachineActionsWindow::OnRecordButtonLeave(UX::TControl*, void*)
{
    ShowSmooth(Control(kHint), 0);
    return 0;
}

void TMachineActionsWindow::ShowInputHint(TName text, TName followUp, float duration)
{
    SetControlKey(Control(kHint), text);
    hint.active = followUp.value != 0;
    hint.duration = duration;
    hint.start = GetMachineHudServices()->GetTime();
    hint.followUp = followUp;
}

int TMachineActionsWindow::OnHintUpdate(UX::TControl*, void*)
{
    if (hint.active && GetMachineHudServices()->GetTime() > hint.start + hint.duration)
    {
        SetControlKey(Control(kHint), hint.followUp);
        hint.active = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The game's calls

void SetMachineActionsWindow(TMachineActionsWindow* window) { sWindow = window; }
TMachineActionsWindow* GetMachineActionsWindow() { return sWindow; }

void ShowMachineActionsWindow(int show)
{
    if (sWindow)
        sWindow->Show(show);
}

void RefreshMachineActionButtons()
{
    if (sWindow)
        sWindow->RefreshButtons();
}

void CollectMachineActionKeys()
{
    if (sWindow)
        sWindow->CollectKeys();
}

void UpdateMachineActionButtons()
{
    sTutorialButton = nullptr;
    if (!sWindow)
        return;
    int stageKind = 0, control = 0;
    TName stageAction;
    if (!GetMachineHudServices()->GetOpenTutorialStage(&stageKind, &stageAction, &control))
        return;
    const int i = control ? 1 : 0;
    for (int g = 0; g < kMachineGroups; ++g)
        for (int b = 0; b < kMachineGroupButtons; ++b)
        {
            UX::TMachineButton* button = TMachineActionsWindow::ButtonOf(sWindow->Group(g), b);
            if (!button || !button->pAction)
                continue;
            auto set = [&](int index, bool enabled) {
                if (UX::TButton* inner = button->aButton[index])
                {
                    if (enabled)
                        inner->Enable();
                    else
                        inner->Disable();
                }
            };
            if (button->pAction->name != stageAction)
            {
                for (int k = 0; k < kMachineButtonInner; ++k)
                    set(k, false);
                continue;
            }
            const bool inverted = (button->pAction->flags & kActionSwapInputs) != 0;
            int designated = -1, disabled = -1;
            switch (button->kind)
            {
            case UX::TMachineButton::kKindPairA:
                designated = 1 - i, disabled = i;
                break;
            case UX::TMachineButton::kKindPairB:
                designated = 2 + i, disabled = 3 - i;
                break;
            case UX::TMachineButton::kKindToggle:
                designated = inverted ? 5 - i : 4 + i;
                disabled = inverted ? 4 + i : 5 - i;
                break;
            default:
                break;
            }
            if (designated < 0)
                continue;
            set(designated, true);
            set(disabled, false);
            sTutorialButton = button->aButton[designated];
        }
}

bool IsTutorialButton(UX::TControl* button)
{
    return !GetMachineHudServices()->IsTutorialRunning() || !sTutorialButton || button == sTutorialButton;
}

UX::TControl* GetTutorialButton() { return sTutorialButton; }
