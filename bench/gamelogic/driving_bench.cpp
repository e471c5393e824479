// The hired workers' driving: 16 workers, each on a kinematic vehicle standing still at the start of
// a straight path of 8,000 points 1 m apart from 1 m ahead (and the same with 50-point paths), updated once per
// frame through the hired-worker system. Reports microseconds per worker update, the 8,000-point
// time as a multiple of the 50-point time (the look-ahead walk stops at 15 m, so the goal is at
// most 1.2x) and the allocations per frame after the first (the goal: none).

#include <benchmark/benchmark.h>

#include <cmath>

#include "../malloc_count.h"
#include "../ratio_reporter.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
constexpr int kWorkers = 16;
constexpr float kDt = 1.0f / 60.0f;

// A vehicle standing at x, z facing +z with three wheels and a 30-degree steering limit.
struct TStill
{
    float x = 0, z = 0;
    uint32_t flags = kVehicleFlagWorkerDriven;
    TVehicle2Input last{};
};

class TStillMachines : public TWorkerMachines
{
public:
    static TStill* V(void* v) { return static_cast<TStill*>(v); }
    uint32_t GetFlags(void* v) override { return V(v)->flags; }
    void SetFlags(void* v, uint32_t f) override { V(v)->flags = f; }
    int ConnectorCount(void*) override { return 0; }
    int BodyMatrix(void* v, TMatrix* world) override
    {
        world->SetIdentity();
        world->SetRow(3, TVector(V(v)->x, 0, V(v)->z, 1));
        return 0;
    }
    // 20 km/h: the longest look-ahead.
    TVector BodyVelocity(void*) override { return TVector(0, 0, 20.0f / 3.6f, 0); }
    float SteeringLimit(void*) override { return 30.0f; }
    int WheelPosition(void* v, int wheel, TVector* p) override
    {
        *p = TVector(V(v)->x, 0, V(v)->z + (wheel < 2 ? 2.5f : 0.0f), 1);
        return 0;
    }
    void DriveInput(void* v, const TVehicle2Input& input) override { V(v)->last = input; }
    void SetSpeedLimits(void*, float) override {}
    void ShowFirstLight(void*, int) override {}
    int VehicleCount() override { return 0; }
    int ImplementCount() override { return 0; }
};

void Drive(benchmark::State& state, int points)
{
    TStillMachines machines;
    TWorkerMachines* previous = gWorkerMachines;
    gWorkerMachines = &machines;
    gAISystem->Reset();
    TStill vehicles[kWorkers];
    for (int i = 0; i < kWorkers; ++i)
    {
        gAISystem->TakeSlot();
        TAIAgent* agent = gAISystem->AgentAt(i);
        agent->aid = i;
        vehicles[i].x = float(i) * 50.0f;
        agent->Vehicle.pVehicle = &vehicles[i];
        agent->MeasureVehicle(1);
        for (int p = 0; p < points; ++p)
            agent->AppendPath(TVector(vehicles[i].x, 0, 1.0f + float(p), 1), 0, 0, 0.0f);
    }
    gAISystem->Update(kDt);
    uint32_t allocations = 0;
    for (auto _ : state)
    {
        const uint32_t before = sMallocs.load(std::memory_order_relaxed);
        gAISystem->Update(kDt);
        allocations += sMallocs.load(std::memory_order_relaxed) - before;
    }
    benchmark::DoNotOptimize(vehicles[0].last);
    state.counters["per_worker"] = benchmark::Counter(double(state.iterations()) * kWorkers,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    state.counters["path"] = double(gAISystem->AgentAt(0)->aPath.count);
    gAISystem->Reset();
    gWorkerMachines = previous;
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
