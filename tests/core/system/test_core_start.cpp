// Core start and stop, memory accounting, and static registration across translation units.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/namemanager.h"
#include "core/system/plugin.h"
#include "core/system/timer.h"
#include "core/system/fixture/static_plugin.h"
#include "core_test_util.h"

namespace
{
// Registered by an ordinary static initialiser of this test program.
TName gLateStaticName("RegisteredByALaterStaticInitialiser");

// What shows the early start is gLateStaticName. Its constructor ran as a static initialiser, and
// its text can be read back only if the name manager was there by then, since a name made without
// one keeps no text.
TEST(Core, StartedBeforeStaticInitialisers)
{
    EXPECT_EQ(__IsCoreStarted(), 1);
    ASSERT_NE(gTimer, nullptr);
    ASSERT_NE(gCluster, nullptr);
    ASSERT_NE(gNameManager, nullptr);
    ASSERT_NE(gPluginManager, nullptr);
    ASSERT_NE(gFileStreamManager, nullptr);
    ASSERT_NE(gLog, nullptr);
    // The cluster hands out the name manager as its id manager number 1.
    EXPECT_EQ(gCluster->GetIdManager(1), gNameManager);
    EXPECT_STREQ(gLateStaticName.GetString(), "RegisteredByALaterStaticInitialiser");
    EXPECT_STREQ(TName("<invalid plugin>", 0).GetString(), "<invalid plugin>");
}

// Walks the registered classes in turn and compares the names as text, so it needs no access to
// the class types themselves.
bool HasClass(const char* name)
{
    for (int i = 0; i < gCluster->classInfos.GetCount(); ++i)
        if (strcmp(gCluster->classInfos[i]->GetName(), name) == 0)
            return true;
    return false;
}

// Names, classes and plugins registered by static objects of two translation units in a library that the
// tests never reference are all present when main runs.
TEST(Core, StaticRegistrationsOfEveryTranslationUnit)
{
    EXPECT_STREQ(TName("FixtureStaticNameA", 0).GetString(), "FixtureStaticNameA");
    EXPECT_STREQ(TName("FixtureStaticNameB", 0).GetString(), "FixtureStaticNameB");
    EXPECT_TRUE(HasClass("TFixtureClassA"));
    EXPECT_TRUE(HasClass("TFixtureClassB"));
    TName interfaceName("TFixtureInterface", 0);
    // Just the two fixture plugins; a further one for this interface would change the count.
    EXPECT_EQ(gPluginManager->CreatePlugins(interfaceName, nullptr, 0), 2);
    auto* a = static_cast<TFixtureInterface*>(gPluginManager->CreatePlugin(interfaceName, TName("TFixturePluginA", 0)));
    auto* b = static_cast<TFixtureInterface*>(gPluginManager->CreatePlugin(interfaceName, TName("TFixturePluginB", 0)));
    EXPECT_EQ(a->GetNumber(), 1);
    EXPECT_EQ(b->GetNumber(), 2);
}

TEST(Memory, CountersReturnToTheirFormerValue)
{
    // Other code may already hold memory, so the test compares differences to a snapshot and not
    // absolute values.
    TMemoryStatistics before = MemoryGetStatistics();
    void* blocks[5];
    // 15, 16 and 17 lie on both sides of the 16-byte alignment checked below, so a size that was
    // rounded up would show.
    size_t sizes[5] = {1, 15, 16, 17, 1000};
    for (int i = 0; i < 5; ++i)
    {
        blocks[i] = MemoryAlloc(sizes[i]);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
        EXPECT_EQ(MemoryGetSize(blocks[i]), sizes[i]);
    }
    TMemoryStatistics during = MemoryGetStatistics();
    EXPECT_EQ(during.allocCount - before.allocCount, 5);
    // The requested sizes count, 1049 bytes in all, without header or padding.
    EXPECT_EQ(during.bytes - before.bytes, 1 + 15 + 16 + 17 + 1000);
    for (void* p : blocks)
        MemoryFree(p);
    // Freeing null must not be counted: five allocations are to match five frees, not six.
    MemoryFree(nullptr);
    TMemoryStatistics after = MemoryGetStatistics();
    EXPECT_EQ(after.allocCount - before.allocCount, after.freeCount - before.freeCount);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_GE(after.bytes, 0);
}

TEST(Memory, FailedAllocationLeavesTheCountersAsTheyWere)
{
    // Beyond the block header's range, and more than a 32-bit process can hold.
    for (size_t size : {size_t(0xFFFFFFFFu), size_t(0xFFFFFFF0u), size_t(0xF0000000u)})
    {
        // A new snapshot for each size, so that a failure points to the size that caused it.
        TMemoryStatistics before = MemoryGetStatistics();
        EXPECT_EQ(MemoryAlloc(size), nullptr) << size;
        TMemoryStatistics after = MemoryGetStatistics();
        EXPECT_EQ(after.allocCount, before.allocCount) << size;
        EXPECT_EQ(after.freeCount, before.freeCount) << size;
        EXPECT_EQ(after.bytes, before.bytes) << size;
    }
}

struct TBaseA
{
    virtual ~TBaseA() {}
    int a = 1;
};
struct TBaseB
{
    virtual ~TBaseB() {}
    int b = 2;
};
// TBaseA comes first, so in the usual layout the TBaseB part does not start where the block
// starts.
struct TBoth : TBaseA, TBaseB
{
    int c = 3;
};

TEST(Memory, DeleteThroughASecondBase)
{
    TMemoryStatistics before = MemoryGetStatistics();
    // The conversion to TBaseB moves the pointer past the TBaseA part. Delete has to find the
    // start of the block again before it frees, or the header would be read from the wrong place.
    TBaseB* object = New<TBoth>();
    Delete(object);
    TMemoryStatistics after = MemoryGetStatistics();
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.allocCount - before.allocCount, 1);
    EXPECT_EQ(after.freeCount - before.freeCount, 1);
}

