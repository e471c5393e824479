// The storage's chunk of saved games: the sale counters, the held items by their level ids (item
// ids before version 12), the adopted class, the amounts, from version 10 the wholesale contents,
// and every child storage as a nested chunk. What a save holds is checked before it is taken:
// counts within their lists and within the chunk, numbers that are numbers, known storage types.
#include <cmath>

#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/savechunk.h"

namespace
{
// Every write in OnSaveGame ends here when it fails: the field name goes to the log and the
// returned 1 is passed straight on, so the first failed write stops the save of this storage and,
// through the recursion, of the storages above it.
int WriteFailed(const char* field)
{
    LogError("TTradeStorage::OnSaveGame", "save context write error (%s)", field);
    return 1;
}

// Marks the context itself as short-read besides logging, which Refused does not do. Callers
// return its 1 directly, so nothing after the failed field is read.
int ReadFailed(TGameSaveContext* context, const char* field)
{
    context->SetError(kSaveErrorShortRead);
    LogError("TTradeStorage::OnLoadGame", "load context read error (%s)", field);
    return 1;
}

// For values that were read in full but cannot be used. It logs and returns 1, and the context's
// error is left as it was.
int Refused(const char* storage, const char* what)
{
    LogError("TTradeStorage::OnLoadGame", "'%s': %s refused", storage, what);
    return 1;
}

// The result goes into %s in the log calls, so a name without a string becomes an empty text
// instead of null.
const char* StorageName(const TTradeStorage* storage)
{
    const char* text = storage->GetName().GetString();
    return text ? text : "";
}

// Classes are stored as the integer value of their name. 0 stands for no class and gives null
// without a lookup; callers must also expect null for a name the trade system does not find.
TTradeItemClass* ClassByName(int32_t hash)
{
    return hash ? gTradeSystem.FindClass(TName::FromValue(hash)) : nullptr;
}
}  // namespace

// Writes the fields in exactly the order OnLoadGame reads them, with no tags between them, so a
// field added, dropped or moved here needs the same change there, tied to a version. Returns 0 on
// success and 1 at the first failure, with what was written before it left in the stream.
int TTradeStorage::OnSaveGame(TGameSaveContext* context)
{
    if (context->WriteInt(dailysold))
        return WriteFailed("dailysold");
    if (context->WriteInt(dailysellnumber))
        return WriteFailed("dailysellnumber");
    if (context->WriteFloat(collectedmoney))
        return WriteFailed("collectedmoney");
    if (context->WriteFloat(nextupdate))
        return WriteFailed("nextupdate");
    if (context->WriteFloat(usedstoragespace))
        return WriteFailed("usedstoragespace");
    if (context->WriteFloat(usedweight))
        return WriteFailed("usedweight");
    if (context->WriteInt(pAdoptedClass ? pAdoptedClass->Name.GetValue() : 0))
        return WriteFailed(pAdoptedClass ? "pAdoptedClass->Name" : "TName::null");
    if (context->WriteInt(aItem.count))
        return WriteFailed("nitem");
    // The stream returns the number of bytes written, unlike the context's calls, which return
    // non-zero on failure; hence the comparison with 8.
    for (int i = 0; i < aItem.count; ++i)
        if (context->GetStream()->Write(&aItem[i]->sid, 8) != 8)
            return WriteFailed("aItem[a]->SID");
    // The adopted class is written a second time, after the items. The loader reads both: the
    // first is in place while the items are added, the second is the one that stands afterwards.
    if (context->WriteInt(pAdoptedClass ? pAdoptedClass->Name.GetValue() : 0))
        return WriteFailed("pAdoptedClass ? pAdoptedClass->Name : TName::null");
    if (context->WriteFloat(amount))
        return WriteFailed("amount");
    if (context->WriteFloat(smoothamount))
        return WriteFailed("smoothamount");
    if (context->GetVersion() >= 10)
    {
        if (context->WriteFloat(smoothstoragespace))
            return WriteFailed("smoothstoragespace");
        if (context->WriteInt(StorageType))
            return WriteFailed("StorageType");
        if (context->WriteInt(PrevStorageType))
            return WriteFailed("PrevStorageType");
        const auto& map = StorageWholeSale.mClassAmount;
        if (context->WriteInt(map.GetCount()))
            return WriteFailed("count");
        for (int i = 0; i < map.GetCount(); ++i)
        {
            // The order in the chunk is amount, space, maxamount, weight and then the class name,
            // which differs from the order of the struct's members. Writing the struct as one
            // block would swap maxamount and space on loading.
            const TWholesaleItemDesc& d = map[i].value;
            if (context->WriteFloat(d.amount))
                return WriteFailed("Desc.amount");
            if (context->WriteFloat(d.space))
                return WriteFailed("Desc.space");
            if (context->WriteFloat(d.maxamount))
                return WriteFailed("Desc.maxamount");
            if (context->WriteFloat(d.weight))
                return WriteFailed("Desc.weight");
            if (context->WriteInt(map[i].key ? map[i].key->Name.GetValue() : 0))
                return WriteFailed("StorageWholeSale.mClassAmount.IndexKey(a)->Name");
        }
    }
    // A child is stored without its index, and empty slots write nothing. Loading pairs chunks
    // with children by order alone, so the order of aStorage must stay the same between save and
    // load.
    for (int i = 0; i < aStorage.count; ++i)
        if (aStorage[i] && context->RecurseSave(aStorage[i]) != 0)
        {
            LogError("TTradeStorage::OnSaveGame", "recursive save context write error (aStorage[a])");
            return 1;
        }
    return 0;
}

