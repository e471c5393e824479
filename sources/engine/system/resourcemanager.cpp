// The resource manager: repository loading with dependencies, the loaded list, device loss and
// reset, and the resource commands.

#include "engine/system/resourcemanager.h"
#include "engine/system/storedwords.h"

#include <chrono>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "core/system/directory.h"
#include "core/system/fatal.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/namemanager.h"
#include "engine/system/command.h"

// Class infos first: the manager below declares its dynamic array of links with them.
TClassInfo gResourceLinkClassInfo("TResourceLink", kResourceLinkClassId, 8, nullptr, 0);
TClassInfo gResourceClassInfo("TResource", kResourceClassId, kResourceRecordSize, nullptr, 0);

namespace
{
// Static objects of one source file are constructed in the order of their definition. This one
// therefore runs after both class infos exist and before sResourceManager, whose constructor
// already passes the link class info on to AddDynArray.
struct TResourceClassRegistration
{
    TResourceClassRegistration()
    {
        // The 4 is the offset of pResource in the 8-byte link record; the two 16-bit fields in
        // front of it are plain numbers and need no entry.
        gResourceLinkClassInfo.AddMember(kClusterMemberReference, 4, 0, 1, "pResource");
        TResource::DescribeClass(&gResourceClassInfo);
    }
} sResourceClassRegistration;

TResourceManager sResourceManager;

inline void Track(int index)
{
    __TrackStep(7, index);
}

// A steady clock has no fixed epoch, so a single value means nothing; LoadRepository uses the
// difference of two.
double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// The address of a static object is a constant, so this pointer is set before any constructor
// runs; the object behind it is usable only once its own constructor has run.
TResourceManager* gResourceManager = &sResourceManager;
TResourceDeviceLink gResourceDeviceLink = {nullptr, nullptr, nullptr};

TResourceManager::TResourceManager()
    : resources(),
      repositories(),
      listeners(),
      requestedRepository(),
      loadDepth(0),
      loadProgress(0.0f),
      loadedCount(0),
      expectedCount(0),
      associations(),
      thread(),
      cachedId(0),
      cachedRepository(nullptr),
      loadingRepository(nullptr),
      loadingName(),
      loadingBegin(nullptr),
      loadingEnd(nullptr),
      ownedLinks()
{
    gResourceManager = this;
    gManagerManager->AddManager("Resource", "Resource", &gResourceManager, this);
    TName unnamed("unnamedrepository");
    // The name manager pointer may still be null while static objects are constructed; the name is
    // then not entered as a static one.
    if (gNameManager)
        gNameManager->AddStaticName(unnamed);
    AddDynArray(&gResourceLinkClassInfo);
}

TResourceManager::~TResourceManager()
{
    // The load thread looks repositories up through this manager, so it has to be stopped before
    // the members are destroyed.
    thread.Stop();
    // Records still entered are left to the process end (their data may be cluster data in use).
}

// Guards the methods that must not run while the manager system is locked. It ends the program
// with the caller's method name and line; without a manager system there is nothing to check and
// it returns.
void TResourceManager::_CheckLock(const char* method, int line)
{
    if (gManagerManager && gManagerManager->IsLocked())
        __Abort(method, __FILE__, line, "manager system 'initialize' is locked");
}

// ---------------------------------------------------------------------------
// Manager slots

int TResourceManager::InitializeManager()
{
    return 0;
}

void TResourceManager::BeginManager()
{
    // The cluster's list is searched first so that a second BeginManager does not enter the
    // manager twice, which would run its cluster callbacks twice. The cast yields the address of
    // the TClusterMethods base, which is what the list holds and which can differ from this.
    bool listed = false;
    for (int i = 0; i < gCluster->listeners.count; ++i)
        listed = listed || gCluster->listeners[i] == static_cast<TClusterMethods*>(this);
    if (!listed)
        gCluster->AddMethod(this);
    thread.SetName("ResourceThreadLoad");
    thread.Start(5, 1024);
}

void TResourceManager::UpdateManager(float step)
{
    // Finished reads are handed to their resources first, because the load below may clear the
    // cluster those resources live in.
    thread.Deliver();
    if (!requestedRepository.IsEmpty())
    {
        // The name is copied and the request cleared before loading, so a request made while the
        // load runs is kept for the next update instead of being wiped afterwards.
        SString<kResourceNameSize> name(requestedRepository.GetString());
        requestedRepository.Set("");
        LoadRepository(name.GetString(), 0);
    }
}

void TResourceManager::FinalizeManager()
{
    // The order matters: queued reads are dropped and the thread is stopped, then resources are
    // unloaded, then their link arrays are cleared, and only after that are the repositories
    // holding the records deleted.
    thread.Cancel();
    thread.Stop();
    UnloadAll();
    _FreeOwnedLinks();
    // Loaded cluster records live in the data of the repositories freed below: the arrays that view
    // them are emptied first, so no manager finalised later reads freed memory.
    bool holdsData = false;
    // Counts only repositories that this manager deletes and whose bytes were read in full.
    // Resident ones are not deleted here, and mapped or streamed ones have a stream.
    for (int i = 0; i < repositories.GetCount(); ++i)
        holdsData = holdsData || (!(repositories[i].value->flags & kRepositoryResident) &&
                                  repositories[i].value->HasData() && !repositories[i].value->stream);
    if (holdsData && gCluster)
        gCluster->FreeArrays();
    TCriticalSectionLock lock(__GetResourceLoadLock());
    while (repositories.GetCount() > 0)
    {
        // The entry leaves the map and the cache before the record is deleted, so no lookup can
        // return a freed repository. Unlike _RemoveAt, this path does not call
        // OnRepositoryRelease.
        TRepository* repository = repositories[0].value;
        repositories.RemoveIndex(0);
        _ResetCache();
        if (!(repository->flags & kRepositoryResident))
            Delete(repository);
    }
    listeners.count = 0;
}

void TResourceManager::OnClusterClear()
{
    // Resources are unloaded while their link arrays are still filled; only then are the arrays
    // cleared.
    UnloadAll();
    _FreeOwnedLinks();
}

// Remembers, once each, the resources whose records lie inside repository bytes. Freeing those
// bytes runs no destructor for the records, so _FreeOwnedLinks has to clear their link arrays
// instead. Resources outside any repository are ignored.
void TResourceManager::_NoteOwnedLinks(TResource* resource)
{
    if (ownedLinks.IndexOf(resource) < 0 && FindRepositoryHolding(resource))
        ownedLinks.Add(resource);
}

TRepository* TResourceManager::FindRepositoryHolding(const void* address)
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    for (int i = 0; i < repositories.GetCount(); ++i)
    {
        TRepository* repository = repositories[i].value;
        // The range is half open: the address just past the last byte belongs to no repository.
        // Null matches nothing, and a repository without data is skipped.
        if (p && repository->HasData() && p >= repository->data.data &&
            p < repository->data.data + repository->data.count)
            return repository;
    }
    return nullptr;
}

