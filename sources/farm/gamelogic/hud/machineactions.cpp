// The machine-actions window: its groups, the key ownership of the actions in reach and the key
// recording mode; the key recorder.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/controls/ux.control.scroller.h"

// Fills the machine window with one group of entries per machine in reach, settles each frame
// which action owns a shared key, and rebinds an action's keys from raw input. Reach is worked out
// in one place, and both the groups and the key ownership start from it, the groups with a smaller
// limit on foot. The free functions at the end forward to the window set by
// SetMachineActionsWindow and do nothing while none is set. The tutorial button is found again
// after each rebuild of the groups, because a rebuild can give an entry another action. The hint
// label is shared by the window and the key recorder.
int __MachineActionsDebug();

namespace
{
// Not owned here; null until SetMachineActionsWindow is called, so users check it first.
TMachineActionsWindow* sWindow = nullptr;
// Points into a button entry of the window. UpdateMachineActionButtons clears and recomputes it,
// and null means that no button is singled out.
UX::TControl* sTutorialButton = nullptr;

// In metres and inclusive: a machine at exactly 10.0 still counts as in reach.
constexpr float kReachOnFoot = 10.0f;

const TName kWelcome("locaMachineActionRecordingWelcome");
const TName kInfo("locaMachineActionRecordingInfo");

// Builds the text key of a name, so "Lynx" becomes "locaLynx". The result has to fit the 96 bytes
// of the buffer, terminator included.
TName LocaKey(TName name)
{
    char key[96];
    FormatStringN(key, sizeof(key), "loca%s", name.GetString());
    return TName(key);
}

// Switches at once, without the transitions ShowSmooth uses. A null control is ignored, so callers
// can pass a slot lookup straight in.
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

// Null both on foot and before a game exists; the callers treat the two alike as not driving.
TGameVehicle* DrivenVehicle() { return gGameLogicManager ? TGameVehicle::From(gGameLogicManager->pVehicle) : nullptr; }

// The player drives or walks (neither before a game or while the figure is away).
bool PlayerInWorld() { return gGameLogicManager && (gGameLogicManager->pVehicle || gGameLogicManager->pPlayer); }

// A machine's actions and their number.
int ActionsOf(TMachineInfoMethods* machine, TMachineAction* const** actions)
{
    // The pointer handed out refers to the machine's own list, not to a copy, so it is good only
    // as long as the machine and its list are. The count is clamped to 0..kMachineActions, and a
    // machine that is neither vehicle nor extension gives null and 0.
    SArray<TMachineAction*, kMachineActions>* list = nullptr;
    if (TGameVehicle* v = machine->GetVehicle())
        list = &v->aMachineAction;
    else if (TGameVehicleExtension* e = machine->GetExtension())
        list = &e->aMachineAction;
    *actions = list ? list->GetData() : nullptr;
    return list ? std::clamp(list->count, 0, int(kMachineActions)) : 0;
}

// The game's clock for the hints.
float Now() { return gTimer ? gTimer->GetGameTime() : 0.0f; }
}  // namespace

// ---------------------------------------------------------------------------
// The key recorder

void TKeyRecorder::_Save()
{
    // A missing action saves as two nulls; the cancel branch of OnInput tests the action again
    // before it restores anything.
    savedA[0] = pActionA ? pActionA->pPrimary : nullptr;
    savedA[1] = pActionA ? pActionA->pSecondary : nullptr;
    savedB[0] = pActionB ? pActionB->pPrimary : nullptr;
    savedB[1] = pActionB ? pActionB->pSecondary : nullptr;
}

// Both actions get the same pair, so recording for two input actions keeps them on identical keys.
// A null secondary stands for a single-key binding.
void TKeyRecorder::_Bind(TInput* primary, TInput* secondary)
{
    if (pActionA)
        pActionA->Bind(primary, secondary);
    if (pActionB)
        pActionB->Bind(primary, secondary);
}

// Takes the recorder out as the input hook, after which no further key reaches OnInput. Each way
// of ending a recording has to pass through here.
void TKeyRecorder::_Stop()
{
    if (gInputManager)
        gInputManager->SetInputMethods(nullptr);
}

// Resets the recorder for a new run. pActionA and pActionB must be set before the call, since the
// bindings saved here are theirs; the hook itself is not installed here.
void TKeyRecorder::Start()
{
    stage = 0;
    pFirstKey = nullptr;
    if (TMachineActionsWindow* window = GetMachineActionsWindow())
        window->ShowInputHint(TName("locaMachineActionRecordingPressKey1"), TName(), 1.0f);
    // Saved already at this point so that Esc pressed before any key puts back the bindings the
    // actions had.
    _Save();
}

