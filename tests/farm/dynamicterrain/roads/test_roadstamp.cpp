// The level and editor road stamps on a flat terrain.
#include <cmath>

#include "farm/dynamicterrain/roads/road_fixture.h"

namespace
{
// Lays the two road stamps, StampRoad for levels and StampEditorRoad for the editor, on ground of
// height zero and reads the field samples back through At and Snapshot. Each stamp carries state
// from one call to the next in a global stroke, gLevelRoadStroke or gEditorRoadStroke, so a case
// that must start afresh assigns {} first. Sample changes collect in the undo queue: EndStep
// closes a step and Undo puts the ground back for the next case. The roads are 4 m wide, so one
// centred on x = 32 spans 30 to 34.
constexpr float kGround = 0.0f;

// Equal minimum and maximum leave no range for the width or the height, so the tests can work out
// the expected edges and bed by hand.
TRoadSettings FixedWidth(float width)
{
    TRoadSettings s;
    s.widthMin = s.widthMax = width;
    s.heightMin = s.heightMax = 0.0f;
    return s;
}
}  // namespace

using RoadStampTest = RoadTest;

TEST_F(RoadStampTest, LevelStampLaysAFourMetreRoadWhateverTheWidthFromHalfAMetre)
{
    const std::vector<TFieldSample> before = Snapshot(24, 30, 40, 34);
    terrain->StampRoad(Frame(32, kGround, 32), 0.4f, 0);
    EXPECT_TRUE(Same(before, Snapshot(24, 30, 40, 34))) << "width 0.4 lays nothing";
    EXPECT_EQ(queue.GetStepCount(), 0);

    std::vector<TFieldSample> laid[2];
    const float widths[2] = {0.5f, 9.0f};
    for (int i = 0; i < 2; ++i)
    {
        // Without the reset the second width would continue the first one's stroke, and the two
        // results could differ for that reason alone.
        gLevelRoadStroke = {};
        terrain->StampRoad(Frame(32, kGround, 32), widths[i], 0);
        queue.EndStep();
        laid[i] = Snapshot(24, 30, 40, 34);
        queue.Undo();
        EXPECT_TRUE(Same(before, Snapshot(24, 30, 40, 34))) << "the stamp is one undo step";
    }
    EXPECT_TRUE(Same(laid[0], laid[1]));

    gLevelRoadStroke = {};
    terrain->StampRoad(Frame(32, kGround, 32), 0.5f, 0);
    // The expected height of a stamp that opens a stroke: the ground, 0.1 m of lift, and the noise
    // at zero scaled by 0.05.
    const float bed = kGround + 0.1f + 0.05f * __RoadNoise(0.0f);
    // Inside the 4 m: road; the levelled band reaches 0.4 m further with fading weights.
    for (float x : {30.5f, 32.0f, 33.5f})
    {
        const TFieldSample& s = At(x, 32);
        EXPECT_NEAR(s.GetHeight(), bed, 0.003f) << x;
        EXPECT_EQ(s.GetSurfaceKind(), 2) << x;
        EXPECT_EQ(s.GetRoadFlag(), 1) << x;
        EXPECT_EQ(s.GetDensity(), 0) << x;
        EXPECT_EQ(s.GetLayerValue(3), 31) << x;
        EXPECT_EQ(s.GetLayerValue(4), 31) << x;
    }
    // The band runs from 29.6 to 34.4, so both positions fall between the road's edge and the end
    // of the band.
    for (float x : {29.75f, 34.25f})
    {
        // Levelled with fading weights, but no road.
        const TFieldSample& s = At(x, 32);
        EXPECT_NEAR(s.GetHeight(), bed, 0.003f) << x;
        EXPECT_NE(s.GetSurfaceKind(), 2) << x;
        EXPECT_EQ(s.GetRoadFlag(), 0) << x;
        EXPECT_GT(s.GetLayerValue(3), 0) << x;
        EXPECT_LT(s.GetLayerValue(3), 15) << x;
    }
    for (float x : {29.25f, 34.75f})
        EXPECT_NEAR(At(x, 32).GetHeight(), kGround, 0.003f) << "outside the band: " << x;
    // The road mapping reaches 8 m either side; its across coordinate is u + 1.
    EXPECT_NEAR(At(32, 32).GetRoadMapping(2), 1.5f, 0.01f);
    // u is 0 at the left edge, x = 30, and grows by 1 every 4 m: at 39.5 it is 2.375, so the
    // mapping reads 3.375.
    EXPECT_NEAR(At(39.5f, 32).GetRoadMapping(2), 1.0f + (39.5f - 30.0f) / 4.0f, 0.01f);
}

