// State saves of node trees with bodies and joints, the prop proxy that keeps one per prop, and
// the teleport of a node tree.
#include <cstring>

#include "ageia/dynamics.h"
#include "core/system/log.h"

namespace {

const TName sBodyClass("TDynamicsBody");
const TName sJointClass("TDynamicsJoint");

TDynamicsBody* BodyOn(const TNode* n)
{
    // The cast relies on the lookup by class name returning an object of that class; a node
    // without one gives null.
    return n ? static_cast<TDynamicsBody*>(n->FindObject(sBodyClass)) : nullptr;
}

TDynamicsJoint* JointOn(const TNode* n)
{
    return n ? static_cast<TDynamicsJoint*>(n->FindObject(sJointClass)) : nullptr;
}

// Depth-first collection of a tree's bodies and joints.
struct TCollection
{
    // The capacities must not exceed the 64 entries of the arrays. State saves pass 16 and 16, so
    // that bodies and joints together fit 32 mask bits.
    int bodyCapacity, jointCapacity;
    TDynamicsBody* bodies[64];
    TDynamicsJoint* joints[64];
    int bodyCount = 0, jointCount = 0;

    TCollection(int b, int j) : bodyCapacity(b), jointCapacity(j) {}
    bool HasBody(const TDynamicsBody* b) const
    {
        for (int i = 0; i < bodyCount; ++i)
            if (bodies[i] == b)
                return true;
        return false;
    }
    bool HasJoint(const TDynamicsJoint* j) const
    {
        for (int i = 0; i < jointCount; ++i)
            if (joints[i] == j)
                return true;
        return false;
    }
    // Visits a node before its children, so an ancestor's object comes ahead of those below it.
    // Objects beyond the capacity are left out, while the walk goes on. With unique set, an object
    // met twice is kept once; with follow set, the walk also enters the trees of bodies reached
    // through joints.
    void Walk(TNode* n, bool unique, bool follow)
    {
        if (!n)
            return;
        TDynamicsBody* b = BodyOn(n);
        if (b && bodyCount < bodyCapacity && !(unique && HasBody(b)))
            bodies[bodyCount++] = b;
        TDynamicsJoint* j = JointOn(n);
        if (j)
        {
            if (follow)
            {
                if (!HasJoint(j) && jointCount < jointCapacity)
                {
                    // Stored before the walk follows it, which ends cycles. If joint J links
                    // bodies A and B, walking from A's tree enters B's; meeting J again there
                    // finds it already listed and goes no further through it.
                    joints[jointCount++] = j;
                    for (TDynamicsBody* other : {j->pBodyA, j->pBodyB})
                        if (other && !HasBody(other) && other->pNode)
                            Walk(other->pNode->GetParent(), true, true);
                }
            }
            else if (jointCount < jointCapacity && !(unique && HasJoint(j)))
            {
                joints[jointCount++] = j;
            }
        }
        for (int i = 0; i < n->GetChildCount(); ++i)
            Walk(n->GetChild(i), unique, follow);
    }
};

void WriteLocal(TNode* n, const TMatrix& local)
{
    // The local matrix is stored directly, so the world matrix has to be brought up to date in the
    // next step.
    n->local = local;
    n->UpdateWorldMatrix(TName());
}

// The world placement written through the parent's current world matrix.
void PlaceWorld(TNode* n, const TMatrix& world)
{
    TMatrix local;
    // With the parent at x = 5 and a wanted world x of 8, unrotated, the local x becomes 3. A
    // parent that moves afterwards carries the node with it, so parents need placing first.
    if (n->GetParent())
        local.SetProductInverse(world, n->GetParent()->GetWorldMatrix());
    else
        local = world;
    WriteLocal(n, local);
}

// Compares exactly, with no tolerance, and leaves out the fourth column. Restore uses it to skip
// nodes that have not moved.
bool SameAffine(const TMatrix& a, const TMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

void StopBody(TDynamicsBody* b)
{
    const TVector zero(0, 0, 0, 0);
    b->SetAngularVelocity(zero);
    b->SetLinearVelocity(zero);
    b->SetAngularMomentum(zero);
    b->SetLinearMomentum(zero);
}

}  // namespace

// A linear search; -1 stands for a node that is not stored, and __NodeAtStorageIndex turns -1 back
// into null.
int __NodeStorageIndex(const TNode* node)
{
    if (!gNodeManager || !node)
        return -1;
    const auto& nodes = gNodeManager->nodes;
    for (int i = 0; i < nodes.GetCount(); ++i)
        if (nodes[i] == node)
            return i;
    return -1;
}

TNode* __NodeAtStorageIndex(int index)
{
    if (!gNodeManager || index < 0 || index >= gNodeManager->nodes.GetCount())
        return nullptr;
    return gNodeManager->nodes[index];
}

// ---------------------------------------------------------------------------
// TDynamicsStateSave

TDynamicsStateSave::TDynamicsStateSave()
{
    // Clears padding as well as fields. The saved flag is off afterwards, so Restore does nothing
    // until it is set.
    memset(this, 0, sizeof(*this));
}

// Records the layout: bodies take the first entries and joints follow, with one mask bit for each
// entry. Two bodies and three joints give a count of 5 and a bodyMask of binary 11. Visibility and
// rest bits stay zero until Save.
void TDynamicsStateSave::Initialize(TNode* root, uint32_t newFlags)
{
    flags = newFlags;
    bodyMask = visibleMask = restMask = 0;
    TCollection c(16, 16);
    c.Walk(root, false, false);
    count = c.bodyCount + c.jointCount;
    int rootIndex = __NodeStorageIndex(root);
    for (int i = 0; i < count; ++i)
    {
        TNode* n = i < c.bodyCount ? c.bodies[i]->pNode : c.joints[i - c.bodyCount]->pNode;
        if (i < c.bodyCount)
            bodyMask |= 1u << i;
        // Stored relative to the root, so the state can be applied to another copy whose nodes lie
        // at the same offsets. With the root at 100 and a node at 103 the entry is 3; for a copy
        // rooted at 240 it means node 243.
        nodeIndex[i] = __NodeStorageIndex(n) - rootIndex;
        matrix[i] = n->GetLocalMatrix();
    }
}

int TDynamicsStateSave::Save(TNode* root, int newFlags)
{
    // -1 keeps the present flags; another value replaces them. The saved and restored bits are
    // then set for this save whatever was passed.
    if (newFlags != -1)
        flags = uint32_t(newFlags);
    flags = (flags & ~kStateRestored) | kStateSaved;
    visibleMask = restMask = 0;
    int rootIndex = __NodeStorageIndex(root);
    for (int i = 0; i < count; ++i)
    {
        uint32_t bit = 1u << i;
        TNode* n = __NodeAtStorageIndex(rootIndex + nodeIndex[i]);
        if (!n)
            continue;
        // Matrices are kept in world or local space by this flag, so the options given to Restore
        // must agree with it.
        matrix[i] = (flags & kStateWorld) ? n->GetWorldMatrix() : n->GetLocalMatrix();
        if (n->IsVisible())
            visibleMask |= bit;
        if (bodyMask & bit)
        {
            // For a body the rest bit means asleep. A body still awake is not just recorded: its
            // velocities are set to zero here.
            if (TDynamicsBody* b = BodyOn(n))
            {
                if (b->IsSleeping())
                    restMask |= bit;
                else
                {
                    b->SetAngularVelocity(TVector(0, 0, 0, 0));
                    b->SetLinearVelocity(TVector(0, 0, 0, 0));
                }
            }
        }
        else if (TDynamicsJoint* j = JointOn(n))
        {
            // For a joint the same bit means broken, so restMask must be read together with
            // bodyMask.
            if (j->IsBroken())
                restMask |= bit;
        }
    }
    return count;
}

void TDynamicsStateSave::Restore(TNode* root, int newFlags)
{
    if (!(flags & kStateSaved))
        return;
    flags |= kStateRestored;
    // The options passed in apply to this call alone; the stored flags change just by the restored
    // bit.
    const uint32_t options = newFlags == -1 ? flags : uint32_t(newFlags);
    int rootIndex = __NodeStorageIndex(root);
    TNode* nodes[32] = {};
    for (int i = 0; i < count && i < 32; ++i)
        nodes[i] = __NodeAtStorageIndex(rootIndex + nodeIndex[i]);
    // Everything is hidden before anything moves. Hiding a joint's node releases its layer joint,
    // so none is live between bodies that are partly moved.
    for (int i = 0; i < count; ++i)
        if (nodes[i])
            nodes[i]->SetVisible(0, 0);
    for (int i = 0; i < count; ++i)
    {
        TNode* n = nodes[i];
        if (!n)
            continue;
        if (options & kStateWorld)
            PlaceWorld(n, matrix[i]);
        else if (!SameAffine(matrix[i], n->GetLocalMatrix()))
            WriteLocal(n, matrix[i]);
    }
    // Without kStateShownOnly each entry counts as shown, even one that was hidden when saved.
    auto shown = [&](int i) { return (visibleMask & (1u << i)) || !(options & kStateShownOnly); };
    // Bodies come before joints, because a joint's __Create gives up when a body it names has no
    // actor.
    for (int i = 0; i < count; ++i)
        if (nodes[i] && (bodyMask & (1u << i)) && shown(i))
            nodes[i]->SetVisible(1, 0);
    for (int i = 0; i < count; ++i)
    {
        uint32_t bit = 1u << i;
        if (!nodes[i] || (bodyMask & bit) || !shown(i))
            continue;
        // Showing a broken joint would let __Create build it whole again and clear its broken
        // mark, so with this option its node stays hidden.
        if ((options & kStateKeepBrokenHidden) && (restMask & bit))
            continue;
        nodes[i]->SetVisible(1, 0);
    }
    if (!(options & kStateRest))
        return;
    for (int i = 0; i < count; ++i)
    {
        // Puts to sleep the bodies that slept when saved, or each body in the state with
        // kStateRestAll. Their motion is cleared first.
        uint32_t bit = 1u << i;
        if (!nodes[i] || !(bodyMask & bit) || !((restMask & bit) || (options & kStateRestAll)))
            continue;
        if (TDynamicsBody* b = BodyOn(nodes[i]))
        {
            StopBody(b);
            b->PutToSleep(2);
        }
    }
}

int TDynamicsStateSave::Read(const void* data, int size, TNode* root)
{
    auto refuse = [](const char* field) {
        LogError("TDynamicsStateSave::Read", "load context read error (%s)", field);
        return 1;
    };
    if (!data || size != int(sizeof(TDynamicsStateSave)))
        return refuse("TDynamicsStateSave");
    // The data is checked in a local copy and assigned at the very end, so a refused load leaves
    // this object as it was. The result is 1 for refused and 0 for loaded.
    TDynamicsStateSave s;
    memcpy(&s, data, sizeof(s));
    if (s.count < 0 || s.count > 32)
        return refuse("count");
    // One bit for each entry in use: a count of 5 gives 31, and a mask with bit 5 set is refused.
    // A count of 32 needs its own case, because shifting a 32-bit value by 32 is undefined.
    const uint32_t inCount = s.count == 32 ? ~0u : (1u << s.count) - 1;
    if (s.bodyMask & ~inCount)
        return refuse("bodyMask");
    if (s.visibleMask & ~inCount)
        return refuse("visibleMask");
    if (s.restMask & ~inCount)
        return refuse("restMask");
    int rootIndex = __NodeStorageIndex(root);
    if (rootIndex < 0 && s.count > 0)
        return refuse("nodeIndex");
    for (int i = 0; i < s.count; ++i)
    {
        // Added in 64 bits, so a large stored offset cannot overflow before the range check.
        int64_t index = int64_t(rootIndex) + s.nodeIndex[i];
        TNode* n = index >= 0 && index <= 0x7fffffff ? __NodeAtStorageIndex(int(index)) : nullptr;
        // Each entry must lead to the root or a node below it; otherwise a later Restore would
        // move nodes of some other tree.
        if (!n || (n != root && !n->HasAncestor(root)))
            return refuse("nodeIndex");
    }
    *this = s;
    return 0;
}

// ---------------------------------------------------------------------------
// TDynamicsPropProxy

TDynamicsPropProxy::TDynamicsPropProxy() : state() {}

TDynamicsPropProxy::~TDynamicsPropProxy() {}

namespace {

// The root of the copy the proxy's prop holds, or null.
TNode* HeldRoot(const TProp* prop)
{
    return prop && prop->pPropData ? prop->pPropData->pNode : nullptr;
}

}  // namespace

void TDynamicsPropProxy::GetWorldMatrix(TMatrix& out)
{
    // The result is the placement of entry 0: the first body, or the first joint if the tree has
    // no bodies. Without a held copy or any entry it stays the identity.
    out = TMatrix::cIdentity;
    TNode* root = HeldRoot(pProp);
    if (root && state.count > 0)
        if (TNode* n = __NodeAtStorageIndex(__NodeStorageIndex(root) + state.nodeIndex[0]))
            out = n->GetWorldMatrix();
}

void TDynamicsPropProxy::Instantiate()
{
    TProp* prop = pProp;
    if (!prop)
        return;
    // A copy is taken unless the imposter holds the prop (a forced imposter still wants one); when
    // none can be had and the prop is not within imposter distance, it waits for the update.
    if (!prop->pPropData && (!prop->_TestImposterDistance(0) || (prop->flags & kPropImposterForced)))
        if (prop->_Instantiate() && !prop->_TestImposterDistance(1))
            prop->_QueueUpdate();
    // Ties the state to the layout of the copy now held. This also replaces the flags and clears
    // the masks of the previous state.
    if (TNode* root = HeldRoot(prop))
        state.Initialize(root, 0xF0);
    prop->Deactivate(0);
}

void TDynamicsPropProxy::BeforeShow(TPropData* copy) {}

void TDynamicsPropProxy::AfterShow(TPropData* copy)
{
    // Puts the state taken by AfterRelease onto the copy now shown. It may be a different copy,
    // since entries are found relative to its root.
    if (copy && copy->pNode)
        state.Restore(copy->pNode, int(state.flags));
}

void TDynamicsPropProxy::AfterRelease(TPropData* copy)
{
    // Save reads matrices and visibility from the copy's nodes, so they must still be in storage
    // at this point.
    if (copy && copy->pNode)
        state.Save(copy->pNode, int(state.flags));
}

void TDynamicsPropProxy::Update(float dt) {}

// ---------------------------------------------------------------------------
// Teleport

void TDynamicsManager::TransformNode(TNode* root, const TMatrix& from, const TMatrix& to, uint32_t flags)
{
    if (!root)
        return;
    TMatrix f = from, t = to, r = root->GetWorldMatrix();
    f.Orthonormalize(0);
    t.Orthonormalize(0);
    r.Orthonormalize(0);
    TMatrix target;
    // The root keeps its offset from the source frame in the destination frame. Without rotation,
    // from at x = 10, to at x = 100 and the root at x = 13 give a target of x = 103.
    target.SetProductInverse(r, f);
    target.MultiplyInPlace(t);

    // Unique: a followed joint may lead the walk back into the tree it came from.
    TCollection c(64, 64);
    c.Walk(root, true, (flags & 0x10) != 0);
    uint8_t bodyBits[64] = {}, jointBits[64] = {};
    // A node also covers itself, so the loops below leave out the object being tested when they
    // compare like with like.
    auto covers = [](const TNode* outer, const TNode* n) { return outer && n && (outer == n || n->HasAncestor(outer)); };
    for (int i = 0; i < c.bodyCount; ++i)
    {
        TDynamicsBody* b = c.bodies[i];
        // Bit 1 is dynamic, bit 2 visible, and bit 4 says that another collected object's node
        // covers this one. For joints bit 1 means broken. Visibility is noted now because the
        // joints are hidden further down.
        bodyBits[i] = (b->IsDynamic() ? 1 : 0) | (b->pNode && b->pNode->IsVisible() ? 2 : 0);
        for (int k = 0; k < c.bodyCount; ++k)
            if (c.bodies[k] != b && covers(c.bodies[k]->pNode, b->pNode))
                bodyBits[i] |= 4;
        for (int k = 0; k < c.jointCount; ++k)
            if (covers(c.joints[k]->pNode, b->pNode))
                bodyBits[i] |= 4;
    }
    for (int i = 0; i < c.jointCount; ++i)
    {
        TDynamicsJoint* j = c.joints[i];
        jointBits[i] = (j->IsBroken() ? 1 : 0) | (j->pNode && j->pNode->IsVisible() ? 2 : 0);
        for (int k = 0; k < c.bodyCount; ++k)
            if (covers(c.bodies[k]->pNode, j->pNode))
                jointBits[i] |= 4;
        for (int k = 0; k < c.jointCount; ++k)
            if (c.joints[k] != j && covers(c.joints[k]->pNode, j->pNode))
                jointBits[i] |= 4;
    }
    // Releases the live joints before any body moves, so none spans one body at its old place and
    // another at its new one.
    for (int i = 0; i < c.jointCount; ++i)
        if (c.joints[i]->pNode)
            c.joints[i]->pNode->SetVisible(0, 0);
    TMatrix delta;
    // The world-space step from the old root placement to the new one, applied alike to each
    // object placed: +90 in x for the numbers above. This inverse needs r orthonormalised, as done
    // at the top.
    delta.SetInverseOrthonormal(r);
    delta.MultiplyInPlace(target);
    auto place = [&](TNode* n) {
        if (!n)
            return;
        // Starts from the node's present world matrix, so placing a node twice would move it
        // twice.
        TMatrix w = n->GetWorldMatrix();
        w.Orthonormalize(0);
        w.MultiplyInPlace(delta);
        PlaceWorld(n, w);
    };
    // Covered objects are carried along by the node above them. Placing them too would add the
    // step again: a body taken from x = 15 to 105 by its parent would end at 195. The root itself
    // moves here just when it carries a collected object.
    for (int i = 0; i < c.jointCount; ++i)
        if (!(jointBits[i] & 4))
            place(c.joints[i]->pNode);
    for (int i = 0; i < c.bodyCount; ++i)
        if (!(bodyBits[i] & 4))
            place(c.bodies[i]->pNode);
    for (int i = 0; i < c.bodyCount; ++i)
    {
        // Both bits are needed: motion and sleep are changed for bodies that are dynamic and were
        // visible at the start.
        if ((bodyBits[i] & 3) != 3)
            continue;
        TDynamicsBody* b = c.bodies[i];
        if (flags & 0x1)
        {
            b->SetLinearVelocity(TVector(0, 0, 0, 0));
            b->SetAngularVelocity(TVector(0, 0, 0, 0));
        }
        if (flags & 0x2)
            b->PutToSleep(1);
        if (flags & 0x4)
            b->PutToSleep(2);
    }
    // Comes after the bodies are in place, so the joints are created again at the destination.
    // Joints that were hidden before stay hidden unless flag 0x8 asks for each to be shown.
    for (int i = 0; i < c.jointCount; ++i)
        if (c.joints[i]->pNode && ((jointBits[i] & 2) || (flags & 0x8)))
            c.joints[i]->pNode->SetVisible(1, 0);
}
