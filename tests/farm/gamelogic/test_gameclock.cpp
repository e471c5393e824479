// The day clock: working day and all-day mode, the fast run, the calendar, the settings' ranges
// and the weather outlook with its day schedule.

#include <gtest/gtest.h>

#include <cmath>

#include "core/system/random.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/fields/crops.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/play_fixture.h"
#include "ogame/posteffects/posteffects.h"

namespace
{
// Puts a clock setting back after the test.
class TClockSetting
{
public:
    // The saved value is read here, before a test can change the setting, so the destructor
    // restores whatever was in force when the fixture was built.
    TClockSetting(const char* name) : variable(name), saved(variable.GetValue()) {}
    // The whole TVariableValue goes back through _Set, so the setting regains its old value even
    // after a test stored a float or a vector in it.
    ~TClockSetting() { variable.GetVariable()->_Set(saved); }
    void Set(int v) { variable.SetInt(v); }
    // Takes a value of any type, where Set takes an int; the range test uses it to feed floats and
    // a four-part vector to settings that are read back as integers.
    void SetValue(const TVariableValue& v) { variable.GetVariable()->_Set(v); }
    int Get() { return variable.GetValue().GetInt(); }

private:
    // Must stay declared before saved: members are initialised in this order, and saved reads its
    // value from variable.
    TDeferredVariable variable;
    TVariableValue saved;
};

// Gives each test a status of its own at 10:00 on day 0, and helpers that fill the global effects
// and crop managers. Because those managers outlive a test, TearDown has to empty them.
class GameClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Game time is in minutes: 600 is 10:00, inside the working day of 420 (7:00) to 1200
        // (20:00) that the tests expect.
        status.gametime = 600.0f;
        status.gametimeday = 0;
    }
    void TearDown() override
    {
        // Removes what Effects() added and the transition a weather test started, so that the next
        // test finds neither a setting nor a target left over.
        gEffectsManager->settings.SetCount(0);
        gEffectsManager->transition = TEffectTransition();
        gCropManager->Clear();
    }
    // Effect settings of the post-effects manager by name (a transition to one takes ten seconds).
    TEffectSettings* Effects(const char* name)
    {
        TEffectSettings* item = gEffectsManager->settings.Add();
        item->name = TName(name);
        // The weather test expects this time as the duration of a transition to the item.
        item->defaultTime = 10.0f;
        return item;
    }
    // One young plant of the crop manager: its age.
    uint8_t& Plant(uint8_t age)
    {
        // The cluster is handed to the global crop manager and not deleted here; TearDown clears
        // the manager. The returned reference points into the cluster's records, so it holds only
        // while they are neither cleared nor reallocated.
        TCropCluster* cluster = new TCropCluster();
        cluster->cells.resize(1);
        cluster->records.push_back(TCropCell{0, age});
        gCropManager->cellMap.push_back({0, cluster});
        return cluster->records[0].age;
    }
    // The links are declared before the status, so they exist when it is constructed and are still
    // there when it is destroyed.
    TGameFrameLinks frameLinks;
    TGameLinks links;
    TGameStatus status;
    // These four put their settings back when the fixture is destroyed, which comes after
    // TearDown, so a test may change them freely.
    TClockSetting work24h{"game_work24h"};
    TClockSetting hourStart{"game_hour_start"};
    TClockSetting hourEnd{"game_hour_end"};
    TClockSetting duration{"game_hour_duration"};
};

TEST_F(GameClockTest, FortyFiveRealMinutesMakeOneGameHour)
{
    // 100 frames of 27 s are 2700 s, or 45 real minutes. At 45 s for a game minute that makes 60
    // minutes, from 600 to 660.
    for (int i = 0; i < 100; ++i)
        status.UpdateClock(27.0f);
    EXPECT_NEAR(status.gametime, 660.0f, 0.01f);
    // timehour counts hours of real play, not the time of day: 2700 s are still short of one hour.
    EXPECT_EQ(status.timehour, 0);
    // 2700 + 901 = 3601 s of play: timehour goes up by one and time0 keeps the remaining second.
    status.UpdateClock(901.0f);  // past 3600 s of play
    EXPECT_EQ(status.timehour, 1);
    EXPECT_NEAR(status.time0, 1.0f, 0.01f);
}

