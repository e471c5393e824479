// Vegetation instances: clusters of 1000 m cells, removal and hiding, the near pass's cross-fade and its
// reuse by the second proxy, and stored records used in place.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/mesh.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
// Tests move the viewer by assigning this; SetUp puts it back at the origin.
TVector sView(0, 0, 0, 1);
bool View(TVector* position)
{
    *position = sView;
    return true;
}

TMatrix At(float x, float y, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, y, z, 1));
    return m;
}

// Packed x of every corner (tenths of a metre), away from the truncation of the packing.
void PlaceX(TVegetationInstance& record, int16_t x)
{
    // Units are tenths of a metre, so 1049 stands for 104.9 m. All corners get the same x, because
    // a record has no separate centre to set.
    for (TImposterVertex& v : record.vertex)
        v.position[0] = x;
}

TBoundingBox Box(float half)
{
    TBoundingBox b;
    b.Set(TVector(-half, -half, -half, 1), TVector(half, half, half, 1));
    return b;
}

class VegetationInstances : public ::testing::Test
{
protected:
    // The manager is global, so the settings the tests depend on are set again here before each
    // test, whatever an earlier test left in them.
    void SetUp() override
    {
        m = gVegetationManager;
        ASSERT_NE(m, nullptr);
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;  // resources may be listed
        savedView = gVegetationViewSource;
        gVegetationViewSource = View;
        sView = TVector(0, 0, 0, 1);
        // With the table zeroed, every type in it maps to prop render 0, the one added next. Its
        // own zeroed memory means a mesh count of 0, so a test that wants meshes must fill them
        // in.
        memset(m->settings.propRender, 0, sizeof(m->settings.propRender));
        render = m->propRenders.Add();
        memset(static_cast<void*>(render), 0, sizeof(*render));
        TDeferredVariable("imposter.distance").GetVariable()->SetFloat4(50.0f, 50.0f, 100.0f, 1.0f);
        // Scales the distances set above: 50 and 100 become the near 25 and far 50 that the
        // cross-fade test counts on.
        m->lodFactor = 0.5f;
    }
    // Clusters and prop renders live in the global manager and would leak into the next test. The
    // view source and the lock state go back to what SetUp saved.
    void TearDown() override
    {
        m->OnClusterClear();
        m->propRenders.DeleteAndFree();
        gVegetationViewSource = savedView;
        gManagerManager->lockState = savedLock;
    }
    static int Frame() { return int(gTimer->GetFrameCounter()); }

    TVegetationManager* m = nullptr;
    TPropDataRender* render = nullptr;
    TVegetationViewSource savedView = nullptr;
    int savedLock = 0;
};

TEST_F(VegetationInstances, AnInstanceJoinsTheClusterOfItsCell)
{
    struct
    {
        // Starts are multiples of 1000, and negative values go to the cell below: -0.5 gives
        // -1000. An exact negative multiple also goes one lower, so -1000 gives -2000 while 0
        // stays 0.
        float v, start;
    } cells[] = {{1500, 1000}, {-1500, -2000}, {0, 0}, {-0.5f, -1000}, {-1000, -2000}, {999.9f, 0}};
    for (const auto& c : cells)
        EXPECT_EQ(__VegetationCellStart(c.v), c.start) << c.v;

    m->AddInstance(At(1500, 10, -1500), Box(1), 3, 0xFF102030u);
    ASSERT_EQ(m->clusters.GetCount(), 1);
    TVegetationCluster* cluster = m->clusters[0];
    EXPECT_EQ(cluster->cellBox.box.min.x, 1000.0f);
    EXPECT_EQ(cluster->cellBox.box.max.x, 2000.0f);
    EXPECT_EQ(cluster->cellBox.box.min.z, -2000.0f);
    EXPECT_EQ(cluster->cellBox.box.max.z, -1000.0f);
    EXPECT_EQ(cluster->cellBox.box.min.y, -1000.0f);
    // Still in the cell x 1000 to 2000, z -2000 to -1000, so no second cluster appears. The bounds
    // grow to cover both boxes: 1500 - 1 = 1499 up to 1999 + 1 = 2000.
    m->AddInstance(At(1999, 10, -1001), Box(1), 3, 0);
    ASSERT_EQ(m->clusters.GetCount(), 1);
    ASSERT_EQ(cluster->instances.count, 2);
    EXPECT_EQ(cluster->bounds.box.min.x, 1499.0f);
    EXPECT_EQ(cluster->bounds.box.max.x, 2000.0f);

    // The record: packed position, type, colour with red in the low byte; six corners.
    const TVegetationInstance& first = cluster->instances[0];
    // 1500 m is 15000 tenths; the tolerance of 1 allows for truncation in the packing.
    EXPECT_NEAR(first.vertex[0].position[0], 15000, 1);
    EXPECT_EQ(first.Type(), 3);
    EXPECT_EQ(first.Colour(), 0x102030u);
    // The last decimal digit of size holds the corner number, here 5 for the sixth corner.
    EXPECT_EQ(first.vertex[5].size % 10, 5);

    // Two proxies: the normal pass (casts shadows) and the alpha pass.
    ASSERT_EQ(m->proxies.GetCount(), 2);
    EXPECT_EQ(m->proxies[0]->flags, int(kVegetationNormalPass));
    EXPECT_EQ(m->proxies[0]->GetMeshFlag(), 1u);
    EXPECT_EQ(m->proxies[1]->flags, int(kVegetationAlphaPass));
    EXPECT_EQ(m->proxies[1]->GetMeshFlag(), 0u);
    EXPECT_EQ(m->proxies[1]->pCluster, cluster);

    // x = -10 falls in the cell that starts at -1000, so this needs a cluster of its own.
    m->AddInstance(At(-10, 0, 10), Box(1), 0, 0);
    EXPECT_EQ(m->clusters.GetCount(), 2);
    m->RebuildProxies();
    EXPECT_EQ(m->proxies.GetCount(), 4);
    // Proxies come in pairs in cluster order, normal pass then alpha pass, so index 3 is the alpha
    // proxy of the second cluster.
    EXPECT_EQ(m->proxies[3]->pCluster, m->clusters[1]);
}

