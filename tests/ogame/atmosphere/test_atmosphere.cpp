// The sky: the sun and light over the day, the night factor, the cloud colour, day/night changes, the
// console variables, checks of stored lists, the sky elements' motion, rain-cloud choice and batching, and
// readbacks of a noon sky and of two plain backgrounds.
#include <cmath>
#include <deque>

#include "core/math/half.h"
#include "core/system/random.h"
#include "directx/render/renderer_fixture.h"
#include "engine/system/log_capture.h"
#include "ogame/atmosphere/atmosphere.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
TEST(AtmosphereFactors, NightAndCloudFactorsFollowTheDayAndTheAmount)
{
    const struct
    {
        float t, night;
    } nights[] = {{0.0f, 1}, {0.2f, 1}, {0.23f, 0.5f}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {0.78f, 0.5f}, {0.81f, 1}, {0.9f, 1}};
    for (const auto& c : nights)
        EXPECT_NEAR(TAtmosphereManager::NightFactor(c.t), c.night, 1e-4f) << c.t;
    EXPECT_EQ(TAtmosphereManager::CloudFactor(0.5f), 0.0f);
    EXPECT_NEAR(TAtmosphereManager::CloudFactor(0.55f), 0.5f, 1e-5f);
    EXPECT_EQ(TAtmosphereManager::CloudFactor(0.61f), 1.0f);
}

TEST(SkyVertices, PositionsMoveAndNormalsTurnWithThePlacement)
{
    TSkyVertex in{{1, 2, 3}, {FloatToHalf(1), FloatToHalf(0), FloatToHalf(0), FloatToHalf(5)}, {0.25f, 0.75f}};
    TMatrix m = renderertest::Axes({0, 2, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 20, 30});
    TSkyVertex out{};
    TransformSkyVertices(&in, 1, m, &out);
    EXPECT_FLOAT_EQ(out.position[0], 10 - 2);
    EXPECT_FLOAT_EQ(out.position[1], 20 + 2);
    EXPECT_FLOAT_EQ(out.position[2], 30 + 3);
    // Not normalised: the x axis of length 2.
    EXPECT_EQ(HalfToFloat(out.normal[1]), 2.0f);
    EXPECT_EQ(out.normal[3], 0);
    EXPECT_EQ(out.uv[1], 0.75f);
}

class AtmosphereTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        for (const char* name : {"Shader_atmosphere_sky", "Shader_atmosphere_background", "Shader_atmosphere_sun",
                                 "Shader_atmosphere_elements"})
            shaders.push_back(MakeEngineShader(name));
        m = gAtmosphereManager;
        gCameraManager->SetCamera(camera);
        m->dayTime = 0.5f;
        m->cloudAmount = m->extraCloudAmount = 0.0f;
        m->cloudOverride = -1.0f;
        m->enabled = 1;
        m->clearFlagsPending = 1;
        ResetAtmosphereConstants();
        skyNode.flags &= ~kNodeDeferredUpdate;
        skyNode.SetWorldMatrix(TMatrix::cIdentity, TName());
        sunLightNode.flags &= ~kNodeDeferredUpdate;
        sunLightNode.AddObject(&sunLight);
    }
    void TearDown() override
    {
        while (skyNode.objectCount > 0)
            skyNode.DeleteObject(skyNode.aObject[0]);
        sunLightNode.DeleteObject(&sunLight);
        m->atmospheres.DeleteAndFree();
        m->changes.DeleteAndFree();
        m->elements.DeleteAndFree();
        m->vertexPools.DeleteAndFree();
        rm->frameClearFlags = 7;
        RendererTest::TearDown();
    }

    // A full sky on its node, with a sun element and the light node, one colour key per table.
    TAtmosphere* FullSky()
    {
        TAtmosphere* a = m->atmospheres.Add();
        skyNode.AddObject(a);
        a->Type = kAtmosphereFullSky;
        a->pSun = m->elements.Add();
        a->pSun->Placement = TMatrix::cIdentity;
        a->pLight = &sunLightNode;
        a->ColorKeyCount = 1;
        for (int k = 0; k < 3; ++k)
            a->aDayColorA[0][k] = 0.2f * float(k + 1);
        for (int k = 0; k < 3; ++k)
            a->aDayColorB[0][k] = 0.1f;
        return a;
    }
    // A vertex pool of quads of 6 vertices per template, with the template sizes given.
    TAtmosphereVertexPool* Pool(const std::vector<int>& templateSizes)
    {
        std::vector<TSkyVertex> vertices;
        std::vector<TSkyElementTemplate> table;
        for (int n : templateSizes)
        {
            table.push_back({int32_t(vertices.size()), n});
            for (int i = 0; i < n; ++i)
            {
                const float corner[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
                vertices.push_back({{corner[i % 6][0], corner[i % 6][1], 0}, {0, 0, FloatToHalf(1), 0}, {0, 0}});
            }
        }
        std::vector<uint8_t> bytes(vertices.size() * sizeof(TSkyVertex) + table.size() * sizeof(TSkyElementTemplate));
        memcpy(bytes.data(), vertices.data(), vertices.size() * sizeof(TSkyVertex));
        memcpy(bytes.data() + vertices.size() * sizeof(TSkyVertex), table.data(), table.size() * sizeof(TSkyElementTemplate));
        TAtmosphereVertexPool* pool = m->vertexPools.Add();
        pool->vertexCount = int32_t(vertices.size());
        Store(pool, bytes);
        return pool;
    }
    // A frame with the sky drawn before the scene, as the system script's render list places it.
    void FrameWithSky()
    {
        Frame([this] { m->RenderManager(); });
    }
    static int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

    TAtmosphereManager* m = nullptr;
    std::vector<TDxShader*> shaders;
    TNode skyNode;
    TNode sunLightNode;
    TLight sunLight;
};