TEST(CoreDeathTest, StopFreesTheCoreAndKeepsTheLog)
{
    // Runs in a child process because the stop clears the global managers which the other tests
    // use. The variable ok gathers the checks: exit code 3 means that they all held, 4 that one
    // failed, and both differ from the 1 of an abort.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            TLog* log = gLog;
            __CoreFinalize();
            bool ok = gTimer == nullptr && gCluster == nullptr && gNameManager == nullptr && gPluginManager == nullptr &&
                      gFileStreamManager == nullptr && gLog == log && __IsCoreStarted() == 0;
            // A second stop, without a start, frees nothing.
            TMemoryStatistics before = MemoryGetStatistics();
            __CoreFinalize();
            TMemoryStatistics after = MemoryGetStatistics();
            ok = ok && after.freeCount == before.freeCount;
            // Names are still computed without a name manager; their texts are not kept.
            ok = ok && TName("abc").value == 0x356598D0 && TName("abc").GetString()[0] == 0;
            LogMessage("TTest", "after the stop");  // the main log stays usable
            // A new start brings everything back.
            __CoreInitialize();
            ok = ok && gNameManager && gCluster && TName("again").GetString()[0] == 'a';
            _exit(ok ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "LOG: TTest\\(\\): after the stop");
}

TEST(CoreDeathTest, FileOpenBeforeTheRootIsFatal)
{
    // The root is changed in the child process only, so the file system of the other tests stays
    // as it was.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            gFileStreamManager->SetRoot("");
            TFileStream file;
            file.Open("/tmp/onda_never_opened.txt", kStreamRead);
        },
        ::testing::ExitedWithCode(1), "abort in TFileStream::Open: file system is locked");
}

TEST(Core, ApplicationAndUserDirectoryNames)
{
    // The names belong to the whole process, so they are saved here and put back before the test
    // ends.
    TName savedApp = __GetApplicationName();
    TName savedVariant = __GetApplicationVariant();
    __SetApplicationName("furrowdale2013", "");
    EXPECT_STREQ(__GetApplicationName().GetString(), "furrowdale2013");
    EXPECT_TRUE(__GetApplicationVariant().IsEmpty());
    __SetApplicationName(savedApp, savedVariant);
    EXPECT_EQ(__IsMainThread(), 1);
}
}  // namespace