TEST_F(GameClockTest, WorkingDayStopsAtTheEndHourUntilTheNextDay)
{
    status.gametime = 1190.0f;
    // Eleven game minutes would lead to 1201. The clock is held at the end hour, 1200, and waits
    // for the next day.
    status.UpdateClock(45.0f * 11.0f);
    EXPECT_EQ(status.gametime, 1200.0f);
    EXPECT_EQ(status.waitingfordaybreak, 1);
    // An hour of real time would be 80 game minutes, but a waiting clock doesn't move and the day
    // doesn't change by itself.
    status.UpdateClock(3600.0f);
    EXPECT_EQ(status.gametime, 1200.0f);
    EXPECT_EQ(status.gametimeday, 0);

    uint8_t& age = Plant(1);
    status.ContinueDay();
    EXPECT_EQ(status.gametimeday, 1);
    EXPECT_EQ(status.gametime, 420.0f);
    EXPECT_EQ(status.waitingfordaybreak, 0);
    EXPECT_EQ(status.transitiontime, -1.0f);
    EXPECT_EQ(age, 2) << "the crops grow a day";
    // Day 1 counted from the first of December is the second, so calendarDay is one ahead of
    // gametimeday here.
    EXPECT_EQ(status.calendarDay, 2);

    // Not waiting: nothing happens.
    status.ContinueDay();
    EXPECT_EQ(status.gametimeday, 1);
}

TEST_F(GameClockTest, NextDayStartsAtTheStartHour)
{
    status.gametime = 900.0f;
    status.gametimeday = 4;
    // A fast run to 1000 is pending. NextDay must cancel it (-1 means no run), or it would carry
    // on into the new morning.
    status.transitiontime = 1000.0f;
    status.NextDay();
    EXPECT_EQ(status.gametimeday, 5);
    EXPECT_EQ(status.gametime, 420.0f);
    EXPECT_EQ(status.waitingfordaybreak, 0);
    EXPECT_EQ(status.transitiontime, -1.0f);
}

TEST_F(GameClockTest, AllDayModeWrapsAtMidnight)
{
    work24h.Set(1);
    status.gametime = 1439.0f;
    status.UpdateClock(45.0f);  // 1440: not past yet
    EXPECT_EQ(status.gametimeday, 0);
    // 1441 is past midnight. The day advances and the clock restarts at exactly 0, so the surplus
    // minute is dropped.
    status.UpdateClock(45.0f);
    EXPECT_EQ(status.gametimeday, 1);
    EXPECT_EQ(status.gametime, 0.0f);
    EXPECT_EQ(status.waitingfordaybreak, 0);
}

TEST_F(GameClockTest, FastRunReachesItsTargetAndStopsAtTheEndHour)
{
    // The target of the fast run, 300 game minutes ahead. The loop lasts only 5 s, which at the
    // normal rate would be about 0.11 minutes.
    status.transitiontime = 900.0f;
    for (int i = 0; i < 50; ++i)
        status.UpdateClock(0.1f);
    EXPECT_EQ(status.transitiontime, -1.0f);
    EXPECT_GE(status.gametime, 900.0f);
    // The margin leaves room for the frames after the target is reached, which run at the normal
    // rate and add 0.11 minutes at most.
    EXPECT_LT(status.gametime, 900.2f);
    float at = status.gametime;
    status.UpdateClock(45.0f);  // the normal rate again
    EXPECT_NEAR(status.gametime, at + 1.0f, 0.001f);

    status.gametime = 1150.0f;
    // The target lies beyond the end hour, so the run must break off at 1200, clear its target and
    // leave the clock waiting.
    status.transitiontime = 1300.0f;
    for (int i = 0; i < 20 && status.transitiontime >= 0.0f; ++i)
        status.UpdateClock(0.1f);
    EXPECT_EQ(status.gametime, 1200.0f);
    EXPECT_EQ(status.transitiontime, -1.0f);
    EXPECT_EQ(status.waitingfordaybreak, 1);
}

TEST_F(GameClockTest, CalendarStartsOnTheFirstOfDecember2013)
{
    struct
    {
        // Weekdays count from Monday as 0: day 0 is a Sunday, hence 6. The rows sit on the edges
        // of months and years; day 90 is the first of March because February 2014 has 28 days.
        int day, year, month, date, weekday;
    } cases[] = {
        {0, 2013, 12, 1, 6}, {30, 2013, 12, 31, 1}, {31, 2014, 1, 1, 2},
        {61, 2014, 1, 31, 4}, {62, 2014, 2, 1, 5}, {90, 2014, 3, 1, 5}, {365, 2014, 12, 1, 0},
    };
    for (const auto& c : cases)
    {
        status.gametimeday = c.day;
        // Held at 0 for every row, so the differing dates can only come from gametimeday.
        status.calendarDay = 0;
        // 865.5 minutes are 14:25 and a half; the fraction is cut off, not rounded up to 26.
        status.gametime = 14 * 60 + 25.5f;
        TDateTime date{};
        status.GetDate(&date);
        EXPECT_EQ(date.year, c.year) << c.day;
        EXPECT_EQ(date.month, c.month) << c.day;
        EXPECT_EQ(date.day, c.date) << c.day;
        EXPECT_EQ(date.dayOfWeek, c.weekday) << c.day;
        EXPECT_EQ(date.hour, 14);
        EXPECT_EQ(date.minute, 25);
    }
}

