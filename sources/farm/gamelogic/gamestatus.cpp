/*
 * Keeps the player's account and moves its state to and from saved games and synchronisation.
 * Income under 50 gathers in a pending sum that is booked about a second later as one log line,
 * while larger sums and spending change the money at once with a line of their own. Log lines
 * leave through gGameInterface. Saving and synchronisation walk two tables of member offsets
 * through one shared transfer routine, followed in the saved game by the control player id and the
 * four console variables of the clock.
 */
#include "farm/gamelogic/gamestatus.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "core/cluster/cluster.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/localization/localization.h"
#include "engine/system/command.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/savecontext.h"

ONDA_STORED_LAYOUT(TGameStatus, kGameStatusSize, controlPlayerId, 4, syncIndex, 8, money, 12, gametimeday, 28,
                   gametime, 32, transitiontime, 48, reputation, 52, aPriceSellModifier, 56, aPriceBuyModifier, 112,
                   activevehicle, 168, activefarm, 172, aWeatherInfo, 188, weatherChangeIndex, 236,
                   weatherDayTable, 240);

TName TGameStatus::sSaveMarker("status");

namespace
{
// The clock's console variables, resolved on first use (the status is built by a static initialiser).
TDeferredVariable** ClockVariables()
{
    static TDeferredVariable work24h("game_work24h");
    static TDeferredVariable hourStart("game_hour_start");
    static TDeferredVariable hourEnd("game_hour_end");
    static TDeferredVariable hourDuration("game_hour_duration");
    // The order is part of the saved game: OnSaveGame writes the values by this index and
    // OnLoadGame puts them back by it. The constructor also relies on index 1 being the start
    // hour.
    static TDeferredVariable* variables[] = {&work24h, &hourStart, &hourEnd, &hourDuration};
    return variables;
}

const TName kMakeMoney("general.makemoney");
const TName kSpendMoney("general.spendmoney");
const TName kStatusClass("TGameStatus");

// The reason keys of money lines (registered so that their texts can be shown untranslated).
const char* const kMoneyReasons[] = {
    "locaMsgInitial",         "locaMsgLand",           "locaMsgVehicle",         "locaMsgBuilding",
    "locaMsgExtension",       "locaMsgUpgrade",        "locaMsgTrade",           "locaMsgMarket",
    "locaMsgAdministration",  "locaMsgCheating",       "locaMsgWorker",          "locaMsgSalary",
    "locaMsgHire",            "locaMsgFire",           "locaMsgReward",          "locaMsgFine",
    "locaMsgUnownedDriving",  "locaMsgUnownedWorking", "locaMsgGardenSeed",      "locaMsgBuildingRevenue",
    "locaMsgBuildingExpense", "locaMsgPayRepair",
};
struct TMoneyReasons
{
    TMoneyReasons()
    {
        for (const char* reason : kMoneyReasons)
            TName name(reason);
    }
} sMoneyReasons;

// The line "<sign><money text of amount> <reason text> <item text>".
void MoneyLine(char16_t (&line)[128], const char16_t* format, float amount, TName reason, TName item)
{
    const char* money = GetMoneyText(int(amount));
    // Two name texts are in use at the same time here, which works because __GetNameText gives
    // each call another buffer.
    FormatStringNW(line, 128, format, money, __GetNameText(reason), __GetNameText(item));
}
}  // namespace

const char16_t* __GetNameText(TName name)
{
    // A returned text lasts until the fourth call after it, which reuses its buffer; a caller that
    // keeps a text longer must copy it.
    static char16_t buffers[4][256];
    static int next = 0;
    char16_t* out = buffers[next];
    next = (next + 1) & 3;
    if (gLocalizationManager)
    {
        const char16_t* text = gLocalizationManager->GetText(name, 0);
        int n = 0;
        for (; text && text[n] && n < 255; ++n)
            out[n] = text[n];
        out[n] = 0;
        return out;
    }
    FormatStringNW(out, 256, u"%S", name.GetString());
    return out;
}

// ---------------------------------------------------------------------------
// TLocaText

const char16_t* TLocaText::GetText()
{
    // The cached pointer is returned without another lookup and stays in use until text is set
    // back to null.
    if (text)
        return text;
    // Without a manager the result sits in a rotating buffer, so it must not be stored in text.
    if (!gLocalizationManager)
        return __GetNameText(key);
    // The index tells a found key from a missing one, so that only a found text is cached; a
    // missing key is looked up again on the next call.
    int index = gLocalizationManager->FindText(key);
    if (index >= 0)
    {
        text = gLocalizationManager->GetTextByIndex(index);
        return text;
    }
    return gLocalizationManager->GetText(key, 0);
}

// ---------------------------------------------------------------------------
// TGameStatus

