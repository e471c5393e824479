// The administration view: switching it on and off, picking under the cursor, the camera's zoom,
// edge scrolling and bounds, the land commands and the lists, over the real input manager, cameras,
// hired workers, fields and land plots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/administration/admin_fixture.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/menus/menu_fixture.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/game_environment.h"
#include "farm/gamelogic/tutorial/tutorial.h"

using admintest::AdminWorld;

namespace
{
// The view asks the game frame about the play (the showroom, the upgrade room, a machine's place):
// every test of this program runs with the game frame installed.
::testing::Environment* const sGame = ::testing::AddGlobalTestEnvironment(new TGameEnvironment);
}  // namespace

class AdminSystemTest : public menutest::MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        gUIMain.menuScreen = 0;  // the running game
        world.SetUp();
        gCommandManager->ExecuteLine("set device.size 1920 1080 0 0");
    }
    void TearDown() override
    {
        world.TearDown();
        MenuTest::TearDown();
    }
    // Switched on from the figure on foot.
    void TurnOn()
    {
        figure = world.Figure();
        view.Activate();
        ASSERT_TRUE(view.IsActive());
    }
    void Click(const TVector& at)
    {
        view.cursor = at;
        AdminWorld::Press("mbLeftButton");
        view.OnInput();
        AdminWorld::Release("mbLeftButton");
    }
    TGameLand* Plot(uint32_t flags = 0)
    {
        return world.Plot(u"Hill", flags, 20000.0f, AdminWorld::Square(-50, -50, 100));
    }

    AdminWorld world;
    TAdminSystem& view = AdminSystem;
    TFPPlayer* figure = nullptr;
};

TEST_F(AdminSystemTest, ClickPicksWorkerThenFieldThenPlot)
{
    TGameLand* land = Plot();
    AdminWorld::Field(u"Home", AdminWorld::Square(-20, -20, 40));
    TAIAgent* worker = AdminWorld::Worker(TVector(4.9f, 0, 0, 1));
    TurnOn();
    view.travel.w = 0.0f;
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelWorker) << "4.9 m picks the worker";
    EXPECT_EQ(view.worker, worker);
    worker->World.SetTranslation(TVector(5.0f, 0, 0, 1));
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelField) << "5 m falls through to the field";
    EXPECT_EQ(view.worker, nullptr);
    Click(TVector(30, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelLand) << "outside the field, on the plot";
    EXPECT_EQ(view.land, land);
    EXPECT_EQ(gAdministrationWindow.GetPanel(), TName("Land"));
    EXPECT_EQ(view.travel.w, 0.0f) << "picks do not travel";
}

// A press on a panel button belongs to the button: the field under it does not replace the plot's
// panel, and the button's queued command stays.
TEST_F(AdminSystemTest, ClickOverTheInterfacePicksNothing)
{
    TGameLand* land = Plot();
    AdminWorld::Field(u"Home", AdminWorld::Square(-20, -20, 40));
    TurnOn();
    view.ShowLand(land, 0);
    const TAdministrationWindow::TRow* buy = gAdministrationWindow._Find(TName("landbuy"));
    ASSERT_NE(buy, nullptr);
    gAdministrationWindow.OnRowClick(buy->pool, buy->index);
    gUXManager->pointerResult = 1;
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelLand);
    EXPECT_EQ(gAdministrationWindow.HasEvents(), 1);
    gUXManager->pointerResult = 0;
    Click(TVector(0, 0, 0, 1));
    EXPECT_EQ(view.panelKind, kAdminPanelField);
}

TEST_F(AdminSystemTest, ToggleIgnoredInATutorialEscLeavesBackToTheFigure)
{
    figure = world.Figure();
    figure->active = 1;
    TTutorial tutorial{};
    gTutorialManager->current = &tutorial;
    AdminWorld::Press("F9");
    view.OnInput();
    EXPECT_FALSE(view.IsActive()) << "a running tutorial keeps the view off";
    gTutorialManager->current = nullptr;
    view.OnInput();
    ASSERT_TRUE(view.IsActive());
    EXPECT_EQ(view.player, figure);
    EXPECT_EQ(figure->active, 0) << "the figure stops while the view is on";
    EXPECT_EQ(gCameraManager->GetCamera(), &world.spectator);
    EXPECT_EQ(gCameraManager->GetRenderCamera(), &world.spectator);
    AdminWorld::Release("F9");
    AdminWorld::Press("Esc");
    view.OnInput();
    EXPECT_FALSE(view.IsActive());
    EXPECT_EQ(view.player, nullptr);
    EXPECT_EQ(view.picking, 0);
}

