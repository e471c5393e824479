/*
 * Keeps the live trade items of the economy, puts each into the storage it lies in and pays the
 * farm when that storage belongs to the shop. CreateItem takes a free prop from aDynamicNode,
 * turns it into an item and registers it by id. Drop then leads to FindStorage, either at once or
 * through aPendingItem, where UpdatePending holds the item until it has come to rest.
 * OnClusterLoad has to build the SID sets, the sorted storages and the free nodes before any of
 * this works, and ReleaseLevel empties them because they point into the level's records.
 */
#include "farm/gamelogic/economy/trade.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"

TName TTradeSystem::sSaveMarker("TTradeSystem");
TTradeLogicState gTradeLogicState = {0, 0, 0};
TTradeSystem gTradeSystem;

namespace
{
const TName kReasonTrade("locaMsgTrade");
const TName kSellCounter("trade.sellitem");
const TName kAnimalCounter("animals.own");
const TName kPigCounter("animals.ownpig");
const TName kPigNode("Animal_Pig");
constexpr float kRestSpeed = 0.15f;
constexpr float kRestTime = 1.0f;

// Null while there is no game logic manager; LinkShown and UnlinkShown then leave the item as it
// is.
TActiveList<TTradeItem>* ShownList()
{
    return gGameLogicManager ? &gGameLogicManager->active.tradeItems : nullptr;
}

// The three size values a storage is sorted by: its box's extents.
float SizeKey(const TTradeStorage* s)
{
    // A box of 2 by 3 by 4 gets the key 9. The sum orders nested boxes correctly, but says nothing
    // about two boxes that merely overlap.
    return (s->box.max.x - s->box.min.x) + (s->box.max.y - s->box.min.y) + (s->box.max.z - s->box.min.z);
}

// The value under a key of a set sorted by key (integer bisection over its entries), or null.
template <class TSet, class K>
TTradeItem* Bisect(const TSet& set, K key)
{
    const auto* begin = set.begin();
    const auto* end = set.end();
    // lower_bound gives the first entry whose key is not below the wanted one, so a missing key
    // ends on a neighbour or on the end; both cases are sorted out by the test that follows.
    const auto* at = std::lower_bound(begin, end, key, [](const auto& entry, K k) { return entry.key < k; });
    return at != end && at->key == key ? at->value : nullptr;
}
}  // namespace

TLink<TTradeAnimalMethods> gTradeAnimals("TTradeAnimalMethods");
TLink<TTradeTutorialMethods> gTradeTutorial("TTradeTutorialMethods");
TLink<TTradeMachineMethods> gTradeMachines("TTradeMachineMethods");
TLink<TTradeForageMethods> gTradeForage("TTradeForageMethods");

// There is no manager check here: callers loop up to __TradeItemCount, which is 0 without a
// manager, so the index is never used then.
TTradeItem* __TradeItemAt(int index)
{
    return reinterpret_cast<TTradeItem*>(gGameLogicManager->aTradeItem[index]);
}

int __TradeItemCount()
{
    return gGameLogicManager ? gGameLogicManager->aTradeItem.count : 0;
}

TTradeItemClass* __TradeClassAt(int index)
{
    return reinterpret_cast<TTradeItemClass*>(gGameLogicManager->aTradeItemClass[index]);
}

int __TradeClassCount()
{
    return gGameLogicManager ? gGameLogicManager->aTradeItemClass.count : 0;
}

// ---------------------------------------------------------------------------
// Construction

TTradeSystem::TTradeSystem()
    : aPendingItem(), aPoolState(), aPlayer(), aDynamicNode(), nextitemid(kTradeFirstItemId), aItem(), aMovingItem(),
      aStorageBySID(), aItemBySID(), aSortedStorage(), autoStore(1), cleaning(0)
{
}

TTradeSystem::~TTradeSystem() {}

TName TTradeSystem::GetSyncClass()
{
    static const TName kClass("TTradeSystem");
    return kClass;
}

