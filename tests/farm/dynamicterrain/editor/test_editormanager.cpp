// The editor manager: switching on and off with the spectator camera, the console variables, wheel
// steps and drags of the brush values, camera dolly limits, and strokes from the input.
#include <map>
#include <set>
#include <string>

#include "engine/console/recording_canvas.h"
#include "engine/system/log_capture.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/editor/editor_fixture.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/editor/link_tool.h"
#include "directx/render/dxcamera.h"
#include "engine/render/prop.h"

namespace
{
// Input played by the test. A name in held lasts until the test changes it, while down and up are
// the edges of one frame and stay set until NextFrame clears them. Calling InputFrame again
// without NextFrame therefore counts as a fresh click, which several tests use to click
// repeatedly.
struct TFakeInput : TEditorInput
{
    bool IsHeld(const char* name) override { return held.count(name) > 0; }
    bool WentDown(const char* name) override { return down.count(name) > 0; }
    bool WentUp(const char* name) override { return up.count(name) > 0; }
    bool PickTerrain(TVector* hit) override
    {
        // Without a hit the caller's point stays as it was; the return value tells whether it may
        // be read.
        if (hasHit)
            *hit = point;
        return hasHit;
    }
    float PointerX() override { return x; }
    // Recorded instead of moving x, so a test can check where a drag puts the pointer back while x
    // keeps the value the test gave it.
    void SetPointerX(float value) override { restored.push_back(value); }
    void NextFrame()
    {
        down.clear();
        up.clear();
    }
    std::set<std::string> held, down, up;
    bool hasHit = false;
    TVector point;
    float x = 0.0f;
    std::vector<float> restored;
};

}  // namespace

// The tests work on the global editor manager, which outlives each of them, so SetUp keeps its
// brush values and the cameras, and TearDown puts them back. The tool settings in the context are
// not kept: a test that changes them resets them itself.
class EditorManagerTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        editor = gDynamicTerrainEditorManager;
        cameraCount = gDxCameraManager->cameras.GetCount();
        savedCamera = gCameraManager->GetCamera();
        savedRenderCamera = gCameraManager->GetRenderCamera();
        saved = editor->GetBrush();
        // A skip left pending by an earlier OnDeviceActivate would swallow the first InputFrame of
        // the next test.
        editor->skipNextInput = 0;
    }
    void TearDown() override
    {
        // Written directly instead of through Activate(0), so that no camera is switched here; the
        // kept cameras are set below.
        editor->active = 0;
        editor->GetLink().StopLink();
        editor->previousCamera = nullptr;
        editor->GetContext().brush = saved;
        editor->GetUndoQueue().Clear();
        // The kept cameras go back in before the list is cut, so the camera manager does not go on
        // using a camera the test made.
        gCameraManager->SetCamera(savedCamera);
        gCameraManager->SetRenderCamera(savedRenderCamera);
        gDxCameraManager->cameras.SetCount(cameraCount);
        EditorTest::TearDown();
    }
    // Goes through the command manager as a typed line would: Set("editor.activate 1") executes
    // "set editor.activate 1".
    void Set(const char* line) { gCommandManager->ExecuteLine((std::string("set ") + line).c_str()); }
    // A camera of the camera manager on a node of the name.
    static TCamera* Camera(const char* name) { return gDxCameraManager->__CreateCamera(gNodeManager->CreateNode(TName(name))); }

    TDynamicTerrainEditorManager* editor = nullptr;
    int cameraCount = 0;
    TCamera* savedCamera = nullptr;
    TCamera* savedRenderCamera = nullptr;
    TEditorBrushValues saved;
};

