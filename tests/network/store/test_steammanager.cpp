/*
 * Drives a stats and achievements manager on two text files in a temporary folder, with a clock
 * that moves only when a test sets gNow. Start() builds a manager, gives it the paths and the
 * clock and initialises it. Stat writes then collect as pending until UpdateManager() finds the
 * period over, an achievement is set or the manager is finalised; storeCount shows how often that
 * led to a store. A second Start() on the same folder reads back what the first one stored.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/system/log_capture.h"
#include "network/store/steammanager.h"

namespace
{
// FakeClock is a plain function without state of its own, so its time stands here and SetUp puts
// it back to 0 for each test.
double gNow = 0.0;
double FakeClock()
{
    return gNow;
}

// A manager of its own on a definition and a values file in a fresh folder.
class SteamManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/storeXXXXXX";
        folder = mkdtemp(pattern);
        Write("definition.txt", "stat harvested\nstat distance\nachievement first_harvest\n");
        gNow = 0.0;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // manager reads it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(folder + "/" + name) << text; }
    std::string Read(const std::string& name)
    {
        std::ifstream in(folder + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::unique_ptr<TSteamManager> Start()
    {
        auto m = std::make_unique<TSteamManager>();
        // The paths and the clock must be set before InitializeManager(), which loads from these
        // files.
        m->definitionPath = folder + "/definition.txt";
        m->valuesPath = folder + "/values.txt";
        m->clock = FakeClock;
        EXPECT_EQ(m->InitializeManager(), 0);
        return m;
    }
    std::string folder;
};
}  // namespace

TEST_F(SteamManagerTest, WithoutADefinitionEverythingIsQuiet)
{
    std::filesystem::remove(folder + "/definition.txt");
    TLogCapture log;
    auto m = Start();
    EXPECT_EQ(m->IsActive(), 0);
    EXPECT_EQ(m->StatsGet("harvested"), 0.0f);
    // Without a definition the call returns 1; an active manager answers 0 even for a name it does
    // not know.
    EXPECT_EQ(m->AchievementSet("first_harvest"), 1);
    EXPECT_EQ(m->AchievementGet("first_harvest"), 0);
    m->StatsSet("harvested", 3.0f);
    m->ShowAchievements();
    // Well past the storing period, so a manager with anything to store would write its file now.
    gNow = 100.0;
    m->UpdateManager(0.0f);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/values.txt"));
}

TEST_F(SteamManagerTest, WritesAreStoredOncePerPeriodAndAwardsAtOnce)
{
    auto m = Start();
    ASSERT_EQ(m->IsActive(), 1);
    // Ten writes to one stat count as ten pending but need a single store, and the last value, 9,
    // is the one read back at the end.
    for (int i = 0; i < 10; ++i)
        m->StatsSet("harvested", float(i));
    EXPECT_EQ(m->pending, 10);
    gNow = 29.0;
    m->UpdateManager(0.0f);
    EXPECT_EQ(m->store.storeCount, 0);
    gNow = 30.5;
    m->UpdateManager(0.0f);
    EXPECT_EQ(m->store.storeCount, 1);
    EXPECT_EQ(m->pending, 0);
    gNow = 61.0;  // a period without writes stores nothing
    m->UpdateManager(0.0f);
    EXPECT_EQ(m->store.storeCount, 1);

    m->StatsSet("distance", 12.5f);
    // The award stores at once and takes the pending distance along, so nothing is left for the
    // update at 100 s.
    EXPECT_EQ(m->AchievementSet("first_harvest"), 0);
    EXPECT_EQ(m->store.storeCount, 2);
    EXPECT_EQ(m->pending, 0);
    gNow = 100.0;
    m->UpdateManager(0.0f);
    EXPECT_EQ(m->store.storeCount, 2);

    // What is still pending at the end is stored with it; a second run reads what was stored.
    m->StatsSet("distance", 20.0f);
    m->FinalizeManager();
    EXPECT_EQ(m->store.storeCount, 3);
    auto again = Start();
    EXPECT_EQ(again->StatsGet("harvested"), 9.0f);
    EXPECT_EQ(again->StatsGet("distance"), 20.0f);
    EXPECT_EQ(again->AchievementGet("first_harvest"), 1);
    // Storing must not leave a values.txt.new behind beside the finished file.
    EXPECT_FALSE(std::filesystem::exists(folder + "/values.txt.new"));
}

TEST_F(SteamManagerTest, UnknownNamesAreRefusedWithTheirLines)
{
    auto m = Start();
    TLogCapture log;
    EXPECT_EQ(m->StatsGet("nonsense"), -1.0f);
    m->StatsSet("nonsense", 1.0f);
    EXPECT_EQ(m->AchievementSet("nonsense"), 0);
    // A refused write is not pending, so it cannot cause a store later.
    EXPECT_EQ(m->pending, 0);
    EXPECT_EQ(log.Count("TSteamManager::StatsGet(): error: 'nonsense': error getting steam stat"), 1);
    EXPECT_EQ(log.Count("TSteamManager::StatsSet(): error: 'nonsense': error setting steam stat"), 1);
    EXPECT_EQ(log.Count("TSteamManager::AchievementSet(): error: 'nonsense' error setting achievement on steam"), 1);

    log.lines.clear();
    m->ShowAchievements();
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Count("Achievements"), 1);
}

TEST_F(SteamManagerTest, BadStoreLinesAreSkipped)
{
    const std::string longName(256, 'n');
    Write("definition.txt", "stat harvested\nstat " + longName + "\nbadge shiny\nstat a b\nachievement first_harvest\n");
    Write("values.txt", "stat harvested 4.5\nstat harvested nan\nstat distance 3\nstat harvested 7x\n"
                        "achievement first_harvest extra\n");
    TLogCapture log;
    auto m = Start();
    EXPECT_EQ(m->StatsGet("harvested"), 4.5f);
    EXPECT_EQ(m->AchievementGet("first_harvest"), 0);
    // Three definition lines are bad: the 256-character name, the unknown kind "badge" and the
    // extra word in "stat a b". Four value lines follow: nan, the undefined distance, 7x and the
    // word after the achievement. The good 4.5 outlives the bad lines after it.
    EXPECT_EQ(log.Count("bad entry, skipped"), 7);

    // A values file beyond the cap is read up to it.
    std::string big;
    // The filler alone passes the cap, so the stat line added behind it lies wholly beyond what is
    // read and harvested stays 0.
    while (big.size() <= size_t(kStoreFileMaximum))
        big += "# filler line of the values file\n";
    Write("values.txt", big + "stat harvested 8\n");
    TLogCapture capped;
    auto again = Start();
    EXPECT_EQ(again->StatsGet("harvested"), 0.0f);
    EXPECT_EQ(capped.Count("longer than 1048576 bytes"), 1);
}
