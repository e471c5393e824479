/*
 * Holds the buyable-machine records: raw bytes become a record, the level's list is searched by
 * name or model, and a purchase message is turned into a priced record. A purchase passes through
 * Take, then FindShopItem, and ends as a copy of the level's record that carries only the
 * message's selection flags. The searches read the list of gGameLogicManager and find nothing
 * while there is no manager. Loops over options are bounded by GetUsedOptions.
 */
#include "farm/gamelogic/machinery/shopitem.h"

#include <cstring>

#include "core/system/log.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"

TMachineShopItem::TMachineShopItem()
    : name(), model(), category(), brand(), filter(), flags(0), unnamed24(10), unnamed28(0), unnamed32(0),
      unnamed36(0), price(0.0f), roadSpeed(20.0f), fieldSpeed(15.0f), reverseSpeed(15.0f), hydraulicsStrength(0.0f),
      power(100.0f), unnamed64(100.0f), unnamed68(1.5f), paintVariant(0), optionCount(0), options(),
      unnamed368(0), unnamed372(1), unnamed376(0.0f), unnamed380(0.0f), unnamed384(0.0f), unnamed388(0)
{
}

bool TMachineShopItem::IsVehicle() const
{
    static const TName kExtension("locaExtension");
    return category != kExtension;
}

TName TMachineShopItem::GetLocaName() const
{
    TName key;
    key.Set(__FormatTemp("loca%s", name.GetString()), 1);
    return key;
}

int TMachineShopItem::Take(const void* data, int size, const char* method)
{
    if (!data || size != kShopItemSize)
    {
        LogError(method, "invalid machine shop item size %d (should be %d)", size, int(kShopItemSize));
        return 1;
    }
    int32_t count;
    // Copied out with memcpy because the bytes may not be aligned for an int32_t, and checked
    // before the record is overwritten, so a refusal leaves the fields as they were.
    memcpy(&count, static_cast<const uint8_t*>(data) + offsetof(TMachineShopItem, optionCount), sizeof(count));
    if (count < 0 || count > kShopItemOptions)
    {
        LogError(method, "invalid machine shop item option count %d", count);
        return 1;
    }
    memcpy(static_cast<void*>(this), data, kShopItemSize);
    return 0;
}

int TMachineShopItem::GetUsedOptions() const
{
    // Records found in the level's list are used in place without passing through Take, so the
    // count is clamped again here: -3 gives 0 and 12 gives 8.
    return optionCount < 0 ? 0 : optionCount > kShopItemOptions ? int(kShopItemOptions) : optionCount;
}

void TMachineShopItem::SelectOption(int n)
{
    // Counts colour options only, so n is not an index into options: with kinds colour, upgrade,
    // colour, n = 1 selects options[2]. An n that matches no colour leaves them all unselected.
    int variant = 0;
    for (int i = 0; i < GetUsedOptions(); ++i)
        if (options[i].kind == kShopOptionColor)
            options[i].selected = variant++ == n ? 1 : 0;
}

void __UnpackColors(const uint32_t packed[4], TColor out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i].SetPacked(packed[i]);
}

namespace
{
TMachineShopItem* FindLevelItem(TName TMachineShopItem::*field, TName value)
{
    if (!gGameLogicManager)
        return nullptr;
    for (int i = 0; i < gGameLogicManager->aMachineShopItem.count; ++i)
    {
        // The result points at the level's own entry, not a copy; writing through it changes the
        // level's data.
        auto* item = reinterpret_cast<TMachineShopItem*>(gGameLogicManager->aMachineShopItem[i]);
        if (item->*field == value)
            return item;
    }
    return nullptr;
}
}  // namespace

TMachineShopItem* FindShopItem(TName name) { return FindLevelItem(&TMachineShopItem::name, name); }
TMachineShopItem* FindShopItemByModel(TName model) { return FindLevelItem(&TMachineShopItem::model, model); }

int __CheckPurchase(const void* data, int size, TMachineShopItem* out, float* price, const char* method)
{
    TMachineShopItem received;
    if (received.Take(data, size, method))
        return 1;
    const TMachineShopItem* level = FindShopItem(received.name);
    if (!level || level->price <= 0.0f)
    {
        LogError(method, "'%s': no machine of that name is for sale", received.name.GetString());
        return 1;
    }
    *out = *level;
    // From here out already holds the level's record, so after a refusal its contents are not a
    // valid purchase; price is written only once the checks have passed.
    int colours = 0, chosen = 0;
    for (int i = 0; i < out->GetUsedOptions(); ++i)
    {
        TMachineShopOption& option = out->options[i];
        // Only the selection is taken from the message; names, kinds and prices are the level's.
        option.selected = i < received.GetUsedOptions() && received.options[i].selected ? 1 : 0;
        if (option.kind == kShopOptionColor)
        {
            ++colours;
            chosen += option.selected;
        }
        else if (option.selected && (option.kind != kShopOptionUpgrade || option.price == -1.0f))
        {
            LogError(method, "'%s': option %d is not offered", received.name.GetString(), i);
            return 1;
        }
    }
    // A message with more options than the level's item is refused, since the loop never looked at
    // the surplus. With three colours chosen must be 1; with none it stays 0.
    if (received.GetUsedOptions() > out->GetUsedOptions() || chosen != (colours > 0 ? 1 : 0))
    {
        LogError(method, "'%s': invalid selection", received.name.GetString());
        return 1;
    }
    *price = out->price;
    // A base price of 1000 with a selected colour at 50 and a selected upgrade at 200 gives 1250.
    for (int i = 0; i < out->GetUsedOptions(); ++i)
        if (out->options[i].selected)
            *price += out->options[i].price;
    return 0;
}

TClassInfo* __ShopItemClass()
{
    static TMachineShopItem* prototype = nullptr;
    return __DefineGameRecordClass<kShopItemClassId>(prototype);
}

TClassInfo* TCreateMachinery::GetClassInfo()
{
    return __DefineGameRecordClass<kCreateMachineryClassId>(GetPrototype());
}

namespace
{
// The preset's node is a reference of the level data: stored as a handle, found again on load.
struct TCreateMachineryMembers
{
    TCreateMachineryMembers()
    {
        // Runs during static initialisation, through the constructor of sCreateMachineryMembers;
        // going through GetClassInfo obtains the class before the member is added to it.
        TCreateMachinery::GetClassInfo()->AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TCreateMachinery, pNode),
                                                    kClassNode, 1, "TNodeObject::pNode");
    }
} sCreateMachineryMembers;
}  // namespace
