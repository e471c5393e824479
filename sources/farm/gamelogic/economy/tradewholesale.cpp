/*
 * Empties bulk goods out of a storage parked in a station's box. OnOpen keeps the station in
 * pStation and lists the classes of the wholesale storages the box holds; OnSelect passes the
 * chosen class name to Transfer. Transfer turns the class total into trade items one by one until
 * less than a whole unit is left or a step fails, and ForceExitMsg shows the reason for an early
 * end. The station's record members are registered by a static object at start-up.
 */
#include "farm/gamelogic/economy/tradewholesale.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/gamerecords.h"

namespace
{
const TName kStationClassName("TTradeStorageWholesale");
const TName kNoValidStorage("locWholesaleNoValidStorage");
const TName kNotEnoughStorage("locMegaMarketNotEnoughtStorageText");
const TName kWarningCaption("locMegaMarketWarningCaption");
// The fatal error's place as the game reports it.
const char* const kAbortFile = "sources/farm/gamelogic/trade/tradestorage.wholesale";
constexpr int kAbortLine = 283;

TTradeStorageWholesale sStationPrototype;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Its constructor runs during static initialization. It must stay below sStationPrototype, because
// the objects of one source file are built in order and the registration is handed that prototype.
struct TTradeStorageWholesaleMembers
{
    TTradeStorageWholesaleMembers()
    {
        TClassInfo* c =
            __DefineGameRecordClass<kClassTradeStorageWholesale, TTradeStorageWholesale>(&sStationPrototype);
        c->AddMember(kClusterMemberReference, offsetof(TTradeStorageWholesale, pNode), kClassNode, 1,
                     "TNodeObject::pNode");
        // The 4 skips the array's leading word so that the member starts at the references: 12 + 4
        // + 16 * 4 = 80, which is where box begins in the stored layout.
        c->AddMember(kClusterMemberReference, offsetof(TTradeStorageWholesale, aStorage) + 4, kClassTradeStorage,
                     kWholesaleStationStorages, "aStorage");
    }
} sTradeStorageWholesaleMembers;
#pragma GCC diagnostic pop
}  // namespace

TName TWholesaleSystem::sHandlerName("trade.wholesale.unload");
TWholesaleSystem gWholesaleSystem;

TTradeStorageWholesale::TTradeStorageWholesale() : box{}, reserved112{}
{
    // Written with the level's records: the menu and the points find stations by it.
    className = TName("TTradeStorageWholesale");
}

TTradeStorageWholesale::~TTradeStorageWholesale() {}

TClassInfo* TTradeStorageWholesale::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeStorageWholesale);
}

bool TTradeStorageWholesale::Holds(TTradeStorage* storage) const
{
    return storage && pNode && box.Contains(__ToNodeFrame(pNode, storage->GetPosition()));
}

bool TTradeStorageWholesale::Accepts(TTradeItemClass* itemClass) const
{
    for (int i = 0; i < aStorage.count; ++i)
    {
        TTradeStorage* s = aStorage[i];
        // A null slot ends the inner loop at once, so gaps in aStorage are passed over.
        for (int j = 0; s && j < s->aClass.count; ++j)
            if (itemClass && s->aClass[j] && itemClass->IsA(s->aClass[j]))
                return true;
    }
    return false;
}

TTradeStorage* __ParkedWholesale(TTradeStorageWholesale* station)
{
    // Storage order decides: with two storages parked, the one with the lower index is returned.
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        if (s->StorageType == kStorageWholesale && station->Holds(s))
            return s;
    }
    return nullptr;
}

void __FormatWhole(float value, char* out, int size)
{
    char digits[32];
    // Halves round up, so 2.5 gives 3 and -2.5 gives -2.
    const double whole = std::floor(double(value) + 0.5);
    // The bound keeps the text to 15 digits and a sign, which fits the buffer. NaN and infinity
    // fail the comparison and print as 0.
    snprintf(digits, sizeof(digits), "%.0f", std::fabs(whole) < 1e15 ? whole : 0.0);
    const char* p = digits;
    int n = 0;
    if (*p == '-' && n < size - 1)
        out[n++] = *p++;
    const int len = int(strlen(p));
    for (int i = 0; i < len && n < size - 1; ++i)
    {
        // A comma goes in wherever a multiple of three digits remains: for 12345 that is at i = 2,
        // giving 12,345. It is left out when the digit after it would no longer fit.
        if (i > 0 && (len - i) % 3 == 0 && n < size - 2)
            out[n++] = ',';
        out[n++] = p[i];
    }
    out[n] = 0;
}

// ---------------------------------------------------------------------------
// The menu

