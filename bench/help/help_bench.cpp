// The help points' reach test: FindNearby over 1,024 points that are all out of reach, so every
// point is measured; reported per point (the goal: below 10 ns) with the allocations made while
// it runs (the goal: none).

#include <benchmark/benchmark.h>

#include "../malloc_count.h"
#include "farm/gamelogic/help/helpmessage.h"

namespace
{
constexpr int kPoints = 1024;

void BM_HelpFindNearby(benchmark::State& state)
{
    THelpMessageSystem help;
    for (int i = 0; i < kPoints; ++i)
        help.Add(TVector(float(i % 32) * 20.0f, 0.0f, float(i / 32) * 20.0f, 1.0f), TName::FromValue(i + 1));
    const TVector camera(10.0f, 30.0f, 10.0f, 1.0f);
    uint32_t allocations = 0;
    for (auto _ : state)
    {
        const uint32_t before = sMallocs.load(std::memory_order_relaxed);
        help.FindNearby(camera);
        benchmark::DoNotOptimize(help.GetNearby());
        allocations += sMallocs.load(std::memory_order_relaxed) - before;
    }
    state.counters["ns_per_point"] = benchmark::Counter(double(state.iterations()) * kPoints,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_HelpFindNearby);
}  // namespace

BENCHMARK_MAIN();