TEST_F(RoadStampTest, ASteepCrossSlopeIsBankedAtATenth)
{
    // Whatever the slope beyond 0.1, the road rises by about 0.1 m from its left edge to its right.
    const float bed = kGround + 0.1f + 0.05f * __RoadNoise(0.0f);
    for (float steep : {0.3f, 0.8f, -0.5f})
    {
        gLevelRoadStroke = {};
        const TVector across(1, steep, 0, 0);
        terrain->StampRoad(Frame(32, kGround, 32, across), 1.0f, 0);
        queue.EndStep();
        const float k = across.GetNormalized().x;  // the stamp's grid runs along the tilted axis
        // Both probes sit 0.1 m inside the edges, 1.9 m out of a half-width of 2 m, shortened by k
        // because that distance is measured along the tilt.
        const float left = At(32 - 1.9f * k, 32).GetHeight(), right = At(32 + 1.9f * k, 32).GetHeight();
        // For a steep of 0.8, k is 0.781 and s is 0.1 / sqrt(0.61 + 0.01) = 0.127; the probes span
        // 3.8 of the 4 m, so they should differ by 0.121.
        const float s = (steep > 0 ? 0.1f : -0.1f) / std::sqrt(k * k + 0.01f);
        EXPECT_NEAR(right - left, s * 3.8f / 4.0f, 0.02f) << steep;
        EXPECT_NEAR(left, bed + s * 0.1f / 4.0f, 0.02f) << steep;
        queue.Undo();
    }
}

TEST_F(RoadStampTest, AMissingCentreLeftOrRightSampleChangesNothing)
{
    // At x = 1 the centre is on the terrain but the left edge would be at -1; at x = 63 the right
    // edge would be at 65, past the last column read, 63.75.
    struct Case
    {
        const char* what;
        float x;
    } cases[] = {{"centre", -0.5f}, {"left", 1.0f}, {"right", 63.0f}};
    for (const Case& c : cases)
    {
        const std::vector<TFieldSample> before = Snapshot(0, 31, 63.75f, 33);
        terrain->StampRoad(Frame(c.x, kGround, 32), 1.0f, 0);
        gEditorRoadStroke = {};
        terrain->StampEditorRoad(Frame(c.x, kGround, 32), FixedWidth(4), 0, 0.0f);
        EXPECT_TRUE(Same(before, Snapshot(0, 31, 63.75f, 33))) << c.what;
    }
    // An open step already counts, as the next test shows, so zero means that no sample change was
    // queued at all.
    EXPECT_EQ(queue.GetStepCount(), 0);
}

TEST_F(RoadStampTest, StampingTwiceInOneStepKeepsTheFirstResult)
{
    terrain->StampRoad(Frame(32, kGround, 32), 1.0f, 0);
    terrain->StampEditorRoad(Frame(48, kGround, 32), FixedWidth(4), 0, 0.0f);
    const std::vector<TFieldSample> first = Snapshot(24, 30, 54, 34);
    // The stroke heights are falsified so that a second write would be visible; with unchanged
    // strokes a repeated stamp might produce the same samples anyway.
    gLevelRoadStroke.height = 3.0f;
    gEditorRoadStroke.height = 3.0f;
    terrain->StampRoad(Frame(32, kGround, 32), 1.0f, 0);
    terrain->StampEditorRoad(Frame(48, kGround, 32), FixedWidth(4), 0, 0.0f);
    EXPECT_TRUE(Same(first, Snapshot(24, 30, 54, 34)));
    EXPECT_EQ(queue.GetStepCount(), 1);
}

TEST_F(RoadStampTest, AJumpOfMoreThanTenMetresRestartsTheStroke)
{
    terrain->StampRoad(Frame(20, kGround, 32), 1.0f, 0);
    terrain->StampRoad(Frame(28, kGround, 32), 1.0f, 0);  // 8 m on: the same stroke
    // The texture coordinate advances by 1 every 4 m, so 8 m give 2.
    EXPECT_NEAR(gLevelRoadStroke.texture, 2.0f, 1e-4f);
    terrain->StampRoad(Frame(42, kGround, 32), 1.0f, 0);  // 14 m on: a new one
    EXPECT_FLOAT_EQ(gLevelRoadStroke.texture, 0.0f);
    EXPECT_FLOAT_EQ(gLevelRoadStroke.last.x, 42.0f);
    // The smoothed height follows a far stamp all the way, never beyond it.
    terrain->StampRoad(Frame(50, 1.0f, 32), 1.0f, 0);
    // The stored stroke height leaves out the 0.1 m of lift that the bed has.
    EXPECT_NEAR(gLevelRoadStroke.height, 1.0f + 0.05f * __RoadNoise(0.0f), 1e-4f);

    terrain->StampEditorRoad(Frame(20, kGround, 20), FixedWidth(4), 0, 0.0f);
    terrain->StampEditorRoad(Frame(20, kGround, 24), FixedWidth(4), 0, 0.0f);
    EXPECT_NEAR(gEditorRoadStroke.texture, 1.0f, 1e-4f);
    // The phase counts metres while the texture counts road widths: the same 4 m step gives 4 here
    // and 1 above.
    EXPECT_NEAR(gEditorRoadStroke.phase[0], 4.0f, 1e-3f);
    // From z = 24 to 40 is 16 m, beyond the limit, so both texture and phase start again at zero.
    terrain->StampEditorRoad(Frame(20, kGround, 40), FixedWidth(4), 0, 0.0f);
    EXPECT_FLOAT_EQ(gEditorRoadStroke.texture, 0.0f);
    EXPECT_FLOAT_EQ(gEditorRoadStroke.phase[0], 0.0f);
}

