// The chicken coop on the game's circular world menu, money, day and message dialog, its chicks
// made by the trade system from the trade level's pool of three chickens; the chickens it counts,
// sells and finds ground for are those of the recording farm.
#include "core/stream/stream.h"
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/farmrules/chickencoop.h"
#include "farm/gamelogic/farmrules/farm_fixture.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Joins two separate stocks: the coop counts and sells the chickens of the recording farm, while
// hatched chicks appear in gTradeSystem. A test that looks for chicks in the farm's storages will
// not find them.
class ChickenCoopTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        settings.pChickenInnerStorage = house = farm.NewStorage("house");
        settings.pChickenOuterStorage = run = farm.NewStorage("run");
        coop.world = &farm;
        coop.settings = &settings;
        // With the start day of 10 set below, three days put the hatching on day 13.
        __SetChickenHatchDays(3);
        game->status.money = 1000.0f;
        game->status.smallCredit = 0.0f;
        game->status.gametimeday = 10;
    }
    void TearDown() override
    {
        // A test can end with the menu still open and pData pointing at a TCircularMenu local to
        // its body, so the global point is cleared before the next test.
        gCircularMenuPoint.Clear();
        TradeTest::TearDown();
    }
    void Chickens(int n, TTradeStorage* where)
    {
        for (int i = 0; i < n; ++i)
            farm.NewItem(kClassChicken, where);
    }
    // Calls the handler directly, without the ring. The first choice picks the branch and the
    // second the amount; the tests then send further amounts alone, as the branch stays chosen.
    void Choose(const char* first, const char* second)
    {
        coop.OnSelect(TName(first));
        coop.OnSelect(TName(second));
    }
    // What the game's status holds of the money: its amount and the small credits waiting.
    float Money() const { return game->status.money + game->status.smallCredit; }
    // The live chickens the trade system made.
    std::vector<TTradeItem*> Hatched() const
    {
        std::vector<TTradeItem*> chicks;
        // Walks the trade system and not the farm, so chickens added with Chickens are not
        // counted. Items without a class are passed over.
        for (const auto& entry : gTradeSystem.aItem)
            if (entry.value->pClass && entry.value->pClass->Name == kClassChicken)
                chicks.push_back(entry.value);
        return chicks;
    }

    TFakeFarm farm;
    TTradeSettings settings;
    TTradeStorage *house = nullptr, *run = nullptr;
    TChickenCoopMenu coop;
};

TEST_F(ChickenCoopTest, TheMenuOpensOnlyOnTheCoop)
{
    TCircularMenu point;
    // A result of 1 means not opened: a wrong name fails even with 2, and the right name fails
    // with 1. Only the coop's name together with 2 gives 0 and sets the handler.
    EXPECT_EQ(coop.OnOpen(&point, TName("CircularMenu_Barn"), 2), 1);
    EXPECT_EQ(coop.OnOpen(&point, TName("CircularMenu_ChickenCoop"), 1), 1);
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr);
    EXPECT_EQ(coop.OnOpen(&point, TName("CircularMenu_ChickenCoop"), 2), 0);
    TFarmMenu& menu = gFarmMenus.coopMenu;
    ASSERT_EQ(gCircularMenuPoint.pHandler, &menu);
    EXPECT_EQ(gCircularMenuPoint.pData, static_cast<void*>(&point));
    TCircularMenuItem* root = menu.Root();
    EXPECT_EQ(menu.NameOf(root), TName("trade.chicken"));
    ASSERT_EQ(root->GetItemCount(), 2);
    TCircularMenuItem* sell = root->GetItem(1);
    EXPECT_EQ(menu.NameOf(sell), TName("trade.chicken.sell"));
    // All and No are the last two of the seven, so five entries stand before them.
    ASSERT_EQ(sell->GetItemCount(), 7);
    EXPECT_EQ(sell->GetItem(5)->textKey, TName("All"));
    EXPECT_EQ(menu.NameOf(sell->GetItem(6)), TName("general.no"));
}

