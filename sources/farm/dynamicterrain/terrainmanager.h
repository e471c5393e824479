#pragma once
// The terrain manager "DynamicTerrain": the lists of terrains and of their physics patches, the
// queries the game asks of the ground (height under a point, the first hit of a segment, the samples
// within a radius), the worker-thread update that moves pending changes and rebuilds the patches,
// the idle-page sweep, the level's terrain at cluster load, the vegetation file, the saved game's
// terrain changes, and a debug overlay with statistics.

#include <cstdint>
#include <string>

#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "engine/render/device.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terraincollision.h"
#include "farm/dynamicterrain/terrainmethods.h"

class TGameSaveContext;
class TDebugCanvas;
struct TCollisionResult;
struct TRay;

// One vegetation cluster as the vegetation file stores it.
struct TVegetationClusterInfo
{
    TBoundingBox box[2];
    uint32_t offset;  // of its cells in the file
    uint32_t cellCount;
};
static_assert(sizeof(TVegetationClusterInfo) == 136);

enum : int
{
    kVegetationCellSize = 96,
    kVegetationMaxKinds = 64,
};

// The per-frame statistics.
enum : int
{
    kTerrainStatRenderedB,
    kTerrainStatRenderedT,
    kTerrainStatPagesLoaded,
    kTerrainStatPageLoads,
    kTerrainStatPageUnloads,
    kTerrainStatPageBytes,
    kTerrainStatJoins,
    kTerrainStatDetaches,
    kTerrainStatFieldDeletes,
    kTerrainStatFieldCreates,
    kTerrainStatFieldUpdates,
    kTerrainStatFieldBytes,
    kTerrainStatCount,
};

// The phases of the worker update.
enum : int
{
    kTerrainPhaseMain,
    kTerrainPhaseWheels,
    kTerrainPhaseUpload,
    kTerrainPhaseAttributes,
    kTerrainPhaseTools,
    kTerrainPhaseCount,
};

// The record the height query fills.
struct TTerrainSurface
{
    float x, height, z, w;
    TFieldSample* sample;
};

// A segment: start point, unit direction and length.
struct TTerrainSegment
{
    TVector start;
    float direction[3];
    float length;
};

// A tool contact as the terrain manager lists it (class 154): its record, whose class and behaviour
// the tool contacts' library defines.
struct TTerrainToolRecord
{
    uint8_t raw[168];
};
// The class info of the contacts' records (registered on the first call; the tool contacts' library
// gives it its prototype and field table).
TClassInfo* __GetTerrainToolClass();

using TTerrainSampleCallback = void (*)(TDynamicTerrain* terrain, TFieldSampleId* sample, float distance, void* user);

class TDynamicTerrainManager : public TManager,
                               public TDeviceMethods,
                               public TClusterMethods,
                               public TResourceMethods
{
public:
    TDynamicTerrainManager();
    ~TDynamicTerrainManager() override;

    // TClusterManager
    int SetArray(int classId, void* elements, int count) override;
    // TManager
    void BeginManager() override;
    void EndManager() override;
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;
    void RenderManager() override;
    // TDeviceMethods: the device was created again.
    void OnDeviceCreate() override;
    void OnDeviceReset() override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;

    TDynamicTerrain* GetTerrain() const { return terrains.GetCount() > 0 ? terrains[0] : nullptr; }
    int GetTerrainCount() const { return terrains.GetCount(); }

    // ---- queries (first terrain) ----
    int GetHeightAt(const TVector& position, TTerrainSurface* out, int useEditorCopy, int unloadAfter, int level);
    int _GetHeightAt(const TVector& position, TTerrainSurface* out, int useEditorCopy, int unloadAfter, int level);
    int RayCast(const TTerrainSegment& segment, TVector* hit);
    TVector ForEachSample(const TVector& centre, float diameter, TTerrainSampleCallback callback, void* user);
    void ClearPendingChanges();
    // The administration view's ground marker: on or off, its mode (0 none, 1 kept, 2 placed) and, when
    // placed, the point it marks with its sizes (inner and outer radius, strength, and a fourth value).
    // The terrain draws it as the brush ring of its shader while it is on and placed.
    void PointerMarker(int on, int mode, const TVector& position, const TVector& sizes);
    // A game's clean-up: the field samples' pending changes cleared and, with a terrain loaded, all
    // its changes dropped (no changes file) and its page meshes rebuilt.
    void DropChanges();

    // ---- saved game and vegetation ----
    // The terrain's changes are kept in a file beside the saved game (its path, UTF-16).
    int OnSaveGame(TGameSaveContext* context, const std::u16string& savedGame);
    int OnLoadGame(TGameSaveContext* context, const std::u16string& savedGame);
    int SaveVegetation(const char* fileName);
    int LoadVegetation(const char* fileName);
    // The vegetation manager's clusters as the vegetation file keeps them: their count, a cluster's two
    // boxes as (minimum, maximum) pairs (the maximum's w its stored value) and its cells, and the
    // position of one of its instances (index below the cell count) read and moved.
    static int GetVegetationClusterCount();
    static void GetVegetationCluster(int index, TVector bounds[4], const uint8_t** cells, uint32_t* cellCount);
    static TVector GetVegetationInstancePosition(int cluster, int index);
    static void SetVegetationInstancePosition(int cluster, int index, const TVector& position);

    // ---- patches ----
    void AddPatch(TDynamicTerrainCollision* patch);
    void RemovePatch(TDynamicTerrainCollision* patch);
    void AddIndependent(TDynamicTerrainCollision* patch);
    void RemoveIndependent(TDynamicTerrainCollision* patch);
    // The patch of a physics body, or null.
    TDynamicTerrainCollision* FindPatch(TDynamicsBody* body);
    // Every registered patch: RequestRebuild with the flag.
    void RequestRebuildAll(int force);
    void ReleaseAllHeightFields();
    // The grouping pass (at most every 0.5 s).
    void RegroupPatches();
    void _ResetPatchBookkeeping();

    void Stat(int which, int amount);
    // Draws the overlay of a mode of "dynamicterrain_info" on a canvas.
    void DrawOverlay(TDebugCanvas* canvas, int mode);

public:
    MArray<TDynamicTerrain, 1, 16> terrains;
    MArray<TDynamicTerrainCollision, 1, 1024> patches;
    MArray<TTerrainToolRecord> tools;
    float nextRegroupTime;
    int32_t shadow;
    int32_t statistics[kTerrainStatCount];
    float phaseTime[kTerrainPhaseCount];
    int32_t brushActive;
    TVector brushPosition;
    float brushInner;
    float brushOuter;
    float brushFactor[2];
    SSet<TMapKey<TDynamicsBody*, TDynamicTerrainCollision*>, 1024, TDynamicsBody*, 0> bodyPatches;
    TDynamicTerrainCollision* firstPatch;
    TDynamicTerrainCollision* lastPatch;
    TDynamicTerrainCollision* firstIndependent;
    TDynamicTerrainCollision* lastIndependent;
    SArray<TName, kVegetationMaxKinds, 1> vegetationKinds;
    // The loaded vegetation file's bytes, from which its clusters are served.
    DArray<uint8_t, 0> vegetationData;
    // The six vectors the level meshes give the terrain shader.
    TVector shaderParameters[6];
};

