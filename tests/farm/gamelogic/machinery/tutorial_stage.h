#pragma once
// A running tutorial whose one stage waits for the control of a machine action, as the machine
// actions and their buttons see it; the tutorial manager lets it go when the test ends.

#include <memory>

#include "farm/gamelogic/tutorial/tutorial.h"

struct TWaitingTutorial
{
    ~TWaitingTutorial() { Stop(); }
    // Runs the tutorial at the stage of the action's control; a complete tutorial has no open stage.
    void Start(const char* action, int control, bool complete = false)
    {
        stage = std::make_unique<TTutorialStage>();
        stage->type = kStageInputActions;
        stage->ActionStage.action = TName(action);
        stage->ActionStage.control = control;
        tutorial = TTutorial{};
        tutorial.stageCount = 1;
        tutorial.aStage[0] = stage.get();
        tutorial.currentStageIndex = 0;
        tutorial.currentStage = stage.get();
        gTutorialManager->current = &tutorial;
        if (complete)
            gTutorialManager->flags |= kTutorialCompleted;
        else
            gTutorialManager->flags &= ~kTutorialCompleted;
    }
    void Stop()
    {
        if (gTutorialManager && gTutorialManager->current == &tutorial)
            gTutorialManager->current = nullptr;
    }

    std::unique_ptr<TTutorialStage> stage;
    TTutorial tutorial;
};
