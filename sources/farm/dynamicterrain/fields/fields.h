#pragma once
// The crops, the forage heaps and the hired workers as the level data and the rest of the program
// see them: the stored records the level data instantiates (the forage action, the crop cluster and
// its render proxy), the forage settings record, and the three systems' objects with the switches
// their console variables set. What the systems do with them is theirs; until a system is part of
// the program, a call that needs it logs an error once.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "engine/render/renderers.h"
#include "engine/render/renderscene.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "farm/dynamicterrain/fields/crops.h"
#include "farm/dynamicterrain/fields/foragesystem.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "ogame/vegetation/instances.h"
#include "farm/gamelogic/workers/aisystem.h"

class TExtensionAttachment;
class TMachineAction;
class TTradeItemClass;
class TTradeStorage;

enum : int32_t
{
    kClassGameForageAction = 145,
    kClassCropCluster = 146,
    kClassCropClusterProxy = 147,
    kClassExtensionAttachment = 149,
    kClassMachineAction = 155,
    kForageSettingsBytes = 568,
};

// A machine's forage action (cluster class 145, 120 bytes): the node object whose node updates drive
// the forage work of its machine: clearing heaps away, laying the mown grass, loading heaps into the
// machine's storage or raking them.
enum : int32_t
{
    kForageClearAway = 0,
    kForageLay = 1,
    kForageLoad = 2,
    kForageRake = 3,
};

class TRenderQuery;

class TGameForageAction : public TNodeObject
{
public:
    TGameForageAction();
    ~TGameForageAction() override;
    ONDA_PROTOTYPE_GETTER(TGameForageAction)
    // The work of one step once the node has moved the work step since the last one.
    void OnNodeUpdate(TName reason) override;
    // The node is shown, the machine actions are on and the implement hangs lowered.
    bool IsWorking();

    int32_t mode;                      // 12: kForageClearAway .. kForageRake
    int32_t classCount;                // 16
    TTradeItemClass* aClass[4];        // 20: accepted by the storage's adopted class when laying
    TTradeItemClass* pOutputClass;     // 36: laid or loaded
    float radius;                      // 40: pick-up radius
    float amountFactor;                // 44
    float scatter;                     // 48: random offset in x and z
    float rakeOffset;                  // 52: along the node's z axis
    float workStep;                    // 56: travel between two work steps
    TTradeStorage* pStorage;           // 60
    int32_t grassMeasuring;            // 64: the grass measures what this action mows
    int32_t groundValue;               // 68: tool value written along the path, -1 none
    TExtensionAttachment* pAttachment; // 72
    TMachineAction* aMachineAction[2]; // 76
    // Run-time state.
    float lastWork[4];                 // 84: node position at the last work step
    float mownAmount;                  // 100: grass pixels counted since the last heap
    int32_t groundWriting;             // 104
    int32_t listed;                    // 108: in the grass's cutting list
    TRenderQuery* grassQuery;          // 112
    int32_t word116;                   // 116
};
ONDA_STORED_LAYOUT(TGameForageAction, 120, mode, 12, classCount, 16, aClass, 20, pOutputClass, 36, radius, 40,
                   amountFactor, 44, scatter, 48, rakeOffset, 52, workStep, 56, pStorage, 60, grassMeasuring, 64,
                   groundValue, 68, pAttachment, 72, aMachineAction, 76, word116, 116);

// What the forage actions ask of the terrain: the ground under a point and the marker sweep that
// writes a tool value along their path.
class TForageGroundSeam
{
public:
    virtual ~TForageGroundSeam() {}
    // 1 with the ground's height where the terrain has ground, else 0.
    virtual int Ground(const TVector& position, float* height);
    // TDynamicTerrain::MarkSweep at the pose (rows: across, up, forward, position) over the box with the
    // tool-value step.
    virtual void MarkSweep(const TMatrix& pose, const TBoundingBox& box, float value);
};
extern TForageGroundSeam* gForageGroundSeam;

// The class infos the units register: the forage action (its prototype and field table), the forage
// settings (-1, a prop-data record), the crop cluster and its render proxy.
TClassInfo* __GetForageActionClass();
TClassInfo* __GetForageSettingsClass();
TClassInfo* __GetCropClusterClass();
TClassInfo* __GetCropClusterProxyClass();

// The forage settings (the game logic's raw section of 568 bytes): the heap prop every heap is drawn with.
struct TForageSettings
{
    uint32_t header[2];
    void* pPropData;          // 8
    TPropDataRender render;   // 12
};
ONDA_STORED_LAYOUT(TForageSettings, kForageSettingsBytes, pPropData, 8, render, 12);

// The render object of one heap cluster ("TForageCluster") in the "Normal" queue: draws the cluster's heaps.
class TForageClusterObject : public TRenderObject
{
public:
    void RenderWithShader(TShader* shader) override;
    const TBoundingBox& GetBoundingBox() override;

    int32_t index = 0;
};

// The forage system (heaps, cutting): one object, made before the program starts.
class TForageSystem : public TForageHeaps
{
public:
    TForageSystem();
    // The forage unit's resource references.
    TShaderLink line;
    TShaderLink paintGrass;
    TForageClusterObject objects[kForageMaxClusters];

protected:
    // A cluster's render object goes into the scene's "Normal" queue; clearing takes them all out.
    void ClusterCreated(int32_t cluster) override;
    void ClustersCleared() override;
};
extern TForageSystem* gForageSystem;

