// The route search: 1,000 FindRoute calls between fixed random pairs of road points on a grid of
// 256 roads (about 8,000 graph nodes), and the same on a quarter of that network (64 roads). Reports
// microseconds per search, the allocations made while searching (the goal: none), and the full
// network's time per search as a multiple of the quarter network's.

#include <benchmark/benchmark.h>

#include <memory>

#include "../malloc_count.h"
#include "../ratio_reporter.h"
#include "farm/gamelogic/workers/roads.h"

namespace
{
constexpr int kSearches = 1000;

// Roads along the edges of a grid of crossings 90 m apart (31 points each), the first `roads` edges.
std::unique_ptr<TRouteGraph> GridGraph(int roads)
{
    auto network = std::make_unique<TRoadNetwork>();
    network->roads.count = 0;
    const int n = 12;
    int made = 0;
    for (int i = 0; i < n && made < roads; ++i)
        for (int j = 0; j < n && made < roads; ++j)
            for (int d = 0; d < 2 && made < roads; ++d)
            {
                const int ti = i + (d == 0 ? 1 : 0), tj = j + (d == 1 ? 1 : 0);
                if (ti >= n || tj >= n)
                    continue;
                const TVector points[2] = {TVector(float(i) * 90, 0, float(j) * 90, 1),
                                           TVector(float(ti) * 90, 0, float(tj) * 90, 1)};
                network->AddRoad(kRoadKindRoad + made % 3, 2, points);
                ++made;
            }
    network->LinkEnds();
    auto graph = std::make_unique<TRouteGraph>();
    network->BuildGraph(*graph);
    return graph;
}

void Search(benchmark::State& state, int roads)
{
    std::unique_ptr<TRouteGraph> graph = GridGraph(roads);
    int pairs[kSearches][2];
    uint32_t seed = 12345;
    for (auto& p : pairs)
        for (int& v : p)
        {
            seed = seed * 1664525u + 1013904223u;
            v = int((seed >> 8) % uint32_t(graph->nodeCount));
        }
    uint32_t allocations = 0;
    int found = 0;
    for (auto _ : state)
    {
        const uint32_t before = sMallocs.load(std::memory_order_relaxed);
        for (const auto& p : pairs)
            found += graph->FindRoute(p[0], p[1]);
        allocations += sMallocs.load(std::memory_order_relaxed) - before;
    }
    state.counters["nodes"] = double(graph->nodeCount);
    // Seconds per search, shown with its prefix ("40u": 40 microseconds).
    state.counters["per_search"] = benchmark::Counter(double(state.iterations()) * kSearches,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["found"] = double(found) / double(state.iterations());
    state.counters["allocations"] = double(allocations);
}

void BM_FindRoute256Roads(benchmark::State& state)
{
    Search(state, 256);
}
BENCHMARK(BM_FindRoute256Roads)->Unit(benchmark::kMillisecond);

void BM_FindRoute64Roads(benchmark::State& state)
{
    Search(state, 64);
}
BENCHMARK(BM_FindRoute64Roads)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    reporter.PrintTimeRatio("a search on 256 roads takes %.2fx the time of one on 64 roads\n", "BM_FindRoute256Roads",
                            "BM_FindRoute64Roads");
    return 0;
}