// A failed activation must leave the flag at 0 and log the reason. A second activation while
// active must not take the spectator camera for the game's, or switching off would stay on the
// spectator.
TEST_F(EditorManagerTest, ActivationTakesTheSpectatorCameraAndGivesTheGamesBack)
{
    TLogCapture log;
    TCamera* game = Camera("game");
    gCameraManager->SetCamera(game);
    Set("editor.activate 1");
    EXPECT_EQ(editor->active, 0);
    EXPECT_TRUE(log.Contains("TDynamicTerrainEditorManager::Activate(): error: unable to find 'spectator' camera"));
    // Made only now, so that the attempt above had no camera of this name to find.
    TCamera* spectator = Camera("spectator");
    Set("editor.activate 1");
    EXPECT_EQ(editor->active, 1);
    EXPECT_EQ(gCameraManager->GetCamera(), spectator);
    EXPECT_EQ(gCameraManager->GetRenderCamera(), spectator);
    Set("editor.activate 1");  // again: the game's camera is still the one to go back to
    Set("editor.activate 0");
    EXPECT_EQ(editor->active, 0);
    EXPECT_EQ(gCameraManager->GetCamera(), game);
}

// With no previous camera remembered, Activate(0) has nothing to go back to and must leave both
// the camera and the render camera alone, even though a spectator camera exists.
TEST_F(EditorManagerTest, SwitchingOffBeforeEverSwitchedOnOnlyClearsTheFlag)
{
    Camera("spectator");
    TCamera* game = Camera("game");
    gCameraManager->SetCamera(game);
    gCameraManager->SetRenderCamera(game);
    editor->Activate(0);
    EXPECT_EQ(editor->active, 0);
    EXPECT_EQ(gCameraManager->GetCamera(), game);
    EXPECT_EQ(gCameraManager->GetRenderCamera(), game);
}

TEST_F(EditorManagerTest, VariablesSetTheBrushValues)
{
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 10.0f);  // the constructed value until a change
    // Of the four floats the first is the inner size and the second the outer; the test looks at
    // no effect of the last two.
    Set("editor.tool.brushsize 2 4 0 1");
    EXPECT_FLOAT_EQ(editor->GetBrush().inner, 2.0f);
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 4.0f);
    // A value of another type than four floats gives 0, 0.
    gCommandManager->FindVariable(TName("editor.tool.brushsize"))->SetFloat(3.5f);
    // The single float is not taken as a size: 3.5 shows up in neither value.
    EXPECT_FLOAT_EQ(editor->GetBrush().inner, 0.0f);
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 0.0f);
    Set("editor.tool.power 2.5");
    Set("editor.stamp.spacing 3");
    Set("editor.tool.maxdisplacement 0.25");
    EXPECT_FLOAT_EQ(editor->GetBrush().power, 2.5f);
    EXPECT_FLOAT_EQ(editor->GetBrush().spacing, 3.0f);
    EXPECT_FLOAT_EQ(editor->GetBrush().maxDisplacement, 0.25f);
    Set("editor.undo.enable 0");
    EXPECT_EQ(editor->GetUndoQueue().enabled, 0);
    Set("editor.undo.enable 1");
    for (const char* name : {"editor.undo", "editor.redo", "editor.undo.clear"})
        EXPECT_NE(gCommandManager->FindCommand(TName(name)), nullptr) << name;
}

// The step grows with the value: 0.01, then 0.1 from 0.1 on, 0.5 from 10 on and 5 from 100 on. A
// value exactly on a limit takes the smaller step upwards and the larger one downwards, so 10 goes
// up to 10.1 but down to 9.5, and a step up followed by one down need not return to the start: 10,
// 10.1, 9.6. Going down stops at 0, as 0.005 shows.
TEST_F(EditorManagerTest, WheelStepsAndDollyLimits)
{
    struct
    {
        float from, up, down;
    } steps[] = {
        {0.1f, 0.11f, 0.0f}, {0.11f, 0.21f, 0.01f}, {10.0f, 10.1f, 9.5f}, {10.1f, 10.6f, 9.6f},
        {0.05f, 0.06f, 0.04f}, {0.005f, 0.015f, 0.0f}, {100.0f, 100.5f, 95.0f}, {200.0f, 205.0f, 195.0f},
    };
    for (const auto& s : steps)
    {
        EXPECT_NEAR(TDynamicTerrainEditorManager::StepUp(s.from), s.up, 1e-5f) << s.from;
        EXPECT_NEAR(TDynamicTerrainEditorManager::StepDown(s.from), s.down, 1e-5f) << s.from;
    }
    // The distance is held between 1 and 1000: a large move in from 1.01 ends at 1, and one out
    // from 999 ends at 1000.
    EXPECT_EQ(TDynamicTerrainEditorManager::Dolly(1.01f, -100.0f), 1.0f);
    EXPECT_EQ(TDynamicTerrainEditorManager::Dolly(999.0f, 100.0f), 1000.0f);
    EXPECT_FLOAT_EQ(TDynamicTerrainEditorManager::Dolly(100.0f, -1.0f), 95.0f);
    EXPECT_FLOAT_EQ(TDynamicTerrainEditorManager::Dolly(100.0f, 0.0f), 100.0f);
}

