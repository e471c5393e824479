/*
 * Turns what the player does into achievements: named counters collect amounts, and an achievement
 * climbs a stage when the counter of its current stage reaches the threshold. SetCounter and
 * AddCounter raise a changed flag; the system's Update looks at it at intervals and lets each
 * achievement test itself, and _AwardStage books the win, pays the money and saves the profile.
 * The achievements belong to the game logic manager, the counters and recent awards to
 * gAchievementSystem. Initialize must register the counters before they can hold values. Progress
 * is kept in the profile block or taken over from the store.
 */
#include "farm/gamelogic/achievements.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/date.h"
#include "core/system/log.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/localization/localization.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"

TAchievementSystem gAchievementSystem;

namespace
{
enum
{
    kClassNode = 18,
    kClassTexture = 36,
    // Counted in UTF-16 units with the terminator; longer descriptions are cut.
    kDescriptionSize = 1024,
};

const TName kRewardReason("locaMsgReward");

// The counters the game knows, registered with the name manager at start (the store platform maps
// each to a statistic of its own).
const char* const kCounterNames[] = {
    "general.makemoney", "general.spendmoney", "general.hireworker", "general.fireworkers", "general.paintvehicle",
    "levels.tuscanydone", "levels.alpinedone", "levels.usdone", "levels.us2done", "levels.tutorials.finishone",
    "levels.tutorials.finish", "levels.tutorials.finishgold", "levels.tuscany.explorechurch",
    "levels.tuscany.exploregrave", "levels.tuscany.exploremill", "levels.tuscany.landown",
    "levels.alpine.explorechurch", "levels.alpine.explorelakeside", "levels.alpine.exploremill",
    "levels.alpine.landown", "levels.us.explorechurch", "levels.us.explorelakeside", "levels.us.exploremill",
    "levels.us.landown", "levels.us2.explorewindmill", "levels.us2.explorepond", "levels.us2.landown",
    "machinery.brands.vehicles", "machinery.brands", "machinery.brand.time", "vehicle.buy", "vehicle.upgrade",
    "vehicle.drive.time", "vehicle.wash", "vehicle.drivelength", "extension.buy", "extension.drivelength",
    "crop.seed", "farming.land.buy", "farming.land.sell", "farming.field.createbig", "farming.field.createlarge",
    "farming.field.harvestbig", "farming.field.harvestlarge", "farming.field.usevehcount",
    "farming.field.useoldmach1", "farming.field.useoldmach2", "farming.field.useoldmach3", "farming.crop.seed",
    "farming.crop.seedwheat", "farming.crop.seedcorn", "farming.crop.seedsunflower", "farming.crop.seedcanola",
    "farming.crop.harvest", "farming.crop.harvestwheat", "farming.crop.harvestcorn",
    "farming.crop.harvestsunflower", "farming.crop.harvestcanola", "farming.crop.store", "animals.own",
    "animals.raise", "animals.ownpig", "animals.ownpigstar", "animals.raisepig", "trade.buyitem", "trade.sellitem",
    "trade.sellamount", "challanges.twowheeltime", "challanges.salto", "challanges.drivenodirtlength",
    "challanges.reverseext1", "challanges.reverseext2", "challanges.reverseext3", "challanges.reverseext5",
    "challanges.extensionload", "challanges.joggling", "challanges.chickenchase", "challanges.deerwhisperer"};

// Exists for its constructor, which runs during static initialisation.
struct TCounterNameRegistration
{
    TCounterNameRegistration()
    {
        for (const char* name : kCounterNames)
            TName registered(name);
    }
} sCounterNameRegistration;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct TAchievementMembers
{
    TAchievementMembers()
    {
        TClassInfo* info = __DefineGameRecordClass<kAchievementClassId, TAchievement>(nullptr);
        info->AddMember(kClusterMemberReference, offsetof(TAchievement, pTarget), kClassNode, 1, "pTarget");
        // Each stage has its own icon, so each texture reference is registered at its own offset:
        // the array's start, plus i icons, plus the member's place in an icon.
        for (int i = 0; i < kAchievementStages; ++i)
            info->AddMember(kClusterMemberReference,
                            uint32_t(offsetof(TAchievement, aIcon) + i * sizeof(TAchievementIcon) +
                                     offsetof(TAchievementIcon, pTexture)),
                            kClassTexture, 1, "aIcon.pTexture");
    }
} sAchievementMembers;
#pragma GCC diagnostic pop

// While this is true, counters and awards stand still unless the caller forces them.
bool TutorialRuns()
{
    return gGamePlay->IsTutorialRunning() != 0;
}

// The threshold as a whole number with ',' between groups of three digits.
void FormatThreshold(float threshold, char* out, int size)
{
    // 1234567.8 becomes "1,234,567": the fraction is cut off, not rounded.
    const double whole = std::trunc(double(threshold));
    char digits[64];
    // NaN, infinities and magnitudes from 1e18 up are shown as 0, which also keeps the text well
    // within the buffer.
    snprintf(digits, sizeof(digits), "%.0f", std::fabs(whole) < 1e18 ? whole : 0.0);
    const char* d = digits[0] == '-' ? digits + 1 : digits;
    const int n = int(strlen(d));
    int k = 0;
    if (digits[0] == '-' && k < size - 1)
        out[k++] = '-';
    // A comma follows a digit when the number of digits after it is a multiple of three, but not
    // zero. In 1234567 six digits follow the 1 and three follow the 4, so both get one. A pass can
    // write two characters, hence size - 2, which leaves room for the terminator.
    for (int i = 0; i < n && k < size - 2; ++i)
    {
        out[k++] = d[i];
        if (i < n - 1 && (n - 1 - i) % 3 == 0)
            out[k++] = ',';
    }
    out[k] = 0;
}

// The description format with its "%S" replaced by the number; "%%" gives '%' and every other
// sequence stays as it is (the format comes from a language file, so nothing else is read).
void FormatDescription(const char16_t* format, const char* number, char16_t* out, int size)
{
    // "Earn %S (100%%)" with "5,000" gives "Earn 5,000 (100%)". Only the first "%S" is replaced, a
    // null format gives an empty text, and output that is too long is cut with the terminator
    // still in place.
    int k = 0;
    bool inserted = false;
    for (const char16_t* c = format; c && *c && k < size - 1; ++c)
    {
        if (c[0] == u'%' && c[1] == u'%')
        {
            out[k++] = u'%';
            ++c;
        }
        else if (c[0] == u'%' && c[1] == u'S' && !inserted)
        {
            for (const char* n = number; *n && k < size - 1; ++n)
                out[k++] = char16_t(static_cast<unsigned char>(*n));
            inserted = true;
            ++c;
        }
        else
            out[k++] = *c;
    }
    out[k] = 0;
}

// Checks nothing: the manager must exist and the index must lie below AchievementCount().
TAchievement* Achievement(int index)
{
    return reinterpret_cast<TAchievement*>(gGameLogicManager->aAchievement[index]);
}

// 0 without a manager, which keeps the loops below from calling Achievement() then.
int AchievementCount()
{
    return gGameLogicManager ? gGameLogicManager->aAchievement.count : 0;
}
}  // namespace

