// Threads, events, critical sections and the single-instance mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/system/sync.h"
#include "core/system/thread.h"
#include "platform_test_util.h"

namespace
{
using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Runs until asked to stop; records its system name and how often it looped.
class TPollingThread : public TThread
{
public:
    int OnThread() override
    {
        char shown[32] = {};
        pthread_getname_np(pthread_self(), shown, sizeof(shown));
        systemName = shown;
        started.Set();
        while (!IsTerminated())
        {
            ++loops;
            usleep(1000);
        }
        // Stays present after the stop request until the test has looked at it.
        if (holdAfterStop.load())
            mayEnd.Wait(10.0f);
        return 0;
    }
    TEvent started{0, 1};
    TEvent mayEnd{0, 1};
    std::atomic<bool> holdAfterStop{false};
    std::string systemName;
    std::atomic<int> loops{0};
};

// Ends by itself after a delay.
class TShortThread : public TThread
{
public:
    explicit TShortThread(int ms) : delay(ms) {}
    int OnThread() override
    {
        usleep(delay * 1000);
        ran.fetch_add(1);
        return 0;
    }
    int delay;
    std::atomic<int> ran{0};
};

TEST(Thread, StartStopJoinWithName)
{
    TPollingThread thread;
    thread.SetName("UpdateWorker-with-a-long-name");
    EXPECT_STREQ(thread.GetName(), "UpdateWorker-with-a-long-name");
    EXPECT_EQ(thread.IsRunning(), 0);
    EXPECT_EQ(thread.Terminate(), 1);  // no thread yet

    ASSERT_EQ(thread.Start(5, -1), 0);
    EXPECT_EQ(thread.IsRunning(), 1);
    ASSERT_EQ(thread.started.Wait(10.0f), 0);
    EXPECT_EQ(thread.systemName, "UpdateWorker-wi");  // the system shows 15 characters
    EXPECT_EQ(thread.Start(5, -1), 1);                // already running: nothing new
    while (thread.loops.load() == 0)
        usleep(1000);

    EXPECT_EQ(thread.TerminateAndWait(), 0);
    EXPECT_EQ(thread.IsRunning(), 0);
    EXPECT_EQ(thread.IsTerminated(), 0);  // cleared by the entry routine
    EXPECT_GT(thread.loops.load(), 0);

    // The same object starts again.
    thread.started.Reset();
    thread.holdAfterStop.store(true);
    ASSERT_EQ(thread.Start(5, 256 * 1024), 0);
    ASSERT_EQ(thread.started.Wait(10.0f), 0);
    EXPECT_EQ(thread.Terminate(), 0);
    EXPECT_EQ(thread.Terminate(), 0);  // already requested
    thread.mayEnd.Set();
    thread.TerminateAndWait();
    EXPECT_EQ(thread.IsRunning(), 0);
}

TEST(Thread, TerminateAndWaitSleepsInSteps)
{
    TShortThread thread(250);
    ASSERT_EQ(thread.Start(4, 0), 0);
    const auto start = TClock::now();
    thread.TerminateAndWait();
    const double waited = SecondsSince(start);
    EXPECT_EQ(thread.ran.load(), 1);
    EXPECT_GE(waited, 0.25);
}

TEST(Thread, PriorityClassesAndNormalAfterTerminate)
{
    const int expected[12] = {-2, -2, -1, -1, 0, 0, 1, 2, 2, 15, 15, 0};
    for (int c = 0; c <= 11; ++c)
        EXPECT_EQ(__ThreadPriorityOfClass(c), expected[c]) << c;
    EXPECT_EQ(__ThreadPriorityOfClass(-1), 0);

    TPollingThread thread;
    ASSERT_EQ(thread.Start(9, -1), 0);
    ASSERT_EQ(thread.started.Wait(10.0f), 0);
    EXPECT_EQ(thread.GetPriority(), 15);
    thread.Terminate();
    EXPECT_EQ(thread.GetPriority(), 0);
    thread.TerminateAndWait();
}

TEST(Thread, TinyStackRequestsRun)
{
    // 1,024 bytes (the -1 request) and other tiny sizes are below what a thread can live on.
    for (int stack : {-1, 1, 1024, 16384})
    {
        TShortThread thread(0);
        ASSERT_EQ(thread.Start(4, stack), 0) << stack;
        thread.TerminateAndWait();
        EXPECT_EQ(thread.ran.load(), 1) << stack;
    }
}

// In a child process whose address space is used up but for holes smaller than 16 MiB, so that a
// large stack cannot be had while small allocations still can. The space is taken by reserving
// it (no memory is committed) rather than through RLIMIT_AS, which an emulator running the
// 32-bit program does not apply to it.
void StartWithoutAddressSpace()
{
    struct TReserved
    {
        void* base;
        size_t size;
    };
    static TReserved reserved[8192];
    TLogRecorder log;
    int count = 0;
    for (size_t size = size_t(64) << 20; size >= (size_t(16) << 20) && count < 8192;)
    {
        void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            size /= 2;
        else
            reserved[count++] = {base, size};
    }

    TShortThread thread(0);
    thread.SetName("Huge");
    const int result = thread.Start(4, 1024 * 1024 * 1024);
    const bool reported = log.Count("TThread::Start(): error: unable to create thread 'Huge'") == 1;
    const bool idle = thread.IsRunning() == 0;
    for (int i = 0; i < count; ++i)
        munmap(reserved[i].base, reserved[i].size);
    // Still usable afterwards with a stack that fits.
    const int again = thread.Start(4, -1);
    thread.TerminateAndWait();
    _exit(result == 2 && reported && idle && again == 0 ? 0 : 1);
}

TEST(ThreadDeathTest, CreationFailureIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutAddressSpace(), ::testing::ExitedWithCode(0), "");
}

