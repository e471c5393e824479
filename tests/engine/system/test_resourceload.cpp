// Threaded resource loading: file order, delivery on the main thread, optional repositories,
// cancelling (waits for the request in hand, drops and unloads the queued ones).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

#include "core/system/core_test_util.h"
#include "core/system/memory.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/test_resource_fixture.h"

namespace
{
// Waits (up to 10 s) until the load thread has finished n requests.
bool WaitDone(int n)
{
    // 1000 polls with a 10 ms sleep between them give the limit. The count is compared with >=, so
    // the wait ends at once when n or more requests are already finished, and a stuck thread gives
    // false instead of hanging the test.
    for (int i = 0; i < 1000; ++i)
    {
        if (gResourceManager->thread.GetDoneCount() >= n)
            return true;
        usleep(10000);
    }
    return false;
}

// A stream whose reads wait until the test lets them go.
class TBlockingStream : public TMemoryStream
{
public:
    int Read(void* buffer, int n) override
    {
        // With block left at 0 a read goes straight to the memory stream, so a test can first load
        // something normally and start blocking later.
        if (block)
        {
            // Set before the wait begins, so once a test sees entered it knows the load thread is
            // inside this read and stays there until released is set.
            entered = 1;
            while (!released)
                usleep(1000);
        }
        // The bytes are copied only after the release, so a request that is held here has
        // delivered nothing yet.
        return TMemoryStream::Read(buffer, n);
    }
    // The test thread and the load thread both touch these three flags, hence the atomics. The
    // order of use is: set block, start the load, wait for entered, set released. Nothing sets
    // released back to 0, so later reads pass without waiting.
    std::atomic<int> block{0};
    std::atomic<int> entered{0};
    std::atomic<int> released{0};
};

// A repository of the test whose bytes come through a blocking stream.
struct TBlockingRepository
{
    TRepository record;
    TBlockingStream* stream;

    TBlockingRepository(int32_t id, const std::vector<uint8_t>& bytes)
    {
        stream = New<TBlockingStream>();
        stream->Open(nullptr, kStreamReadWrite);
        stream->Write(bytes.data(), int(bytes.size()));
        record.id = uint32_t(id);
        // The record is filled in by hand and no file is opened: reads of this id go through the
        // stream set on the next line.
        record.flags = kRepositoryKeep | kRepositoryResident | kRepositoryStreamed;
        record.stream = stream;
        EXPECT_EQ(gResourceManager->AddRepository(&record), 0);
    }
    // Takes the record out of the manager before the record itself is destroyed. The tests declare
    // the repository before the list of resources, so the resources are destroyed first and the
    // repository after them.
    ~TBlockingRepository() { gResourceManager->RemoveRepository(&record); }
};

// The list owns the resource. Each one is a separate heap object, so the returned pointer stays
// valid while the list grows. The default mode allocates a buffer and reads it through the thread;
// tests that call ReadData themselves pass kTestLoadLater, so that loading starts no read of its
// own.
TTestResource* MakeAt(std::vector<std::unique_ptr<TTestResource>>& items, const char* name, int32_t repository,
                      uint32_t offset, uint32_t size, int mode = kTestLoadThreaded)
{
    items.push_back(std::make_unique<TTestResource>());
    TTestResource* r = items.back().get();
    r->Init(name, kResourceTexture, mode);
    r->repositoryId = repository;
    r->dataOffset = offset;
    r->dataSize = size;
    return r;
}
}  // namespace

// With threadedReads at 0 a call that asks for a threaded read finishes before it returns: the
// bytes, the callback and its user value are checked right after the call, with no wait and no
// delivery. TearDown sets the switch back to 1.
TEST_F(ResourceTest, WithoutThreadedReadsTheReadHappensAtOnce)
{
    const std::vector<uint8_t> bytes = Pattern(256, 1);
    TBlockingRepository repository(300, bytes);
    std::vector<std::unique_ptr<TTestResource>> items;
    TTestResource* r = MakeAt(items, "direct", 300, 16, 64, kTestLoadLater);
    gResourceManager->thread.threadedReads = 0;
    std::vector<uint8_t> out(64);
    // The two zeros after the buffer ask for the whole resource: 64 bytes from offset 16, which
    // are bytes 16 to 79 of the pattern.
    EXPECT_EQ(r->ReadData(out.data(), 0, 0, 3, kReadThreaded), 0);
    EXPECT_EQ(r->dataCalls, 1);
    EXPECT_EQ(r->lastUser, 3);
    EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 80));
    // kReadNoCallback leaves OnResourceData out, so the call count stays at 1 although the bytes
    // are read again.
    EXPECT_EQ(r->ReadData(out.data(), 0, 0, 3, kReadThreaded | kReadNoCallback), 0);
    EXPECT_EQ(r->dataCalls, 1);
    EXPECT_EQ(gResourceManager->thread.GetQueuedCount(), 0);
}

