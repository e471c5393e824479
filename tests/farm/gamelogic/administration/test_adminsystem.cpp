// The administration view: switching it on and off, picking under the cursor, the camera's zoom,
// edge scrolling and bounds, and the land commands.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/system/log_capture.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/play_fixture.h"

namespace
{
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

// Test double for the game around the administration view: questions are answered from the public
// fields below, and actions such as leaving a vehicle or hiring are written to calls as text, so a
// test can compare both what happened and in which order.
class TSeam : public TAdminSeam
{
public:
    // Indexing a map creates unset names with the value 0, so an input that a test does not
    // mention reads as not pressed.
    int Pressed(const char* name) override { return pressed[name]; }
    int Down(const char* name) override { return down[name]; }
    float Value(const char* name) override { return values[name]; }
    void Pointer(float* x, float* y) override
    {
        *x = px;
        *y = py;
    }
    void ScreenSize(float* w, float* h) override
    {
        *w = 1920;
        *h = 1080;
    }
    // The screen coordinates are ignored: the ray reports the ground field whatever the pointer
    // position is, and groundHit decides whether it counts as a hit.
    int RayToTerrain(float, float, TVector* hit) override
    {
        *hit = ground;
        return groundHit;
    }
    int TerrainHeight(float, float, float* h) override
    {
        *h = 0.0f;
        return 1;
    }
    void MarkerSwitch(int) override {}
    void MarkerMode(int) override {}
    void MarkerPlace(const TVector&, float) override {}
    int PointerOverInterface() override { return overInterface; }
    int FindSpectator() override { return spectator; }
    TMatrix CameraWorld() override { return camera; }
    void SetCameraWorld(const TMatrix& world) override { camera = world; }
    void UseSpectator() override { calls.push_back("spectator"); }
    void* PlayerBody() override { return body; }
    void* DrivenMachine() override { return machine; }
    int StartNode(TVector*) override { return 0; }
    void SwitchPlayerBody(int on) override { calls.push_back("body " + std::to_string(on)); }
    void LeaveVehicle() override { calls.push_back("leave"); }
    void EnterVehicle(void* m) override { calls.push_back(m == machine ? "enter machine" : "enter other"); }
    void PlayerCamera() override { calls.push_back("player camera"); }
    int TutorialRunning() override { return tutorial; }
    int WorkerCount() override { return int(workers.size()); }
    void WorkerFacts(void*, TWorkerFacts* f) override { *f = facts; }
    void WorkerCommand(void*, TName command) override { calls.push_back(std::string("worker ") + command.GetString()); }
    // A worker handle is the address of its element in workers, so the subtraction yields the
    // worker's index, which is also its index in states. Both vectors must therefore have the same
    // length when states are asked for.
    int WorkerState(void* w) override { return states[static_cast<TVector*>(w) - workers.data()]; }
    // Records the request even when it is declined. An accepted hire appends to both vectors to
    // keep them parallel; the append may move the workers, so handles taken before it must not be
    // used afterwards.
    void HireWorker() override
    {
        calls.push_back("hire");
        if (!hireAccepted)
            return;
        workers.push_back(TVector(30, 0, 0, 1));
        states.push_back(0);
    }
    void* Worker(int i) override { return &workers[size_t(i)]; }
    TVector WorkerPosition(void* w) override { return *static_cast<TVector*>(w); }
    // One field serves three situations: -1 means there is no field, 0 means a field exists but
    // does not contain the position, and 1 means it contains it.
    int FieldCount() override { return fieldInside >= 0 ? 1 : 0; }
    // The address only serves as an identity for the field; tests pass the same address to
    // ShowField.
    void* Field(int) override { return &fieldInside; }
    int FieldContains(void*, const TVector&) override { return fieldInside; }
    const char16_t* FieldName(void*) override { return u"Field 1"; }
    int LandCount() override { return 1; }
    TGameLand* Land(int) override { return land; }
    int LandContains(TGameLand*, const TVector&) override { return landInside; }
    float Money() override { return money; }
    void MessageDialog(TName text, TName caption, int buttons) override
    {
        calls.push_back(std::string("message ") + text.GetString() + " " + caption.GetString() + " " +
                        std::to_string(buttons));
    }
    void TextEntryDialog(TName text, TName, const char16_t* value, int limit) override
    {
        calls.push_back(std::string("entry ") + text.GetString() + " " + std::to_string(limit));
        entryValue = value;
    }

