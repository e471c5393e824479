#pragma once
// The grass: individual blades around the camera, built in square cells of 20 m from the terrain's
// samples and drawn with the blade meshes and texture of the level's grass settings; and the paint,
// a 4096 x 4096 render target "GrassPaint" over the whole terrain that records where grass has been
// cut, ploughed or built over (white marks grass, blue no grass), which the blade shader reads so
// that cut grass vanishes without rebuilding a cell. Other systems change the paint by queuing areas
// (from any thread); mowing tools have the grass they cut measured by occlusion queries. The paint is
// saved with the game and copied to memory across a device reset.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/stream/stream.h"
#include "core/system/link.h"
#include "core/system/name.h"
#include "core/system/sync.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "engine/render/renderscene.h"

class TGameSaveContext;
class TMesh;
class TNode;
class TPropData;
class TRenderQuery;
class TRenderTarget;
class TShader;
class TTexture;
class TDynamicTerrain;
struct TFieldSample;

enum : int
{
    kGrassMaxBlades = 64000,
    kGrassMaxClusters = 256,
    kGrassMaxAreas = 128,
    kGrassCellSize = 20,
    kGrassPaintSize = 4096,
    kGrassPaintFormat = 262,  // R5G6B5
    kGrassPaintBytes = kGrassPaintSize * kGrassPaintSize * 2,
    kGrassSettingsBytes = 576,
};

// The blade's render data as prop data keep it (556 bytes): its root node, up to 8 meshes and each
// mesh's place relative to the root.
struct TGrassBladeRender
{
    TNode* pRoot;
    uint32_t reserved[2];
    TMesh* aMesh[8];
    TMatrix aMatrix[8];
};
ONDA_STORED_LAYOUT(TGrassBladeRender, 556, pRoot, 0, aMesh, 12, aMatrix, 44);

// The level's grass settings (cluster class without a number, 576 bytes, no base): the blade's prop
// render data and the grass texture.
struct TGrassSettings
{
    uint32_t reserved0[2];
    TPropData* pPropData;
    TGrassBladeRender render;
    TTexture* pGrassTexture;
    uint32_t reserved1;
};
ONDA_STORED_LAYOUT(TGrassSettings, kGrassSettingsBytes, pPropData, 8, render, 12, pGrassTexture, 568);

struct TGrassBlade
{
    TMatrix world;
    TVector color;
    int32_t previous;  // blade indices, -1 none
    int32_t next;
};

// One 20 m cell of blades.
class TGrassCluster : public TRenderObject
{
public:
    TGrassCluster();
    ~TGrassCluster() override;

    // TRenderObject: the blades, in list order, with the blade shader.
    void RenderWithShader(TShader* shader) override;
    const TBoundingBox& GetBoundingBox() override { return bounds; }

    int32_t inUse;
    TBoundingBox bounds;
    TVector position;
    int32_t column, row;
    int32_t bladeCount;
    int32_t first, last;
};

// An area queued for the paint: its footprint (the box's four horizontal corners under the matrix)
// is drawn white (value bit 0 set: grass grows back) or blue (grass removed).
struct TGrassArea
{
    TMatrix world;
    TBoundingBox box;
    int32_t value;
};

// The forage system's cutting list as the paint pass measures it: the objects that cut grass.
class TGrassCutterMethods
{
public:
    virtual int GetCutterCount() = 0;
    // The active flag and the forage system's activity test.
    virtual int IsCutting(int index) = 0;
    // The cutter's occlusion query slot (null until the grass system gives it one).
    virtual TRenderQuery*& Query(int index) = 0;
    // Adds pixels to the cutter's cut amount.
    virtual void AddCutAmount(int index, float pixels) = 0;
    virtual TMatrix GetWorldMatrix(int index) = 0;

protected:
    ~TGrassCutterMethods() = default;
};
extern TLink<TGrassCutterMethods> gGrassCutters;

class TGrassSystem
{
public:
    TGrassSystem();
    ~TGrassSystem();

    // Drops every cell, blade and the paint copy; the paint, when it exists, is cleared.
    void Reset();
    // The next paint pass fills the paint.
    void RequestFill() { fillRequested = 1; }
    // The cells around the camera.
    void Update(float step);
    // The paint pass: the fill, the queued areas and the cutters' measurement.
    void RenderPaint();
    // Thread-safe: queues an area (value bit 0: white, else blue); with 128 pending it is dropped.
    void QueueArea(const TMatrix& world, const TBoundingBox& box, int value);
    // With grass shown: every cell goes and the next update rebuilds them all.
    void Refresh();
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);
    // The paint into memory before a device reset, and back after it (the paint stays cleared without
    // a copy).
    void SnapshotPaint();
    void InitializePaint();
    // The level's settings (the game logic's record of them) and the render queue "Special1".
    void BindLevel(const void* settingsRecord);

    // Builds the cell of a point (none when it exists or no cell is free).
    void BuildCluster(const TVector& point);
    void ReleaseCluster(TGrassCluster* cluster);
    TGrassCluster* FindCluster(int column, int row);
    int GetClusterCount() const;  // cells in use
    // The paint's render target, created (cleared) when missing; null without a device.
    TRenderTarget* GetPaint(int create);
    void ClearPaint();
    // Reads a flag byte, a count and the texels as saved: 0, or 1 (logged) when the stream fails.
    int _ReadPaint(TStream* stream, const char* method);
    int _WritePaint(TStream* stream);
    // The paint coordinates (0..1) of a world point, over the first terrain's box.
    void PaintCoordinates(TDynamicTerrain* terrain, const TVector& point, float* u, float* v) const;
    void _DrawFootprint(TDynamicTerrain* terrain, const TMatrix& world, const TBoundingBox& box, const TVector& color,
                        TShader* shader);

public:
    TGrassBlade blades[kGrassMaxBlades];
    int32_t freeBlades[kGrassMaxBlades];
    int32_t freeBladeCount;
    int32_t bladeCount;  // records taken from the pool so far
    SArray<TGrassCluster, kGrassMaxClusters, 1> clusters;
    SArray<int32_t, kGrassMaxClusters, 0> freeClusters;
    SSet<TMapKey<int, TGrassCluster*>, kGrassMaxClusters, int, 1> cells;
    TGrassArea areas[kGrassMaxAreas];
    int32_t areaCount;
    TCriticalSection lock;
    TVector lastUpdate;
    TGrassSettings settings;
    int32_t fillRequested;
    TRenderQueue* queue;
    // The cutters' occlusion queries begun and not yet answered.
    SArray<TRenderQuery*, kGrassMaxClusters, 0> measuring;
    // Where the camera stands (the camera manager's active camera; tests put their own).
    TVector (*cameraPosition)();
};

extern TGrassSystem* gGrassSystem;

// The paint's texel colours in the R5G6B5 layout.
enum : uint16_t
{
    kGrassPaintWhite = 0xFFFF,
    kGrassPaintBlue = 0x001F,
};