TEST_F(AdminSystemTest, WithoutBodyOrMachineTheViewStartsOverThePlayerStartAndStaysOff)
{
    TNode* start = gNodeManager->CreateNode(TName("PlayerStartPos"));
    start->flags &= ~kNodeDeferredUpdate;
    TMatrix at = TMatrix::cIdentity;
    at.SetTranslation(TVector(40, 3, -60, 1));
    start->SetWorldMatrix(at, TName());
    view.Activate();
    start->name = TName("used");
    EXPECT_FALSE(view.IsActive());
    EXPECT_FLOAT_EQ(view.cursor.x, 40.0f);
    EXPECT_FLOAT_EQ(view.cursor.z, -60.0f);
    const TVector camera = world.CameraWorld().GetTranslation();
    EXPECT_FLOAT_EQ(camera.x, 40.0f);
    EXPECT_FLOAT_EQ(camera.z, -60.0f + 100.0f) << "the start lies ahead of the camera";
}

TEST_F(AdminSystemTest, MissingSpectatorCameraLogsAndLeavesThePlayerAlone)
{
    figure = world.Figure();
    figure->active = 1;
    world.spectatorNode.name = TName("other");
    TLogCapture log;
    view.Activate();
    world.spectatorNode.name = TName("spectator");
    EXPECT_FALSE(view.IsActive());
    EXPECT_TRUE(log.Contains("TAdminSystem::Activate(): error: unable to find 'spectator' camera"));
    EXPECT_EQ(figure->active, 1) << "the body stays on";
}

TEST_F(AdminSystemTest, WheelZoomsWithinItsRangeUnlessShiftIsHeld)
{
    TurnOn();
    AdminWorld::Hold("mbWheelDown");
    AdminWorld::Hold("LShift");
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(view.zoom, 100.0f);
    AdminWorld::Release("LShift");
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(view.zoom, 150.0f);
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(view.zoom, 180.0f);
    AdminWorld::Release("mbWheelDown");
    AdminWorld::Hold("mbWheelUp", 10.0f);
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(view.zoom, 40.0f);
}

TEST_F(AdminSystemTest, EdgeScrollingSparesTheWindowCorner)
{
    TurnOn();
    view.height = view.zoom = 100.0f;
    view.travel.w = 0.0f;
    world.PlaceCamera(TVector(0, 100, 0, 1));
    gInputManager->SetCursorPosition(100, 2);
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(world.CameraWorld().GetTranslation().z, 0.0f) << "top-left corner";
    EXPECT_FLOAT_EQ(world.CameraWorld().GetTranslation().x, 0.0f);
    gInputManager->SetCursorPosition(800, 2);
    view.Update(0.1f);
    EXPECT_FLOAT_EQ(world.CameraWorld().GetTranslation().z, -5.0f) << "height x 0.5 x t toward the top";
}

TEST_F(AdminSystemTest, CameraStaysInsideTheShrunkSquare)
{
    TurnOn();
    view.height = view.zoom = 100.0f;
    view.travel.w = 0.0f;
    gInputManager->SetCursorPosition(960, 540);
    for (const TVector& at : {TVector(900, 100, 900, 1), TVector(-900, 100, -900, 1)})
    {
        world.PlaceCamera(at);
        view.Update(0.0f);
        const TVector p = world.CameraWorld().GetTranslation();
        EXPECT_FLOAT_EQ(p.x, at.x > 0 ? 500.0f - 120.0f : 120.0f - 500.0f);
        EXPECT_FLOAT_EQ(p.z, at.z > 0 ? 500.0f + 20.0f : 200.0f - 500.0f);
    }
}

