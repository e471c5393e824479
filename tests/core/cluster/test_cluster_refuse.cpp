// Bad cluster data is refused before anything changes (state loads: failure code; in-memory
// loads: fatal error with a message), and the writer stops where the stored form cannot hold a value.

#include <cstring>
#include <functional>

#include "cluster_fixture.h"
#include "core/stream/stream.h"
#include "core/system/core_test_util.h"

namespace
{
struct TRefusal
{
    const char* what;
    size_t offset;
    uint32_t value;
};

const TRefusal kRefusals[] = {
    {"magic", 0, 0x484D4358},
    {"payload beyond the data", 8, 152},
    {"class id out of range", 24, 1024},
    {"class id 0", 24, 0},
    {"unregistered class", 24, 11},
    {"class without array", 24, kOrphanId},
    {"class twice", 40, kLinkId},
    {"record count overflows 32 bits", 20, 0x80000000u},
    {"record count differs from the objects", 28, 2},
    {"unknown section manager", 156, 99},
    {"section beyond the data", 160, 0x7FFFFFF0u},
    {"too many user ids", 172, 300},
    {"user ids beyond the data", 172, 3},
    {"user ids not sorted", 176, 0x30},
    {"user id names no element", 180, (kNodeId << 16) | 2},
    {"user id names no class", 180, 1000u << 16},
    {"typed reference past its target", 48, 48},
    {"typed reference to a dynamic class past its end", 52, 36},
    {"untyped reference to a class without array", 56, 0x09000000},
    {"untyped reference to an unknown class", 56, 0x0B000000},
    {"untyped reference to class 0", 56, 0x00000001},
    {"untyped reference past its target", 56, 0x06000009},
};

// Objects built at run time: two separately allocated nodes, three links and one holder.
class ClusterObjectsTest : public ClusterTest
{
protected:
    void SetUp() override
    {
        ClusterTest::SetUp();
        world->nodeManager->nodes.Add()->value = 1;
        world->nodeManager->nodes.Add()->value = 2;
        world->Item(kLinkId)->SetArray(links, 3);
        world->Item(kHolderId)->SetArray(&holder, 1);
    }

    TTestLink links[3] = {};
    TTestHolder holder = {};
};
}  // namespace

TEST_F(ClusterObjectsTest, StateLoadAcceptsTheUnchangedImage)
{
    ByteImage image = SampleImage();
    ASSERT_EQ(image.Size(), 192u);
    TMemoryStream stream;
    stream.Write(image.bytes.data(), int(image.Size()));
    stream.Seek(0, kSeekStart);
    EXPECT_EQ(cluster->LoadFromStream(&stream), 0);
    EXPECT_EQ(world->Node(1)->pParent, world->Node(0));
    EXPECT_EQ(links[2].pAny, &holder);
    EXPECT_EQ(TClusterHandle(TName::FromValue(0x20)).GetObject(), &links[2]);
}

TEST_F(ClusterObjectsTest, StateLoadRefusesBadDataAndChangesNothing)
{
    for (const TRefusal& refusal : kRefusals)
    {
        SCOPED_TRACE(refusal.what);
        ByteImage image = SampleImage();
        image.Patch(refusal.offset, refusal.value);
        TMemoryStream stream;
        stream.Write(image.bytes.data(), int(image.Size()));
        stream.Seek(0, kSeekStart);
        EXPECT_EQ(cluster->LoadFromStream(&stream), 1);
        EXPECT_EQ(world->Node(0)->value, 1);
        EXPECT_EQ(world->Node(1)->pParent, nullptr);
        EXPECT_EQ(links[0].data, 0);
        EXPECT_EQ(holder.id, 0);
        EXPECT_TRUE(world->sectionManager->section[0].empty());
        EXPECT_EQ(cluster->userIds.GetCount(), 0);
        EXPECT_FALSE(cluster->IsLoaded());
    }
    // A stream shorter than its header says.
    ByteImage image = SampleImage();
    TMemoryStream stream;
    stream.Write(image.bytes.data(), int(image.Size()) - 1);
    stream.Seek(0, kSeekStart);
    EXPECT_EQ(cluster->LoadFromStream(&stream), 1);
    EXPECT_EQ(world->listener.loads + world->listener.clears, 0);
}