// Runs as a two-step state machine: stage 0 waits for the first key, stage 1 for the second. Esc
// cancels, BackSpace resolves the inputs anew, an ignored key changes nothing, and any other key
// moves the recording one step on.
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
    TMachineActionsWindow* window = GetMachineActionsWindow();
    const TName name = input ? *input->GetName() : TName();
    // A recorder without a first action takes this way out too, which is why pActionA is tested
    // again before its restore and can be used unchecked further down.
    if (name == TName("Esc") || !pActionA)
    {
        if (window)
            window->ShowInputHint(TName("locaMachineActionRecordingCanceled"), kWelcome, 1.0f);
        if (pActionA)
            pActionA->Bind(savedA[0], savedA[1]);
        if (pActionB)
            pActionB->Bind(savedB[0], savedB[1]);
        _Stop();
        return;
    }
    if (name == TName("BackSpace"))
    {
        pActionA->ResolveInputs();
        if (pActionB)
            pActionB->ResolveInputs();
        savedA[0] = savedA[1] = savedB[0] = savedB[1] = nullptr;
        _Stop();
        return;
    }
    // Mouse buttons, wheel, modifiers and lock keys return without touching the stage, so the
    // recorder keeps waiting for a usable key.
    for (TName ignored : kIgnored)
        if (name == ignored)
            return;
    if (stage == 0)
    {
        if (window)
            window->ShowInputHint(TName("locaMachineActionRecordingPressKey2"), TName(), 1.0f);
        // Must come before _Bind, which overwrites the bindings. A cancel in stage 1 then restores
        // the pair from before the first key.
        _Save();
        pFirstKey = input;
        // The first key takes effect at once, alone, before the second one is known.
        _Bind(input, nullptr);
        stage = 1;
        return;
    }
    // Pressing the first key again means no second key: F then F binds F alone, while F then G
    // binds F as primary and G as secondary.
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
    // The class check protects the static_cast below, as a group slot may hold another kind of
    // control. A null group, an index outside 0..15 and an empty slot also give null, so callers
    // can walk the whole grid and just test the result.
    if (!group || i < 0 || i >= kMachineGroupButtons || !group->aButton[i] ||
        !group->aButton[i]->IsClass(TName("TMachineButton")))
        return nullptr;
    return static_cast<UX::TMachineButton*>(group->aButton[i]);
}

// Connects the handlers of the controls that exist; a missing one is left out. Record and stop
// share one click handler, since ToggleKeyRecording picks the direction from the recording flag.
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
    // While keys are being recorded the window can be neither opened nor closed.
    // ToggleKeyRecording relies on this and clears the flag before it hides the window.
    if (!Form() || (show != 0) == IsVisible() || recording)
        return;
    if (show)
    {
        // Not while a building is being placed: the placement has the pointer.
        if (!PlayerInWorld() || gPlaceableObjectSystem.HasGhost())
            return;
        // The groups are filled before the form is shown, and the tutorial rule comes after them
        // because it looks at the action each entry now holds.
        BuildGroups();
        SetPointerCursor(1);
        UpdateMachineActionButtons();
    }
    else
        SetPointerCursor(0);
    // Comes after both cursor changes above, so that during a tutorial the tutorial manager acts
    // on the cursor last.
    if (MachineTutorialRuns())
        gTutorialManager->RestoreCursor();
    for (int slot : {kFrame, kPanel, kForm})
        ShowSmooth(Control(slot), show);
}

void TMachineActionsWindow::Refresh()
{
    BuildGroups();
    SetPointerCursor(1);
    // Has to follow BuildGroups: the tutorial button found earlier may now belong to an entry with
    // a different action.
    UpdateMachineActionButtons();
}

