// Cluster object store: class metadata, declared arrays, handles and user ids.
// The loader and writer of cluster data are in clusterdata.cpp.

#include "core/cluster/cluster.h"

#include <cstdarg>
#include <cstring>

#include "core/cluster/clusterprivate.h"
#include "core/system/fatal.h"
#include "core/system/memory.h"

// _FindElement also narrows address differences to uint32_t, which relies on the same pointer
// size.
static_assert(sizeof(void*) == 4, "cluster records hold 32-bit references: build for i386");

// ---------------------------------------------------------------------------
// TClassInfo

TClassInfo::TClassInfo(const char* className, int id, int size, void* prototypeObject, int words) : TClassInfo()
{
    // The delegated default constructor has already emptied the member table; _Register leaves
    // members and memberCapacity alone, so they must be set before it runs.
    _Register(className, id, size, prototypeObject, words);
}

TClassInfo::~TClassInfo()
{
    MemoryFree(members);
    members = nullptr;
    memberCount = 0;
    memberCapacity = 0;
}

// Fills the fields first and checks them afterwards, so the fatal messages can print the stored
// name. An id of -1 is accepted: the class is listed, but BuildTypeTable gives it no slot.
void TClassInfo::_Register(const char* className, int id, int size, void* prototypeObject, int words)
{
    size_t n = className ? strlen(className) : 0;
    if (n > sizeof(name) - 1)
        n = sizeof(name) - 1;
    memcpy(name, className ? className : "", n);
    // The copy goes by length and brings no terminator; a null class name ends up as an empty
    // string.
    name[n] = 0;
    // Narrowed before the range check, which therefore tests the original int: 65537 would be
    // stored as 1, but is refused.
    classId = static_cast<int16_t>(id);
    recordSize = size;
    prototype = prototypeObject;
    wordCount = static_cast<int16_t>(words);
    memberCount = 0;

    // Records sit at 4-byte offsets inside cluster data and are walked word by word.
    if (id != -1 && (id < 1 || id >= TCluster::kTypeTableSize))
        CLUSTER_ABORT("TClassInfo::TClassInfo", "'%s': invalid class id %d", name, id);
    if (size <= 0 || (size & 3) != 0)
        CLUSTER_ABORT("TClassInfo::TClassInfo", "'%s': invalid record size %d", name, size);
    // The leading words copied from the prototype must fit the record: a 20-byte record allows at
    // most 5.
    if (words < 0 || words * 4 > size)
        CLUSTER_ABORT("TClassInfo::TClassInfo", "'%s': invalid prototype word count %d", name, words);
    // Class infos are often static objects, so the root cluster has to exist before their
    // constructors run.
    if (!gCluster)
        CLUSTER_ABORT("TClassInfo::TClassInfo", "'%s': registered before core start", name);
    gCluster->AddClassInfo(this);
}

// Validates the descriptor against the registered record size and word count, then appends a copy.
// The class must be registered first, since an empty info has a record size of 0 and refuses every
// descriptor.
void TClassInfo::AddMember(const TClusterMember& member)
{
    // Computed in 64 bits so that a huge count cannot wrap: offset 4 with count 0x40000000 would
    // end at 4 again in 32 bits.
    uint64_t end = uint64_t(member.offset) + 4 * uint64_t(member.count);
    bool typeOk = member.type == kClusterMemberReference || member.type == kClusterMemberArray ||
                  member.type == kClusterMemberVfptr;
    // Every described word is converted exactly once, after the leading words have been copied from
    // the prototype: a word inside the leading words or described twice could not be relinked.
    bool overlaps = member.offset < 4 * uint32_t(wordCount);
    // Tests half-open byte ranges: with a member at offset 8 and count 2, which covers bytes 8 to
    // 15, a new one at 12 overlaps and one at 16 does not.
    for (int m = 0; m < memberCount && !overlaps; ++m)
        overlaps = member.offset < uint64_t(members[m].offset) + 4 * uint64_t(members[m].count) &&
                   members[m].offset < end;
    // Target 0 means any class for references and arrays, but a virtual-table word needs a
    // definite class to come from. The name is printed with a limit because it may lack a
    // terminator here.
    if (!typeOk || member.count == 0 || (member.offset & 3) != 0 || end > uint64_t(recordSize) || overlaps ||
        member.target >= uint32_t(TCluster::kTypeTableSize) || (member.type == kClusterMemberVfptr && member.target == 0))
        CLUSTER_ABORT("TClassInfo::AddMember", "'%s': invalid member '%.64s' (type %u, offset %u, target %u, count %u)",
                      name, member.name, member.type, member.offset, member.target, member.count);
    if (memberCount >= memberCapacity)
    {
        // Capacity grows 0, 1, 3, 7, 15, so the first append already gets room from an empty
        // table.
        int capacity = 2 * memberCapacity + 1;
        TClusterMember* fresh = static_cast<TClusterMember*>(MemoryAlloc(sizeof(TClusterMember) * capacity));
        if (memberCount)
            memcpy(fresh, members, sizeof(TClusterMember) * memberCount);
        // On the first growth members is still null, so this counts on MemoryFree accepting null.
        MemoryFree(members);
        members = fresh;
        memberCapacity = capacity;
    }
    members[memberCount] = member;
    // A caller's descriptor may fill all 64 bytes of the name, so the kept copy is always
    // terminated.
    members[memberCount].name[sizeof(member.name) - 1] = 0;
    ++memberCount;
}

