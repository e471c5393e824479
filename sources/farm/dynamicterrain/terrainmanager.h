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
#include "farm/dynamicterrain/terrainseams.h"

class TGameSaveContext;
class TDebugCanvas;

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
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;

    TDynamicTerrain* GetTerrain() const { return terrains.GetCount() > 0 ? terrains[0] : nullptr; }
    int GetTerrainCount() const { return terrains.GetCount(); }

    // ---- queries (first terrain) ----
    int GetHeightAt(const TVector& position, TTerrainSurface* out, int useEditorCopy, int unloadAfter, int level);
    int RayCast(const TTerrainSegment& segment, TVector* hit);
    TVector ForEachSample(const TVector& centre, float diameter, TTerrainSampleCallback callback, void* user);
    void ClearPendingChanges();

    // ---- saved game and vegetation ----
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);
    int SaveVegetation(const char* fileName);
    int LoadVegetation(const char* fileName);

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

// The saved game's terrain changes file: its path with ".terrain" appended, in UTF-8; empty when
// there is no saved game or the path does not convert.
std::string __TerrainSaveFileName(const std::u16string& savedGame);