// Returns the machines in order of priority, which CollectKeys turns into key ownership and
// BuildGroups into the order of the groups. Without a game, or on foot without a body node, the
// result is 0.
int TMachineActionsWindow::_MachinesInReach(TMachineList* out, int onFoot)
{
    TGameLogicManager* g = gGameLogicManager;
    if (!g)
        return 0;
    // When driving, the vehicle comes first and then what is coupled to it. Distance plays no part
    // and the onFoot limit is not applied.
    if (TGameVehicle* driven = DrivenVehicle())
    {
        out->Add(&driven->info);
        for (TVehicleConnector* connector : driven->aVehicleConnector)
            CollectCoupledMachines(connector, out);
        return out->GetCount();
    }
    TNode* body = g->pPlayer ? reinterpret_cast<TFPPlayer*>(g->pPlayer)->GetBodyNode() : nullptr;
    if (!body)
        return 0;
    // On foot: the machines within 10 m by their distance in millimetres (the vehicles' indices
    // first, then the implements'), the nearest first.
    const TVector player = body->GetWorldMatrix().GetTranslation();
    // Static so that its memory is reused by the per-frame calls; the function must therefore not
    // be entered from two threads at once.
    static std::vector<TMachineListEntry> near;
    near.clear();
    const int vehicles = g->aGameVehicle.count;
    // One running index covers both arrays. With 3 vehicles, indices 0 to 2 are vehicles and index
    // 4 is implement 4 - 3 = 1; the loop after the sort decodes it the same way.
    for (int i = 0; i < vehicles + g->aGameVehicleExtension.count; ++i)
    {
        const TVector at =
            i < vehicles ? TGameVehicle::From(g->aGameVehicle[i])->GetPosition()
                         : TGameVehicleExtension::From(g->aGameVehicleExtension[i - vehicles])->GetPosition();
        const float dx = at.x - player.x, dy = at.y - player.y, dz = at.z - player.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The sort key is a whole number of millimetres, so 2.5 m is stored as 2500, and the
        // running index travels along as value0.
        if (distance <= kReachOnFoot)
            near.push_back({int32_t(std::lround(distance * 1000.0f)), i, 0});
    }
    TMachineListEntry::Sort(near.data(), int(near.size()));
    // Stops at the first of three limits: no more machines near, onFoot reached, or the output
    // list full. After the sort the farthest machines are the ones left out.
    for (int i = 0; i < int(near.size()) && i < onFoot && out->GetCount() < kMachineListMachines; ++i)
    {
        const int index = near[size_t(i)].value0;
        if (index < vehicles)
            out->Add(&TGameVehicle::From(g->aGameVehicle[index])->info);
        else
            out->Add(&TGameVehicleExtension::From(g->aGameVehicleExtension[index - vehicles])->info);
    }
    return out->GetCount();
}

// Rebuilds the whole window from the current reach. FillGroup advances index, and the groups from
// index up to the twelfth are hidden afterwards so that no earlier machine stays on show.
void TMachineActionsWindow::BuildGroups()
{
    TMachineList machines;
    const int count = _MachinesInReach(&machines, kMachineGroups);
    const bool driving = DrivenVehicle() != nullptr;
    int index = 0;
    for (int i = 0; i < count && index < kMachineGroups; ++i)
    {
        TMachineInfoMethods* machine = machines[i];
        TMachineAction* const* actions = nullptr;
        const int actionCount = ActionsOf(machine, &actions);
        TGameVehicleExtension* implement = machine->GetExtension();
        // A machine's name is its root node's (the level names the tractor "Lynx"); a coupled
        // implement goes by its shop item's name.
        TNode* node = implement ? implement->GetNode() : machine->GetVehicle()->GetNode();
        TName title = node ? node->GetName() : TName();
        if (driving && implement)
        {
            // An implement whose model has no shop item falls back to "Extension", which LocaKey
            // turns into "locaExtension".
            const TMachineShopItem* item = FindShopItemByModel(implement->ShopItem.model);
            title = item ? item->name : TName("Extension");
        }
        // The last argument also guarantees FillGroup an implement that is not null, since it
        // reads the attachments without a check of its own.
        FillGroup(LocaKey(title), machine, actions, actionCount, &index, driving && implement);
    }
    for (int i = index; i < kMachineGroups; ++i)
        ShowNow(Group(i), 0);
    // Arranging comes first because _FollowStacker copies the stacker's resulting height into the
    // panel.
    if (auto* stacker = Control<UX::TSimpleStacker>(kStacker))
        stacker->Arrange(1);
    _FollowStacker();
}

