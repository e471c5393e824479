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

void __ReleaseLevelTexts()
{
    gAchievementSystem.ResetDescriptions();
    GameLandSystem.ReleaseLevel();
}
