#pragma once
// The player's economic and calendar state: money with its HUD log lines, reputation, price
// factors, day counter and time of day, the weather outlook and the weather day table. One
// instance lives in the game logic manager (its raw data section 0: 648 bytes).

#include <cstdint>

#include "core/system/date.h"
#include "core/system/name.h"
#include "core/system/templates/sset.h"
#include "farm/gamelogic/syncobject.h"

class TGameSaveContext;
class TGameSyncContext;

enum
{
    kPriceCategories = 14,
    kWeatherOutlookDays = 4,
    kWeatherDayChanges = 32,
    kGameStatusSize = 648,
};

// Outlook of one day.
struct TWeatherInfo
{
    float low;
    float high;
    int32_t type;  // 0 to 3
};
static_assert(sizeof(TWeatherInfo) == 12);

// A scheduled weather change: the hour of day (the sort key) and a post-effect settings name.
struct TWeatherDayChange
{
    float key;
    TName value;
};

// A text key with its current-language text, looked up on first use.
class TLocaText
{
public:
    TLocaText() : key(), text(nullptr) {}
    explicit TLocaText(TName k) : key(k), text(nullptr) {}

    // The cached text; else the current language's text (then cached); else the key's own name
    // (not cached).
    const char16_t* GetText();

public:
    TName key;
    const char16_t* text;
};

class TGameStatus : public TSyncObject
{
public:
    static TName sSaveMarker;  // "status"

    TGameStatus();
    ~TGameStatus() override;

    TName GetSyncClass() override;
    TName GetSyncName() override { return GetSyncClass(); }
    TName GetSyncName2() override { return TName(); }
    // Takes the new id only while the current one is 0 or below; otherwise sets -1.
    void PutControlPlayerId(int32_t id) override;
    int OnLoadSync(TGameSyncContext* context) override;
    int OnSaveSync(TGameSyncContext* context) override;

    // ---- money ----
    void AddMoney(float amount, TName reason, TName item, int32_t count);
    // 0 paid (or nothing to pay), 1 not enough money.
    int SpendMoney(float amount, TName reason, TName item);
    // Books and reports the small credits once their second has passed; once per game frame.
    void UpdateMoneyReport(float dt);
    // A new game: time settings validated, 10:00 of day 0, 800,000 money, no pending credit.
    void Reset();

    // ---- HUD log lines ----
    void AddLog(TName key);
    void AddLogText(const char16_t* text, int32_t a, int32_t b, int32_t c);
    void AddLogLine(const char16_t* text, TName category, int32_t a, int32_t b);
    void AddLogMessage(TName message, TName second, int32_t a, int32_t b);
    void AddLogName(TName name, int32_t a, int32_t b, int32_t c);

    // ---- the "status" chunk ----
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    // ---- day clock ----
    void ValidateTimeSettings();
    void RebuildWeather();
    void UpdateDate();
    // The frame's clock step (dt in seconds of game time).
    void UpdateClock(float dt);
    // Applies the next due weather change (at most one per call).
    void UpdateWeather();
    // The day change (the counter is advanced by the caller).
    void StartDay();
    // The next day at the start hour, at once.
    void NextDay();
    // The next day at the start hour when the clock waits for daybreak.
    void ContinueDay();
    // Adds the days and sets the time of day to the hour.
    void SetTime(float hour, int32_t days);
    void GetDate(TDateTime* date);

    void _BookSmallCredit();

public:
    float money;
    float smallCredit;
    float smallCreditTimer;
    int32_t smallCreditPending;
    int32_t gametimeday;
    float gametime;
    int32_t waitingfordaybreak;
    float time0;
    int32_t timehour;
    float transitiontime;
    float reputation;
    float aPriceSellModifier[kPriceCategories];
    float aPriceBuyModifier[kPriceCategories];
    int32_t activevehicle;
    int32_t activefarm;
    int32_t calendarDay;
    int32_t calendarMonth;
    int32_t calendarYear;
    TWeatherInfo aWeatherInfo[kWeatherOutlookDays];
    int32_t weatherChangeIndex;
    SSet<TWeatherDayChange, kWeatherDayChanges, float, 0> weatherDayTable;
    uint8_t reserved[144];
};

// The text of a name in the current language, or the name's own text (UTF-16, in one of four
// rotating buffers of 256 characters).
const char16_t* __GetNameText(TName name);