// ---------------------------------------------------------------------------
// Item registry

void TTradeSystem::RegisterItem(TTradeItem* item, int id)
{
    if (!item)
        return;
    // An id of -1 asks for the next number of the counter. Ids given by the caller do not move the
    // counter.
    if (id == -1)
        id = nextitemid++;
    if (id < 0)
    {
        LogError("TTradeSystem::RegisterItem", "'%s': id %d refused", item->GetClassName().GetString(), id);
        return;
    }
    // The limit applies to new ids only; an id the set already holds passes even when the set is
    // full.
    if (aItem.Find(id) < 0 && aItem.GetCount() >= kTradeItems)
    {
        LogError("TTradeSystem::RegisterItem", "'%s': no room for item %d (%d items)", item->GetClassName().GetString(),
                 id, aItem.GetCount());
        return;
    }
    item->id = id;
    aItem.Insert({id, item});
}

void TTradeSystem::UnregisterItem(TTradeItem* item)
{
    if (!item || item->id == -1)
        return;
    // The entry goes only if it still leads to this item. Another item may have been registered
    // under the same id since, and it must stay findable.
    TTradeItem** held = aItem.FindValue(item->id);
    if (held && *held == item)
        aItem.Remove(item->id);
    item->id = -1;
}

TTradeItem* TTradeSystem::FindItem(int id)
{
    return Bisect(aItem, id);
}

TTradeItem* TTradeSystem::FindItemBySID(uint64_t sid)
{
    // The kind is part of the sid, so the sid of a storage is turned away before the search.
    return SidKind(sid) == kSidKindItem ? Bisect(aItemBySID, sid) : nullptr;
}

TTradeStorage* TTradeSystem::FindStorageBySID(uint64_t sid)
{
    if (SidKind(sid) != kSidKindStorage)
        return nullptr;
    TTradeStorage** storage = aStorageBySID.FindValue(sid);
    return storage ? *storage : nullptr;
}

TTradeItemClass* TTradeSystem::FindClass(TName className)
{
    for (int i = 0; i < __TradeClassCount(); ++i)
        if (__TradeClassAt(i)->Name == className)
            return __TradeClassAt(i);
    return nullptr;
}

// A template is a level record without a proxy, in contrast to the copies that props show.
// CreateItem needs it only for its pool name; the first match wins.
TTradeItem* TTradeSystem::FindTemplate(TName className)
{
    for (int i = 0; i < __TradeItemCount(); ++i)
    {
        TTradeItem* item = __TradeItemAt(i);
        if (!item->pProxy && item->pClass && item->pClass->Name == className)
            return item;
    }
    return nullptr;
}

