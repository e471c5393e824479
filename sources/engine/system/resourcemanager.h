#pragma once
// The resource manager ("Resource"): the list of loaded resources, the open repositories, the
// association of repository ids with file names, the resource load thread and the listeners.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "core/system/templates/sstring.h"
#include "engine/system/manager.h"
#include "engine/system/repository.h"
#include "engine/system/resource.h"
#include "engine/system/resourceload.h"

enum
{
    kResourceMaxLoaded = 4096,
    kResourceMaxRepositories = 64,
    kResourceMaxListeners = 32,
    kResourceMaxAssociations = 16,
    kResourceNameSize = 128,
    // Nested dependency loads deeper than this are a dependency cycle.
    kResourceMaxLoadDepth = 16,
};

// Flags of TResourceManager::LoadRepository.
enum : int
{
    kRepositoryLoadExisting = 1,    // cluster data into the existing objects
    kRepositoryLoadNoNotice = 2,    // no OnClusterLoad notice
    kRepositoryLoadKeep = 4,        // keep the current contents, repositories and resources
    kRepositoryLoadSequence = 0x20, // a dependency load inside a load sequence
};

// Listener of the resource manager.
class TResourceMethods
{
public:
    virtual ~TResourceMethods() {}
    // A repository is about to be loaded and the current contents are about to be cleared.
    virtual void OnRepositoryLoad(const char* name) {}
    // Further notifications of the interface; this manager never sends them.
    virtual void OnResourceNotice1(void* argument) {}
    virtual void OnResourceNotice2(void* argument) {}
    virtual void OnResourceNotice3(void* argument) {}
    virtual void OnResourceNotice4(void* argument) {}
    // A repository record is about to be removed and its data freed (also a kept one that a
    // later load of the same id replaces): whatever points into its data must let go now.
    virtual void OnRepositoryRelease(const TRepository* repository) {}
};

// Operations of the device manager that the resource manager uses; the device manager installs them
// when it is constructed (null until then).
struct TResourceDeviceLink
{
    // OnDeviceLost / OnDeviceReset of every device listener.
    void (*notifyLost)();
    void (*notifyReset)();
    // Sets or clears the device manager's window-focus flag.
    void (*setWindowFocus)(int enabled);
};
extern TResourceDeviceLink gResourceDeviceLink;

using TRepositoryAssociation = TMapKey<int32_t, SString<kResourceNameSize>>;

class TResourceManager : public TManager, public TClusterMethods
{
public:
    TResourceManager();
    ~TResourceManager() override;

    // TManager
    int InitializeManager() override;
    void BeginManager() override;
    void UpdateManager(float step) override;
    void FinalizeManager() override;

    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;

    // Repositories.
    int LoadRepository(const char* fileName, int flags);
    TRepository* FindRepository(int32_t repositoryId);
    // Lookup by the load thread: under the load lock, without the registration check and the cache.
    TRepository* _FindRepository(int32_t repositoryId);
    // The entered repository whose data (file bytes or mapping) holds the address, or null.
    TRepository* FindRepositoryHolding(const void* address);
    // 0, or 1 when a repository with that id is already entered (the map is then unchanged).
    int AddRepository(TRepository* repository);
    int AddRepository(int32_t key, TRepository* repository);
    // Takes a repository record out of the map (the record is not freed). 0, or 1 when not entered.
    int RemoveRepository(TRepository* repository);
    void RequestRepository(const char* fileName);
    bool HasRequestedRepository() const { return !requestedRepository.IsEmpty(); }
    const char* GetRequestedRepository() const { return requestedRepository.GetString(); }
    // The name of the loaded repository with the lowest id, or "unnamedrepository".
    TName GetRepositoryName();
    int Associate(int32_t repositoryId, const char* fileName);
    // The associated file name of an id, or null.
    const char* FindAssociation(int32_t repositoryId);
    int AddMethod(TResourceMethods* listener);
    int GetRepositoryCount() const { return repositories.GetCount(); }
    TRepository* GetRepository(int index) { return repositories[index].value; }
    // Resets the find-by-id cache (whenever a repository record goes away).
    void _ResetCache();

    // The loaded list.
    void __ResourceAdd(TResource* resource);
    void __ResourceDelete(TResource* resource);
    // Takes the resource off the list without the registration check (destruction).
    void _Unlist(TResource* resource);
    int GetResourceCount() const { return resources.GetCount(); }
    TResource* GetResource(int index) { return resources[index]; }
    void UnloadAll();

    void __DeviceLost();
    void __DeviceReset();

    TResourceThreadLoad* GetThread() { return &thread; }
    float GetLoadProgress() const { return loadProgress; }
    int GetLoadedCount() const { return loadedCount; }
    int GetExpectedCount() const { return expectedCount; }

    // Checks the resources of freshly loaded cluster data that lie in [begin, end): link arrays
    // must name resources with consistent partner links; run-time fields are reset. Bad data is fatal.
    void _CheckLoadedResources(const uint8_t* begin, const uint8_t* end);
    // Resources whose records lie in repository data and whose link arrays moved into owned storage:
    // the storage is released when the cluster is cleared (the records are never destroyed).
    void _NoteOwnedLinks(TResource* resource);
    void _FreeOwnedLinks();

public:
    SArray<TResource*, kResourceMaxLoaded, 0> resources;
    SSet<TMapKey<int32_t, TRepository*>, kResourceMaxRepositories, int32_t, 0> repositories;
    TMethodList<TResourceMethods, kResourceMaxListeners> listeners;
    SString<kResourceNameSize> requestedRepository;
    int32_t loadDepth;
    // Cluster data loads made by repository loads (nested ones included).
    uint32_t clusterLoads = 0;
    float loadProgress;
    int32_t loadedCount;
    int32_t expectedCount;
    SSet<TRepositoryAssociation, kResourceMaxAssociations, int32_t, 0> associations;
    TResourceThreadLoad thread;

    // One-entry cache of FindRepository.
    int32_t cachedId;
    TRepository* cachedRepository;
    // The repository whose cluster data is being loaded (named by OnClusterLoad).
    TRepository* loadingRepository;
    TName loadingName;
    const uint8_t* loadingBegin;
    const uint8_t* loadingEnd;
    DArray<TResource*, 0> ownedLinks;

private:
    void _OpenDependency(int32_t repositoryId, const char* fileName, const char* loadingName);
    void _RemoveRepositories(uint32_t keepMask);
    void _RemoveAt(int index);
    void _CheckLock(const char* method, int line);
};

// The resource manager (registered as "Resource").
extern TResourceManager* gResourceManager;
