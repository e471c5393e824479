// The terrain drawn on the device by both renderers: the content build's slope of five layer bands read
// back pixel by pixel, a colour tint through the refresh of its vertices, the level's terrain settings,
// and the rings of level meshes leaving no hole in the ground wherever the viewer stands.
#include <filesystem>
#include <memory>

#include "directx/render/renderer_fixture.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainmethods.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "ogame/loading/loading.h"
#include "ogame/terrainsettings/terrainsettings.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
// The layer colours of the test: red, green, blue, yellow, magenta.
const uint32_t kLayerColours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF};
const uint32_t kBackground = 0xFF204060;

class TerrainRender : public RendererTest
{
protected:
    std::unique_ptr<renderertest::TShadowsOff> shadowsOff;
    void SetUp() override
    {
        RendererTest::SetUp();
        shadowsOff = std::make_unique<renderertest::TShadowsOff>();
        MakeEngineShader("Shader_dynamicterrain");
        mesh->SetRenderQueue(nullptr);
        normal = gRenderSceneManager->queues.Add();
        normal->name = TName("Normal");
        normal->flags = kRenderQueueInScene;
        scene->aRenderQueue[scene->queueCount++] = normal;
        viewport->backgroundColor = kBackground;
        Set("rendermanager.backgroundcolor", TVariableValue::Hex(int(kBackground)));
        std::filesystem::copy_file(ONDA_SLOPE_TERRAIN, "slope.terrain");
        gLoadingManager->SetState(3);
        gTerrainTools.Install(&gToolContacts);  // the terrain manager's frame asks for the driven vehicle
        gTerrainLevelMeshes.Clear();

        terrain = gDynamicTerrainManager->terrains.Add();
        terrainNode.flags &= ~kNodeDeferredUpdate;
        terrainNode.AddObject(terrain);
        terrain->name.Set("slope.terrain");
        // Layers 0-4, a neutral detail normal map, white for the rest.
        const int layerTextures[5] = {0, 1, 4, 5, 6};
        for (int k = 0; k < 15; ++k)
            terrain->aTexture[k] = SolidTexture(("terrain" + std::to_string(k)).c_str(), k == 3 ? 0xFF8080FF : 0xFFFFFFFF);
        for (int l = 0; l < 5; ++l)
            terrain->aTexture[layerTextures[l]] = SolidTexture(("layer" + std::to_string(l)).c_str(), kLayerColours[l]);
        TBoundingBox unit;
        unit.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
        terrain->Initialize(TMatrix::cIdentity, unit, 4);
        ASSERT_EQ(terrain->columns, 128);
        gCameraManager->SetCamera(camera);
        AddSun(0.0f, 0.8f);
    }
    void TearDown() override
    {
        gTerrainLevelMeshes.Clear();
        terrain->SetRenderQueue(nullptr);
        terrainNode.DeleteObject(terrain);
        gDynamicTerrainManager->terrains.DeleteAndFree();
        gCameraManager->SetCamera(nullptr);
        gLoadingManager->SetState(0);
        gTerrainTools.Install(nullptr);
        shadowsOff.reset();
        RendererTest::TearDown();
    }

