// The per-frame work of the HUD windows: with the machine-actions window open on twelve groups of
// sixteen buttons over 128 machine actions, a frame runs the key ownership pass, refreshes every
// button and updates the status window's 32 storage groups; and the money text against
// snprintf("%d") of the same numbers.
//
// Counters: "per_button" the time per machine button and frame, "allocations" the engine's and
// the C library's allocations per frame after the first (the goal is none); "money_vs_snprintf" the
// ratio of GetMoneyText to snprintf (the goal is at most 1.5).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/hud/hudservices.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/status/status.ux.h"
#include "malloc_count.h"
#include "ratio_reporter.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.services.h"

namespace
{
// Puts the HUD windows into a small hand-made world and times their frame, then compares two ways
// of writing a number. The stub services answer from fixed data and are installed through global
// setters. BM_HudFrame then builds the machines, actions and control trees, links the controls
// into the slots of the two window prototypes and runs the three per-frame functions. The globals
// and the slots hold raw pointers to objects local to that function, so its teardown must clear
// them before it returns.
class TBenchState : public UX::TBasicManagerState
{
public:
    UX::TTransitionStyle* FindTransitionStyle(TName) override { return nullptr; }
    UX::TInstanceObject* GetInstanceObject(int) override { return nullptr; }
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = 1920;
        *height = 1200;
    }
};

class TQuietMenus : public TMenuServices
{
public:
    void SetCursorActive(int) override {}
};

// Twelve machines on the driven vehicle's hitch: the vehicle and eleven implements, 128 actions.
class TBenchHud : public TMachineHudServices
{
public:
    // Handed to the HUD as an opaque void*. These are elements of the machines vector, so the
    // vector must not be resized once the HUD has seen them.
    struct TMachine
    {
        std::vector<TMachineAction*> actions;
    };
    int GetPlayerMode() override { return 2; }
    void* GetDrivenVehicle() override { return &machines[0]; }
    int CollectCoupledMachines(void*, void** out, int capacity) override
    {
        // Starts at 1 because machine 0 is the driven vehicle itself, and stops at the capacity of
        // the caller's array.
        int n = 0;
        for (size_t i = 1; i < machines.size() && n < capacity; ++i)
            out[n++] = &machines[i];
        return n;
    }
    int GetMachineKind(void* m) override { return m == &machines[0] ? kMachineVehicle : kMachineExtension; }
    TName GetMachineName(void*) override { return TName("Machine"); }
    TName GetShopItemName(void*) override { return TName("Implement"); }
    int GetMachineActions(void* m, TMachineAction* const** actions) override
    {
        auto* machine = static_cast<TMachine*>(m);
        *actions = machine->actions.data();
        return int(machine->actions.size());
    }
    int GetAttachmentStorage(void*, TTradeStorage** storage) override
    {
        *storage = nullptr;
        return 0;
    }
    int GetConnectorStorages(void*, TTradeStorage** out, int) override
    {
        // The same tank is reported for whichever machine is asked about.
        out[0] = tank;
        return 1;
    }
    int GetAllMachineActions(TMachineAction* const** actions) override
    {
        *actions = all.data();
        return int(all.size());
    }
    // Refuses one control in three, so that both the available and the refused case are exercised:
    // action 4 with control 2 gives 6 % 3 = 0 and is refused, with control 0 it is available.
    int IsControlAvailable(TMachineAction* action, int control) override { return (action->actionId + control) % 3 != 0; }
    int IsTutorialRunning() override { return 0; }
    int GetOpenTutorialStage(int*, TName*, int*) override { return 0; }
    TTexture* FindTexture(TName) override { return nullptr; }
    const char16_t* Localize(TName) override { return u"refused"; }

    std::vector<TMachine> machines;
    std::vector<TMachineAction*> all;
    TTradeStorage* tank = nullptr;
};

// Constant answers: from one frame to the next the status window sees neither a new time nor a new
// amount of money.
class TBenchStatus : public TStatusServices
{
public:
    int GetPlayerMode() override { return 2; }
    int IsInShowroom() override { return 0; }
    void GetCalendar(int* y, int* m, int* d, int* minute) override
    {
        *y = 2013;
        *m = 12;
        *d = 13;
        *minute = 605;
    }
    float GetMoney() override { return 1234567.0f; }
};

// Creates a control at the origin of its layout with the given size and links it under the parent,
// if there is one. The list owns the control; the returned pointer is only borrowed and is good
// until the list is cleared.
template <class T>
T* Make(std::vector<std::unique_ptr<UX::TControl>>& owned, UX::TControl* parent, float w = 100, float h = 30)
{
    owned.push_back(std::make_unique<T>());
    T* control = static_cast<T*>(owned.back().get());
    control->Layout.Offset = UX::TRect{0, 0, w, h};
    if (parent)
        parent->AddChild(control);
    return control;
}

