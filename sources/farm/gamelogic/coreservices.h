#pragma once
// The game core's own side of the frame seams: the player on foot, the achievement system and land
// ownership answer the game frame. This object is the seam's default.

#include "farm/gamelogic/frameseams.h"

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

// The owned texts of the level's records (cached stage descriptions, renamed plots) freed before
// the cluster is cleared.
void __ReleaseLevelTexts();
