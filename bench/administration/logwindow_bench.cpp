// The log window's frame update with 31 live lines that glide toward their places: reported per
// line (the goal: below 0.5 us) with the allocations made while it runs (the goal: none). No layout is
// bound, so the figure is the window's own work and its lock.

#include <benchmark/benchmark.h>

#include "../malloc_count.h"
#include "farm/gamelogic/administration/logwindow.h"

namespace
{
void BM_LogWindowUpdate(benchmark::State& state)
{
    TLogWindow log;
    for (int i = 0; i < 31; ++i)
        log.AddLog(u"a money line of the HUD log");
    log.Update(0.0f);
    uint32_t allocations = 0;
    for (auto _ : state)
    {
        const uint32_t before = sMallocs.load(std::memory_order_relaxed);
        // Lines never expire here: each frame every line glides toward its place.
        for (TLogWindow::TLine& line : log.lines)
        {
            line.y = line.target + 8.0f;
            line.timeLeft = 10.0f;
        }
        log.Update(0.01f);
        benchmark::DoNotOptimize(log.lines[0].y);
        allocations += sMallocs.load(std::memory_order_relaxed) - before;
    }
    state.counters["ns_per_line"] = benchmark::Counter(double(state.iterations()) * 31,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_LogWindowUpdate);
}  // namespace

BENCHMARK_MAIN();