    std::map<std::string, int> pressed, down;
    std::map<std::string, float> values;
    float px = 960, py = 540;
    TVector ground = TVector(0, 0, 0, 1);
    int groundHit = 1;
    int overInterface = 0;
    int hireAccepted = 1;
    int spectator = 1;
    TMatrix camera = TMatrix::cIdentity;
    void* body = nullptr;
    void* machine = nullptr;
    int tutorial = 0;
    std::vector<TVector> workers;
    std::vector<int> states;
    TWorkerFacts facts{};
    int fieldInside = -1;
    int landInside = 0;
    TGameLand* land = nullptr;
    float money = 100000.0f;
    std::vector<std::string> calls;
    std::u16string entryValue;
};

// Window controls that draw nothing and keep just two things for the tests: which rows were shown
// or hidden, and the entry states last set for each list.
class TQuietControls : public TAdminWindowControls
{
public:
    // Pool and index share one key, so pool 2 row 5 is stored under 205. This stays unique while
    // row indices are below 100.
    void ShowRow(int pool, int index, int show) override { shown[pool * 100 + index] = show; }
    void EnableRow(int, int, int) override {}
    void SetRowStyle(int, int, TName) override {}
    void SetRowLabelKey(int, int, TName) override {}
    void SetRowLabelText(int, int, const char16_t*) override {}
    void SetRowValue(int, int, const char16_t*) override {}
    float PanelContentHeight() override { return 0.0f; }
    void MovePanel(float) override {}
    void ShowPanel(int) override {}
    void ShowTabWindow(int) override {}
    void SetCursor(int) override {}
    void PlaceLocationButton(int, int, float) override {}
    void ShowList(int, int) override {}
    void SetBar(int list, int count, const int32_t* states, const char16_t (*)[kTabTextLength], int, int) override
    {
        // The states are copied, so a test can look at them after the caller's array is gone.
        // Negative list numbers are skipped.
        if (list >= 0)
            bars[list] = std::vector<int>(states, states + count);
    }
    void ShowBuildingsWindow() override {}

    std::map<int, std::vector<int>> bars;
    std::map<int, int> shown;
};
}  // namespace

// Connects a TAdminSystem to the two doubles through the static pointers pSeam and pControls. Both
// pointers are shared by the whole program, so their former values are kept and put back after
// each test.
class AdminSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousSeam = TAdminSystem::pSeam;
        previousControls = TAdministrationWindow::pControls;
        TAdminSystem::pSeam = &seam;
        TAdministrationWindow::pControls = &controls;
        seam.land = &land;
        land.Area = 5000.0f;
        // The window is a global object; assigning a fresh one drops the panel, selections and
        // queued clicks that an earlier test may have left.
        gAdministrationWindow = TAdministrationWindow();
    }
    void TearDown() override
    {
        TAdminSystem::pSeam = previousSeam;
        TAdministrationWindow::pControls = previousControls;
        gAdministrationWindow.ShowWindow(0);
    }
    // Switched on from a driven machine.
    void TurnOn()
    {
        // The machine must be set before Activate, which takes the player out of it and remembers
        // it for the way back.
        seam.machine = &machineObject;
        view.Activate();
        ASSERT_TRUE(view.IsActive());
    }
    void Click(const TVector& at)
    {
        // The cursor is set directly, so the pick depends on the given ground position and not on
        // the pointer. The button is released after one OnInput, which makes this a single press.
        view.cursor = at;
        seam.pressed["mbLeftButton"] = 1;
        view.OnInput();
        seam.pressed["mbLeftButton"] = 0;
    }

    TSeam seam;
    TQuietControls controls;
    TGameLand land;
    int machineObject = 0;
    TAdminSystem view;
    TAdminSeam* previousSeam = nullptr;
    TAdminWindowControls* previousControls = nullptr;
};

TEST_F(AdminSystemTest, ClickPicksWorkerThenFieldThenPlot)
{
    TurnOn();
    // Cleared so that the last check of this test can tell whether one of the picks started a
    // journey.
    view.travel.w = 0.0f;
    seam.workers = {TVector(4.9f, 0, 0, 1)};
    seam.fieldInside = 1;
    seam.landInside = 1;
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelWorker) << "4.9 m picks the worker";
    // The limit itself is outside: a distance of 4.9 picks the worker, exactly 5.0 does not, and
    // the field below the cursor is next in line.
    seam.workers = {TVector(5.0f, 0, 0, 1)};
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelField) << "5 m falls through to the field";
    EXPECT_EQ(view.worker, nullptr);
    // The field still exists but no longer contains the cursor, so the pick goes on to the plot.
    seam.fieldInside = 0;
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelLand);
    EXPECT_EQ(view.land, &land);
    EXPECT_EQ(gAdministrationWindow.GetPanel(), TName("Land"));
    EXPECT_EQ(view.travel.w, 0.0f) << "picks do not travel";
}

