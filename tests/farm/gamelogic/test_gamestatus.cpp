// Game status: money with its HUD lines, the new-game reset, the "status" chunk and the
// synchronisation record.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/system/command.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Drives one TGameStatus through its bookings, its reset and its two stored forms, and reads the
// results from the fields, the HUD log and the achievement counters. The log and the achievement
// system are globals, so the fixture clears them before a test, and Lines and Counter give a plain
// view of them. A small credit goes from AddMoney into a pending sum and reaches the balance in
// UpdateMoneyReport, so tests call the two in that order. The chunk tests share the fixture and
// also work on the global clock settings.
const TName kTrade("locaMsgTrade");
const TName kTractor("tractor");

// The status with the real log window, achievement system, clock settings and session.
class GameStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearHudLog();
        gAchievementSystem = TAchievementSystem();
        for (const char* name : {"general.makemoney", "general.spendmoney"})
            gAchievementSystem.counters.Insert(TAchievementCounter{TName(name), 0.0f});
    }
    void TearDown() override
    {
        ClearHudLog();
        gAchievementSystem = TAchievementSystem();
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const std::u16string& line : HudLogLines())
            out.push_back(Narrow(line));
        return out;
    }
    float Counter(const char* name) { return gAchievementSystem.GetCounter(TName(name)); }

    TGameLinks links;
    TGameStatus status;
};

// The money text of the lines: the grouped amount and the euro sign (U+20AC in the wide lines).
std::string Money(const char* amount)
{
    // Narrow leaves one byte of the euro sign, the low byte AC of 20AC, so the expected text ends
    // in that byte and not in a UTF-8 sequence.
    return std::string(amount) + "\xAC";
}

TEST_F(GameStatusTest, Construction)
{
    EXPECT_EQ(status.money, 5000.0f);
    EXPECT_EQ(status.gametime, 7 * 60.0f);
    EXPECT_EQ(status.controlPlayerId, -1);
    EXPECT_EQ(status.syncIndex, -1);
    EXPECT_EQ(status.transitiontime, -1.0f);
    EXPECT_EQ(status.reputation, 1.0f);
    EXPECT_EQ(status.activevehicle, -1);
    EXPECT_EQ(status.activefarm, -1);
    for (int i = 0; i < kPriceCategories; ++i)
        EXPECT_TRUE(status.aPriceSellModifier[i] == 1.0f && status.aPriceBuyModifier[i] == 1.0f);
    EXPECT_STREQ(status.GetSyncClass().GetString(), "TGameStatus");
}

TEST_F(GameStatusTest, SmallCreditsAreBookedAfterOneSecond)
{
    status.AddMoney(49.99f, kTrade, kTractor, 0);
    EXPECT_EQ(status.money, 5000.0f);
    EXPECT_TRUE(Lines().empty());
    status.UpdateMoneyReport(0.5f);
    EXPECT_EQ(status.money, 5000.0f);
    // Joins the waiting 49.99 without restarting the second: half of it has passed, and another
    // 0.5 books 59.99 together.
    status.AddMoney(10.0f, kTrade, kTractor, 0);  // within the same second
    status.UpdateMoneyReport(0.5f);
    EXPECT_FLOAT_EQ(status.money, 5059.99f);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], "+" + Money("59"));
    EXPECT_EQ(status.smallCreditPending, 0);
    EXPECT_EQ(status.smallCreditTimer, 1.0f);

    // The amount is truncated for the text only.
    status.AddMoney(49.99f, kTrade, kTractor, 0);
    status.UpdateMoneyReport(1.0f);
    EXPECT_EQ(Lines().back(), "+" + Money("49"));
    EXPECT_FLOAT_EQ(status.money, 5109.98f);
}

TEST_F(GameStatusTest, LargeCreditsAreBookedAtOnce)
{
    status.AddMoney(10.0f, kTrade, kTractor, 0);
    // 1500 goes straight to the balance and leaves the waiting 10 alone: 5000 + 1500 = 6500, and
    // the next report adds the 10 for 6510.
    status.AddMoney(1500.0f, kTrade, kTractor, 0);
    EXPECT_EQ(status.money, 6500.0f);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], "+" + Money("1,500") + " locaMsgTrade tractor");
    status.UpdateMoneyReport(1.0f);
    EXPECT_EQ(status.money, 6510.0f);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1], "+" + Money("10"));

    // Nothing for 0.
    status.AddMoney(0.0f, kTrade, kTractor, 1);
    // The last argument asked for counting, yet a zero amount neither leaves a credit pending nor
    // touches the counter.
    EXPECT_EQ(status.smallCreditPending, 0);
    EXPECT_EQ(Counter("general.makemoney"), 0.0f);
}