// Writes into the resource records themselves, so it must run before the repositories that hold
// them are deleted.
void TResourceManager::_FreeOwnedLinks()
{
    for (int i = 0; i < ownedLinks.count; ++i)
    {
        ownedLinks[i]->dependencies.Clear();
        ownedLinks[i]->users.Clear();
    }
    ownedLinks.Clear();
}

void TResourceManager::OnClusterLoad()
{
    // Null means that the cluster data did not come from LoadRepository, or that this load has
    // been handled already.
    if (!loadingRepository)
        return;
    loadingRepository->name = loadingName;
    loadingRepository = nullptr;
    // Resources are checked before any other listener can request them.
    if (loadingBegin)
    {
        // Clearing the range afterwards tells LoadRepository that the check is done. When this
        // callback did not run, LoadRepository finds the range still set and makes the check
        // itself.
        _CheckLoadedResources(loadingBegin, loadingEnd);
        loadingBegin = loadingEnd = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Repositories

void TResourceManager::_ResetCache()
{
    // The null pointer marks the empty cache, not the id: FindRepository tests the pointer first,
    // so id 0 is never mistaken for a hit.
    cachedId = 0;
    cachedRepository = nullptr;
}

// The load thread looks repositories up under the load lock and leaves the cache alone; the map
// changes only under that lock, and the cache belongs to the main thread.
TRepository* TResourceManager::_FindRepository(int32_t repositoryId)
{
    TCriticalSectionLock lock(__GetResourceLoadLock());
    int i = repositories.Find(repositoryId);
    return i < 0 ? nullptr : repositories[i].value;
}

// For the main thread, since it reads the map without the load lock and writes the cache. Only
// hits are cached; an absent id is searched for again on each call, so a repository added later is
// found.
TRepository* TResourceManager::FindRepository(int32_t repositoryId)
{
    if (cachedRepository && cachedId == repositoryId)
        return cachedRepository;
    _CheckLock("TResourceManager::FindRepository", __LINE__);
    int i = repositories.Find(repositoryId);
    if (i < 0)
        return nullptr;
    cachedId = repositoryId;
    cachedRepository = repositories[i].value;
    return cachedRepository;
}

// The key may differ from the id in the record: _OpenDependency enters records with id 0 under the
// id that was asked for. A key already in use gives 1, changes nothing and leaves the repository
// with the caller; this is tested before the limit, so a duplicate does not abort on a full map.
int TResourceManager::AddRepository(int32_t key, TRepository* repository)
{
    TCriticalSectionLock lock(__GetResourceLoadLock());
    if (repositories.Find(key) >= 0)
        return 1;
    if (repositories.GetCount() >= kResourceMaxRepositories)
        ONDA_ABORT("TResourceManager::AddRepository", "count too big");
    repositories.Insert(TMapKey<int32_t, TRepository*>{key, repository});
    _ResetCache();
    return 0;
}

int TResourceManager::AddRepository(TRepository* repository)
{
    return AddRepository(int32_t(repository->id), repository);
}

// Finds the entry by pointer, so it also works for records entered under another key. It neither
// notifies listeners nor deletes the record, which stays with the caller; 1 means it was not
// entered.
int TResourceManager::RemoveRepository(TRepository* repository)
{
    TCriticalSectionLock lock(__GetResourceLoadLock());
    for (int i = 0; i < repositories.GetCount(); ++i)
        if (repositories[i].value == repository)
        {
            repositories.RemoveIndex(i);
            _ResetCache();
            return 0;
        }
    return 1;
}

// Takes the entry out under the load lock, which the load thread holds while it handles a request,
// so after this block the thread can no longer be using the repository. Listeners are called
// outside the lock, when the id is no longer found but the record still exists.
void TResourceManager::_RemoveAt(int index)
{
    TRepository* repository;
    {
        TCriticalSectionLock lock(__GetResourceLoadLock());
        repository = repositories[index].value;
        repositories.RemoveIndex(index);
        _ResetCache();
    }
    for (int i = 0; i < listeners.GetCount(); ++i)
        listeners[i]->OnRepositoryRelease(repository);
    // Records of other subsystems (flag 0x40) belong to their owners.
    if (!(repository->flags & kRepositoryResident))
        Delete(repository);
}

void TResourceManager::_RemoveRepositories(uint32_t keepMask)
{
    // Runs from the end so that removing an entry does not shift those still to be visited.
    for (int i = repositories.GetCount() - 1; i >= 0; --i)
        if (!(repositories[i].value->flags & keepMask))
            _RemoveAt(i);
}

// Only notes the name; UpdateManager performs the load. A later call replaces an earlier one, and
// a null or overlong name leaves no request pending. A name must be shorter than kResourceNameSize
// to leave room for its terminating zero.
void TResourceManager::RequestRepository(const char* fileName)
{
    requestedRepository.Set("");
    if (!fileName)
        return;
    size_t n = strlen(fileName);
    if (n >= kResourceNameSize)
    {
        LogError("TResourceManager::RequestRepository", "'%s': name too long", fileName);
        return;
    }
    requestedRepository.Set(fileName);
}

TName TResourceManager::GetRepositoryName()
{
    if (repositories.GetCount() == 0)
        return TName::FromText("unnamedrepository");
    return repositories[0].value->name;
}

// The first association of an id wins: a second call returns 1 and keeps the old name, even when
// both names are equal. A full table or an overlong name is logged and also returns 1.
int TResourceManager::Associate(int32_t repositoryId, const char* fileName)
{
    if (associations.Find(repositoryId) >= 0)
        return 1;
    if (associations.GetCount() >= kResourceMaxAssociations)
    {
        LogError("TResourceManager::Associate", "0x%04x: too many associations (at most %d)", repositoryId,
                 int(kResourceMaxAssociations));
        return 1;
    }
    TRepositoryAssociation entry{};
    entry.key = repositoryId;
    const char* text = fileName ? fileName : "";
    if (strlen(text) >= kResourceNameSize)
    {
        LogError("TResourceManager::Associate", "'%s': name too long", text);
        return 1;
    }
    entry.value.Set(text);
    associations.Insert(entry);
    return 0;
}

const char* TResourceManager::FindAssociation(int32_t repositoryId)
{
    // The text returned lies in the map entry, so copy it before anything that may add
    // associations.
    int i = associations.Find(repositoryId);
    return i < 0 ? nullptr : associations[i].value.GetString();
}

int TResourceManager::AddMethod(TResourceMethods* listener)
{
    return listeners.Add(listener, "TResourceManager::AddMethod", __FILE__, __LINE__);
}

namespace
{
[[noreturn]] void UnableToOpenDependency(const char* fileName, const char* loading)
{
    ONDA_ABORT("TResourceManager::LoadRepository", "'%s': unable to open repository '%s' dependency repository",
               fileName, loading);
}
}  // namespace

// Reads the header to choose between mapping the file, streaming it and loading it in full. A
// mapped or streamed dependency is only opened here: its own dependency list is not followed and
// no cluster data is loaded from it.
void TResourceManager::_OpenDependency(int32_t repositoryId, const char* fileName, const char* loading)
{
    TRepositoryHeader header;
    // The signature and version are preset because pread may deliver fewer bytes than asked for,
    // leaving the rest as it was. An empty file thus keeps flags 0 and goes on to the full load; a
    // read error zeroes the header, which leads there too.
    memset(&header, 0, sizeof(header));
    memcpy(header.signature, "ondbuild", 8);
    header.version = kRepositoryVersion;

    // The header alone, in one read: the file is opened again below as the kind of dependency its
    // header names.
    const int file = open(fileName, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        UnableToOpenDependency(fileName, loading);
    if (pread(file, &header, sizeof(header), 0) < 0)
        memset(&header, 0, sizeof(header));
    close(file);

    // A dependency is mapped or streamed only with a valid header; anything else takes the full
    // load, whose header check reports it.
    if (header.isValid(nullptr) && (header.flags & (kRepositoryMapped | kRepositoryStreamed)))
    {
        TRepository* repository = New<TRepository>();
        // The file's own id is not taken over: the record keeps 0 and is found by its map key, the
        // id that the loading repository listed.
        repository->id = 0;
        repository->flags = header.flags;
        repository->name = TName(fileName);
        if (header.flags & kRepositoryMapped)
        {
            TMemoryMappedStream* mapped = New<TMemoryMappedStream>();
            repository->stream = mapped;
            // The two streams report success differently: the mapped one with 0, the file stream
            // below with 1.
            if (mapped->Open(fileName, kStreamRead) != 0)
                UnableToOpenDependency(fileName, loading);
            // The data array is attached to the mapping of the stream, so the repository has to
            // keep that stream for as long as the data is used.
            repository->data.Attach(mapped->GetData(), mapped->GetSize());
        }
        else
        {
            TFileStream* stream = New<TFileStream>();
            repository->stream = stream;
            if (stream->Open(fileName, kStreamRead) != 1)
                UnableToOpenDependency(fileName, loading);
        }
        AddRepository(repositoryId, repository);
        return;
    }
    // Counts as part of the load in progress and clears nothing. The file enters itself under the
    // id in its own header, which is why the wanted id is looked up afterwards.
    LoadRepository(fileName, kRepositoryLoadSequence | kRepositoryLoadKeep | kRepositoryLoadNoNotice);
    if (!FindRepository(repositoryId))
        LogWarning("TResourceManager::LoadRepository", "0x%04x: dependency '%s' of '%s' carries another id",
                   repositoryId, fileName, loading);
}

// Returns only on success, always with 0: a missing file, bad header sizes or a missing required
// association end the program. Dependencies loaded in full come back into this method before the
// repository itself is entered.
int TResourceManager::LoadRepository(const char* fileName, int flags)
{
    // The name may be a text of the name pool (a command's parameter): loaded cluster data that
    // carries the name manager's sections replaces that pool, here or in a dependency loaded in
    // full, so everything below works on a copy.
    const std::string text = fileName ? fileName : "";
    fileName = text.c_str();
    // 1: count the load, reset the progress.
    Track(1);
    ++loadDepth;
    _CheckLock("TResourceManager::LoadRepository", __LINE__);
    // The depth is the only stop for a cycle. If A needs B and B needs A, neither is in the map
    // yet when the other looks for it, because a repository is entered only after its
    // dependencies; the nesting would go on without end.
    if (loadDepth > kResourceMaxLoadDepth)
        ONDA_ABORT("TResourceManager::LoadRepository", "'%s': repository dependencies nest deeper than %d (a cycle?)",
                   fileName, int(kResourceMaxLoadDepth));
    loadProgress = 0.0f;
    // A nested load adds to the running counts, any other starts them afresh. For example, a file
    // with one dependency loaded in full ends with expectedCount 2 + 1 = 3 and loadedCount 1.
    if (flags & kRepositoryLoadSequence)
        ++loadedCount;
    else
    {
        loadedCount = 0;
        expectedCount = 2;
    }

    // 2: clear the current contents.
    if (!(flags & kRepositoryLoadKeep))
    {
        for (int i = 0; i < listeners.GetCount(); ++i)
            listeners[i]->OnRepositoryLoad(fileName);
        Track(2);
        // Queued requests point to resource records and destinations that the clearing below
        // releases, so they have to be gone first.
        thread.Cancel();
        thread.Deliver();
        // The cluster is cleared before the repositories are removed, because its records lie in
        // their bytes.
        gCluster->Clear();
        _RemoveRepositories(kRepositoryKeep);
    }

    // 3, 4: read the whole file (inflating a compressed one).
    LogMessage("TResourceManager::LoadRepository", "'%s'", fileName);
    DArray<uint8_t, 0> bytes;
    Track(3);
    const double start = Seconds();
    if (LoadCompressedFile(fileName, &bytes, &loadProgress) != 0)
        ONDA_ABORT("TResourceManager::LoadRepository", "missing resource '%s'", fileName);
    const double elapsed = Seconds() - start;
    const double megabytes = double(bytes.count) / 1048576.0;
    LogMessage("TResourceManager::LoadRepository", "%.3fMB data loaded in %.2fs (%.2fMB/s)", megabytes, elapsed,
               elapsed > 0.0 ? megabytes / elapsed : 0.0);

    // 5: the header, and every size and offset in it against the file.
    const uint32_t size = uint32_t(bytes.count);
    TRepositoryHeader header;
    memset(&header, 0, sizeof(header));
    // A short file fills only the front of the header; the rest stays zero from the memset and the
    // size checks below decide.
    if (size)
        memcpy(&header, bytes.data, size < sizeof(header) ? size : sizeof(header));
    if (size < 12)
        ONDA_ABORT("TResourceManager::LoadRepository", "'%s' header error: incorrect signature", fileName);
    header.isValid(fileName);
    if (size < kRepositoryHeaderFixed)
        ONDA_ABORT("TResourceManager::LoadRepository", "'%s' header error: file of %u bytes is too short", fileName,
                   size);
    // Computed in 64 bits, since a damaged count could wrap in 32: 0x40000000 dependencies times 4
    // would give 0 and seem to fit.
    if (uint64_t(kRepositoryHeaderFixed) + 4 * uint64_t(header.dependencyCount) > size)
        ONDA_ABORT("TResourceManager::LoadRepository", "'%s' header error: %u dependencies do not fit the file",
                   fileName, header.dependencyCount);
    // Offset 0 means that there is no cluster data. Any other must be a multiple of 4, lie inside
    // the file and not overlap the dependency list. The 32-bit product cannot wrap here, as the
    // check above has bounded the count by the file size.
    if (header.clusterOffset && (header.clusterOffset >= size || (header.clusterOffset & 3) != 0 ||
                                 header.clusterOffset < kRepositoryHeaderFixed + 4 * header.dependencyCount))
        ONDA_ABORT("TResourceManager::LoadRepository",
                   "'%s' header error: cluster data offset 0x%x does not lie in the file", fileName,
                   header.clusterOffset);

    // 6: dependencies.
    const uint32_t clusterLoadsBefore = clusterLoads;
    for (uint32_t d = 0; d < header.dependencyCount; ++d)
    {
        const int32_t dependencyId = int32_t(__ReadStoredU32(bytes.data + kRepositoryHeaderFixed + 4 * d));
        // A dependency already loaded is shared, whether it was kept from before or brought in by
        // an earlier dependency.
        if (FindRepository(dependencyId))
            continue;
        ++expectedCount;
        const char* dependencyName = FindAssociation(dependencyId);
        if (!dependencyName)
        {
            // With the limit at 100000, id 99999 without an association ends the program, while id
            // 100000 is skipped with a warning.
            if (dependencyId >= kOptionalRepositoryId)
            {
                LogWarning("TResourceManager::LoadRepository", "0x%04x: unassociated repository id", dependencyId);
                continue;
            }
            ONDA_ABORT("TResourceManager::LoadRepository", "0x%04x: unassociated repository id", dependencyId);
        }
        Track(4);
        // The association may change while nested loads run: the name is copied.
        SString<kResourceNameSize> name(dependencyName);
        _OpenDependency(dependencyId, name.GetString(), fileName);
    }

    // 7: the repository record, holding the file bytes.
    TRepository* repository = New<TRepository>();
    repository->id = header.id;
    repository->flags = header.flags;
    repository->name = TName(fileName);
    // The buffer is handed over, not copied, so bytes must not be used from here on; the length is
    // still in size.
    repository->data = static_cast<DArray<uint8_t, 0>&&>(bytes);
    const int32_t key = int32_t(header.id);
    int existing = repositories.Find(key);
    if (existing >= 0)
    {
        // A repository kept across a clearing load may be loaded again: nothing refers to its
        // cluster data any more. With the keep flag its records may still be in use.
        if ((flags & kRepositoryLoadKeep) || (repositories[existing].value->flags & kRepositoryResident))
            ONDA_ABORT("TResourceManager::LoadRepository", "'%s': repository id 0x%04x is already loaded ('%s')",
                       fileName, key, repositories[existing].value->name.GetString());
        _RemoveAt(existing);
    }
    // Entered before the cluster data is loaded, so code that runs during that load can already
    // find the repository by id.
    AddRepository(key, repository);

    // 8: cluster data.
    if (header.clusterOffset)
    {
        loadingRepository = repository;
        loadingName = repository->name;
        loadingBegin = repository->data.data;
        loadingEnd = repository->data.data + size;
        Track(5);
        // A clearing load emptied the cluster in step 2; when dependencies have since loaded their
        // cluster data for this repository, its references may name their objects: they are kept (a
        // class present in both is replaced, as for any keeping load).
        uint32_t clusterFlags = flags & (kRepositoryLoadExisting | kRepositoryLoadNoNotice | kRepositoryLoadKeep);
        if (!(flags & kRepositoryLoadKeep) && clusterLoads != clusterLoadsBefore)
            clusterFlags |= kRepositoryLoadKeep;
        // Nested loads raise this counter too, which is how the outer load notices that its
        // dependencies brought cluster data.
        ++clusterLoads;
        gCluster->Load(repository->data.data + header.clusterOffset, size - header.clusterOffset, clusterFlags);
        loadingRepository = nullptr;
        if (loadingBegin)
        {
            _CheckLoadedResources(loadingBegin, loadingEnd);
            loadingBegin = loadingEnd = nullptr;
        }
    }

    // 9: done. The name is registered again: the name pool may have been replaced since step 7.
    repository->name = TName(fileName);
    Track(6);
    --loadDepth;
    return 0;
}

// ---------------------------------------------------------------------------
// Checking loaded resources

namespace
{
using TLinkArray = DArray<TResource::TResourceLink, 0>;

// The records of one resource class in the type table: one after another from `first`, or through
// the pointer table `objects`.
struct TResourceRecords
{
    TClassInfo* info;
    char* first;
    char* const* objects;
    uint32_t count;
    uint32_t recordSize;

    // With 68-byte records one after another, index 2 lies at first + 136; without such a block
    // the address comes from the pointer table.
    char* operator[](uint32_t k) const { return first ? first + k * recordSize : objects[k]; }
};

// The records of resource class c; false when it holds none.
bool GetResourceRecords(int c, TResourceRecords* records)
{
    TClassInfo* info = TResource::GetClass(c);
    const int id = info->classId;
    // The class id indexes the type table, so an id outside it must be turned away before the slot
    // is read.
    if (id <= 0 || id >= TCluster::kTypeTableSize)
        return false;
    const TClusterManagerItem& slot = gCluster->typeTable[id];
    if (!slot.base || !slot.bytes)
        return false;
    records->info = info;
    records->recordSize = uint32_t(info->recordSize);
    // Whole records only: 680 bytes of 68-byte records give 10.
    records->count = slot.bytes / records->recordSize;
    records->first = gCluster->typeRecords[id];
    records->objects = static_cast<char* const*>(slot.base);
    return true;
}

// The resource record that starts at address, or null when no resource class holds one there.
TResource* FindResourceRecord(const void* address)
{
    char* p = static_cast<char*>(const_cast<void*>(address));
    TResourceRecords records;
    for (int c = 0; c < TResource::GetClassCount(); ++c)
    {
        if (!GetResourceRecords(c, &records))
            continue;
        if (records.first)
        {
            // The address must be the start of a record, not just lie in the block: with 68-byte
            // records, first + 136 is record 2 and first + 140 is refused. The subtraction wraps
            // for an address below first, so that case is tested separately.
            const uintptr_t at = uintptr_t(p) - uintptr_t(records.first);
            if (p >= records.first && at < uintptr_t(records.count) * records.recordSize && at % records.recordSize == 0)
                return reinterpret_cast<TResource*>(p);
            continue;
        }
        for (uint32_t k = 0; k < records.count; ++k)
            if (records[k] == p)
                return reinterpret_cast<TResource*>(p);
    }
    return nullptr;
}

// The stored link array lies inside the loaded "TResourceLink" records, on record boundaries (the
// loader checks where the array starts, not how far its count reaches).
bool LinksInBlock(const TLinkArray& links)
{
    if (links.count == 0)
        return true;
    const char* first = gCluster->typeRecords[kResourceLinkClassId];
    const char* p = reinterpret_cast<const char*>(links.data);
    if (links.count < 0 || !first || p < first)
        return false;
    // For example, a block of 80 bytes holds 10 links: an array starting at byte 64 with 2 links
    // ends at 80 and fits, with 3 it would reach 88 and is refused. The sum is made in 64 bits so
    // that a large count cannot wrap.
    const uintptr_t at = uintptr_t(p - first);
    return at % sizeof(TResource::TResourceLink) == 0 &&
           uint64_t(at) + uint64_t(links.count) * sizeof(TResource::TResourceLink) <=
               gCluster->typeTable[kResourceLinkClassId].bytes;
}

// Checks one side of a resource's links against the partners. If dependency 2 of A names B with
// backIndex 5, then user 5 of B must name A with backIndex 2.
bool LinksConsistent(TResource* resource, bool dependencySide)
{
    TLinkArray& links = dependencySide ? resource->dependencies : resource->users;
    // Positions are stored in the 16-bit backIndex, which limits the length of an array.
    if (links.count > 0xFFFF)
        return false;
    for (int i = 0; i < links.count; ++i)
    {
        const TResource::TResourceLink& link = links.data[i];
        TResource* partner = link.pResource;
        // The partner has to be a known resource record before its link arrays may be read through
        // the pointer.
        if (!partner || !FindResourceRecord(partner))
            return false;
        TLinkArray& opposite = dependencySide ? partner->users : partner->dependencies;
        if (link.backIndex >= opposite.count || !opposite.data)
            return false;
        const TResource::TResourceLink& back = opposite.data[link.backIndex];
        if (back.pResource != resource || back.backIndex != i)
            return false;
    }
    return true;
}

// Calls visit(info, index, resource) for every resource record that lies in [begin, end).
template <class F>
void ForEachLoadedResource(const uint8_t* begin, const uint8_t* end, F visit)
{
    TResourceRecords records;
    for (int c = 0; c < TResource::GetClassCount(); ++c)
    {
        if (!GetResourceRecords(c, &records))
            continue;
        for (uint32_t k = 0; k < records.count; ++k)
        {
            const uint8_t* record = reinterpret_cast<const uint8_t*>(records[k]);
            // Records outside the range belong to other loads and may be in use, so their run-time
            // state must not be reset.
            if (record >= begin && record < end)
                visit(records.info, k, reinterpret_cast<TResource*>(records[k]));
        }
    }
}

[[noreturn]] void InconsistentLinks(TClassInfo* info, uint32_t index, TResource* resource)
{
    ONDA_ABORT("TResourceManager::LoadRepository", "%s[%u] '%s': inconsistent resource links", info->name, index,
               resource->name.GetString());
}
}  // namespace

void TResourceManager::_CheckLoadedResources(const uint8_t* begin, const uint8_t* end)
{
    // The record lookups below read the type table, so it has to be up to date with the data just
    // loaded.
    gCluster->RefreshTypeTable();
    // Run-time fields start afresh; link arrays in the data are foreign and must lie in the link block.
    ForEachLoadedResource(begin, end, [](TClassInfo* info, uint32_t k, TResource* resource) {
        resource->repository = nullptr;
        resource->readyUsers = 0;
        resource->readyDependencies = 0;
        // The list position stored in the file means nothing in this run, and neither do the
        // repository pointer, the counters and the state.
        resource->listIndex = kResourceNotListed;
        resource->state = kResourceUnloaded;
        resource->dependencies.capacity = resource->dependencies.count > 0 ? -1 : 0;
        resource->users.capacity = resource->users.count > 0 ? -1 : 0;
        if (!LinksInBlock(resource->dependencies) || !LinksInBlock(resource->users))
            InconsistentLinks(info, k, resource);
    });
    // Every link has its partner; no link is ready yet.
    ForEachLoadedResource(begin, end, [](TClassInfo* info, uint32_t k, TResource* resource) {
        // This needs its own pass: it follows links into the arrays of partner records, so the
        // arrays of all new records must have passed the bounds check first.
        if (!LinksConsistent(resource, true) || !LinksConsistent(resource, false))
            InconsistentLinks(info, k, resource);
        // The ready marks are cleared to agree with the ready counters, which the first pass set
        // to 0.
        for (int i = 0; i < resource->dependencies.count; ++i)
            resource->dependencies.data[i].ready = 0;
        for (int i = 0; i < resource->users.count; ++i)
            resource->users.data[i].ready = 0;
    });
}

// ---------------------------------------------------------------------------
// The loaded list

void TResourceManager::__ResourceAdd(TResource* resource)
{
    _CheckLock("TResourceManager::__ResourceAdd", __LINE__);
    // A resource that is still listed (a system resource, or one whose load failed) is not listed twice.
    if (resource->listIndex < resources.count && resources[resource->listIndex] == resource)
        return;
    // The position makes removal possible without a search. A listed resource is recognised by
    // comparing the entry at this position with the resource, not by the number alone.
    resource->listIndex = uint16_t(resources.count);
    resources.Add(resource);
}

void TResourceManager::__ResourceDelete(TResource* resource)
{
    _CheckLock("TResourceManager::__ResourceDelete", __LINE__);
    if (resource->type == kResourceSystem)
        return;
    _Unlist(resource);
}

// Fills the gap with the last entry, so the order of the list is not kept: removing B from A, B,
// C, D leaves A, D, C, and D gets position 1. A resource that is not at its recorded position is
// only marked as not listed.
void TResourceManager::_Unlist(TResource* resource)
{
    const int index = resource->listIndex;
    if (index >= resources.count || resources[index] != resource)
    {
        resource->listIndex = kResourceNotListed;
        return;
    }
    TResource* last = resources[resources.count - 1];
    resources[index] = last;
    last->listIndex = uint16_t(index);
    --resources.count;
    // Must come last: when the resource is itself the last entry, the lines above have just
    // written its old position back into it.
    resource->listIndex = kResourceNotListed;
}

void TResourceManager::UnloadAll()
{
    thread.Cancel();
    // Unloading one resource can change the list and the state of others, so passes are repeated
    // until one finds nothing left to unload.
    for (bool unloaded = true; unloaded;)
    {
        unloaded = false;
        for (int i = resources.count - 1; i >= 0; --i)
        {
            // An Unload may take several resources off the list, which can leave i beyond its new
            // end.
            if (i >= resources.count)
                continue;
            TResource* resource = resources[i];
            resource->repository = nullptr;
            if (resource->state != kResourceUnloaded)
            {
                resource->Unload();
                unloaded = true;
            }
        }
    }
    // Entries can remain although they are unloaded, such as system resources, which
    // __ResourceDelete refuses to remove. The list is therefore emptied directly, and each is
    // marked as not listed.
    for (int i = 0; i < resources.count; ++i)
    {
        resources[i]->repository = nullptr;
        resources[i]->listIndex = kResourceNotListed;
    }
    resources.count = 0;
}

void TResourceManager::__DeviceLost()
{
    if (gResourceDeviceLink.notifyLost)
        gResourceDeviceLink.notifyLost();
    for (int i = 0; i < resources.count;)
    {
        TResource* resource = resources[i];
        resource->OnDeviceLost();
        // Advances only if the same resource still stands here. If the callback took it off the
        // list, _Unlist has moved the last entry into this place, and that one has yet to be
        // visited.
        if (i < resources.count && resources[i] == resource)
            ++i;
    }
}

void TResourceManager::__DeviceReset()
{
    for (int i = 0; i < resources.count;)
    {
        TResource* resource = resources[i];
        resource->OnDeviceReset();
        if (i < resources.count && resources[i] == resource)
            ++i;
    }
    // The reverse of the order in __DeviceLost: there the hook runs before the resources are told,
    // here after they have all been reset.
    if (gResourceDeviceLink.notifyReset)
        gResourceDeviceLink.notifyReset();
}

// ---------------------------------------------------------------------------
// Commands

ONDA_COMMAND_CLASS(resource_load)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override;
ONDA_COMMAND_END(resource_load, "load resource", "Load resource file.", 0)

int TCommandresource_load::Execute(TCommandInstruction* instruction, int flag)
{
    // With a nonzero flag or without its one parameter the command does nothing.
    if (flag || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    if (gResourceDeviceLink.setWindowFocus)
        gResourceDeviceLink.setWindowFocus(0);
    // Flags 0 make this a clearing load: the current cluster contents and the repositories not
    // flagged to be kept are dropped first.
    gResourceManager->LoadRepository(instruction->GetText(0), 0);
    if (gResourceDeviceLink.setWindowFocus)
        gResourceDeviceLink.setWindowFocus(1);
    return 0;
}

void TCommandresource_load::Complete(const char* prefix, int completeCount, const char* word,
                                     TCompletionList* candidates, TCompletionList* descriptions)
{
    if (completeCount != 1)
        return;
    for (TFileFind find("*.data"); find.IsValid(); find.Next())
    {
        const char* fileName = find.GetName();
        // An empty or null word matches every file, because strstr finds the empty text in any
        // name.
        if (!strstr(fileName, word ? word : ""))
            continue;
        struct stat info;
        const double size = stat(fileName, &info) == 0 ? double(info.st_size) : 0.0;
        // Each file adds one candidate and one description, so the two lists stay in step. A file
        // of 1572864 bytes is described as 1.500Mb, and one whose size cannot be read as 0.000Mb.
        __AddCompletion(candidates, "%s\"%s\"", prefix, fileName);
        __AddCompletion(descriptions, "%.3fMb", size / 1048576.0);
    }
}

ONDA_COMMAND(resource_associate, "associate resource", "Associate resource id with file name.", 0)
{
    if (flag || !gCommandManager->CheckParameters(instruction, 2))
        return 0;
    // The result is not looked at: an id that already has a file name keeps it, and the command
    // gives no message.
    gResourceManager->Associate(instruction->GetInt(0), instruction->GetText(1));
    return 0;
}
