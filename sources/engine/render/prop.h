#pragma once
// Props: placed copies of scenery or equipment whose node trees exist a limited number of times. Each
// prop type has a pool (TPropDataPool) of ready-made copies (TPropData); the props (TProp) of that type
// compete for them by distance to the camera, and a prop without a copy shows its imposter or nothing.
// The prop manager ("Prop") keeps the props sorted by distance on a worker thread and hands copies out
// and back on the main thread. The records are stored raw in repositories: their layout is part of the
// format.

#include <cstddef>
#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/sync.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sarray.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"

class TProp;
class TPropData;
class TImposter;
class TImposterData;
class TScriptFunction;

enum : int
{
    kPropDataClassId = 29,
    kPropDataPoolClassId = 30,
    kPropProxyClassId = 31,
    kPropClassId = 32,
    kPropPoolCopies = 1024,
    kPropMaxMethods = 16,
    kPropIncrementalProps = 5000,
    kPropFullSortCount = 10000,
};

// Prop flags.
enum : uint32_t
{
    kPropNotify = 0x1,             // tell the registered interfaces about instantiation and release
    kPropQueued = 0x2,             // in the pool's update list
    kPropNoImposter = 0x4,         // never use the imposter
    kPropProxyPlacement = 0x8,     // the proxy supplies the world placement
    kPropInstantNow = 0x10,        // instantiate at once on activation
    kPropProtected = 0x20,         // the copy may not be taken away; hiding does not release it
    kPropImposterForced = 0x400,   // a copy is wanted but not held
    kPropInView = 0x1000,          // the pool's box is in the camera view
    kPropWanted = 0x100000,        // a copy is wanted
};

// Notification interface of props (registered with TPropManager::AddMethod or held by a prop).
class TPropMethods
{
public:
    virtual ~TPropMethods() {}
    virtual void OnPropInstantiate(TProp* prop, TPropData* copy) {}
    virtual void OnPropRelease(TProp* prop, TPropData* copy) {}
};

// What drives a prop from outside (the physics props drive theirs by rigid bodies). The base does
// nothing and places at the identity.
class TPropProxy
{
public:
    TPropProxy() : pProp(nullptr) {}
    virtual ~TPropProxy() {}
    virtual void GetWorldMatrix(TMatrix& out) { out = TMatrix::cIdentity; }
    // Belongs to the physics props; the prop code never calls it.
    virtual void Instantiate() {}
    virtual void BeforeShow(TPropData* copy) {}
    virtual void AfterShow(TPropData* copy) {}
    virtual void AfterRelease(TPropData* copy) {}
    virtual void Update(float dt) {}

    TProp* pProp;
};
ONDA_STORED_LAYOUT(TPropProxy, 8, pProp, 4);

// The render features props use (imposters, shadow caches, the particle activation counter). The
// render features install it; without it props have no imposters and nothing to invalidate.
class TPropRenderFeatures
{
public:
    virtual ~TPropRenderFeatures() {}
    // TImposter::SetFade; answers the imposter's visible flag afterwards.
    virtual int SetImposterFade(TImposter* imposter, float fade, float blend) = 0;
    virtual void SetImposterLodValue(TImposter* imposter, float value) = 0;
    virtual void LinkImposterInstance(TImposter* imposter, TNode* copyRoot) = 0;
    // Moves the imposter's node to a world placement.
    virtual void PlaceImposter(TImposter* imposter, const TMatrix& world) = 0;
    // TShadowManager::Invalidate when a shadow manager exists.
    virtual void InvalidateShadows() = 0;
    // The particle manager's activation counter: (0, 0) lowers it, (1, 0) raises it.
    virtual void SetParticleActivation(int value, int set) = 0;
};
extern TPropRenderFeatures* gPropRenderFeatures;

struct TPropDataNode
{
    int32_t value;
    TNode* pNode;
};

class TPropData : public TResource
{
public:
    TPropData();
    ~TPropData() override;
    ONDA_PROTOTYPE_GETTER(TPropData)

    int32_t index;  // in the manager's copy array
    int32_t frame;  // frame number when handed out; -1 while free
    TNode* pNode;   // root of the copy
    int32_t unused80;
    int32_t unused84;
    TPropDataNode nodes[16];
    void* pScript;
    TScriptFunction* pScriptActivate;
    TScriptFunction* pScriptDeactivate;
    TScriptFunction* pScriptUpdate;
    TProp* pProp;  // the holder, or null
};
ONDA_STORED_LAYOUT(TPropData, 236, index, 68, frame, 72, pNode, 76, nodes, 88, pScript, 216, pScriptActivate, 220,
                   pScriptDeactivate, 224, pScriptUpdate, 228, pProp, 232);

struct TPropList
{
    TProp* pFirst;
    TProp* pLast;
};

