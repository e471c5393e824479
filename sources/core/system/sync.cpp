/*
 * Provides the engine's waiting and locking tools on top of the C++ and POSIX ones. An event is a
 * pair of flags guarded by one process-wide lock; Set changes the flag and wakes all waiters, and
 * each waiter tests its own set of events again in WaitAll. Critical sections wrap a recursive
 * pthread mutex, which the scoped lock enters and leaves. The single-instance mutex works between
 * processes instead, by holding a file lock for as long as its descriptor stays open.
 */
#include "core/system/sync.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "core/system/memory.h"
#include "core/system/path.h"

// ---- events ----
//
// All events share one lock and one condition, so that a wait for several events can test and take
// them together (automatic events are reset only when all of them are set, as one step).

struct TEventHandle
{
    // Read and written under the domain lock only.
    int32_t signaled;
    int32_t manual;
};

namespace
{
struct TEventDomain
{
    std::mutex lock;
    std::condition_variable changed;
};

TEventDomain& Domain()
{
    // Built on first use, so events constructed during static initialisation find it ready.
    static TEventDomain* domain = new TEventDomain;  // never destroyed: events may outlive static destruction
    return *domain;
}

using TClock = std::chrono::steady_clock;

// Waits until every handle is set; resets the automatic ones. Caller holds the domain lock.
int WaitAll(std::unique_lock<std::mutex>& guard, int count, TEventHandle* const* handles, float timeout)
{
    const bool limited = timeout > 0.0f;
    // Cut to whole milliseconds: 1.5 gives 1500, while 0.0005 gives 0 and amounts to a single
    // test. Zero and negative timeouts mean no limit.
    const auto deadline = TClock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeout * 1000.0f));
    // Sleeping releases the lock, yet the raw handle pointers are used again afterwards, so the
    // events must stay open until the wait returns. A wake-up proves nothing by itself; the flags
    // are tested from the start each time.
    for (;;)
    {
        bool all = true;
        for (int i = 0; i < count; ++i)
            if (!handles[i]->signaled)
            {
                all = false;
                break;
            }
        if (all)
        {
            // Testing and resetting under one hold of the lock lets a single waiter take an
            // automatic event, while a manual one stays set for all.
            for (int i = 0; i < count; ++i)
                if (!handles[i]->manual)
                    handles[i]->signaled = 0;
            return 0;
        }
        if (limited)
        {
            if (Domain().changed.wait_until(guard, deadline) == std::cv_status::timeout && TClock::now() >= deadline)
            {
                // One last test: a set that raced with the timeout still counts.
                bool late = true;
                for (int i = 0; i < count; ++i)
                    late = late && handles[i]->signaled;
                // If all are set after all, the loop goes round once more and takes them at the
                // top; the lock is still held, so they cannot change in between. A timeout resets
                // nothing.
                if (!late)
                    return 3;
            }
        }
        else
            Domain().changed.wait(guard);
    }
}
}  // namespace

TEvent::TEvent(int initialState, int manualReset) : handle(nullptr)
{
    Create(initialState, manualReset);
}

TEvent::~TEvent()
{
    Close();
}

void TEvent::Create(int initialState, int manualReset)
{
    Close();
    TEventHandle* h = New<TEventHandle>();
    if (!h)
        return;
    h->signaled = initialState ? 1 : 0;
    h->manual = manualReset ? 1 : 0;
    std::lock_guard<std::mutex> guard(Domain().lock);
    handle = h;
}

void TEvent::Close()
{
    if (!handle)
        return;
    TEventHandle* h;
    {
        // The handle is detached under the lock and freed after it.
        std::lock_guard<std::mutex> guard(Domain().lock);
        h = handle;
        handle = nullptr;
    }
    Delete(h);
}

void TEvent::Set()
{
    if (!handle)
        return;
    {
        std::lock_guard<std::mutex> guard(Domain().lock);
        handle->signaled = 1;
    }
    // All waiters must wake, because they share one condition: waking just one might pick a thread
    // waiting for other events.
    Domain().changed.notify_all();
}

