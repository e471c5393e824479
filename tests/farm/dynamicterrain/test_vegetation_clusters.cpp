// The vegetation manager's clusters are written to the vegetation file and come back from it with their
// proxies, their instances read in place from the loaded file; the vegetation's ground ray finds the
// terrain.
#include "ogame/vegetation/groundray.h"
#include "ogame/vegetation/vegetation.h"
#include "terrain_fixture.h"

namespace
{
TMatrix Placed(float x, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, 2, z, 1));
    return m;
}

// A nonzero result spares the instance from removal, so this filter keeps type 1.
int SpareTypeOne(const TVector&, const TVegetationInstance& record, void*)
{
    return record.Type() == 1;
}

class TerrainVegetationClusters : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        gVegetationManager->OnClusterClear();
    }
    // Loaded clusters point into the manager's vegetation data, so they are dropped before the
    // base class takes its world down.
    void TearDown() override
    {
        gVegetationManager->OnClusterClear();
        TerrainTest::TearDown();
    }
};

TEST_F(TerrainVegetationClusters, TheClustersRoundTripThroughTheVegetationFile)
{
    MakeTerrain();
    TBoundingBox box;
    box.Set(TVector(-10, -10, -10, 1), TVector(10, 10, 10, 1));
    TVegetationManager* vegetation = gVegetationManager;
    vegetation->AddInstance(Placed(50, 50), box, 0, 0xFF00FF00u);
    vegetation->AddInstance(Placed(51, 50), box, 1, 0xFF00FF00u);
    // The instances at x 50 and 51 share a cluster, while the one at x -50 falls into another
    // cell, which makes two clusters.
    vegetation->AddInstance(Placed(-50, 50), box, 0, 0xFF00FF00u);
    ASSERT_EQ(TDynamicTerrainManager::GetVegetationClusterCount(), 2);
    ASSERT_EQ(manager->SaveVegetation("v.vegetation"), 0);

    // With the manager emptied, whatever is found after loading can only have come from the file.
    gVegetationManager->OnClusterClear();
    ASSERT_EQ(manager->LoadVegetation("v.vegetation"), 0);
    ASSERT_EQ(gVegetationManager->clusters.GetCount(), 2);
    EXPECT_EQ(gVegetationManager->proxies.GetCount(), 4);
    TVegetationCluster* first = gVegetationManager->clusters[0];
    EXPECT_EQ(first->storedCount, 2);
    EXPECT_EQ(first->cellBox.box.min.x, 0.0f);
    // The cell box starts at the cell's edge, but the bounds follow the instances: the one at x 51
    // reaches 10 further, to 61.
    EXPECT_EQ(first->bounds.box.max.x, 61.0f);
    EXPECT_EQ(gVegetationManager->proxies[1]->pCluster, first);
    const uint8_t* file = manager->vegetationData.data;
    // The stored records lie inside the loaded buffer and are not copied out, so that buffer must
    // stay in place as long as the clusters use it.
    EXPECT_TRUE(first->pStored >= file && first->pStored < file + manager->vegetationData.count);

    // Removal from the loaded cluster, the filter seeing the records.
    EXPECT_EQ(vegetation->RemoveInstances(TVector(50, 0, 50, 1), 5.0f, SpareTypeOne, nullptr), 1);
    EXPECT_EQ(first->instances.count, 1);
    // Without a filter nothing is spared, and the type 1 instance at x 51, 1 m from the centre,
    // goes too.
    EXPECT_EQ(vegetation->RemoveInstances(TVector(50, 0, 50, 1), 5.0f, nullptr, nullptr), 1);
    // Hiding keeps the record and moves its vertices far below the ground, which is why this
    // cluster still counts one instance further down.
    vegetation->HideInstancesInBox(box, Placed(-50, 50));
    const TVegetationInstance& hidden = gVegetationManager->clusters[1]->instances[0];
    EXPECT_LT(hidden.vertex[0].position[1], -9999);

    // The list the file writes is the edited one.
    TVector bounds[4];
    const uint8_t* cells = nullptr;
    // The count starts at a wrong value, so the 0 expected below proves that the call wrote it.
    // The emptied cluster keeps its index.
    uint32_t count = 9;
    TDynamicTerrainManager::GetVegetationCluster(0, bounds, &cells, &count);
    EXPECT_EQ(count, 0u);
    TDynamicTerrainManager::GetVegetationCluster(1, bounds, &cells, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(cells, reinterpret_cast<const uint8_t*>(&hidden));
}
}  // namespace

namespace
{
TEST_F(TerrainVegetationClusters, TheVegetationGroundRayFindsTheTerrainWhereNoCollisionGroundIs)
{
    MakeTerrain();
    TTerrainSurface surface{};
    // The height found here is the reference for the rays, so the cases do not depend on the shape
    // of the generated ground.
    ASSERT_EQ(manager->GetHeightAt(TVector(40, 0, 60, 1), &surface, 0, 0, 0), 1);
    struct
    {
        TVector from;
        float length;
        bool hit;
    } cases[] = {
        {TVector(40, surface.height + 20, 60, 1), 220, true},
        {TVector(40, surface.height + 20, 60, 1), 10, false},  // the ground lies beyond the ray
        {TVector(40, surface.height - 5, 60, 1), 220, false},  // and above its start
        {TVector(-40, 20, 60, 1), 220, false},                 // off the terrain
    };
    for (const auto& c : cases)
    {
        TCollisionResult result{};
        // From 20 m above the ground a ray of 220 m reaches it, while one of 10 m ends halfway.
        // The hit point is compared only where a hit is expected.
        EXPECT_EQ(__TerrainVegetationGround(VegetationDownRay(c.from, c.length), &result), c.hit)
            << c.from.y << " " << c.length;
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(result.point[1], surface.height);
        }
    }
}
}  // namespace
