#include "engine/system/node.h"

#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/system/prototype.h"

namespace {

// The update reasons' texts, for the name manager.
const TName sNodeForceUpdateName("NodeForceUpdate");
const TName sIgnoreNodeObjectUpdateName("IgnoreNodeObjectUpdate");

// ---------------------------------------------------------------------------
// Cluster classes of nodes

// The TNodeObject prototype (a static object: its virtual-table word is copied into loaded
// records), then the class infos of the node classes.
TNodeObject sNodeObjectPrototype;
TClusterClass<TNodeObject, "TNodeObject"> sNodeObjectInfo(&sNodeObjectPrototype);
TClusterClass<TNodeLink, "TNodeLink"> sNodeLinkInfo(nullptr);
TClusterClass<TNode, "TNode"> sNodeInfo(nullptr);
TClusterClass<TUserData, "TUserData"> sUserDataInfo(nullptr);

struct TNodeClassMembers
{
    TNodeClassMembers()
    {
        sNodeObjectInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sNodeLinkInfo.AddMember(kClusterMemberReference, 0, kClassNode, 1, "pNode");
        sNodeInfo.AddMember(kClusterMemberReference, 28, 0, TNode::kMaxObjects, "aObject");
        sNodeInfo.AddMember(kClusterMemberReference, 8, kClassNode, 1, "pParent");
        sNodeInfo.AddMember(kClusterMemberArray, 20, kClassNodeLink, 1, "TNodeLink");
        sNodeInfo.AddMember(kClusterMemberArray, 220, kClassUserData, 1, "TUserData");
    }
} sNodeClassMembers;

void CheckRegistration(const char* method)
{
    if (gManagerManager && gManagerManager->IsLocked())
        __Abort(method, __FILE__, __LINE__, "manager system 'initialize' is locked");
}

// Equal in the first three columns of all four rows (the fourth column is not compared).
bool SameAffine(const TMatrix& a, const TMatrix& b)
{
    for (int i = 0; i < 4; ++i)
        if (a.m[i][0] != b.m[i][0] || a.m[i][1] != b.m[i][1] || a.m[i][2] != b.m[i][2])
            return false;
    return true;
}

}  // namespace

// The node manager (a static object, registered as "Node").
static TNodeManager sNodeManager;
TNodeManager* gNodeManager = &sNodeManager;

// ---------------------------------------------------------------------------
// TNodeObject

TNodeObject::TNodeObject() : pNode(nullptr), className() {}

TNodeObject::~TNodeObject() {}

const TMatrix& TNodeObject::GetWorldMatrix()
{
    return pNode ? pNode->world : TMatrix::cIdentity;
}

void TNodeObject::OnVisibilityChanged(int visible) {}

void TNodeObject::OnNodeUpdate(TName reason) {}

TName TNodeObject::GetName() const
{
    return pNode ? pNode->name : TName();
}

// ---------------------------------------------------------------------------
// TNode

TNode::TNode()
    : name(), flags(kNodeVisible | kNodeVisibleInherited | kNodeDeferredUpdate), pParent(nullptr), children(),
      objectCount(0), aObject{}, local(TMatrix::cIdentity), world(TMatrix::cIdentity), velocity(0, 0, 0, 0),
      nextDeferred(nullptr), reserved(0), hasUserData(0), userData()
{
}

TNode::~TNode()
{
    // A node destroyed while it waits for its deferred update must not stay in the list.
    if (gNodeManager)
        gNodeManager->_RemoveDeferred(this);
    userData.Clear();
    children.Clear();
}

void TNode::AddObject(TNodeObject* object)
{
    CheckRegistration("TNode::AddObject");
    // Checked before the object leaves its old node, so a refusal changes nothing. An object
    // attached here already leaves first and comes back as the last one.
    if (objectCount >= kMaxObjects && object->pNode != this)
        __Abort("TNode::AddObject", __FILE__, __LINE__, "count too big");
    if (object->pNode)
        object->pNode->DeleteObject(object);
    aObject[objectCount++] = object;
    object->pNode = this;
}

void TNode::DeleteObject(TNodeObject* object)
{
    CheckRegistration("TNode::DeleteObject");
    for (int i = 0; i < objectCount; ++i)
    {
        if (aObject[i] == object)
        {
            aObject[i] = aObject[--objectCount];
            aObject[objectCount] = nullptr;
            break;
        }
    }
    object->pNode = nullptr;
}

TNodeObject* TNode::FindObject(TName className) const
{
    for (int i = 0; i < objectCount; ++i)
        if (aObject[i]->className == className)
            return aObject[i];
    return nullptr;
}

void TNode::_RemoveChild(TNode* child)
{
    for (int i = 0; i < children.count; ++i)
    {
        if (children.data[i].pNode == child)
        {
            children.data[i] = children.data[children.count - 1];
            --children.count;
            return;
        }
    }
}

