// What the trade system asks of the running tutorial: its current stage's type and flags, and its
// action filter (a storage's fill ratio goes with event 1006 as the filter's float argument).
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
class TTutorialTrade : public TTradeTutorialMethods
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
    int FilterAction(int code, float value) override
    {
        return gTutorialManager ? gTutorialManager->FilterAction(code, 0, value) : 1;
    }

private:
    static const TTutorialStage* CurrentStage()
    {
        return gTutorialManager && gTutorialManager->current ? gTutorialManager->current->currentStage : nullptr;
    }
};
}  // namespace

TTradeTutorialMethods& TutorialTradeMethods()
{
    static TTutorialTrade methods;
    return methods;
}
