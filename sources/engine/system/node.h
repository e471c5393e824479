#pragma once
// Scene nodes: a tree of TNodes with local and world matrices, two visibility bits and up
// to seven attached node objects. Nodes, their child links and their user data are cluster
// records (classes 18, 17 and 19), so whole trees come from cluster data.

#include <cstddef>
#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"

class TNode;

enum : int
{
    kClassNodeObject = 16,
    kClassNodeLink = 17,
    kClassNode = 18,
    kClassUserData = 19,
};

// Node flags.
enum : uint32_t
{
    kNodeVisible = 0x01,           // own visibility
    kNodeVisibleInherited = 0x02,  // visibility inherited from the parent
    kNodeDeferredUpdate = 0x04,    // objects are told of matrix changes by the node manager's update
};

// Update reasons (constant, so that they hold their values in every static initialiser; their
// texts are registered with the name manager by node.cpp).
inline constexpr TName gNodeForceUpdate = TName::FromText("NodeForceUpdate");
inline constexpr TName gIgnoreNodeObjectUpdate = TName::FromText("IgnoreNodeObjectUpdate");

// Base of everything attached to a node (cluster class 16).
class TNodeObject
{
public:
    TNodeObject();
    virtual ~TNodeObject();
    // The attached node's world matrix, or the identity when unattached.
    virtual const TMatrix& GetWorldMatrix();
    // The effective visibility of the node changed.
    virtual void OnVisibilityChanged(int visible);
    // The node's world matrix changed; reason is the update's name (empty for deferred updates).
    virtual void OnNodeUpdate(TName reason);

    TNode* GetNode() const { return pNode; }
    // The node's name, or the empty name when unattached.
    TName GetName() const;
    TName GetClassName() const { return className; }

    TNode* pNode;
    TName className;
};
static_assert(sizeof(TNodeObject) == 12);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TNodeObject, pNode) == 4);
static_assert(offsetof(TNodeObject, className) == 8);
#pragma GCC diagnostic pop

// One reference to a child node (cluster class 17).
struct TNodeLink
{
    TNode* pNode;
};
static_assert(sizeof(TNodeLink) == 4);

// Sixteen bytes of game data attached to a node (cluster class 19).
struct TUserData
{
    uint32_t word[4];
};
static_assert(sizeof(TUserData) == 16);

class TNode
{
public:
    enum { kMaxObjects = 7 };

    TNode();
    ~TNode();
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    void AddObject(TNodeObject* object);
    void DeleteObject(TNodeObject* object);
    TNodeObject* FindObject(TName className) const;
    int GetObjectCount() const { return objectCount; }
    TNodeObject* GetObject(int index) const { return aObject[index]; }

    void AttachChild(TNode* child, int keepLocal);
    void ReplaceChild(TNode* child);
    // Leaves the parent's child list (the world matrix stays).
    void DetachFromParent();
    int GetChildCount() const { return children.count; }
    TNode* GetChild(int index) const { return children.data[index].pNode; }

    void SetLocalMatrix(const TMatrix& matrix, TName reason);
    void SetWorldMatrix(const TMatrix& matrix, TName reason);
    void UpdateWorldMatrix(TName reason);
    const TMatrix& GetLocalMatrix() const { return local; }
    const TMatrix& GetWorldMatrix() const { return world; }

    void SetVisible(int visible, int inherited);
    bool IsVisible() const { return (flags & (kNodeVisible | kNodeVisibleInherited)) == (kNodeVisible | kNodeVisibleInherited); }
    void SetVelocity(float x, float y, float z, float w);
    const TVector& GetVelocity() const { return velocity; }

    TNode* GetParent() const { return pParent; }
    void* GetUserData() const { return hasUserData ? userData.data : nullptr; }
    bool HasAncestor(const TNode* other) const;
    TNode* FindChild(TName childName);
    // "root/.../parent/node", in a rotating text buffer.
    const char* GetPath() const;
    TName GetName() const { return name; }
    void SetName(TName newName) { name = newName; }

    // Record fields (224 bytes; the same layout in cluster data).
    TName name;
    uint32_t flags;
    TNode* pParent;
    DArray<TNodeLink, 0> children;
    int32_t objectCount;
    TNodeObject* aObject[kMaxObjects];
    TMatrix local;
    TMatrix world;
    TVector velocity;
    TNode* nextDeferred;  // next node in the node manager's deferred object-update list
    uint32_t reserved;
    uint32_t hasUserData;
    DArray<TUserData, 0> userData;

private:
    bool _RefuseAsChild(const TNode* child, const char* method) const;
    void _RemoveChild(TNode* child);
    void _Notify(TName reason);
};
static_assert(sizeof(TNode) == 224);
static_assert(offsetof(TNode, flags) == 4);
static_assert(offsetof(TNode, pParent) == 8);
static_assert(offsetof(TNode, children) == 12);
static_assert(offsetof(TNode, objectCount) == 24);
static_assert(offsetof(TNode, aObject) == 28);
static_assert(offsetof(TNode, local) == 56);
static_assert(offsetof(TNode, world) == 120);
static_assert(offsetof(TNode, velocity) == 184);
static_assert(offsetof(TNode, nextDeferred) == 200);
static_assert(offsetof(TNode, hasUserData) == 208);
static_assert(offsetof(TNode, userData) == 212);

// Owner of the node array (manager "Node").
class TNodeManager : public TManager, public TClusterMethods, public TStateMethods, public TResourceMethods
{
public:
    TNodeManager();
    ~TNodeManager() override;

    TNode* FindNode(TName nodeName);
    // A new node of the manager's own (freed by the manager), named.
    TNode* CreateNode(TName nodeName);
    int GetNodeCount() const { return nodes.GetCount(); }
    TNode* GetNode(int index) const { return nodes[index]; }

    // Deferred object updates.
    void _AddDeferred(TNode* node);
    // A node that goes away leaves the list.
    void _RemoveDeferred(TNode* node);
    void _ForgetDeferred();
    TNode* GetDeferredHead() const { return deferredHead; }

    // TClusterManager
    int SetArray(int classId, void* elements, int count) override;
    // TManager
    int InitializeManager() override;
    void FinalizeManager() override;
    void BeginManager() override;
    void EndManager() override;
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TStateMethods: pass 0 forgets the deferred list; pass 4 of a load runs the update.
    int OnStateSave(int pass, TStream* stream) override { return _OnStatePass(0, pass); }
    int OnStateLoad(int pass, TStream* stream) override { return _OnStatePass(1, pass); }
    int _OnStatePass(int load, int pass);
    // TResourceMethods: every notification keeps its empty base operation.

    MArray<TNode, 1, 1024> nodes;
    TNode* firstNode;
    TNode* deferredHead;
    TNode* deferredTail;
};

extern TNodeManager* gNodeManager;
