/*
 * Runs the hourly animal rules of THourlyRules on a fixture farm whose storages, items, random
 * draws and terrain the tests set directly, so that results can be worked out by hand. A test puts
 * the storages it needs into settings, passes a rule the hours gone by, and then reads qualities,
 * progress, stored amounts or the recorded farm calls. CheckHour is the level above: it takes the
 * hours from the change against state.previoushour and runs the rules itself. Items and state
 * carry over between calls within a test, so later expectations build on earlier ones, and draws
 * must be set before the call that uses them.
 */
#include <cmath>

#include "farm/gamelogic/farmrules/farm_fixture.h"
#include "farm/gamelogic/play_fixture.h"

namespace
{
// The farm's systems count their achievements, which a running tutorial holds back: every test of
// this program runs with the game frame installed.
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

const TName kFeed("feed.chicken"), kEggs("food.egg.box"), kMilk("food.milk.can");

// No egg storage is set here, so laid eggs stay in state.numeggs, where they can be counted; the
// box test adds its own storage.
class ChickenRuleTest : public FarmRulesTest
{
protected:
    void SetUp() override
    {
        settings.pChickenInnerStorage = house = farm.NewStorage("house");
        settings.pChickenOuterStorage = run = farm.NewStorage("run");
        settings.pChickenFoodStorage = food = farm.NewStorage("food");
        settings.pManureStorage = manure = farm.NewStorage("manure");
    }
    void AddChickens(int n, TTradeStorage* where)
    {
        for (int i = 0; i < n; ++i)
            farm.NewItem(kClassChicken, where);
    }
    // The same pointers as in settings, kept as short names and as keys into farm.stores.
    TTradeStorage *house, *run, *food, *manure;
};

TEST_F(ChickenRuleTest, FedChickensLayAnEggADayAndTheCountStopsAt1000)
{
    AddChickens(3, house);
    farm.NewContainer(kFeed, food, 10.0f, 10.0f);
    THourlyRules::ChickenRule(&farm, &settings, &state, 24, 12);
    // 24 hours at quality 1.0: 24 / 18 = 1.33 each, one whole egg, a third left for the next.
    EXPECT_EQ(state.numeggs, 3);
    // The rule ran for hour 12, when the birds are outside, so they are looked for in the run and
    // no longer in the house.
    for (TTradeItem* c : farm.stores[run].items)
        EXPECT_NEAR(c->TradeLogicParam.progress, 24.0f / 18.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(farm.stores[food].items[0]->amount, 10.0f - 0.6f, 1e-4f);  // 3 x 0.2 a day
    EXPECT_NEAR(farm.stores[manure].added, 3 * 24 * 0.004f, 1e-5f);

    // Each bird now goes from 0.33 to 1.67 and lays one more whole egg: 999 + 3 would be 1002,
    // which is held at 1000.
    state.numeggs = 999;
    THourlyRules::ChickenRule(&farm, &settings, &state, 24, 12);
    EXPECT_EQ(state.numeggs, 1000);
}

TEST_F(ChickenRuleTest, EggsFillTheBoxesInOnePassAndWhatDoesNotFitWaits)
{
    AddChickens(1, house);
    settings.pEggStorage = farm.NewStorage("eggs");
    TTradeItem* a = farm.NewContainer(kEggs, settings.pEggStorage, 8.0f, 10.0f);
    TTradeItem* b = farm.NewContainer(kEggs, settings.pEggStorage, 0.0f, 10.0f);
    // The first box has room for 2 and the second for 10, so 25 - 2 - 10 = 13 eggs wait in the
    // count. The single hour passed adds only a fraction of an egg.
    state.numeggs = 25;
    THourlyRules::ChickenRule(&farm, &settings, &state, 1, 12);
    EXPECT_FLOAT_EQ(a->amount, 10.0f);
    EXPECT_FLOAT_EQ(b->amount, 10.0f);
    EXPECT_EQ(state.numeggs, 13);
    // Full boxes: nothing moves and the count stays (no endless delivery).
    THourlyRules::ChickenRule(&farm, &settings, &state, 1, 12);
    EXPECT_EQ(state.numeggs, 13);
}

TEST_F(ChickenRuleTest, UnfedChickensWeakenAndDieBelowTwoTenths)
{
    AddChickens(2, house);
    // An hour without food costs 0.005: 0.201 falls to 0.196, under the 0.2 limit, while the other
    // bird goes from 1.0 to 0.995. At hour 3 the survivor is still in the house.
    farm.stores[house].items[0]->quality = 0.201f;
    THourlyRules::ChickenRule(&farm, &settings, &state, 1, 3);
    EXPECT_EQ(farm.Count(house), 1);
    EXPECT_NEAR(farm.stores[house].items[0]->quality, 0.995f, 1e-5f);
    EXPECT_FLOAT_EQ(farm.stores[manure].added, 0.0f);
}

TEST_F(ChickenRuleTest, ChickensGoOutInTheDayAndAreHiddenAtNight)
{
    AddChickens(4, house);
    struct
    {
        int hour, inHouse, inRun, hidden;
    } const steps[] = {
        {7, 4, 0, 0},   // not yet out at 07:00
        {8, 0, 4, 0},   // all out at 08:00 (and shown)
        {18, 0, 4, 0},  // still out at 18:00
        {19, 4, 0, 0},  // back in at 19:00
        {22, 4, 0, 1},  // hidden at 22:00
        {24 + 5, 4, 0, 1},
        {24 + 6, 4, 0, 0},  // shown at 06:00
    };
    // One hour before the first step. The steps then pass 24 hours in all without food, about 0.12
    // of quality at 0.005 an hour, so no bird dies and the counts show movement only. Hours past
    // midnight keep counting up (29, 30), and previoushour stores them unreduced.
    state.previoushour = 6;
    for (const auto& s : steps)
    {
        THourlyRules::CheckHour(&farm, &settings, &state, s.hour);
        EXPECT_EQ(farm.Count(house), s.inHouse) << s.hour;
        EXPECT_EQ(farm.Count(run), s.inRun) << s.hour;
        EXPECT_EQ(state.chickenshidden, s.hidden) << s.hour;
        EXPECT_EQ(state.previoushour, s.hour);
        if (s.hour == 8)
        {
            ASSERT_EQ(farm.targets.size(), 4u);
            EXPECT_FLOAT_EQ(farm.targets.begin()->second.w, 1.0f);
        }
        if (s.hour == 22 || s.hour == 30)
        {
            EXPECT_EQ(farm.shown[farm.stores[house].items[0]], s.hour == 30 ? 1 : 0);
        }
    }
}

TEST_F(ChickenRuleTest, TheRunSpotFallsBackToTheTerrainAndWithoutGroundNobodyMoves)
{
    AddChickens(2, house);
    // Every try blocked by physics: after 1000 tries the terrain hit alone is used.
    farm.physicsBlocked = 1000;
    farm.stores[run].position = TVector(50, 0, 50, 1);
    farm.random = 1.0f;  // the corner of the square: +-margin x 0.15
    THourlyRules::ChickenRule(&farm, &settings, &state, 1, 9);
    EXPECT_EQ(farm.Count(run), 2);
    EXPECT_FLOAT_EQ(farm.targets.begin()->second.x, 53.0f);

    // No ground at all: the moving stops.
    for (TTradeItem* c : std::vector<TTradeItem*>(farm.stores[run].items))
        farm.MoveItem(c, run, house);
    // The birds were moved back through a copy of the run's list, since each move changes the list
    // itself. With the run empty again, a count of 0 below means that nobody went out.
    farm.terrainMisses = -1;
    THourlyRules::ChickenRule(&farm, &settings, &state, 1, 9);
    EXPECT_EQ(farm.Count(run), 0);
}

class HerdRuleTest : public FarmRulesTest
{
protected:
    void SetUp() override
    {
        settings.pCowStorage = herd = farm.NewStorage("herd");
        settings.pCowBabyStorage = baby = farm.NewStorage("baby");
        settings.pCowHayStorage = hay = farm.NewStorage("hay");
        settings.pManureStorage = farm.NewStorage("manure");
        // Bales for half the feeding: the herd settles at quality 0.5.
        farm.stores[hay].amounts[kClassBaleGrass.GetValue()] = 1e6f;
    }
    TTradeStorage *herd, *baby, *hay;
};

TEST_F(HerdRuleTest, CowsCalveOnlyWithABullAndIntoAnEmptyBabyStorage)
{
    TTradeItem* cow = farm.NewItem(kClassCowBlack, herd);
    THourlyRules::CattleRule(&farm, &settings, 24 * 40);
    EXPECT_FLOAT_EQ(cow->TradeLogicParam.progress, 0.0f);  // no bull: never pregnant

    TTradeItem* bull = farm.NewItem(kClassBull, herd);
    THourlyRules::CattleRule(&farm, &settings, 24 * 30);
    EXPECT_FLOAT_EQ(cow->TradeLogicParam.progress, 30.0f);  // 30 > 10 + 25 is false

    // The bull is sold: the pregnant cow keeps counting; the baby storage is taken.
    farm.DeleteItem(bull);
    TTradeItem* lodger = farm.NewItem(kClassSheep, baby);
    // The count reaches 40, past the 35 of the check above, but the lodger holds the baby storage,
    // so no calf comes and the progress is kept for later.
    THourlyRules::CattleRule(&farm, &settings, 24 * 10);
    EXPECT_FLOAT_EQ(cow->TradeLogicParam.progress, 40.0f);
    EXPECT_EQ(farm.Count(baby), 1);

    farm.DeleteItem(lodger);
    farm.ints = {0};
    farm.random = 0.9f;  // not below 0.8: a bull calf
    // Drops what was recorded so far, so the exact list below covers this birth alone.
    farm.calls.clear();
    THourlyRules::CattleRule(&farm, &settings, 1);
    EXPECT_EQ(farm.calls, (std::vector<std::string>{"create animal.domestic.big.bull in baby", "free"}));
    EXPECT_FLOAT_EQ(cow->TradeLogicParam.progress, 0.0f);
}

TEST_F(HerdRuleTest, BrownCowsGiveMilkAtEightTenthsOfABlackCow)
{
    settings.pCowMilkStorage = farm.NewStorage("milk");
    TTradeItem* black = farm.NewItem(kClassCowBlack, herd, 0.5f);
    TTradeItem* brown = farm.NewItem(kClassCowBrown, herd, 0.5f);
    TTradeItem* can = farm.NewContainer(kMilk, settings.pCowMilkStorage, 0.0f, 1000.0f);
    // Replaces the huge stock with one small enough to measure what is eaten. Both cows start at
    // 0.5, the quality that bales alone lead to, so it stays level all day and the yields are
    // plain products: 35 x 0.8 = 28 for the brown cow.
    farm.stores[hay].amounts[kClassBaleGrass.GetValue()] = 1000.0f;
    THourlyRules::CattleRule(&farm, &settings, 24);
    // Half a day's worth each: 35 and 28, all into the can, which takes the last cow's quality.
    EXPECT_NEAR(can->amount, 35.0f + 28.0f, 1e-3f);
    EXPECT_FLOAT_EQ(black->TradeLogicParam.produce, 0.0f);
    EXPECT_FLOAT_EQ(can->quality, brown->quality);
    // Fed on bales only: f = 0.5, with manure (2 x 0.8) x 0.5 x 24.
    EXPECT_NEAR(farm.stores[settings.pManureStorage].added, 2 * 0.8f * 0.5f * 24, 1e-3f);
    EXPECT_NEAR(farm.stores[hay].amounts[kClassBaleGrass.GetValue()], 1000.0f - 15.0f, 1e-3f);
}

TEST_F(HerdRuleTest, SheepAndPigsBreedInGroups)
{
    TTradeItem* ewe = farm.NewItem(kClassSheep, herd);
    THourlyRules::CattleRule(&farm, &settings, 24 * 30);
    EXPECT_FLOAT_EQ(ewe->TradeLogicParam.progress, 0.0f);  // a lone sheep
    TTradeItem* ram = farm.NewItem(kClassSheep, herd);
    // One draw for each sheep. With 10 drawn, 16 days are not yet enough for a birth; the zeros
    // set further down make both due.
    farm.ints = {10, 10};
    THourlyRules::CattleRule(&farm, &settings, 24 * 16);
    EXPECT_FLOAT_EQ(ewe->TradeLogicParam.progress, 16.0f);
    EXPECT_FLOAT_EQ(ram->TradeLogicParam.progress, 16.0f);
    // Both due: the first lamb takes the baby storage, the other mother waits.
    farm.ints = {0, 0};
    THourlyRules::CattleRule(&farm, &settings, 24);
    EXPECT_EQ(farm.Count(baby), 1);
    EXPECT_FLOAT_EQ(ewe->TradeLogicParam.progress, 0.0f);
    // The day is added before births are handled: both reach 17, then only the mother that gave
    // birth goes back to 0.
    EXPECT_FLOAT_EQ(ram->TradeLogicParam.progress, 17.0f);

    settings.pPigStorage = farm.NewStorage("pigs");
    TTradeItem* sow = farm.NewItem(kClassPig, settings.pPigStorage);
    farm.NewItem(kClassPig, settings.pPigStorage);
    settings.pPigFoodStorage = farm.NewStorage("pigfood");
    farm.NewContainer(kFeed, settings.pPigFoodStorage, 1e5f, 1e5f);
    farm.ints = {0};
    THourlyRules::PigRule(&farm, &settings, 24 * 16);
    // The piglet joins the pig storage itself; unlike calves and lambs it needs no empty baby
    // storage.
    EXPECT_EQ(farm.Count(settings.pPigStorage), 3);
    EXPECT_FLOAT_EQ(sow->TradeLogicParam.progress, 0.0f);
    // Each hour closes a hundredth of the gap to 0.6, so from 1.0 after 384 hours about 0.608 is
    // left.
    EXPECT_NEAR(sow->quality, 0.6f + 0.4f * std::pow(0.99f, 384.0f), 1e-3f);  // feed only: 0.6
}

TEST_F(FarmRulesTest, PastureQualityRisesToItsCeilingAndFallsNoLowerThanItsFloor)
{
    settings.aPastureStorage.Add(farm.NewStorage("pasture"));
    struct
    {
        float before, after;
    } const cases[] = {{0.5f, 0.51f}, {0.92f, 0.925f}, {0.93f, 0.945f}, {0.96f, 0.955f}, {1.0f, 0.995f}};
    // The figures fit a rise of 0.01 that stops at 0.925 and a fall of 0.005 that stops at 0.945.
    // So 0.92 gains only half a step, and 0.93, already above the ceiling, is lifted to the floor.
    for (const auto& c : cases)
    {
        TTradeItem* cow = farm.NewItem(kClassCowBlack, settings.aPastureStorage[0], c.before);
        // The one hour passed brings the counter to 24, where the second call leaves it.
        cow->TradeLogicParam.hourcounter = 23;
        THourlyRules::PastureRule(&farm, &settings, 1);
        EXPECT_NEAR(cow->quality, c.after, 1e-6f) << c.before;
        EXPECT_EQ(cow->TradeLogicParam.hourcounter, 24);
        THourlyRules::PastureRule(&farm, &settings, 1);
        EXPECT_EQ(cow->TradeLogicParam.hourcounter, 24);
        farm.DeleteItem(cow);
    }
}

TEST_F(FarmRulesTest, AnAnimalOutsideEveryStorageLosesAQualityTenthADayAndDies)
{
    TTradeItem* stray = farm.NewItem(kClassCowBlack, nullptr, 0.5f);
    TTradeItem* deer = farm.NewItem(kClassCowBlack, nullptr, 0.5f);
    deer->itemflags |= kItemNoRoamingLoss;
    TTradeItem* sack = farm.NewItem(kFeed, nullptr, 0.5f, false);
    THourlyRules::RoamingRule(&farm, 24);
    EXPECT_NEAR(stray->quality, 0.38f, 1e-6f);
    EXPECT_FLOAT_EQ(deer->quality, 0.5f);
    EXPECT_FLOAT_EQ(sack->quality, 0.5f);
    // The first day cost 24 x 0.005 = 0.12. Three more cost 0.36 and would leave 0.02, so the
    // stray is deleted; the flagged animal and the sack, which is no animal, remain.
    THourlyRules::RoamingRule(&farm, 24 * 3);
    EXPECT_EQ(farm.calls, std::vector<std::string>{"delete animal.domestic.big.cow.black"});
    EXPECT_EQ(farm.level.size(), 2u);
}

TEST_F(FarmRulesTest, TheHourCheckRunsOncePerHourChangeWithTheHoursPassed)
{
    TTradeItem* stray = farm.NewItem(kClassCowBlack, nullptr, 1.0f);
    THourlyRules::CheckHour(&farm, nullptr, &state, 5);  // no settings: nothing
    EXPECT_EQ(state.previoushour, 0);
    THourlyRules::CheckHour(&farm, &settings, &state, 10);
    THourlyRules::CheckHour(&farm, &settings, &state, 10);
    // Ten hours at 0.005 are charged once; the second call at the same hour adds nothing.
    EXPECT_NEAR(stray->quality, 1.0f - 0.05f, 1e-6f);
    // The size of the jump counts, not its direction: 6 hours cost another 0.03, making 0.08 in
    // all.
    THourlyRules::CheckHour(&farm, &settings, &state, 4);  // back in time: |4 - 10| hours
    EXPECT_NEAR(stray->quality, 1.0f - 0.08f, 1e-6f);
    EXPECT_EQ(state.previoushour, 4);
}
}  // namespace
