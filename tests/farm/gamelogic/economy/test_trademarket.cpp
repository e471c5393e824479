// The market's bulk purchases, the pipe menu's entries and choices, and the scan that connects
// pipes to the storages they stand in and offers to move whole items through them.
#include "farm/gamelogic/economy/trade_menu_fixture.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradepipe.h"

namespace
{
// Plays the wholesale menu and the pipe menu through the handler calls OnOpen, OnSelect and
// OnRefresh, then reads the outcome from money, stock, dialogs and entry states. The scan is
// tested separately: Link announces the fixture's pipe, and gTradeSystem.Update then connects it
// and pours. Tests write straight into the storages' public fields to reach exact limits, so a
// field must be set before the call that judges it. A pipe's node and source are likewise set
// before Link.
class TradeMarketTest : public TradeMenuTest
{
protected:
    void SetUp() override
    {
        TradeMenuTest::SetUp();
        grass = Class("plantproduct.cut.grass");
        market = Storage("Bin");
        trailer = Storage("Wholesale");
        ASSERT_TRUE(grass && market && trailer);
        // Runs after the base SetUp, which supplies corn; this class only looks up grass and the
        // two storages.
        __PrepareMarket(corn, market, trailer);
    }
    void TearDown() override
    {
        // The pipe is a member of the fixture and dies with it, so a linked pipe is withdrawn here
        // before its node is cleared. Tests that never called Link skip this.
        if (linked)
            pipe.OnVisibilityChanged(0);
        pipe.pNode = nullptr;
        // The transfer request is global; without the reset, one raised by a test would still be
        // there for the next.
        gItemTransfer = TItemTransferRequest{};
        TradeMenuTest::TearDown();
    }
    // Opens the market and picks corn, then the amount entry.
    void Buy(const char* amount)
    {
        // A failed ASSERT leaves only this helper, and the calling test carries on to its own
        // checks.
        ASSERT_EQ(gMegaMarketSystem.OnOpen(market, kTradeMenuAction), 0);
        TTradeMenuEntry* c = __MenuEntry(&gMegaMarketSystem.menu.root, corn->Name.GetString());
        ASSERT_NE(c, nullptr);
        gMegaMarketSystem.OnSelect(c);
        gMegaMarketSystem.OnSelect(__MenuEntry(c, amount));
    }
    // Takes the price from a temporary corn item, so the money limits follow what this market
    // charges rather than a number written into the test. The item is deleted at once and does not
    // show in the live count taken later.
    float UnitPrice()
    {
        TTradeItem* probe = Make("plantproduct.grain.corn");
        const float price = probe->GetPrice(market);
        probe->Delete(1);
        return price;
    }
    void Link()
    {
        pipe.OnVisibilityChanged(1);
        linked = true;
    }

