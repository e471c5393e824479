// The browser's sorted lists: rebuilding the five lists of 5,000 games that pass the name filter,
// against sorting 5,000 plain keys five times with std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "network/serverbrowser.h"
#include "ratio_reporter.h"

namespace
{
constexpr int kGames = 5000;

void FillList(TServerBrowserClient* client)
{
    // The fixed seed gives the same list on each run.
    std::mt19937 random(7);
    for (int i = 0; i < kGames; ++i)
    {
        TServerInfo info = {};
        info.entry.key = uint32_t(i + 1);
        char name[32];
        snprintf(name, sizeof(name), "Farm %u", unsigned(random() % 100000));
        // info starts zeroed, so the copied name needs no terminator of its own.
        for (int c = 0; name[c]; ++c)
            info.entry.name[c] = char16_t(name[c]);
        info.entry.players = uint16_t(random() % 17);
        info.entry.maxPlayers = 16;
        info.entry.flags = uint32_t(random());
        // About one game in eight gets ping -1, the rest 0 to 399.
        info.ping = random() % 8 == 0 ? -1 : int32_t(random() % 400);
        client->serverList.Add(TServerBrowserClient::TKeyedServer{info.entry.key, info});
    }
    client->SetNameFilter(u"farm");
}

void BM_RebuildSortedLists(benchmark::State& state)
{
    TServerBrowserClient client;
    FillList(&client);
    for (auto _ : state)
    {
        // Marks the lists stale so that GetServerCount rebuilds them; without it, later iterations
        // would time only the query.
        client.changed = 1;
        benchmark::DoNotOptimize(client.GetServerCount());
    }
}

void BM_StdSortFiveTimes(benchmark::State& state)
{
    std::mt19937 random(7);
    std::vector<uint32_t> keys(kGames);
    for (uint32_t& key : keys)
        key = uint32_t(random());
    std::vector<uint32_t> work;
    for (auto _ : state)
        for (int list = 0; list < TServerBrowserClient::kSortModes; ++list)
        {
            // A fresh copy restores the unsorted order, since sorting sorted keys would be a
            // different job. The copy is timed too; work keeps its capacity between rounds.
            work = keys;
            std::sort(work.begin(), work.end());
            benchmark::DoNotOptimize(work.data());
        }
}
}  // namespace

BENCHMARK(BM_RebuildSortedLists)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdSortFiveTimes)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    const double rebuild = reporter.TimeOf("BM_RebuildSortedLists");
    const double plain = reporter.TimeOf("BM_StdSortFiveTimes");
    // Both times must be above 0, so the division is defined. With 3.0 ms against 2.0 ms the line
    // shows 1.50x, just within the goal.
    if (rebuild > 0 && plain > 0)
        printf("rebuild of the five sorted lists: %.3f ms, %.2fx five std::sort runs of plain keys (goal: at most 1.5x)\n",
               rebuild, rebuild / plain);
    benchmark::Shutdown();
    return 0;
}
