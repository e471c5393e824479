// The machine-actions window: its groups driving and on foot, storage and sell entries, showing and
// hiding, the key ownership of the actions in reach and key recording.

#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "hud_fixture.h"

using namespace hudtest;

namespace
{
class MachineActionsTest : public HudTest
{
protected:
    TName Title(int group) { return window->Group(group)->btnTitle->text.key; }
    bool GroupShown(int group) { return Shown(window->Group(group)); }
    int EntriesShown(int group)
    {
        int n = 0;
        for (int i = 0; i < kMachineGroupButtons; ++i)
            n += Shown(Button(group, i)) ? 1 : 0;
        return n;
    }
    TName Hint() { return static_cast<UX::TLabel*>(window->Control(TMachineActionsWindow::kHint))->text.key; }
    void Press(TInput* input) { window->recorder.OnInput(input); }
};

TEST_F(MachineActionsTest, DrivingGroupsTheVehicleAndItsCoupledImplements)
{
    TFakeMachine* tractor = Machine(kMachineVehicle, "Tractor");
    TFakeMachine* plough = Machine(kMachineExtension, "Plough");
    plough->shopItem = TName("PloughShop");
    TFakeMachine* trailer = Machine(kMachineExtension, "Trailer");
    tractor->coupled = {plough, trailer};
    Action(tractor, "Lift");
    TMachineAction* hidden = Action(tractor, "Hidden");
    hidden->flags = 0;
    Action(plough, "Fold");
    services.driven = tractor;

    TTradeStorage* tank = Storage(kStorageAmountBased);
    tractor->connectorStorages = {tank};
    TTradeStorage* box = Storage(kStorageAmountBased);
    box->flags = kStorageDisplay;
    trailer->hasAttachment = 1;
    trailer->attachmentStorage = box;

    ShowMachineActionsWindow(1);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(cursor.activation, 1) << "the pointer shows";
    EXPECT_EQ(Title(0), TName("locaTractor"));
    EXPECT_EQ(Title(1), TName("locaPloughShop"));
    EXPECT_EQ(Title(2), TName("locaExtension")) << "no shop item matches";
    EXPECT_EQ(EntriesShown(0), 2) << "the connector's storage and the listed action";
    EXPECT_EQ(Button(0, 0)->pStorage, tank);
    EXPECT_EQ(Button(0, 1)->pAction, tractor->actions[0]);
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
    window->Refresh();
    debug->value.scalar.i = 0;
    EXPECT_EQ(EntriesShown(0), 3);
}

TEST_F(MachineActionsTest, OnFootTheTwelveNearestWithin10MetresGetGroups)
{
    services.mode = 1;
    // Thirteen machines from 9.5 m down to 0.5 m, and one at 10.5 m; one exactly at 10 m counts.
    for (int i = 0; i < 13; ++i)
    {
        TFakeMachine* m = Machine(i % 2 ? kMachineExtension : kMachineVehicle, ("M" + std::to_string(i)).c_str());
        m->position = TVector(9.5f - float(i) * 0.75f, 0, 0, 1);
        services.machines.push_back(m);
    }
    TFakeMachine* far = Machine(kMachineVehicle, "Far");
    far->position = TVector(0, 0, 10.5f, 1);
    services.machines.push_back(far);
    ShowMachineActionsWindow(1);
    for (int g = 0; g < kMachineGroups; ++g)
        EXPECT_EQ(Title(g), TName(("locaM" + std::to_string(12 - g)).c_str())) << "nearest first: " << g;

    ShowMachineActionsWindow(0);
    Settle();
    services.machines = {far};
    TFakeMachine* edge = Machine(kMachineExtension, "Edge");
    edge->position = TVector(6, 8, 0, 1);
    services.machines.push_back(edge);
    ShowMachineActionsWindow(1);
    EXPECT_EQ(Title(0), TName("locaEdge")) << "10.0 m is in reach";
    EXPECT_FALSE(GroupShown(1));
}

TEST_F(MachineActionsTest, SellEntriesNearTheShowroom)
{
    TFakeMachine* tractor = Machine(kMachineVehicle, "Tractor");
    tractor->price = 1234567;
    Action(tractor, "Lift");
    services.driven = tractor;
    services.showroom = 1;
    ShowMachineActionsWindow(1);
    UX::TMachineButton* sell = Button(0, 1);
    EXPECT_TRUE(Shown(sell));
    EXPECT_EQ(sell->text.key, TName("locaSell"));
    EXPECT_EQ(std::u16string(sell->btnErrorText->text.GetText()), u"1,234,567");

    // A sale refreshes the window; a refused one leaves it as it was.
    Click(sell, 4);
    EXPECT_EQ(services.calls.back(), "money 1234567 locaMsgVehicle Tractor");
}

TEST_F(MachineActionsTest, ShowingRules)
{
    TFakeMachine* tractor = Machine(kMachineVehicle, "Tractor");
    services.driven = tractor;
    services.mode = 0;
    ShowMachineActionsWindow(1);
    EXPECT_FALSE(window->IsVisible()) << "neither on foot nor driving";
    services.mode = 2;
    services.placing = 1;
    ShowMachineActionsWindow(1);
    EXPECT_FALSE(window->IsVisible()) << "placing a building";
    services.placing = 0;
    services.tutorial = 1;
    services.stageComplete = 1;
    // A completed tutorial that still runs keeps the pointer when the window closes.
    TTutorial tutorial{};
    gTutorialManager->current = &tutorial;
    gTutorialManager->flags = kTutorialCompleted;
    ShowMachineActionsWindow(1);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(cursor.activation, 1);
    window->recording = 1;
    ShowMachineActionsWindow(0);
    EXPECT_TRUE(window->IsVisible()) << "not while recording";
    window->recording = 0;
    ShowMachineActionsWindow(0);
    Settle();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(cursor.activation, 1);
    gTutorialManager->current = nullptr;
    gTutorialManager->flags = 0;
}

TEST_F(MachineActionsTest, KeyOwnership)
{
    TInput* q = Input("Q");
    TInput* w = Input("W");
    TFakeMachine* tractor = Machine(kMachineVehicle, "Tractor");
    TFakeMachine* plough = Machine(kMachineExtension, "Plough");
    tractor->coupled = {plough};
    services.driven = tractor;
    TMachineAction* lift = Action(tractor, "Lift", 1, q, w);
    TMachineAction* fold = Action(plough, "Fold", 1, q, q);
    TMachineAction* away = Action(nullptr, "Away", 1, w);
    away->aInputAction[0]->flags = kInputActionKeyOwner | 0x4;

    CollectMachineActionKeys();
    EXPECT_EQ(window->aAction.count, 2);
    EXPECT_TRUE(Owns(lift->aInputAction[0])) << "the tractor's key before its plough's";
    EXPECT_TRUE(Owns(lift->aInputAction[1]));
    EXPECT_FALSE(Owns(fold->aInputAction[0]));
    EXPECT_FALSE(Owns(fold->aInputAction[1])) << "the second shares the first's flag";
    EXPECT_EQ(away->aInputAction[0]->flags, 0x4u) << "actions out of reach own nothing; other bits stay";

    // On foot the nearer machine owns the key; an action's two inputs on one key share the flag.
    services.mode = 1;
    TFakeMachine* nearer = Machine(kMachineVehicle, "Near");
    nearer->position = TVector(2, 0, 0, 1);
    TFakeMachine* farther = Machine(kMachineVehicle, "Farther");
    farther->position = TVector(5, 0, 0, 1);
    TMachineAction* far = Action(farther, "FarAction", 1, q);
    TMachineAction* near = Action(nearer, "NearAction", 1, q, q);
    services.machines = {farther, nearer};
    CollectMachineActionKeys();
    EXPECT_TRUE(Owns(near->aInputAction[0]));
    EXPECT_TRUE(Owns(near->aInputAction[1]));
    EXPECT_FALSE(Owns(far->aInputAction[0]));
    EXPECT_FALSE(Owns(lift->aInputAction[0])) << "cleared: out of reach now";
}

TEST_F(MachineActionsTest, MoreThan128ActionsStopWithOneLogLine)
{
    TInput* q = Input("Q");
    TFakeMachine* tractor = Machine(kMachineVehicle, "Tractor");
    services.driven = tractor;
    for (int i = 0; i < 140; ++i)
        Action(tractor, "Many", 1, i == 139 ? q : nullptr);
    TLogCapture log;
    CollectMachineActionKeys();
    CollectMachineActionKeys();
    EXPECT_EQ(window->aAction.count, kActionsInReach);
    EXPECT_EQ(log.Count("more than 128 machine actions"), 1);
    EXPECT_FALSE(Owns(tractor->actions[139]->aInputAction[0]));
}

class KeyRecordingTest : public MachineActionsTest
{
protected:
    void SetUp() override
    {
        MachineActionsTest::SetUp();
        q = Input("Q");
        tractor = Machine(kMachineVehicle, "Tractor");
        services.driven = tractor;
        lift = Action(tractor, "Lift", 1, q);
        ShowMachineActionsWindow(1);
        CollectMachineActionKeys();
        window->ToggleKeyRecording();
        ASSERT_EQ(window->recording, 1);
        Click(Button(0, 0), 0);
        ASSERT_EQ(services.hook, &window->recorder);
    }
    TInput* Bound() { return lift->aInputAction[0]->pPrimary; }

