// Frame overhead of the device manager's main loop on the headless back end: messages, queued device jobs,
// the device test, the timer and the manager registry's update and render, with a full device-listener list
// (32 empty listeners, the list's fixed capacity) and 100 empty managers in the update and render lists (200
// empty calls a frame; the registry's statistics records bound how many managers a process can construct).
// Presenting is excluded: the reported time (microseconds per frame) is the frame's time minus its Present. "allocs_per_frame" counts
// every allocation (operator new and the engine's counted memory) of the frames after the first.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/system/memory.h"
#include "directx/render/dxdevice.h"
#include "engine/system/command.h"

namespace
{
std::atomic<uint64_t> sAllocations{0};

constexpr int kListeners = kDeviceMaxListeners;
constexpr int kManagers = 100;

class TEmptyListener : public TDeviceMethods
{
};

class TEmptyManager : public TManager
{
public:
    void UpdateManager(float step) override { benchmark::DoNotOptimize(step); }
    void RenderManager() override { benchmark::ClobberMemory(); }
};

std::unique_ptr<gfx::Backend> SmallBackend(const char*, uint32_t, uint32_t)
{
    gfx::HeadlessConfig config;
    config.clientWidth = 64;
    config.clientHeight = 48;
    return gfx::CreateHeadlessBackend(config);
}

void SetVariable(const char* dotted, const TVariableValue& value)
{
    gCommandManager->FindVariable(TName(dotted))->value = value;
}

bool Emulated()
{
    FILE* f = fopen("/proc/sys/fs/binfmt_misc/qemu-i386", "r");
    if (!f)
        return false;
    char line[64] = {};
    const bool enabled = fgets(line, sizeof(line), f) && line[0] == 'e';
    fclose(f);
    return enabled;
}

void BM_MainLoopFrame(benchmark::State& state)
{
    setenv("LP_NUM_THREADS", "2", 0);
    TManagerManager* registry = New<TManagerManager>();
    TManagerManager* saved = gManagerManager;
    gManagerManager = registry;
    registry->__CreateSystem(TName("Normal"));
    registry->__ActivateSystem(TName("Normal"));
    registry->lockState = kManagerInitialized;
    gDxBackendFactory = &SmallBackend;
    SetVariable("device.size", TVariableValue::Float4(64, 48, 0, 1));
    SetVariable("device.present.flush", TVariableValue::Int(0));
    SetVariable("device.run.frames", TVariableValue::Int(1));
    TDxDeviceManager* dm = gDxDeviceManager;
    if (dm->InitializeManager() != 0)
    {
        state.SkipWithError("no headless device");
        return;
    }
    static TEmptyListener listeners[kListeners];
    for (auto& l : listeners)
        dm->AddMethod(&l);
    static TEmptyManager* managers = [] {
        auto* m = static_cast<TEmptyManager*>(MemoryAlloc(sizeof(TEmptyManager) * kManagers));
        for (int i = 0; i < kManagers; ++i)
            new (&m[i]) TEmptyManager();
        return m;
    }();
    for (int i = 0; i < kManagers; ++i)
    {
        managers[i].rateClass = 0;
        managers[i].updateFlags = 0;
        registry->AddUpdateManager(&managers[i], 0);
        registry->AddRenderManager(&managers[i], 0);
    }

    dm->__Run();   // the first frame may allocate
    dm->quit = 0;
    const uint64_t allocationsBefore = sAllocations.load() + static_cast<uint64_t>(gMemoryAllocCount.load());
    uint64_t frames = 0;
    for (auto _ : state)
    {
        const float presentBefore = dm->GetFrameStatistics().presentTotal;
        const auto start = std::chrono::steady_clock::now();
        dm->__Run();
        const auto end = std::chrono::steady_clock::now();
        dm->quit = 0;
        const double present = (dm->GetFrameStatistics().presentTotal - presentBefore) / 1000.0;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() - present);
        ++frames;
    }
    const uint64_t allocations =
        sAllocations.load() + static_cast<uint64_t>(gMemoryAllocCount.load()) - allocationsBefore;
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
    dm->currentValue = 1;
    dm->FinalizeManager();
    gManagerManager = saved;
    Delete(registry);
}
BENCHMARK(BM_MainLoopFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
}  // namespace

void* operator new(size_t size)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The replaced operator new allocates with malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}

int main(int argc, char** argv)
{
    if (Emulated())
        printf("note: this benchmark runs under emulation (qemu-i386): its figures are emulated\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
