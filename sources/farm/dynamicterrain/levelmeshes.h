#pragma once
// The terrain's level meshes: nested square rings of mesh patches around a viewer point, one ring
// per level of detail, the finest at level 0. Each level keeps at most 64 patches (an 8 x 8 window
// snapped to a grid); a patch is a dynamic mesh of (n + 1)^2 vertices and n^2 x 6 indices built
// straight from the samples of its level. When the viewer moves by a patch, only the patches that
// left the window are rebuilt; when samples change, the edit pass queues the changed rectangles and
// only the affected vertices are rewritten. The terrain shader decodes height, normals, layer
// weights, road mapping, colour and tool value from the "dynterrain" vertex and morphs each vertex
// towards the next coarser level near the ring's outer edge.
//
// The patches are built and drawn under the device lock. QueueMeshRefresh runs on the worker's
// update pass under the terrain locks; everything else runs on the main thread.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "engine/render/vertexformat.h"

class TDynamicMeshData;
class TDynamicTerrain;
struct TVariableValue;
class TNodeObject;
class TShader;
struct TPage;

enum : int
{
    kTerrainMeshLevels = 8,
    kTerrainLevelPatches = 64,
    kTerrainRefreshRects = 64,
    kTerrainVertexSize = 32,
    kTerrainTextures = 15,
};

// One vertex of the "dynterrain" layout.
struct TTerrainVertex
{
    uint8_t column;        // in the patch
    uint8_t row;
    uint8_t surfaceKind;   // of the sample
    uint8_t unused0;
    uint8_t weights[4];    // layers 0-3, ceil(weight x 255)
    uint8_t weight4;       // layer 4
    uint8_t toolValue;
    uint8_t unused1[2];
    int16_t height;        // sample height / 65535 x 32768, truncated
    int16_t morphHeight;   // the height at the next coarser level
    int16_t heightRight;   // of the next column
    int16_t heightDown;    // of the next row
    int16_t roadA, roadB;  // road mapping, raw 14-bit values
    int16_t roadC, roadD;
    uint8_t color[3];      // the three 5-bit colour components x 8
    uint8_t colorTool;     // the tool value again
};
static_assert(sizeof(TTerrainVertex) == kTerrainVertexSize);

// The "dynterrain" vertex layout (position, texture coordinates 1 and 2, normal, tangent, binormal,
// colour: four bytes, four bytes, four bytes, four shorts, two shorts, two shorts, packed colour).
const TVertexFormat& __TerrainVertexFormat();

// The quad diagonal of a sample from its height h and those of the next column hr, the next row hd
// and the next row's next column hdr (normalised 0..1): 1 splits the quad from its next column to its
// next row.
int __TerrainQuadDiagonal(float h, float hr, float hd, float hdr);
// A stored height as the vertex carries it: trunc(value / 65535 x 32768), at most 32767.
int16_t __TerrainVertexHeight(float raw);

struct TTerrainPatch
{
    int32_t x, y;  // level-0 column and row of the first vertex; -1 when free
    TBoundingBox box;
    TVector position;  // (x0, terrain origin y, z0, vertex spacing)
    TDynamicMeshData* mesh;
    int32_t vertexCount;
    int32_t indexCount;
    int32_t samplesPerMetre;
    int32_t column, row;  // x and y again
    int32_t step;         // 2^level
    TPage* page;          // the page of the level that holds the first vertex
    int32_t visible;      // of the last culling
};

struct TTerrainLevel
{
    float ringRadius;  // -1 when unbuilt
    TVector centre;    // of the last build: (x, terrain y, z, 1)
    TTerrainPatch patches[kTerrainLevelPatches];
};

struct TTerrainRefreshRect
{
    int32_t x, y, width, height;  // level-0 samples
};

// What the level meshes count of their uploads (the statistics of tests and benchmarks).
struct TTerrainMeshCounters
{
    uint64_t patchBuilds;   // whole patches filled (indices included)
    uint64_t rangeLocks;    // vertex ranges locked by refreshes
    uint64_t bytes;         // vertex and index bytes written through locks
};

