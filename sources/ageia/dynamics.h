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
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"
#include "phl/joint.h"
#include "phl/phl.h"

class TDynamicsBody;
class TDynamicsGeometry;
class TDynamicsMaterial;
class TDynamicsJoint;
class TSkeleton;
struct TSkeletonJoint;
class TCollisionMesh;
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
    virtual int GetJointCount() = 0;
    // The first joint in array order whose node carries the name (a joint without a node carries
    // the empty name); null when none.
    virtual TDynamicsJoint* FindJoint(TName name) = 0;
    virtual TDynamicsJoint* GetJoint(int index) = 0;
    // A joint of a type code 0..9 on the node.
    virtual TDynamicsJoint* CreateJoint(TNode* node, int type) = 0;
    virtual void SetGravity(const TVector& gravity) = 0;
    virtual TVector GetGravity() = 0;
    virtual void SetBodyPairCollision(TDynamicsBody* a, TDynamicsBody* b, int enable) = 0;
    virtual void SetGeometryPairCollision(TDynamicsGeometry* a, TDynamicsGeometry* b, int enable) = 0;
    virtual void SetGroupPairFlags(int g1, int g2, uint32_t flags) = 0;
    virtual void SetGroupCollision(int g1, int g2, int enable) = 0;
    virtual void SetGroupDominance(int g1, int g2, int dominant) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Teleports a node tree with its bodies and joints (nxstate.cpp). Flags: 0x1 stop the bodies,
    // 0x2 sleep mode 1, 0x4 sleep mode 2, 0x8 show every joint node afterwards, 0x10 follow
    // joints into the trees they couple.
    void TransformNode(TNode* root, const TMatrix& from, const TMatrix& to, uint32_t flags);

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
    // Writes a wheel frame into the skeleton joint of the primary (0) or secondary (1) index when
    // that index is 0 or more: joint offset x world, relative to the skeleton node.
    virtual void SetJointMatrix(int selector, const TMatrix& world);

    // Sets up the descriptor for a type (box, capsule, sphere, wheel; other types stay empty).
    void _SetupDescriptor(int geometryType);
    // A wheel whose secondary index names a joint record (-10 or below) takes its steering angle
    // from the yaw of that record's joint in the pose's local list when they differ by more than
    // half a degree.
    void _FollowSteeringJoint();
    // Places the wheel's skeleton joints from a wheel frame (body node or shape pose), rolling
    // it by the axle speed over dt.
    void _PlaceWheel(const TMatrix& frame, float centreOffset, float axleSpeed, float steerRadians, float dt);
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
    // A cooked shape (convex 2, triangle mesh 6) on the collision mesh's node and mesh data.
    virtual TDynamicsGeometry* __CreateGeometry(TCollisionMesh* mesh, int geometryType) = 0;
    virtual TDynamicsGeometry* __CreateGeometry(TNode* node, int geometryType) = 0;
    // Binds the body to a joint of the skeleton's data (by the joint record's place in the joint
    // table), with the joint offset that keeps the joint where it stands now.
    virtual void SetSkeletonJoint(TSkeleton* skeleton, const TSkeletonJoint* joint) = 0;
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
    // Places the skeleton joint the body drives: joint offset x node world, by the joint coding.
    virtual void UpdateSkeletonJoint();
    virtual void SetPairFlags(TDynamicsBody* other, uint32_t flags);
    virtual void SetContactReport(uint32_t flags, float threshold);

    // A loaded record whose geometry count lies outside 0..42, or that names no geometry in one
    // of its places, is refused (logged): it keeps no geometry and stays kinematic. True when
    // the record holds.
    bool _CheckGeometries();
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

// What a skeleton object names of the body it binds: a name among the skeleton pose's joint
// records, the joint whose bind matrix places the body, and a state (2 once bound).
struct TSkeletonObjectEntry
{
    TName name;
    int32_t joint;
    int32_t state;
};

class TNxDynamicsBody : public TDynamicsBody
{
public:
    void __Create() override;
    void __Delete() override;
    TDynamicsGeometry* __CreateGeometry(TCollisionMesh* mesh, int geometryType) override;
    TDynamicsGeometry* __CreateGeometry(TNode* node, int geometryType) override;
    void SetSkeletonJoint(TSkeleton* skeleton, const TSkeletonJoint* joint) override;
    // Binds the body to the pose's joint record of the entry's name (index -(place) - 10, -9 when
    // the name is not there), placed by the bind matrix of the entry's joint; the entry's state
    // becomes 2.
    virtual void BindSkeletonObject(TSkeleton* skeleton, TSkeletonObjectEntry* entry);

    // The geometry shared by both creation forms, attached to the node when one is given.
    TDynamicsGeometry* _AddGeometry(TNode* node, int geometryType);
};
static_assert(sizeof(TNxDynamicsBody) == 540);

// ---------------------------------------------------------------------------
// Joints (class 82)

