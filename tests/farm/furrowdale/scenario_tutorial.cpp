// A new player plays the demo farm's tutorials from start to end: the main menu's New game, the game
// choice's Interactive tutorials, the farm's first tutorial. The figure stands at the tutorial's start
// looking along its direction and the window welcomes the player; Next shows the silo with the flare,
// the player walks there with W and the stage passes by itself; the last stage completes the tutorial
// (the profile's bit, the finished tutorials' counter and the first tutorial's achievement, awarded
// once). Next tutorial starts the tractor's: a wait that passes by itself, the tractor made in front of
// the figure, E to get in, A and D to steer; its Finish goes back to the menu.
#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/render/camera.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/flowmenus/interactivetutorialsmenu.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/tutorial/tutorialwindow.h"
#include "farm/gamelogic/ui/ui.h"
#include "scenario_fixture.h"
#include "ux/controls/ux.control.button.h"

namespace
{
// World points in metres with the ground at y 0. The silo is 6 m to the side and 8 m ahead of the
// start, so 10 m away. The look (-0.5, 0, 1) checked below passes about 1.8 m beside it, which is
// why holding W is enough to come within 5 m without turning.
const TVector kTutorialStart(0.0f, 0.0f, -12.0f, 1.0f);
const TVector kTutorialSilo(-6.0f, 0.0f, -4.0f, 1.0f);
// The spot is 12 m straight ahead of this start along z, so the walk to under 9 m from the tractor
// takes about 3 m.
const TVector kTractorTutorialStart(12.0f, 0.0f, -12.0f, 1.0f);
const TVector kTractorSpot(12.0f, 0.0f, 0.0f, 1.0f);
// Serves both as the key for looking the achievement up and as the name counted in the recent list
// at the end.
const TName kFirstStep("locaLevelsTutorialsFirstStep");

// Null while nobody is on foot, for instance when the player drives, so the waits test it before
// using it. The cast checks nothing: pPlayer has to be a TFPPlayer.
TFPPlayer* Learner() { return reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer); }

// Needs a figure on foot: Learner() is dereferenced without a test. The point lies about 1 m above
// the ground, not on it.
TVector LearnerFeet() { return Learner()->GetBodyNode()->GetWorldMatrix().GetTranslation(); }

// Height is left out because the figure's point is about 1 m up while the targets above have y 0.
// Start to silo gives hypot(6, -8) = 10.
float FlatDistance(const TVector& a, const TVector& b) { return std::hypot(a.x - b.x, a.z - b.z); }

UX::TControl* TutorialControl(int control) { return gUI->tutorialWindow.Control(control); }

// The text a label of the tutorial window shows.
std::u16string WindowText(int control)
{
    // The cast gives null for a missing control and for one that is not a label. Both end as an
    // empty string, as does a label without text, so a comparison fails with a readable difference
    // instead of a crash.
    auto* label = dynamic_cast<UX::TLabel*>(TutorialControl(control));
    const char16_t* text = label ? label->text.GetText() : nullptr;
    return text ? text : u"";
}

std::u16string KeyText(const char* key)
{
    // The expected text comes from the game's own localization by its key, so the checks hold no
    // wording of their own and follow the language in use.
    UX::TLocalization text;
    text.AssignId(TName(key));
    const char16_t* shown = text.GetText();
    return shown ? shown : u"";
}

TTutorialStage* CurrentStage()
{
    // Null when no tutorial is current as well as when the current one has no stage, so a wait can
    // poll it while tutorials change.
    return gTutorialManager->current ? gTutorialManager->current->currentStage : nullptr;
}

int FirstStepStage()
{
    // -1 tells a missing achievement from one not yet earned, which is 0. Earned once, it is 1.
    const TAchievement* a = gAchievementSystem.LookupAchievement(kFirstStep);
    return a ? a->stage : -1;
}

