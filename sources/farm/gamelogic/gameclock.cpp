// The game clock: day counter and time of day, the working day and the all-day mode, the fast run
// to a target time, the calendar date, and the four-day weather outlook with the day's schedule of
// weather changes.

#include <cmath>

#include "core/math/noise.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/system/command.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamestatus.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/posteffects/posteffects.h"

namespace
{
// These index the table in ClockVariable, so the order here must match the order of the names
// there.
enum
{
    kWork24h,
    kHourStart,
    kHourEnd,
    kHourDuration,
};

TDeferredVariable& ClockVariable(int which)
{
    static TDeferredVariable variables[] = {TDeferredVariable("game_work24h"), TDeferredVariable("game_hour_start"),
                                            TDeferredVariable("game_hour_end"),
                                            TDeferredVariable("game_hour_duration")};
    return variables[which];
}

int ClockInt(int which)
{
    return ClockVariable(which).GetValue().GetInt();
}

// Real seconds per game minute: the duration setting, never below 1.
float HourDuration()
{
    int duration = ClockInt(kHourDuration);
    return float(duration < 1 ? 1 : duration);
}

// The engine's fractal noise: three octaves, each of double frequency and half amplitude.
float WeatherNoise(float x)
{
    return FractalNoise1D(x, 2.0f, 2.0f, 3);
}

const char* const kWeatherItems[5] = {"Effects", "Fog", "HeavyFog", "Rain", "HeavyRain"};

// Strength ranges per weather type, in the order of kWeatherItems.
const float kStrengthRanges[4][5][2] = {
    {{0.0f, 0.3f}, {0.0f, 0.3f}, {0.0f, 0.3f}, {0.0f, 0.3f}, {0.0f, 0.3f}},
    {{0.1f, 0.4f}, {0.2f, 0.5f}, {0.4f, 0.6f}, {0.5f, 0.7f}, {0.6f, 0.8f}},
    {{0.2f, 0.5f}, {0.4f, 0.6f}, {0.5f, 0.7f}, {0.6f, 0.8f}, {0.8f, 1.0f}},
    {{0.3f, 0.7f}, {0.5f, 0.8f}, {0.6f, 0.7f}, {0.7f, 0.9f}, {0.9f, 1.0f}},
};

// Added to a day's low and again to its high, which already contains the low. With zero noise,
// type 0 gives 16 and 30, and type 3 gives 9 and 16.
const float kTypeOffsets[4] = {4.0f, 1.0f, -2.0f, -3.0f};

float U()
{
    return gRandom.GetFloat();
}

// Callers add hours out of order, while UpdateWeather walks the table by index, so the schedule
// depends on Insert keeping the keys in rising order.
void AddChange(TGameStatus* status, const char* item, float hour)
{
    TWeatherDayChange change;
    change.key = hour;
    change.value = TName(item);
    status->weatherDayTable.Insert(change);
}

// The evening fog of the calm day types: with one chance in two, fog or (less often) heavy fog.
void EveningFog(TGameStatus* status)
{
    if (U() < 0.5f)
    {
        // Overall this gives 35% fog, 15% heavy fog and 50% nothing, starting between 18:00 and
        // 22:00.
        if (U() < 0.7f)
            AddChange(status, "Fog", 18.0f + 4.0f * U());
        else
            AddChange(status, "HeavyFog", 18.0f + 4.0f * U());
    }
}

// February has 28 days in every year, so the game calendar has no leap days.
int MonthLength(int month)
{
    switch (month)
    {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return 28;
    }
    return 30;
}
}  // namespace

// ---------------------------------------------------------------------------
// Settings, calendar, weather

void TGameStatus::ValidateTimeSettings()
{
    // Rows of setting, lowest and highest value. The start hour is at most 12 and the end hour at
    // least 12, so the day can't end before it starts.
    static const int kRanges[3][3] = {{kHourStart, 1, 12}, {kHourEnd, 12, 23}, {kHourDuration, 1, 60}};
    for (const auto& range : kRanges)
    {
        TDeferredVariable& variable = ClockVariable(range[0]);
        const TVariableValue& value = variable.GetValue();
        int64_t v;
        switch (value.type)
        {
        case kValueInt:
        case kValueHex:
            v = value.scalar.i;
            break;
        case kValueInt64:
            v = value.area.i64;
            break;
        case kValueFloat:
        case kValueName:
            v = value.GetInt();
            break;
        default:
            // Not a number: the lower bound.
            v = int64_t(range[1]) - 1;
            break;
        }
        // Only values out of range are written back. The default case arrives one below the
        // minimum, so a non-number in game_hour_end becomes 12.
        if (v < range[1])
            variable.SetInt(range[1]);
        else if (v > range[2])
            variable.SetInt(range[2]);
    }
}

