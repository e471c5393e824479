// Resources and their readiness graph: every dependency link has a partner in the other
// resource's user list, and readiness travels through the counters on both sides.

#include "engine/system/resource.h"

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/templates/sarray.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"

namespace
{
// Made on first use: resource classes of other units register during static initialisation, which
// may run before this unit's own.
SArray<TClassInfo*, 64, 0>& ResourceClasses()
{
    static SArray<TClassInfo*, 64, 0> classes;
    return classes;
}

using TLink = TResource::TResourceLink;

// The partner of link i of `links`, in the opposite list of the linked resource.
inline TLink& UserSide(TResource* owner, int dependencyIndex)
{
    TLink& link = owner->dependencies.data[dependencyIndex];
    return link.pResource->users.data[link.backIndex];
}
inline TLink& DependencySide(TResource* owner, int userIndex)
{
    TLink& link = owner->users.data[userIndex];
    return link.pResource->dependencies.data[link.backIndex];
}
}  // namespace

TResource::TResource()
    : name(),
      type(kResourceUnknown),
      repositoryId(0),
      dataOffset(0),
      dataSize(0),
      repository(nullptr),
      dependencies(),
      users(),
      readyUsers(0),
      readyDependencies(0),
      listIndex(kResourceNotListed),
      unused(0),
      reserved(0.0f),
      state(kResourceUnloaded)
{
}

TResource::~TResource()
{
    if (listIndex != kResourceNotListed && gResourceManager)
        gResourceManager->_Unlist(this);
    dependencies.Clear();
    users.Clear();
}

int TResource::GetDeviceFlag()
{
    return 0;
}

void TResource::OnResourceLoad()
{
    SetLoaded(1, 0);
}

void TResource::OnResourceUnload() {}
void TResource::OnDeviceLost() {}
void TResource::OnDeviceReset() {}
void TResource::OnResourceData(int userValue, int result) {}

// ---------------------------------------------------------------------------
// Classes

void TResource::DescribeClass(TClassInfo* info)
{
    info->AddMember(kClusterMemberArray, 36, kResourceLinkClassId, 1, "TResourceLink");
    info->AddMember(kClusterMemberArray, 48, kResourceLinkClassId, 1, "TResourceLink");
    SArray<TClassInfo*, 64, 0>& classes = ResourceClasses();
    for (int i = 0; i < classes.count; ++i)
        if (classes[i] == info)
            return;
    classes.Add(info);
}

int TResource::GetClassCount()
{
    return ResourceClasses().count;
}

TClassInfo* TResource::GetClass(int index)
{
    return ResourceClasses()[index];
}

// ---------------------------------------------------------------------------
// Readiness

bool TResource::Load()
{
    if (state == kResourceReady)
        return false;
    if (state == kResourceUnloaded)
    {
        state = kResourceLoading;
        OnResourceLoad();
        if (state == kResourceUnloaded)
            return true;
        gResourceManager->__ResourceAdd(this);
    }
    for (int i = 0; i < dependencies.count; ++i)
        dependencies.data[i].pResource->Load();
    return state != kResourceReady;
}

void TResource::SetLoaded(int loaded, int options)
{
    if (!loaded)
    {
        state = kResourceUnloaded;
        return;
    }
    state = readyDependencies == dependencies.count ? kResourceReady : kResourceWaiting;
    if (state == kResourceReady)
        _BecomeReady();
    if ((options & 1) && dataSize)
    {
        TRepository* source = FindRepository();
        if (source && (source->flags & kRepositoryMapped))
            source->_UnlockPages(dataOffset, dataSize);
    }
}

void TResource::_BecomeReady()
{
    // Users learn that this dependency is ready; a waiting user whose count now matches is ready too.
    for (int i = 0; i < users.count; ++i)
    {
        TLink& partner = DependencySide(this, i);
        if (partner.ready)
            continue;
        partner.ready = 1;
        TResource* user = users.data[i].pResource;
        ++user->readyDependencies;
        if (user->state == kResourceWaiting && user->readyDependencies == user->dependencies.count)
            user->SetLoaded(1, 0);
    }
    // This resource now holds its dependencies.
    for (int i = 0; i < dependencies.count; ++i)
    {
        TLink& partner = UserSide(this, i);
        if (partner.ready)
            continue;
        partner.ready = 1;
        ++dependencies.data[i].pResource->readyUsers;
    }
}

// Clears this resource's hold on each dependency; a dependency left without ready users is unloaded.
void TResource::_ReleaseDependencies()
{
    for (int i = 0; i < dependencies.count; ++i)
    {
        TLink& partner = UserSide(this, i);
        if (!partner.ready)
            continue;
        partner.ready = 0;
        TResource* dependency = dependencies.data[i].pResource;
        if (dependency->readyUsers)
            --dependency->readyUsers;
        if (dependency->readyUsers == 0)
            dependency->Unload();
        // The unload may have reached back into this resource's lists: the loop goes on by index.
    }
}

void TResource::_DropToWaiting()
{
    state = kResourceWaiting;
    _ReleaseDependencies();
    for (int i = 0; i < users.count; ++i)
        users.data[i].pResource->DependencyLost(users.data[i].backIndex);
}

void TResource::Unload()
{
    if (state == kResourceUnloaded)
        return;
    OnResourceUnload();
    state = kResourceUnloaded;
    repository = nullptr;
    gResourceManager->__ResourceDelete(this);
    _ReleaseDependencies();
    for (int i = 0; i < users.count; ++i)
        users.data[i].pResource->DependencyLost(users.data[i].backIndex);
}