TEST_F(AtmosphereTest, TheSunAndItsLightFollowTheDay)
{
    TAtmosphere* a = FullSky();
    const struct
    {
        float t;
        TVector sun;
    } cases[] = {{0.5f, {0, 141.42f, 200}}, {0.0f, {0, -141.42f, -200}}, {0.25f, {-200, 0, 0}}};
    for (const auto& c : cases)
    {
        m->dayTime = c.t;
        m->UpdateManager(0.0f);
        const TVector& s = gAtmosphereConstants.sunAndTime;
        EXPECT_NEAR(s.x, c.sun.x, 0.01f) << c.t;
        EXPECT_NEAR(s.y, c.sun.y, 0.01f) << c.t;
        EXPECT_NEAR(s.z, c.sun.z, 0.01f) << c.t;
        EXPECT_EQ(s.w, c.t);
        // The light points from the sun: its direction row is the negated offset, normalised.
        const TVector d = sunLightNode.GetWorldMatrix().GetRow(2);
        EXPECT_NEAR(d.x * 200.0f, -c.sun.x, 0.05f);
        EXPECT_NEAR(d.y * 200.0f, -c.sun.y, 0.05f);
        // The sun billboard sits at the camera plus the offset.
        EXPECT_NEAR(a->pSun->World.m[3][1], 10.0f + c.sun.y, 0.01f);
    }
    // The light takes the colour keys: shader values (A, C, A), parameter (B without clouds).
    EXPECT_FLOAT_EQ(sunLight.colorGroup[0][1], 0.4f);
    EXPECT_FLOAT_EQ(sunLight.colorGroup[3][0], 0.1f);
    EXPECT_EQ(sunLight.colorGroup[1][3], 0.0f);  // table C is black: w 0
    EXPECT_EQ(gAtmosphereConstants.param[3].w, 1.0f);
    EXPECT_FLOAT_EQ(gAtmosphereConstants.lightColor.z, 0.6f);

    // Clouds: 0.55 makes the overcast half opaque and the light halfway to table A; 0.5 is clear.
    m->cloudAmount = 0.55f;
    m->UpdateManager(0.0f);
    EXPECT_NEAR(gAtmosphereConstants.color.w, 0.5f, 1e-5f);
    EXPECT_NEAR(gAtmosphereConstants.color.x, 0.6f * 0.2f, 1e-5f);
    EXPECT_NEAR(sunLight.colorGroup[3][0], 0.15f, 1e-5f);
    m->cloudAmount = 0.5f;
    m->UpdateManager(0.0f);
    EXPECT_EQ(gAtmosphereConstants.color.w, 0.0f);

    // The override wins over the written amount until it is -1 again.
    TVariable* override = gCommandManager->FindVariable(TName("atmosphere.overrideclouds"));
    ASSERT_NE(override, nullptr);
    override->value = TVariableValue::Float(0.8f);
    override->OnChange();
    m->cloudAmount = 0.1f;
    m->UpdateManager(0.0f);
    EXPECT_EQ(m->cloudAmount, 0.8f);
    EXPECT_EQ(gAtmosphereConstants.color.w, 1.0f);
    override->value = TVariableValue::Float(-1.0f);
    override->OnChange();
    m->cloudAmount = 0.1f;
    m->UpdateManager(0.0f);
    EXPECT_EQ(m->cloudAmount, 0.1f);
}

