// The trade interactions on the circular world menu and the message dialog: a pressed point opens
// the market's menu, the ring's choices buy, the pipe menu's items follow the entries' enabled
// flags, and the item transfer dialog moves the items when the player confirms.
#include "farm/gamelogic/economy/trade_menu_fixture.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/ui/trade_menu_stage.h"

namespace
{
// The fixture presses menu points without a real scene: it empties the storages, stocks the market
// with corn and registers the trade menu handlers. Press feeds a point through
// UpdateCircularMenus, which fills gCircularMenuPoint and sets the open handler; Under then finds
// items for gUICircularMenu.Choose, and the tests check the storages, the money or the message
// dialog. The menu, the dialog and the transfer request are globals, so TearDown has to reset what
// a test left in them.
class TradeCircularMenuTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        stage.Begin();
        // Storages are reached through a global list, so amounts from elsewhere must not count in
        // a test's sums.
        for (int i = 0; i < __StorageCount(); ++i)
            __StorageAt(i)->Clear();
        corn = Class("plantproduct.grain.corn");
        market = Storage("Bin");
        trailer = Storage("Wholesale");
        // A failed assertion here skips the test body, but TearDown still runs and must cope with
        // a half-finished setup.
        ASSERT_TRUE(corn && market && trailer);
        __PrepareMarket(corn, market, trailer);
        // Set after __PrepareMarket, so each test starts from exactly 100: buying 20 must leave
        // 80.
        market->amount = 100.0f;
        RegisterInteractionMenus();
    }
    void TearDown() override
    {
        // The pipe is a member of the fixture and dies with it, so what Link switched on is
        // switched off here, before its node is cleared.
        if (linked)
            pipe.OnVisibilityChanged(0);
        pipe.pNode = nullptr;
        gItemTransfer = TItemTransferRequest{};
        // The queue is emptied before the open message is cancelled, so that no queued one is left
        // to follow it.
        gUIMain.messageDialog.ClearQueue();
        if (gUIMain.messageDialog.IsOpen())
            gUIMain.messageDialog.OnCancel(nullptr, nullptr);
        stage.End();
        TradeTest::TearDown();
    }
    // Presses the point of an object.
    void Press(void* object)
    {
        // The point lasts only for this call; tests read the outcome from gCircularMenuPoint and
        // gTradeCircularMenu.
        TCircularMenu point;
        point.pObject = object;
        point.flags = kCircularPointPointed;
        TCircularMenu* points[] = {&point};
        UpdateCircularMenus(points, 1);
    }
    // The item made for the entry of that name under the parent's entry.
    static TCircularMenuItem* Under(TCircularMenuItem* parent, const char* name)
    {
        // An item carries no entry name itself: its userValue indexes the open handler's pool,
        // where the name is. Once the menu has closed there is no handler and the result is null.
        TTradeMenuHandler* h = gTradeCircularMenu.GetOpenHandler();
        if (!h || !parent)
            return nullptr;
        for (int i = 0; i < parent->GetItemCount(); ++i)
        {
            TCircularMenuItem* item = parent->GetItem(i);
            // A negative userValue belongs to no entry and is ruled out before it can index the
            // pool.
            if (item->userValue >= 0 && h->menu.pool[item->userValue].name == TName(name))
                return item;
        }
        return nullptr;
    }
    void Link()
    {
        // The pipe's source, node and flags must be set before this call; linked tells TearDown to
        // undo it.
        pipe.OnVisibilityChanged(1);
        linked = true;
    }

    TTradeMenuStage stage;
    TTradeItemClass* corn = nullptr;
    TTradeStorage* market = nullptr;
    TTradeStorage* trailer = nullptr;
    TTradeStoragePipe pipe;
    bool linked = false;
};

TEST_F(TradeCircularMenuTest, APressedMarketPointOpensItsMenuAndTheRingBuys)
{
    // A point of an object no handler takes (a pipe without source) opens nothing.
    Press(&pipe);
    EXPECT_EQ(gCircularMenuPoint.pRoot, nullptr);

    Press(market);
    ASSERT_EQ(gTradeCircularMenu.GetOpenHandler(), &gMegaMarketSystem);
    TCircularMenuItem* root = gCircularMenuPoint.pRoot;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(gCircularMenuPoint.pData, static_cast<void*>(market));
    ASSERT_EQ(root->GetItemCount(), 1);
    TCircularMenuItem* cornItem = Under(root, corn->Name.GetString());
    ASSERT_NE(cornItem, nullptr);
    EXPECT_EQ(cornItem->pParent, root);
    // The amounts with their texts, then "no" without one.
    ASSERT_EQ(cornItem->GetItemCount(), 7);
    EXPECT_EQ(cornItem->GetItem(3)->textKey, TName("20"));
    EXPECT_EQ(cornItem->GetItem(6)->textKey, TName());
    EXPECT_EQ(cornItem->GetItem(6), Under(cornItem, "general.no"));

    // An entry with sub-items only selects its class and becomes pending; nothing is bought until
    // an amount is chosen.
    gUICircularMenu.Choose(cornItem);
    EXPECT_EQ(gMegaMarketSystem.pSelected, corn);
    EXPECT_EQ(gUICircularMenu.pPending, cornItem) << "its amounts show next";

    // Enough money that the purchase cannot be refused; the test then checks only that some of it
    // was spent.
    game->status.money = 1e6f;
    gUICircularMenu.Choose(Under(cornItem, "trade.amount.20"));
    EXPECT_FLOAT_EQ(market->amount, 80.0f);
    EXPECT_EQ(trailer->StorageType, kStorageWholesale);
    ASSERT_NE(trailer->StorageWholeSale.mClassAmount.FindValue(corn), nullptr);
    EXPECT_LT(game->status.money, 1e6f);
    EXPECT_EQ(gCircularMenuPoint.pRoot, nullptr) << "an amount without sub-items closes the menu";
    EXPECT_EQ(gTradeCircularMenu.GetOpenHandler(), nullptr);
}

