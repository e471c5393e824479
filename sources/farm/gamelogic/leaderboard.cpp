/*
 * Keeps tables of named scores in memory and moves them to and from one file.
 * __InitializeGameLeaderboard sets the item factory and calls Initialize, which allocates the
 * tables and loads the file through OnLoad. The tables own their items, and Clear deletes them.
 * OnSave and OnLoad have to keep the same field order: the shared name and id first, then the part
 * that the item handles itself.
 */
#include "farm/gamelogic/leaderboard.h"

#include "core/system/file.h"
#include "core/system/text.h"

TLeaderboard gLeaderboard;

int TFarmLeaderboardItem::OnLoad(int32_t patchLevel, TStream* stream)
{
    // A negative patch level reads nothing and still succeeds, so a new item keeps its score of 0.
    if (patchLevel < 0)
        return 0;
    return __ReadExact(stream, &score, 4);
}

int TFarmLeaderboardItem::OnSave(TStream* stream)
{
    return __WriteExact(stream, &score, 4);
}

int TFarmLeaderboardItem::Compare(const TLeaderboardItem* other)
{
    // The cast is unchecked, so both items must be farm items.
    const float theirs = static_cast<const TFarmLeaderboardItem*>(other)->score;
    return score < theirs ? -1 : score > theirs ? 1 : 0;
}

TLeaderboard::~TLeaderboard()
{
    Release();
}

int TLeaderboard::Initialize(int32_t count, int32_t orderFlag, int32_t maximum)
{
    Release();
    tableCount = count < 0 ? 0 : count;
    // At least one table is allocated, so tables is not null after Initialize even for a count of
    // 0.
    tables = new DArray<TLeaderboardItem*, 0>[tableCount > 0 ? tableCount : 1];
    order = orderFlag;
    limit = maximum;
    initialized = 1;
    return _Load();
}

void TLeaderboard::Clear()
{
    // tables is null before Initialize and after Release, which makes Clear and a repeated Release
    // harmless.
    for (int t = 0; tables && t < tableCount; ++t)
    {
        for (TLeaderboardItem* item : tables[t])
            delete item;
        tables[t].Clear();
    }
}

void TLeaderboard::Release()
{
    Clear();
    delete[] tables;
    tables = nullptr;
    tableCount = 0;
    initialized = 0;
}

int TLeaderboard::_Load()
{
    Clear();
    const std::u16string path = __GetStorageRoot() + u"/leaderboard";
    // No file yet (the first run) is an empty leaderboard, not a failed open.
    if (__FileGetAttributes(path.c_str()) < 0)
        return 0;
    TFileStream stream;
    if (stream.OpenW(path.c_str(), kStreamRead) != 1)
        return 0;
    return TPlayerContainer::_Load(this, &stream);
}

int TLeaderboard::OnSave(TStream* stream)
{
    const uint8_t tag[2] = {0xFF, 1};
    if (__WriteExact(stream, tag, 2) || __WriteExact(stream, &tableCount, 4))
        return 2;
    for (int t = 0; t < tableCount; ++t)
    {
        const int32_t count = tables[t].GetCount();
        if (__WriteExact(stream, &count, 4))
            return 2;
        for (TLeaderboardItem* item : tables[t])
        {
            const int32_t n = item->name.GetLength();
            // The length counts characters of two bytes, without a terminator.
            if (__WriteExact(stream, &n, 4) || __WriteExact(stream, item->name.GetString(), n * 2) ||
                __WriteExact(stream, &item->id, 8))
                return 2;
            if (item->OnSave(stream) != 0)
                return 1;
        }
    }
    return 0;
}

int TLeaderboard::OnLoad(int32_t patchLevel, TStream* stream)
{
    int wide = 0;
    if (__ReadNameTag(stream, &wide))
        return 1;
    int32_t fileTables = 0;
    if (__ReadExact(stream, &fileTables, 4))
        return 2;
    // Surplus tables in the file are not read, and tables the file lacks stay empty: 5 in the file
    // and 3 here reads 3.
    const int32_t read = fileTables < tableCount ? fileTables : tableCount;
    for (int t = 0; t < read; ++t)
    {
        int32_t count = 0;
        if (__ReadExact(stream, &count, 4))
            return 2;
        // The unsigned comparison also rejects negative counts, as -1 becomes 4294967295.
        if (uint32_t(count) > uint32_t(limit))
            return 1;
        for (int e = 0; e < count; ++e)
        {
            if (!createItem)
                return 1;
            TLeaderboardItem* item = createItem();
            int32_t n = 0;
            char16_t text[128];
            // Both limits leave room for the terminator in text, and a negative length fails the
            // unsigned test too.
            int failed = __ReadExact(stream, &n, 4) || uint32_t(n) >= (wide ? 32u : 128u);
            if (!failed && wide)
                failed = __ReadExact(stream, text, n * 2);
            else if (!failed)
            {
                uint8_t bytes[128];
                failed = __ReadExact(stream, bytes, n);
                for (int i = 0; !failed && i < n; ++i)
                    text[i] = bytes[i];
            }
            // A name longer than an entry holds keeps its first 31 characters.
            if (!failed)
                text[n < 31 ? n : 31] = 0;
            // The item joins its table only after it is read completely, so a failed one has to be
            // deleted here. Items added earlier stay in their tables.
            failed = failed || __ReadExact(stream, &item->id, 8) || item->OnLoad(patchLevel, stream) != 0;
            if (failed)
            {
                delete item;
                return 1;
            }
            item->name.Set(text);
            tables[t].Add(item);
        }
    }
    return 0;
}

int __InitializeGameLeaderboard()
{
    if (gLeaderboard.initialized)
        return 0;
    gLeaderboard.createItem = []() -> TLeaderboardItem* { return new TFarmLeaderboardItem(); };
    return gLeaderboard.Initialize(3, 1, 40);
}
