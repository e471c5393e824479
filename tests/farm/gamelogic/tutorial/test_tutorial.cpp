// Tutorials: starting, stage order and end commands, stage conditions, the action and control
// filters, completion and progress, clean-up, the blink and the screen pointer, over the real game
// flow, menus, help points, achievements, input actions, nodes, the tutorial window bound to controls
// made in code, the machinery and the hired workers' fields.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "farm/gamelogic/game_environment.h"
#include "core/system/format.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "ageia/dynamics.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "engine/system/node.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/menus/menu_fixture.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/tutorial/tutorialwindow.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/tutorialfields.h"

namespace
{
// The systems reach the game core and the game frame through their links in every test.
::testing::Environment* const sGame = ::testing::AddGlobalTestEnvironment(new TGameEnvironment);

// The end commands the stages run, as the console executes them.
std::vector<std::string>& CommandLog()
{
    static std::vector<std::string> log;
    return log;
}
}  // namespace

ONDA_COMMAND(tutorialtest_note, "", "the test's record of a tutorial's end command", 0)
{
    if (flag == 0)
        CommandLog().push_back(instruction->GetText(0));
    return 0;
}

namespace
{
// An input action's element: the test holds, presses and releases it (the device is outside the
// process).
class TKey : public TInput
{
public:
    const TName* GetDriverDescription() override
    {
        static const TName description("Tutorial test keys");
        return &description;
    }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return released; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override { released = false; }
    void Set(bool down, bool press)
    {
        value = down ? 1.0f : 0.0f;
        pressed = press;
        released = false;
    }
    bool pressed = false;
    bool released = false;
};

// The tutorial window's layout, made in code: it takes no UX instance number.
TUITutorialWindow* TestWindow()
{
    static TUITutorialWindow* window = [] {
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        static TUITutorialWindow object;
        gUXManager->registrationClosed = closed;
        return &object;
    }();
    return window;
}
}  // namespace