// Keeps the rule that the inner size does not exceed the outer. Whichever of the two the wheel
// changes, the other follows when the rule would break.
TEST_F(EditorManagerTest, WheelChangesSizesUnlessNavigatingAndPowerWithCtrl)
{
    TFakeInput input;
    editor->GetContext().brush.inner = 5.0f;
    editor->GetContext().brush.outer = 5.0f;
    // The plain wheel works the outer size: 5.0 less a step of 0.1 is 4.9, which is below the
    // inner 5.0.
    input.down = {"zoomout"};
    editor->InputFrame(&input);
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 4.9f);
    EXPECT_FLOAT_EQ(editor->GetBrush().inner, 4.9f);  // pulled down with it
    // With "LShift" the wheel works the inner size instead: 4.9 plus 0.1 is 5.0, now above the
    // outer 4.9.
    input.held = {"LShift"};
    input.down = {"zoomin"};
    editor->InputFrame(&input);
    EXPECT_FLOAT_EQ(editor->GetBrush().inner, 5.0f);
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 5.0f);  // pushed up with it
    // Navigating ("LAlt" with a button) blocks the sizes, not the power.
    input.held = {"LAlt", "mbRightButton"};
    editor->InputFrame(&input);
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 5.0f);
    // "LCtrl" sends the same wheel step to the power, which goes from 1.0 to 1.1 although the
    // navigation keys are still held.
    input.held = {"LAlt", "mbRightButton", "LCtrl"};
    editor->InputFrame(&input);
    EXPECT_FLOAT_EQ(editor->GetBrush().power, 1.1f);
}

TEST_F(EditorManagerTest, DragsSetSizesAndPowerFromThePointer)
{
    TFakeInput input;
    editor->GetContext().brush.inner = 5.0f;
    editor->GetContext().brush.outer = 10.0f;
    // The drag starts in the frame where the button goes down with "B" held; the pointer's place
    // in that frame, 100, is its origin.
    input.held = {"B", "mbMiddleButton"};
    input.down = {"mbMiddleButton"};
    input.x = 100.0f;
    editor->InputFrame(&input);
    input.NextFrame();
    // 200 units to the right give 10 m, so a unit is 0.05 m. The outer size goes from 10 to 20,
    // and the inner one, half of it at the start, to 10.
    input.x = 300.0f;  // +10 m
    editor->InputFrame(&input);
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 20.0f);
    EXPECT_FLOAT_EQ(editor->GetBrush().inner, 10.0f);  // the ratio kept
    // 1100 units left of the origin would be 55 m less than the starting 10 m; the size stops at
    // 0.01 instead of going negative.
    input.x = -1000.0f;
    editor->InputFrame(&input);
    EXPECT_FLOAT_EQ(editor->GetBrush().outer, 0.01f);
    input.held = {"B"};
    input.up = {"mbMiddleButton"};
    editor->InputFrame(&input);
    // Releasing the button puts the pointer back where the drag began, and does so once.
    ASSERT_EQ(input.restored.size(), 1u);
    EXPECT_EQ(input.restored[0], 100.0f);
    // "M" drags the power, never below 0.
    input.NextFrame();
    input.held = {"M", "mbMiddleButton"};
    input.down = {"mbMiddleButton"};
    input.x = 0.0f;
    editor->InputFrame(&input);
    input.NextFrame();
    input.x = -100.0f;
    editor->InputFrame(&input);
    EXPECT_EQ(editor->GetBrush().power, 0.0f);
}