// Fills one group in a fixed order: storages, then actions, then the sell entry. They share the 16
// slots through n, so when the slots run out, the later kinds are the ones dropped.
void TMachineActionsWindow::FillGroup(TName title, TMachineInfoMethods* machine, TMachineAction* const* actions,
                                      int actionCount, int* index, int withAttachment)
{
    UX::TMachineActions* group = Group(*index);
    // A group missing from the form still uses up its index, which lets the caller go on with the
    // next machine and the next group.
    if (!group)
    {
        ++*index;
        return;
    }
    ShowNow(group, 1);
    SetControlKey(group->btnTitle, title);
    int n = 0;
    // Hands out the next slot. n grows even if the slot holds no button, so the loops bounded by n
    // come to an end.
    auto next = [&]() -> UX::TMachineButton* {
        UX::TMachineButton* button = ButtonOf(group, n);
        if (button)
        {
            button->Show(2);
            // -1 stands for no held button; without the reset, an entry pressed before the rebuild
            // could go on requesting its old control for the new machine.
            button->heldButton = -1;
        }
        ++n;
        return button;
    };

    // Storage buttons.
    TTradeStorage* storages[kMachineGroupButtons] = {};
    int storageCount = 0;
    TGameVehicle* vehicle = machine->GetVehicle();
    TGameVehicleExtension* implement = machine->GetExtension();
    if (withAttachment)
    {
        // Only the first attachment is looked at, and its storage appears only with the
        // kStorageDisplay flag set.
        TExtensionAttachment* attachment =
            implement->aExtensionAttachment.count > 0 ? implement->aExtensionAttachment[0] : nullptr;
        TTradeStorage* storage = attachment ? attachment->pTradeStorage : nullptr;
        if (storage && (storage->flags & kStorageDisplay))
        {
            if (storage->StorageType == kStorageWholesale)
            {
                // A wholesale storage takes one slot per entry. With 20 entries the cap gives 16,
                // which fills the group and leaves no slot for actions.
                const int entries =
                    std::min(UX::TMachineButton::WholesaleEntryCount(storage), int(kMachineGroupButtons));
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
    else if (vehicle && vehicle == DrivenVehicle())
        for (TVehicleConnector* connector : vehicle->aVehicleConnector)
            if (connector && connector->pTradeStorage && storageCount < kMachineGroupButtons)
                storages[storageCount++] = connector->pTradeStorage;
    // On foot this loop does nothing: withAttachment is 0 and no vehicle equals the driven one, so
    // storageCount stays 0.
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

    // The sell entry, while the showroom's entry is in range.
    if (TShowRoom::sEntryInRange && n < kMachineGroupButtons)
        if (UX::TMachineButton* button = next())
            button->SetSellEntry(machine, vehicle ? TMachinerySystem::GetSellPrice(vehicle)
                                                  : TMachinerySystem::GetSellPrice(implement));

    // Slots left over from an earlier, longer list are hidden, and their entry index goes back to
    // 0.
    for (int i = n; i < kMachineGroupButtons; ++i)
        if (UX::TMachineButton* button = ButtonOf(group, i))
        {
            button->entryIndex = 0;
            button->Hide(1);
        }
    // The group's own stacker is arranged here, before BuildGroups arranges the outer one that
    // holds the groups.
    if (group->pStacker)
        group->pStacker->Arrange(1);
    ++*index;
}

// Keeps the scrollable height of the panel equal to the stacker's height. It also runs from the
// stacker's arranged event, so later changes of the layout are followed too.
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
    // Walks all 12 x 16 = 192 slots, hidden groups included; ButtonOf filters out the empty ones.
    for (int g = 0; g < kMachineGroups; ++g)
        for (int i = 0; i < kMachineGroupButtons; ++i)
            if (UX::TMachineButton* button = ButtonOf(Group(g), i))
                button->Refresh();
}

// Works in three steps whose order matters: gather the actions in reach, take ownership from every
// action in the game, then give it out again by priority.
void TMachineActionsWindow::CollectKeys()
{
    aAction.Clear();
    // Every machine in reach owns keys, also beyond the window's twelve groups.
    TMachineList machines;
    const int count = _MachinesInReach(&machines, kMachineListMachines);
    for (int m = 0; m < count; ++m)
    {
        TMachineAction* const* actions = nullptr;
        const int n = ActionsOf(machines[m], &actions);
        // A short count means the list is full. The machines come in priority order, so the break
        // leaves out the least important ones, and the static flag keeps this per-frame call from
        // logging again and again.
        if (AppendMachineActions(&aAction, actions, n) < n)
        {
            static bool logged = false;
            if (!logged)
                LogError("CollectMachineActionKeys", "more than %d machine actions in reach; the rest own no key",
                         int(kActionsInReach));
            logged = true;
            break;
        }
    }

    // Every action of the game loses its keys, those in reach win them again below.
    if (TGameLogicManager* g = gGameLogicManager)
    {
        // Clears the flag on machines out of reach as well; otherwise one that was just left
        // behind would keep owning its keys.
        auto clear = [](const SArray<TMachineAction*, kMachineActions>& list) {
            for (int i = 0; i < std::clamp(list.count, 0, int(kMachineActions)); ++i)
                if (list[i])
                    for (TInputAction* input : list[i]->aInputAction)
                        if (input)
                            input->flags &= ~kInputActionKeyOwner;
        };
        for (int i = 0; i < g->aGameVehicle.count; ++i)
            clear(TGameVehicle::From(g->aGameVehicle[i])->aMachineAction);
        for (int i = 0; i < g->aGameVehicleExtension.count; ++i)
            clear(TGameVehicleExtension::From(g->aGameVehicleExtension[i])->aMachineAction);
    }

    // Twice the actions' inputs: no input of the list is ever dropped.
    SSet<TInput*, kActionsInReach * 2> taken;
    // First come, first served: the driven vehicle, or on foot the nearest machine, claims a key
    // before the others. If two machines both use V, only the first one's input gets the flag.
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
            // When both inputs of an action share one primary key, the second copies the first's
            // result. Sent through the set, it would find the key already taken by its own action
            // and lose it.
            if (k == 1 && first && first->pPrimary == input->pPrimary)
            {
                input->flags = (input->flags & ~kInputActionKeyOwner) | (first->flags & kInputActionKeyOwner);
                continue;
            }
            // Only primary keys are compared; a secondary key neither claims anything nor blocks
            // another action.
            if (taken.Find(input->pPrimary) < 0)
            {
                taken.Insert(input->pPrimary);
                input->flags |= kInputActionKeyOwner;
            }
        }
    }
}

