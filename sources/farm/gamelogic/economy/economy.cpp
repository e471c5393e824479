#include "farm/gamelogic/chaining.h"
#include "farm/gamelogic/economy/economy.h"

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/gamelogic.h"
#include "network/multiplayer/messageseams.h"

namespace
{
// The trade messages as the session delivers them (items the server created, a player's carrying,
// storages' daily changes); the doors are not the trade system's.
class TEconomyMessages : public TEconomyMessageSeamChain
{
public:
    void CreateItem(TName itemClass, const TMatrix& world, int value, int itemId) override
    {
        gTradeSystem.ApplyCreate(itemClass, world, value, itemId);
    }
    int PlaceItem(int itemId, const TMatrix& world) override
    {
        TTradeItem* item = gTradeSystem.FindItem(itemId);
        if (!item)
            return 1;
        item->Place(world);
        return 0;
    }
    // The slot's player is set with each operation.
    void CarryTake(int, TSyncObject*) override {}
    int Carry(int playerId, int operation, int itemId, int flag) override
    {
        return gTradeSystem.ApplySlotOperation(playerId, operation, itemId, flag);
    }
    void CarryRelease(int playerId) override { gTradeSystem.ApplySlotOperation(playerId, kItemOpRelease, -1, 0); }
    // Storage i is the one whose network index is 0xFFFF0000 | i; its sub-storages its children.
    int GetStorageCount() override
    {
        int count = 0;
        for (int i = 0; i < __StorageCount(); ++i)
        {
            const int32_t n = __StorageAt(i)->netindex;
            if (n != -1 && (uint32_t(n) >> 16) == 0xFFFFu && int(n & 0xFFFF) >= count)
                count = int(n & 0xFFFF) + 1;
        }
        return count;
    }
    int GetSubStorageCount(int storage) override
    {
        TTradeStorage* s = gTradeSystem.FindStorageByNetIndex(NetIndex(storage, -1));
        return s ? s->aStorage.count : 0;
    }
    void StorageRemove(int storage, int subStorage, int units) override
    {
        gTradeSystem.ApplyStorageChange(NetIndex(storage, subStorage), units > 0 ? -units : 0, TName());
    }
    void StorageAdd(int storage, int subStorage, int units, uint32_t item) override
    {
        gTradeSystem.ApplyStorageChange(NetIndex(storage, subStorage), units, TName::FromValue(int32_t(item)));
    }

    static int32_t NetIndex(int storage, int subStorage)
    {
        return int32_t((uint32_t(subStorage < 0 ? 0xFFFF : subStorage) << 16) | (uint32_t(storage) & 0xFFFFu));
    }
};

TEconomyMessages sMessages;

struct TEconomyInstall
{
    TEconomyInstall() { __InstallEconomySeams(); }
} sEconomyInstall;
}  // namespace

void __InstallEconomySeams()
{
    __ChainSeam(&sMessages, gGameMessageSeams.economy);
}

void __BuildTradeLists(TGameLogicManager* manager)
{
    // The level's records come with links of the writer's lists and no run-time state.
    for (int i = 0; i < __TradeItemCount(); ++i)
        __TradeItemAt(i)->pPrev = __TradeItemAt(i)->pNext = nullptr;
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        s->pActivePrev = s->pActiveNext = nullptr;
        s->pAdoptedClass = nullptr;
        s->StorageWholeSale.mClassAmount.Clear();
    }
    manager->active.tradeItems = {nullptr, nullptr};
    manager->active.tradeStorages = {nullptr, nullptr};
    for (int i = 0; i < __TradeItemCount(); ++i)
        if (__TradeItemAt(i)->IsActive())
            gTradeSystem.LinkShown(__TradeItemAt(i));
    auto& storages = manager->active.tradeStorages;
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        if (!s->IsActive())
            continue;
        s->pActivePrev = static_cast<TTradeStorage*>(storages.tail);
        if (s->pActivePrev)
            s->pActivePrev->pActiveNext = s;
        else
            storages.head = s;
        storages.tail = s;
    }
    // The pipes shown with the level flow (joining as a shown pipe does).
    manager->active.tradePipes = {nullptr, nullptr};
    for (int i = 0; i < __PipeCount(); ++i)
        __PipeAt(i)->pPrev = __PipeAt(i)->pNext = nullptr;
    for (int i = 0; i < __PipeCount(); ++i)
        if (__PipeAt(i)->IsActive())
            __PipeAt(i)->OnVisibilityChanged(1);
}