TEST_F(ResourceTest, RequestsAreReadInFilePositionOrderAndDeliveredOnUpdate)
{
    const std::vector<uint8_t> bytes = Pattern(8000, 2);
    TBlockingRepository repository(301, bytes);
    std::vector<std::unique_ptr<TTestResource>> items;
    TTestResource* late = MakeAt(items, "late", 301, 5000, 100);
    TTestResource* early = MakeAt(items, "early", 301, 1000, 100);
    TTestResource* same = MakeAt(items, "same", 301, 1000, 50);

    // The thread waits on the load lock while both are queued.
    __GetResourceLoadLock()->Enter();
    // Loaded in the order late (5000), early (1000), same (1000). The delivery checked below is
    // early, same, late: the lower offset goes first, and two requests at the same offset keep the
    // order in which they were queued.
    EXPECT_TRUE(late->Load());
    EXPECT_TRUE(early->Load());
    EXPECT_TRUE(same->Load());
    EXPECT_EQ(gResourceManager->thread.GetQueuedCount(), 3);
    __GetResourceLoadLock()->Leave();
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(late->dataCalls, 0);  // nothing reaches a resource before the main thread delivers
    gResourceManager->UpdateManager(0.1f);

    ASSERT_EQ(gTestDataOrder.size(), 3u);
    EXPECT_EQ(gTestDataOrder[0], TName::FromText("early").value);
    EXPECT_EQ(gTestDataOrder[1], TName::FromText("same").value);
    EXPECT_EQ(gTestDataOrder[2], TName::FromText("late").value);
    for (TTestResource* r : {late, early, same})
    {
        // The threaded mode reports ready when its bytes arrive, so one UpdateManager call both
        // delivers the data and finishes the load.
        EXPECT_TRUE(r->IsLoaded());
        EXPECT_EQ(r->lastResult, kResourceDataRead);
        EXPECT_EQ(std::vector<uint8_t>(r->buffer, r->buffer + r->dataSize),
                  std::vector<uint8_t>(bytes.begin() + r->dataOffset, bytes.begin() + r->dataOffset + r->dataSize));
    }
    // Unloading returns the buffers, so the byte counter must be back at 0 while the resources
    // themselves are still alive in the list.
    gResourceManager->UnloadAll();
    EXPECT_EQ(gTestResourceBytes, 0);
}

