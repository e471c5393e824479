// The resource load thread. Lock order is always the load lock, then the queue lock.

#include "engine/system/resourceload.h"

#include <new>
#include <unistd.h>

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
    : queue(), done(), threadedReads(1), scratch(), wake(0, 0), cancelling(0)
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
    return queue.count;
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
    if (queue.IsFull())
    {
        LogWarning("TResourceThreadLoad::Queue", "request queue is full (%d requests): reading at once", queue.count);
        return 1;
    }
    // Bisection for the first request of a later position (requests of one position keep their order).
    int lo = 0, hi = queue.count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (queue[mid].position <= request.position)
            lo = mid + 1;
        else
            hi = mid;
    }
    queue.Insert(lo, request);
    wake.Set();
    return 0;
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
        if (queue.count == 0 || cancelling.load())
        {
            queueLock.Leave();
            loadLock->Leave();
            if (!cancelling.load())
                wake.Wait(0.1f);
            continue;
        }
        TResourceThreadLoadData request = queue[0];
        queue.Remove(0);
        queueLock.Leave();

        _Handle(request);

        queueLock.Enter();
        done.Add(request);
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
    TCriticalSectionLock load(__GetResourceLoadLock());  // waits for the request in hand
    DArray<TResourceThreadLoadData, 0> dropped;
    {
        TCriticalSectionLock lock(&queueLock);
        if (queue.count)
        {
            dropped._Resize(queue.count);
            for (int i = 0; i < queue.count; ++i)
                dropped.Add(queue[i]);
        }
        queue.count = 0;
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
