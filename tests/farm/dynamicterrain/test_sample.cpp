// Samples: the encoding of every bit field, neighbouring fields kept, the edge fade, and the page
// geometry the resolution gives.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "core/system/memory.h"
#include "farm/dynamicterrain/dynamicterrain.h"

namespace
{
// A known pattern in all sixteen bytes lets a test see when a setter touches bits outside its own
// field.
TFieldSample Filled(uint8_t value)
{
    TFieldSample s;
    memset(s.bytes, value, 16);
    return s;
}

TEST(TerrainSample, HeightsEncodeByCeilingAndClampToTheRange)
{
    // 0 m is half the range, 32767.5, and rounds up to 32768, which reads back as about 0.0008 m.
    // One stored step is 100 / 65535 m, about 1.5 mm, and heights outside -50 to 50 m stop at the
    // ends.
    struct
    {
        float metres;
        uint16_t stored;
        float back;
    } cases[] = {{-60.0f, 0, -50.0f}, {0.0f, 32768, 32768 * 100.0f / 65535 - 50}, {50.0f, 65535, 50.0f},
                 {70.0f, 65535, 50.0f}};
    for (const auto& c : cases)
    {
        TFieldSample s = Filled(0xAB);
        s.SetHeightNormalized((c.metres + 50.0f) / 100.0f);
        EXPECT_EQ(s.GetRawHeight(), c.stored) << c.metres;
        EXPECT_FLOAT_EQ(s.GetHeight(), c.back) << c.metres;
        // The height fills bytes 0 and 1; the next byte must keep its pattern.
        EXPECT_EQ(s.bytes[2], 0xAB);
    }
}

TEST(TerrainSample, TheEdgeFadeHoldsTheOuterRingAtZeroAndHalvesFiveIn)
{
    const int w = 100, h = 80;
    TFieldSample s = Filled(0);
    for (int x : {0, w - 1})
    {
        // On the outermost column the distance is 0, so any height fades to the middle of the
        // range, 0 m.
        s.SetHeightFaded(37.0f, x, 40, w, h);
        EXPECT_EQ(s.GetRawHeight(), 32768);
    }
    s.SetHeightFaded(-30.0f, 50, h - 1, w, h);
    EXPECT_EQ(s.GetRawHeight(), 32768);
    // Five samples in: n = 0.5 + (n - 0.5) x 5 / 10.
    s.SetHeightFaded(20.0f, 5, 40, w, h);
    // 20 m is 0.7 of the range; half of its distance from 0.5 remains, giving 0.6, or 10 m.
    EXPECT_EQ(s.GetRawHeight(), __EncodeTerrainHeight(0.5f + (0.7f - 0.5f) * 0.5f));
    EXPECT_NEAR(s.GetHeight(), 10.0f, 0.002f);
    // Ten and more in: the height as given.
    s.SetHeightFaded(20.0f, 10, 40, w, h);
    EXPECT_NEAR(s.GetHeight(), 20.0f, 0.002f);
    // The nearest edge is 39 samples away, but the distance stops at 10, where the fade ends. In
    // the next case column 97 is 2 from the last column, nearer than row 3 is to the first.
    EXPECT_EQ(__TerrainEdgeDistance(50, 40, w, h), 10);
    EXPECT_EQ(__TerrainEdgeDistance(97, 3, w, h), 2);
}

TEST(TerrainSample, LayerWeightsColourAndToolValueKeepTheirNeighbours)
{
    TFieldSample s = Filled(0xFF);
    const float w[5] = {0.5f, 0.0f, 1.0f, 0.2f, 2.0f};
    s.SetLayerWeights(w);
    // Weights round up to a whole 31st and are clamped: 0.2 x 31 = 6.2 gives 7, and 2.0 gives 31.
    EXPECT_EQ(s.GetLayerValue(0), 16);
    EXPECT_EQ(s.GetLayerValue(1), 0);
    EXPECT_EQ(s.GetLayerValue(2), 31);
    EXPECT_EQ(s.GetLayerValue(3), 7);
    EXPECT_EQ(s.GetLayerValue(4), 31);
    float back[5];
    s.GetLayerWeights(back);
    EXPECT_FLOAT_EQ(back[0], 16.0f / 31.0f);
    // The colour above the weights (bits 25-31 of the word at byte 10) is untouched.
    EXPECT_EQ(s.bytes[13] & 0xFE, 0xFE);
    EXPECT_EQ(s.bytes[14], 0xFF);

    s.SetColor(128, 8, 255);
    EXPECT_EQ(s.GetColorValue(0), 16);
    EXPECT_EQ(s.GetColorValue(1), 1);
    EXPECT_EQ(s.GetColorValue(2), 31);
    // The lowest bit of byte 13 is the top bit of layer 4, with the colour starting right above
    // it.
    EXPECT_EQ(s.bytes[13] & 1, (s.GetLayerValue(4) >> 4) & 1);
    EXPECT_EQ(s.GetLayerValue(4), 31);

    s.SetToolValue(200);
    // The tool value has seven bits and is clamped to 127, so 200 cannot spill into the road flag
    // in the same byte.
    EXPECT_EQ(s.GetToolValue(), 127);
    EXPECT_EQ(s.GetRoadFlag(), 1);
    s.SetRoadFlag(0);
    s.SetToolValue(-3);
    // With the flag cleared and -3 clamped to 0, nothing is left in the byte.
    EXPECT_EQ(s.bytes[15], 0);
    s.SetDensity(20);
    s.SetSurfaceKind(2);
    EXPECT_EQ(s.GetDensity(), 15);
    EXPECT_EQ(s.GetSurfaceKind(), 2);
    EXPECT_EQ(s.GetDiagonal(), 1);
}

TEST(TerrainSample, RoadMappingPairsWriteTheirFourteenBitsOnly)
{
    TFieldSample s = Filled(0x5A);
    const TFieldSample before = s;
    s.SetRoadMappingPair(1, 0.0f, 1.5f);
    // A mapping value is stored as 8000 plus 1000 per unit, so 1.5 gives 9500, and -8 to 8 covers
    // 0 to 16000, which fits in 14 bits.
    EXPECT_EQ(s.GetRoadValue(2), 8000);
    EXPECT_EQ(s.GetRoadValue(3), 9500);
    EXPECT_EQ(s.GetRoadValue(0), before.GetRoadValue(0));
    EXPECT_EQ(s.GetRoadValue(1), before.GetRoadValue(1));
    // Byte 6 is shared: its low half ends value 1 and its high half begins value 2.
    EXPECT_EQ(s.bytes[6] & 0x0F, before.bytes[6] & 0x0F);
    EXPECT_EQ(s._Word(10), before._Word(10));
    s.SetRoadMappingPair(0, -8.0f, 8.0f);
    EXPECT_EQ(s.GetRoadValue(0), 0);
    EXPECT_EQ(s.GetRoadValue(1), 16000);
    EXPECT_EQ(s.bytes[6] >> 4, (8000 & 0xF));
    EXPECT_FALSE(s.IsRoadMappingEmpty());
    s.ClearRoadMapping();
    EXPECT_TRUE(s.IsRoadMappingEmpty());
    // Bytes 2 and 10 lie on either side of the mapping, and clearing it must leave both alone.
    EXPECT_EQ(s.bytes[2], 0x5A);
    EXPECT_EQ(s.bytes[10], 0x5A);
}

TEST(TerrainSample, AveragingTakesTheMeanOfEveryField)
{
    TFieldSample a = Filled(0), b = Filled(0);
    a.SetRawHeight(1000);
    b.SetRawHeight(3001);
    const float wa[5] = {1, 0, 0, 0, 0}, wb[5] = {0, 1, 0, 0, 0};
    a.SetLayerWeights(wa);
    b.SetLayerWeights(wb);
    a.SetColor(0, 0, 0);
    b.SetColor(255, 255, 255);
    a.SetRoadMappingPair(0, 1.0f, 2.0f);
    b.SetRoadMappingPair(0, 3.0f, 4.0f);
    a.bytes[15] = 0x7F;
    const TFieldSample m = TFieldSample::Average(a, b);
    // The mean 2000.5 rounds up, as does the layer mean 15.5, while the colour mean of 0 and 31 is
    // cut down to 15.
    EXPECT_EQ(m.GetRawHeight(), 2001);
    EXPECT_EQ(m.GetLayerValue(0), 16);
    EXPECT_EQ(m.GetLayerValue(1), 16);
    EXPECT_EQ(m.GetColorValue(0), 15);
    EXPECT_NEAR(m.GetRoadMapping(0), 2.0f, 0.002f);
    EXPECT_NEAR(m.GetRoadMapping(1), 3.0f, 0.002f);
    // Byte 15 is not averaged: 0x7F and 0 give 0x7F, the first sample's byte.
    EXPECT_EQ(m.bytes[15], 0x7F);
}

TEST(TerrainSample, ThePageSideFollowsTheResolution)
{
    TDynamicTerrain* t = New<TDynamicTerrain>();
    // The half page is a global, so it is put back at the end for the tests that follow.
    const int saved = gTerrainHalfPage;
    for (auto [r, g, side] : {std::tuple{4, 32, 256}, std::tuple{3, 42, 252}})
    {
        t->samplesPerMetre = r;
        // The division drops the remainder: at 3 samples per metre 128 / 3 is 42, and the side is
        // 2 x 42 x 3 = 252.
        gTerrainHalfPage = 128 / r;
        EXPECT_EQ(gTerrainHalfPage, g);
        EXPECT_EQ(t->GetPageSide(), side);
    }
    t->samplesPerMetre = 4;
    gTerrainHalfPage = 32;
    // A page stores one extra sample before its square and two after it: 259 x 259 samples of 16
    // bytes.
    EXPECT_EQ(t->GetPageBytes(), 1073296);
    gTerrainHalfPage = saved;
    Delete(t);
}
// The level meshes write the quad diagonal on the main thread while a worker's sweep writes the
// surface kind (and the density) of the same sample: neither write may undo the other.
TEST(TerrainSample, DiagonalAndSurfaceKindWritesOnTwoThreadsKeepEachOther)
{
    TFieldSample s = Filled(0);
    std::atomic<bool> stop{false};
    std::thread meshes([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            s.SetDiagonal(i & 1);
    });
    int lost = 0;
    // The loop ends at the first lost write; otherwise it runs two million rounds to give the two
    // threads many chances to collide.
    for (int i = 0; i < 2000000 && lost == 0; ++i)
    {
        s.SetSurfaceKind(i & 7);
        s.SetDensity(i & 15);
        lost += s.GetSurfaceKind() != (i & 7) || s.GetDensity() != (i & 15);
    }
    stop = true;
    // The worker uses the local sample and flag, so it must have ended before they go out of
    // scope.
    meshes.join();
    EXPECT_EQ(lost, 0);
}
}  // namespace
