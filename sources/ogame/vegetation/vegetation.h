#pragma once
// Vegetation manager ("Vegetation"): the vegetation areas, patches of up to four small meshes kept on a
// square grid of cells centred on the camera. The worker update finds the ground under every grid cell
// with the vegetation's ground ray; the next main update moves the area nodes there and hides the areas
// without ground. `vegetation.range` sets the grid radius. The manager also carries the level's 232-byte
// vegetation settings (the manager's data section 122) that the vegetation shaders read through the
// TVegetationParam plugin, and the vegetation instances in their clusters (instances.h).

#include <cstddef>
#include <cstdint>

#include "core/math/geometry.h"
#include "core/system/templates/marray.h"
#include "engine/render/renderscene.h"
#include "engine/system/manager.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"
#include "ogame/vegetation/instances.h"

class TMesh;
class TShader;
class TTexture;

enum : int32_t
{
    kClassVegetationArea = 122,
    kVegetationSection = 122,
    kVegetationSettingsSize = 232,
    kVegetationAreaMeshes = 4,
    kVegetationMaxRadius = 7,
    kVegetationMaxShaders = 8,
    kVegetationTypes = 64,
};

// The level's vegetation settings (the manager's data section).
struct TVegetationSettings
{
    float constants0[8];                       // 0: floats 0, 2, 4, 6 feed parameter vector 1
    float parameterZ;                          // 32: z of parameter vector 0
    int32_t shaderCount;                       // 36: 0..8
    TClusterHandle aShader[kVegetationMaxShaders];  // 40: handles of the repository's shaders
    TClusterHandle texture;                    // 72: handle of a texture of the repository
    float cellSize;                            // 76
    float quantisation[3];                     // 80
    float unread92;                            // 92
    float constants1[8];                       // 96: floats 0, 2, 4, 6 feed parameter vector 2
    uint8_t unread128[40];                     // 128
    uint8_t propRender[kVegetationTypes];      // 168: instance type -> prop render
};
static_assert(sizeof(TVegetationSettings) == kVegetationSettingsSize);
static_assert(offsetof(TVegetationSettings, parameterZ) == 32 && offsetof(TVegetationSettings, shaderCount) == 36 &&
              offsetof(TVegetationSettings, aShader) == 40 && offsetof(TVegetationSettings, texture) == 72 &&
              offsetof(TVegetationSettings, cellSize) == 76 && offsetof(TVegetationSettings, quantisation) == 80 &&
              offsetof(TVegetationSettings, constants1) == 96 && offsetof(TVegetationSettings, propRender) == 168);

// The settings' start values.
void __ResetVegetationSettings(TVegetationSettings* settings);

// One patch of vegetation meshes placed on the ground under a grid cell.
class TVegetationArea : public TRenderObject
{
public:
    TVegetationArea();
    // Draws the meshes (at most four) unless vegetation is off, after the pre-draw hook.
    void RenderWithShader(TShader* shader) override;
    // Not supported: a fatal error.
    int Render() override;
    const TBoundingBox& GetBoundingBox() override { return box; }

    ONDA_PROTOTYPE_GETTER(TVegetationArea)

    TBoundingBox box;                            // 28
    int32_t meshCount;                           // 92
    TMesh* aMesh[kVegetationAreaMeshes];         // 96
    float placed[3];                             // 112
    float placedFlag;                            // 124: 1 placed, 0 no ground under the cell
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(TVegetationArea) == 128);
static_assert(offsetof(TVegetationArea, box) == 28 && offsetof(TVegetationArea, meshCount) == 92 &&
              offsetof(TVegetationArea, aMesh) == 96 && offsetof(TVegetationArea, placed) == 112 &&
              offsetof(TVegetationArea, placedFlag) == 124);
#pragma GCC diagnostic pop