void TEvent::Reset()
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> guard(Domain().lock);
    handle->signaled = 0;
}

int TEvent::Wait(float timeout)
{
    if (!handle)
        return 10;
    std::unique_lock<std::mutex> guard(Domain().lock);
    TEventHandle* h = handle;
    return WaitAll(guard, 1, &h, timeout);
}

int TEvent::IsSet() const
{
    if (!handle)
        return 0;
    std::lock_guard<std::mutex> guard(Domain().lock);
    return handle->signaled;
}

int __WaitForObjects(int count, TEvent* const* events, float timeout)
{
    // 64 is the size of the local handle array.
    if (count <= 0 || count > 64 || !events)
        return 10;
    TEventHandle* handles[64];
    std::unique_lock<std::mutex> guard(Domain().lock);
    for (int i = 0; i < count; ++i)
    {
        if (!events[i] || !events[i]->handle)
            return 10;
        handles[i] = events[i]->handle;
    }
    return WaitAll(guard, count, handles, timeout);
}

// ---- critical sections ----

TCriticalSection::TCriticalSection() : section(nullptr)
{
    // Rounds the size up to a multiple of 16: 40 bytes would become 48.
    void* memory = MemoryAlloc((sizeof(pthread_mutex_t) + 15) & ~size_t(15));
    if (!memory)
        return;
    memset(memory, 0, sizeof(pthread_mutex_t));
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Lets the owning thread enter again; each Enter then needs its own Leave.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), &attributes);
    pthread_mutexattr_destroy(&attributes);
    section = memory;
}

TCriticalSection::~TCriticalSection()
{
    if (!section)
        return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(section));
    MemoryFree(section);
    section = nullptr;
}

void TCriticalSection::Enter()
{
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(section));
}

void TCriticalSection::Leave()
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(section));
}

int TCriticalSection::TryEnter()
{
    return pthread_mutex_trylock(static_cast<pthread_mutex_t*>(section)) == 0 ? 1 : 0;
}

// The texts are kept as pointers, not copied, so they must outlive the lock. A null section gives
// a lock that does nothing.
TCriticalSectionLock::TCriticalSectionLock(TCriticalSection* s, const char* lock, const char* function, const char* more)
    : section(s), lockName(lock ? lock : ""), functionName(function ? function : "unknown"), extra(more ? more : "")
{
    if (section)
        section->Enter();
}

TCriticalSectionLock::~TCriticalSectionLock()
{
    Unlock();
}

void TCriticalSectionLock::Unlock()
{
    if (!section)
        return;
    TCriticalSection* s = section;
    // Clearing the member first makes a second Unlock, or the destructor after an explicit one, do
    // nothing.
    section = nullptr;
    s->Leave();
}

// ---- single-instance mutex ----

namespace
{
std::string MutexPath(const char* name)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (runtime && *runtime)
    {
        path = runtime;
        if (path.back() != '/')
            path += '/';
    }
    else
        path = __GetTempDirectory();
    path += "ondarine-";
    // Separators become underscores so that the name stays one file name; "a/b" and "a\b"
    // therefore share a lock.
    for (const char* p = name ? name : ""; *p; ++p)
        path += (*p == '/' || *p == '\\') ? '_' : *p;
    path += ".lock";
    return path;
}
}  // namespace

TMutex::TMutex(const char* name) : handle(-1)
{
    const std::string path = MutexPath(name);
    // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
    // after this process ends.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // LOCK_NB fails at once instead of waiting. The lock belongs to this particular open, so a
    // second TMutex of the same name fails even within one process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        close(fd);  // another holder: this one is invalid
        return;
    }
    handle = fd;
}

TMutex::~TMutex()
{
    Release();
}

void TMutex::Release()
{
    if (handle >= 0)
    {
        // Closing the descriptor drops the lock. The file stays on disk, which does no harm, since
        // the lock counts and not the file's existence.
        close(handle);
        handle = -1;
    }
}
