// The deferred and the forward renderer draw a lit ground plane with the values the light and the
// normal predict; the render manager's target binding, the renderer registry and the viewports.
#include <cmath>

#include "directx/render/renderer_fixture.h"
#include "engine/system/log_capture.h"

namespace
{
// colour x (light + ambient 0.1) as the back buffer's 8 bits hold it.
int Lit(double light)
{
    return int(std::lround(std::min(1.0, light + 0.1) * 255.0));
}

const char* const kDeferredSteps[] = {"G-Buffer create (opaque)", "Alpha blend combine", "Lighting (directional light)",
                                      "Opaque combine", "A-Buffer alpha combine 2", "Lighting (directional light)",
                                      "Transparency combine"};

TEST_F(RendererTest, DeferredPathLightsThePlaneByLambertInItsStepOrder)
{
    AddSun(60.0f, 0.6f);
    Frame();
    const std::vector<uint32_t> pixels = BackBuffer();
    for (float x : {-4.0f, 0.0f, 3.0f})
        for (float z : {-2.0f, 2.0f})
            EXPECT_NEAR(GroundValue(pixels, x, z), Lit(0.6 * 0.5), 2) << x << "," << z;
    EXPECT_EQ(Steps(), std::vector<std::string>(std::begin(kDeferredSteps), std::end(kDeferredSteps)));
    EXPECT_EQ(rm->GetCurrentRenderer(), nullptr);
}

TEST_F(RendererTest, ForwardPathGivesTheSameLambertValue)
{
    TVariable* disable = gCommandManager->FindVariable(TName("deferredrendering.disable"));
    ASSERT_NE(disable, nullptr);
    disable->value = TVariableValue::Int(1);
    disable->OnChange();
    EXPECT_EQ(deferred->targets[kDeferredColor], nullptr);
    AddSun(45.0f, 0.8f);
    Frame();
    const std::vector<uint32_t> pixels = BackBuffer();
    for (float x : {-4.0f, 0.0f, 3.0f})
        EXPECT_NEAR(GroundValue(pixels, x, 1.0f), Lit(0.8 * std::cos(3.14159265 / 4)), 2) << x;
    EXPECT_EQ(forward->lightCount, 1);
    EXPECT_TRUE(Steps().empty());

    // Back to deferred: the targets return at the render size.
    disable->value = TVariableValue::Int(0);
    disable->OnChange();
    ASSERT_NE(deferred->targets[kDeferredColor], nullptr);
    EXPECT_EQ(deferred->targets[kDeferredColor]->width, gDeviceManager->GetRenderWidth());
}

// Both paths, by their names.
const struct TPath
{
    const char* name;
    bool forward;
} kPaths[] = {{"deferred", false}, {"forward", true}};

int Channel(uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xFF);
}

// A coloured surface under a coloured sun: each channel is albedo x (light colour x Lambert + ambient), so a
// lost or swapped colour channel shows.
TEST_F(RendererTest, ColouredSurfaceShowsItsAlbedoUnderTheSunInBothPaths)
{
    const float albedo[3] = {1.0f, 0.5f, 0.25f}, colour[3] = {0.8f, 1.0f, 0.6f};
    mesh->settings.vector[4] = TVector(albedo[0], albedo[1], albedo[2], 1.0f);
    TLight* sun = AddSun(30.0f, 0.9f);
    for (int k = 0; k < 3; ++k)
        sun->colorGroup[0][k] = colour[k];
    const double lambert = 0.9 * std::cos(3.14159265 / 6);
    for (const TPath& path : kPaths)
    {
        SCOPED_TRACE(path.name);
        UseForwardPath(path.forward);
        Frame();
        const uint32_t pixel = GroundPixel(BackBuffer(), 1.0f, -1.0f);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Channel(pixel, 16 - 8 * k), std::lround(255.0 * albedo[k] * (colour[k] * lambert + 0.1)), 2)
                << "channel " << k;
    }
    UseForwardPath(false);
}