// Where the patches' dynamic meshes come from (the "DynamicMesh" manager; tests put their own).
struct TTerrainMeshSource
{
    TDynamicMeshData* (*create)();
    void (*release)(TDynamicMeshData* mesh);
};

class TTerrainLevelMeshes
{
public:
    TTerrainLevelMeshes();

    // A changed rectangle of level-0 samples (mode 0 append, 1 first of a batch, 2 none, 3 end).
    void QueueMeshRefresh(TDynamicTerrain* terrain, int x, int y, int width, int height, int mode);
    // The queued rectangles (and the pages flagged for a whole refresh) rewrite their patches; work
    // whose page is not in memory stays queued until it is back. Forced: also without queued work.
    void RefreshMeshes(TDynamicTerrain* terrain, int force);
    void ResetMeshes(TDynamicTerrain* terrain);
    void InvalidateMeshes(TDynamicTerrain* terrain);
    // Frees every patch slot of every level and releases its mesh.
    void DropMeshes(TDynamicTerrain* terrain);
    void Render(TDynamicTerrain* terrain, TShader* shader);
    // The detail step D the overlay prints.
    int GetDetailStep() const { return detail; }
    // The "terrain_detail" and "terrain_fallout" values changed.
    void OnDetailChanged(const TVariableValue& value);
    void OnFalloutChanged(const TVariableValue& value);

    // Builds all levels around the viewer.
    void CreateDynamicMesh(TDynamicTerrain* terrain, int reset);
    // Re-centres one level on the viewer and builds its missing patches: 1, or 0 when a page is
    // missing or no slot is free.
    int UpdateLevel(TDynamicTerrain* terrain, int level, int reset);

    // Patch side n in quads of the terrain's resolution.
    int PatchSize(const TDynamicTerrain* terrain) const;
    // The viewer the levels are built around (the render operation sets it each frame).
    void SetViewer(const TVector& point) { viewer = point; }
    // Everything back to the state before the first set of the variables (D 4, F 4, f 1.8), every
    // patch forgotten (its mesh released).
    void Clear();

    // Fills a patch whole (vertices and indices).
    void _FillPatch(TDynamicTerrain* terrain, int level, TTerrainPatch& patch);
    // Rewrites the vertices of rows i0..i1, columns j0..j1 of a patch, one range lock per row.
    void _RewriteVertices(TDynamicTerrain* terrain, int level, TTerrainPatch& patch, int i0, int i1, int j0, int j1);
    void _FreePatch(TTerrainPatch& patch, int releaseMesh);
    // The drawing of the patches for one shader (the terrain's own, with its textures bound).
    void _DrawLevels(TDynamicTerrain* terrain, TShader* shader, const TVector& camera);

public:
    int32_t detail;   // D: 1, 2, 4 or 8
    int32_t ring;     // F: 1..D
    float fallout;    // f: 1..2
    int32_t levelCount;
    TVector viewer;
    TTerrainRefreshRect rects[kTerrainRefreshRects];
    int32_t rectCount;
    int32_t pending;
    TTerrainLevel levels[kTerrainMeshLevels];
    // Drawing: the manager's first drawn level, and the flag that draws every patch of every level.
    int32_t firstDrawnLevel;
    int32_t drawAll;
    TTerrainMeshSource source;
    TTerrainMeshCounters counters;
};

extern TTerrainLevelMeshes gTerrainLevelMeshes;

// The point the levels are built around: while a vehicle is driven (its body's world matrix given) and
// the camera is not the "spectator", 3 m behind the body; otherwise the camera's position (the previous
// viewer without a camera).
TVector __TerrainViewer(TNodeObject* camera, const TMatrix* vehicleBody, const TVector& previous);
// Which of the renderers' passes a terrain-side object draws in, by the shader the render queue gives:
// 1 the deferred renderer's G-buffer, 2 the forward renderer's main light, 0 another pass.
int __TerrainPassKind(TShader* rendererShader);
// The define that turns the terrain and grass effects to the forward renderer's output.
extern const TName kTerrainForwardDefine;
