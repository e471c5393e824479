// The hired workers' driving: 16 workers, each in a machinery vehicle standing still (a chassis body
// moving at 20 km/h, the longest look-ahead, but never stepped) at the start of a straight path of
// 8,000 points 1 m apart from 1 m ahead (and the same with 50-point paths), updated once per frame
// through the hired-worker system. Reports microseconds per worker update, the 8,000-point time as a
// multiple of the 50-point time (the look-ahead walk stops at 15 m, so the goal is at most 1.2x) and
// the allocations per frame after the first (the goal: none).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../bench_machine_world.h"
#include "../bench_nodes.h"
#include "../malloc_count.h"
#include "../ratio_reporter.h"
#include "ageia/dynamics.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
constexpr int kWorkers = 16;
constexpr float kDt = 1.0f / 60.0f;

TDynamicsBody* Body(TNode* node)
{
    TDynamicsBody* b = gNxDynamicsManager->CreateBody(node);
    b->SetMass(500);
    b->__CreateGeometry(node, kGeometryBox)->SetSize(1, 0.5f, 2, 0);
    b->__Create();
    return b;
}

// A vehicle at x facing +z: three wheels with a 2.5 m wheel base and a 30-degree steering limit.
struct TStill
{
    TGameVehicle vehicle;
    TVehicle2 model;
    void Build(float x)
    {
        TNode* root = BenchNode(nullptr, x, 0, 0);
        vehicle.pBody = Body(BenchNode(root, 0, 0, 0));
        vehicle.pBody->SetLinearVelocity(TVector(0, 0, 20.0f / 3.6f, 0));
        for (int w = 0; w < 3; ++w)
            vehicle.aWheelBody[w] = Body(BenchNode(root, 0, 0, w < 2 ? 2.5f : 0.0f));
        model.steerLimit = 30.0f;
        vehicle.pVehicle = &model;
        vehicle.Flags = kVehicleFlagWorkerDriven;
    }
};

// The dynamics world and the vehicles, made once for both runs.
TStill* Vehicles()
{
    static std::unique_ptr<TStill[]> vehicles;
    if (!vehicles)
    {
        BenchMachineWorld(kDt);
        vehicles.reset(new TStill[kWorkers]);
        for (int i = 0; i < kWorkers; ++i)
            vehicles[i].Build(float(i) * 50.0f);
    }
    return vehicles.get();
}

void Drive(benchmark::State& state, int points)
{
    TStill* vehicles = Vehicles();
    gAISystem->Reset();
    for (int i = 0; i < kWorkers; ++i)
    {
        gAISystem->TakeSlot();
        TAIAgent* agent = gAISystem->AgentAt(i);
        agent->aid = i;
        agent->Vehicle.pVehicle = &vehicles[i].vehicle;
        agent->MeasureVehicle(1);
        for (int p = 0; p < points; ++p)
            agent->AppendPath(TVector(float(i) * 50.0f, 0, 1.0f + float(p), 1), 0, 0, 0.0f);
    }
    gAISystem->Update(kDt);
    uint32_t allocations = 0;
    for (auto _ : state)
    {
        const uint32_t before = sMallocs.load(std::memory_order_relaxed);
        gAISystem->Update(kDt);
        allocations += sMallocs.load(std::memory_order_relaxed) - before;
    }
    benchmark::DoNotOptimize(vehicles[0].model.steerAngle);
    state.counters["per_worker"] = benchmark::Counter(double(state.iterations()) * kWorkers,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    state.counters["path"] = double(gAISystem->AgentAt(0)->aPath.count);
    gAISystem->Reset();
}

void BM_Workers8000Points(benchmark::State& state)
{
    Drive(state, 8000);
}
BENCHMARK(BM_Workers8000Points)->Unit(benchmark::kMicrosecond);

void BM_Workers50Points(benchmark::State& state)
{
    Drive(state, 50);
}
BENCHMARK(BM_Workers50Points)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    reporter.PrintTimeRatio("a worker update on an 8,000-point path takes %.2fx the time of one on a 50-point path "
                            "(goal: at most 1.2x)\n",
                            "BM_Workers8000Points", "BM_Workers50Points");
    return 0;
}