// Where no geometry is, the picture shows the viewport's background colour; the ground moved to +x shows on
// the left half (the camera's x axis points to the left of the picture, and the ground's front side faces
// the camera).
// Where nothing is drawn: the deferred combine shows the viewport's background colour; the forward scene
// pass clears no colour, so the frame's clear to rendermanager.backgroundcolor stays.
TEST_F(RendererTest, NothingDrawnShowsTheViewportColourDeferredAndTheFrameColourForward)
{
    TMatrix world = TMatrix::cIdentity;
    world.SetTranslation(TVector(10.0f, 0.0f, 0.0f, 1.0f));
    planeNode.SetWorldMatrix(world, TName());
    viewport->backgroundColor = 0xFF336699u;
    TVariable* background = gCommandManager->FindVariable(TName("rendermanager.backgroundcolor"));
    const TVariableValue savedBackground = background->value;
    background->value = TVariableValue::Int(int32_t(0xFFFF0000u));
    AddSun(0.0f, 0.5f);
    for (const TPath& path : kPaths)
    {
        SCOPED_TRACE(path.name);
        UseForwardPath(path.forward);
        Frame();
        const std::vector<uint32_t> pixels = BackBuffer();
        const uint32_t expected = path.forward ? 0xFF0000u : 0x336699u;
        const uint32_t empty = GroundPixel(pixels, -3.0f, 1.0f);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(Channel(empty, shift), Channel(expected, shift), 1) << shift;
        EXPECT_NEAR(GroundValue(pixels, 3.0f, 1.0f), Lit(0.5), 2);
        // Read straight from the picture: the ground fills the left of the middle row, the background its right.
        const int row = Height() / 2;
        EXPECT_NEAR(Channel(pixels[size_t(row * Width() + Width() / 8)], 8), Lit(0.5), 2);
        EXPECT_NEAR(Channel(pixels[size_t(row * Width() + Width() * 7 / 8)], 8), Channel(expected, 8), 1);
    }
    UseForwardPath(false);
    background->value = savedBackground;
}

// The imposter parameters: bound without a complaint, three vectors per imposter data (none loaded) and
// then the light vectors (shadows off: ones) and the distance range.
class TRecordedVectors : public TShaderParameter
{
public:
    void SetTexture(TTexture*) override {}
    void SetMatrixArray(int, const TMatrix*) override {}
    void SetMatrix(const TMatrix&) override {}
    void SetVectorArray(int count, const TVector* v) override { vectors.assign(v, v + count); }
    void SetVector(const TVector&) override {}
    void SetIntArray(int, const int32_t*) override {}
    void SetInt(int) override {}
    std::vector<TVector> vectors;
};

TEST_F(RendererTest, PointLightLightsOnlyInsideItsRange)
{
    const float range = 4.0f, intensity = 0.6f;
    AddLight(kLightPoint, renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}), intensity, range);
    Frame();
    const std::vector<uint32_t> pixels = BackBuffer();
    // Lambert towards the light x falloff 1 - distance / range.
    for (float x : {0.0f, 1.5f, -2.5f})
    {
        TVector p;
        const int value = GroundValue(pixels, x, 0.3f, &p);
        const double d = std::sqrt(p.x * p.x + p.z * p.z + 1.0), light = intensity * (1.0 / d) * (1.0 - d / range);
        EXPECT_NEAR(value, Lit(light), 2) << p.x << "," << p.z;
    }
    for (float x : {-6.0f, 5.0f})
        EXPECT_NEAR(GroundValue(pixels, x, 2.0f), Lit(0.0), 1) << x;
}

