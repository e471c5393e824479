// The machine-actions window: its groups driving and on foot, storage and sell entries, showing and
// hiding, the key ownership of the actions in reach and key recording.

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "hud_fixture.h"

using namespace hudtest;

namespace
{
// Reads the window's groups and entries as the player would see them and adds shop items to the
// level, on top of the machines and helpers of the shared HUD fixture.
class MachineActionsTest : public HudTest
{
protected:
    TName Title(int group) { return window->Group(group)->btnTitle->text.key; }
    bool GroupShown(int group) { return Shown(window->Group(group)); }
    // Counts over all button places and does not stop at the first hidden one, so an entry shown
    // after a gap is counted too.
    int EntriesShown(int group)
    {
        int n = 0;
        for (int i = 0; i < kMachineGroupButtons; ++i)
            n += Shown(Button(group, i)) ? 1 : 0;
        return n;
    }
    TName Hint() { return static_cast<UX::TLabel*>(window->Control(TMachineActionsWindow::kHint))->text.key; }
    // Calls the recorder directly, whether or not the input manager currently passes input to it.
    // Tests that care about this check GetInputMethods separately.
    void Press(TInput* input) { window->recorder.OnInput(input); }
    void LevelItem(const char* name, const char* model)
    {
        TMachineShopItem item;
        item.name = TName(name);
        item.model = TName(model);
        // The array's new place is filled with the bytes of the local item, so name and model have
        // to be set before the copy.
        memcpy(g->aMachineShopItem.Add(), &item, sizeof(item));
    }
};

TEST_F(MachineActionsTest, DrivingGroupsTheVehicleAndItsCoupledImplements)
{
    TGameVehicle* tractor = Vehicle(0, 0, "Tractor");
    TGameVehicleExtension* plough = Behind(tractor, -5);
    plough->ShopItem.model = TName("PloughModel");
    LevelItem("PloughShop", "PloughModel");
    // The trailer hangs on the plough, not on the tractor. It gets a group only if the window
    // follows the chain of couplings from machine to machine.
    TGameVehicleExtension* trailer = Behind(plough, -10);
    Vehicle(30, 0, "Elsewhere");
    Action(tractor, "Lift");
    TMachineAction* hidden = Action(tractor, "Hidden");
    // Without flags the action is not listed; it appears only in the debug pass at the end of the
    // test.
    hidden->flags = 0;
    Action(plough, "Fold");
    Drive(tractor);

    // The tractor's connector holds a tank; the trailer's attachment a shown box.
    TTradeStorage* tank = Storage(kStorageAmountBased);
    tractor->aVehicleConnector[0]->pTradeStorage = tank;
    TTradeStorage* box = Storage(kStorageAmountBased);
    box->flags = kStorageDisplay;
    trailer->aExtensionAttachment[0]->pTradeStorage = box;

    ShowMachineActionsWindow(1);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(cursor.activation, 1) << "the pointer shows";
    EXPECT_EQ(Title(0), TName("locaTractor"));
    EXPECT_EQ(Title(1), TName("locaPloughShop")) << "the level's item of the implement's model";
    EXPECT_EQ(Title(2), TName("locaExtension")) << "no shop item matches";
    EXPECT_EQ(EntriesShown(0), 2) << "the connector's storage and the listed action";
    // Within a group the storage entry comes first and the actions follow, so the only listed
    // action is at place 1.
    EXPECT_EQ(Button(0, 0)->pStorage, tank);
    EXPECT_EQ(Button(0, 1)->pAction, tractor->aMachineAction[0]);
    EXPECT_EQ(Button(0, 1)->pMachine, &tractor->info);
    EXPECT_EQ(EntriesShown(1), 1);
    EXPECT_EQ(EntriesShown(2), 1);
    EXPECT_EQ(Button(2, 0)->pStorage, box);
    for (int g = 3; g < kMachineGroups; ++g)
        EXPECT_FALSE(GroupShown(g)) << g;
    EXPECT_EQ(panel->contentHeight, stacker->Layout.Offset.height);

    // With the debug variable every action gets a button.
    TVariable* debug = gCommandManager->FindVariable(TName("machineactions.debug"));
    ASSERT_NE(debug, nullptr);
    debug->value.scalar.i = 1;
    // The window reads the variable during the refresh, so it can be reset at once and does not
    // leak into other tests. The count goes from 2 to 3: the storage, the listed action and the
    // hidden one.
    window->Refresh();
    debug->value.scalar.i = 0;
    EXPECT_EQ(EntriesShown(0), 3);
}

TEST_F(MachineActionsTest, OnFootTheTwelveNearestWithin10MetresGetGroups)
{
    // Thirteen machines from 9.5 m down to 0.5 m, and one at 10.5 m; one exactly at 10 m counts.
    for (int i = 0; i < 13; ++i)
    {
        // Runs from 9.5 for i = 0 down to 9.5 - 12 * 0.75 = 0.5 for i = 12, so a higher number
        // means a nearer machine.
        const float x = 9.5f - float(i) * 0.75f;
        // Vehicles and implements alternate, so the order of the groups can only come from the
        // distance and not from the kind of machine.
        if (i % 2)
            Implement(x, 0)->GetNode()->SetName(TName(("M" + std::to_string(i)).c_str()));
        else
            Vehicle(x, 0, ("M" + std::to_string(i)).c_str());
    }
    Vehicle(0, 10.5f, "Far");
    WalkTo(0, 0);
    ShowMachineActionsWindow(1);
    // Group 0 is M12 at 0.5 m and group 11 is M1 at 8.75 m. M0 at 9.5 m is in reach but finds no
    // group left.
    for (int g = 0; g < kMachineGroups; ++g)
        EXPECT_EQ(Title(g), TName(("locaM" + std::to_string(12 - g)).c_str())) << "nearest first: " << g;

    ShowMachineActionsWindow(0);
    Settle();
    // A machine is where its body is: the implement's frame, 0.6 m up, at the walker's height.
    WalkTo(-100, 0, 0.6f);
    // The offset from the walker is 6 and 8, which gives exactly 10 m. The heights have to agree:
    // a difference of 0.6 m would make it about 10.02 m and put the machine out of reach.
    Implement(-94, 8)->GetNode()->SetName(TName("Edge"));
    ShowMachineActionsWindow(1);
    EXPECT_EQ(Title(0), TName("locaEdge")) << "10.0 m is in reach";
    EXPECT_FALSE(GroupShown(1));
}

TEST_F(MachineActionsTest, SellEntriesNearTheShowroom)
{
    TGameVehicle* tractor = Vehicle(0, 0, "Tractor");
    // 1763667 * 0.7 = 1234566.9. The price drops the fraction, and the entry and the money paid
    // out must agree on 1234566.
    tractor->ShopItem.price = 1763667;
    Action(tractor, "Lift");
    // Only a machine in one of the machinery's slots can be sold, and the sale is checked below by
    // that slot being empty.
    InSlot(tractor, 0);
    Drive(tractor);
    TShowRoom::sEntryInRange = 1;
    ShowMachineActionsWindow(1);
    // The group has one action, so the sell entry follows it at place 1.
    UX::TMachineButton* sell = Button(0, 1);
    EXPECT_TRUE(Shown(sell));
    EXPECT_EQ(sell->text.key, TName("locaSell"));
    EXPECT_EQ(std::u16string(sell->btnErrorText->text.GetText()), u"1,234,566") << "70 % of the price";

    // The sale refreshes the window: the sold tractor is no longer in reach.
    const float money = g->status.money;
    Click(sell, 4);
    EXPECT_EQ(g->status.money, money + 1234566.0f);
    EXPECT_EQ(MachinerySystem.GetSlotVehicle(0), nullptr);
}

TEST_F(MachineActionsTest, ShowingRules)
{
    TGameVehicle* tractor = Vehicle(0, 0, "Tractor");
    ShowMachineActionsWindow(1);
    EXPECT_FALSE(window->IsVisible()) << "neither on foot nor driving";
    Drive(tractor);
    TProp ghost;
    gPlaceableObjectSystem.ghost.pProp = &ghost;
    ShowMachineActionsWindow(1);
    // The ghost is a local object, so the global pointer to it is cleared right after the call
    // that needs it.
    gPlaceableObjectSystem.ghost.pProp = nullptr;
    EXPECT_FALSE(window->IsVisible()) << "placing a building";
    // A completed tutorial that still runs keeps the pointer when the window closes.
    TutorialWaitingFor("Lift", 0, true);
    ShowMachineActionsWindow(1);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(cursor.activation, 1);
    // The flag is set directly, without starting a real recording, to test only that hiding is
    // refused while it is set.
    window->recording = 1;
    ShowMachineActionsWindow(0);
    EXPECT_TRUE(window->IsVisible()) << "not while recording";
    window->recording = 0;
    ShowMachineActionsWindow(0);
    Settle();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(cursor.activation, 1);
    NoTutorial();
    // The tutorial manager is shared between tests, so the completed mark is taken off again.
    gTutorialManager->flags &= ~kTutorialCompleted;
}

TEST_F(MachineActionsTest, KeyOwnership)
{
    TInput* q = RegisteredKey("Q");
    TInput* w = RegisteredKey("W");
    TGameVehicle* tractor = Vehicle(0, 0, "Tractor");
    TGameVehicleExtension* plough = Behind(tractor);
    Drive(tractor);
    TMachineAction* lift = Action(tractor, "Lift", 1, q, w);
    TMachineAction* fold = Action(plough, "Fold", 1, q, q);
    TMachineAction* away = Action(Vehicle(50, 50, "Away"), "Away", 1, w);
    // The machine is far away, but its input starts out marked as key owner. Collecting has to
    // clear the old mark and leave the input's other bits alone.
    away->aInputAction[0]->flags |= kInputActionKeyOwner;

    CollectMachineActionKeys();
    // Only the actions of the tractor and the plough coupled to it are collected; the distant
    // vehicle's action is not among them.
    EXPECT_EQ(window->aAction.count, 2);
    EXPECT_TRUE(Owns(lift->aInputAction[0])) << "the tractor's key before its plough's";
    EXPECT_TRUE(Owns(lift->aInputAction[1]));
    EXPECT_FALSE(Owns(fold->aInputAction[0]));
    EXPECT_FALSE(Owns(fold->aInputAction[1])) << "the second shares the first's flag";
    EXPECT_EQ(away->aInputAction[0]->flags, uint32_t(kActionNoEnvironment))
        << "actions out of reach own nothing; other bits stay";

    // On foot the nearer machine owns the key; an action's two inputs on one key share the flag.
    TMachineAction* far = Action(Vehicle(-45, 0, "Farther"), "FarAction", 1, q);
    TMachineAction* near = Action(Vehicle(-42, 0, "Near"), "NearAction", 1, q, q);
    WalkTo(-40, 0);
    CollectMachineActionKeys();
    EXPECT_TRUE(Owns(near->aInputAction[0]));
    EXPECT_TRUE(Owns(near->aInputAction[1]));
    EXPECT_FALSE(Owns(far->aInputAction[0]));
    EXPECT_FALSE(Owns(lift->aInputAction[0])) << "cleared: out of reach now";

    // Thirteen machines within reach: the farthest shows in no group of the window, yet its key is its own.
    std::vector<TMachineAction*> ring;
    // The eleven machines use the keys A to K, each a different one, and none of them is Q or W.
    // The last of them is about 6.3 m from the walker.
    for (int i = 0; i < 11; ++i)
        ring.push_back(Action(Vehicle(-40.0f + 0.5f * float(i + 1), 3, "Ring"), "RingAction", 1,
                              RegisteredKey(std::string(1, char('A' + i)).c_str())));
    // At 9 m this machine is behind all the others in reach. Its key W is also used by the
    // tractor's and the distant vehicle's actions, but both are out of reach from here.
    TMachineAction* thirteenth = Action(Vehicle(-40, 9, "Thirteenth"), "Last", 1, w);
    CollectMachineActionKeys();
    EXPECT_TRUE(Owns(thirteenth->aInputAction[0]));
    for (TMachineAction* action : ring)
        EXPECT_TRUE(Owns(action->aInputAction[0]));
}

TEST_F(MachineActionsTest, MoreThan128ActionsStopWithOneLogLine)
{
    // The tractor and eight implements behind it hold 16 actions each; the last one's last has a key.
    TGameVehicle* tractor = Vehicle(0, 0, "Tractor");
    Drive(tractor);
    std::vector<TMachineInfoMethods*> machines{&tractor->info};
    TGameVehicleExtension* last = Behind(tractor);
    machines.push_back(&last->info);
    // One implement is already coupled, so the loop adds seven, each behind the one before. Nine
    // machines with 16 actions make 144, while the first eight alone fill the limit of 128.
    for (int i = 1; i < 8; ++i)
    {
        last = Behind(last);
        machines.push_back(&last->info);
    }
    for (TMachineInfoMethods* machine : machines)
        for (int i = 0; i < kMachineActions; ++i)
        {
            // The list holds vehicles and implements through their common interface, where
            // GetVehicle gives null for an implement. Only the very last action gets a key.
            if (machine->GetVehicle())
                Action(machine->GetVehicle(), "Many");
            else
                Action(machine->GetExtension(), "More", 1, machine == &last->info && i == 15 ? RegisteredKey("Q") : nullptr);
        }
    TLogCapture log;
    CollectMachineActionKeys();
    // The second call runs into the same limit again, yet the log must hold one line: the message
    // is reported once, not on each collection.
    CollectMachineActionKeys();
    EXPECT_EQ(window->aAction.count, kActionsInReach);
    EXPECT_EQ(log.Count("more than 128 machine actions"), 1);
    // The key has no rival, so it would be owned if its action had been collected. It is left out
    // because it lies beyond the 128th.
    EXPECT_FALSE(Owns(last->aMachineAction[15]->aInputAction[0]));
}

// Each test starts in the middle of a recording: the window is open, recording is on, and the
// click on the first entry has made the recorder wait for the first key of the lift action. The
// keys are collected beforehand because the toggle does nothing without actions in reach.
class KeyRecordingTest : public MachineActionsTest
{
protected:
    void SetUp() override
    {
        MachineActionsTest::SetUp();
        q = RegisteredKey("Q");
        tractor = Vehicle(0, 0, "Tractor");
        Drive(tractor);
        lift = Action(tractor, "Lift", 1, q);
        ShowMachineActionsWindow(1);
        CollectMachineActionKeys();
        window->ToggleKeyRecording();
        ASSERT_EQ(window->recording, 1);
        Click(Button(0, 0), 0);
        ASSERT_EQ(gInputManager->GetInputMethods(), &window->recorder);
    }
    // Gives only the first of the two keys an input can have; the second is checked through
    // pSecondary.
    TInput* Bound() { return lift->aInputAction[0]->pPrimary; }

