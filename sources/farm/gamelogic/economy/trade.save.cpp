// The trade system's part of saved games: the hourly rules' three integers, the next item id, every
// live item (its class, place, id and its own chunk) and every storage the trade system saves (by
// level id from version 12 on, in load order before). Counts are checked against the level and the
// chunk before anything is made of them; an item that cannot be made again is skipped.
#include "core/system/log.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/savechunk.h"

namespace
{
// The smallest saved item entry (class, matrix, key and an empty chunk) and storage entry (level
// id and an empty chunk).
constexpr int32_t kItemEntryBytes = 4 + 64 + 4 + 8;
constexpr int32_t kStorageEntryBytes = 8 + 8;

int WriteFailed(const char* field)
{
    LogError("TTradeSystem::OnSaveGame", "save context write error (%s)", field);
    return 1;
}

int ReadFailed(TGameSaveContext* context, const char* field)
{
    // Besides returning 1, this marks the context itself with a short-read error, which the write
    // counterpart does not do.
    context->SetError(kSaveErrorShortRead);
    LogError("TTradeSystem::OnLoadGame", "load context read error (%s)", field);
    return 1;
}

int LoadStorage(TGameSaveContext* context, TTradeStorage* storage)
{
    if (context->RecurseLoad(storage) == 0)
        return 0;
    LogError("TTradeSystem::OnLoadGame", "recursive load context read error (ts)");
    return 1;
}

// The storages the trade system saves itself.
bool SavedByTrade(const TTradeStorage* s)
{
    // Nested storages are left out, so the answer depends on the parent links being set. Saving
    // and loading share this test and must agree on the storages it selects.
    return !(s->flags & kStorageNotSaved) && s->kind != kKindLoadBox && !s->pParentStorage;
}
}  // namespace

int TTradeSystem::OnSaveGame(TGameSaveContext* context)
{
    // Active items that have a proxy but no id yet are registered first, because the loop below
    // writes only what is in aItem. It must also happen before nextitemid is written, so that the
    // saved value accounts for the ids handed out here.
    for (int i = 0; i < __TradeItemCount(); ++i)
    {
        TTradeItem* item = __TradeItemAt(i);
        if (item->pProxy && item->IsActive() && item->id == -1)
            RegisterItem(item, -1);
    }
    if (context->WriteInt(gTradeLogicState.previoushour))
        return WriteFailed("pTradeLogicMng->previoushour");
    if (context->WriteInt(gTradeLogicState.numeggs))
        return WriteFailed("pTradeLogicMng->numeggs");
    if (context->WriteInt(gTradeLogicState.chickenshidden))
        return WriteFailed("pTradeLogicMng->chickenshidden");
    if (context->WriteInt(nextitemid))
        return WriteFailed("tradeitemid");
    if (context->WriteInt(aItem.GetCount()))
        return WriteFailed("(int)num");
    for (int i = 0; i < aItem.GetCount(); ++i)
    {
        TTradeItem* item = aItem[i].value;
        if (context->WriteInt(item->pClass ? item->pClass->Name.GetValue() : 0))
            return WriteFailed("ti->pClass->Name");
        if (context->WriteMatrix(item->pNode ? item->pNode->GetWorldMatrix() : TMatrix::cIdentity))
            return WriteFailed("ti->GetNode()->GetWorld()");
        // The registry key is saved next to the item, and OnLoadGame creates the item under that
        // same id.
        if (context->WriteInt(aItem[i].key))
            return WriteFailed("key");
        if (context->RecurseSave(item) != 0)
        {
            LogError("TTradeSystem::OnSaveGame", "recursive save context write error (ti)");
            return 1;
        }
    }
    // The storages are counted in a separate pass because the number precedes the entries. Its
    // condition must match that of the writing loop, or the reader would expect a different number
    // of chunks.
    int32_t nstorage = 0;
    for (int i = 0; i < __StorageCount(); ++i)
        nstorage += __StorageAt(i)->IsActive() && SavedByTrade(__StorageAt(i));
    if (context->WriteInt(nstorage))
        return WriteFailed("nstorage");
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        if (!s->IsActive() || !SavedByTrade(s))
            continue;
        // The level id stands in front of the storage's chunk, so the loader can find the storage,
        // or skip the chunk, before reading its contents.
        if (context->GetStream()->Write(&s->SID, 8) != 8)
            return WriteFailed("ts->SID");
        if (context->RecurseSave(s) != 0)
        {
            LogError("TTradeSystem::OnSaveGame", "recursive save context write error (ts)");
            return 1;
        }
    }
    return 0;
}

