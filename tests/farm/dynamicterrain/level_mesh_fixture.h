// Test world of the level meshes: the terrain world, whose real level meshes keep their patches'
// vertices and indices in memory and record every lock and draw.
#pragma once

#include <vector>

#include "engine/render/mesh.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "terrain_fixture.h"

class LevelMeshTest : public TerrainTest
{
protected:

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
};
