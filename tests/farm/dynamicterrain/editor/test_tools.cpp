// The editor's tools: strokes of the height, flatten and offset tools against the maximum
// displacement and the height limits, layer and colour paint, splitting a fast stroke into stamps
// with Escape taking it back, and the vegetation occupancy grid.
#include <set>
#include <string>

#include "farm/dynamicterrain/editor/editor_fixture.h"
#include "farm/dynamicterrain/editor/tools.h"
#include "engine/render/prop.h"
#include "ogame/imposter/imposter.h"

namespace
{
struct TFakeKeys : TEditorKeys
{
    bool IsHeld(const char* name) override
    {
        asked++;
        if (std::string(name) == "Escape" && escapeAfter >= 0 && asked > escapeAfter)
            return true;
        return held.count(name) > 0;
    }
    std::set<std::string> held;
    int escapeAfter = -1;
    int asked = 0;
};
}  // namespace

class ToolTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        terrain = MakeTerrain();
        centre = At(terrain, 64, 64);
    }
    // One click (or a held frame) at the centre.
    void Frame(int wentDown = 0)
    {
        TEditorStroke stroke;
        stroke.brush = stroke.previous = centre;
        stroke.leftWentDown = wentDown;
        ASSERT_EQ(tools.Apply(&context, stroke, &keys, &queue), 1);
    }
    float Centre() { return HeightAt(terrain, 64, 64); }

    TDynamicTerrain* terrain = nullptr;
    TVector centre;
    TEditorBrushContext context;
    TEditorTerrainTools tools;
    TFakeKeys keys;
};

TEST_F(ToolTest, HeightStrokesStayWithinTheMaximumDisplacement)
{
    const float base = Centre();
    for (int i = 0; i < 5; ++i)
        Frame(i == 0);
    EXPECT_NEAR(Centre() - base, 1.0f, 0.003f);
    queue.EndStep();
    Frame(1);
    EXPECT_NEAR(Centre() - base, 2.0f, 0.003f);
    queue.EndStep();
    keys.held = {"LCtrl", "LShift"};  // LCtrl wins
    for (int i = 0; i < 3; ++i)
        Frame(i == 0);
    EXPECT_EQ(context.operation, kEditorOperationLower);
    EXPECT_NEAR(Centre() - base, 1.0f, 0.003f);
    queue.EndStep();
    // Smoothing pulls the raised disc's rim towards its neighbours.
    keys.held = {"LShift"};
    const float rim = HeightAt(terrain, 64, 64 + 8);
    Frame(1);
    EXPECT_NE(HeightAt(terrain, 64, 64 + 8), rim);
    // Every stroke dropped the pending changes first.
    EXPECT_EQ(terrain->changes.GetCount(), 0);
}

TEST_F(ToolTest, FlattenMovesTowardsThePickedHeightByTheDisplacement)
{
    context.tool.subTool = kEditorToolFlatten;
    centre.y = Centre() + 3.0f;  // the height under the pointer when the stroke starts
    const float base = Centre();
    Frame(1);
    Frame(0);
    EXPECT_FLOAT_EQ(context.pickedHeight, base + 3.0f);
    EXPECT_NEAR(Centre() - base, 1.0f, 0.003f);
    queue.EndStep();
    Frame(0);
    EXPECT_NEAR(Centre() - base, 2.0f, 0.003f);
}

TEST_F(ToolTest, HeightLimitsClampEveryResult)
{
    struct
    {
        float minimum, maximum, offset, expected;
    } cases[] = {
        {-2.0f, 0.0f, 5.0f, 0.0f},    // raised into the ceiling
        {-2.0f, 0.0f, -5.0f, -2.0f},  // lowered onto the floor
        {0.0f, 0.0f, -0.5f, -0.5f},   // no limits
    };
    context.tool.subTool = kEditorToolOffset;
    const float base = Centre();
    ASSERT_NEAR(base, 0.0f, 0.002f);
    for (const auto& k : cases)
    {
        context.tool.minHeight = k.minimum;
        context.tool.maxHeight = k.maximum;
        context.tool.offset = k.offset;
        Frame(1);
        Frame(0);
        EXPECT_NEAR(Centre(), k.expected, 0.003f) << k.minimum << " " << k.maximum << " " << k.offset;
        queue.EndStep();
        queue.Undo();
    }
}