class TutorialTest : public menutest::MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        m = gTutorialManager;
        game = gGameLogicManager;
        savedTimer = gTimer;
        gTimer = &timer;
        // The tutorials' level is the loaded one.
        repository.id = uint32_t(kRepositoryKey);
        repository.name = TName(kTutorialLevel);
        gResourceManager->repositories.Insert(TMapKey<int32_t, TRepository*>{kRepositoryKey, &repository});
        BindWindow();
        gTutorialMachines.Install(&GetTutorialMachineMethods());
        gTutorialFields.Install(&GetTutorialFieldMethods());
        gUXManager->pCursor = &cursor;
        gAchievementSystem = TAchievementSystem();
        CommandLog().clear();
        Reset();
    }
    void TearDown() override
    {
        Reset();
        gGame.request = kGameRequestNone;
        gGame.state = kGameStateNone;
        game->pPlayer = nullptr;
        game->pVehicle = nullptr;
        game->aFPPlayer.SetCount(0);
        gAISystem->Reset();
        gAchievementSystem = TAchievementSystem();
        gUXManager->pCursor = nullptr;
        gTutorialMachines.Install(nullptr);
        gTutorialFields.Install(nullptr);
        for (int i = 0; i < TestWindow()->GetSlotCount(); ++i)
            TestWindow()->GetSlots()[i].pControl = nullptr;
        TTutorialManager::pWindow = nullptr;
        gResourceManager->repositories.Remove(kRepositoryKey);
        gTimer = savedTimer;
        for (TNode* n : nodes)
            delete n;
        MenuTest::TearDown();
    }
    void Reset()
    {
        m->aTutorial.SetCount(0);
        m->aTutorialStage.SetCount(0);
        m->current = nullptr;
        m->currentIndex = -1;
        m->progress = 0;
        m->flags = 0;
        m->createdCount = 0;
        m->grassPending = 0;
    }
    void BindWindow()
    {
        window = TestWindow();
        auto* form = Make<UX::TForm>("TutorialWindow", 0, 20, 600, 300, screen);
        window->aControl[TUITutorialWindow::kForm].pControl = form;
        window->aControl[TUITutorialWindow::kPicture].pControl = Make("Picture", 10, 10, 100, 100, form);
        for (int slot : {TUITutorialWindow::kTitle, TUITutorialWindow::kText, TUITutorialWindow::kStep,
                         TUITutorialWindow::kNextLabel})
            window->aControl[slot].pControl = Make<UX::TLabel>("Label", 120, 10, 400, 30, form);
        window->aControl[TUITutorialWindow::kProgressFrame].pControl = Make("ProgressFrame", 120, 200, 400, 20, form);
        window->aControl[TUITutorialWindow::kProgress].pControl = Make("Progress", 120, 200, 400, 20, form);
        window->aControl[TUITutorialWindow::kHighlight].pControl = Make("Highlight", 0, 0, 600, 300, form);
        window->aControl[TUITutorialWindow::kNext].pControl = Make<UX::TButton>("Next", 450, 250, 120, 40, form);
        for (int i = 0; i < TUITutorialWindow::kControls; ++i)
            window->Control(i)->Hide(1);
        screen->UpdateLayout(1);
        window->OnInitialize();
    }
    TNode* NewNode(const TVector& at, TNode* parent = nullptr)
    {
        TNode* n = new TNode();
        n->flags &= ~kNodeDeferredUpdate;
        TMatrix w = TMatrix::cIdentity;
        w.SetTranslation(at);
        n->SetWorldMatrix(w, TName());
        if (parent)
            parent->AttachChild(n, 1);
        nodes.push_back(n);
        return n;
    }
    // n tutorials of the given stage types (stage steps count up).
    void Build(const std::vector<std::vector<int>>& types)
    {
        int stages = 0;
        for (const auto& t : types)
            stages += int(t.size());
        m->aTutorial.SetCount(int(types.size()));
        m->aTutorialStage.SetCount(stages);
        int s = 0;
        for (size_t i = 0; i < types.size(); ++i)
        {
            TTutorial* t = m->aTutorial[int(i)];
            *t = TTutorial{};
            t->name = TName("locaTutorial");
            t->stageCount = int(types[i].size());
            t->currentStageIndex = -1;
            t->number = int(i);
            t->stepTotal = t->stageCount;
            t->playerLook = TVector(1, 0, 0, 0);
            for (size_t k = 0; k < types[i].size(); ++k)
            {
                TTutorialStage* stage = m->aTutorialStage[s++];
                ::new (static_cast<void*>(stage)) TTutorialStage();
                stage->type = types[i][k];
                stage->step = int(k);
                stage->pNode = NewNode(TVector(float(k), 0, 0, 1));
                t->aStage[k] = stage;
            }
        }
    }
    // The figure on foot.
    TFPPlayer* Figure()
    {
        game->aFPPlayer.SetCount(1);
        auto* figure = ::new (static_cast<void*>(game->aFPPlayer[0])) TFPPlayer();
        return figure;
    }
    // The figure's body at a point (its body's node).
    void PlaceBody(TFPPlayer* figure, const TVector& at)
    {
        if (!figure->pBody)
        {
            bodies.push_back(std::make_unique<TNxDynamicsBody>());
            NewNode(at)->AddObject(bodies.back().get());
            figure->pBody = bodies.back().get();
        }
        TMatrix w = TMatrix::cIdentity;
        w.SetTranslation(at);
        figure->pBody->pNode->SetWorldMatrix(w, TName());
    }
    // An achievement of one stage on a counter, its counter registered.
    TAchievement* AddAchievement(const char* name, const char* counter)
    {
        game->aAchievement.SetCount(game->aAchievement.count + 1);
        auto* a = reinterpret_cast<TAchievement*>(game->aAchievement[game->aAchievement.count - 1]);
        memset(static_cast<void*>(a), 0, sizeof(TAchievement));
        a->name = TName(name);
        a->stageCount = 1;
        a->aStage[0].counter = TName(counter);
        a->aStage[0].threshold = 100.0f;
        gAchievementSystem.RegisterCounters();
        return a;
    }
    void ClickNext()
    {
        UX::TControl* next = Control(TUITutorialWindow::kNext);
        next->ClickEvent.Fire(next, nullptr);
    }
    TTutorialStage* Stage(int t, int s) { return m->aTutorial[t]->aStage[s]; }
    TTutorialStage* Current() { return m->current ? m->current->currentStage : nullptr; }
    int CurrentStage() { return m->current ? m->current->currentStageIndex : -99; }
    UX::TControl* Control(int slot) { return window->Control(slot); }
    static std::string Text(UX::TControl* control)
    {
        const UX::TLocalization& text = static_cast<UX::TLabel*>(control)->text;
        if (text.key.value)
            return text.key.GetString() ? text.key.GetString() : "";
        const char16_t* t = text.GetText();
        return t ? std::string(t, t + std::char_traits<char16_t>::length(t)) : "";
    }
    static bool Shown(const UX::TControl* control)
    {
        return control && (control->Flags & UX::kVisible) && !(control->Flags & UX::kHiding);
    }
    void At(float seconds) { timer.gameTime = seconds; }

    static constexpr int32_t kRepositoryKey = int32_t(0x80000011u);
    TTutorialManager* m = nullptr;
    TGameLogicManager* game = nullptr;
    TUITutorialWindow* window = nullptr;
    TTimer timer;
    TTimer* savedTimer = nullptr;
    TRepository repository;
    TInputCursor cursor{};
    std::vector<TNode*> nodes;
    std::vector<std::unique_ptr<TNxDynamicsBody>> bodies;
};

