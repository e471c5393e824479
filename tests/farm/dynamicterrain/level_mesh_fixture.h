// Test world of the level meshes: the terrain world with the real level meshes and patch meshes
// that keep their vertices and indices in memory and record every lock and draw.
#pragma once

#include <vector>

#include "engine/render/mesh.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "terrain_fixture.h"

// A dynamic mesh in memory. A range lock hands out zeroed memory as the device layer does, and its
// bytes land in the buffer at the unlock.
struct TMemoryMesh : TDynamicMeshData
{
    struct TLock
    {
        int first, count;
    };
    int IsCreated() override { return 1; }
    void Setup(int v, int i, const TVertexFormat* format, TShader* s) override
    {
        vertices.assign(size_t(v), TTerrainVertex{});
        indices.assign(size_t(i), 0);
        maxVertices = v;
        maxIndices = i;
        layout = *format;
        shader = s;
    }
    void Release() override {}
    void* AppendIndices(int) override { return nullptr; }
    void* AppendVertices(int) override { return nullptr; }
    void UnlockAll() override
    {
        UnlockVertices();
        UnlockIndices();
    }
    void Reset() override {}
    void* LockVertices(int first, int count) override
    {
        vertexLocks.push_back({first, count});
        staging.assign(size_t(count), TTerrainVertex{});
        return staging.data();
    }
    void UnlockVertices() override
    {
        if (vertexLocks.empty() || staging.empty())
            return;
        std::copy(staging.begin(), staging.end(), vertices.begin() + vertexLocks.back().first);
        staging.clear();
    }
    void* LockIndices(int first, int count) override
    {
        ++indexLocks;
        return indices.data() + first;
    }
    void UnlockIndices() override {}
    void Draw(int v, int i, int) override { draws.push_back({v, i}); }

    std::vector<TTerrainVertex> vertices, staging;
    std::vector<uint16_t> indices;
    std::vector<TLock> vertexLocks;
    std::vector<TLock> draws;
    int indexLocks = 0;
};

class LevelMeshTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        saved = gTerrainLevelMeshes.source;
        gTerrainLevelMeshes.Clear();
        gTerrainLevelMeshes.source = {[]() -> TDynamicMeshData* { return new TMemoryMesh(); },
                                      [](TDynamicMeshData* m) { delete static_cast<TMemoryMesh*>(m); }};
        gTerrainSeams.meshes = &gTerrainLevelMeshes;
    }
    void TearDown() override
    {
        gTerrainLevelMeshes.Clear();
        gTerrainLevelMeshes.source = saved;
        TerrainTest::TearDown();
    }

    static TTerrainLevelMeshes& Meshes() { return gTerrainLevelMeshes; }
    static TMemoryMesh* MeshOf(const TTerrainPatch& p) { return static_cast<TMemoryMesh*>(p.mesh); }
    // The patch of a level whose first vertex is level-0 sample (x, y), or null.
    static TTerrainPatch* PatchAt(int level, int x, int y)
    {
        for (TTerrainPatch& p : Meshes().levels[level].patches)
            if (p.x == x && p.y == y)
                return &p;
        return nullptr;
    }
    // The patch of a level that holds level-0 sample (x, y) inside its square, or null.
    static TTerrainPatch* PatchHolding(TDynamicTerrain* t, int level, int x, int y)
    {
        const int span = Meshes().PatchSize(t) << level;
        for (TTerrainPatch& p : Meshes().levels[level].patches)
            if (p.x != -1 && x >= p.x && x < p.x + span && y >= p.y && y < p.y + span)
                return &p;
        return nullptr;
    }
    static void ClearLocks()
    {
        for (TTerrainLevel& level : Meshes().levels)
            for (TTerrainPatch& p : level.patches)
                if (p.mesh)
                {
                    MeshOf(p)->vertexLocks.clear();
                    MeshOf(p)->indexLocks = 0;
                }
    }

    TTerrainMeshSource saved{};
};