TEST_F(ClusterTest, InMemoryLoadRefusesBadDataWithFatalErrors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto load = [&](size_t offset, uint32_t value) {
        ByteImage image = SampleImage();
        image.Patch(offset, value);
        cluster->Load(image.Aligned(), uint32_t(image.Size()), 0);
    };
    EXPECT_DEATH(load(24, 11), "array manager #0 type mismatch \\(type 0x0b instead of type 0x00\\)");
    EXPECT_DEATH(load(24, kOrphanId), "'TTestOrphan': undeclared array");
    EXPECT_DEATH(load(48, 48), "TTestNode\\[0\\] member 'pParent' word 0: reference 0x00000030 lies outside its target");
    // A reference to a static class names a whole record, never a place inside one.
    EXPECT_DEATH(load(48, 26), "TTestNode\\[0\\] member 'pParent' word 0: reference 0x0000001a lies outside its target");
    EXPECT_DEATH(load(56, 0x0B000000), "reference 0x0b000000 lies outside its target");
    EXPECT_DEATH(load(20, 0x80000000u), "records of 'TTestNode' do not fit the data");
    EXPECT_DEATH(load(8, 152), "cluster data truncated \\(196 bytes declared, 192 available\\)");
    EXPECT_DEATH(load(0, 0x484D4358), "invalid cluster data");
    // The user-id table holds at most 256 entries: more is the set's own fatal error.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            load(172, 300);
        },
        "abort in SSet<class TMapKey<class TName,class TClusterHandle>,256,class TName,0>::_SetCount: count too big");
}

TEST_F(ClusterTest, UnknownUserIdIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TName name("cluster.test.missing");
    char expected[160];
    snprintf(expected, sizeof(expected), "unable to find cluster object with user id 0x%08x \\('cluster.test.missing'\\)",
             uint32_t(name.value));
    EXPECT_DEATH((void)TClusterHandle(name), expected);
}

TEST_F(ClusterObjectsTest, WriterRefusesReferencesItCannotStore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TMemoryStream stream;
    TClusterManager* managers[] = {world->nodeManager};

    // A typed reference that lies in no element of its target class.
    int outside = 0;
    world->Node(0)->pLinks = reinterpret_cast<TTestLink*>(&outside);
    EXPECT_DEATH(cluster->Save(&stream, managers, 1), "TTestNode\\[0\\]\\.TTestLink\\(1:\\[0\\]\\) : member is invalid");
    world->Node(0)->pLinks = nullptr;

    // An untyped reference into no declared array.
    world->Node(1)->pAny = &outside;
    // The message names the target class, which an untyped reference does not have.
    EXPECT_DEATH(cluster->Save(&stream, managers, 1), "TTestNode\\[1\\]\\.\\(2:\\[0\\]\\) : member is invalid");
}

namespace
{
// A static array whose two objects are never touched: only their addresses take part.
class TFarArray : public TClusterArray
{
public:
    int GetCount() override { return 2; }
    void** GetItems() override { return objects; }
    void SetForeign(void*, int, int) override {}
    void* objects[2];
};
}  // namespace

TEST_F(ClusterObjectsTest, UntypedFormLimitsAreFatalInTheWriter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TMemoryStream stream;
    TClusterManager* managers[] = {world->nodeManager};

    // Class id 300 does not fit 8 bits. (The arrays declared here are taken back at the end.)
    const int declared = cluster->items.GetCount();
    TClassInfo wideInfo("TTestWide", 300, 4, nullptr, 0);
    TClusterManager wideManager;
    cluster->AddDynArray(&wideInfo, &wideManager);
    uint32_t wide[2] = {};
    cluster->items[cluster->items.GetCount() - 1].SetArray(wide, 2);
    world->Node(0)->pAny = &wide[1];
    EXPECT_DEATH(cluster->Save(&stream, managers, 1),
                 "TTestNode\\[0\\]\\.pAny\\(2:\\[0\\]\\) : reference to class 300 offset 4 does not fit the untyped form");

    // An offset of 2^26 + 4 bytes does not fit 24 bits of words.
    const int hugeSize = 0x4000004;
    TClassInfo hugeInfo("TTestHuge", 12, hugeSize, nullptr, 0);
    TClusterManager hugeManager;
    TFarArray far;
    char* start = reinterpret_cast<char*>(uintptr_t(0x10000000u));
    far.objects[0] = start;
    far.objects[1] = start + hugeSize;
    cluster->AddArray(&hugeManager, &far, &hugeInfo);
    world->Node(0)->pAny = start + hugeSize;
    EXPECT_DEATH(cluster->Save(&stream, managers, 1), "reference to class 12 offset 67108868 does not fit the untyped form");
    world->Node(0)->pAny = nullptr;
    cluster->items.SetCount(declared);
}

TEST_F(ClusterTest, RegistrationRefusesMembersThatCannotBeRelinked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // TTestNode: 24 bytes, one leading word, references described at 4, 8 and 12.
    struct
    {
        const char* what;
        uint32_t type, offset, target, count;
    } cases[] = {
        {"inside the leading word", kClusterMemberReference, 0, kNodeId, 1},
        {"over a described word", kClusterMemberReference, 12, 0, 2},
        {"past the record", kClusterMemberReference, 20, 0, 2},
        {"not on a word", kClusterMemberReference, 18, 0, 1},
        {"unknown type", 2, 16, 0, 1},
        {"__vfptr of no class", kClusterMemberVfptr, 16, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(world->nodeInfo.AddMember(c.type, c.offset, c.target, c.count, "pBad"),
                     "'TTestNode': invalid member 'pBad'");
    }
}
