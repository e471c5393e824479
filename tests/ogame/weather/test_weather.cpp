// Rain: layers and their opacity from the rain amount, drops by detail level, offsets wrapping in the cube,
// the occlusion box, thinning by camera speed, the noise, and the stored transition section.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/system/log_capture.h"
#include "ogame/weather/weather.h"

namespace
{
class WeatherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests work on the global manager, so its transition is saved here and put back in
        // TearDown.
        w = gDynamicWeatherManager;
        saved = w->transition;
        for (TVector& o : w->layerOffset)
            o = TVector(0, 0, 0, 1);
        // Full visibility leaves the layer opacity to the rain amount and the block's opacity.
        w->visibility = 1.0f;
    }
    void TearDown() override
    {
        w->transition = saved;
        w->boxes.DeleteAndFree();
    }
    TWeatherBlock Block(float amount, float opacity)
    {
        // Starts from the current weather, so fields not named here keep valid values. The wind is
        // off so that layers move by their fall speed alone.
        TWeatherBlock b = w->transition.current;
        b.rainAmount = amount;
        b.opacity = opacity;
        b.windStrength = 0.0f;
        return b;
    }

    TDynamicWeatherManager* w = nullptr;
    TWeatherTransition saved;
};

TEST_F(WeatherTest, TheRainAmountGivesTheLayersAndTheLastOneFades)
{
    const struct
    {
        // An amount of 2.5 needs three layers, the last at 0.5. The count stops at 20, also for
        // 1e19, which is too large for a 64-bit integer and so has to be limited before it is
        // converted. A negative amount and a NaN give no layers.
        float amount;
        int layers;
        float last;
    } cases[] = {{0.0f, 0, 0.0f},     {0.3f, 1, 0.3f},  {2.5f, 3, 0.5f},
                 {25.0f, 20, 1.0f},   {1e19f, 20, 1.0f}, {-3.0f, 0, 0.0f},
                 {std::nanf(""), 0, 0.0f}};
    for (const auto& c : cases)
    {
        w->SetWeather(Block(c.amount, 0.8f));
        w->UpdateManager(0.016f);
        EXPECT_EQ(w->layerCount, c.layers) << c.amount;
        if (c.layers > 0)
        {
            // For 2.5 the last layer has 0.8 x 0.5 = 0.4 and the first the full 0.8. For 0.3 both
            // checks look at the same layer.
            EXPECT_NEAR(w->LayerAlpha(c.layers - 1), 0.8f * c.last, 1e-5f) << c.amount;
            EXPECT_NEAR(w->LayerAlpha(0), 0.8f * std::min(c.amount, 1.0f), 1e-5f);
        }
    }
    // No update at step 0: the layers stay those of the last amount.
    w->SetWeather(Block(5.0f, 1.0f));
    w->UpdateManager(0.0f);
    // The last case was the NaN with no layers, so 0 shows that the new amount of 5 was not taken
    // up.
    EXPECT_EQ(w->layerCount, 0);
}

TEST_F(WeatherTest, DropsFollowTheDetailLevel)
{
    // Levels outside 0 to 5 take the count of the nearest end: -1 counts as 0 and 9 as 5.
    const int cases[][2] = {{-1, 2000}, {0, 2000}, {2, 5000}, {5, 10000}, {9, 10000}};
    for (const auto& c : cases)
        EXPECT_EQ(TDynamicWeatherManager::DropCount(c[0]), c[1]) << c[0];
}

TEST_F(WeatherTest, LayerOffsetsWrapInTheCube)
{
    TWeatherBlock b = Block(1.0f, 1.0f);
    b.fallSpeed = 10.0f;
    w->SetWeather(b);
    w->layerOffset[0] = TVector(0, 59.9f, 0, 1);
    w->UpdateManager(0.1f);
    // The step moves the layer by 10 x 0.1 = 1 to 60.9. Past 60 it restarts at exactly 0, and the
    // 0.9 beyond the edge is dropped.
    EXPECT_EQ(w->layerOffset[0].y, 0.0f);
    // A wind that moves a layer below 0 puts it at 60.
    b.fallSpeed = -10.0f;
    w->SetWeather(b);
    w->layerOffset[0] = TVector(0, 0.1f, 0, 1);
    w->UpdateManager(0.1f);
    EXPECT_EQ(w->layerOffset[0].y, 60.0f);
}