// The window brought back without a click (from the keyboard, or while the editor was off): the skip
// covers the one frame after it, and the first stroke made later raises the ground.
TEST_F(EditorManagerTest, AWindowBroughtBackWithoutAClickSwallowsNoLaterStroke)
{
    TDynamicTerrain* t = MakeTerrain();
    TFakeInput input;
    input.hasHit = true;
    input.point = At(t, 64, 64);
    const float base = HeightAt(t, 64, 64);
    editor->OnDeviceActivate();
    // The first of these frames uses up the skip; the other two show that it does not linger until
    // the click.
    for (int frame = 0; frame < 3; ++frame)
    {
        editor->InputFrame(&input);
        input.NextFrame();
    }
    input.held = {"mbLeftButton"};
    input.down = {"mbLeftButton"};
    editor->InputFrame(&input);
    EXPECT_NEAR(HeightAt(t, 64, 64) - base, 1.0f, 0.003f);
}

TEST_F(EditorManagerTest, ClicksRaiseOncePerStrokeAndReleaseClosesTheStep)
{
    TDynamicTerrain* t = MakeTerrain();
    TEditorUndoQueue& undo = editor->GetUndoQueue();
    TFakeInput input;
    input.hasHit = true;
    input.point = At(t, 64, 64);
    const float base = HeightAt(t, 64, 64);
    // The frame after the window came back does no brush work.
    editor->OnDeviceActivate();
    input.held = {"mbLeftButton"};
    input.down = {"mbLeftButton"};
    editor->InputFrame(&input);
    EXPECT_EQ(HeightAt(t, 64, 64), base);
    // The input is unchanged and NextFrame was not called, so the button still counts as just
    // pressed. The skip is used up, and this time the click stamps.
    editor->InputFrame(&input);
    EXPECT_NEAR(HeightAt(t, 64, 64) - base, 1.0f, 0.003f);
    // Held without moving past the spacing: no stamp; moved: a stamp, still the same step.
    input.NextFrame();
    input.point = At(t, 65, 64);
    editor->InputFrame(&input);
    // The second stamp overlaps the first, yet the height stays at +1.0: stamps of one step
    // measure from the values kept when the step began, so they do not add up.
    EXPECT_NEAR(HeightAt(t, 64, 64) - base, 1.0f, 0.003f);
    EXPECT_EQ(undo.GetStepCount(), 1);
    input.held.clear();
    input.up = {"mbLeftButton"};
    editor->InputFrame(&input);
    // No step is open after the release, so the next stroke starts one of its own, and a single
    // undo takes back both stamps of this one.
    EXPECT_EQ(undo.GetCurrent(), nullptr);
    gCommandManager->ExecuteLine("editor.undo");
    EXPECT_EQ(HeightAt(t, 64, 64), base);
    // Navigating strokes nothing.
    input.NextFrame();
    input.held = {"LAlt", "mbLeftButton"};
    input.down = {"mbLeftButton"};
    editor->InputFrame(&input);
    EXPECT_EQ(HeightAt(t, 64, 64), base);
}

// An inactive editor must not switch the terrain's brush on; once active, UpdateManager copies the
// position and the sizes over.
TEST_F(EditorManagerTest, UpdateHandsTheBrushToTheTerrainWhileActive)
{
    editor->brushPosition = TVector(1, 2, 3, 1);
    editor->UpdateManager(0.1f);
    EXPECT_EQ(manager->brushActive, 0);
    editor->active = 1;
    editor->UpdateManager(0.1f);
    EXPECT_EQ(manager->brushActive, 1);
    EXPECT_EQ(manager->brushPosition.z, 3.0f);
    EXPECT_EQ(manager->brushOuter, editor->GetBrush().outer);
    EXPECT_EQ(manager->brushFactor[1], 1.0f);
    // The test set the editor active by hand, so it also takes the terrain's brush flag back by
    // hand.
    manager->brushActive = 0;
}