TEST_F(GameClockTest, SettingsAreClampedToTheirRanges)
{
    struct
    {
        // The rows probe both sides of each range: 1 to 60 for the duration, 1 to 12 for the start
        // hour and 12 to 23 for the end hour. Floats and vectors must end up in range too, such as
        // 70.5 becoming 60.
        TClockSetting* setting;
        TVariableValue value;
        int expected;
    } cases[] = {
        {&duration, TVariableValue::Int(0), 1},      {&duration, TVariableValue::Int(61), 60},
        {&duration, TVariableValue::Int(30), 30},    {&duration, TVariableValue::Float(70.5f), 60},
        {&hourStart, TVariableValue::Int(0), 1},     {&hourStart, TVariableValue::Int(13), 12},
        {&hourEnd, TVariableValue::Int(11), 12},     {&hourEnd, TVariableValue::Int(24), 23},
        {&hourEnd, TVariableValue::Float4(1, 2, 3, 4), 12},
    };
    for (const auto& c : cases)
    {
        c.setting->SetValue(c.value);
        status.ValidateTimeSettings();
        EXPECT_EQ(c.setting->Get(), c.expected);
    }
    // The validation leaves this setting alone: 5 stays 5 and isn't reduced to 0 or 1.
    work24h.Set(5);
    status.ValidateTimeSettings();
    EXPECT_EQ(work24h.Get(), 5);
}

TEST_F(GameClockTest, ClockNeverDividesByADurationBelowOne)
{
    // ValidateTimeSettings isn't called here, so UpdateClock itself has to treat 0 as 1. An hour
    // then lasts one real minute, and one second moves the clock from 600 to 601.
    duration.Set(0);
    status.UpdateClock(1.0f);
    EXPECT_FLOAT_EQ(status.gametime, 601.0f);
}

TEST_F(GameClockTest, PassedWeatherChangesApplyOneAFrameInHourOrder)
{
    Effects("Fog");
    Effects("Rain");
    status.weatherDayTable.Clear();
    for (auto [hour, item] : {std::pair{12.0f, "Rain"}, {7.0f, "Fog"}, {9.0f, "Missing"}})
        status.weatherDayTable.Insert(TWeatherDayChange{hour, TName(item)});
    // A second change at the same hour is not taken.
    EXPECT_EQ(status.weatherDayTable.Insert(TWeatherDayChange{10.5f, TName("Fog")}), 0);
    // Insert returns 0 for a new hour and 1 for one already present, so the count is four and not
    // five.
    EXPECT_EQ(status.weatherDayTable.Insert(TWeatherDayChange{10.5f, TName("Rain")}), 1);
    EXPECT_EQ(status.weatherDayTable.GetCount(), 4);
    // The table is sorted by hour, so index 2 is the change at 10.5, after 7 and 9. Fog, Missing
    // and Rain remain.
    status.weatherDayTable.RemoveIndex(2);

    // At 16:00 all three changes are overdue, yet each UpdateWeather call takes just one of them.
    status.gametime = 960.0f;
    status.weatherChangeIndex = 0;
    TLogCapture log;
    const char* targets[4] = {"Fog", "Fog", "Rain", "Rain"};  // "Missing" starts no transition
    for (int frameIndex = 1; frameIndex <= 4; ++frameIndex)
    {
        status.UpdateWeather();
        // The index moves on past the missing item as well, or the schedule would stick there. In
        // the fourth frame nothing is left and it stays at 3.
        EXPECT_EQ(status.weatherChangeIndex, frameIndex < 3 ? frameIndex : 3);
        EXPECT_EQ(gEffectsManager->transition.to.name, TName(targets[frameIndex - 1])) << frameIndex;
        EXPECT_EQ(gEffectsManager->transition.duration, 10.0f) << "the settings' own time";
    }
    EXPECT_TRUE(log.Contains("TGameStatus::UpdateWeather(): 16:00 change weather Fog"));
    EXPECT_TRUE(log.Contains("16:00 change weather Missing"));

    // A change not yet due waits.
    status.weatherChangeIndex = 0;
    // 6:30 is before the first change at 7:00.
    status.gametime = 6.5f * 60.0f;
    status.UpdateWeather();
    EXPECT_EQ(status.weatherChangeIndex, 0);
}