TClassInfo* TAchievement::GetClassInfo()
{
    return __GetGameRecordClass(kAchievementClassId);
}

// ---------------------------------------------------------------------------
// TAchievement

void TAchievement::Update()
{
    // stage is the index of the stage to win next, so a value equal to StageCount() means that all
    // are won. One call awards at most one stage.
    if (stage < 0 || stage >= StageCount())
        return;
    const TAchievementStage& current = aStage[stage];
    if (gAchievementSystem.GetCounter(current.counter) >= current.threshold && !TutorialRuns())
        gAchievementSystem._AwardStage(this);
}

// Builds the text on first use and keeps it in the stage; the returned pointer is to that kept
// text, which ResetDescriptions releases.
const char16_t* TAchievement::GetDescription(int index)
{
    if (index < 0 || index >= kAchievementStages)
        return nullptr;
    TAchievementStage& s = aStage[index];
    const char16_t* cached = s.description._GetLiteral();
    // An empty text does not count as kept, so a description that came out empty is tried again at
    // the next call.
    if (cached && cached[0])
        return cached;
    const char16_t* format = gLocalizationManager ? gLocalizationManager->GetText(s.descriptionKey, 1) : nullptr;
    char number[64];
    FormatThreshold(s.threshold, number, sizeof(number));
    char16_t text[kDescriptionSize];
    FormatDescription(format, number, text, kDescriptionSize);
    s.description.AssignText(text);
    return s.description._GetLiteral();
}