namespace
{
// The prop manager's props on the editor's own nodes, without a data pool, and a pool "barn".
struct TEditorProps
{
    // Creates the pool "barn" and the given number of free props; a prop without a data pool
    // counts as free. The editor gathers its props in OnClusterLoad, so that call has to follow
    // this one.
    void Make(int count)
    {
        savedProps = gPropManager->props.GetCount();
        barn = gPropManager->CreatePool(TName("barn"));
        for (int i = 0; i < count; ++i)
            props.push_back(gPropManager->CreateProp(nullptr, gNodeManager->CreateNode(TName("$editorpropnode"))));
    }
    void Drop()
    {
        // Cuts the list back to the props that were there before Make. The editor still holds its
        // own list of them, so the tests call OnClusterLoad after the last Drop.
        gPropManager->props.SetCount(savedProps);
        props.clear();
    }
    // Whether a prop stands with the pool at the place.
    static bool Placed(TProp* prop, const TVector& at)
    {
        // The height is left out of the comparison; only x, z, the pool and the visibility count.
        const TVector p = prop->pNode->GetWorldMatrix().GetTranslation();
        return prop->pPropDataPool && prop->pNode->IsVisible() && p.x == at.x && p.z == at.z;
    }
    int savedProps = 0;
    TPropDataPool* barn = nullptr;
    std::vector<TProp*> props;
};
}  // namespace

TEST_F(EditorManagerTest, EditorPropsAreTakenAndFreedAfterTheClusterLoad)
{
    TEditorProps props;
    props.Make(2);
    editor->OnClusterLoad();
    // An unknown pool name gives null and uses up no prop: the next call still gets the first one.
    EXPECT_EQ(editor->AddPropNode(TVector(1, 2, 3, 1), "nothing"), nullptr);
    TProp* first = editor->AddPropNode(TVector(1, 2, 3, 1), "barn");
    EXPECT_EQ(first, props.props[0]);
    EXPECT_TRUE(TEditorProps::Placed(first, TVector(1, 2, 3, 1)));
    EXPECT_EQ(editor->AddPropNode(TVector(4, 5, 6, 1), "barn"), props.props[1]);
    EXPECT_EQ(editor->AddPropNode(TVector(4, 5, 6, 1), "barn"), nullptr);  // all taken
    // Removing a prop that is not in the editor's list must change nothing, neither that prop nor
    // the ones in use.
    TProp other;
    editor->RemovePropNode(&other);  // not an editor prop
    editor->RemovePropNode(first);
    EXPECT_EQ(first->pPropDataPool, nullptr);
    EXPECT_FALSE(first->pNode->IsVisible());
    // The second prop is still taken, so the one just freed is handed out again.
    EXPECT_EQ(editor->AddPropNode(TVector(7, 8, 9, 1), "barn"), first);
    // A terrain stroke puts the props in use back onto the ground.
    TDynamicTerrain* t = MakeTerrain();
    TFakeInput input;
    input.hasHit = true;
    input.point = At(t, 64, 64);
    input.held = {"mbLeftButton"};
    input.down = {"mbLeftButton"};
    // Default tool settings, so that the click works the terrain and places no prop or plant.
    editor->GetContext().tool = {};
    editor->InputFrame(&input);
    TTerrainSurface ground;
    // The prop was placed at height 8. Its height after the stroke has to equal the ground's at
    // the same x and z, asked for here independently.
    ASSERT_EQ(manager->GetHeightAt(TVector(7, 0, 9, 1), &ground, 0, 0, 0), 1);
    EXPECT_EQ(first->pNode->GetWorldMatrix().GetTranslation().y, ground.height);
    // Past 4,096 editor props the rest are logged and left alone.
    TLogCapture log;
    props.Drop();
    // Three more than the limit, so the editor keeps exactly the limit and names the 3 left over
    // in the log.
    props.Make(kEditorMaxProps + 3);
    editor->OnClusterLoad();
    EXPECT_EQ(editor->GetEditorProps().size(), size_t(kEditorMaxProps));
    EXPECT_TRUE(log.Contains("the last 3 are not used"));
    props.Drop();
    editor->OnClusterLoad();
}