TEST_F(GameClockTest, WeatherOutlookAndScheduleFollowTheDayType)
{
    TEffectSettings* items[5];
    const char* names[5] = {"Effects", "Fog", "HeavyFog", "Rain", "HeavyRain"};
    for (int i = 0; i < 5; ++i)
        items[i] = Effects(names[i]);
    // Indexed by day type, then by setting in the order of names, then lowest and highest
    // strength.
    const float ranges[4][5][2] = {
        {{0.0f, 0.3f}, {0.0f, 0.3f}, {0.0f, 0.3f}, {0.0f, 0.3f}, {0.0f, 0.3f}},
        {{0.1f, 0.4f}, {0.2f, 0.5f}, {0.4f, 0.6f}, {0.5f, 0.7f}, {0.6f, 0.8f}},
        {{0.2f, 0.5f}, {0.4f, 0.6f}, {0.5f, 0.7f}, {0.6f, 0.8f}, {0.8f, 1.0f}},
        {{0.3f, 0.7f}, {0.5f, 0.8f}, {0.6f, 0.7f}, {0.7f, 0.9f}, {0.9f, 1.0f}},
    };
    bool typesSeen[4] = {};
    for (int day = 0; day < 60; ++day)
    {
        status.gametimeday = day;
        for (TEffectSettings* item : items)
            item->unread[0] = -1.0f;
        // A fixed seed for each day makes a failure repeatable and lets the same day be built a
        // second time further down.
        gRandom.Seed(1234u + day);
        status.RebuildWeather();
        for (int i = 0; i < 4; ++i)
        {
            const TWeatherInfo& info = status.aWeatherInfo[i];
            ASSERT_TRUE(info.type >= 0 && info.type <= 3);
        }
        // Each outlook day draws every setting's strength in its type's range; the last day's stay.
        const int lastType = status.aWeatherInfo[3].type;
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_GE(items[k]->unread[0], ranges[lastType][k][0]) << names[k];
            EXPECT_LE(items[k]->unread[0], ranges[lastType][k][1]) << names[k];
        }
        // The schedule follows the first outlook day, whereas the strengths checked above belong
        // to the last one.
        int type = status.aWeatherInfo[0].type;
        typesSeen[type] = true;
        const auto& table = status.weatherDayTable;
        ASSERT_GT(table.GetCount(), 0);
        EXPECT_LE(table.GetCount(), 30);
        EXPECT_EQ(status.weatherChangeIndex, 0);
        // Strictly rising hours: UpdateWeather walks the table by index and relies on this order.
        for (int i = 1; i < table.GetCount(); ++i)
            EXPECT_LT(table[i - 1].key, table[i].key);
        // The first change of each type's day opens it.
        const float firstHours[4][2] = {{6, 10}, {8, 12}, {4, 8}, {0, 4}};
        EXPECT_GE(table[0].key, firstHours[type][0]);
        EXPECT_LT(table[0].key, firstHours[type][1]);
        if (type == 0 || type == 3)
        {
            EXPECT_EQ(table[0].value, TName(type == 0 ? "Effects" : "HeavyFog"));
        }
        if (type == 3)
        {
            EXPECT_EQ(table[table.GetCount() - 1].value, TName("Fog"));
        }

        // The same seed gives the same day.
        std::vector<float> hours;
        for (const auto& change : table)
            hours.push_back(change.key);
        gRandom.Seed(1234u + day);
        status.RebuildWeather();
        ASSERT_EQ(size_t(status.weatherDayTable.GetCount()), hours.size());
        for (size_t i = 0; i < hours.size(); ++i)
            EXPECT_EQ(status.weatherDayTable[int(i)].key, hours[i]);
    }
    // Sixty days see more than one kind of weather.
    EXPECT_GE(typesSeen[0] + typesSeen[1] + typesSeen[2] + typesSeen[3], 2);

    // One item missing: the strengths stay, the outlook and the schedule are still built.
    gEffectsManager->settings.SetCount(4);  // "HeavyRain" gone
    for (int k = 0; k < 4; ++k)
        items[k]->unread[0] = -1.0f;
    status.weatherDayTable.Clear();
    status.RebuildWeather();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(items[k]->unread[0], -1.0f) << names[k];
    EXPECT_GT(status.weatherDayTable.GetCount(), 0);
}
}  // namespace
