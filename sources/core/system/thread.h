#pragma once
// Named threads that are asked to stop and joined, never killed.

#include <atomic>
#include <cstdint>

struct TThreadState
{
    std::atomic<int32_t> running;
    std::atomic<int32_t> stopRequested;
    std::atomic<uintptr_t> handle;   // pthread_t of the running thread, 0 when none
    std::atomic<int32_t> threadId;   // kernel thread id
    std::atomic<int32_t> priority;   // system priority given to the thread (-2..2, 15)
};

class TThread
{
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // The thread body, run on the new thread; polls IsTerminated().
    virtual int OnThread() = 0;

    // 1 when the thread already runs, 2 when it cannot be created, else 0.
    // Stack size -1 asks for 1,024 bytes; any request below a safe floor uses the platform default.
    int Start(int priorityClass, int stackSize);
    int __Start(int priorityClass, int stackSize);

    int IsRunning() const { return state->running.load(); }
    int IsTerminated() const { return state->stopRequested.load(); }

    // Asks the thread to stop: 1 when there is no thread, else 0.
    int Terminate();
    // Asks and waits (in sleeps of 100 ms) until the body has returned. Never on the thread itself.
    int TerminateAndWait();

    void SetName(const char* text);
    const char* GetName() const { return name; }
    // Pins the running thread to the processors of the mask (bit k = processor k). 0 on success.
    int SetAffinityMask(uint32_t mask);
    int GetPriority() const { return state->priority.load(); }
    int GetThreadId() const { return state->threadId.load(); }

public:
    TThreadState* state;
    char name[32];
};

// System priority of a priority class (0..10).
int __ThreadPriorityOfClass(int priorityClass);

// Stack requests below this use the platform default.
constexpr int kThreadMinimumStack = 64 * 1024;

// Entry routine given the TThread.
void* __ThreadProc(void* thread);
