// The HUD windows on their built layouts (ui.data from the content build, bound to the interface
// object): the status window shows the money and the farm's grain storage, the machine-actions window
// lists the actions of the driven machine and passes a click on to the action, and "log.add 1" shows
// the chat window with its newest message line.

#include <memory>
#include <new>
#include <string>

#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/movies/video_player_scope.h"
#include "farm/gamelogic/status/status_fixture.h"
#include "farm/gamelogic/ui/ui.h"
#include "tools/contentc/content_fixture.h"
#include "ux/ux.manager.h"

namespace
{
// The system's mouse pointer: the device's setting.
int SystemPointer() { return gCommandManager->FindVariable(TName("device.cursor.show"))->GetValue().GetInt(); }

// The interface's movie controls play through the real video player.
class HudLayouts : private TVideoPlayerScope, public ContentTest
{
protected:
    // The base fixture goes up first and, in TearDown, down last, so everything set up here lives
    // inside it. The canvas is handed over before the interface is created, and the layouts are
    // loaded before OnClusterLoad runs.
    void SetUp() override
    {
        ContentTest::SetUp();
        UX::SetCanvas(&canvas);
        __CreateUI();
        const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
        gResourceManager->Associate(1, (data + "engine.data").c_str());
        ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), 0), 0);
        gUXManager->OnClusterLoad();
        // After the repository load, the player on foot on the 13th of December 2013 at 10:05, with 1,234,567.9.
        game = gGameLogicManager;
        // The array element is given by address and the player is constructed in place there.
        // pPlayer then points into the array, so the count must not change while pPlayer is in
        // use.
        game->aFPPlayer.SetCount(1);
        ::new (static_cast<void*>(game->aFPPlayer[0])) TFPPlayer();
        game->pPlayer = game->aFPPlayer[0];
        game->status.calendarYear = 2013;
        game->status.calendarMonth = 12;
        game->status.calendarDay = 13;
        // The time of day counts in minutes: 605 = 10 * 60 + 5, which the clock label shows as
        // 10:05.
        game->status.gametime = 605.0f;
        game->status.money = 1234567.9f;
    }
    // pPlayer is cleared before the array is emptied so that it never points at a removed element.
    // The canvas is a member of this fixture, so the UX side has to let go of it before the
    // fixture is destroyed.
    void TearDown() override
    {
        UX::SetCanvas(nullptr);
        game->pPlayer = nullptr;
        game->aFPPlayer.SetCount(0);
        UX::TForm::SetActiveForm(nullptr);
        ContentTest::TearDown();
    }
    // A null control counts as not shown. EXPECT_FALSE(Shown(...)) therefore also passes for a
    // control that does not exist, and only the control's own flag is read, not its parents'.
    static bool Shown(UX::TControl* control) { return control && (control->Flags & UX::kVisible); }
    // The cast is unchecked: pass only a control that exists and is a label.
    static TName KeyOf(UX::TControl* control) { return static_cast<UX::TLabel*>(control)->text.key; }

    TGameLogicManager* game = nullptr;
    uxtest::TRecordingCanvas canvas;
};
}  // namespace

TEST_F(HudLayouts, StatusWindowShowsTheMoneyAndTheFarmsGrainStorage)
{
    // The demo farm's store: the storage at the yard's door below the grain storage node.
    TTradeItemClass wheat, corn;
    wheat.Name = TName("plantproduct.grain.wheat");
    corn.Name = TName("plantproduct.grain.corn");
    TTradeStorage storage;
    storage.StorageType = kStorageItemBased;
    TTradeItem items[4];
    for (int i = 0; i < 4; ++i)
    {
        // Items 0 to 2 are wheat and item 3 is corn, so the four items must come out as two
        // classes with counts 3 and 1.
        items[i].pClass = i < 3 ? &wheat : &corn;
        storage.aItem.Add(&items[i]);
    }
    TNode* grain = gNodeManager->CreateNode(TName("PlayerGrainStorage"));
    TNode door;
    door.SetName(TName("StorageDoor"));
    grain->AttachChild(&door, 1);
    door.AddObject(&storage);

    TStatusInfoWindow& window = gUI->statusInfoWindow;
    ASSERT_FALSE(window.IsVisible());
    ShowStatusInfoWindow(1);
    ASSERT_TRUE(window.IsVisible());
    // The fraction is dropped, not rounded: 1234567.9 would round to 1,234,568.
    EXPECT_EQ(KeyOf(window.Control(TStatusInfoWindow::kMoney)), TName("1,234,567\x80"));
    EXPECT_EQ(KeyOf(window.Control(TStatusInfoWindow::kClock)), TName("10:05"));
    EXPECT_EQ(KeyOf(window.Control(TStatusInfoWindow::kDate)), TName("13.12."));

    UX::TStorageInfo* group = window.Group(0);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(Shown(group));
    EXPECT_EQ(group->btnTitle->text.key, TName("PlayerGrainStorage"));
    UX::TStorageButton* grid = TStatusInfoWindow::ButtonOf(group);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->aClass.GetCount(), 2);
    int wheatCount = 0;
    // The entry is looked up by its class, so the test does not depend on the order in which the
    // grid lists the classes.
    for (int i = 0; i < grid->aClass.GetCount(); ++i)
        if (grid->aClass[i].key == &wheat)
            wheatCount = grid->aClass[i].value.count;
    EXPECT_EQ(wheatCount, 3);
    EXPECT_FLOAT_EQ(grid->Layout.Offset.width, 220.0f);
    EXPECT_FLOAT_EQ(grid->Layout.Offset.height, 40.0f);
    for (int i = 1; i < TStatusInfoWindow::kGroups; ++i)
        EXPECT_FALSE(Shown(window.Group(i))) << "group " << i;

    // The built next-day button ends the day.
    UX::TControl* nextDay = window.Control(TStatusInfoWindow::kNextDay);
    // The day is read just before the click and compared relatively, so the calendar date set in
    // SetUp plays no part.
    const int32_t day = game->status.gametimeday;
    nextDay->ClickEvent.Fire(nextDay, nullptr);
    EXPECT_EQ(game->status.gametimeday, day + 1);

    ShowStatusInfoWindow(0);
    // A form that is still visible but already has kHiding set counts as closed. The check fails
    // only if the form is visible and not on its way out.
    EXPECT_FALSE(Shown(window.Form()) && !(window.Form()->Flags & UX::kHiding));
    // The storage and the door are locals of this test, so both are taken out of the node tree
    // before they go out of scope. The parent node is not destroyed here; the rename takes its
    // name away, so a later search by name does not meet it.
    door.DeleteObject(&storage);
    door.DetachFromParent();
    grain->name = TName("released");
}