TEST_F(TutorialTest, StartingElsewhereLoadsTheTutorialLevelFirst)
{
    Build({{0, 0}});
    repository.name = TName("data/scene.data");
    m->StartTutorial(0);
    EXPECT_EQ(gGame.request, int(kGameRequestTutorial));
    EXPECT_EQ(gGame.tutorialIndex, 0);
    EXPECT_EQ(m->current, nullptr);
}

TEST_F(TutorialTest, StartShowsTheWindowAndPutsTheFigureAtTheTutorialsStart)
{
    Build({{0, 0}, {0, 0, 0}});
    m->aTutorial[1]->playerLook = TVector(-0.5f, 0, 1, 0);
    TFPPlayer* figure = Figure();
    HelpMessageSystem->aHelpMessage.clear();
    HelpMessageSystem->Add(TVector(5, 0, 5, 1), TName("silo"));
    cursor.activation = 1;
    m->StartTutorial(1);
    ASSERT_EQ(m->current, m->aTutorial[1]);
    EXPECT_EQ(CurrentStage(), 0);
    EXPECT_EQ(gGame.state, int(kGameStateRunning));
    EXPECT_EQ(HelpMessageSystem->Get(0).done, 1) << "every help point is done";
    HelpMessageSystem->aHelpMessage.clear();
    EXPECT_FALSE(IsMenuScreenShown());
    EXPECT_TRUE(Shown(window->Form()));
    EXPECT_EQ(Text(Control(TUITutorialWindow::kTitle)), "locaTutorial");
    EXPECT_EQ(Text(Control(TUITutorialWindow::kStep)), "0/3");
    EXPECT_TRUE(Shown(Control(TUITutorialWindow::kNext)));
    EXPECT_EQ(Text(Control(TUITutorialWindow::kNextLabel)), "lblNext");
    EXPECT_EQ(cursor.activation, 0) << "the pointer hides";
    // The figure the game makes stands at the tutorial's start, looking along its direction.
    EXPECT_EQ(game->pPlayer, game->aFPPlayer[0]);
    EXPECT_NEAR(figure->Rotation.y, std::atan2(-0.5f, 1.0f) * 180.0f / 3.14159265f, 0.01f);
    EXPECT_EQ(m->flags & kTutorialSetUp, uint32_t(kTutorialSetUp));
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 0) << "a tutorial runs: walking is refused";
}

TEST_F(TutorialTest, InvalidIndexReturnsToTheMenuWithTheCursorAndNoSetUp)
{
    Build({{0}});
    gUIMain.menuScreen = 0;
    TLogCapture log;
    m->StartTutorial(3);
    EXPECT_TRUE(log.Contains("TTutorialManager::StartTutorial(): error: Invalid tutorial index"));
    EXPECT_EQ(m->current, nullptr);
    EXPECT_EQ(m->flags & kTutorialSetUp, 0u);
    EXPECT_EQ(gGame.state, int(kGameStateNone));
    EXPECT_TRUE(IsMenuScreenShown());
    EXPECT_EQ(cursor.activation, 1) << "the menu shows the pointer";
}

TEST_F(TutorialTest, NextButtonOnATimedStageWaitsForTheTime)
{
    Build({{0, 0, 0}});
    m->StartTutorial(0);
    Stage(0, 0)->time = 3.0f;
    m->OnNext();
    EXPECT_EQ(CurrentStage(), 0) << "a timed stage ignores the button";
    At(3.0f);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 0) << "exactly the time is not more than it";
    At(3.01f);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1);
    ClickNext();
    EXPECT_EQ(CurrentStage(), 2) << "an untimed type-0 stage follows the button";
}

