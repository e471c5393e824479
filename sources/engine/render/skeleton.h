#pragma once
// Skeletons: the joints of a rig (TSkeletonData), the binding of a rig to a mesh (TSkeletonMeshData),
// the evaluated joint matrices of one skeleton in double-buffered form with the joint controllers that
// game and physics code set (TSkeletonPose), the node object that ties data, pose, an animation function
// and up to 40 linked nodes together (TSkeleton), the skeleton manager ("Skeleton") and the bone palette
// of skinned meshes. The records are stored raw in repositories: their layout is part of the format.
// Fields named unused* have no meaning in this code: they are loaded and saved unchanged.

#include <cstddef>
#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/templates/marray.h"
#include "engine/render/animation.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"

class TSkeleton;

enum : int
{
    kSkeletonDataClassId = 51,
    kSkeletonMeshDataClassId = 52,
    kSkeletonClassId = 53,
    kSkeletonPoseClassId = 54,
    kSkeletonMaxJoints = 60,
    kSkeletonMaxControllers = 40,
    kSkeletonMaxLinks = 40,
    kSkeletonPaletteSize = 60,
    kAnimationMaxOperations = 8,
    kAnimationRegisters = 8,
    kAnimationSourceRegister = 32,  // a source at or above names register (source - 32)
    kAnimationSourceNone = 0xFF,
};

// Skeleton flags.
enum : uint32_t
{
    kSkeletonManual = 0x1,            // the skeleton manager leaves the skeleton alone
    kSkeletonNoControllers = 0x2,     // joint controllers are not applied
    kSkeletonGuardedOverrides = 0x4,  // controllers of types 2 and 5 apply only with their own flag bit 1
    kSkeletonMeshSpace = 0x10,        // the mesh node differs from the skeleton node (palette converted)
    kSkeletonAlways = 0x20,           // evaluated and updated even while the node is hidden
    kSkeletonThreaded = 0x40,         // evaluated on a worker thread by the manager
    kSkeletonWorldLinks = 0x80,       // linked nodes are placed in world space
};

// Joint controller types.
enum : int32_t
{
    kControllerLocal = 1,
    kControllerWorld = 2,
    kControllerPostMultiply = 3,
    kControllerPreMultiply = 4,
    kControllerSkeletonSpace = 5,
    kControllerAim = 6,
    kControllerAimBoth = 7,
    kControllerAimBothSecond = 8,
    kControllerAimBoth2 = 9,
    kControllerCopyRotation = 10,
    kControllerForce = 0x2,  // record flag: apply even where the skeleton guards overrides
};

// Animation function operators.
enum : uint8_t
{
    kAnimationAssign = 0,
    kAnimationAdd = 1,
    kAnimationSum = 2,
    kAnimationBlend = 3,
};

struct TSkeletonJoint
{
    TName name;      // not read by the skeleton code; the skeleton page draws it
    int16_t parent;  // -1 = root; always below the joint's own index
    int16_t unused6;
    TMatrix inverseBind;
    TMatrix rest;  // relative to the parent
};
ONDA_STORED_LAYOUT(TSkeletonJoint, 136, parent, 4, inverseBind, 8, rest, 72);

class TSkeletonData : public TResource
{
public:
    TSkeletonData();
    ~TSkeletonData() override;
    ONDA_PROTOTYPE_GETTER(TSkeletonData)

    // The joints arrive with the record; a record whose joint count or parents are out of range is
    // refused (logged, left unloaded).
    void OnResourceLoad() override;
    // True when the joint count is 0..60 and every parent is -1 or a lower index.
    bool CheckRecord() const;

    int32_t jointCount;
    TSkeletonJoint joints[kSkeletonMaxJoints];
};
ONDA_STORED_LAYOUT(TSkeletonData, 8232, jointCount, 68, joints, 72);

struct TSkeletonMeshData
{
    void* pMeshData;
    TSkeletonData* pSkeletonData;
    int32_t boneCount;
    uint8_t unused12[244];
    uint8_t boneJoint[kSkeletonPaletteSize];  // bone i uses joint boneJoint[i]
    TSkeleton* pLastSkeleton;                 // run time: the skeleton last used to draw it

    // True when the bone count is 0..60 and every bone names a joint of the skeleton data.
    bool CheckRecord() const;
};
ONDA_STORED_LAYOUT(TSkeletonMeshData, 320, pSkeletonData, 4, boneCount, 8, boneJoint, 256, pLastSkeleton, 316);

struct TJointController
{
    int32_t unused0;
    int32_t joint;
    int32_t type;
    TMatrix matrix;
    int32_t flags;
    int32_t target;
    uint8_t unused84[16];
};
ONDA_STORED_LAYOUT(TJointController, 100, joint, 4, type, 8, matrix, 12, flags, 76, target, 80);

class TSkeletonPose : public TResource
{
public:
    TSkeletonPose();
    ~TSkeletonPose() override;
    ONDA_PROTOTYPE_GETTER(TSkeletonPose)

    // Allocates the four buffers (all identity); refuses a pose whose skeleton, joint count or
    // controllers do not fit its skeleton data.
    void OnResourceLoad() override;
    void OnResourceUnload() override;
    bool CheckRecord() const;
    // Swaps the published and working pairs.
    void Publish();