// ---------------------------------------------------------------------------
// TAchievementSystem

TAchievementSystem::TAchievementSystem() : totalPoints(0), changed(0), reserved(0), counters(), nextCheckTime(0.0f), recent()
{
}

// Points at the value inside the map, so the callers change the counter through it; null for a
// name that was not registered.
float* TAchievementSystem::_FindCounter(TName name)
{
    const int i = counters.Find(name);
    return i < 0 ? nullptr : &counters[i].value;
}

// Not a pure read: -1 is the store's sign for no value, and when an active store answers with it
// the counter here becomes -1 too. Once it is -1 the store is not asked again.
float TAchievementSystem::GetCounter(TName name)
{
    float* value = _FindCounter(name);
    if (value && gStore->IsActive() && *value != -1.0f && gStore->StatsGet(name.GetString()) == -1.0f)
        *value = -1.0f;
    if (!value)
    {
        LogError("TAchievementSystem::GetCounter", "'%s': undefined achievement counter", name.GetString());
        return 0.0f;
    }
    return *value;
}

void TAchievementSystem::SetCounter(TName name, float value, int32_t force)
{
    if (TutorialRuns() && !force)
        return;
    // The platform hears of it before the name is checked.
    gStore->StatsSet(name.GetString(), value);
    float* slot = _FindCounter(name);
    if (!slot)
    {
        LogError("TAchievementSystem::SetCounter", "'%s': undefined achievement counter", name.GetString());
        return;
    }
    *slot = value;
    // Lets the next due Update test the achievements; without it the new value would go unnoticed.
    changed = 1;
}

// Unlike SetCounter it looks the name up first, because the store is sent the new total, not the
// step: 3 plus 2 sends 5.
void TAchievementSystem::AddCounter(TName name, float delta)
{
    if (TutorialRuns())
        return;
    float* slot = _FindCounter(name);
    if (!slot)
    {
        LogError("TAchievementSystem::AddCounter", "'%s': undefined achievement counter", name.GetString());
        return;
    }
    *slot += delta;
    gStore->StatsSet(name.GetString(), *slot);
    changed = 1;
}

// Spreads the checks out in real time. The next check is put off by a full interval even when
// nothing has changed.
void TAchievementSystem::Update(float)
{
    const float now = gTimer ? float(gTimer->GetRealTime()) : 0.0f;
    // Without a timer now is 0, which does not exceed a nextCheckTime that starts at 0, so no
    // check runs.
    if (!(now > nextCheckTime))
        return;
    nextCheckTime = now + float(kAchievementCheckInterval);
    if (!changed)
        return;
    // Cleared before the loop, so that a counter changed while an award is being given raises it
    // again for the next check.
    changed = 0;
    for (int i = 0; i < AchievementCount(); ++i)
        Achievement(i)->Update();
}

// Gives the current stage without looking at its counter. force lifts only the tutorial's hold; an
// achievement with all stages won stays as it is.
void TAchievementSystem::Award(TAchievement* achievement, int32_t force)
{
    if (!achievement)
        return;
    if (TutorialRuns() && !force)
        return;
    if (achievement->stage > achievement->StageCount() - 1)
        return;
    _AwardStage(achievement);
}

void TAchievementSystem::_AwardStage(TAchievement* a)
{
    // Keeps the index of the stage being won, because a->stage moves on below while the recent
    // list and the award display need the old one.
    const int s = a->stage;
    if (s < 0 || s >= a->StageCount())
        return;
    TAchievementStage& stage = a->aStage[s];
    stage.time = int64_t(__GetLocalFileTime().ticks);
    ++a->stage;
    a->pointsEarned += stage.points;
    totalPoints += stage.points;
    // The newest award stands first. A full list drops its last, oldest entry before the
    // insertion, so it does not grow past kAchievementRecent.
    if (recent.count == kAchievementRecent)
        recent.Remove(kAchievementRecent - 1);
    recent.Insert(0, TRecentAward{a->name, s});
    if (stage.money != 0 && gGameLogicManager)
        gGameLogicManager->status.AddMoney(float(stage.money), kRewardReason, a->name, 0);
    // With an active store the award is reported there; otherwise the game shows its own display.
    if (gStore->IsActive())
        gStore->AchievementSet(a->name.GetString());
    else
        gGameInterface->ShowAward(a->name, s);
    // Comes last, so that the stage, its time and the points are already set when the profile is
    // saved.
    if (gPlayerProfileManager)
        gPlayerProfileManager->SaveSelectedProfile();
}