TEST_F(RoadStampTest, LevelStampWritesTheFirstRoadMappingOnlyWhereItIsEmpty)
{
    // Components 0 and 1 form the first pair. Filling them on one sample beforehand lets the stamp
    // meet a used and an empty pair in the same pass.
    At(32, 32).SetRoadMappingPair(0, 3.0f, 4.0f);
    terrain->StampRoad(Frame(32, kGround, 32), 1.0f, 0);
    const TFieldSample& kept = At(32, 32);
    EXPECT_NEAR(kept.GetRoadMapping(0), 3.0f, 0.002f);
    EXPECT_NEAR(kept.GetRoadMapping(1), 4.0f, 0.002f);
    EXPECT_NEAR(kept.GetRoadMapping(2), 1.5f, 0.01f);
    // An untouched neighbour does get the first pair: 1 + (31 - 30) / 4 = 1.25.
    EXPECT_NEAR(At(31, 32).GetRoadMapping(0), 1.25f, 0.01f);
}

TEST_F(RoadStampTest, EditorStampSurfaceFlags)
{
    // 0: only the height; 1: the road surface and the mapping over the whole grid; 2: the mapping
    // inside the band only, no road surface.
    struct Case
    {
        int flag;
        int kind;
        bool mappedInside, mappedOutside;
    } cases[] = {{0, 0, false, false}, {1, 2, true, true}, {2, 0, true, false}};
    for (const Case& c : cases)
    {
        gEditorRoadStroke = {};
        TRoadSettings s = FixedWidth(4);
        s.surfacePass = c.flag;
        s.type = 3;
        terrain->StampEditorRoad(Frame(32, kGround, 32), s, 0, 0.0f);
        queue.EndStep();
        // x = 36 is 2 m beyond the road's edge, outside the band but inside the grid, which tells
        // flag 1 from flag 2.
        const TFieldSample inside = At(32, 32), outside = At(36, 32);
        EXPECT_NEAR(inside.GetHeight(), kGround + 0.1f + 0.05f * __RoadNoise(0.0f), 0.003f) << c.flag;
        EXPECT_EQ(inside.GetSurfaceKind(), c.kind) << c.flag;
        EXPECT_EQ(inside.GetRoadFlag(), c.kind == 2) << c.flag;
        EXPECT_EQ(!inside.IsRoadMappingEmpty(), c.mappedInside) << c.flag;
        EXPECT_EQ(!outside.IsRoadMappingEmpty(), c.mappedOutside) << c.flag;
        if (c.mappedInside)
        {
            EXPECT_NEAR(inside.GetRoadMapping(0), 1.5f, 0.07f) << c.flag;
            EXPECT_NEAR(inside.GetRoadMapping(3), 3.0f, 0.002f) << "the road type";
        }
        queue.Undo();
    }
}

TEST_F(RoadStampTest, EditorTrackOfType5RaisesWeight2AndCutsTwoRuts)
{
    TRoadSettings s = FixedWidth(4);
    s.type = 5;
    const TFieldSample before = At(32, 32);
    terrain->StampEditorRoad(Frame(32, kGround, 32), s, 0, 0.0f);
    const float bed = kGround + 0.1f + 0.05f * __RoadNoise(0.0f);
    float deepest = 0.0f, deepestX = 0.0f;
    // Covers the left half alone, so the deepest point found belongs to one rut; the right half is
    // searched separately below.
    for (float x = 30.0f; x <= 32.0f; x += 0.25f)
    {
        const TFieldSample& t = At(x, 32);
        const float depth = bed - t.GetHeight();
        EXPECT_GE(depth, -0.003f) << x;
        EXPECT_LE(depth, 0.1f + 0.003f) << x;
        if (depth > deepest)
            deepest = depth, deepestX = x;
        // Layer weights stop at 31, so a sample that starts above 15 gains less than 16.
        EXPECT_EQ(t.GetLayerValue(2), std::min(31, before.GetLayerValue(2) + 16)) << x;
        for (int layer : {0, 1, 3, 4})
            EXPECT_EQ(t.GetLayerValue(layer), before.GetLayerValue(layer)) << x;
        EXPECT_NE(t.GetSurfaceKind(), 2) << "a track is no road";
    }
    EXPECT_NEAR(deepest, 0.1f, 0.005f);
    // A quarter of the width puts the rut at x = 31. The tolerance of 0.07 is 0.28 m, just over
    // one 0.25 m step of the search.
    EXPECT_NEAR((deepestX - 30.0f) / 4.0f, 0.25f, 0.07f) << "the left rut";
    float right = 0.0f, rightX = 0.0f;
    for (float x = 32.25f; x <= 34.0f; x += 0.25f)
        if (bed - At(x, 32).GetHeight() > right)
            right = bed - At(x, 32).GetHeight(), rightX = x;
    EXPECT_NEAR((rightX - 30.0f) / 4.0f, 0.75f, 0.07f) << "the right rut";
}
