// Tutorials: starting, stage order and end commands, stage conditions, the action and control
// filters, completion and progress, clean-up, the blink and the screen pointer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/system/format.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/hud/hudservices.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
// The tests' picture of an engine node. The manager only holds a TNode pointer as a key; the
// transform, children and visibility it asks for are kept here.
struct TFakeNode
{
    TMatrix world = TMatrix::cIdentity;
    std::vector<TNode*> children;
    // Stays -1 until ShowNode writes 0 or 1, so a test can tell a node that was hidden from one
    // that was never touched.
    int visible = -1;
};

// Plays both the game and the window for the manager. Most commands become strings in one shared
// list, so the order of window and game calls can be compared, while queries are answered from
// public fields that a test sets beforehand.
class TRecorder : public TTutorialSeam, public TTutorialWindowSeam
{
public:
    void Log(const std::string& s) { calls.push_back(s); }
    // Matches the whole string, arguments included: "step 0/3" does not match "step 0/4".
    bool Has(const std::string& s) const
    {
        for (const auto& c : calls)
            if (c == s)
                return true;
        return false;
    }
    int Count(const std::string& s) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c == s;
        return n;
    }

    // Window.
    void ShowPicture(int n) override { Log("picture " + std::to_string(n)); }
    void ShowFrame(int show) override { Log("frame " + std::to_string(show)); }
    void SetTitle(TName key) override { Log(std::string("title ") + key.GetString()); }
    void SetText(TName key) override { Log(std::string("text ") + key.GetString()); }
    void SetStep(const char* text) override { Log(std::string("step ") + text); }
    void ShowNext(int show, TName key) override
    {
        // The key is written only when the button is shown, so hiding it gives the same entry
        // whatever key comes along.
        Log(show ? std::string("next ") + key.GetString() : std::string("next hidden"));
    }
    void ShowProgress(int show) override { Log("progress " + std::to_string(show)); }
    // Only the latest value is kept and nothing is logged, because the tests compare the number
    // with a float tolerance instead of as text.
    void SetProgress(float f) override { progressValue = f; }
    void SetHighlight(float v) override { highlight.push_back(v); }

    // Game.
    const char* LoadedLevel() override { return level.c_str(); }
    void NewGame(const char* l, int request, int index) override
    {
        Log(std::string("newgame ") + l + " " + std::to_string(request) + " " + std::to_string(index));
    }
    void RestartGame() override { Log("restart"); }
    void SetGameState(int state) override { Log("state " + std::to_string(state)); }
    void MarkHelpDone() override { Log("help done"); }
    void CloseMenuScreen() override { Log("menu close"); }
    void OpenMenuScreen() override { Log("menu open"); }
    void HideInstance(TName layout) override { Log(std::string("hide ") + layout.GetString()); }
    void ShowCursor(int show) override { Log("cursor " + std::to_string(show)); }
    int TerrainLoaded() override { return 1; }
    // Exactly one path can exist, the one in existingFile, and it must match character for
    // character.
    int FileExists(const char* path) override { return std::string(path) == existingFile; }
    void TerrainLoadChanges(const char* path) override { Log(std::string("terrain ") + path); }
    void TerrainDropChanges() override { Log("terrain drop"); }
    void ExecuteCommand(const char* line) override { Log(std::string("command ") + line); }
    // The clock stands still until a test writes now. It is independent of the frame time handed
    // to UpdateManager, so waiting stages and the blink can be driven separately.
    float Now() override { return now; }
    void* DrivenMachine() override { return machine; }
    void* PlayerBody() override { return body; }
    void RemovePlayerBody() override { Log("remove body"); }
    void PlacePlayer(const TVector&) override { Log("place player"); }
    void PlayerLook(const TVector&) override { Log("look"); }
    TVector PlayerPosition() override { return playerAt; }
    TVector CameraPosition() override { return playerAt; }
    TVector CameraDirection() override { return cameraDir; }
    TVector InteractionPoint() override { return TVector::cZero; }
    // Asks count first because operator[] would insert an entry for an unknown id. An id that is
    // not in the map gives null, the answer for an undefined shop item.
    void* FindShopItem(TName id) override { return shopItems.count(id.value) ? shopItems[id.value] : nullptr; }
    void SelectFirstEnabledOption(void*) override { Log("option"); }
    void* CreateMachine(void* item, const TMatrix& world) override
    {
        Log("create machine");
        created.push_back(world);
        // The shop item pointer doubles as the machine handle, so the caller gets a non-null
        // machine whenever the item itself is non-null.
        return item;
    }
    void RemoveMachine(void*) override { Log("remove machine"); }
    void SetHandbrake(void*, int on) override { Log("handbrake " + std::to_string(on)); }
    // A nonzero implement selects a separate position, which lets a test put the implement at the
    // target while the machine stands far away.
    TVector MachinePosition(void*, int implement) override { return implement ? implementAt : machineAt; }
    TVector MachineVelocity(void*) override { return velocity; }
    TVector MachineForward(void*) override { return machineForward; }
    void CreateTradeItem(void*, const TMatrix& world) override
    {
        Log("create item");
        items.push_back(world);
    }
    void RefreshMachineActions() override { Log("refresh actions"); }
    // The ground is flat: the same height everywhere, and the query always succeeds.
    int GroundHeight(const TVector&, float* height) override
    {
        *height = ground;
        return 1;
    }
    // Null counts as a node without children. The check also keeps Node() from adding a map entry
    // under the null key.
    int NodeChildCount(TNode* node) override { return node ? int(Node(node).children.size()) : 0; }
    // The index is not checked, so the caller has to stay below NodeChildCount.
    TNode* NodeChild(TNode* node, int i) override { return Node(node).children[size_t(i)]; }
    TMatrix NodeWorld(TNode* node) override { return node ? Node(node).world : TMatrix::cIdentity; }
    void ShowNode(TNode* node, int show) override { Node(node).visible = show; }
    void PlaceNode(TNode* node, const TMatrix& world) override { Node(node).world = world; }
    float FieldWorkProgress(TInitialField*, int) override { return fieldProgress; }
    void CreateField(TInitialField*) override { Log("create field"); }
    void DeleteField(TInitialField*) override { Log("delete field"); }
    void ClearGrass(const TMatrix&, const TVector&, const TVector&) override { Log("clear grass"); }
    // Reading through operator[] gives 0 for an action the test never set, so untouched actions
    // are neither down, pressed nor released.
    int ActionDown(TInputAction* a) override { return down[a]; }
    int ActionPressed(TInputAction* a) override { return pressed[a]; }
    int ActionReleased(TInputAction* a) override { return released[a]; }
    void AwardAchievement(TName name) override { Log(std::string("award ") + name.GetString()); }
    void SetCounter(TName name, float value) override
    {
        // The value is cut to a whole number to keep the text short and exact: 1.0 is logged as
        // "1", not "1.000000".
        Log(std::string("counter ") + name.GetString() + " " + std::to_string(int(value)));
    }
    void SaveProfile() override { Log("save profile"); }

    // Creates a default node on first access. The references stay valid when more nodes are added,
    // since std::map does not move its elements; the tests rely on this when they call NewNode
    // while pushing into another node's children.
    TFakeNode& Node(TNode* node) { return nodes[node]; }
    // Hands out the address of the next storage slot as a unique key; the recorder never reads a
    // node through it. Slots are not reused or range checked, so one test can make at most 64
    // nodes, counting those from before a Reset in the same test.
    TNode* NewNode(const TVector& at)
    {
        TNode* id = reinterpret_cast<TNode*>(&storage[nodeCount++]);
        nodes[id].world.SetTranslation(at);
        return id;
    }

    std::vector<std::string> calls;
    // By default the tutorial level is already loaded, so StartTutorial begins at once instead of
    // asking for a new game.
    std::string level = kTutorialLevel;
    std::string existingFile;
    float now = 0.0f;
    void* machine = nullptr;
    void* body = nullptr;
    TVector playerAt = TVector::cZero, machineAt = TVector::cZero, implementAt = TVector::cZero;
    // Directions carry w = 0, unlike the positions the tests build with w = 1.
    TVector velocity = TVector(0, 0, 0, 0), machineForward = TVector(0, 0, 1, 0), cameraDir = TVector(0, 0, 1, 0);
    float ground = 0.0f;
    float fieldProgress = 0.0f;
    // Starts outside the range a bar can show, so a test that reads 0.5 knows the manager really
    // wrote it.
    float progressValue = -1.0f;
    std::vector<float> highlight;
    std::map<int32_t, void*> shopItems;
    std::vector<TMatrix> created, items;
    std::map<TInputAction*, int> down, pressed, released;
    std::map<TNode*, TFakeNode> nodes;
    int storage[64] = {};
    int nodeCount = 0;
};
}  // namespace

