#pragma once
// The game core's own side of the frame, progress and save seams: the player on foot, the
// achievement system and land ownership answer the game frame, the game flow, the profiles and the
// saved games. These objects are the seams' defaults.

#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"

// The player, achievement and land calls of the frame (help, administration and tutorial keep the
// defaults).
class TCorePlayerSeam : public TFramePlayerSeam
{
public:
    void PlayerUpdate(void* player, float dt) override;
    void PlayerOnInput(void* player, float dt) override;
    void PlayerSpawn(void* player, const TVector& position) override;
    void PlayerDeactivate(void* player) override;
    void PlayerLookAt(void* player, const TVector& point) override;
    void PlayerShowCamera(void* player) override;
    void PlayerClearInput(void* player) override;
    TMatrix PlayerWorldMatrix(void* player) override;
    TSyncObject* PlayerSyncObject(void* player) override;
    void AchievementsUpdate() override;
    void LandResetOwnership() override;
    void LandClearOwnership() override;
    void LandDrawOutlines() override;
};

// Counters and achievements of the level (profiles and leaderboard keep the defaults).
class TCoreProgressSeam : public TProgressSeam
{
public:
    void AddCounter(const char* name, float value) override;
    void SetCounter(const char* name, float value) override;
    float GetCounter(const char* name) override;
    void AchievementsBindLevel() override;
    void AchievementsRefreshTexts() override;
    void ImportStoreAchievements(TStoreSeam* store) override;
};

// The achievement block of a profile (the tutorial keeps the defaults).
class TCoreProfileDataSeam : public TProfileDataSeam
{
public:
    void SaveAchievements(uint8_t* record) override;
    void LoadAchievements(const uint8_t* record) override;
    void RegisterAchievementCounters() override;
};

// The first figure's body and rotation in saved games.
class TCorePlayerBodySeam : public TPlayerBodySeam
{
public:
    void GetWorldMatrix(TMatrix* world) override;
    void SetWorldMatrix(const TMatrix& world) override;
    void GetRotation(TVector* rotation) override;
    void SetRotation(const TVector& rotation) override;
};

// The owned texts of the level's records (cached stage descriptions, renamed plots) freed before
// the cluster is cleared.
void __ReleaseLevelTexts();
