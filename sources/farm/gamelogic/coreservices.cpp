#include "farm/gamelogic/coreservices.h"

#include <cstring>

#include "engine/system/node.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
TFPPlayer* Figure(void* player)
{
    return static_cast<TFPPlayer*>(player);
}

TFPPlayer* FirstFigure()
{
    return gGameLogicManager && gGameLogicManager->aFPPlayer.count > 0
               ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->aFPPlayer[0])
               : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// TCorePlayerSeam

void TCorePlayerSeam::PlayerUpdate(void* player, float dt)
{
    Figure(player)->Update(dt);
}

void TCorePlayerSeam::PlayerOnInput(void* player, float dt)
{
    Figure(player)->OnInput(dt);
}

void TCorePlayerSeam::PlayerSpawn(void* player, const TVector& position)
{
    Figure(player)->Spawn(position);
}

void TCorePlayerSeam::PlayerDeactivate(void* player)
{
    Figure(player)->Deactivate();
}

void TCorePlayerSeam::PlayerLookAt(void* player, const TVector& point)
{
    Figure(player)->LookAt(point);
}

void TCorePlayerSeam::PlayerShowCamera(void* player)
{
    Figure(player)->ShowCamera();
}

void TCorePlayerSeam::PlayerClearInput(void* player)
{
    Figure(player)->InputMove = TVector(0, 0, 0, 0);
    Figure(player)->InputRotate = TVector(0, 0, 0, 0);
}

TMatrix TCorePlayerSeam::PlayerWorldMatrix(void* player)
{
    TNode* node = Figure(player)->GetBodyNode();
    return node ? node->GetWorldMatrix() : TMatrix::cIdentity;
}

TSyncObject* TCorePlayerSeam::PlayerSyncObject(void* player)
{
    return Figure(player)->GetSyncObject();
}

void TCorePlayerSeam::AchievementsUpdate()
{
    gAchievementSystem.Update(0.0f);
}

void TCorePlayerSeam::LandResetOwnership()
{
    GameLandSystem.ResetOwnership();
}

void TCorePlayerSeam::LandClearOwnership()
{
    GameLandSystem.ClearOwnership();
}

void TCorePlayerSeam::LandDrawOutlines()
{
    GameLandSystem.DrawOutlines();
}

// ---------------------------------------------------------------------------
// TCoreProgressSeam

void TCoreProgressSeam::AddCounter(const char* name, float value)
{
    gAchievementSystem.AddCounter(TName(name, 0), value);
}

void TCoreProgressSeam::SetCounter(const char* name, float value)
{
    gAchievementSystem.SetCounter(TName(name, 0), value, 0);
}

float TCoreProgressSeam::GetCounter(const char* name)
{
    return gAchievementSystem.GetCounter(TName(name, 0));
}

void TCoreProgressSeam::AchievementsBindLevel()
{
    gAchievementSystem.Initialize();
}

void TCoreProgressSeam::AchievementsRefreshTexts()
{
    gAchievementSystem.ResetDescriptions();
}

void TCoreProgressSeam::ImportStoreAchievements(TStoreSeam* store)
{
    gAchievementSystem.ImportFromStore(store);
}

// ---------------------------------------------------------------------------
// TCoreProfileDataSeam

void TCoreProfileDataSeam::SaveAchievements(uint8_t* record)
{
    TAchievementBlock* block = reinterpret_cast<TAchievementBlock*>(record);
    block->entryCount = 0;
    memset(block->entries, 0, sizeof(block->entries));
    gAchievementSystem.SaveToProfile(record);
}

void TCoreProfileDataSeam::LoadAchievements(const uint8_t* record)
{
    gAchievementSystem.LoadFromProfile(record);
}

void TCoreProfileDataSeam::RegisterAchievementCounters()
{
    gAchievementSystem.RegisterCounters();
}

// ---------------------------------------------------------------------------
// TCorePlayerBodySeam

void TCorePlayerBodySeam::GetWorldMatrix(TMatrix* world)
{
    TFPPlayer* player = FirstFigure();
    TNode* node = player ? player->GetBodyNode() : nullptr;
    *world = node ? node->GetWorldMatrix() : TMatrix::cIdentity;
}

void TCorePlayerBodySeam::SetWorldMatrix(const TMatrix& world)
{
    if (TFPPlayer* player = FirstFigure())
        player->SetWorldMatrix(world);
}

void TCorePlayerBodySeam::GetRotation(TVector* rotation)
{
    TFPPlayer* player = FirstFigure();
    *rotation = player ? player->Rotation : TVector(0.0f, 0.0f, 0.0f, 0.0f);
}

void TCorePlayerBodySeam::SetRotation(const TVector& rotation)
{
    if (TFPPlayer* player = FirstFigure())
        player->Rotation = rotation;
}

void __ReleaseLevelTexts()
{
    gAchievementSystem.ResetDescriptions();
    GameLandSystem.ReleaseLevel();
}
