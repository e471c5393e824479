// The shadow manager: its variables and targets, the frame loop over the lights, the split distances and
// caches, and the masks and the lit picture read back from the device.
#include <cmath>

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>

#include "ogame/shadow/shadow_fixture.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "ogame/shadow/shadowshaders.h"
#include "ogame/vegetation/groundray.h"
#include "ogame/vegetation/vegetation.h"
#include "engine/system/workerpass.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
int Lit(double light)
{
    return int(std::lround(std::min(1.0, light + 0.1) * 255.0));
}

void SetVariable(const char* name, const TVariableValue& value)
{
    TVariable* v = gCommandManager->FindVariable(TName(name));
    ASSERT_NE(v, nullptr) << name;
    v->value = value;
    v->OnChange();
}

int VariableInt(const char* name)
{
    return gCommandManager->FindVariable(TName(name))->value.GetInt();
}

TEST(ShadowSplits, WeightedBetweenLogarithmicAndUniform)
{
    const struct
    {
        int count;
        float weight;
        std::vector<float> expected;
    } cases[] = {{3, 0.8f, {1.0f, 10.51f, 30.64f, 100.0f}}, {3, 0.0f, {1.0f, 34.0f, 67.0f, 100.0f}},
                 {1, 0.8f, {1.0f, 100.0f}}};
    for (const auto& c : cases)
    {
        float d[5];
        TShadowManager::ComputeSplits(c.count, 1.0f, 100.0f, c.weight, d);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(d[i], c.expected[i], 0.01f) << c.count << " " << c.weight << " " << i;
    }
}

TEST_F(ShadowTest, MapSizeDistanceFactorAndSoftenVariables)
{
    Frame();
    ASSERT_TRUE(shadows->targetsCreated);
    SetVariable("shadow.map.size", TVariableValue::Float4(2048, 0, 0, 1));
    EXPECT_EQ(shadows->mapWidth, 2048.0f);
    EXPECT_EQ(shadows->mapHeight, 2048.0f);
    ASSERT_NE(shadows->shadowMap, nullptr);
    EXPECT_EQ(shadows->shadowMap->width, 2048);
    SetVariable("shadow.map.size", TVariableValue::Float4(0, 512, 0, 1));
    EXPECT_EQ(shadows->mapWidth, 2048.0f);
    SetVariable("shadow.map.size", TVariableValue::Int(256));  // another type: unchanged
    EXPECT_EQ(shadows->mapWidth, 2048.0f);
    // Beyond the device's largest texture the map stays at that size.
    SetVariable("shadow.map.size", TVariableValue::Float4(1e9f, 1e9f, 0, 1));
    EXPECT_LE(shadows->mapWidth, 16384.0f);
    EXPECT_GE(shadows->mapWidth, 1.0f);

    ASSERT_NE(shadows->filter, nullptr);
    SetVariable("shadow.soften", TVariableValue::Int(0));
    EXPECT_EQ(shadows->filter, nullptr);
    SetVariable("shadow.soften", TVariableValue::Int(1));
    EXPECT_NE(shadows->filter, nullptr);

    SetVariable("shadow.distance.factor", TVariableValue::Float(0.0f));
    EXPECT_EQ(shadows->enabled, 0);
    EXPECT_TRUE(shadows->targetsCreated);  // switched off without releasing
    SetVariable("shadow.distance.factor", TVariableValue::Float(1.0f));
    EXPECT_EQ(shadows->enabled, 0);
    SetVariable("shadow.enable", TVariableValue::Int(1));
    EXPECT_EQ(shadows->enabled, 1);
    EXPECT_EQ(VariableInt("shadow.enable"), 1);
    SetVariable("shadow.enable", TVariableValue::Int(0));
    EXPECT_FALSE(shadows->targetsCreated);
    EXPECT_EQ(shadows->masks[0], nullptr);
}

