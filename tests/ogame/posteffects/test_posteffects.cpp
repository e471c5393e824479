// The post effects: the chain in render-list order, the forward renderer's water only, the haze switching
// itself off, the ambient-occlusion targets, the previous-frame matrix, the luminance chain's readback; the
// effect settings' blend, transitions, the sky light in the haze, the command's errors and the stored
// section and state block; motion-blur objects.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/stream/stream.h"
#include "directx/render/dxcanvas.h"
#include "directx/render/renderer_fixture.h"
#include "engine/system/log_capture.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/posteffects/posteffects.h"
#include "ogame/shadow/shadow.h"
#include "ogame/weather/weather.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
TVariable* Variable(const char* name)
{
    TVariable* v = gCommandManager->FindVariable(TName(name));
    EXPECT_NE(v, nullptr) << name;
    return v;
}

void SetVariable(const char* name, TVariableValue value)
{
    TVariable* v = Variable(name);
    v->value = value;
    v->OnChange();
}

class PostEffectsTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        for (const char* name :
             {"ShaderHaze", "ShaderDOF", "ShaderWaterDR", "ShaderWaterFR", "ShaderOverlay", "ShaderEdgeAntialiasing",
              "ShaderMotionBlur", "ShaderMotionBlurObject", "ShaderToneMapping", "ShaderToneMappingDownscaleLuminance",
              "ShaderToneMappingMinMaxLuminance", "ShaderFilmGrain", "Shader_ambientocclusion",
              "Shader_ambientocclusion_blur", "ShaderGrassSS", "ShaderBlurHorizontal", "ShaderBlurVertical"})
            MakeEngineShader(name);
        gDxCanvasManager->SetupBatches();
        gDxCanvasManager->OnClusterLoad();
        gShadowManagerObject->enabled = 0;
        fx = gEffectsManager;
        fx->OnClusterLoad();
        fx->SetSettings(DefaultEffectSettings());
        gCameraManager->SetCamera(camera);
        gCameraManager->SetRenderCamera(camera);
        for (const char* name : {"effect.tonemapping", "effect.filmgrain", "ambient.occlusion"})
            SetVariable(name, TVariableValue::Int(1));
    }
    void TearDown() override
    {
        for (const char* name : {"effect.tonemapping", "effect.filmgrain", "ambient.occlusion"})
            SetVariable(name, TVariableValue::Int(0));
        for (const char* name : {"effect.haze", "effect.motionblurss", "effect.motionblur"})
            SetVariable(name, TVariableValue::Int(1));
        fx->ReleaseAmbientOcclusionTargets();
        fx->ReleaseLuminanceTargets();
        gShadowManagerObject->ReleaseTargets();
        gShadowManagerObject->enabled = 1;
        fx->settings.DeleteAndFree();
        fx->motionBlurObjects.DeleteAndFree();
        gDxCanvasManager->OnClusterClear();
        RendererTest::TearDown();
    }
    // A frame with the effects entries of the list values after the opaque lighting.
    void FrameWithStages(const std::vector<int>& values)
    {
        rm->currentValue = 0;
        rm->RenderManager();
        for (int value : {0, 1})
        {
            gViewportManager->currentValue = value;
            gViewportManager->RenderManager();
        }
        for (int value : values)
        {
            fx->currentValue = value;
            fx->RenderManager();
        }
        rm->currentValue = 1;
        rm->RenderManager();
    }
    // The steps the stages recorded (those of the render core left out).
    std::vector<std::string> StageSteps()
    {
        static const std::set<std::string> kStages = {"Haze", "DOF", "Water", "Overlay", "Edge AA",
                                                      "Motion blur (object)", "Motion blur (SS)", "Tone mapping",
                                                      "Filmgrain", "SSAO", "SSAO blur", "GrassSS"};
        std::vector<std::string> out;
        for (const std::string& s : Steps())
            if (kStages.count(s))
                out.push_back(s);
        return out;
    }

    TEffectsManager* fx = nullptr;
};