TEST_F(AdminSystemTest, RenameNeedsTheMoneyThenOpensATextEntry)
{
    TGameLand* land = Plot(kLandOwned);
    TurnOn();
    view.ShowLand(land, 0);
    EXPECT_EQ(gAdministrationWindow.GetPanel(), TName("OwnedLand"));
    const TAdministrationWindow::TRow* rename = gAdministrationWindow._Find(TName("landrename"));
    ASSERT_NE(rename, nullptr);
    world.m->status.money = 1499.0f;
    gAdministrationWindow.OnRowClick(rename->pool, rename->index);
    view.Update(0.0f);
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->currentType, kDialogMessage) << "the not-enough-money message";
    dialog->OnOK(nullptr, nullptr);
    world.m->status.money = 1500.0f;
    gAdministrationWindow.OnRowClick(rename->pool, rename->index);
    view.Update(0.0f);
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->currentType, kDialogText);
    EXPECT_EQ(std::u16string(Input()->GetText()), u"Hill") << "the entry starts with the plot's name";
    EXPECT_EQ(Input()->maxLength, 16);
    EXPECT_EQ(view.OnRenameAnswer(1, u""), 0) << "an empty name is refused";
    Type(u" Top");
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(std::u16string(land->Name.GetText()), u"Hill Top");
    EXPECT_FLOAT_EQ(world.m->status.money, 0.0f);
}

// A plot bought through the view's panel joins the owned plots' list at once.
TEST_F(AdminSystemTest, BuyingAPlotListsItAsOwned)
{
    Plot(kLandOwned);
    TGameLand* land = world.Plot(u"Meadow", 0, 20000.0f, AdminWorld::Square(100, 100, 50));
    TurnOn();
    EXPECT_EQ(gAdministrationWindow.lists[kListLand].count, 1);
    view.ShowLand(land, 0);
    const TAdministrationWindow::TRow* buy = gAdministrationWindow._Find(TName("landbuy"));
    ASSERT_NE(buy, nullptr);
    gAdministrationWindow.OnRowClick(buy->pool, buy->index);
    view.Update(0.0f);
    ASSERT_TRUE(dialog->IsOpen());
    dialog->OnOK(nullptr, nullptr);
    EXPECT_TRUE(land->IsOwned());
    EXPECT_FLOAT_EQ(world.m->status.money, 80000.0f);
    EXPECT_EQ(gAdministrationWindow.lists[kListLand].count, 2);
    EXPECT_EQ(std::u16string(gAdministrationWindow.lists[kListLand].text[1]), u"Meadow");
}

TEST_F(AdminSystemTest, ListsFollowWorkersPlotsAndFieldsAndTheirSelectionsOpenPanels)
{
    TGameLand* land = Plot(kLandOwned);
    TAIAgent* workers[4];
    for (int i = 0; i < 4; ++i)
        workers[i] = AdminWorld::Worker(TVector(float(i), 0, 0, 1));
    // Sent to work (a path) and with a machine: icons 4, 1, 3, 0.
    TGameVehicle machine;
    workers[0]->Vehicle.pVehicle = &machine;
    workers[0]->AppendPath(TVector(10, 0, 0, 1), 0, 0, 0.0f);
    workers[1]->Vehicle.pVehicle = &machine;
    workers[2]->AppendPath(TVector(10, 0, 0, 1), 0, 0, 0.0f);
    TAIField* field = AdminWorld::Field(u"Home", AdminWorld::Square(40, 0, 20));
    TurnOn();
    // Each hire opened its worker's panel: the last one's entry is selected.
    EXPECT_EQ(gAdministrationWindow.TakeChanged(kListWorker, 1), 1);
    const TAdminList& list = gAdministrationWindow.lists[kListWorker];
    EXPECT_EQ(std::vector<int>(list.state, list.state + list.count), (std::vector<int>{4, 1, 3, 0}));
    EXPECT_EQ(gAdministrationWindow.lists[kListLand].count, 1) << "the owned plot";
    EXPECT_EQ(gAdministrationWindow.lists[kListField].count, 1);

    // Opening a field panel leaves the list's flag: the next update opens it again, travelling to the
    // field's middle.
    view.travel = TVector(0, 0, 0, 0);
    view.ShowField(field, 0);
    EXPECT_EQ(gAdministrationWindow.GetSelection(kListField), 0);
    view.Update(0.0f);
    EXPECT_FLOAT_EQ(view.travel.x, 50.0f);
    EXPECT_FLOAT_EQ(view.travel.z, 10.0f);
    // A plot's panel clears it.
    view.travel = TVector(0, 0, 0, 0);
    view.ShowLand(land, 0);
    view.Update(0.0f);
    EXPECT_FLOAT_EQ(view.travel.x, 0.0f);

    // The entry after the last worker asks to hire one; the hire answered opens it.
    gAdministrationWindow.Select(kListWorker, 4);
    view.Update(0.0f);
    ASSERT_TRUE(dialog->IsOpen());
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(gAISystem->AgentCount(), 5);
    gAdministrationWindow.Select(kListWorker, 4);
    view.Update(0.0f);
    EXPECT_EQ(view.panelKind, kAdminPanelWorker);
    EXPECT_EQ(view.worker, gAISystem->AgentAt(4));
    for (TAIAgent* w : workers)
        w->Vehicle.pVehicle = nullptr;
}

