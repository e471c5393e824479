#pragma once
// The machine lists of the machine-actions window: the machines coupled behind the driven one
// (collected depth first, in connector order, at most 31), the actions of those machines (at most
// 128), sorted entry lists and lookups in them.
//
//     TMachineList machines;
//     machines.Add(&tractor->info);                // the window puts the driven machine first
//     for (TVehicleConnector* c : tractor->aVehicleConnector)
//         CollectCoupledMachines(c, &machines);
//     TMachineActionList actions;
//     AppendMachineActions(&actions, tractor->aMachineAction.GetData(), tractor->aMachineAction.count);

#include <cstdint>

#include "core/system/templates/sarray.h"

class TVehicleConnector;
class TMachineAction;
class TMachineInfoMethods;

enum
{
    kMachineListMachines = 31,
    kMachineActionListSize = 128,
};

// A machine of a list: a tractor's or an implement's own interface.
using TMachineList = SArray<TMachineInfoMethods*, kMachineListMachines, 0>;
using TMachineActionList = SArray<TMachineAction*, kMachineActionListSize, 0>;

// An entry of a sorted machine list: sorted ascending by its key.
struct TMachineListEntry
{
    int32_t key;
    int32_t value0;
    int32_t value1;

    // Ranges of more than 5 entries are split around their middle element (an explicit stack, the
    // smaller side first); shorter ranges by moving the largest to the end.
    static void Sort(TMachineListEntry* entries, int count);
};
static_assert(sizeof(TMachineListEntry) == 12);

// The index of a pointer in an ascending array of pointers, or a negative value.
int FindInSortedList(void* const* list, int count, const void* pointer);
// The index of a machine in a list, or -1.
int IndexOfMachine(const TMachineList& list, const TMachineInfoMethods* machine);
// A connected connector's implement, when it is not in the list yet and the list has room, is
// appended, then the implement's own connectors are followed (depth first).
void CollectCoupledMachines(TVehicleConnector* connector, TMachineList* list);
// The machine's actions appended; the actions beyond the list's 128 are left out. Returns the
// number appended.
int AppendMachineActions(TMachineActionList* list, TMachineAction* const* actions, int count);
