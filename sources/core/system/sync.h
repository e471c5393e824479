#pragma once
// Events, critical sections, scoped locks and the single-instance mutex.

#include <cstdint>

struct TEventHandle;

// An unnamed event (manual or automatic reset).
class TEvent
{
public:
    TEvent(int initialState = 0, int manualReset = 0);
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // Closes the held event, if any, and creates a new one.
    void Create(int initialState, int manualReset);
    void Close();

    void Set();
    void Reset();
    // Waits until set; timeout in seconds, 0 = no limit. 0 signalled, 3 timeout, 10 no event.
    int Wait(float timeout = 0.0f);
    // Current state without waiting (does not reset an automatic event).
    int IsSet() const;

public:
    TEventHandle* handle;
};

// Waits until all events are set (automatic ones are reset together). Timeout in seconds, 0 = no limit.
// 0 signalled, 3 timeout, 10 any other outcome (no or null events).
int __WaitForObjects(int count, TEvent* const* events, float timeout);

// Re-entrant (for the owning thread) lock.
class TCriticalSection
{
public:
    TCriticalSection();
    ~TCriticalSection();
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter();
    void Leave();
    // Non-blocking enter: 1 when entered.
    int TryEnter();

public:
    void* section;
};

// Scoped lock: enters at construction; Unlock (or the destructor) leaves once.
class TCriticalSectionLock
{
public:
    TCriticalSectionLock(TCriticalSection* section, const char* lockName = nullptr, const char* functionName = nullptr,
                         const char* extra = nullptr);
    ~TCriticalSectionLock();
    TCriticalSectionLock(const TCriticalSectionLock&) = delete;
    TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

    void Unlock();

public:
    TCriticalSection* section;
    const char* lockName;
    const char* functionName;
    const char* extra;
};

// Named single-instance mutex: an advisory lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder). Invalid when another holder exists.
class TMutex
{
public:
    explicit TMutex(const char* name);
    ~TMutex();
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    bool IsInvalid() const { return handle < 0; }
    void Release();

public:
    int handle;
};