// Point-light passes limited to the pixels their range can reach give the picture of passes over the
// whole target: with and without a sun before them (alone, the first point light's pass marks the
// surfaces), for lights inside the view, across its edge, beyond it, tiny, and reaching behind the
// camera (not limited).
TEST_F(RendererTest, PointLightPassesLimitedToTheirReachKeepThePicture)
{
    auto at = [](float x, float y, float z) { return renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}); };
    auto frame = [&](int limited) {
        deferred->limitPointLights = limited;
        Frame();
        return BackBuffer();
    };
    auto largestDifference = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int largest = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        return largest;
    };
    // Where no surface is marked the background shows: it must differ from an unlit surface.
    viewport->backgroundColor = 0xFF3060C0u;
    for (bool sun : {true, false})
    {
        SCOPED_TRACE(sun ? "after a sun" : "point lights alone");
        gLightManager->ClearLights();
        for (TNode& n : lightNodes)
            while (n.objectCount > 0)
                n.DeleteObject(n.aObject[0]);
        lightCount = 0;
        if (sun)
            AddSun(30.0f, 0.3f);
        AddLight(kLightPoint, at(0, 1, 0), 0.6f, 3.0f);
        AddLight(kLightPoint, at(4.5f, 1, -4), 0.6f, 4.0f);   // across the view's edge
        AddLight(kLightPoint, at(25, 1, 0), 0.6f, 3.0f);      // beyond the view
        AddLight(kLightPoint, at(-3, 0.2f, 3), 0.8f, 0.5f);   // a few pixels
        if (sun)
            AddLight(kLightPoint, at(-2, 9.5f, 1), 0.4f, 12.0f);  // reaches behind the camera
        const std::vector<uint32_t> whole = frame(0);
        const std::vector<uint32_t> limited = frame(1);
        EXPECT_LE(largestDifference(whole, limited), 1);
        EXPECT_EQ(gDeviceManager->IsScissorTestEnabled(), 0);  // as the frame found it
        // The lights do light the picture (the comparison is not between two empty frames).
        EXPECT_GT(GroundValue(limited, -3, 3), GroundValue(limited, -3.5f, 2.3f));
        EXPECT_GT(GroundValue(limited, 0, 0), GroundValue(limited, 0, -3.2f));
    }
}

TEST_F(RendererTest, LightsOutsideTheDetailLevelOrDisabledAddNothing)
{
    // light.optimization 0 lets only the lights of level 0 or below be drawn (it starts at 2).
    TVariable* level = gCommandManager->FindVariable(TName("light.optimization"));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(gLightManager->detailLevel, 2);
    level->value = TVariableValue::Int(0);
    level->OnChange();
    TLight* hidden = AddSun(0.0f, 0.5f);
    hidden->detailLevel = 1;
    static TLightSet inactive{};
    AddSun(0.0f, 0.5f)->pSettings = &inactive;
    AddSun(30.0f, 0.4f);
    Frame();
    EXPECT_NEAR(GroundValue(BackBuffer(), 0, 0), Lit(0.4 * std::cos(3.14159265 / 6)), 2);
    level->value = TVariableValue::Int(2);
    level->OnChange();
}

TEST_F(RendererTest, ForwardRendererTakesTheMainLightAndAtMostFourMore)
{
    TVariable* disable = gCommandManager->FindVariable(TName("deferredrendering.disable"));
    disable->value = TVariableValue::Int(1);
    disable->OnChange();
    const TMatrix down = renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 3, 0});
    for (int i = 0; i < 6; ++i)
        AddLight(kLightSpot, down, 0.2f, 10.0f)->coneAngles[0] = 40.0f;
    Frame();
    EXPECT_EQ(forward->lightCount, 5);  // five further lights without a directional one
    AddSun(0.0f, 0.5f);
    Frame();
    EXPECT_EQ(forward->lightCount, 5);  // the main light and four spot lights
    // The spot lights add to the main pass where they shine.
    EXPECT_GT(GroundValue(BackBuffer(), 0, 0), Lit(0.5) + 10);
}

// The viewport's scene flag gates the main light's pass only: the spot lights still draw on what they reach.
TEST_F(RendererTest, ForwardSpotLightsDrawWithoutTheViewportsSceneFlag)
{
    UseForwardPath(true);
    AddLight(kLightSpot, renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 3, 0}), 1.0f, 10.0f)->coneAngles[0] =
        40.0f;
    viewport->flags &= ~kViewportDrawScenes;
    Frame();
    EXPECT_GT(GroundValue(BackBuffer(), 0, 0), 40) << "the spot light's pass drew the plane";
    viewport->flags |= kViewportDrawScenes;
    UseForwardPath(false);
}

// A viewport set whose first entry is empty: the frame starts with the default renderer and draws.
TEST_F(RendererTest, AnEmptyFirstViewportEntryStartsTheFrame)
{
    TViewportSet set{0, 2, {nullptr, viewport}};
    gViewportManager->SetViewportSet(&set);
    rm->currentValue = 0;
    rm->RenderManager();
    EXPECT_EQ(rm->GetCurrentRenderer(), deferred);
    rm->currentValue = 1;
    rm->RenderManager();
    gViewportManager->SetViewportSet(&viewportSet);
}