TEST_F(WeatherTest, TheNearestBoxGivesTheOcclusionMatrix)
{
    w->UpdateOcclusion(TVector(0, 0, 0, 1));
    // Without boxes the matrix is a fixed one: 1 on the diagonal and -10000 in its last row, w
    // included.
    EXPECT_EQ(w->occlusion.GetRow(3).x, -10000.0f);
    EXPECT_EQ(w->occlusion.GetRow(3).w, -10000.0f);
    EXPECT_EQ(w->occlusion.m[0][0], 1.0f);

    TNode near, far, flat;
    for (TNode* n : {&near, &far, &flat})
        n->flags &= ~kNodeDeferredUpdate;
    near.SetWorldMatrix(TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}}, TName());
    far.SetWorldMatrix(TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {50, 0, 0, 1}}}, TName());
    flat.SetWorldMatrix(TMatrix::cIdentity, TName());
    TWeatherOcclusionBox* boxes[3];
    // The near box comes last, so taking the first box in the list would fail the test.
    TNode* nodes[3] = {&far, &flat, &near};
    for (int i = 0; i < 3; ++i)
    {
        boxes[i] = w->boxes.Add();
        boxes[i]->halfSize[0] = boxes[i]->halfSize[1] = boxes[i]->halfSize[2] = 2.0f;
        boxes[i]->pNode = nodes[i];
    }
    boxes[1]->halfSize[1] = 0.0f;  // no volume: left out, though it is nearest
    w->UpdateOcclusion(TVector(0, 0, 0, 1));
    // The near box's inverse: x = 12 maps to its face at 1.
    const TVector p = w->occlusion.TransformPoint(TVector(12, 0, 0, 1));
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    // The inverse scales by one over the half size, 1 / 2 = 0.5, so the box spans -1 to 1 on each
    // axis.
    EXPECT_NEAR(w->occlusion.m[1][1], 0.5f, 1e-6f);
    // The nodes are locals and are gone when TearDown frees the boxes, so the boxes must let go of
    // them first.
    for (TWeatherOcclusionBox* b : boxes)
        b->pNode = nullptr;
}

TEST_F(WeatherTest, FastCamerasSeeLessRain)
{
    w->SetWeather(Block(1.0f, 1.0f));
    // Up to 30 nothing is lost and from 110 on the visibility stays at 0.8. Between them it falls
    // in a line: 70 is halfway, so 1 - 0.2 x 0.5 = 0.9.
    const float cases[][2] = {{0.0f, 1.0f}, {30.0f, 1.0f}, {70.0f, 0.9f}, {110.0f, 0.8f}, {500.0f, 0.8f}};
    for (const auto& c : cases)
        EXPECT_NEAR(w->Visibility(c[0]), c[1], 1e-5f) << c[0];
}

TEST_F(WeatherTest, TheNoiseIsSmoothBetweenItsLatticeValues)
{
    // The lattice values lie 65536 apart, so 32768 is the midpoint, where the noise has to be the
    // mean of its two neighbours.
    const float a = TDynamicWeatherManager::Noise(0), b = TDynamicWeatherManager::Noise(65536);
    EXPECT_NEAR(TDynamicWeatherManager::Noise(32768), (a + b) * 0.5f, 1e-5f);
    // The odd step shares no factor with 65536, so the samples fall at changing places between
    // lattice values, on both sides of zero.
    for (int32_t n = -200000; n < 200000; n += 9973)
    {
        const float v = TDynamicWeatherManager::Noise(n);
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST_F(WeatherTest, TheStoredTransitionBlendsAndCarriesNoCachedAddress)
{
    TWeatherTransition t{};
    t.duration = 2.0f;
    t.from = Block(0.0f, 0.0f);
    t.to = Block(4.0f, 1.0f);
    // A cached address means nothing once it is stored, so the section has to drop it on the way
    // in.
    t.to.rainTexture.cached = 0xABCDu;
    TLogCapture errors;
    // A section four bytes too long is refused with 1 and a log message; the exact size is taken
    // and returns 0.
    EXPECT_EQ(w->SetSection(0, &t, kWeatherTransitionSize + 4), 1);
    EXPECT_TRUE(errors.Contains("ignored"));
    ASSERT_EQ(w->SetSection(0, &t, kWeatherTransitionSize), 0);
    EXPECT_EQ(w->transition.to.rainTexture.cached, 0u);
    w->UpdateManager(1.0f);
    // One of two seconds has passed, so the amount is halfway from 0 to 4.
    EXPECT_FLOAT_EQ(w->transition.current.rainAmount, 2.0f);
    w->UpdateManager(1.0f);
    EXPECT_EQ(w->transition.current.rainAmount, 4.0f);
    // At the end the target is reached exactly and the duration goes to 0, which marks the
    // transition as finished.
    EXPECT_EQ(w->transition.duration, 0.0f);
    // The same rule on the way out: an address cached in the running weather must not appear in
    // the stored copy.
    w->transition.current.rainTexture.cached = 0x1u;
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(w->GetSection(0, &data, &size), 0);
    EXPECT_EQ(size, kWeatherTransitionSize);
    EXPECT_EQ(static_cast<TWeatherTransition*>(data)->current.rainTexture.cached, 0u);
}
}  // namespace
