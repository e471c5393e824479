// A machine shop item as a save or the buy message carries it: 392 bytes taken by
// TMachineShopItem::Take (a record whose option count lies outside 0..8 is refused), then applied
// to a vehicle and an implement whose machine actions answer to the names of the seeds' upgrades.
#include <cmath>
#include <cstdlib>

#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/machineseams.h"
#include "fuzz.h"

namespace
{
// Two machine actions, told apart by their addresses.
class TFuzzActions : public TCouplingSeam
{
public:
    TName ActionName(TMachineAction* a) override
    {
        return a == Action(0) ? TName::FromText("FrontLoader") : TName::FromText("Beacon");
    }
    void ActionEnableOption(TMachineAction*) override {}
    int ActionControl(TMachineAction*, int control, int source, void*, int) override
    {
        if ((control != 0 && control != 1) || source != 2)
            abort();
        return 0;
    }
    void ActionReset(TMachineAction*) override {}
    static TMachineAction* Action(int i) { return reinterpret_cast<TMachineAction*>(&slots[i]); }
    static inline int slots[2];
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TFuzzActions actions;
    gCouplingSeam = &actions;
    static TGameVehicle vehicle;
    static TGameVehicleExtension implement;
    for (auto* list : {&vehicle.aMachineAction, &implement.aMachineAction})
    {
        list->count = 2;
        (*list)[0] = TFuzzActions::Action(0);
        (*list)[1] = TFuzzActions::Action(1);
    }
    TMachineShopItem item;
    if (item.Take(data, int(size), "ServerBuyMachine") != 0)
        return 0;
    vehicle.SetShopItem(item);
    implement.SetShopItem(item);
    for (const TColor& c : vehicle.VehicleColor)
        if (!(c.r >= 0.0f && c.r <= 1.0f && c.a >= 0.0f && c.a <= 1.0f))
            abort();
    FuzzResetNames();
    return 0;
}
