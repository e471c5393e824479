// The resource load thread. Lock order is always the load lock, then the queue lock.

#include "engine/system/resourceload.h"

#include <cstring>
#include <new>
#include <unistd.h>

#include "core/stream/stream.h"
#include "core/system/log.h"
#include "engine/system/repository.h"
#include "engine/system/resource.h"
#include "engine/system/resourcemanager.h"

TCriticalSection* __GetResourceLoadLock()
{
    // Never destroyed: the thread may still be stopping while static objects go away at exit.
    alignas(TCriticalSection) static char storage[sizeof(TCriticalSection)];
    static TCriticalSection* lock = new (storage) TCriticalSection();
    return lock;
}

TResourceThreadLoad::TResourceThreadLoad()
    : queue(), queueHead(0), done(), threadedReads(1), scratch(), wake(0, 0), cancelling(0)
{
}

TResourceThreadLoad::~TResourceThreadLoad()
{
    Stop();
}

void TResourceThreadLoad::Stop()
{
    if (!IsRunning())
        return;
    Terminate();
    Wake();
    TerminateAndWait();
}

int TResourceThreadLoad::GetQueuedCount()
{
    TCriticalSectionLock lock(&queueLock);
    return queue.count - queueHead;
}

int TResourceThreadLoad::GetDoneCount()
{
    TCriticalSectionLock lock(&queueLock);
    return done.count;
}

int TResourceThreadLoad::Queue(const TResourceThreadLoadData& request)
{
    if (!threadedReads)
        return 1;
    TCriticalSectionLock lock(&queueLock);
    if (queue.IsFull() && queueHead > 0)
    {
        // The room of the requests taken goes to the new ones.
        const int waiting = queue.count - queueHead;
        memmove(static_cast<void*>(queue.GetData()), static_cast<const void*>(queue.GetData() + queueHead),
                sizeof(TResourceThreadLoadData) * size_t(waiting));
        queue.count = waiting;
        queueHead = 0;
    }
    if (queue.IsFull())
    {
        LogWarning("TResourceThreadLoad::Queue", "request queue is full (%d requests): reading at once", queue.count);
        return 1;
    }
    // Bisection for the first request of a later position (requests of one position keep their order).
    const bool idle = queue.count == queueHead;
    int lo = queueHead, hi = queue.count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (queue[mid].position <= request.position)
            lo = mid + 1;
        else
            hi = mid;
    }
    queue.Insert(lo, request);
    // A thread with requests still queued comes back for this one without being woken.
    if (idle)
        wake.Set();
    return 0;
}

int TResourceThreadLoad::_TakeRun(TResourceThreadLoadData* run)
{
    // Only a mapped repository is read in runs: the requests of other kinds stay queued one by one,
    // where a cancel can still drop them.
    const TRepository* repository = gResourceManager->_FindRepository(queue[queueHead].resource->repositoryId);
    const int limit = repository && (repository->flags & kRepositoryMapped) ? kResourceThreadRunRequests : 1;
    int count = 0;
    uint32_t bytes = 0;
    while (queueHead < queue.count && count < limit)
    {
        const TResourceThreadLoadData& next = queue[queueHead];
        if (count > 0)
        {
            const TResourceThreadLoadData& last = run[count - 1];
            if ((next.flags | last.flags) & kReadCompressed || next.resource->repositoryId != last.resource->repositoryId ||
                next.position != last.position + uint32_t(last.size) ||
                bytes + uint32_t(next.size) > kResourceThreadRunBytes)
                break;
        }
        run[count++] = next;
        bytes += uint32_t(next.size);
        ++queueHead;
    }
    if (queueHead == queue.count)
        queue.count = queueHead = 0;
    return count;
}

void TResourceThreadLoad::_Handle(TResourceThreadLoadData& request)
{
    TResource* resource = request.resource;
    const char* resourceName = resource->GetName().GetString();
    request.result = kResourceDataRead;
    // Found by id under the load lock: the resource's own repository field belongs to the main thread.
    TRepository* repository = gResourceManager->_FindRepository(resource->repositoryId);
    if (!repository)
    {
        if (resource->repositoryId < kOptionalRepositoryId)
        {
            LogError("TResourceThreadLoad::OnThread", "'%s': repository 0x%04x is not loaded", resourceName,
                     resource->repositoryId);
            request.result = kResourceDataFailed;
        }
        return;  // an optional repository that is not loaded: nothing is read
    }
    if (repository->_Read(resourceName, request.destination, request.position, uint32_t(request.size),
                          request.flags & kReadCompressed, request.capacity, &scratch))
        request.result = kResourceDataFailed;
}