// A press on a panel button belongs to the button: the field under it does not replace the plot's
// panel, and the button's queued command stays.
TEST_F(AdminSystemTest, ClickOverTheInterfacePicksNothing)
{
    TurnOn();
    view.ShowLand(&land, 0);
    // The row is looked up by its id, so the test does not depend on where the buy button stands
    // in the panel.
    const TAdministrationWindow::TRow* buy = gAdministrationWindow._Find(TName("landbuy"));
    ASSERT_NE(buy, nullptr);
    // The click only queues a command. Commands are carried out by Update, which this test does
    // not call, so the event must still be there after the click on the ground.
    gAdministrationWindow.OnRowClick(buy->pool, buy->index);
    seam.fieldInside = 1;
    seam.overInterface = 1;
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelLand);
    EXPECT_EQ(gAdministrationWindow.HasEvents(), 1);
    seam.overInterface = 0;
    // The same click with only the interface flag changed now reaches the field, which shows that
    // the flag alone held it back.
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelField);
}

TEST_F(AdminSystemTest, ToggleIgnoredInATutorialEscLeavesBackIntoTheMachine)
{
    seam.machine = &machineObject;
    seam.tutorial = 1;
    seam.pressed["Administration"] = 1;
    view.OnInput();
    EXPECT_FALSE(view.IsActive());
    seam.tutorial = 0;
    // The toggle key still reads as pressed; only the tutorial flag has changed since the ignored
    // attempt.
    view.OnInput();
    EXPECT_TRUE(view.IsActive());
    // The order matters here: the player leaves the machine before the spectator camera takes
    // over. The body is null in this test, and no body call is expected.
    EXPECT_EQ(seam.calls, (std::vector<std::string>{"leave", "spectator"}));
    // The toggle key is released first, so that Esc is the only input that can close the view.
    seam.pressed["Administration"] = 0;
    seam.pressed["Esc"] = 1;
    view.OnInput();
    EXPECT_FALSE(view.IsActive());
    EXPECT_EQ(seam.calls.back(), "enter machine");
    EXPECT_EQ(view.vehicle, nullptr);
}

TEST_F(AdminSystemTest, MissingSpectatorCameraLogsAndLeavesThePlayerAlone)
{
    int body = 0;
    // With a body present, switching it off would be recorded in calls, so the empty list at the
    // end really covers that step.
    seam.body = &body;
    seam.spectator = 0;
    // The capture has to exist before Activate runs in order to receive its message.
    TLogCapture log;
    view.Activate();
    EXPECT_FALSE(view.IsActive());
    EXPECT_TRUE(log.Contains("TAdminSystem::Activate(): error: unable to find 'spectator' camera"));
    EXPECT_TRUE(seam.calls.empty()) << "the body stays on";
}

TEST_F(AdminSystemTest, WheelZoomsWithinItsRangeUnlessShiftIsHeld)
{
    TurnOn();
    seam.values["mbWheelDown"] = 1.0f;
    seam.down["LShift"] = 1;
    // The wheel is turned in this update as well, but the held Shift keeps the zoom at its
    // starting value of 100.
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(view.zoom, 100.0f);
    seam.down["LShift"] = 0;
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(view.zoom, 150.0f);
    view.Update(0.1f);
    // Another step of 50 would give 200; the zoom stops at its upper limit of 180.
    EXPECT_FLOAT_EQ(view.zoom, 180.0f);
    seam.values["mbWheelDown"] = 0.0f;
    seam.values["mbWheelUp"] = 10.0f;
    view.Update(0.1f);
    // The strong turn the other way ends at the lower limit of 40.
    EXPECT_FLOAT_EQ(view.zoom, 40.0f);
}

