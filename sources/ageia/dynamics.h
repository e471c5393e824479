#pragma once
// The dynamics service: the abstract manager and its listeners, and the physics implementation
// over the physics layer (phl): manager "Dynamics", rigid bodies, geometries (wheels included)
// and materials, with the cluster records of classes 78, 79 and 80.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/sync.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"
#include "phl/phl.h"

class TDynamicsBody;
class TDynamicsGeometry;
class TDynamicsMaterial;
class TDynamicsJoint;
class TSkeleton;
class TCollisionMeshData;

enum : int
{
    kClassDynamicsMaterial = 78,
    kClassDynamicsGeometry = 79,
    kClassDynamicsBody = 80,
    kClassDynamicsPropProxy = 81,
    kClassDynamicsJoint = 82,
    kDynamicsMaxListeners = 32,
    kDynamicsMaxGeometries = 42,
};

// Owner kinds of TNxUserData.
enum : int32_t
{
    kOwnerBody = 1,
    kOwnerGeometry = 2,
    kOwnerCollisionMesh = 3,
    kOwnerHeightField = 4,
};

// The owner record that layer objects carry as their user data.
struct TNxUserData
{
    int32_t kind;
    void* owner;
};
static_assert(sizeof(TNxUserData) == 8);

// Listener of dynamics events (the manager's list, or one body's own).
class TDynamicsMethods
{
public:
    virtual ~TDynamicsMethods() {}
    virtual void OnContact(void* owner, void* other, const phl::Vec3& normalForce, const phl::Vec3& frictionForce,
                           uint32_t events, const phl::ContactPair& pair) {}
    // Not called by the physics services.
    virtual void OnReserved() {}
    virtual void OnTrigger(TNodeObject* trigger, TNodeObject* other, int status) {}
    // 1 break, 0 keep.
    virtual int OnJointBreak(TDynamicsJoint* joint, float impulse) { return 1; }
    virtual void OnWake(TDynamicsBody* body) {}
    virtual void OnSleep(TDynamicsBody* body) {}
};

// Told before and after the manager replaces its world (cluster load), so that owners of layer
// objects that are not bodies can move them into the new world.
class TDynamicsSceneMethods
{
public:
    virtual ~TDynamicsSceneMethods() {}
    virtual void OnSceneReplacing(phl::World* old) {}
    virtual void OnSceneReplaced(phl::World* fresh) {}
};

// ---------------------------------------------------------------------------
// Manager interface

class TDynamicsManager : public TManager
{
public:
    TDynamicsManager();
    ~TDynamicsManager() override;

    // Appends a listener (at most 32; a further one is refused with an error line). A listener
    // registered with mainThread set hears its events in UpdateManager on the main thread instead
    // of inside the step (for listeners that edit the scene).
    void AddMethod(TDynamicsMethods* listener, int mainThread = 0);
    int GetMethodCount() const { return methodCount; }
    TDynamicsMethods* GetMethod(int index) const { return methods[index]; }
    bool IsMainThreadMethod(int index) const { return (mainThreadMask >> index) & 1u; }

    virtual int GetMaterialCount() = 0;
    virtual TDynamicsMaterial* GetMaterial(int index) = 0;
    virtual TDynamicsMaterial* CreateMaterial(TName name) = 0;
    virtual int GetBodyCount() = 0;
    virtual TDynamicsBody* GetBody(int index) = 0;
    virtual TDynamicsBody* CreateBody(TNode* node) = 0;
    virtual void SetGravity(const TVector& gravity) = 0;
    virtual TVector GetGravity() = 0;
    virtual void SetBodyPairCollision(TDynamicsBody* a, TDynamicsBody* b, int enable) = 0;
    virtual void SetGeometryPairCollision(TDynamicsGeometry* a, TDynamicsGeometry* b, int enable) = 0;
    virtual void SetGroupPairFlags(int g1, int g2, uint32_t flags) = 0;
    virtual void SetGroupCollision(int g1, int g2, int enable) = 0;
    virtual void SetGroupDominance(int g1, int g2, int dominant) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

public:
    int32_t methodCount;
    TDynamicsMethods* methods[kDynamicsMaxListeners];
    uint32_t mainThreadMask;
};