TEST_F(ShadowTest, SwitchingOnUnderTheForwardRendererIsRefused)
{
    SetVariable("shadow.enable", TVariableValue::Int(0));
    UseForwardPath(true);
    SetVariable("shadow.enable", TVariableValue::Int(1));
    EXPECT_EQ(shadows->enabled, 0);
    EXPECT_EQ(VariableInt("shadow.enable"), 0);
    UseForwardPath(false);
    SetVariable("shadow.enable", TVariableValue::Int(1));
    EXPECT_EQ(shadows->enabled, 1);
}

TEST_F(ShadowTest, AFailedTargetLeavesShadowsOffAndLogged)
{
    shadows->mapWidth = shadows->mapHeight = 100000.0f;  // a map no device can make
    Frame();
    EXPECT_EQ(shadows->enabled, 0);
    EXPECT_FALSE(shadows->targetsCreated);
    EXPECT_EQ(shadows->shadowMap, nullptr);
    EXPECT_TRUE(log.Contains("could not be created"));
    log.lines.clear();
}

TEST_F(ShadowTest, FourLightsTakeTheChannelsAndAFifthGetsNone)
{
    TLight* lights[5];
    for (int i = 0; i < 5; ++i)
    {
        lights[i] = AddLight(kLightPoint, renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {float(i), 8, 0}), 0.2f);
        lights[i]->castsShadow = 1;
        lights[i]->MaskVector(1)[2] = 1.0f;  // stale values are cleared
    }
    Frame();
    for (int i = 0; i < 5; ++i)
        for (int m = 0; m < 2; ++m)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(lights[i]->MaskVector(m)[c], (i < 4 && m == 0 && c == i) ? 1.0f : 0.0f) << i << m << c;
    EXPECT_EQ(shadows->shadowedLights, 4);
}

TEST_F(ShadowTest, SplitCountsClampToOneToFour)
{
    TLight light;
    for (const auto& [own, override, expected] :
         std::vector<std::tuple<int, TVariableValue, int>>{{4, TVariableValue::Int(0), 4},
                                                           {9, TVariableValue::Int(0), 4},
                                                           {-3, TVariableValue::Int(0), 1},
                                                           {4, TVariableValue::Int(2), 2},
                                                           {2, TVariableValue::Float4(1, 1, 1, 1), 1}})
    {
        light.splitCount = own;
        SetVariable("shadow.map.splits", override);
        EXPECT_EQ(TShadowManager::SplitCount(&light), expected) << own;
    }
    SetVariable("shadow.map.splits", TVariableValue::Int(0));
}

// A box floating over the ground under a sun from 45 degrees: its shadow falls on the ground 3 to 5 units
// towards -x.
TEST_F(ShadowTest, SunShadowMasksAndDarkensTheGroundUnderTheBox)
{
    AddBox(TVector(-1, 3, -1, 1), TVector(1, 4, 1, 1));
    AddShadowSun(45.0f, 0.6f)->shadowRange = 60.0f;
    Frame();
    EXPECT_EQ(Red(MaskAt(0, -3.5f, 0.0f)), 255);
    EXPECT_EQ(Red(MaskAt(0, 3.0f, 0.0f)), 0);
    EXPECT_EQ(MaskAt(1, -3.5f, 0.0f) & 0x00FFFFFFu, 0u);
    const std::vector<uint32_t> pixels = BackBuffer();
    EXPECT_NEAR(GroundValue(pixels, -3.5f, 0.0f), Lit(0.0), 2);
    EXPECT_NEAR(GroundValue(pixels, 3.0f, 0.0f), Lit(0.6 * std::sqrt(0.5)), 2);
    const std::vector<std::string> steps = Steps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Directional shadow buffer (split 0)"), steps.end());

    // Shadows off: the same ground is lit.
    SetVariable("shadow.enable", TVariableValue::Int(0));
    Frame();
    EXPECT_NEAR(GroundValue(BackBuffer(), -3.5f, 0.0f), Lit(0.6 * std::sqrt(0.5)), 2);
}

