// Loading hand-built cluster data: views into the data, relinked references, prototypes,
// sections, user ids, flags.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cluster_fixture.h"
#include "core/cluster/loadedrecords.h"
#include "core/system/platform_test_util.h"

namespace
{
// The sample with garbage in the words the loader rebuilds: a leading word, the never-written
// fill, and an embedded object's word.
ByteImage MainImage()
{
    ByteImage image = SampleImage();
    image.Patch(44, 0x11111111);
    image.Patch(68, 0xCDCDCDCD);
    image.Patch(140, 0x12345678);
    return image;
}
}  // namespace

TEST_F(ClusterTest, LoadInstallsViewsAndRelinksInPlace)
{
    ByteImage image = MainImage();
    EXPECT_EQ(image.At(8), image.Size() - 20 - 24);
    uint8_t* data = image.Aligned();
    cluster->Load(data, uint32_t(image.Size()), 0);

    // Nothing copied: the elements are the records inside the data.
    ASSERT_EQ(world->NodeCount(), 2);
    TTestNode* n0 = world->Node(0);
    TTestNode* n1 = world->Node(1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(n0), data + 44);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(n1), data + 68);
    int linkCount = 0;
    TTestLink* links = world->Records<TTestLink>(kLinkId, &linkCount);
    ASSERT_EQ(linkCount, 3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(links), data + 92);
    TTestHolder* holder = world->Records<TTestHolder>(kHolderId);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(holder), data + 128);

    // Leading words from the prototype, whatever the data held.
    EXPECT_EQ(n0->vtable, kNodeVtable);
    EXPECT_EQ(n1->vtable, kNodeVtable);
    // Typed, untyped and null references.
    EXPECT_EQ(n0->pParent, nullptr);
    EXPECT_EQ(n0->pLinks, &links[0]);
    EXPECT_EQ(n0->pAny, &links[2]);
    EXPECT_EQ(n0->value, 100);
    EXPECT_EQ(n1->pParent, n0);
    EXPECT_EQ(n1->pLinks, nullptr);
    EXPECT_EQ(n1->pAny, n0);
    EXPECT_EQ(links[0].pNode, n1);
    EXPECT_EQ(links[0].pAny, nullptr);
    EXPECT_EQ(links[1].pNode, n0);
    EXPECT_EQ(links[1].pAny, n1);
    EXPECT_EQ(links[2].pNode, nullptr);
    EXPECT_EQ(links[2].pAny, holder);
    EXPECT_EQ(links[2].data, 9);
    // "__vfptr" members take the target prototype's first word; plain data stays.
    EXPECT_EQ(holder->param[0].vtable, kParamVtable);
    EXPECT_EQ(holder->param[1].vtable, kParamVtable);
    EXPECT_EQ(holder->param[1].value, 2);
    EXPECT_EQ(holder->pNodes[0], n1);
    EXPECT_EQ(holder->pNodes[1], nullptr);

    // Sections handed over in order with their exact bytes.
    EXPECT_EQ(std::string(world->sectionManager->section[0].begin(), world->sectionManager->section[0].end()), "abcd");
    EXPECT_TRUE(world->sectionManager->section[1].empty());

    // User ids and handles.
    EXPECT_EQ(TClusterHandle(TName::FromValue(0x10)).value, uint32_t((kNodeId << 16) | 1));
    EXPECT_EQ(TClusterHandle(TName::FromValue(0x20)).GetObject(), &links[2]);
    EXPECT_EQ(TClusterHandle(kNodeId, 0).GetObject(), n0);
    EXPECT_EQ(world->listener.loads, 1);
    EXPECT_EQ(world->listener.clears, 0);
    EXPECT_TRUE(cluster->IsLoaded());
}

TEST_F(ClusterTest, ClassWithoutPrototypeKeepsItsLeadingWords)
{
    ByteImage image;
    image.Header(0, 1, 0).U32(1).U32(kLinkId);
    image.U32(kNull).U32(kNull).U32(0xDEADBEEF);
    image.U32(0);
    image.FixPayload();
    cluster->Load(image.Aligned(), uint32_t(image.Size()), 0);
    TTestLink* links = world->Records<TTestLink>(kLinkId);
    EXPECT_EQ(links[0].pNode, nullptr);
    EXPECT_EQ(uint32_t(links[0].data), 0xDEADBEEFu);
}