// With an id of 0 or more the item is registered under that id and nothing is sent or stored by
// this call. With -1 a single game or the server draws a new id, the server also announces the
// item, and a client leaves it unregistered. Null means that no item was made.
TTradeItem* TTradeSystem::CreateItem(TName className, const TMatrix& matrix, int noautostore, int ownedbyplayer, int id)
{
    const char* name = className.GetString();
    if (aDynamicNode.count == 0)
    {
        LogError("TTradeSystem::CreateItem", "'%s': no free trade item node", name ? name : "");
        return nullptr;
    }
    if (aItem.GetCount() >= kTradeItems)
    {
        LogError("TTradeSystem::CreateItem", "'%s': %d trade items live, no room for another", name ? name : "",
                 aItem.GetCount());
        return nullptr;
    }
    if (!__IsFiniteMatrix(matrix))
    {
        LogError("TTradeSystem::CreateItem", "'%s': a matrix that is not a number is refused", name ? name : "");
        return nullptr;
    }
    TTradeItem* model = FindTemplate(className);
    if (!model || !gPropManager)
        return nullptr;
    TPropDataPool* pool = gPropManager->FindPropDataPool(model->poolname);
    if (!pool)
    {
        LogError("TTradeSystem::CreateItem", "'%s': undefined trade item", model->poolname.GetString());
        return nullptr;
    }
    // A pool without copies has not been loaded.
    if (pool->freeCount <= 0 && !pool->lProp.pFirst)
        return nullptr;
    TPropManager::Lock(1);
    TProp* prop = aDynamicNode[0];
    // The last free node fills the gap, so the order of the list is not kept: from A, B, C the
    // call takes A and leaves C, B.
    aDynamicNode[0] = aDynamicNode[aDynamicNode.count - 1];
    --aDynamicNode.count;
    prop->Deactivate(0);
    TPropManager::Lock(0);
    prop->SetPropDataPool(pool);
    prop->GetNode()->SetVisible(1, 0);
    // autoStore is a member that others can read, so the caller's wish holds only while the prop
    // activates and the former value returns right after.
    const int32_t saved = autoStore;
    autoStore = noautostore ? 0 : 1;
    prop->Activate(1);
    autoStore = saved;
    // The item is reached through the proxy the prop has after activation. A missing proxy, or one
    // of another type, gives a null item and leads to the way back below.
    TTradeItemProxy* proxy = dynamic_cast<TTradeItemProxy*>(prop->pProxy);
    TTradeItem* item = proxy ? proxy->pTradeItem : nullptr;
    if (!item)
    {
        // The pool has no copy to give: the node goes back to the free ones.
        prop->GetNode()->SetVisible(0, 0);
        TPropManager::Lock(1);
        bool listed = false;
        // The node may already be back on the list by now. A second entry would hand the same prop
        // to two items.
        for (int i = 0; i < aDynamicNode.count && !listed; ++i)
            listed = aDynamicNode[i] == prop;
        if (!listed)
            aDynamicNode.Add(prop);
        TPropManager::Lock(0);
        return nullptr;
    }
    item->Place(matrix);
    item->ResetQuality();
    if (id >= 0)
    {
        RegisterItem(item, id);
        item->ownedbyplayer = ownedbyplayer;
        return item;
    }
    if (!TTradeSession::IsActive())
        RegisterItem(item, -1);
    else if (TTradeSession::IsServer())
    {
        RegisterItem(item, -1);
        SendItemMessage(kItemOpCreate, item, className, ownedbyplayer, matrix);
    }
    // The owner has to be set before Drop, because FindStorage compares it with the storage's
    // owner to tell storing from selling.
    item->ownedbyplayer = ownedbyplayer;
    if (!TTradeSession::IsClient() && !noautostore)
        Drop(_LocalSlot(), item, 1);
    return item;
}

// ---------------------------------------------------------------------------
// Storages

void TTradeSystem::SortStorages()
{
    // A filled list counts as sorted, so new storages or changed boxes are noticed only after
    // ClearSortedStorages.
    if (aSortedStorage.count > 0)
        return;
    for (int i = 0; i < __StorageCount(); ++i)
        aSortedStorage.Add(__StorageAt(i));
    // A storage whose three sizes are all smaller than another's has the smaller sum: smaller ones
    // come first, so an item in nested boxes goes into the innermost.
    std::stable_sort(aSortedStorage.begin(), aSortedStorage.end(),
                     [](const TTradeStorage* a, const TTradeStorage* b) { return SizeKey(a) < SizeKey(b); });
}

void TTradeSystem::ClearSortedStorages()
{
    aSortedStorage.count = 0;
}