// A filter for RemoveInstances: a nonzero result keeps the instance even though it lies within the
// radius.
int KeepAll(const TVector&, const TVegetationInstance&, void*)
{
    return 1;
}

TEST_F(VegetationInstances, RemovalTakesOnlyInstancesStrictlyWithinTheRadius)
{
    // Seen from x = 100 m these are 0, 4.9, 5.0 and 6.0 m away. With a radius of 5 the first two
    // go, and the one exactly on the radius stays.
    const int16_t xs[] = {1000, 1049, 1050, 1060};
    for (int16_t x : xs)
        m->AddInstance(At(x * 0.1f, 30, 100), Box(1), 0, 0);  // y does not count
    // Overwriting the packed values makes the distances exact; a truncated 1050 could slip inside
    // the radius.
    for (int i = 0; i < 4; ++i)
        PlaceX(m->clusters[0]->instances[i], xs[i]);
    for (TVegetationInstance& record : m->clusters[0]->instances)
        for (TImposterVertex& v : record.vertex)
            v.position[2] = 1000;
    // The filtered call comes first: it must remove nothing, so that the next call still finds all
    // four.
    EXPECT_EQ(m->RemoveInstances(TVector(100, 0, 100, 1), 5.0f, KeepAll), 0);
    EXPECT_EQ(m->RemoveInstances(TVector(100, 0, 100, 1), 5.0f, nullptr), 2);
    ASSERT_EQ(m->clusters[0]->instances.count, 2);
    for (const TVegetationInstance& left : m->clusters[0]->instances)
        EXPECT_GE(left.vertex[0].position[0], 1050);
    EXPECT_EQ(m->RemoveInstances(TVector(5000, 0, 5000, 1), 5.0f, nullptr), 0);  // no cluster there
}

TEST_F(VegetationInstances, HidingLowersTheInstancesInTheBoxOnce)
{
    m->AddInstance(At(10, 0, 10), Box(1), 0, 0);
    m->AddInstance(At(14.5f, 0, 10), Box(1), 0, 0);  // within the 3 m margin
    m->AddInstance(At(30, 0, 10), Box(1), 0, 0);
    TMatrix frame = TMatrix::cIdentity;
    // The turn swaps the box's extents: along world x it reaches 1.5 m, not 2. With the margin of
    // 3 m that is 4.5 m, just the offset of the instance at 14.5.
    frame.SetRotationY(90);
    frame.SetTranslation(TVector(10, 0, 10, 1));
    TBoundingBox box;
    box.Set(TVector(-2, -1, -1.5f, 1), TVector(2, 1, 1.5f, 1));  // x in the frame is world -z
    m->HideInstancesInBox(box, frame);
    // The second call must find the instances already lowered and leave them at -20000 (2000 m
    // down) instead of lowering them again.
    m->HideInstancesInBox(box, frame);
    const auto& list = m->clusters[0]->instances;
    EXPECT_EQ(list[0].vertex[0].position[1], -20000);
    EXPECT_EQ(list[0].vertex[5].position[1], -20000);
    EXPECT_EQ(list[1].vertex[0].position[1], -20000);
    EXPECT_EQ(list[2].vertex[0].position[1], 0);
}