// A point light and a spot light 8 units up and 4 across throw the box's shadow 1 to 6 units the other way.
class ProjectedShadowTest : public ShadowTest
{
protected:
    void ExpectShadow(int type)
    {
        ProjectedShadowTest* t = this;
    t->AddBox(TVector(-1, 3, -1, 1), TVector(1, 4, 1, 1));
    TLight* light = t->AddLight(type, renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {4, 8, 0}), 1.0f, 30.0f);
    light->castsShadow = 1;
    if (type == kLightSpot)
    {
        light->coneAngles[0] = 40.0f;
        light->coneAngles[1] = 50.0f;
        light->group188[0][0] = std::cos(50.0f * 3.14159265f / 180.0f);
        light->group188[0][1] = std::cos(40.0f * 3.14159265f / 180.0f);
    }
    t->Frame();
    EXPECT_EQ(Red(t->MaskAt(0, -3.5f, 0.0f)), 255);
    EXPECT_EQ(Red(t->MaskAt(0, 3.0f, 0.0f)), 0);
    const std::vector<uint32_t> pixels = t->BackBuffer();
    EXPECT_NEAR(t->GroundValue(pixels, -3.5f, 0.0f), Lit(0.0), 2);
    EXPECT_GT(t->GroundValue(pixels, 3.0f, 0.0f), Lit(0.0) + 40);
    }
};

TEST_F(ProjectedShadowTest, PointLightShadowDarkensTheGround)
{
    ExpectShadow(kLightPoint);
}

TEST_F(ProjectedShadowTest, SpotLightShadowDarkensTheGround)
{
    ExpectShadow(kLightSpot);
}

// The projection passes' depth ranges, recorded at each full-screen draw of the projection shader.
class TRangeRecorder : public TRenderScreen
{
public:
    explicit TRangeRecorder(TRenderScreen* inner) : inner(inner) {}
    void DrawFullscreen(TShader* shader) override
    {
        if (shader == gShadowProjectionShader.shader)
            ranges.push_back({gShadowParameters[3].x, gShadowParameters[3].y, gShadowParameters[4].w});
        inner->DrawFullscreen(shader);
    }
    void CopyTexture(TTexture* texture) override { inner->CopyTexture(texture); }
    void CopyThumbnail(TRenderTarget* t, TTexture* x, int a, int b, int c) override { inner->CopyThumbnail(t, x, a, b, c); }
    void ClearTarget(TRenderTarget* t, uint32_t c) override { inner->ClearTarget(t, c); }
    void DrawImage(TTexture* t, float x, float y, float w, float h) override { inner->DrawImage(t, x, y, w, h); }
    void DrawText(float x, float y, const char* text) override { inner->DrawText(x, y, text); }
    TRenderScreen* inner;
    std::vector<std::array<float, 3>> ranges;
};

TEST_F(ShadowTest, EmptySplitsDrawNothingAndTheNextStartsAtTheLastDrawnFar)
{
    // Seen from above with weight 0 and near 1 the splits end at 25.75, 50.5, 75.25 and 100 units; a box
    // 97 units below the camera lies in the last split only.
    camera->SetFieldOfView(60.0f, -1.0f, 1.0f, 300.0f);
    camera->Update();
    planeNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -90, 0}), TName());
    AddBox(TVector(-1, -87, -1, 1), TVector(1, -86, 1, 1));
    AddShadowSun(0.0f, 0.6f)->shadowRange = 100.0f;
    SetVariable("shadow.map.splitweight", TVariableValue::Float(0.0f));
    TRangeRecorder recorder(gRenderScreen);
    gRenderScreen = &recorder;
    Frame();
    gRenderScreen = recorder.inner;
    ASSERT_EQ(recorder.ranges.size(), 2u);
    EXPECT_NEAR(recorder.ranges[0][0], 1.0f, 1e-4f);  // the drawn split starts at the last drawn far: the near
    EXPECT_NEAR(recorder.ranges[0][1], 100.0f, 1e-3f);
    EXPECT_EQ(recorder.ranges[0][2], 0.0f);
    EXPECT_NEAR(recorder.ranges[1][0], 100.0f, 1e-3f);  // then the range no map covers, to the far plane
    EXPECT_NEAR(recorder.ranges[1][1], 300.0f, 1e-3f);
    EXPECT_EQ(recorder.ranges[1][2], 1.0f);
    const std::vector<std::string> steps = Steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Directional shadow buffer (split 3)"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Directional shadow buffer (split 0)"), 0);

    // A far plane inside the shadow distance: no final pass.
    camera->SetFieldOfView(60.0f, -1.0f, 1.0f, 100.0f);
    camera->Update();
    recorder.ranges.clear();
    gRenderScreen = &recorder;
    Frame();
    gRenderScreen = recorder.inner;
    for (const auto& r : recorder.ranges)
        EXPECT_EQ(r[2], 0.0f);
    SetVariable("shadow.map.splitweight", TVariableValue::Float(0.8f));
}

