#pragma once
// The resource load thread "ResourceThreadLoad": reads (and inflates) requested resource bytes in
// ascending file position while the main thread goes on; the main thread hands finished requests
// back to their resources (Deliver), so resource state only ever changes on the main thread.

#include <atomic>
#include <cstdint>

#include "core/system/sync.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sarray.h"
#include "core/system/thread.h"

class TResource;

enum
{
    kResourceThreadMaxRequests = 4196,
    // A run: requests of one repository whose bytes follow each other in the file, read in one go.
    kResourceThreadRunRequests = 64,
    kResourceThreadRunBytes = 4 << 20,
};

// One request.
struct TResourceThreadLoadData
{
    TResource* resource;
    int32_t userValue;
    void* destination;
    uint32_t position;  // file position of the first requested byte (data offset + requested offset)
    int32_t size;       // never 0
    uint32_t flags;     // kRead* flags of the request
    uint32_t capacity;  // destination room of a compressed read
    int32_t result;     // kResourceDataRead or kResourceDataFailed, set by the thread
};

class TResourceThreadLoad : public TThread
{
public:
    TResourceThreadLoad();
    ~TResourceThreadLoad() override;

    int OnThread() override;

    // 1 when threaded reads are off (the caller reads at once); else the request is queued in
    // file-position order (after requests of the same position) and the answer is 0. A full queue
    // also answers 1 (the read then happens at once).
    int Queue(const TResourceThreadLoadData& request);
    // Main thread: hands every finished request to its resource (OnResourceData) in finishing order,
    // outside the queue lock.
    void Deliver();
    // Main thread: waits for the requests in hand, drops the queued requests (their resources are
    // unloaded, so nothing they hold is left behind), then delivers the finished ones.
    void Cancel();
    // Wakes the idle thread (new work, or a stop request).
    void Wake() { wake.Set(); }
    // Stops the thread and waits for it.
    void Stop();

    int GetQueuedCount();
    int GetDoneCount();

public:
    TCriticalSection queueLock;
    // Ascending file position: the requests waiting are queue[queueHead] to the last (taking the
    // first one only moves queueHead on).
    SArray<TResourceThreadLoadData, kResourceThreadMaxRequests, 0> queue;
    int32_t queueHead;
    SArray<TResourceThreadLoadData, kResourceThreadMaxRequests, 0> done;   // in finishing order
    int32_t threadedReads;
    DArray<uint8_t, 0> scratch;  // compressed bytes before inflating; only grows
    TEvent wake;
    // Cancels waiting for the load lock: the thread takes no further request meanwhile (the lock
    // itself is not fair, so the thread could otherwise work through the whole queue first).
    std::atomic<int32_t> cancelling;

private:
    // Load thread, under the queue lock: takes the first queued request, with those after it that
    // continue its bytes in the same repository (a run, read in one go); returns how many.
    int _TakeRun(TResourceThreadLoadData* run);
    void _Handle(TResourceThreadLoadData& request);
    // Reads a run of requests (count > 1) in one go where the repository allows, else one by one.
    void _HandleRun(TResourceThreadLoadData* run, int count);
};

// The process-wide load lock: held by the thread for the whole handling of one request (or run of
// requests), taken by
// Cancel, by main-thread reads through repository streams and around changes of the repository map.
TCriticalSection* __GetResourceLoadLock();