TEST_F(ResourceTest, AdjacentRequestsOfAMappedRepositoryAreReadTogetherInFileOrder)
{
    // A mapped dependency (id 311) of a loaded repository: plain bytes, then a compressed resource and
    // 100 plain bytes right after it. A streamed repository (id 312) beside it.
    const std::vector<uint8_t> bytes = Pattern(20000, 6);
    const std::vector<uint8_t> source = Pattern(3000, 7);
    DArray<uint8_t, 0> stored;
    ASSERT_EQ(TRepositoryWriter::CompressResourceBytes(source.data(), uint32_t(source.size()), &stored), 0);
    TRepositoryImage mapped;
    mapped.Header("ondarine", 1002, kRepositoryMapped, 311);
    // The header is padded to 72 bytes, so base is 72 and pattern byte i lies at file offset 72 +
    // i.
    const uint32_t base = mapped.Append(bytes.data(), bytes.size());
    const uint32_t packedAt = mapped.Append(stored.data, size_t(stored.count));
    const uint32_t tailAt = mapped.Append(bytes.data(), 100);
    mapped.Save(Path("mapped.data"));
    TRepositoryImage main;
    main.Header("ondarine", 1002, 0, 310, {311});
    main.Save(Path("main.data"));
    // The main repository names its dependency only by the id 311. The association gives the file
    // for that id, so it has to be made before the main repository is loaded.
    gResourceManager->Associate(311, Path("mapped.data").c_str());
    gResourceManager->LoadRepository(Path("main.data").c_str(), 0);
    TBlockingRepository streamed(312, bytes);

    // In file position: 70 pieces of 100 bytes one after the other (more than one run takes), a
    // piece of the streamed repository, two more adjacent pieces after a gap, the compressed one
    // and the piece after it.
    std::vector<std::unique_ptr<TTestResource>> items;
    std::vector<TTestResource*> inOrder;
    char name[16];
    for (int i = 0; i < 72; ++i)
    {
        snprintf(name, sizeof(name), "piece%d", i);
        // Pieces 0 to 69 fill pattern bytes 0 to 6999 without a gap. Pieces 70 and 71 lie at 19800
        // and 19900, so the last one ends at 20000, exactly where the compressed resource begins.
        const uint32_t at = base + (i < 70 ? uint32_t(i) * 100 : 19800 + uint32_t(i - 70) * 100);
        inOrder.push_back(MakeAt(items, name, 311, at, 100));
    }
    // Its offset is 72 + 8900 = 8972, between the end of piece 69 (7072) and the start of piece 70
    // (19872). It is therefore expected at index 70, although it belongs to another repository:
    // offsets of both repositories are ordered on one scale.
    TTestResource* other = MakeAt(items, "other", 312, base + 8900, 200);
    inOrder.insert(inOrder.begin() + 70, other);
    TTestResource* packed = MakeAt(items, "packed", 311, packedAt, uint32_t(stored.count), kTestLoadCompressed);
    packed->expected = uint32_t(source.size());
    inOrder.push_back(packed);
    TTestResource* tail = MakeAt(items, "tail", 311, tailAt, 100);
    inOrder.push_back(tail);

    // Queued in reverse order while the thread waits for the load lock.
    __GetResourceLoadLock()->Enter();
    // Queueing from the last to the first makes the order at the end come from sorting and not
    // from the order of the calls. All 75 requests are in the queue before the lock is released.
    for (auto r = inOrder.rbegin(); r != inOrder.rend(); ++r)
        (*r)->Load();
    EXPECT_EQ(gResourceManager->thread.GetQueuedCount(), int(inOrder.size()));
    __GetResourceLoadLock()->Leave();
    ASSERT_TRUE(WaitDone(int(inOrder.size())));
    gResourceManager->UpdateManager(0.1f);

    ASSERT_EQ(gTestDataOrder.size(), inOrder.size());
    for (size_t i = 0; i < inOrder.size(); ++i)
    {
        TTestResource* r = inOrder[i];
        EXPECT_EQ(gTestDataOrder[i], r->GetName().value) << i;
        EXPECT_TRUE(r->IsLoaded()) << i;
        // Its stored bytes differ from what arrives in its buffer, so it is compared with the
        // uncompressed source after the loop.
        if (r == packed)
            continue;
        // Turns a file offset into an index of the pattern. The streamed repository has no header,
        // so its offset is the index; the tail repeats the first 100 pattern bytes, so it starts
        // at 0; the other pieces take off the 72 header bytes.
        const uint32_t at = r == other ? r->dataOffset : r == tail ? 0 : r->dataOffset - base;
        EXPECT_EQ(std::vector<uint8_t>(r->buffer, r->buffer + r->dataSize),
                  std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + r->dataSize))
            << r->GetName().GetString();
    }
    EXPECT_EQ(std::vector<uint8_t>(packed->buffer, packed->buffer + packed->bufferSize), source);
    gResourceManager->UnloadAll();
    EXPECT_EQ(gTestResourceBytes, 0);
}