// The hired-worker system (gAISystem) is the workers' own.

// One of a crop cluster's two render objects: flag 2 in the "Normal" queue (casts shadows while
// `crop.shadow` is on), flag 1 in "Alpha blend". Drawing one lists its cluster for the imposters and
// draws the near plants.
enum : int32_t
{
    kCropAlphaPass = 1,
    kCropNormalPass = 2,
};

class TCropClusterProxy : public TRenderObject
{
public:
    TCropClusterProxy() : pCluster(nullptr), flags(0) {}
    void RenderWithShader(TShader* shader) override;
    const TBoundingBox& GetBoundingBox() override;
    uint32_t GetMeshFlag() override;

    TCropCluster* pCluster;  // 28
    int32_t flags;           // 32
};
ONDA_STORED_LAYOUT(TCropClusterProxy, 36, pCluster, 28, flags, 32);

// The crop manager "Crop".
class TCropManager : public TManager, public TClusterMethods
{
public:
    TCropManager();
    ~TCropManager() override;

    // ---- TClusterManager: one raw section, the crop type table (580 bytes). A table of another
    // size or a count outside 0..32 is refused and logged; the previous table stays.
    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return kCropTypeTableBytes; }
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;

    // Sows a row across the tool's x axis: the number of plants sown, -1 when the seed class has no
    // sowable entry. Under the crop lock.
    int Sow(const TMatrix& tool, float width, float step, const TVector& jitter, float density, TName seed,
            int startAge);
    // Hides the plants inside the tool box (in the tool's frame); the number taken and the crop's
    // class name of the first one (empty when none). Under the crop lock.
    int Harvest(const TMatrix& tool, const TBoundingBox& box, TName* outName);
    // Ages every plant by the days (0 rewrites the stage textures only).
    void AdvanceGrowth(int days);
    TCropCluster* GetCluster(const TVector& position);
    // A new cluster with its two proxies in the render scene's "Normal" and "Alpha blend" queues.
    TCropCluster* CreateCluster(const TMatrix& world, const TBoundingBox& box);
    void Clear();
    // The proxies leave their render queues and forget them: the queues are records of the level's
    // cluster and go with it.
    void DetachProxies();
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    // ---- TManager: the near plants are built on update worker 1 from the camera and `crop.range`;
    // the main update swaps the render lists.
    void BeginManager() override;
    // The level's cluster is freed after the managers are finalised: the proxies leave its queues.
    void FinalizeManager() override;
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;

    // ---- TClusterMethods: the level's render queues are about to go.
    void OnClusterClear() override;

    // The drawing lists a cluster the camera is near in the drawn buffer (at most 256).
    void ListNearCluster(TCropCluster* cluster, const TVector& camera, float range);
    // The update worker: the near plants of the back buffer's clusters.
    void BuildNearPlants(const TVector& camera, float range);
    // The main thread: the built buffer becomes the drawn one.
    void SwapRenderLists();
    TCropRenderList& DrawnList() { return lists[drawn]; }
    TCropRenderList& BackList() { return lists[drawn ^ 1]; }
    // The cluster's imposter vertices, rebuilt when stale (main thread, under the crop lock).
    const std::vector<TImposterVertex>& ClusterVertices(TCropCluster* cluster);
    // A cluster's drawing in a pass: listed for the imposters; the first cluster of the drawn list
    // draws the near plants as props; a cluster the camera is near is listed for the next build.
    void RenderProxy(TCropCluster* cluster, const TVector& camera, float range, const TRenderQueue* queue);
    // The props of the drawn list's near plants in the queue, up to the first cell that is gone.
    void DrawNearPlants(const TRenderQueue* queue);
    // The imposter drawing, once per imposter pass: (with `crop.show`) the plants of the clusters the
    // proxies listed, through the crop shader of the pass; the imposter list is emptied.
    void RenderImposters(TShader* passShader, int pass);

    TCropTypeTable types;
    std::vector<TCropCluster*> clusters;
    std::vector<TCropClusterProxy*> proxies;
    std::vector<std::pair<int32_t, TCropCluster*>> cellMap;  // sorted by key
    // [0, 1) random numbers for sowing.
    std::function<float()> random;
    TCropRenderList lists[2];
    int drawn = 0;
    // The clusters drawn as imposters in this pass.
    std::vector<TCropCluster*> imposterList;

    int32_t shadow;  // "crop_shadow"
    // The crops' shaders, found by name on first use.
    TShaderLink deferredShader;
    TShaderLink forwardShader;
    TShaderLink shadowShader;
};
extern TCropManager* gCropManager;

// Where the near-plant build looks for the camera; replaceable for tests. False without an active
// camera (then nothing is built).
using TCropCameraSource = bool (*)(TVector* position);
extern TCropCameraSource gCropCameraSource;
// The value of `crop.range` in metres, and of `crop.show`.
float __CropRange();
int __CropShow();

// The value "crop_shadow" gives the crop manager: an integer as it is, a real truncated, a name's
// hash, -1 for any other type.
int __CropShadowValue(const TVariableValue& value);


// Registers the names of the node-object classes every unit of the fields registers.
void __RegisterNodeClassNames();