TEST_F(VegetationInstances, TheNearPassCrossFadesAndTheSecondProxyReusesIt)
{
    m->settings.propRender[1] = 0;
    TMesh normalMesh, alphaMesh;
    TNode meshNode;
    normalMesh.pNode = alphaMesh.pNode = &meshNode;
    TRenderQueue normalQueue{}, alphaQueue{};
    // The queue is the key: DrawCluster draws only the meshes whose queue is the one passed in,
    // which is how the two passes share one prop render.
    normalMesh.pRenderQueue = &normalQueue;
    alphaMesh.pRenderQueue = &alphaQueue;
    render->meshCount = 2;
    render->aMesh[0] = &normalMesh;
    render->aMesh[1] = &alphaMesh;
    render->local[0] = render->local[1] = TMatrix::cIdentity;
    // near 25, far 50, band 18.75
    const int16_t distances[] = {300, 600, 688, 2000};  // from 68.75 m no mesh
    for (int16_t d : distances)
        m->AddInstance(At(d * 0.1f, 0, 0), Box(0.5f), 1, 0x00FF8040u);
    TVegetationCluster* cluster = m->clusters[0];
    for (int i = 0; i < 4; ++i)
        PlaceX(cluster->instances[i], distances[i]);
    for (TVegetationInstance& record : cluster->instances)
        for (TImposterVertex& v : record.vertex)
            v.position[2] = 0;
    m->DrawCluster(cluster, &normalQueue, nullptr, 0);
    auto& list = cluster->instances;
    // At 30 m the billboard is a fifth of the way from near to far: (30 - 25) / 25 = 0.2, and 0.2
    // * 255 = 51. The mesh is still at full weight there, as its near entry shows.
    EXPECT_EQ(list[0].vertex[0].color[3], 51);
    EXPECT_EQ(list[0].vertex[5].color[3], 51);
    EXPECT_EQ(list[1].vertex[0].color[3], 255);
    EXPECT_EQ(cluster->frameStamp, Frame());
    std::vector<std::pair<int, uint32_t>> near;
    for (const TVegetationNearEntry* e = cluster->nearFirst; e; e = e->next)
        near.push_back({e->index, e->colour >> 24});
    ASSERT_EQ(near.size(), 2u) << "from 68.75 m no mesh";
    EXPECT_EQ(near[0], std::make_pair(0, 255u));
    // The mesh fades out later than the billboard fades in, ending at 50 + 18.75 = 68.75 m. At 60
    // m, 8.75 / 25 = 0.35 is left, stored as the byte 89 in the top of the colour.
    EXPECT_EQ(near[1], std::make_pair(1, uint32_t(0.35f * 255.0f)));
    EXPECT_EQ(m->nearInstanceCount, 2);
    EXPECT_FLOAT_EQ(normalMesh.settings.vector[4].w, 0.35f);  // the last drawn instance's mesh weight
    EXPECT_FLOAT_EQ(normalMesh.settings.vector[4].x, 0x40 / 255.0f);
    EXPECT_EQ(alphaMesh.settings.vector[4].w, 1.0f) << "only the key's meshes";

    // The alpha proxy in the same frame walks the near list only.
    list[0].vertex[0].color[3] = 7;
    m->DrawCluster(cluster, &alphaQueue, nullptr, 1);
    // The 7 is a marker: had this draw computed the fade again, the corner would be back at 51.
    EXPECT_EQ(list[0].vertex[0].color[3], 7);
    // The weight is read back from the byte in the near list, hence 89 / 255 and not exactly 0.35.
    EXPECT_FLOAT_EQ(alphaMesh.settings.vector[4].w, 89.0f / 255.0f);
    EXPECT_EQ(m->nearInstanceCount, 2);

    // The main update empties the pool; far away, the billboards are shown whole again.
    m->ApplyPlacements();
    EXPECT_EQ(m->nearPoolCount, 0);
    // Without a new frame the cluster's stamp would still match, and the draw would reuse the near
    // list instead of computing the weights for the new view.
    gTimer->frameCounter++;
    sView = TVector(0, 0, 5000, 1);
    m->DrawCluster(cluster, &normalQueue, nullptr, 0);
    EXPECT_EQ(list[0].vertex[0].color[3], 255);
    EXPECT_EQ(cluster->fadeCounter, 0);
}

// With near equal to far there is no band to divide by, so the weights must switch outright. The
// distance 10 itself still belongs to the mesh.
TEST_F(VegetationInstances, EqualNearAndFarSwitchAtOnce)
{
    struct
    {
        float d, billboard, mesh;
    } cases[] = {{9.9f, 0, 1}, {10, 0, 1}, {10.1f, 1, 0}};
    for (const auto& c : cases)
    {
        // Starting at -1 makes an output that is never written fail the test.
        float b = -1, w = -1;
        __VegetationWeights(c.d, 10, 10, &b, &w);
        EXPECT_EQ(b, c.billboard) << c.d;
        EXPECT_EQ(w, c.mesh) << c.d;
    }
}

