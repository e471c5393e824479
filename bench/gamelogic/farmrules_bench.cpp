// The hourly farm rules at noon on a farm of 200 chickens, 60 cattle, 100 pigs and 16 pastures of 20
// animals: one hour (n = 1) and a 30-day skip (n = 720), whose time is reported as a multiple of the
// one hour's. The storages are plain arrays prepared before the timed work; reported: microseconds
// per hour check and the allocations of the timed work (goal: none).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/hourlyrules.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "malloc_count.h"
#include "ratio_reporter.h"

namespace
{
// Supplies the hourly rules with a farm held in plain vectors and times CheckHour on it.
// TFarmSetup creates the items once, spreads them over the numbered storages and points the
// settings at those storages. The rules then reach the items only through the TFarmRuleWorld
// overrides, most of which return a fixed answer or do nothing. Moving an item does change the
// farm, so Reset has to put the chickens and the clock back before each timed call.
class TBenchFarm : public TFarmRuleWorld
{
public:
    struct TStore
    {
        std::vector<TTradeItem*> items;
    };
    TStore stores[32];
    // Parallel to stores: storage[i] serves only as the handle whose items are in stores[i].
    TTradeStorage storage[32];
    std::vector<TTradeItem> items;
    uint32_t seed = 1;

    // The index is the pointer's distance from the start of storage, so s must point into that
    // array.
    TStore& Of(TTradeStorage* s) { return stores[s - storage]; }
    int ItemCount(TTradeStorage* s) override { return int(Of(s).items.size()); }
    TTradeItem* ItemAt(TTradeStorage* s, int i) override { return Of(s).items[size_t(i)]; }
    // Grants the full request and leaves the items' amounts alone, so the feed never runs out
    // however many hours are run.
    float TakeAmount(TTradeStorage*, TName, float amount) override { return amount; }
    float AddAmount(TTradeStorage*, float amount) override { return amount; }
    // Takes the item out of its old list, keeping the order of the rest, and appends it to the new
    // one. The cost grows with the length of the old list.
    void MoveItem(TTradeItem* item, TTradeStorage* from, TTradeStorage* to) override
    {
        auto& v = Of(from).items;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == item)
            {
                v.erase(v.begin() + long(i));
                break;
            }
        Of(to).items.push_back(item);
    }
    void DeleteItem(TTradeItem*) override {}
    void CreateAnimal(TName, TTradeStorage*) override {}
    void SendAnimal(TTradeItem*, const TVector&) override {}
    void FreeAnimal(TTradeItem*) override {}
    void ShowItem(TTradeItem*, int) override {}
    // A fixed-seed generator makes runs repeatable. Dropping the low 8 bits leaves 24, so the
    // value stays positive as an int, and the remainder lies in 0 to max, both included.
    int GetInt(int max) override { return int((seed = seed * 1664525u + 1013904223u) >> 8) % (max + 1); }
    // 24 random bits divided by 2^24 give a value from 0 up to, but not including, 1.
    float Random() override { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; }
    TVector StoragePosition(TTradeStorage*) override { return TVector(0, 0, 0, 1); }
    float StorageMargin(TTradeStorage*) override { return 20.0f; }
    int RayPhysics(const TVector&, const TVector&) override { return 0; }
    int RayTerrain(const TVector& from, const TVector&, TVector* hit) override
    {
        *hit = TVector(from.x, 0.0f, from.z, 1.0f);
        return 1;
    }
    int AllItemCount() override { return int(items.size()); }
    TTradeItem* AllItemAt(int i) override { return &items[size_t(i)]; }
    int IsItemActive(TTradeItem*) override { return 1; }
};

struct TFarmSetup
{
    TBenchFarm farm;
    TTradeSettings settings;
    TTradeItemClass chicken, cow, pig, feed, eggs;

