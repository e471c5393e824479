#pragma once
// The name manager: hash -> text for every registered name. One instance (gNameManager), created by
// core start and registered with the root cluster under cluster id 1; its three cluster sections
// (main table, main pool, pool base) travel in cluster data.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"

// One entry: the hash and the address of the text in a pool (a 32-bit word in stored sections).
struct TNameEntry
{
    TName key;
    const char* value;
};
static_assert(sizeof(TNameEntry) == 8);

class TNameManager : public TClusterManager
{
public:
    enum
    {
        kMainEntries = 28000,
        kStaticEntries = 2048,
        kMainPool = 1000000,
        kStaticPool = 90112,
        kClusterId = 1,
        kSectionCount = 3,
    };
    using TTable = SSet<TNameEntry, kMainEntries, TName, 0>;
    using TStaticTable = SSet<TNameEntry, kStaticEntries, TName, 0>;

    TNameManager();
    ~TNameManager() override;

    // Registers the text under the hash: the index of the entry. When the hash is already present
    // nothing happens (the first text registered for a hash wins).
    int AddName(int32_t hash, const char* text);
    int AddName(TName name, const char* text) { return AddName(name.value, text); }
    // Adds the name (with its text from the main table) to the static-name table, which survives the
    // replacement of the main table by loaded data.
    int AddStaticName(TName name);
    int _AddStaticName(int32_t hash, const char* text);
    // The text of a hash, or null when it is not in the main table.
    const char* FindString(int32_t hash) const;

    int GetCount() const { return table.GetCount(); }
    int GetStaticCount() const { return staticTable.GetCount(); }
    int GetPoolCount() const { return pool.count; }
    int GetStaticPoolCount() const { return staticPool.count; }
    const TTable& GetTable() const { return table; }

    // TClusterManager: three sections (0 main table, 1 main pool, 2 pool base address).
    const char* GetName() override;
    int GetSectionCount() override;
    int GetSectionsSize() override;
    int GetSection(int index, void** data, int* size) override;
    // Installs a loaded section. Sizes, counts and rebased addresses are checked: a section that
    // does not fit the tables, or whose entries point outside the pool or at a text without
    // terminator, is refused (logged error, result 2) and nothing of it is copied.
    int SetSection(int index, void* data, int size) override;

public:
    TTable table;
    TStaticTable staticTable;
    SArray<char, kMainPool, 0> pool;
    SArray<char, kStaticPool, 0> staticPool;

private:
    int _SetSection(int index, void* data, int size);
    int _Refuse(const char* why);
    // Sections 0 and 1 are checked and staged here; section 2 checks every entry against the staged
    // pool and only then replaces the table and the pool.
    DArray<char, 0> stagedTable;
    DArray<char, 0> stagedPool;
    int32_t stagedState;  // bit 0: table staged, bit 1: pool staged
    uint32_t savedBase;   // the pool address handed out as section 2
    const char* refusal;  // why the last section was refused (logged after the name lock is left)
};

// Stored layout of the sections: the tables are (flag word, count, entries of 8 bytes).
static_assert(sizeof(TNameManager::TTable) == 8 + 8 * TNameManager::kMainEntries);
static_assert(sizeof(SArray<char, TNameManager::kMainPool, 0>) == 4 + TNameManager::kMainPool);

// The name manager (null before core start and after core stop).
extern TNameManager* gNameManager;
