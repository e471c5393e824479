#include "core/system/name.h"

#include <cstring>
#include <mutex>

#include "core/system/log.h"
#include "core/system/namemanager.h"

TNameManager* gNameManager = nullptr;

namespace
{
// Names are registered from static initialisers and the main thread, but also by streams opened on
// loading threads; one process-wide lock keeps the table and pools whole. Recursive, because a
// fatal error inside an insertion logs, and the log registers names. Constant-initialised, so it
// works before any constructor runs.
constinit std::recursive_mutex gNameLock;

struct TNameLock : std::lock_guard<std::recursive_mutex>
{
    TNameLock() : std::lock_guard<std::recursive_mutex>(gNameLock) {}
};
}  // namespace

void TName::Set(const char* text, int registerFlag)
{
    value = NameHash(text);
    if (text && registerFlag && gNameManager)
        gNameManager->AddName(value, text);
}

const char* TName::GetString() const
{
    if (!gNameManager)
        return "";
    const char* text = gNameManager->FindString(value);
    return text ? text : "";
}

// ---------------------------------------------------------------------------

TNameManager::TNameManager() : stagedState(0), savedBase(0), refusal(nullptr)
{
    pool.count = 1;
    pool.items[0] = 0;
    staticPool.count = 1;
    staticPool.items[0] = 0;
    SetClusterId(kClusterId);
}

TNameManager::~TNameManager()
{
}

const char* TNameManager::GetName()
{
    return "NameManager";
}

const char* TNameManager::FindString(int32_t hash) const
{
    TNameLock lock;
    int i = table.Find(TName::FromValue(hash));
    return i < 0 ? nullptr : table[i].value;
}

namespace
{
// Adds (hash, text) to a table whose texts live in the given pool: the index of the entry. A hash
// already present keeps its first text. The text goes to the pool at count - 1 with its terminator;
// a pool or table that would overflow is the fatal error "count too big".
template <class TTable, int P>
int AddToTable(TTable& table, SArray<char, P, 0>& pool, int32_t hash, const char* text)
{
    TName key = TName::FromValue(hash);
    int r = table._FindInsert(key);
    if (r >= 0)
        return r;
    if (!text)
        text = "";
    // Room in the table first, so that a full table never leaves an orphaned text in the pool.
    if (table.GetCount() >= table.GetCapacity())
        table._SetCount(table.GetCount() + 1);
    size_t n = strlen(text);
    int64_t need = static_cast<int64_t>(pool.count) + static_cast<int64_t>(n) + 1;
    if (need > P)
        SArray<char, P, 0>::_CountTooBig();
    int at = pool.count - 1;
    memcpy(&pool.items[at], text, n + 1);
    pool.count = static_cast<int32_t>(need);
    TNameEntry entry;
    entry.key = key;
    entry.value = &pool.items[at];
    int p = (r == -1) ? table.GetCount() : -(r + 10);
    table.items.Insert(p, entry);
    return p;
}
}  // namespace

int TNameManager::AddName(int32_t hash, const char* text)
{
    TNameLock lock;
    return AddToTable(table, pool, hash, text);
}

int TNameManager::AddStaticName(TName name)
{
    TNameLock lock;
    return _AddStaticName(name.value, FindString(name.value));
}

int TNameManager::_AddStaticName(int32_t hash, const char* text)
{
    TNameLock lock;
    return AddToTable(staticTable, staticPool, hash, text);
}

// ---------------------------------------------------------------------------
// Cluster sections

int TNameManager::GetSectionCount()
{
    return kSectionCount;
}

int TNameManager::GetSectionsSize()
{
    return 8 * table.GetCount() + pool.count + 16;
}

int TNameManager::GetSection(int index, void** data, int* size)
{
    switch (index)
    {
    case 0:
        // The set as it lies in memory: flag word (0 outside an insertion), count, entries.
        *data = &table;
        *size = 8 + 8 * table.GetCount();
        return 0;
    case 1:
        *data = &pool;
        *size = 4 + pool.count;
        return 0;
    case 2:
        // The address of the pool's first character, against which the stored text addresses are
        // rebased at loading. Taken from this manager's pool, so it always matches section 0.
        savedBase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&pool.items[0]));
        *data = &savedBase;
        *size = 4;
        return 0;
    }
    return 1;
}