TEST_F(TutorialTest, EndCommandsRunFromTheSecondTransitionOn)
{
    Build({{0, 0, 0, 0}});
    Stage(0, 0)->endCommand = TName("tutorialtest.note zero");
    Stage(0, 1)->endCommand = TName("tutorialtest.note one");
    Stage(0, 2)->endCommand = TName("tutorialtest.note two");
    m->StartTutorial(0);
    m->OnNext();
    EXPECT_TRUE(CommandLog().empty());
    m->OnNext();
    m->OnNext();
    EXPECT_EQ(CommandLog(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TutorialTest, CompletionAwardsOnceCountsAndShowsThePointer)
{
    Build({{0, 0}, {0, 0}});
    TAchievement* first = AddAchievement("locaLevelsTutorialsFirstStep", "levels.tutorials.finish");
    m->StartTutorial(1);
    m->OnNext();
    EXPECT_EQ(first->stage, 1) << "awarded although a tutorial runs";
    EXPECT_FLOAT_EQ(gAchievementSystem.GetCounter(TName("levels.tutorials.finish")), 1.0f);
    EXPECT_EQ(Text(Control(TUITutorialWindow::kNextLabel)), "lblFinishTutorial") << "the last tutorial finishes";
    EXPECT_EQ(m->progress, 2u);
    EXPECT_EQ(m->flags & kTutorialCompleted, uint32_t(kTutorialCompleted));
    EXPECT_EQ(cursor.activation, 1);

    m->Cleanup();
    first->stage = 0;
    m->StartTutorial(1);
    m->OnNext();
    EXPECT_EQ(first->stage, 0) << "the second completion awards nothing";
    EXPECT_FLOAT_EQ(gAchievementSystem.GetCounter(TName("levels.tutorials.finish")), 1.0f);

    m->ClearProgress();
    EXPECT_EQ(m->progress, 0u);
    game->aAchievement.SetCount(0);
    gAchievementSystem = TAchievementSystem();
}

// Closing a menu screen brings the pointer back only once the running tutorial is complete.
TEST_F(TutorialTest, ClosingTheMenuRestoresThePointerOnlyForACompletedTutorial)
{
    Build({{0, 0, 0}});
    m->StartTutorial(0);
    ShowMenuScreen();
    HideMenuScreen();
    EXPECT_EQ(cursor.activation, 0) << "a tutorial under way keeps the pointer hidden";
    m->OnNext();
    m->OnNext();
    ASSERT_EQ(m->flags & kTutorialCompleted, uint32_t(kTutorialCompleted));
    ShowMenuScreen();
    HideMenuScreen();
    EXPECT_EQ(cursor.activation, 1);
}

TEST_F(TutorialTest, NextAfterTheLastStageStartsTheNextTutorialOrReturnsToTheMenu)
{
    Build({{0, 0}, {0, 0}});
    m->StartTutorial(0);
    m->OnNext();
    EXPECT_EQ(Text(Control(TUITutorialWindow::kNextLabel)), "lblNextTutorial");
    m->OnNext();
    EXPECT_EQ(m->current, m->aTutorial[1]);
    EXPECT_EQ(m->currentIndex, 1);
    m->OnNext();
    m->OnNext();
    EXPECT_EQ(gGame.state, int(kGameStateNone));
    EXPECT_TRUE(IsMenuScreenShown());
}

TEST_F(TutorialTest, InteractionStageKindOneAllowsEnteringAndAdvancesOnCoupling)
{
    Build({{0, kStageInteraction, 0, 0}});
    m->StartTutorial(0);
    m->OnNext();
    Stage(0, 1)->interactionKind = 1;
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 16, 0.0f), 1);
    EXPECT_EQ(CurrentStage(), 1);
    EXPECT_EQ(m->GetCouplingRequirement(), 1u);
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 12, 0.0f), 2);
    EXPECT_EQ(CurrentStage(), 2);
    EXPECT_EQ(m->GetCouplingRequirement(), 0u);
    for (int kind : {10, 16, 17})
        EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, kind, 0.0f), 0)
            << "outside an interaction stage, interaction " << kind << " is refused";
}

TEST_F(TutorialTest, InteractionKindsAndTheFlaggedMachineSwitch)
{
    struct TCase
    {
        int kind;
        int interaction;
        int expected;
    };
    const TCase cases[] = {{1, 10, 2}, {1, 15, 2}, {1, 17, 1}, {2, 17, 2}, {3, 11, 2}, {4, 10, 2}, {4, 16, 1},
                           {5, 17, 2},  {6, 12, 1}, {7, 16, 2}, {8, 17, 2}, {7, 12, 1}, {9, 12, 1}};
    for (const TCase& c : cases)
    {
        Reset();
        Build({{kStageInteraction, 0}});
        m->StartTutorial(0);
        Stage(0, 0)->interactionKind = c.kind;
        EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, c.interaction, 0.0f), c.expected)
            << "kind " << c.kind << " interaction " << c.interaction;
    }
    Reset();
    Build({{kStageInteraction, 0}});
    m->StartTutorial(0);
    Stage(0, 0)->interactionKind = 1;
    Stage(0, 0)->interactionSwitch = 1;
    EXPECT_EQ(m->GetCouplingRequirement(), 0x80000001u);
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 12, 0.0f), 1) << "an unflagged machine does not advance";
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 12 | kTutorialFlaggedMachine, 0.0f), 2);
}

