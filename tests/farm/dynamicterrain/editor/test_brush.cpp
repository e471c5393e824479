// The terrain brush: heights measured against the undo step's kept values, the circle's edge,
// smoothing, and painting.
#include <cmath>

#include "farm/dynamicterrain/editor/editor_fixture.h"

TEST_F(EditorTest, RaisingTwiceInOneStepStopsAtTheLimit)
{
    TDynamicTerrain* t = MakeTerrain();
    const TVector centre = At(t, 64, 64);
    const float base = HeightAt(t, 64, 64);
    t->Brush(centre, 4, 4, 1, 0.5f, 0, 0, 0);
    const TVector top = t->Brush(centre, 4, 4, 1, 0.5f, 0, 0, 0);
    EXPECT_NEAR(HeightAt(t, 64, 64) - base, 0.5f, 0.003f);
    EXPECT_NEAR(top.y, HeightAt(t, 64, 64), 1e-6f);
    // A new step measures from the raised ground.
    queue.EndStep();
    t->Brush(centre, 4, 4, 1, 0.5f, 0, 0, 0);
    EXPECT_NEAR(HeightAt(t, 64, 64) - base, 1.0f, 0.003f);
    // Lowering mirrors it; the undo takes the step back.
    queue.EndStep();
    t->Brush(centre, 4, 4, 1, 0.25f, 0, 1, 0);
    EXPECT_NEAR(HeightAt(t, 64, 64) - base, 0.75f, 0.003f);
    queue.Undo();
    EXPECT_NEAR(HeightAt(t, 64, 64) - base, 1.0f, 0.003f);
}

TEST_F(EditorTest, BrushTouchesOnlyTheCircleAndCopiesIntoTheLevels)
{
    TDynamicTerrain* t = MakeTerrain();
    // Diameter 2 m at 4 samples per metre: radius 4 samples; the sample 4 columns away lies on the
    // edge (t = 1) and stays.
    t->Brush(At(t, 64, 64), 2, 2, 1, 1, 0, 0, 0);
    EXPECT_GT(HeightAt(t, 64, 64), 0.9f);
    EXPECT_GT(HeightAt(t, 67, 64), 0.0f);
    EXPECT_EQ(HeightAt(t, 68, 64), HeightAt(t, 10, 10));
    EXPECT_EQ(HeightAt(t, 64, 60), HeightAt(t, 10, 10));
    TPage* coarse = t->GetPage(32, 32, 1);
    EXPECT_EQ(coarse->SampleAt(32, 32, t->GetPageSide())->GetRawHeight(), t->GetSample(64, 64, 0).sample->GetRawHeight());
    EXPECT_GE(gEditMarks.count, 1);
    EXPECT_FALSE(MeshRefreshPending());
    // Outside the terrain nothing is worked and the centre comes back as given.
    const TVector far(-500, 7, -500, 1);
    EXPECT_EQ(t->Brush(far, 2, 2, 1, 1, 0, 0, 0).y, 7.0f);
}

TEST_F(EditorTest, SmoothingFlatGroundChangesNothingAndRoughGroundLess)
{
    TDynamicTerrain* t = MakeTerrain();
    const uint16_t flat = t->GetSample(64, 64, 0).sample->GetRawHeight();
    t->Brush(At(t, 64, 64), 8, 8, 1, 1, 0, 2, 0);
    for (int x = 56; x < 72; ++x)
        EXPECT_EQ(t->GetSample(x, 64, 0).sample->GetRawHeight(), flat);
    // A spike is pulled towards its neighbours.
    queue.EndStep();
    t->Brush(At(t, 64, 64), 1, 1, 1, 1, 0, 0, 0);
    const float spike = HeightAt(t, 64, 64);
    queue.EndStep();
    t->Brush(At(t, 64, 64), 8, 8, 10, 1, 0, 2, 0);
    EXPECT_LT(HeightAt(t, 64, 64), spike);
}

TEST_F(EditorTest, PaintingAddsLayersAndClearingLeavesZeroMapping)
{
    TDynamicTerrain* t = MakeTerrain();
    float w[5];
    t->Brush(At(t, 64, 64), 4, 4, 1, 0, 1, 0, 2);
    t->GetSample(64, 64, 0).sample->GetLayerWeights(w);
    EXPECT_EQ(w[1], 1.0f);
    // Type 1 takes it away from the step's kept weight, once however often it passes.
    queue.EndStep();
    for (int pass = 0; pass < 2; ++pass)
    {
        t->Brush(At(t, 64, 64), 4, 4, 0.5f, 0, 1, 1, 2);
        t->GetSample(64, 64, 0).sample->GetLayerWeights(w);
        EXPECT_NEAR(w[1], 0.5f, 1.0f / 31);
    }
    queue.EndStep();
    t->Brush(At(t, 64, 64), 4, 4, 1, 0, 1, 0, 100);
    const TFieldSample* s = t->GetSample(64, 64, 0).sample;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s->GetLayerValue(i), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s->GetRoadValue(i), 8000);
    EXPECT_FALSE(s->IsRoadMappingEmpty());
}