TEST_F(ResourceTest, ThreadInflatesCompressedBytesFromALoadedRepository)
{
    const std::vector<uint8_t> source = Pattern(70000, 3);
    DArray<uint8_t, 0> stored;
    ASSERT_EQ(TRepositoryWriter::CompressResourceBytes(source.data(), uint32_t(source.size()), &stored), 0);
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 302);
    const uint32_t at = image.Append(stored.data, size_t(stored.count));
    // Only the first half of the compressed bytes is stored here. The range lies inside the file,
    // so the read itself works and it is the inflating that fails.
    const uint32_t broken = image.Append(stored.data, size_t(stored.count) / 2);
    image.Save(Path("threaded.data"));
    gResourceManager->LoadRepository(Path("threaded.data").c_str(), 0);

    std::vector<std::unique_ptr<TTestResource>> items;
    TTestResource* good = MakeAt(items, "good", 302, at, uint32_t(stored.count), kTestLoadCompressed);
    good->expected = uint32_t(source.size());
    TTestResource* bad = MakeAt(items, "bad", 302, broken, uint32_t(stored.count) / 2, kTestLoadCompressed);
    bad->expected = uint32_t(source.size());
    good->Load();
    bad->Load();
    // The request that fails is counted as finished too, so the wait is for both.
    ASSERT_TRUE(WaitDone(2));
    gResourceManager->UpdateManager(0.1f);
    EXPECT_TRUE(good->IsLoaded());
    EXPECT_EQ(std::vector<uint8_t>(good->buffer, good->buffer + good->bufferSize), source);
    EXPECT_EQ(bad->lastResult, kResourceDataFailed);
    EXPECT_EQ(bad->GetState(), kResourceUnloaded);
    gResourceManager->UnloadAll();
    EXPECT_EQ(gTestResourceBytes, 0);
}

TEST_F(ResourceTest, ThreadedReadOfAnAbsentOptionalRepositoryDoesNothing)
{
    std::vector<std::unique_ptr<TTestResource>> items;
    TTestResource* r = MakeAt(items, "optional", 100077, 0, 32, kTestLoadLater);
    std::vector<uint8_t> out(32, 0x5A);
    EXPECT_EQ(r->ReadData(out.data(), 0, 0, 9, kReadThreaded), 0);
    EXPECT_EQ(gResourceManager->thread.GetQueuedCount(), 0);
    // Gives the load thread 20 ms in which it would have handled a request, so the checks after
    // Deliver can show that none was made.
    usleep(20000);
    gResourceManager->thread.Deliver();
    EXPECT_EQ(gResourceManager->thread.GetDoneCount(), 0);
    EXPECT_EQ(r->dataCalls, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(32, 0x5A));

    // A request that reaches the thread while its optional repository is absent still finishes:
    // nothing is read, and its resource hears of it on delivery.
    TResourceThreadLoadData request{r, 9, out.data(), 0, 32, kReadThreaded, 0, kResourceDataRead};
    // Goes straight to the queue, past the check in ReadData that dropped the same request above.
    // The last field is the result the request starts with, and it arrives unchanged as
    // lastResult, while the buffer keeps its 0x5A bytes.
    ASSERT_EQ(gResourceManager->thread.Queue(request), 0);
    ASSERT_TRUE(WaitDone(1));
    gResourceManager->thread.Deliver();
    EXPECT_EQ(r->dataCalls, 1);
    EXPECT_EQ(r->lastUser, 9);
    EXPECT_EQ(r->lastResult, kResourceDataRead);
    EXPECT_EQ(out, std::vector<uint8_t>(32, 0x5A));
}

namespace
{
// On arrival of its bytes, reads another resource's bytes from the same streamed repository.
class TChainedResource : public TTestResource
{
public:
    // The base class runs first, so this resource has taken its own bytes before the second read
    // starts. next must be set before the load, and its data must fit into the 64 bytes of
    // chained, since the zeros ask for the whole resource.
    void OnResourceData(int userValue, int result) override
    {
        TTestResource::OnResourceData(userValue, result);
        chainedResult = next->ReadData(chained, 0, 0, 0, kReadNoCallback);
    }
    TTestResource* next = nullptr;
    uint8_t chained[64] = {};
    // Stays -1 if the callback never ran, which the test can tell from the 0 of a read that
    // worked.
    int chainedResult = -1;
};
}  // namespace

