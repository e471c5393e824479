// The status window: showing and hiding with the cursor rules, the labels, the next-day button, the
// storage groups with their collecting and counting rules, the product grid and the pointer icon.

#include <algorithm>

#include "engine/system/log_capture.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/numbertext.h"
#include "status_fixture.h"

using namespace statustest;

namespace
{
// Drives the status window through its public functions and checks what reaches the controls, the
// recorded service calls and the recording canvas. The storage tests follow one path: storages are
// collected from named nodes, trade settings or placed buildings into a group's grid, which keeps
// one entry per product class and later refreshes the counts. Some tests call Collect and
// UpdateCounts on a grid directly to isolate a rule. Showing starts that path for the whole
// window, so a test sets up its nodes and storages before it shows the window.
TEST_F(StatusTest, ShowingBuildsTheListTakesTheCursorAndWritesTheLabels)
{
    ShowStatusInfoWindow(1);
    EXPECT_TRUE(IsStatusInfoWindowVisible());
    EXPECT_TRUE(window->Control(TStatusInfoWindow::kDecoration1)->IsShown());
    // Comparing the whole list checks that showing made exactly one menu call, not just that the
    // cursor was requested.
    EXPECT_EQ(menuServices.calls, std::vector<std::string>{"cursor 1"});
    EXPECT_EQ(KeyOf(window->Control(TStatusInfoWindow::kClock)), TName("10:05"));
    EXPECT_EQ(KeyOf(window->Control(TStatusInfoWindow::kDate)), TName("13.12."));
    EXPECT_EQ(KeyOf(window->Control(TStatusInfoWindow::kYear)), TName("2013"));
    EXPECT_EQ(KeyOf(window->Control(TStatusInfoWindow::kMoney)), TName("1,234,567\x80")) << "truncated money";

    ShowStatusInfoWindow(1);
    EXPECT_EQ(menuServices.calls.size(), 1u) << "the same state again does nothing";
    ShowStatusInfoWindow(0);
    // The window is still in its hide transition after the call, so the transition has to run out
    // before visibility is checked.
    Settle();
    EXPECT_FALSE(IsStatusInfoWindowVisible()) << "hidden through its transition";
    EXPECT_EQ(menuServices.calls.back(), "cursor 0");
}

TEST_F(StatusTest, ShowAndHideRules)
{
    // Mode 0 does not show the window at all. Modes 1 and 2 show it unless something is being
    // placed.
    struct
    {
        int mode, placing;
        bool shown;
    } shows[] = {{0, 0, false}, {1, 1, false}, {2, 1, false}, {1, 0, true}, {2, 0, true}};
    for (const auto& c : shows)
    {
        services.mode = c.mode;
        services.placing = c.placing;
        ShowStatusInfoWindow(1);
        EXPECT_EQ(IsStatusInfoWindowVisible(), c.shown) << c.mode << " " << c.placing;
        // Each case starts from a hidden window; otherwise a case that must not show it would see
        // the previous one's result.
        ShowStatusInfoWindow(0);
        Settle();
    }
    // Hiding in the showroom or under the menu layer leaves the cursor as it is.
    services.mode = 1;
    services.showroom = 1;
    // The last table case left placing at 0, so in mode 1 the window does appear, even with the
    // showroom flag set.
    ShowStatusInfoWindow(1);
    // Drops the calls made by showing, so that the check below sees those made by hiding.
    menuServices.calls.clear();
    ShowStatusInfoWindow(0);
    Settle();
    EXPECT_FALSE(IsStatusInfoWindowVisible());
    EXPECT_TRUE(menuServices.calls.empty());
}

TEST_F(StatusTest, NextDayRunsLocallyOrAsksTheServer)
{
    ShowStatusInfoWindow(1);
    // The handler is fired without a sender, so it must not depend on one.
    window->Control(TStatusInfoWindow::kNextDay)->ClickEvent.Fire(nullptr, nullptr);
    EXPECT_EQ(services.calls, std::vector<std::string>{"next day"});
    EXPECT_EQ(KeyOf(window->Control(TStatusInfoWindow::kDate)), TName("14.12."));

    services.calls.clear();
    // On a client the click becomes a request to the server. The date keeps the 14th from the
    // local click above, and the whole call list shows that no local "next day" was run.
    services.client = 1;
    window->Control(TStatusInfoWindow::kNextDay)->ClickEvent.Fire(nullptr, nullptr);
    EXPECT_EQ(services.calls, std::vector<std::string>{"server 0 -1 -1"});
    EXPECT_EQ(KeyOf(window->Control(TStatusInfoWindow::kDate)), TName("14.12.")) << "nothing changes locally";
}

// The barn's tree is a (grain) with a1 (sack) below it, then b (sack). That gives one grain and
// two sacks; the grain in top's child storage would make it two if children were counted.
TEST_F(StatusTest, NamedNodesGroupTheirSubtreesStoragesDepthFirst)
{
    TTradeItemClass* grain = Class("grain");
    TTradeItemClass* sack = Class("sack");
    TTradeStorage* top = Storage();
    TTradeStorage* inner = Storage();
    TTradeStorage* second = Storage();
    TTradeStorage* child = Storage();
    top->aStorage.Add(child);  // a storage's children are not counted for named nodes
    Item(grain, top);
    Item(sack, inner);
    Item(sack, second);
    Item(grain, child);
    TNode* barn = Node("PlayerBarn");
    TNode* a = Node("a", barn, top);
    Node("a1", a, inner);
    Node("b", barn, second);
    TNode* market = Node("PlayerMarket");
    Node("empty", market, Storage());
    // The barn is listed first on purpose: the order of the groups comes from the window and not
    // from this list.
    services.nodes = {{TName("PlayerBarn"), barn}, {TName("PlayerMarket"), market}};

    ShowStatusInfoWindow(1);
    EXPECT_EQ(Title(0), TName("PlayerMarket")) << "the market comes before the barn";
    // A group without products keeps its place and title and is just not visible, so the barn is
    // still group 1.
    EXPECT_FALSE(GroupShown(0)) << "a group whose storages hold nothing is hidden";
    EXPECT_EQ(Title(1), TName("PlayerBarn"));
    EXPECT_TRUE(GroupShown(1));
    UX::TStorageButton* grid = Grid(1);
    ASSERT_EQ(grid->aClass.GetCount(), 2);
    EXPECT_EQ(grid->aClass.FindValue(grain)->count, 1);
    EXPECT_EQ(grid->aClass.FindValue(sack)->count, 2);
    // Depth first order reaches a1 below a before b, so inner is the first storage with a sack.
    EXPECT_EQ(grid->aClass.FindValue(sack)->pStorage, inner) << "the first storage of the class is remembered";
    for (int i = 2; i < TStatusInfoWindow::kGroups; ++i)
        EXPECT_FALSE(GroupShown(i)) << i;
    // The scroll panel's content height has to follow the stacker, whose height depends on which
    // groups are shown.
    EXPECT_EQ(panel->contentHeight, stacker->Layout.Offset.height);
}

TEST_F(StatusTest, TradeSettingsGroupsIncludeChildrenAndSkipMissingStorages)
{
    TTradeItemClass* pig = Class("pig");
    TTradeItemClass* feed = Class("feed");
    TTradeItemClass* milk = Class("milk");
    TTradeSettings settings;
    settings.pPigStorage = Storage();
    Item(pig, settings.pPigStorage);
    // An amount based storage holds no items: its adopted class and its amount stand in for them.
    // Here 42.9 is shown as 42.
    settings.pPigFoodStorage = Storage(kStorageAmountBased);
    settings.pPigFoodStorage->pAdoptedClass = feed;
    settings.pPigFoodStorage->amount = 42.9f;
    TTradeStorage* pen = Storage();
    // The pen hangs below the pig storage as a child, so the pig count is 1 + 1 = 2. Unlike named
    // nodes, the groups from the trade settings include children.
    settings.pPigStorage->aStorage.Add(pen);
    Item(pig, pen);
    // No cow storage: the stable's added storages must not join the pig pen.
    settings.pCowMilkStorage = Storage(kStorageAmountBased);
    settings.pCowMilkStorage->pAdoptedClass = milk;
    settings.pCowMilkStorage->amount = 5;
    TTradeStorage* pasture1 = Storage();
    TTradeStorage* pasture2 = Storage();
    Item(pig, pasture1);
    Item(pig, pasture2);
    // Both pastures feed a single group, so their pigs add up to 2 under one title.
    settings.aPastureStorage.Add(pasture1);
    settings.aPastureStorage.Add(pasture2);
    services.settings = &settings;

    ShowStatusInfoWindow(1);
    EXPECT_EQ(Title(0), TName("PlayerPigPen"));
    UX::TStorageButton* pens = Grid(0);
    ASSERT_EQ(pens->aClass.GetCount(), 2);
    EXPECT_EQ(pens->aClass.FindValue(pig)->count, 2) << "the pen's child storage is counted";
    EXPECT_EQ(pens->aClass.FindValue(feed)->count, 42) << "an adopted amount, truncated";
    // Milk has a storage with an amount, yet without a cow storage it must not end up in the group
    // before it.
    EXPECT_EQ(pens->aClass.FindValue(milk), nullptr);
    EXPECT_EQ(Title(1), TName("PlayerPasture"));
    EXPECT_EQ(Grid(1)->aClass.FindValue(pig)->count, 2);
    EXPECT_FALSE(GroupShown(2));
}

TEST_F(StatusTest, PlacedBuildingsAndTheLimitOf32Groups)
{
    TTradeItemClass* hay = Class("hay");
    services.placed.clear();
    // There are 40 buildings for 32 groups, so the last eight find no group and must be left out
    // without writing past the end.
    for (int i = 0; i < 40; ++i)
    {
        TTradeStorage* storage = Storage();
        Item(hay, storage);
        TNode* prop = Node("prop");
        // The storage sits one level below the prop's node, so it is found only if the subtree is
        // walked.
        Node("inside", prop, storage);
        services.placed.push_back({TName(i == 0 ? "Shed" : "Other"), prop});
    }
    ShowStatusInfoWindow(1);
    EXPECT_EQ(Title(0), TName("Shed"));
    for (int i = 0; i < TStatusInfoWindow::kGroups; ++i)
        EXPECT_TRUE(GroupShown(i)) << i;
}

TEST_F(StatusTest, CollectingRulesByFlagAndType)
{
    TTradeItemClass* grain = Class("grain");
    TTradeItemClass* egg = Class("egg");
    UX::TStorageButton* grid = Grid(0);

    // With this flag the adopted class and its 900 are ignored and the items count, so the grid
    // shows one egg and no grain.
    TTradeStorage* perClass = Storage(kStorageAmountBased);  // an adopted class with flag 0x4 counts items
    perClass->pAdoptedClass = grain;
    perClass->flags = kStoragePerClass;
    perClass->amount = 900;
    Item(egg, perClass);
    grid->Collect(perClass, 0);
    EXPECT_EQ(grid->aClass.FindValue(egg)->count, 1);
    EXPECT_EQ(grid->aClass.FindValue(grain), nullptr);

    // Collect adds to what the grid already holds, so it is cleared before the next rule is tried.
    grid->Clear();
    // The amount 12.7 becomes 12 and goes to egg, the class of the first item. The grain behind it
    // gets no entry at all.
    TTradeStorage* counted = Storage();  // counted: the first item's class takes the amount
    counted->flags = kStorageCounted;
    counted->amount = 12.7f;
    Item(egg, counted);
    Item(grain, counted);
    grid->Collect(counted, 0);
    ASSERT_EQ(grid->aClass.GetCount(), 1);
    EXPECT_EQ(grid->aClass.FindValue(egg)->count, 12);

    grid->Clear();
    // Without an item there is no class to give the amount to, so nothing is entered although the
    // amount is 3.
    TTradeStorage* emptyCounted = Storage();
    emptyCounted->flags = kStorageCounted;
    emptyCounted->amount = 3;
    grid->Collect(emptyCounted, 0);
    EXPECT_EQ(grid->aClass.GetCount(), 0);
}

TEST_F(StatusTest, CountsFollowTheirStoragesByKindAndFlag)
{
    TTradeItemClass* grain = Class("grain");
    TTradeItemClass* egg = Class("egg");
    UX::TStorageButton* grid = Grid(0);
    // Group and grid are shown first, because UpdateCounts skips a grid that is hidden.
    window->Group(0)->Show(2);
    grid->Show(2);

    // Each storage holds two eggs, one grain and an amount of 7.5. The expected number thus tells
    // which rule ran: 2 for the eggs, 3 for all items, 7 for the truncated amount.
    struct
    {
        int kind;
        uint32_t flags;
        int acceptsClasses;
        int expected;
    } cases[] = {
        {kKindCounted, 0, 1, 2},      // items of the class
        {kKindCounted, 0, 0, 3},      // all its items
        {0, kStoragePipeTarget, 0, 7},  // the amount
        {0, kStorageCounted, 0, 7},     // the amount
        {0, 0, 0, 2},                 // items of the class
    };
    for (const auto& c : cases)
    {
        TTradeStorage* storage = Storage();
        Item(egg, storage);
        Item(egg, storage);
        Item(grain, storage);
        grid->Clear();
        // Collected while the storage is still a plain one, so the egg entry exists in each case.
        // Kind, flags and amount are changed afterwards, and UpdateCounts alone has to apply the
        // new rule.
        grid->Collect(storage, 0);
        storage->kind = c.kind;
        storage->flags = c.flags;
        storage->amount = 7.5f;
        if (c.acceptsClasses)
            storage->aClass.Add(egg);
        grid->UpdateCounts();
        EXPECT_EQ(grid->aClass.FindValue(egg)->count, c.expected) << c.kind << " " << c.flags;
    }
    grid->Hide(1);
    // A value that no count can give. The last storage would yield 2, so -1 surviving proves that
    // nothing was recounted.
    grid->aClass.FindValue(egg)->count = -1;
    grid->UpdateCounts();
    EXPECT_EQ(grid->aClass.FindValue(egg)->count, -1) << "a hidden grid is not updated";
}

// Three classes fill two rows of 40 units, hence the height of 80. The width stays 220 for both
// columns.
TEST_F(StatusTest, TheGridIsTwoColumnsOf40UnitRows)
{
    TTexture* background = Texture("ui.submenu.tradeitem.background.FD13", 100, 36);
    services.textures = {background};
    TTradeStorage* storage = Storage();
    std::vector<TTradeItemClass*> made;
    for (const char* name : {"a", "b", "c"})
    {
        made.push_back(Class(name));
        made.back()->aIcon[0] = Texture(name, 16, 16);
        Item(made.back(), storage);
    }
    UX::TStorageButton* grid = Grid(0);
    grid->Collect(storage, 0);
    EXPECT_EQ(grid->Layout.Offset.width, 220);
    EXPECT_EQ(grid->Layout.Offset.height, 80);

    // The frame rectangle is set by hand, so the drawing positions can be checked without a layout
    // pass.
    grid->FrameRect = UX::TRect{100, 200, 220, 80};
    canvas.calls.clear();
    grid->RenderContent();
    std::vector<uxtest::TCall> images, texts;
    for (const auto& call : canvas.calls)
        (call.kind == "text" ? texts : images).push_back(call);
    // Each of the three entries draws a background and then its icon, so entry n has images 2n and
    // 2n + 1.
    ASSERT_EQ(images.size(), 6u);
    // Entry 2 (key order) starts the second row in the left column.
    EXPECT_EQ(images[0].rect[0], 102);
    EXPECT_EQ(images[0].rect[1], 208);
    EXPECT_EQ(images[2].rect[0], 210);
    EXPECT_EQ(images[2].rect[1], 208);
    EXPECT_EQ(images[4].rect[0], 102);
    EXPECT_EQ(images[4].rect[1], 248);
    EXPECT_EQ(images[5].rect[0], 106) << "the icon 4 right and 2 down";
    EXPECT_EQ(images[5].rect[1], 250);
}

TEST_F(StatusTest, AGroupBeyond64ClassesLeavesTheRestOut)
{
    TTradeStorage* storage = Storage();
    // All 65 classes carry the same name but are separate objects. They still fill 64 entries, so
    // entries are told apart by class and not by name.
    for (int i = 0; i < 65; ++i)
        Item(Class("c"), storage);
    TLogCapture log;
    Grid(0)->Collect(storage, 0);
    // The second pass meets the full grid again, which shows that the message is not repeated and
    // the count stays at 64.
    Grid(0)->Collect(storage, 0);
    EXPECT_EQ(log.Count("product classes in one group"), 1) << "logged once";
    EXPECT_EQ(Grid(0)->aClass.GetCount(), 64);
    // 64 entries in two columns make 32 rows.
    EXPECT_EQ(Grid(0)->Layout.Offset.height, 32 * 40);
}

TEST_F(StatusTest, FrameUpdateRefreshesCountsAndLabelsOnlyWhileShown)
{
    TTradeItemClass* grain = Class("grain");
    TTradeStorage* storage = Storage();
    Item(grain, storage);
    TNode* cellar = Node("PlayerCellar", nullptr, storage);
    services.nodes = {{TName("PlayerCellar"), cellar}};
    // An update before the window is shown must leave the clock label without a key.
    UpdateStatusInfoWindow();
    EXPECT_FALSE(KeyOf(window->Control(TStatusInfoWindow::kClock)).value) << "hidden: nothing";
    ShowStatusInfoWindow(1);
    screen->UpdateLayout(1);
    // Added after the list was built, so a count of 2 can come only from the frame update.
    Item(grain, storage);
    // 61 minutes after midnight is 01:01, with both parts padded to two digits.
    services.minuteOfDay = 61;
    UpdateStatusInfoWindow();
    EXPECT_EQ(Grid(0)->aClass.FindValue(grain)->count, 2);
    EXPECT_EQ(KeyOf(window->Control(TStatusInfoWindow::kClock)), TName("01:01"));
}

TEST_F(StatusTest, PointerIconOnlyWithTheToggleOnFoot)
{
    // The icon is 64 wide on a 1920 by 1200 screen, so centred it spans 960 - 32 = 928 on the left
    // to 600 + 32 = 632 at the bottom.
    TTexture* hand = Texture("hand", 64, 64);
    services.pointer[3] = hand;
    TPointerIcon icon;
    icon.Set(3);
    EXPECT_EQ(icon.pIcon, hand);
    // The first case meets all conditions, and each of the others breaks just one of them: the
    // toggle, the mode or the showroom.
    struct
    {
        int toggle, mode, showroom;
        bool drawn;
    } cases[] = {{1, 1, 0, true}, {0, 1, 0, false}, {1, 2, 0, false}, {1, 1, 1, false}};
    for (const auto& c : cases)
    {
        services.iconToggle = c.toggle;
        services.mode = c.mode;
        services.showroom = c.showroom;
        canvas.calls.clear();
        DrawPointerIcon(icon);
        ASSERT_EQ(canvas.calls.size(), c.drawn ? 1u : 0u);
        if (c.drawn)
        {
            EXPECT_EQ(canvas.calls[0].rect[0], 928);
            EXPECT_EQ(canvas.calls[0].rect[3], 632);
        }
    }
    icon.Reset();
    EXPECT_EQ(icon.kind, 0);
    EXPECT_EQ(icon.pIcon, nullptr);
    services.hasSettings = 0;
    // Reset has cleared the icon, so one is put back by hand. Set then has something to keep, and
    // the test can see that the kind changes to 3 while the icon does not.
    icon.pIcon = hand;
    icon.Set(3);
    EXPECT_EQ(icon.kind, 3);
    EXPECT_EQ(icon.pIcon, hand) << "without level settings the icon stays";
}

// The game frame's pointer icon: the carrying on foot pointing at an item picks the level settings'
// icon of that kind, drawn centred on the screen at its pixel width.
TEST_F(StatusTest, ThePointerIconOfAnItemInReachIsFoundAndDrawnCentred)
{
    TTexture* crosshair = Texture("pointer_crosshair", 32, 32);
    TTexture* hand = Texture("pointer_item", 64, 64);
    TGameSettings* settings = gGameLogicManager->aGameSettings.Add();
    settings->aPointerTexture[0] = crosshair;
    settings->aPointerTexture[kPointerLook] = hand;

    // Left and bottom follow from the icon's size around the centre at 960, 600: 32 wide gives 944
    // and 616, 64 wide gives 928 and 632. The last kind has no texture in the settings, so its
    // image is null.
    const struct
    {
        int kind;
        TTexture* icon;
        float left, bottom;
    } cases[] = {{0, crosshair, 944, 616}, {kPointerLook, hand, 928, 632}, {kPointerCarry, nullptr, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        gTradeCarrySeam->SetPointerIcon(c.kind);
        EXPECT_EQ(gGameLogicManager->crosshairFlag, c.kind);
        EXPECT_EQ(gGameLogicManager->crosshairImage, c.icon);
        canvas.calls.clear();
        // A kind without a texture leaves a null image, which is not passed on for drawing, so the
        // canvas must stay empty.
        if (gGameLogicManager->crosshairImage)
            DrawImageCentredOnScreen(gGameLogicManager->crosshairImage);
        ASSERT_EQ(canvas.calls.size(), c.icon ? 1u : 0u);
        if (c.icon)
        {
            EXPECT_EQ(canvas.calls[0].rect[0], c.left);
            EXPECT_EQ(canvas.calls[0].rect[3], c.bottom);
        }
    }
    // Puts the hand in place while the settings still exist. Once they are deleted, asking for
    // kind 0 can no longer look up the crosshair, so the hand remains.
    gTradeCarrySeam->SetPointerIcon(kPointerLook);
    gGameLogicManager->aGameSettings.DeleteAndFree();
    gGameLogicManager->SetPointerIcon(0);
    EXPECT_EQ(gGameLogicManager->crosshairImage, hand) << "without level settings the image stays";
    // The manager is global, so it must not keep a pointer to this test's texture.
    gGameLogicManager->crosshairImage = nullptr;
}
}  // namespace
