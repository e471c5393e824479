// Test world of the cluster tests: a fresh root cluster with a few small classes, their managers,
// and a builder of cluster data images written byte by byte (also the cluster fuzz target's world, which
// links no test framework).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/memory.h"
#include "clusterimage.h"

// Class ids of the test world.
enum : int
{
    kNodeId = 5,    // static array, 24-byte records, one prototype word
    kLinkId = 6,    // dynamic array, 12-byte records, no prototype
    kHolderId = 7,  // dynamic array, 28-byte records with two embedded "__vfptr" objects
    kParamId = 8,   // metadata and prototype only (the embedded objects of holders)
    kOrphanId = 9,  // registered, no array declared
    kSectionManagerId = 7,
};

struct TTestLink;

struct TTestNode
{
    uint32_t vtable;
    TTestNode* pParent;
    TTestLink* pLinks;
    void* pAny;
    int32_t value;
    int32_t linkCount;
};
static_assert(sizeof(TTestNode) == 24);
static_assert(offsetof(TTestNode, pParent) == 4 && offsetof(TTestNode, pLinks) == 8 && offsetof(TTestNode, pAny) == 12);

struct TTestLink
{
    TTestNode* pNode;
    void* pAny;
    int32_t data;
};
static_assert(sizeof(TTestLink) == 12);

struct TTestParam
{
    uint32_t vtable;
    int32_t value;
};

struct TTestHolder
{
    int32_t id;
    TTestParam param[2];
    TTestNode* pNodes[2];
};
static_assert(sizeof(TTestHolder) == 28);
static_assert(offsetof(TTestHolder, param) == 4 && offsetof(TTestHolder, pNodes) == 20);

constexpr uint32_t kNodeVtable = 0xA1A1A1A1u;
constexpr uint32_t kParamVtable = 0xB2B2B2B2u;

class TTestNodeManager : public TClusterManager
{
public:
    TTestNodeManager(TClassInfo* node, TClassInfo* link, TClassInfo* holder)
    {
        AddArray(nodes, node);
        AddDynArray(link);
        AddDynArray(holder);
    }
    int SetArray(int classId, void* elements, int count) override
    {
        ++setArrayCalls;
        return 0;
    }
    MArray<TTestNode, 1, 16> nodes;
    int setArrayCalls = 0;
};

// Two raw sections under cluster id 7.
class TTestSectionManager : public TClusterManager
{
public:
    TTestSectionManager() { SetClusterId(kSectionManagerId); }
    int GetSectionCount() override { return 2; }
    int GetSectionsSize() override { return int(section[0].size() + section[1].size()); }
    int GetSection(int index, void** data, int* size) override
    {
        if (index < 0 || index > 1)
            return 1;
        *data = section[index].data();
        *size = int(section[index].size());
        return 0;
    }
    int SetSection(int index, void* data, int size) override
    {
        if (index < 0 || index > 1)
            return 1;
        section[index].assign(static_cast<char*>(data), static_cast<char*>(data) + size);
        return 0;
    }
    std::vector<char> section[2];
};

class TTestListener : public TClusterMethods
{
public:
    void OnClusterClear() override { ++clears; }
    void OnClusterLoad() override { ++loads; }
    int clears = 0;
    int loads = 0;
};

// Everything registered with the cluster that is current at construction.
struct TTestWorld
{
    TTestNode nodePrototype{kNodeVtable, nullptr, nullptr, nullptr, 0, 0};
    TTestParam paramPrototype{kParamVtable, 0};
    TClassInfo nodeInfo{"TTestNode", kNodeId, 24, &nodePrototype, 1};
    TClassInfo linkInfo{"TTestLink", kLinkId, 12, nullptr, 0};
    TClassInfo holderInfo{"TTestHolder", kHolderId, 28, nullptr, 0};
    TClassInfo paramInfo{"TTestParam", kParamId, 8, &paramPrototype, 1};
    TClassInfo orphanInfo{"TTestOrphan", kOrphanId, 8, nullptr, 0};
    TTestNodeManager* nodeManager = nullptr;
    TTestSectionManager* sectionManager = nullptr;
    TTestListener listener;

