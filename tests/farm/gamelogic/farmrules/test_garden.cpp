// Garden beds on the game's money and message line with a real water tank: growth by day, humidity
// and water by watering level, quality by the need met, refusals, the saved bed, the debug lines;
// the harvest makes its four items in the trade level, or leaves the bed ripe when it cannot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
class GardenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        status = &gGameLogicManager->status;
        savedMoney = status->money;
        status->money = 100.0f;
        ClearHudLog();
        crop.name = TName("Tomato");
        crop.days = 8.0f;
        crop.price = 12.0f;
        crop.produceprice = 5.0f;
        crop.humidity = 0.5f;
        crop.pTradeItemClass = &produce;
        tank.StorageType = kStorageAmountBased;
        tank.capacity = 200.0f;
        tank.amount = 100.0f;
        bed.pSprinklerNode = &sprinkler;
    }
    void TearDown() override
    {
        ClearHudLog();
        status->money = savedMoney;
    }
    // One day of a bed whose humidity meets today's need (or misses it by far).
    void Day(TGardenBed& b, bool met)
    {
        b.humidityreq = met ? b.curhumidity : b.curhumidity + 0.5f;
        b.NewDay(&tank);
    }

    TTradeLinks links;
    TGameStatus* status = nullptr;
    float savedMoney = 0.0f;
    TTradeItemClass produce;
    TGardenCrop crop;
    TGardenBed bed;
    TTradeStorage tank;
    TNode sprinkler;
};

TEST_F(GardenTest, AnEightDayCropShowsItsPlantsAfterTheSecondDayAndMaturesOnTheEighth)
{
    ASSERT_EQ(bed.Plant(&crop), 0);
    EXPECT_FLOAT_EQ(status->money, 88.0f);
    bed.SetWateringLevel(1);
    const int stages[8] = {-1, 0, 0, 1, 1, 2, 2, 3};
    for (int day = 0; day < 8; ++day)
    {
        EXPECT_EQ(bed.Stage, kBedGrowing) << day;
        Day(bed, true);
        EXPECT_EQ(bed.curplantstage, stages[day]) << day;
    }
    EXPECT_EQ(bed.Stage, kBedMatured);
    // The need met every day: quality rose from 0.5 to 1.0.
    EXPECT_FLOAT_EQ(bed.quality, 1.0f);
    EXPECT_FLOAT_EQ(tank.amount, 100.0f - 8 * 0.5f);
}

TEST_F(GardenTest, HumidityAndWaterFollowTheWateringLevel)
{
    struct
    {
        int level;
        float humidity, water;
    } const cases[] = {{0, 0.4f, 100.0f}, {1, 0.5f, 99.5f}, {4, 0.65f, 98.0f}};
    for (const auto& c : cases)
    {
        TGardenBed b;
        tank.amount = 100.0f;
        status->money = 100.0f;
        b.Plant(&crop);
        b.SetWateringLevel(c.level);
        b.NewDay(&tank);
        EXPECT_NEAR(b.curhumidity, c.humidity, 1e-6f) << c.level;
        EXPECT_FLOAT_EQ(tank.amount, c.water) << c.level;
    }
}

TEST_F(GardenTest, NeverMeetingTheNeedEndsAtQualityZero)
{
    bed.Plant(&crop);
    bed.SetWateringLevel(4);
    for (int day = 0; day < 8; ++day)
        Day(bed, false);
    EXPECT_FLOAT_EQ(bed.quality, 0.0f);
    EXPECT_EQ(bed.Stage, kBedMatured);
}

TEST_F(GardenTest, RefusalsCostNothingAndAnEmptyTankStopsTheWatering)
{
    bed.Plant(&crop);
    ClearHudLog();
    EXPECT_EQ(bed.Plant(&crop), 1);
    TGardenBed poor;
    status->money = 5.0f;
    EXPECT_EQ(poor.Plant(&crop), 1);
    EXPECT_EQ(HudLogTexts(), (std::vector<std::string>{"locaMsgGardenBedFull", "locaMsgNotEnoughtMoney"}));
    EXPECT_FLOAT_EQ(status->money, 5.0f);

    // An empty tank switches the watering off and hides the sprinkler.
    tank.amount = 0.0f;
    bed.SetWateringLevel(3);
    sprinkler.SetVisible(1, 0);
    bed.NewDay(&tank);
    EXPECT_EQ(bed.wateringlevel, 0);
    EXPECT_FALSE(sprinkler.flags & kNodeVisible);
    EXPECT_EQ(HudLogTexts().back(), "locaMsgGardenNoWater");
}