// Runs each test on the global manager with the recorder plugged in as both seams. Because the
// manager outlives the test, its state is emptied before and after, and the earlier seams are put
// back.
class TutorialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m = gTutorialManager;
        previousSeam = TTutorialManager::pSeam;
        previousWindow = TTutorialManager::pWindow;
        TTutorialManager::pSeam = &rec;
        TTutorialManager::pWindow = &rec;
        Reset();
    }
    void TearDown() override
    {
        // The stage records hold node keys that point into rec, so they are dropped while rec
        // still exists.
        Reset();
        TTutorialManager::pSeam = previousSeam;
        TTutorialManager::pWindow = previousWindow;
    }
    // Writes the manager's fields directly instead of calling Cleanup, so a test does not depend
    // on the code it checks. The recorder is left alone: its calls, clock, positions and nodes
    // carry over when a test resets halfway through.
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
    // n tutorials of the given stage types (stage steps count up).
    void Build(const std::vector<std::vector<int>>& types)
    {
        int stages = 0;
        for (const auto& t : types)
            stages += int(t.size());
        // Both arrays get their final size before any element pointer is stored in aStage, so
        // nothing is resized once the tutorials point at their stages.
        m->aTutorial.SetCount(int(types.size()));
        m->aTutorialStage.SetCount(stages);
        // Runs on across tutorials, as all stages share one array. With {{0, 0}, {0, 0, 0}} the
        // second tutorial owns elements 2, 3 and 4.
        int s = 0;
        for (size_t i = 0; i < types.size(); ++i)
        {
            TTutorial* t = m->aTutorial[int(i)];
            *t = TTutorial{};
            t->name = TName("locaTutorial");
            t->stageCount = int(types[i].size());
            // -1 means that no stage has begun; Cleanup is expected to bring the index back to
            // this value.
            t->currentStageIndex = -1;
            t->number = int(i);
            t->stepTotal = t->stageCount;
            for (size_t k = 0; k < types[i].size(); ++k)
            {
                TTutorialStage* stage = m->aTutorialStage[s++];
                stage->type = types[i][k];
                // Steps count from 0, which is why the first stage of three is shown as "step
                // 0/3".
                stage->step = int(k);
                // Stage k of each tutorial gets its own node at (k, 0, 0), so the location tests
                // can work out distances from the stage index.
                stage->pNode = rec.NewNode(TVector(float(k), 0, 0, 1));
                t->aStage[k] = stage;
            }
        }
    }
    TTutorialStage* Stage(int t, int s) { return m->aTutorial[t]->aStage[s]; }
    TTutorialStage* Current() { return m->current ? m->current->currentStage : nullptr; }
    // Returns -99 when no tutorial is current, to keep that apart from -1, a tutorial without a
    // begun stage.
    int CurrentStage() { return m->current ? m->current->currentStageIndex : -99; }

    TRecorder rec;
    TTutorialManager* m = nullptr;
    TTutorialSeam* previousSeam = nullptr;
    TTutorialWindowSeam* previousWindow = nullptr;
};