TEST_F(GameStatusTest, SpendMoney)
{
    // One more than the balance: the call returns 1 and leaves balance, log and counter as they
    // were. Spending exactly 5000 is allowed and ends at 0.
    EXPECT_EQ(status.SpendMoney(5001.0f, kTrade, kTractor), 1);
    EXPECT_EQ(status.money, 5000.0f);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Counter("general.spendmoney"), 0.0f);

    EXPECT_EQ(status.SpendMoney(5000.0f, kTrade, kTractor), 0);
    EXPECT_EQ(status.money, 0.0f);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], "-" + Money("5,000") + " locaMsgTrade tractor");
    // Spending marks a report as pending too, though no credit waits.
    EXPECT_EQ(status.smallCreditPending, 1);
    // With no credit the report only resets the timer.
    status.UpdateMoneyReport(1.0f);
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(status.smallCreditPending, 0);
    EXPECT_EQ(status.SpendMoney(0.0f, kTrade, kTractor), 0);
}

TEST_F(GameStatusTest, AchievementCounters)
{
    // The last argument decides whether a credit counts for the achievement: 20 with 1 does, 200
    // with 0 does not. No report runs before the check, so the counter does not wait for one.
    status.AddMoney(20.0f, kTrade, kTractor, 1);
    status.AddMoney(200.0f, kTrade, kTractor, 0);
    status.SpendMoney(30.0f, kTrade, kTractor);
    EXPECT_EQ(Counter("general.makemoney"), 20.0f) << "only the counted credit";
    EXPECT_EQ(Counter("general.spendmoney"), 30.0f);
}

TEST_F(GameStatusTest, ResetPreparesANewGame)
{
    status.AddMoney(20.0f, kTrade, kTractor, 0);
    // A quarter of the second has passed with 20 waiting, so Reset has a credit and a running
    // timer to discard; the 20 must not show up in the new balance.
    status.UpdateMoneyReport(0.25f);
    status.gametimeday = 12;
    TDeferredVariable hourStart("game_hour_start");
    // Not an hour of the day, so Reset replaces it with 12.
    hourStart.SetInt(40);
    status.Reset();
    EXPECT_EQ(status.money, 800000.0f);
    EXPECT_EQ(status.gametime, 600.0f);
    EXPECT_EQ(status.gametimeday, 0);
    EXPECT_EQ(status.smallCredit, 0.0f);
    EXPECT_EQ(status.smallCreditTimer, 1.0f);
    EXPECT_EQ(status.smallCreditPending, 0);
    EXPECT_EQ(hourStart.GetValue().GetInt(), 12) << "the time settings are checked";
    // The setting is global and outlives the test; the chunk layout test relies on 7.
    hourStart.SetInt(7);
}

TEST_F(GameStatusTest, ControlPlayerSetter)
{
    status.PutControlPlayerId(3);  // from -1
    EXPECT_EQ(status.controlPlayerId, 3);
    // With 3 set, the setter does not take 5 but falls back to -1, so going from one positive id
    // to another takes two calls.
    status.PutControlPlayerId(5);  // current id above 0
    EXPECT_EQ(status.controlPlayerId, -1);
    // In a game the local player's objects follow the change.
    TSessionScope session(2);
    status.controlPlayerId = 0;
    status.SetControlPlayerId(2);
    EXPECT_EQ(status.controlPlayerId, 2);
    EXPECT_EQ(gMultiPlayerManager->localObjects.IndexOf(&status), 0);
}

// ---- the "status" chunk ----

class StatusChunkTest : public GameStatusTest
{
protected:
    TDeferredVariable hourStart{"game_hour_start"};
    TDeferredVariable hourEnd{"game_hour_end"};
    void TearDown() override
    {
        hourStart.SetInt(7);
        hourEnd.SetInt(20);
    }
};

