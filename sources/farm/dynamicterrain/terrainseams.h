#pragma once
// What the terrain asks of the systems built around it: the level meshes that draw it, the terrain
// editor (its undo step, its link's status line and its roads), the vegetation manager's clusters,
// the tool contacts and wheel sweeps that work the ground, the driven vehicle, and the game's clock
// and saved-game path. Each service installs its object in gTerrainSeams; tests install recording
// fakes. A default that stands for a service not built into the program logs an error the first
// time it is asked.

#include <cstdint>
#include <string>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"

class TDynamicTerrain;
class TDynamicsBody;
class TShader;
struct TFieldSample;
struct TFieldSampleId;
struct TVariableValue;

// The level meshes around the viewer.
class TTerrainMeshSeam
{
public:
    virtual ~TTerrainMeshSeam() {}
    // A changed rectangle of level-0 samples (mode 0 append, 1 first of a batch, 2 none, 3 end).
    virtual void QueueMeshRefresh(TDynamicTerrain* terrain, int x, int y, int width, int height, int mode);
    virtual void RefreshMeshes(TDynamicTerrain* terrain, int force);
    virtual void ResetMeshes(TDynamicTerrain* terrain);
    virtual void InvalidateMeshes(TDynamicTerrain* terrain);
    // Frees every patch slot of every level and releases its mesh.
    virtual void DropMeshes(TDynamicTerrain* terrain);
    virtual void Render(TDynamicTerrain* terrain, TShader* shader);
    // The detail step D the overlay prints.
    virtual int GetDetailStep() { return 4; }
    // The "terrain_detail" and "terrain_fallout" values changed.
    virtual void OnDetailChanged(const TVariableValue& value);
    virtual void OnFalloutChanged(const TVariableValue& value);
};

// The terrain editor.
class TTerrainEditorSeam
{
public:
    virtual ~TTerrainEditorSeam() {}
    // The value of a level-0 sample kept by the open undo step, or null.
    virtual const TFieldSample* GetSavedSample(int column, int row) { return nullptr; }
    // Keeps a level-0 sample in the open undo step before it changes: the value kept earlier in the
    // step, or null when it is kept only now or nothing is recorded (the sample is the old value).
    virtual const TFieldSample* SaveSample(const TFieldSampleId& id) { return nullptr; }
    // The link's status text and progress (percent), set under the link's lock.
    virtual void SetStatus(const char* text, float progress);
    // A road of the level's curves: its name and its kept control points.
    virtual void AddRoad(TName name, const TVector* points, int count);
};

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

// Spares a vegetation instance from removal when it returns non-zero: the instance's position (x, y, z, 1)
// and its 96-byte record.
using TVegetationKeepFilter = int (*)(const TVector& position, const void* record, void* user);

// The vegetation manager's cluster list and its instances.
class TTerrainVegetationSeam
{
public:
    virtual ~TTerrainVegetationSeam() {}
    // Adds an instance of a kind (0..63) placed by the world matrix with the mesh box; colour red in the
    // low byte.
    virtual void AddInstance(const TMatrix& world, const TBoundingBox& box, int kind, uint32_t colour);
    // Removes the instances of the cluster holding the point within the horizontal radius that the filter
    // (when given) does not spare; the number removed.
    virtual int RemoveInstances(const TVector& point, float radius, TVegetationKeepFilter keep, void* user);
    // Hides the instances inside a box placed by a frame matrix (a building placed over them).
    virtual void HideInstancesInBox(const TBoundingBox& box, const TMatrix& frame);
    virtual int GetClusterCount() { return 0; }
    // A cluster's two boxes as (minimum, maximum) pairs (the maximum's w its stored value) and its cells.
    virtual void GetCluster(int index, TVector bounds[4], const uint8_t** cells, uint32_t* cellCount) {}
    // The position of an instance of a cluster (index below the cluster's cell count), and a new one.
    virtual TVector GetInstancePosition(int cluster, int index) { return TVector(0, 0, 0, 1); }
    virtual void SetInstancePosition(int cluster, int index, const TVector& position) {}
    // Loading: the list resized, each cluster unloaded with its boxes and its cells' place in the
    // data (which stays valid until the next load), then the list is finished.
    virtual void SetClusterCount(int count);
    virtual void SetCluster(int index, const TVegetationClusterInfo& info, const uint8_t* data) {}
    virtual void FinishClusters() {}
};

// The vegetation manager's clusters (vegetationclusters.cpp, library farm_dynamicterrain_vegetation): the
// seam the program runs with, installed at start.
class TTerrainVegetationClusters : public TTerrainVegetationSeam
{
public:
    void AddInstance(const TMatrix& world, const TBoundingBox& box, int kind, uint32_t colour) override;
    int RemoveInstances(const TVector& point, float radius, TVegetationKeepFilter keep, void* user) override;
    void HideInstancesInBox(const TBoundingBox& box, const TMatrix& frame) override;
    int GetClusterCount() override;
    void GetCluster(int index, TVector bounds[4], const uint8_t** cells, uint32_t* cellCount) override;
    TVector GetInstancePosition(int cluster, int index) override;
    void SetInstancePosition(int cluster, int index, const TVector& position) override;
    void SetClusterCount(int count) override;
    void SetCluster(int index, const TVegetationClusterInfo& info, const uint8_t* data) override;
    void FinishClusters() override;
};
extern TTerrainVegetationClusters gTerrainVegetation;

// Tool contacts and wheel sweeps.
class TTerrainToolSeam
{
public:
    virtual ~TTerrainToolSeam() {}
    // Every tool contact's update (none without tool contacts).
    virtual void UpdateTools(float step) {}
    // The main thread's part, once a frame: what the contacts queued for the storages, the trade
    // system and the achievements is applied, and the storages they read are read again.
    virtual void UpdateMain(float step) {}
    virtual void ResetTools() {}
    // The sweep of one of the driven vehicle's four wheels.
    virtual void WheelSweep(TDynamicTerrain* terrain, void* vehicle, int wheel);
    // The day change: tool values back to 0.
    virtual void ClearToolValues(TDynamicTerrain* terrain);
};

// The vehicle the player drives.
class TTerrainVehicleSeam
{
public:
    virtual ~TTerrainVehicleSeam() {}
    virtual void* GetDrivenVehicle() { return nullptr; }
    virtual TDynamicsBody* GetVehicleBody(void* vehicle) { return nullptr; }
};

// The game around the terrain.
class TTerrainGameSeam
{
public:
    virtual ~TTerrainGameSeam() {}
    // The engine timer's real time in seconds.
    virtual float Now();
    // The file path of the saved game being written or read (UTF-16, empty when none).
    virtual std::u16string GetSavedGamePath();
    // A progress text shown as the window title.
    virtual void ShowProgress(const char* text);
};

struct TTerrainSeams
{
    TTerrainMeshSeam* meshes;
    TTerrainEditorSeam* editor;
    TTerrainVegetationSeam* vegetation;
    TTerrainToolSeam* tools;
    TTerrainVehicleSeam* vehicle;
    TTerrainGameSeam* game;

    // Every seam back to its default.
    void Reset();
};

extern TTerrainSeams gTerrainSeams;

// Where the game seam's default finds the saved game's path (the game's profiles; null: none).
extern std::u16string (*gTerrainSavedGamePath)();