TEST_F(ClusterTest, EmptyDataKeepsUserIdsAndNotifiesUnlessAsked)
{
    ByteImage first = MainImage();
    cluster->Load(first.Aligned(), uint32_t(first.Size()), 0);
    ASSERT_EQ(world->listener.loads, 1);

    ByteImage empty;
    empty.Header(4, 0, 0).U32(0);
    EXPECT_EQ(empty.Size(), 24u);
    cluster->Load(empty.Aligned(), uint32_t(empty.Size()), kClusterLoadKeep);
    EXPECT_EQ(world->listener.loads, 2);
    EXPECT_EQ(world->listener.clears, 0);
    EXPECT_EQ(TClusterHandle(TName::FromValue(0x10)).value, uint32_t((kNodeId << 16) | 1));
    EXPECT_EQ(world->NodeCount(), 2);

    cluster->Load(empty.Aligned(), uint32_t(empty.Size()), kClusterLoadKeep | kClusterLoadNoNotice);
    EXPECT_EQ(world->listener.loads, 2);
}

TEST_F(ClusterTest, LoggedUpdateTimeIsTheTimeOfTheLoad)
{
    TLogRecorder log;
    ByteImage empty;
    empty.Header(4, 0, 0).U32(0);
    const auto start = std::chrono::steady_clock::now();
    cluster->Load(empty.Aligned(), uint32_t(empty.Size()), kClusterLoadKeep | kClusterLoadNoNotice);
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    const std::string prefix = "TCluster::Load(): cluster data 0.004kb, update time ";
    double logged = -1.0;
    for (const std::string& line : log.lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            logged = atof(line.c_str() + prefix.size());
    ASSERT_GE(logged, 0.0);
    // The stopwatch runs inside the load, so it cannot show more than the call took.
    EXPECT_LE(logged, 2.0 * wall + 5.0);
}

TEST_F(ClusterTest, KeepFlagReplacesOnlyTheClassesInTheData)
{
    ByteImage first = MainImage();
    uint8_t* firstData = first.Aligned();
    cluster->Load(firstData, uint32_t(first.Size()), 0);
    TTestNode* n0 = world->Node(0);

    // Two links pointing at the kept nodes, and no nodes of its own: an empty array keeps the nodes below.
    ByteImage second;
    second.Header(0, 2, 0).U32(2).U32(kLinkId).U32(0).U32(kNodeId);
    second.U32(24).U32(0x05000000).U32(41);
    second.U32(kNull).U32(0x06000003).U32(42);
    second.U32(0);
    second.FixPayload();
    uint8_t* secondData = second.Aligned();
    cluster->Load(secondData, uint32_t(second.Size()), kClusterLoadKeep);

    EXPECT_EQ(world->NodeCount(), 2);
    EXPECT_EQ(world->Node(0), n0);
    int count = 0;
    TTestLink* links = world->Records<TTestLink>(kLinkId, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(links), secondData + 36);
    EXPECT_EQ(links[0].pNode, world->Node(1));
    EXPECT_EQ(links[0].pAny, n0);
    EXPECT_EQ(links[1].pAny, &links[1]);
    EXPECT_EQ(world->Records<TTestHolder>(kHolderId)->id, 0x77);
    EXPECT_EQ(world->listener.clears, 0);
}

// A keeping load stacks its user ids on those of the data below it, but drops the ids of the classes
// whose arrays it replaced (their handles would name its own records); a plain load replaces the table.
// An id the data below gave an object of another class stays that object's.
TEST_F(ClusterTest, KeepingLoadsStackUserIdsOfTheClassesTheyDoNotReplace)
{
    ByteImage first = MainImage();
    cluster->Load(first.Aligned(), uint32_t(first.Size()), 0);
    ByteImage second;
    second.Header(0, 1, 0).U32(2).U32(kLinkId);
    second.U32(kNull).U32(kNull).U32(41).U32(kNull).U32(kNull).U32(42);
    second.U32(2).U32(0x10).U32(uint32_t(kLinkId << 16) | 0).U32(0x30).U32(uint32_t(kLinkId << 16) | 1);
    second.FixPayload();
    uint8_t* secondData = second.Aligned();
    cluster->Load(secondData, uint32_t(second.Size()), kClusterLoadKeep);

    EXPECT_EQ(TClusterHandle(TName::FromValue(0x10)).GetObject(), world->Node(1));
    EXPECT_EQ(cluster->FindUserIdObject(TName::FromValue(0x10)), world->Node(1));
    EXPECT_EQ(cluster->FindUserIdObject(TName::FromValue(0x10), kNodeId), world->Node(1));
    EXPECT_EQ(cluster->FindUserIdObject(TName::FromValue(0x10), kLinkId), nullptr);
    EXPECT_LT(cluster->userIds.Find(TName::FromValue(0x20)), 0);
    EXPECT_EQ(TClusterHandle(TName::FromValue(0x30)).GetObject(), secondData + 28 + 12);
    EXPECT_EQ(cluster->FindUserIdObject(TName::FromValue(0x30), kLinkId), secondData + 28 + 12);

    ByteImage plain = MainImage();
    plain.Patch(plain.Size() - 8, 0x40);
    cluster->Load(plain.Aligned(), uint32_t(plain.Size()), 0);
    EXPECT_LT(cluster->userIds.Find(TName::FromValue(0x30)), 0);
    EXPECT_GE(cluster->userIds.Find(TName::FromValue(0x40)), 0);
}

// The records a keeping load replaced stay where their data lies, and references relinked to them stay
// valid: they count as loaded records of their class until the cluster is cleared.
TEST_F(ClusterTest, ReplacedRecordsStayLoadedRecordsUntilTheNextClear)
{
    ByteImage first = MainImage();
    uint8_t* firstData = first.Aligned();
    cluster->Load(firstData, uint32_t(first.Size()), 0);
    ByteImage second;
    second.Header(0, 1, 0).U32(2).U32(kLinkId);
    second.U32(kNull).U32(kNull).U32(41).U32(kNull).U32(kNull).U32(42);
    second.U32(0);
    second.FixPayload();
    uint8_t* secondData = second.Aligned();
    cluster->Load(secondData, uint32_t(second.Size()), kClusterLoadKeep);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(world->Records<TTestLink>(kLinkId)), secondData + 28);
    // A state load copies into the existing links: its buffer holds no records.
    ByteImage state = second;
    uint8_t* stateData = state.Aligned();
    cluster->Load(stateData, uint32_t(state.Size()), kClusterLoadExisting | kClusterLoadKeep | kClusterLoadNoNotice);

    uint8_t* replacedLinks = firstData + 92;
    struct
    {
        const char* what;
        const void* address;
        int classId;
        bool loaded;
    } cases[] = {
        {"a replaced link", replacedLinks + 24, kLinkId, true},
        {"a link of the keeping load", secondData + 28 + 12, kLinkId, true},
        {"a kept node", firstData + 68, kNodeId, true},
        {"inside a replaced link", replacedLinks + 4, kLinkId, false},
        {"past the replaced links", replacedLinks + 36, kLinkId, false},
        {"a node taken for a link", firstData + 44, kLinkId, false},
        {"a link of the state load's buffer", stateData + 28, kLinkId, false},
        {"a class without an array", firstData + 44, kOrphanId, false},
        {"null", nullptr, kLinkId, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLoadedClusterRecord(cluster, c.address, c.classId), c.loaded) << c.what;

    // A clearing load forgets them all.
    ByteImage third = MainImage();
    uint8_t* thirdData = third.Aligned();
    cluster->Load(thirdData, uint32_t(third.Size()), 0);
    EXPECT_FALSE(IsLoadedClusterRecord(cluster, replacedLinks, kLinkId));
    EXPECT_FALSE(IsLoadedClusterRecord(cluster, secondData + 28, kLinkId));
    EXPECT_TRUE(IsLoadedClusterRecord(cluster, thirdData + 92, kLinkId));
    cluster->Clear();
    EXPECT_FALSE(IsLoadedClusterRecord(cluster, thirdData + 92, kLinkId));
}

TEST_F(ClusterTest, LoadingAgainWithoutKeepClearsFirst)
{
    ByteImage first = MainImage();
    cluster->Load(first.Aligned(), uint32_t(first.Size()), 0);
    void* cached = world->Node(0);
    cluster->AddCachedPointer(&cached);

    ByteImage second;
    second.Header(0, 1, 0).U32(1).U32(kLinkId).U32(kNull).U32(kNull).U32(5).U32(0);
    second.FixPayload();
    cluster->Load(second.Aligned(), uint32_t(second.Size()), 0);
    EXPECT_EQ(world->listener.clears, 1);
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(world->NodeCount(), 0);
    EXPECT_EQ(world->Records<TTestHolder>(kHolderId), nullptr);
    int count = 0;
    world->Records<TTestLink>(kLinkId, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(ClusterTest, StaticClassWithoutElementsGivesNullReferences)
{
    // Links that name nodes while the node class holds nothing.
    ByteImage image;
    image.Header(0, 1, 0).U32(1).U32(kLinkId).U32(48).U32(kNull).U32(1).U32(0);
    image.FixPayload();
    cluster->Load(image.Aligned(), uint32_t(image.Size()), 0);
    EXPECT_EQ(world->Records<TTestLink>(kLinkId)->pNode, nullptr);
}

TEST_F(ClusterTest, HandlesAndCachedPointers)
{
    ByteImage image = MainImage();
    cluster->Load(image.Aligned(), uint32_t(image.Size()), 0);
    TTestLink* links = world->Records<TTestLink>(kLinkId);

    EXPECT_EQ(TClusterHandle().GetObject(), nullptr);
    TClusterHandle handle(0x12345u);
    handle.SetObject(nullptr);
    EXPECT_EQ(handle.value, 0u);
    int outside = 0;
    handle.SetObject(&outside);
    EXPECT_EQ(handle.value, 0u);
    // An address inside a record gives that record.
    handle.SetObject(reinterpret_cast<char*>(&links[1]) + 5);
    EXPECT_EQ(handle.value, uint32_t((kLinkId << 16) | 1));
    handle.SetObject(&world->Node(1)->value);
    EXPECT_EQ(handle.value, uint32_t((kNodeId << 16) | 1));
    EXPECT_EQ(handle.GetObject(), world->Node(1));

    void* a = world->Node(0);
    void* b = world->Node(1);
    cluster->AddCachedPointer(&a);
    cluster->AddCachedPointer(&a);
    cluster->AddCachedPointer(&b);
    EXPECT_EQ(cluster->cachedPointers.GetCount(), 2);
    cluster->RemoveCachedPointer(&a);
    EXPECT_EQ(cluster->cachedPointers.GetCount(), 1);
    cluster->Clear();
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(cluster->cachedPointers.GetCount(), 0);
    EXPECT_EQ(world->listener.clears, 1);
    EXPECT_EQ(world->NodeCount(), 0);
    EXPECT_TRUE(cluster->IsLoaded());
}

TEST_F(ClusterTest, ManagerLookups)
{
    EXPECT_EQ(cluster->GetIdManager(kSectionManagerId), world->sectionManager);
    EXPECT_EQ(cluster->GetIdManager(99), nullptr);
    EXPECT_EQ(cluster->GetArrayManager(kNodeId), world->nodeManager);
    EXPECT_NE(cluster->GetArrayManager(kLinkId), nullptr);
    EXPECT_EQ(static_cast<TClusterDynManager*>(cluster->GetArrayManager(kLinkId))->owner, world->nodeManager);
    EXPECT_EQ(cluster->GetArrayManager(kOrphanId), nullptr);
    EXPECT_EQ(cluster->GetClassInfo(kParamId), &world->paramInfo);
}

TEST_F(ClusterTest, ExistingFlagOverwritesObjectsInPlaceAndSkipsEmptyClasses)
{
    TTestNode* n0 = world->nodeManager->nodes.Add();
    TTestNode* n1 = world->nodeManager->nodes.Add();
    ByteImage image;
    image.Header(0, 2, 0).U32(2).U32(kNodeId).U32(3).U32(kLinkId);
    image.U32(0).U32(kNull).U32(kNull).U32(kNull).U32(5).U32(0);
    image.U32(0).U32(0).U32(kNull).U32(0x05000000).U32(6).U32(0);
    for (int i = 0; i < 3; ++i)
        image.U32(0).U32(kNull).U32(uint32_t(i));
    image.U32(0);
    image.FixPayload();
    cluster->Load(image.Aligned(), uint32_t(image.Size()), kClusterLoadExisting | kClusterLoadKeep);

    // The separately allocated nodes are the ones loaded into, relinked through the pointer table.
    EXPECT_EQ(world->Node(0), n0);
    EXPECT_EQ(world->Node(1), n1);
    EXPECT_EQ(n0->value, 5);
    EXPECT_EQ(n0->vtable, kNodeVtable);
    EXPECT_EQ(n1->value, 6);
    EXPECT_EQ(n1->pParent, n0);
    EXPECT_EQ(n1->pAny, n0);
    // The link class holds nothing, so its block is skipped.
    int count = -1;
    world->Records<TTestLink>(kLinkId, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(world->listener.loads, 1);
}
