// The contacts' default storage service: the trade storages, the trade system's classes and the
// achievement counters, reached on the main thread.
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"

// The state is a snapshot: the contacts work from this copy, and later changes to the storage show
// only after the next read. A storage that has adopted no class gives a null class and a default
// name, so the name is never read through a null pointer.
void TToolStorageSeam::Read(TTradeStorage* storage, TToolStorageState* out)
{
    out->empty = storage->isEmpty(nullptr);
    out->full = storage->isFull(nullptr);
    out->adopted = storage->pAdoptedClass;
    out->adoptedName = storage->pAdoptedClass ? storage->pAdoptedClass->Name : TName();
}

void TToolStorageSeam::Take(TTradeStorage* storage, float amount)
{
    storage->Take(amount);
}

TTradeItemClass* TToolStorageSeam::ClassOfCrop(TName crop)
{
    return gTradeSystem.FindClass(crop);
}

int TToolStorageSeam::IsClassAcceptable(TTradeStorage* storage, TTradeItemClass* itemClass)
{
    return storage->isClassAcceptable(itemClass, 1) ? 1 : 0;
}

void TToolStorageSeam::AddAmount(TTradeStorage* storage, TTradeItemClass* itemClass, float amount)
{
    // The first booking fixes the class of a storage that has none, so the next Read reports it as
    // adopted. A class already adopted stays, even when itemClass differs.
    if (!storage->pAdoptedClass)
        storage->pAdoptedClass = itemClass;
    storage->AddAmount(itemClass, amount);
}

void TToolStorageSeam::RaiseAchievement(const char* counter, float amount)
{
    gAchievementSystem.AddCounter(TName(counter), amount);
}

