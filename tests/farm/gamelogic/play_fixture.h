#pragma once
// The game's play as the tests' real systems see it: the game frame installed in the game core's links
// (as the program's composition root installs it, the links put back as they were afterwards), a tutorial of
// the real tutorial manager running at one stage, and a HUD window shown.

#include <gtest/gtest.h>

#include "farm/gamelogic/frame/frame.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/status/status.ux.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/controls/ux.control.form.h"

struct TGameFrameLinks
{
    TGameFrameLinks() : frame(gGameFrame.Get()), play(gGamePlay.Get())
    {
        InstallFrameLinks();
    }
    ~TGameFrameLinks()
    {
        gGameFrame.Install(frame);
        gGamePlay.Install(play);
    }
    TGameFrameLinks(const TGameFrameLinks&) = delete;
    TGameFrameLinks& operator=(const TGameFrameLinks&) = delete;

private:
    TGameFrameMethods* frame;
    TGamePlayMethods* play;
};

// The same for every test of a program: registered once by a program whose systems reach the game
// frame throughout (::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment)).
class TGameFrameEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InstallFrameLinks();
    }
    void TearDown() override
    {
        RemoveFrameLinks();
    }
};

// The tutorial manager runs a tutorial whose current stage has the type and flags (the kStage*
// values) until the object goes.
struct TRunningTutorial
{
    explicit TRunningTutorial(int type = kStageNext, uint32_t flags = 0)
    {
        stage.type = type;
        stage.flags = flags;
        tutorial.stageCount = 1;
        tutorial.aStage[0] = &stage;
        tutorial.currentStage = &stage;
        saved = gTutorialManager->current;
        savedFlags = gTutorialManager->flags;
        gTutorialManager->current = &tutorial;
        gTutorialManager->flags |= kTutorialSetUp;
    }
    ~TRunningTutorial()
    {
        gTutorialManager->current = saved;
        gTutorialManager->flags = savedFlags;
    }
    TRunningTutorial(const TRunningTutorial&) = delete;
    TRunningTutorial& operator=(const TRunningTutorial&) = delete;

    TTutorialStage stage;
    TTutorial tutorial{};
    TTutorial* saved = nullptr;
    uint32_t savedFlags = 0;
};

// A window of the HUD shown while the object lives: the window (its menu prototype) with a shown form
// of its own, named to the game as its window (SetStatusInfoWindow, SetMachineActionsWindow).
template <class TWindow>
struct TShownWindow
{
    explicit TShownWindow(void (*name)(TWindow*)) : name(name)
    {
        window = GetMenuPrototype<TWindow>();
        form.Flags |= UX::kVisible | UX::kParentVisible;
        window->aControl[TWindow::kForm].pControl = &form;
        name(window);
    }
    ~TShownWindow()
    {
        name(nullptr);
        window->aControl[TWindow::kForm].pControl = nullptr;
    }
    TShownWindow(const TShownWindow&) = delete;
    TShownWindow& operator=(const TShownWindow&) = delete;

    void (*name)(TWindow*);
    TWindow* window = nullptr;
    UX::TForm form;
};