TEST_F(ShadowTest, ProjectionPassMapsViewSpaceToTheShadowMap)
{
    AddBox(TVector(-1, 3, -1, 1), TVector(1, 4, 1, 1));
    TLight* sun = AddShadowSun(0.0f, 0.6f);
    sun->shadowRange = 60.0f;
    sun->splitCount = 1;
    Frame();
    // The sun looks down from y = 50 (its z along -y), its x along world z and its y along world -x. The
    // box's cube (half size 1.5, half its diagonal) bounds the map across: light x and y in -1.5..1.5; the
    // map's depth starts at the cube's top (light z 45, world y 5). Texture v runs against light y.
    const TMatrix& view = camera->GetView();
    const float half = 0.5f / 512.0f;
    const TVector points[] = {TVector(0, 5, 0, 1), TVector(1.5f, 4, -1.5f, 1), TVector(-1.5f, 4, 1.5f, 1),
                              TVector(0.5f, 3, 1, 1)};
    for (const TVector& p : points)
    {
        const TVector t = gShadowProjection.Transform4(view.Transform4(p));
        EXPECT_NEAR(t.x / t.w, (p.z + 1.5f) / 3.0f + half, 1e-3f) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(t.y / t.w, 1.0f - (-p.x + 1.5f) / 3.0f + half, 1e-3f) << p.x << "," << p.y << "," << p.z;
    }
    auto depth = [&](float y) {
        const TVector t = gShadowProjection.Transform4(view.Transform4(TVector(0, y, 0, 1)));
        return t.z / t.w;
    };
    EXPECT_NEAR(depth(5.0f), 0.0f, 1e-4f);
    EXPECT_GT(depth(3.0f), depth(4.0f));
    EXPECT_GT(depth(4.0f), 0.0f);
}

TEST_F(ShadowTest, SplitCachesAreReusedWithinTheirThresholds)
{
    AddBox(TVector(-1, 3, -1, 1), TVector(1, 4, 1, 1));
    TLight* sun = AddShadowSun(0.0f, 0.6f);
    sun->shadowRange = 60.0f;
    sun->splitCount = 1;
    Frame();
    ASSERT_TRUE(shadows->splits[0].valid);
    ASSERT_EQ(shadows->splits[0].casters.size(), 1u);
    const TMatrix cameraAt = cameraNode.GetWorldMatrix();
    // A marker in the list shows whether it was rebuilt.
    auto rebuilt = [&](auto move) {
        shadows->splits[0].casters.push_back(nullptr);
        move();
        TShadowBox box{{-100, -100, -100}, {100, 100, 100}};
        TShadowView view{camera->GetCameraWorld(), camera->GetView(), camera->GetProjection(), 60, 60, 1, 100};
        shadows->UpdateSplitCasters(shadows->splits[0], &view, sun, 1.0f, 60.0f, box);
        const bool result = shadows->splits[0].casters.back() != nullptr;
        shadows->splits[0].casters.erase(std::remove(shadows->splits[0].casters.begin(),
                                                     shadows->splits[0].casters.end(), nullptr),
                                         shadows->splits[0].casters.end());
        return result;
    };
    auto placeCamera = [&](TVector offset, float tilt) {
        const float c = std::cos(tilt), s = std::sin(tilt);
        cameraNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, s, c}, {0, -c, s}, {offset.x, 10 + offset.y, offset.z}),
                                  TName());
        camera->Update();
    };
    EXPECT_FALSE(rebuilt([&] { placeCamera(TVector(0.9f, 0, 0, 0), 0.0f); }));
    EXPECT_TRUE(rebuilt([&] { placeCamera(TVector(1.2f, 0, 0, 0), 0.0f); }));
    EXPECT_FALSE(rebuilt([&] { placeCamera(TVector(1.2f, 0, 0, 0), 0.19f); }));  // cos 0.19 = 0.982
    EXPECT_TRUE(rebuilt([&] { placeCamera(TVector(1.2f, 0, 0, 0), 0.21f); }));   // cos 0.21 = 0.978
    TNode* sunNode = sun->pNode;
    const TMatrix sunAt = sunNode->GetWorldMatrix();
    auto moveSun = [&](float dx, float angle) {
        TMatrix m = sunAt;
        const float c = std::cos(angle), s = std::sin(angle);
        m.SetRow(2, TVector(s, -c, 0, 0));
        m.SetRow(1, TVector(c, s, 0, 0));
        m.m[3][0] += dx;
        sunNode->SetWorldMatrix(m, TName());
    };
    EXPECT_FALSE(rebuilt([&] { moveSun(0.9f, 0.0f); }));
    EXPECT_TRUE(rebuilt([&] { moveSun(1.1f, 0.0f); }));
    EXPECT_FALSE(rebuilt([&] { moveSun(1.1f, 0.012f); }));  // cos 0.012 = 0.99993
    EXPECT_TRUE(rebuilt([&] { moveSun(1.1f, 0.016f); }));   // cos 0.016 = 0.99987
    shadows->Invalidate();
    EXPECT_FALSE(shadows->splits[0].valid);
    EXPECT_TRUE(shadows->splits[0].casters.empty());
    cameraNode.SetWorldMatrix(cameraAt, TName());
}

