#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
struct TFakeGarden : TGardenSeam
{
    float money = 100.0f, water = 100.0f, random = 0.5f;
    std::vector<std::string> calls;
    std::vector<float> harvest;
    float GetMoney() override { return money; }
    int SpendMoney(float amount, TName, const char* item) override
    {
        money -= amount;
        calls.push_back(std::string("spend ") + item);
        return 0;
    }
    void ShowMessage(TName key) override { calls.push_back(key.GetString()); }
    void SetBedMenu(TGardenBed*, int) override {}
    void ShowSprinkler(TGardenBed*, int) override {}
    void ShowPlantStage(TGardenBed*, int) override {}
    float Random() override { return random; }
    float StorageAmount(TTradeStorage*) override { return water; }
    float TakeAmount(TTradeStorage*, float amount) override
    {
        const float taken = amount < water ? amount : water;
        water -= taken;
        return taken;
    }
    void CreateHarvest(TTradeItemClass*, TTradeStorage*, float price) override { harvest.push_back(price); }
};

class GardenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = gGardenSeam;
        gGardenSeam = &seam;
        crop.name = TName("Tomato");
        crop.days = 8.0f;
        crop.price = 12.0f;
        crop.produceprice = 5.0f;
        crop.humidity = 0.5f;
        crop.pTradeItemClass = &produce;
    }
    void TearDown() override { gGardenSeam = saved; }
    TGardenSeam* saved = nullptr;
    TFakeGarden seam;
    TTradeItemClass produce;
    TGardenCrop crop;
    TGardenBed bed;
    TTradeStorage tank;
};

TEST_F(GardenTest, AnEightDayCropShowsItsPlantsAfterTheSecondDayAndMaturesOnTheEighth)
{
    ASSERT_EQ(bed.Plant(&crop), 0);
    EXPECT_EQ(seam.calls, std::vector<std::string>{"spend locaTomato"});
    bed.SetWateringLevel(1);
    const int stages[8] = {-1, 0, 0, 1, 1, 2, 2, 3};
    for (int day = 0; day < 8; ++day)
    {
        EXPECT_EQ(bed.Stage, kBedGrowing) << day;
        bed.NewDay(&tank);
        EXPECT_EQ(bed.curplantstage, stages[day]) << day;
    }
    EXPECT_EQ(bed.Stage, kBedMatured);
    // Humidity kept: quality rose to 1.0 (the first day's need was not yet known).
    EXPECT_FLOAT_EQ(bed.quality, 1.0f);
    EXPECT_FLOAT_EQ(seam.water, 100.0f - 8 * 0.5f);

    ASSERT_EQ(bed.Harvest(), 0);
    EXPECT_EQ(seam.harvest, std::vector<float>(4, 10.0f));
    EXPECT_EQ(bed.Stage, kBedEmpty);
    EXPECT_EQ(bed.Harvest(), 1);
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
        seam.water = 100.0f;
        b.Plant(&crop);
        b.SetWateringLevel(c.level);
        b.NewDay(&tank);
        EXPECT_NEAR(b.curhumidity, c.humidity, 1e-6f) << c.level;
        EXPECT_FLOAT_EQ(seam.water, c.water) << c.level;
    }
}

TEST_F(GardenTest, NeverMeetingTheNeedEndsAtQualityZero)
{
    crop.humidity = 0.2f;
    bed.Plant(&crop);
    bed.SetWateringLevel(4);
    for (int day = 0; day < 8; ++day)
        bed.NewDay(&tank);
    EXPECT_FLOAT_EQ(bed.quality, 0.0f);
    EXPECT_EQ(bed.Harvest(), 0);
    EXPECT_EQ(seam.harvest, std::vector<float>(4, 0.0f));
}

TEST_F(GardenTest, RefusalsCostNothing)
{
    bed.Plant(&crop);
    seam.calls.clear();
    EXPECT_EQ(bed.Plant(&crop), 1);
    TGardenBed poor;
    seam.money = 5.0f;
    EXPECT_EQ(poor.Plant(&crop), 1);
    EXPECT_EQ(seam.calls, (std::vector<std::string>{"locaMsgGardenBedFull", "locaMsgNotEnoughtMoney"}));
    EXPECT_FLOAT_EQ(seam.money, 5.0f);

    // An empty tank switches the watering off.
    seam.water = 0.0f;
    bed.SetWateringLevel(3);
    bed.NewDay(&tank);
    EXPECT_EQ(bed.wateringlevel, 0);
    EXPECT_EQ(seam.calls.back(), "locaMsgGardenNoWater");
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
}  // namespace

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
