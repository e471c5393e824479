#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
struct TFakeMaintenance : TMaintenanceSeam
{
    float now = 0.0f, money = 10000.0f;
    int neutral = 0;
    int repairPoint = -1;
    std::vector<std::string> calls;
    float GetNow() override { return now; }
    int GetInt(int max) override { return 0; }
    int SpendMoney(float amount, TName reason) override
    {
        if (amount > money)
            return 1;
        money -= amount;
        calls.push_back(std::string("spend ") + std::to_string(int(amount)) + " " + reason.GetString());
        return 0;
    }
    void AddMoney(float amount, TName reason) override
    {
        calls.push_back(std::string("add ") + std::to_string(int(amount)) + " " + reason.GetString());
    }
    void AddLogMessage(TName key) override { calls.push_back(std::string("log ") + key.GetString()); }
    int OwnerPropNeutral(TMaintenanceObject*) override { return neutral; }
    void ShowRepairPoint(TMaintenanceObject*, int shown) override { repairPoint = shown; }
    void OfferRepair(TMaintenanceObject*, const char* price) override { calls.push_back(std::string("offer ") + price); }
    void CloseMenu() override { calls.push_back("close"); }
    void ShowInfoWindow(TMaintenanceObject*, int shown) override { calls.push_back("info " + std::to_string(shown)); }
};

class MaintenanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = gMaintenanceSeam;
        gMaintenanceSeam = &seam;
        object.damagemin = object.damagemax = 2;
        object.repairpricefull = 1000.0f;
        object.repairpricezero = 5000.0f;
        object.repairtimebase = 120.0f;
        object.repairtimespan = 240.0f;
        object.money = 600.0f;
    }
    void TearDown() override { gMaintenanceSeam = saved; }
    TMaintenanceSeam* saved = nullptr;
    // Activation and the first check: in service at full condition.
    void Activate()
    {
        object.OnVisibilityChanged(1);
        seam.now = 1.0f;
        object.Check(0.0f);
    }
    TFakeMaintenance seam;
    TMaintenanceObject object;
};

TEST_F(MaintenanceTest, FiveWearStepsBreakItAndTheRevenueStopsButExpensesDoNot)
{
    Activate();
    EXPECT_EQ(object.Attribute, kMaintenanceInService);
    EXPECT_FLOAT_EQ(object.condition, 1.0f);
    for (int i = 1; i <= 5; ++i)
    {
        seam.now = float(i) * 2 * kMinutesPerDay + 1.0f;
        object.Check(0.0f);
    }
    EXPECT_EQ(object.condition, 0.0f);
    EXPECT_EQ(seam.repairPoint, 1);
    seam.now = kPaymentPeriod;
    object.Check(0.0f);
    EXPECT_EQ(seam.calls, std::vector<std::string>{"log locaMaintenanceObjectBroken"});

    seam.calls.clear();
    object.money = -250.0f;
    seam.now = 2 * kPaymentPeriod;
    object.Check(0.0f);
    EXPECT_EQ(seam.calls, std::vector<std::string>{"spend 250 locaMsgBuildingExpense"});
}

TEST_F(MaintenanceTest, RevenueIsScaledByTheCondition)
{
    Activate();
    object.condition = 0.8f;
    object.damageday = 1e9f;
    seam.now = kPaymentPeriod;
    object.Check(0.0f);
    EXPECT_EQ(seam.calls.back(), "add 480 locaMsgBuildingRevenue");
}

TEST_F(MaintenanceTest, RepairCostsByConditionAndOnlyWhenPaid)
{
    Activate();
    object.OnMenuAction(kMaintenanceRepair);
    EXPECT_TRUE(seam.calls.empty());  // nothing offered at full condition
    object.condition = 0.4f;
    EXPECT_EQ(object.OnMenuAction(kMaintenanceRepair), 0);
    EXPECT_EQ(seam.calls, std::vector<std::string>{"offer 3400"});

    seam.money = 3000.0f;
    object.OnRepairAnswer(TName("general.yes"));
    EXPECT_EQ(seam.calls.back(), "log locaMsgNotEnoughtMoney");
    EXPECT_FALSE(object.Attribute & kMaintenanceRepairing);

    seam.money = 5000.0f;
    seam.now = 100.0f;
    object.OnRepairAnswer(TName("general.yes"));
    EXPECT_EQ(seam.calls.back(), "spend 3400 locaMsgPayRepair");
    EXPECT_TRUE(object.Attribute & kMaintenanceRepairing);
    EXPECT_FLOAT_EQ(object.repairtime, 100.0f + 120.0f + 0.4f * 3600.0f / 120.0f);
    EXPECT_EQ(object.OnMenuAction(kMaintenanceRepair), 1);  // not while repairing

    seam.now = object.repairtime + 1.0f;
    object.Check(0.0f);
    EXPECT_FLOAT_EQ(object.condition, 1.0f);
    EXPECT_FALSE(object.Attribute & kMaintenanceRepairing);
    EXPECT_EQ(seam.repairPoint, 0);
}

TEST_F(MaintenanceTest, ARepairSpanNotAboveItsBaseTakesTheBaseTime)
{
    Activate();
    object.condition = 0.5f;
    object.repairtimespan = 120.0f;
    object.StartRepair();
    EXPECT_FLOAT_EQ(object.repairtime, seam.now + 120.0f);
}

TEST_F(MaintenanceTest, ANeutralObjectNeverWearsOrPays)
{
    seam.neutral = 1;
    Activate();
    EXPECT_EQ(object.Attribute, 0u);
    seam.now = 10 * kPaymentPeriod;
    object.Check(0.0f);
    EXPECT_FLOAT_EQ(object.condition, 1.0f);
    EXPECT_TRUE(seam.calls.empty());
}

TEST_F(MaintenanceTest, TheStateRoundTripsAndBadValuesAreRefused)
{
    Activate();
    object.condition = 0.6f;
    object.hourspassed = 7;
    TMemoryStream stream;
    stream.Open(nullptr, 0);
    TGameSaveContext out(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(object.OnSaveGame(&out), 0);
    ASSERT_EQ(stream.data.count, 32);

    TMaintenanceObject loaded;
    seam.repairPoint = -1;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, 32);
    TGameSaveContext back(&in, kGameSaveVersion, 0);
    ASSERT_EQ(loaded.OnLoadGame(&back), 0);
    in.data.Attach(nullptr, 0);
    EXPECT_FLOAT_EQ(loaded.condition, 0.6f);
    EXPECT_EQ(loaded.hourspassed, 7);
    EXPECT_EQ(loaded.revenueday, object.revenueday);
    EXPECT_EQ(seam.repairPoint, 1);

    float nan = std::numeric_limits<float>::quiet_NaN();
    memcpy(stream.data.data + 4, &nan, 4);
    TMemoryStream bad;
    bad.OpenBuffer(stream.data.data, 32);
    TGameSaveContext refused(&bad, kGameSaveVersion, 0);
    EXPECT_EQ(loaded.OnLoadGame(&refused), 1);
    bad.data.Attach(nullptr, 0);
    EXPECT_FLOAT_EQ(loaded.condition, 0.6f);
}
}  // namespace