TEST_F(TradeCircularMenuTest, ARefusedPurchaseShowsTheWarningOnTheMessageDialog)
{
    Press(market);
    TCircularMenuItem* cornItem = Under(gCircularMenuPoint.pRoot, corn->Name.GetString());
    ASSERT_NE(cornItem, nullptr);
    gUICircularMenu.Choose(cornItem);
    // The money goes after the product is chosen, so the refusal has to come from choosing the
    // amount, and the stock must stay at 100.
    game->status.money = 0.0f;
    gUICircularMenu.Choose(Under(cornItem, "trade.amount.1"));
    EXPECT_TRUE(gUIMain.messageDialog.IsOpen());
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogNotice);
    EXPECT_FLOAT_EQ(market->amount, 100.0f);
}

TEST_F(TradeCircularMenuTest, ThePipeMenusItemsFollowTheAmountsTheHandlerEnables)
{
    TTradeStorage* source = market;
    source->kind = 0;
    source->playerowned = 0;
    source->pricefactor = 1.0f;
    corn->unitprice = 1.0f;
    pipe.className = TName("TTradeStoragePipe");
    pipe.pSourceTradeStorage = source;
    pipe.pNode = Node("Flex");
    // Drops the 100 set by the fixture, so the stock is exactly the 600 that AddAmount reports as
    // taken.
    source->amount = 0.0f;
    ASSERT_EQ(source->AddAmount(corn, 600.0f), 600.0f);
    Press(&pipe);
    ASSERT_EQ(gTradeCircularMenu.GetOpenHandler(), &gTradePipeMenu);
    TCircularMenuItem* cornItem = Under(gCircularMenuPoint.pRoot, corn->Name.GetString());
    ASSERT_NE(cornItem, nullptr);
    ASSERT_TRUE(cornItem->IsEnabled());
    // Before the choice every amount is as built; the choice refreshes them by the stock.
    gUICircularMenu.Choose(cornItem);
    // With 600 in stock, 500 can be delivered, while 1000 and 5000 cannot.
    EXPECT_TRUE(Under(cornItem, "trade.amount.500")->IsEnabled());
    EXPECT_FALSE(Under(cornItem, "trade.amount.1000")->IsEnabled());
    EXPECT_FALSE(Under(cornItem, "trade.amount.5000")->IsEnabled());
    // A disabled item does nothing; an enabled amount starts the transfer and the ring stays.
    gUICircularMenu.Choose(Under(cornItem, "trade.amount.1000"));
    // Nothing is left to pour, so the disabled choice did not start a transfer.
    EXPECT_FLOAT_EQ(pipe.remaining, 0.0f);
    gUICircularMenu.Choose(Under(cornItem, "trade.amount.100"));
    EXPECT_FLOAT_EQ(pipe.remaining, 100.0f);
    EXPECT_NE(gCircularMenuPoint.pRoot, nullptr);
}

TEST_F(TradeCircularMenuTest, ConfirmingTheItemTransferDialogMovesTheItems)
{
    TTradeStorage* counted = Storage("Counted");
    TTradeStorage* outer = Storage("Outer");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(counted->Add(Make("plantproduct.bale.grass"), 0, 0), 0);
    // The count is read back after the three adds and compared with what arrives in the other
    // storage.
    const int have = int(counted->amount);
    ASSERT_GE(have, 3);
    outer->capacity = 100.0f;
    pipe.flags = kPipeItemTransfer;
    pipe.pSourceTradeStorage = counted;
    pipe.pNode = Node("Outer");
    Link();
    // One short step is enough for the linked pipe to ask its question; the items wait for the
    // answer.
    gTradeSystem.Update(0.02f);
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    ASSERT_TRUE(dialog.IsOpen());
    EXPECT_EQ(outer->aItem.count, 0) << "nothing moves before the answer";
    // Calls the confirm handler directly, without a button; the whole transfer is done by the time
    // it returns, with no further update.
    dialog.OnOK(nullptr, nullptr);
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(outer->aItem.count, have);
    EXPECT_FLOAT_EQ(counted->amount, 0.0f);
}
}  // namespace