// An unknown name looks up to null, which Award ignores without a log entry.
void TAchievementSystem::AwardByName(TName name, int32_t force)
{
    Award(LookupAchievement(name), force);
}

TAchievement* TAchievementSystem::LookupAchievement(TName name)
{
    for (int i = 0; i < AchievementCount(); ++i)
        if (Achievement(i)->name == name)
            return Achievement(i);
    return nullptr;
}

// One stage won is enough. A name that no achievement carries also answers 1.
int TAchievementSystem::IsAchieved(TName name)
{
    TAchievement* a = LookupAchievement(name);
    return !a || a->stage > 0 ? 1 : 0;
}

int TAchievementSystem::GetAchievementCount()
{
    return AchievementCount();
}

// The checked way in: an index out of range gives null.
TAchievement* TAchievementSystem::GetAchievement(int index)
{
    return index >= 0 && index < AchievementCount() ? Achievement(index) : nullptr;
}

// Makes GetDescription fetch and format the texts anew, as is needed once the language has
// changed.
void TAchievementSystem::ResetDescriptions()
{
    for (int i = 0; i < AchievementCount(); ++i)
        for (TAchievementStage& stage : Achievement(i)->aStage)
            stage.description.Release();
}

// Collects the counters that the achievements' stages name. Stages often share one, so a name
// already present is skipped and keeps its value.
void TAchievementSystem::RegisterCounters()
{
    for (int i = 0; i < AchievementCount(); ++i)
    {
        TAchievement* a = Achievement(i);
        for (int k = 0; k < a->StageCount(); ++k)
        {
            const TName counter = a->aStage[k].counter;
            if (counters.Find(counter) >= 0)
                continue;
            // When the map is full, the remaining counters stay unregistered, and setting them
            // later only logs an error.
            if (counters.GetCount() >= kAchievementCounters)
            {
                LogError("TAchievementSystem::RegisterCounters", "'%s': no room for another achievement counter",
                         counter.GetString());
                return;
            }
            counters.Insert(TAchievementCounter{counter, 0.0f});
        }
    }
}

void TAchievementSystem::Initialize()
{
    nextCheckTime = 0.0f;
    // Level records hold at most 12 stages.
    for (int i = 0; i < AchievementCount(); ++i)
    {
        TAchievement* a = Achievement(i);
        // Brings the stored count in line with the one StageCount() gives, so that the fields
        // agree from here on; the warning shows the old value.
        if (a->stageCount != a->StageCount())
        {
            LogWarning("TAchievementSystem::Initialize", "'%s': stage count %d clamped", a->name.GetString(),
                       a->stageCount);
            a->stageCount = a->StageCount();
        }
        // A stage equal to the count is valid and means finished. With 3 stages, 5 becomes 3 and
        // -1 becomes 0.
        if (a->stage < 0 || a->stage > a->stageCount)
            a->stage = a->stage < 0 ? 0 : a->stageCount;
    }
    // Only an empty map is filled, so a repeated call does not disturb the values already
    // collected.
    if (counters.GetCount() == 0)
        RegisterCounters();
}

void TAchievementSystem::ImportFromStore()
{
    TStoreMethods* store = gStore.operator->();
    char name[160];
    for (int i = 0; i < AchievementCount(); ++i)
    {
        TAchievement* a = Achievement(i);
        // Progress made here goes before the store's.
        if (a->stage != 0)
            continue;
        // An achievement without stages is known to the store by its bare name, and the answer
        // itself becomes the stage.
        if (a->StageCount() == 0)
        {
            a->stage = store->AchievementGet(a->name.GetString());
            continue;
        }
        // The store numbers the stages from 1, as "name.1", "name.2". Each one it holds adds one,
        // so with the first two of three set the stage becomes 2, the index of the third.
        for (int n = 1; n <= a->StageCount(); ++n)
        {
            snprintf(name, sizeof(name), "%s.%d", a->name.GetString(), n);
            if (store->AchievementGet(name))
                ++a->stage;
        }
    }
    for (TAchievementCounter& counter : counters)
    {
        const float value = store->StatsGet(counter.key.GetString());
        // -1 means that the store has no value, and the counter keeps its own.
        if (value != -1.0f)
            counter.value = value;
    }
}