TEST_F(AdminSystemTest, EdgeScrollingSparesTheWindowCorner)
{
    TurnOn();
    // With height and zoom equal there is no zoom movement left to carry out, and the scroll speed
    // can be worked out from a height of 100.
    view.height = view.zoom = 100.0f;
    TMatrix start = TMatrix::cIdentity;
    start.SetTranslation(TVector(0, 100, 0, 1));
    seam.camera = start;
    seam.px = 100;
    // Two pixels from the top is within the scrolling edge, but at x = 100 the pointer is in the
    // corner that is left out.
    seam.py = 2;
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(seam.camera.GetTranslation().z, 0.0f) << "top-left corner";
    EXPECT_FLOAT_EQ(seam.camera.GetTranslation().x, 0.0f);
    seam.px = 800;
    view.Update(0.1f);
    // 100 x 0.5 x 0.1 = 5, and the top edge moves the camera toward negative z.
    EXPECT_FLOAT_EQ(seam.camera.GetTranslation().z, -5.0f) << "height x 0.5 x t toward the top";
}

TEST_F(AdminSystemTest, CameraStaysInsideTheShrunkSquare)
{
    TurnOn();
    view.height = view.zoom = 100.0f;
    // Without a journey, with the pointer in the middle of the screen and no time passing, the
    // bounds are what moves the camera in this update.
    view.travel.w = 0.0f;
    for (const TVector& at : {TVector(900, 100, 900, 1), TVector(-900, 100, -900, 1)})
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(at);
        seam.camera = m;
        view.Update(0.0f);
        const TVector p = seam.camera.GetTranslation();
        EXPECT_FLOAT_EQ(p.x, at.x > 0 ? 500.0f - 120.0f : 120.0f - 500.0f);
        // The bounds are even in x, from -380 to 380, but not in z, where they run from -300 to
        // 520.
        EXPECT_FLOAT_EQ(p.z, at.z > 0 ? 500.0f + 20.0f : 200.0f - 500.0f);
    }
}

TEST_F(AdminSystemTest, RenameNeedsTheMoneyThenOpensATextEntry)
{
    TurnOn();
    // Ownership selects the panel: this plot opens "OwnedLand", while the plot without the flag
    // opens "Land" in the pick test.
    land.Flags = kLandOwned;
    view.ShowLand(&land, 0);
    EXPECT_EQ(gAdministrationWindow.GetPanel(), TName("OwnedLand"));
    seam.money = 1499.0f;
    // Pool 2, row 5 is the rename button of this panel. The click is queued, and the following
    // Update acts on it.
    gAdministrationWindow.OnRowClick(2, 5);
    view.Update(0.0f);
    ASSERT_FALSE(seam.calls.empty());
    EXPECT_EQ(seam.calls.back(), "message locNotEnoughtMoneyCaptionRenameLand locNotEnoughtMoneyCaption 1");
    // The price is 1500 and having exactly that much is enough; 1499 brought up the message
    // instead.
    seam.money = 1500.0f;
    gAdministrationWindow.OnRowClick(2, 5);
    view.Update(0.0f);
    EXPECT_EQ(seam.calls.back(), "entry locRenameLandText 16");
    EXPECT_EQ(view.OnRenameAnswer(1, u""), 0) << "an empty name is refused";
}

TEST_F(AdminSystemTest, ListsFollowWorkersPlotsAndFieldsAndTheirSelectionsOpenPanels)
{
    seam.workers = {TVector(0, 0, 0, 1), TVector(1, 0, 0, 1), TVector(2, 0, 0, 1), TVector(3, 0, 0, 1)};
    seam.states = {3, 1, 2, 0};
    seam.fieldInside = 0;
    land.Flags = kLandOwned;
    TurnOn();
    // The list uses its own numbers for the worker states: in this order 3 becomes 4, 1 stays 1, 2
    // becomes 3 and 0 stays 0. The bars are already filled by switching the view on, before any
    // Update.
    EXPECT_EQ(controls.bars[kListWorker], (std::vector<int>{4, 1, 3, 0}));
    EXPECT_EQ(controls.bars[kListLand].size(), 1u) << "the owned plot";
    EXPECT_EQ(controls.bars[kListField].size(), 1u);

    // Opening a field panel leaves the list's flag: the next update opens it again, travelling.
    seam.ground = TVector(50, 0, 50, 1);
    view.travel.w = 0.0f;
    view.ShowField(&seam.fieldInside, 0);
    // The panel was opened directly, yet the list now has entry 0 selected, and the next Update
    // acts on that selection.
    EXPECT_EQ(gAdministrationWindow.GetSelection(kListField), 0);
    view.Update(0.0f);
    EXPECT_EQ(view.travel.w, 1.0f);
    // A plot's panel clears it.
    view.travel.w = 0.0f;
    view.ShowLand(&land, 0);
    view.Update(0.0f);
    EXPECT_EQ(view.travel.w, 0.0f);

    // The entry after the last worker hires one and opens it.
    gAdministrationWindow.Select(kListWorker, 4);
    view.Update(0.0f);
    EXPECT_EQ(seam.calls.back(), "hire");
    EXPECT_EQ(view.panelKind, kAdminPanelWorker);
    // The address is taken after the hire, because adding the fifth worker may have moved the
    // others; the view has to hold the new worker's present handle.
    EXPECT_EQ(view.worker, &seam.workers[4]);
}

