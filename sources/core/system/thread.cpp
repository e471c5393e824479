#include "core/system/thread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/system/log.h"
#include "core/system/memory.h"

namespace
{
constexpr int kRequestedStackDefault = 1024;  // what a stack size of -1 asks for

// Niceness of a system priority: the kernel only lets an unprivileged process lower priority, so a
// refused raise is ignored and the recorded priority is what the engine asked for.
int NiceOfPriority(int priority)
{
    switch (priority)
    {
    case -2: return 10;
    case -1: return 5;
    case 0: return 0;
    case 1: return -5;
    case 2: return -10;
    default: return -15;
    }
}

void ApplyPriority(TThreadState* state, int priority)
{
    state->priority.store(priority);
    const int tid = state->threadId.load();
    if (tid > 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOfPriority(priority));
}

void ApplyName(pthread_t thread, const char* name)
{
    char shown[16];
    strncpy(shown, name, 15);
    shown[15] = 0;
    pthread_setname_np(thread, shown);
}
}  // namespace

int __ThreadPriorityOfClass(int priorityClass)
{
    switch (priorityClass)
    {
    case 0: case 1: return -2;
    case 2: case 3: return -1;
    case 4: case 5: return 0;
    case 6: return 1;
    case 7: case 8: return 2;
    case 9: case 10: return 15;
    default: return 0;
    }
}

TThread::TThread() : state(nullptr)
{
    void* memory = MemoryAlloc(sizeof(TThreadState));
    memset(memory, 0, sizeof(TThreadState));
    state = ::new (memory) TThreadState();
    state->running.store(0);
    state->stopRequested.store(0);
    state->handle.store(0);
    state->threadId.store(0);
    state->priority.store(0);
    name[0] = 0;
}

TThread::~TThread()
{
    state->~TThreadState();
    MemoryFree(state);
    state = nullptr;
}

void TThread::SetName(const char* text)
{
    strncpy(name, text ? text : "", sizeof(name) - 1);
    name[sizeof(name) - 1] = 0;
}

int TThread::Start(int priorityClass, int stackSize)
{
    return __Start(priorityClass, stackSize);
}

namespace
{
struct TStartBlock
{
    TThread* thread;
    int priority;
};
}  // namespace

void* __ThreadProc(void* argument)
{
    TStartBlock* block = static_cast<TStartBlock*>(argument);
    TThread* thread = block->thread;
    const int priority = block->priority;
    MemoryFree(block);
    TThreadState* state = thread->state;
    state->handle.store(static_cast<uintptr_t>(pthread_self()));
    state->threadId.store(static_cast<int32_t>(syscall(SYS_gettid)));
    if (thread->name[0])
        ApplyName(pthread_self(), thread->name);
    ApplyPriority(state, priority);
    // A stop requested meanwhile puts the thread back to normal priority, whichever side came last.
    if (state->stopRequested.load())
        ApplyPriority(state, 0);

    thread->OnThread();

    // The handle is released here (the thread detaches itself), then the flags are cleared so that
    // the object may be started again or destroyed; nothing of the object is touched afterwards.
    pthread_detach(pthread_self());
    state->handle.store(0);
    state->threadId.store(0);
    state->stopRequested.store(0);
    state->running.store(0);
    return nullptr;
}

int TThread::__Start(int priorityClass, int stackSize)
{
    if (state->handle.load() != 0 || state->running.load())
        return 1;

    int requested = stackSize == -1 ? kRequestedStackDefault : stackSize;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Requests below a safe floor (the 1,024 bytes of -1 among them) take the platform default.
    if (requested >= kThreadMinimumStack)
        pthread_attr_setstacksize(&attributes, static_cast<size_t>(requested));

    TStartBlock* block = static_cast<TStartBlock*>(MemoryAlloc(sizeof(TStartBlock)));
    if (!block)
    {
        pthread_attr_destroy(&attributes);
        LogError("TThread::Start", "unable to create thread '%s' (no memory)", name);
        return 2;
    }
    block->thread = this;
    block->priority = __ThreadPriorityOfClass(priorityClass);

    state->stopRequested.store(0);
    state->running.store(1);
    // Marks the thread as present until the new thread records its own handle; only the new
    // thread writes the state from here on (it clears it when the body returns).
    state->handle.store(~uintptr_t(0));
    pthread_t handle;
    const int error = pthread_create(&handle, &attributes, __ThreadProc, block);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        state->handle.store(0);
        state->running.store(0);
        MemoryFree(block);
        LogError("TThread::Start", "unable to create thread '%s' (error %d: %s)", name, error, strerror(error));
        return 2;
    }
    return 0;
}

int TThread::Terminate()
{
    if (state->handle.load() == 0)
        return 1;
    if (state->stopRequested.load())
        return 0;
    state->stopRequested.store(1);
    ApplyPriority(state, 0);
    return 0;
}

int TThread::TerminateAndWait()
{
    const int result = Terminate();
    while (state->running.load())
        usleep(100 * 1000);
    return result;
}

int TThread::SetAffinityMask(uint32_t mask)
{
    const int tid = state->threadId.load();
    if (tid <= 0 || mask == 0)
        return 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i))
            CPU_SET(i, &set);
    return sched_setaffinity(tid, sizeof(set), &set) == 0 ? 0 : 1;
}