TEST_F(PostEffectsTest, StagesRunInTheOrderOfTheRenderList)
{
    FrameWithStages({8, 5, 0, 11, 10});
    EXPECT_EQ(StageSteps(), (std::vector<std::string>{"Filmgrain", "Edge AA", "GrassSS"}));
    FrameWithStages({10, 9, 7, 6, 8});
    EXPECT_EQ(StageSteps(), (std::vector<std::string>{"GrassSS", "SSAO", "SSAO blur", "Tone mapping",
                                                      "Motion blur (object)", "Motion blur (SS)", "Filmgrain"}));
    // Variables at 0 leave their stages out; the haze, depth of field and overlay wait for their flags.
    SetVariable("effect.filmgrain", TVariableValue::Int(0));
    FrameWithStages({1, 2, 4, 8, 5});
    EXPECT_EQ(StageSteps(), (std::vector<std::string>{"Edge AA"}));
}

TEST_F(PostEffectsTest, TheForwardRendererRunsOnlyTheWater)
{
    // A "Water" queue holding the plane.
    TRenderQueue* water = gRenderSceneManager->queues.Add();
    water->name = TName("Water");
    scene->aRenderQueue[scene->queueCount++] = water;
    mesh->SetRenderQueue(water);
    UseForwardPath(true);
    const int32_t before = gRenderSceneManager->counters[kRenderCounterBatches];
    FrameWithStages({1, 2, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_TRUE(StageSteps().empty());
    const int32_t withoutWater = gRenderSceneManager->counters[kRenderCounterBatches];
    FrameWithStages({3});
    EXPECT_GT(gRenderSceneManager->counters[kRenderCounterBatches], withoutWater);
    EXPECT_GE(withoutWater, before);
    UseForwardPath(false);
    mesh->SetRenderQueue(queue);
}

// The deferred water stage draws, and copies the lit scene to do so, only with water to draw: a level
// without a "Water" queue, or with an empty one, keeps its lit scene in "Temp3" as it was.
TEST_F(PostEffectsTest, TheWaterStageRunsOnlyWithWaterToDraw)
{
    const struct
    {
        bool queue, filled;
        size_t steps;
    } cases[] = {{false, false, 0}, {true, false, 0}, {true, true, 2}};
    for (const auto& c : cases)
    {
        TRenderQueue* water = nullptr;
        if (c.queue)
        {
            water = gRenderSceneManager->queues.Add();
            water->name = TName("Water");
            scene->aRenderQueue[scene->queueCount++] = water;
        }
        if (c.filled)
            mesh->SetRenderQueue(water);
        FrameWithStages({3});
        const std::vector<std::string> steps = StageSteps();
        EXPECT_EQ(size_t(std::count(steps.begin(), steps.end(), "Water")), c.steps) << c.queue << c.filled;
        mesh->SetRenderQueue(queue);
        if (c.queue)
            --scene->queueCount;
    }
}

TEST_F(PostEffectsTest, AHazeTextureThatResolvesToNothingSwitchesTheHazeOff)
{
    TEffectSettings s = DefaultEffectSettings();
    s.flags = kEffectHaze;
    s.hazeTexture.handle = TClusterHandle(kTextureClassId, 4000);  // no such texture
    fx->SetSettings(s);
    FrameWithStages({1});
    EXPECT_TRUE(StageSteps().empty());
    EXPECT_EQ(Variable("effect.haze")->value.GetInt(), 0);
}

TEST_F(PostEffectsTest, TheOcclusionTargetsFollowTheSizeFactor)
{
    const struct
    {
        float set, stored;
    } cases[] = {{5.0f, 1.0f}, {0.01f, 0.1f}, {0.5f, 0.5f}};
    for (const auto& c : cases)
    {
        SetVariable("ambient.occlusion.rtsizefactor", TVariableValue::Float(c.set));
        EXPECT_FLOAT_EQ(fx->ambientOcclusionFactor, c.stored);
        ASSERT_NE(fx->ambientOcclusionTargets[0], nullptr);
        EXPECT_EQ(fx->ambientOcclusionTargets[0]->width, int(float(Width()) * c.stored));
    }
    // A value of another type gives the smallest factor.
    SetVariable("ambient.occlusion.rtsizefactor", TVariableValue::Name("large"));
    EXPECT_FLOAT_EQ(fx->ambientOcclusionFactor, 0.1f);
}

TEST_F(PostEffectsTest, ThePreviousFrameMatrixFollowsOnlyScreenSpaceBlur)
{
    SetVariable("effect.motionblurss", TVariableValue::Int(0));
    fx->previousFrame = TMatrix::cIdentity;
    FrameWithStages({6});
    EXPECT_EQ(fx->previousFrame, TMatrix::cIdentity);
    SetVariable("effect.motionblurss", TVariableValue::Int(1));
    FrameWithStages({6});
    EXPECT_EQ(fx->previousFrame, camera->GetViewProjection());
}

TEST_F(PostEffectsTest, AUniformGreySceneReachesTheSmallestLuminanceTargetGrey)
{
    FrameWithStages({});
    // The lit scene: uniform grey.
    rm->SetRenderTarget(deferred->targets[kDeferredTemp3], kBindClearColor, 0xFF808080u, 1.0f);
    rm->EndScene();
    fx->RunStage(7);
    rm->EndScene();
    ASSERT_NE(fx->luminance[5], nullptr);
    EXPECT_EQ(fx->luminance[5]->width, 1);
    int size = 0;
    const void* bytes = fx->luminance[5]->Lock(&size, kRenderTargetLockRead);
    ASSERT_NE(bytes, nullptr);
    uint16_t texel = 0;
    std::memcpy(&texel, bytes, 2);
    fx->luminance[5]->Unlock();
    // Grey 0.5 within the precision of the chain: every level carries a five-bit red channel on.
    EXPECT_NEAR(float(texel >> 11) / 31.0f, 0.5f, 1.0f / 31.0f);
    EXPECT_NEAR(float((texel >> 5) & 63) / 63.0f, 0.5f, 1.0f / 31.0f);
    EXPECT_NEAR(float(texel & 31) / 31.0f, 0.5f, 1.0f / 31.0f);
    EXPECT_NE(fx->adaptation, nullptr);
}

// ---------------------------------------------------------------------------
// Settings and transitions

TEffectSettings Settings(const char* name, float value)
{
    TEffectSettings s = DefaultEffectSettings();
    s.name = TName(name);
    s.flags = uint32_t(value);
    s.defaultTime = value;
    for (int i = 0; i < 4; ++i)
    {
        s.haze[i] = TVector(value, value, value, value);
        s.ambientOcclusion[i] = TVector(value, value, value, value);
    }
    s.weather.rainAmount = value;
    s.sky[0] = s.sky[1] = value;
    s.unread[0] = value;
    s.hazeTexture.handle = TClusterHandle(kTextureClassId, int(value));
    return s;
}

TEST_F(PostEffectsTest, ATransitionBlendsTheValuesAndKeepsTheRestUntilItEnds)
{
    fx->SetSettings(Settings("From", 0.0f));
    fx->StartTransition(Settings("To", 4.0f), 10.0f);
    EXPECT_EQ(fx->transition.current.weather.rainAmount, 0.0f);  // unchanged until the update
    fx->UpdateManager(5.0f);
    const TEffectSettings& c = fx->transition.current;
    EXPECT_EQ(c.haze[0].w, 2.0f);
    EXPECT_EQ(c.haze[3].x, 2.0f);
    EXPECT_EQ(c.ambientOcclusion[2].y, 2.0f);
    EXPECT_EQ(c.weather.rainAmount, 2.0f);
    EXPECT_EQ(c.unread[0], 2.0f);
    // The flags, the name, the textures stay those of the start; the sky and rain follow every frame.
    EXPECT_EQ(c.name, TName("From"));
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.hazeTexture.handle.GetIndex(), 0);
    EXPECT_EQ(gAtmosphereManager->cloudAmount, 2.0f);
    EXPECT_EQ(gAtmosphereManager->extraCloudAmount, 2.0f);
    EXPECT_EQ(gDynamicWeatherManager->transition.current.rainAmount, 2.0f);
    // Elapsed reaching the duration exactly ends it with the target's values.
    fx->UpdateManager(5.0f);
    EXPECT_EQ(fx->transition.active, 0);
    EXPECT_EQ(c.name, TName("To"));
    EXPECT_EQ(c.flags, 4u);
    EXPECT_EQ(c.haze[0].x, 4.0f);

    // Duration 0, and a negative one with a default time of 0, copy at once.
    for (float duration : {0.0f, -1.0f})
    {
        fx->StartTransition(Settings("Now", 0.0f), duration);
        EXPECT_EQ(fx->transition.active, 0);
        EXPECT_EQ(c.name, TName("Now"));
    }
    // A negative duration takes the settings' own time.
    fx->StartTransition(Settings("Later", 3.0f), -1.0f);
    EXPECT_EQ(fx->transition.duration, 3.0f);
}

TEST_F(PostEffectsTest, TheSkyLightReplacesTwoHazeVectors)
{
    TNode lightNode;
    TLight light;
    lightNode.AddObject(&light);
    light.colorGroup[0][0] = 0.25f;
    TAtmosphere* sky = gAtmosphereManager->atmospheres.Add();
    sky->pLight = &lightNode;
    fx->SetSettings(Settings("Hazy", 7.0f));
    fx->UpdateManager(0.0f);
    EXPECT_EQ(fx->transition.current.haze[1].x, 0.25f);
    EXPECT_EQ(fx->transition.current.haze[2].x, 0.0f);
    EXPECT_EQ(fx->transition.current.haze[2].w, 1.0f);
    EXPECT_EQ(fx->transition.current.haze[3].x, 7.0f);
    gAtmosphereManager->atmospheres.DeleteAndFree();
    lightNode.DeleteObject(&light);
}

// A scheduler of its own whose update list holds the given managers in order, in place of the program's.
struct FrameScheduler
{
    explicit FrameScheduler(std::initializer_list<TManager*> updated) : saved(gManagerManager)
    {
        gManagerManager = registry;
        registry->lockState = kManagerInitialized;
        registry->__CreateSystem(TName("Frames"));
        registry->__ActivateSystem(TName("Frames"));
        for (TManager* manager : updated)
            registry->AddUpdateManager(manager, 0);
    }
    ~FrameScheduler()
    {
        gManagerManager = saved;
        Delete(registry);
    }
    TManagerManager* saved;
    TManagerManager* registry = New<TManagerManager>();
};

// The scheduler runs the effects, the rain and the sky at 60 frames a second in the order of the
// system script's update list: every frame moves the rain layers by that frame's time and places the
// sun for that frame's day time and camera.
TEST_F(PostEffectsTest, TheRainAndTheSunMoveInEveryFrame)
{
    TEffectSettings rain = Settings("Rain", 0.0f);
    rain.weather.rainAmount = 2.0f;
    rain.weather.fallSpeed = 8.0f;
    rain.weather.opacity = 1.0f;
    rain.weather.windStrength = 0.0f;
    fx->SetSettings(rain);
    TDynamicWeatherManager* weather = gDynamicWeatherManager;
    const TWeatherTransition savedWeather = weather->transition;
    weather->transition.duration = 0.0f;

    TAtmosphereManager* sky = gAtmosphereManager;
    const float savedDay = sky->dayTime;
    TAtmosphere* a = sky->atmospheres.Add();
    a->Type = kAtmosphereFullSky;
    a->pSun = sky->elements.Add();
    a->pSun->Placement = TMatrix::cIdentity;

    FrameScheduler scheduler({fx, weather, sky});

    const float dt = 1.0f / 60.0f;
    for (int frame = 0; frame < 12; ++frame)
    {
        const TVector offset = weather->layerOffset[1];
        const TMatrix sun = a->pSun->World;
        sky->dayTime = 0.3f + 0.001f * float(frame);
        TMatrix camera = cameraNode.GetWorldMatrix();
        camera.SetRow(3, TVector(float(frame), 10, 0, 1));
        cameraNode.SetWorldMatrix(camera, TName());
        scheduler.registry->Update(dt);

        EXPECT_EQ(weather->layerCount, 2) << frame;
        EXPECT_FLOAT_EQ(weather->frameTime, dt) << frame;
        const float fell = std::fmod(weather->layerOffset[1].y - offset.y + 60.0f, 60.0f);
        EXPECT_NEAR(fell, 8.0f * weather->layerSpeed[1] * dt, 1e-4f) << frame;
        EXPECT_NE(std::memcmp(&sun, &a->pSun->World, sizeof sun), 0) << frame;
        // The sun stands at this frame's offset from this frame's camera.
        const TVector offsetFromCamera = a->pSun->World.GetRow(3).Sub(TVector(float(frame), 10, 0, 1));
        EXPECT_NEAR(offsetFromCamera.Distance(gAtmosphereConstants.sunAndTime), 0.0f, 1e-3f) << frame;
        EXPECT_EQ(gAtmosphereConstants.sunAndTime.w, sky->dayTime) << frame;
    }

    sky->atmospheres.DeleteAndFree();
    sky->elements.DeleteAndFree();
    sky->dayTime = savedDay;
    weather->transition = savedWeather;
}

TEST_F(PostEffectsTest, TheTransitionCommandFindsItsSettingsByName)
{
    *fx->settings.Add() = Settings("Rain", 0.0f);
    const struct
    {
        const char* line;
        const char* error;
    } cases[] = {{"effect.transition Rain Fog", "command does not take 2 parameter (1 expected)"},
                 {"effect.transition", "command does not take 0 parameter (1 expected)"},
                 {"effect.transition Snow", "effects not found"},
                 {"effect.transition Rain", nullptr}};
    for (const auto& c : cases)
    {
        TCommandCapture output;
        fx->SetSettings(DefaultEffectSettings());
        gCommandManager->ExecuteLine(c.line);
        if (c.error)
        {
            ASSERT_EQ(output.errors.size(), 1u) << c.line;
            EXPECT_NE(output.errors[0].find(c.error), std::string::npos) << output.errors[0];
            EXPECT_EQ(fx->transition.current.name, TName()) << c.line;
        }
        else
        {
            EXPECT_TRUE(output.errors.empty());
            EXPECT_EQ(fx->transition.current.name, TName("Rain"));
        }
    }
}

TEST_F(PostEffectsTest, StoredCopiesCarryNoCachedAddresses)
{
    TEffectSettings s = Settings("Cached", 1.0f);
    s.hazeTexture.cached = 0x1234u;
    s.weather.rainTexture.cached = 0x5678u;
    fx->StartTransition(s, 10.0f);
    EXPECT_EQ(fx->transition.to.hazeTexture.cached, 0u);
    void* data = nullptr;
    int size = 0;
    fx->transition.current.linked.cached = 0x9u;
    ASSERT_EQ(fx->GetSection(0, &data, &size), 0);
    ASSERT_EQ(size, kEffectSettingsSize);
    EXPECT_EQ(static_cast<const TEffectSettings*>(data)->linked.cached, 0u);
    EXPECT_EQ(fx->transition.current.linked.cached, 0x9u);  // the live record is left as it is

    // A loaded item: only at its exact size, its cached words cleared.
    TLogCapture errors;
    EXPECT_EQ(fx->SetSection(0, &s, kEffectSettingsSize - 4), 1);
    EXPECT_TRUE(errors.Contains("ignored"));
    EXPECT_EQ(fx->SetSection(0, &s, kEffectSettingsSize), 0);
    EXPECT_EQ(fx->transition.current.name, TName("Cached"));
    EXPECT_EQ(fx->transition.current.hazeTexture.cached, 0u);

    // The state block of pass 3.
    fx->StartTransition(s, 10.0f);
    fx->transition.from.hazeTexture.cached = 0x77u;
    TMemoryStream stream;
    EXPECT_EQ(fx->OnStateSave(2, &stream), 0);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(fx->OnStateSave(3, &stream), 0);
    ASSERT_EQ(stream.GetSize(), kEffectsStateSize);
    TEffectTransition saved;
    std::memcpy(&saved, stream.GetPointer(0), sizeof(saved));
    EXPECT_EQ(saved.active, 1);
    EXPECT_EQ(saved.from.hazeTexture.cached, 0u);
    EXPECT_EQ(saved.to.name, TName("Cached"));
}

// ---------------------------------------------------------------------------
// Motion-blur objects

class MotionBlurTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.flags &= ~kNodeDeferredUpdate;
        child.flags &= ~kNodeDeferredUpdate;
        parent.AttachChild(&child, 1);
        object.pMesh = &mesh;
        mesh.pNode = &child;
    }
    void TearDown() override { mesh.pNode = nullptr; }
    // The parent turned about its x axis by the degrees.
    void Turn(float degrees)
    {
        const float a = degrees * 3.14159265f / 180.0f;
        TMatrix m = TMatrix::cIdentity;
        m.SetRow(2, TVector(0, std::cos(a), std::sin(a), 0));
        m.SetRow(3, TVector(1, 2, 3, 1));
        parent.SetLocalMatrix(m, TName());
    }

    TNode parent, child;
    TMesh mesh;
    TMotionBlurObject object;
};

