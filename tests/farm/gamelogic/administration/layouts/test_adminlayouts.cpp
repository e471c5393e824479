// The administration view's windows and the log window on the built UI repository: the layouts'
// controls are found, filled, moved and clicked as the game does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/text.h"
#include "engine/system/node.h"
#include "farm/gamelogic/administration/admin_fixture.h"
#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "farm/gamelogic/flowmenus/flow_fixture.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "measure_canvas.h"
#include "ux/controls/ux.control.textbox.h"

namespace
{
std::string Utf8(const char16_t* text)
{
    char buffer[512];
    __Utf16ToUtf8(buffer, sizeof(buffer), text ? text : u"");
    return buffer;
}

std::string TextOf(UX::TControl* control)
{
    return control ? Utf8(static_cast<UX::TLabel*>(control)->text.GetText()) : "(none)";
}
}  // namespace

// The view's world: the figure on foot, the level's spectator camera and two hired workers, the
// first with a machine and sent to work, the second walking 42 m.
class AdminLayoutTest : public flowtest::FlowTest
{
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        UX::SetCanvas(&canvas);
        layouts = &gUI->administration;
        world.SetUp();
        world.Figure();
        workers[0] = admintest::AdminWorld::Worker(TVector(10, 0, 10, 1));
        workers[1] = admintest::AdminWorld::Worker(TVector(-20, 0, 5, 1));
        workers[0]->Vehicle.pVehicle = &machine;
        workers[0]->AppendPath(TVector(40, 0, 10, 1), 0, 0, 0.0f);
        workers[1]->pathdistance = 42.0f;
        // Each hire opened its worker's panel: the view starts afresh.
        AdminSystem = TAdminSystem();
        gAdministrationWindow = TAdministrationWindow();
        gLogWindow.Update(100.0f);
        gUIMain.menuScreen = 0;  // in a game
        // The screen of the layouts' reference size.
        deviceSize = gCommandManager->FindVariable(TName("device.size"))->GetValue();
        gCommandManager->ExecuteLine("set device.size 1920 1200 0 0");
    }
    void TearDown() override
    {
        gCommandManager->FindVariable(TName("device.size"))->_Set(deviceSize);
        workers[0]->Vehicle.pVehicle = nullptr;
        world.TearDown();
        gLogWindow.Update(100.0f);
        UX::SetCanvas(nullptr);
        FlowTest::TearDown();
    }
    UX::TTabButtons* Bar(int list) const { return layouts->tabs.Bar(list); }
    // The row control that shows the row id in the open panel.
    UX::TControl* RowControl(const char* id) const
    {
        const TAdministrationWindow::TRow* row = gAdministrationWindow._Find(TName(id));
        return row ? layouts->panel.Row(row->pool, row->index) : nullptr;
    }

    TAdministrationLayouts* layouts = nullptr;
    admintest::AdminWorld world;
    TGameVehicle machine;
    TAIAgent* workers[2] = {};
    TMeasureCanvas canvas;
    TVariableValue deviceSize;
    TGameFrameLinks frame;
};

TEST_F(AdminLayoutTest, LogLinesShowTheirTextsAndRise)
{
    ASSERT_EQ(TLogWindow::pWindow, &layouts->log) << "the bound layout serves the log window";
    // What the game status logs (a money change, a key), from any thread; the frame shows it.
    gLogWindow.AddLog(u"Sold 12 bales");
    gLogWindow.Update(0.0f);
    ASSERT_EQ(gLogWindow.GetLiveCount(), 1);
    UX::TLabel* first = layouts->log.Line(gLogWindow.lines[0].id);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Shown(first));
    EXPECT_EQ(TextOf(first), "Sold 12 bales");
    EXPECT_FLOAT_EQ(first->Layout.Offset.y, 284.0f);

    gLogWindow.Update(2.0f);
    gLogWindow.AddLogKey(TName("locaMsgSaveGameDone"));
    gLogWindow.Update(0.5f);
    UX::TLabel* second = layouts->log.Line(gLogWindow.lines[1].id);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->text.key, TName("locaMsgSaveGameDone"));
    EXPECT_FLOAT_EQ(second->Layout.Offset.y, 284.0f);
    EXPECT_FLOAT_EQ(first->Layout.Offset.y, 274.0f) << "gliding up at 20 pixels a second";
    gLogWindow.Update(1.0f);
    EXPECT_FLOAT_EQ(first->Layout.Offset.y, 268.0f) << "one line height above, no further";

    gLogWindow.Update(7.0f);
    EXPECT_FALSE(Shown(first)) << "10 seconds";
    EXPECT_TRUE(Shown(second));
}