// Values are taken over group by group as they pass their checks, and nothing is rolled back:
// after a return of 1 the storage keeps the groups already accepted and its former values for the
// rest.
int TTradeStorage::OnLoadGame(TGameSaveContext* context)
{
    const int32_t version = context->GetVersion();
    const char* name = StorageName(this);
    int32_t sold, sellNumber, adopted, nitem;
    float money, next, used, weight;
    if (context->ReadInt(&sold))
        return ReadFailed(context, "dailysold");
    if (context->ReadInt(&sellNumber))
        return ReadFailed(context, "dailysellnumber");
    if (context->ReadFloat(&money))
        return ReadFailed(context, "collectedmoney");
    if (context->ReadFloat(&next))
        return ReadFailed(context, "nextupdate");
    if (context->ReadFloat(&used))
        return ReadFailed(context, "usedstoragespace");
    if (context->ReadFloat(&weight))
        return ReadFailed(context, "usedweight");
    // All four floats are tested before any of the six fields is assigned, so a refusal here
    // leaves the storage untouched.
    if (!std::isfinite(money) || !std::isfinite(next) || !std::isfinite(used) || !std::isfinite(weight))
        return Refused(name, "a sale or space value that is not a number is");
    dailysold = sold;
    dailysellnumber = sellNumber;
    collectedmoney = money;
    nextupdate = next;
    usedstoragespace = used;
    usedweight = weight;
    if (context->ReadInt(&adopted))
        return ReadFailed(context, "adoptedclass");
    // A stored 0 keeps the class the storage already has, unlike the second read below, which sets
    // null.
    if (adopted)
        pAdoptedClass = ClassByName(adopted);
    if (context->ReadInt(&nitem))
        return ReadFailed(context, "nitem");
    const int32_t entry = version >= 12 ? 8 : 4;
    // The range test comes first, so the product stays small: at most 256 * 8 = 2048 bytes. A
    // count of 100 with 300 bytes left is refused in version 12, which needs 800, before any item
    // is added.
    if (nitem < 0 || nitem > kStorageItems || nitem * entry > __ChunkRemaining(context))
        return Refused(name, "an item count beyond the storage or its chunk is");
    for (int i = 0; i < nitem; ++i)
    {
        TTradeItem* item = nullptr;
        if (version >= 12)
        {
            uint64_t sid;
            if (context->GetStream()->Read(&sid, 8) != 8)
                return ReadFailed(context, "sid");
            // An id that finds no item ends the load with 1, whereas an item found but not active
            // is only skipped further down.
            item = gTradeSystem.FindItemBySID(sid);
            if (!item)
            {
                LogError("TTradeStorage::OnLoadGame", "'%s': unable to create store sid item", name);
                return 1;
            }
        }
        else
        {
            int32_t id;
            if (context->ReadInt(&id))
                return ReadFailed(context, "id");
            item = gTradeSystem.FindItem(id);
            if (!item)
            {
                LogError("TTradeStorage::OnLoadGame", "'%s': unable to create store id '%d' item", name, id);
                return 1;
            }
        }
        // A level id that names an item not in the world (a pool copy that is not shown) is no item.
        if (!item->IsActive())
        {
            LogWarning("TTradeStorage::OnLoadGame", "'%s': stored item '%s' is not in the world", name,
                       item->GetClassName().GetString());
            // The id has already been consumed, so the next read starts at the next entry.
            continue;
        }
        AddChecked(item, 1);
        if (item->pAnimalControl)
            gTradeAnimals->EnterCurrentState(item->pAnimalControl);
    }
    int32_t className;
    if (context->ReadInt(&className))
        return ReadFailed(context, "aclassname");
    // Overrides whatever the first read or the adding of items left in pAdoptedClass, with null
    // when the stored name is 0.
    pAdoptedClass = ClassByName(className);
    float newAmount, newSmooth;
    if (context->ReadFloat(&newAmount))
        return ReadFailed(context, "amount");
    if (version >= 5)
    {
        if (context->ReadFloat(&newSmooth))
            return ReadFailed(context, "smoothamount");
    }
    else
        newSmooth = newAmount;
    // This has to come before the clamping: NaN compares false with both bounds and would pass
    // through it unchanged.
    if (!std::isfinite(newAmount) || !std::isfinite(newSmooth))
        return Refused(name, "an amount that is not a number is");
    // Within the capacity at once: a later field that fails to read leaves the storage sound.
    amount = newAmount < 0.0f ? 0.0f : newAmount > capacity ? capacity : newAmount;
    // The bound is this storage's present capacity, which is not in the chunk. With a capacity of
    // 500, a saved 620 becomes 500 and -3 becomes 0.
    smoothamount = newSmooth < 0.0f ? 0.0f : newSmooth > capacity ? capacity : newSmooth;
    if (version >= 10)
    {
        float smoothSpace;
        int32_t type, previousType, count;
        if (context->ReadFloat(&smoothSpace))
            return ReadFailed(context, "smoothstoragespace");
        if (context->ReadInt(&type))
            return ReadFailed(context, "StorageType");
        if (context->ReadInt(&previousType))
            return ReadFailed(context, "PrevStorageType");
        if (!std::isfinite(smoothSpace))
            return Refused(name, "a space that is not a number is");
        // Both types must lie in 0 to 4, and they are tested before either is stored.
        if (type < kStorageComposite || type > kStorageFlexible || previousType < kStorageComposite ||
            previousType > kStorageFlexible)
            return Refused(name, "an unknown storage type is");
        smoothstoragespace = smoothSpace;
        StorageType = type;
        PrevStorageType = previousType;
        // The type may differ from the one the storage had before loading, so the wholesale mesh
        // is shown here to match it.
        if (StorageType == kStorageWholesale && pMeshWholesale && pMeshWholesale->GetNode())
            pMeshWholesale->GetNode()->SetVisible(1, 0);
        if (context->ReadInt(&count))
            return ReadFailed(context, "count");
        // One entry takes 20 bytes, four floats and the class name, so a full set of 16 needs 320.
        if (count < 0 || count > kWholesaleClasses || count * 20 > __ChunkRemaining(context))
            return Refused(name, "a wholesale count beyond the storage or its chunk is");
        auto& map = StorageWholeSale.mClassAmount;
        // Drops the totals held before the load, which would otherwise remain beside the saved
        // ones.
        map.Clear();
        for (int i = 0; i < count; ++i)
        {
            TWholesaleItemDesc d;
            int32_t hash;
            if (context->ReadFloat(&d.amount))
                return ReadFailed(context, "Desc.amount");
            if (context->ReadFloat(&d.space))
                return ReadFailed(context, "Desc.space");
            if (context->ReadFloat(&d.maxamount))
                return ReadFailed(context, "Desc.maxamount");
            if (context->ReadFloat(&d.weight))
                return ReadFailed(context, "Desc.weight");
            if (context->ReadInt(&hash))
                return ReadFailed(context, "classname");
            if (!std::isfinite(d.amount) || !std::isfinite(d.space) || !std::isfinite(d.maxamount) ||
                !std::isfinite(d.weight))
                return Refused(name, "a wholesale total that is not a number is");
            // An entry whose class is not found is dropped after its 20 bytes are read, so the
            // following entries still line up. If a class occurs twice, the later entry replaces
            // the earlier one.
            if (TTradeItemClass* itemClass = ClassByName(hash))
                map.FindOrAdd(itemClass) = d;
            else
                LogWarning("TTradeStorage::OnLoadGame", "'%s': wholesale class '%s' is not in the level", name,
                           TName::FromValue(hash).GetString());
        }
        // A saved 80 in a storage with a spacecapacity of 50 becomes 50, which gives a fill ratio
        // of 1 below. The zero test after it also keeps the division from a zero capacity.
        smoothstoragespace = spacecapacity < smoothstoragespace ? spacecapacity : smoothstoragespace;
        if (spacecapacity != 0.0f && smoothstoragespace != 0.0f)
            UpdateFill(smoothstoragespace / spacecapacity);
    }
    // Runs after the space ratio, so when both apply, the amount's ratio is the last one passed to
    // UpdateFill.
    if (capacity != 0.0f && smoothamount != 0.0f)
        UpdateFill(smoothamount / capacity);
    // Must precede the loading of the children. A child's own load calls UpdateFill only for
    // non-zero values, so without this reset an empty child, or one without a chunk in the save,
    // would keep its former fill.
    for (int i = 0; i < aStorage.count; ++i)
        if (aStorage[i])
            aStorage[i]->UpdateFill(0.0f);
    for (int i = 0; i < aStorage.count; ++i)
    {
        // Only chunks that lie inside this one: a save with fewer children holds no more.
        if (!aStorage[i] || __ChunkRemaining(context) < 8)
            continue;
        if (context->RecurseLoad(aStorage[i]) != 0)
        {
            LogError("TTradeStorage::OnLoadGame", "recursive load context read error (aStorage[a])");
            return 1;
        }
    }
    return 0;
}