TEST_F(EditorManagerTest, VegetationIsPlantedPerCellErasedAndUndone)
{
    TDynamicTerrain* t = MakeTerrain();
    t->nameList[0].Add(TName("oak"));
    t->nameList[0].Add(TName("fern"));
    t->nameList[1].Add(TName("reed"));
    TEditorVegetationTool& tool = editor->GetVegetationTool();
    // A new tool starts with empty cells; plants counted by an earlier test could otherwise fill
    // the cell used here.
    tool = TEditorVegetationTool();
    TEditorBrushContext& c = editor->GetContext();
    c.tool = {};
    c.tool.mode = kEditorModeVegetation;
    c.tool.kindMask = 0;  // no bit: kind bit 0
    // Equal lower and upper limits leave no spread in scale or brightness, so the plants come out
    // the same in each run.
    c.tool.scaleMin = c.tool.scaleMax = 1.0f;
    c.tool.brightnessMin = c.tool.brightnessMax = 1.0f;
    c.tool.power = 1.0f;
    c.tool.spacing = 0.1f;
    c.brush.outer = 0.5f;  // everything in one 2 m cell; one instance per stamp
    TFakeInput input;
    input.hasHit = true;
    // Two samples, at 4 per metre, are 0.5 m in from sample 64, which keeps the small brush off
    // the cell's edge.
    input.point = At(t, 64 + 2, 64 + 2);
    input.held = {"mbLeftButton"};
    input.down = {"mbLeftButton"};
    editor->InputFrame(&input);
    ASSERT_EQ(VegetationPlants().size(), 1u);
    EXPECT_EQ(VegetationPlants()[0].kind, 4);  // "oak", map A
    EXPECT_EQ(VegetationPlants()[0].colour, 0xFF000000u);
    // A single-per-cell kind: the second click in the cell is refused.
    editor->InputFrame(&input);
    EXPECT_EQ(VegetationPlants().size(), 1u);
    // Counted kinds from the second list ("reed" has no vegetation kind: -1, skipped; bit 1 is not
    // listed and counts as kind 0): 21 per cell, the single one counted with them.
    c.tool.listSelector = 1;
    c.tool.kindMask = 1;
    editor->InputFrame(&input);
    EXPECT_EQ(VegetationPlants().size(), 1u);
    c.tool.kindMask = 2;
    // More clicks than the cell has room for: with the single plant already there, 20 of the 25
    // succeed and the last 5 are refused.
    for (int i = 0; i < 25; ++i)
        editor->InputFrame(&input);
    EXPECT_EQ(VegetationPlants().size(), 21u);
    // Undoing the vegetation step takes the planted ones away and frees their cell.
    input.NextFrame();
    input.held.clear();
    input.up = {"mbLeftButton"};
    editor->InputFrame(&input);
    // The button was held through all the clicks above, so they form one step and a single undo
    // removes all 21 plants. The release frame before it is needed to close that step.
    editor->GetUndoQueue().Undo();
    EXPECT_EQ(VegetationPlants().size(), 0u);
    input.NextFrame();
    input.held = {"mbLeftButton"};
    input.down = {"mbLeftButton"};
    editor->InputFrame(&input);
    // If the undo had removed the plants but left the cell's count at 21, this click would be
    // refused.
    EXPECT_EQ(VegetationPlants().size(), 1u);
    // "LCtrl" erases what lies within the inner size.
    c.tool.inner = 4.0f;
    c.tool.outer = 8.0f;
    // "mbLeftButton" is still in down, so this frame counts as a new click, now an erasing one.
    input.held = {"mbLeftButton", "LCtrl"};
    editor->InputFrame(&input);
    EXPECT_EQ(VegetationPlants().size(), 0u);
}

