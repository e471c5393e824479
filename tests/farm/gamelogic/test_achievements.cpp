// Achievements: counters with the store platform, the periodic threshold check, awards with their
// points, money, the store's achievements and recent list, descriptions, and the profile block.
#include <cstring>
#include <vector>

#include "farm/gamelogic/core_fixture.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/playerprofile.h"

// Drives the global achievement system from a changed counter to an awarded stage and out to the
// store, the recent list and the profile block. SetUp adds two achievements before Initialize,
// which collects the counters their stages name. The tests then change counters and force a due
// check, or award directly, and read the results from the achievement records. The counter set,
// the change flag and the check time are shared state in gAchievementSystem, so the order of calls
// within a test matters.
class AchievementTest : public CoreFixture
{
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // Both stages watch the same counter. The first gives 10 points at 100, the second 20
        // points and 500 money at 200; the reward figures further down come from these numbers.
        harvest = AddAchievement("locaFarmingHarvest",
                                 {{"farming.crop.harvest", 100.0f, 10, 0}, {"farming.crop.harvest", 200.0f, 20, 500}});
        land = AddAchievement("locaFarmingLandBuy", {{"farming.land.buy", 1.0f, 5, 0}});
        // Must follow the AddAchievement calls, because the counters are gathered from the stages
        // present at this moment.
        gAchievementSystem.Initialize();
    }
    // The periodic check, due now.
    void Check()
    {
        // A due time in the past makes the check run although Update is given no elapsed time. The
        // check then moves the due time forward, so it has to be set back before another one.
        gAchievementSystem.nextCheckTime = -1.0f;
        gAchievementSystem.Update(0.0f);
    }
    // GetCounter answers 0 for an undefined counter and logs an error, so a 0 from here does not
    // prove that the counter exists.
    float Counter(const char* name) { return gAchievementSystem.GetCounter(TName(name)); }
    std::vector<uint8_t> Block() { return std::vector<uint8_t>(kAchievementBlockSize, 0); }

    TAchievement* harvest = nullptr;
    TAchievement* land = nullptr;
};

TEST_F(AchievementTest, RecordLayoutAndClass)
{
    EXPECT_EQ(sizeof(TAchievement), 1144u);
    EXPECT_EQ(sizeof(TAchievementBlock), 59404u);
    TClassInfo* info = TAchievement::GetClassInfo();
    EXPECT_EQ(info->GetClassId(), 187);
    EXPECT_EQ(info->GetWordCount(), 0);
    // pTarget, then each icon's texture.
    ASSERT_EQ(info->GetMemberCount(), 13);
    // Member 0 is the target and members 1 to 12 are the icon textures, 36 bytes apart. The last
    // one lies at 704 + 396 = 1100, ahead of the target at 1132. A field added or moved in the
    // record shows up here.
    EXPECT_EQ(info->GetMember(0).offset, 1132u);
    EXPECT_EQ(info->GetMember(1).offset, 704u);
    EXPECT_EQ(info->GetMember(12).offset, 704u + 11 * 36u);
}

TEST_F(AchievementTest, CountersComeFromTheLevelsStages)
{
    // Three stages give two counters, since the two harvest stages share a name and it is
    // registered once.
    EXPECT_EQ(gAchievementSystem.counters.GetCount(), 2);
    EXPECT_EQ(Counter("farming.crop.harvest"), 0.0f);
    // Registering again adds nothing; the counter set is kept at the next level's load.
    gAchievementSystem.RegisterCounters();
    EXPECT_EQ(gAchievementSystem.counters.GetCount(), 2);
}

TEST_F(AchievementTest, UndefinedCountersAreLoggedAndOnlySetReachesTheStore)
{
    // The store knows all three statistics but no stage uses vehicle.wash. That name therefore
    // separates what the game defines from what the store defines.
    ConnectStore("stat vehicle.wash\nstat farming.land.buy\nstat farming.crop.harvest\n");
    TLogCapture log;
    gAchievementSystem.AddCounter(TName("vehicle.wash"), 1.0f);
    EXPECT_TRUE(log.Contains("TAchievementSystem::AddCounter(): error: 'vehicle.wash': undefined achievement counter"));
    EXPECT_EQ(gSteamManager->StatsGet(TName("vehicle.wash")), 0.0f) << "not told";
    // Unlike AddCounter, SetCounter still passes the value to the store after logging the error.
    // The local set gains no entry, which is why GetCounter gives 0 afterwards.
    gAchievementSystem.SetCounter(TName("vehicle.wash"), 3.0f, 0);
    EXPECT_TRUE(log.Contains("TAchievementSystem::SetCounter(): error: 'vehicle.wash': undefined achievement counter"));
    EXPECT_EQ(gSteamManager->StatsGet(TName("vehicle.wash")), 3.0f);
    EXPECT_EQ(Counter("vehicle.wash"), 0.0f);
    EXPECT_TRUE(log.Contains("TAchievementSystem::GetCounter(): error: 'vehicle.wash': undefined achievement counter"));
    EXPECT_EQ(gAchievementSystem.counters.GetCount(), 2);
    // Calls on undefined counters leave the change flag down, so they cause no threshold check.
    EXPECT_EQ(gAchievementSystem.changed, 0);
    // A defined one tells the store its new value.
    gAchievementSystem.AddCounter(TName("farming.land.buy"), 2.0f);
    EXPECT_EQ(gSteamManager->StatsGet(TName("farming.land.buy")), 2.0f);
}