// The index is not checked, so callers must pass a valid transition image. The mode is set after
// the assignment because copying the image would overwrite it.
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
    // aAction holds what the last CollectKeys gathered, so this depends on that call being made
    // every frame.
    if (MachineTutorialRuns() || aAction.count == 0)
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
    // Must be cleared before Show(0) below, which returns early while recording is set.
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

// An empty followUp leaves hint.active at 0, and the text then stays until something else replaces
// it. A later call overwrites a follow-up that is still waiting.
void TMachineActionsWindow::ShowInputHint(TName text, TName followUp, float duration)
{
    SetControlKey(Control(kHint), text);
    hint.active = followUp.value != 0;
    hint.duration = duration;
    hint.start = Now();
    hint.followUp = followUp;
}

int TMachineActionsWindow::OnHintUpdate(UX::TControl*, void*)
{
    // With a start of 12.0 and a duration of 1.0, the follow-up appears on the first update after
    // 13.0. Clearing active makes it a single change, so later texts are not overwritten.
    if (hint.active && Now() > hint.start + hint.duration)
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
    // Cleared before any early return, so that without an open stage IsTutorialButton accepts
    // every button.
    sTutorialButton = nullptr;
    if (!sWindow)
        return;
    int stageKind = 0, control = 0;
    TName stageAction;
    if (!MachineTutorialStage(&stageKind, &stageAction, &control))
        return;
    // Any control index other than 0 counts as the second control.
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
            // Entries of other actions get all seven inner buttons disabled. Entries without an
            // action, such as storages, were skipped above and keep their state.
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
            // Pair A counts backwards and pair B forwards: control 0 enables inner button 1 and
            // disables 0 in pair A, but enables 2 and disables 3 in pair B.
            case UX::TMachineButton::kKindPairA:
                designated = 1 - i, disabled = i;
                break;
            case UX::TMachineButton::kKindPairB:
                designated = 2 + i, disabled = 3 - i;
                break;
            // Control 0 designates inner button 4 and disables 5; with kActionSwapInputs set on
            // the action, the two change places.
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
            // If several machines in reach carry the stage's action, the last matching entry is
            // the one remembered.
            sTutorialButton = button->aButton[designated];
        }
}

bool IsTutorialButton(UX::TControl* button)
{
    return !MachineTutorialRuns() || !sTutorialButton || button == sTutorialButton;
}

UX::TControl* GetTutorialButton() { return sTutorialButton; }

bool MachineTutorialRuns() { return gTutorialManager && gTutorialManager->IsRunning(); }

// The stage stays open until the tutorial's last stage has begun (the tutorial is then complete).
bool MachineTutorialStage(int* kind, TName* action, int* control)
{
    // On each false return the three outputs are left untouched, so callers must test the result
    // before using them.
    if (!gTutorialManager || !gTutorialManager->current || (gTutorialManager->flags & kTutorialCompleted))
        return false;
    const TTutorialStage* stage = gTutorialManager->current->currentStage;
    if (!stage)
        return false;
    *kind = stage->type;
    *action = stage->ActionStage.action;
    *control = stage->ActionStage.control;
    return true;
}
