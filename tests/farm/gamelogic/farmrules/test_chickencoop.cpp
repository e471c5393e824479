#include "core/stream/stream.h"
#include "farm/gamelogic/farmrules/chickencoop.h"
#include "farm/gamelogic/farmrules/farm_fixture.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
struct TFakeCoopSeam : TChickenCoopSeam
{
    std::vector<std::string> calls;
    const TCoopMenuEntry* opened = nullptr;
    float money = 1000.0f, paid = 0.0f, credited = 0.0f;
    int32_t day = 10;
    std::vector<TVector> chicks;
    void OpenMenu(void*, TChickenCoopMenu*, const TCoopMenuEntry& root) override { opened = &root; }
    void CloseMenu() override { calls.push_back("close"); }
    void ShowDialog(TName text, TName caption) override
    {
        calls.push_back(std::string(text.GetString()) + " / " + caption.GetString());
    }
    float GetMoney() override { return money; }
    int SpendMoney(float amount, TName reason, TName item) override
    {
        paid += amount;
        money -= amount;
        return 0;
    }
    void AddMoney(float amount, TName, TName) override { credited += amount; }
    int32_t GetDay() override { return day; }
    void CreateChicken(const TVector& spot) override { chicks.push_back(spot); }
};

class ChickenCoopTest : public FarmRulesTest
{
protected:
    void SetUp() override
    {
        settings.pChickenInnerStorage = house = farm.NewStorage("house");
        settings.pChickenOuterStorage = run = farm.NewStorage("run");
        coop.world = &farm;
        coop.settings = &settings;
        coop.seam = &seam;
        __SetChickenHatchDays(3);
    }
    void Chickens(int n, TTradeStorage* where)
    {
        for (int i = 0; i < n; ++i)
            farm.NewItem(kClassChicken, where);
    }
    void Choose(const char* first, const char* second)
    {
        coop.OnSelect(TName(first));
        coop.OnSelect(TName(second));
    }
    TTradeStorage *house, *run;
    TFakeCoopSeam seam;
    TChickenCoopMenu coop;
};

TEST_F(ChickenCoopTest, TheMenuOpensOnlyOnTheCoop)
{
    EXPECT_EQ(coop.OnOpen(nullptr, TName("CircularMenu_Barn"), 2), 1);
    EXPECT_EQ(coop.OnOpen(nullptr, TName("CircularMenu_ChickenCoop"), 1), 1);
    EXPECT_EQ(seam.opened, nullptr);
    EXPECT_EQ(coop.OnOpen(nullptr, TName("CircularMenu_ChickenCoop"), 2), 0);
    ASSERT_NE(seam.opened, nullptr);
    const TCoopMenuEntry& sell = seam.opened->entries[1];
    EXPECT_STREQ(sell.description, "trade.chicken.sell");
    EXPECT_EQ(sell.tag, 7);
    EXPECT_STREQ(sell.entries[5].text, "All");
    EXPECT_STREQ(sell.entries[6].description, "general.no");
}

TEST_F(ChickenCoopTest, BreedingIsRefusedAboveFiftyChickensOrWithoutMoney)
{
    Chickens(1, house);
    Choose("trade.chicken.breed", "trade.breed.chicken.50");
    seam.money = 10.0f;
    coop.OnSelect(TName("trade.breed.chicken.1"));
    EXPECT_EQ(seam.calls, (std::vector<std::string>{"locChickenMaximumEntity / locChickenCoopWarningCaption",
                                                    "locMegaMarketNotEnoughtMoneyText / locChickenCoopWarningCaption"}));
    EXPECT_EQ(coop.breedinprogress, 0);
    EXPECT_FLOAT_EQ(seam.paid, 0.0f);

    // 1 + 49 = 50 fits.
    seam.money = 1000.0f;
    seam.calls.clear();
    coop.Breed(49);
    EXPECT_FLOAT_EQ(seam.paid, 980.0f);
    EXPECT_EQ(coop.breedcount, 49);
    EXPECT_EQ(coop.startday, 10);
    // Already breeding: refused and the menu closes.
    coop.OnSelect(TName("trade.breed.chicken.1"));
    EXPECT_EQ(seam.calls, (std::vector<std::string>{"locBreedingInProgress / locChickenCoopWarningCaption", "close"}));
    EXPECT_FLOAT_EQ(seam.paid, 980.0f);
}