    TFarmSetup()
    {
        chicken.Name = kClassChicken;
        cow.Name = kClassCowBlack;
        pig.Name = kClassPig;
        feed.Name = TName("feed");
        eggs.Name = TName("eggs");
        // Sized once up front: the storages keep pointers to these elements, and a later resize
        // would leave them dangling.
        farm.items.resize(200 + 60 + 100 + 16 * 20 + 3);
        size_t next = 0;
        // Takes the next unused item, fills it to its capacity and lists it in the given storage.
        // Reserving 512 places here keeps later moves between storages from allocating.
        auto add = [&](TTradeItemClass* cls, int slot, float capacity) {
            TTradeItem* it = &farm.items[next++];
            it->pClass = cls;
            it->capacity = it->amount = capacity;
            it->pStorage = &farm.storage[slot];
            farm.stores[slot].items.reserve(512);
            farm.stores[slot].items.push_back(it);
        };
        // Several roles share a storage: chicken food, cow corn and pig food are all storage 2.
        // Storage 5, for hay, grass and manure, holds no items.
        settings.pChickenInnerStorage = &farm.storage[0];
        settings.pChickenOuterStorage = &farm.storage[1];
        settings.pChickenFoodStorage = &farm.storage[2];
        settings.pEggStorage = &farm.storage[3];
        settings.pCowStorage = &farm.storage[4];
        settings.pCowHayStorage = settings.pCowCutGrassStorage = &farm.storage[5];
        settings.pCowCornStorage = settings.pPigFoodStorage = &farm.storage[2];
        settings.pPigStorage = &farm.storage[6];
        settings.pPigGrassStorage = settings.pPigCutGrassStorage = settings.pManureStorage = &farm.storage[5];
        // The outer storage starts empty, so add never reserves for it; without this the first
        // chickens let out would allocate in the timed work.
        farm.stores[1].items.reserve(512);
        for (int i = 0; i < 200; ++i)
            add(&chicken, 0, 1.0f);
        for (int i = 0; i < 60; ++i)
            add(&cow, 4, 1.0f);
        for (int i = 0; i < 100; ++i)
            add(&pig, 6, 1.0f);
        for (int p = 0; p < 16; ++p)
        {
            // Pastures take storages 8 to 23, clear of 0 to 6 used above.
            settings.aPastureStorage.Add(&farm.storage[8 + p]);
            for (int i = 0; i < 20; ++i)
                add(&cow, 8 + p, 1.0f);
        }
        add(&feed, 2, 1e12f);
        add(&eggs, 3, 0.0f);
        // add made amount and capacity both 0; only the capacity is raised, so the eggs start
        // empty with room to grow.
        farm.items[next - 1].capacity = 1e12f;
    }
    // The chickens back in the house, the clock an hour or a month before noon.
    void Reset(TTradeLogicState* state, int hours)
    {
        // clear keeps the reserved capacity, so the next outing allocates nothing. The clock set
        // below is 731 for one hour and 12 for 720, and the check always runs to 12 + 720 = 732,
        // which is noon because 732 % 24 = 12.
        auto& run = farm.stores[1].items;
        for (TTradeItem* c : run)
            farm.stores[0].items.push_back(c);
        run.clear();
        *state = TTradeLogicState{12 - hours + 24 * 30, 0, 0};
    }
};

void BM_HourCheck(benchmark::State& state)
{
    // Static, so the farm is built once and shared by both arguments and by repeated calls of this
    // function.
    static TFarmSetup setup;
    const int hours = int(state.range(0));
    TTradeLogicState clock{};
    uint32_t allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        setup.Reset(&clock, hours);
        // Read after Reset, so that only allocations made by the check are added.
        const uint32_t before = sMallocs.load();
        state.ResumeTiming();
        THourlyRules::CheckHour(&setup.farm, &setup.settings, &clock, 12 + 24 * 30);
        allocations += sMallocs.load() - before;
    }
    state.counters["allocations"] = double(allocations);
}
// The argument becomes part of the name, and main looks the results up as BM_HourCheck/1 and
// BM_HourCheck/720; change them together.
BENCHMARK(BM_HourCheck)->Arg(1)->Arg(720)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    reporter.PrintTimeRatio("A 30-day skip (n = 720) takes %.2fx the time of one hour (n = 1)\n", "BM_HourCheck/720",
                            "BM_HourCheck/1");
    return 0;
}