TEST_F(TutorialTest, ActionFlagsGateItemsWalkingAndDriving)
{
    Build({{kStageWait, 0}});
    m->StartTutorial(0);
    Stage(0, 0)->waitDuration = 100.0f;
    EXPECT_EQ(m->FilterAction(kTutorialItemAction, 0, 0.0f), 0);
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 0);
    EXPECT_EQ(m->FilterAction(kTutorialAction1001, 0, 0.0f), 0);
    EXPECT_EQ(m->FilterAction(kTutorialDriveAction, 0, 0.0f), 0) << "nobody drives";
    EXPECT_EQ(m->FilterControl(TName("OpenDoor"), -1), 0);
    EXPECT_EQ(m->FilterControl(TName("Lift"), 0), 1);
    // A driven machine: its drive model's handbrake follows the stage.
    TGameVehicle machine;
    TVehicle2 model;
    machine.pVehicle = &model;
    game->pVehicle = reinterpret_cast<TGameRecord<137>*>(&machine);
    EXPECT_EQ(m->FilterAction(kTutorialDriveAction, 0, 0.0f), 1);
    EXPECT_EQ(model.parkingBrake & 1u, 1u);
    Stage(0, 0)->flags = kStageAllowItems | kStageAllowWalk | kStageAllowDrive | kStageAllow1001;
    EXPECT_EQ(m->FilterAction(kTutorialDriveAction, 0, 0.0f), 1);
    EXPECT_EQ(model.parkingBrake & 1u, 0u);
    EXPECT_EQ(m->FilterAction(kTutorialItemAction, 0, 0.0f), 1);
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 1);
    EXPECT_EQ(m->FilterControl(TName("OpenDoor"), -1), 1);
    EXPECT_EQ(CurrentStage(), 0);
    game->pVehicle = nullptr;
}

TEST_F(TutorialTest, ValueFillAndItemStagesAdvanceThroughTheFilter)
{
    Build({{kStageActionValue, kStageFill, kStageItemAction, 0, 0}});
    m->StartTutorial(0);
    Stage(0, 0)->actionValue = 5;
    Stage(0, 1)->threshold = 0.8f;
    Stage(0, 1)->flags = kStageProgressBar;
    Stage(0, 2)->flags = kStageAllowItems;
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 4, 0.0f), 1);
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 5, 0.0f), 2);
    EXPECT_TRUE(Shown(Control(TUITutorialWindow::kProgress)));
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 0, 0.4f), 1);
    EXPECT_FLOAT_EQ(window->progress, 0.5f);
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 0, 0.8f), 1) << "the ratio must exceed the threshold";
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 0, 0.81f), 2);
    EXPECT_FALSE(Shown(Control(TUITutorialWindow::kProgress)));
    EXPECT_EQ(m->FilterAction(kTutorialItemAction, 0, 0.0f), 2);
    EXPECT_EQ(CurrentStage(), 3);
}

// What the trade system sees of the tutorial: the stage it runs, and a storage's fill ratio passed on
// to the action filter.
TEST_F(TutorialTest, StorageFillRatioReachesTheFillStageThroughTheTradeHook)
{
    Build({{kStageFill, 0, 0}});
    m->StartTutorial(0);
    Stage(0, 0)->threshold = 0.5f;
    Stage(0, 0)->flags = kStageProgressBar | 0x100;
    TTradeTutorialMethods& trade = TutorialTradeMethods();
    EXPECT_EQ(trade.IsRunning(), 1);
    EXPECT_EQ(trade.GetStageType(), int(kStageFill));
    EXPECT_EQ(trade.GetStageFlags(), uint32_t(kStageProgressBar | 0x100));
    trade.FilterAction(kTutorialFillAction, 0.25f);
    EXPECT_EQ(CurrentStage(), 0);
    EXPECT_FLOAT_EQ(window->progress, 0.5f);
    trade.FilterAction(kTutorialFillAction, 0.51f);
    EXPECT_EQ(CurrentStage(), 1);
    EXPECT_EQ(trade.FilterAction(kTutorialInteractionAction, 0.0f), 0) << "no interaction outside its stage";
}