std::string WhereTheLearnerIs()
{
    // Must come before LearnerFeet(), which needs a figure. As the explanation of a wait this can
    // run when the player is already in the tractor.
    if (!Learner())
        return "nobody is on foot";
    const TVector at = LearnerFeet();
    return "the figure stands at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " +
           std::to_string(at.z) + "), " + std::to_string(FlatDistance(at, kTutorialSilo)) + " m from the silo; stage " +
           std::to_string(gTutorialManager->current ? gTutorialManager->current->currentStageIndex : -1);
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, ANewPlayerPlaysTheFarmsTutorialsFromStartToEnd)
{
    // The lambdas below are stored as steps and run later, so a value that one step writes and
    // another reads lives in a shared pointer that both hold.
    auto moneyAtStart = std::make_shared<float>(0.0f);
    TPlayScript s;
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame)); });
    // The exact values expected later (progress 1 then 3, counter 1 then 2, stage 1) hold only
    // from this empty beginning.
    s.Do("a new player: no tutorial completed, the achievement not earned", [] {
        EXPECT_EQ(gTutorialManager->progress, 0u);
        EXPECT_EQ(FirstStepStage(), 0);
    });
    s.Click("New game", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kNewGame); });
    s.Click("the game choice's Interactive tutorials",
            [] { return gUI->selectGameMenu.Control(TUISelectGameMenu::kInteractiveTutorials); });
    s.Until("the tutorials page lists the farm's tutorial", [] {
        // The text stays null until the control is a label and is shown. The test for null comes
        // before the string is built, since a std::u16string cannot be made from a null pointer.
        auto* button = dynamic_cast<UX::TLabel*>(gUI->interactiveTutorials.Control(TUIInteractiveTutorialsMenu::kFirstButton));
        const char16_t* text = button && Shown(button) ? button->text.GetText() : nullptr;
        return text && std::u16string(text) == KeyText("locaTutorialFirstSteps");
    });
    s.ClickHeld("the farm's tutorial",
                [] { return gUI->interactiveTutorials.Control(TUIInteractiveTutorialsMenu::kFirstButton); });
    // A running state alone is not enough: a request may still be pending or the figure not yet
    // made. The steps after this use Learner() and the current stage. Until returns the script, so
    // steps.back() is this wait and the explanation belongs to it.
    s.Until("the tutorial runs on the farm with the menu closed", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !IsMenuScreenShown() &&
               gTutorialManager->IsRunning() && Learner() && CurrentStage();
    }).steps.back().explain = [] {
        return "game state " + std::to_string(gGame.state) + ", request " + std::to_string(gGame.request) +
               ", menu screen " + std::to_string(IsMenuScreenShown()) + ", tutorial running " +
               std::to_string(gTutorialManager->IsRunning()) + ", on foot " + std::to_string(Learner() != nullptr) +
               ", the tutorials page " +
               (Shown(gUI->interactiveTutorials.Form()) ? "shown" : WhyNotShown(gUI->interactiveTutorials.Form()));
    };
    s.Wait(5);
    s.Do("the figure at the tutorial's start, looking along its direction; the window welcomes", [moneyAtStart] {
        // A failed ASSERT leaves this lambda at once, so the lines below may use the figure.
        ASSERT_NE(Learner(), nullptr) << "on foot";
        EXPECT_EQ(gGameLogicManager->pVehicle, nullptr);
        const TVector at = LearnerFeet();
        EXPECT_LT(FlatDistance(at, kTutorialStart), 0.3f) << WhereTheLearnerIs();
        EXPECT_NEAR(at.y, 1.0f, 0.3f) << "1 m above the yard's ground";
        // The look (-0.5, 0, 1): the heading's yaw, level.
        EXPECT_NEAR(Learner()->Rotation.y, std::atan2(-0.5f, 1.0f) * 57.29578f, 1.0f);
        // The angles are in degrees: atan2(-0.5, 1) is -0.464 radians, times 57.29578 about -26.6
        // for the yaw. A level look has pitch 0.
        EXPECT_NEAR(Learner()->Rotation.x, 0.0f, 1.0f);
        EXPECT_EQ(gTutorialManager->current->currentStageIndex, 0);
        EXPECT_TRUE(Shown(TutorialControl(TUITutorialWindow::kForm)));
        EXPECT_EQ(WindowText(TUITutorialWindow::kText), KeyText("locaTutorialWelcomeText"));
        // The label counts the stages passed between the welcome and the last one. Here that is
        // the silo's alone: 0/1 now, 1/1 at the end. The tractor's tutorial has three such stages
        // and goes from 0/3 to 3/3.
        EXPECT_EQ(WindowText(TUITutorialWindow::kStep), u"0/1");
        *moneyAtStart = gGameLogicManager->status.money;
    });
    s.ClickHeld("the window's Next", [] { return TutorialControl(TUITutorialWindow::kNext); });
    s.Until("the silo's stage", [] { return CurrentStage() && CurrentStage()->type == kStageLocation; }, 60);
    s.Do("the flare stands at the silo, the window tells the way", [] {
        TTutorialStage* stage = CurrentStage();
        ASSERT_NE(stage, nullptr);
        ASSERT_NE(stage->flareNode, nullptr);
        EXPECT_TRUE(stage->flareNode->IsVisible());
        EXPECT_LT(FlatDistance(stage->flareNode->GetWorldMatrix().GetTranslation(), kTutorialSilo), 0.1f);
        // The flare that the player sees and the target of the stage are separate data, so each is
        // compared with the silo's place.
        EXPECT_LT(FlatDistance(stage->location.target, kTutorialSilo), 0.1f);
        EXPECT_EQ(WindowText(TUITutorialWindow::kText), KeyText("locaTutorialSiloText"));
        EXPECT_FALSE(Shown(TutorialControl(TUITutorialWindow::kNext))) << "the stage waits for the place";
    });
    // The key stays down through the whole wait below, until KeyUp. The figure keeps the look it
    // was given at the start.
    s.KeyDown(SDL_SCANCODE_W);
    s.Until("walking toward the silo passes the stage by itself", [] {
        // The type does not say which stage this is; index 2 is the one right after the silo's.
        return CurrentStage() && CurrentStage()->type == kStageNext && gTutorialManager->current->currentStageIndex == 2;
    }, 300).steps.back().explain = WhereTheLearnerIs;
    s.KeyUp(SDL_SCANCODE_W);
    s.Do("within 5 m of the silo, the last stage completes the tutorial", [moneyAtStart] {
        ASSERT_NE(Learner(), nullptr);
        EXPECT_LT(FlatDistance(LearnerFeet(), kTutorialSilo), 5.0f) << WhereTheLearnerIs();
        EXPECT_EQ(WindowText(TUITutorialWindow::kText), KeyText("locaTutorialDoneText"));
        EXPECT_EQ(WindowText(TUITutorialWindow::kStep), u"1/1");
        EXPECT_EQ(WindowText(TUITutorialWindow::kNextLabel), KeyText("lblNextTutorial"));
        // Each tutorial has its own bit in progress, the first one bit 0. The second adds bit 1,
        // which makes 3.
        EXPECT_EQ(gTutorialManager->progress & 1u, 1u);
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        ASSERT_NE(profile, nullptr);
        auto* farmProfile = dynamic_cast<TFarmPlayerProfile*>(profile);
        ASSERT_NE(farmProfile, nullptr);
        EXPECT_EQ(farmProfile->tutorialProgress & 1, 1) << "the profile keeps the bit";
        EXPECT_EQ(gAchievementSystem.GetCounter(TName("levels.tutorials.finish")), 1.0f);
        EXPECT_EQ(FirstStepStage(), 1);
        // The award's money, once.
        const TAchievement* a = gAchievementSystem.LookupAchievement(kFirstStep);
        ASSERT_NE(a, nullptr);
        // The achievement has gone from stage 0 to 1, so the award paid is the one in aStage[0]. A
        // second payment would put the money off by that same amount.
        EXPECT_FLOAT_EQ(gGameLogicManager->status.money, *moneyAtStart + float(a->aStage[0].money));
    });
    // The tutorial counts as complete when its last stage is entered, before any click, and that
    // stage stays up. The wait gives a repeated award time to show.
    s.Wait(15);
    s.Do("nothing more is awarded while the last stage shows", [] { EXPECT_EQ(FirstStepStage(), 1); });
    // The same control is Next, Next tutorial and Finish; the text of kNextLabel tells which one
    // it is now.
    s.ClickHeld("the window's Next tutorial", [] { return TutorialControl(TUITutorialWindow::kNext); });
    s.Until("the tractor's tutorial runs with the figure at its start", [] {
        // The index can change before the figure is moved, so its place is tested too. Coming from
        // within 5 m of the silo, it is more than 14 m from this start until it has been placed.
        return gTutorialManager->currentIndex == 1 && CurrentStage() && Learner() &&
               gGame.request == kGameRequestNone && FlatDistance(LearnerFeet(), kTractorTutorialStart) < 0.3f;
    }, 120).steps.back().explain = WhereTheLearnerIs;
    s.Do("its welcome, no machine yet", [] {
        EXPECT_EQ(WindowText(TUITutorialWindow::kText), KeyText("locaTutorialTractorText"));
        EXPECT_EQ(WindowText(TUITutorialWindow::kStep), u"0/3");
        EXPECT_EQ(gTutorialManager->createdCount, 0);
        // Starting the second tutorial neither clears the first one's bit nor sets its own.
        EXPECT_EQ(gTutorialManager->progress, 1u);
    });
    s.ClickHeld("the window's Next", [] { return TutorialControl(TUITutorialWindow::kNext); });
    s.Until("the wait", [] { return CurrentStage() && CurrentStage()->type == kStageWait; }, 60);
    s.Do("the wait shows its text without Next", [] {
        EXPECT_EQ(WindowText(TUITutorialWindow::kText), KeyText("locaTutorialTractorWaitText"));
        EXPECT_FALSE(Shown(TutorialControl(TUITutorialWindow::kNext)));
    });
    s.Until("the wait passes by itself and the tractor is made at the stage's spot", [] {
        return CurrentStage() && CurrentStage()->type == kStageInteraction;
    }, 300);
    s.Do("the tractor stands in front of the figure", [] {
        // The count is asserted first because the next line reads aCreated[0].
        ASSERT_EQ(gTutorialManager->createdCount, 1);
        TGameVehicle* tractor = gTutorialManager->aCreated[0].vehicle;
        ASSERT_NE(tractor, nullptr);
        EXPECT_LT(FlatDistance(tractor->GetPosition(), kTractorSpot), 1.0f);
        // The wait has been passed and counts as the first of the three.
        EXPECT_EQ(WindowText(TUITutorialWindow::kStep), u"1/3");
        EXPECT_EQ(gGameLogicManager->pVehicle, nullptr);
    });
    s.KeyDown(SDL_SCANCODE_W);
    s.Until("W walks the figure up to the tractor", [] {
        return Learner() && FlatDistance(LearnerFeet(), gTutorialManager->aCreated[0].vehicle->GetPosition()) < 9.0f;
    }, 200).steps.back().explain = WhereTheLearnerIs;
    s.KeyUp(SDL_SCANCODE_W);
    s.Do("the player aims at the tractor", [] {
        // The direction runs from the camera, not from the feet, because the player aims through
        // the eye.
        const TVector eye = gCameraManager->GetCamera()->GetNode()->GetWorldMatrix().GetTranslation();
        Learner()->SetLookDirection(gTutorialManager->aCreated[0].vehicle->GetPosition() - eye);
    });
    // The new look needs time to take effect in the game before E acts on what is aimed at.
    s.Wait(3);
    s.Press(SDL_SCANCODE_E);
    s.Until("E gets the player in and the steering stage begins", [] {
        // Being in some vehicle is not enough: it has to be the one that the tutorial made.
        return TGameVehicle::From(gGameLogicManager->pVehicle) == gTutorialManager->aCreated[0].vehicle && CurrentStage() &&
               CurrentStage()->type == kStageInputActions;
    }, 30).steps.back().explain = [] {
        const TVector t = gTutorialManager->aCreated[0].vehicle->GetPosition();
        // Row 2 of the camera's world matrix is the direction it looks along.
        const TVector look = gCameraManager->GetCamera()->GetNode()->GetWorldMatrix().GetRow(2);
        // Learner() is tested before its pVehicle is read, since the figure may be gone by the
        // time this text is made.
        return WhereTheLearnerIs() + "; the tractor at (" + std::to_string(t.x) + ", " + std::to_string(t.y) + ", " +
               std::to_string(t.z) + "), aimed at " + std::to_string(Learner() && Learner()->pVehicle != nullptr) +
               ", looking along (" + std::to_string(look.x) + ", " + std::to_string(look.y) + ", " +
               std::to_string(look.z) + "), driving " + std::to_string(gGameLogicManager->pVehicle != nullptr);
    };
    s.Do("the steering stage tells its keys", [] {
        EXPECT_EQ(WindowText(TUITutorialWindow::kText), KeyText("locaTutorialTractorSteerText"));
        EXPECT_EQ(WindowText(TUITutorialWindow::kStep), u"2/3");
    });
    // The stage asks for both directions. A goes first and alone, so that the check after it can
    // show that one is not enough.
    s.Press(SDL_SCANCODE_A, 3);
    s.Wait(3);
    s.Do("left alone does not pass it", [] { EXPECT_EQ(CurrentStage()->type, kStageInputActions); });
    s.Press(SDL_SCANCODE_D, 3);
    s.Until("right too passes it and the last stage completes the second tutorial", [] {
        return CurrentStage() && CurrentStage()->type == kStageNext;
    }, 30);
    s.Do("both tutorials complete, the achievement earned once", [] {
        EXPECT_EQ(WindowText(TUITutorialWindow::kStep), u"3/3");
        EXPECT_EQ(WindowText(TUITutorialWindow::kNextLabel), KeyText("lblFinishTutorial"));
        // 3 is bit 0 and bit 1 together. The counter goes on to 2 while the achievement stays at
        // stage 1, so the second tutorial brings no second award.
        EXPECT_EQ(gTutorialManager->progress, 3u);
        EXPECT_EQ(gAchievementSystem.GetCounter(TName("levels.tutorials.finish")), 2.0f);
        EXPECT_EQ(FirstStepStage(), 1);
    });
    s.ClickHeld("the window's Finish", [] { return TutorialControl(TUITutorialWindow::kNext); });
    s.Until("back at the menu", [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Panel()); }, 120);
    s.Do("the tutorials stay completed and the achievement awarded once", [] {
        EXPECT_EQ(gTutorialManager->progress, 3u);
        EXPECT_FALSE(gTutorialManager->IsRunning());
        EXPECT_EQ(FirstStepStage(), 1);
        // Adds 1 for every entry of that name, so an award listed twice gives 2 and fails even
        // though the stage is still 1.
        int listed = 0;
        for (int i = 0; i < gAchievementSystem.recent.GetCount(); ++i)
            listed += gAchievementSystem.recent[i].name == kFirstStep;
        EXPECT_EQ(listed, 1);
    });
    // Runs the steps in the order they were added; up to here nothing has been played.
    Play(s);
}