void BM_HudFrame(benchmark::State& run)
{
    TBenchState state;
    UX::TNoCanvas canvas;
    UX::SetManagerState(&state);
    UX::SetCanvas(&canvas);
    TQuietMenus menus;
    SetMenuServices(&menus);
    TBenchHud hud;
    SetMachineHudServices(&hud);
    TBenchStatus statusServices;
    SetStatusServices(&statusServices);

    // These lists own the objects that are linked by raw pointers below. Growing a list moves only
    // its unique_ptrs, so the addresses already handed out stay valid.
    std::vector<std::unique_ptr<UX::TControl>> owned;
    std::vector<std::unique_ptr<TMachineAction>> actionStore;
    std::vector<std::unique_ptr<TInputAction>> inputStore;
    std::vector<std::unique_ptr<TTradeStorage>> storageStore;
    std::vector<std::unique_ptr<TTradeItemClass>> classStore;
    std::vector<std::unique_ptr<TTradeItem>> itemStore;
    auto* screen = Make<UX::TControl>(owned, nullptr, 1920, 1200);
    screen->UpdateLayout(1);

    // The machines and their 128 actions; the inputs share 40 keys.
    hud.machines.resize(kMachineGroups);
    storageStore.push_back(std::make_unique<TTradeStorage>());
    hud.tank = storageStore.back().get();
    hud.tank->StorageType = kStorageAmountBased;
    hud.tank->capacity = 12000;
    for (int i = 0; i < kActionsInReach; ++i)
    {
        actionStore.push_back(std::make_unique<TMachineAction>());
        TMachineAction* action = actionStore.back().get();
        action->name = TName("Action");
        action->actionId = i;
        action->controlMode = i % 3;
        action->flags = kActionOptionEnabled;
        for (int k = 0; k < 2; ++k)
        {
            // Gives 256 inputs the fake addresses 16 to 640 in steps of 16, never null thanks to
            // the 1 +. They repeat after 40, so action 20 gets the same two keys as action 0, and
            // each key is claimed by 6 or 7 inputs. They must not be dereferenced.
            inputStore.push_back(std::make_unique<TInputAction>());
            action->aInputAction[k] = inputStore.back().get();
            // Distinct fake element pointers: the ownership pass only compares them.
            action->aInputAction[k]->pPrimary = reinterpret_cast<TInput*>(uintptr_t(16 * (1 + (i * 2 + k) % 40)));
        }
        // Dealt out in turn: with twelve machines, the first eight get 11 actions and the last
        // four get 10, so no group fills its sixteen buttons.
        hud.machines[size_t(i % kMachineGroups)].actions.push_back(action);
        hud.all.push_back(action);
    }

    // The prototype isn't created or owned here; only its control slots are filled, and they are
    // emptied again at the end.
    TMachineActionsWindow* window = GetMenuPrototype<TMachineActionsWindow>();
    auto* form = Make<UX::TControl>(owned, screen, 600, 1000);
    window->aControl[TMachineActionsWindow::kForm].pControl = form;
    window->aControl[TMachineActionsWindow::kFrame].pControl = Make<UX::TControl>(owned, screen);
    auto* panel = Make<UX::TPanel>(owned, form, 600, 900);
    window->aControl[TMachineActionsWindow::kPanel].pControl = panel;
    auto* stacker = Make<UX::TSimpleStacker>(owned, panel, 0, 0);
    window->aControl[TMachineActionsWindow::kStacker].pControl = stacker;
    // Each group has a title and a stacker, and each button in the stacker has its own inner
    // buttons. The raw pointers in group and button have to be set by hand, besides the parent
    // links that Make creates.
    for (int g = 0; g < kMachineGroups; ++g)
    {
        auto* group = Make<UX::TMachineActions>(owned, stacker);
        group->btnTitle = Make<UX::TButton>(owned, group);
        group->pStacker = Make<UX::TSimpleStacker>(owned, group, 0, 0);
        for (int b = 0; b < kMachineGroupButtons; ++b)
        {
            auto* button = Make<UX::TMachineButton>(owned, group->pStacker, 400, 40);
            button->btnError = Make<UX::TButton>(owned, button);
            button->btnErrorText = Make<UX::TButton>(owned, button);
            for (UX::TButton*& inner : button->aButton)
                inner = Make<UX::TButton>(owned, button);
            group->aButton[b] = button;
        }
        window->aControl[TMachineActionsWindow::kFirstGroup + g].pControl = group;
    }
    // The form starts hidden and laid out, and the window is registered before
    // ShowMachineActionsWindow opens it.
    form->Hide(1);
    screen->UpdateLayout(1);
    SetMachineActionsWindow(window);
    ShowMachineActionsWindow(1);

    // The status window: 32 groups of six classes over a storage with 60 items.
    TStatusInfoWindow* status = GetMenuPrototype<TStatusInfoWindow>();
    auto* statusForm = Make<UX::TControl>(owned, screen, 600, 1000);
    status->aControl[TStatusInfoWindow::kForm].pControl = statusForm;
    for (int slot : {TStatusInfoWindow::kClock, TStatusInfoWindow::kDate, TStatusInfoWindow::kYear,
                     TStatusInfoWindow::kMoney})
        status->aControl[slot].pControl = Make<UX::TLabel>(owned, statusForm);
    for (int c = 0; c < 6; ++c)
        classStore.push_back(std::make_unique<TTradeItemClass>());
    storageStore.push_back(std::make_unique<TTradeStorage>());
    TTradeStorage* barn = storageStore.back().get();
    // i % 6 deals the classes out evenly, ten items to each.
    for (int i = 0; i < 60; ++i)
    {
        itemStore.push_back(std::make_unique<TTradeItem>());
        itemStore.back()->pClass = classStore[size_t(i % 6)].get();
        barn->aItem.Add(itemStore.back().get());
    }
    // All the groups show the same barn, each through a grid of its own that collects the items
    // once, before the timed loop.
    for (int g = 0; g < TStatusInfoWindow::kGroups; ++g)
    {
        auto* group = Make<UX::TStorageInfo>(owned, statusForm);
        auto* grid = Make<UX::TStorageButton>(owned, group, 220, 120);
        group->aButton[0] = grid;
        grid->Collect(barn, 0);
        status->aControl[TStatusInfoWindow::kFirstGroup + g].pControl = group;
    }
    statusForm->Show(2);
    SetStatusInfoWindow(status);

    // One frame of HUD work; the warm-up call and the timed loop share it, so both run the same
    // steps.
    auto frame = [] {
        CollectMachineActionKeys();
        RefreshMachineActionButtons();
        UpdateStatusInfoWindow();
    };
    // Runs before the counter is read, so that what the windows set up on first use stays out of
    // the figure.
    frame();
    const uint32_t before = sMallocs.load();
    for (auto _ : run)
        frame();
    // Twelve groups of sixteen make 192 buttons. The time of the whole frame is divided by this
    // number, including the key pass and the status window, so it isn't the cost of refreshing a
    // button alone.
    const double buttons = double(kMachineGroups) * double(kMachineGroupButtons);
    run.counters["per_button"] =
        benchmark::Counter(buttons, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    run.counters["allocations"] = benchmark::Counter(double(sMallocs.load() - before), benchmark::Counter::kAvgIterations);

    SetStatusInfoWindow(nullptr);
    SetMachineActionsWindow(nullptr);
    // The prototypes' slots would otherwise keep pointing at the controls destroyed by
    // owned.clear().
    for (UX::TControlSlot& slot : window->aControl)
        slot.pControl = nullptr;
    for (UX::TControlSlot& slot : status->aControl)
        slot.pControl = nullptr;
    // The controls go first, while the services, the manager state and the canvas they were built
    // under are still installed.
    owned.clear();
    // The service objects are locals of this function, so every global pointer to them is dropped
    // before they go out of scope.
    SetStatusServices(nullptr);
    SetMachineHudServices(nullptr);
    SetMenuServices(nullptr);
    UX::SetManagerState(nullptr);
    UX::SetCanvas(nullptr);
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

// Money amounts of every size.
int Amount(int i) { return (i * 7919) % 2000000000 - 1000; }

// Both number benchmarks start at i = 0 and so format the same sequence: -1000, 6919, 14838 and so
// on. The cost of Amount is in both times and draws their ratio a little towards 1.
void BM_GetMoneyText(benchmark::State& run)
{
    int i = 0;
    for (auto _ : run)
        benchmark::DoNotOptimize(GetMoneyText(Amount(i++)));
}
BENCHMARK(BM_GetMoneyText);

void BM_SnprintfInteger(benchmark::State& run)
{
    static char buffer[32];
    int i = 0;
    for (auto _ : run)
    {
        snprintf(buffer, sizeof(buffer), "%d", Amount(i++));
        // Makes the compiler treat the text as used, so the formatting can't be dropped.
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_SnprintfInteger);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    const double money = reporter.TimeOf("BM_GetMoneyText"), plain = reporter.TimeOf("BM_SnprintfInteger");
    // Both times must be positive, which also rules out a division by zero.
    if (money > 0.0 && plain > 0.0)
        printf("money_vs_snprintf %.2f (goal at most 1.5)\n", money / plain);
    benchmark::Shutdown();
    return 0;
}
