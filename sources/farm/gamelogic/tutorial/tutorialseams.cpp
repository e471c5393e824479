// The tutorial manager's place in the game: the trade system's calls (the current stage, the action
// filter and a storage's fill ratio) and the progress bits kept in the player profile. Every other
// call goes on to the seam installed before.

#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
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

class TTutorialTrade : public TTradeTutorialSeam
{
public:
    int IsRunning() override { return gTutorialManager && gTutorialManager->IsRunning() ? 1 : 0; }
    int GetStageType() override
    {
        const TTutorialStage* stage = CurrentStage();
        return stage ? stage->type : 0;
    }
    uint32_t GetStageFlags() override
    {
        const TTutorialStage* stage = CurrentStage();
        return stage ? stage->flags : 0u;
    }
    int FilterAction(int code) override { return gTutorialManager ? gTutorialManager->FilterAction(code, 0, 0.0f) : 1; }
    // A storage's fill ratio (event 1006) goes to the action filter as its float argument.
    void ActionHook(int event, float value) override
    {
        if (gTutorialManager)
            gTutorialManager->FilterAction(event, 0, value);
    }

private:
    static const TTutorialStage* CurrentStage()
    {
        return gTutorialManager && gTutorialManager->current ? gTutorialManager->current->currentStage : nullptr;
    }
};

TTutorialProfile sProfile;
TTutorialTrade sTrade;

struct TTutorialInstall
{
    TTutorialInstall() { __InstallTutorialSeams(); }
} sTutorialInstall;
}  // namespace

void __InstallTutorialSeams()
{
    __ChainSeam(&sProfile, gSaveSeams.profileData);
    gTradeSeams.tutorial = &sTrade;
}