struct TPropDataPool
{
    TName name;
    int32_t freeCount;
    int32_t freeStack[kPropPoolCopies];
    TPropList lProp;  // holders, ascending key
    TImposterData* pImposterData;
    TBoundingBox box;
    TPropList lPropUpdate;  // waiting props, ascending key
    float sortValue;        // set to 0 by every sorting pass
    // Loaded and saved unchanged; no code here gives it a meaning.
    int32_t unused4192;
    int32_t inViewCount;
};
ONDA_STORED_LAYOUT(TPropDataPool, 4200, freeCount, 4, freeStack, 8, lProp, 4104, pImposterData, 4112, box, 4116,
                   lPropUpdate, 4180, sortValue, 4188, unused4192, 4192, inViewCount, 4196);

class TProp : public TNodeObject
{
public:
    TProp();
    ~TProp() override;
    ONDA_PROTOTYPE_GETTER(TProp)

    void OnVisibilityChanged(int visible) override;

    // 0 instantiated or left to the imposter, 1 waiting for the update, 2 shown by its imposter.
    int Activate(int mode);
    void Deactivate(int keep);
    void SetPropDataPool(TPropDataPool* pool);
    void SetValue(int key, uint32_t value);
    // The stored value, or a static zero when the key is absent.
    uint32_t* GetValue(int key);
    // The stored value, or null when the key is absent.
    uint32_t* FindValue(int key);

    // 1 when the imposter ends up visible.
    int _TestImposterDistance(int force);
    // 1 when no copy could be had, else 0.
    int _Instantiate();
    void _Release();
    void _QueueUpdate();
    void _LeaveUpdate();
    // Distance key against the camera position (camera null: no camera); imposterFar is the third
    // imposter.distance value.
    void _ComputeKey(const class TCamera* camera, const TVector& cameraPosition, float imposterFar);
    bool IsShown() const { return pNode && pNode->IsVisible(); }

    uint32_t flags;
    int32_t priority;  // each unit adds 5000 to the key
    TPropData* pPropData;
    TPropDataPool* pPropDataPool;
    int32_t mapInsert;
    int32_t mapCount;
    struct TEntry
    {
        int32_t key;
        uint32_t value;
    } map[2];
    TImposter* pImposter;
    TPropMethods* pMethods;
    TPropProxy* pProxy;
    TProp* pNext;
    TProp* pPrev;
    float key;
    TProp* pNext2;
    TProp* pPrev2;
    float lastDistance;
    float colour[4];
    // Loaded and saved unchanged; no code here gives it a meaning.
    int32_t unused104;
};
ONDA_STORED_LAYOUT(TProp, 108, flags, 12, priority, 16, pPropData, 20, pPropDataPool, 24, mapInsert, 28, mapCount, 32,
                   map, 36, pImposter, 52, pMethods, 56, pProxy, 60, pNext, 64, pPrev, 68, key, 72, pNext2, 76,
                   pPrev2, 80, lastDistance, 84, colour, 88, unused104, 104);

class TPropManager : public TManager, public TClusterMethods, public TResourceMethods, public TStateMethods
{
public:
    TPropManager();
    ~TPropManager() override;

    void AddMethod(TPropMethods* method);
    TPropDataPool* FindPropDataPool(TName name);
    // Non-zero enters the prop lock, zero leaves it.
    static void Lock(int enter);

    TPropDataPool* CreatePool(TName name);
    TPropData* CreatePropData(TPropDataPool* pool, TNode* root);
    TProp* CreateProp(TPropDataPool* pool, TNode* node);

    // TClusterManager: loaded pools with a free count out of range are reported and emptied.
    int SetArray(int classId, void* elements, int count) override;
    // TManager
    void BeginManager() override;
    void FinalizeManager() override;
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TResourceMethods (the fifth notification).
    void OnResourceNotice4(void* argument) override;
    // TStateMethods
    int OnStateSave(int pass, TStream* stream) override { return 0; }
    int OnStateLoad(int pass, TStream* stream) override;

    // The copy of a pool index, or null (logged) for an index outside the copies.
    TPropData* _GetCopy(int index);

    MArray<TPropData, 1, 1024> copies;
    MArray<TProp, 1, 1024> props;
    MArray<TPropDataPool, 1, 64> pools;
    SArray<TPropMethods*, kPropMaxMethods, 0> methods;
    int32_t scatter;
    int32_t cursor;      // the incremental pass's next prop
    int32_t fullPass;    // the last key pass was a full one
    TVector lastCamera;  // camera position of the last key pass
};

extern TPropManager* gPropManager;

// imposter.distance as (x, y, z, w); (0, 0, 0, 1) when the variable holds another type.
void __GetImposterDistance(float out[4]);