TEST_F(VegetationInstances, StoredRecordsAreUsedInPlaceUntilEdited)
{
    // A cluster of two stored records as the terrain's vegetation file brings them.
    m->AddInstance(At(10, 0, 10), Box(1), 0, 0xFF000000u);
    m->AddInstance(At(20, 0, 10), Box(1), 0, 0xFF000000u);
    ASSERT_EQ(m->clusters[0]->instances[0].vertex[0].color[3], 255);
    // The records are copied out before OnClusterClear drops the cluster that holds them.
    std::vector<TVegetationInstance> stored(m->clusters[0]->instances.begin(), m->clusters[0]->instances.end());
    m->OnClusterClear();
    // This cluster does not come from AddInstance, so its cell, bounds and stored records have to
    // be filled in by hand before the proxies are built.
    m->clusters.SetCount(1);
    TVegetationCluster* cluster = m->clusters[0];
    cluster->cellBox.Set(TVector(0, -1000, 0, 1), TVector(1000, 1000, 1000, 1));
    cluster->bounds.Set(TVector(9, -1, 9, 1), TVector(21, 1, 11, 1));
    cluster->pStored = reinterpret_cast<const uint8_t*>(stored.data());
    cluster->storedCount = 2;
    m->RebuildProxies();
    ASSERT_EQ(m->proxies.GetCount(), 2);

    // The first record is 10 m from this view, nearer than 25, so its billboard alpha must drop
    // from 255 to 0. That change shows whether the draw wrote into the stored memory.
    sView = TVector(10, 0, 0, 1);
    m->DrawCluster(cluster, nullptr, nullptr, 0);
    ASSERT_EQ(cluster->instances.count, 2);
    // A capacity of -1 marks a list that borrows its memory. After the edit below it is positive,
    // because the list then has its own copy.
    EXPECT_EQ(cluster->instances.capacity, -1);
    EXPECT_EQ(static_cast<void*>(cluster->instances.data), static_cast<void*>(stored.data()));
    EXPECT_EQ(stored[0].vertex[0].color[3], 0) << "the drawing writes the stored records";

    // Hiding writes in place too; an edit copies the records first.
    m->HideInstancesInBox(Box(1), At(20, 0, 10));
    EXPECT_EQ(stored[1].vertex[0].position[1], -20000);
    m->AddInstance(At(30, 0, 10), Box(1), 0, 0);
    EXPECT_EQ(cluster->instances.count, 3);
    EXPECT_GT(cluster->instances.capacity, 0);
    // The copy is taken from the records as they are now, so the earlier hiding survives the edit.
    EXPECT_EQ(cluster->instances[1].vertex[0].position[1], -20000);

    // Unloading keeps an edited list.
    cluster->resource.Unload();
    EXPECT_EQ(cluster->instances.count, 3);
}

TEST_F(VegetationInstances, AnEditOfAClusterNotLoadedYetKeepsItsStoredRecords)
{
    m->AddInstance(At(10, 0, 10), Box(1), 0, 0);
    std::vector<TVegetationInstance> stored(m->clusters[0]->instances.begin(), m->clusters[0]->instances.end());
    m->OnClusterClear();
    m->clusters.SetCount(1);
    TVegetationCluster* cluster = m->clusters[0];
    cluster->cellBox.Set(TVector(0, -1000, 0, 1), TVector(1000, 1000, 1000, 1));
    cluster->pStored = reinterpret_cast<const uint8_t*>(stored.data());
    cluster->storedCount = 1;
    // Nothing has been drawn, so the instance list is still empty. The edit has to bring in the
    // stored record first, giving 1 + 1 = 2.
    m->AddInstance(At(40, 0, 10), Box(1), 0, 0);
    EXPECT_EQ(cluster->instances.count, 2);
    // Only the stored record lies within 1 m of this point, so a count of 1 proves it is really in
    // the list.
    EXPECT_EQ(m->RemoveInstances(TVector(10, 0, 10, 1), 1.0f, nullptr), 1);
}

TEST_F(VegetationInstances, ATypeWithoutPropRenderDrawsTheBillboardOnly)
{
    m->settings.propRender[2] = 9;  // beyond the one prop render
    m->AddInstance(At(5, 0, 0), Box(1), 2, 0);
    m->AddInstance(At(6, 0, 0), Box(1), 70, 0);  // beyond the type table
    // Both instances are close enough for a mesh, so the draw has to cope with a missing prop
    // render for each.
    m->DrawCluster(m->clusters[0], nullptr, nullptr, 0);
    EXPECT_EQ(m->PropRenderOf(2), nullptr);
    EXPECT_EQ(m->PropRenderOf(70), nullptr);
    EXPECT_EQ(m->PropRenderOf(0), render);
}
}  // namespace
