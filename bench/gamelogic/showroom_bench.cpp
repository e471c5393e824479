// The showroom's list: rebuilding it over 1,000 shop items with 48 active filters (16 of each kind),
// and one search keystroke over a list of 256 machines whose names all miss it (every name is read,
// converted and searched). Reported: microseconds per rebuild and per keystroke.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/system/manager.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/showroom.h"

namespace
{
constexpr int kItems = 1000;

// Names of 40 characters for every item; typed keys from a queue.
class TBenchServices : public TShowRoomServices
{
public:
    const char16_t* Localize(TName key) override
    {
        auto it = names.find(key.value);
        return it == names.end() ? u"" : it->second.c_str();
    }
    int IsBufferedInput() override { return 1; }
    int NextKey(TShowRoomKey* key) override
    {
        if (!pending)
            return 0;
        pending = 0;
        *key = {16, u'Q', 0};
        return 1;
    }
    std::map<uint32_t, std::u16string> names;
    int pending = 0;
};

TBenchServices& Level()
{
    static TBenchServices services;
    static bool made = false;
    if (made)
        return services;
    made = true;
    gManagerManager->lockState = kManagerInitialized;
    for (int i = 0; i < kItems; ++i)
    {
        TMachineShopItem item;
        const std::string name = "Machine" + std::to_string(i);
        item.name = TName(name.c_str());
        item.category = TName(i % 3 ? "locaTractor" : "locaExtension");
        item.brand = TName(("locaBrand" + std::to_string(i % 20)).c_str());
        item.filter = TName(("locaFilter" + std::to_string(i % 24)).c_str());
        item.flags = kShopItemInShowroom | (i % 10 == 0 ? kShopItemHistorical : 0);
        std::memcpy(gGameLogicManager->aMachineShopItem.Add(), &item, sizeof(item));
        services.names[item.GetLocaName().value] = u"Farm machine of the bench, model number " + std::u16string(4, u'0');
    }
    SetShowRoomServices(&services);
    return services;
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
    TBenchServices& services = Level();
    static TShowRoom room;
    room.filters.Clear();
    room.filters.Add({TName("locaHistorical"), 1});
    room.RebuildList();  // 256 of the 1,000 (the list's bound)
    for (auto _ : state)
    {
        services.pending = 1;
        room.ProcessSearchKeys();
    }
    state.counters["entries"] = double(room.list.GetCount());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
