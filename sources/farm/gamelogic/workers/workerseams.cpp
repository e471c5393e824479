// The workers' default services.
#include "farm/gamelogic/workers/workerseams.h"

#include "core/system/log.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamestatus.h"

namespace
{
TWorkerServices sDefault;

void Missing(const char* what, bool* logged)
{
    if (*logged)
        return;
    *logged = true;
    LogError("TWorkerServices", "%s is not part of the program yet", what);
}
}  // namespace

TWorkerServices* gWorkerServices = &sDefault;

// The dynamic terrain's ground height; without a terrain, the game core's terrain seam.
int TWorkerServices::GetHeightAt(const TVector& position, float* height)
{
    if (gDynamicTerrainManager)
    {
        TTerrainSurface surface{0.0f, 0.0f, 0.0f, 0.0f, nullptr};
        if (!gDynamicTerrainManager->GetHeightAt(position, &surface, 0, 0, 0))
            return 0;
        *height = surface.height;
        return 1;
    }
    TTerrainProbe probe{};
    if (!gCoreSeams.fields->GetHeightAt(position, &probe))
        return 0;
    *height = probe.point.y;
    return 1;
}

void TWorkerServices::AwardAchievement(const char* name)
{
    gAchievementSystem.AwardByName(TName(name), 0);
}

float TWorkerServices::GetCounter(const char* name)
{
    return gAchievementSystem.GetCounter(TName(name));
}

void TWorkerServices::SetCounter(const char* name, float value)
{
    gAchievementSystem.SetCounter(TName(name), value, 0);
}

int TWorkerServices::IsOnOwnedLand(const TVector& position)
{
    return GameLandSystem.IsOnOwnedLand(position) ? 1 : 0;
}

float TWorkerServices::GetMoney()
{
    return gGameLogicManager ? gGameLogicManager->status.money : 0.0f;
}

void TWorkerServices::SpendMoney(float amount, TName reason, TName item)
{
    if (gGameLogicManager)
        gGameLogicManager->status.SpendMoney(amount, reason, item);
}

void TWorkerServices::LogMessage(TName key, TName second)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogMessage(key, second, 0, 0);
}

const char16_t* TWorkerServices::LocaText(TName key)
{
    return __GetNameText(key);
}

float TWorkerServices::DayMinute()
{
    return gGameLogicManager ? gGameLogicManager->status.gametime : 600.0f;
}

void TWorkerServices::ShowDialog(TName text, TName caption, int buttons, int style, TDialogAnswer answer,
                                 const char16_t* boxText, int limit)
{
    static bool logged = false;
    Missing("the message dialog", &logged);
}

void TWorkerServices::AdvanceCropGrowth(int days)
{
    gFrameSeams.fields->CropsAdvanceGrowth(days);
}