    TTestWorld()
    {
        nodeInfo.AddMember(kClusterMemberReference, 4, kNodeId, 1, "pParent");
        nodeInfo.AddMember(kClusterMemberArray, 8, kLinkId, 1, "pLinks");
        nodeInfo.AddMember(kClusterMemberReference, 12, 0, 1, "pAny");
        linkInfo.AddMember(kClusterMemberReference, 0, kNodeId, 1, "pNode");
        linkInfo.AddMember(kClusterMemberReference, 4, 0, 1, "pAny");
        holderInfo.AddMember(kClusterMemberVfptr, 4, kParamId, 1, "__vfptr");
        holderInfo.AddMember(kClusterMemberVfptr, 12, kParamId, 1, "__vfptr");
        holderInfo.AddMember(kClusterMemberReference, 20, kNodeId, 2, "pNodes");
        nodeManager = New<TTestNodeManager>(&nodeInfo, &linkInfo, &holderInfo);
        sectionManager = New<TTestSectionManager>();
        gCluster->BuildTypeTable();
        gCluster->AddMethod(&listener);
    }
    ~TTestWorld()
    {
        gCluster->FreeArrays();
        Delete(nodeManager);
        Delete(sectionManager);
    }

    TTestNode* Node(int i) { return nodeManager->nodes[i]; }
    int NodeCount() { return nodeManager->nodes.GetCount(); }
    // The records of a dynamic class (null when empty) and their count.
    template <class T>
    T* Records(int classId, int* count = nullptr)
    {
        void* elements = nullptr;
        int n = 0;
        TClusterDynManager* dyn = static_cast<TClusterDynManager*>(gCluster->GetArrayManager(classId));
        dyn->GetArray(classId, &elements, &n);
        if (count)
            *count = n;
        return static_cast<T*>(elements);
    }
    TClusterManagerItem* Item(int classId)
    {
        for (int i = 0; i < gCluster->items.GetCount(); ++i)
            if (gCluster->items[i].info->classId == classId)
                return &gCluster->items[i];
        return nullptr;
    }
};

constexpr uint32_t kNull = 0xFFFFFFFFu;

// Two nodes, three links, one holder; one section group (id 7: "abcd" and an empty section);
// user ids 0x10 -> node 1 and 0x20 -> link 2. Nodes at 44, links at 92, holder at 128 (its
// "__vfptr" words at 132 and 140), section group at 156, user ids at 172; 192 bytes.
inline ByteImage SampleImage()
{
    ByteImage image;
    image.Header(0, 3, 1);
    image.U32(2).U32(kNodeId).U32(3).U32(kLinkId).U32(1).U32(kHolderId);
    // node 0: no parent, links from link 0, any -> link 2 ((6 << 24) | 24 / 4)
    image.U32(0).U32(kNull).U32(0).U32(0x06000006).U32(100).U32(3);
    // node 1: parent node 0, no links, any -> node 0
    image.U32(0).U32(0).U32(kNull).U32(0x05000000).U32(200).U32(0);
    // link 0 -> node 1; link 1 -> node 0, any -> node 1; link 2: no node, any -> holder 0
    image.U32(24).U32(kNull).U32(7);
    image.U32(0).U32(0x05000006).U32(8);
    image.U32(kNull).U32(0x07000000).U32(9);
    // holder: id, two embedded params ("__vfptr" words), nodes 1 and none
    image.U32(0x77).U32(0xFFFFFFFE).U32(1).U32(0xFFFFFFFE).U32(2).U32(24).U32(kNull);
    // section group
    image.U32(kSectionManagerId).U32(4).Bytes("abcd", 4).U32(0);
    // user ids
    image.U32(2).U32(0x10).U32((kNodeId << 16) | 1).U32(0x20).U32((kLinkId << 16) | 2);
    image.FixPayload();
    return image;
}
