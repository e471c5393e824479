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

// A link of the chain of the menus' frame seams: the calls a system does not answer go on to the seam
// installed before (the menu framework, the status window, the machine-actions and chat windows).
class TFrameMenusSeamChain : public TFrameMenusSeam
{
public:
    int IsMenuScreenShown() override { return previous->IsMenuScreenShown(); }
    int IsMenuScreenVisible() override { return previous->IsMenuScreenVisible(); }
    void ShowMenuScreen() override { previous->ShowMenuScreen(); }
    void HideMenuScreen() override { previous->HideMenuScreen(); }
    int MachineActionsWindowIsVisible() override { return previous->MachineActionsWindowIsVisible(); }
    void ShowMachineActionsWindow(int flag) override { previous->ShowMachineActionsWindow(flag); }
    void RefreshMachineActionsWindow() override { previous->RefreshMachineActionsWindow(); }
    void MachineActionsWindowThreadUpdate(float dt) override { previous->MachineActionsWindowThreadUpdate(dt); }
    void UpdateMachineActionButtons() override { previous->UpdateMachineActionButtons(); }
    int StatusInfoWindowIsVisible() override { return previous->StatusInfoWindowIsVisible(); }
    void ShowStatusInfoWindow(int flag) override { previous->ShowStatusInfoWindow(flag); }
    void RefreshStatusInfoWindow() override { previous->RefreshStatusInfoWindow(); }
    void CircularMenuOnInput() override { previous->CircularMenuOnInput(); }
    void CircularMenuRender() override { previous->CircularMenuRender(); }
    void MessageDialogShow(TName text, TName caption, int buttons, int kind) override
    {
        previous->MessageDialogShow(text, caption, buttons, kind);
    }
    int ChatIsVisible() override { return previous->ChatIsVisible(); }
    void ChatShow() override { previous->ChatShow(); }
    void ChatHide() override { previous->ChatHide(); }
    void FaderStart(int mode) override { previous->FaderStart(mode); }

    TFrameMenusSeam* previous = nullptr;
};

// Logs "<owner>(): error: <what> is not part of this program" the first time `what` (a string
// literal) is asked for.
void __LogUnavailable(const char* owner, const char* what);