// The tutorial's field is a hired-worker field made from the level's initial field; the stage reads
// the share of it worked.
TEST_F(TutorialTest, FieldStageCompletesAboveTheCriteriaOfTheWorkersField)
{
    TNode* fieldNode = NewNode(TVector(0, 0, 0, 1));
    fieldNode->name = TName("TutorialField");
    // The outline curve of the node's first child: the corner count at byte 8, the corners from 12.
    TNode* outline = NewNode(TVector::cZero, fieldNode);
    const TVector corners[] = {TVector(0, 0, 0, 1), TVector(20, 0, 0, 1), TVector(20, 0, 10, 1), TVector(0, 0, 10, 1)};
    std::vector<uint8_t> curve(16 * 5, 0);
    const int32_t count = 4;
    memcpy(curve.data() + 8, &count, 4);
    memcpy(curve.data() + 12, corners, sizeof(corners));
    for (size_t offset = 0; offset < curve.size(); offset += 16)
    {
        TUserData record;
        memcpy(&record, curve.data() + offset, 16);
        outline->userData.Add(record);
    }
    outline->hasUserData = 1;
    TInitialField initial;
    initial.pNode = fieldNode;
    for (int workType : {1, 3})
    {
        Reset();
        Build({{kStageFieldWork, 0}});
        m->aTutorial[0]->pGameField = &initial;
        m->StartTutorial(0);
        m->CreateTutorialField();
        TAIField* field = gAISystem->FieldOf(&initial);
        ASSERT_NE(field, nullptr);
        Stage(0, 0)->workType = workType;
        Stage(0, 0)->workDivisor = 2;
        // Type 1 is a share of the area; type 3 a worked amount divided by the stage's divisor.
        const float unit = workType == 3 ? 2.0f : field->area;
        field->aManualProgress[workType] = 0.5f * unit;
        m->UpdateManager(0.016f);
        EXPECT_EQ(CurrentStage(), 0) << "work type " << workType << ": exactly the criteria";
        EXPECT_FLOAT_EQ(window->progress, 1.0f);
        field->aManualProgress[workType] = 0.51f * unit;
        m->UpdateManager(0.016f);
        EXPECT_EQ(CurrentStage(), 1) << "work type " << workType;
        m->Cleanup();
        EXPECT_EQ(gAISystem->FieldOf(&initial), nullptr) << "the clean-up deletes the tutorial's field";
    }
}

TEST_F(TutorialTest, InputActionStageCountsArmedPressesAndItsControl)
{
    Build({{kStageInputActions, kStageInputActions, 0}});
    TKey keyA, keyB;
    TInputAction a{}, b{};
    a.pPrimary = &keyA;
    b.pPrimary = &keyB;
    TTutorialStage* s = Stage(0, 0);
    s->ActionStage.aInputAction[0] = &a;
    s->ActionStage.aInputAction[1] = &b;
    s->ActionStage.count = 2;
    m->StartTutorial(0);
    // a is held from before the stage: it counts only after a release and a new press.
    keyA.Set(true, true);
    m->UpdateManager(0.016f);
    EXPECT_EQ(s->ActionStage.pressedCount, 0);
    keyA.Set(false, false);
    m->UpdateManager(0.016f);
    keyA.Set(true, true);
    m->UpdateManager(0.016f);
    EXPECT_EQ(s->ActionStage.pressedCount, 1);
    m->UpdateManager(0.016f);
    EXPECT_EQ(s->ActionStage.pressedCount, 1) << "an action counts once";
    keyB.Set(true, true);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1);

    TTutorialStage* c = Stage(0, 1);
    c->ActionStage.action = TName("Lift");
    c->ActionStage.control = 2;
    EXPECT_EQ(m->FilterControl(TName("Lower"), 2), 0);
    EXPECT_EQ(m->FilterControl(TName("Lift"), 1), 0);
    EXPECT_EQ(m->FilterControl(TName("Lift"), -1), 2);
    EXPECT_EQ(CurrentStage(), 2);
}

