/*
 * Connects the hourly farm rules to the real farm. The first half answers the rules' questions and
 * orders by calling the trade system, the animal controllers and the ray tests, mostly turning
 * null or unusable input into zero, null or no action. The second half is the manager: a cluster
 * load picks the settings, each update hands world, settings and game hour to the rules, and a
 * clear drops the settings. The static objects build one another from top to bottom, so their
 * order matters.
 */
#include "farm/gamelogic/farmrules/tradelogic.h"

#include <atomic>
#include <cmath>

#include "core/system/random.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/farmrules/daytimenode.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/gamelogic.h"

// ---- the real farm ----

int TTradeFarmWorld::ItemCount(TTradeStorage* storage)
{
    return storage ? storage->aItem.count : 0;
}

TTradeItem* TTradeFarmWorld::ItemAt(TTradeStorage* storage, int index)
{
    // A null storage or an index outside the list gives null, so a caller may probe without asking
    // for the count first.
    return storage && index >= 0 && index < storage->aItem.count ? storage->aItem[index] : nullptr;
}

float TTradeFarmWorld::TakeAmount(TTradeStorage* storage, TName itemClass, float amount)
{
    // The rules name classes by text name; an unknown name takes nothing and reports 0.
    TTradeItemClass* cls = gTradeSystem.FindClass(itemClass);
    return storage && cls ? storage->Take(cls, amount) : 0.0f;
}

float TTradeFarmWorld::AddAmount(TTradeStorage* storage, float amount)
{
    if (!storage)
        return 0.0f;
    // The adopted class wins; without one the first class in the storage's list is used. A storage
    // with neither takes nothing and returns 0.
    TTradeItemClass* cls = storage->pAdoptedClass ? storage->pAdoptedClass
                                                  : storage->aClass.count ? storage->aClass[0] : nullptr;
    return cls ? storage->AddAmount(cls, amount) : 0.0f;
}

void TTradeFarmWorld::MoveItem(TTradeItem* item, TTradeStorage* from, TTradeStorage* to)
{
    // The item leaves the old storage before it enters the new one. Either side may be null and is
    // then skipped.
    if (from)
        from->ItemDelete(item, 1);
    if (to)
        to->Add(item, 0, 0);
}

void TTradeFarmWorld::DeleteItem(TTradeItem* item)
{
    item->Delete(0);
}

void TTradeFarmWorld::CreateAnimal(TName itemClass, TTradeStorage* at)
{
    // The new item takes its place from the storage's node, so a storage without a node creates
    // nothing.
    if (at && at->pNode)
        gTradeSystem.CreateItem(itemClass, at->pNode->GetWorldMatrix(), 0, 1, -1);
}

void TTradeFarmWorld::SendAnimal(TTradeItem* item, const TVector& spot)
{
    if (TAnimalControl* animal = item->pAnimalControl)
    {
        // The target is written before the flag is raised, so a thread that sees kAnimalLeave
        // through an atomic read also sees the new spot. The atomic OR leaves the other attribute
        // bits alone, even if another thread changes them meanwhile.
        animal->NewPos = TVector(spot.x, spot.y, spot.z, 1.0f);
        std::atomic_ref<uint32_t>(animal->Attribute).fetch_or(kAnimalLeave);
    }
}

void TTradeFarmWorld::FreeAnimal(TTradeItem* item)
{
    if (item->pAnimalControl)
        item->pAnimalControl->Reset();
}

void TTradeFarmWorld::ShowItem(TTradeItem* item, int shown)
{
    item->SetShown(shown);
}

int TTradeFarmWorld::GetInt(int max)
{
    // A zero or negative limit gives 0 without a draw; cast to unsigned, a negative one would
    // become a huge range.
    return max > 0 ? int(gRandom.GetInt(uint32_t(max))) : 0;
}

float TTradeFarmWorld::Random()
{
    return gRandom.GetFloat();
}

TVector TTradeFarmWorld::StoragePosition(TTradeStorage* storage)
{
    // Without a storage the answer is the origin, as a point with w = 1.
    return storage ? storage->GetPosition() : TVector(0, 0, 0, 1);
}

float TTradeFarmWorld::StorageMargin(TTradeStorage* storage)
{
    return storage ? storage->margin : 0.0f;
}