TEST(Event, ManualAndAutomaticReset)
{
    TEvent manual(0, 1);
    EXPECT_EQ(manual.Wait(0.05f), 3);
    manual.Set();
    EXPECT_EQ(manual.Wait(0.05f), 0);
    EXPECT_EQ(manual.Wait(0.05f), 0);  // stays set
    manual.Reset();
    EXPECT_EQ(manual.Wait(0.05f), 3);

    TEvent automatic(1, 0);
    EXPECT_EQ(automatic.Wait(0.05f), 0);
    EXPECT_EQ(automatic.Wait(0.05f), 3);  // reset by the first wait

    automatic.Create(1, 1);  // now a set manual event
    EXPECT_EQ(automatic.Wait(0.05f), 0);
    EXPECT_EQ(automatic.Wait(0.05f), 0);
}

// Waits for an event and counts a successful wait.
class TWaiter : public TThread
{
public:
    TWaiter(TEvent* e, std::atomic<int>* r, float t) : event(e), count(r), timeout(t) {}
    int OnThread() override
    {
        if (event->Wait(timeout) == 0)
            count->fetch_add(1);
        return 0;
    }
    TEvent* event;
    std::atomic<int>* count;
    float timeout;
};

TEST(Event, OneSetReleasesAllWaiters)
{
    TEvent start(0, 1);
    std::atomic<int> released{0};
    TWaiter a(&start, &released, 10.0f), b(&start, &released, 10.0f), c(&start, &released, 10.0f);
    a.Start(4, -1);
    b.Start(4, -1);
    c.Start(4, -1);
    usleep(50 * 1000);
    EXPECT_EQ(released.load(), 0);
    start.Set();
    a.TerminateAndWait();
    b.TerminateAndWait();
    c.TerminateAndWait();
    EXPECT_EQ(released.load(), 3);
}