int TTradeSystem::OnLoadGame(TGameSaveContext* context)
{
    // Containers are joined before anything is read, since SavedByTrade looks at the parent links
    // to choose the storages of older saves.
    NestStorages();
    // The five integers go into locals first. A short read among them returns before the rules'
    // state or nextitemid has changed.
    int32_t previousHour, eggs, hidden, nextId, items;
    if (context->ReadInt(&previousHour))
        return ReadFailed(context, "pTradeLogicMng->previoushour");
    if (context->ReadInt(&eggs))
        return ReadFailed(context, "pTradeLogicMng->numeggs");
    if (context->ReadInt(&hidden))
        return ReadFailed(context, "pTradeLogicMng->chickenshidden");
    if (context->ReadInt(&nextId))
        return ReadFailed(context, "tradeitemid");
    if (context->ReadInt(&items))
        return ReadFailed(context, "items");
    gTradeLogicState.previoushour = previousHour;
    gTradeLogicState.numeggs = eggs;
    gTradeLogicState.chickenshidden = hidden;
    nextitemid = nextId;
    // Every item entry takes at least 4 + 64 + 4 + 8 = 80 bytes, so a chunk with 800 bytes left
    // can hold at most 10 items; a count of 11 is refused before any item is created.
    if (items < 0 || items > kTradeItems || items > __ChunkRemaining(context) / kItemEntryBytes)
    {
        LogError("TTradeSystem::OnLoadGame", "%d items: more than the game or the chunk holds", items);
        return 1;
    }
    for (int i = 0; i < items; ++i)
    {
        int32_t className, key;
        TMatrix world;
        if (context->ReadInt(&className))
            return ReadFailed(context, "classname");
        if (context->ReadMatrix(&world))
            return ReadFailed(context, "world");
        if (context->ReadInt(&key))
            return ReadFailed(context, "key");
        const TName name = TName::FromValue(className);
        // The pointer stays null when the id is negative or taken or when the matrix is not
        // finite, and CreateItem may also return null. All these cases meet in the one test below.
        TTradeItem* item = nullptr;
        if (key < 0 || FindItem(key))
            LogError("TTradeSystem::OnLoadGame", "'%s': item id %d refused", name.GetString(), key);
        else if (!__IsFiniteMatrix(world))
            LogError("TTradeSystem::OnLoadGame", "'%s': a place that is not a number is refused", name.GetString());
        else
            item = CreateItem(name, world, 0, 1, key);
        if (!item)
        {
            LogError("TTradeSystem::OnLoadGame", "'%s': unable to create flobal trade item", name.GetString());
            // The refused item's own chunk still follows in the stream. It has to be skipped, or
            // the next entry would be read from the middle of it; if skipping fails, the load
            // ends.
            if (__SkipChunk(context, "TTradeSystem::OnLoadGame") != 0)
                return 1;
            continue;
        }
        if (context->RecurseLoad(item) != 0)
        {
            LogError("TTradeSystem::OnLoadGame", "recursive load context read error (item)");
            return 1;
        }
        item->Release();
    }
    int32_t num;
    if (context->ReadInt(&num))
        return ReadFailed(context, "num");
    // Entries of these saves carry no level id, so each chunk goes to the next storage that
    // SavedByTrade selects. The count was read only to move past it.
    if (context->GetVersion() < 12)
    {
        for (int i = 0; i < __StorageCount(); ++i)
        {
            TTradeStorage* s = __StorageAt(i);
            if (SavedByTrade(s) && LoadStorage(context, s) != 0)
                return 1;
        }
        return 0;
    }
    // Besides the chunk's size, the number of storages in the level limits the count, as each
    // storage is saved at most once.
    if (num < 0 || num > __StorageCount() || num > __ChunkRemaining(context) / kStorageEntryBytes)
    {
        LogError("TTradeSystem::OnLoadGame", "%d storages: more than the level or the chunk holds", num);
        return 1;
    }
    for (int i = 0; i < num; ++i)
    {
        uint64_t sid;
        if (context->GetStream()->Read(&sid, 8) != 8)
            return ReadFailed(context, "sid");
        TTradeStorage* s = FindStorageBySID(sid);
        if (!s)
        {
            // For the log the id is split into a name value in its low 32 bits and a number in the
            // 24 bits above; the top 8 bits are masked off, so an upper half of 0x01000005 prints
            // 5.
            LogError("TTradeSystem::OnLoadGame", "'%s':%d: undefined trade storage",
                     TName::FromValue(int32_t(uint32_t(sid))).GetString(), int(uint32_t(sid >> 32) & 0xFFFFFFu));
            if (__SkipChunk(context, "TTradeSystem::OnLoadGame") != 0)
                return 1;
            continue;
        }
        // Unlike an unknown storage, which is skipped, a storage whose chunk fails to load ends
        // the whole load.
        if (LoadStorage(context, s) != 0)
            return 1;
    }
    return 0;
}
