#pragma once
// The manager "Steam": mirrors the game's achievement counters and awards into the store client's
// statistics and achievements (the game core's store link). Statistic writes are batched and stored at
// most every 30 seconds; an award stores at once. Without a store definition the manager stays
// unconnected and every call quietly does nothing.

#include <string>

#include "core/system/name.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/corelinks.h"
#include "network/store/localstore.h"

class TSteamManager : public TManager, public TStoreMethods
{
public:
    static constexpr float kStorePeriod = 30.0f;

    // The process's manager registers itself as "Steam" (install 1); other objects (tests) stay on
    // their own. The composition root installs the process's manager as the game core's store.
    explicit TSteamManager(int install = 0);
    ~TSteamManager() override;

    int InitializeManager() override;
    void FinalizeManager() override;
    void UpdateManager(float step) override;

    float StatsGet(TName name);
    void StatsSet(TName name, float value);
    void StatsSave();
    bool AchievementGet(TName name);
    int AchievementSet(TName name);
    void ShowAchievements();

    // The game core's store (names as texts).
    int IsActive() override { return connected; }
    int AchievementGet(const char* name) override;
    float StatsGet(const char* name) override;
    void StatsSet(const char* name, float value) override;
    int AchievementSet(const char* name) override;
    void ShowAchievementsOverlay() override { ShowAchievements(); }

public:
    int32_t connected;
    float nextStoreTime;
    int32_t pending;
    // The store definition (relative to the data root) and the values file (empty: in the user
    // folder), read when the manager starts.
    std::string definitionPath;
    std::string valuesPath;
    // Seconds since the engine timer started; tests put a clock of their own here.
    double (*clock)();
    TLocalStore store;
};

extern TSteamManager* gSteamManager;