TEST_F(TutorialTest, LocationStageReachAndFace)
{
    Build({{kStageLocation, kStageLocation, kStageLocation, 0}});
    // Stage k's node stands at (k, 0, 0); stage 0's is moved to (10, 0, 0).
    TTutorialStage* s = Stage(0, 0);
    s->location = {1, 1, 0, 3.0f, TVector::cZero, TVector::cZero};
    TMatrix place = TMatrix::cIdentity;
    place.SetTranslation(TVector(10, 0, 0, 1));
    s->pNode->SetWorldMatrix(place, TName());
    Stage(0, 1)->location = {1, 2, 1, 3.0f, TVector::cZero, TVector::cZero};
    Stage(0, 2)->location = {2, 2, 0, 0.0f, TVector::cZero, TVector::cZero};
    TFPPlayer* figure = Figure();
    m->StartTutorial(0);
    ASSERT_EQ(game->pPlayer, game->aFPPlayer[0]);
    PlaceBody(figure, TVector(13.5f, 5.0f, 0, 1));
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 0);
    PlaceBody(figure, TVector(12.9f, 5.0f, 0, 1));
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1) << "on foot the distance is horizontal";

    // Reach with a machine: it must move.
    Stage(0, 1)->location.reference = 0;
    TGameVehicle machine;
    TNode* machineNode = NewNode(TVector(50, 0, 0, 1));
    machineNode->AddObject(&machine.node);
    game->pVehicle = reinterpret_cast<TGameRecord<137>*>(&machine);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1) << "far from the target";
    TMatrix near = TMatrix::cIdentity;
    near.SetTranslation(TVector(2, 0, 0, 1));
    machineNode->SetWorldMatrix(near, TName());
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1) << "standing still";
    machine.Velocity = TVector(0.1f, 0, 0, 0);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 2);

    // Facing with a machine: the body's forward axis.
    TNxDynamicsBody body;
    TNode* bodyNode = NewNode(TVector(50, 0, 0, 1));
    bodyNode->AddObject(&body);
    machine.pBody = &body;
    TMatrix turned = TMatrix::cIdentity;
    turned.SetRow(2, TVector(0.2f, 0, 0.98f, 0).GetNormalized());
    bodyNode->SetWorldMatrix(turned, TName());
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 2);
    bodyNode->SetWorldMatrix(TMatrix::cIdentity, TName());
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 3);
    machineNode->DeleteObject(&machine.node);
    bodyNode->DeleteObject(&body);
    game->pVehicle = nullptr;
}

TEST_F(TutorialTest, StageStartShowsFlaresAndClearsTheGrassOnce)
{
    Build({{0, kStageLocation, 0}});
    TTutorial* t = m->aTutorial[0];
    TTutorialStage* s = Stage(0, 0);
    t->aNodeFlare[0] = NewNode(TVector::cZero);
    t->aNodeFlare[1] = NewNode(TVector(30, 0, 30, 1));
    s->flare = 1;
    m->StartTutorial(0);
    EXPECT_TRUE(t->aNodeFlare[0]->IsVisible());
    EXPECT_FLOAT_EQ(t->aNodeFlare[0]->GetWorldMatrix().GetTranslation().x, 0.0f) << "placed at the stage's node";

    Stage(0, 1)->location.subKind = 3;
    m->OnNext();
    ASSERT_EQ(m->grassPending, 1);
    m->RenderManager();
    EXPECT_EQ(m->grassPending, 0) << "the grass around the second flare is cleared once";
    m->OnNext();
    EXPECT_EQ(CurrentStage(), 1) << "the button does not end a location stage";
    m->current->NextStage(0);
    EXPECT_FALSE(t->aNodeFlare[0]->IsVisible());
    EXPECT_FALSE(t->aNodeFlare[1]->IsVisible());
}

TEST_F(TutorialTest, AStageNamingAnUndefinedMachineLeavesTheRestOfItsStartUndone)
{
    Build({{0, 0}});
    NewNode(TVector::cZero, Stage(0, 0)->pNode);
    Stage(0, 0)->machineCount = 1;
    Stage(0, 0)->machines[0] = TName("plough");
    Stage(0, 0)->pShowNode = NewNode(TVector::cZero);
    Stage(0, 0)->pShowNode->SetVisible(0, 0);
    TLogCapture log;
    m->StartTutorial(0);
    EXPECT_TRUE(log.Contains("TTutorialStage::Initialize(): error: 'plough': undefined machine shop item"));
    EXPECT_FALSE(Stage(0, 0)->pShowNode->IsVisible()) << "the rest of the start is left undone";
    EXPECT_EQ(m->createdCount, 0);
}

TEST_F(TutorialTest, StageEndBlinksAndCleanupResetsEverything)
{
    Build({{0, kStageWait, 0, 0}});
    TTutorialStage* wait = Stage(0, 1);
    wait->pShowNode = NewNode(TVector::cZero);
    wait->pShowNode->SetVisible(0, 0);
    m->StartTutorial(0);
    m->OnNext();
    EXPECT_TRUE(wait->pShowNode->IsVisible());
    At(1.0f);
    m->UpdateManager(0.0f);
    EXPECT_EQ(CurrentStage(), 2);
    EXPECT_EQ(Text(Control(TUITutorialWindow::kStep)), "2/4");
    ASSERT_TRUE(m->flags & kTutorialBlinking);

    // Four half periods of 0.5 s, then the blink stops.
    int frames = 0;
    while ((m->flags & kTutorialBlinking) && frames < 1000)
    {
        m->UpdateManager(0.05f);
        ++frames;
    }
    EXPECT_NEAR(frames, 40, 2);
    EXPECT_FLOAT_EQ(window->highlight, 0.0f);

    m->Cleanup();
    EXPECT_EQ(m->current, nullptr);
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(m->aTutorial[0]->currentStageIndex, -1);
    EXPECT_FALSE(wait->pShowNode->IsVisible());
    EXPECT_EQ(wait->active, 0);
    EXPECT_FALSE(Shown(window->Form()));
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 1) << "no tutorial: everything is allowed";
}