extern TDynamicTerrainManager* gDynamicTerrainManager;

// The vegetation's ground: what the collision ground of the vegetation's group answers, else the dynamic
// terrain under a downward ray (the terrain is a collision shape only in patches around the objects
// standing on it). The program makes it the vegetation's ground ray.
bool __TerrainVegetationGround(const TRay& ray, TCollisionResult* result);

// The page-table index of this thread's last height query.
extern thread_local int tTerrainLastPage;

// The surface record of a query from the first corner (the kept value of the editor, when given,
// stands for its height), the next row's distance and the fractions between the corners.
inline void __FillTerrainSurface(TFieldSample* first, const TFieldSample* saved, int stride, float fu, float fv,
                                 const TVector& p, TTerrainSurface* out)
{
    // The corners are interpolated as stored values; the height is affine in them.
    const float h00 = float((saved ? saved : first)->GetRawHeight());
    const float h10 = float(first[1].GetRawHeight());
    const float h01 = float(first[stride].GetRawHeight());
    const float h11 = float(first[stride + 1].GetRawHeight());
    const float a = h00 + (h10 - h00) * fu;
    const float b = h01 + (h11 - h01) * fu;
    out->x = p.x;
    out->height = (a + (b - a) * fv) * kTerrainMetresPerUnit - 50.0f;
    out->z = p.z;
    out->w = 1.0f;
    out->sample = first;
}

// Queries come in runs over one place: the page of this thread's last query answers when it holds the
// point in its own square (the page a request would find), is of the level and is loaded; everything
// else goes the whole way.
inline int TDynamicTerrainManager::GetHeightAt(const TVector& p, TTerrainSurface* out, int useEditorCopy,
                                               int unloadAfter, int level)
{
    TDynamicTerrain* t = terrains.count > 0 ? terrains.items[0] : nullptr;
    if (t && !useEditorCopy && !unloadAfter && tTerrainLastPage < t->pages.count)
    {
        float u, v;
        t->WorldToSample(p, &u, &v);
        const int column = __TerrainTrunc(u), row = __TerrainTrunc(v);
        TPage* last = &t->pages.data[tTerrainLastPage];
        const int side = t->GetPageSide();
        const int dx = column - last->originColumn, dy = row - last->originRow;
        if (last->level == level && dx >= 1 && dx <= side && dy >= 1 && dy <= side && last->IsLoaded())
        {
            std::atomic_ref<float>(last->data->lastUse).store(gTerrainClock.load(std::memory_order_relaxed),
                                                               std::memory_order_relaxed);
            __FillTerrainSurface(last->data->samples + (size_t(dy) * size_t(side + 3) + size_t(dx)), nullptr,
                                 side + 3, u - float(column), v - float(row), p, out);
            return 1;
        }
    }
    return _GetHeightAt(p, out, useEditorCopy, unloadAfter, level);
}

// The saved game's terrain changes file: its path with ".terrain" appended, in UTF-8; empty when
// there is no saved game or the path does not convert.
std::string __TerrainSaveFileName(const std::u16string& savedGame);