// Tries the storages from the smallest to the largest and stops at the first that accepts the
// item. With nosale set the owners are not compared: the item is stored without payment and takes
// over the storage's owner.
void TTradeSystem::FindStorage(TTradeItem* item, int nosale)
{
    if (!item || !item->pNode || (item->itemflags & kItemNoAutoStore))
        return;
    SortStorages();
    // Only the origin of the node is tested against the boxes, so an item may stick out of the
    // storage it is put into.
    const TVector position = item->pNode->GetWorldMatrix().GetTranslation();
    for (int i = 0; i < aSortedStorage.count; ++i)
    {
        TTradeStorage* s = aSortedStorage[i];
        if (!s->IsActive() || (s->flags & kStorageNoSearch) || !s->ContainsWorld(position))
            continue;
        if (!nosale && (item->ownedbyplayer != 0) != (s->playerowned != 0))
        {
            // A shop item stays out of the farm's storages; a farm item is sold to the shop, as
            // many a day as the shop buys.
            if (!item->ownedbyplayer || s->dailysold >= s->dailysellnumber)
                continue;
            // Price, amount and class are read before AddChecked, which may lower the amount or
            // take the item in.
            const float price = item->GetPrice(s);
            const float offered = item->amount;
            const TName className = item->GetClassName();
            // AddChecked answers 0 when it accepts. After a refusal the search goes on with the
            // next larger storage, and nothing is paid or counted.
            if (s->AddChecked(item, 0) != 0)
                continue;
            // A shop that keeps amounts may take only part of the item: that part is paid, and
            // the rest stays the farm's.
            const float left = item->pStorage == s ? 0.0f : item->amount;
            // A price of 100 for an amount of 50 of which 20 are left pays 100 * 30 / 50 = 60. An
            // item without an amount pays the full price, which also avoids a division by zero.
            const float paid = offered > 0.0f ? price * (offered - left) / offered : price;
            // The daily limit counts sales, not amounts: a partial sale uses up one just as a
            // whole item does.
            s->dailysold += 1;
            if (gGameLogicManager)
                gGameLogicManager->status.AddMoney(paid, kReasonTrade, className, 1);
            gAchievementSystem.AddCounter(kSellCounter, 1.0f);
            if (left <= 0.0f)
                item->ownedbyplayer = s->playerowned;
            return;
        }
        if (s->AddChecked(item, 0) == 0)
        {
            item->ownedbyplayer = s->playerowned;
            return;
        }
    }
}

// The owners are compared here, so a farm item lying in a shop storage is sold by this pass.
void TTradeSystem::StoreFreeItems()
{
    for (int i = 0; i < __TradeItemCount(); ++i)
    {
        TTradeItem* item = __TradeItemAt(i);
        // Items of pool copies that are not shown are no items of the world.
        if (!item->pStorage && item->IsActive())
            FindStorage(item, 0);
    }
}

void TTradeSystem::NestStorages()
{
    for (TTradeStorage* s = __FirstActiveStorage(); s; s = s->pActiveNext)
        s->LinkToParent();
}

void TTradeSystem::PrepareStorages()
{
    // NewDay has run for the whole active list before the first item is placed, so no item meets a
    // storage that is still in the previous day.
    for (TTradeStorage* s = __FirstActiveStorage(); s; s = s->pActiveNext)
        s->NewDay();
    StoreFreeItems();
}

// ---------------------------------------------------------------------------
// Game flow

void TTradeSystem::OnClusterLoad()
{
    RegisterInteractionMenus();
    for (int i = 0; i < __PipeCount(); ++i)
        __PipeAt(i)->Validate();
    aStorageBySID.Clear();
    for (int i = 0; i < __StorageCount(); ++i)
        aStorageBySID.Insert({__StorageAt(i)->SID, __StorageAt(i)});
    aItemBySID.Clear();
    for (int i = 0; i < __TradeItemCount(); ++i)
        aItemBySID.Insert({__TradeItemAt(i)->sid, __TradeItemAt(i)});
    // The old list has to go first, since SortStorages returns at once when it finds entries.
    ClearSortedStorages();
    SortStorages();
    aDynamicNode.count = 0;
    int surplus = 0;
    if (gPropManager)
        for (int i = 0; i < gPropManager->props.GetCount(); ++i)
        {
            TProp* prop = gPropManager->props[i];
            // A free node is one with the dynamic trade name and no pool yet; a prop that already
            // has a pool is in use.
            if (prop->pPropDataPool || prop->GetName() != kNodeDynamicTrade)
                continue;
            if (aDynamicNode.count < kTradeDynamicNodes)
                aDynamicNode.Add(prop);
            else
                ++surplus;
        }
    if (surplus)
        LogWarning("TTradeSystem::OnClusterLoad", "%d trade item nodes beyond %d are not used", surplus,
                   int(kTradeDynamicNodes));
    // The storages know their owner before items are stored in them (a farm item is never sold to
    // a farm storage that has not read its owner yet).
    for (int i = 0; i < __StorageCount(); ++i)
        if (__StorageAt(i)->IsActive())
            __StorageAt(i)->Activate();
    for (int i = 0; i < __TradeItemCount(); ++i)
        if (__TradeItemAt(i)->IsActive())
            FindStorage(__TradeItemAt(i), 0);
    aPendingItem.count = 0;
}