TEST_F(TutorialTest, LoadedCountsAreClampedAndLogged)
{
    Build({{0}});
    m->aTutorial[0]->stageCount = 60;
    m->aTutorialStage[0]->machineCount = 12;
    m->aTutorialStage[0]->ActionStage.count = 7;
    TLogCapture log;
    m->_CheckRecords();
    EXPECT_EQ(m->aTutorial[0]->stageCount, 48);
    EXPECT_EQ(m->aTutorialStage[0]->machineCount, 9);
    EXPECT_EQ(m->aTutorialStage[0]->ActionStage.count, 4);
    EXPECT_EQ(log.Count("clamped"), 3);
}

TEST(TutorialPointer, OnScreenTargetsDrawNothingOthersAreClampedOrPutAtTheSide)
{
    const float W = 1000, H = 600, w = 40, h = 40;
    float x = 0, y = 0, angle = 0;
    EXPECT_FALSE(__PlaceScreenPointer({500, 300, 0.5f, false}, W, H, w, h, &x, &y, &angle));

    ASSERT_TRUE(__PlaceScreenPointer({1500, 100, 2.0f, false}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(x, 960);
    EXPECT_FLOAT_EQ(y, 100);

    ASSERT_TRUE(__PlaceScreenPointer({1500, 0, 0.25f, false}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(y, 225) << "depth 0.25 moves y three quarters of the way to the middle";

    ASSERT_TRUE(__PlaceScreenPointer({700, 100, 0.5f, true}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(x, 0) << "behind the camera, right of the centre: the left edge";
    EXPECT_FLOAT_EQ(y, 300);
    ASSERT_TRUE(__PlaceScreenPointer({300, 100, 0.5f, true}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(x, 960);

    ASSERT_TRUE(__PlaceScreenPointer({480, -50, 2.0f, false}, W, H, w, h, &x, &y, &angle));
    EXPECT_NEAR(angle, 0.0f, 0.01f) << "a pointer at the top points up";
}

TEST_F(TutorialTest, ProfileKeepsTheProgressBitsAndTheGameFrameAsksTheManager)
{
    m->progress = 0x5;
    EXPECT_EQ(__GameSystems().GetTutorialProgress(), 0x5u);
    __GameSystems().SetTutorialProgress(0x2);
    EXPECT_EQ(m->progress, 0x2u);

    TGameFrameLinks frame;
    Build({{0, 0}});
    EXPECT_EQ(gGamePlay->IsTutorialRunning(), 0);
    gGameFrame->StartTutorial(0);
    EXPECT_EQ(gGamePlay->IsTutorialRunning(), 1);
    EXPECT_EQ(gGamePlay->FilterTutorialAction(kTutorialWalkAction, 0), 0);
    gGameFrame->EndTutorial();
    EXPECT_EQ(gGamePlay->IsTutorialRunning(), 0);
}

// The machine buttons follow the open stage: its kind, machine action and control, until the
// tutorial's last stage has begun.
TEST_F(TutorialTest, TheMachineButtonsGetTheOpenStageUntilTheTutorialIsComplete)
{
    Build({{kStageInputActions, 0}});
    Stage(0, 0)->ActionStage.action = TName("Lift");
    Stage(0, 0)->ActionStage.control = 1;
    int kind = -1, control = -1;
    TName action;
    EXPECT_FALSE(MachineTutorialStage(&kind, &action, &control)) << "no tutorial runs";
    m->StartTutorial(0);
    ASSERT_TRUE(MachineTutorialStage(&kind, &action, &control));
    EXPECT_EQ(kind, int(kStageInputActions));
    EXPECT_EQ(action, TName("Lift"));
    EXPECT_EQ(control, 1);
    EXPECT_EQ(m->FilterControl(TName("Lift"), 1), 2) << "the taught control advances the stage";
    EXPECT_EQ(CurrentStage(), 1);
    EXPECT_FALSE(MachineTutorialStage(&kind, &action, &control)) << "the last stage completes it";
    m->Cleanup();
    EXPECT_FALSE(MachineTutorialStage(&kind, &action, &control));
}
