// The session's farm economy: the trade system and the farm's doors.
#include "network/multiplayer/economyside.h"

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/doors.h"

namespace
{
// Packs a storage and one of its children into a single index, the child in the high 16 bits and
// the storage in the low 16. A negative child means the storage itself and puts 0xFFFF in the high
// half. Storage 3 alone gives 0xFFFF0003, and its child 2 gives 0x00020003.
int32_t NetIndex(int storage, int subStorage)
{
    return int32_t((uint32_t(subStorage < 0 ? 0xFFFF : subStorage) << 16) | (uint32_t(storage) & 0xFFFFu));
}
}  // namespace

TEconomyMessageSide& __GetEconomyMessageSide()
{
    static TEconomyMessageSide sSide;
    return sSide;
}

TSyncObject* TEconomyMessageSide::GetTradeSystem()
{
    return &gTradeSystem;
}

void TEconomyMessageSide::CreateItem(TName itemClass, const TMatrix& world, int value, int itemId)
{
    gTradeSystem.ApplyCreate(itemClass, world, value, itemId);
}

int TEconomyMessageSide::PlaceItem(int itemId, const TMatrix& world)
{
    TTradeItem* item = gTradeSystem.FindItem(itemId);
    if (!item)
        return 1;
    item->Place(world);
    return 0;
}

int TEconomyMessageSide::Carry(int playerId, int operation, int itemId, int flag)
{
    return gTradeSystem.ApplySlotOperation(playerId, operation, itemId, flag);
}

void TEconomyMessageSide::CarryRelease(int playerId)
{
    gTradeSystem.ApplySlotOperation(playerId, kItemOpRelease, -1, 0);
}

int TEconomyMessageSide::GetStorageCount()
{
    int count = 0;
    for (int i = 0; i < __StorageCount(); ++i)
    {
        // The result is the highest storage number plus one, not a tally, so gaps count too:
        // 0xFFFF0000 and 0xFFFF0004 give 5. Children drop out because their high half is not
        // 0xFFFF. The test for -1 is needed because those bits would otherwise read as storage
        // 65535.
        const int32_t n = __StorageAt(i)->netindex;
        if (n != -1 && (uint32_t(n) >> 16) == 0xFFFFu && int(n & 0xFFFF) >= count)
            count = int(n & 0xFFFF) + 1;
    }
    return count;
}

int TEconomyMessageSide::GetSubStorageCount(int storage)
{
    TTradeStorage* s = gTradeSystem.FindStorageByNetIndex(NetIndex(storage, -1));
    return s ? s->aStorage.count : 0;
}

void TEconomyMessageSide::StorageRemove(int storage, int subStorage, int units)
{
    // A removal is a storage change with negated units: 5 becomes -5. Zero or a negative count
    // becomes 0, so a removal cannot turn into an addition.
    gTradeSystem.ApplyStorageChange(NetIndex(storage, subStorage), units > 0 ? -units : 0, TName());
}

void TEconomyMessageSide::StorageAdd(int storage, int subStorage, int units, TName item)
{
    gTradeSystem.ApplyStorageChange(NetIndex(storage, subStorage), units, item);
}

int TEconomyMessageSide::GetDoorCount()
{
    return __DoorCount();
}

void TEconomyMessageSide::RequestDoorOpen(int door)
{
    __ApplyDoorRequest(door, 1);
}

void TEconomyMessageSide::RequestDoorClose(int door)
{
    __ApplyDoorRequest(door, 0);
}