TEST_F(ChickenCoopTest, SellingTakesTheRunFirstThenTheHouse)
{
    Chickens(5, run);
    Chickens(30, house);
    Choose("trade.chicken.sell", "trade.sell.chicken.20");
    EXPECT_EQ(farm.Count(run), 0);
    EXPECT_EQ(farm.Count(house), 15);
    EXPECT_FLOAT_EQ(seam.credited, 300.0f);

    // More than there are: refused, nothing removed.
    coop.OnSelect(TName("trade.sell.chicken.50"));
    EXPECT_EQ(seam.calls, std::vector<std::string>{"locChickenNotEnoughEntity / locChickenCoopWarningCaption"});
    EXPECT_EQ(farm.Count(house), 15);
    // Selling stays possible while breeding.
    coop.breedinprogress = 1;
    coop.OnSelect(TName("trade.amount.full"));
    EXPECT_EQ(farm.Count(house), 0);
    EXPECT_FLOAT_EQ(seam.credited, 300.0f + 15 * 15.0f);
    // All of none pays nothing.
    coop.OnSelect(TName("trade.amount.full"));
    EXPECT_FLOAT_EQ(seam.credited, 525.0f);
}

TEST_F(ChickenCoopTest, ChicksHatchOnTheFirstFrameOfTheThirdDay)
{
    Choose("trade.chicken.breed", "trade.breed.chicken.5");
    farm.stores[run].position = TVector(10, 0, 10, 1);
    seam.day = 12;
    coop.Update();
    EXPECT_TRUE(seam.chicks.empty());
    seam.day = 13;
    coop.Update();
    ASSERT_EQ(seam.chicks.size(), 5u);
    EXPECT_NEAR(seam.chicks[0].x, 10.0f, 5.0f);
    EXPECT_EQ(coop.breedcount, -1);
    EXPECT_EQ(coop.breedinprogress, 0);
    EXPECT_EQ(coop.mode, 0);
}

TEST_F(ChickenCoopTest, ChicksWithNoGroundArePaidBackAndTheBreedingEnds)
{
    Choose("trade.chicken.breed", "trade.breed.chicken.10");
    farm.terrainMisses = -1;
    seam.day = 20;
    coop.Update();
    EXPECT_TRUE(seam.chicks.empty());
    EXPECT_FLOAT_EQ(seam.credited, 200.0f);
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
    ASSERT_EQ(stream.data.count, 16);
    TChickenCoopMenu loaded;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, 12);  // cut short: the last value is missing
    TGameSaveContext context(&in, kGameSaveVersion, 0);
    EXPECT_EQ(loaded.OnLoadGame(&context), 1);
    EXPECT_EQ(loaded.startday, 42);
    in.data.Attach(nullptr, 0);
    TMemoryStream shorter;
    shorter.OpenBuffer(stream.data.data, 8);
    TGameSaveContext cut(&shorter, kGameSaveVersion, 0);
    EXPECT_EQ(loaded.OnLoadGame(&cut), 1);
    EXPECT_EQ(cut.GetError(), 8);
    shorter.data.Attach(nullptr, 0);
    TMemoryStream whole;
    whole.OpenBuffer(stream.data.data, 16);
    TGameSaveContext again(&whole, kGameSaveVersion, 0);
    EXPECT_EQ(loaded.OnLoadGame(&again), 0);
    EXPECT_EQ(loaded.breedinprogress, 1);
    whole.data.Attach(nullptr, 0);
}
}  // namespace