TEST_F(StatusChunkTest, Layout)
{
    status.money = 1234.0f;
    status.gametimeday = 3;
    status.gametime = 700.0f;
    status.waitingfordaybreak = 1;
    status.time0 = 2.5f;
    status.timehour = 9;
    status.reputation = 1.5f;
    status.activefarm = 1;
    status.activevehicle = 4;
    status.controlPlayerId = 0;
    hourEnd.SetInt(21);
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(save.RecurseSave(&status), 0);
    // 4 bytes of marker, 4 of size and 14 values of 4 bytes: 8 + 56 = 64. The size field counts
    // itself but not the marker, hence 60.
    ASSERT_EQ(stream.GetSize(), 64);
    EXPECT_EQ(WordAt(stream, 0), uint32_t(TName("status").GetValue()));
    EXPECT_EQ(WordAt(stream, 4), 60u);
    const float f[] = {1234.0f, 700.0f, 2.5f, 1.5f};
    const int floatOffsets[] = {0, 8, 16, 24};
    for (int i = 0; i < 4; ++i)
    {
        float v;
        memcpy(&v, stream.GetPointer(8 + floatOffsets[i]), 4);
        EXPECT_EQ(v, f[i]);
    }
    // Pairs of payload offset and expected word. With the four floats they cover the 14 values at
    // offsets 0 to 52, so a moved or swapped field shows up.
    const uint32_t ints[][2] = {{4, 3}, {12, 1}, {20, 9}, {28, 1}, {32, 4}, {36, 0}, {40, 0}, {44, 7}, {48, 21}, {52, 45}};
    for (const auto& k : ints)
        EXPECT_EQ(WordAt(stream, 8 + int(k[0])), k[1]) << "payload offset " << k[0];
}

TEST_F(StatusChunkTest, PendingCreditIsSaved)
{
    status.AddMoney(30.0f, kTrade, kTractor, 0);
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(save.RecurseSave(&status), 0);
    float saved;
    memcpy(&saved, stream.GetPointer(8), 4);
    // Saving books the waiting 30 before it writes, 5000 + 30, so the credit is in the file
    // without a report having run.
    EXPECT_EQ(saved, 5030.0f);
    EXPECT_EQ(status.smallCreditPending, 0);
}

// A "status" chunk of 14 values (and `extra` trailing ints of a newer format).
void WriteStatusChunk(TMemoryStream& stream, int32_t pid, int32_t hourStartValue, int extra)
{
    // The chunk is put together by hand, because its size must cover extra ints that the status
    // does not write. The start hour is patched at an absolute position, so the chunk has to begin
    // at 0 of the stream.
    TGameStatus source;
    source.money = 777.0f;
    source.gametimeday = 5;
    source.controlPlayerId = pid;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(save.SetMarkerGeneric<TGameStatus>(), 0);
    // The size counts itself: with 3 extra ints it is 4 + 56 + 12 = 72.
    int32_t size = 4 + 56 + 4 * extra;
    stream.Write(&size, 4);
    ASSERT_EQ(source.OnSaveGame(&save), 0);
    // The start hour as another build saved it.
    stream.Seek(8 + 44, kSeekStart);
    stream.Write(&hourStartValue, 4);
    stream.Seek(0, kSeekEnd);
    for (int i = 0; i < extra; ++i)
        save.WriteInt(99);
    int32_t next = 0x12345678;
    stream.Write(&next, 4);
    stream.Seek(0, kSeekStart);
}

TEST_F(StatusChunkTest, LoadAppliesValuesAndSkipsNewerFields)
{
    TMemoryStream stream;
    WriteStatusChunk(stream, 2, 6, 3);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    EXPECT_EQ(load.RecurseLoad(&status), 0);
    EXPECT_EQ(load.error, 0);
    // Position 76 is behind the three unknown ints and before the trailing word: the size field,
    // not the number of known values, ends the chunk.
    EXPECT_EQ(stream.GetPosition(), 8 + 56 + 12);
    EXPECT_EQ(status.money, 777.0f);
    EXPECT_EQ(status.gametimeday, 5);
    EXPECT_EQ(hourStart.GetValue().GetInt(), 6);
    EXPECT_EQ(status.controlPlayerId, -1) << "pid is applied only in a multiplayer game";

    // The loaded clock settings are checked.
    stream.Seek(0, kSeekStart);
    WriteStatusChunk(stream, 2, 40, 3);
    TGameSaveContext checked(&stream, kGameSaveVersion, 0);
    EXPECT_EQ(checked.RecurseLoad(&status), 0);
    EXPECT_EQ(hourStart.GetValue().GetInt(), 12);

    TSessionScope session(0);
    stream.Seek(0, kSeekStart);
    TGameSaveContext again(&stream, kGameSaveVersion, 0);
    EXPECT_EQ(again.RecurseLoad(&status), 0);
    EXPECT_EQ(status.controlPlayerId, 2);
}