int TWholesaleSystem::OnOpen(TNodeObject* object, int action)
{
    if (!object || object->GetClassName() != kStationClassName || action != kTradeMenuAction)
        return 1;
    // The class name test above is what makes this cast valid.
    TTradeStorageWholesale* station = static_cast<TTradeStorageWholesale*>(object);
    pStation = station;
    menu.Clear(sHandlerName);
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        if (s->StorageType != kStorageWholesale || !station->Holds(s))
            continue;
        auto& map = s->StorageWholeSale.mClassAmount;
        for (int k = 0; k < map.GetCount(); ++k)
        {
            TTradeItemClass* itemClass = map[k].key;
            char text[kTradeMenuText];
            EntryText(s, k, text, sizeof(text));
            // A class that no storage of the station accepts is still listed, but disabled, and
            // OnSelect ignores it.
            if (TTradeMenuEntry* e = menu.Add(nullptr, itemClass->Name, 0, text))
                e->enabled = station->Accepts(itemClass) ? 1 : 0;
        }
    }
    gTradeCircularMenu.Open(station, this);
    return 0;
}

int TWholesaleSystem::OnSelect(TTradeMenuEntry* entry)
{
    if (!entry || !entry->enabled || !pStation)
        return 0;
    Transfer(pStation, entry->name);
    return 1;
}

TName TWholesaleSystem::EntryIcon(TTradeStorage* storage, int index)
{
    auto& map = storage->StorageWholeSale.mClassAmount;
    if (index < 0 || index >= map.GetCount())
        return TName();
    const char* name = map[index].key->Name.GetString();
    char text[160];
    snprintf(text, sizeof(text), "ui.tradeitem.circle.%s.FD13", name ? name : "");
    return TName(text);
}

void TWholesaleSystem::EntryText(TTradeStorage* storage, int index, char* out, int size)
{
    auto& map = storage->StorageWholeSale.mClassAmount;
    out[0] = 0;
    if (index < 0 || index >= map.GetCount())
        return;
    const TWholesaleItemDesc& d = map[index].value;
    // The text counts full items, not the raw amount: 2500 of a class with a maxamount of 1000
    // gives 2.5, shown as 3. A maxamount of zero shows 0 instead of dividing by it.
    __FormatWhole(d.maxamount > 0.0f ? d.amount / d.maxamount : 0.0f, out, size);
}

void TWholesaleSystem::ForceExitMsg(int code)
{
    switch (code)
    {
    case kWholesaleNoSource:
        __TradeWarning(kNoValidStorage, kWarningCaption);
        return;
    case kWholesaleTargetFull:
        __TradeWarning(kNotEnoughStorage, kWarningCaption);
        return;
    }
    __Abort("TWholesaleSystem::ForceExitMsg", kAbortFile, kAbortLine, "Unknown transfer terminate condition");
}

// ---------------------------------------------------------------------------
// Unloading

void TWholesaleSystem::Transfer(TTradeStorageWholesale* station, TName className)
{
    TTradeItemClass* itemClass = gTradeSystem.FindClass(className);
    TTradeStorage* source = __ParkedWholesale(station);
    if (!source)
    {
        ForceExitMsg(kWholesaleNoSource);
        return;
    }
    TTradeStorage* target = nullptr;
    // The first storage that accepts the class serves the whole unloading; the loop below does not
    // switch to another one.
    for (int i = 0; i < station->aStorage.count && !target; ++i)
        if (station->aStorage[i] && station->aStorage[i]->isClassAcceptable(itemClass, 0))
            target = station->aStorage[i];
    if (!target || !itemClass)
        return;
    auto& map = source->StorageWholeSale.mClassAmount;
    for (;;)
    {
        // Looked up anew on each pass, since Take and Add work on the same totals.
        TWholesaleItemDesc* d = map.FindValue(itemClass);
        // The cast drops fractions, so a rest of 0.6 counts as used up.
        if (!d || int(d->amount) <= 0)
            break;
        const int f = int(d->amount);
        TTradeItem* item = gTradeSystem.CreateItem(itemClass->Name, TMatrix::cIdentity, 1, 1, -1);
        if (!item)
        {
            ForceExitMsg(kWholesaleTargetFull);
            break;
        }
        // A new item's own amount caps the portion. With items of 1000, a total of 2500 leaves as
        // 1000, 1000 and 500.
        const int portion = int(std::fmin(float(f), item->amount));
        if (portion <= 0)
        {
            item->Delete(1);
            ForceExitMsg(kWholesaleTargetFull);
            break;
        }
        // The portion leaves the total before the item is offered to the target, so a refused item
        // can be added back without counting twice.
        source->Take(itemClass, float(portion));
        item->SetAmount(float(portion));
        source->usedstoragespace -= item->unitsize;
        if (source->usedstoragespace == 0.0f)
            source->UpdateFill(0.0f);
        if (target->AddChecked(item, 0) == 1)
        {
            // Back into the total, which deletes the item.
            source->Add(item, 0, 0);
            ForceExitMsg(kWholesaleTargetFull);
            break;
        }
    }
    // Any fraction left below one unit goes with the entry. After an early end with whole units
    // left, the entry stays and can be chosen again.
    if (TWholesaleItemDesc* d = map.FindValue(itemClass); d && int(d->amount) == 0)
        map.Remove(itemClass);
    if (map.GetCount() == 0)
    {
        // An emptied storage stops being wholesale, so neither the menu nor __ParkedWholesale
        // finds it any more.
        source->StorageType = kStorageFlexible;
        if (source->pMeshWholesale && source->pMeshWholesale->GetNode())
            source->pMeshWholesale->GetNode()->SetVisible(0, 0);
    }
}