// A node cannot become a child of itself or of its own descendant: the tree would become a
// cycle that every update walks forever. Refused with a logged error.
bool TNode::_RefuseAsChild(const TNode* child, const char* method) const
{
    if (child != this && !HasAncestor(child))
        return false;
    LogError(method, "'%s' cannot be attached below itself", child->name.GetString());
    return true;
}

void TNode::AttachChild(TNode* child, int keepLocal)
{
    if (child->pParent == this || _RefuseAsChild(child, "TNode::AttachChild"))
        return;
    if (child->pParent)
        child->pParent->_RemoveChild(child);
    child->pParent = this;
    TNodeLink link = {child};
    children.Add(link);
    if (keepLocal)
    {
        child->SetLocalMatrix(child->local, gNodeForceUpdate);
    }
    else
    {
        TMatrix relative;
        relative.SetProductInverse(child->world, world);
        child->SetLocalMatrix(relative, gNodeForceUpdate);
    }
    child->SetVisible(IsVisible() ? 1 : 0, 1);
}

void TNode::DetachFromParent()
{
    if (!pParent)
        return;
    pParent->_RemoveChild(this);
    pParent = nullptr;
}

void TNode::ReplaceChild(TNode* child)
{
    if ((children.count > 0 && children.data[0].pNode == child) || _RefuseAsChild(child, "TNode::ReplaceChild"))
        return;
    if (child->pParent)
    {
        child->pParent->_RemoveChild(child);
        child->pParent = nullptr;
    }
    if (children.count > 0)
    {
        children.data[0].pNode->pParent = nullptr;
        children.data[0].pNode = child;
    }
    else
    {
        TNodeLink link = {child};
        children.Add(link);
    }
    child->pParent = this;
    child->UpdateWorldMatrix(gNodeForceUpdate);
    child->SetVisible(IsVisible() ? 1 : 0, 1);
    child->UpdateWorldMatrix(TName());
}

void TNode::SetLocalMatrix(const TMatrix& matrix, TName reason)
{
    if (reason != gNodeForceUpdate && SameAffine(matrix, local))
        return;
    local = matrix;
    UpdateWorldMatrix(reason);
}

void TNode::SetWorldMatrix(const TMatrix& matrix, TName reason)
{
    if (pParent)
        local.SetProductInverse(matrix, pParent->world);
    else
        local = matrix;
    UpdateWorldMatrix(reason);
}

void TNode::_Notify(TName reason)
{
    if (reason == gIgnoreNodeObjectUpdate)
        return;
    if (!(flags & kNodeDeferredUpdate))
    {
        for (int i = 0; i < objectCount; ++i)
            aObject[i]->OnNodeUpdate(reason);
    }
    else if (gNodeManager)
    {
        gNodeManager->_AddDeferred(this);
    }
}

void TNode::UpdateWorldMatrix(TName reason)
{
    if (pParent)
        world.SetProduct(local, pParent->world);
    else
        world = local;
    _Notify(reason);
    for (int i = 0; i < children.count; ++i)
        children.data[i].pNode->UpdateWorldMatrix(reason);
}

void TNode::SetVisible(int visible, int inherited)
{
    const uint32_t bit = inherited ? kNodeVisibleInherited : kNodeVisible;
    if (((flags & bit) != 0) == (visible != 0))
        return;
    const bool before = IsVisible();
    if (visible)
        flags |= bit;
    else
        flags &= ~bit;
    const bool after = IsVisible();
    if (before == after)
        return;
    for (int i = 0; i < objectCount; ++i)
        aObject[i]->OnVisibilityChanged(after ? 1 : 0);
    for (int i = 0; i < children.count; ++i)
        children.data[i].pNode->SetVisible(after ? 1 : 0, 1);
}

void TNode::SetVelocity(float x, float y, float z, float w)
{
    velocity = TVector(x, y, z, w);
    for (int i = 0; i < children.count; ++i)
        children.data[i].pNode->SetVelocity(x, y, z, w);
}

bool TNode::HasAncestor(const TNode* other) const
{
    for (const TNode* node = pParent; node; node = node->pParent)
        if (node == other)
            return true;
    return false;
}

TNode* TNode::FindChild(TName childName)
{
    if (name == childName)
        return this;
    for (int i = 0; i < children.count; ++i)
        if (TNode* found = children.data[i].pNode->FindChild(childName))
            return found;
    return nullptr;
}

