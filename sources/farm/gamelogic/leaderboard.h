#pragma once
// The leaderboard: a player container directly under the storage root ("leaderboard"), shared by
// every profile, holding a fixed number of tables of named, scored entries. The game reads it
// once, at its first cluster load.

#include <cstdint>

#include "core/system/templates/darray.h"
#include "core/system/templates/sstring.h"
#include "farm/gamelogic/playercontainer.h"

class TLeaderboardItem
{
public:
    TLeaderboardItem() : id(-1) { name.Set(u""); }
    virtual ~TLeaderboardItem() {}
    virtual int OnLoad(int32_t patchLevel, TStream* stream) = 0;
    virtual int OnSave(TStream* stream) = 0;
    // -1, 0 or 1.
    virtual int Compare(const TLeaderboardItem* other) = 0;

public:
    SUniString<32> name;
    int64_t id;
};

class TFarmLeaderboardItem : public TLeaderboardItem
{
public:
    TFarmLeaderboardItem() : score(0.0f) {}
    int OnLoad(int32_t patchLevel, TStream* stream) override;
    int OnSave(TStream* stream) override;
    int Compare(const TLeaderboardItem* other) override;

public:
    float score;
};

class TLeaderboard : public TPlayerContainer
{
public:
    using TItemFactory = TLeaderboardItem* (*)();

    TLeaderboard() : tables(nullptr), tableCount(0), initialized(0), order(0), limit(0), createItem(nullptr) {}
    ~TLeaderboard() override;

    // Allocates the tables and loads the file; the item factory is set before. 0 or the load's result.
    int Initialize(int32_t count, int32_t orderFlag, int32_t maximum);
    // 0 (also without a file), or the container's result.
    int _Load();
    // Destroys every item; the tables stay allocated.
    void Clear();
    // Clear and release the table array (not initialised afterwards).
    void Release();

    int OnLoad(int32_t patchLevel, TStream* stream) override;
    int OnSave(TStream* stream) override;

    int GetTableCount() const { return tableCount; }
    DArray<TLeaderboardItem*, 0>& GetTable(int index) { return tables[index]; }

public:
    DArray<TLeaderboardItem*, 0>* tables;
    int32_t tableCount;
    int32_t initialized;
    int32_t order;
    int32_t limit;
    TItemFactory createItem;
};

extern TLeaderboard gLeaderboard;

// The game's leaderboard as the first level's load sets it up: the farm's items, 3 tables in order
// of at most 40 entries, read from its file unless it is initialised already. 0 success.
int __InitializeGameLeaderboard();