// The hire dialog answers later; a hire still being asked or declined leaves the hire entry free to be
// chosen again, even on a farm without workers, where the list has no other entry.
TEST_F(AdminSystemTest, HireEntryCanBeChosenAgainAfterADeclinedHire)
{
    TurnOn();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        gAdministrationWindow.Select(kListWorker, 0);
        view.Update(0.0f);
        ASSERT_TRUE(dialog->IsOpen()) << "attempt " << attempt;
        dialog->OnCancel(nullptr, nullptr);
        EXPECT_EQ(gAISystem->AgentCount(), 0);
    }
    EXPECT_EQ(gAdministrationWindow.GetSelection(kListWorker), -1);
}

TEST_F(AdminSystemTest, JoiningAWorkersMachineLeavesTheViewWithoutTheRememberedBody)
{
    TAIAgent* worker = AdminWorld::Worker(TVector(0, 0, 0, 1));
    TurnOn();
    view.ShowWorker(worker, 0);
    const TAdministrationWindow::TRow* join = gAdministrationWindow._Find(TName("aivehjoin"));
    ASSERT_NE(join, nullptr);
    gAdministrationWindow.OnRowClick(join->pool, join->index);
    view.Update(0.0f);
    EXPECT_FALSE(view.IsActive());
    EXPECT_EQ(figure->active, 0) << "the figure is not taken back: the player drives the worker's machine";
}

// The worker panel's facts come from the worker: its walk, machine, implement and field.
TEST_F(AdminSystemTest, WorkerFactsComeFromTheWorkersMachineImplementAndField)
{
    TAIAgent* worker = AdminWorld::Worker(TVector(0, 0, 0, 1));
    TAIField* field = AdminWorld::Field(u"North", AdminWorld::Square(0, 0, 10));
    TGameVehicle machine;
    TGameVehicleExtension implement;
    worker->Vehicle.pVehicle = &machine;
    worker->Vehicle.pExtension = &implement;
    worker->pField = field;
    worker->pathdistance = 12.0f;
    worker->TogglePause();
    TWorkerFacts facts{};
    gAdminWorkers->WorkerFacts(worker, &facts);
    EXPECT_FLOAT_EQ(facts.remaining, 12.0f);
    EXPECT_EQ(facts.paused, 1);
    EXPECT_EQ(facts.machine, &machine);
    EXPECT_EQ(facts.implement, &implement);
    EXPECT_EQ(facts.field, field);
    EXPECT_EQ(std::u16string(facts.fieldName), u"North");
    EXPECT_EQ(gAdminWorkers->WorkerState(worker), 1) << "a machine, not sent";
    gAdminWorkers->WorkerCommand(worker, TName("aiunselect"));
    EXPECT_EQ(worker->pField, nullptr);
    worker->Vehicle.pVehicle = nullptr;
    worker->Vehicle.pExtension = nullptr;
}
