#pragma once
// Achievements: named float counters (money earned, land bought, crops harvested, ...) mirrored to
// the store platform, and the level's staged achievements (class 187), whose stages are awarded
// when their counter reaches a threshold: time, points and money reward recorded, the store or the
// game's own award display told, the recent list updated and the player profile saved. While a
// tutorial runs counters do not change and stages are not awarded unless forced. The profile keeps
// the counters and the stages in a block of 59,404 bytes.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "ux/ux.text.h"

class TNode;
class TTexture;

enum
{
    kAchievementClassId = 187,
    kAchievementStages = 12,
    kAchievementCounters = 256,
    kAchievementRecent = 10,
    kAchievementEntries = 512,
    kAchievementBlockSize = 59404,
    kAchievementCheckInterval = 2,  // seconds of real time between threshold checks
};

struct TAchievementStage
{
    uint32_t authored0;
    TName counter;         // the counter that must reach the threshold
    TName descriptionKey;  // text key of a format with one %S
    float threshold;
    UX::TLocalization description;  // the formatted description, cached
    uint32_t authored24;
    int32_t points;
    int32_t money;  // 0: no reward
    uint32_t authored36[3];
    int64_t time;  // local file time of the award, 0 when not awarded
};

struct TAchievementIcon
{
    uint32_t authored0;
    TTexture* pTexture;
    uint32_t authored8[7];
};

// A staged achievement of the level (class 187, 1144 bytes, no virtual table).
struct TAchievement
{
    TName name;   // its identity and its store-platform name
    TName group;  // the displays group by it
    uint32_t authored8;
    TName counter;  // its own counter (proximity and land awards add 1)
    uint32_t authored16;
    int32_t stage;       // stages awarded so far
    int32_t stageCount;  // stages in use, at most 12
    TAchievementStage aStage[kAchievementStages];
    TAchievementIcon aIcon[kAchievementStages];
    TNode* pTarget;  // awarded by coming near it
    uint32_t authored1136;
    int32_t pointsEarned;

    static TClassInfo* GetClassInfo();
    // Awards the current stage when its counter has reached the threshold (no tutorial running).
    void Update();
    // The stage's description: the description key's text formatted with the threshold (cached).
    const char16_t* GetDescription(int stage);
    // The stage count clamped to the records that exist.
    int StageCount() const
    {
        return stageCount < 0 ? 0 : stageCount > kAchievementStages ? kAchievementStages : stageCount;
    }
};

ONDA_STORED_LAYOUT(TAchievementStage, 56, counter, 4, descriptionKey, 8, threshold, 12, description, 16, points, 28,
                   money, 32, time, 48);
ONDA_STORED_LAYOUT(TAchievementIcon, 36, pTexture, 4);
ONDA_STORED_LAYOUT(TAchievement, 1144, name, 0, group, 4, counter, 12, stage, 20, stageCount, 24, aStage, 28, aIcon,
                   700, pTarget, 1132, pointsEarned, 1140);

// The profile block.
struct TAchievementCounterSlot
{
    uint32_t name;
    float value;
};

struct TAchievementEntry
{
    uint32_t name;
    int32_t stage;
    int32_t timeCount;  // the achievement's stage count
    uint32_t times[kAchievementStages][2];  // local file times, low word first
    int32_t pointsEarned;
};

struct TAchievementBlock
{
    int32_t reserved;
    int32_t counterCount;
    TAchievementCounterSlot counters[kAchievementCounters];
    int32_t entryCount;
    TAchievementEntry entries[kAchievementEntries];
};

ONDA_STORED_LAYOUT(TAchievementEntry, 112, stage, 4, timeCount, 8, times, 12, pointsEarned, 108);
ONDA_STORED_LAYOUT(TAchievementBlock, kAchievementBlockSize, counterCount, 4, counters, 8, entryCount, 2056, entries,
                   2060);

struct TAchievementCounter
{
    TName key;
    float value;
};

struct TRecentAward
{
    TName name;
    int32_t stage;
};

class TAchievementSystem
{
public:
    TAchievementSystem();

    // ---- counters ----
    // The value; 0 (logged) when undefined. With the store platform active its statistic's
    // availability is checked (-1 marks a statistic the platform does not offer).
    float GetCounter(TName name);
    void SetCounter(TName name, float value, int32_t force);
    void AddCounter(TName name, float delta);

    // ---- achievements ----
    // The periodic check (every frame; thresholds compared every 2 seconds after a change).
    void Update(float frameTime);
    void Award(TAchievement* achievement, int32_t force);
    void AwardByName(TName name, int32_t force);
    TAchievement* LookupAchievement(TName name);
    // 1 when the level has no such achievement or one of its stages is awarded.
    int IsAchieved(TName name);
    int GetAchievementCount();
    TAchievement* GetAchievement(int index);
    void ResetDescriptions();
    // A counter of value 0 for every stage counter of the level's achievements not in the set yet.
    void RegisterCounters();
    // The level's cluster load.
    void Initialize();
    // The stages of the store platform (a profile loaded while it is active).
    void ImportFromStore();

    // ---- profile block ----
    void SaveToProfile(uint8_t* block);
    // 0 applied; 1 refused (logged): more counters or entries than the block holds.
    int LoadFromProfile(const uint8_t* block);

    // The award steps after the tutorial and stage tests.
    void _AwardStage(TAchievement* achievement);
    // The counter's value slot, or null.
    float* _FindCounter(TName name);

public:
    int32_t totalPoints;
    int32_t changed;
    int32_t reserved;
    SSet<TAchievementCounter, kAchievementCounters, TName> counters;
    float nextCheckTime;
    SArray<TRecentAward, kAchievementRecent> recent;
};

extern TAchievementSystem gAchievementSystem;
