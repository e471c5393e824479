// Lens flares: visibility without a test, the occlusion query's fade behind a wall, the frame skipped
// behind the camera, the shared batch, and the packed colour.
#include <deque>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "directx/render/dxcanvas.h"
#include "ogame/lensflare/lensflare.h"
#include "ogame/shadow/shadow_fixture.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
TEST(LensFlareColour, ChannelsClampBeforePacking)
{
    EXPECT_EQ(LensFlareColor(2.0f, -1.0f, 0.5f, 1.0f), 0xFFFF007Fu);
    EXPECT_EQ(LensFlareColor(1.0f, 1.0f, 1.0f, 0.0f), 0x00FFFFFFu);
}

class LensFlareTest : public ShadowTest
{
protected:
    void SetUp() override
    {
        ShadowTest::SetUp();
        MakeEngineShader("OcclusionQuery");
        for (const char* name : {"Shader_canvas3dAlpha", "Shader_canvas3dAdd", "Shader_canvas3dMul"})
            MakeEngineShader(name);
        manager = gLensFlareManager;
        shadows->enabled = 0;
        // The canvas draws the occlusion test squares.
        gDxCanvasManager->SetupBatches();
        gDxCanvasManager->OnClusterLoad();
    }
    void TearDown() override
    {
        manager->OnClusterClear();
        gDxCanvasManager->OnClusterClear();
        for (TNode& n : flareNodes)
            while (n.objectCount > 0)
                n.DeleteObject(n.aObject[0]);
        manager->flares.DeleteAndFree();
        ShadowTest::TearDown();
    }
    TLensFlare* AddFlare(TVector at, float testHalfSize)
    {
        TNode& node = flareNodes.emplace_back();
        node.flags &= ~kNodeDeferredUpdate;
        node.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, at), TName());
        TLensFlare* flare = manager->flares.Add();
        flare->testHalfSize = testHalfSize;
        flare->width = flare->height = 0.5f;
        node.AddObject(flare);
        return flare;
    }
    // A frame with the lens flares drawn over the scene, as the system script's render list places them.
    void FrameWithFlares()
    {
        Frame(manager);
        // The frame reaches the device as the main loop's present sends it: the queries can answer.
        gDeviceManager->Present();
    }

    TLensFlareManager* manager = nullptr;
    std::deque<TNode> flareNodes;
};

TEST_F(LensFlareTest, WithoutATestAFlareIsFullyVisibleAndManyShareTheBatch)
{
    // 513 flares of six vertices each: 3078 do not fit the 3072 of the batch, which flushes once in between.
    for (int i = 0; i < 513; ++i)
        AddFlare(TVector(float(i % 9) - 4.0f, 1.0f, float(i / 9 % 9) - 4.0f, 1), 0.0f);
    manager->flares[7]->orientation = 9;  // drawn as facing the camera
    manager->OnClusterLoad();
    int listed = 0;
    for (TLensFlare* f = manager->first; f; f = f->pNext)
        ++listed;
    EXPECT_EQ(listed, 513);
    const int32_t batches = gRenderSceneManager->counters[kRenderCounterDynamicBatches];
    FrameWithFlares();
    EXPECT_EQ(manager->flares[0]->visibility, 1.0f);
    EXPECT_EQ(manager->flares[512]->visibility, 1.0f);
    EXPECT_EQ(manager->queryCount, 0);
    EXPECT_GE(gRenderSceneManager->counters[kRenderCounterDynamicBatches] - batches, 2);
    EXPECT_EQ(manager->written, 0);

    // effect.lensflares 0: nothing is drawn.
    TVariable* on = gCommandManager->FindVariable(TName("effect.lensflares"));
    ASSERT_NE(on, nullptr);
    on->value = TVariableValue::Int(0);
    manager->flares[0]->visibility = 0.5f;
    FrameWithFlares();
    EXPECT_EQ(manager->flares[0]->visibility, 0.5f);
    on->value = TVariableValue::Int(1);
}

// Two flares just above the ground seen from above under a sun: one under a box that hides it from the
// camera fades out as its queries come back, the other stays visible.
TEST_F(LensFlareTest, AFlareBehindAWallFadesOut)
{
    AddSun(0.0f, 0.5f);
    AddBox(TVector(-3, 3, -1, 1), TVector(-1, 4, 1, 1));
    TLensFlare* hidden = AddFlare(TVector(-2, 1, 0, 1), 0.3f);
    TLensFlare* seen = AddFlare(TVector(2, 1, 0, 1), 0.3f);
    hidden->fadeOut = 0.05f;  // seconds: the frames' steps take it down over a few frames
    manager->OnClusterLoad();
    FrameWithFlares();
    EXPECT_EQ(hidden->visibility, 1.0f);  // no measurement yet
    EXPECT_EQ(manager->queryCount, 2);
    for (int i = 0; i < 10; ++i)
    {
        if (gTimer)
            gTimer->Update();
        FrameWithFlares();
    }
    EXPECT_LT(hidden->visibility, 0.1f);
    EXPECT_GT(seen->visibility, 0.6f);
}

TEST_F(LensFlareTest, ATestSquareBehindTheCameraSkipsTheFrame)
{
    TLensFlare* flare = AddFlare(TVector(0, 12, 0, 1), 0.5f);  // above the camera, which looks down
    manager->OnClusterLoad();
    FrameWithFlares();  // issues the first query; drawn at visibility 1
    EXPECT_EQ(flare->visibility, 1.0f);
    flare->visibility = 0.25f;
    for (int i = 0; i < 5; ++i)
        FrameWithFlares();
    // Each answered query found the square behind the camera: no new measurement, no fade.
    EXPECT_EQ(flare->visibility, 0.25f);
}
}  // namespace
