// Maintenance objects on the game's clock and money: wear steps and payments, the repair offered on
// the circular world menu and paid from the money, the neutral prop, and the saved state.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "engine/render/prop.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// A line of the game's log window holds the text.
bool LogHas(const char* text)
{
    for (const std::string& line : HudLogTexts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Builds a small tree, root over building over repair point, with the maintenance object and its
// prop on the building and the menu point on the child node. Time and money live in the global
// game status, so the fixture saves them, drives the clock through At and restores them
// afterwards.
class MaintenanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        status = &gGameLogicManager->status;
        savedMoney = status->money;
        savedDay = status->gametimeday;
        savedTime = status->gametime;
        ClearHudLog();
        // The nodes take their objects as a level's load does.
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        status->money = 10000.0f;
        At(0.0f);
        root.SetVisible(1, 1);
        root.AttachChild(&building, 1);
        building.AttachChild(&repair, 1);
        repair.AddObject(&point);
        // The building's prop: one without properties puts the object in service.
        building.AddObject(&prop);
        building.AddObject(&object);
        object.pMenu = &point;
        // Equal bounds leave no spread in the wear interval: each step comes exactly 2 days after
        // the last, which lets the tests name the days.
        object.damagemin = object.damagemax = 2;
        // The repair price runs linearly between these two, from 5000 at condition 0 down to 1000
        // at condition 1.
        object.repairpricefull = 1000.0f;
        object.repairpricezero = 5000.0f;
        object.repairtimebase = 120.0f;
        object.repairtimespan = 240.0f;
        object.money = 600.0f;
    }
    void TearDown() override
    {
        gCircularMenuPoint.Clear();
        // Members are destroyed in reverse order, so the objects would die while the nodes still
        // held them. They are taken out here first.
        building.DeleteObject(&object);
        building.DeleteObject(&prop);
        repair.DeleteObject(&point);
        status->money = savedMoney;
        status->gametimeday = savedDay;
        status->gametime = savedTime;
        ClearHudLog();
        gManagerManager->lockState = savedLock;
    }
    // The game clock at the game minute.
    void At(float minutes)
    {
        // Splits absolute minutes into whole days and the minutes left over: 2 * kMinutesPerDay +
        // 1 becomes day 2, minute 1. Now puts the two together again.
        status->gametimeday = int32_t(minutes / kMinutesPerDay);
        status->gametime = minutes - float(status->gametimeday) * kMinutesPerDay;
    }
    float Now() const { return float(status->gametimeday) * kMinutesPerDay + status->gametime; }
    bool RepairPointShown() const { return (repair.flags & kNodeVisible) != 0; }
    // Activation and the first check: in service at full condition.
    void Activate()
    {
        object.OnVisibilityChanged(1);
        At(1.0f);
        // Check gets an elapsed time of zero throughout these tests; what is due follows from the
        // game clock alone, so move the clock with At before calling it.
        object.Check(0.0f);
    }

    TGameStatus* status = nullptr;
    float savedMoney = 0.0f, savedTime = 0.0f;
    int32_t savedDay = 0;
    int savedLock = 0;
    TNode root, building, repair;
    TCircularMenu point;
    TMaintenanceObject object;
    TProp prop;
};

TEST_F(MaintenanceTest, FiveWearStepsBreakItAndTheRevenueStopsButExpensesDoNot)
{
    Activate();
    EXPECT_EQ(object.Attribute, kMaintenanceInService);
    EXPECT_FLOAT_EQ(object.condition, 1.0f);
    EXPECT_FALSE(RepairPointShown());
    for (int i = 1; i <= 5; ++i)
    {
        // The steps fall due on days 2, 4, 6, 8 and 10, and the extra minute matches the minute of
        // the first check in Activate. Each step takes a fifth of the condition.
        At(float(i) * 2 * kMinutesPerDay + 1.0f);
        object.Check(0.0f);
    }
    // This is an exact comparison: a small remainder from repeated float subtraction would fail
    // it.
    EXPECT_EQ(object.condition, 0.0f);
    EXPECT_TRUE(RepairPointShown());
    At(kPaymentPeriod);
    object.Check(0.0f);
    // At condition 0 the revenue of 600 is withheld, so the balance does not move and the log
    // reports the broken object.
    EXPECT_FLOAT_EQ(status->money, 10000.0f);
    EXPECT_TRUE(LogHas("locaMaintenanceObjectBroken"));

    // Negative money is an expense, and it is charged in full even at condition 0: 10000 - 250 =
    // 9750.
    object.money = -250.0f;
    At(2 * kPaymentPeriod);
    object.Check(0.0f);
    EXPECT_FLOAT_EQ(status->money, 9750.0f);
}

TEST_F(MaintenanceTest, RevenueIsScaledByTheCondition)
{
    Activate();
    object.condition = 0.8f;
    // Puts the next wear step out of reach, so the condition is still 0.8 on the payment date and
    // 600 * 0.8 = 480 is paid.
    object.damageday = 1e9f;
    At(kPaymentPeriod);
    object.Check(0.0f);
    EXPECT_FLOAT_EQ(status->money, 10480.0f);
}