    TInput* q = nullptr;
    TGameVehicle* tractor = nullptr;
    TMachineAction* lift = nullptr;
};

TEST_F(KeyRecordingTest, RecordingModeAndItsHints)
{
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingPressKey1"));
    EXPECT_FALSE(Shown(window->Control(TMachineActionsWindow::kRecord)));
    EXPECT_TRUE(Shown(window->Control(TMachineActionsWindow::kStop)));
    EXPECT_EQ(window->Control(TMachineActionsWindow::kFrame)->BackgroundImage.mode, 3);
    EXPECT_EQ(lift->State, sOff) << "a click while recording drives nothing";
    ShowMachineActionsWindow(0);
    EXPECT_TRUE(window->IsVisible()) << "the window stays while recording";

    // The follow-up hint comes 1.0 s of game time later.
    gTimer->gameTime = 0.0f;
    Press(RegisteredKey("Esc"));
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingCanceled"));
    gTimer->gameTime = 0.9f;
    window->OnHintUpdate(nullptr, nullptr);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingCanceled"));
    gTimer->gameTime = 1.01f;
    window->OnHintUpdate(nullptr, nullptr);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingWelcome"));

    window->ToggleKeyRecording();
    EXPECT_EQ(window->recording, 0);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingInfo"));
    // The window closes over some time, so the test lets it settle before it checks.
    Settle();
    EXPECT_FALSE(window->IsVisible()) << "ending the recording closes the window";
}

TEST_F(KeyRecordingTest, KeysBindAndEscRestores)
{
    TInput* k = RegisteredKey("K");
    TInput* l = RegisteredKey("L");
    for (const char* ignored : {"LShift", "Tab", "mbLeftButton", "Menu"})
        Press(RegisteredKey(ignored));
    EXPECT_EQ(Bound(), q) << "ignored keys change nothing";
    EXPECT_EQ(gInputManager->GetInputMethods(), &window->recorder);

    // The first key is bound at once, before it is known whether a second will follow, and the
    // recorder stays in place to wait for that one.
    Press(k);
    EXPECT_EQ(Bound(), k);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingPressKey2"));
    Press(k);
    EXPECT_EQ(Bound(), k);
    EXPECT_EQ(lift->aInputAction[0]->pSecondary, nullptr) << "the same key twice binds one";
    EXPECT_EQ(gInputManager->GetInputMethods(), nullptr);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingDone"));

    Click(Button(0, 0), 0);
    Press(k);
    Press(l);
    EXPECT_EQ(Bound(), k);
    EXPECT_EQ(lift->aInputAction[0]->pSecondary, l) << "two keys bind both";

    Click(Button(0, 0), 0);
    // By the time Esc arrives, this key has already replaced the first binding. Cancelling
    // therefore has to bring back both keys as they were when the recording began.
    Press(RegisteredKey("X"));
    Press(RegisteredKey("Esc"));
    EXPECT_EQ(Bound(), k) << "Esc restores the keys before the recording";
    EXPECT_EQ(lift->aInputAction[0]->pSecondary, l);
    EXPECT_EQ(gInputManager->GetInputMethods(), nullptr);
}

// BackSpace binds the keys the action ships with again and ends the recording, also after keys
// were recorded.
TEST_F(KeyRecordingTest, BackSpaceReadsTheNamedKeysAgain)
{
    Press(RegisteredKey("K"));
    Press(RegisteredKey("L"));
    ASSERT_EQ(Bound(), RegisteredKey("K"));
    // This second recording starts with both recorded keys bound, so returning to the key bound
    // before them proves that the shipped binding is used, and not the state at the start of this
    // recording.
    Click(Button(0, 0), 0);
    Press(RegisteredKey("BackSpace"));
    EXPECT_EQ(Bound(), q) << "the action ships with Q";
    EXPECT_EQ(lift->aInputAction[0]->pSecondary, nullptr);
    EXPECT_EQ(gInputManager->GetInputMethods(), nullptr);
}

TEST_F(KeyRecordingTest, TheToggleNeedsActionsAndNoTutorial)
{
    // SetUp left the recording running, so the first toggle ends it, even though the action is
    // still waiting for a key.
    window->ToggleKeyRecording();
    ASSERT_EQ(window->recording, 0);
    TutorialWaitingFor("Lift", 0);
    window->ToggleKeyRecording();
    EXPECT_EQ(window->recording, 0);
    // The tutorial is removed before the actions are cleared, so that each refusal has one cause
    // only.
    NoTutorial();
    window->aAction.Clear();
    window->ToggleKeyRecording();
    EXPECT_EQ(window->recording, 0);
}
}  // namespace
