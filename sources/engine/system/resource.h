#pragma once
// Resources: cluster records that name a stretch of bytes in a repository file and that are
// requested, loaded, made ready (when all their dependencies are ready) and unloaded.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"

class TRepository;
class TResourceManager;

// Resource types (the field at offset 8).
enum : int32_t
{
    kResourceUnknown = 0,
    kResourceSystem = 1,  // never taken off the loaded list once listed
    kResourceMesh = 2,
    kResourceCollision = 3,
    kResourceDynamicMesh = 4,
    kResourceTexture = 5,
    kResourceRenderTarget = 6,
    kResourceMaterial = 7,
    kResourceShader = 8,
    kResourceSkeleton = 9,
    kResourceAnimation = 10,
    kResourceScript = 11,
    kResourceSound = 12,
    kResourceSoundGroup = 13,
    kResourceSoundGeometry = 14,
    kResourceSoundReverb = 15,
    kResourceSoundLibrary = 16,
    kResourceMovie = 17,
    kResourceDecal = 18,
    kResourceUser1 = 19,
    kResourceUser2 = 20,
    kResourceUser3 = 21,
    kResourceUser4 = 22,
};

// Resource states.
enum : int32_t
{
    kResourceUnloaded = 0,
    kResourceLoading = 1,
    kResourceWaiting = 2,  // its own data is complete, a dependency is not ready
    kResourceReady = 3,
};

// Flags of TResource::ReadData (and of queued thread reads).
enum : uint32_t
{
    kReadLockPages = 0x01,   // lock the mapped source pages during the copy
    kReadThreaded = 0x02,    // read on the resource load thread
    kReadNoCallback = 0x04,  // do not call OnResourceData
    kReadCompressed = 0x08,  // the stored bytes are a 12-byte header and a zlib stream
};

enum : int32_t
{
    kResourceLinkClassId = 20,
    kResourceClassId = 21,
    kResourceRecordSize = 68,
    // Repository ids from here on belong to optional repositories: reading from one that is not
    // loaded does nothing and is no error.
    kOptionalRepositoryId = 100000,
};

constexpr uint16_t kResourceNotListed = 0xFEFE;

// Result passed as the second argument of OnResourceData: the bytes arrived, or the read was refused
// (a range outside the repository, damaged compressed bytes, a missing repository).
enum : int32_t
{
    kResourceDataRead = 0,
    kResourceDataFailed = 1,
};

class TResource
{
public:
    // One side of a dependency: in A's dependency list it names B (ready = B is ready); in B's user
    // list it names A (ready = A is ready and holds B). Each stores the index of its partner.
    struct TResourceLink
    {
        uint16_t backIndex;
        uint16_t ready;
        TResource* pResource;
    };

    TResource();
    // Releases both link arrays (and takes the resource off the loaded list if it is still there).
    virtual ~TResource();

    // 1 for resources that own device objects.
    virtual int GetDeviceFlag();
    // Starts loading. Base: a resource without data is loaded at once (SetLoaded(1, 0)).
    virtual void OnResourceLoad();
    virtual void OnResourceUnload();
    // Release / re-create device objects around a device reset.
    virtual void OnDeviceLost();
    virtual void OnDeviceReset();
    // Requested bytes have arrived (result kResourceDataRead) or could not be read (kResourceDataFailed).
    virtual void OnResourceData(int userValue, int result);

    // Requests the resource and its dependencies: true while the resource is not ready.
    bool Load();
    // Called by the resource when its own data is complete (flag 1) or failed (flag 0). Option 1:
    // unlock the pages of its data in a memory-mapped repository.
    void SetLoaded(int loaded, int options);
    void Unload();
    bool IsLoaded() const { return state == kResourceReady; }

    // The index of the link to the dependency (appended when new).
    int AddDependency(TResource* dependency, int request);
    void RemoveDependency(TResource* dependency);
    TResource* GetDependency(int index) const { return dependencies.data[index].pResource; }
    int GetDependencyCount() const { return dependencies.count; }
    // A dependency (the link at linkIndex) went away.
    void DependencyLost(int linkIndex);

    // The resource's bytes from offset (size 0: to the end of its data); null when the range lies
    // outside the resource or its repository, or the repository is optional and not loaded.
    const void* GetData(uint32_t offset, uint32_t size);
    // Copies bytes of the resource's data (size 0: the whole data size) into the destination.
    // With kReadCompressed, capacity is the destination's room in bytes (the inflated size must fit).
    // 0 when read or queued, or when its optional repository is not loaded (then nothing happens:
    // no read, no request, no callback); 1 when refused (logged; no callback).
    int ReadData(void* destination, uint32_t offset, uint32_t size, int userValue, uint32_t flags,
                 uint32_t capacity = 0);
    TName GetName() const { return name; }
    int GetType() const { return type; }
    int GetState() const { return state; }

    // The repository of the resource, found by id on first use (null when not loaded).
    TRepository* FindRepository();

    // Adds the members of the resource base to the class info of a resource class (its two link
    // arrays) and enters the class into the list of resource classes, whose loaded records the
    // resource manager checks. Every class derived from TResource that is stored in cluster data
    // registers through this.
    static void DescribeClass(TClassInfo* info);
    static int GetClassCount();
    static TClassInfo* GetClass(int index);

public:
    TName name;
    int32_t type;
    int32_t repositoryId;
    uint32_t dataOffset;
    uint32_t dataSize;
    TRepository* repository;
    DArray<TResourceLink, 0> dependencies;
    DArray<TResourceLink, 0> users;
    uint16_t readyUsers;
    uint16_t readyDependencies;
    uint16_t listIndex;
    uint16_t unused;
    float reserved;
    int32_t state;

private:
    void _BecomeReady();
    void _ReleaseDependencies();
    void _DropToWaiting();
    static void _PrepareLinks(TResource* owner, DArray<TResourceLink, 0>* links);
};

ONDA_STORED_LAYOUT(TResource::TResourceLink, 8, backIndex, 0, ready, 2, pResource, 4);
ONDA_STORED_LAYOUT(TResource, kResourceRecordSize, name, 4, type, 8, repositoryId, 12, dataOffset, 16, dataSize, 20,
                   repository, 24, dependencies, 28, users, 40, readyUsers, 52, readyDependencies, 54, listIndex, 56,
                   reserved, 60, state, 64);

// Class infos of "TResourceLink" (20) and "TResource" (21).
extern TClassInfo gResourceLinkClassInfo;
extern TClassInfo gResourceClassInfo;