TEST_F(MaintenanceTest, RepairIsOfferedByConditionAndStartsOnlyWhenPaid)
{
    Activate();
    // The return value is 0 whether or not a repair is offered, so the menu's handler is what
    // tells the cases apart.
    EXPECT_EQ(object.OnMenuAction(kMaintenanceRepair), 0);
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr) << "nothing offered at full condition";
    object.condition = 0.4f;
    EXPECT_EQ(object.OnMenuAction(kMaintenanceRepair), 0);
    ASSERT_EQ(gCircularMenuPoint.pHandler, &gFarmMenus.repairMenu);
    // The price is the text key of the menu's root: 5000 - 0.4 * (5000 - 1000) = 3400.
    EXPECT_EQ(gFarmMenus.repairMenu.Root()->textKey, TName("3400"));

    // With 3000 against a price of 3400 the answer must change nothing: no repair starts and no
    // money is taken.
    status->money = 3000.0f;
    object.OnRepairAnswer(TName("general.yes"));
    EXPECT_TRUE(LogHas("locaMsgNotEnoughtMoney"));
    EXPECT_FALSE(object.Attribute & kMaintenanceRepairing);
    EXPECT_FLOAT_EQ(status->money, 3000.0f);

    status->money = 5000.0f;
    At(100.0f);
    object.OnRepairAnswer(TName("general.yes"));
    EXPECT_FLOAT_EQ(status->money, 1600.0f);
    EXPECT_TRUE(object.Attribute & kMaintenanceRepairing);
    // The finish time is absolute: start 100, base 120 and a condition part of 0.4 * 3600 / 120 =
    // 12 give minute 232.
    EXPECT_FLOAT_EQ(object.repairtime, 100.0f + 120.0f + 0.4f * 3600.0f / 120.0f);
    EXPECT_EQ(object.OnMenuAction(kMaintenanceRepair), 1);  // not while repairing

    At(object.repairtime + 1.0f);
    object.Check(0.0f);
    EXPECT_FLOAT_EQ(object.condition, 1.0f);
    EXPECT_FALSE(object.Attribute & kMaintenanceRepairing);
    EXPECT_FALSE(RepairPointShown());
}

TEST_F(MaintenanceTest, ARepairSpanNotAboveItsBaseTakesTheBaseTime)
{
    Activate();
    object.condition = 0.5f;
    // With span and base equal their difference is zero and cannot serve as a divisor, so the
    // condition part is left out and 120 minutes remain.
    object.repairtimespan = 120.0f;
    object.StartRepair();
    EXPECT_FLOAT_EQ(object.repairtime, Now() + 120.0f);
}

TEST_F(MaintenanceTest, AnObjectUnderANeutralPropNeverWearsOrPays)
{
    // The property has to be set before Activate, since activation is where the object would enter
    // service.
    prop.SetValue(TName("kind").GetValue(), uint32_t(TName("neutral").GetValue()));
    Activate();
    EXPECT_EQ(object.Attribute, 0u);
    At(10 * kPaymentPeriod);
    object.Check(0.0f);
    EXPECT_FLOAT_EQ(object.condition, 1.0f);
    EXPECT_FLOAT_EQ(status->money, 10000.0f);
    EXPECT_TRUE(HudLogTexts().empty());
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

    // A worn object shows its repair point again.
    TMaintenanceObject loaded;
    loaded.pMenu = &point;
    // Hides the repair point first, so that seeing it afterwards proves the load showed it.
    repair.SetVisible(0, 0);
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, 32);
    TGameSaveContext back(&in, kGameSaveVersion, 0);
    ASSERT_EQ(loaded.OnLoadGame(&back), 0);
    // The bytes belong to the stream that was written; the reader lets go of them before its
    // destructor runs.
    in.data.Attach(nullptr, 0);
    EXPECT_FLOAT_EQ(loaded.condition, 0.6f);
    EXPECT_EQ(loaded.hourspassed, 7);
    EXPECT_EQ(loaded.revenueday, object.revenueday);
    EXPECT_TRUE(RepairPointShown());

    float nan = std::numeric_limits<float>::quiet_NaN();
    // Overwrites the saved float at byte offset 4 with NaN. The load must return 1 and leave the
    // object as it was, with the condition of 0.6 from the good load.
    memcpy(stream.data.data + 4, &nan, 4);
    TMemoryStream bad;
    bad.OpenBuffer(stream.data.data, 32);
    TGameSaveContext refused(&bad, kGameSaveVersion, 0);
    EXPECT_EQ(loaded.OnLoadGame(&refused), 1);
    bad.data.Attach(nullptr, 0);
    EXPECT_FLOAT_EQ(loaded.condition, 0.6f);
}
}  // namespace