void TClassInfo::AddMember(uint32_t type, uint32_t offset, uint32_t target, uint32_t count, const char* memberName)
{
    TClusterMember member{};
    // The zeroed name together with the 63-character limit of strncpy guarantees a terminator; a
    // null memberName leaves it empty.
    member.type = type;
    member.offset = offset;
    member.target = target;
    member.count = count;
    if (memberName)
        strncpy(member.name, memberName, sizeof(member.name) - 1);
    AddMember(member);
}

void RegisterClassMetadata(TClassInfo* info, const char* name, int classId, int recordSize, void* prototype,
                           int wordCount, const TClusterMember* member, ...)
{
    // Registration comes first: it resets memberCount and sets the sizes that AddMember checks
    // against.
    info->_Register(name, classId, recordSize, prototype, wordCount);
    va_list args;
    va_start(args, member);
    // The list must end with a null pointer, or va_arg reads past the arguments. A null first
    // member registers a class without descriptors.
    for (const TClusterMember* m = member; m; m = va_arg(args, const TClusterMember*))
        info->AddMember(*m);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Managers and listeners

TClusterManager::~TClusterManager() {}
const char* TClusterManager::GetName() { return nullptr; }
// Leaves the outputs untouched, so that the static branch of TClusterManagerItem::GetArray keeps
// the array's own answer unless a manager overrides it.
int TClusterManager::GetArray(int, void**, int*) { return 0; }
int TClusterManager::SetArray(int, void*, int) { return 0; }
int TClusterManager::GetSectionCount() { return 0; }
int TClusterManager::GetSectionsSize() { return 0; }
int TClusterManager::GetSection(int, void**, int*) { return 0; }
int TClusterManager::SetSection(int, void*, int) { return 0; }

void TClusterManager::AddArray(TClusterArray* array, TClassInfo* info) { gCluster->AddArray(this, array, info); }
void TClusterManager::_AddOwnedArray(TClusterArray* array, TClassInfo* info)
{
    // Puts the adapter on the list that the cluster's destructor deletes. Adapters passed straight
    // to AddArray are not on it and stay the caller's.
    gCluster->ownedArrays.Add(array);
    gCluster->AddArray(this, array, info);
}
// This manager is only noted as owner; the declared item talks to a TClusterDynManager, not to
// this object's GetArray and SetArray.
void TClusterManager::AddDynArray(TClassInfo* info) { gCluster->AddDynArray(info, this); }
void TClusterManager::SetClusterId(int id) { gCluster->SetClusterId(id, this); }

TClusterDynManager::~TClusterDynManager() { records.Clear(); }

// The class id is ignored because each TClusterDynManager holds a single class. The byte array's
// length gives the count: 240 bytes of 80-byte records are 3 elements.
int TClusterDynManager::GetArray(int, void** elements, int* count)
{
    if (records.count <= 0 || !info)
    {
        *elements = nullptr;
        *count = 0;
        return 0;
    }
    *elements = records.data;
    *count = records.count / info->recordSize;
    return 0;
}

int TClusterDynManager::SetArray(int, void* elements, int count)
{
    // A null pointer or a count of zero or less empties the array; otherwise the records are
    // viewed where they lie, so that memory must outlive the view.
    if (!elements || count <= 0)
        records.Attach(nullptr, 0);
    else
        records.Attach(static_cast<char*>(elements), count * info->recordSize);
    return 0;
}

TClusterMethods::~TClusterMethods() {}
void TClusterMethods::OnClusterClear() {}
void TClusterMethods::OnClusterLoad() {}

void TClusterManagerItem::GetArray(void** elements, int* count)
{
    if (dynamic)
    {
        if (manager->GetArray(info->classId, elements, count) != 0)
            CLUSTER_ABORT("TClusterManagerItem::GetArray", "'%s': undeclared array", info->name);
        return;
    }
    *count = array->GetCount();
    *elements = *count > 0 ? array->GetItems() : nullptr;
    // The manager is asked last, so it can replace the values just set. Its result is ignored
    // here; only a dynamic array treats a refusal as fatal.
    manager->GetArray(info->classId, elements, count);
}

void TClusterManagerItem::SetArray(void* pointer, int count)
{
    if (dynamic)
    {
        if (manager->SetArray(info->classId, pointer, count) != 0)
            CLUSTER_ABORT("TClusterManagerItem::SetArray", "'%s': undeclared array", info->name);
        return;
    }
    // The array is changed before the manager is told, so the manager's SetArray already sees the
    // new contents. A null pointer forces the count to 0 for both.
    array->SetForeign(pointer, pointer ? count : 0, info->recordSize);
    manager->SetArray(info->classId, pointer, pointer ? count : 0);
}

// ---------------------------------------------------------------------------
// Handles

TClusterHandle::TClusterHandle(TName userId) : value(gCluster->__GetUserIdObject(userId).value) {}

// Splits the value and looks the class up in the type table: 0x00050003 is element 3 of class 5.
// The slot must have been filled by BuildTypeTable or RefreshTypeTable.
void* TClusterHandle::GetObject() const
{
    if (!value)
        return nullptr;
    uint32_t classId = value >> 16;
    // Sixteen bits can name 65536 classes, but the table has only 1024 slots.
    if (classId >= uint32_t(TCluster::kTypeTableSize))
        return nullptr;
    const TClusterManagerItem& slot = gCluster->typeTable[classId];
    uint32_t index = value & 0xFFFF;
    if (slot.dynamic)
        return static_cast<TClusterDynManager*>(slot.manager)->records.data + index * slot.info->recordSize;
    // A slot without a declared array is all zero apart from its info, so it counts as static and
    // ends here.
    if (!slot.array)
        return nullptr;
    return slot.array->GetItems()[index];
}

void TClusterHandle::SetObject(const void* address)
{
    value = 0;
    if (!address)
        return;
    TCluster* cluster = gCluster;
    // Arrays may have grown or moved since the last refresh, and the search relies on the table's
    // bases and sizes. Each call therefore walks all declared arrays.
    cluster->RefreshTypeTable();
    int classId = 0;
    uint32_t offset = 0;
    // An address inside an element also works, as the division drops the rest: 170 bytes into
    // 80-byte records is index 2. The handle stays null when nothing holds the address.
    if (cluster->_FindAddress(static_cast<const char*>(address), &classId, &offset))
        value = TClusterHandle(classId, int(offset / uint32_t(cluster->typeTable[classId].info->recordSize))).value;
}

// ---------------------------------------------------------------------------
// TCluster: registration, store

TCluster::TCluster() : loaded(0)
{
    // Slots are indexed directly by class id, so the full count is set at once; a zeroed slot with
    // null info means the id is free.
    typeTable.SetCount(kTypeTableSize);
    memset(static_cast<void*>(typeTable.items), 0, sizeof(typeTable.items));
    memset(typeRecords, 0, sizeof(typeRecords));
}

TCluster::~TCluster()
{
    _ForgetLoadedBlocks(this);
    // Deletes the adapters only; the arrays they refer to belong to their managers.
    for (int i = 0; i < ownedArrays.count; ++i)
        Delete(ownedArrays[i]);
    ownedArrays.SetCount(0);
}

void TCluster::AddClassInfo(TClassInfo* info) { classInfos.Add(info); }

void TCluster::AddArray(TClusterManager* manager, TClusterArray* array, TClassInfo* info)
{
    // The class id later indexes the type table, so a class registered with -1 cannot have an
    // array.
    if (!info || !array || !manager || info->classId <= 0)
        CLUSTER_ABORT("TCluster::AddArray", "'%s': invalid array declaration", info ? info->name : "");
    TClusterManagerItem& item = items.Add();
    memset(static_cast<void*>(&item), 0, sizeof(item));
    item.dynamic = 0;
    item.info = info;
    item.manager = manager;
    item.array = array;
}

void TCluster::AddDynArray(TClassInfo* info, TClusterManager* owner)
{
    if (!info || info->classId <= 0)
        CLUSTER_ABORT("TCluster::AddDynArray", "'%s': invalid array declaration", info ? info->name : "");
    // The item below keeps the address of this entry, so entries of dynManagers must never move.
    TClusterDynManager& dyn = dynManagers.Add();
    dyn.info = info;
    dyn.owner = owner;
    TClusterManagerItem& item = items.Add();
    memset(static_cast<void*>(&item), 0, sizeof(item));
    item.dynamic = 1;
    item.info = info;
    item.manager = &dyn;
}

void TCluster::SetClusterId(int id, TClusterManager* manager)
{
    int i = managerIds.Find(id);
    // A repeated id replaces the earlier manager.
    if (i >= 0)
        managerIds[i].value = manager;
    else
        managerIds.Insert(TMapKey<int32_t, TClusterManager*>{id, manager});
}

TClusterManager* TCluster::GetIdManager(int id)
{
    TClusterManager** manager = managerIds.FindValue(id);
    return manager ? *manager : nullptr;
}

// Enters the registered classes first and the declared arrays over them, so a class without an
// array still has its info. Bases and byte counts are left to _RefreshSlot.
void TCluster::BuildTypeTable()
{
    for (int i = 0; i < classInfos.count; ++i)
    {
        TClassInfo* info = classInfos[i];
        if (info->classId == -1)
            continue;
        TClusterManagerItem& slot = typeTable[info->classId];
        // Two infos may share an id if their names match, and the later one then takes the slot;
        // different names are a clash.
        if (slot.info && slot.info != info && strcmp(slot.info->name, info->name) != 0)
            CLUSTER_ABORT("TCluster::BuildTypeTable", "class id %d of '%s' is already taken by '%s'", info->classId,
                          info->name, slot.info->name);
        slot.info = info;
    }
    for (int i = 0; i < items.count; ++i)
    {
        const TClusterManagerItem& item = items[i];
        TClusterManagerItem& slot = typeTable[item.info->classId];
        slot.dynamic = item.dynamic;
        slot.info = item.info;
        slot.manager = item.manager;
        slot.array = item.array;
    }
}

TClusterManager* TCluster::GetArrayManager(int classId)
{
    // Searches the declarations, not the type table, so it also works before BuildTypeTable; the
    // first declaration of the class wins.
    for (int i = 0; i < items.count; ++i)
        if (items[i].info->classId == classId)
            return items[i].manager;
    return nullptr;
}

TClassInfo* TCluster::GetClassInfo(int classId)
{
    if (classId > 0 && classId < kTypeTableSize && typeTable[classId].info)
        return typeTable[classId].info;
    // Falls back to the registration list for classes that have not reached the type table yet.
    for (int i = 0; i < classInfos.count; ++i)
        if (classInfos[i]->classId == classId)
            return classInfos[i];
    return nullptr;
}

void TCluster::AddMethod(TClusterMethods* listener) { listeners.Add(listener); }
void TCluster::ClearMethods() { listeners.SetCount(0); }

// Remembers the address of a pointer variable so that it can be nulled when its target goes away.
// The variable must stay alive until it is removed or the list is cleared; duplicates are ignored.
void TCluster::AddCachedPointer(void** variable)
{
    if (cachedPointers.IndexOf(variable) < 0)
        cachedPointers.Add(variable);
}

void TCluster::RemoveCachedPointer(void** variable)
{
    int i = cachedPointers.IndexOf(variable);
    if (i >= 0)
        cachedPointers.RemoveSwap(i);
}

void TCluster::ClearCachedPointers()
{
    for (int i = 0; i < cachedPointers.count; ++i)
        *cachedPointers[i] = nullptr;
    // The list is emptied too, so a variable that is filled again has to be registered again.
    cachedPointers.SetCount(0);
}

void TCluster::Clear()
{
    // Listeners run first, while the objects they may still refer to exist.
    for (int i = 0; i < listeners.count; ++i)
        listeners[i]->OnClusterClear();
    userObjects.Clear();
    _ForgetLoadedBlocks(this);
    for (int i = 0; i < items.count; ++i)
        items[i].SetArray(nullptr, 0);
    (gCluster ? gCluster : this)->ClearCachedPointers();
    // Drops the bases of the emptied arrays, which address searches would otherwise still use.
    RefreshTypeTable();
}

void TCluster::NotifyLoad()
{
    for (int i = 0; i < listeners.count; ++i)
        listeners[i]->OnClusterLoad();
}

// Unlike Clear, this calls no listeners and leaves the cached pointers as they are; dynamic
// records are cleared directly, without going through SetArray.
void TCluster::FreeArrays()
{
    userObjects.Clear();
    _ForgetLoadedBlocks(this);
    for (int i = 0; i < items.count; ++i)
    {
        TClusterManagerItem& item = items[i];
        if (item.dynamic)
            static_cast<TClusterDynManager*>(item.manager)->records.Clear();
        else
            item.SetArray(nullptr, 0);
    }
    RefreshTypeTable();
}

void TCluster::_RefreshSlot(TClusterManagerItem& item)
{
    int classId = item.info->classId;
    if (classId <= 0 || classId >= kTypeTableSize)
        return;
    TClusterManagerItem& slot = typeTable[classId];
    slot.dynamic = item.dynamic;
    slot.info = item.info;
    slot.manager = item.manager;
    slot.array = item.array;
    void* elements = nullptr;
    int count = 0;
    item.GetArray(&elements, &count);
    // Both the slot and the class's first record are reset, so that _FindElement finds nothing in
    // an empty class.
    if (count <= 0 || !elements)
    {
        slot.base = nullptr;
        slot.bytes = 0;
        typeRecords[classId] = nullptr;
        return;
    }
    uint32_t size = uint32_t(item.info->recordSize);
    slot.base = elements;
    slot.bytes = uint32_t(count) * size;
    if (item.dynamic)
    {
        typeRecords[classId] = static_cast<char*>(elements);
        return;
    }
    // A static array whose objects lie one after another (loaded from cluster data) is addressed
    // like a dynamic one; otherwise references go through its pointer table.
    char** objects = static_cast<char**>(elements);
    // With 80-byte records, objects at 0x1000, 0x1050 and 0x10A0 pass the test. One object out of
    // line makes first null; a single object always passes.
    char* first = objects[0];
    for (int k = 1; k < count; ++k)
        if (objects[k] != first + uint32_t(k) * size)
        {
            first = nullptr;
            break;
        }
    typeRecords[classId] = first;
}

// Takes a snapshot of each array's base and size, so it has to run again after an array changes
// and before addresses are searched.
void TCluster::RefreshTypeTable()
{
    for (int i = 0; i < items.count; ++i)
        _RefreshSlot(items[i]);
}

int TCluster::_FindElement(int classId, const char* address, uint32_t* offset)
{
    if (classId <= 0 || classId >= kTypeTableSize)
        return 0;
    const TClusterManagerItem& slot = typeTable[classId];
    if (!slot.info || !slot.base || slot.bytes == 0)
        return 0;
    if (const char* first = typeRecords[classId])
    {
        // The comparison comes first because an address below first would wrap to a large unsigned
        // difference.
        if (address >= first && uint32_t(address - first) < slot.bytes)
        {
            *offset = uint32_t(address - first);
            return 1;
        }
        return 0;
    }
    // Separately allocated objects: search the pointer table.
    const uint32_t size = uint32_t(slot.info->recordSize);
    char* const* objects = static_cast<char* const*>(slot.base);
    const uint32_t count = slot.bytes / size;
    // The offset is built as if the objects lay in a row: 4 bytes into element 2 of 80-byte
    // records gives 164, so callers divide by the record size in either case.
    for (uint32_t k = 0; k < count; ++k)
        if (address >= objects[k] && uint32_t(address - objects[k]) < size)
        {
            *offset = k * size + uint32_t(address - objects[k]);
            return 1;
        }
    return 0;
}

// Leaves both outputs untouched when no element holds the address, so callers must check the
// result first.
int TCluster::_FindAddress(const char* address, int* classId, uint32_t* offset)
{
    for (int i = 0; i < items.count; ++i)
    {
        int id = items[i].info->classId;
        if (_FindElement(id, address, offset))
        {
            *classId = id;
            return 1;
        }
    }
    return 0;
}

// Returns the object remembered in userObjects, whereas __GetUserIdObject returns a handle, which
// is resolved against the class's current array each time it is used.
void* TCluster::FindUserIdObject(TName userId)
{
    const TClusterUserObject* object = userObjects.FindValue(userId);
    return object ? object->object : nullptr;
}

void* TCluster::FindUserIdObject(TName userId, int classId)
{
    const TClusterUserObject* object = userObjects.FindValue(userId);
    return object && object->classId == classId ? object->object : nullptr;
}

TClusterHandle TCluster::__GetUserIdObject(TName userId)
{
    const TClusterHandle* handle = userIds.FindValue(userId);
    // A missing id is fatal here; FindUserIdObject is the lookup that answers null instead.
    if (!handle)
        CLUSTER_ABORT("TCluster::__GetUserIdObject", "unable to find cluster object with user id 0x%08x ('%s')",
                      uint32_t(userId.value), userId.GetString());
    return *handle;
}