    TTradeItemClass* grass = nullptr;
    TTradeStorage* market = nullptr;
    TTradeStorage* trailer = nullptr;
    TTradeStoragePipe pipe;
    bool linked = false;
};

TEST_F(TradeMarketTest, TheHandlersAreRegisteredOnceWithTheirRoots)
{
    TTradeMenuHandler* handlers[] = {&gMegaMarketSystem, &gTradePipeMenu};
    for (TTradeMenuHandler* h : handlers)
        h->registered = 0;
    // The counters were zeroed above because the handlers are global. The second call must leave
    // each at 1; registering again would show as 2.
    RegisterInteractionMenus();
    RegisterInteractionMenus();
    for (TTradeMenuHandler* h : handlers)
    {
        EXPECT_EQ(h->registered, 1);
        EXPECT_EQ(h->menu.root.tag, kTradeMenuHandlerKind);
    }
    EXPECT_EQ(gMegaMarketSystem.menu.root.name, TName("trade.wholesale.buy"));
    EXPECT_EQ(gTradePipeMenu.menu.root.name, TName("trade.pipe"));
}

TEST_F(TradeMarketTest, APurchaseChecksStockSpaceAndMoneyInOrder)
{
    const float price = UnitPrice();
    ASSERT_GT(price, 0.0f);
    // Each refused row breaks one condition and leaves the other two satisfied, so its message can
    // come from that check alone. The last row sits exactly on the space and money limits: 80 + 20
    // units used, and the price of 20 units in hand.
    struct
    {
        const char* what;
        float stock, used, money;
        const char* refusal;
    } rows[] = {
        {"stock short", 19.9f, 0.0f, 1e6f, "locMegaMarketNotEnoughtItemText"},
        {"one unit too much space", 100.0f, 81.0f, 1e6f, "locMegaMarketNotEnoughtStorageText"},
        {"money short", 100.0f, 0.0f, price * 20.0f - 1.0f, "locMegaMarketNotEnoughtMoneyText"},
        {"exact space and money", 100.0f, 80.0f, price * 20.0f, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // The rows share one trailer, so the corn entry of an earlier purchase must not survive
        // into the next. The storage type is set again after the clearing.
        trailer->Clear();
        trailer->StorageType = kStorageWholesale;
        market->amount = row.stock;
        trailer->usedstoragespace = row.used;
        game->status.money = row.money;
        // Empties the queue so that Dialogs() reports this row's message only.
        gUIMain.messageDialog.ClearQueue();
        const int live = LiveItems();
        Buy("trade.amount.20");
        // A bulk purchase is booked as amounts and leaves no item behind.
        EXPECT_EQ(LiveItems(), live);
        const TWholesaleItemDesc* d = trailer->StorageWholeSale.mClassAmount.FindValue(corn);
        if (row.refusal)
        {
            EXPECT_EQ(Dialogs(), (std::vector<std::string>{std::string(row.refusal) + " locMegaMarketWarningCaption 2"}));
            EXPECT_FLOAT_EQ(game->status.money, row.money);
            EXPECT_FLOAT_EQ(market->amount, row.stock);
            EXPECT_FLOAT_EQ(trailer->usedstoragespace, row.used);
            // A refusal must not leave even an empty corn entry in the trailer's table.
            EXPECT_EQ(d, nullptr);
        }
        else
        {
            EXPECT_TRUE(Dialogs().empty());
            EXPECT_FLOAT_EQ(game->status.money, 0.0f);
            EXPECT_FLOAT_EQ(market->amount, 80.0f);
            EXPECT_FLOAT_EQ(trailer->usedstoragespace, 100.0f);
            ASSERT_NE(d, nullptr);
            // Space and amount are counted differently: twenty units raise the used space by 20,
            // from 80 to 100, but the stored amount by 4 each, to 80.
            EXPECT_FLOAT_EQ(d->amount, 20.0f * 4.0f);
        }
    }
}

TEST_F(TradeMarketTest, AFullWholesaleStorageRefusesASeventeenthClassUnpaid)
{
    // The table is keyed by the addresses of these classes. They are static so that the addresses
    // stay valid when TearDown runs after the test body.
    static TTradeItemClass others[kWholesaleClasses];
    trailer->StorageType = kStorageWholesale;
    for (TTradeItemClass& c : others)
        trailer->StorageWholeSale.mClassAmount.FindOrAdd(&c) = TWholesaleItemDesc{1, 1, 0, 0};
    // Stock and money are ample for a single unit, which leaves the full class table as the ground
    // for refusal.
    market->amount = 100.0f;
    game->status.money = 1e6f;
    Buy("trade.amount.1");
    EXPECT_EQ(Dialogs(),
              (std::vector<std::string>{"locMegaMarketNotEnoughtStorageText locMegaMarketWarningCaption 2"}));
    // Money and stock are unchanged, so the class table is checked before anything is paid or
    // taken.
    EXPECT_FLOAT_EQ(game->status.money, 1e6f);
    EXPECT_FLOAT_EQ(market->amount, 100.0f);
}

TEST_F(TradeMarketTest, WithoutAParkedStorageTheMarketStaysClosed)
{
    trailer->flags &= ~0x8000000u;
    // The answer is 0 although no menu opens, so the return value does not tell success; the open
    // menu and the dialog have to be checked as well.
    EXPECT_EQ(gMegaMarketSystem.OnOpen(market, kTradeMenuAction), 0);
    EXPECT_EQ(OpenMenu(), "");
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"locMegaMarketNoValidStorage locMegaMarketWarningCaption 2"}));
    EXPECT_EQ(gMegaMarketSystem.OnOpen(Storage("Shop"), kTradeMenuAction), 1);
}