TEST_F(ResourceTest, CallbackMayReadAStreamedRepositoryWhileTheThreadReads)
{
    // In this style the child process runs the test binary again from its start, so it goes
    // through SetUp itself and does not inherit a copy of the parent's locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Delivery runs the callbacks outside the queue lock: the load thread, which finishes a
    // request under the load lock, can then take the queue lock that the callback would hold.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            std::thread([] {
                // Ends the child if it is still running after 30 s. The exit codes tell the cases
                // apart: 0 is success, 2 a deadlock, 3 a request that did not finish in time, and
                // 4 wrong bytes or a resource that is not loaded.
                sleep(30);
                _exit(2);  // deadlock
            }).detach();
            const std::vector<uint8_t> bytes = Pattern(4096, 5);
            TBlockingRepository repository(304, bytes);
            std::vector<std::unique_ptr<TTestResource>> items;
            TChainedResource first;
            first.Init("first", kResourceTexture, kTestLoadThreaded);
            first.repositoryId = 304;
            first.dataOffset = 0;
            first.dataSize = 64;
            first.next = MakeAt(items, "next", 304, 2048, 64, kTestLoadLater);
            TTestResource* inHand = MakeAt(items, "inhand", 304, 1024, 64);

            first.Load();
            if (!WaitDone(1))
                _exit(3);
            repository.stream->block = 1;
            inHand->Load();
            while (!repository.stream->entered)
                usleep(1000);
            std::thread releaser([&] {
                // The 200 ms let Deliver reach the callback while the load thread is still held
                // inside its read. The release must come from another thread, because this one may
                // be waiting in the callback's read.
                usleep(200000);
                repository.stream->released = 1;
            });
            gResourceManager->thread.Deliver();
            releaser.join();
            const bool chained = first.chainedResult == 0 &&
                                 std::vector<uint8_t>(first.chained, first.chained + 64) ==
                                     std::vector<uint8_t>(bytes.begin() + 2048, bytes.begin() + 2112);
            if (!WaitDone(1))
                _exit(3);
            gResourceManager->thread.Deliver();
            _exit(chained && inHand->IsLoaded() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ResourceTest, CancelWaitsForTheRequestInHandAndDropsTheQueue)
{
    const std::vector<uint8_t> bytes = Pattern(4096, 4);
    TBlockingRepository repository(303, bytes);
    std::vector<std::unique_ptr<TTestResource>> items;
    TTestResource* inHand = MakeAt(items, "inhand", 303, 0, 512);
    TTestResource* queued[3] = {MakeAt(items, "q0", 303, 1024, 256), MakeAt(items, "q1", 303, 2048, 256),
                                MakeAt(items, "q2", 303, 3072, 256)};

    // Set before the load, so the load thread stops inside this very read and the three later
    // requests must stay in the queue.
    repository.stream->block = 1;
    inHand->Load();
    while (!repository.stream->entered)
        usleep(1000);
    for (TTestResource* r : queued)
        r->Load();
    EXPECT_EQ(gResourceManager->thread.GetQueuedCount(), 3);
    EXPECT_EQ(gResourceManager->GetResourceCount(), 4);
    // The buffers are allocated when a load starts, not when its bytes arrive: 512 + 768 = 1280
    // bytes are held although no read has finished.
    EXPECT_EQ(gTestResourceBytes, 512 + 3 * 256);

    // The releaser sets this flag before it lets the read go. If Cancel returns only after the
    // read has ended, the flag is certain to be 1 by then.
    std::atomic<int> releasedFirst{0};
    std::thread releaser([&] {
        usleep(100000);
        releasedFirst = 1;
        repository.stream->released = 1;
    });
    gResourceManager->thread.Cancel();
    EXPECT_EQ(releasedFirst.load(), 1);  // Cancel could not return before the read in hand ended
    releaser.join();

    // The request in hand completed and was delivered; the queued ones never reach their resources.
    EXPECT_EQ(inHand->dataCalls, 1);
    // Neither UpdateManager nor Deliver is called in this test, so it is Cancel itself that
    // delivered the finished request.
    EXPECT_TRUE(inHand->IsLoaded());
    EXPECT_EQ(std::vector<uint8_t>(inHand->buffer, inHand->buffer + 512),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512));
    for (TTestResource* r : queued)
    {
        // A dropped request leaves its resource as if it had never been loaded: no data callback,
        // one unload call that gives the buffer back, and no place in the manager's list.
        EXPECT_EQ(r->dataCalls, 0);
        EXPECT_EQ(r->GetState(), kResourceUnloaded);
        EXPECT_EQ(r->listIndex, kResourceNotListed);
        EXPECT_EQ(r->unloadCalls, 1);
    }
    // Nothing of the dropped requests is left behind.
    EXPECT_EQ(gTestResourceBytes, 512);
    // Only the resource whose read finished is still held, with its 512 bytes; the 768 bytes of
    // the dropped ones are already returned.
    EXPECT_EQ(gResourceManager->GetResourceCount(), 1);
    EXPECT_EQ(gResourceManager->thread.GetQueuedCount(), 0);
    gResourceManager->UnloadAll();
    EXPECT_EQ(gTestResourceBytes, 0);
}
