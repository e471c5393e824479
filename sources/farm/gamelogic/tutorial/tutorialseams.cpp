// The tutorial manager's place in the game: the frame's tutorial calls (running, the open stage the
// machine buttons follow, the action filter, start, end and the tutorial field) and the progress
// bits kept in the player profile. Every other call goes on to the seam installed before.

#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
class TTutorialFrame : public TFramePlayerSeamChain
{
public:
    int TutorialIsRunning() override { return gTutorialManager && gTutorialManager->IsRunning() ? 1 : 0; }
    // The stage stays open until the tutorial's last stage has begun (the tutorial is then complete).
    int TutorialOpenStage(int* kind, TName* action, int* control) override
    {
        if (!gTutorialManager || !gTutorialManager->current || (gTutorialManager->flags & kTutorialCompleted))
            return 0;
        const TTutorialStage* stage = gTutorialManager->current->currentStage;
        if (!stage)
            return 0;
        *kind = stage->type;
        *action = stage->ActionStage.action;
        *control = stage->ActionStage.control;
        return 1;
    }
    int TutorialFilterAction(int code, int value) override
    {
        return gTutorialManager ? gTutorialManager->FilterAction(code, value, 0.0f) : 1;
    }
    void TutorialEnd() override
    {
        if (gTutorialManager)
            gTutorialManager->Cleanup();
    }
    void TutorialStart(int index) override
    {
        if (gTutorialManager)
            gTutorialManager->StartTutorial(index);
    }
    void TutorialCreateField() override
    {
        if (gTutorialManager)
            gTutorialManager->CreateTutorialField();
    }
};

class TTutorialProfile : public TProfileDataSeam
{
public:
    void GetTutorialProgress(int32_t* progress) override
    {
        if (gTutorialManager)
            *progress = int32_t(gTutorialManager->progress);
    }
    void SetTutorialProgress(int32_t progress) override
    {
        if (gTutorialManager)
            gTutorialManager->progress = uint32_t(progress);
    }
    void EndTutorial() override
    {
        if (gTutorialManager)
            gTutorialManager->Cleanup();
    }
    void SaveAchievements(uint8_t* record) override { previous->SaveAchievements(record); }
    void LoadAchievements(const uint8_t* record) override { previous->LoadAchievements(record); }
    void RegisterAchievementCounters() override { previous->RegisterAchievementCounters(); }

    TProfileDataSeam* previous = nullptr;
};

TTutorialFrame sFrame;
TTutorialProfile sProfile;

struct TTutorialInstall
{
    TTutorialInstall() { __InstallTutorialSeams(); }
} sTutorialInstall;
}  // namespace

void __InstallTutorialSeams()
{
    __ChainSeam(&sFrame, gFrameSeams.player);
    __ChainSeam(&sProfile, gSaveSeams.profileData);
}