int TTradeFarmWorld::RayPhysics(const TVector& from, const TVector& to)
{
    TAnimalHit hit;
    const TVector d(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated test so that a NaN length is refused along with zero, before the
    // division. From (0, 0, 0) to (3, 0, 4) the length is 5 and the direction (0.6, 0, 0.8).
    if (!(length > 0.0f))
        return 0;
    return TAnimalWorld::RayPhysics(from, TVector(d.x / length, d.y / length, d.z / length, 0.0f), length,
                                          nullptr, &hit);
}

int TTradeFarmWorld::RayTerrain(const TVector& from, const TVector& to, TVector* out)
{
    TAnimalHit hit;
    const TVector d(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // On a miss, or with equal end points, *out keeps its old value, so callers must test the
    // result before using it.
    if (!(length > 0.0f) ||
        !TAnimalWorld::RayTerrain(from, TVector(d.x / length, d.y / length, d.z / length, 0.0f), length, &hit))
        return 0;
    *out = hit.point;
    return 1;
}

int TTradeFarmWorld::AllItemCount()
{
    return __TradeItemCount();
}

TTradeItem* TTradeFarmWorld::AllItemAt(int index)
{
    return __TradeItemAt(index);
}

int TTradeFarmWorld::IsItemActive(TTradeItem* item)
{
    return item->IsActive() ? 1 : 0;
}

// ---- the manager ----

namespace
{
TTradeFarmWorld sFarmWorld;

// (Defined before the manager, whose constructor declares the array.) Every field of the settings is a reference to a trade storage: the sixteen single ones around the
// pastures' count-prefixed table.
TClusterClass<TTradeSettings, "TTradeSettings"> sTradeSettingsInfo(nullptr);
struct TTradeSettingsMembers
{
    TTradeSettingsMembers()
    {
        constexpr int kStorage = 163;
        // The offsets follow the 32-bit record: six references fill bytes 0 to 23, the pasture
        // count takes 24 to 27, sixteen pasture references start at 28, and 28 + 16 * 4 = 92
        // starts the last ten. A field added to TTradeSettings must be matched here.
        sTradeSettingsInfo.AddMember(kClusterMemberReference, 0, kStorage, 6, "pCowStorage");
        sTradeSettingsInfo.AddMember(kClusterMemberReference, 28, kStorage, kTradeSettingsPastures, "aPastureStorage");
        sTradeSettingsInfo.AddMember(kClusterMemberReference, 92, kStorage, 10, "pChickenInnerStorage");
    }
} sTradeSettingsMembers;
}  // namespace

// Must stay below sFarmWorld and sTradeSettingsInfo, as the constructor uses both and statics in
// one file are built in order of definition.
static TTradeLogicManager sTradeLogicManager;
TTradeLogicManager* gTradeLogicManager = &sTradeLogicManager;

namespace
{
struct TTradeLogicRegistration
{
    TTradeLogicRegistration()
    {
        gManagerManager->AddManager("TradeLogic", "TradeLogic", &gTradeLogicManager, &sTradeLogicManager);
    }
} sTradeLogicRegistration;
}  // namespace

TTradeLogicManager::TTradeLogicManager() : aSettings(), pSettings(nullptr), world(&sFarmWorld), coop()
{
    rateClass = 1;
    coop.world = world;
    AddArray(aSettings, &sTradeSettingsInfo);
}

void TTradeLogicManager::BeginManager()
{
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

void TTradeLogicManager::OnClusterClear()
{
    // The coop holds its own copy of the pointer, so both must be cleared or it would keep using
    // settings of the old level.
    pSettings = nullptr;
    coop.settings = nullptr;
}

int32_t TTradeLogicManager::GameHour()
{
    const TGameStatus& status = gGameLogicManager->status;
    // The clock counts minutes and the cast drops the part hour: day 2 at 390 minutes gives 48 + 6
    // = 54.
    return status.gametimeday * 24 + int32_t(status.gametime / 60.0f);
}

void TTradeLogicManager::OnSettingsLoaded()
{
    // Further settings objects in the level are ignored; without one, both pointers become null
    // and no storage is marked.
    pSettings = aSettings.count ? aSettings[0] : nullptr;
    coop.settings = pSettings;
    // Copied again because world is a public pointer that may have been changed since the
    // constructor ran.
    coop.world = world;
    if (!pSettings)
        return;
    // SingleStorage returns the address of the field, which is not null in this range; the
    // reference inside it may be. The pasture storages are not marked here.
    for (int i = 0; i < kTradeSettingsSingleStorages; ++i)
        if (TTradeStorage* storage = *pSettings->SingleStorage(i))
            storage->playerowned = 1;
}

void TTradeLogicManager::UpdateManager(float step)
{
    // Runs on every update, also while no settings are loaded, so pSettings may be null here.
    THourlyRules::CheckHour(world, pSettings, &gTradeLogicState, GameHour());
}