class TVegetationManager : public TManager, public TResourceMethods, public TClusterMethods
{
public:
    TVegetationManager();
    ~TVegetationManager() override;

    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return kVegetationSettingsSize; }
    int GetSection(int index, void** data, int* size) override;
    // Only a whole 232-byte block replaces the settings; anything else is refused and logged.
    int SetSection(int index, void* data, int size) override;

    void BeginManager() override;
    void RenderManager() override;
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;
    void OnClusterLoad() override;
    void OnClusterClear() override;

    // Sets the grid radius from a range in metres and writes the effective range back into
    // `vegetation.range`; hides every area until the next placement.
    void ApplyRange(float range);
    // The worker part: the ground under every grid cell around the camera.
    void PlaceAreas();
    // The main-thread part: moves the area nodes to the ground found, hides those without.
    void ApplyPlacements();

    // ---- instances ----
    // Adds an instance of type t (0..63) under the world matrix, whose mesh box B gives the instance's
    // extent, to the cluster of its cell (created with its two proxies when new). Colour: red in the
    // low byte, alpha in the high byte.
    void AddInstance(const TMatrix& world, const TBoundingBox& box, int type, uint32_t colour);
    // Removes the instances of the cluster holding the point whose horizontal distance to it is below
    // the radius and that the keep callback (when given) does not spare; returns the number removed.
    int RemoveInstances(const TVector& point, float radius, TVegetationKeep keep, void* user = nullptr);
    // Lowers the instances within the box (in the frame's space, enlarged by 3 m) 2000 m under the
    // ground, once.
    void HideInstancesInBox(const TBoundingBox& box, const TMatrix& frame);
    // Gives every cluster of the list its two proxies (after the list was filled).
    void RebuildProxies();
    // Draws a cluster for one of its proxies: billboards (normal pass) and the near instances' meshes.
    void DrawCluster(TVegetationCluster* cluster, const TRenderQueue* key, TShader* shader, int alphaPass);
    // The first cluster whose cell holds the point (closed ranges), or null.
    TVegetationCluster* ClusterAt(const TVector& point);
    // The mesh's material shader when it is a vegetation shader (one of the settings' or the engine's
    // "Shader_vegetation"), else null.
    TShader* VegetationShaderOf(TMesh* mesh);
    // The prop render drawing an instance type up close (null, logged once, when there is none).
    TPropDataRender* PropRenderOf(int type);

    MArray<TVegetationArea, 1, 1024> areas;
    int32_t radius;
    TVegetationSettings settings;
    TVector lastCamera;
    int32_t placedCount;
    MArray<TVegetationCluster, 1, 1024> clusters;
    MArray<TVegetationClusterProxy, 1, 1024> proxies;
    MArray<TPropDataRender, 1, 1024> propRenders;
    int32_t nearInstanceCount;
    float lodFactor;
    // This frame's near list entries, shared by the clusters (emptied by the main update).
    TVegetationNearEntry nearPool[kVegetationNearEntries];
    int32_t nearPoolCount;
    int32_t propRenderLogged;
    // The settings' shaders and texture, resolved when the cluster data brought the settings.
    TShader* shaders[kVegetationMaxShaders];
    int32_t resolvedShaderCount;
    TTexture* texture;
    int32_t settingsLoaded;

private:
    // Resolves the settings' handles against the repository just loaded.
    void ResolveSettings();
    void RegisterInstanceArrays();
    // Sets up the run-time fields of clusters the cluster data brought.
    void PrepareLoadedClusters();
    void CreateProxies(TVegetationCluster* cluster, int first, TRenderQueue* normal, TRenderQueue* alpha);
};

extern TVegetationManager* gVegetationManager;
// Set while vegetation is off (range 0 or no areas): nothing is placed or drawn.
extern int32_t gVegetationDisabled;
// Called before each area's meshes are drawn (null by default).
extern void (*gVegetationPreDraw)();
// The effective range (the grid radius times the cell size; 0 while off).
float VegetationRange();