// ---------------------------------------------------------------------------
// Materials (class 78)

class TDynamicsMaterial
{
public:
    TDynamicsMaterial();
    virtual ~TDynamicsMaterial();
    virtual uint16_t GetIndex();
    virtual void SetFlags(uint32_t flags);
    virtual uint32_t GetFlags();
    virtual void SetDynamicFriction(float v);
    virtual float GetDynamicFriction();
    virtual void SetStaticFriction(float v);
    virtual float GetStaticFriction();
    virtual void SetRestitution(float v);
    virtual float GetRestitution();
    virtual void SetDynamicFrictionV(float v);
    virtual float GetDynamicFrictionV();
    virtual void SetStaticFrictionV(float v);
    virtual float GetStaticFrictionV();
    virtual void SetDirOfAnisotropy(const TVector& v);
    virtual const phl::Vec3* GetDirOfAnisotropy();
    virtual void SetFrictionCombineMode(uint32_t mode);
    virtual uint32_t GetFrictionCombineMode();
    virtual void SetRestitutionCombineMode(uint32_t mode);
    virtual uint32_t GetRestitutionCombineMode();

    TName name;
    phl::Material* material;  // run time only
    int32_t index;
    phl::MaterialDesc desc;
};
ONDA_STORED_LAYOUT(TDynamicsMaterial, 64, name, 4, material, 8, index, 12, desc, 16);

class TNxDynamicsMaterial : public TDynamicsMaterial
{
public:
    // Makes the layer material with the record's index (creating lower indices as needed).
    void __Create(phl::World* world);
};
static_assert(sizeof(TNxDynamicsMaterial) == 64);

// ---------------------------------------------------------------------------
// Geometries (class 79)

enum : int32_t
{
    kGeometryBox = 0,
    kGeometryCapsule = 1,
    kGeometryConvex = 2,
    kGeometrySphere = 5,
    kGeometryTriangleMesh = 6,
    kGeometryWheel = 7,
};

class TDynamicsGeometry : public TNodeObject
{
public:
    TDynamicsGeometry();
    ~TDynamicsGeometry() override;
    // TNodeObject
    void OnVisibilityChanged(int visible) override;
    void OnNodeUpdate(TName reason) override;

    // The descriptor with its class word set (null for types without one); asTrigger bit 0 adds
    // the trigger flags.
    virtual phl::ShapeDesc* GetShapeDesc(int asTrigger);
    virtual uint32_t* GetShapeFlagsAddress();
    virtual uint32_t* GetShapeFlagsAddress2();
    virtual int GetType();
    virtual TVector GetSize();
    virtual void SetSize(float x, float y, float z, float w) = 0;
    virtual int IsTrigger();
    virtual TDynamicsBody* GetBody();
    virtual void SetWheelValue(int selector, float a, float b, float c, float d, float e);
    virtual float GetWheelValue(int selector);
    virtual void SetMass(float mass);
    virtual float GetMass();
    virtual void SetGroup(uint16_t group);
    virtual uint16_t GetGroup();
    virtual void SetGroupsMask(uint16_t mask);
    virtual uint16_t GetGroupsMask();
    virtual void SetSkinWidth(float width);
    virtual float GetSkinWidth();
    virtual void SetMaterial(uint16_t index);
    virtual uint16_t GetMaterial();

    // Sets up the descriptor for a type (box, capsule, sphere, wheel; other types stay empty).
    void _SetupDescriptor(int geometryType);
    bool _HasDescriptor() const;