class TDynamicsJoint : public TNodeObject
{
public:
    TDynamicsJoint();
    ~TDynamicsJoint() override;
    // TNodeObject
    void OnVisibilityChanged(int visible) override;
    void OnNodeUpdate(TName reason) override;

    virtual TDynamicsBody* GetBodyA();
    virtual TDynamicsBody* GetBodyB();
    virtual void SetBodyA(TDynamicsBody* body);
    virtual void SetBodyB(TDynamicsBody* body, const TMatrix& bodyMatrix);
    virtual int GetState();
    virtual int GetType();
    virtual void SetGlobalAnchor(const TVector& point);
    virtual void SetGlobalAxis(const TVector& direction);
    virtual TVector GetGlobalAnchor();
    virtual TVector GetGlobalAxis();
    virtual void SetBodyAFrame(const TMatrix& m);
    virtual void SetBodyBFrame(const TMatrix& m);
    virtual void SetBreakable(float maxForce, float maxTorque);
    virtual void GetBreakable(float* maxForce, float* maxTorque);
    virtual bool IsBreakable();
    virtual int IsBroken();
    virtual void SetSpring(float spring, float damping, float value, int selector);
    virtual void SetLinearLimits(float low, float high);
    virtual void GetGlobalFrame(TMatrix* out);
    virtual void SetDrivePosition(const TVector& position);
    virtual void SetDriveOrientation(const TVector& axisAngle);
    virtual void SetDriveLinearVelocity(const TVector& velocity);
    virtual void SetDriveAngularVelocity(const TVector& velocity);
    virtual void SetAngularLimits(float low, float high, float spring, float damping);
    virtual void SetMotor(float velocity, float maxForce, int freeSpin);
    virtual float GetAngle();
    virtual float GetVelocity();

    // Names the game's drive model and coupling code use (one operation each with the above):
    // Attach is SetBodyB; GetDriveKind 1 means a six-axis joint whose twist drive is a velocity
    // drive (2 a position drive, 0 none); SetDrive is the spring towards an angle (radians).
    void Attach(TDynamicsBody* body, const TMatrix& bodyMatrix) { SetBodyB(body, bodyMatrix); }
    int GetDriveKind();
    void SetDrive(float spring, float damping, float angle, int reserved);

    virtual void __Create() = 0;
    virtual void __Delete() = 0;

    // Body lists (lJointA / lJointB of the bodies).
    void _LinkA();
    void _UnlinkA();
    void _LinkB();
    void _UnlinkB();
    bool _LinkedA() const;
    bool _LinkedB() const;

    phl::Joint* joint;  // run time only
    TDynamicsBody* pBodyA;
    TDynamicsBody* pBodyB;
    int32_t type;
    float limitPoint[3];
    float limitPointOnB;
    int32_t limitPlaneCount;
    struct TLimitPlane
    {
        float normal[3];
        float restitution;
        float point[3];
        float one;
    } limitPlanes[4];
    int32_t broken;
    TMatrix restMatrix;
    phl::JointDesc desc;
    TMatrix bodyAFrame;
    TMatrix bodyBFrame;
    uint32_t reserved772[2];
    TDynamicsJoint* pPrev;
    TDynamicsJoint* pNext;
    TDynamicsJoint* pPrev2;
    TDynamicsJoint* pNext2;
};
ONDA_STORED_LAYOUT(TDynamicsJoint, 796, joint, 12, pBodyA, 16, pBodyB, 20, type, 24, limitPoint, 28, limitPointOnB, 40,
                   limitPlaneCount, 44, limitPlanes, 48, broken, 176, restMatrix, 180, desc, 244, bodyAFrame, 644,
                   bodyBFrame, 708, reserved772, 772, pPrev, 780, pNext, 784, pPrev2, 788, pNext2, 792);

class TNxDynamicsJoint : public TDynamicsJoint
{
public:
    void __Create() override;
    void __Delete() override;
    // SetBodyB with the body's own node world matrix (the identity without a body).
    virtual void SetBodyBInPlace(TDynamicsBody* body);
    // The name the game's coupling code uses for the same operation.
    void AttachToBody(TDynamicsBody* body) { SetBodyBInPlace(body); }
};
static_assert(sizeof(TNxDynamicsJoint) == 796);

// ---------------------------------------------------------------------------
// State saves of node trees and the prop proxy (class 81)

enum : uint32_t
{
    kStateRestored = 0x1,
    kStateSaved = 0x8,
    kStateKeepBrokenHidden = 0x10,
    kStateRest = 0x20,
    kStateShownOnly = 0x40,
    kStateRestAll = 0x80,
    kStateWorld = 0x100,
};

// The physical state of up to 32 bodies and joints of one node tree, addressed by node index
// relative to the root (the nodes of one tree lie one after another in the node storage).
struct TDynamicsStateSave
{
    TDynamicsStateSave();
    void Initialize(TNode* root, uint32_t flags);
    int Save(TNode* root, int flags);
    void Restore(TNode* root, int flags);
    // A state read from a save game (its 2196-byte image): refused with "load context read
    // error (...)" when its count, masks or node indices do not fit the root's tree; 0 when taken.
    int Read(const void* data, int size, TNode* root);