TEST_F(AchievementTest, OneStagePerCheckAndTheNextAfterALaterChange)
{
    // 90 is under the first threshold of 100, so this check awards nothing.
    gAchievementSystem.SetCounter(TName("farming.crop.harvest"), 90.0f, 0);
    Check();
    EXPECT_EQ(harvest->stage, 0);
    gAchievementSystem.SetCounter(TName("farming.crop.harvest"), 250.0f, 0);
    // Not due yet: nothing.
    gAchievementSystem.nextCheckTime = 1e9f;
    gAchievementSystem.Update(0.0f);
    EXPECT_EQ(harvest->stage, 0);
    Check();
    // 250 is past both 100 and 200, yet one check moves an achievement by a single stage.
    EXPECT_EQ(harvest->stage, 1);
    EXPECT_GT(gAchievementSystem.nextCheckTime, 0.0f);
    // Past 200 too, but no change since the last check.
    Check();
    EXPECT_EQ(harvest->stage, 1);
    // Adding 0 leaves the value alone but still raises the change flag. The flag belongs to the
    // whole system, so a change to the land counter is enough to have the harvest counter, still
    // 250, compared with 200.
    gAchievementSystem.AddCounter(TName("farming.land.buy"), 0.0f);
    Check();
    EXPECT_EQ(harvest->stage, 2);
    // 10 from the first stage plus 20 from the second. The total is the same because the land
    // achievement has earned nothing.
    EXPECT_EQ(harvest->pointsEarned, 30);
    EXPECT_EQ(gAchievementSystem.totalPoints, 30);
    EXPECT_NE(harvest->aStage[1].time, 0);
    // The second stage's reward: 500 at once with its money line.
    EXPECT_EQ(m->status.money, 100500.0f);
    const std::vector<std::u16string> lines = HudLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(Narrow(lines.back()).find("locaMsgReward"), std::string::npos);
    ASSERT_EQ(gAchievementSystem.recent.count, 2);
    // The newest award is at index 0 and stages are stored from zero, so 1 means the second stage.
    EXPECT_EQ(gAchievementSystem.recent[0].stage, 1);
}

TEST_F(AchievementTest, TutorialsDropChangesAndAwardsUnlessForced)
{
    TRunningTutorial tutorial;
    gAchievementSystem.AddCounter(TName("farming.land.buy"), 5.0f);
    // The last argument is the force flag: with 0 the tutorial drops the change, with 1 the same
    // call below goes through.
    gAchievementSystem.SetCounter(TName("farming.land.buy"), 5.0f, 0);
    EXPECT_EQ(Counter("farming.land.buy"), 0.0f);
    gAchievementSystem.AwardByName(TName("locaFarmingLandBuy"), 0);
    EXPECT_EQ(land->stage, 0);
    gAchievementSystem.SetCounter(TName("farming.land.buy"), 5.0f, 1);
    EXPECT_EQ(Counter("farming.land.buy"), 5.0f);
    // Thresholds are not awarded while it runs.
    Check();
    // The counter stands at 5 against a threshold of 1, so it is the running tutorial that holds
    // this award back.
    EXPECT_EQ(land->stage, 0);
    gAchievementSystem.AwardByName(TName("locaFarmingLandBuy"), 1);
    EXPECT_EQ(land->stage, 1);
    // A full achievement takes no more awards; an unknown name does nothing.
    gAchievementSystem.AwardByName(TName("locaFarmingLandBuy"), 1);
    gAchievementSystem.AwardByName(TName("locaUnknown"), 1);
    EXPECT_EQ(land->stage, 1);
    EXPECT_EQ(gAchievementSystem.recent.count, 1);
    EXPECT_EQ(gAchievementSystem.IsAchieved(TName("locaFarmingLandBuy")), 1);
    EXPECT_EQ(gAchievementSystem.IsAchieved(TName("locaFarmingHarvest")), 0);
    // An unknown name counts as achieved, so a caller must not take 1 as proof that the level has
    // such an achievement.
    EXPECT_EQ(gAchievementSystem.IsAchieved(TName("locaUnknown")), 1);
}