void TTradeSystem::ReleaseLevel()
{
    // Everything that points into the level's records goes with it.
    ClearSortedStorages();
    aDynamicNode.count = 0;
    aStorageBySID.Clear();
    aItemBySID.Clear();
    aItem.Clear();
    aMovingItem.count = 0;
    aPendingItem.count = 0;
    for (TTradePlayerSlot& slot : aPlayer)
        slot = TTradePlayerSlot();
}

void TTradeSystem::CreateStart()
{
    LogMessage("TTradeSystem::CreateStart", "begin");
    nextitemid = kTradeFirstItemId;
    aItem.Clear();
    // The storages get their start stock before the loose items are made. Those items belong to
    // the player and look for a storage as soon as they are created.
    for (int i = 0; i < __StorageCount(); ++i)
        __StorageAt(i)->FillStart();
    if (gGameLogicManager)
        for (int i = 0; i < gGameLogicManager->aTradeItemCreate.count; ++i)
        {
            TTradeItemCreate* point = reinterpret_cast<TTradeItemCreate*>(gGameLogicManager->aTradeItemCreate[i]);
            if (point->pClass && point->pNode)
                CreateItem(point->pClass->Name, point->pNode->GetWorldMatrix(), 0, 1, -1);
        }
    LogMessage("TTradeSystem::CreateStart", "end");
}

// Takes the economy back to an empty state, with cleaning set for as long as items, storages and
// pipes are being emptied. The id counter restarts too, so ids from before must not be kept.
void TTradeSystem::CreateClean()
{
    LogMessage("TTradeSystem::CreateClean", "begin");
    cleaning = 1;
    for (int i = 0; i < __TradeItemCount(); ++i)
        if (__TradeItemAt(i)->IsActive())
            __TradeItemAt(i)->Delete(1);
    // The pointers are cleared directly instead of through Release, which would drop the item and
    // put it on the pending list although it has just been deleted.
    for (TTradePlayerSlot& slot : aPlayer)
        slot.carried = nullptr;
    nextitemid = kTradeFirstItemId;
    aItem.Clear();
    aPendingItem.count = 0;
    for (int i = 0; i < __StorageCount(); ++i)
        __StorageAt(i)->Clear();
    for (int i = 0; i < __PipeCount(); ++i)
        __PipeAt(i)->Reset();
    gTradeLogicState.previoushour = 0;
    cleaning = 0;
    LogMessage("TTradeSystem::CreateClean", "end");
}

// The pending list comes last, so an item dropped while the players are updated is already looked
// at in the same frame.
void TTradeSystem::Update(float dt)
{
    __ScanPipeTransfers();
    gTradePipeMenu.RefreshOpen();
    for (TTradeStorage* s = __FirstActiveStorage(); s; s = s->pActiveNext)
        s->Update(dt);
    for (TTradeStoragePipe* p = __FirstActivePipe(); p; p = p->pNext)
        p->Update(dt);
    UpdatePlayers(dt);
    UpdatePending(dt);
}