    int32_t type;
    float size[4];
    int32_t reserved32;
    int32_t reserved36[3];
    float reserved48;
    TDynamicsBody* pBody;
    phl::Shape* shape;  // run time only
    TNxUserData userData;
    TSkeleton* pSkeleton;
    int32_t primaryJoint;
    int32_t secondaryJoint;
    TMatrix jointOffset;
    float rollingAngle;
    phl::ShapeDesc desc;
    float keptAxleSpeed;
    float suspensionPosition;
    uint32_t geometryFlags;
    TCollisionMeshData* pCollisionData;
    uint32_t reserved420;
};
ONDA_STORED_LAYOUT(TDynamicsGeometry, 424, type, 12, size, 16, reserved32, 32, reserved48, 48, pBody, 52, shape, 56,
                   userData, 60, pSkeleton, 68, primaryJoint, 72, secondaryJoint, 76, jointOffset, 80, rollingAngle,
                   144, desc, 148, keptAxleSpeed, 404, suspensionPosition, 408, geometryFlags, 412, pCollisionData,
                   416);

class TNxDynamicsGeometry : public TDynamicsGeometry
{
public:
    void SetSize(float x, float y, float z, float w) override;
};
static_assert(sizeof(TNxDynamicsGeometry) == 424);

// ---------------------------------------------------------------------------
// Bodies (class 80)

// Body flags (offset 84).
enum : uint32_t
{
    kBodyPutToSleep = 0x1,
    kBodyDynamic = 0x2,
    kBodyUniformInertia = 0x4,
    kBodySettling = 0x8,
    kBodyInterpolated = 0x10,
    kBodyNodeDriven = 0x4000000,
};

class TDynamicsBody : public TNodeObject
{
public:
    TDynamicsBody();
    ~TDynamicsBody() override;
    // TNodeObject
    void OnVisibilityChanged(int visible) override;
    void OnNodeUpdate(TName reason) override;

    virtual void __Create() = 0;
    virtual void __Delete() = 0;
    virtual int GetGeometryCount();
    virtual TDynamicsGeometry* GetGeometry(int index);
    virtual TDynamicsGeometry* __CreateGeometry(TNode* node, int geometryType) = 0;
    virtual uint32_t* GetFlagsAddress();
    virtual uint32_t* GetFlags();
    virtual void SetFlags(uint32_t engineFlags);
    virtual void SetInterpolated(void* enable);
    virtual uint32_t IsInterpolated();
    virtual void SetGroup(uint16_t group);
    virtual uint16_t GetGroup();
    virtual void SetDominanceGroup(uint16_t group);
    virtual uint16_t GetDominanceGroup();
    virtual bool IsSdkDynamic();
    virtual float ComputeKineticEnergy();
    virtual uint32_t IsDynamic();
    virtual void SetDynamic(int mode);
    virtual void SetMass(float mass);
    virtual float GetMass();
    virtual TVector GetMassCenter();
    virtual void SetMassCenter(const TVector& center);
    virtual void SetLinearDamping(float v);
    virtual float GetLinearDamping();
    virtual void SetAngularDamping(float v);
    virtual float GetAngularDamping();
    virtual void SetLinearVelocity(const TVector& v);
    virtual void SetAngularVelocity(const TVector& v);
    virtual TVector GetLinearVelocity();
    virtual TVector GetAngularVelocity();
    virtual void SetMaxAngularVelocity(float v);
    virtual float GetMaxAngularVelocity();
    virtual void SetLinearMomentum(const TVector& v);
    virtual void SetAngularMomentum(const TVector& v);
    virtual TVector GetLinearMomentum();
    virtual TVector GetAngularMomentum();
    virtual void AddForceAtPos(const TVector& force, const TVector& position, int mode, int wake);
    virtual void AddForce(const TVector& force, int mode, int wake);
    virtual void AddTorque(const TVector& torque, int mode, int wake);
    virtual TVector GetPointVelocity(const TVector& point);
    virtual bool IsGroupSleeping();
    virtual bool IsSleeping();
    virtual void WakeUp(float counter);
    virtual void PutToSleep(int mode);
    virtual void SetPairFlags(TDynamicsBody* other, uint32_t flags);
    virtual void SetContactReport(uint32_t flags, float threshold);

    // Places the body's wheels from its node (post-simulation synchronisation; dt 0 here).
    void _PlaceWheelsFromNode(float dt);
    bool _NodeVisible() const { return pNode && pNode->IsVisible(); }

