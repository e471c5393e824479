// The level's active lists of the farm economy.
#include "farm/gamelogic/economy/economy.h"

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/gamelogic.h"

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
