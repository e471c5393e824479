// The showroom's list: rebuilding it over 1,000 shop items with 48 active filters (16 of each kind),
// and one search keystroke (through the input manager's buffered keys) over a list of 256 machines
// whose names all miss it (every name is read through the localisation, converted and searched).
// Reported: microseconds per rebuild and per keystroke.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/input/input.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/showroom.h"

namespace
{
constexpr int kItems = 1000;

// The level's shop items; their names (no language is loaded, so each shows its key of 40
// characters, "locaFarmMachineOfTheBenchModelNumber0042") are what the search reads.
void Level()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    gManagerManager->lockState = kManagerInitialized;
    for (int i = 0; i < kItems; ++i)
    {
        TMachineShopItem item;
        char name[64];
        std::snprintf(name, sizeof(name), "FarmMachineOfTheBenchModelNumber%04d", i);
        item.name = TName(name);
        item.category = TName(i % 3 ? "locaTractor" : "locaExtension");
        item.brand = TName(("locaBrand" + std::to_string(i % 20)).c_str());
        item.filter = TName(("locaFilter" + std::to_string(i % 24)).c_str());
        item.flags = kShopItemInShowroom | (i % 10 == 0 ? kShopItemHistorical : 0);
        std::memcpy(gGameLogicManager->aMachineShopItem.Add(), &item, sizeof(item));
    }
}

void BM_RebuildList(benchmark::State& state)
{
    Level();
    static TShowRoom room;
    room.filters.Clear();
    for (int i = 0; i < 16; ++i)
    {
        room.filters.Add({TName(("locaBrand" + std::to_string(i)).c_str()), 3});
        room.filters.Add({TName(("locaFilter" + std::to_string(i)).c_str()), 2});
        room.filters.Add({TName(i % 2 ? "locaTractor" : "locaExtension"), 1});
    }
    for (auto _ : state)
    {
        room.RebuildList();
        benchmark::DoNotOptimize(room.list.count);
    }
    state.counters["listed"] = double(room.list.GetCount());
}
BENCHMARK(BM_RebuildList)->Unit(benchmark::kMicrosecond);

void BM_SearchKeystroke(benchmark::State& state)
{
    Level();
    static TShowRoom room;
    room.filters.Clear();
    room.filters.Add({TName("locaHistorical"), 1});
    room.RebuildList();  // 256 of the 1,000 (the list's bound)
    for (auto _ : state)
    {
        // One letter key (code 16) into the input manager's buffer (the first call enables it).
        gInputManager->OnKeyEvent(TInputKeyEvent{0, 16, uint32_t(u'Q')});
        room.ProcessSearchKeys();
    }
    state.counters["entries"] = double(room.list.GetCount());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