// A cleared cluster takes the queues and shaders of the renderers' data with it: the renderers forget them.
TEST_F(RendererTest, AClusterClearMakesTheRenderersForgetTheirQueuesAndShaders)
{
    TRenderQueue* alpha = gRenderSceneManager->queues.Add();
    alpha->name = TName("Alpha blend");
    scene->aRenderQueue[1] = alpha;
    scene->queueCount = 2;
    deferred->OnEnable();
    AddSun(0.0f, 0.5f);
    Frame();
    ASSERT_EQ(deferred->alphaBlend, alpha);
    ASSERT_NE(deferred->gbuffer.shader, nullptr);
    ASSERT_NE(forward->directional.Get(), nullptr);
    rm->OnClusterClear();
    EXPECT_EQ(deferred->alphaBlend, nullptr);
    EXPECT_EQ(deferred->particles, nullptr);
    EXPECT_EQ(deferred->gbuffer.shader, nullptr);
    EXPECT_EQ(deferred->combine.shader, nullptr);
    EXPECT_EQ(forward->directional.shader, nullptr);
    EXPECT_EQ(forward->spot.shader, nullptr);
    scene->queueCount = 1;
}

TEST_F(RendererTest, SpotLightFilterLightsObjectsItCanReach)
{
    TLight* light = AddLight(kLightSpot, renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 3, 0}), 1.0f, 5.0f);
    light->coneAngles[0] = light->coneAngles[1] = 30.0f;
    rm->GetActiveRenderer(nullptr);
    gViewportManager->RenderViewport(viewport);  // the render camera
    struct TCase
    {
        float half, x, y, z;
        int lit;
    };
    // Plane half widths give radii 0.6 x the box diagonal: 1 -> 1.7, 30 -> 50.9.
    for (const TCase& c : {TCase{1, 0, 0, 0, 1},          // under the light, in range
                           TCase{1, 0, 0, 6.5f, 0},       // beyond range + radius
                           TCase{1, 5, 0, 0, 0},          // in range, outside the cone
                           TCase{30, 0, 2.995f, 25, 1},   // a big box around the light, its centre out of range
                           TCase{1, 0, 5, 0, 1}})         // the light inside a small object's radius
    {
        TMeshData* data = MakePlane(c.half);
        TNode node;
        node.flags &= ~kNodeDeferredUpdate;
        TMatrix world = TMatrix::cIdentity;
        world.SetTranslation(TVector(c.x, c.y, c.z, 1));
        node.SetWorldMatrix(world, TName());
        TMesh* object = gMeshManager->CreateMesh(data);
        node.AddObject(object);
        if (c.y == 5)
            light->pNode->SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 5.5f, 0}), TName());
        EXPECT_EQ(TForwardRendering::_IsLitBy(object, camera->GetViewProjection(), light), c.lit)
            << c.half << " " << c.x << "," << c.y << "," << c.z;
        node.DeleteObject(object);
    }
    rm->currentValue = 1;
    rm->RenderManager();
}

TEST_F(RendererTest, UnsupportedDeviceKeepsTheForwardRendererActive)
{
    TLogCapture log;
    const TRenderCaps caps{3, 3000, 1};
    deferred->CheckSupport(caps);
    EXPECT_EQ(deferred->supported, 0);
    EXPECT_TRUE(log.Contains("TDeferredRendering::CheckSupport(): disabled (device does not support 4 MRT)"));
    const TRenderCaps old{4, 2000, 0};
    deferred->CheckSupport(old);
    EXPECT_TRUE(log.Contains("disabled (device does not support pixel shader 3)"));
    EXPECT_TRUE(log.Contains("disabled (device floating point RT capabilities are inadequate)"));
    // Its switch goes off, and switching it back on is refused on the console.
    TCommandCapture console;
    TVariable* disable = gCommandManager->FindVariable(TName("deferredrendering.disable"));
    disable->value = TVariableValue::Int(1);
    disable->OnChange();
    deferred->supported = 0;
    disable->value = TVariableValue::Int(0);
    disable->OnChange();
    ASSERT_FALSE(console.errors.empty());
    EXPECT_NE(console.errors.back().find("Deferred renderer not supported."), std::string::npos);
    EXPECT_EQ(rm->GetActiveRenderer(nullptr), forward);
    TRenderer::Enable(deferred);
    EXPECT_TRUE(log.Contains("TRenderer::Enable(): TDeferredRendering: unsupported"));
    EXPECT_EQ(deferred->enabled, 0);
}

