// The leaderboard file under a temporary storage root: tables, limits, name forms.

#include "farm/gamelogic/persist_fixture.h"


using namespace persist_test;

namespace
{
// A leaderboard file: tables of entries named name<i> with score i.
TBytes LeaderboardFile(const std::vector<int>& tables, bool tagged = true, int nameLength = 0)
{
    TRecord r;
    r.Frame();
    if (tagged)
        r.Put<uint8_t>(0xFF).Put<uint8_t>(1);
    r.Put<int32_t>(int32_t(tables.size()));
    for (int count : tables)
    {
        r.Put<int32_t>(count);
        for (int i = 0; i < count; ++i)
        {
            const std::string name = nameLength > 0 ? std::string(nameLength, 'x') : "name" + std::to_string(i);
            if (tagged)
                r.Wide(Wide(name));
            else
                r.Narrow(name);
            r.Put<int64_t>(-1).Put<float>(float(i));
        }
    }
    return r.bytes;
}

class LeaderboardTest : public PersistTest
{
protected:
    // The game reads the leaderboard after the profiles (their patch level is the containers').
    void SetUp() override
    {
        PersistTest::SetUp();
        ASSERT_EQ(Initialize(), 0);
    }
    void TearDown() override
    {
        gLeaderboard.Release();
        PersistTest::TearDown();
    }
    int Load(const TBytes& bytes)
    {
        WriteFile(Path("leaderboard"), bytes);
        gLeaderboard.Release();
        return __InitializeGameLeaderboard();
    }
    std::vector<int> Counts()
    {
        std::vector<int> counts;
        for (int t = 0; t < gLeaderboard.GetTableCount(); ++t)
            counts.push_back(gLeaderboard.GetTable(t).GetCount());
        return counts;
    }
};

TEST_F(LeaderboardTest, NoFileIsAnEmptyLeaderboard)
{
    TLogCapture log;
    EXPECT_EQ(__InitializeGameLeaderboard(), 0);
    // The first run has no file yet: nothing failed.
    EXPECT_EQ(log.Count("(): error: "), 0) << (log.lines.empty() ? "" : log.lines.back());
    EXPECT_EQ(gLeaderboard.initialized, 1);
    EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0}));
}

TEST_F(LeaderboardTest, TablesAndLimits)
{
    struct Case
    {
        std::vector<int> tables;
        bool tagged;
        int nameLength;
        int result;
        std::vector<int> counts;
    } cases[] = {
        {{1, 2, 3, 4, 5}, true, 0, 0, {1, 2, 3}},  // only the first three tables are read
        {{40, 0, 1}, true, 0, 0, {40, 0, 1}},
        {{2, 41, 1}, true, 0, 1, {2, 0, 0}},       // the tables keep what was read before
        {{2, 1, 0}, false, 127, 0, {2, 1, 0}},
        {{2, 1, 0}, false, 128, 1, {0, 0, 0}},
        {{1, 0, 0}, true, 31, 0, {1, 0, 0}},
        {{1, 0, 0}, true, 32, 1, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tables.size() * 1000 + c.nameLength);
        EXPECT_EQ(Load(LeaderboardFile(c.tables, c.tagged, c.nameLength)), c.result);
        EXPECT_EQ(Counts(), c.counts);
    }
    ASSERT_EQ(Load(LeaderboardFile({1, 2, 3})), 0);
    TFarmLeaderboardItem* item = static_cast<TFarmLeaderboardItem*>(gLeaderboard.GetTable(2)[2]);
    EXPECT_EQ(std::u16string(item->name.GetString()), u"name2");
    EXPECT_EQ(item->id, -1);
    EXPECT_EQ(item->score, 2.0f);
}

TEST_F(LeaderboardTest, ShortCountsAndWrongFrames)
{
    TBytes cut = LeaderboardFile({3, 3, 3});
    cut.resize(14 + 4 + 3 * 4);
    EXPECT_NE(Load(cut), 0);
    EXPECT_EQ(Load({'0', '0', '0', '2', 14, 0, 0, 0}), 3);
    EXPECT_EQ(Load({'0', '0'}), 1);
}

TEST_F(LeaderboardTest, WrittenFileReadsBack)
{
    ASSERT_EQ(Load(LeaderboardFile({1, 2, 3})), 0);
    TFileStream stream;
    const std::u16string path = Wide(Path("leaderboard"));
    ASSERT_EQ(stream.OpenW(path.c_str(), kStreamWrite), 1);
    ASSERT_EQ(TPlayerContainer::_Save(&stream, &gLeaderboard), 0);
    stream.Close();
    EXPECT_EQ(ReadFile(Path("leaderboard")), LeaderboardFile({1, 2, 3}));
}

TEST_F(LeaderboardTest, SecondClusterLoadReadsNothing)
{
    ASSERT_EQ(Load(LeaderboardFile({1, 0, 0})), 0);
    WriteFile(Path("leaderboard"), LeaderboardFile({5, 5, 5}));
    // The game logic's first cluster load initialises only when the leaderboard is not yet.
    EXPECT_EQ(gLeaderboard.initialized, 1);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 0, 0}));
}
}  // namespace