    void* pScript;
    TDynamicsMethods* pMethods;
    float rotationA[4];
    float rotationB[4];
    float positionA[3];
    float timeA;
    float positionB[3];
    float timeB;
    uint32_t bodyFlags;
    uint16_t group;
    uint16_t padGroup;
    uint16_t dominanceGroup;
    uint16_t padDominance;
    int32_t settleCounter;
    int32_t sleepFlag;
    phl::Actor* actor;  // run time only
    int32_t geometryCount;
    TDynamicsGeometry* aGeometry[kDynamicsMaxGeometries];
    TDynamicsBody* pNext;
    TDynamicsBody* pPrev;
    TDynamicsBody* pNext2;
    TDynamicsBody* pPrev2;
    TDynamicsJoint* jointAFirst;
    TDynamicsJoint* jointALast;
    TDynamicsJoint* jointBFirst;
    TDynamicsJoint* jointBLast;
    uint32_t engineFlags;
    phl::BodyDesc desc;
    uint32_t actorFlags;
    uint32_t reportFlags;
    TNxUserData userData;
    TSkeleton* pSkeleton;
    int32_t skeletonJoint;
    TMatrix jointOffset;
};

ONDA_STORED_LAYOUT(TDynamicsBody, 540, pScript, 12, pMethods, 16, rotationA, 20, rotationB, 36, positionA, 52, timeA,
                   64, positionB, 68, timeB, 80, bodyFlags, 84, group, 88, dominanceGroup, 92, settleCounter, 96,
                   sleepFlag, 100, actor, 104, geometryCount, 108, aGeometry, 112, pNext, 280, pPrev, 284, pNext2, 288,
                   pPrev2, 292, jointAFirst, 296, jointALast, 300, jointBFirst, 304, jointBLast, 308, engineFlags, 312,
                   desc, 316, actorFlags, 452, reportFlags, 456, userData, 460, pSkeleton, 468, skeletonJoint, 472,
                   jointOffset, 476);

class TNxDynamicsBody : public TDynamicsBody
{
public:
    void __Create() override;
    void __Delete() override;
    TDynamicsGeometry* __CreateGeometry(TNode* node, int geometryType) override;
};
static_assert(sizeof(TNxDynamicsBody) == 540);

// ---------------------------------------------------------------------------
// Physics implementation of the manager

// The parameter record: the manager's raw cluster section (manager id 80).
struct TDynamicsParameters
{
    float gravity[4];
    float restitution;
    float staticFriction;
    float dynamicFriction;
    float stepsPerSecond;
    int32_t maxSubSteps;
    int32_t groupCollisionCount;
    uint16_t groupCollision[32];
    int32_t dominanceCount;
    uint16_t dominance[32];
};
ONDA_STORED_LAYOUT(TDynamicsParameters, 172, restitution, 16, staticFriction, 20, dynamicFriction, 24, stepsPerSecond,
                   28, maxSubSteps, 32, groupCollisionCount, 36, groupCollision, 40, dominanceCount, 104, dominance,
                   108);

// Shared physics globals: the synchronisation flag and the contact-modification hook.
struct TDynamicsGlobals
{
    int32_t synchronizing;
    phl::ContactModifyFn contactModify;
};
extern TDynamicsGlobals gDynamics;

