// The level meshes: patch geometry, the detail and fallout settings, re-centring, the diagonal and
// morph heights of the vertices, the refresh of edited samples and of whole pages, and a level with
// no free slot.
#include <map>
#include <set>

#include "engine/system/log_capture.h"
#include "level_mesh_fixture.h"

namespace
{
// A 128 x 128 m terrain at 4 samples per metre (512 x 512 samples, patches of 64 quads, 16 m) with the
// viewer over its centre: three levels.
class LevelMeshes : public LevelMeshTest
{
protected:
    TDynamicTerrain* Build(TTerrainHeightFunction height = FlatHeight, void* user = nullptr)
    {
        TDynamicTerrain* t = MakeTerrain(128, 128, 4, height, user);
        Meshes().SetViewer(TVector(64.0f, 0.0f, 64.0f, 1.0f));
        Meshes().CreateDynamicMesh(t, 0);
        return t;
    }
};

TEST_F(LevelMeshes, DetailAndFalloutSettings)
{
    struct
    {
        int value, detail, ring;
    } details[] = {{2, 1, 1}, {3, 2, 2}, {6, 4, 4}, {9, 8, 8}};
    for (const auto& c : details)
    {
        Meshes().OnDetailChanged(TVariableValue::Int(c.value));
        EXPECT_EQ(Meshes().detail, c.detail) << c.value;
        EXPECT_EQ(Meshes().ring, c.ring) << c.value;
    }
    struct
    {
        TVariableValue value;
        float fallout;
    } fallouts[] = {{TVariableValue::Float(0.5f), 1.0f}, {TVariableValue::Float(3.0f), 2.0f},
                    {TVariableValue::Float(1.5f), 1.5f}, {TVariableValue::Int64(2), 2.0f},
                    {TVariableValue::Name("far"), 1.0f}};
    for (const auto& c : fallouts)
    {
        Meshes().OnFalloutChanged(c.value);
        EXPECT_EQ(Meshes().fallout, c.fallout);
    }
}

TEST_F(LevelMeshes, PatchesOfDetailFourAtFourSamplesPerMetre)
{
    TDynamicTerrain* t = Build();
    EXPECT_EQ(Meshes().PatchSize(t), 64);
    EXPECT_EQ(Meshes().levelCount, 3);
    EXPECT_EQ(t->renderPatchCount, 3);
    for (int level = 0; level < 3; ++level)
    {
        const TTerrainLevel& l = Meshes().levels[level];
        EXPECT_FLOAT_EQ(l.ringRadius, float(16 << level));
        for (const TTerrainPatch& p : l.patches)
            ASSERT_NE(p.x, -1) << level;
    }
    // The level-0 window is the whole terrain: 8 x 8 patches from sample 0.
    const TTerrainPatch* p = PatchAt(0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->vertexCount, 4225);
    EXPECT_EQ(p->indexCount, 24576);
    EXPECT_EQ(MeshOf(*p)->vertices.size(), 4225u);
    EXPECT_EQ(MeshOf(*p)->indices.size(), 24576u);
    EXPECT_FLOAT_EQ(p->box.GetSize().x, 16.0f);
    EXPECT_FLOAT_EQ(p->box.GetMin().y, -50.0f);
    EXPECT_FLOAT_EQ(p->box.GetMax().y, 50.0f);
    EXPECT_FLOAT_EQ(p->position.w, 0.25f);
    ASSERT_NE(PatchAt(0, 448, 448), nullptr);
    // Level 1 covers 256 m from sample -256, patches 32 m wide.
    const TTerrainPatch* coarse = PatchAt(1, -256, -256);
    ASSERT_NE(coarse, nullptr);
    EXPECT_FLOAT_EQ(coarse->box.GetSize().x, 32.0f);
    EXPECT_FLOAT_EQ(coarse->position.x, -64.0f);
    EXPECT_EQ(coarse->step, 2);
    // Vertices name their place in the patch, and the surface of the flat, new ground.
    const TTerrainVertex& v = MeshOf(*PatchAt(0, 128, 192))->vertices[size_t(3 * 65 + 5)];
    EXPECT_EQ(v.column, 5);
    EXPECT_EQ(v.row, 3);
    EXPECT_EQ(v.height, 16384);
    EXPECT_EQ(v.color[0], 128);
    EXPECT_EQ(v.toolValue, 127);
    EXPECT_EQ(v.colorTool, 127);
}

TEST_F(LevelMeshes, OnlyAMoveByHalfAPatchOrMoreRebuildsAndReusesTheFreedMeshes)
{
    TDynamicTerrain* t = Build();
    EXPECT_EQ(Meshes().counters.patchBuilds, 192u);
    std::set<TDynamicMeshData*> meshes;
    for (const TTerrainPatch& p : Meshes().levels[0].patches)
        meshes.insert(p.mesh);

    Meshes().SetViewer(TVector(71.9f, 0.0f, 56.1f, 1.0f));
    for (int level = 0; level < 3; ++level)
        EXPECT_EQ(Meshes().UpdateLevel(t, level, 0), 1);
    EXPECT_EQ(Meshes().counters.patchBuilds, 192u);

    // Half a level-0 patch (8 m) to the east: a new column of 8 patches enters, the first leaves.
    Meshes().SetViewer(TVector(72.1f, 0.0f, 64.0f, 1.0f));
    for (int level = 0; level < 3; ++level)
        EXPECT_EQ(Meshes().UpdateLevel(t, level, 0), 1);
    EXPECT_EQ(Meshes().counters.patchBuilds, 200u);
    EXPECT_EQ(PatchAt(0, 0, 0), nullptr);
    EXPECT_NE(PatchAt(0, 512, 448), nullptr);
    for (const TTerrainPatch& p : Meshes().levels[0].patches)
        EXPECT_TRUE(meshes.count(p.mesh));
}

TEST_F(LevelMeshes, TheQuadDiagonalRule)
{
    struct
    {
        float h, hr, hd, hdr;
        int diagonal;
    } cases[] = {
        {0.5f, 0.5f, 0.5f, 0.5f, 0},       {0.5f, 0.5002f, 0.5f, 0.4999f, 0},  // within 0.0003 of the means
        {0.0f, 0.0f, 0.0f, 0.3f, 1},       {0.3f, 0.0f, 0.0f, 0.0f, 1},
        {0.4f, 0.6f, 0.6f, 0.0f, 0},  // h on the mean of the others, hd off the mean of its three
        {0.0f, 0.1f, 0.1f, 0.2f, 1},  // a plane: h off the mean of the other three
    };
    for (const auto& c : cases)
        EXPECT_EQ(__TerrainQuadDiagonal(c.h, c.hr, c.hd, c.hdr), c.diagonal) << c.h << " " << c.hr << " " << c.hd << " " << c.hdr;
    EXPECT_EQ(__TerrainVertexHeight(65535.0f), 32767);
    EXPECT_EQ(__TerrainVertexHeight(65534.0f), 32767);
    EXPECT_EQ(__TerrainVertexHeight(2.0f), 1);
}

// Heights of a 3 x 3 block around an odd sample (201, 101), 0 m elsewhere.
const float kBlock[3][3] = {{1.0f, 2.0f, 4.0f}, {3.0f, 5.0f, 9.0f}, {2.0f, 7.0f, 6.0f}};
float BlockHeight(void*, int column, int row)
{
    const int dx = column - 200, dy = row - 100;
    return dx >= 0 && dx < 3 && dy >= 0 && dy < 3 ? kBlock[dy][dx] : 0.0f;
}

TEST_F(LevelMeshes, MorphHeightsAndDiagonalsOnAThreeByThreeBlock)
{
    TDynamicTerrain* t = Build(BlockHeight);
    const TTerrainPatch* p = PatchHolding(t, 0, 201, 101);
    ASSERT_NE(p, nullptr);
    const TMemoryMesh* mesh = MeshOf(*p);
    auto raw = [&](int x, int y) { return float(t->GetSample(x, y, 0).sample->GetRawHeight()); };
    auto vertex = [&](int x, int y) -> const TTerrainVertex& {
        return mesh->vertices[size_t((y - p->y) * 65 + (x - p->x))];
    };
    // Odd column and row: the mean across the anti-diagonal; odd column: the row neighbours; odd row:
    // the column neighbours; even column and row: its own height.
    EXPECT_EQ(vertex(201, 101).morphHeight, __TerrainVertexHeight((raw(200, 102) + raw(202, 100)) * 0.5f));
    EXPECT_EQ(vertex(201, 100).morphHeight, __TerrainVertexHeight((raw(200, 100) + raw(202, 100)) * 0.5f));
    EXPECT_EQ(vertex(200, 101).morphHeight, __TerrainVertexHeight((raw(200, 100) + raw(200, 102)) * 0.5f));
    EXPECT_EQ(vertex(200, 100).morphHeight, vertex(200, 100).height);
    EXPECT_EQ(vertex(201, 101).height, __TerrainVertexHeight(raw(201, 101)));
    EXPECT_EQ(vertex(201, 101).heightRight, __TerrainVertexHeight(raw(202, 101)));
    EXPECT_EQ(vertex(201, 101).heightDown, __TerrainVertexHeight(raw(201, 102)));
    // Each quad's diagonal is stored in its sample and chooses its six indices (flat quads to the
    // west keep the other diagonal).
    const float k = 1.0f / 65535.0f;
    int set = 0;
    for (int y = 99; y <= 101; ++y)
        for (int x = 197; x <= 201; ++x)
        {
            const int diagonal = __TerrainQuadDiagonal(raw(x, y) * k, raw(x + 1, y) * k, raw(x, y + 1) * k,
                                                       raw(x + 1, y + 1) * k);
            set += diagonal;
            EXPECT_EQ(t->GetSample(x, y, 0).sample->GetDiagonal(), diagonal) << x << "," << y;
            const int j = x - p->x, i = y - p->y, b = j + i * 65;
            const uint16_t* q = &mesh->indices[size_t(j + i * 64) * 6];
            const std::vector<uint16_t> quad(q, q + 6);
            if (diagonal)
                EXPECT_EQ(quad, (std::vector<uint16_t>{uint16_t(b), uint16_t(b + 1), uint16_t(b + 65), uint16_t(b + 65),
                                                       uint16_t(b + 1), uint16_t(b + 66)}));
            else
                EXPECT_EQ(quad, (std::vector<uint16_t>{uint16_t(b), uint16_t(b + 1), uint16_t(b + 66), uint16_t(b),
                                                       uint16_t(b + 66), uint16_t(b + 65)}));
        }
    EXPECT_GT(set, 0);
    EXPECT_LT(set, 15);
}

TEST_F(LevelMeshes, AnEditIsRefreshedOneSampleWiderInRangeLocksOfItsClip)
{
    TDynamicTerrain* t = Build();
    ClearLocks();
    const uint64_t builds = Meshes().counters.patchBuilds;
    TFieldSampleId* change = t->GetUpdateSample(At(t, 200.5f, 100.5f), kUpdateTagAny, 1);
    ASSERT_NE(change, nullptr);
    change->target = 3.0f;
    change->duration = 0.0f;
    t->ThreadUpdate(0.1f);
    ASSERT_EQ(t->changes.GetCount(), 0);
    Meshes().RefreshMeshes(t, 0);

    // Level 0: rows 99..101, columns 199..201 of the patch at (192, 64), one lock per row.
    TTerrainPatch* p = PatchHolding(t, 0, 200, 100);
    ASSERT_NE(p, nullptr);
    const std::vector<TMemoryMesh::TLock>& locks = MeshOf(*p)->vertexLocks;
    ASSERT_EQ(locks.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(locks[size_t(k)].first, (35 + k) * 65 + 7);
        EXPECT_EQ(locks[size_t(k)].count, 3);
    }
    EXPECT_EQ(MeshOf(*p)->vertices[size_t(36 * 65 + 8)].height,
              __TerrainVertexHeight(float(t->GetSample(200, 100, 0).sample->GetRawHeight())));
    EXPECT_EQ(MeshOf(*p)->indexLocks, 0);
    EXPECT_EQ(Meshes().counters.patchBuilds, builds);
    // No other patch of level 0 is touched.
    for (const TTerrainPatch& other : Meshes().levels[0].patches)
        EXPECT_TRUE(&other == p || MeshOf(other)->vertexLocks.empty()) << other.x << "," << other.y;
    // Level 1 (every second sample): the clip's vertices and one more on each side, 5 x 5.
    TTerrainPatch* coarse = PatchHolding(t, 1, 200, 100);
    ASSERT_NE(coarse, nullptr);
    EXPECT_EQ(MeshOf(*coarse)->vertexLocks.size(), 5u);
    EXPECT_EQ(MeshOf(*coarse)->vertexLocks[0].count, 5);
    // A second refresh without new edits does nothing.
    ClearLocks();
    Meshes().RefreshMeshes(t, 0);
    EXPECT_TRUE(MeshOf(*p)->vertexLocks.empty());
}

TEST_F(LevelMeshes, AWholePageRefreshRewritesItsPatchesAndClearsTheFlag)
{
    TDynamicTerrain* t = Build();
    TTerrainPatch* p = PatchAt(0, 128, 192);
    ASSERT_NE(p, nullptr);
    MeshOf(*p)->vertices[100].height = 7;
    MeshOf(*p)->indices[0] = 9;
    p->page->RaiseFlags(kPageMeshRefresh);
    Meshes().RefreshMeshes(t, 1);
    EXPECT_EQ(MeshOf(*p)->vertices[100].height, 16384);
    EXPECT_EQ(MeshOf(*p)->indices[0], 0);
    EXPECT_FALSE(p->page->LoadFlags() & kPageMeshRefresh);
}

// A save unloads every page: an edit after it still reaches the patch's vertices, the pages of the
// patches brought back for the refresh.
TEST_F(LevelMeshes, AnEditAfterASaveShowsOnItsVertex)
{
    TDynamicTerrain* t = Build();
    ASSERT_EQ(t->SaveChanges("after.save", 1), 0);
    TTerrainPatch* p = PatchHolding(t, 0, 200, 100);
    ASSERT_NE(p, nullptr);
    TFieldSampleId id = t->GetSample(200, 100, 1);
    id.sample->SetHeightFaded(3.0f, 200, 100, t->columns, t->rows);
    t->ThreadUpdate(0.1f);
    Meshes().RefreshMeshes(t, 0);
    EXPECT_EQ(MeshOf(*p)->vertices[size_t(36 * 65 + 8)].height,
              __TerrainVertexHeight(float(t->GetSample(200, 100, 0).sample->GetRawHeight())));
    EXPECT_FALSE(MeshRefreshPending());
}

TEST_F(LevelMeshes, ALevelWithoutAFreeSlotLogsAndStops)
{
    TDynamicTerrain* t = Build();
    // Every slot shows the window's first place: the other 63 find no slot.
    for (TTerrainPatch& p : Meshes().levels[0].patches)
        p.x = p.y = 0;
    TLogCapture log;
    EXPECT_EQ(Meshes().UpdateLevel(t, 0, 1), 0);
    EXPECT_EQ(log.Count("UpdateLevel(): error: invalid terrain piece index"), 1);
}

TEST_F(LevelMeshes, ResetAndDroppingFreeEveryPatch)
{
    TDynamicTerrain* t = Build();
    Meshes().InvalidateMeshes(t);
    EXPECT_EQ(Meshes().levels[0].patches[0].x, -1);
    Meshes().ResetMeshes(t);
    EXPECT_EQ(Meshes().viewer.x, -1000.0f);
    EXPECT_NE(Meshes().levels[0].patches[0].x, -1);
    t->UnloadAllPages(1);
    for (const TTerrainLevel& level : Meshes().levels)
        for (const TTerrainPatch& p : level.patches)
        {
            EXPECT_EQ(p.x, -1);
            EXPECT_EQ(p.mesh, nullptr);
        }
}
}  // namespace