const char* TNode::GetPath() const
{
    enum { kBuffers = 4, kSize = 2048 };
    static char buffers[kBuffers][kSize];
    static int next = 0;
    char* out = buffers[next];
    next = (next + 1) % kBuffers;

    // The names from this node up to the root, then written root first.
    const TNode* chain[256];
    int depth = 0;
    for (const TNode* node = this; node && depth < 256; node = node->pParent)
        chain[depth++] = node;
    int length = 0;
    out[0] = 0;
    for (int i = depth - 1; i >= 0; --i)
    {
        const char* text = chain[i]->name.GetString();
        if (!text)
            text = "";
        if (i != depth - 1 && length < kSize - 1)
            out[length++] = '/';
        for (; *text && length < kSize - 1; ++text)
            out[length++] = *text;
    }
    out[length] = 0;
    return out;
}

// ---------------------------------------------------------------------------
// TNodeManager

TNodeManager::TNodeManager() : nodes(), firstNode(nullptr), deferredHead(nullptr), deferredTail(nullptr)
{
    AddArray(nodes, &sNodeInfo);
    AddDynArray(&sNodeLinkInfo);
    AddDynArray(&sUserDataInfo);
    gManagerManager->AddManager("Node", "Node", &gNodeManager, this);
}

TNodeManager::~TNodeManager()
{
    nodes.DeleteAndFree();
    if (gNodeManager == this)
        gNodeManager = nullptr;
}

TNode* TNodeManager::FindNode(TName nodeName)
{
    for (int i = 0; i < nodes.GetCount(); ++i)
        if (nodes[i] && nodes[i]->name == nodeName)
            return nodes[i];
    return nullptr;
}

TNode* TNodeManager::CreateNode(TName nodeName)
{
    TNode* node = nodes.Add();
    node->name = nodeName;
    if (!firstNode)
        firstNode = nodes[0];
    return node;
}

void TNodeManager::_AddDeferred(TNode* node)
{
    if (node->nextDeferred || node == deferredTail)
        return;
    if (deferredTail)
        deferredTail->nextDeferred = node;
    else
        deferredHead = node;
    deferredTail = node;
}

void TNodeManager::_RemoveDeferred(TNode* node)
{
    if (!node->nextDeferred && node != deferredTail)
        return;
    TNode* previous = nullptr;
    for (TNode* n = deferredHead; n; previous = n, n = n->nextDeferred)
    {
        if (n != node)
            continue;
        if (previous)
            previous->nextDeferred = node->nextDeferred;
        else
            deferredHead = node->nextDeferred;
        if (deferredTail == node)
            deferredTail = previous;
        node->nextDeferred = nullptr;
        return;
    }
}

void TNodeManager::_ForgetDeferred()
{
    TNode* node = deferredHead;
    while (node)
    {
        TNode* next = node->nextDeferred;
        node->nextDeferred = nullptr;
        node = next;
    }
    deferredHead = deferredTail = nullptr;
}

int TNodeManager::SetArray(int classId, void* elements, int count)
{
    if (classId != kClassNode)
        return 1;
    firstNode = nodes.GetCount() > 0 ? nodes[0] : nullptr;
    // Loaded records were never constructed: their child and user-data arrays point into the
    // loaded link and user-data blocks, which they must never free or grow in place.
    for (int i = 0; i < nodes.GetCount(); ++i)
    {
        if (nodes.ownedFrom >= 0 && i >= nodes.ownedFrom)
            break;
        TNode* node = nodes[i];
        if (node->children.capacity != 0 || node->children.count != 0)
            node->children.capacity = -1;
        if (node->userData.capacity != 0 || node->userData.count != 0)
            node->userData.capacity = -1;
        node->nextDeferred = nullptr;
    }
    return 0;
}

int TNodeManager::InitializeManager()
{
    return 0;
}

void TNodeManager::FinalizeManager() {}

void TNodeManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
}

void TNodeManager::EndManager() {}

void TNodeManager::ThreadUpdateManager(float step) {}

void TNodeManager::UpdateManager(float step)
{
    // The nodes listed when the update starts, in list order. Each is unlinked before its objects
    // are told, so a node moved again by an object (its own or another node's) is listed anew
    // behind the last one and told in the next update: every node is told at most once per
    // update, and objects that move each other's nodes cannot keep the walk going forever.
    TNode* last = deferredTail;
    while (TNode* node = deferredHead)
    {
        deferredHead = node->nextDeferred;
        node->nextDeferred = nullptr;
        if (!deferredHead)
            deferredTail = nullptr;
        for (int i = 0; i < node->objectCount; ++i)
            node->aObject[i]->OnNodeUpdate(TName());
        if (node == last)
            break;
    }
}

void TNodeManager::OnClusterClear()
{
    // Told before the arrays are emptied: the listed nodes still exist and are unlinked, so that
    // nodes which outlive the clear can be listed again.
    firstNode = nullptr;
    _ForgetDeferred();
}

void TNodeManager::OnClusterLoad() {}

int TNodeManager::_OnStatePass(int load, int pass)
{
    if (pass == 0)
        _ForgetDeferred();
    if (load && pass == 4)
        UpdateManager(0.0f);
    return 0;
}