    TInput* q = nullptr;
    TFakeMachine* tractor = nullptr;
    TMachineAction* lift = nullptr;
};

TEST_F(KeyRecordingTest, RecordingModeAndItsHints)
{
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingPressKey1"));
    EXPECT_FALSE(Shown(window->Control(TMachineActionsWindow::kRecord)));
    EXPECT_TRUE(Shown(window->Control(TMachineActionsWindow::kStop)));
    EXPECT_EQ(window->Control(TMachineActionsWindow::kFrame)->BackgroundImage.mode, 3);
    EXPECT_TRUE(services.calls.empty()) << "a click while recording drives nothing";
    ShowMachineActionsWindow(0);
    EXPECT_TRUE(window->IsVisible()) << "the window stays while recording";

    Press(Input("Esc"));
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingCanceled"));
    services.time = 0.9f;
    window->OnHintUpdate(nullptr, nullptr);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingCanceled"));
    services.time = 1.01f;
    window->OnHintUpdate(nullptr, nullptr);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingWelcome")) << "the follow-up after 1.0 s";

    window->ToggleKeyRecording();
    EXPECT_EQ(window->recording, 0);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingInfo"));
    Settle();
    EXPECT_FALSE(window->IsVisible()) << "ending the recording closes the window";
}

TEST_F(KeyRecordingTest, KeysBindAndEscRestores)
{
    TInput* k = Input("K");
    TInput* l = Input("L");
    for (const char* ignored : {"LShift", "Tab", "mbLeftButton", "Menu"})
        Press(Input(ignored));
    EXPECT_EQ(Bound(), q) << "ignored keys change nothing";
    EXPECT_EQ(services.hook, &window->recorder);

    Press(k);
    EXPECT_EQ(Bound(), k);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingPressKey2"));
    Press(k);
    EXPECT_EQ(Bound(), k);
    EXPECT_EQ(lift->aInputAction[0]->pSecondary, nullptr) << "the same key twice binds one";
    EXPECT_EQ(services.hook, nullptr);
    EXPECT_EQ(Hint(), TName("locaMachineActionRecordingDone"));

    Click(Button(0, 0), 0);
    Press(k);
    Press(l);
    EXPECT_EQ(Bound(), k);
    EXPECT_EQ(lift->aInputAction[0]->pSecondary, l) << "two keys bind both";

    Click(Button(0, 0), 0);
    Press(Input("X"));
    Press(Input("Esc"));
    EXPECT_EQ(Bound(), k) << "Esc restores the keys before the recording";
    EXPECT_EQ(lift->aInputAction[0]->pSecondary, l);
    EXPECT_EQ(services.hook, nullptr);

    services.resolved = q;
    Click(Button(0, 0), 0);
    Press(Input("BackSpace"));
    EXPECT_EQ(Bound(), q) << "BackSpace reads the configured keys again";
    EXPECT_EQ(services.calls.back(), "resolve LiftA");
}

TEST_F(KeyRecordingTest, TheToggleNeedsActionsAndNoTutorial)
{
    window->ToggleKeyRecording();
    ASSERT_EQ(window->recording, 0);
    services.tutorial = 1;
    window->ToggleKeyRecording();
    EXPECT_EQ(window->recording, 0);
    services.tutorial = 0;
    window->aAction.Clear();
    window->ToggleKeyRecording();
    EXPECT_EQ(window->recording, 0);
}
}  // namespace