    uint32_t flags;
    int32_t count;
    uint32_t bodyMask;
    uint32_t visibleMask;
    uint32_t restMask;
    int32_t nodeIndex[32];
    TMatrix matrix[32];
};
static_assert(sizeof(TDynamicsStateSave) == 2196);

class TDynamicsPropProxy : public TPropProxy
{
public:
    TDynamicsPropProxy();
    ~TDynamicsPropProxy() override;
    // The world matrix of slot 0's node under the held copy's root, or the identity.
    void GetWorldMatrix(TMatrix& out) override;
    // Prepares the prop: a copy is taken when the prop has none and is not left to its imposter,
    // its tree collected with the flags 0xF0, and the prop deactivated (which saves the state).
    void Instantiate() override;
    void BeforeShow(TPropData* copy) override;
    // The held copy puts the saved state back.
    void AfterShow(TPropData* copy) override;
    // The copy about to be released saves its state.
    void AfterRelease(TPropData* copy) override;
    void Update(float dt) override;

    TDynamicsStateSave state;
};
ONDA_STORED_LAYOUT(TDynamicsPropProxy, 2204, pProp, 4, state, 8);

// Index of a node in the node storage (-1 when it is not there), and the node at an index.
int __NodeStorageIndex(const TNode* node);
TNode* __NodeAtStorageIndex(int index);

// ---------------------------------------------------------------------------
// Physics implementation of the manager

// Timing a parameter record may ask for: steps of 1 ms to 1 s, at most 256 sub-steps a simulate.
constexpr float kMinStepsPerSecond = 1.0f;
constexpr float kMaxStepsPerSecond = 1000.0f;
constexpr int kMaxSubSteps = 256;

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
    int GetJointCount() override;
    TDynamicsJoint* FindJoint(TName name) override;
    TDynamicsJoint* GetJoint(int index) override;
    // Fatal "unimplemented" for a type code outside 0..9.
    TDynamicsJoint* CreateJoint(TNode* node, int type) override;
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
    // Post-simulation synchronisation (nxsync.cpp): interpolated bodies, then the active list.
    void _Synchronize(float dt);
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
    // Drops the queued events that name the owner or the actor (both may be null).
    void _DropQueued(const void* owner, const phl::Actor* actor);
    static void _Dispatch(TDynamicsMethods* listener, const TDynamicsEvent& event);
    void _DeliverQueued();

    phl::World* world;
    MArray<TNxDynamicsMaterial, 1, 1024> materials;
    MArray<TNxDynamicsGeometry, 1, 1024> geometries;
    MArray<TNxDynamicsBody, 1, 1024> bodies;
    MArray<TNxDynamicsJoint, 1, 1024> joints;
    MArray<TDynamicsPropProxy, 1, 1024> propProxies;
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

// The node's world matrix for a layer pose: a matrix scaled by more than 0.05 is accepted with
// the warning "'%s': matrix scaled (%.3f , %.3f , %.3f)" of the method, and orthonormalised keeping
// its X axis.
TMatrix __PlacementMatrix(const char* method, TNode* node);

// The joint-break notification: logs, asks the bodies' listeners (body B's answer wins), tells the
// manager's listeners; non-zero breaks the joint (nxjoint.cpp).
int __JointBreak(phl::Joint* joint, float impulse);

// Synchronisation helpers (nxsync.cpp): a world matrix written as the node's local matrix (through
// the parent's inverse) and told to the node's objects; the interpolation factor between samples
// (0 below 0.0001 s, clamped to -2..3); a wheel's centre offset along its up axis (manual value,
// else the negated suspension position: contact position - radius, or full travel); the wheel
// frame (axes normalised, origin moved to the wheel centre) and the wheel mesh's placement matrix
// (joint offset x rolling and steering x wheel frame).
void __WriteNodeWorld(TNode* node, const TMatrix& world);
float __InterpolationFactor(float timeA, float timeB, float now);
float __WheelCentreOffset(TDynamicsGeometry* wheel);
TMatrix __WheelFrame(const TMatrix& frame, float centreOffset);
TMatrix __WheelMatrix(TDynamicsGeometry* wheel, const TMatrix& frame, float centreOffset, float steerRadians);
// Writes a physics-placed world matrix into a skeleton by the joint coding of bodies and wheels:
// index 0 or more names a joint of the skeleton's pose (made relative to the skeleton node, into
// the working joint list and, when the pose has joint records and is evaluated, into the working
// local list with its last element 0); -10 or below names the pose's joint record -(index + 10),
// whose transform becomes the matrix as given; -9 to -1 write nothing.
void __WriteSkeletonJoint(TSkeleton* skeleton, int index, const TMatrix& world);

// Matrix to layer pose and back (rows are the axes in both).
phl::Pose __PoseFromMatrix(const TMatrix& m);
TMatrix __MatrixFromPose(const phl::Pose& p);