TEST_F(ToolTest, LayerPaintRaisesItsLayerAndLowersTheOthers)
{
    TFieldSampleId id = terrain->GetSample(64, 64, 1);
    const float start[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    id.sample->SetLayerWeights(start);
    float before[5];
    id.sample->GetLayerWeights(before);
    context.tool.mode = kEditorModeLayer;
    context.tool.layer = 2;
    context.brush.power = 0.25f;
    Frame(1);
    Frame(0);  // the same stroke does not pile up
    float w[5];
    terrain->GetSample(64, 64, 0).sample->GetLayerWeights(w);
    EXPECT_NEAR(w[1], before[1] + 0.25f, 1.0f / 31);
    EXPECT_NEAR(w[0], before[0] - 0.25f, 1.0f / 31);
    EXPECT_NEAR(w[2], before[2] - 0.25f, 1.0f / 31);
    EXPECT_NEAR(w[3], before[3] - 0.25f, 1.0f / 31);
    EXPECT_EQ(w[4], before[4]);
    // Layer 101 clears the paint and the road mapping; layers 5-99 change nothing.
    queue.EndStep();
    context.tool.layer = 50;
    Frame(1);
    terrain->GetSample(64, 64, 0).sample->GetLayerWeights(w);
    EXPECT_NEAR(w[1], before[1] + 0.25f, 1.0f / 31);
    context.tool.layer = 101;
    Frame(1);
    const TFieldSample* s = terrain->GetSample(64, 64, 0).sample;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s->GetLayerValue(i), 0);
    EXPECT_TRUE(s->IsRoadMappingEmpty());
}

TEST_F(ToolTest, ColourPaintNeverMovesBackWithinAStroke)
{
    context.tool.mode = kEditorModeColor;
    context.tool.color[0] = 0;    // third component
    context.tool.color[1] = 128;  // second
    context.tool.color[2] = 255;  // first
    TFieldSampleId id = terrain->GetSample(70, 64, 1);
    id.sample->SetColor(128, 128, 128);
    Frame(1);
    const TFieldSample* s = terrain->GetSample(70, 64, 0).sample;
    const int first = s->GetColorValue(0), third = s->GetColorValue(2);
    EXPECT_GT(first, 16);
    EXPECT_LT(third, 16);
    EXPECT_EQ(s->GetColorValue(1), 16);
    // A weaker pass in the same stroke leaves what the stronger one did.
    context.brush.power = 0.02f;
    centre = At(terrain, 76, 64);
    Frame(0);
    EXPECT_EQ(s->GetColorValue(0), first);
    EXPECT_EQ(s->GetColorValue(2), third);
}

TEST_F(ToolTest, FastStrokesAreStampedAlongThePathAndEscapeTakesThemBack)
{
    const float base = HeightAt(terrain, 40, 64);
    TEditorStroke stroke;
    stroke.previous = At(terrain, 40, 64);
    stroke.brush = At(terrain, 88, 64);  // 12 m in one frame
    context.brush.spacing = 1.0f;
    ASSERT_EQ(tools.Apply(&context, stroke, &keys, &queue), 1);
    for (int column = 40; column < 88; column += 4)
        EXPECT_GT(HeightAt(terrain, column, 64) - base, 0.9f) << column;
    queue.EndStep();
    queue.Clear();
    // A stroke with Escape down at its fourth stamp: nothing is left of it.
    const uint16_t flatFar = terrain->GetSample(100, 64, 0).sample->GetRawHeight();
    stroke.previous = At(terrain, 60, 64);
    stroke.brush = At(terrain, 110, 64);
    keys.asked = 0;
    keys.escapeAfter = 2 + 3;  // two key questions for the operation, then one per stamp
    ASSERT_EQ(tools.Apply(&context, stroke, &keys, &queue), 1);
    EXPECT_EQ(queue.GetUndoneCount(), 1);
    EXPECT_EQ(terrain->GetSample(100, 64, 0).sample->GetRawHeight(), flatFar);
    EXPECT_NEAR(HeightAt(terrain, 64, 64), 1.0f, 0.01f);  // the first stroke's ground is back
}