TEST_F(HudLayouts, MachineActionsWindowListsTheActionsOfTheDrivenMachine)
{
    TGameLogicManager* g = gGameLogicManager;
    TGameVehicle* lynx = new (g->aGameVehicle.Add()) TGameVehicle();
    TNode root;
    root.SetName(TName("Lynx"));
    // The machine takes its name from the node its own node hangs on: "Lynx" becomes the title key
    // "locaLynx". The actions get the same prefix, as in "locaWorkLamp".
    root.AddObject(&lynx->node);
    TInputAction lampKey, loaderDown, loaderUp;
    TMachineAction lamp, loader;
    lamp.name = TName("WorkLamp");
    lamp.controlMode = 0;  // a toggle
    loader.name = TName("FrontLoader");
    loader.controlMode = 1;  // a pair
    for (TMachineAction* a : {&lamp, &loader})
    {
        // The flag is what gets the action listed; an action with flags of 0 has no entry unless
        // machineactions.debug is set.
        a->flags = kActionOptionEnabled;
        a->pActionOwner = &lynx->info;
        lynx->aMachineAction.Add(a);
    }
    lamp.aInputAction[0] = &lampKey;
    // Index 0 of a pair is the lowering input and index 1 the raising one, the same order as the
    // entry's buttons 0 and 1 below.
    loader.aInputAction[0] = &loaderDown;
    loader.aInputAction[1] = &loaderUp;
    g->pVehicle = reinterpret_cast<decltype(g->pVehicle)>(lynx);

    TMachineActionsWindow& window = gUI->machineActionsWindow;
    ShowMachineActionsWindow(1);
    ASSERT_TRUE(window.IsVisible());
    UX::TMachineActions* group = window.Group(0);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(Shown(group));
    EXPECT_EQ(group->btnTitle->text.key, TName("locaLynx"));
    EXPECT_FALSE(Shown(window.Group(1)));

    UX::TMachineButton* lampEntry = TMachineActionsWindow::ButtonOf(group, 0);
    UX::TMachineButton* loaderEntry = TMachineActionsWindow::ButtonOf(group, 1);
    ASSERT_NE(lampEntry, nullptr);
    ASSERT_NE(loaderEntry, nullptr);
    EXPECT_EQ(lampEntry->text.key, TName("locaWorkLamp"));
    EXPECT_EQ(loaderEntry->text.key, TName("locaFrontLoader"));
    EXPECT_TRUE(Shown(lampEntry->aButton[5])) << "the face of a toggle that is off";
    EXPECT_FALSE(Shown(lampEntry->aButton[4]));
    EXPECT_TRUE(Shown(loaderEntry->aButton[0]) && Shown(loaderEntry->aButton[1]));
    EXPECT_FALSE(Shown(TMachineActionsWindow::ButtonOf(group, 2)));

    // A click on the built raise button asks the action to switch on (source 2).
    UX::TButton* raise = loaderEntry->aButton[1];
    raise->ClickEvent.Fire(raise, nullptr);
    // The click only files a request: the action is left waiting to go on, and waitkey keeps the
    // source that asked for it.
    EXPECT_EQ(loader.State, sWaitingForOn);
    EXPECT_EQ(loader.waitkey, 2);
    ShowMachineActionsWindow(0);
    // The order matters: the game lets go of the vehicle and the local root node lets go of the
    // vehicle's node before the array destroys the vehicle.
    g->pVehicle = nullptr;
    root.DeleteObject(&lynx->node);
    g->aGameVehicle.DeleteAndFree();
}

TEST_F(HudLayouts, LogAddShowsTheChatWindowWithItsNewestLine)
{
    TChatWindow& window = gUI->chatWindow;
    // The message arrives while the window is hidden. It must not open the window, yet it must be
    // kept, since the command below is expected to show it.
    AddChatMessage(kChatSystemSender, u"Welcome to the farm");
    ASSERT_FALSE(Shown(window.Form()));

    gCommandManager->ExecuteLine("log.add 1");
    ASSERT_TRUE(Shown(window.Form()));
    EXPECT_EQ(SystemPointer(), 1);
    UX::TMessageDisplay* display = window.Display();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->linesInUse, 1);
    auto* line = static_cast<UX::TMessageInfo*>(display->lChild.pFirst);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(Shown(line));
    EXPECT_EQ(std::u16string(line->text.GetData()), u"Welcome to the farm");
    EXPECT_EQ(line->sender, kChatSystemSender);

    gCommandManager->ExecuteLine("log.add 0");
    // Unlike the status window's check, this one makes no allowance for a hiding phase: the form
    // has to lose its visible flag within the command.
    EXPECT_FALSE(Shown(window.Form()));
    EXPECT_EQ(SystemPointer(), 0);
}