TEST_F(EditorManagerTest, PropModePlacesThePoolOfTheIndexButNotTheLast)
{
    // The fixture has already made the pools "oak" and "fern"; without this they would take the
    // indices 0 and 1.
    gPropManager->pools.SetCount(0);  // the pools "barn" and "last" only
    TEditorProps props;
    props.Make(2);
    // Made after "barn", so the indices are 0 for "barn" and 1 for "last".
    gPropManager->CreatePool(TName("last"));
    editor->OnClusterLoad();
    editor->GetContext().tool = {};
    editor->GetContext().tool.mode = kEditorModeProp;
    TFakeInput input;
    input.hasHit = true;
    input.point = TVector(5, 0, 5, 1);
    input.held = {"mbLeftButton"};
    input.down = {"mbLeftButton"};
    const auto taken = [&] {
        int n = 0;
        for (TProp* prop : props.props)
            n += prop->pPropDataPool != nullptr;
        return n;
    };
    // 1 is the last pool, -1 and 2 lie outside the list. Each pass is a fresh click, and none may
    // use up a prop.
    for (int pool : {1, -1, 2})
    {
        editor->GetContext().tool.propPool = pool;
        editor->InputFrame(&input);
    }
    EXPECT_EQ(taken(), 0);
    editor->GetContext().tool.propPool = 0;
    editor->InputFrame(&input);
    EXPECT_EQ(taken(), 1);
    EXPECT_EQ(props.props[0]->pPropDataPool, props.barn);
    input.NextFrame();  // held: no further prop
    editor->InputFrame(&input);
    EXPECT_EQ(taken(), 1);
    props.Drop();
    editor->OnClusterLoad();
    // The fixture's TearDown restores the brush values but not the tool settings, so prop mode
    // would carry over into later tests.
    editor->GetContext().tool = {};
}

// Navigate is called directly with a node of the test, so neither an active editor nor a spectator
// camera is needed.
TEST_F(EditorManagerTest, FLooksAtTheBrushFromWhereTheCameraStands)
{
    TNode* node = gNodeManager->CreateNode(TName("editor.test.camera"));
    TMatrix at = TMatrix::cIdentity;
    at.SetTranslation(TVector(0, 10, 0, 1));
    node->SetWorldMatrix(at, gNodeForceUpdate);
    editor->brushPosition = TVector(10, 0, 0, 1);
    TFakeInput input;
    input.down = {"F"};
    editor->Navigate(&input, node);
    EXPECT_EQ(editor->orbitTarget.x, 10.0f);
    // From (0, 10, 0) to (10, 0, 0) the way is 10 along x and 10 down. That is 45 degrees below
    // the horizon, and a yaw of 90 because yaw 0 looks along z.
    EXPECT_NEAR(editor->pitch, -45.0f, 1e-3f);
    EXPECT_NEAR(editor->yaw, 90.0f, 1e-3f);
    // The camera's forward axis points at the brush; it stays where it stood.
    const TMatrix& w = node->GetWorldMatrix();
    EXPECT_NEAR(w.GetRow(2).x, 0.7071f, 1e-3f);
    EXPECT_NEAR(w.GetRow(2).y, -0.7071f, 1e-3f);
    EXPECT_NEAR(w.GetTranslation().y, 10.0f, 1e-5f);
}