// Writes into the caller's buffer, which must be large enough and aligned for a TAchievementBlock.
// The counters are written from the start of their table, while entryCount is also read.
void TAchievementSystem::SaveToProfile(uint8_t* bytes)
{
    TAchievementBlock* block = reinterpret_cast<TAchievementBlock*>(bytes);
    block->reserved = reserved;
    block->counterCount = counters.GetCount();
    for (int i = 0; i < counters.GetCount(); ++i)
    {
        block->counters[i].name = uint32_t(counters[i].key.value);
        block->counters[i].value = counters[i].value;
    }
    // New entries go behind those already counted, so a caller who wants a fresh list passes an
    // entryCount of 0. A count out of range starts over at 0.
    if (block->entryCount < 0 || block->entryCount > kAchievementEntries)
        block->entryCount = 0;
    for (int i = 0; i < AchievementCount() && block->entryCount < kAchievementEntries; ++i)
    {
        const TAchievement* a = Achievement(i);
        TAchievementEntry& entry = block->entries[block->entryCount++];
        // Leaves the times beyond the achievement's stages at 0.
        memset(&entry, 0, sizeof(entry));
        entry.name = uint32_t(a->name.value);
        entry.stage = a->stage;
        entry.timeCount = a->StageCount();
        for (int k = 0; k < a->StageCount(); ++k)
        {
            // The 64-bit time is split into two halves, the low one first: 0x100000002 is stored
            // as 2 and 1.
            const uint64_t time = uint64_t(a->aStage[k].time);
            entry.times[k][0] = uint32_t(time);
            entry.times[k][1] = uint32_t(time >> 32);
        }
        entry.pointsEarned = a->pointsEarned;
    }
}

int TAchievementSystem::LoadFromProfile(const uint8_t* bytes)
{
    const TAchievementBlock* block = reinterpret_cast<const TAchievementBlock*>(bytes);
    // Both counts bound the loops below, so they are tested before anything is changed; a refused
    // block leaves the present progress untouched.
    if (block->counterCount < 0 || block->counterCount > kAchievementCounters || block->entryCount < 0 ||
        block->entryCount > kAchievementEntries)
    {
        LogError("TAchievementSystem::LoadFromProfile", "invalid achievement block (%d counters, %d achievements)",
                 block->counterCount, block->entryCount);
        return 1;
    }
    // 1.
    for (int i = 0; i < AchievementCount(); ++i)
    {
        // Everything is cleared first, so that an achievement the block does not list ends with no
        // progress and not with that of the profile before.
        TAchievement* a = Achievement(i);
        a->stage = 0;
        a->pointsEarned = 0;
        for (TAchievementStage& stage : a->aStage)
            stage.time = 0;
    }
    // 2. The counters the block names take its values; the others start at 0.
    for (TAchievementCounter& counter : counters)
        counter.value = 0.0f;
    // Names that are not registered are dropped, and NaN or infinity becomes 0, since it would
    // spoil later sums and comparisons.
    for (int i = 0; i < block->counterCount; ++i)
        if (float* value = _FindCounter(TName::FromValue(int32_t(block->counters[i].name))))
            *value = std::isfinite(block->counters[i].value) ? block->counters[i].value : 0.0f;
    // 3.
    for (int i = 0; i < block->entryCount; ++i)
    {
        const TAchievementEntry& entry = block->entries[i];
        TAchievement* a = LookupAchievement(TName::FromValue(int32_t(entry.name)));
        // An entry for an unknown achievement, or with a stage outside its range, is skipped,
        // which leaves the achievement cleared.
        if (!a || entry.stage < 0 || entry.stage > a->StageCount())
            continue;
        a->stage = entry.stage;
        a->pointsEarned = entry.pointsEarned;
        // The smaller count keeps the loop within the achievement's stages: an entry with 5 times
        // for an achievement of 3 stages fills 3. A negative count fills none.
        int times = entry.timeCount < a->StageCount() ? entry.timeCount : a->StageCount();
        for (int k = 0; k < times; ++k)
            a->aStage[k].time = int64_t(uint64_t(entry.times[k][0]) | uint64_t(entry.times[k][1]) << 32);
    }
    return 0;
}