TEST_F(StatusChunkTest, ShortChunkFails)
{
    TMemoryStream stream;
    // Claims 4 + 12 bytes, three values, and the stream ends there, so the fourth read,
    // waitingfordaybreak, fails.
    int32_t header[2] = {TName("status").GetValue(), 4 + 12};
    stream.Write(header, 8);
    float money = 1.0f;
    int32_t day = 2;
    float time = 3.0f;
    stream.Write(&money, 4);
    stream.Write(&day, 4);
    stream.Write(&time, 4);
    stream.Seek(0, kSeekStart);
    TLogCapture log;
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    // RecurseLoad still returns 0 here; the failure shows in the context's error field and in the
    // log, so a caller has to look at error.
    EXPECT_EQ(load.RecurseLoad(&status), 0);
    EXPECT_TRUE(log.Contains("TGameStatus::OnLoadGame(): error: load context read error (waitingfordaybreak)"));
    EXPECT_EQ(status.gametime, 3.0f) << "values read before the failure stay";
    EXPECT_EQ(load.error, kSaveErrorOwner);

    TFullStream full;
    TGameSaveContext save(&full, kGameSaveVersion, 1);
    EXPECT_EQ(status.OnSaveGame(&save), 1);
    EXPECT_TRUE(log.Contains("TGameStatus::OnSaveGame(): error: save context write error (money)"));
}

// ---- the synchronisation record ----

TEST_F(GameStatusTest, SyncRecord)
{
    TGameStatus source;
    source.money = 42.0f;
    source.gametimeday = 9;
    source.transitiontime = 800.0f;
    for (int i = 0; i < kPriceCategories; ++i)
    {
        // A different sell value per category, 2, 3, 4 and so on, reveals a shifted index, and
        // none equals the default 1.
        source.aPriceSellModifier[i] = 2.0f + float(i);
        source.aPriceBuyModifier[i] = 0.5f;
    }
    source.aWeatherInfo[3].type = 2;
    TMemoryStream stream;
    TGameSyncContext write(&stream);
    ASSERT_EQ(source.OnSaveSync(&write), 0);
    ASSERT_EQ(stream.GetSize(), 184);
    float sell0;
    memcpy(&sell0, stream.GetPointer(24), 4);
    EXPECT_EQ(sell0, 2.0f);

    stream.Seek(0, kSeekStart);
    TGameSyncContext read(&stream);
    float moneyBefore = status.money;
    ASSERT_EQ(status.OnLoadSync(&read), 0);
    EXPECT_EQ(status.money, 42.0f);
    EXPECT_NE(status.money, moneyBefore);
    EXPECT_EQ(status.transitiontime, 800.0f);
    for (int i = 0; i < kPriceCategories; ++i)
        EXPECT_TRUE(status.aPriceSellModifier[i] == 2.0f + float(i) && status.aPriceBuyModifier[i] == 0.5f);
    EXPECT_EQ(status.aWeatherInfo[3].type, 2);
    EXPECT_EQ(status.calendarDay, 10) << "the date follows the changed day counter";

    // A short record: the fields read before stay, the failure is logged.
    TMemoryStream shortStream;
    // The cut at byte 100 of 184 comes after the sell modifiers and before the end of the buy
    // ones, so the error names the latter.
    shortStream.Write(stream.GetPointer(0), 100);
    shortStream.Seek(0, kSeekStart);
    TGameSyncContext shortRead(&shortStream);
    TLogCapture log;
    EXPECT_EQ(status.OnLoadSync(&shortRead), 1);
    EXPECT_TRUE(log.Contains("TGameStatus::OnLoadSync(): error: load context read error (aPriceBuyModifier)"));
}
}  // namespace

namespace
{
// The five calls add one line each, in call order. A line shows the first text or name; the
// category, the second name and the numbers do not appear in it. The names have no translation
// here and show as their keys.
TEST_F(GameStatusTest, HudLogOperations)
{
    status.AddLog(TName("locaMsgFine"));
    status.AddLogText(u"plain", 1, 2, 3);
    status.AddLogLine(u"line", TName("category"), 0, 0);
    status.AddLogMessage(TName("locaMsgWorker"), TName("second"), 0, 0);
    status.AddLogName(TName("locaMsgHire"), 0, 0, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"locaMsgFine", "plain", "line", "locaMsgWorker", "locaMsgHire"}));
}

TEST(LocaText, UntranslatedKeyShowsItsNameUncached)
{
    TLocaText text(TName("locaMsgPayRepair"));
    EXPECT_EQ(Narrow(text.GetText()), "locaMsgPayRepair");
    EXPECT_EQ(text.text, nullptr);
}
}  // namespace