    TAnimationKey motionKey;
    TSkeleton* pSkeleton;
    int32_t evaluated;
    int32_t jointCount;
    TMatrix* block;              // run time: 4 x jointCount matrices
    TMatrix* publishedSkeleton;  // run time
    TMatrix* publishedLocal;     // run time
    TMatrix* workingSkeleton;    // run time
    TMatrix* workingLocal;       // run time
    int32_t controllerCount;
    TJointController controllers[kSkeletonMaxControllers];
};
ONDA_STORED_LAYOUT(TSkeletonPose, 4144, motionKey, 68, pSkeleton, 108, evaluated, 112, jointCount, 116, block, 120,
                   publishedSkeleton, 124, publishedLocal, 128, workingSkeleton, 132, workingLocal, 136,
                   controllerCount, 140, controllers, 144);

struct TAnimationOperation
{
    uint8_t op;
    uint8_t destination;
    uint8_t first;
    uint8_t second;
    float weight;  // blend
};
ONDA_STORED_LAYOUT(TAnimationOperation, 8, weight, 4);

struct TAnimationFunction
{
    int32_t count;
    TAnimationOperation operation[kAnimationMaxOperations];
    TAnimation* aAnimation[kAnimationMaxOperations];

    // True when the count is 0..8 and every operation names existing registers and slots.
    bool Check() const;
};
ONDA_STORED_LAYOUT(TAnimationFunction, 100, operation, 4, aAnimation, 68);

struct TSkeletonLink
{
    int32_t joint;
    TNode* pNode;
};
ONDA_STORED_LAYOUT(TSkeletonLink, 8, pNode, 4);

class TSkeleton : public TNodeObject
{
public:
    TSkeleton();
    ~TSkeleton() override;
    ONDA_PROTOTYPE_GETTER(TSkeleton)

    // Record n of the pose's controllers (0..39): 0, or 1 for an index out of range.
    int GetJointTransform(int n, TMatrix& out);
    int SetJointTransform(int n, const TMatrix& matrix);
    // The published skeleton-space matrix of the joint of controller record n (1 when out of range).
    int GetJointMatrix(int n, TMatrix& out);
    // Writes a joint matrix from outside (physics bodies), see the modes in the implementation.
    static void SetJointMatrix(TSkeletonPose* pose, TSkeleton* skeleton, int joint, const TMatrix& matrix, int mode);
    // Evaluates now when threaded and visible (or always evaluated).
    void UpdatePose();
    void Update(int callFlags);
    void Apply(int callFlags);

    // Animation functions.
    void SetAnimation(TAnimation* animation);
    void AddAnimationOp(char destination, int slot);

    // Evaluates into the working buffers: the animation function when it has operations, else the
    // rest pose with finishing. worker: requests nothing (resources are requested on the main thread).
    void Evaluate(int worker);
    void SetRestPose(int finish);
    void FinishPose();
    // True while the skeleton's records (function, links, data, pose) can be evaluated safely.
    bool IsUsable() const;
    bool IsShown() const;

    uint32_t flags;
    TSkeletonData* pSkeletonData;
    TSkeletonPose* pSkeletonPose;
    TAnimationFunction function;
    TAnimationKey motionBaseKey;
    int32_t unused164;
    TAnimationKey baseKeys[kSkeletonMaxJoints];
    int32_t unused2568;
    int32_t linkCount;
    TSkeletonLink links[kSkeletonMaxLinks];

private:
    void _RunFunction();
    // The controller pass after publishing: the newest locals, controllers applied once more, the
    // placed result published.
    void _ReapplyControllers();
};
ONDA_STORED_LAYOUT(TSkeleton, 2896, flags, 12, pSkeletonData, 16, pSkeletonPose, 20, function, 24, motionBaseKey, 124,
                   baseKeys, 168, linkCount, 2572, links, 2576);

class TSkeletonManager : public TManager
{
public:
    TSkeletonManager();
    ~TSkeletonManager() override;

    TSkeletonData* CreateSkeletonData(TName name);
    TSkeletonMeshData* CreateSkeletonMeshData();
    TSkeletonPose* CreatePose(TName name);
    TSkeleton* CreateSkeleton();
    int GetSkeletonCount() const { return skeletons.GetCount(); }
    TSkeleton* GetSkeleton(int index) const { return skeletons[index]; }

    // Loaded records lose their run-time fields; skeletons with records out of range are reported.
    int SetArray(int classId, void* elements, int count) override;
    // Worker-thread evaluation of the skeletons [first, end) (all of it in ThreadUpdateManager).
    void __EvaluateRange(int first, int end);
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;

    MArray<TSkeletonData, 1, 256> data;
    MArray<TSkeletonMeshData, 1, 256> meshData;
    MArray<TSkeletonPose, 1, 1024> poses;
    MArray<TSkeleton, 1, 1024> skeletons;
};

extern TSkeletonManager* gSkeletonManager;

// The bone palette of a skinned mesh drawn with a skeleton: entry i (i below the bone count) is the
// inverse bind matrix of joint table[i] times its published skeleton-space matrix; with skeleton flag
// 0x10 it is converted so that the skinning happens in skeleton space (meshWorld is the mesh node's
// world matrix). Entries at and above the bone count keep their values. False (palette untouched)
// when the skeleton or the binding cannot be used.
bool __ComputeBonePalette(TSkeleton* skeleton, TSkeletonMeshData* binding, const TMatrix& meshWorld,
                          TMatrix palette[kSkeletonPaletteSize]);
// The process-wide palette that the shader parameter sends (always all 60 matrices).
extern TMatrix gBonePalette[kSkeletonPaletteSize];

class TMesh;
// The box of a mesh with bound joints (TMesh::GetBoundingBox): with one bound joint the
// mesh data's box carried by that joint relative to the mesh node's local matrix, with more the box
// extended by the joint's position. Each form's box is one static record, overwritten by the next call.
const TBoundingBox* __MeshSkeletonBox(TMesh* mesh);