TEST_F(GardenTest, ABedRoundTripsAndBadValuesAreReset)
{
    TGardenCrop* crops[2] = {nullptr, &crop};
    crop.days = 0.0f;  // read as one day
    bed.Plant(&crop);
    bed.SetWateringLevel(2);
    auto save = [&](TGardenBed& b) {
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext out(&stream, kGameSaveVersion, 1);
        EXPECT_EQ(b.OnSaveGame(&out, crops, 2), 0);
        return std::vector<uint8_t>(stream.data.data, stream.data.data + stream.data.count);
    };
    auto load = [&](TGardenBed& b, std::vector<uint8_t> bytes, int cropCount) {
        TMemoryStream in;
        in.OpenBuffer(bytes.data(), int(bytes.size()));
        TGameSaveContext back(&in, kGameSaveVersion, 0);
        const int r = b.OnLoadGame(&back, crops, cropCount);
        in.data.Attach(nullptr, 0);
        return r;
    };
    std::vector<uint8_t> bytes = save(bed);
    ASSERT_EQ(bytes.size(), 32u);
    TGardenBed loaded;
    ASSERT_EQ(load(loaded, bytes, 2), 0);
    EXPECT_EQ(loaded.pCrop, &crop);
    EXPECT_FLOAT_EQ(loaded.days, 1.0f);
    EXPECT_EQ(loaded.Stage, kBedGrowing);
    EXPECT_EQ(loaded.wateringlevel, 2);

    // The crop outside the list: a bed without crop. Watering level 9: reset to 0.
    int32_t nine = 9;
    memcpy(&bytes[28], &nine, 4);
    TGardenBed lost;
    ASSERT_EQ(load(lost, bytes, 1), 0);
    EXPECT_EQ(lost.pCrop, nullptr);
    EXPECT_EQ(lost.Stage, kBedEmpty);
    EXPECT_EQ(lost.wateringlevel, 0);
}

TEST_F(GardenTest, TheDebugLinesShowAPlantedBedsFigures)
{
    char lines[kGardenDebugLines][32];
    EXPECT_EQ(bed.DebugLines(lines), 0);
    bed.Plant(&crop);
    bed.humidityreq = 0.625f;
    bed.curdays = 5.9f;
    ASSERT_EQ(bed.DebugLines(lines), 1);
    EXPECT_STREQ(lines[0], "Quality: 0.500");
    EXPECT_STREQ(lines[1], "Humidity: 0.500");
    EXPECT_STREQ(lines[2], "Humidity Req: 0.625");
    EXPECT_STREQ(lines[3], "Days to grow: 5");
}

// The harvest in the trade level: bales stand for the produce and the shelf takes them.
class GardenHarvestTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        crop.name = TName("Onion");
        crop.days = 1.0f;
        crop.produceprice = 5.0f;
        bed.pTradeStorage = Storage("Shelf");
        ASSERT_NE(bed.pTradeStorage, nullptr);
    }
    // A bed of the produce, matured at a quality.
    void Ripe(const char* produce, float quality)
    {
        crop.pTradeItemClass = Class(produce);
        ASSERT_NE(crop.pTradeItemClass, nullptr);
        ASSERT_EQ(bed.Plant(&crop), 0);
        bed.NewDay(nullptr);
        ASSERT_EQ(bed.Stage, kBedMatured);
        bed.quality = quality;
    }

    TGardenCrop crop;
    TGardenBed bed;
};

TEST_F(GardenHarvestTest, FourItemsPricedByQualityGoToTheHarvestStorage)
{
    Ripe("plantproduct.bale.grass", 0.75f);
    const int before = LiveItems();
    ASSERT_EQ(bed.Harvest(), 0);
    EXPECT_EQ(LiveItems(), before + 4);
    TTradeStorage* shelf = bed.pTradeStorage;
    ASSERT_EQ(shelf->aItem.count, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(shelf->aItem[i]->price, 7.5f) << i;
        EXPECT_EQ(shelf->aItem[i]->ownedbyplayer, 1) << i;
    }
    EXPECT_EQ(bed.Stage, kBedEmpty);
    EXPECT_EQ(bed.Harvest(), 1);
}

TEST_F(GardenHarvestTest, AHarvestWhoseItemsCannotBeMadeLeavesTheBedRipe)
{
    // A class that no item of the level shows makes no item.
    Ripe("chain.a", 1.0f);
    const int before = LiveItems();
    TLogCapture log;
    EXPECT_EQ(bed.Harvest(), 1);
    EXPECT_TRUE(log.Contains("the bed stays ripe"));
    EXPECT_EQ(bed.Stage, kBedMatured);
    EXPECT_EQ(bed.pCrop, &crop);
    EXPECT_EQ(LiveItems(), before);
}
}  // namespace