TEST_F(TutorialTest, StartingElsewhereLoadsTheTutorialLevelFirst)
{
    Build({{0, 0}});
    rec.level = "data/scene.data";
    m->StartTutorial(0);
    // Comparing the whole list proves that nothing else happened: no restart, no window and no
    // placing of the player before the level is there. The last number is the tutorial index,
    // passed along with the request.
    EXPECT_EQ(rec.calls, std::vector<std::string>{"newgame data/tuscany2013.data 6 0"});
    EXPECT_EQ(m->current, nullptr);
}

TEST_F(TutorialTest, StartShowsTheWindowPlacesThePlayerAndLoadsTheTerrainChanges)
{
    Build({{0, 0}, {0, 0, 0}});
    // The only file the recorder reports as existing. Its number 01 goes with index 1, the
    // tutorial started below.
    rec.existingFile = "tutorial/tutorial01.oterrain.save";
    m->StartTutorial(1);
    ASSERT_EQ(m->current, m->aTutorial[1]);
    EXPECT_EQ(CurrentStage(), 0);
    // Checks that each call was made, not the order they came in. The 0/3 is the first step and
    // the three stages of tutorial 1.
    for (const char* call : {"restart", "help done", "menu close", "hide TUITutorialsMenu", "picture 1", "frame 1",
                             "step 0/3", "remove body", "place player", "look", "next lblNext", "cursor 0",
                             "terrain tutorial/tutorial01.oterrain.save"})
        EXPECT_TRUE(rec.Has(call)) << call;
    EXPECT_EQ(m->flags & kTutorialSetUp, uint32_t(kTutorialSetUp));
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 0) << "a tutorial runs: walking is refused";
}

TEST_F(TutorialTest, InvalidIndexReturnsToTheMenuWithTheCursorAndNoSetUp)
{
    Build({{0}});
    TLogCapture log;
    m->StartTutorial(3);
    // Only index 0 exists here, so 3 is out of range. The manager logs the error and goes back to
    // the menu instead of leaving the game half started.
    EXPECT_TRUE(log.Contains("TTutorialManager::StartTutorial(): error: Invalid tutorial index"));
    EXPECT_EQ(m->current, nullptr);
    EXPECT_FALSE(rec.Has("cursor 0"));
    EXPECT_EQ(m->flags & kTutorialSetUp, 0u);
    EXPECT_TRUE(rec.Has("state 0"));
    EXPECT_TRUE(rec.Has("menu open"));
}

TEST_F(TutorialTest, NextButtonOnATimedStageWaitsForTheTime)
{
    Build({{0, 0, 0}});
    m->StartTutorial(0);
    // Set after the start, with the clock at 0, so the stage has to last more than 3 seconds from
    // there: 3.0 is not enough, 3.01 is.
    Stage(0, 0)->time = 3.0f;
    m->OnNext();
    EXPECT_EQ(CurrentStage(), 0) << "a timed stage ignores the button";
    rec.now = 3.0f;
    // The frame time plays no part in the wait: the two updates add up to only 0.032 s, yet the
    // stage ends because now has passed 3.
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 0) << "exactly the time is not more than it";
    rec.now = 3.01f;
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1);
    m->OnNext();
    EXPECT_EQ(CurrentStage(), 2) << "an untimed type-0 stage follows the button";
}