void TTradeSystem::UpdateAnimalCounters()
{
    int animals = 0, pigs = 0;
    for (int i = 0; i < __TradeItemCount(); ++i)
    {
        TTradeItem* item = __TradeItemAt(i);
        // Templates have no proxy and are left out. A pig counts in both totals: two other animals
        // and one pig give 3 animals and 1 pig.
        if (!item->ownedbyplayer || !item->pAnimalControl || !item->pProxy)
            continue;
        ++animals;
        pigs += item->GetName() == kPigNode;
    }
    // The counters are set to the totals just counted, not raised by them, so repeated calls do
    // not add up.
    gAchievementSystem.SetCounter(kAnimalCounter, float(animals), 0);
    gAchievementSystem.SetCounter(kPigCounter, float(pigs), 0);
}

// ---------------------------------------------------------------------------
// Shown items

void TTradeSystem::LinkShown(TTradeItem* item)
{
    TActiveList<TTradeItem>* list = ShownList();
    // An item that is alone in the list has no neighbours, so its null links look like those of an
    // unlinked item. Only the comparison with the head tells the two apart.
    if (!list || item->pPrev || item->pNext || list->head == item)
        return;
    item->pPrev = static_cast<TTradeItem*>(list->tail);
    item->pNext = nullptr;
    if (item->pPrev)
        item->pPrev->pNext = item;
    else
        list->head = item;
    list->tail = item;
}

// Does nothing for an item that is not linked, so a second call is harmless. Both links end up
// null, which LinkShown needs to accept the item again.
void TTradeSystem::UnlinkShown(TTradeItem* item)
{
    TActiveList<TTradeItem>* list = ShownList();
    if (!list || !(item->pPrev || item->pNext || list->head == item))
        return;
    if (item->pPrev)
        item->pPrev->pNext = item->pNext;
    else
        list->head = item->pNext;
    if (item->pNext)
        item->pNext->pPrev = item->pPrev;
    else
        list->tail = item->pPrev;
    item->pPrev = item->pNext = nullptr;
}

// Clears the pointers to the item in the pending list, the player slots and the moving list. The
// shown list and the id registry are separate and are left to UnlinkShown and UnregisterItem.
void TTradeSystem::Forget(TTradeItem* item)
{
    // The last entry moves into the gap and the index stays, so the moved entry is tested as well:
    // forgetting X in X, B, X gives X, B and then B.
    for (int i = 0; i < aPendingItem.count;)
        if (aPendingItem[i].item == item)
            aPendingItem[i] = aPendingItem[--aPendingItem.count];
        else
            ++i;
    for (TTradePlayerSlot& slot : aPlayer)
    {
        if (slot.lookedAt == item)
            slot.lookedAt = nullptr;
        if (slot.carried == item)
            slot.carried = nullptr;
    }
    for (int i = 0; i < aMovingItem.count;)
        if (aMovingItem[i] == item)
            aMovingItem[i] = aMovingItem[--aMovingItem.count];
        else
            ++i;
}

// ---------------------------------------------------------------------------
// Player slots and the pending list

void TTradeSystem::Drop(int slot, TTradeItem* item, int immediate)
{
    if (!item)
        return;
    if (item->pBody)
    {
        // The lock covers the group changes and the waking only; it is released before the item
        // looks for a storage.
        TPhysicsLock lock;
        if (!(item->itemflags & kItemKeepGroups))
        {
            item->pBody->SetGroup(1);
            for (int i = 0; i < item->pBody->GetGeometryCount(); ++i)
                if (TDynamicsGeometry* g = item->pBody->GetGeometry(i))
                    g->SetGroup(0);
        }
        // The body is woken so that it falls from where it was let go instead of hanging there
        // asleep.
        item->pBody->WakeUp(1.0f);
    }
    if (immediate)
        FindStorage(item, 0);
    else
        AddPending(kPendingDropped, item);
    item->carryoffset = 0.0f;
    item->carryangle = 0.0f;
}

