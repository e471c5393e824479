// Writing cluster data: the stored form of every kind of reference, round trips through the
// loader, and state loads over separately allocated objects.

#include <cstring>

#include "cluster_fixture.h"
#include "core/stream/stream.h"

namespace
{
// Objects built at run time: two separately allocated nodes, three links and one holder in
// buffers of the test.
struct TRunTimeObjects
{
    TTestLink links[3] = {};
    TTestHolder holder = {};
    TTestNode* n0 = nullptr;
    TTestNode* n1 = nullptr;

    explicit TRunTimeObjects(TTestWorld* world)
    {
        n0 = world->nodeManager->nodes.Add();
        n1 = world->nodeManager->nodes.Add();
        world->Item(kLinkId)->SetArray(links, 3);
        world->Item(kHolderId)->SetArray(&holder, 1);

        n0->vtable = 0x42;
        n0->pParent = reinterpret_cast<TTestNode*>(uintptr_t(0xCDCDCDCDu));
        n0->pLinks = &links[2];
        n0->pAny = &links[2];
        n0->value = 100;
        n1->pParent = n0;
        n1->pLinks = nullptr;
        n1->pAny = &n1->value;
        n1->value = 200;
        links[0] = {n1, nullptr, 7};
        links[1] = {n0, n1, 8};
        links[2] = {reinterpret_cast<TTestNode*>(uintptr_t(0xCDCDCDCDu)), &holder, 9};
        holder.id = 0x77;
        holder.param[0] = {0x1234, 1};
        holder.param[1] = {0, 2};
        holder.pNodes[0] = n1;
        holder.pNodes[1] = nullptr;
        world->sectionManager->section[0].assign({'x', 'y'});
        world->sectionManager->section[1].assign({'z'});
    }
};

std::vector<uint8_t> SaveWorld(TTestWorld* world)
{
    TMemoryStream stream;
    TClusterManager* managers[] = {world->nodeManager, world->sectionManager};
    gCluster->Save(&stream, managers, 2);
    return std::vector<uint8_t>(stream.GetPointer(), stream.GetPointer() + stream.GetSize());
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}
}  // namespace

TEST_F(ClusterTest, SaveObjectsStoredWords)
{
    TRunTimeObjects objects(world);
    uint32_t stored[9];
    cluster->SaveObjects(stored, &world->linkInfo, objects.links, 3);
    // Typed reference to the second node: element index 1 x 24 bytes.
    EXPECT_EQ(stored[0], 24u);
    EXPECT_EQ(stored[1], kNull);
    EXPECT_EQ(stored[2], 7u);
    EXPECT_EQ(stored[3], 0u);
    EXPECT_EQ(stored[4], uint32_t(kNodeId << 24) | 6);
    // The never-written fill is saved as null; untyped reference to the holder.
    EXPECT_EQ(stored[6], kNull);
    EXPECT_EQ(stored[7], uint32_t(kHolderId << 24));
    // The source records are unchanged.
    EXPECT_EQ(objects.links[1].pNode, objects.n0);
}

TEST_F(ClusterTest, TypedReferenceInsideAStaticObjectNamesTheWholeObject)
{
    TRunTimeObjects objects(world);
    TTestHolder holder = {};
    holder.pNodes[0] = reinterpret_cast<TTestNode*>(&objects.n0->value);
    holder.pNodes[1] = reinterpret_cast<TTestNode*>(&objects.n1->linkCount);
    TTestHolder stored;
    cluster->SaveObjects(&stored, &world->holderInfo, &holder, 1);
    // Element index x 24: the loader refuses a place inside a static object.
    EXPECT_EQ(uint32_t(reinterpret_cast<uintptr_t>(stored.pNodes[0])), 0u);
    EXPECT_EQ(uint32_t(reinterpret_cast<uintptr_t>(stored.pNodes[1])), 24u);
    // Relinked through the pointer table of the separately allocated nodes.
    cluster->_Relink(&world->holderInfo, &stored, 1, 1);
    EXPECT_EQ(stored.pNodes[0], objects.n0);
    EXPECT_EQ(stored.pNodes[1], objects.n1);
}