TEST_F(AtmosphereTest, WithoutAFullSkyTheParametersComeFromTheFirstLight)
{
    TLight* sun = AddSun(30.0f, 1.0f);
    sun->colorGroup[1][2] = 0.7f;
    sun->colorGroup[3][0] = 0.3f;
    TAtmosphere* a = FullSky();
    a->Type = 1;
    m->UpdateManager(0.0f);
    EXPECT_EQ(gAtmosphereConstants.param[3].z, 0.7f);
    EXPECT_EQ(gAtmosphereConstants.param[4].x, 0.3f);
    EXPECT_FLOAT_EQ(gAtmosphereConstants.param[1].y, sun->pNode->GetWorldMatrix().m[2][1]);
}

TEST_F(AtmosphereTest, ATransitionBlendsTheSkiesOverItsDuration)
{
    TVariable* transition = gCommandManager->FindVariable(TName("atmosphere.transition"));
    ASSERT_NE(transition, nullptr);
    {
        TCommandCapture output;
        transition->value = TVariableValue::Float(1.0f);
        transition->OnChange();
        ASSERT_EQ(output.errors.size(), 1u);
        EXPECT_NE(output.errors[0].find("no atmosphere transition exists"), std::string::npos);
    }

    TAtmosphere* day = FullSky();
    TAtmosphere* night = m->atmospheres.Add();
    TAtmosphereChange* c = m->changes.Add();
    *c = TAtmosphereChange{};
    c->pDay = day;
    c->pNight = night;
    c->aNightLight.count = 1;
    c->aNightLight.item[0] = &sunLight;
    c->Progress = -1.0f;
    c->Duration = 10.0f;
    transition->OnChange();
    m->UpdateManager(5.0f);
    EXPECT_FLOAT_EQ(c->Value, 0.5f);
    EXPECT_FLOAT_EQ(day->Intensity, 0.5f);
    EXPECT_FLOAT_EQ(sunLight.power, 0.5f);
    m->UpdateManager(5.0f);
    EXPECT_EQ(c->Value, 1.0f);
    EXPECT_EQ(c->Progress, -1.0f);
    EXPECT_EQ(c->Start, 0.0f);
    EXPECT_EQ(c->Delta, 0.0f);
    EXPECT_EQ(night->Intensity, 1.0f);

    // Values beyond 0..1 are clamped; a change without a positive length ends at once.
    c->Duration = 0.0f;
    transition->value = TVariableValue::Float(-3.0f);
    transition->OnChange();
    m->UpdateManager(0.016f);
    EXPECT_EQ(c->Value, 0.0f);
    EXPECT_EQ(c->Progress, -1.0f);
    EXPECT_EQ(day->Intensity, 1.0f);
}

TEST_F(AtmosphereTest, EnablingSetsTheFrameClearFlags)
{
    TVariable* enable = gCommandManager->FindVariable(TName("atmosphere.enable"));
    ASSERT_NE(enable, nullptr);
    for (int on : {0, 1})
    {
        enable->value = TVariableValue::Int(on);
        enable->OnChange();
        EXPECT_EQ(rm->frameClearFlags, on ? 6u : 7u);
        EXPECT_EQ(m->enabled, on);
        EXPECT_EQ(m->clearFlagsPending, 0);
    }
}

TEST_F(AtmosphereTest, StoredListsBeyondTheirCapacityAreSkipped)
{
    TAtmosphere* a = FullSky();
    a->ColorKeyCount = 49;
    a->aRainCloud.count = 513;
    a->aStars.count = 64;
    TAtmosphereChange* c = m->changes.Add();
    *c = TAtmosphereChange{};
    c->aDayLight.count = 9;
    c->Progress = -1;
    TLogCapture errors;
    m->OnClusterLoad();
    EXPECT_EQ(a->ColorKeyCount, 0);
    EXPECT_EQ(a->aRainCloud.count, 0);
    EXPECT_EQ(a->aStars.count, 64);
    EXPECT_EQ(c->aDayLight.count, 0);
    EXPECT_TRUE(errors.Contains("513 entries"));
    // No colour keys: the light keeps its colours.
    sunLight.colorGroup[0][0] = 0.9f;
    a->aStars.count = 0;
    m->UpdateManager(0.0f);
    EXPECT_EQ(sunLight.colorGroup[0][0], 0.9f);
}