TEST_F(TutorialTest, EndCommandsRunFromTheSecondTransitionOn)
{
    Build({{0, 0, 0, 0}});
    Stage(0, 0)->endCommand = TName("cmd.zero");
    Stage(0, 1)->endCommand = TName("cmd.one");
    Stage(0, 2)->endCommand = TName("cmd.two");
    m->StartTutorial(0);
    m->OnNext();
    // Leaving stage 0 does not run its end command. The last check below shows that it is not
    // caught up on later either.
    EXPECT_EQ(rec.Count("command cmd.zero"), 0);
    m->OnNext();
    EXPECT_EQ(rec.Count("command cmd.one"), 1);
    m->OnNext();
    EXPECT_EQ(rec.Count("command cmd.two"), 1);
    EXPECT_EQ(rec.Count("command cmd.zero"), 0);
}

TEST_F(TutorialTest, CompletionAwardsOnceCountsAndSavesTheProfile)
{
    Build({{0, 0}, {0, 0}});
    // Tutorial 1 has two stages, so a single press reaches its last one, and beginning the last
    // stage is what completes a tutorial.
    m->StartTutorial(1);
    m->OnNext();
    EXPECT_EQ(rec.Count("award locaLevelsTutorialsFirstStep"), 1);
    EXPECT_TRUE(rec.Has("counter levels.tutorials.finish 1"));
    EXPECT_TRUE(rec.Has("save profile"));
    EXPECT_TRUE(rec.Has("next lblFinishTutorial")) << "the last tutorial finishes";
    // Progress is a bit mask by tutorial index: finishing tutorial 1 sets 1 << 1 = 2, while
    // tutorial 0 stays open.
    EXPECT_EQ(m->progress, 2u);
    EXPECT_EQ(m->flags & kTutorialCompleted, uint32_t(kTutorialCompleted));

    // Cleanup ends the run but keeps the progress bit. The second completion therefore finds it
    // set and gives no award, and the counter stays at 1 because it is still the same single
    // tutorial.
    m->Cleanup();
    // Emptied so that the counts below speak of the second run alone.
    rec.calls.clear();
    m->StartTutorial(1);
    m->OnNext();
    EXPECT_EQ(rec.Count("award locaLevelsTutorialsFirstStep"), 0) << "the second completion awards nothing";
    EXPECT_TRUE(rec.Has("counter levels.tutorials.finish 1"));

    m->ClearProgress();
    EXPECT_EQ(m->progress, 0u);
    EXPECT_EQ(rec.calls.back(), "save profile");
}

TEST_F(TutorialTest, NextAfterTheLastStageStartsTheNextTutorialOrReturnsToTheMenu)
{
    Build({{0, 0}, {0, 0}});
    m->StartTutorial(0);
    // Begins the last stage of tutorial 0, where the button is relabelled; the press after that
    // leaves the tutorial.
    m->OnNext();
    EXPECT_TRUE(rec.Has("next lblNextTutorial"));
    m->OnNext();
    EXPECT_EQ(m->current, m->aTutorial[1]);
    EXPECT_EQ(m->currentIndex, 1);
    // Brings tutorial 1 to its last stage. No tutorial follows it, so the next press returns to
    // the menu, and the exact list fixes the order of that return.
    m->OnNext();
    rec.calls.clear();
    m->OnNext();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"restart", "help done", "state 0", "menu open"}));
}

TEST_F(TutorialTest, InteractionStageKindOneAllowsEnteringAndAdvancesOnCoupling)
{
    Build({{0, kStageInteraction, 0, 0}});
    m->StartTutorial(0);
    m->OnNext();
    Stage(0, 1)->interactionKind = 1;
    // FilterAction answers 0 for refused, 1 for allowed and 2 for allowed with the stage advanced.
    // Here interaction 16 is let through but leaves the stage open, while 12 below ends it.
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 16, 0.0f), 1);
    EXPECT_EQ(CurrentStage(), 1);
    EXPECT_EQ(m->GetCouplingRequirement(), 1u);
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 12, 0.0f), 2);
    EXPECT_EQ(CurrentStage(), 2);
    EXPECT_EQ(m->GetCouplingRequirement(), 0u);
    // Stage 2 is a plain type-0 stage, so the interactions that its predecessor could accept are
    // now refused.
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
    // Each row is stage kind, interaction and expected answer. Rows expecting 1 matter as much as
    // those expecting 2: for kind 4, interaction 10 ends the stage but 16 is only let through.
    const TCase cases[] = {{1, 10, 2}, {1, 15, 2}, {1, 17, 1}, {2, 17, 2}, {3, 11, 2}, {4, 10, 2}, {4, 16, 1},
                           {5, 17, 2},  {6, 12, 1}, {7, 16, 2}, {8, 17, 2}, {7, 12, 1}, {9, 12, 1}};
    for (const TCase& c : cases)
    {
        // An answer of 2 ends the stage, so every row needs a fresh tutorial. The recorder keeps
        // its nodes: 13 rows of two stages plus the final pair use 28 of its 64 slots.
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
    // The switch adds the top bit to the requirement of kind 1: 0x80000000 | 1.
    EXPECT_EQ(m->GetCouplingRequirement(), 0x80000001u);
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 12, 0.0f), 1) << "an unflagged machine does not advance";
    EXPECT_EQ(m->FilterAction(kTutorialInteractionAction, 12 | kTutorialFlaggedMachine, 0.0f), 2);
}