TEST_F(TradeMarketTest, ThePipeMenuEnablesWhatTheTargetTakesAndTheStockAndMoneyAllow)
{
    TTradeStorage* source = market;
    // With the source not owned by the player and both price values at 1, corn costs 1 a unit.
    // 2500 units then cost exactly 2500, the figure the rows below rely on.
    source->kind = 0;
    source->playerowned = 0;
    source->pricefactor = 1.0f;
    source->aClassItem.Add(grass);
    corn->unitprice = 1.0f;
    pipe.className = TName("TTradeStoragePipe");
    pipe.pSourceTradeStorage = source;
    pipe.pNode = Node("Flex");
    TTradeStorage* flex = Storage("Flex");
    // One unit of grass is enough to make the flexible storage refuse corn.
    ASSERT_EQ(flex->AddAmount(grass, 1.0f), 1.0f);
    ASSERT_EQ(source->AddAmount(corn, 2500.0f), 2500.0f);
    ASSERT_EQ(gTradePipeMenu.OnOpen(&pipe, kTradeMenuAction), 0);
    EXPECT_EQ(OpenMenu(), "trade.pipe");
    TTradeMenuEntry* cornEntry = __MenuEntry(&gTradePipeMenu.menu.root, corn->Name.GetString());
    TTradeMenuEntry* grassEntry = __MenuEntry(&gTradePipeMenu.menu.root, grass->Name.GetString());
    ASSERT_TRUE(cornEntry && grassEntry);
    // The target holds grass: corn is disabled; grass has no stock.
    EXPECT_EQ(cornEntry->enabled, 0);
    EXPECT_EQ(grassEntry->enabled, 0);
    flex->Take(grass, 1.0f);
    // The entries keep the state worked out earlier; emptying the target shows only after a
    // refresh.
    gTradePipeMenu.OnRefresh();
    EXPECT_EQ(cornEntry->enabled, 1);

    // 2500 by the stock and by the price, each on its own.
    struct
    {
        float stock, money;
        int enabled;
    } rows[] = {{2499.9f, 1e6f, 0}, {2500.0f, 2499.0f, 0}, {2500.0f, 2500.0f, 1}};
    for (const auto& row : rows)
    {
        source->amount = row.stock;
        game->status.money = row.money;
        // Selecting the class entry works out its amounts again, so it is repeated after each
        // change of stock or money.
        EXPECT_EQ(gTradePipeMenu.OnSelect(cornEntry), 0);
        EXPECT_EQ(__MenuEntry(cornEntry, "trade.amount.2500")->enabled, row.enabled) << row.stock << " " << row.money;
        EXPECT_STREQ(__MenuEntry(cornEntry, "trade.amount.2500")->text, "2500");
    }
    EXPECT_EQ(pipe.pClass, corn);
    // A disabled amount does nothing; an enabled one starts a limited transfer; "no" cancels it.
    EXPECT_EQ(gTradePipeMenu.OnSelect(__MenuEntry(cornEntry, "trade.amount.5000")), 0);
    EXPECT_FLOAT_EQ(pipe.remaining, 0.0f);
    // OnSelect answers 1 for a choice that was carried out, and 0 for a class entry or a disabled
    // amount.
    EXPECT_EQ(gTradePipeMenu.OnSelect(__MenuEntry(cornEntry, "trade.amount.100")), 1);
    EXPECT_FLOAT_EQ(pipe.remaining, 100.0f);
    EXPECT_EQ(gTradePipeMenu.OnSelect(__MenuEntry(cornEntry, "general.no")), 1);
    EXPECT_FLOAT_EQ(pipe.remaining, 0.0f);
    EXPECT_EQ(pipe.pClass, nullptr);
}

TEST_F(TradeMarketTest, PipesConnectToPipeTargetsTheyStandInAndLetThemGoOutside)
{
    TTradeStorage* flex = Storage("Flex");
    flex->flags |= kStoragePipeTarget;
    market->kind = 0;
    ASSERT_EQ(market->AddAmount(corn, 50.0f), 50.0f);
    pipe.pSourceTradeStorage = market;
    pipe.rate = 10.0f;
    pipe.pNode = Node("Flex");
    Link();
    // A single update both connects the pipe and pours: 10 a second for one second gives 10 units.
    gTradeSystem.Update(1.0f);
    EXPECT_EQ(pipe.pTargetTradeStorage, flex);
    EXPECT_FLOAT_EQ(flex->amount, 10.0f);
    pipe.pNode = Node("Shelf");
    gTradeSystem.Update(1.0f);
    // Leaving the storage drops the target within the same update, before more corn flows, so the
    // amount stays at 10.
    EXPECT_EQ(pipe.pTargetTradeStorage, nullptr);
    EXPECT_FLOAT_EQ(flex->amount, 10.0f);
}