TEST_F(ShadowTest, ProjectedCasterListIsCappedAndRebuiltByDistanceAndTime)
{
    if (gTimer && gTimer->GetFrameCounter() == 0)
        gTimer->Update();
    TMesh* box = AddBox(TVector(-1, 3, -1, 1), TVector(1, 4, 1, 1));
    // 600 further casters: the same box in the queue many times over is not possible, so the list is
    // filled through a queue of links to one box each.
    std::vector<TNode> nodes(600);
    std::vector<TMesh*> meshes;
    for (TNode& n : nodes)
    {
        n.flags &= ~kNodeDeferredUpdate;
        n.SetWorldMatrix(TMatrix::cIdentity, TName());
        TMesh* m = gMeshManager->CreateMesh(box->pMeshData);
        n.AddObject(m);
        m->SetRenderQueue(queue);
        meshes.push_back(m);
    }
    TLight* lamp = AddLight(kLightSpot, renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 8, 0}), 1.0f, 30.0f);
    lamp->castsShadow = 1;
    lamp->coneAngles[0] = 30.0f;
    Frame();
    EXPECT_EQ(shadows->projectedCasters.size(), size_t(kShadowProjectedMaxCasters));
    // The list is good for five seconds from when it was built; a frame of 600 casters may itself take
    // longer than that on a slow machine, so the stays-case starts from a list that counts as just built.
    const double stamp = gTimer ? gTimer->GetRealTime() : 0.0;
    EXPECT_LE(shadows->projectedTimeStamp, stamp + 5.0);
    shadows->projectedTimeStamp = stamp + 5.0;
    // Within 20 units and 5 seconds the list stays; beyond 20 units it is rebuilt.
    shadows->projectedCasters.pop_back();
    lamp->pNode->SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {19, 8, 0}), TName());
    shadows->RenderShadows();
    EXPECT_EQ(shadows->projectedCasters.size(), size_t(kShadowProjectedMaxCasters - 1));
    lamp->pNode->SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {21, 8, 0}), TName());
    shadows->RenderShadows();
    EXPECT_EQ(shadows->projectedCasters.size(), size_t(kShadowProjectedMaxCasters));
    shadows->projectedCasters.pop_back();
    shadows->projectedTimeStamp = stamp - 10.0;  // the five seconds are over
    shadows->RenderShadows();
    EXPECT_EQ(shadows->projectedCasters.size(), size_t(kShadowProjectedMaxCasters));
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        meshes[i]->SetRenderQueue(nullptr);
        nodes[i].DeleteObject(meshes[i]);
    }
}

