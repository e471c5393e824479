// The grass's cells around the camera: how many and which, their blades by density, the height of the
// camera, the 2 m step, the surface kinds without grass, showing and hiding, the fixed pools, the
// blades' colour, and the areas queued from several threads.
#include <thread>

#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrain_fixture.h"

namespace
{
TVector sCamera;

class Grass : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        grass = gGrassSystem;
        grass->Reset();
        grass->lastUpdate = TVector(-10000.0f, -10000.0f, -10000.0f, -10000.0f);
        grass->cameraPosition = [] { return sCamera; };
        special.name = TName("Special1");
        special.flags = kRenderQueueInScene;
        grass->queue = &special;
        Change("grass.show", TVariableValue::Int(1));
        Change("grass.distance", TVariableValue::Float(60.0f));
        Change("grass.density", TVariableValue::Int(1));
        // 128 x 128 m at 4 samples per metre, flat at 0 m.
        MakeTerrain();
    }
    void TearDown() override
    {
        grass->Reset();
        grass->queue = nullptr;
        grass->areaCount = 0;
        grass->cameraPosition = saved;
        Change("grass.density", TVariableValue::Int(1));
        Change("grass.show", TVariableValue::Int(1));
        TerrainTest::TearDown();
    }
    static void Change(const char* name, const TVariableValue& value)
    {
        TVariable* v = gCommandManager->FindVariable(TName(name));
        ASSERT_NE(v, nullptr) << name;
        v->value = value;
        v->OnChange();
    }
    void CameraAt(float x, float y, float z)
    {
        sCamera = TVector(x, y, z, 1.0f);
        grass->Update(0.1f);
    }
    int Blades() const
    {
        int n = 0;
        for (const TGrassCluster& c : grass->clusters)
            n += c.inUse ? c.bladeCount : 0;
        return n;
    }

    TGrassSystem* grass = nullptr;
    TRenderQueue special{};
    TVector (*saved)() = gGrassSystem->cameraPosition;
};

TEST_F(Grass, SixtyMetresGrowFiveByFiveCellsKeptOneCellFurther)
{
    CameraAt(30.0f, 5.0f, 70.0f);  // cell (1, 3)
    EXPECT_EQ(grass->GetClusterCount(), 25);
    for (int row = 1; row <= 5; ++row)
        for (int column = -1; column <= 3; ++column)
            EXPECT_NE(grass->FindCluster(column, row), nullptr) << column << "," << row;
    EXPECT_EQ(grass->FindCluster(4, 3), nullptr);
    // Three cells east: columns -1 and 0 go, column 1 (three cells away) stays; four cells away it goes.
    CameraAt(90.0f, 5.0f, 70.0f);  // cell (4, 3)
    EXPECT_EQ(grass->FindCluster(0, 3), nullptr);
    EXPECT_NE(grass->FindCluster(1, 3), nullptr);
    EXPECT_NE(grass->FindCluster(6, 5), nullptr);
    EXPECT_EQ(grass->GetClusterCount(), 30);
    CameraAt(110.0f, 5.0f, 70.0f);  // cell (5, 3)
    EXPECT_EQ(grass->FindCluster(1, 3), nullptr);
    EXPECT_NE(grass->FindCluster(2, 3), nullptr);
    EXPECT_EQ(grass->GetClusterCount(), 30);
}

TEST_F(Grass, DensityGivesTheCandidatesOfACell)
{
    struct
    {
        int density, blades;
    } cases[] = {{0, 1600}, {1, 841}, {10, 64}, {25, 64}};
    for (const auto& c : cases)
    {
        Change("grass.density", TVariableValue::Int(c.density));
        grass->Reset();
        grass->BuildCluster(TVector(30.0f, 0.0f, 30.0f, 1.0f));
        ASSERT_EQ(grass->GetClusterCount(), 1);
        EXPECT_EQ(Blades(), c.blades) << c.density;
    }
}

// A level without grass settings has no "Special1" queue: nothing would draw the cells.
TEST_F(Grass, WithoutTheLevelsGrassQueueNoCellIsBuilt)
{
    grass->queue = nullptr;
    CameraAt(64.0f, 5.0f, 64.0f);
    EXPECT_EQ(grass->GetClusterCount(), 0);
    EXPECT_EQ(Blades(), 0);
    grass->queue = &special;
    grass->lastUpdate = TVector(-10000.0f, -10000.0f, -10000.0f, -10000.0f);
    CameraAt(64.0f, 5.0f, 64.0f);
    EXPECT_EQ(grass->GetClusterCount(), 25);
    EXPECT_EQ(grass->FindCluster(3, 3)->pRenderQueue, &special);
}