TEST_F(MotionBlurTest, TrackingUnwrapsTheTurnAcrossHalfATurn)
{
    Turn(179.0f);
    object.Track();
    Turn(-179.0f);
    object.Track();
    EXPECT_NEAR(object.spinChange.x, 2.0f / 360.0f, 1e-4f);
    EXPECT_NEAR(object.spinChange.y, -358.0f / 360.0f, 1e-4f);
    EXPECT_EQ(object.positionChange.x, 0.0f);
    EXPECT_TRUE(object.ComputeMotion());
    EXPECT_FLOAT_EQ(gMotionBlurMatrices[1].m[1][0], object.spinChange.x);

    // With a skeleton nothing is tracked.
    object.pSkeleton = reinterpret_cast<TSkeleton*>(&object);
    Turn(10.0f);
    object.Track();
    EXPECT_NEAR(object.spinChange.x, 2.0f / 360.0f, 1e-4f);
    object.pSkeleton = nullptr;
}

TEST_F(MotionBlurTest, AFixedAngleWinsAndAHiddenNodeLeavesTheBlockAlone)
{
    object.fixedAngle = 90.0f;
    object.pWheel = reinterpret_cast<TDynamicsGeometry*>(&object);  // not read with a fixed angle
    ASSERT_TRUE(object.ComputeMotion());
    EXPECT_NEAR(gMotionBlurMatrices[0].m[0][2], -1.0f, 1e-6f);
    const TMatrix before = gMotionBlurMatrices[0];
    object.fixedAngle = 45.0f;
    child.SetVisible(0, 1);
    EXPECT_FALSE(object.ComputeMotion());
    EXPECT_EQ(gMotionBlurMatrices[0], before);
    // No parent, or no mesh: nothing drawn, nothing tracked.
    child.SetVisible(1, 1);
    TMotionBlurObject alone;
    alone.Track();
    EXPECT_FALSE(alone.ComputeMotion());
    alone.pMesh = &mesh;
    TNode orphan;
    mesh.pNode = &orphan;
    EXPECT_FALSE(alone.ComputeMotion());
    object.pWheel = nullptr;
}
}  // namespace