TEST_F(RendererTest, SwapRenderTargetAlternatesTheSceneTargets)
{
    rm->GetActiveRenderer(deferred);
    deferred->BeginFrame();
    rm->sceneTargetA = 4;
    rm->sceneTargetB = 5;
    rm->ResetBinding();
    std::vector<TRenderTarget*> bound;
    for (int i = 0; i < 3; ++i)
    {
        rm->SwapRenderTarget(kBindDepth, 0, 1.0f);
        bound.push_back(gDxRenderTargetManager->GetBoundTarget(0));
    }
    EXPECT_EQ(bound, (std::vector<TRenderTarget*>{rm->targets[4], rm->targets[5], rm->targets[4]}));
    EXPECT_EQ(rm->swapTarget, 1);
    // The target switched away from gives its texture.
    EXPECT_EQ(rm->GetPreviousTargetTexture(), rm->targets[5]->GetTexture());

    // Keep flags twice in a row bind once.
    rm->_SetRenderTarget(rm->targets[1], nullptr, nullptr, nullptr, kBindKeep | kBindDepth, 0, 1.0f);
    rm->targets[2]->Bind(nullptr);
    rm->_SetRenderTarget(rm->targets[1], nullptr, nullptr, nullptr, kBindKeep | kBindDepth, 0, 1.0f);
    EXPECT_EQ(gDxRenderTargetManager->GetBoundTarget(0), rm->targets[2]);

    // With the forward renderer, a swap binds the back buffer.
    rm->GetActiveRenderer(forward);
    rm->SwapRenderTarget(0, 0, 1.0f);
    EXPECT_EQ(gDxRenderTargetManager->GetBoundTarget(0), gDeviceManager->GetBackBufferTarget());
    rm->currentValue = 1;
    rm->RenderManager();
}

TEST_F(RendererTest, RegisteringASecondRendererOfAKindReplacesIt)
{
    TLogCapture log;
    TDeferredRendering other;
    other.name = TName("TOtherRendering");
    rm->__RegisterRenderer(&other);
    EXPECT_TRUE(log.Contains(
        "TRenderManager::__RegisterRenderer(): error: 'TDeferredRendering':1 renderer replaced by 'TOtherRendering'"));
    EXPECT_EQ(rm->GetRenderer(kRendererDeferred), &other);
    rm->__RegisterRenderer(deferred);
    // The same renderer registered again takes its own slot: logged all the same.
    rm->__RegisterRenderer(deferred);
    EXPECT_TRUE(log.Contains(
        "TRenderManager::__RegisterRenderer(): error: 'TDeferredRendering':1 renderer replaced by 'TDeferredRendering'"));
    EXPECT_EQ(rm->GetRenderer(kRendererDeferred), deferred);
}

TEST_F(RendererTest, ViewportSetDrawsOnlyItsFlaggedViewports)
{
    TDxViewport* first = gDxViewportManager->__CreateViewport(1, 0);
    TDxViewport* third = gDxViewportManager->__CreateViewport(3, 0);
    TViewportSet set{0, 3, {first, viewport, third}};
    first->flags &= ~kViewportInSet;
    third->flags &= ~kViewportInSet;
    first->SetCamera(camera);
    third->SetCamera(camera);
    gViewportManager->SetViewportSet(&set);
    AddSun(0.0f, 0.5f);
    Frame();
    int drawn = 0;
    for (const std::string& s : Steps())
        drawn += s == "G-Buffer create (opaque)";
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(gViewportManager->GetCurrentViewport(), first);
    gViewportManager->SetViewportSet(&viewportSet);
}

TEST_F(RendererTest, ViewportOfADisabledRendererDrawsForward)
{
    viewport->pRenderer = deferred;
    deferred->enabled = 0;
    AddSun(0.0f, 0.5f);
    gViewportManager->RenderViewport(viewport);
    EXPECT_EQ(rm->GetCurrentRenderer(), forward);
    EXPECT_EQ(forward->lightCount, 1);
    rm->currentValue = 1;
    rm->RenderManager();
}