// The hire dialog answers later; a hire still being asked or declined leaves the hire entry free to be
// chosen again, even on a farm without workers, where the list has no other entry.
TEST_F(AdminSystemTest, HireEntryCanBeChosenAgainAfterADeclinedHire)
{
    seam.hireAccepted = 0;
    TurnOn();
    // The second round is the point of the test: if the selection stayed on the entry after the
    // first refusal, choosing it again would not count as a change.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        seam.calls.clear();
        // Without workers the hire entry is the first one, index 0.
        gAdministrationWindow.Select(kListWorker, 0);
        view.Update(0.0f);
        EXPECT_EQ(seam.calls, std::vector<std::string>{"hire"}) << "attempt " << attempt;
    }
    // -1 means that nothing is selected.
    EXPECT_EQ(gAdministrationWindow.GetSelection(kListWorker), -1);
}

TEST_F(AdminSystemTest, WorkerPanelShowsTheRowsOfWhatTheWorkerHasAndDoes)
{
    seam.workers = {TVector(0, 0, 0, 1)};
    seam.states = {0};
    TurnOn();
    // Row order: aiheader 0, aigoto 1, aistop 2, aipause 3, aifire 4, aivehicle 5, aivehjoin 6,
    // aivehtakeover 7, aivehunmount 8, aivehfield 9, aiextension 10, aiexdisconnect 11, aifield 12,
    // aistart 13, aiunselect 14 (headings in pool 1, buttons in pool 2).
    auto shown = [this](int pool, int index) { return controls.shown[pool * 100 + index]; };
    int machine = 0, implement = 0, field = 0;
    // One situation of the worker and the visibility expected for each of the fifteen rows,
    // indexed by row number.
    struct TCase
    {
        float remaining;
        void* machine;
        void* implement;
        void* field;
        int expected[15];
    };
    // The cases are a worker on foot with time remaining, one with a machine only, and one with
    // machine, implement and field. Stop and pause appear only in the first, and the field row of
    // the vehicle block (9) only in the second.
    const TCase cases[] = {
        {12.0f, nullptr, nullptr, nullptr, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.0f, &machine, nullptr, nullptr, {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {0.0f, &machine, &implement, &field, {1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
    };
    // Row numbers run on across the pools, so a row needs both numbers to be found: row 5 is a
    // heading in pool 1, row 6 a button in pool 2.
    const int pools[15] = {1, 2, 2, 2, 2, 1, 2, 2, 2, 2, 1, 2, 1, 2, 2};
    for (const TCase& c : cases)
    {
        seam.facts = TWorkerFacts{c.remaining, 0, c.machine, TName("Tractor"), c.field, u"Field 2", c.implement,
                                  TName("Plow")};
        // The same worker is shown again with other facts, so rows left visible by the previous
        // case must be hidden again.
        view.ShowWorker(&seam.workers[0], 0);
        for (int r = 0; r < 15; ++r)
            EXPECT_EQ(shown(pools[r], r), c.expected[r]) << "row " << r << " remaining " << c.remaining;
    }
}

TEST_F(AdminSystemTest, JoiningAWorkersMachineLeavesTheViewWithoutTheRememberedMachine)
{
    seam.workers = {TVector(0, 0, 0, 1)};
    seam.states = {1};
    TurnOn();
    view.ShowWorker(&seam.workers[0], 0);
    // Pool 2, row 6 is aivehjoin, the button for joining the worker's machine.
    gAdministrationWindow.OnRowClick(2, 6);
    view.Update(0.0f);
    EXPECT_FALSE(view.IsActive());
    EXPECT_EQ(seam.calls.back(), "worker aivehjoin");
    // Leaving with Esc puts the player back into the machine he came from. Here he joins the
    // worker's machine, so that return must not appear anywhere in the calls.
    for (const std::string& call : seam.calls)
        EXPECT_NE(call, "enter machine");
}
