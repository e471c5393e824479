// The machine lists of the actions window: coupled machines collected depth first with the loop and
// size bounds, the 128-action list, the sort and the lookups, and the resale price.

#include <algorithm>
#include <random>

#include "farm/gamelogic/hud/machinelists.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "hud_fixture.h"

namespace
{
// Checks the functions behind the machine lists: walking couplings into a list, appending actions
// up to a limit, sorting and searching entries, and pricing machines for sale. The coupling tests
// build real vehicles and implements and gather them through Collect, while the list tests work on
// plain arrays and made-up pointers. AddLevelItem supplies the level's shop items that an
// implement's price is taken from.
class MachineListTest : public hudtest::HudTest
{
protected:
    // The vehicle is added by hand because the walk starts at a connector and yields what hangs on
    // it. Connectors are followed in the vehicle's own order, which fixes the order of the list.
    TMachineList Collect(TGameVehicle* v)
    {
        TMachineList list;
        list.Add(&v->info);
        for (TVehicleConnector* c : v->aVehicleConnector)
            CollectCoupledMachines(c, &list);
        return list;
    }
    void AddLevelItem(const char* model, float price)
    {
        TMachineShopItem item;
        item.name = TName(model);
        // The model is what a price lookup matches against the implement's own model.
        item.model = TName(model);
        item.price = price;
        memcpy(g->aMachineShopItem.Add(), &item, sizeof(item));
    }
};

TEST_F(MachineListTest, CoupledMachinesAreCollectedDepthFirstAndALoopEnds)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* front = Coupled(v, 0);
    TGameVehicleExtension* second = Behind(front);
    TGameVehicleExtension* side = Coupled(v, 1);
    // The second trailer's connector holds the first again: a coupling loop.
    TVehicleConnector* back = NewConnector();
    second->aVehicleConnector.Add(back);
    back->_Status = kConnectorConnected;
    // From second the walk reaches front again, which is already listed. It must be neither added
    // twice nor followed again, or front and second would lead to each other without end.
    back->pExtAttachment = front->aExtensionAttachment[0];
    // A connector that is not connected adds nothing.
    TVehicleConnector* loose = NewConnector();
    // Its status is never set to connected, although it points at a real attachment; a walk that
    // ignored the status would find a fifth machine.
    loose->pExtAttachment = Coupled(Vehicle(20, 0, "Other"))->aExtensionAttachment[0];
    side->aVehicleConnector.Add(loose);

    const TMachineList list = Collect(v);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list[0], &v->info);
    EXPECT_EQ(list[1], &front->info);
    EXPECT_EQ(list[2], &second->info) << "the trailer behind the first trailer comes before the next connector";
    EXPECT_EQ(list[3], &side->info);
    EXPECT_EQ(IndexOfMachine(list, &second->info), 2);
    EXPECT_EQ(IndexOfMachine(list, nullptr), -1);
}

TEST_F(MachineListTest, AFullListTakesNoMoreMachines)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* last = Coupled(v, 0);
    // Makes a chain of 32 implements behind the tractor, 33 machines in all, two more than the
    // list takes, so the last one must be missing.
    for (int i = 0; i < 31; ++i)
        last = Behind(last);
    const TMachineList list = Collect(v);
    EXPECT_EQ(list.GetCount(), 31) << "the tractor and the first 30 implements";
    EXPECT_EQ(IndexOfMachine(list, &last->info), -1);
}

TEST_F(MachineListTest, ActionListFillsTo128AndLeavesTheRestOut)
{
    TMachineAction* actions[17];
    // Made-up addresses, 4 apart: the test compares these pointers and never reads through them.
    for (int i = 0; i < 17; ++i)
        actions[i] = reinterpret_cast<TMachineAction*>(uintptr_t(0x1000 + i * 4));
    TMachineActionList list;
    // 112 entries leave room for exactly 16, so the first append just fills the list; the return
    // value is the number really added.
    list.SetCount(112);
    EXPECT_EQ(AppendMachineActions(&list, actions, 16), 16);
    EXPECT_EQ(list.GetCount(), 128);
    EXPECT_EQ(list[127], actions[15]);

    list.SetCount(112);
    EXPECT_EQ(AppendMachineActions(&list, actions, 17), 16) << "no fatal abort: the 17th is left out";
    EXPECT_EQ(list.GetCount(), 128);
}

TEST_F(MachineListTest, SortOrdersByKeyForEverySize)
{
    // A fixed seed gives the same entries on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int count : {0, 1, 2, 5, 6, 7, 31, 200})
    {
        std::vector<TMachineListEntry> entries(static_cast<size_t>(count));
        // Keys run from -10 to 39, so negative ones occur and 200 entries must contain duplicates.
        // The two values are each other's negative, which shows whether an entry was torn apart;
        // the order among equal keys is not checked.
        for (int i = 0; i < count; ++i)
            entries[size_t(i)] = {int32_t(random() % 50) - 10, i, -i};
        std::vector<int32_t> keys;
        for (const TMachineListEntry& e : entries)
            keys.push_back(e.key);
        std::sort(keys.begin(), keys.end());
        TMachineListEntry::Sort(entries.data(), count);
        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ(entries[size_t(i)].key, keys[size_t(i)]) << count << " entries, at " << i;
            EXPECT_EQ(entries[size_t(i)].value1, -entries[size_t(i)].value0) << "entries move whole";
        }
    }
}

TEST_F(MachineListTest, SortedListLookup)
{
    // The search relies on ascending addresses, so the array is written in that order.
    void* list[] = {reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20), reinterpret_cast<void*>(0x30)};
    EXPECT_EQ(FindInSortedList(list, 3, list[0]), 0);
    EXPECT_EQ(FindInSortedList(list, 3, list[2]), 2);
    // 0x28 falls between two entries; a miss is only promised to be negative, not to be a
    // particular number.
    EXPECT_LT(FindInSortedList(list, 3, reinterpret_cast<void*>(0x28)), 0);
    EXPECT_LT(FindInSortedList(list, 0, list[0]), 0);
}

TEST_F(MachineListTest, SellPrice)
{
    TGameVehicle* v = Vehicle(0, 0);
    v->ShopItem.price = 100000;
    EXPECT_EQ(TMachinerySystem::GetSellPrice(v), 70000);
    TGameVehicleExtension* e = Implement(5, 0);
    e->ShopItem.model = TName("Plough");
    e->ShopItem.price = 1;  // its own copy's price is not what counts
    EXPECT_EQ(TMachinerySystem::GetSellPrice(e), 0) << "no level item of its model";
    // A second model stands first, so a lookup that simply took the first item would give 5400
    // instead of 7407.
    AddLevelItem("Harrow", 9000);
    AddLevelItem("Plough", 12345);
    EXPECT_EQ(TMachinerySystem::GetSellPrice(e), 7407) << "60 % of the level's item, truncated";
    // The casts choose the overload, as a bare nullptr would fit both; either one answers 0 for no
    // machine.
    EXPECT_EQ(TMachinerySystem::GetSellPrice(static_cast<TGameVehicle*>(nullptr)), 0);
    EXPECT_EQ(TMachinerySystem::GetSellPrice(static_cast<TGameVehicleExtension*>(nullptr)), 0);
}
}  // namespace
