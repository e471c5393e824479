// The help system's place in the game: the frame's help steps, the level's help points at cluster
// load, the render queue before a cluster is cleared, and the help chunk of saved games. Every
// other call goes on to the seam installed before.

#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/saveseams.h"

namespace
{
class THelpFrame : public TFramePlayerSeam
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
    void HelpUpdate(float dt) override { HelpMessageSystem->Update(dt); }
    void HelpFindNearby() override { HelpMessageSystem->FindNearby(); }
    void HelpResetDone() override { HelpMessageSystem->ResetDone(); }
    void HelpRender() override { HelpMessageSystem->RenderEditorLabels(); }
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

class THelpProgress : public TProgressSeam
{
public:
    void AddCounter(const char* name, float value) override { previous->AddCounter(name, value); }
    void SetCounter(const char* name, float value) override { previous->SetCounter(name, value); }
    float GetCounter(const char* name) override { return previous->GetCounter(name); }
    void AchievementsBindLevel() override { previous->AchievementsBindLevel(); }
    void AchievementsRefreshTexts() override { previous->AchievementsRefreshTexts(); }
    void ImportStoreAchievements(TStoreSeam* store) override { previous->ImportStoreAchievements(store); }
    int ProfilesInitialize(int value) override { return previous->ProfilesInitialize(value); }
    int LeaderboardIsInitialized() override { return previous->LeaderboardIsInitialized(); }
    int LeaderboardInitialize(int a, int b, int c) override { return previous->LeaderboardInitialize(a, b, c); }
    void HelpInitialize() override
    {
        HelpMessageSystem->Initialize(gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr);
    }
    void HelpRemoveFromRenderQueue() override { HelpMessageSystem->_RemoveFromRenderQueue(); }

    TProgressSeam* previous = nullptr;
};

class THelpSave : public TSaveSystemsSeam
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveHelpMessageSystem ? HelpMessageSystem->OnSaveGame(context)
                                                : previous->SaveChunk(system, context);
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveHelpMessageSystem ? HelpMessageSystem->OnLoadGame(context)
                                                : previous->LoadChunk(system, context);
    }
    int DoorIsActive(int index) override { return previous->DoorIsActive(index); }
    int SaveDoor(int index, TGameSaveContext* context) override { return previous->SaveDoor(index, context); }
    int LoadDoor(int index, TGameSaveContext* context) override { return previous->LoadDoor(index, context); }
    void TerrainResetChanges(const char* fileName) override { previous->TerrainResetChanges(fileName); }

    TSaveSystemsSeam* previous = nullptr;
};

THelpFrame sFrame;
THelpProgress sProgress;
THelpSave sSave;

struct THelpInstall
{
    THelpInstall() { __InstallHelpSeams(); }
} sHelpInstall;
}  // namespace

void __InstallHelpSeams()
{
    static THelpMessageSystem system;
    HelpMessageSystem = &system;
    __ChainSeam(&sFrame, gFrameSeams.player);
    __ChainSeam(&sProgress, gGameSeams.progress);
    __ChainSeam(&sSave, gSaveSeams.systems);
}
