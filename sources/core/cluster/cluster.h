// Cluster object store: class field metadata, array managers, handles, user ids,
// and the loader/writer of cluster data ("OCMH").
//
// Include order: this header uses only name.h and the container templates, none of
// which include it back, so the name manager can derive from TClusterManager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"

class TStream;
class TCluster;
class TClusterManager;

// The process-wide root cluster, created by core start before any other static
// object and freed by core stop (defined with the other core globals).
extern TCluster* gCluster;

// ---------------------------------------------------------------------------
// Layout of stored records

// ONDA_STORED_LAYOUT(T, size, member, offset, member, offset, ...);
// Proves at compile time the size of a record that files or cluster data hold raw, and the offset
// of each listed member. Polymorphic records are accepted (offsetof of a class without virtual bases).
#define ONDA_STORED_LAYOUT(T, size, ...)                                                       \
    static_assert(sizeof(T) == (size), #T " must be " #size " bytes");                         \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")     \
    __VA_OPT__(ONDA_LAYOUT_EXPAND(ONDA_LAYOUT_MEMBERS(T, __VA_ARGS__)))                        \
    _Pragma("GCC diagnostic pop") static_assert(true)

// One static_assert per (member, offset) pair, by deferred re-expansion (up to 64 pairs).
#define ONDA_LAYOUT_MEMBERS(T, member, offset, ...)                                            \
    static_assert(offsetof(T, member) == (offset), #T "::" #member " must lie at offset " #offset); \
    __VA_OPT__(ONDA_LAYOUT_MEMBERS_AGAIN ONDA_LAYOUT_PARENS(T, __VA_ARGS__))
#define ONDA_LAYOUT_MEMBERS_AGAIN() ONDA_LAYOUT_MEMBERS
#define ONDA_LAYOUT_PARENS ()
#define ONDA_LAYOUT_EXPAND(...) ONDA_LAYOUT_EXPAND16(ONDA_LAYOUT_EXPAND16(ONDA_LAYOUT_EXPAND16(ONDA_LAYOUT_EXPAND16(__VA_ARGS__))))
#define ONDA_LAYOUT_EXPAND16(...) ONDA_LAYOUT_EXPAND4(ONDA_LAYOUT_EXPAND4(ONDA_LAYOUT_EXPAND4(ONDA_LAYOUT_EXPAND4(__VA_ARGS__))))
#define ONDA_LAYOUT_EXPAND4(...) ONDA_LAYOUT_EXPAND1(ONDA_LAYOUT_EXPAND1(ONDA_LAYOUT_EXPAND1(ONDA_LAYOUT_EXPAND1(__VA_ARGS__))))
#define ONDA_LAYOUT_EXPAND1(...) __VA_ARGS__

// ---------------------------------------------------------------------------
// Class field metadata

// Type codes of member descriptors.
enum : uint32_t
{
    kClusterMemberReference = 1,  // pointer to a record of the target class (any class when the target is 0)
    kClusterMemberArray = 3,      // data pointer of a dynamic array of records of the target class
    kClusterMemberVfptr = 4,      // "__vfptr": virtual-table word of an embedded object of the target class
};

// Flags of TCluster::Load.
enum : int
{
    kClusterLoadExisting = 1,  // load into the existing objects
    kClusterLoadNoNotice = 2,  // no OnClusterLoad notice
    kClusterLoadKeep = 4,      // keep the current contents
};

// Stored forms of reference words.
enum : uint32_t
{
    kClusterNull = 0xFFFFFFFFu,   // null (and the never-written fill 0xCDCDCDCD)
    kClusterVfptr = 0xFFFFFFFEu,  // "__vfptr" members
    kClusterUnwritten = 0xCDCDCDCDu,
};

// Stored records of cluster data (little-endian; every record starts at a 4-byte offset).
struct TClusterDataHeader
{
    char magic[4];         // "OCMH"
    float version;         // 1.0 (not checked)
    uint32_t payloadSize;  // bytes from the end of the block table to the end of the data
    uint32_t blockCount;   // N
    uint32_t groupCount;   // M, section groups
};
ONDA_STORED_LAYOUT(TClusterDataHeader, 20, version, 4, payloadSize, 8, blockCount, 12, groupCount, 16);

struct TClusterBlockEntry
{
    uint32_t count;    // records
    uint32_t classId;  // class id of the records
};
ONDA_STORED_LAYOUT(TClusterBlockEntry, 8, classId, 4);

// Member descriptor, in the form static initialisers pass it and the class info keeps it.
struct TClusterMember
{
    uint32_t type;    // type code
    uint32_t offset;  // byte offset of the member in the record
    uint32_t target;  // target class id, 0 = any class
    uint32_t count;   // number of consecutive 32-bit references at offset
    char name[64];    // member name ("pParent", "__vfptr", ...)
};
ONDA_STORED_LAYOUT(TClusterMember, 80, type, 0, offset, 4, target, 8, count, 12, name, 16);

// One static record per class. Constructing it registers it with the root cluster.
class TClassInfo
{
public:
    // Registers the class with the root cluster (name cut to 63 characters, no members yet).
    TClassInfo(const char* name, int classId, int recordSize, void* prototype, int wordCount);
    // Empty and unregistered (constant-initialised), for RegisterClassMetadata.
    constexpr TClassInfo()
        : name{}, classId(0), recordSize(0), prototype(nullptr), wordCount(0), memberCount(0), members(nullptr),
          memberCapacity(0)
    {
    }
    ~TClassInfo();
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    // Appends one member descriptor (registration order is kept). A descriptor that does not
    // lie inside the record on 4-byte boundaries, or has an unknown type code, is fatal.
    void AddMember(const TClusterMember& member);
    void AddMember(uint32_t type, uint32_t offset, uint32_t target, uint32_t count, const char* name);

    const char* GetName() const { return name; }
    int GetClassId() const { return classId; }
    int GetRecordSize() const { return recordSize; }
    // The prototype object, or null when the class has none (null and all ones both mean "none").
    void* GetPrototype() const
    {
        return (prototype == nullptr || prototype == reinterpret_cast<void*>(~uintptr_t(0))) ? nullptr : prototype;
    }
    int GetWordCount() const { return wordCount; }
    int GetMemberCount() const { return memberCount; }
    const TClusterMember& GetMember(int index) const { return members[index]; }

    // Fields in order.
    char name[64];
    int16_t classId;
    int32_t recordSize;
    void* prototype;
    int16_t wordCount;
    int32_t memberCount;
    TClusterMember* members;  // descriptors in registration order (owned)
    int32_t memberCapacity;

    // What the registering constructor does, on an existing object.
    void _Register(const char* name, int classId, int recordSize, void* prototype, int wordCount);
};

// Fills a class info, registers it with the root cluster and appends each descriptor of the
// null-terminated list of `const TClusterMember*` that starts with member.
void RegisterClassMetadata(TClassInfo* info, const char* name, int classId, int recordSize, void* prototype,
                           int wordCount, const TClusterMember* member, ...);

// ---------------------------------------------------------------------------
// Handles

// High 16 bits class id, low 16 bits element index; 0 is the null handle.
struct TClusterHandle
{
    uint32_t value;

    constexpr TClusterHandle() : value(0) {}
    constexpr explicit TClusterHandle(uint32_t handle) : value(handle) {}
    constexpr TClusterHandle(int classId, int index) : value((uint32_t(classId) << 16) | (uint32_t(index) & 0xFFFF)) {}
    // The handle registered for a user id (fatal when there is none).
    explicit TClusterHandle(TName userId);

    constexpr int GetClassId() const { return int(value >> 16); }
    constexpr int GetIndex() const { return int(value & 0xFFFF); }
    constexpr bool IsNull() const { return value == 0; }

    // Address of the element (null for the null handle). No range check: a handle names an existing element.
    void* GetObject() const;
    // Handle of the element whose extent holds the address; 0 when none does.
    void SetObject(const void* address);

    constexpr bool operator==(const TClusterHandle& other) const { return value == other.value; }
};
ONDA_STORED_LAYOUT(TClusterHandle, 4);
// The object a user id named at its load, with its class.
struct TClusterUserObject
{
    void* object;
    int32_t classId;
};

// An entry of the user-id table, as stored in cluster data: user id, handle.
using TClusterUserId = TMapKey<TName, TClusterHandle>;
ONDA_STORED_LAYOUT(TClusterUserId, 8, value, 4);

// ---------------------------------------------------------------------------
// Array managers

// Type-erased view of a static array (the owner's MArray of object pointers).
class TClusterArray
{
public:
    virtual ~TClusterArray() = default;
    virtual int GetCount() = 0;
    // The pointer table (null when empty).
    virtual void** GetItems() = 0;
    // Deletes the owned elements and makes the array a view of count records of recordSize bytes
    // lying one after another at records (element k = records + k * recordSize); null and 0 empty it.
    virtual void SetForeign(void* records, int count, int recordSize) = 0;
};

// TClusterArray over an MArray<T,f,N>.
template <class T, int f, int N>
class TClusterMArray : public TClusterArray
{
public:
    explicit TClusterMArray(MArray<T, f, N>& owner) : array(owner) {}
    int GetCount() override { return array.count; }
    void** GetItems() override { return reinterpret_cast<void**>(array.items); }
    // The array's own elements are deleted; the loaded records are foreign (never freed), so the
    // owned-from index stays -1 until the array allocates an element of its own.
    void SetForeign(void* records, int count, int recordSize) override
    {
        array.DeleteAndFree();
        if (!records || count <= 0)
            return;
        array._Resize(count);
        char* record = static_cast<char*>(records);
        for (int k = 0; k < count; ++k)
            array.items[k] = reinterpret_cast<T*>(record + size_t(k) * size_t(recordSize));
        array.count = count;
    }

    MArray<T, f, N>& array;
};

// Base of every object that owns cluster arrays or cluster data sections.
class TClusterManager
{
public:
    TClusterManager() = default;
    virtual ~TClusterManager();
    // The manager's name, or null.
    virtual const char* GetName();
    // 0 when the manager knows the class (outputs may be set), non-zero otherwise. Base: 0, outputs untouched.
    virtual int GetArray(int classId, void** elements, int* count);
    // Told that the class's array now holds these elements (null and 0 when cleared). Base: 0.
    virtual int SetArray(int classId, void* elements, int count);
    // Number of raw data sections saved in cluster data. Base: 0.
    virtual int GetSectionCount();
    // Total size in bytes of those sections. Base: 0.
    virtual int GetSectionsSize();
    // Bytes of section index: 0, or 1 for an unknown index. Base: 0.
    virtual int GetSection(int index, void** data, int* size);
    // Installs section index from loaded bytes (valid only during the call). Base: 0.
    virtual int SetSection(int index, void* data, int size);

    // Declares a static array of the class owned by this manager (the array must outlive the cluster's use).
    void AddArray(TClusterArray* array, TClassInfo* info);
    template <class T, int f, int N>
    void AddArray(MArray<T, f, N>& array, TClassInfo* info);
    // Declares a dynamic array of the class (its records are kept by a TClusterDynManager).
    void AddDynArray(TClassInfo* info);
    // Enters (id, this) into the root cluster's manager id map.
    void SetClusterId(int id);

private:
    void _AddOwnedArray(TClusterArray* array, TClassInfo* info);
};

template <class T, int f, int N>
void TClusterManager::AddArray(MArray<T, f, N>& array, TClassInfo* info)
{
    // The root cluster owns the adapter.
    TClusterArray* view = New<TClusterMArray<T, f, N>>(array);
    _AddOwnedArray(view, info);
}

// Storage of one dynamic array: a byte array of records (owned, or a foreign view into
// loaded cluster data).
class TClusterDynManager : public TClusterManager
{
public:
    TClusterDynManager() : info(nullptr), owner(nullptr) {}
    ~TClusterDynManager() override;
    int GetArray(int classId, void** elements, int* count) override;
    int SetArray(int classId, void* elements, int count) override;

    DArray<char, 0> records;
    TClassInfo* info;
    TClusterManager* owner;  // the manager that declared the array (null when declared by the cluster)
};

// Listener of cluster clearing and loading.
class TClusterMethods
{
public:
    virtual ~TClusterMethods();
    virtual void OnClusterClear();
    virtual void OnClusterLoad();
};

// One declared array (also the shape of a type-table slot).
struct TClusterManagerItem
{
    uint32_t dynamic;           // 0 static, 1 dynamic
    TClassInfo* info;
    TClusterManager* manager;   // owner (for a dynamic array its TClusterDynManager)
    TClusterArray* array;       // static arrays only
    void* base;                 // type table only: first record (dynamic) or pointer table (static)
    uint32_t bytes;             // type table only: count * record size

    // Static: the array's count and pointer table, then the manager may change them.
    // Dynamic: the manager's answer; a refusal is fatal.
    void GetArray(void** elements, int* count);
    // Static: owned elements deleted, the array made a view of count records at pointer, the manager told.
    // Dynamic: the manager's SetArray; a refusal is fatal.
    void SetArray(void* pointer, int count);
};

// ---------------------------------------------------------------------------
// The cluster

class TCluster
{
public:
    enum
    {
        kTypeTableSize = 1024,
        kMaxItems = 256,
        kMaxDynManagers = 32,
        kMaxUserIds = 256,
    };

    TCluster();
    ~TCluster();
    TCluster(const TCluster&) = delete;
    TCluster& operator=(const TCluster&) = delete;

    // Registration and declaration.
    void AddClassInfo(TClassInfo* info);
    void AddArray(TClusterManager* manager, TClusterArray* array, TClassInfo* info);
    void AddDynArray(TClassInfo* info, TClusterManager* owner = nullptr);
    void SetClusterId(int id, TClusterManager* manager);
    TClusterManager* GetIdManager(int id);
    void BuildTypeTable();
    TClusterManager* GetArrayManager(int classId);
    TClassInfo* GetClassInfo(int classId);
    void AddMethod(TClusterMethods* listener);
    void ClearMethods();
    void AddCachedPointer(void** variable);
    void RemoveCachedPointer(void** variable);
    void ClearCachedPointers();

    // Store.
    void Clear();
    void NotifyLoad();
    void FreeArrays();
    void RefreshTypeTable();
    TClusterHandle __GetUserIdObject(TName userId);
    // The object a user id named when the data that declares it was loaded (a later load that replaces
    // the class's array leaves it naming that object); null when no data loaded since the last clear
    // declares it.
    void* FindUserIdObject(TName userId);
    // The same, only when the object is of the class: null for an object of another class.
    void* FindUserIdObject(TName userId, int classId);
    bool IsLoaded() const { return loaded != 0; }

    // Cluster data (flags kClusterLoad*). Load refuses data that does not fit the size bytes
    // available at data, or that is inconsistent, with a fatal error. The records of a normal load
    // stay in data (relinked in place), which must outlive their use.
    void Load(void* data, uint32_t size, int flags);
    // Reads cluster data from the stream and loads it over the existing objects (flags 7).
    // Returns 0, or 1 (with a logged error and nothing changed) when the data is refused.
    int LoadFromStream(TStream* stream);
    // Writes the arrays and sections of the listed managers and the user-id table.
    void Save(TStream* stream, TClusterManager* const* managers, int managerCount);
    void _Save(TStream* stream, TClassInfo* info, void* elements, int count, int dynamic);
    void SaveObjects(void* destination, TClassInfo* info, const void* objects, int count);
    // records: the first record (dynamic) or the pointer table (static).
    void _Relink(TClassInfo* info, void* records, int count, int dynamic);

    // Fields in order.
    uint32_t loaded;
    SArray<void**, 2048, 0> cachedPointers;
    SArray<TClusterManagerItem, kMaxItems, 0> items;
    SArray<TClusterDynManager, kMaxDynManagers, 1> dynManagers;
    SSet<TMapKey<int32_t, TClusterManager*>, 256, int32_t, 0> managerIds;
    SArray<TClusterManagerItem, kTypeTableSize, 0> typeTable;
    SArray<TClassInfo*, 1024, 0> classInfos;
    SArray<TClusterMethods*, 48, 0> listeners;
    SSet<TClusterUserId, kMaxUserIds, TName, 0> userIds;
    // Adapters created by TClusterManager::AddArray(MArray&, ...), freed with the cluster.
    SArray<TClusterArray*, kMaxItems, 0> ownedArrays;
    // First record of each class whose elements lie one after another (every dynamic class, and
    // static classes loaded from cluster data); null when the elements are separately allocated.
    char* typeRecords[kTypeTableSize];
    // User id to the object it named at its load (see FindUserIdObject).
    SSet<TMapKey<TName, TClusterUserObject>, kMaxUserIds, TName, 0> userObjects;

private:
    friend struct TClusterHandle;
    struct TLoadContext;
    int _Load(void* data, uint32_t size, int flags, int fatal);
    int _Check(TLoadContext& context);
    int _CheckRecords(TLoadContext& context);
    void _RefreshSlot(TClusterManagerItem& item);
    // With the type table refreshed: the byte offset of address among the elements of the class
    // (element index * record size + offset inside the element); 0 when no element holds it.
    int _FindElement(int classId, const char* address, uint32_t* offset);
    // The first declared array, in declaration order, with an element that holds address.
    int _FindAddress(const char* address, int* classId, uint32_t* offset);
};
