/*
 * Passes progress, profile and saved-game calls on to the achievement system and to the first
 * player figure. Counter names arrive as plain strings and are turned into a TName on each call.
 * The body calls look the figure up anew each time and keep no pointer: without a figure, reads
 * give a neutral value and writes are dropped.
 */
#include "farm/gamelogic/coreservices.h"

#include <cstring>

#include "engine/system/node.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
// Null when there is no game logic manager or its figure list is empty, so callers must test the
// result.
TFPPlayer* FirstFigure()
{
    return gGameLogicManager && gGameLogicManager->aFPPlayer.count > 0
               ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->aFPPlayer[0])
               : nullptr;
}
}  // namespace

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
    // The block is emptied before the achievement system fills it, so an entry left in the record
    // by an earlier save cannot survive next to the new ones.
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
    // A figure without a body node reads as the identity matrix, the same as no figure at all.
    TNode* node = player ? player->GetBodyNode() : nullptr;
    *world = node ? node->GetWorldMatrix() : TMatrix::cIdentity;
}

void TCorePlayerBodySeam::SetWorldMatrix(const TMatrix& world)
{
    if (TFPPlayer* player = FirstFigure())
        player->SetWorldMatrix(world);
}

// Rotation comes from the figure's own field and is not worked out from the body matrix, so the
// two are read and restored separately.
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