// Day 0 is 1 December 2013. Whole months are taken off until the rest fits: day 31 starts as 32,
// loses December's 31 and becomes 1 January 2014.
void TGameStatus::UpdateDate()
{
    int year = 2013;
    int month = 12;
    int r = gametimeday + 1;
    for (;;)
    {
        int length = MonthLength(month);
        if (r <= length)
            break;
        r -= length;
        if (++month > 12)
        {
            month = 1;
            ++year;
        }
    }
    calendarDay = r;
    calendarMonth = month;
    calendarYear = year;
}

// The outlook is computed from the day number alone, so tomorrow's entry keeps its values when it
// becomes today's. Strengths and schedule draw from gRandom and differ from call to call.
void TGameStatus::RebuildWeather()
{
    TEffectSettings* items[5];
    bool allItems = gEffectsManager != nullptr;
    for (int k = 0; k < 5; ++k)
    {
        items[k] = gEffectsManager ? gEffectsManager->FindEffects(TName(kWeatherItems[k])) : nullptr;
        allItems = allItems && items[k];
    }

    // The outlook of today and the next three days.
    for (int i = 0; i < kWeatherOutlookDays; ++i)
    {
        float t = float(gametimeday + i) * 0.08f + 0.3f;
        // Noise can be negative, hence fabs before the remainder: -0.3 gives 5.469, cut to 5, and
        // 5 % 4 is type 1.
        int type = int(std::fabs(WeatherNoise(t + 0.1f) * 18.23f)) % 4;
        float offset = kTypeOffsets[type];
        float low = WeatherNoise(t) * 4.0f + offset + 12.0f;
        float high = WeatherNoise(t + 0.002f) * 5.0f + offset + low + 10.0f;
        aWeatherInfo[i] = {low, high, type};
        if (allItems)
            // The strength a weather day gives a setting is kept in its first unread value.
            for (int k = 0; k < 5; ++k)
                items[k]->unread[0] = gRandom.GetRange(kStrengthRanges[type][k][0], kStrengthRanges[type][k][1]);
    }

    // Today's schedule of weather changes.
    weatherDayTable.Clear();
    // Reset together with the table; an old index would skip the first changes of the new day.
    weatherChangeIndex = 0;
    switch (aWeatherInfo[0].type)
    {
    case 0:
        AddChange(this, "Effects", 6.0f + 4.0f * U());
        EveningFog(this);
        break;
    case 1:
        AddChange(this, "Effects", 8.0f + 4.0f * U());
        for (int i = 0; i < 3; ++i)
        {
            AddChange(this, "Fog", 10.0f + 7.0f * U());
            AddChange(this, "Effects", 10.0f + 7.0f * U());
        }
        EveningFog(this);
        break;
    case 2:
        AddChange(this, "HeavyFog", 4.0f + 4.0f * U());
        for (int i = 0; i < 5; ++i)
        {
            AddChange(this, "Fog", 6.0f + 18.0f * U());
            AddChange(this, "HeavyFog", 6.0f + 18.0f * U());
            if (U() > 0.8f)
                AddChange(this, "Effects", 6.0f + 18.0f * U());
        }
        break;
    default:
    {
        AddChange(this, "HeavyFog", 4.0f * U());
        for (int i = 0; i < 10; ++i)
        {
            AddChange(this, "HeavyRain", 4.0f + 16.0f * U());
            AddChange(this, "Rain", 4.0f + 16.0f * U());
        }
        for (int i = 0; i < 4; ++i)
        {
            AddChange(this, "HeavyFog", 4.0f + 16.0f * U());
            AddChange(this, "Fog", 4.0f + 16.0f * U());
        }
        // With sorted keys the last entry is the latest change, so this closing fog follows it
        // within the hour and the day does not end in rain.
        int n = weatherDayTable.GetCount();
        AddChange(this, "Fog", weatherDayTable[n - 1].key + U());
        break;
    }
    }
}

// ---------------------------------------------------------------------------
// TGameStatus clock