TEST_F(AdminLayoutTest, LogFrameMovesAboveTheAdministrationBar)
{
    UX::TControl* frame = layouts->log.Form();
    gLogWindow.anchorRight = -1;
    gLogWindow.UpdatePlacement();
    EXPECT_EQ(frame->Anchors.flags, uint32_t(UX::kEdgeLeft | UX::kEdgeBottom));
    EXPECT_FLOAT_EQ(frame->Anchors.left, 20.0f);
    EXPECT_FLOAT_EQ(frame->Anchors.bottom, -20.0f);
    AdminSystem.Activate();
    ASSERT_TRUE(AdminSystem.IsActive());
    gLogWindow.UpdatePlacement();
    EXPECT_FLOAT_EQ(frame->Anchors.bottom, -50.0f);
}

TEST_F(AdminLayoutTest, OpeningTheViewShowsThePanelTabsAndLists)
{
    AdminSystem.Activate();
    ASSERT_TRUE(AdminSystem.IsActive());
    EXPECT_TRUE(Shown(layouts->panel.Form()));
    EXPECT_TRUE(Shown(layouts->tabs.Form()));
    EXPECT_TRUE(Shown(layouts->locations.Form()));
    // The main bar's four icon entries, plots selected.
    UX::TTabButtons* main = Bar(-1);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->count, 4);
    EXPECT_EQ(main->selected, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Shown(main->aButton[i])) << i;
    EXPECT_TRUE(Shown(Bar(kListLand)));
    EXPECT_FALSE(Shown(Bar(kListWorker)));
    // The worker list: the two names, and the extra button for hiring.
    UX::TTabButtons* list = Bar(kListWorker);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(Utf8(list->aEntry[0].text.GetText()), Utf8(gAdminWorkers->WorkerName(workers[0])));
    EXPECT_EQ(list->aEntry[0].state, 4) << "a machine and sent to work";
    EXPECT_TRUE(Shown(list->aButton[2])) << "the hiring button";
    EXPECT_FALSE(Shown(list->aButton[3]));

    // A click on the main bar's third button shows the workers.
    Click(main->aButton[2]);
    EXPECT_EQ(gAdministrationWindow.mainTab, kListWorker);
    EXPECT_TRUE(Shown(Bar(kListWorker)));
    EXPECT_FALSE(Shown(Bar(kListLand)));
    EXPECT_EQ(main->selected, 2);
    EXPECT_EQ(main->aButton[2]->StyleName, TName("AdminTabSelected"));
    EXPECT_EQ(main->aButton[0]->StyleName, TName("AdminTabLeft"));
    EXPECT_EQ(main->aButton[3]->StyleName, TName("AdminTabRight"));
}

TEST_F(AdminLayoutTest, AWorkerChosenInTheListOpensItsPanel)
{
    AdminSystem.Activate();
    Click(Bar(-1)->aButton[2]);
    Click(Bar(kListWorker)->aButton[1]);
    AdminSystem.Update(0.016f);
    EXPECT_EQ(AdminSystem.panelKind, kAdminPanelWorker);
    EXPECT_EQ(AdminSystem.worker, workers[1]);
    // The heading shows the name; the rows their keys, walking workers their distance.
    EXPECT_EQ(TextOf(RowControl("aiheader")), Utf8(gAdminWorkers->WorkerName(workers[1])));
    UX::TControl* go = RowControl("aigoto");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(static_cast<UX::TLabel*>(go)->text.key, TName("locaGoto"));
    EXPECT_EQ(go->StyleName, TName("AdministrationButtonGreen_FD13"));
    EXPECT_EQ(RowControl("aistop")->StyleName, TName("AdministrationButtonRed_FD13"));
    EXPECT_EQ(RowControl("aipause")->StyleName, TName("AdministrationButton_FD13"));
    EXPECT_EQ(Utf8(layouts->panel.Value(2, 1).GetText()), "42 m");
    EXPECT_TRUE(Shown(RowControl("aistop")));
    EXPECT_FALSE(Shown(RowControl("aifire"))) << "a walking worker is not dismissed";
    // Rows stack from the top in row order; the panel's bottom stays 20 above the screen's.
    EXPECT_LT(RowControl("aiheader")->Layout.Offset.y, go->Layout.Offset.y);
    EXPECT_LT(go->Layout.Offset.y, RowControl("aistop")->Layout.Offset.y);
    UX::TControl* panel = layouts->panel.Form();
    EXPECT_FLOAT_EQ(panel->Layout.Offset.y + panel->Layout.Offset.height, 1200.0f - 20.0f);

    // Clicking its buttons runs the worker's commands at the next update.
    workers[1]->AppendPath(TVector(0, 0, 30, 1), 0, 0, 0.0f);
    Click(RowControl("aistop"));
    Click(RowControl("aipause"));
    AdminSystem.Update(0.016f);
    EXPECT_EQ(workers[1]->aPath.count, 0) << "stopped";
    EXPECT_EQ(workers[1]->paused, 1);
}