TEST_F(TradeMarketTest, AnItemPipeInAStorageOffersItsItemsOnceAndMovesThemOnConfirmation)
{
    TTradeStorage* counted = Storage("Counted");
    TTradeStorage* outer = Storage("Outer");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(counted->Add(Make("plantproduct.bale.grass"), 0, 0), 0);
    // Asks for at least three, so items the storage may have held before the loop are counted in
    // and expected to move too.
    ASSERT_GE(counted->amount, 3.0f);
    const int have = int(counted->amount);
    outer->capacity = 100.0f;
    pipe.flags = kPipeItemTransfer;
    pipe.pSourceTradeStorage = counted;
    pipe.pNode = Node("Outer");
    Link();
    // The second update finds the pipe still in place and must not queue the offer again.
    gTradeSystem.Update(0.02f);
    gTradeSystem.Update(0.02f);
    ASSERT_EQ(Dialogs(), (std::vector<std::string>{"locItemTransferText locItemTransferCaption 2"}));
    ConfirmDialog();
    EXPECT_EQ(outer->aItem.count, have);
    EXPECT_FLOAT_EQ(counted->amount, 0.0f);
}
}  // namespace

namespace
{
// A point in a turned target's box is inside though it lies outside the unturned box, and a point
// near a corner of the turned box's world bounds is outside.
TEST_F(TradeMarketTest, ATurnedPipeTargetTakesPipesInItsOwnFrame)
{
    TTradeStorage* flex = Storage("Flex");
    flex->flags |= kStoragePipeTarget;
    // Eight long in x and one thick in z, so a turn of 45 degrees clearly separates the box from
    // its world bounds.
    flex->box = TLocalBox{TVector(-4, -1, -0.5f, 1), TVector(4, 3, 0.5f, 1)};
    TNode* turned = Node("Flex");
    TMatrix frame = turned->local;
    frame.SetRotationY(45.0f);
    // The translation is written again after the rotation, so the storage turns on the spot.
    frame.SetTranslation(turned->local.GetTranslation());
    turned->local = frame;
    turned->UpdateWorldMatrix(TName());
    market->kind = 0;
    ASSERT_EQ(market->AddAmount(corn, 50.0f), 50.0f);

    TNode* probe = gNodeManager->CreateNode(TName("PipeProbe"));
    probe->flags = (probe->flags & ~uint32_t(kNodeDeferredUpdate)) | kNodeVisible | kNodeVisibleInherited;
    const TMatrix& world = turned->GetWorldMatrix();
    const TVector centre = world.GetTranslation();
    // Places the probe by a world offset from the storage's origin and updates its world matrix,
    // so the next scan sees the new position.
    auto PlaceProbe = [&](const TVector& offset) {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(centre + offset);
        probe->local = m;
        probe->UpdateWorldMatrix(TName());
    };
    pipe.pSourceTradeStorage = market;
    pipe.rate = 10.0f;
    pipe.pNode = probe;
    Link();

    // 3.5 m along the storage's own long side.
    PlaceProbe(world.GetRow(0) * 3.5f);
    gTradeSystem.Update(1.0f);
    // In the box's frame x is 3.5, within 4. In world axes the offset is about 2.5 in both x and
    // z, beyond the 0.5 an unturned box would allow.
    EXPECT_EQ(pipe.pTargetTradeStorage, flex);
    // 2 m across the long side: inside the world bounds of the turned box, outside the box.
    PlaceProbe(world.GetRow(2) * 2.0f);
    gTradeSystem.Update(1.0f);
    // In the box's frame z is 2, beyond 0.5. In world axes the offset is about 1.4 each way,
    // within bounds reaching about 3.2. The pipe was connected before, so this also shows it
    // letting go.
    EXPECT_EQ(pipe.pTargetTradeStorage, nullptr);
}
}  // namespace