    // The camera above a ground point, looking straight down.
    void LookDownFrom(float x, float height, float z)
    {
        cameraNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {x, height, z}), TName());
        camera->SetFieldOfView(60.0f, -1.0f, 1.0f, 500.0f);
    }
    // The pixel showing a level-0 sample of the slope (at its height).
    uint32_t SamplePixel(const std::vector<uint32_t>& pixels, int column, int row)
    {
        const TVector p = terrain->SampleToWorld(float(column), float(row));
        const float h = terrain->GetSample(column, row, 0).GetHeight();
        const TVector s = camera->WorldToScreen(TVector(p.x, h, p.z, 1));
        const int px = int(std::lround(s.x)), py = int(std::lround(s.y));
        EXPECT_TRUE(px >= 0 && px < Width() && py >= 0 && py < Height()) << column << "," << row;
        return px >= 0 && px < Width() && py >= 0 && py < Height() ? pixels[size_t(py * Width() + px)] : 0;
    }
    static void ExpectPoint(const TVector& v, float x, float y, float z)
    {
        EXPECT_NEAR(v.x, x, 1e-4f);
        EXPECT_NEAR(v.y, y, 1e-4f);
        EXPECT_NEAR(v.z, z, 1e-4f);
        EXPECT_EQ(v.w, 1.0f);
    }
    static int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
    // Whether a pixel shows the colour of a layer: its full channels well above its empty ones.
    static bool ShowsLayer(uint32_t argb, int layer)
    {
        const uint32_t c = kLayerColours[layer];
        int lowFull = 255, highEmpty = 0;
        for (int shift : {16, 8, 0})
            if ((c >> shift) & 0xFF)
                lowFull = std::min(lowFull, Channel(argb, shift));
            else
                highEmpty = std::max(highEmpty, Channel(argb, shift));
        return lowFull > 100 && highEmpty < 40;
    }
    // Pixels inside the slope's square (a margin in from its edges) that show the background.
    int HolesInTheSlope(const std::vector<uint32_t>& pixels)
    {
        int holes = 0;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
            {
                const uint32_t p = pixels[size_t(y * Width() + x)] & 0xFFFFFF;
                if (p != (kBackground & 0xFFFFFF))
                    continue;
                // The ground under the pixel: where its ray crosses the slope's lowest and highest heights.
                const TPickRay ray = camera->ScreenToWorld(float(x), float(y), 1.0f);
                const TVector& eye = ray.origin;
                const float* d = ray.direction;
                if (d[1] >= 0.0f)
                    continue;
                // The slope lies between 0 and 8 m: a pixel is inside when both crossings are.
                bool inside = true;
                for (float level : {0.0f, 8.0f})
                {
                    const float t = (level - eye.y) / d[1];
                    const float gx = eye.x + d[0] * t, gz = eye.z + d[2] * t;
                    inside = inside && gx > 2.0f && gx < 62.0f && gz > 2.0f && gz < 62.0f;
                }
                holes += inside;
            }
        return holes;
    }

    TRenderQueue* normal = nullptr;
    TNode terrainNode;
    TDynamicTerrain* terrain = nullptr;
};

TEST_F(TerrainRender, EachBandShowsItsLayerAndATintShiftsItInBothRenderers)
{
    LookDownFrom(32.0f, 70.0f, 32.0f);
    // A sample in the middle of each band (columns 0-15, 16-47, 48-79, 80-111, 112-127).
    const int bands[5] = {8, 32, 64, 96, 120};
    for (bool forwardPath : {false, true})
    {
        SCOPED_TRACE(forwardPath ? "forward" : "deferred");
        UseForwardPath(forwardPath);
        Frame();
        const std::vector<uint32_t> pixels = BackBuffer();
        for (int l = 0; l < 5; ++l)
            EXPECT_TRUE(ShowsLayer(SamplePixel(pixels, bands[l], 64), l))
                << "layer " << l << ": 0x" << std::hex << SamplePixel(pixels, bands[l], 64);
    }

    // Halving the first colour component of the green band's samples leaves green alone; on the red band
    // it halves red. The edit reaches the meshes through their refresh.
    UseForwardPath(false);
    Frame();
    const int before = Channel(SamplePixel(BackBuffer(), 8, 64), 16);
    for (int row = 54; row <= 74; ++row)
        for (int column = 2; column <= 14; ++column)
        {
            TFieldSampleId id = terrain->GetSample(column, row, 0);
            ASSERT_NE(id.sample, nullptr);
            id.sample->SetColor(64, 128, 128);
            id.UpdateLevels();
        }
    gTerrainLevelMeshes.QueueMeshRefresh(terrain, 1, 53, 15, 23, 1);
    gTerrainLevelMeshes.RefreshMeshes(terrain, 0);
    EXPECT_GT(gTerrainLevelMeshes.counters.rangeLocks, 0u);
    Frame();
    const std::vector<uint32_t> tinted = BackBuffer();
    const int after = Channel(SamplePixel(tinted, 8, 64), 16);
    EXPECT_NEAR(after, before / 2, 12) << before;
    EXPECT_TRUE(ShowsLayer(SamplePixel(tinted, 32, 64), 1));
    EXPECT_TRUE(ShowsLayer(SamplePixel(tinted, 8, 20), 0));
}