TEST_F(ChickenCoopTest, BreedingIsRefusedAboveFiftyChickensOrWithoutMoney)
{
    Chickens(1, house);
    // One chicken is there already, so 50 more make 51, over the limit of 50. At 20 each they cost
    // exactly the 1000 held, so it is the count that refuses and not the money.
    Choose("trade.chicken.breed", "trade.breed.chicken.50");
    game->status.money = 10.0f;
    // A chick costs 20 and only 10 is left, while the count of 1 + 1 would fit.
    coop.OnSelect(TName("trade.breed.chicken.1"));
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"locChickenMaximumEntity locChickenCoopWarningCaption 2",
                                                   "locMegaMarketNotEnoughtMoneyText locChickenCoopWarningCaption 2"}));
    EXPECT_EQ(coop.breedinprogress, 0);
    EXPECT_FLOAT_EQ(Money(), 10.0f);

    // 1 + 49 = 50 fits.
    game->status.money = 1000.0f;
    // Drops the two refusals above, so that the next check of Dialogs sees only what comes after.
    gUIMain.messageDialog.ClearQueue();
    coop.Breed(49);
    // 49 chicks at 20 cost 980, leaving 20 of the 1000.
    EXPECT_FLOAT_EQ(Money(), 20.0f);
    EXPECT_EQ(coop.breedcount, 49);
    EXPECT_EQ(coop.startday, 10);
    // Already breeding: refused and the menu closes.
    TCircularMenu point;
    // Opened first so that the null handler checked below shows the refusal closing the menu; the
    // handler was never set before this in the test.
    coop.OnOpen(&point, TName("CircularMenu_ChickenCoop"), 2);
    // The 20 left would pay for exactly this one chick, so only the running breeding can refuse
    // it.
    coop.OnSelect(TName("trade.breed.chicken.1"));
    EXPECT_EQ(Dialogs(), std::vector<std::string>{"locBreedingInProgress locChickenCoopWarningCaption 2"});
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr);
    EXPECT_FLOAT_EQ(Money(), 20.0f);
}

TEST_F(ChickenCoopTest, SellingTakesTheRunFirstThenTheHouse)
{
    Chickens(5, run);
    Chickens(30, house);
    Choose("trade.chicken.sell", "trade.sell.chicken.20");
    // The 20 sold are all 5 of the run and 15 of the 30 in the house. At 15 each they bring 300,
    // so 1000 becomes 1300.
    EXPECT_EQ(farm.Count(run), 0);
    EXPECT_EQ(farm.Count(house), 15);
    EXPECT_FLOAT_EQ(Money(), 1300.0f);

    // More than there are: refused, nothing removed.
    coop.OnSelect(TName("trade.sell.chicken.50"));
    EXPECT_EQ(Dialogs(), std::vector<std::string>{"locChickenNotEnoughEntity locChickenCoopWarningCaption 2"});
    EXPECT_EQ(farm.Count(house), 15);
    // Selling stays possible while breeding.
    coop.breedinprogress = 1;
    // Sells the 15 left for 225, which makes 1525; the second full sale below finds none and
    // leaves that sum.
    coop.OnSelect(TName("trade.amount.full"));
    EXPECT_EQ(farm.Count(house), 0);
    EXPECT_FLOAT_EQ(Money(), 1300.0f + 15 * 15.0f);
    // All of none pays nothing.
    coop.OnSelect(TName("trade.amount.full"));
    EXPECT_FLOAT_EQ(Money(), 1525.0f);
}