TEST_F(Grass, ACameraHighAboveTheGroundOrStillBuildsNothing)
{
    CameraAt(64.0f, 150.0f, 64.0f);
    EXPECT_EQ(grass->GetClusterCount(), 0);
    CameraAt(64.0f, 5.0f, 64.0f);
    ASSERT_EQ(grass->GetClusterCount(), 25);
    // A cell released by hand comes back only after a move of 2 m or more.
    grass->ReleaseCluster(grass->FindCluster(3, 3));
    CameraAt(65.9f, 5.0f, 64.0f);
    EXPECT_EQ(grass->FindCluster(3, 3), nullptr);
    CameraAt(67.9f, 5.0f, 64.0f);
    EXPECT_NE(grass->FindCluster(3, 3), nullptr);
}

TEST_F(Grass, SamplesOfASurfaceKindGrowNoBladesAndBladesTakeTheirLayersTint)
{
    grass->BuildCluster(TVector(30.0f, 0.0f, 30.0f, 1.0f));
    ASSERT_EQ(Blades(), 841);
    // A neutral colour (128: 16 x 8 / 127.5) over the tint of layer 0, the strongest of no weights.
    const TGrassCluster* c = grass->FindCluster(1, 1);
    const TVector colour = grass->blades[c->first].color;
    EXPECT_NEAR(colour.x, 1.0f * 128.0f / 127.5f, 1e-5f);
    EXPECT_NEAR(colour.y, 0.8f * 128.0f / 127.5f, 1e-5f);
    EXPECT_NEAR(colour.z, 0.6f * 128.0f / 127.5f, 1e-5f);
    EXPECT_NEAR(grass->blades[c->first].world.m[3][1], 0.0f, 0.01f);

    grass->Reset();
    TDynamicTerrain* t = manager->GetTerrain();
    for (int row = 0; row < t->rows; ++row)
        for (int column = 0; column < t->columns; ++column)
            t->GetSample(column, row, 0).sample->SetSurfaceKind(2);
    grass->BuildCluster(TVector(30.0f, 0.0f, 30.0f, 1.0f));
    EXPECT_EQ(grass->GetClusterCount(), 1);
    EXPECT_EQ(Blades(), 0);
}

TEST_F(Grass, HidingStopsTheUpdatesAndShowingRebuildsEveryCell)
{
    CameraAt(64.0f, 5.0f, 64.0f);
    ASSERT_EQ(grass->GetClusterCount(), 25);
    Change("grass.show", TVariableValue::Int(0));
    grass->ReleaseCluster(grass->FindCluster(3, 3));
    CameraAt(80.0f, 5.0f, 64.0f);
    EXPECT_EQ(grass->GetClusterCount(), 24);
    // Shown again: every cell goes, and the next update builds them all where the camera stands.
    Change("grass.show", TVariableValue::Int(1));
    EXPECT_EQ(grass->GetClusterCount(), 0);
    CameraAt(80.0f, 5.0f, 64.0f);
    EXPECT_EQ(grass->GetClusterCount(), 25);
    EXPECT_NE(grass->FindCluster(6, 5), nullptr);
}

TEST_F(Grass, TheCellAndBladePoolsStopQuietlyWhenFull)
{
    Change("grass.density", TVariableValue::Int(0));
    // 40 cells of 1,600 blades fill the pool; the 41st cell stays empty.
    for (int k = 0; k < 41; ++k)
        grass->BuildCluster(TVector(float(k % 6) * 20.0f + 5.0f, 0.0f, float(k / 6) * 20.0f + 5.0f, 1.0f));
    EXPECT_EQ(grass->bladeCount, kGrassMaxBlades);
    EXPECT_EQ(Blades(), kGrassMaxBlades);
    EXPECT_EQ(grass->GetClusterCount(), 41);
    grass->Reset();
    Change("grass.density", TVariableValue::Int(10));
    for (int k = 0; k < 300; ++k)
        grass->BuildCluster(TVector(float(k % 20) * 20.0f, 0.0f, float(k / 20) * 20.0f, 1.0f));
    EXPECT_EQ(grass->GetClusterCount(), kGrassMaxClusters);
    // Released cells and blades are taken again before the pools grow.
    grass->ReleaseCluster(grass->FindCluster(0, 0));
    grass->BuildCluster(TVector(-100.0f, 0.0f, -100.0f, 1.0f));
    EXPECT_EQ(grass->GetClusterCount(), kGrassMaxClusters);
    EXPECT_EQ(grass->clusters.GetCount(), kGrassMaxClusters);
}

TEST_F(Grass, AreasQueuedFromWorkersAreKeptUpToOneHundredAndTwentyEight)
{
    TBoundingBox box;
    box.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int k = 0; k < 40; ++k)
                grass->QueueArea(TMatrix::cIdentity, box, w);
        });
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(grass->areaCount, kGrassMaxAreas);
}
}  // namespace
