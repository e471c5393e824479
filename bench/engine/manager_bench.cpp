// Per-frame cost of the manager scheduler: 100 managers in the update and render lists of the active
// system, run inline (no workers) and with two "UpdateWorker" threads. The "per_manager" counter is
// the frame's Update + Render time divided by the number of managers.

#include <benchmark/benchmark.h>

#include "core/system/memory.h"
#include "engine/system/manager.h"

namespace
{
constexpr int kManagers = 100;

class TBenchManager : public TManager
{
public:
    void UpdateManager(float step) override { benchmark::DoNotOptimize(step); }
    void ThreadUpdateManager(float step) override { benchmark::DoNotOptimize(step); }
    void RenderManager() override { benchmark::ClobberMemory(); }
};

// Every constructed manager keeps one of the registry's statistics records: build them once.
TBenchManager* Managers()
{
    static TBenchManager* managers = [] {
        TBenchManager* m = static_cast<TBenchManager*>(MemoryAlloc(sizeof(TBenchManager) * kManagers));
        for (int i = 0; i < kManagers; ++i)
            new (&m[i]) TBenchManager();
        return m;
    }();
    return managers;
}

void BM_ManagerFrame(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    TManagerManager* saved = gManagerManager;
    TManagerManager* registry = New<TManagerManager>();
    gManagerManager = registry;
    registry->__CreateSystem(TName("Bench"));
    registry->__ActivateSystem(TName("Bench"));
    TBenchManager* managers = Managers();
    for (int i = 0; i < kManagers; ++i)
    {
        TBenchManager& m = managers[i];
        m.rateClass = i % 5;                  // every rate class
        m.updateFlags = i % 7 == 0 ? kUpdateOncePerFrame | kUpdateWholeTime : kUpdateSkipZeroStep;
        m.workerNumber = workers > 1 && i % 2 ? 1 + i % 4 : 0;
        registry->AddUpdateManager(&m, 0);
        registry->AddRenderManager(&m, 0);
    }
    registry->__SetProcessorCount(workers);
    registry->Update(1.0f / 60.0f);

    for (auto _ : state)
    {
        registry->Update(1.0f / 60.0f);
        registry->Render();
    }
    state.counters["per_manager"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kManagers,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    registry->Finalize();
    Delete(registry);
    gManagerManager = saved;
}
BENCHMARK(BM_ManagerFrame)->Arg(0)->Arg(2)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