TGameStatus::TGameStatus()
    : money(5000.0f), smallCredit(0.0f), smallCreditTimer(1.0f), smallCreditPending(0), gametimeday(0),
      gametime(float(ClockVariables()[1]->GetValue().GetInt()) * 60.0f), waitingfordaybreak(0), time0(0.0f), timehour(0),
      transitiontime(-1.0f), reputation(1.0f), activevehicle(-1), activefarm(-1), calendarDay(0), calendarMonth(0),
      calendarYear(0), aWeatherInfo(), weatherChangeIndex(0), weatherDayTable(), reserved()
{
    for (int i = 0; i < kPriceCategories; ++i)
    {
        aPriceSellModifier[i] = 1.0f;
        aPriceBuyModifier[i] = 1.0f;
    }
}

TGameStatus::~TGameStatus() {}

TName TGameStatus::GetSyncClass()
{
    return kStatusClass;
}

void TGameStatus::PutControlPlayerId(int32_t id)
{
    // An id of 0 or below counts as free. With the current id at 5, a call with 7 gives -1, and a
    // second call with 7 then takes 7.
    controlPlayerId = controlPlayerId <= 0 ? id : -1;
}

void TGameStatus::AddMoney(float amount, TName reason, TName item, int32_t count)
{
    if (amount == 0.0f)
        return;
    // Counted with the full amount before the split below, so small credits reach the achievement
    // at once and _BookSmallCredit must not count them again.
    if (count)
        gAchievementSystem.AddCounter(kMakeMoney, amount);
    // Two credits of 30 add up to 60 in smallCredit and appear as one line when the timer ends.
    // Negative amounts take this way too. Reason and item are not kept for the pooled sum.
    if (amount < 50.0f)
    {
        smallCredit += amount;
        // The timer is not restarted when more credits arrive, so a steady flow is still booked
        // about once a second.
        if (!smallCreditPending)
            smallCreditPending = 1;
        return;
    }
    char16_t line[128];
    MoneyLine(line, u"+%S %s %s", amount, reason, item);
    AddLogLine(line, reason, 0, 0);
    money += amount;
}

int TGameStatus::SpendMoney(float amount, TName reason, TName item)
{
    if (amount == 0.0f)
        return 0;
    // Only booked money counts: with 100 in the account and 40 pending, a payment of 120 is
    // refused and nothing changes.
    if (amount > money)
        return 1;
    char16_t line[128];
    MoneyLine(line, u"-%S %s %s", amount, reason, item);
    AddLogLine(line, reason, 0, 0);
    money -= amount;
    gAchievementSystem.AddCounter(kSpendMoney, amount);
    // Starts the booking timer even with no small credit; if the sum is still zero at the end,
    // _BookSmallCredit adds no line and just resets the state.
    if (!smallCreditPending)
        smallCreditPending = 1;
    return 0;
}

void TGameStatus::UpdateMoneyReport(float dt)
{
    if (!smallCreditPending)
        return;
    // Time counts only while a booking is pending. A step longer than the remaining time books
    // once and the excess is dropped.
    smallCreditTimer -= dt;
    if (smallCreditTimer > 0.0f)
        return;
    _BookSmallCredit();
}

void TGameStatus::_BookSmallCredit()
{
    if (smallCredit != 0.0f)
    {
        money += smallCredit;
        char16_t line[16];
        FormatStringNW(line, 16, u"+%S", GetMoneyText(int(smallCredit)));
        AddLogLine(line, TName(), 0, 0);
    }
    smallCredit = 0.0f;
    smallCreditTimer = 1.0f;
    smallCreditPending = 0;
}

void TGameStatus::Reset()
{
    ValidateTimeSettings();
    // Minutes since midnight: 600 / 60 gives 10 o'clock. The constructor uses the same unit when
    // it multiplies the start hour by 60.
    gametime = 600.0f;
    gametimeday = 0;
    money = 800000.0f;
    smallCredit = 0.0f;
    smallCreditTimer = 1.0f;
    smallCreditPending = 0;
}

// ---------------------------------------------------------------------------
// HUD log lines

void TGameStatus::AddLog(TName key)
{
    gGameInterface->AddLogKey(key);
}

void TGameStatus::AddLogText(const char16_t* text, int32_t, int32_t, int32_t)
{
    gGameInterface->AddLog(text);
}

void TGameStatus::AddLogLine(const char16_t* text, TName category, int32_t, int32_t)
{
    // The category's text is looked up and not shown.
    (void)__GetNameText(category);
    gGameInterface->AddLog(text);
}

void TGameStatus::AddLogMessage(TName message, TName second, int32_t, int32_t)
{
    const char16_t* text = __GetNameText(message);
    (void)__GetNameText(second);
    gGameInterface->AddLog(text);
}

void TGameStatus::AddLogName(TName name, int32_t, int32_t, int32_t)
{
    gGameInterface->AddLog(__GetNameText(name));
}

