#include "farm/gamelogic/economy/economy.h"

#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"

namespace
{
TTradeItem* Item(void* item)
{
    return static_cast<TTradeItem*>(item);
}

TTradeStorage* Storage(void* storage)
{
    return static_cast<TTradeStorage*>(storage);
}

TTradeItemClass* Class(void* itemClass)
{
    return static_cast<TTradeItemClass*>(itemClass);
}

class TEconomyGame : public TEconomySeamChain
{
public:
    void BuildActiveLists(TGameLogicManager* manager) override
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
        previous->BuildActiveLists(manager);
    }
    void TradeOnClusterLoad() override { gTradeSystem.OnClusterLoad(); }
    void TradeReleaseLevel() override { gTradeSystem.ReleaseLevel(); }
    void TradeNewDay() override { gTradeSystem.PrepareStorages(); }
    TSyncObject* TradeSyncObject() override { return &gTradeSystem; }
};

class TEconomySave : public TSaveSystemsSeamChain
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveTradeSystem ? gTradeSystem.OnSaveGame(context) : previous->SaveChunk(system, context);
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveTradeSystem ? gTradeSystem.OnLoadGame(context) : previous->LoadChunk(system, context);
    }
};

class TEconomyCore : public TCoreEconomySeam
{
public:
    void* GetCarriedItem(int slot, int* flagged) override
    {
        if (slot < 0 || slot >= kTradePlayerSlots)
            return nullptr;
        TTradeItem* item = gTradeSystem.GetSlot(slot).carried;
        // An animal is carried by its own controller: it does not turn in the hands.
        if (flagged)
            *flagged = item && item->pAnimalControl ? 1 : 0;
        return item;
    }
    void SetCarryTurn(int slot, float rate1, float rate2) override
    {
        if (slot < 0 || slot >= kTradePlayerSlots)
            return;
        if (TTradeItem* item = gTradeSystem.GetSlot(slot).carried)
        {
            item->carryoffset = rate1;
            item->carryangle = rate2;
        }
    }
    TName GetTradeItemClassName(void* item) override { return Item(item)->GetClassName(); }
    int GetTradeItemPosition(void* item, TVector* position) override
    {
        if (!Item(item)->pNode)
            return 0;
        *position = Item(item)->pNode->GetWorldMatrix().GetTranslation();
        return 1;
    }
    TName GetTradeClassName(void* itemClass) override { return Class(itemClass)->Name; }
    float GetTradeClassValue(void* itemClass) override { return Class(itemClass)->unitprice; }
    void CreateItem(void* itemClass, const TMatrix& world) override
    {
        gTradeSystem.CreateItem(Class(itemClass)->Name, world, 1, 1, -1);
    }
    void StorageAddAmount(void* storage, float amount, void* itemClass) override
    {
        Storage(storage)->AddAmount(Class(itemClass), amount);
    }
    void StorageClear(void* storage) override { Storage(storage)->Clear(); }
    void AddForageHeap(const TVector& p, TName kind, float a, float b, const TColor& tint) override
    {
        previous->AddForageHeap(p, kind, a, b, tint);
    }
    int GetBedState(void* bed) override { return previous->GetBedState(bed); }
    TVector GetBedPosition(void* bed) override { return previous->GetBedPosition(bed); }
    void PlantBed(void* bed, void* crop) override { previous->PlantBed(bed, crop); }
    void SetBedGrowth(void* bed, int stage, float progress, int state, float quality) override
    {
        previous->SetBedGrowth(bed, stage, progress, state, quality);
    }
    void HarvestBed(void* bed) override { previous->HarvestBed(bed); }

    TCoreEconomySeam* previous = nullptr;
};

TEconomyGame sGame;
TEconomySave sSave;
TEconomyCore sCore;

struct TEconomyInstall
{
    TEconomyInstall() { __InstallEconomySeams(); }
} sEconomyInstall;
}  // namespace

void __InstallEconomySeams()
{
    __ChainSeam(&sGame, gGameSeams.economy);
    __ChainSeam(&sSave, gSaveSeams.systems);
    __ChainSeam(&sCore, gCoreSeams.economy);
}
