// The tutorial manager's place in the game: the trade system's calls (the current stage, the action
// filter and a storage's fill ratio). Every other call goes on to the seam installed before.

#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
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

TTutorialTrade sTrade;

struct TTutorialInstall
{
    TTutorialInstall() { __InstallTutorialSeams(); }
} sTutorialInstall;
}  // namespace

void __InstallTutorialSeams()
{
    gTradeSeams.tutorial = &sTrade;
}