TEST_F(RendererTest, FullscreenViewportsFollowTheDeviceSize)
{
    struct TCase
    {
        float l, t, r, b;
        uint32_t x, y, w, h;
    };
    for (const TCase& c : {TCase{10.7f, 20.2f, 330.9f, 260.5f, 10, 20, 320, 240}, TCase{0, 0, 63.9f, 47.5f, 0, 0, 63, 47},
                           TCase{1.5f, 0.5f, 2.4f, 1.4f, 1, 0, 0, 0}})
    {
        viewport->SetRect(c.l, c.t, c.r, c.b);
        EXPECT_EQ(viewport->record.x, c.x);
        EXPECT_EQ(viewport->record.y, c.y);
        EXPECT_EQ(viewport->record.width, c.w);
        EXPECT_EQ(viewport->record.height, c.h);
    }
    TDxViewport* window = gDxViewportManager->__CreateViewport(0, 0);
    window->flags = kViewportDrawScenes;
    window->SetRect(1, 2, 3, 4);
    // The device takes another size: once it is restored the full-screen viewport has the new size.
    const int width = gDeviceManager->GetWidth(), height = gDeviceManager->GetHeight();
    dm->_SetDeviceSize(200, 150);
    gViewportManager->OnDeviceRestored();
    EXPECT_EQ(viewport->right, 200.0f);
    EXPECT_EQ(viewport->bottom, 150.0f);
    EXPECT_EQ(viewport->record.width, 200u);
    EXPECT_EQ(viewport->record.height, 150u);
    EXPECT_EQ(window->right, 3.0f);
    dm->_SetDeviceSize(width, height);
    gViewportManager->OnDeviceRestored();
    EXPECT_EQ(viewport->right, float(width));
    // A loaded full-screen viewport (its stored device record 256 x 256) takes the device size at the load.
    TDxViewport* loaded = gDxViewportManager->__CreateViewport(0, 0);
    EXPECT_EQ(loaded->record.width, 256u);
    gViewportManager->OnClusterLoad();
    EXPECT_EQ(loaded->record.width, uint32_t(gDeviceManager->GetWidth()));
    EXPECT_EQ(loaded->record.height, uint32_t(gDeviceManager->GetHeight()));
    EXPECT_EQ(window->right, 3.0f);
}

TEST_F(RendererTest, OverlayQueuesDrawOnlyWhenTheyHoldObjects)
{
    MakeEngineShader("Shader_overlaymul");
    TRenderQueue* add = gRenderSceneManager->queues.Add();
    add->name = TName("Overlay add");
    TRenderQueue* mul = gRenderSceneManager->queues.Add();
    mul->name = TName("Overlay mul");
    scene->aRenderQueue[1] = add;
    scene->aRenderQueue[2] = mul;
    scene->queueCount = 3;
    AddSun(0.0f, 0.5f);
    // The frame up to the overlays; then the overlay pass, whose scene-target swap (keeping the target, with
    // depth) leaves the keep flags as the last bind flags.
    auto overlays = [&] {
        rm->currentValue = 0;
        rm->RenderManager();
        for (int value : {0, 1, 20, 21})
        {
            gViewportManager->currentValue = value;
            gViewportManager->RenderManager();
        }
        EXPECT_EQ(rm->lastBindFlags, uint32_t(kBindDepth));
        const int stepsBefore = rm->stepCount;
        gViewportManager->currentValue = 2;
        gViewportManager->RenderManager();
        const uint32_t flags = rm->lastBindFlags;
        const int steps = rm->stepCount - stepsBefore;
        rm->currentValue = 1;
        rm->RenderManager();
        return std::pair<uint32_t, int>{flags, steps};
    };
    // "Overlay add" is there but empty: no swap, no step.
    EXPECT_EQ(overlays(), (std::pair<uint32_t, int>{kBindDepth, 0}));

    // Only "Overlay mul" holds an object: one swap (keeping the scene target) before its step, which draws
    // into the scene target with depth.
    mesh->SetRenderQueue(mul);
    EXPECT_EQ(overlays(), (std::pair<uint32_t, int>{kBindKeep | kBindDepth, 1}));
    const TPipelineStep& step = rm->steps[rm->stepCount - 1];
    EXPECT_STREQ(step.step, "overlay mul");
    EXPECT_STREQ(step.targets[0], "Temp1");
    EXPECT_STREQ(step.targets[4], ".depthstencil");
    mesh->SetRenderQueue(queue);
}
}  // namespace