TEST_F(AchievementTest, TheRecentListKeepsTheTenNewest)
{
    TAchievement* many = AddAchievement("locaMany", {});
    // Set by hand because the achievement has no stage data; twelve leaves room for the eleven
    // awards below.
    many->stageCount = 12;
    // The awards are for stages 0 to 10. The list holds ten, so stage 0 falls off the end, leaving
    // 10 in front and 1 at the back.
    for (int i = 0; i < 11; ++i)
        gAchievementSystem.Award(many, 0);
    ASSERT_EQ(gAchievementSystem.recent.count, 10);
    EXPECT_EQ(gAchievementSystem.recent[0].stage, 10);
    EXPECT_EQ(gAchievementSystem.recent[9].stage, 1);
}

TEST_F(AchievementTest, TheStoreTakesAwardsAndMarksStatisticsItLacks)
{
    // The store's client defines no statistic "farming.land.buy": it answers -1 for it.
    ConnectStore("stat farming.crop.harvest\nachievement locaFarmingLandBuy\nachievement locaFarmingHarvest.1\n",
                 "stat farming.crop.harvest 130\nachievement locaFarmingHarvest.1\n");
    ASSERT_EQ(gSteamManager->IsActive(), 1);
    EXPECT_EQ(Counter("farming.land.buy"), -1.0f);
    // It stays -1 and reaches no positive threshold until it is set.
    Check();
    // The threshold is 1 and the counter reads -1, so the marker for a missing statistic cannot
    // earn a stage.
    EXPECT_EQ(land->stage, 0);
    gAchievementSystem.AwardByName(TName("locaFarmingLandBuy"), 0);
    EXPECT_TRUE(gSteamManager->AchievementGet(TName("locaFarmingLandBuy")));
    // A profile loaded with the store: stages "<name>.<n>" unlocked there, counters from its statistics.
    land->stage = 0;
    gAchievementSystem.ImportFromStore();
    EXPECT_EQ(harvest->stage, 1);
    EXPECT_EQ(land->stage, 0);
    // Read from the counter set itself and not through Counter(), which gave the store's answer
    // above. This shows that the import wrote the statistic into the set.
    EXPECT_EQ(gAchievementSystem.counters[gAchievementSystem.counters.Find(TName("farming.crop.harvest"))].value,
              130.0f);
}