void TResource::DependencyLost(int linkIndex)
{
    if (linkIndex < 0 || linkIndex >= dependencies.count)
        return;
    TLink& link = dependencies.data[linkIndex];
    if (!link.ready)
        return;
    link.ready = 0;
    if (readyDependencies)
        --readyDependencies;
    if (state == kResourceReady)
        _DropToWaiting();
}

// Link arrays whose records lie in loaded cluster data carry -1 (or 0 with elements) in their
// capacity word: they are foreign and are copied into owned storage before they change. A record
// in repository data is never destroyed, so the manager frees such storage when the cluster is cleared.
void TResource::_PrepareLinks(TResource* owner, DArray<TResourceLink, 0>* links)
{
    if (links->capacity == 0 && links->count > 0)
        links->capacity = -1;
    if (links->capacity <= 0)
        gResourceManager->_NoteOwnedLinks(owner);
}

int TResource::AddDependency(TResource* dependency, int request)
{
    for (int i = 0; i < dependencies.count; ++i)
        if (dependencies.data[i].pResource == dependency)
            return i;
    if (dependencies.count >= 0xFFFF || dependency->users.count >= 0xFFFF)
        ONDA_ABORT("TResource::AddDependency", "'%s': too many resource links", name.GetString());
    _PrepareLinks(this, &dependencies);
    _PrepareLinks(dependency, &dependency->users);
    const int index = dependencies.count;
    const int back = dependency->users.count;
    dependencies.Add(TLink{uint16_t(back), 0, dependency});
    dependency->users.Add(TLink{uint16_t(index), 0, this});

    if (state != kResourceReady)
    {
        if (dependency->state == kResourceReady)
        {
            dependencies.data[index].ready = 1;
            ++readyDependencies;
            if (state == kResourceWaiting && readyDependencies == dependencies.count)
                SetLoaded(1, 0);
        }
        return index;
    }

    if (request)
        dependency->Load();
    if (dependency->state == kResourceReady)
    {
        // The dependency's own readiness may already have flagged the link on this side.
        TLink& mine = dependencies.data[index];
        if (!mine.ready)
        {
            mine.ready = 1;
            ++readyDependencies;
        }
        TLink& theirs = dependency->users.data[dependencies.data[index].backIndex];
        if (!theirs.ready)
        {
            theirs.ready = 1;
            ++dependency->readyUsers;
        }
    }
    else if (state == kResourceReady)
        _DropToWaiting();
    return index;
}

void TResource::RemoveDependency(TResource* dependency)
{
    int index = -1;
    for (int i = 0; i < dependencies.count; ++i)
        if (dependencies.data[i].pResource == dependency)
        {
            index = i;
            break;
        }
    if (index < 0)
        return;
    if (dependency->state == kResourceReady)
        dependency->Unload();

    _PrepareLinks(this, &dependencies);
    _PrepareLinks(dependency, &dependency->users);
    const int back = dependencies.data[index].backIndex;
    if (dependencies.data[index].ready && readyDependencies)
        --readyDependencies;
    if (dependency->users.data[back].ready && dependency->readyUsers)
        --dependency->readyUsers;

    // This side: the last link moves into the freed place; its partner learns the new index.
    dependencies.RemoveSwap(index);
    if (index < dependencies.count)
        UserSide(this, index).backIndex = uint16_t(index);
    // The other side likewise.
    dependency->users.RemoveSwap(back);
    if (back < dependency->users.count)
        DependencySide(dependency, back).backIndex = uint16_t(back);
    // Without the link that kept it waiting, a resource whose other dependencies are ready is ready:
    // nothing else would ever tell it.
    if (state == kResourceWaiting && readyDependencies == dependencies.count)
        SetLoaded(1, 0);
}

// ---------------------------------------------------------------------------
// Bytes

TRepository* TResource::FindRepository()
{
    if (!repository)
        repository = gResourceManager->FindRepository(repositoryId);
    return repository;
}

const void* TResource::GetData(uint32_t offset, uint32_t size)
{
    if (offset > dataSize || (size && size > dataSize - offset))
    {
        LogError("TResource::GetData", "'%s': bytes %u..%u lie outside its %u bytes", name.GetString(), offset,
                 offset + size, dataSize);
        return nullptr;
    }
    if (!size)
        size = dataSize - offset;
    TRepository* source = FindRepository();
    if (!source)
    {
        if (repositoryId < kOptionalRepositoryId)
            LogError("TResource::GetData", "'%s': repository 0x%04x is not loaded", name.GetString(), repositoryId);
        return nullptr;
    }
    return source->GetData(dataOffset + offset, size);
}

int TResource::ReadData(void* destination, uint32_t offset, uint32_t size, int userValue, uint32_t flags,
                        uint32_t capacity)
{
    // Size 0 is the whole data size.
    if (!size)
        size = dataSize;
    if (!size || offset > dataSize || size > dataSize - offset)
    {
        LogError("TResource::ReadData", "'%s': bytes %u..%u lie outside its %u bytes", name.GetString(), offset,
                 offset + size, dataSize);
        return 1;
    }
    TRepository* source = FindRepository();
    if (!source)
    {
        // An optional repository that is not loaded: nothing happens, threaded or not.
        if (repositoryId >= kOptionalRepositoryId)
            return 0;
        LogError("TResource::ReadData", "'%s': repository 0x%04x is not loaded", name.GetString(), repositoryId);
        return 1;
    }
    return source->ReadData(this, userValue, destination, dataOffset + offset, size, flags, capacity);
}