class TNxDynamicsManager : public TDynamicsManager,
                           public TClusterMethods,
                           public TResourceMethods,
                           public TStateMethods
{
public:
    TNxDynamicsManager();
    ~TNxDynamicsManager() override;

    // TClusterManager
    int GetArray(int classId, void** elements, int* count) override;
    int SetArray(int classId, void* elements, int count) override;
    int GetSectionCount() override;
    int GetSectionsSize() override;
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;
    // TManager
    int InitializeManager() override;
    void FinalizeManager() override;
    void BeginManager() override;
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;
    // Debug drawing of the scene (dynamics.debug).
    void RenderManager() override;
    // TDynamicsManager
    int GetMaterialCount() override;
    TDynamicsMaterial* GetMaterial(int index) override;
    TDynamicsMaterial* CreateMaterial(TName name) override;
    int GetBodyCount() override;
    TDynamicsBody* GetBody(int index) override;
    TDynamicsBody* CreateBody(TNode* node) override;
    void SetGravity(const TVector& gravity) override;
    TVector GetGravity() override;
    void SetBodyPairCollision(TDynamicsBody* a, TDynamicsBody* b, int enable) override;
    void SetGeometryPairCollision(TDynamicsGeometry* a, TDynamicsGeometry* b, int enable) override;
    void SetGroupPairFlags(int g1, int g2, uint32_t flags) override;
    void SetGroupCollision(int g1, int g2, int enable) override;
    void SetGroupDominance(int g1, int g2, int dominant) override;
    void Lock() override;
    void Unlock() override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TStateMethods: pass 0 releases every layer object, pass 4 re-creates them.
    int OnStateSave(int pass, TStream* stream) override { return _OnStatePass(pass); }
    int OnStateLoad(int pass, TStream* stream) override { return _OnStatePass(pass); }
    // TResourceMethods: the fifth notification clears the list links.
    void OnResourceNotice4(void* argument) override;

    void AddSceneMethod(TDynamicsSceneMethods* listener);
    phl::World* GetWorld() const { return world; }

    void _CreateScene();
    void _ReleaseAll();
    void _CreateAll();
    void _ApplyParameters();
    int _OnStatePass(int pass);
    void _Simulate(float dt);
    // Active list (awake, visible bodies).
    void _AppendActive(TDynamicsBody* body);
    void _UnlinkActive(TDynamicsBody* body);
    bool _IsActive(const TDynamicsBody* body) const;
    // Interpolated list.
    void _AppendInterpolated(TDynamicsBody* body);
    void _UnlinkInterpolated(TDynamicsBody* body);
    // One event for the listeners: those that asked for main-thread delivery get it queued (for
    // UpdateManager), the others at once.
    struct TDynamicsEvent
    {
        enum : int { kContact, kTrigger, kWake, kSleep } kind;
        void* a;
        void* b;
        uint32_t events;
        int status;
        phl::ContactPair pair;
    };
    void _Broadcast(const TDynamicsEvent& event);
    static void _Dispatch(TDynamicsMethods* listener, const TDynamicsEvent& event);
    void _DeliverQueued();

    phl::World* world;
    MArray<TNxDynamicsMaterial, 1, 1024> materials;
    MArray<TNxDynamicsGeometry, 1, 1024> geometries;
    MArray<TNxDynamicsBody, 1, 1024> bodies;
    float stepLength;
    TDynamicsParameters parameters;
    TDynamicsBody* activeFirst;
    TDynamicsBody* activeLast;
    TDynamicsBody* interpolatedFirst;
    TDynamicsBody* interpolatedLast;
    // Each simulate call's time of the last step (for inspection), in order.
    float simulateTimes[16];
    int32_t simulateCount;

    TDynamicsSceneMethods* sceneMethods[8];
    int32_t sceneMethodCount;

private:
    TCriticalSection queueLock;
    std::vector<std::pair<TDynamicsMethods*, TDynamicsEvent>> queue;
};

extern TNxDynamicsManager* gNxDynamicsManager;
// The physics lock, held by the step.
extern TCriticalSection __CSInSimulation;

// Rows normalised and made orthogonal, the X axis kept.
TMatrix __Orthonormalized(const TMatrix& m);
// The node's world matrix for a layer pose: a matrix scaled by more than 0.05 is accepted with
// the warning "'%s': matrix scaled (%.3f , %.3f , %.3f)" of the method, and orthonormalised.
TMatrix __PlacementMatrix(const char* method, TNode* node);

// Matrix to layer pose and back (rows are the axes in both).
phl::Pose __PoseFromMatrix(const TMatrix& m);
TMatrix __MatrixFromPose(const phl::Pose& p);