TEST_F(AtmosphereTest, CloudsDriftAndWrap)
{
    TAtmosphere* a = FullSky();
    TSkyElement* cloud = m->elements.Add();
    cloud->Placement = TMatrix::cIdentity;
    cloud->Placement.m[3][0] = 2999.0f;
    a->aAmbientCloud.count = 1;
    a->aAmbientCloud.item[0] = cloud;
    m->UpdateManager(1.0f);
    EXPECT_EQ(cloud->Placement.m[3][0], -3000.0f);
    EXPECT_NEAR(cloud->Placement.m[3][1], 0.0f, 1e-3f);  // (1 - 3000 / 3000) x 300

    // Far sky elements wrap at 20000 and face the camera.
    TSkyElement* far = m->elements.Add();
    far->Placement = TMatrix::cIdentity;
    far->Placement.m[3][0] = 19990.0f;
    a->aSkyElement.count = 1;
    a->aSkyElement.item[0] = far;
    m->UpdateManager(1.0f);
    EXPECT_EQ(far->Placement.m[3][0], -20000.0f);
}

TEST_F(AtmosphereTest, RainCloudsAreChosenByTheCloudAmounts)
{
    TAtmosphere* a = FullSky();
    a->aRainCloud.count = 12;
    for (int i = 0; i < 12; ++i)
    {
        TSkyElement* c = m->elements.Add();
        c->Placement = TMatrix::cIdentity;
        c->Placement.m[3][2] = 100.0f;
        a->aRainCloud.item[i] = c;
    }
    auto visible = [&] {
        std::vector<int> shown;
        for (int i = 0; i < 12; ++i)
            if (a->aRainCloud.item[i]->Visible)
                shown.push_back(i);
        return shown;
    };
    gRandom.Seed(5);
    const struct
    {
        float d, e;
        std::vector<int> shown;
    } cases[] = {{0.7f, 0.05f, {0, 2, 4, 6, 8, 10}}, {0.6f, 0.05f, {0, 3, 6, 9}}, {0.49f, 0.0f, {}},
                 {0.5f, 0.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
    for (const auto& c : cases)
    {
        m->cloudAmount = c.d;
        m->extraCloudAmount = c.e;
        m->UpdateManager(1000.0f);
        EXPECT_EQ(visible(), c.shown) << c.d << " " << c.e;
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(std::fabs(a->aRainCloud.item[i]->Placement.m[3][0]) <= 1000.0f);
    }
    // A step of exactly 100 moves the clouds without choosing again; 100.1 scatters them.
    const float x = a->aRainCloud.item[0]->Placement.m[3][0];
    m->cloudAmount = 0.0f;
    m->UpdateManager(100.0f);
    EXPECT_FLOAT_EQ(a->aRainCloud.item[0]->Placement.m[3][0], x + 220.0f);
    EXPECT_EQ(visible().size(), 12u);
    m->UpdateManager(100.1f);
    EXPECT_TRUE(visible().empty());
}

TEST_F(AtmosphereTest, TemplatesShareTheBatchUntilItIsFull)
{
    TAtmosphere* a = FullSky();
    a->pSkyElementsShader = shaders[3];
    Pool({4000, 3000, 2000, 7000, 6});
    m->OnClusterLoad();
    ASSERT_TRUE(LoadAndWait(m->vertexPools[0]));
    const struct
    {
        int first, second, draws;
    } cases[] = {{0, 1, 2}, {1, 2, 1}};
    for (const auto& c : cases)
    {
        a->aSkyElement.count = 2;
        for (int k = 0; k < 2; ++k)
        {
            TSkyElement* e = m->elements.Add();
            e->Placement = TMatrix::cIdentity;
            e->Template = int16_t(k ? c.second : c.first);
            a->aSkyElement.item[k] = e;
        }
        gSkyBatch.SetShader(a->pSkyElementsShader);
        const int before = gSkyBatch.flushes;
        m->DrawClouds(a);
        EXPECT_EQ(gSkyBatch.flushes - before, c.draws) << c.first << "+" << c.second;
    }
    // A template beyond the batch or beyond the table draws nothing and is logged.
    TLogCapture errors;
    for (int t : {3, 9})
    {
        a->aSkyElement.count = 1;
        a->aSkyElement.item[0]->Template = int16_t(t);
        const int before = gSkyBatch.flushes;
        m->DrawClouds(a);
        EXPECT_EQ(gSkyBatch.flushes, before);
    }
    EXPECT_TRUE(errors.Contains("outside the pool"));
    EXPECT_TRUE(errors.Contains("outside the table"));
}

TEST_F(AtmosphereTest, APoolWhoseCountDoesNotFitItsDataFailsToLoad)
{
    TAtmosphereVertexPool* pool = Pool({6});
    pool->vertexCount = 7;
    TLogCapture errors;
    pool->Load();
    for (int i = 0; i < 100 && pool->GetState() != kResourceReady && !errors.Contains("do not fit"); ++i)
        gResourceManager->thread.Deliver();
    EXPECT_FALSE(pool->IsLoaded());
    EXPECT_EQ(pool->vertices, nullptr);
    EXPECT_TRUE(errors.Contains("do not fit"));
}

// A star straight below the camera, behind the sky: at noon the picture's centre is the sky's colour key;
// at 23:00 the star, drawn first, shines through the sky; under a full overcast it is hidden again.
TEST_F(AtmosphereTest, TheSkyPaintsItsColourKeyAndLetsTheStarsThroughAtNight)
{
    mesh->SetRenderQueue(nullptr);  // nothing of the scene: the sky is the whole picture
    TAtmosphere* a = FullSky();
    a->pMeshData = BoxMeshData("skybox", TVector(-50, -50, -50, 1), TVector(50, 50, 50, 1), false);
    a->pShader = shaders[0];
    a->pSkySunShader = shaders[2];
    for (int k = 0; k < 3; ++k)
        a->aDayColorC[0][k] = 0.2f * float(k + 1);  // the sky's colour key
    Pool({6});
    m->OnClusterLoad();
    ASSERT_TRUE(LoadAndWait(m->vertexPools[0]));
    TSkyElement* star = m->elements.Add();
    star->Placement = renderertest::Axes({5, 0, 0}, {0, 0, 5}, {0, 5, 0}, {0, 0, 0});
    star->BasePosition = TVector(0, -20, 0, 1);
    a->aStars.count = 1;
    a->aStars.item[0] = star;

    // At night the star adds its untinted white to the sky's colour.
    const struct
    {
        float t, clouds;
        int red, green, blue;
    } cases[] = {{0.5f, 0.0f, 51, 102, 153}, {23.0f / 24.0f, 0.0f, 255, 255, 255}, {23.0f / 24.0f, 1.0f, 31, 61, 92}};
    for (const auto& c : cases)
    {
        m->dayTime = c.t;
        m->cloudAmount = c.clouds;
        for (int frame = 0; frame < 2; ++frame)
        {
            m->UpdateManager(0.016f);
            FrameWithSky();
        }
        EXPECT_EQ(rm->frameClearFlags, 6u);
        const uint32_t p = BackBuffer()[size_t(Height() / 2 * Width() + Width() / 2)];
        EXPECT_NEAR(Channel(p, 16), c.red, 3) << c.t << " " << c.clouds;
        EXPECT_NEAR(Channel(p, 8), c.green, 3) << c.t << " " << c.clouds;
        EXPECT_NEAR(Channel(p, 0), c.blue, 3) << c.t << " " << c.clouds;
    }

    // A night sky half overcast lets half of what lies below it through: on the forward path, whose frame
    // keeps its colour, last frame's picture (red here) is cleared away first, away from the star.
    UseForwardPath(true);
    m->dayTime = 23.0f / 24.0f;
    m->cloudAmount = 0.55f;
    m->UpdateManager(0.016f);
    Frame([this] {
        gDeviceManager->Clear(kClearColor, 0xFFFF0000u, 1.0f, 0);
        m->RenderManager();
    });
    const uint32_t corner = BackBuffer()[size_t(2 * Width() + 2)];
    EXPECT_LT(Channel(corner, 16), 80) << "no red of the last frame";
    EXPECT_GT(Channel(corner, 0), Channel(corner, 16));
    UseForwardPath(false);
    mesh->SetRenderQueue(queue);
}

TEST_F(AtmosphereTest, ASecondPlainBackgroundBlendsByItsIntensity)
{
    mesh->SetRenderQueue(nullptr);
    TMeshData* box = BoxMeshData("skybox", TVector(-50, -50, -50, 1), TVector(50, 50, 50, 1), false);
    TTexture* colours[2] = {SolidTexture("backgroundred", 0xFFFF0000u), SolidTexture("backgroundblue", 0xFF0000FFu)};
    for (int i = 0; i < 2; ++i)
    {
        TAtmosphere* a = m->atmospheres.Add();
        skyNode.AddObject(a);
        a->Type = 1;
        a->pMeshData = box;
        a->pShader = shaders[1];
        a->pTexture = colours[i];
        a->Intensity = i ? 0.25f : 1.0f;
    }
    FrameWithSky();
    FrameWithSky();
    const uint32_t p = BackBuffer()[size_t(Height() / 2 * Width() + Width() / 2)];
    EXPECT_NEAR(Channel(p, 16), 191, 2);
    EXPECT_NEAR(Channel(p, 0), 64, 2);
    mesh->SetRenderQueue(queue);
}
}  // namespace
