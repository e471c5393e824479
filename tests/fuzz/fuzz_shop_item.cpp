// A machine shop item as a save or the buy message carries it: 392 bytes taken by
// TMachineShopItem::Take (a record whose option count lies outside 0..8 is refused), then applied
// to a vehicle and an implement whose machine actions carry the names of the seeds' upgrades;
// and the host's check of the same bytes as a reported purchase against a level holding the seeds'
// item (an accepted purchase has one colour, offered upgrades and the level's prices).
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "fuzz.h"

namespace
{
// The level's item of the seeds' eight-option record (name 0x1234): four colours, four upgrades.
const TMachineShopItem& LevelItem()
{
    static TMachineShopItem item = [] {
        TMachineShopItem level;
        level.name.SetValue(0x1234);
        level.price = 1000.0f;
        level.optionCount = 8;
        for (int i = 0; i < 8; ++i)
        {
            level.options[i].kind = i < 4 ? kShopOptionColor : kShopOptionUpgrade;
            level.options[i].price = i == 7 ? -1.0f : float(i) * 100.0f;
        }
        return level;
    }();
    return item;
}

void CheckPurchase(const uint8_t* data, size_t size)
{
    if (gGameLogicManager->aMachineShopItem.count == 0)
        memcpy(gGameLogicManager->aMachineShopItem.Add(), &LevelItem(), sizeof(TMachineShopItem));
    TMachineShopItem out;
    float price = 0.0f;
    if (__CheckPurchase(data, int(size), &out, &price, "ServerBuyMachine") != 0)
        return;
    const TMachineShopItem& level = LevelItem();
    int colours = 0;
    float expected = level.price;
    for (int i = 0; i < 8; ++i)
    {
        if (out.options[i].price != level.options[i].price || out.options[i].kind != level.options[i].kind)
            abort();
        colours += out.options[i].kind == kShopOptionColor && out.options[i].selected;
        if (out.options[i].selected)
            expected += level.options[i].price;
        if (out.options[i].selected && level.options[i].price == -1.0f)
            abort();
    }
    if (colours != 1 || price != expected)
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    // The upgrades' actions of both machines (no owner: always available).
    static TMachineAction actions[2];
    actions[0].name = TName::FromText("FrontLoader");
    actions[1].name = TName::FromText("Beacon");
    static TGameVehicle vehicle;
    static TGameVehicleExtension implement;
    for (auto* list : {&vehicle.aMachineAction, &implement.aMachineAction})
    {
        list->count = 2;
        (*list)[0] = &actions[0];
        (*list)[1] = &actions[1];
    }
    CheckPurchase(data, size);
    TMachineShopItem item;
    if (item.Take(data, int(size), "ServerBuyMachine") != 0)
        return 0;
    vehicle.SetShopItem(item);
    implement.SetShopItem(item);
    for (const TColor& c : vehicle.VehicleColor)
        if (!(c.r >= 0.0f && c.r <= 1.0f && c.a >= 0.0f && c.a <= 1.0f))
            abort();
    // An upgrade switches its action on or off as a request of mode 2; nothing else moves it.
    for (const TMachineAction& a : actions)
        if (a.State != sOff && !(a.waitkey == 2 && (a.State == sWaitingForOn || a.State == sWaitingForOff)))
            abort();
    FuzzResetNames();
    return 0;
}