TEST_F(TutorialTest, ActionFlagsGateItemsWalkingAndDriving)
{
    Build({{kStageWait, 0}});
    m->StartTutorial(0);
    Stage(0, 0)->waitDuration = 100.0f;
    // A stage without flags refuses items, walking and action 1001, as well as driving while there
    // is no machine.
    EXPECT_EQ(m->FilterAction(kTutorialItemAction, 0, 0.0f), 0);
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 0);
    EXPECT_EQ(m->FilterAction(kTutorialAction1001, 0, 0.0f), 0);
    EXPECT_EQ(m->FilterAction(kTutorialDriveAction, 0, 0.0f), 0) << "nobody drives";
    EXPECT_EQ(m->FilterControl(TName("OpenDoor"), -1), 0);
    EXPECT_EQ(m->FilterControl(TName("Lift"), 0), 1);
    int machine = 0;
    rec.machine = &machine;
    // With a machine but without the drive flag the action is still answered with 1; the machine
    // is held by the handbrake instead. Setting kStageAllowDrive below makes the same call release
    // it.
    EXPECT_EQ(m->FilterAction(kTutorialDriveAction, 0, 0.0f), 1);
    EXPECT_EQ(rec.calls.back(), "handbrake 1");
    Stage(0, 0)->flags = kStageAllowItems | kStageAllowWalk | kStageAllowDrive | kStageAllow1001;
    EXPECT_EQ(m->FilterAction(kTutorialDriveAction, 0, 0.0f), 1);
    EXPECT_EQ(rec.calls.back(), "handbrake 0");
    EXPECT_EQ(m->FilterAction(kTutorialItemAction, 0, 0.0f), 1);
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 1);
    EXPECT_EQ(m->FilterControl(TName("OpenDoor"), -1), 1);
    // Allowing actions is not the same as teaching them: none of the calls above may move the
    // stage on.
    EXPECT_EQ(CurrentStage(), 0);
}

TEST_F(TutorialTest, ValueFillAndItemStagesAdvanceThroughTheFilter)
{
    Build({{kStageActionValue, kStageFill, kStageItemAction, 0, 0}});
    m->StartTutorial(0);
    Stage(0, 0)->actionValue = 5;
    // Stages 1 and 2 are filled in before they begin, because the progress bar flag already takes
    // effect when the fill stage opens.
    Stage(0, 1)->threshold = 0.8f;
    Stage(0, 1)->flags = kStageProgressBar;
    Stage(0, 2)->flags = kStageAllowItems;
    // The stage wants the value 5, so 4 passes without effect and 5 advances.
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 4, 0.0f), 1);
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 5, 0.0f), 2);
    EXPECT_TRUE(rec.Has("progress 1"));
    // The bar shows the ratio relative to the threshold: 0.4 / 0.8 = 0.5. A ratio of 0.8 fills it
    // but does not end the stage; 0.81 does.
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 0, 0.4f), 1);
    EXPECT_FLOAT_EQ(rec.progressValue, 0.5f);
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 0, 0.8f), 1) << "the ratio must exceed the threshold";
    EXPECT_EQ(m->FilterAction(kTutorialFillAction, 0, 0.81f), 2);
    EXPECT_TRUE(rec.Has("progress 0"));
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
    // The extra bit 0x100 checks that the trade side gets the flag word whole, not just the bits
    // used here.
    Stage(0, 0)->flags = kStageProgressBar | 0x100;
    TTradeTutorialSeam* trade = gTradeSeams.tutorial;
    EXPECT_EQ(trade->IsRunning(), 1);
    EXPECT_EQ(trade->GetStageType(), int(kStageFill));
    EXPECT_EQ(trade->GetStageFlags(), uint32_t(kStageProgressBar | 0x100));
    // 0.25 against a threshold of 0.5 gives a half-full bar and leaves the stage open; 0.51
    // exceeds the threshold and ends it.
    trade->ActionHook(kTutorialFillAction, 0.25f);
    EXPECT_EQ(CurrentStage(), 0);
    EXPECT_FLOAT_EQ(rec.progressValue, 0.5f);
    trade->ActionHook(kTutorialFillAction, 0.51f);
    EXPECT_EQ(CurrentStage(), 1);
    EXPECT_EQ(trade->FilterAction(kTutorialInteractionAction), 0) << "no interaction outside its stage";
}