TEST_F(ToolTest, OtherModesAndSubToolsApplyNothing)
{
    for (int mode : {3, 4, 5, 7})
    {
        context.tool.mode = mode;
        TEditorStroke stroke;
        stroke.brush = stroke.previous = centre;
        EXPECT_EQ(tools.Apply(&context, stroke, &keys, &queue), 0) << mode;
    }
    context.tool.mode = kEditorModeTerrain;
    context.tool.subTool = 3;
    TEditorStroke stroke;
    stroke.brush = stroke.previous = centre;
    EXPECT_EQ(tools.Apply(&context, stroke, &keys, &queue), 0);
    EXPECT_EQ(queue.GetStepCount(), 0);
}

TEST(VegetationGridTest, CellsHoldTwentyOneCountedInstancesAndOneSingle)
{
    TEditorVegetationGrid grid;
    TBoundingBox box;
    box.Set(TVector(-64, 0, -64, 1), TVector(64, 10, 64, 1));
    grid.Build(box);
    const TVector p(1.0f, 0, 1.5f, 1), neighbour(3.0f, 0, 1.5f, 1);
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(grid.TakeCounted(p)) << i;
    EXPECT_FALSE(grid.TakeCounted(p));
    EXPECT_TRUE(grid.TakeCounted(neighbour));
    grid.Release(p);
    EXPECT_TRUE(grid.TakeCounted(p));
    EXPECT_FALSE(grid.TakeCounted(p));
    // Single-per-cell kinds: one per cell, freed by a removal.
    EXPECT_TRUE(grid.TakeSingle(TVector(-10.5f, 0, -10.5f, 1)));
    EXPECT_FALSE(grid.TakeSingle(TVector(-11.5f, 0, -11.5f, 1)));
    grid.Release(TVector(-10.5f, 0, -10.5f, 1));
    EXPECT_TRUE(grid.TakeSingle(TVector(-11.5f, 0, -11.5f, 1)));
    // Outside the grid nothing is taken.
    EXPECT_FALSE(grid.TakeCounted(TVector(64.5f, 0, 0, 1)));
    EXPECT_FALSE(grid.TakeCounted(TVector(0, 0, -65, 1)));
}

// The program's vegetation names a kind by the prop data pool whose billboards an imposter entry
// draws; a pool without billboards, an unknown name or an entry beyond the 64 kinds is no kind.
TEST(VegetationKindTest, AKindIsTheImposterEntryOfThePoolOfThatName)
{
    ASSERT_NE(gPropManager, nullptr);
    ASSERT_NE(gImposterManager, nullptr);
    for (int i = 0; i < 70; ++i)
        gImposterManager->data.Add();
    TPropDataPool* fern = gPropManager->CreatePool(TName("fern"));
    fern->pImposterData = gImposterManager->data[5];
    TPropDataPool* bare = gPropManager->CreatePool(TName("bare"));
    bare->pImposterData = nullptr;
    TPropDataPool* far = gPropManager->CreatePool(TName("far"));
    far->pImposterData = gImposterManager->data[66];

    EXPECT_EQ(__EditorPlantKind("fern"), 5);
    EXPECT_EQ(__EditorPlantKind("bare"), -1);
    EXPECT_EQ(__EditorPlantKind("far"), -1);
    EXPECT_EQ(__EditorPlantKind("oak"), -1);
    EXPECT_EQ(__EditorPlantKind(nullptr), -1);

    gPropManager->pools.SetCount(0);
    gImposterManager->data.DeleteAndFree();
}
