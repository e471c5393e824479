// The manager "Steam".
#include "network/store/steammanager.h"

#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/path.h"
#include "core/system/timer.h"

// Ties a store client to the engine's manager cycle: starting opens the store, updating saves at
// intervals, and finishing saves what is left and closes it. The flag connected gates the work,
// while pending counts statistic writes since the last save. The calls that take plain text turn
// null into an empty name and forward to the TName versions.
TSteamManager* gSteamManager = nullptr;

namespace
{
double TimerSeconds()
{
    // Without a timer the time stays 0, so the periodic save never comes due.
    return gTimer ? gTimer->GetRealTime() : 0.0;
}

// Built during static initialisation and registers itself, so gManagerManager must be usable by
// then.
TSteamManager sSteamManager(1);
}  // namespace

TSteamManager::TSteamManager(int install)
    : connected(0), nextStoreTime(kStorePeriod), pending(0), definitionPath("store/definition.txt"), clock(TimerSeconds)
{
    if (!install)
        return;
    gManagerManager->AddManager("Steam", "Steam", &gSteamManager, this);
}

TSteamManager::~TSteamManager() {}

int TSteamManager::InitializeManager()
{
    // Without a store definition there is no store: the manager stays unconnected, silently.
    const std::string values = valuesPath.empty() ? std::string(__GetUserGamesDirectory()) + "/store.txt" : valuesPath;
    connected = store.Open(definitionPath, values) ? 1 : 0;
    return 0;
}

void TSteamManager::FinalizeManager()
{
    if (!connected)
        return;
    // Statistics set since the last period's store are not lost with the run.
    if (pending)
        StatsSave();
    store.Close();
    connected = 0;
}

void TSteamManager::UpdateManager(float)
{
    if (!connected)
        return;
    const double now = clock();
    if (now > double(nextStoreTime))
    {
        // The deadline moves on even with nothing pending: passed at 30.5, the next is 60.5.
        nextStoreTime = float(now) + kStorePeriod;
        if (pending)
            StatsSave();
    }
}

// Gives 0 while unconnected and -1 for an undefined name, which a stored -1 cannot be told from.
float TSteamManager::StatsGet(TName name)
{
    if (!connected)
        return 0.0f;
    float value = 0.0f;
    if (store.GetStat(name.GetString(), &value))
        return value;
    LogError("TSteamManager::StatsGet", "'%s': error getting steam stat", name.GetString());
    return -1.0f;
}

void TSteamManager::StatsSet(TName name, float value)
{
    if (!connected)
        return;
    if (store.SetStat(name.GetString(), value))
        ++pending;
    else
        LogError("TSteamManager::StatsSet", "'%s': error setting steam stat", name.GetString());
}

void TSteamManager::StatsSave()
{
    // Cleared whether or not the write succeeds; the values stay in memory and go out with the
    // next save, which writes the full set.
    pending = 0;
    if (connected && !store.StoreStats())
        LogError("TSteamManager::StatsSave", "error saving stats on steam");
}

bool TSteamManager::AchievementGet(TName name)
{
    bool unlocked = false;
    return connected && store.GetAchievement(name.GetString(), &unlocked) && unlocked;
}

int TSteamManager::AchievementSet(TName name)
{
    if (!connected)
        return 1;
    if (!store.SetAchievement(name.GetString()))
        LogError("TSteamManager::AchievementSet", "'%s' error setting achievement on steam", name.GetString());
    // Saves pending statistics along with the award. The result is 0 even for an undefined name,
    // which is only logged.
    StatsSave();
    return 0;
}

void TSteamManager::ShowAchievements()
{
    if (connected)
        store.ActivateOverlay("Achievements");
}

int TSteamManager::AchievementGet(const char* name)
{
    return AchievementGet(TName(name ? name : "")) ? 1 : 0;
}

float TSteamManager::StatsGet(const char* name)
{
    return StatsGet(TName(name ? name : ""));
}

void TSteamManager::StatsSet(const char* name, float value)
{
    StatsSet(TName(name ? name : ""), value);
}

int TSteamManager::AchievementSet(const char* name)
{
    return AchievementSet(TName(name ? name : ""));
}
