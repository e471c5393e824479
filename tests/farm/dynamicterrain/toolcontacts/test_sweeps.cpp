// The ground-work sweeps on a generated terrain: each checked at chosen samples against the values
// their rules give, with the samples the sweeps must leave alone; and the day change's reset.
#include <cmath>

#include "core/math/noise.h"
#include "farm/dynamicterrain/toolcontacts/soil_fixture.h"

namespace
{
// ---------------------------------------------------------------------------
// Plough

TEST_F(SoilTerrain, PloughDigsTheFurrowAndThrowsTheRidge)
{
    const float x = 64.02f, z = 64.02f;
    // Furrow point u = 0.1, s = -0.1 from the working position 0.3 m ahead: (63.92, 64.42).
    const int fc = 255, fr = 257;
    const float furrowHeight = Sample(fc, fr)->GetHeight();
    // Ridge sample (251, 256), beyond the furrow: first reached by row b = -0.80 at f = 0.1 from the
    // ridge's start (63.77, 63.92).
    const int rc = 251, rr = 256;
    const float ridgeHeight = Sample(rc, rr)->GetHeight();

    const float area = t->PloughSweep(Pose(x, z), 2.0f, 0, 0);

    TFieldSampleId* furrow = Change(fc, fr);
    ASSERT_NE(furrow, nullptr);
    EXPECT_EQ(furrow->tag, 1);
    EXPECT_FLOAT_EQ(furrow->duration, 0.02f);
    EXPECT_NEAR(furrow->target, furrowHeight - 0.3f, 1e-5f);
    EXPECT_NEAR(furrow->start, furrowHeight - 0.3f, 1e-5f);
    EXPECT_EQ(Sample(fc, fr)->GetSurfaceKind(), 1);
    EXPECT_EQ(Sample(fc, fr)->GetToolValue(), 64);
    EXPECT_EQ(Sample(fc, fr)->GetDensity(), 0);
    EXPECT_FLOAT_EQ(Layer(fc, fr, 3), 1.0f);

    TFieldSampleId* ridge = Change(rc, rr);
    ASSERT_NE(ridge, nullptr);
    const float n = (FractalNoise2D((63.77f - 0.80f) * 3.0f, (63.92f + 0.1f) * 3.0f, 2, 2, 3) + 1.0f) / 2.0f;
    EXPECT_EQ(ridge->tag, 11);
    EXPECT_NEAR(ridge->target, ridgeHeight + 0.18f + 0.04f * n, 1e-4f);
    EXPECT_FLOAT_EQ(ridge->weight, 0.4f);
    EXPECT_FLOAT_EQ(ridge->duration, 0.3f);
    EXPECT_EQ(Sample(rc, rr)->GetSurfaceKind(), 1);
    EXPECT_EQ(Sample(rc, rr)->GetDensity(), 10);  // 4 + 0.4 x 16, truncated
    EXPECT_EQ(Sample(rc, rr)->GetToolValue(), 0);

    // The area counts the furrow's samples (all plain soil here); the ridge's 17 rows span 0.8 m
    // across, one sample row deep: columns 250 to 253.
    int furrows = 0, ridges = 0;
    for (int i = 0; i < t->changes.GetCount(); ++i)
    {
        furrows += t->changes[i].value.sample->GetToolValue() == 64;
        ridges += t->changes[i].value.tag == 11;
    }
    EXPECT_EQ(ridges, 4);
    EXPECT_FLOAT_EQ(area, t->spacing * t->spacing * float(furrows));
    EXPECT_EQ(t->editCounter, 1);

    // The update pass lands the furrow within its 0.02 s.
    t->ThreadUpdate(0.05f);
    EXPECT_NEAR(Sample(fc, fr)->GetHeight(), furrowHeight - 0.3f, 0.002f);
}

TEST_F(SoilTerrain, PloughLeavesRoadsMeadowsAndBadPosesAlone)
{
    // The probe sample lies 0.7 m ahead of the pose.
    const int pc = 256, pr = 258;
    struct Case
    {
        const char* what;
        float speed, up;
        int kind;
        float layer0, layer2;
    } cases[] = {
        {"road", 2.0f, 1.0f, 2, 0.0f, 0.0f},   {"layer 0 above 0.1", 2.0f, 1.0f, 0, 0.2f, 0.0f},
        {"layer 2 above 0.1", 2.0f, 1.0f, 0, 0.0f, 0.2f}, {"standing", 0.4f, 1.0f, 0, 0.0f, 0.0f},
        {"tilted", 2.0f, 0.4f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Sample(pc, pr)->SetSurfaceKind(c.kind);
        SetLayer(pc, pr, 0, c.layer0);
        SetLayer(pc, pr, 2, c.layer2);
        EXPECT_EQ(t->PloughSweep(Pose(64.02f, 64.02f, c.up), c.speed, 0, 0), 0.0f) << c.what;
        EXPECT_EQ(t->changes.GetCount(), 0) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Cultivator

TEST_F(SoilTerrain, CultivatorLevelsToTheCornerAveragesOnBothWeightPaths)
{
    // Two samples in the grid: (256, 256) ploughed, (258, 256) plain soil with tool value 10.
    const float x = 64.65f, z = 64.1f;
    Sample(256, 256)->SetSurfaceKind(1);
    Sample(258, 256)->SetSurfaceKind(0);
    Sample(258, 256)->SetToolValue(10);
    SetLayer(258, 256, 1, 1.0f);
    const float k = 0.02f;  // 5.1 tool value per step
    float expected[2];
    const int columns[2] = {256, 258};
    for (int i = 0; i < 2; ++i)
        expected[i] = 0.1f * t->GetAverageHeight(columns[i], 256, 5) + 0.2f * t->GetAverageHeight(columns[i], 256, 4) +
                      0.3f * t->GetAverageHeight(columns[i], 256, 3) + 0.4f * t->GetAverageHeight(columns[i], 256, 2);

    t->CultivateSweep(Pose(x, z), 1.0f, Box(1.2f), k, 0.0f, 0);

    for (int i = 0; i < 2; ++i)
    {
        TFieldSampleId* c = Change(columns[i], 256);
        ASSERT_NE(c, nullptr);
        // Only the noise term (0.03 x noise in -1..1) lies between the average and the target.
        EXPECT_NEAR(c->target, expected[i], 0.0301f) << i;
        EXPECT_EQ(Sample(columns[i], 256)->GetDensity(), 5) << i;
    }
    EXPECT_EQ(Sample(256, 256)->GetSurfaceKind(), 3);
    EXPECT_EQ(Sample(256, 256)->GetToolValue(), 5);
    EXPECT_EQ(Sample(258, 256)->GetSurfaceKind(), 0);
    EXPECT_EQ(Sample(258, 256)->GetToolValue(), 20);  // 10 + 5.1 -> 15.1 + 5.1 -> 20
    EXPECT_NEAR(Layer(258, 256, 1), 0.2f, 1.0f / 31.0f);

    // The strong path turns plain soil as it turns ploughed soil.
    Sample(300, 256)->SetSurfaceKind(0);
    t->CultivateSweep(Pose(75.1f, 64.1f), -0.6f, Box(0.2f), 0.0f, 0.0f, 1);
    EXPECT_EQ(Sample(300, 256)->GetSurfaceKind(), 3);
    // Under the contact's step moved, nothing.
    EXPECT_EQ(t->CultivateSweep(Pose(90.1f, 64.1f), 0.15f, Box(1.0f), 0.0f, 0.0f, 1), 0.0f);
    EXPECT_EQ(Change(360, 256), nullptr);
}

// ---------------------------------------------------------------------------
// Marker and stripping

TEST_F(SoilTerrain, MarkerRaisesToolValuesAndLowersDensityOncePerSpot)
{
    const TBoundingBox box = Box(1.0f);
    Sample(256, 256)->SetToolValue(120);
    Sample(256, 256)->SetDensity(3);
    Sample(257, 256)->SetDensity(12);
    Sample(255, 256)->SetToolValue(40);
    Sample(255, 256)->SetRoadFlag(1);
    const float area = t->MarkSweep(Pose(64.1f, 64.1f), box, 0.1f, -1.0f);

    EXPECT_EQ(Change(256, 256)->tag, 5);
    EXPECT_EQ(Sample(256, 256)->GetToolValue(), 127);  // 120 + 25.5
    EXPECT_EQ(Sample(256, 256)->GetDensity(), 0);      // 3 - 5, floored
    EXPECT_EQ(Sample(257, 256)->GetDensity(), 7);
    EXPECT_EQ(Sample(257, 256)->GetToolValue(), 25);
    EXPECT_EQ(Sample(255, 256)->GetToolValue(), 40);  // road
    // A 1 m wide, 0.4 m long grid covers 5 x 3 samples; all but the two with values were at 0.
    EXPECT_FLOAT_EQ(area, t->spacing * t->spacing * 13.0f);
    // A second pass over the same spot is held off by the tag.
    EXPECT_EQ(t->MarkSweep(Pose(64.1f, 64.1f), box, 0.1f, -1.0f), 0.0f);
    EXPECT_EQ(Sample(257, 256)->GetToolValue(), 25);
    EXPECT_EQ(t->editCounter, 2);
}

TEST_F(SoilTerrain, StrippingClearsWorkedSoil)
{
    Sample(256, 256)->SetSurfaceKind(1);
    Sample(257, 256)->SetSurfaceKind(3);
    Sample(258, 256)->SetSurfaceKind(2);
    Sample(258, 256)->SetRoadFlag(1);
    EXPECT_EQ(t->StripSweep(Pose(64.3f, 64.1f), 0.3f, Box(1.0f)), 0.0f);
    EXPECT_EQ(Sample(256, 256)->GetSurfaceKind(), 1);
    EXPECT_EQ(t->StripSweep(Pose(64.3f, 64.1f), 1.0f, Box(1.0f)), 0.0f);
    EXPECT_EQ(Sample(256, 256)->GetSurfaceKind(), 0);
    EXPECT_EQ(Sample(257, 256)->GetSurfaceKind(), 0);
    EXPECT_EQ(Sample(257, 256)->GetDensity(), 2);
    EXPECT_EQ(Sample(258, 256)->GetSurfaceKind(), 2);
}

// ---------------------------------------------------------------------------
// Wheels

TEST_F(SoilTerrain, WheelsSinkByLoadAndRaiseTheRim)
{
    // A 0.4 m tyre standing on the ground; density 12 gives the density factor 0.3 and a base of
    // 0.05 / 0.225 / 0.4 at 150 / 600 / 1200.
    struct Case
    {
        float load;
        int sinks;  // m
        float sink;
    } cases[] = {{150, 0, 0.015f}, {600, 1, 0.0675f}, {1200, 2, 0.12f}};
    int column = 200;
    for (const Case& c : cases)
    {
        column += 20;
        const float x = float(column) * 0.25f + 0.1f, z = 64.1f;
        for (int dc = -3; dc <= 3; ++dc)
            for (int dr = -2; dr <= 2; ++dr)
                Sample(column + dc, 256 + dr)->SetDensity(12);
        const float h = Sample(column, 256)->GetHeight();
        const float rim = Sample(column + 2, 256)->GetHeight();
        t->WheelSweep(Pose(x, z), TVector(0, 0, 0, 0), 0.4f, 0.6f, 0.0f, 0.0f, c.load, 1, 0);
        TFieldSampleId* r = Change(column, 256);
        ASSERT_NE(r, nullptr) << c.load;
        if (c.sinks == 0)
        {
            EXPECT_NEAR(r->target, h, 1e-5f) << c.load;
            EXPECT_EQ(Sample(column, 256)->GetDensity(), 12) << c.load;
            continue;
        }
        EXPECT_NEAR(r->target, h - c.sink * 0.4f, 1e-4f) << c.load;
        EXPECT_FLOAT_EQ(r->duration, 0.1f);
        EXPECT_EQ(Sample(column, 256)->GetDensity(), 12 - c.sinks) << c.load;
        // The rim 0.5 m to the right of the points right of the middle: raised by a tenth of the sink.
        TFieldSampleId* r2 = Change(column + 2, 256);
        ASSERT_NE(r2, nullptr);
        EXPECT_GE(r2->target, rim + c.sink * 0.1f - 1e-4f) << c.load;
        EXPECT_EQ(Sample(column + 2, 256)->GetDensity(), 13) << c.load;
    }
}

TEST_F(SoilTerrain, SpinningWheelsRutTheSoilAndMarkTheRoad)
{
    const float x = 64.1f, z = 64.1f;
    // Field soil ahead: density 12; one road sample with a light colour, one with a dark one.
    for (int dc = -3; dc <= 3; ++dc)
        for (int dr = -2; dr <= 2; ++dr)
            Sample(256 + dc, 256 + dr)->SetDensity(12);
    Sample(256, 257)->SetRoadFlag(1);
    Sample(256, 257)->SetSurfaceKind(2);
    Sample(256, 257)->SetColor(200, 64, 120);
    const float h = Sample(255, 256)->GetHeight();
    const float layer = Layer(255, 256, 3);
    // Rolling 3 m/s standing still: spin 2 (spin term 1.5), sink (1.5 + 0.4) x 0.3 = 0.57, m = 9.
    t->WheelSweep(Pose(x, z), TVector(0, 0, 0, 0), 0.4f, 0.6f, 3.0f, 0.0f, 1200.0f, 1, 0);
    TFieldSampleId* r = Change(255, 256);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->target, h - 0.57f * 0.4f, 1e-4f);
    EXPECT_EQ(Sample(255, 256)->GetDensity(), 3);
    EXPECT_NEAR(Layer(255, 256, 3), std::min(1.0f, layer + 0.3f), 1.0f / 31.0f);
    // The rim 0.5 m to the left of the tyre's left points: sink x 0.1 up, density 12 + 4.
    TFieldSampleId* rim = Change(254, 256);
    ASSERT_NE(rim, nullptr);
    EXPECT_FLOAT_EQ(rim->weight, 0.5f);
    EXPECT_EQ(Sample(254, 256)->GetDensity(), 15);
    // Tyre marks: components above 80 lose 10 for each point over the sample.
    EXPECT_LE(Sample(256, 257)->GetColorValue(0), 190 >> 3);
    EXPECT_EQ(Sample(256, 257)->GetColorValue(1), 64 >> 3);
    EXPECT_LE(Sample(256, 257)->GetColorValue(2), 110 >> 3);
    // Without ground contact the wheel does not spin: it sinks by its load alone (0.12 m, m = 2).
    for (int dc = -3; dc <= 3; ++dc)
        for (int dr = -2; dr <= 2; ++dr)
            Sample(300 + dc, 256 + dr)->SetDensity(12);
    const float h2 = Sample(299, 256)->GetHeight();
    t->WheelSweep(Pose(75.1f, z), TVector(0, 0, 0, 0), 0.4f, 0.6f, 3.0f, 0.0f, 1200.0f, 0, 0);
    ASSERT_NE(Change(299, 256), nullptr);
    EXPECT_NEAR(Change(299, 256)->target, h2 - 0.12f * 0.4f, 1e-4f);
    EXPECT_EQ(Sample(299, 256)->GetDensity(), 10);
}

TEST_F(SoilTerrain, UnusableSizesAreSkipped)
{
    TLogCapture log;
    const float bad[] = {NAN, INFINITY, 51.0f};
    for (float v : bad)
    {
        EXPECT_EQ(t->MarkSweep(Pose(64, 64), Box(v), 0.1f, 0.0f), 0.0f);
        EXPECT_EQ(t->WheelSweep(Pose(64, 64), TVector(0, 0, 0, 0), v, 0.6f, 3, 0, 1200, 1, 0), 0.0f);
        EXPECT_EQ(t->WheelSweep(Pose(64, 64), TVector(0, 0, 0, 0), 0.4f, v, 3, 0, 1200, 1, 0), 0.0f);
    }
    EXPECT_EQ(t->changes.GetCount(), 0);
}

// ---------------------------------------------------------------------------
// Day change

TEST_F(SoilTerrain, TheDayChangeClearsToolValuesOfStoredAndChangedPages)
{
    // Marked far apart: one page saved to the changes file and unloaded, one changed since.
    t->MarkSweep(Pose(10.1f, 10.1f), Box(1.0f), 0.2f, 0.0f);
    t->CompletePendingChanges();
    ASSERT_EQ(t->SaveChanges("day.save", 0), 0);
    t->UnloadAllPages(0);
    ASSERT_FALSE(Loaded(t, 40, 40));
    t->MarkSweep(Pose(100.1f, 100.1f), Box(1.0f), 0.2f, 0.0f);
    t->CompletePendingChanges();

    t->ClearToolValues();

    EXPECT_EQ(Sample(400, 400)->GetToolValue(), 0);
    ASSERT_TRUE(Loaded(t, 40, 40));
    TPage* saved = t->_PageEntry(40, 40, 0);
    EXPECT_TRUE(saved->LoadFlags() & kPageChanged);
    EXPECT_TRUE(saved->LoadFlags() & kPageMeshRefresh);
    EXPECT_EQ(Sample(40, 40)->GetToolValue(), 0);
    // An untouched page is not brought in.
    EXPECT_FALSE(Loaded(t, 480, 40));
    EXPECT_FALSE(MeshRefreshPending());
}
}  // namespace