TEST_F(TutorialTest, FieldStageCompletesAboveTheCriteria)
{
    Build({{kStageFieldWork, 0}});
    int field = 0;
    // Only a non-null handle is needed; the recorder answers from fieldProgress whatever field it
    // is given.
    m->aTutorial[0]->pGameField = reinterpret_cast<TInitialField*>(&field);
    m->StartTutorial(0);
    rec.fieldProgress = 0.5f;
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 0);
    // The bar is full at a progress of 0.5, yet the stage stays open: the limit has to be
    // exceeded, as 0.51 does.
    EXPECT_FLOAT_EQ(rec.progressValue, 1.0f);
    rec.fieldProgress = 0.51f;
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1);

    Reset();
    Build({{kStageFieldWork, 0}});
    m->aTutorial[0]->pGameField = reinterpret_cast<TInitialField*>(&field);
    m->StartTutorial(0);
    Stage(0, 0)->workType = 3;
    // With a divisor of 2, a progress of 1.0 counts as 0.5, which is not above the limit, while
    // 1.04 counts as 0.52 and completes the stage.
    Stage(0, 0)->workDivisor = 2;
    rec.fieldProgress = 1.0f;
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 0) << "work type 3 divides the progress";
    rec.fieldProgress = 1.04f;
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1);
}

TEST_F(TutorialTest, InputActionStageCountsArmedPressesAndItsControl)
{
    Build({{kStageInputActions, kStageInputActions, 0}});
    // Slots from the far end of storage serve as action keys, away from the nodes, which are
    // handed out from slot 0 up.
    TInputAction* a = reinterpret_cast<TInputAction*>(&rec.storage[60]);
    TInputAction* b = reinterpret_cast<TInputAction*>(&rec.storage[61]);
    TTutorialStage* s = Stage(0, 0);
    s->ActionStage.aInputAction[0] = a;
    s->ActionStage.aInputAction[1] = b;
    s->ActionStage.count = 2;
    m->StartTutorial(0);
    // a is held from before the stage: it counts only after a release and a new press.
    rec.down[a] = 1;
    rec.pressed[a] = 1;
    m->UpdateManager(0.016f);
    EXPECT_EQ(s->ActionStage.pressedCount, 0);
    // One update with the action up arms it. Without this step the press below would still count
    // as the one held over from before the stage.
    rec.down[a] = 0;
    rec.pressed[a] = 0;
    m->UpdateManager(0.016f);
    rec.down[a] = rec.pressed[a] = 1;
    m->UpdateManager(0.016f);
    EXPECT_EQ(s->ActionStage.pressedCount, 1);
    m->UpdateManager(0.016f);
    EXPECT_EQ(s->ActionStage.pressedCount, 1) << "an action counts once";
    // b was up during the earlier updates, so it is already armed and its first press counts. That
    // makes two of two, and the stage ends.
    rec.down[b] = rec.pressed[b] = 1;
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1);

    TTutorialStage* c = Stage(0, 1);
    c->ActionStage.action = TName("Lift");
    c->ActionStage.control = 2;
    // Both the name and the control have to match: the wrong name with the right control is
    // refused, and so is the right name with control 1.
    EXPECT_EQ(m->FilterControl(TName("Lower"), 2), 0);
    EXPECT_EQ(m->FilterControl(TName("Lift"), 1), 0);
    // A control of -1 matches on the name alone, so it ends the stage although the stage asks for
    // control 2.
    EXPECT_EQ(m->FilterControl(TName("Lift"), -1), 2);
    EXPECT_EQ(CurrentStage(), 2);
}

TEST_F(TutorialTest, LocationStageReachAndFace)
{
    Build({{kStageLocation, kStageLocation, kStageLocation, 0}});
    // Stage k's node stands at (k, 0, 0); stage 0's is moved to (10, 0, 0).
    TTutorialStage* s = Stage(0, 0);
    // The first value is 1 for reaching and 2 for facing, the second 1 for on foot and 2 for with
    // a machine. The third picks machine or implement, and the fourth is the distance to come
    // within.
    s->location = {1, 1, 0, 3.0f, TVector::cZero, TVector::cZero};
    rec.Node(s->pNode).world.SetTranslation(TVector(10, 0, 0, 1));
    Stage(0, 1)->location = {1, 2, 1, 3.0f, TVector::cZero, TVector::cZero};
    Stage(0, 2)->location = {2, 2, 0, 0.0f, TVector::cZero, TVector::cZero};
    int body = 0;
    rec.body = &body;
    m->StartTutorial(0);
    // 3.5 from the node at x = 10 is outside the distance of 3; 12.9 below is 2.9 away and inside.
    // The height of 5 would make that about 5.8 if it counted.
    rec.playerAt = TVector(13.5f, 5.0f, 0, 1);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 0);
    rec.playerAt = TVector(12.9f, 5.0f, 0, 1);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1) << "on foot the distance is horizontal";

    // Reach with a machine: it must move; reference 1 measures its implement.
    int machine = 0;
    rec.machine = &machine;
    // The machine is 49 away from the node at (1, 0, 0) and its implement 1 away, so the stage can
    // only end if the implement is measured.
    rec.machineAt = TVector(50, 0, 0, 1);
    rec.implementAt = TVector(2, 0, 0, 1);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 1) << "standing still";
    rec.velocity = TVector(0.1f, 0, 0, 0);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 2);

    // Facing with a machine: the node's forward axis.
    rec.machineForward = TVector(0.2f, 0, 0.98f, 0).GetNormalized();
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 2);
    rec.machineForward = TVector(0, 0, 1, 0);
    m->UpdateManager(0.016f);
    EXPECT_EQ(CurrentStage(), 3);
}

