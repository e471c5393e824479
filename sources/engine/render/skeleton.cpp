/*
 * Turns animations into joint matrices and hands them to linked nodes, skinned meshes and bounding
 * boxes. An evaluation runs the animation operations for each joint, then applies controllers and
 * places the joints under their parents, writing into the working pair of the pose. Publishing
 * swaps that pair with the published one, which the readers use. Threaded skeletons are evaluated
 * in ThreadUpdateManager and the others inside Update, so UpdateManager has to run after the
 * workers have finished. The code relies on parents being stored before their children.
 */
#include "engine/render/skeleton.h"

#include <cstring>

#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"

TSkeletonManager* gSkeletonManager = nullptr;
// Set to identity matrices by the manager's constructor; afterwards it holds the result of the
// last skinned draw that TAnimationSkeleton computed.
TMatrix gBonePalette[kSkeletonPaletteSize];

namespace
{
// Texts of the names the skeleton code uses, for the name manager.
const TName sSkeletonClassName("TSkeleton");
const TName sAnimationSkeletonName("TAnimationSkeleton");
const TName sShaderParameterPluginName("TShaderParameterPlugin");
constexpr TName sMeshTypeName = TName::FromText("TMesh");
constexpr TName sSkeletonReason = TName::FromText("TSkeleton");

TClusterClass<TSkeletonData, "TSkeletonData"> sSkeletonDataInfo(TSkeletonData::GetPrototype());
TClusterClass<TSkeletonMeshData, "TSkeletonMeshData"> sSkeletonMeshDataInfo(nullptr);
TClusterClass<TSkeleton, "TSkeleton"> sSkeletonInfo(TSkeleton::GetPrototype());
TClusterClass<TSkeletonPose, "TSkeletonPose"> sSkeletonPoseInfo(TSkeletonPose::GetPrototype());

// Describes the pointer members of the stored records by byte offset, so that references between
// records can be resolved. The offsets follow the class layouts and have to change together with
// them.
struct TSkeletonClassMembers
{
    TSkeletonClassMembers()
    {
        TResource::DescribeClass(&sSkeletonDataInfo);
        TResource::DescribeClass(&sSkeletonPoseInfo);
        // Mesh data (class 42) is registered by the device layer that implements it; cluster data holding
        // bindings is only loaded where that layer is present.
        sSkeletonMeshDataInfo.AddMember(kClusterMemberReference, 0, kClassMeshData, 1, "pMeshData");
        sSkeletonMeshDataInfo.AddMember(kClusterMemberReference, 4, kSkeletonDataClassId, 1, "pSkeletonData");
        sSkeletonPoseInfo.AddMember(kClusterMemberReference, 108, kSkeletonClassId, 1, "pSkeleton");
        sSkeletonInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sSkeletonInfo.AddMember(kClusterMemberReference, 16, kSkeletonDataClassId, 1, "pSkeletonData");
        sSkeletonInfo.AddMember(kClusterMemberReference, 20, kSkeletonPoseClassId, 1, "pSkeletonPose");
        sSkeletonInfo.AddMember(kClusterMemberReference, 92, kAnimationClassId, kAnimationMaxOperations,
                                "Function.aAnimation");
        for (int i = 0; i < kSkeletonMaxLinks; ++i)
            sSkeletonInfo.AddMember(kClusterMemberReference, 2580 + 8 * i, kClassNode, 1, "pNode");
    }
} sSkeletonClassMembers;

// Defined after the class descriptions because its constructor passes them to AddArray, and
// objects of one source file are constructed in the order of their definitions.
TSkeletonManager sSkeletonManager;

const TMatrix& NodeWorld(const TNode* node)
{
    // Without a node the identity is used, so skeleton space and world space are then the same.
    return node ? node->GetWorldMatrix() : TMatrix::cIdentity;
}

// a x inverse(b), b any invertible affine matrix.
TMatrix TimesInverse(const TMatrix& a, const TMatrix& b)
{
    TMatrix inverse, out;
    inverse.SetInverse(b);
    out.SetProduct(a, inverse);
    return out;
}

TMatrix Product(const TMatrix& a, const TMatrix& b)
{
    TMatrix out;
    out.SetProduct(a, b);
    return out;
}

void CopyMatrices(TMatrix* to, const TMatrix* from, int n)
{
    // A negative count would become a huge size_t, so it is filtered out together with zero.
    if (n > 0)
        std::memcpy(static_cast<void*>(to), from, sizeof(TMatrix) * size_t(n));
}

// Leaves the translation row alone and clears the row's fourth element, as an affine matrix with
// row vectors needs.
void SetAxis(TMatrix& m, int row, const TVector& v)
{
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = 0.0f;
}

TVector Axis(const TMatrix& m, int row)
{
    return TVector(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// Turns S so that its first axis points at the target; reference 2 keeps the third axis, 1 the second.
TMatrix Turn(const TMatrix& s, const TVector& target, int reference)
{
    // The translation is kept, while the three axes come out normalized, so a scale in S is lost.
    TMatrix out = s;
    const TVector first = target.Sub(s.GetTranslation()).GetNormalized();
    SetAxis(out, 0, first);
    if (reference == 2)
    {
        // The kept axis serves as a guide and is then rebuilt at right angles to the others. With
        // first = (0, 1, 0) and third = (0, 0, 1), second becomes (-1, 0, 0) and third comes out
        // as (0, 0, 1) again.
        const TVector third = Axis(s, 2).GetNormalized();
        const TVector second = third.Cross(first).GetNormalized();
        SetAxis(out, 1, second);
        SetAxis(out, 2, first.Cross(second).GetNormalized());
    }
    else
    {
        const TVector second = Axis(s, 1).GetNormalized();
        const TVector third = first.Cross(second).GetNormalized();
        SetAxis(out, 2, third);
        SetAxis(out, 1, third.Cross(first).GetNormalized());
    }
    return out;
}

// A source is an animation slot or a register; numbers between the two ranges are refused. The
// empty source is accepted where the caller allows it, which Check does for the second operand.
bool ValidSource(uint8_t source, bool allowNone)
{
    if (allowNone && source == kAnimationSourceNone)
        return true;
    return source < kAnimationMaxOperations ||
           (source >= kAnimationSourceRegister && source < kAnimationSourceRegister + kAnimationRegisters);
}

// The key an animation slot gives for a joint (joint -1: the motion key, its translation per second).
bool SampleSource(const TAnimation* animation, int joint, TAnimationKey& out)
{
    if (!animation)
        return false;
    if (joint >= 0)
        return animation->SampleJoint(out, joint);
    const TAnimationData* data = animation->pAnimationData;
    // The data is not loaded from here, since a worker may be running this; data that is not ready
    // counts as no key.
    if (!data || data->state != kResourceReady)
        return false;
    out = data->motionKey;
    for (int c = 0; c < 3; ++c)
        out.translation[c] *= animation->frameRate;
    return true;
}

// Runs the operations for one joint (-1: the motion key); true when register 0 was written.
bool RunOperations(const TAnimationFunction& function, int joint, TAnimationKey* reg)
{
    bool written = false;
    TAnimationKey first, second{};
    for (int k = 0; k < function.count; ++k)
    {
        const TAnimationOperation& op = function.operation[k];
        // A register can be read directly, but an animation slot may have no key for this joint.
        // The whole operation is then skipped and its destination keeps its value.
        if (op.first >= kAnimationSourceRegister)
            first = reg[op.first - kAnimationSourceRegister];
        else if (!SampleSource(function.aAnimation[op.first], joint, first))
            continue;
        bool firstOnly = false;
        if (op.second != kAnimationSourceNone)
        {
            if (op.second >= kAnimationSourceRegister)
                second = reg[op.second - kAnimationSourceRegister];
            else if (!SampleSource(function.aAnimation[op.second], joint, second))
                firstOnly = true;
        }
        TAnimationKey& destination = reg[op.destination];
        if (firstOnly)
            destination = first;
        else
            switch (op.op)
            {
            // Adds to what the destination already holds; the second operand plays no part.
            case kAnimationAdd:
                TAnimationKey::Add(destination, destination, first);
                break;
            case kAnimationSum:
                TAnimationKey::Add(destination, first, second);
                break;
            case kAnimationBlend:
                TAnimationKey::Interpolate(destination, first, second, op.weight);
                break;
            default:
                destination = first;
                break;
            }
        // Reached when the operation really ran, so a function whose sources for register 0 are
        // all missing reports false and the caller uses its fallback.
        if (op.destination == 0)
            written = true;
    }
    return written;
}
}  // namespace

// ---------------------------------------------------------------------------
// TSkeletonData

TSkeletonData::TSkeletonData() : jointCount(0)
{
    type = kResourceSkeleton;
    for (TSkeletonJoint& joint : joints)
    {
        joint.name = TName();
        // A parent of -1 marks a root joint.
        joint.parent = -1;
        joint.unused6 = 0;
        joint.inverseBind = TMatrix::cIdentity;
        joint.rest = TMatrix::cIdentity;
    }
}

TSkeletonData::~TSkeletonData() {}

// Requires a parent to have a lower index than its child: joint 3 may have parent -1, 0, 1 or 2.
// This rules out cycles and lets FinishPose place the joints in one forward pass.
bool TSkeletonData::CheckRecord() const
{
    if (jointCount < 0 || jointCount > kSkeletonMaxJoints)
        return false;
    for (int j = 0; j < jointCount; ++j)
        if (joints[j].parent < -1 || joints[j].parent >= j)
            return false;
    return true;
}

void TSkeletonData::OnResourceLoad()
{
    if (!CheckRecord())
    {
        LogError("TSkeletonData::OnResourceLoad", "'%s': invalid skeleton data (%d joints)", name.GetString(),
                 jointCount);
        SetLoaded(0, 0);
        return;
    }
    SetLoaded(1, 0);
}

// ---------------------------------------------------------------------------
// TSkeletonMeshData

bool TSkeletonMeshData::CheckRecord() const
{
    // The bone count is limited by the palette size, because bone i of the mesh fills entry i of
    // the palette.
    if (!pSkeletonData || !pSkeletonData->CheckRecord() || boneCount < 0 || boneCount > kSkeletonPaletteSize)
        return false;
    for (int i = 0; i < boneCount; ++i)
        if (boneJoint[i] >= pSkeletonData->jointCount)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// TSkeletonPose

TSkeletonPose::TSkeletonPose()
    : motionKey{}, pSkeleton(nullptr), evaluated(0), jointCount(0), block(nullptr), publishedSkeleton(nullptr),
      publishedLocal(nullptr), workingSkeleton(nullptr), workingLocal(nullptr), controllerCount(0)
{
    type = kResourceSkeleton;
    std::memset(static_cast<void*>(controllers), 0, sizeof(controllers));
}

TSkeletonPose::~TSkeletonPose()
{
    // The four matrix arrays lie in this one block, so a single free releases them.
    MemoryFree(block);
}

bool TSkeletonPose::CheckRecord() const
{
    const TSkeletonData* data = pSkeleton ? pSkeleton->pSkeletonData : nullptr;
    // The joint count has to equal that of the skeleton data, since evaluation uses one index for
    // both the pose matrices and the joints.
    if (!data || !data->CheckRecord() || jointCount != data->jointCount || controllerCount < 0 ||
        controllerCount > kSkeletonMaxControllers)
        return false;
    for (int c = 0; c < controllerCount; ++c)
    {
        const TJointController& r = controllers[c];
        if (r.type < kControllerLocal || r.type > kControllerCopyRotation)
            continue;  // does nothing
        if (r.joint < 0 || r.joint >= jointCount)
            return false;
        // Relies on the order of the controller types: those from kControllerAim up to
        // kControllerCopyRotation read a second joint, the earlier ones do not.
        if (r.type >= kControllerAim && (r.target < 0 || r.target >= jointCount))
            return false;
    }
    return true;
}

void TSkeletonPose::OnResourceLoad()
{
    if (!CheckRecord())
    {
        LogError("TSkeletonPose::OnResourceLoad", "'%s': invalid skeleton pose (%d joints, %d controllers)",
                 name.GetString(), jointCount, controllerCount);
        SetLoaded(0, 0);
        return;
    }
    const int n = jointCount;
    MemoryFree(block);
    // Room for four arrays of n matrices plus one. With 20 joints that is 81 matrices, the arrays
    // starting at 0, 20, 40 and 60. The additional one keeps the request above zero bytes for a
    // pose without joints.
    block = static_cast<TMatrix*>(MemoryAlloc(sizeof(TMatrix) * size_t(4 * n + 1)));
    // The identity has a meaning later: _RunFunction takes an identity in the published locals as
    // a joint without an earlier evaluation and uses its rest matrix.
    for (int i = 0; i < 4 * n; ++i)
        block[i] = TMatrix::cIdentity;
    publishedSkeleton = block;
    workingSkeleton = block + n;
    publishedLocal = block + 2 * n;
    workingLocal = block + 3 * n;
    evaluated = 0;
    SetLoaded(1, 0);
}

void TSkeletonPose::OnResourceUnload()
{
    MemoryFree(block);
    // The pointers are cleared with the block because IsUsable tests block before the matrices are
    // touched, and a later load frees block again.
    block = publishedSkeleton = publishedLocal = workingSkeleton = workingLocal = nullptr;
}

// Swaps pointers and copies no matrices. Both arrays change sides together, so placed matrices and
// locals stay from the same evaluation. Afterwards the working pair holds the older result, to be
// overwritten next. It must not run while a worker is still writing the working pair.
void TSkeletonPose::Publish()
{
    TMatrix* t = publishedSkeleton;
    publishedSkeleton = workingSkeleton;
    workingSkeleton = t;
    t = publishedLocal;
    publishedLocal = workingLocal;
    workingLocal = t;
}

// ---------------------------------------------------------------------------
// TAnimationFunction

bool TAnimationFunction::Check() const
{
    if (count < 0 || count > kAnimationMaxOperations)
        return false;
    for (int k = 0; k < count; ++k)
    {
        const TAnimationOperation& op = operation[k];
        if (op.op > kAnimationBlend || op.destination >= kAnimationRegisters || !ValidSource(op.first, false) ||
            !ValidSource(op.second, true))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TSkeleton

TSkeleton::TSkeleton()
    : flags(0), pSkeletonData(nullptr), pSkeletonPose(nullptr), function{}, motionBaseKey{}, unused164(0),
      unused2568(0), linkCount(0)
{
    className = TName::FromText("TSkeleton");
    // The base key has zero translation and unit scale. Until other base keys are stored, this is
    // what an operation reads from register 1.
    TAnimationKey rest{};
    rest.rotation[3] = 32767;
    rest.translation[3] = 1.0f;
    rest.scale[0] = rest.scale[1] = rest.scale[2] = rest.scale[3] = 1.0f;
    motionBaseKey = rest;
    for (TAnimationKey& key : baseKeys)
        key = rest;
    for (TSkeletonLink& link : links)
        link = {0, nullptr};
}

TSkeleton::~TSkeleton() {}

bool TSkeleton::IsShown() const
{
    // A skeleton without a node counts as hidden and is then updated only with kSkeletonAlways.
    return pNode && pNode->IsVisible();
}

// The gate before the pose matrices are used: the pose is loaded, matches the skeleton data in
// joint count, and has operation and link counts within their arrays. Controllers are not examined
// here but when the pose loads, so code that changes them later must keep their joint and target
// below the joint count.
bool TSkeleton::IsUsable() const
{
    const TSkeletonPose* pose = pSkeletonPose;
    return pSkeletonData && pose && pose->state == kResourceReady && pose->block &&
           pose->jointCount == pSkeletonData->jointCount && pSkeletonData->jointCount >= 0 &&
           pSkeletonData->jointCount <= kSkeletonMaxJoints && function.Check() && linkCount >= 0 &&
           linkCount <= kSkeletonMaxLinks;
}

// n is the index of a controller, not of a joint. Returns 0 on success and 1 when the index or the
// pose is missing, leaving out untouched in that case.
int TSkeleton::GetJointTransform(int n, TMatrix& out)
{
    if (n < 0 || n >= kSkeletonMaxControllers || !pSkeletonPose)
        return 1;
    pSkeletonPose->Load();
    out = pSkeletonPose->controllers[n].matrix;
    return 0;
}

int TSkeleton::SetJointTransform(int n, const TMatrix& matrix)
{
    if (n < 0 || n >= kSkeletonMaxControllers || !pSkeletonPose)
        return 1;
    pSkeletonPose->Load();
    // Changes the controller alone; the joints follow at the next evaluation, which
    // _ReapplyControllers can bring about in the same frame.
    pSkeletonPose->controllers[n].matrix = matrix;
    return 0;
}

int TSkeleton::GetJointMatrix(int n, TMatrix& out)
{
    if (n < 0 || n >= kSkeletonMaxControllers || !pSkeletonPose)
        return 1;
    TSkeletonPose* pose = pSkeletonPose;
    pose->Load();
    // Goes from the controller to its joint and returns that joint's published matrix in skeleton
    // space, not the controller's own matrix.
    const int joint = pose->controllers[n].joint;
    if (!IsUsable() || joint < 0 || joint >= pose->jointCount)
        return 1;
    out = pose->publishedSkeleton[joint];
    return 0;
}

void TSkeleton::SetJointMatrix(TSkeletonPose* pose, TSkeleton* skeleton, int joint, const TMatrix& matrix, int mode)
{
    if (!pose || !skeleton || !skeleton->IsUsable() || pose != skeleton->pSkeletonPose || joint < 0 ||
        joint >= pose->jointCount)
        return;
    const TSkeletonJoint* joints = skeleton->pSkeletonData->joints;
    const int parent = joints[joint].parent;
    // A root has no parent and uses its own inverse bind matrix instead. In mode 5 the two factors
    // then cancel and the given matrix comes back.
    const TMatrix& rp = joints[parent >= 0 ? parent : joint].inverseBind;
    const TMatrix& ro = joints[joint].inverseBind;
    TMatrix m = matrix;
    // The mode works as three bits. Bit 4 multiplies by the inverse of the joint's inverse bind
    // matrix, bit 1 by the parent's inverse bind matrix, and bit 2 converts from world to skeleton
    // space, in that order. Mode 6, for example, gives matrix x inverse(ro) x inverse(node world).
    // Other values store the matrix unchanged.
    switch (mode)
    {
    case 1:
    case 3:
        m = Product(m, rp);
        break;
    case 4:
    case 6:
        m = TimesInverse(m, ro);
        break;
    case 5:
    case 7:
        m = Product(TimesInverse(m, ro), rp);
        break;
    default:
        break;
    }
    if (mode == 2 || mode == 3 || mode == 6 || mode == 7)
        m = TimesInverse(m, NodeWorld(skeleton->pNode));
    // Written into the working pair, so readers see it after the next Publish; an evaluation
    // before that overwrites it.
    pose->workingSkeleton[joint] = m;
    if (pose->controllerCount > 0 && pose->evaluated)
    {
        pose->workingLocal[joint] = m;
        // The zero marks the matrix as placed in skeleton space already. If _RunFunction later
        // takes it over as a previous local, FinishPose sees the mark and does not multiply it by
        // the parent again.
        pose->workingLocal[joint].m[3][3] = 0.0f;
    }
}

void TSkeleton::SetRestPose(int finish)
{
    TSkeletonPose* pose = pSkeletonPose;
    const int n = pose->jointCount;
    for (int j = 0; j < n; ++j)
        pose->workingSkeleton[j] = pSkeletonData->joints[j].rest;
    // The working matrices are now plain locals. With finish 0 they stay that way, and FinishPose
    // has to be called before the pose is published.
    pose->evaluated = 0;
    if (finish)
        FinishPose();
}

// Works in place: the working skeleton matrices come in as locals and leave in skeleton space.
// Controllers that set or multiply run first, then the joints are placed under their parents, and
// aiming comes last because it needs the final positions.
void TSkeleton::FinishPose()
{
    TSkeletonPose* pose = pSkeletonPose;
    const TSkeletonJoint* joints = pSkeletonData->joints;
    const int n = pose->jointCount;
    TMatrix* w = pose->workingSkeleton;
    // Marks joints whose matrix a controller gave in world or skeleton space; multiplying those by
    // the parent would move them a second time.
    bool done[kSkeletonMaxJoints] = {};
    const bool controllers = !(flags & kSkeletonNoControllers);
    const int controllerCount = controllers ? pose->controllerCount : 0;
    bool turning = false;

    // Controllers that set or multiply a joint's matrix.
    for (int c = 0; c < controllerCount; ++c)
    {
        const TJointController& r = pose->controllers[c];
        const int j = r.joint;
        switch (r.type)
        {
        case kControllerWorld:
        case kControllerSkeletonSpace:
            // With kSkeletonGuardedOverrides set, an override takes effect only if its controller
            // carries kControllerForce.
            if ((r.flags & kControllerForce) || !(flags & kSkeletonGuardedOverrides))
            {
                w[j] = r.type == kControllerWorld ? TimesInverse(r.matrix, NodeWorld(pNode)) : r.matrix;
                done[j] = true;
            }
            break;
        case kControllerLocal:
            // Replaces the local matrix without marking the joint done, so it is still placed
            // under its parent.
            w[j] = r.matrix;
            break;
        case kControllerPostMultiply:
            // Matrices act on row vectors, so the right factor comes last: here the controller
            // acts in the parent's space, while kControllerPreMultiply acts in the joint's own
            // space. Controllers run in array order, and several on one joint build on each other.
            w[j] = Product(w[j], r.matrix);
            break;
        case kControllerPreMultiply:
            w[j] = Product(r.matrix, w[j]);
            break;
        case kControllerCopyRotation:
        {
            // Saved first because the whole matrix of the target is copied; the joint then gets
            // its own position back. The copied axes bring the target's scale with them.
            const TVector t = w[j].GetRow(3);
            w[j] = w[r.target];
            w[j].SetRow(3, t);
            turning = true;
            break;
        }
        case kControllerAim:
        case kControllerAimBoth:
        case kControllerAimBothSecond:
        case kControllerAimBoth2:
            turning = true;
            break;
        default:
            break;
        }
    }

    // The locals of this evaluation.
    CopyMatrices(pose->workingLocal, w, n);

    // Placement under the parents; a zero last element marks a matrix that is already placed.
    for (int j = 0; j < n; ++j)
    {
        // The parent has the lower index and is final by now. For a chain 0, 1, 2 of locals, joint
        // 2 ends as L2 x L1 x L0.
        const int parent = joints[j].parent;
        if (!done[j] && parent >= 0 && w[j].m[3][3] != 0.0f)
            w[j].SetProduct(w[j], w[parent]);
    }

    if (turning)
    {
        // The placed matrices before any turn, from which the relative transforms of the subtrees
        // are taken. The copy is not renewed between controllers, so a controller on a parent
        // joint belongs before those on its descendants.
        TMatrix old[kSkeletonMaxJoints];
        CopyMatrices(old, w, n);
        for (int c = 0; c < controllerCount; ++c)
        {
            const TJointController& r = pose->controllers[c];
            const int j = r.joint, t = r.target;
            if (r.type < kControllerAim || r.type > kControllerCopyRotation)
                continue;
            int turned = 0;
            if (r.type == kControllerAim)
            {
                w[j] = Turn(w[j], w[t].GetTranslation(), 2);
                turned = 1;
            }
            else if (r.type != kControllerCopyRotation)
            {
                // Both joints are turned to face each other. The second axis is the guide for
                // kControllerAimBothSecond, the third axis for the other types.
                const int reference = r.type == kControllerAimBothSecond ? 1 : 2;
                const TVector pj = w[j].GetTranslation(), pt = w[t].GetTranslation();
                w[j] = Turn(w[j], pt, reference);
                w[t] = Turn(w[t], pj, reference);
                turned = 2;
            }
            // The subtree keeps its transforms relative to the turned joint.
            for (int k = j + 1; k < n && joints[k].parent >= j; ++k)
            {
                // The loop ends at the first joint whose parent lies before j, so a subtree has to
                // follow its joint directly. With parents -1, 0, 1, 1, 0 and j = 1 it visits
                // joints 2 and 3 and stops at 4.
                const int parent = joints[k].parent;
                if (!done[k] && w[k].m[3][3] != 0.0f)
                    w[k] = Product(TimesInverse(old[k], old[parent]), w[parent]);
            }
            // SetRestPose and _RunFunction clear evaluated first, so this applies when FinishPose
            // runs again on a finished pose. The turned matrices are then kept as locals with the
            // mark for placed matrices.
            if (pose->evaluated == 1)
            {
                const int which[2] = {j, t};
                for (int i = 0; i < turned; ++i)
                {
                    pose->workingLocal[which[i]] = w[which[i]];
                    pose->workingLocal[which[i]].m[3][3] = 0.0f;
                }
            }
        }
    }
    pose->evaluated = 1;
}

void TSkeleton::_RunFunction()
{
    TSkeletonPose* pose = pSkeletonPose;
    const TSkeletonJoint* joints = pSkeletonData->joints;
    const int n = pose->jointCount;
    pose->evaluated = 0;
    const TAnimation* first = function.aAnimation[0];
    // The flag is read from the animation in slot 0 alone and decides for the whole skeleton what
    // a joint without a key falls back to.
    const bool keepPrevious =
        first && first->pAnimationData && (first->pAnimationData->flags & kAnimationDataKeepPrevious);
    // Declared outside the loop, so registers other than 1 carry over from joint to joint; a
    // function has to assign a register before it adds to it.
    TAnimationKey reg[kAnimationRegisters] = {};
    for (int j = 0; j < n; ++j)
    {
        // Set again for each joint, since an operation may have overwritten it for the joint
        // before.
        reg[1] = baseKeys[j];
        TMatrix& out = pose->workingSkeleton[j];
        if (RunOperations(function, j, reg))
            reg[0].GetMatrix(out);
        else if (!keepPrevious)
            out = joints[j].rest;
        else
        {
            // The previous locals are the published ones: the newest complete evaluation.
            const TMatrix& previous = pose->publishedLocal[j];
            // The identity is the fill value from loading and stands for no earlier result, so the
            // rest matrix is used for it.
            out = previous == TMatrix::cIdentity ? joints[j].rest : previous;
        }
    }
    FinishPose();
    // The motion key; an animation function that never writes register 0 leaves the base key.
    reg[1] = motionBaseKey;
    pose->motionKey = RunOperations(function, -1, reg) ? reg[0] : motionBaseKey;
}

// Fills the working pair and leaves the published one alone, so the result becomes visible through
// Publish. A skeleton that is not usable keeps its old matrices.
void TSkeleton::Evaluate(int worker)
{
    TSkeletonPose* pose = pSkeletonPose;
    if (!pose)
        return;
    // Resources are requested (and loaded) on the main thread only: a worker evaluates what is ready.
    if (!worker)
    {
        pose->Load();
        for (TAnimation* animation : function.aAnimation)
            if (animation && animation->pAnimationData)
                animation->pAnimationData->Load();
    }
    // Tested after the loads above, because they can make the pose ready within this call.
    if (!IsUsable())
        return;
    if (function.count > 0)
        _RunFunction();
    else
        SetRestPose(1);
}

void TSkeleton::UpdatePose()
{
    // Skeletons without kSkeletonThreaded are left out because Update evaluates them itself. For
    // threaded ones this evaluates on the calling thread, with loading, and a following Update
    // publishes the result.
    if ((flags & kSkeletonThreaded) && (IsShown() || (flags & kSkeletonAlways)))
        Evaluate(0);
}

// Runs evaluate, publish, controllers and links in that order. Bit 1 of callFlags leaves out the
// second evaluation after publishing, bit 2 leaves out reapplying the controllers.
void TSkeleton::Update(int callFlags)
{
    if (!IsShown() && !(flags & kSkeletonAlways))
        return;
    TSkeletonPose* pose = pSkeletonPose;
    if (!pose)
        return;
    if (flags & kSkeletonThreaded)
    {
        // Evaluated by the worker; its resources are requested here.
        pose->Load();
        for (TAnimation* animation : function.aAnimation)
            if (animation && animation->pAnimationData)
                animation->pAnimationData->Load();
    }
    else
        Evaluate(0);
    if (!IsUsable())
        return;
    // From here on the published pair holds the newest evaluation, whether it came from a worker
    // or from the call just above.
    pose->Publish();
    // Prepares the working pair in advance, so that it is complete when the next Publish swaps it
    // in.
    if (!(callFlags & 1))
        Evaluate(0);
    if (pose->controllerCount > 0 && !(callFlags & 2) && !(flags & kSkeletonNoControllers))
        _ReapplyControllers();
    Apply(0);
}

void TSkeleton::_ReapplyControllers()
{
    // Controllers set since the evaluation (game code, physics) take effect in this frame: the pose
    // is evaluated once more from the animation, so that multiplying controllers apply to the newest
    // locals exactly once, and the placed result becomes the published pair.
    Evaluate(0);
    TSkeletonPose* pose = pSkeletonPose;
    // Copied instead of swapped, so both pairs end up with the same newest result and neither
    // holds the state before the controllers changed.
    CopyMatrices(pose->publishedSkeleton, pose->workingSkeleton, pose->jointCount);
    CopyMatrices(pose->publishedLocal, pose->workingLocal, pose->jointCount);
}

void TSkeleton::Apply(int callFlags)
{
    TSkeletonPose* pose = pSkeletonPose;
    if (!pose)
        return;
    pose->Load();
    if (!IsUsable())
        return;
    // Bit 1 selects the matrices not yet published; otherwise links follow the same pair as the
    // bone palettes.
    const TMatrix* source = (callFlags & 1) ? pose->workingSkeleton : pose->publishedSkeleton;
    for (int i = 0; i < linkCount; ++i)
    {
        const TSkeletonLink& link = links[i];
        TNode* node = link.pNode;
        if (!node || link.joint < 0 || link.joint >= pose->jointCount)
            continue;
        TMatrix m = source[link.joint];
        // By default the joint matrix becomes the node's local matrix as it stands, which fits a
        // node hanging directly under the skeleton's node. With this flag it goes through world
        // space and back by the inverse of the node's real parent, so the node may hang elsewhere.
        if (flags & kSkeletonWorldLinks)
        {
            m = Product(m, NodeWorld(pNode));
            if (node->GetParent())
                m = TimesInverse(m, node->GetParent()->GetWorldMatrix());
        }
        // An unchanged matrix saves the world update of the node.
        if (m == node->GetLocalMatrix())
            continue;
        // The local matrix is written directly, so UpdateWorldMatrix has to follow or the node
        // would keep its old world matrix.
        node->local = m;
        node->UpdateWorldMatrix(sSkeletonReason);
    }
}

// Reduces the function to one operation that copies slot 0 into register 0. The other slots keep
// their animations, which Evaluate goes on loading. With a null animation no key is found and the
// joints take their rest matrices.
void TSkeleton::SetAnimation(TAnimation* animation)
{
    function.count = 1;
    function.operation[0] = {kAnimationAssign, 0, 0, kAnimationSourceNone, 0.0f};
    function.aAnimation[0] = animation;
}

// The destination is a character counted from the space: ' ' is register 0 and '!' is register 1.
// A refused call is logged and leaves the function as it was. The slot's animation is not set
// here.
void TSkeleton::AddAnimationOp(char destination, int slot)
{
    if (function.count < 0 || function.count >= kAnimationMaxOperations || slot < 0 ||
        slot >= kAnimationMaxOperations || destination < ' ' || destination >= ' ' + kAnimationRegisters)
    {
        LogError("TSkeleton::AddAnimationOp", "operation (register %d, slot %d) refused with %d operations",
                 destination - ' ', slot, function.count);
        return;
    }
    function.operation[function.count++] = {kAnimationAssign, uint8_t(destination - ' '), uint8_t(slot),
                                            kAnimationSourceNone, 0.0f};
}

// ---------------------------------------------------------------------------
// Bone palette

bool __ComputeBonePalette(TSkeleton* skeleton, TSkeletonMeshData* binding, const TMatrix& meshWorld,
                          TMatrix palette[kSkeletonPaletteSize])
{
    if (!skeleton || !binding || !skeleton->pSkeletonPose)
        return false;
    skeleton->pSkeletonPose->Load();
    if (!skeleton->IsUsable() || binding->boneCount < 0 || binding->boneCount > kSkeletonPaletteSize)
        return false;
    const TSkeletonPose* pose = skeleton->pSkeletonPose;
    const TSkeletonJoint* joints = skeleton->pSkeletonData->joints;
    // Joints are checked before anything is written, so a false result leaves the palette and
    // pLastSkeleton as they were. After success, entries from boneCount on still hold earlier
    // values.
    for (int i = 0; i < binding->boneCount; ++i)
        if (binding->boneJoint[i] >= pose->jointCount)
            return false;
    binding->pLastSkeleton = skeleton;
    if (!(skeleton->flags & kSkeletonMeshSpace))
    {
        for (int i = 0; i < binding->boneCount; ++i)
        {
            const int j = binding->boneJoint[i];
            // The inverse bind matrix takes a vertex from the bind pose into the joint's space,
            // and the joint's matrix then carries it into skeleton space.
            palette[i].SetProduct(joints[j].inverseBind, pose->publishedSkeleton[j]);
        }
        return true;
    }
    // t leads from mesh space to skeleton space. Going through t, the joint and back by its
    // inverse leaves the vertices in mesh space. If mesh and node have the same world matrix, t is
    // the identity and the result equals the shorter form above.
    const TMatrix t = TimesInverse(meshWorld, NodeWorld(skeleton->pNode));
    TMatrix inverseT;
    inverseT.SetInverse(t);
    for (int i = 0; i < binding->boneCount; ++i)
    {
        const int j = binding->boneJoint[i];
        palette[i] = Product(Product(Product(t, joints[j].inverseBind), pose->publishedSkeleton[j]), inverseT);
    }
    return true;
}

// The bone palette of the mesh being drawn, sent as all 60 matrices. A draw of anything other than a
// skinned mesh (no mesh, no binding or no skeleton) sends the palette as the last skinned draw left it.
class TAnimationSkeleton : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject* object, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // The type name is compared before the cast, because other kinds of render objects pass
        // through this plugin too.
        TMesh* mesh = object && object->typeName == sMeshTypeName ? static_cast<TMesh*>(object) : nullptr;
        TSkeletonMeshData* binding = mesh && mesh->pMeshData ? mesh->pMeshData->pSkeletonMeshData : nullptr;
        if (binding && mesh->pSkeleton)
            __ComputeBonePalette(mesh->pSkeleton, binding, NodeWorld(mesh->pNode), gBonePalette);
        parameter->SetMatrixArray(kSkeletonPaletteSize, gBonePalette);
    }
};
ONDA_SHADER_PLUGIN(TAnimationSkeleton);

// ---------------------------------------------------------------------------
// Bounding box of a mesh carried by a joint

const TBoundingBox* __MeshSkeletonBox(TMesh* mesh)
{
    // One box for each form; each call overwrites the box of its form.
    static TBoundingBox sCarried, sExtended;
    // The caller provides a mesh with mesh data and a skeleton; neither pointer is tested here.
    const TBoundingBox& own = mesh->pMeshData->box;
    TSkeleton* skeleton = mesh->pSkeleton;
    TSkeletonPose* pose = skeleton->pSkeletonPose;
    if (!pose)
        return &own;
    pose->Load();
    const int j = mesh->boundJointIndex;
    // A joint the pose does not have (or a pose not loaded yet) leaves the mesh data's own box.
    if (!skeleton->IsUsable() || j >= pose->jointCount)
        return &own;
    const TMatrix& joint = pose->publishedSkeleton[j];
    if (mesh->boundJointCount == 1)
    {
        const TMatrix& local = mesh->pNode ? mesh->pNode->GetLocalMatrix() : TMatrix::cIdentity;
        const TMatrix& inverseBind = skeleton->pSkeletonData->joints[j].inverseBind;
        // Carries the box along with its single joint: out by the mesh node's local matrix,
        // through the inverse bind and joint matrices, and back by the inverse of the local
        // matrix, so the result is in the mesh's own space.
        sCarried.Transform(own, TimesInverse(Product(Product(local, inverseBind), joint), local));
        return &sCarried;
    }
    // With a bound joint count other than 1 the box is not moved; it grows to take in the joint's
    // position.
    sExtended = own;
    sExtended.AddPoint(joint.GetTranslation());
    sExtended._Update();
    return &sExtended;
}

// ---------------------------------------------------------------------------
// TSkeletonManager

TSkeletonManager::TSkeletonManager()
{
    rateClass = 0;
    workerNumber = 1;
    updateFlags = 0;
    // A draw that sends the palette before the first skinned mesh gets identity matrices.
    for (TMatrix& m : gBonePalette)
        m = TMatrix::cIdentity;
    AddArray(data, &sSkeletonDataInfo);
    AddArray(meshData, &sSkeletonMeshDataInfo);
    AddArray(poses, &sSkeletonPoseInfo);
    AddArray(skeletons, &sSkeletonInfo);
    gManagerManager->AddManager("Skeleton", "Skeleton", &gSkeletonManager, this);
}

TSkeletonManager::~TSkeletonManager()
{
    // Clears the global pointer only while it still refers to this manager, so another one
    // registered since is not dropped.
    if (gSkeletonManager == this)
        gSkeletonManager = nullptr;
}

TSkeletonData* TSkeletonManager::CreateSkeletonData(TName dataName)
{
    TSkeletonData* d = data.Add();
    d->name = dataName;
    return d;
}

TSkeletonMeshData* TSkeletonManager::CreateSkeletonMeshData()
{
    TSkeletonMeshData* d = meshData.Add();
    // The record starts with null pointers and a bone count of 0; the caller fills in the mesh
    // data, the skeleton data and the bones.
    std::memset(static_cast<void*>(d), 0, sizeof(*d));
    return d;
}

TSkeletonPose* TSkeletonManager::CreatePose(TName poseName)
{
    TSkeletonPose* p = poses.Add();
    p->name = poseName;
    return p;
}

TSkeleton* TSkeletonManager::CreateSkeleton()
{
    return skeletons.Add();
}

int TSkeletonManager::SetArray(int classId, void* elements, int count)
{
    const char* const method = "TSkeletonManager::SetArray";
    if (classId == kSkeletonPoseClassId)
        for (int i = 0; i < poses.GetCount() && (poses.ownedFrom < 0 || i < poses.ownedFrom); ++i)
        {
            TSkeletonPose* p = poses[i];
            // Run-time pointers inside stored records mean nothing after loading. They have to be
            // null before the pose loads, since OnResourceLoad begins by freeing block. Elements
            // from ownedFrom on are skipped and keep their blocks.
            p->block = p->publishedSkeleton = p->publishedLocal = p->workingSkeleton = p->workingLocal = nullptr;
        }
    if (classId == kSkeletonMeshDataClassId)
        for (int i = 0; i < meshData.GetCount() && (meshData.ownedFrom < 0 || i < meshData.ownedFrom); ++i)
            meshData[i]->pLastSkeleton = nullptr;
    if (classId == kSkeletonDataClassId)
        for (int i = 0; i < data.GetCount() && (data.ownedFrom < 0 || i < data.ownedFrom); ++i)
            if (!data[i]->CheckRecord())
                LogError(method, "'%s': invalid skeleton data (%d joints)", data[i]->name.GetString(),
                         data[i]->jointCount);
    if (classId == kSkeletonClassId)
        for (int i = 0; i < skeletons.GetCount() && (skeletons.ownedFrom < 0 || i < skeletons.ownedFrom); ++i)
        {
            const TSkeleton* s = skeletons[i];
            // An invalid skeleton is reported but stays in the array; IsUsable refuses it at each
            // evaluation.
            if (!s->function.Check() || s->linkCount < 0 || s->linkCount > kSkeletonMaxLinks)
                LogError(method, "skeleton %d: invalid record (%d operations, %d links)", i, s->function.count,
                         s->linkCount);
        }
    return 0;
}

// Evaluates the threaded skeletons in first..end-1 without loading anything. The results go into
// the skeletons' poses, so ranges that run at the same time must not contain skeletons sharing one
// pose.
void TSkeletonManager::__EvaluateRange(int first, int end)
{
    for (int i = first; i < end; ++i)
    {
        TSkeleton* s = skeletons[i];
        if (!(s->flags & kSkeletonManual) && (s->flags & kSkeletonThreaded) &&
            (s->IsShown() || (s->flags & kSkeletonAlways)))
            s->Evaluate(1);
    }
}

void TSkeletonManager::ThreadUpdateManager(float step)
{
    __EvaluateRange(0, skeletons.GetCount());
}

void TSkeletonManager::UpdateManager(float step)
{
    // Runs after the scheduler joined the workers: the working pairs they wrote are complete, and
    // publishing swaps them in before anyone reads them.
    for (int i = 0; i < skeletons.GetCount(); ++i)
        if (!(skeletons[i]->flags & kSkeletonManual))
            skeletons[i]->Update(1);
}