// ---------------------------------------------------------------------------
// Saved game and synchronisation

namespace
{
// One saved or synchronised member: its record name, place and size.
struct TStatusField
{
    const char* name;
    size_t offset;
    int bytes;
};

// The record is polymorphic without virtual bases: offsetof is exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define STATUS_FIELD(member) {#member, offsetof(TGameStatus, member), int(sizeof(TGameStatus::member))}

// The "status" chunk up to the control player id.
const TStatusField kSaveFields[] = {
    STATUS_FIELD(money),      STATUS_FIELD(gametimeday), STATUS_FIELD(gametime),   STATUS_FIELD(waitingfordaybreak),
    STATUS_FIELD(time0),      STATUS_FIELD(timehour),    STATUS_FIELD(reputation), STATUS_FIELD(activefarm),
    STATUS_FIELD(activevehicle),
};

// The synchronisation record.
const TStatusField kSyncFields[] = {
    STATUS_FIELD(money),          STATUS_FIELD(gametimeday),        STATUS_FIELD(gametime),
    STATUS_FIELD(waitingfordaybreak), STATUS_FIELD(transitiontime), STATUS_FIELD(reputation),
    STATUS_FIELD(aPriceSellModifier), STATUS_FIELD(aPriceBuyModifier), STATUS_FIELD(aWeatherInfo),
};
#pragma GCC diagnostic pop

// Moves each field through the stream (bytes of the record, little-endian like the record);
// at the first short transfer logs "<text> (<field>)" under the method and returns 1.
int TransferFields(TStream* stream, TGameStatus* status, const TStatusField* fields, int count, bool writing,
                   const char* method)
{
    // The fields pass in table order with no names or lengths in the stream, so reordering a table
    // or resizing a member changes the format for both reading and writing.
    for (int i = 0; i < count; ++i)
    {
        uint8_t* place = reinterpret_cast<uint8_t*>(status) + fields[i].offset;
        int moved = writing ? stream->Write(place, fields[i].bytes) : stream->Read(place, fields[i].bytes);
        if (moved != fields[i].bytes)
        {
            LogError(method, "%s (%s)", writing ? "save context write error" : "load context read error",
                     fields[i].name);
            return 1;
        }
    }
    return 0;
}
}  // namespace

int TGameStatus::OnSaveGame(TGameSaveContext* context)
{
    // Credits still pending belong to the money that is saved.
    if (smallCreditPending)
        _BookSmallCredit();
    const char* method = "TGameStatus::OnSaveGame";
    if (TransferFields(context->GetStream(), this, kSaveFields, int(std::size(kSaveFields)), true, method))
        return 1;
    // The id comes first, then the clock variables in the order of ClockVariables; OnLoadGame
    // reads the five values in the same order.
    int32_t values[5] = {GetControlPlayerId()};
    for (int i = 0; i < 4; ++i)
        values[1 + i] = ClockVariables()[i]->GetValue().GetInt();
    for (int i = 0; i < 5; ++i)
        if (context->WriteInt(values[i]))
        {
            LogError(method, "save context write error (%s)", i == 0 ? "pid" : "val");
            return 1;
        }
    return 0;
}

int TGameStatus::OnLoadGame(TGameSaveContext* context)
{
    const char* method = "TGameStatus::OnLoadGame";
    if (TransferFields(context->GetStream(), this, kSaveFields, int(std::size(kSaveFields)), false, method))
    {
        context->SetError(kSaveErrorShortRead);
        return 1;
    }
    for (int i = 0; i < 5; ++i)
    {
        int32_t v = 0;
        if (context->ReadInt(&v))
        {
            LogError(method, "load context read error (%s)", i == 0 ? "pid" : "val");
            return 1;
        }
        if (i == 0)
        {
            // The value is read in either case to keep the stream in step, but it is taken over
            // only during an active session.
            if (gSession->IsActive())
                SetControlPlayerId(v);
        }
        else
            ClockVariables()[i - 1]->SetInt(v);
    }
    // The clock's settings as loaded, checked before the clock runs on them.
    ValidateTimeSettings();
    return context->SeekChunkEnd();
}

int TGameStatus::OnSaveSync(TGameSyncContext* context)
{
    return TransferFields(context->stream, this, kSyncFields, int(std::size(kSyncFields)), true,
                          "TGameStatus::OnSaveSync");
}

int TGameStatus::OnLoadSync(TGameSyncContext* context)
{
    // Kept from before the transfer, which overwrites gametimeday; UpdateDate runs only when the
    // transfer succeeded and brought a different day.
    int32_t day = gametimeday;
    int result = TransferFields(context->stream, this, kSyncFields, int(std::size(kSyncFields)), false,
                                "TGameStatus::OnLoadSync");
    if (result == 0 && gametimeday != day)
        UpdateDate();
    return result;
}