TEST(Event, AutomaticEventReleasesOneWaiterPerSet)
{
    TEvent gate(0, 0);
    std::atomic<int> released{0};
    TWaiter a(&gate, &released, 0.5f), b(&gate, &released, 0.5f);
    a.Start(4, -1);
    b.Start(4, -1);
    usleep(50 * 1000);
    gate.Set();
    a.TerminateAndWait();
    b.TerminateAndWait();
    EXPECT_EQ(released.load(), 1);
}

TEST(Event, WaitForAllObjects)
{
    TEvent a(0, 0), b(0, 1);
    TEvent* both[2] = {&a, &b};
    EXPECT_EQ(__WaitForObjects(2, both, 0.05f), 3);
    a.Set();
    EXPECT_EQ(__WaitForObjects(2, both, 0.05f), 3);  // b still unset: a is not consumed
    EXPECT_EQ(a.IsSet(), 1);
    b.Set();
    EXPECT_EQ(__WaitForObjects(2, both, 0.05f), 0);
    EXPECT_EQ(a.IsSet(), 0);  // automatic: taken by the wait
    EXPECT_EQ(b.IsSet(), 1);  // manual: stays set

    TEvent* none[1] = {nullptr};
    EXPECT_EQ(__WaitForObjects(1, none, 0.05f), 10);
    EXPECT_EQ(__WaitForObjects(0, both, 0.05f), 10);
}

TEST(CriticalSection, ExcludesOtherThreadsAndLockLeavesOnce)
{
    TCriticalSection section;
    int counter = 0;
    class TAdder : public TThread
    {
    public:
        TAdder(TCriticalSection* s, int* c) : section(s), counter(c) {}
        int OnThread() override
        {
            for (int i = 0; i < 20000; ++i)
            {
                TCriticalSectionLock lock(section, "counter", "TAdder::OnThread");
                ++*counter;
            }
            return 0;
        }
        TCriticalSection* section;
        int* counter;
    };
    TAdder a(&section, &counter), b(&section, &counter);
    a.Start(4, -1);
    b.Start(4, -1);
    a.TerminateAndWait();
    b.TerminateAndWait();
    EXPECT_EQ(counter, 40000);

    // Re-entrant for its owner, like the critical sections it stands for.
    section.Enter();
    section.Enter();
    section.Leave();
    section.Leave();

    {
        TCriticalSectionLock lock(&section);
        EXPECT_STREQ(lock.lockName, "");
        EXPECT_STREQ(lock.functionName, "unknown");
        EXPECT_STREQ(lock.extra, "");
        lock.Unlock();
        lock.Unlock();  // leaves once only
        EXPECT_EQ(lock.section, nullptr);
    }
    // Not held any more: another thread can take it at once.
    std::atomic<int> took{0};
    class TTaker : public TThread
    {
    public:
        TTaker(TCriticalSection* s, std::atomic<int>* t) : section(s), took(t) {}
        int OnThread() override
        {
            if (section->TryEnter())
            {
                took->store(1);
                section->Leave();
            }
            return 0;
        }
        TCriticalSection* section;
        std::atomic<int>* took;
    };
    TTaker taker(&section, &took);
    taker.Start(4, -1);
    taker.TerminateAndWait();
    EXPECT_EQ(took.load(), 1);
}

TEST(Mutex, SecondHolderIsInvalidAlsoInAnotherProcess)
{
    TScratchFolder scratch;
    TScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path);
    {
        TMutex first("Global\\Maker.Game 2013");
        ASSERT_FALSE(first.IsInvalid());
        TMutex second("Global\\Maker.Game 2013");
        EXPECT_TRUE(second.IsInvalid());
        TMutex other("Global\\Another");
        EXPECT_FALSE(other.IsInvalid());

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            TMutex inChild("Global\\Maker.Game 2013");
            _exit(inChild.IsInvalid() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Released: the name is free again.
    TMutex again("Global\\Maker.Game 2013");
    EXPECT_FALSE(again.IsInvalid());
}
}  // namespace