// Lets go of what the slot carries and gives the player the normal speed back. The item is not
// stored at once but goes through the pending list, so it can fall and settle first.
void TTradeSystem::Release(int slot)
{
    if (slot < 0 || slot >= kTradePlayerSlots)
        return;
    TTradePlayerSlot& s = aPlayer[slot];
    TTradeItem* item = s.carried;
    if (!item)
        return;
    Drop(slot, item, 0);
    if (s.player)
    {
        s.player->speedfactor = 1.0f;
        s.player->AttachItem(nullptr);
    }
    if (TAnimalControl* animal = item->pAnimalControl)
        gTradeAnimals->SetAttribute(animal, gTradeAnimals->GetAttribute(animal) & ~0x80u);
    s.carried = nullptr;
}

void TTradeSystem::AddPending(int32_t state, TTradeItem* item)
{
    if (!item)
        return;
    // A full list stores the item where it is now.
    if (aPendingItem.count >= kTradePendingItems)
    {
        FindStorage(item, 0);
        return;
    }
    aPendingItem.Add({state, item, 0.0f});
}

// Only dropped entries can be stored from here. Dragged ones leave the list when _UpdateDragged
// answers non-zero, and entries in other states stay untouched.
void TTradeSystem::UpdatePending(float dt)
{
    for (int i = 0; i < aPendingItem.count;)
    {
        TPendingItem& entry = aPendingItem[i];
        // The pointer is copied because removal overwrites the place entry refers to, while the
        // item is still needed for FindStorage.
        TTradeItem* item = entry.item;
        bool store = false;
        if (entry.state == kPendingDragged && _UpdateDragged(item))
        {
            aPendingItem[i] = aPendingItem[--aPendingItem.count];
            continue;
        }
        if (entry.state != kPendingDropped)
        {
            ++i;
            continue;
        }
        // An animal is stored once its state is 0, whatever its speed; an item without a body
        // cannot move by physics and is stored at once.
        if (item->pAnimalControl)
            store = gTradeAnimals->GetState(item->pAnimalControl) == 0;
        else if (!item->pBody)
            store = true;
        else
        {
            const TVector a = item->pBody->GetAngularVelocity();
            const TVector l = item->pBody->GetLinearVelocity();
            // Spin counts fully and travel a tenth: a linear speed of 1 without spin gives 0.1,
            // which is below 0.15 and passes as rest, while an angular speed of 0.2 does not.
            const float speed = TVector(a.x + 0.1f * l.x, a.y + 0.1f * l.y, a.z + 0.1f * l.z, 0.0f).Length();
            if (speed < kRestSpeed)
            {
                // The rest must be unbroken, as one faster frame sets the timer back to 0. With
                // steps of 0.25 the timer reads 1.0 after four frames, which is not yet above the
                // limit, so the fifth stores the item.
                entry.timer += dt;
                store = entry.timer > kRestTime;
            }
            else
                entry.timer = 0.0f;
        }
        if (!store)
        {
            ++i;
            continue;
        }
        // The entry leaves the list before the item is stored, so anything the storing sets off,
        // such as Forget, finds the list in order.
        aPendingItem[i] = aPendingItem[--aPendingItem.count];
        FindStorage(item, 0);
    }
}

// ---------------------------------------------------------------------------
// The pool-state table

void TTradeSystem::SetPoolState(TName pool, TDynamicsStateSave* state)
{
    // A full table still takes a new state for a pool it already knows; only further pools are
    // refused.
    if (aPoolState.Find(pool) < 0 && aPoolState.GetCount() >= kTradePoolStates)
    {
        LogError("TTradeSystem::SetPoolState", "'%s': no room for another pool state", pool.GetString());
        return;
    }
    // The table keeps the pointer and not a copy, so the state must live as long as its entry.
    aPoolState.FindOrAdd(pool) = state;
}

TDynamicsStateSave* TTradeSystem::FindPoolState(TName pool)
{
    TDynamicsStateSave** state = aPoolState.FindValue(pool);
    return state ? *state : nullptr;
}

// Negative when the pool has no state.
int TTradeSystem::FindPoolStateIndex(TName pool)
{
    return aPoolState.Find(pool);
}
