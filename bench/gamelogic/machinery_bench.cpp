// The machines' frame update: 32 vehicles (a chassis and four wheel bodies each) and 96 implements
// over a stepping physics scene, updated as the game frame updates them. Reported: microseconds per machine per frame (the physics step is not timed; the counter
// per_machine),
// and the allocations of the machines' update per frame after the first (engine allocator and C++
// allocations; the goal is none).

// This program replaces the global allocation function to count allocations: the compiler's check
// of matching allocation and release functions does not know that it frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "../bench_nodes.h"
#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/frame/frame.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/machinery/gamevehicle.h"

namespace
{
std::atomic<int64_t> sNewCount{0};

constexpr int kVehicles = 32;
constexpr int kImplements = 96;

TDynamicsBody* Body(TNode* node, int type, float sx, float sy, float sz, float mass, bool dynamic = true)
{
    TDynamicsBody* b = gNxDynamicsManager->CreateBody(node);
    b->SetMass(mass);
    if (!dynamic)
        b->SetDynamic(0);
    TDynamicsGeometry* g = b->__CreateGeometry(node, type);
    g->SetSize(sx, sy, sz, 0);
    g->SetGroupsMask(1);
    b->__Create();
    return b;
}

void BM_MachineFrame(benchmark::State& state)
{
    gManagerManager->lockState = kManagerInitialized;
    // The game core's links and the frame joined to the real systems, as the program joins them (a
    // machine's update asks the session whether it is a client).
    InstallCoreLinks();
    InstallFrameLinks();
    TNxDynamicsManager* m = gNxDynamicsManager;
    m->stepLength = 1.0f / 60;
    if (!m->world)
        m->InitializeManager();
    m->parameters.gravity[1] = -9.81f;
    m->OnClusterLoad();
    TGameLogicManager* g = gGameLogicManager;
    TGameSettings* settings = g->aGameSettings.Add();
    memset(static_cast<void*>(settings), 0, sizeof(TGameSettings));
    for (int k = 0; k < 5; ++k)
        settings->aWheelMaterial[k] = m->CreateMaterial(TName("BenchWheel"));
    Body(BenchNode(nullptr, 0, -0.5f, 0), kGeometryBox, 400, 0.5f, 400, 1, false);

    for (int i = 0; i < kVehicles; ++i)
    {
        TGameVehicle* v = new (g->aGameVehicle.Add()) TGameVehicle();
        TNode* root = BenchNode(nullptr, float(i % 8) * 12.0f - 48.0f, 0, float(i / 8) * 12.0f);
        root->AddObject(&v->node);
        v->pBody = Body(BenchNode(root, 0, 1.2f, 0), kGeometryBox, 1.0f, 0.4f, 1.8f, 1000);
        const float wheel[4][2] = {{-1, 1.2f}, {1, 1.2f}, {-1, -1.2f}, {1, -1.2f}};
        for (int w = 0; w < 4; ++w)
            v->aWheelBody[w] = Body(BenchNode(root, wheel[w][0], 0.5f, wheel[w][1]), kGeometrySphere, 0.5f, 0, 0, 50);
        v->SetShopItem(TMachineShopItem());
        v->OnVisible(1);
    }
    for (int i = 0; i < kImplements; ++i)
    {
        TGameVehicleExtension* e = new (g->aGameVehicleExtension.Add()) TGameVehicleExtension();
        TNode* root = BenchNode(nullptr, float(i % 12) * 8.0f - 48.0f, 0, 60.0f + float(i / 12) * 8.0f);
        root->AddObject(&e->node);
        e->pBody = Body(BenchNode(root, 0, 0.6f, 0), kGeometryBox, 1.0f, 0.3f, 0.8f, 300);
        e->OnVisible(1);
    }

    const float dt = 1.0f / 60;
    auto frame = [&] {
        for (TGameVehicle* v = g->active.vehicles.head; v; v = v->pNext)
            v->Update(dt, 1);
        for (TGameVehicleExtension* e = g->active.extensions.head; e; e = e->pNext)
            e->Update(dt);
    };
    m->ThreadUpdateManager(dt);
    m->UpdateManager(dt);
    frame();  // the first frame may set up what the later ones reuse

    int64_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        gTimer->gameTime += dt;
        m->ThreadUpdateManager(dt);
        m->UpdateManager(dt);
        const int64_t before = int64_t(gMemoryAllocCount.load()) + sNewCount.load();
        state.ResumeTiming();
        frame();
        state.PauseTiming();
        allocations += int64_t(gMemoryAllocCount.load()) + sNewCount.load() - before;
        ++frames;
        state.ResumeTiming();
    }
    // Seconds per machine (shown with its prefix: 2.5u is 2.5 microseconds).
    state.counters["per_machine"] = benchmark::Counter(double(kVehicles + kImplements) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_frame"] = frames ? double(allocations) / double(frames) : 0.0;

    m->_ReleaseAll();
    g->active.vehicles = {nullptr, nullptr};
    g->active.extensions = {nullptr, nullptr};
    RemoveFrameLinks();
    RemoveCoreLinks();
}
BENCHMARK(BM_MachineFrame)->Unit(benchmark::kMicrosecond);
}  // namespace

// Every C++ allocation of the program is counted (the library's operator delete frees with free).
void* operator new(size_t size)
{
    ++sNewCount;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

BENCHMARK_MAIN();