int TNameManager::_Refuse(const char* why)
{
    refusal = why;
    stagedTable.Clear();
    stagedPool.Clear();
    stagedState = 0;
    return 2;
}

int TNameManager::SetSection(int index, void* data, int size)
{
    int result;
    const char* why;
    {
        TNameLock lock;
        refusal = nullptr;
        result = _SetSection(index, data, size);
        why = refusal;
    }
    // Logged outside the name lock: a log write may register a name (the lock order is log, then
    // names).
    if (why)
        LogError("TNameManager::SetSection", "refused name section %d: %s", index, why);
    return result;
}

int TNameManager::_SetSection(int index, void* data, int size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    switch (index)
    {
    case 0:
    {
        stagedState &= ~1;
        if (!bytes || size < 8)
            return _Refuse("too small");
        int32_t count;
        memcpy(&count, bytes + 4, 4);
        if (count < 0 || count > kMainEntries)
            return _Refuse("entry count out of range");
        if (size != 8 + 8 * count)
            return _Refuse("size does not match the entry count");
        // Keys must be sorted and unique, or the lookups would fail.
        int32_t previous = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t key;
            memcpy(&key, bytes + 8 + 8 * i, 4);
            if (i > 0 && key <= previous)
                return _Refuse("entries not sorted");
            previous = key;
        }
        stagedTable.Empty();
        stagedTable.SetCount(size);
        memcpy(stagedTable.data, bytes, size);
        stagedState |= 1;
        return 0;
    }
    case 1:
    {
        stagedState &= ~2;
        if (!bytes || size < 4)
            return _Refuse("too small");
        int32_t count;
        memcpy(&count, bytes, 4);
        if (count < 1 || count > kMainPool)
            return _Refuse("pool count out of range");
        if (size < 4 + count)
            return _Refuse("size smaller than the pool count");
        if (bytes[4 + count - 1] != 0)
            return _Refuse("pool without terminator");
        stagedPool.Empty();
        stagedPool.SetCount(4 + count);
        memcpy(stagedPool.data, bytes, 4 + count);
        stagedState |= 2;
        return 0;
    }
    case 2:
    {
        if (!bytes || size < 4)
            return _Refuse("too small");
        if (stagedState != 3)
            return _Refuse("table or pool missing or refused");
        uint32_t base;
        memcpy(&base, bytes, 4);
        int32_t count;
        memcpy(&count, stagedTable.data + 4, 4);
        int32_t poolCount;
        memcpy(&poolCount, stagedPool.data, 4);
        const char* poolText = stagedPool.data + 4;
        // Every entry must point inside the pool at a terminated text.
        for (int32_t i = 0; i < count; ++i)
        {
            uint32_t address;
            memcpy(&address, stagedTable.data + 8 + 8 * i + 4, 4);
            uint32_t offset = address - base;
            if (address < base || offset >= static_cast<uint32_t>(poolCount))
                return _Refuse("entry points outside the pool");
            if (!memchr(poolText + offset, 0, poolCount - offset))
                return _Refuse("entry text without terminator");
        }
        // Install: the pool (cleared wholly first), then the table with rebased addresses.
        memset(pool.items, 0, sizeof(pool.items));
        pool.count = poolCount;
        memcpy(pool.items, poolText, poolCount);
        table.flag = 0;
        table.items.count = count;
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t key;
            uint32_t address;
            memcpy(&key, stagedTable.data + 8 + 8 * i, 4);
            memcpy(&address, stagedTable.data + 8 + 8 * i + 4, 4);
            table.items.items[i].key = TName::FromValue(key);
            table.items.items[i].value = &pool.items[address - base];
        }
        stagedTable.Clear();
        stagedPool.Clear();
        stagedState = 0;
        // Names the code itself defines survive the replacement.
        for (int i = 0; i < staticTable.GetCount(); ++i)
            AddName(staticTable[i].key.value, staticTable[i].value);
        return 0;
    }
    }
    return 1;
}
