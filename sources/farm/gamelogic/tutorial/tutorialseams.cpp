// The tutorial manager's place in the game: the frame's tutorial calls (running, the open stage the
// machine buttons follow, the action filter, start, end and the tutorial field) and the trade
// system's (the current stage, the action filter and a storage's fill ratio). Every other call goes
// on to the seam installed before.

#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/frameseamchain.h"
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

TTutorialFrame sFrame;
TTutorialTrade sTrade;

struct TTutorialInstall
{
    TTutorialInstall() { __InstallTutorialSeams(); }
} sTutorialInstall;
}  // namespace

void __InstallTutorialSeams()
{
    __ChainSeam(&sFrame, gFrameSeams.player);
    gTradeSeams.tutorial = &sTrade;
}
