// Curve lines: sag, segments and fade by distance, and the batch drawn through the device.
#include "directx/render/renderer_fixture.h"
#include "ogame/curveline/curveline.h"

// Checks curve lines at two levels. The plain helper functions are compared with tables of
// distances and need no device. The drawing test then runs whole curves through the headless
// renderer and judges them by how far the scene manager's dynamic batch and vertex counters
// advance.
gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
TEST(CurveLines, SagSegmentsAndFadeFollowTheDistances)
{
    // Sag grows by 1 per 15 units of chord from a base of 1 and is capped at 6: 75 gives 1 + 75 /
    // 15 = 6, and 300 stays there.
    for (const auto& [chord, sag] : std::vector<std::pair<float, float>>{{0, 1}, {15, 2}, {75, 6}, {300, 6}})
        EXPECT_FLOAT_EQ(CurveLineSag(chord), sag) << chord;
    // Each limit belongs to the coarser step: 499 still gives 10 segments, 500 gives 5.
    for (const auto& [distance, segments] :
         std::vector<std::pair<float, int>>{{150, 20}, {200, 10}, {499, 10}, {500, 5}, {999, 5}, {1000, 3}, {1200, 3}})
        EXPECT_EQ(CurveLineSegments(distance), segments) << distance;
    // Alpha falls linearly from 255 at 100 to 25 at 500, so 300 gives the midpoint 140; it sits in
    // the top byte over zero colour bits.
    for (const auto& [distance, alpha] :
         std::vector<std::pair<float, uint32_t>>{{0, 255}, {100, 255}, {300, 140}, {500, 25}, {2000, 25}})
        EXPECT_EQ(CurveLineColour(distance), alpha << 24) << distance;
}

class CurveLineTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        MakeEngineShader("Shader_line3d_gbuffer");
        InitCurveLines();
    }
    // The dynamic draws and their vertices while a curve is drawn.
    std::pair<int, int> Draws(const TCurve& curve)
    {
        // The counters are running totals, so only the difference across the draw is returned.
        const int batches = gRenderSceneManager->counters[kRenderCounterDynamicBatches];
        const int vertices = gRenderSceneManager->counters[kRenderCounterDynamicVertices];
        rm->ResetBinding();
        rm->SetRenderTarget(deferred->targets[kDeferredColor], kBindDepth, 0, 1.0f);
        DrawCurveLines(curve, TMatrix::cIdentity);
        rm->ResetBinding();
        // A vertex still pending here would be missing from the counts.
        EXPECT_EQ(__GetCurveLinePending(), 0);
        return {gRenderSceneManager->counters[kRenderCounterDynamicBatches] - batches,
                gRenderSceneManager->counters[kRenderCounterDynamicVertices] - vertices};
    }
};

TEST_F(CurveLineTest, SpansShareOneBatchThatFlushesWhenFull)
{
    gCameraManager->SetCamera(camera);
    SCurve<64> curve;
    curve.SetPoint(0, TVector(-2, 1, 0, 1), false);
    EXPECT_EQ(Draws(curve), std::make_pair(0, 0));  // one point: nothing
    curve.SetPoint(1, TVector(2, 1, 0, 1), false);
    EXPECT_EQ(Draws(curve), std::make_pair(1, 40));  // near the camera: 20 segments
    // 60 spans of 40 vertices: the 1000-vertex batch flushes after each 25.
    curve.SetPointCount(0);
    // 61 points make 60 spans, drawn as 25 + 25 + 10.
    for (int i = 0; i <= 60; ++i)
        curve.SetPoint(i, TVector(float(i % 2), 1, float(i) * 0.1f, 1), false);
    EXPECT_EQ(Draws(curve), std::make_pair(3, 2400));
    gCameraManager->SetCamera(nullptr);
}
}  // namespace