TEST_F(TutorialTest, StageStartCreatesMachinesItemsAndFlares)
{
    Build({{0, kStageLocation, 0}});
    TTutorial* t = m->aTutorial[0];
    TTutorialStage* s = Stage(0, 0);
    // The children lie at x = 0, 10 and 20, all at height 7, so the results show which child was
    // used and that its height was replaced.
    for (int i = 0; i < 3; ++i)
        rec.Node(s->pNode).children.push_back(rec.NewNode(TVector(float(i) * 10, 7, 0, 1)));
    int item = 0, itemClass = 0;
    rec.shopItems[TName("tractor").value] = &item;
    s->machineCount = 1;
    s->machines[0] = TName("tractor");
    // Entry 2 belongs to child 2, so the item has to appear at x = 20 even though entries 0 and 1
    // are not set.
    s->aTradeItemClass[2] = &itemClass;
    s->flags = kStageRemoveMachines;
    t->aNodeFlare[0] = rec.NewNode(TVector::cZero);
    t->aNodeFlare[1] = rec.NewNode(TVector::cZero);
    s->flare = 1;
    // Heights are taken from the ground, not from the child: the machine stands at 1, its marked
    // point 2.5 higher at 3.5, and the item starts 2 higher at 3.
    rec.ground = 1.0f;
    m->StartTutorial(0);
    ASSERT_EQ(rec.created.size(), 1u);
    EXPECT_FLOAT_EQ(rec.created[0].GetTranslation().y, 1.0f);
    EXPECT_FLOAT_EQ(t->machinePoint.y, 3.5f);
    ASSERT_EQ(rec.items.size(), 1u) << "the item class of the child's own position";
    EXPECT_FLOAT_EQ(rec.items[0].GetTranslation().x, 20.0f);
    EXPECT_FLOAT_EQ(rec.items[0].GetTranslation().y, 3.0f);
    EXPECT_EQ(rec.Node(t->aNodeFlare[0]).visible, 1);
    // Only machines are counted; the trade item is not part of createdCount.
    EXPECT_EQ(m->createdCount, 1);

    Stage(0, 1)->location.subKind = 3;
    m->OnNext();
    m->RenderManager();
    m->RenderManager();
    EXPECT_EQ(rec.Count("clear grass"), 1) << "the grass is cleared once";
    m->OnNext();
    EXPECT_EQ(CurrentStage(), 1) << "the button does not end a location stage";
    // Advances the tutorial directly, past the rule that the button cannot end a location stage,
    // to see the flares go out when the stage changes.
    m->current->NextStage(0);
    EXPECT_EQ(rec.Node(t->aNodeFlare[0]).visible, 0);
    EXPECT_EQ(rec.Node(t->aNodeFlare[1]).visible, 0);

    Reset();
    Build({{0, 0}});
    rec.Node(Stage(0, 0)->pNode).children.push_back(rec.NewNode(TVector::cZero));
    Stage(0, 0)->machineCount = 1;
    Stage(0, 0)->machines[0] = TName("plough");
    // This node is there to show how far the start gets: the unknown machine stops it before
    // ShowNode is reached, so visible keeps its -1.
    Stage(0, 0)->pShowNode = rec.NewNode(TVector::cZero);
    TLogCapture log;
    m->StartTutorial(0);
    EXPECT_TRUE(log.Contains("TTutorialStage::Initialize(): error: 'plough': undefined machine shop item"));
    EXPECT_EQ(rec.Node(Stage(0, 0)->pShowNode).visible, -1) << "the rest of the start is left undone";
}

