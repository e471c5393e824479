// The HUD windows on their built layouts (ui.data from the content build, bound to the interface
// object): the status window shows the money and the farm's grain storage, the machine-actions window
// lists the actions of the driven machine and passes a click on to the action, and "log.add 1" shows
// the chat window with its newest message line.

#include <memory>
#include <string>

#include "engine/system/command.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/status/status_fixture.h"
#include "farm/gamelogic/ui/ui.h"
#include "tools/contentc/content_fixture.h"
#include "ux/ux.manager.h"

namespace
{
class TRecordingChatServices : public TChatServices
{
public:
    int GetLocalPlayer() override { return 0; }
    void ShowSystemPointer(int show) override { pointer = show; }
    int pointer = -1;
};

class HudLayouts : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        SetMenuServices(&menuServices);
        SetStatusServices(&status);
        SetChatServices(&chat);
        UX::SetCanvas(&canvas);
        __CreateUI();
        const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
        gResourceManager->Associate(1, (data + "engine.data").c_str());
        ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), 0), 0);
        gUXManager->OnClusterLoad();
    }
    void TearDown() override
    {
        UX::SetCanvas(nullptr);
        SetChatServices(nullptr);
        SetStatusServices(nullptr);
        SetMenuServices(nullptr);
        UX::TForm::SetActiveForm(nullptr);
        ContentTest::TearDown();
    }
    static bool Shown(UX::TControl* control) { return control && (control->Flags & UX::kVisible); }
    static TName KeyOf(UX::TControl* control) { return static_cast<UX::TLabel*>(control)->text.key; }

    statustest::TRecordingMenuServices menuServices;
    statustest::TRecordingStatusServices status;
    TRecordingChatServices chat;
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
        items[i].pClass = i < 3 ? &wheat : &corn;
        storage.aItem.Add(&items[i]);
    }
    TNode grain, door;
    grain.SetName(TName("PlayerGrainStorage"));
    door.SetName(TName("StorageDoor"));
    grain.AttachChild(&door, 1);
    door.AddObject(&storage);
    status.nodes = {{TName("PlayerGrainStorage"), &grain}};

    TStatusInfoWindow& window = gUI->statusInfoWindow;
    ASSERT_FALSE(window.IsVisible());
    ShowStatusInfoWindow(1);
    ASSERT_TRUE(window.IsVisible());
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
    nextDay->ClickEvent.Fire(nextDay, nullptr);
    ASSERT_EQ(status.calls, std::vector<std::string>{"next day"});
    EXPECT_EQ(KeyOf(window.Control(TStatusInfoWindow::kDate)), TName("14.12."));

    ShowStatusInfoWindow(0);
    EXPECT_FALSE(Shown(window.Form()) && !(window.Form()->Flags & UX::kHiding));
}

TEST_F(HudLayouts, MachineActionsWindowListsTheActionsOfTheDrivenMachine)
{
    TGameLogicManager* g = gGameLogicManager;
    TGameVehicle* lynx = new (g->aGameVehicle.Add()) TGameVehicle();
    TNode root;
    root.SetName(TName("Lynx"));
    root.AddObject(&lynx->node);
    TInputAction lampKey, loaderDown, loaderUp;
    TMachineAction lamp, loader;
    lamp.name = TName("WorkLamp");
    lamp.controlMode = 0;  // a toggle
    loader.name = TName("FrontLoader");
    loader.controlMode = 1;  // a pair
    for (TMachineAction* a : {&lamp, &loader})
    {
        a->flags = kActionOptionEnabled;
        a->pActionOwner = &lynx->info;
        lynx->aMachineAction.Add(a);
    }
    lamp.aInputAction[0] = &lampKey;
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
    EXPECT_EQ(loader.State, sWaitingForOn);
    EXPECT_EQ(loader.waitkey, 2);
    ShowMachineActionsWindow(0);
    g->pVehicle = nullptr;
    root.DeleteObject(&lynx->node);
    g->aGameVehicle.DeleteAndFree();
}

TEST_F(HudLayouts, LogAddShowsTheChatWindowWithItsNewestLine)
{
    TChatWindow& window = gUI->chatWindow;
    AddChatMessage(kChatSystemSender, u"Welcome to the farm");
    ASSERT_FALSE(Shown(window.Form()));

    gCommandManager->ExecuteLine("log.add 1");
    ASSERT_TRUE(Shown(window.Form()));
    EXPECT_EQ(chat.pointer, 1);
    UX::TMessageDisplay* display = window.Display();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->linesInUse, 1);
    auto* line = static_cast<UX::TMessageInfo*>(display->lChild.pFirst);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(Shown(line));
    EXPECT_EQ(std::u16string(line->text.GetData()), u"Welcome to the farm");
    EXPECT_EQ(line->sender, kChatSystemSender);

    gCommandManager->ExecuteLine("log.add 0");
    EXPECT_FALSE(Shown(window.Form()));
    EXPECT_EQ(chat.pointer, 0);
}