TEST_F(ClusterTest, SaveWritesTheFormat)
{
    TRunTimeObjects objects(world);
    std::vector<uint8_t> bytes = SaveWorld(world);

    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(memcmp(bytes.data(), "OCMH", 4), 0);
    EXPECT_EQ(Word(bytes, 4), 0x3F800000u);
    EXPECT_EQ(Word(bytes, 12), 3u);
    EXPECT_EQ(Word(bytes, 16), 1u);
    EXPECT_EQ(Word(bytes, 8), bytes.size() - 20 - 24);
    // Blocks in declaration order.
    EXPECT_EQ(Word(bytes, 20), 2u);
    EXPECT_EQ(Word(bytes, 24), uint32_t(kNodeId));
    EXPECT_EQ(Word(bytes, 28), 3u);
    EXPECT_EQ(Word(bytes, 32), uint32_t(kLinkId));
    EXPECT_EQ(Word(bytes, 36), 1u);
    EXPECT_EQ(Word(bytes, 40), uint32_t(kHolderId));
    // node 0: leading word as in memory, 0xCDCDCDCD -> null, typed link 2 = 24, untyped link 2 = (6 << 24) | 6.
    EXPECT_EQ(Word(bytes, 44), 0x42u);
    EXPECT_EQ(Word(bytes, 48), kNull);
    EXPECT_EQ(Word(bytes, 52), 24u);
    EXPECT_EQ(Word(bytes, 56), uint32_t(kLinkId << 24) | 6);
    // node 1: parent node 0 = 0, no links, untyped address inside node 1 (24 + 16) / 4.
    EXPECT_EQ(Word(bytes, 68 + 4), 0u);
    EXPECT_EQ(Word(bytes, 68 + 8), kNull);
    EXPECT_EQ(Word(bytes, 68 + 12), uint32_t(kNodeId << 24) | 10);
    // holder: "__vfptr" words, node references.
    EXPECT_EQ(Word(bytes, 128 + 4), 0xFFFFFFFEu);
    EXPECT_EQ(Word(bytes, 128 + 8), 1u);
    EXPECT_EQ(Word(bytes, 128 + 12), 0xFFFFFFFEu);
    EXPECT_EQ(Word(bytes, 128 + 20), 24u);
    EXPECT_EQ(Word(bytes, 128 + 24), kNull);
    // Section group: id, then size and bytes of each section.
    EXPECT_EQ(Word(bytes, 156), uint32_t(kSectionManagerId));
    EXPECT_EQ(Word(bytes, 160), 2u);
    EXPECT_EQ(memcmp(bytes.data() + 164, "xy", 2), 0);
    EXPECT_EQ(Word(bytes, 166), 1u);
    EXPECT_EQ(bytes[170], 'z');
    EXPECT_EQ(Word(bytes, 171), 0u);  // no user ids
    EXPECT_EQ(bytes.size(), 175u);
}

TEST_F(ClusterTest, RoundTripThroughNormalLoad)
{
    TRunTimeObjects objects(world);
    std::vector<uint8_t> bytes = SaveWorld(world);
    std::vector<uint32_t> data((bytes.size() + 3) / 4);
    memcpy(data.data(), bytes.data(), bytes.size());
    world->sectionManager->section[0].clear();

    cluster->Load(data.data(), uint32_t(bytes.size()), 0);
    ASSERT_EQ(world->NodeCount(), 2);
    TTestNode* n0 = world->Node(0);
    TTestNode* n1 = world->Node(1);
    TTestLink* links = world->Records<TTestLink>(kLinkId);
    TTestHolder* holder = world->Records<TTestHolder>(kHolderId);
    EXPECT_EQ(n0->vtable, kNodeVtable);
    EXPECT_EQ(n0->pParent, nullptr);
    EXPECT_EQ(n0->pLinks, &links[2]);
    EXPECT_EQ(n0->pAny, &links[2]);
    EXPECT_EQ(n1->pParent, n0);
    EXPECT_EQ(n1->pAny, &n1->value);
    EXPECT_EQ(links[0].pNode, n1);
    EXPECT_EQ(links[1].pAny, n1);
    EXPECT_EQ(links[2].pNode, nullptr);
    EXPECT_EQ(links[2].pAny, holder);
    EXPECT_EQ(holder->param[1].vtable, kParamVtable);
    EXPECT_EQ(holder->pNodes[0], n1);
    EXPECT_EQ(std::string(world->sectionManager->section[0].begin(), world->sectionManager->section[0].end()), "xy");
}

TEST_F(ClusterTest, StateLoadRestoresSeparatelyAllocatedObjects)
{
    TRunTimeObjects objects(world);
    // The nodes do not lie one after another: references must go through the pointer table.
    ASSERT_NE(reinterpret_cast<char*>(objects.n1), reinterpret_cast<char*>(objects.n0) + sizeof(TTestNode));
    TMemoryStream stream;
    TClusterManager* managers[] = {world->nodeManager, world->sectionManager};
    cluster->Save(&stream, managers, 2);

    objects.n0->value = -1;
    objects.n1->pParent = nullptr;
    objects.n1->pAny = nullptr;
    objects.links[0].pNode = nullptr;
    objects.links[2].pAny = nullptr;
    objects.holder.param[0].vtable = 0;
    objects.holder.pNodes[0] = nullptr;
    world->sectionManager->section[1].clear();

    stream.Seek(0, kSeekStart);
    EXPECT_EQ(cluster->LoadFromStream(&stream), 0);
    // The same objects, their contents restored.
    EXPECT_EQ(world->Node(0), objects.n0);
    EXPECT_EQ(world->Node(1), objects.n1);
    EXPECT_EQ(world->Records<TTestLink>(kLinkId), objects.links);
    EXPECT_EQ(objects.n0->value, 100);
    EXPECT_EQ(objects.n0->vtable, kNodeVtable);
    EXPECT_EQ(objects.n1->pParent, objects.n0);
    EXPECT_EQ(objects.n1->pAny, &objects.n1->value);
    EXPECT_EQ(objects.links[0].pNode, objects.n1);
    EXPECT_EQ(objects.links[2].pAny, &objects.holder);
    EXPECT_EQ(objects.holder.param[0].vtable, kParamVtable);
    EXPECT_EQ(objects.holder.pNodes[0], objects.n1);
    ASSERT_EQ(world->sectionManager->section[1].size(), 1u);
    // Flags 7: no clearing, no notice.
    EXPECT_EQ(world->listener.clears, 0);
    EXPECT_EQ(world->listener.loads, 0);
}
