// Cluster data ("OCMH"): loading with in-place relinking, and writing.
//
// Layout (little-endian): header of 20 bytes (magic, 1.0, payload size, N blocks, M section
// groups), N block entries (record count, class id), the records of each block, M section groups
// (manager id, then per section: size and bytes), the user-id table (count, then user id and
// handle per entry). Reference words of records are stored position-independent:
//   all ones                 null (0xCDCDCDCD, never-written memory, is saved as null too)
//   0xFFFFFFFE               "__vfptr" member: rebuilt from the target class's prototype
//   typed (target t != 0)    byte offset from the first record of class t
//   untyped (target 0)       class id << 24 | byte offset / 4
//
// Everything that comes from the data (sizes, counts, class ids, manager ids, offsets, handles)
// is checked before it is used, with sizes computed in 64 bits.

#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/cluster/clusterprivate.h"
#include "core/cluster/loadedrecords.h"
#include "core/stream/stream.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/timer.h"

namespace
{
constexpr uint32_t kHeaderSize = sizeof(TClusterDataHeader);
constexpr uint32_t kBlockEntrySize = sizeof(TClusterBlockEntry);

inline uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline void WriteU32(TStream* stream, uint32_t v) { stream->Write(&v, 4); }

inline const TClusterBlockEntry& Block(const uint8_t* data, uint32_t i)
{
    return reinterpret_cast<const TClusterBlockEntry*>(data + kHeaderSize)[i];
}

inline uint32_t PointerWord(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

struct TCluster::TLoadContext
{
    uint8_t* data;
    uint32_t size;
    int flags;
    int fatal;
    const char* method;
    uint32_t payload;
    uint32_t blockCount;
    uint32_t groupCount;
    uint64_t total;
    uint32_t sectionsOffset;
    uint32_t userOffset;
    int32_t postCount[kTypeTableSize];  // number of elements of each class once the data is in place
    uint8_t inData[kTypeTableSize];
    char message[512];
};

// Refuses the data: a fatal error for Load, a message for LoadFromStream.
#define LOAD_FAIL(context, ...) _LoadFail(context.fatal, context.method, __LINE__, context.message, __VA_ARGS__)

static int _LoadFail(int fatal, const char* method, int line, char* message, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    __VFormat(message, 512, format, args);
    va_end(args);
    if (fatal)
        __Abort(method, CLUSTER_SOURCE, line, "%s", message);
    return 1;
}

// ---------------------------------------------------------------------------
// Relink plan: how the stored words of each member become addresses. The same code checks the
// words of a state load before anything changes and converts them afterwards.

namespace
{
enum TRelinkKind : uint32_t
{
    kRelinkContiguous,  // typed: first record + offset
    kRelinkTable,       // typed, static class of separately allocated objects: through its pointer table
    kRelinkNullAll,     // typed, static class without elements: every word becomes null
    kRelinkVfptr,       // the target prototype's first word
    kRelinkAny,         // untyped: class id << 24 | offset / 4
};

struct TRelinkMember
{
    uint32_t kind;
    uint32_t offset;
    uint32_t count;
    uint32_t limit;       // bytes of the target array
    uint32_t targetSize;  // record size of the target class
    uint32_t whole;       // static target: a reference names a whole record, never a place inside one
    char* base;           // kRelinkContiguous: first record
    char** objects;       // kRelinkTable: pointer table
    uint32_t word;        // kRelinkVfptr
};

// A stored word that names nothing: record index, member index, word of the member, value.
struct TRelinkFault
{
    int record;
    int member;
    uint32_t word;
    uint32_t value;
};

// The plan of one member from the type table as it stands; returns why the member cannot be
// relinked, or null.
const char* PlanMember(const TCluster& cluster, const TClusterMember& member, TRelinkMember& r)
{
    memset(&r, 0, sizeof(r));
    r.offset = member.offset;
    r.count = member.count;
    if (member.target == 0)
    {
        r.kind = kRelinkAny;
        return nullptr;
    }
    const TClusterManagerItem& slot = cluster.typeTable[int(member.target)];
    if (!slot.info)
        return "its class is not registered";
    if (member.type == kClusterMemberVfptr)
    {
        const uint32_t* prototype = static_cast<const uint32_t*>(slot.info->GetPrototype());
        if (!prototype)
            return "its class has no prototype";
        r.kind = kRelinkVfptr;
        r.word = prototype[0];
        return nullptr;
    }
    r.limit = slot.bytes;
    r.targetSize = uint32_t(slot.info->recordSize);
    r.base = cluster.typeRecords[member.target];
    // The writer stores a reference into a static array as element index times record size; only a
    // dynamic array's references may name a place inside a record.
    r.whole = !slot.dynamic;
    if (!slot.dynamic && slot.bytes == 0)
        r.kind = kRelinkNullAll;
    else if (r.base || slot.dynamic)
        r.kind = kRelinkContiguous;
    else
    {
        r.kind = kRelinkTable;
        r.objects = static_cast<char**>(slot.base);
    }
    return nullptr;
}

// The address that the stored word v of a member names (0 for null); false when it names nothing.
inline bool ResolveWord(const TCluster& cluster, const TRelinkMember& r, uint32_t v, uint32_t& address)
{
    if (r.kind == kRelinkVfptr || r.kind == kRelinkNullAll)
    {
        address = r.kind == kRelinkVfptr ? r.word : 0;
        return true;
    }
    if (v == kClusterNull)
    {
        address = 0;
        return true;
    }
    if (r.kind == kRelinkContiguous || r.kind == kRelinkTable)
    {
        if (v >= r.limit || (r.whole && v % r.targetSize != 0))
            return false;
        address = PointerWord(r.kind == kRelinkContiguous ? r.base + v
                                                          : r.objects[v / r.targetSize] + v % r.targetSize);
        return true;
    }
    const uint32_t target = v >> 24;
    const uint32_t offset = (v & 0xFFFFFF) << 2;
    const TClusterManagerItem& slot = cluster.typeTable[int(target)];
    if (target == 0 || !slot.info || offset >= slot.bytes)
        return false;
    if (const char* first = cluster.typeRecords[target])
        address = PointerWord(first + offset);
    else
    {
        const uint32_t size = uint32_t(slot.info->recordSize);
        address = PointerWord(static_cast<char* const*>(slot.base)[offset / size] + offset % size);
    }
    return true;
}

// Walks the described words of count records (records: the first record when dynamic, else the
// pointer table). With kWrite the leading words are copied from the prototype and every word
// becomes the address it names; without, nothing is written. 1 (and the fault) at the first word
// that names nothing, else 0.
template <bool kWrite>
int RelinkRecords(const TCluster& cluster, const TClassInfo* info, void* records, int count, int dynamic,
                  TRelinkFault& fault)
{
    if (count <= 0 || !records)
        return 0;
    const uint32_t size = uint32_t(info->recordSize);
    const uint32_t* prototype = static_cast<const uint32_t*>(info->GetPrototype());
    const int words = prototype ? info->wordCount : 0;

    TRelinkMember local[32];
    TRelinkMember* plan = info->memberCount <= 32
                              ? local
                              : static_cast<TRelinkMember*>(MemoryAlloc(sizeof(TRelinkMember) * info->memberCount));
    for (int m = 0; m < info->memberCount; ++m)
        if (const char* why = PlanMember(cluster, info->members[m], plan[m]))
            CLUSTER_ABORT("TCluster::_Relink", "'%s' member '%s' (class %u): %s", info->name, info->members[m].name,
                          info->members[m].target, why);

    int result = 0;
    char* const first = static_cast<char*>(records);
    char* const* const objects = static_cast<char* const*>(records);
    for (int k = 0; k < count && !result; ++k)
    {
        char* record = dynamic ? first + uint32_t(k) * size : objects[k];
        if constexpr (kWrite)
            for (int w = 0; w < words; ++w)
                reinterpret_cast<uint32_t*>(record)[w] = prototype[w];
        for (int m = 0; m < info->memberCount && !result; ++m)
        {
            const TRelinkMember& r = plan[m];
            uint32_t* word = reinterpret_cast<uint32_t*>(record + r.offset);
            for (uint32_t j = 0; j < r.count; ++j)
            {
                uint32_t address;
                if (!ResolveWord(cluster, r, word[j], address))
                {
                    fault = {k, m, j, word[j]};
                    result = 1;
                    break;
                }
                if constexpr (kWrite)
                    word[j] = address;
            }
        }
    }
    if (plan != local)
        MemoryFree(plan);
    return result;
}
}  // namespace

// ---------------------------------------------------------------------------
// Checks

int TCluster::_Check(TLoadContext& c)
{
    if (c.size < kHeaderSize)
        return LOAD_FAIL(c, "cluster data too small (%u bytes)", c.size);
    if (reinterpret_cast<uintptr_t>(c.data) & 3)
        return LOAD_FAIL(c, "cluster data is not aligned on 4 bytes");
    const TClusterDataHeader& header = *reinterpret_cast<const TClusterDataHeader*>(c.data);
    if (memcmp(header.magic, "OCMH", 4) != 0)
        return LOAD_FAIL(c, "invalid cluster data (no \"OCMH\" header)");
    c.payload = header.payloadSize;
    c.blockCount = header.blockCount;
    c.groupCount = header.groupCount;
    c.total = uint64_t(kHeaderSize) + uint64_t(kBlockEntrySize) * c.blockCount + c.payload;
    if (c.total > c.size)
        return LOAD_FAIL(c, "cluster data truncated (%I64u bytes declared, %u available)", c.total, c.size);
    const uint64_t end = c.total;

    // Declared arrays into their type-table slots; current element counts.
    RefreshTypeTable();
    const bool cleared = loaded && !(c.flags & kClusterLoadKeep);
    for (int id = 0; id < kTypeTableSize; ++id)
    {
        const TClusterManagerItem& slot = typeTable[id];
        c.postCount[id] = (!cleared && slot.info && slot.manager) ? int32_t(slot.bytes / uint32_t(slot.info->recordSize)) : 0;
        c.inData[id] = 0;
    }

    uint64_t pos = uint64_t(kHeaderSize) + uint64_t(kBlockEntrySize) * c.blockCount;
    for (uint32_t i = 0; i < c.blockCount; ++i)
    {
        const TClusterBlockEntry& entry = Block(c.data, i);
        const uint32_t count = entry.count;
        const uint32_t id = entry.classId;
        if (id == 0 || id >= uint32_t(kTypeTableSize))
            return LOAD_FAIL(c, "array manager #%d: class id %u out of range", int(i), id);
        const TClusterManagerItem& slot = typeTable[id];
        if (!slot.info || uint32_t(slot.info->classId) != id)
            return LOAD_FAIL(c, "array manager #%d type mismatch (type 0x%02x instead of type 0x%02x)", int(i), id,
                             slot.info ? uint32_t(slot.info->classId) : 0u);
        if (!slot.manager)
            return LOAD_FAIL(c, "'%s': undeclared array", slot.info->name);
        if (c.inData[id])
            return LOAD_FAIL(c, "array manager #%d: class '%s' appears twice", int(i), slot.info->name);
        c.inData[id] = 1;
        uint64_t bytes = uint64_t(count) * uint64_t(slot.info->recordSize);
        if (pos + bytes > end || bytes > 0x7FFFFFFFu)
            return LOAD_FAIL(c, "array manager #%d: %u records of '%s' do not fit the data", int(i), count,
                             slot.info->name);
        if (c.flags & kClusterLoadExisting)
        {
            if (c.postCount[id] > 0 && uint32_t(c.postCount[id]) != count)
                return LOAD_FAIL(c, "array manager #%d: %u records of '%s' for %d existing objects", int(i), count,
                                 slot.info->name, c.postCount[id]);
        }
        else if (count > 0 || !(c.flags & kClusterLoadKeep))
            c.postCount[id] = int32_t(count);
        // Typed members need a registered class, "__vfptr" members its prototype.
        for (int m = 0; m < slot.info->memberCount; ++m)
        {
            TRelinkMember r;
            const TClusterMember& member = slot.info->members[m];
            if (const char* why = PlanMember(*this, member, r))
                return LOAD_FAIL(c, "'%s' member '%s' (class %u): %s", slot.info->name, member.name, member.target,
                                 why);
        }
        pos += bytes;
    }

    c.sectionsOffset = uint32_t(pos);
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        if (pos + 4 > end)
            return LOAD_FAIL(c, "section group #%d lies outside the data", int(g));
        uint32_t id = ReadU32(c.data + pos);
        pos += 4;
        TClusterManager* manager = GetIdManager(int32_t(id));
        if (!manager)
            return LOAD_FAIL(c, "section group #%d: no manager with cluster id %u", int(g), id);
        int sections = manager->GetSectionCount();
        for (int k = 0; k < sections; ++k)
        {
            if (pos + 4 > end)
                return LOAD_FAIL(c, "section group #%d (cluster id %u): section %d lies outside the data", int(g), id, k);
            uint32_t bytes = ReadU32(c.data + pos);
            pos += 4;
            if (pos + bytes > end || bytes > 0x7FFFFFFFu)
                return LOAD_FAIL(c, "section group #%d (cluster id %u): section %d of %u bytes lies outside the data",
                                 int(g), id, k, bytes);
            pos += bytes;
        }
    }

    c.userOffset = uint32_t(pos);
    if (pos + 4 > end)
        return LOAD_FAIL(c, "user-id table lies outside the data");
    uint32_t userCount = ReadU32(c.data + pos);
    pos += 4;
    if (userCount > uint32_t(kMaxUserIds))
    {
        // An in-memory load stops with the user-id set's own fatal error.
        if (c.fatal)
            userIds._SetCount(int(userCount));
        return LOAD_FAIL(c, "user-id table of %u entries: count too big (at most %d)", userCount, int(kMaxUserIds));
    }
    if (pos + 8 * uint64_t(userCount) > end)
        return LOAD_FAIL(c, "user-id table lies outside the data");
    // The table may follow sections of any size: entries are read byte-wise.
    for (uint32_t u = 0; u < userCount; ++u)
    {
        int32_t key = int32_t(ReadU32(c.data + pos + 8 * u));
        uint32_t handle = ReadU32(c.data + pos + 8 * u + 4);
        if (u > 0 && int32_t(ReadU32(c.data + pos + 8 * (u - 1))) >= key)
            return LOAD_FAIL(c, "user-id table is not sorted (entry %u, user id 0x%08x)", u, uint32_t(key));
        uint32_t classId = handle >> 16, index = handle & 0xFFFF;
        if (handle != 0 &&
            (classId >= uint32_t(kTypeTableSize) || !typeTable[classId].info || index >= uint32_t(c.postCount[classId])))
            return LOAD_FAIL(c, "user id 0x%08x: handle 0x%08x names no element", uint32_t(key), handle);
    }
    return 0;
}

// Checks every stored reference word of the blocks that will be relinked, without changing anything.
// The words are resolved against the type table as it stands: a load into the existing objects
// (the only load that reports bad data instead of stopping) replaces no array, so these are the
// tables the relink will use.
int TCluster::_CheckRecords(TLoadContext& c)
{
    uint32_t pos = kHeaderSize + kBlockEntrySize * c.blockCount;
    for (uint32_t i = 0; i < c.blockCount; ++i)
    {
        const TClusterBlockEntry& entry = Block(c.data, i);
        const uint32_t id = entry.classId;
        TClassInfo* info = typeTable[id].info;
        uint8_t* records = c.data + pos;
        pos += entry.count * uint32_t(info->recordSize);
        if ((c.flags & kClusterLoadExisting) && c.postCount[id] == 0)
            continue;  // skipped: the class has no objects to load into
        TRelinkFault fault;
        if (RelinkRecords<false>(*this, info, records, int(entry.count), 1, fault))
            return LOAD_FAIL(c, "%s[%d] member '%s' word %u: reference 0x%08x lies outside its target", info->name,
                             fault.record, info->members[fault.member].name, fault.word, fault.value);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Installed blocks

namespace
{
struct TLoadedBlock
{
    const TCluster* cluster;
    int classId;
    uintptr_t first;
    uint32_t bytes;
};

// Every block installed since its cluster's last clear, of every cluster (tests make their own). It
// lives as long as the process: the root cluster goes away late in the static destruction.
std::vector<TLoadedBlock>& LoadedBlocks()
{
    static std::vector<TLoadedBlock>* blocks = new std::vector<TLoadedBlock>();
    return *blocks;
}
}  // namespace

void _AddLoadedBlock(const TCluster* cluster, int classId, const void* first, uint32_t bytes)
{
    LoadedBlocks().push_back(TLoadedBlock{cluster, classId, reinterpret_cast<uintptr_t>(first), bytes});
}

void _ForgetLoadedBlocks(const TCluster* cluster)
{
    std::vector<TLoadedBlock>& blocks = LoadedBlocks();
    std::erase_if(blocks, [cluster](const TLoadedBlock& block) { return block.cluster == cluster; });
}

bool IsLoadedClusterRecord(const TCluster* cluster, const void* address, int classId)
{
    if (!cluster || !address || classId <= 0 || classId >= TCluster::kTypeTableSize)
        return false;
    const TClassInfo* info = cluster->typeTable[classId].info;
    if (!info || info->recordSize <= 0)
        return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(address);
    const uint32_t size = uint32_t(info->recordSize);
    for (const TLoadedBlock& block : LoadedBlocks())
        if (block.cluster == cluster && block.classId == classId && p >= block.first && p - block.first < block.bytes &&
            (p - block.first) % size == 0)
            return true;
    return false;
}

const void* GetLoadedClusterBlock(const TCluster* cluster, int classId, int n, int* count)
{
    if (!cluster || classId <= 0 || classId >= TCluster::kTypeTableSize || n < 0)
        return nullptr;
    const TClassInfo* info = cluster->typeTable[classId].info;
    if (!info || info->recordSize <= 0)
        return nullptr;
    for (const TLoadedBlock& block : LoadedBlocks())
        if (block.cluster == cluster && block.classId == classId && n-- == 0)
        {
            *count = int(block.bytes / uint32_t(info->recordSize));
            return reinterpret_cast<const void*>(block.first);
        }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Loading

void TCluster::Load(void* data, uint32_t size, int flags) { _Load(data, size, flags, 1); }

int TCluster::_Load(void* data, uint32_t size, int flags, int fatal)
{
    LogMessage("TCluster::Load", "load");
    TLoadContext* context = static_cast<TLoadContext*>(MemoryAlloc(sizeof(TLoadContext)));
    TLoadContext& c = *context;
    c.data = static_cast<uint8_t*>(data);
    c.size = size;
    c.flags = flags;
    c.fatal = fatal;
    c.method = fatal ? "TCluster::Load" : "TCluster::LoadFromStream";
    c.message[0] = 0;

    // Nothing is changed before the whole data has been checked (the reference words of a normal
    // load are checked while they are relinked, and a bad one is fatal).
    if (_Check(c) || (!fatal && _CheckRecords(c)))
    {
        LogError(c.method, "%s", c.message);
        MemoryFree(context);
        return 1;
    }

    if (loaded && !(flags & kClusterLoadKeep))
        Clear();
    loaded = 1;
    TCycleTimer stopwatch;
    stopwatch.startTick = TCycleTimer::ReadTimeStamp();

    // Install the blocks: views into the data, or copies over the existing objects. The classes whose
    // arrays this data replaces are noted for the user-id table below.
    bool replaced[kTypeTableSize] = {};
    uint32_t pos = kHeaderSize + kBlockEntrySize * c.blockCount;
    for (uint32_t i = 0; i < c.blockCount; ++i)
    {
        const TClusterBlockEntry& entry = Block(c.data, i);
        const uint32_t count = entry.count;
        const uint32_t id = entry.classId;
        TClusterManagerItem& slot = typeTable[id];
        uint32_t recordSize = uint32_t(slot.info->recordSize);
        uint8_t* records = c.data + pos;
        pos += count * recordSize;
        if (!(flags & kClusterLoadExisting))
        {
            // A keeping load stacks its data on the repositories below: a class it holds no records of
            // keeps theirs (a level without cursors keeps the interface's pointer).
            if (count == 0 && (flags & kClusterLoadKeep))
                continue;
            slot.SetArray(count ? records : nullptr, int(count));
            replaced[id] = true;
            if (count)
                _AddLoadedBlock(this, int(id), records, count * recordSize);
            continue;
        }
        if (c.postCount[id] == 0)
            continue;
        if (slot.dynamic)
            memmove(slot.base, records, count * recordSize);
        else
        {
            char** objects = static_cast<char**>(slot.base);
            for (uint32_t k = 0; k < count; ++k)
                memmove(objects[k], records + k * recordSize, recordSize);
        }
    }
    RefreshTypeTable();

    // One pass per block turns the stored words into addresses.
    for (uint32_t i = 0; i < c.blockCount; ++i)
    {
        const TClusterBlockEntry& entry = Block(c.data, i);
        const uint32_t count = entry.count;
        const uint32_t id = entry.classId;
        if (count == 0 || ((flags & kClusterLoadExisting) && c.postCount[id] == 0))
            continue;
        TClusterManagerItem& slot = typeTable[id];
        _Relink(slot.info, slot.base, int(count), int(slot.dynamic));
    }

    pos = c.sectionsOffset;
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        uint32_t id = ReadU32(c.data + pos);
        pos += 4;
        TClusterManager* manager = GetIdManager(int32_t(id));
        int sections = manager->GetSectionCount();
        for (int k = 0; k < sections; ++k)
        {
            uint32_t bytes = ReadU32(c.data + pos);
            pos += 4;
            manager->SetSection(k, c.data + pos, int(bytes));
            pos += bytes;
        }
    }

    float elapsed = stopwatch.Stop();

    uint32_t userCount = ReadU32(c.data + c.userOffset);
    if (userCount)
    {
        // A keeping load stacks repositories (a level over the interface over the engine): the ids of
        // the repositories below stay, except those of the classes whose arrays this data replaced,
        // whose handles would now name this data's records. Any other load replaces the table.
        if (flags & kClusterLoadKeep)
        {
            for (int u = userIds.GetCount() - 1; u >= 0; --u)
            {
                const uint32_t classId = userIds[u].value.value >> 16;
                if (classId >= uint32_t(kTypeTableSize) || replaced[classId])
                    userIds.RemoveIndex(u);
            }
        }
        else
            userIds._SetCount(0);
        for (uint32_t u = 0; u < userCount; ++u)
        {
            const TName key = TName::FromValue(int32_t(ReadU32(c.data + c.userOffset + 4 + 8 * u)));
            const TClusterHandle handle(ReadU32(c.data + c.userOffset + 8 + 8 * u));
            const int present = userIds.Find(key);
            if (present < 0 && userIds.GetCount() >= kMaxUserIds)
            {
                LogError("TCluster::Load", "user id table full (%d ids): '%s' is left out", int(kMaxUserIds),
                         key.GetString());
                continue;
            }
            // A repository below that names an object of another class with the id keeps it: code that
            // looks the id up expects that class.
            if (present >= 0 && userIds[present].value.GetClassId() != handle.GetClassId())
            {
                LogError("TCluster::Load", "user id '%s' names an object of class %d already: the object of class %d is left out",
                         key.GetString(), userIds[present].value.GetClassId(), handle.GetClassId());
                continue;
            }
            userIds.FindOrAdd(key) = handle;
            // The object the id names now, in this data: a later load may replace the class's array.
            const TClusterUserObject object{handle.GetObject(), int32_t(handle.GetClassId())};
            const int known = userObjects.Find(key);
            if (known >= 0)
                userObjects[known].value = object;
            else if (userObjects.GetCount() < kMaxUserIds)
                userObjects.Insert(TMapKey<TName, TClusterUserObject>{key, object});
        }
    }

    LogMessage("TCluster::Load", "cluster data %.3fkb, update time %.3fms", double(c.payload) / 1024.0, double(elapsed));
    MemoryFree(context);

    if (!(flags & kClusterLoadNoNotice))
        NotifyLoad();
    return 0;
}

int TCluster::LoadFromStream(TStream* stream)
{
    int start = stream->GetPosition();
    uint8_t header[kHeaderSize];
    if (stream->Read(header, int(kHeaderSize)) != int(kHeaderSize))
    {
        LogError("TCluster::LoadFromStream", "cluster data header is truncated");
        return 1;
    }
    stream->Seek(start, kSeekStart);
    uint64_t total = uint64_t(kHeaderSize) + uint64_t(kBlockEntrySize) * ReadU32(header + 12) + ReadU32(header + 8);
    int64_t available = int64_t(stream->GetSize()) - start;
    if (int64_t(total) > available || total > 0x7FFFFFFFu)
    {
        LogError("TCluster::LoadFromStream", "cluster data truncated (%I64u bytes declared, %I64d available)", total,
                 available);
        return 1;
    }
    void* buffer = MemoryAlloc(size_t(total));
    if (!buffer)
    {
        LogError("TCluster::LoadFromStream", "no memory for %I64u bytes of cluster data", total);
        return 1;
    }
    int result = 1;
    if (stream->Read(buffer, int(total)) == int(total))
        result = _Load(buffer, uint32_t(total), kClusterLoadExisting | kClusterLoadNoNotice | kClusterLoadKeep, 0);
    else
        LogError("TCluster::LoadFromStream", "unable to read %I64u bytes of cluster data", total);
    MemoryFree(buffer);
    return result;
}

// ---------------------------------------------------------------------------
// Relinking

void TCluster::_Relink(TClassInfo* info, void* records, int count, int dynamic)
{
    TRelinkFault fault;
    if (RelinkRecords<true>(*this, info, records, count, dynamic, fault))
        CLUSTER_ABORT("TCluster::_Relink", "%s[%d] member '%s' word %u: reference 0x%08x lies outside its target",
                      info->name, fault.record, info->members[fault.member].name, fault.word, fault.value);
}

// ---------------------------------------------------------------------------
// Writing

void TCluster::_Save(TStream* stream, TClassInfo* info, void* elements, int count, int dynamic)
{
    if (count <= 0)
        return;
    const uint32_t size = uint32_t(info->recordSize);
    uint8_t* scratch = static_cast<uint8_t*>(MemoryAlloc(size));
    for (int k = 0; k < count; ++k)
    {
        const char* source = dynamic ? static_cast<const char*>(elements) + uint32_t(k) * size
                                     : static_cast<char* const*>(elements)[k];
        memcpy(scratch, source, size);
        for (int m = 0; m < info->memberCount; ++m)
        {
            const TClusterMember& member = info->members[m];
            uint32_t* word = reinterpret_cast<uint32_t*>(scratch + member.offset);
            for (uint32_t j = 0; j < member.count; ++j)
            {
                if (member.type == kClusterMemberVfptr)
                {
                    word[j] = kClusterVfptr;
                    continue;
                }
                uint32_t v = word[j];
                if (v == 0 || v == kClusterUnwritten)
                {
                    word[j] = kClusterNull;
                    continue;
                }
                const char* address = reinterpret_cast<const char*>(uintptr_t(v));
                uint32_t offset = 0;
                int target = 0;
                // Typed: an element of the target class; any class: the first declared array that
                // holds the address. The message names the target class (none for any class).
                if (member.target != 0 ? !_FindElement(int(member.target), address, &offset)
                                       : !_FindAddress(address, &target, &offset))
                {
                    TClassInfo* named = member.target ? typeTable[member.target].info : nullptr;
                    CLUSTER_ABORT("TCluster::_Save", "%s[%d].%s(%d:[%d]) : member is invalid", info->name, k,
                                  named ? named->name : "", m, int(j));
                }
                if (member.target != 0)
                {
                    // A reference into a static array names a whole record (the loader refuses any
                    // other offset); only a dynamic array's references keep the place inside one.
                    const TClusterManagerItem& slot = typeTable[member.target];
                    word[j] = slot.dynamic ? offset : offset - offset % uint32_t(slot.info->recordSize);
                    continue;
                }
                // 8 bits of class id and 24 bits of offset / 4: anything else would name another object.
                if (target > 0xFF || (offset & 3) != 0 || (offset >> 2) > 0xFFFFFF)
                    CLUSTER_ABORT("TCluster::_Save",
                                  "%s[%d].%s(%d:[%d]) : reference to class %d offset %u does not fit the untyped form",
                                  info->name, k, member.name, m, int(j), target, offset);
                word[j] = (uint32_t(target) << 24) | (offset >> 2);
            }
        }
        stream->Write(scratch, int(size));
    }
    MemoryFree(scratch);
}

void TCluster::SaveObjects(void* destination, TClassInfo* info, const void* objects, int count)
{
    RefreshTypeTable();
    TMemoryStream stream;
    stream.OpenBuffer(destination, count * info->recordSize);
    _Save(&stream, info, const_cast<void*>(objects), count, 1);
}

void TCluster::Save(TStream* stream, TClusterManager* const* managers, int managerCount)
{
    RefreshTypeTable();
    auto listed = [&](TClusterManager* manager) {
        for (int i = 0; i < managerCount; ++i)
            if (manager && managers[i] == manager)
                return true;
        return false;
    };
    // A dynamic array belongs to the manager that declared it.
    auto saved = [&](TClusterManagerItem& item) {
        if (item.info->classId <= 0)
            return false;
        if (listed(item.manager))
            return true;
        return item.dynamic && listed(static_cast<TClusterDynManager*>(item.manager)->owner);
    };

    // The saved items with their elements, in declaration order.
    struct TBlockSource
    {
        TClusterManagerItem* item;
        void* elements;
        int count;
    };
    TBlockSource blocks[kMaxItems];
    uint32_t blockCount = 0;
    for (int i = 0; i < items.count; ++i)
        if (saved(items[i]))
        {
            TBlockSource& block = blocks[blockCount++];
            block = {&items[i], nullptr, 0};
            items[i].GetArray(&block.elements, &block.count);
        }

    const int start = stream->GetPosition();
    TClusterDataHeader header = {{'O', 'C', 'M', 'H'}, 1.0f, kClusterNull, blockCount, 0};
    stream->Write(&header, sizeof(header));
    for (uint32_t b = 0; b < blockCount; ++b)
    {
        const TBlockSource& block = blocks[b];
        TClusterBlockEntry entry = {uint32_t(block.count), uint32_t(block.item->info->classId)};
        stream->Write(&entry, sizeof(entry));
    }
    for (uint32_t b = 0; b < blockCount; ++b)
        _Save(stream, blocks[b].item->info, blocks[b].elements, blocks[b].count, int(blocks[b].item->dynamic));

    uint32_t groupCount = 0;
    for (int i = 0; i < managerCount; ++i)
    {
        TClusterManager* manager = managers[i];
        int sections = manager->GetSectionCount();
        if (sections == 0)
            continue;
        int id = -1;
        for (int k = 0; k < managerIds.GetCount(); ++k)
            if (managerIds[k].value == manager)
            {
                id = managerIds[k].key;
                break;
            }
        if (id == -1)
            CLUSTER_ABORT("TCluster::Save", "'%s': manager with sections has no cluster id",
                          manager->GetName() ? manager->GetName() : "");
        ++groupCount;
        WriteU32(stream, uint32_t(id));
        manager->GetSectionsSize();
        for (int k = 0; k < sections; ++k)
        {
            void* bytes = nullptr;
            int size = 0;
            if (manager->GetSection(k, &bytes, &size) != 0)
                CLUSTER_ABORT("TCluster::Save", "'%s': section %d refused", manager->GetName() ? manager->GetName() : "",
                              k);
            WriteU32(stream, uint32_t(size));
            if (size > 0)
                stream->Write(bytes, size);
        }
    }

    WriteU32(stream, uint32_t(userIds.GetCount()));
    for (int u = 0; u < userIds.GetCount(); ++u)
    {
        WriteU32(stream, uint32_t(userIds[u].key.value));
        WriteU32(stream, userIds[u].value.value);
    }

    const int end = stream->GetPosition();
    header.payloadSize = uint32_t(end - start) - kBlockEntrySize * blockCount - kHeaderSize;
    header.groupCount = groupCount;
    stream->Seek(start, kSeekStart);
    stream->Write(&header, sizeof(header));
    stream->Seek(end, kSeekStart);
}
