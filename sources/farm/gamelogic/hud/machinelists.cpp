/*
 * Builds, sorts and searches the flat lists behind the machine-actions window.
 * CollectCoupledMachines goes from a connector to its implement and on through that implement's
 * connectors, and AppendMachineActions copies a machine's actions into a second list; both stop
 * without an error when their list is full. The sort and the pointer search work on plain arrays
 * and keep no state between calls.
 */
#include "farm/gamelogic/hud/machinelists.h"

#include <utility>

#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"

namespace
{
void SortByLargest(TMachineListEntry* entries, int first, int last)
{
    // After each pass the largest remaining key stands at end, so the unsorted part shrinks from
    // the back. Entries with equal keys may change their order.
    for (int end = last; end > first; --end)
    {
        int largest = first;
        for (int i = first + 1; i <= end; ++i)
            if (entries[i].key > entries[largest].key)
                largest = i;
        std::swap(entries[largest], entries[end]);
    }
}
}  // namespace

void TMachineListEntry::Sort(TMachineListEntry* entries, int count)
{
    if (!entries || count < 2)
        return;
    // Each pushed range is at most half of its parent, so 32 levels cover any int count.
    struct TRange
    {
        int first, last;
    } stack[64];
    int depth = 0;
    stack[depth++] = {0, count - 1};
    while (depth > 0)
    {
        const TRange range = stack[--depth];
        int first = range.first, last = range.last;
        while (last - first + 1 > 5)
        {
            // The key is copied because the swaps can move the middle entry. Both scans stop at
            // keys equal to it, which keeps them inside the range without a bounds test.
            const int32_t pivot = entries[first + (last - first) / 2].key;
            int i = first, j = last;
            while (i <= j)
            {
                while (entries[i].key < pivot)
                    ++i;
                while (entries[j].key > pivot)
                    --j;
                if (i <= j)
                    std::swap(entries[i++], entries[j--]);
            }
            // The smaller side is sorted first; the larger waits on the stack.
            if (j - first < last - i)
            {
                if (i < last)
                    stack[depth++] = {i, last};
                last = j;
            }
            else
            {
                if (first < j)
                    stack[depth++] = {first, j};
                first = i;
            }
        }
        if (last > first)
            SortByLargest(entries, first, last);
    }
}

int FindInSortedList(void* const* list, int count, const void* pointer)
{
    int low = 0, high = count - 1;
    while (low <= high)
    {
        const int middle = low + (high - low) / 2;
        if (list[middle] == pointer)
            return middle;
        // The order is that of the addresses, so the array must be sorted by address.
        if (reinterpret_cast<uintptr_t>(list[middle]) < reinterpret_cast<uintptr_t>(pointer))
            low = middle + 1;
        else
            high = middle - 1;
    }
    // The negative result also tells where the pointer would belong: position 0 gives -1 and
    // position 1 gives -2, so a miss cannot be mistaken for index 0.
    return -(low + 1);
}

int IndexOfMachine(const TMachineList& list, const TMachineInfoMethods* machine)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list[i] == machine)
            return i;
    return -1;
}

void CollectCoupledMachines(TVehicleConnector* connector, TMachineList* list)
{
    if (!connector || !list || connector->_Status != kConnectorConnected)
        return;
    TExtensionAttachment* attachment = connector->pExtAttachment;
    TGameVehicleExtension* implement = attachment ? attachment->pExtension : nullptr;
    if (!implement || IndexOfMachine(*list, &implement->info) >= 0 || list->IsFull())
        return;
    // The implement is added before its connectors are followed, so a chain that leads back to it
    // ends at the IndexOfMachine test.
    list->Add(&implement->info);
    for (TVehicleConnector* next : implement->aVehicleConnector)
        CollectCoupledMachines(next, list);
}

int AppendMachineActions(TMachineActionList* list, TMachineAction* const* actions, int count)
{
    if (!list || !actions || count <= 0)
        return 0;
    int appended = 0;
    for (; appended < count && !list->IsFull(); ++appended)
        list->Add(actions[appended]);
    return appended;
}