TEST_F(AchievementTest, DescriptionsCarryTheThresholdAndAreCached)
{
    harvest->aStage[1].threshold = 1234567.0f;
    // The key text itself serves as the format here. %S becomes the threshold with thousands
    // separators and %% becomes one percent sign.
    harvest->aStage[1].descriptionKey = TName("Harvest %S tons (100%%)");
    const char16_t* text = harvest->GetDescription(1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Harvest 1,234,567 tons (100%)");
    // The text already built for this stage is kept, so a new threshold shows only after
    // ResetDescriptions.
    harvest->aStage[1].threshold = 5.0f;
    EXPECT_EQ(std::u16string(harvest->GetDescription(1)), u"Harvest 1,234,567 tons (100%)");
    gAchievementSystem.ResetDescriptions();
    EXPECT_EQ(std::u16string(harvest->GetDescription(1)), u"Harvest 5 tons (100%)");
    // Other sequences of the format stay as they are and read nothing.
    harvest->aStage[0].descriptionKey = TName("%s %d %S %S");
    // The first %S takes the stage's threshold of 100. The second has no value left and stays as
    // written.
    EXPECT_EQ(std::u16string(harvest->GetDescription(0)), u"%s %d 100 %S");
}

TEST_F(AchievementTest, TheProfileBlockKeepsStagesTimesPointsAndCounters)
{
    gAchievementSystem.SetCounter(TName("farming.crop.harvest"), 250.0f, 0);
    gAchievementSystem.Award(harvest, 0);
    gAchievementSystem.Award(harvest, 0);
    // Kept to show that loading restores the saved time and does not stamp a new one.
    const int64_t first = harvest->aStage[0].time;
    std::vector<uint8_t> block = Block();
    gAchievementSystem.SaveToProfile(block.data());
    const TAchievementBlock* saved = reinterpret_cast<const TAchievementBlock*>(block.data());
    EXPECT_EQ(saved->counterCount, 2);
    // The land achievement gets an entry as well, although it has no stage yet. Harvest comes
    // first, with one time for each of its two stages.
    EXPECT_EQ(saved->entryCount, 2);
    EXPECT_EQ(saved->entries[0].timeCount, 2);
    // Another profile's state, then this block again: the full achievement and its counter are back.
    harvest->stage = 0;
    harvest->pointsEarned = 0;
    gAchievementSystem.SetCounter(TName("farming.crop.harvest"), 3.0f, 0);
    ASSERT_EQ(gAchievementSystem.LoadFromProfile(block.data()), 0);
    EXPECT_EQ(harvest->stage, 2);
    EXPECT_EQ(harvest->pointsEarned, 30);
    EXPECT_EQ(harvest->aStage[0].time, first);
    EXPECT_EQ(Counter("farming.crop.harvest"), 250.0f);
    EXPECT_EQ(land->stage, 0);
}

TEST_F(AchievementTest, ProfileEntriesTheLevelCannotTakeAreLeftOut)
{
    std::vector<uint8_t> block = Block();
    TAchievementBlock* b = reinterpret_cast<TAchievementBlock*>(block.data());
    // Set to 1 to show that an accepted load also resets achievements the block does not mention.
    land->stage = 1;
    b->counterCount = 1;
    b->counters[0] = {uint32_t(TName("farming.unknown").value), 9.0f};
    b->entryCount = 2;
    b->entries[0].name = uint32_t(TName("locaNotInThisLevel").value);
    b->entries[0].stage = 1;
    b->entries[1].name = uint32_t(TName("locaFarmingHarvest").value);
    b->entries[1].stage = 3;  // more than its two stages
    ASSERT_EQ(gAchievementSystem.LoadFromProfile(block.data()), 0);
    // Stage 3 of 2 is left out, not cut down to 2, so the achievement ends at 0.
    EXPECT_EQ(harvest->stage, 0);
    EXPECT_EQ(land->stage, 0);
    EXPECT_EQ(gAchievementSystem.counters.GetCount(), 2);
    // A block claiming more counters or entries than it holds is refused whole.
    land->stage = 1;
    // One count is out of range at a time while the other is 0: too many counters, too many
    // entries, then a negative count.
    for (auto bad : {std::pair<int, int>{257, 0}, {0, 513}, {-1, 0}})
    {
        b->counterCount = bad.first;
        b->entryCount = bad.second;
        TLogCapture log;
        EXPECT_EQ(gAchievementSystem.LoadFromProfile(block.data()), 1);
        EXPECT_TRUE(log.Contains("TAchievementSystem::LoadFromProfile(): error:"));
        // The counts are checked before anything is reset, so a refused block leaves the current
        // stages as they were.
        EXPECT_EQ(land->stage, 1);
    }
}

TEST_F(AchievementTest, StageCountsAboveTwelveAreClampedAtTheLevelsLoad)
{
    TAchievement* broken = AddAchievement("locaBroken", {{"crop.seed", 1.0f, 1, 0}});
    broken->stageCount = 40;
    broken->stage = 50;
    TLogCapture log;
    // The achievement was added after SetUp's Initialize, so a second one is needed to clamp it.
    gAchievementSystem.Initialize();
    EXPECT_EQ(broken->stageCount, 12);
    EXPECT_EQ(broken->stage, 12);
    EXPECT_TRUE(log.Contains("'locaBroken': stage count 40 clamped"));
    // Even a forced award stops at the last stage: 12 of 12 stays 12.
    gAchievementSystem.Award(broken, 1);
    EXPECT_EQ(broken->stage, 12);
}

TEST_F(AchievementTest, PlayerProfilesKeepStagesAndCounters)
{
    gAchievementSystem.SetCounter(TName("farming.crop.harvest"), 120.0f, 0);
    gAchievementSystem.Award(harvest, 0);
    auto profile = std::make_unique<TFarmPlayerProfile>(u"farmer");
    TMemoryStream stream;
    ASSERT_EQ(profile->OnSave(&stream), 0);
    // The stage and counter live in the shared system, not in the profile object. They must be
    // cleared, or the load would prove nothing.
    harvest->stage = 0;
    gAchievementSystem.SetCounter(TName("farming.crop.harvest"), 0.0f, 0);
    // Saving left the stream at its end, so it is rewound before the second profile reads it.
    stream.Seek(0, kSeekStart);
    auto loaded = std::make_unique<TFarmPlayerProfile>(u"farmer");
    ASSERT_EQ(loaded->OnLoad(0, &stream), 0);
    EXPECT_EQ(harvest->stage, 1);
    EXPECT_EQ(Counter("farming.crop.harvest"), 120.0f);
}