TEST_F(TutorialTest, StageEndWithRemovalBlinksAndCleanupResetsEverything)
{
    Build({{0, kStageWait, 0, 0}});
    TTutorialStage* wait = Stage(0, 1);
    wait->flags = kStageRemoveMachines;
    wait->pShowNode = rec.NewNode(TVector::cZero);
    int field = 0;
    m->aTutorial[0]->pGameField = reinterpret_cast<TInitialField*>(&field);
    m->StartTutorial(0);
    // Pretends that two machines were created, so their removal can be counted without setting up
    // shop items.
    m->createdCount = 2;
    m->OnNext();
    EXPECT_EQ(rec.Node(wait->pShowNode).visible, 1);
    rec.now = 1.0f;
    m->UpdateManager(0.0f);
    EXPECT_EQ(CurrentStage(), 2);
    EXPECT_EQ(rec.Count("remove machine"), 2);
    EXPECT_TRUE(rec.Has("step 2/4"));
    // The loop below would pass no frames if the blink had not begun, so the test stops here in
    // that case.
    ASSERT_TRUE(m->flags & kTutorialBlinking);

    // Four half periods of 0.5 s, then the blink stops.
    int frames = 0;
    // The blink follows the frame time, as now stays at 1.0. Each half period takes 0.5 / 0.05 =
    // 10 frames, four take 40, and the tolerance of 2 absorbs float rounding. The limit of 1000
    // keeps a blink that never stops from hanging the test.
    while ((m->flags & kTutorialBlinking) && frames < 1000)
    {
        m->UpdateManager(0.05f);
        ++frames;
    }
    EXPECT_NEAR(frames, 40, 2);

    m->CreateTutorialField();
    EXPECT_TRUE(rec.Has("create field"));
    m->Cleanup();
    EXPECT_EQ(m->current, nullptr);
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(m->aTutorial[0]->currentStageIndex, -1);
    EXPECT_EQ(rec.Node(wait->pShowNode).visible, 0);
    EXPECT_EQ(wait->active, 0);
    EXPECT_TRUE(rec.Has("delete field"));
    // Hiding the window is the last step of the clean-up, after the field has been deleted.
    EXPECT_EQ(rec.calls.back(), "frame 0");
    EXPECT_EQ(m->FilterAction(kTutorialWalkAction, 0, 0.0f), 1) << "no tutorial: everything is allowed";
}

TEST_F(TutorialTest, LoadedCountsAreClampedAndLogged)
{
    Build({{0}});
    // All three counts are set above their limits of 48, 9 and 4, and each one that is cut down
    // gets its own log entry.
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

    // The pointer is kept whole on the screen, so its largest x is 1000 - 40 = 960. With a depth
    // of 2 the y of 100 is left as it is.
    ASSERT_TRUE(__PlaceScreenPointer({1500, 100, 2.0f, false}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(x, 960);
    EXPECT_FLOAT_EQ(y, 100);

    // The middle is at y = 300, so from 0 the pointer moves 300 * (1 - 0.25) = 225.
    ASSERT_TRUE(__PlaceScreenPointer({1500, 0, 0.25f, false}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(y, 225) << "depth 0.25 moves y three quarters of the way to the middle";

    // Behind the camera the sides are swapped and y goes straight to the middle; the depth of 0.5
    // would otherwise have given 200. A target left of the centre, at 300, goes to the right edge
    // below.
    ASSERT_TRUE(__PlaceScreenPointer({700, 100, 0.5f, true}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(x, 0) << "behind the camera, right of the centre: the left edge";
    EXPECT_FLOAT_EQ(y, 300);
    ASSERT_TRUE(__PlaceScreenPointer({300, 100, 0.5f, true}, W, H, w, h, &x, &y, &angle));
    EXPECT_FLOAT_EQ(x, 960);

    // At x = 480 the 40 wide pointer is centred on the screen's middle of 500, so the direction
    // towards the top is exactly vertical.
    ASSERT_TRUE(__PlaceScreenPointer({480, -50, 2.0f, false}, W, H, w, h, &x, &y, &angle));
    EXPECT_NEAR(angle, 0.0f, 0.01f) << "a pointer at the top points up";
}

TEST_F(TutorialTest, ProfileKeepsTheProgressBitsAndTheGameFrameAsksTheManager)
{
    __InstallTutorialSeams();
    m->progress = 0x5;
    EXPECT_EQ(__GameSystems().GetTutorialProgress(), 0x5u);
    // The setter replaces the whole mask: 0x5 becomes 0x2, not 0x7.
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
    __InstallTutorialSeams();
    Build({{kStageInputActions, 0}});
    Stage(0, 0)->ActionStage.action = TName("Lift");
    Stage(0, 0)->ActionStage.control = 1;
    // Started at values the stage does not have, so the checks below prove that the call filled
    // them in.
    int kind = -1, control = -1;
    TName action;
    EXPECT_EQ(GetMachineHudServices()->GetOpenTutorialStage(&kind, &action, &control), 0) << "no tutorial runs";
    m->StartTutorial(0);
    ASSERT_EQ(GetMachineHudServices()->GetOpenTutorialStage(&kind, &action, &control), 1);
    EXPECT_EQ(kind, int(kStageInputActions));
    EXPECT_EQ(action, TName("Lift"));
    EXPECT_EQ(control, 1);
    EXPECT_EQ(m->FilterControl(TName("Lift"), 1), 2) << "the taught control advances the stage";
    EXPECT_EQ(CurrentStage(), 1);
    // The tutorial is still current at this point; its last stage having begun is enough for the
    // buttons to stop following it.
    EXPECT_EQ(GetMachineHudServices()->GetOpenTutorialStage(&kind, &action, &control), 0) << "the last stage completes it";
    m->Cleanup();
    EXPECT_EQ(GetMachineHudServices()->GetOpenTutorialStage(&kind, &action, &control), 0);
}