TEST_F(EditorManagerTest, TheDisplayShowsTheBrushAndItsPowerWhileActive)
{
    TRecordingCanvas canvas;
    TOverlayCanvas* savedCanvas = gOverlayCanvas;
    gOverlayCanvas = &canvas;
    editor->brushPosition = TVector(12.345f, 3.5f, -7.0f, 1);
    editor->GetContext().brush.power = 2.0f;
    // While inactive the editor draws nothing, not even a flush.
    editor->RenderManager();
    EXPECT_TRUE(canvas.calls.empty());
    editor->active = 1;
    editor->RenderManager();
    // Put back before the first ASSERT: a failing ASSERT leaves the test at once, and the global
    // would be left pointing at the local canvas.
    gOverlayCanvas = savedCanvas;
    ASSERT_EQ(canvas.Find("text", "brush position X 12.35m Z -7.00m - height 3.50m").size(), 1u);
    EXPECT_EQ(canvas.Find("text", "brush position X 12.35m Z -7.00m - height 3.50m")[0].y, 10.0f);
    const auto needle = canvas.OfKind("line3d");
    ASSERT_EQ(needle.size(), 1u);
    EXPECT_EQ(needle[0].y, 3.5f);
    // The needle stands on the brush position and is as long as the power: 3.5 + 2.0 = 5.5.
    EXPECT_EQ(needle[0].y1, 5.5f);
    EXPECT_EQ(needle[0].color[0], 1.0f);
    EXPECT_EQ(canvas.OfKind("flush").size(), 1u);
    EXPECT_EQ(canvas.OfKind("text").size(), 2u);
}

TEST_F(EditorManagerTest, CommandsFromTheToolRunInOrderAndOthersAreRefused)
{
    TTestTool tool;
    TEditorCommunicationThread& link = editor->GetLink();
    link.port = tool.port;
    // Shortens the link's pauses to a hundredth, so the test does not wait them out.
    link.pauseFactor = 0.01f;
    ASSERT_EQ(link.WriteToken(), 0);
    TDynamicTerrain* t = MakeTerrain();
    const float base = HeightAt(t, 64, 64);
    t->Brush(At(t, 64, 64), 4, 4, 1, 1, 0, 0, 0);
    // Closes the stroke as a step of its own, which the tool's undo can then take back.
    editor->GetUndoQueue().EndStep();
    TStep step;
    // "quit" stands between allowed commands to show that a refusal does not stop the ones after
    // it.
    step.commands = {"editor.undo", "quit", "editor.redo", "editor.undo"};
    step.block.outer = 10.0f;
    step.block.inner = 5.0f;
    step.block.power = 1.0f;
    step.block.spacing = 0.1f;
    step.block.maxDisplacement = 1.0f;
    // Nothing for the tool to learn first: the brush values equal the (empty) block.
    {
        TCriticalSectionLock guard(&editor->linkLock);
        // Any difference from the block would make the link send [1][block] before the status
        // step. AnswerStep expects a 2 as its first byte and would return without answering, so no
        // command would arrive.
        editor->GetContext().brush = TEditorBrushValues{0, 0, 0, 0, 0};
        link.CompareBrush();
    }
    const uint32_t token = link.token;
    tool.Serve([&](int fd) {
        Write(fd, &token, 4);
        // The four lists have to be read off the socket first; otherwise AnswerStep would take
        // their bytes for the status step.
        for (int k = 0; k < 4; ++k)
            ReadList(fd);
        AnswerStep(fd, &step);
    });
    link.Turn();
    // Joins the tool's thread, which writes step.acknowledge, before the test reads it.
    tool.Wait();
    ASSERT_TRUE(link.connected);
    ASSERT_EQ(step.acknowledge, 1);
    TLogCapture log;
    // The link's turn has only queued the commands; they are checked and run here, by the caller.
    editor->RunLinkCommands();
    EXPECT_TRUE(log.Contains("editor command 'quit' refused"));
    // undo, redo, undo: the ground as before the stroke, one step undone.
    EXPECT_EQ(HeightAt(t, 64, 64), base);
    // The count goes 1, 0, 1 through undo, redo and undo.
    EXPECT_EQ(editor->GetUndoQueue().GetUndoneCount(), 1);
    link.StopLink();
    // The link belongs to the global editor manager and outlives the test, so the port and the
    // pauses go back to their usual values once it has stopped.
    link.port = kEditorLinkPort;
    link.pauseFactor = 1.0f;
}