TEST_F(ChickenCoopTest, ChicksHatchOnTheFirstFrameOfTheThirdDayAndThoseNotMadeArePaidBack)
{
    Choose("trade.chicken.breed", "trade.breed.chicken.5");
    // Five chicks at 20 are paid for at once, 1000 - 100 = 900, and not on hatching.
    EXPECT_FLOAT_EQ(Money(), 900.0f);
    // Moved off the origin, so that chicks within 5 of (10, 10) must have been placed around the
    // run and not at the default position.
    farm.stores[run].position = TVector(10, 0, 10, 1);
    // 12 - 10 is two days, one short of the three needed; day 13 is the first that reaches them.
    game->status.gametimeday = 12;
    coop.Update();
    EXPECT_TRUE(Hatched().empty());
    game->status.gametimeday = 13;
    coop.Update();
    // The pool holds three chickens: two chicks are not made and paid back.
    const std::vector<TTradeItem*> chicks = Hatched();
    ASSERT_EQ(chicks.size(), 3u);
    for (TTradeItem* chick : chicks)
    {
        const TVector at = chick->pNode->GetWorldMatrix().GetTranslation();
        EXPECT_NEAR(at.x, 10.0f, 5.0f);
        EXPECT_NEAR(at.z, 10.0f, 5.0f);
        EXPECT_EQ(chick->ownedbyplayer, 1);
    }
    // The two chicks not made return 20 each: 900 + 40 = 940.
    EXPECT_FLOAT_EQ(Money(), 940.0f);
    EXPECT_EQ(coop.breedcount, -1);
    EXPECT_EQ(coop.breedinprogress, 0);
    EXPECT_EQ(coop.mode, 0);
}

TEST_F(ChickenCoopTest, ChicksWithNoGroundArePaidBackAndTheBreedingEnds)
{
    Choose("trade.chicken.breed", "trade.breed.chicken.10");
    // A negative value is not counted down, so no terrain ray of this test finds ground.
    farm.terrainMisses = -1;
    // Ten days after the start, well past the three needed: a hatching day that was missed is
    // still handled by the next Update.
    game->status.gametimeday = 20;
    coop.Update();
    EXPECT_TRUE(Hatched().empty());
    // All ten chicks at 20 come back: 800 + 200 = 1000.
    EXPECT_FLOAT_EQ(Money(), 1000.0f);
    EXPECT_EQ(coop.breedinprogress, 0);
    EXPECT_EQ(farm.rays, 11);  // 10 tries and the last point's terrain ray
}

TEST_F(ChickenCoopTest, TheStateRoundTripsAsFourIntegers)
{
    coop.breedcount = 7;
    coop.mode = 1;
    coop.startday = 42;
    coop.breedinprogress = 1;
    TMemoryStream stream;
    stream.Open(nullptr, 0);
    {
        TGameSaveContext context(&stream, kGameSaveVersion, 1);
        ASSERT_EQ(coop.OnSaveGame(&context), 0);
    }
    // Four integers of 4 bytes each.
    ASSERT_EQ(stream.data.count, 16);
    TChickenCoopMenu loaded;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, 12);  // cut short: the last value is missing
    TGameSaveContext context(&in, kGameSaveVersion, 0);
    // The load fails, yet startday is already filled in: fields are written as they are read and
    // are not undone on failure.
    EXPECT_EQ(loaded.OnLoadGame(&context), 1);
    EXPECT_EQ(loaded.startday, 42);
    in.data.Attach(nullptr, 0);
    TMemoryStream shorter;
    // 8 bytes hold only two of the four values.
    shorter.OpenBuffer(stream.data.data, 8);
    TGameSaveContext cut(&shorter, kGameSaveVersion, 0);
    EXPECT_EQ(loaded.OnLoadGame(&cut), 1);
    EXPECT_EQ(cut.GetError(), 8);
    shorter.data.Attach(nullptr, 0);
    TMemoryStream whole;
    whole.OpenBuffer(stream.data.data, 16);
    TGameSaveContext again(&whole, kGameSaveVersion, 0);
    // The same object loads fully after two failed tries, so a failure does not block a later
    // load.
    EXPECT_EQ(loaded.OnLoadGame(&again), 0);
    EXPECT_EQ(loaded.breedinprogress, 1);
    whole.data.Attach(nullptr, 0);
}
}  // namespace
