#pragma once
// A link of the chain of game-core player seams: every call goes on to the seam installed before,
// so that a system overrides only the calls it answers (help points, tutorials, the administration
// view). Also a once-only error for calls whose service is not part of the program.

#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameseams.h"

class TFramePlayerSeamChain : public TFramePlayerSeam
{
public:
    void PlayerUpdate(void* p, float dt) override { previous->PlayerUpdate(p, dt); }
    void PlayerOnInput(void* p, float dt) override { previous->PlayerOnInput(p, dt); }
    void PlayerSpawn(void* p, const TVector& at) override { previous->PlayerSpawn(p, at); }
    void PlayerDeactivate(void* p) override { previous->PlayerDeactivate(p); }
    void PlayerLookAt(void* p, const TVector& at) override { previous->PlayerLookAt(p, at); }
    void PlayerShowCamera(void* p) override { previous->PlayerShowCamera(p); }
    void PlayerClearInput(void* p) override { previous->PlayerClearInput(p); }
    TMatrix PlayerWorldMatrix(void* p) override { return previous->PlayerWorldMatrix(p); }
    TSyncObject* PlayerSyncObject(void* p) override { return previous->PlayerSyncObject(p); }
    void HelpUpdate(float dt) override { previous->HelpUpdate(dt); }
    void HelpFindNearby() override { previous->HelpFindNearby(); }
    void HelpResetDone() override { previous->HelpResetDone(); }
    void HelpRender() override { previous->HelpRender(); }
    void AchievementsUpdate() override { previous->AchievementsUpdate(); }
    void AdminUpdate(float dt) override { previous->AdminUpdate(dt); }
    int AdminIsActive() override { return previous->AdminIsActive(); }
    void AdminOnInput() override { previous->AdminOnInput(); }
    void AdminDeactivate() override { previous->AdminDeactivate(); }
    void AdminRenderMarker() override { previous->AdminRenderMarker(); }
    int LandIsInside(void* land, const TVector& at) override { return previous->LandIsInside(land, at); }
    int LandIsOwned(void* land) override { return previous->LandIsOwned(land); }
    void LandResetOwnership() override { previous->LandResetOwnership(); }
    void LandClearOwnership() override { previous->LandClearOwnership(); }
    void LandDrawOutlines() override { previous->LandDrawOutlines(); }
    int TutorialIsRunning() override { return previous->TutorialIsRunning(); }
    int TutorialFilterAction(int code, int value) override { return previous->TutorialFilterAction(code, value); }
    void TutorialEnd() override { previous->TutorialEnd(); }
    void TutorialStart(int index) override { previous->TutorialStart(index); }
    void TutorialCreateField() override { previous->TutorialCreateField(); }

    TFramePlayerSeam* previous = nullptr;
};

// Logs "<owner>(): error: <what> is not part of this program" the first time `what` (a string
// literal) is asked for.
void __LogUnavailable(const char* owner, const char* what);