// The level's terrain settings reach the drawn ground: a tint of layer 1 (green) in the block a level
// loads halves its green and leaves the other bands as the block of zeros draws them.
TEST_F(TerrainRender, TheLevelsTerrainSettingsTintALayerInBothRenderers)
{
    LookDownFrom(32.0f, 70.0f, 32.0f);
    TVector block[kTerrainSettingsVectors] = {};
    for (bool forwardPath : {false, true})
    {
        SCOPED_TRACE(forwardPath ? "forward" : "deferred");
        UseForwardPath(forwardPath);
        block[2] = TVector(0, 0, 0, 0);
        ASSERT_EQ(gTerrainManager->SetSection(0, block, kTerrainSettingsSize), 0);
        Frame();
        const std::vector<uint32_t> plain = BackBuffer();
        block[2] = TVector(1.0f, 0.5f, 1.0f, 1.0f);
        ASSERT_EQ(gTerrainManager->SetSection(0, block, kTerrainSettingsSize), 0);
        Frame();
        const std::vector<uint32_t> tinted = BackBuffer();
        const int green = Channel(SamplePixel(plain, 32, 64), 8);
        EXPECT_GT(green, 100);
        EXPECT_NEAR(Channel(SamplePixel(tinted, 32, 64), 8), green / 2, 12);
        for (int column : {8, 64, 96})
            EXPECT_EQ(SamplePixel(tinted, column, 64), SamplePixel(plain, column, 64)) << column;
    }
    const TVector zeros[kTerrainSettingsVectors] = {};
    ASSERT_EQ(gTerrainManager->SetSection(0, const_cast<TVector*>(zeros), kTerrainSettingsSize), 0);
}

TEST_F(TerrainRender, TheViewerIsTheCameraOrThreeMetresBehindTheDrivenVehicle)
{
    LookDownFrom(20.0f, 30.0f, 10.0f);
    Frame();
    ExpectPoint(gTerrainLevelMeshes.viewer, 20.0f, 30.0f, 10.0f);
    // A body at (5, 1, 7) heading along x.
    const TMatrix body = renderertest::Axes({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 1, 7});
    ExpectPoint(__TerrainViewer(camera, &body, TVector()), 2.0f, 1.0f, 7.0f);
    TNode spectator;
    spectator.SetName(TName("spectator"));
    spectator.flags &= ~kNodeDeferredUpdate;
    spectator.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9, 9, 9}), TName());
    TNodeObject eye;
    spectator.AddObject(&eye);
    ExpectPoint(__TerrainViewer(&eye, &body, TVector()), 9.0f, 9.0f, 9.0f);
    ExpectPoint(__TerrainViewer(nullptr, nullptr, TVector(1, 2, 3, 1)), 1.0f, 2.0f, 3.0f);
    spectator.DeleteObject(&eye);
}

TEST_F(TerrainRender, TheRingsLeaveNoHoleWhereverTheViewerStands)
{
    // Small patches (detail 2: 8 m, a level-0 window of 64 m) make several rings across the slope; from
    // these heights the view takes in more than the finest ring.
    TVariable* detail = Var("terrain.detail");
    detail->value = TVariableValue::Int(2);
    detail->OnChange();
    ASSERT_EQ(gTerrainLevelMeshes.detail, 1);
    struct
    {
        float x, height, z;
    } places[] = {{32, 90, 32}, {0, 80, 0}, {64, 85, 10}, {10, 95, 60}, {-20, 80, 10}};
    for (bool forwardPath : {false, true})
    {
        SCOPED_TRACE(forwardPath ? "forward" : "deferred");
        UseForwardPath(forwardPath);
        for (const auto& p : places)
        {
            LookDownFrom(p.x, p.height, p.z);
            Frame();
            EXPECT_GE(gTerrainLevelMeshes.levelCount, 3);
            EXPECT_EQ(HolesInTheSlope(BackBuffer()), 0) << p.x << "," << p.height << "," << p.z;
        }
    }
}
}  // namespace
