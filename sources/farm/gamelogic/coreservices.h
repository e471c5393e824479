#pragma once
// The game core's own side of the progress and save seams: the achievement system answers the
// profiles and the saved games. These objects are the seams' defaults.

#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"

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