TEST_F(AdminLayoutTest, LocationButtonsStackAndMoveTheCameraAheadOfTheirPlaces)
{
    // Locations only in entries 0 and 3.
    TNode yard, market;
    TMatrix place = TMatrix::cIdentity;
    place.SetTranslation(TVector(100.0f, 0.0f, 50.0f, 1.0f));
    yard.SetWorldMatrix(place, TName());
    place.SetTranslation(TVector(-200.0f, 0.0f, 0.0f, 1.0f));
    market.SetWorldMatrix(place, TName());
    TGameSettings* settings = gGameLogicManager->aGameSettings.Add();
    memset(static_cast<void*>(settings), 0, sizeof(TGameSettings));
    settings->aLocationNode[0] = &yard;
    settings->aLocationNode[3] = &market;
    AdminSystem.Activate();
    UX::TControl* first = layouts->locations.Control(TUIAdministrationLocations::kFirstButton + 0);
    UX::TControl* fourth = layouts->locations.Control(TUIAdministrationLocations::kFirstButton + 3);
    EXPECT_TRUE(Shown(first));
    EXPECT_TRUE(Shown(fourth));
    EXPECT_FALSE(Shown(layouts->locations.Control(TUIAdministrationLocations::kFirstButton + 1)));
    EXPECT_FLOAT_EQ(fourth->Layout.Offset.y - first->Layout.Offset.y, 44.0f);

    // The camera keeps its turn (pitch 45, looking along -z) and has the market ahead at its height.
    TMatrix camera = TMatrix::cIdentity;
    camera.SetRow(2, TVector(0.0f, -0.7071f, -0.7071f, 0.0f));
    world.spectatorNode.SetWorldMatrix(camera, TName());
    Click(fourth);
    const TMatrix moved = world.CameraWorld();
    const TVector at = moved.GetTranslation();
    EXPECT_FLOAT_EQ(at.x, -200.0f);
    EXPECT_NEAR(at.z, 0.0f + AdminSystem.height * 0.7071f, 0.01f);
    EXPECT_FLOAT_EQ(moved.GetRow(2).z, -0.7071f);
    gGameLogicManager->aGameSettings.SetCount(0);
}

// The land commands' dialogs are the game screen's message dialog; their answers reach the plot.
TEST_F(AdminLayoutTest, RenamingAPlotTakesTheNameFromTheMessageDialog)
{
    TGameLand land;
    land.Flags = kLandOwned;
    land.Name.AssignText(u"North meadow");
    const float money = gGameLogicManager->status.money;
    gGameLogicManager->status.money = 5000.0f;
    const auto menuScreen = gUIMain.menuScreen;
    gUIMain.menuScreen = 0;  // in a game
    AdminSystem.Activate();
    AdminSystem.ShowLand(&land, 0);
    AdminSystem._RunCommand(TName("landrename"));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    auto* box = gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::u16string(box->GetText()), u"North meadow") << "pre-filled with the plot's name";
    EXPECT_EQ(box->maxLength, 16);
    EXPECT_EQ(box->caret, 12) << "the caret at the end";

    box->aText[0] = u'S';
    box->aText[1] = u'o';
    box->aText[2] = 0;
    box->textCount = 3;
    Answer(true);
    EXPECT_EQ(std::u16string(land.Name.GetText()), u"So");
    EXPECT_FLOAT_EQ(gGameLogicManager->status.money, 3500.0f);
    EXPECT_EQ(TextOf(RowControl("header")), "So") << "the panel shows the new name";
    land.Name.Release();
    gGameLogicManager->status.money = money;
    gUIMain.menuScreen = menuScreen;
}