// A caster that, each time a pass draws it, looks at what the update workers see at that moment: the
// player's camera, the workers' copy of it, and the grid the vegetation worker places around it.
class TCameraWitness : public TRenderObject
{
public:
    struct TSample
    {
        TVector player, frame;
        float gridX;
    };
    void RenderWithShader(TShader*) override { Sample(); }
    int Render() override
    {
        Sample();
        return 1;
    }
    const TBoundingBox& GetBoundingBox() override { return box; }
    uint32_t GetMeshFlag() override { return 1; }
    void Sample()
    {
        TSample s;
        s.player = gCameraManager->GetCamera()->pNode->GetWorldMatrix().GetTranslation();
        const TCamera* frame = gCameraManager->GetFrameCamera();
        s.frame = frame ? frame->GetCameraWorld().GetTranslation() : TVector(-1, -1, -1, -1);
        // The vegetation worker places a fresh grid now, as it may at any point of the render.
        gVegetationManager->placedCount = 0;
        gVegetationManager->PlaceAreas();
        s.gridX = gVegetationManager->areas[4]->placed[0];  // the centre cell of the 3 x 3 grid
        samples.push_back(s);
    }
    TBoundingBox box{};
    std::vector<TSample> samples;
};

bool FlatGroundForWitness(const TRay& ray, TCollisionResult* result)
{
    result->point[0] = ray.origin.x;
    result->point[1] = 0.0f;
    result->point[2] = ray.origin.z;
    return true;
}

TEST_F(ShadowTest, WorkersSeeThePlayersCameraInEveryPassOfEveryFrame)
{
    AddBox(TVector(-1, 3, -1, 1), TVector(1, 4, 1, 1));
    AddShadowSun(45.0f, 0.6f)->shadowRange = 60.0f;  // the sun's node stands at (0, 50, 0)
    TCameraWitness witness;
    witness.box.Set(TVector(-1, 0, -1, 1), TVector(1, 2, 1, 1));
    TNode witnessNode;
    witnessNode.flags &= ~kNodeDeferredUpdate;
    witnessNode.AddObject(&witness);
    witness.SetRenderQueue(queue);

    // A 3 x 3 vegetation grid of 20 m cells on flat ground.
    std::vector<std::unique_ptr<TNode>> areaNodes;
    for (int i = 0; i < 9; ++i)
    {
        areaNodes.push_back(std::make_unique<TNode>());
        gVegetationManager->areas.Add()->pNode = areaNodes.back().get();
    }
    const TVegetationRayCast savedRay = gVegetationRayCast;
    gVegetationRayCast = FlatGroundForWitness;
    SetVariable("vegetation.range", TVariableValue::Int(20));
    gCameraManager->SetCamera(camera);  // a loaded level's first camera is the player's

    for (float x : {25.0f, 47.0f, 71.0f})
    {
        witness.samples.clear();
        witnessNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, 0}), TName());
        cameraNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {x, 10, 0}), TName());
        __NotifyWorkerPassStart();  // as the frame loop does before the workers run beside the render
        Frame();
        // The G-buffer pass and at least one shadow buffer pass drew the witness.
        EXPECT_GE(witness.samples.size(), 2u) << x;
        const float cell = std::floor(x / 20.0f + 0.5f) * 20.0f;
        for (const TCameraWitness::TSample& s : witness.samples)
        {
            EXPECT_EQ(s.player.x, x);
            EXPECT_EQ(s.player.y, 10.0f);
            EXPECT_EQ(s.frame.x, x);
            EXPECT_EQ(s.frame.y, 10.0f);
            EXPECT_EQ(s.gridX, cell) << x;
        }
    }

    for (int i = 0; i < gVegetationManager->areas.GetCount(); ++i)
        gVegetationManager->areas[i]->pNode = nullptr;
    gVegetationManager->areas.DeleteAndFree();
    gVegetationRayCast = savedRay;
    witness.SetRenderQueue(nullptr);
    witnessNode.DeleteObject(&witness);
}
}  // namespace