void TGameStatus::UpdateClock(float dt)
{
    // 1. Real play time.
    time0 += dt;
    if (time0 > 3600.0f)
    {
        timehour += 1;
        time0 -= 3600.0f;
    }

    // 2.
    UpdateWeather();

    // 3. Fast run toward a target time, never beyond the end of the working day.
    int work24h = ClockInt(kWork24h);
    // A negative target means no run. The run moves 60 game minutes per real second, so six hours
    // pass in six seconds; the normal step below is added on top.
    if (transitiontime >= 0.0f)
    {
        gametime += dt * 60.0f;
        if (gametime > transitiontime)
        {
            gametime = transitiontime;
            transitiontime = -1.0f;
        }
        float end = float(work24h ? 24 : ClockInt(kHourEnd)) * 60.0f;
        if (gametime >= end)
        {
            gametime = end;
            transitiontime = -1.0f;
        }
    }

    float perSecond = 1.0f / HourDuration();
    if (work24h)
    {
        // 4. All-day mode wraps at midnight.
        gametime += dt * perSecond;
        // The part past midnight is dropped. The day number goes up before StartDay because the
        // weather and the date are computed from it.
        if (gametime > 1440.0f)
        {
            gametimeday += 1;
            gametime = 0.0f;
            StartDay();
        }
    }
    else if (!waitingfordaybreak)
    {
        // 5. The working day stops at the end hour.
        gametime += dt * perSecond;
        int end = ClockInt(kHourEnd);
        // Also catches a fast run stopped at the end hour above. The normal step is then skipped
        // until StartDay clears the flag.
        if (int(gametime / 60.0f) >= end)
        {
            gametime = float(end) * 60.0f;
            waitingfordaybreak = 1;
        }
    }

    // 6.
    if (gAtmosphereManager)
        gAtmosphereManager->dayTime = gametime / 1440.0f;
}

// Starts at most one change per call, so overdue ones, such as those before the start hour, follow
// on successive calls. UpdateClock calls this before moving the time, so it sees the previous
// frame's hour.
void TGameStatus::UpdateWeather()
{
    if (weatherChangeIndex >= weatherDayTable.GetCount())
        return;
    const TWeatherDayChange& change = weatherDayTable[weatherChangeIndex];
    if (gametime / 60.0f < change.key)
        return;
    const TEffectSettings* item = gEffectsManager ? gEffectsManager->FindEffects(change.value) : nullptr;
    int minutes = int(gametime);
    LogMessage("TGameStatus::UpdateWeather", "%02d:%02d change weather %s", minutes / 60, minutes % 60,
               change.value.GetString());
    if (item)
        gEffectsManager->StartTransition(*item, -1.0f);
    ++weatherChangeIndex;
}

// Shared by both clock modes. The caller must already have moved gametimeday on, as the weather
// and the date are built from it.
void TGameStatus::StartDay()
{
    waitingfordaybreak = 0;
    transitiontime = -1.0f;
    RebuildWeather();
    if (gGameLogicManager)
        gGameLogicManager->OnNewDay(0);
    gGameFrame->GrowDay();
    UpdateDate();
}

void TGameStatus::ContinueDay()
{
    if (!waitingfordaybreak)
        return;
    gametimeday += 1;
    gametime = float(ClockInt(kHourStart)) * 60.0f;
    StartDay();
}

// Sets the flag that ContinueDay checks, so the day can be ended at any hour; StartDay clears it
// again.
void TGameStatus::NextDay()
{
    waitingfordaybreak = 1;
    ContinueDay();
}

// The hour is absolute, the days are relative: 6.5 and 1 give minute 390 of the next day. Weather
// and calendar fields are not rebuilt here.
void TGameStatus::SetTime(float hour, int32_t days)
{
    gametimeday += days;
    gametime = hour * 60.0f;
}

void TGameStatus::GetDate(TDateTime* date)
{
    if (calendarDay == 0)
        UpdateDate();
    date->year = uint16_t(calendarYear);
    date->month = uint8_t(calendarMonth);
    // Day 0 gives 6, a Sunday, so 0 is Monday. The wider type keeps the addition from overflowing,
    // and a negative remainder is lifted: day -8 gives -2, then 5.
    const int64_t weekday = (int64_t(gametimeday) + 6) % 7;
    date->dayOfWeek = uint8_t(weekday < 0 ? weekday + 7 : weekday);
    date->day = uint8_t(calendarDay);
    // A time outside the day (a damaged record) is taken as its nearest minute of the day.
    const float time = std::isfinite(gametime) ? gametime : 0.0f;
    // The cap matters at exactly 1440, which the all-day mode can hold: it reads as 23:59 and not
    // as hour 24.
    const int minutes = time < 0.0f ? 0 : time >= 1440.0f ? 1439 : int(time);
    date->hour = uint8_t(minutes / 60);
    date->minute = uint8_t(minutes % 60);
    date->second = 0;
    date->milliseconds = 0;
}
