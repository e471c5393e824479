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
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "farm/dynamicterrain/fields/crops.h"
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
    kClassTradeItemClass = 160,
    kClassTradeStorage = 163,
    kForageSettingsBytes = 568,
};

// A machine's forage action (cluster class 145, 120 bytes): the node object whose node updates drive
// the forage work of its machine.
class TGameForageAction : public TNodeObject
{
public:
    TGameForageAction();
    ONDA_PROTOTYPE_GETTER(TGameForageAction)
    // The forage work of the machine (the forage system's).
    void OnNodeUpdate(TName reason) override;

    uint32_t unused12[2];
    TTradeItemClass* aClass[4];        // 20
    TTradeItemClass* pOutputClass;     // 36
    // The values below are the forage system's; the prototype gives the reals 1.0 and the words -1.
    float real40[2];                   // 40
    uint32_t unused48;
    float real52[2];                   // 52
    TTradeStorage* pStorage;           // 60
    uint32_t unused64;
    int32_t word68;                    // 68
    TExtensionAttachment* pAttachment; // 72
    TMachineAction* aMachineAction[2]; // 76
    uint32_t unused84[8];
    int32_t word116;                   // 116
};
ONDA_STORED_LAYOUT(TGameForageAction, 120, aClass, 20, pOutputClass, 36, real40, 40, real52, 52, pStorage, 60, word68,
                   68, pAttachment, 72, aMachineAction, 76, word116, 116);

// The class infos the units register: the forage action (its prototype and field table), the forage
// settings (-1, a prop-data record), the crop cluster and its render proxy.
TClassInfo* __GetForageActionClass();
TClassInfo* __GetForageSettingsClass();
TClassInfo* __GetCropClusterClass();
TClassInfo* __GetCropClusterProxyClass();

// The forage system (heaps, cutting): one object, made before the program starts.
class TForageSystem
{
public:
    TForageSystem();
    // The forage unit's resource references.
    TShaderLink line;
    TShaderLink paintGrass;
};
extern TForageSystem* gForageSystem;

// The hired-worker system (gAISystem) is the workers' own.

// The crop manager "Crop".
class TCropManager : public TManager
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
    TCropCluster* CreateCluster(const TMatrix& world, const TBoundingBox& box);
    void Clear();
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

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

    TCropTypeTable types;
    std::vector<TCropCluster*> clusters;
    std::vector<std::pair<int32_t, TCropCluster*>> cellMap;  // sorted by key
    // [0, 1) random numbers for sowing.
    std::function<float()> random;
    TCropRenderList lists[2];
    int drawn = 0;

    int32_t shadow;  // "crop_shadow"
    // The crops' shaders, found by name on first use.
    TShaderLink deferredShader;
    TShaderLink forwardShader;
    TShaderLink shadowShader;
};
extern TCropManager* gCropManager;

// The value "crop_shadow" gives the crop manager: an integer as it is, a real truncated, a name's
// hash, -1 for any other type.
int __CropShadowValue(const TVariableValue& value);

// Registers the names of the node-object classes every unit of the fields registers.
void __RegisterNodeClassNames();