void TResourceThreadLoad::_HandleRun(TResourceThreadLoadData* run, int count)
{
    TRepository* repository = count > 1 ? gResourceManager->_FindRepository(run[0].resource->repositoryId) : nullptr;
    if (repository)
    {
        TMemoryMappedStream::TRange ranges[kResourceThreadRunRequests];
        for (int i = 0; i < count; ++i)
            ranges[i] = {run[i].destination, run[i].size};
        if (repository->_ReadConsecutive(run[0].position, ranges, count) == 0)
        {
            for (int i = 0; i < count; ++i)
                run[i].result = kResourceDataRead;
            return;
        }
    }
    for (int i = 0; i < count; ++i)
        _Handle(run[i]);
}

int TResourceThreadLoad::OnThread()
{
    TCriticalSection* loadLock = __GetResourceLoadLock();
    while (!IsTerminated())
    {
        if (cancelling.load())
        {
            usleep(1000);
            continue;
        }
        loadLock->Enter();
        queueLock.Enter();
        if (queue.count == queueHead || cancelling.load())
        {
            queueLock.Leave();
            loadLock->Leave();
            if (!cancelling.load())
                wake.Wait(0.1f);
            continue;
        }
        TResourceThreadLoadData run[kResourceThreadRunRequests];
        const int count = _TakeRun(run);
        queueLock.Leave();

        _HandleRun(run, count);

        queueLock.Enter();
        for (int i = 0; i < count; ++i)
            done.Add(run[i]);
        queueLock.Leave();
        loadLock->Leave();
    }
    return 0;
}

void TResourceThreadLoad::Deliver()
{
    // The finished requests are taken out under the queue lock and handed back outside it: a
    // callback may read a streamed repository, which takes the load lock, and the thread holds the
    // load lock while it waits for the queue lock (the lock order is load lock, then queue lock).
    // A callback may also queue further requests or deliver.
    DArray<TResourceThreadLoadData, 0> finished;
    {
        TCriticalSectionLock lock(&queueLock);
        if (done.count == 0)
            return;
        finished._Resize(done.count);
        for (int i = 0; i < done.count; ++i)
            finished.Add(done[i]);
        done.count = 0;
    }
    for (int i = 0; i < finished.count; ++i)
    {
        TResourceThreadLoadData& request = finished[i];
        request.resource->OnResourceData(request.userValue, request.result);
        if (request.flags & kReadLockPages)
        {
            TRepository* repository = request.resource->FindRepository();
            if (repository && (repository->flags & kRepositoryMapped))
                repository->_UnlockPages(request.position, uint32_t(request.size));
        }
    }
}

void TResourceThreadLoad::Cancel()
{
    ++cancelling;
    TCriticalSectionLock load(__GetResourceLoadLock());  // waits for the requests in hand
    DArray<TResourceThreadLoadData, 0> dropped;
    {
        TCriticalSectionLock lock(&queueLock);
        if (queue.count > queueHead)
        {
            dropped._Resize(queue.count - queueHead);
            for (int i = queueHead; i < queue.count; ++i)
                dropped.Add(queue[i]);
        }
        queue.count = queueHead = 0;
    }
    --cancelling;
    // The resources of dropped requests never receive their bytes: they are unloaded, which takes
    // them off the loaded list and releases what they hold (memory, device objects, page locks).
    DArray<TResource*, 0> unloaded;
    for (int i = 0; i < dropped.count; ++i)
    {
        TResource* resource = dropped[i].resource;
        if (dropped[i].flags & kReadLockPages)
        {
            TRepository* repository = resource->FindRepository();
            if (repository && (repository->flags & kRepositoryMapped))
                repository->_UnlockPages(dropped[i].position, uint32_t(dropped[i].size));
        }
        if (unloaded.IndexOf(resource) >= 0)
            continue;
        unloaded.Add(resource);
        if (resource->state != kResourceUnloaded)
            resource->Unload();
        else if (resource->listIndex != kResourceNotListed)
            gResourceManager->__ResourceDelete(resource);
    }
    // Finished requests of resources that were just unloaded are dropped too; the others are delivered.
    if (unloaded.count)
    {
        TCriticalSectionLock lock(&queueLock);
        int kept = 0;
        for (int i = 0; i < done.count; ++i)
            if (unloaded.IndexOf(done[i].resource) < 0)
                done[kept++] = done[i];
        done.count = kept;
    }
    Deliver();
}
