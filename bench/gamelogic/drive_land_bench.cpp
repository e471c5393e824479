// The drive model's step and the land ownership query. 100 drive models of 8 wheels each are
// stepped with input that changes every step (so every wheel sends its motor and steering
// commands to joints that only count them); reported per wheel step (the goal: below 0.5 µs).
// IsOnOwnedLand asks about a point outside 50 owned plots of 1,024 outline points each, so every
// polygon is walked; reported per outline point (the goal: below 10 ns). Both count the
// allocations made while they run (the goal: none).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "ageia/dynamics.h"
#include "core/system/memory.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/vehicle2.h"

namespace
{
// Each benchmark times one loop and reports an error if that loop allocated. The replaced global
// new and delete feed a counter, Allocations adds the engine's own count, and a benchmark takes
// the difference around its loop once the setup has made its nodes and arrays. The drive benchmark
// puts a stub into gGameDynamics and resets it at the end. The land benchmark fills the game logic
// manager's own land list and empties it again. Both change global state, so their teardown has to
// run before the next benchmark starts.
std::atomic<int64_t> sNewCalls{0};
}  // namespace

// Every allocation of the process is counted, the engine's own and the C++ library's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    sNewCalls.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failed allocation, so a zero size asks
    // for 1 byte. The default new[] forwards here and is counted too.
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    free(p);
}
// Memory comes from malloc above, so the sized form must end in free like the plain one; the size
// isn't needed.
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
#pragma GCC diagnostic pop

namespace
{
constexpr int kModels = 100;
constexpr int kWheels = 8;
constexpr int kPlots = 50;
constexpr int kOutline = 1024;

// A running total over the whole process, useful only as the difference between two calls.
int64_t Allocations()
{
    return sNewCalls.load() + MemoryGetStatistics().allocCount;
}

// Joints and bodies that only count what they are told.
class TCountingDynamics : public TGameDynamics
{
public:
    int IsDynamic(TDynamicsBody*) override { return 1; }
    // A fixed speed along +z: the commands sent to the joints never feed back into the velocity
    // the model reads.
    TVector GetLinearVelocity(TDynamicsBody*) override { return TVector(0.0f, 0.0f, 3.0f, 0.0f); }
    int GetDriveKind(TDynamicsJoint*) override { return 0; }
    void SetDriveOrientation(TDynamicsJoint*, const TVector&, float) override { ++calls; }
    void SetMotor(TDynamicsJoint*, float, float, int) override { ++calls; }
    int64_t calls = 0;
};

// Makes a parentless node with equal local and world matrices, both written directly. The node is
// also put into the list, from which the caller must delete it.
TNode* NodeAt(std::vector<TNode*>& nodes, float x, float y, float z)
{
    TNode* n = new TNode();
    n->flags &= ~kNodeDeferredUpdate;
    TMatrix w = TMatrix::cIdentity;
    w.SetTranslation(TVector(x, y, z, 1.0f));
    n->local = n->world = w;
    nodes.push_back(n);
    return n;
}

void BM_DriveModelWheelStep(benchmark::State& state)
{
    TCountingDynamics dynamics;
    gGameDynamics = &dynamics;
    std::vector<TNode*> nodes;
    // Nine bodies per model, the chassis at v * 9 and its wheels right after: for v = 2 that is
    // body 18, then 19 to 26. The models keep raw pointers into these vectors, so none may grow
    // once the setup has begun.
    std::vector<TNxDynamicsBody> bodies(kModels * (kWheels + 1));
    // Two joints per wheel, the drive at the even index and the steering at the odd one: model 1,
    // wheel 3 uses (8 + 3) * 2 = 22 and 23.
    std::vector<TNxDynamicsJoint> joints(kModels * kWheels * 2);
    std::vector<TVehicle2> models(kModels);
    for (int v = 0; v < kModels; ++v)
    {
        TVehicle2& model = models[size_t(v)];
        model.pNode = NodeAt(nodes, float(v) * 10.0f, 1.0f, 0.0f);
        TDynamicsBody* body = &bodies[size_t(v * (kWheels + 1))];
        body->pNode = model.pNode;
        model.pBody = body;
        model.steerLimit = 30.0f;
        model.steerRate.Set(60.0f, 20.0f, 0.0f, 15.0f);
        model.steerAcceleration = 200.0f;
        model.returnAcceleration = 200.0f;
        model.gearbox.gearCount = 1;
        TVehicle2Gear& g = model.gearbox.aGear[0];
        g.forwardLimit = 20.0f;
        g.upshiftSpeed = 1000.0f;
        g.forceCurve = {3000.0f, 1000.0f, 0.0f, 20.0f};
        g.fixedDriveForce = -1.0f;
        g.driveTime = 0.5f;
        g.releaseTime = 1.0f;
        g.releaseTime2 = 0.5f;
        g.defaultTarget = 200.0f;
        g.retardCurve.Set(4000.0f, 4000.0f, 0.0f, 10.0f);
        g.riseTime = 0.2f;
        g.decayTime = 0.5f;
        model.wheelCount = kWheels;
        for (int w = 0; w < kWheels; ++w)
        {
            TVehicle2Wheel& wheel = model.aWheel[w];
            wheel.pBody = &bodies[size_t(v * (kWheels + 1) + 1 + w)];
            // Odd wheels stand on the +x side and even ones on the -x side, in four rows along z:
            // wheel 5 of model 1 is at x = 11, z = 2. The first two rows (w < 4) steer and have
            // the smaller radius.
            wheel.pBody->pNode = NodeAt(nodes, float(v) * 10.0f + (w & 1 ? 1.0f : -1.0f), 0.5f, float(w / 2));
            wheel.pJointDrive = &joints[size_t((v * kWheels + w) * 2)];
            wheel.pJointSteer = &joints[size_t((v * kWheels + w) * 2 + 1)];
            wheel.driveShare = 0.25f;
            wheel.brakeFactor = 1.0f;
            wheel.parkingFactor = 1.0f;
            wheel.steerFactor = w < 4 ? 1.0f : 0.0f;
            wheel.radius = w < 4 ? 0.4f : 0.6f;
        }
    }
    int step = 0;
    const int64_t before = Allocations();
    for (auto _ : state)
    {
        // Throttle with steering that swings, then braking: the commands change every step.
        const float steer = std::sin(float(step) * 0.3f);
        // Steps 0 to 39 throttle, 40 to 79 brake, and so on. The steering sine repeats about every
        // 21 steps, so both phases see full swings to either side.
        const bool braking = (step / 40) % 2 != 0;
        for (TVehicle2& model : models)
        {
            model.SetInput(TVehicle2Input{steer, braking ? 0.0f : 1.0f, braking ? 1.0f : 0.0f, 0, 0.05f, 0.0f, 0});
            model.Update(0.05f);
        }
        ++step;
    }
    // Read before the counters are filled, because adding entries to that map allocates.
    const int64_t allocations = Allocations() - before;
    state.SetItemsProcessed(state.iterations() * kModels * kWheels);
    // An inverted rate is the time per item; one iteration counts as 100 * 8 = 800 wheel steps.
    state.counters["ns_per_wheel_step"] =
        benchmark::Counter(double(state.iterations() * kModels * kWheels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    // One motor and one steering command from each wheel would make 1,600 per step.
    state.counters["joint_calls_per_step"] = double(dynamics.calls) / double(state.iterations());
    state.counters["allocations"] = double(allocations);
    if (allocations != 0)
        state.SkipWithError("the drive step allocated");
    for (TNode* n : nodes)
        delete n;
    // The stub lives on this function's stack, so the global must stop pointing at it before the
    // return.
    __ResetGameDynamics();
}
BENCHMARK(BM_DriveModelWheelStep)->Unit(benchmark::kMicrosecond);

void BM_IsOnOwnedLand(benchmark::State& state)
{
    TGameLogicManager* m = gGameLogicManager;
    std::vector<TNode*> nodes;
    for (int p = 0; p < kPlots; ++p)
    {
        TGameLand* land = ::new (static_cast<void*>(m->aGameLand.Add())) TGameLand();
        land->Flags = kLandOwned;
        land->pNode = NodeAt(nodes, 0.0f, 0.0f, 0.0f);
        // The outline is stored as the child's user data: one record with the point count, then
        // one record per point with the bytes of a TVector.
        TNode* child = NodeAt(nodes, 0.0f, 0.0f, 0.0f);
        land->pNode->AttachChild(child, 1);
        // A circle of 1,024 points, the plots side by side.
        child->userData.Add(TUserData{{uint32_t(kOutline), 0, 0, 0}});
        for (int i = 0; i < kOutline; ++i)
        {
            // The angle stops one step short of a full turn, so the first point isn't repeated at
            // the end. i = 256 is a quarter turn and gives z = 40.
            const float a = float(i) * 6.2831853f / float(kOutline);
            const TVector point(float(p) * 100.0f + 40.0f * std::cos(a), 0.0f, 40.0f * std::sin(a), 1.0f);
            TUserData record;
            memcpy(&record, &point, sizeof(record));
            child->userData.Add(record);
        }
        child->hasUserData = 1;
    }
    // The radius is 40 and the centres are 100 apart: plot 0 ends at x = 40 and plot 1 begins at x
    // = 60, so this point is 10 away from both.
    const TVector outside(50.0f, 0.0f, 0.0f, 1.0f);  // between the first two plots
    const int64_t before = Allocations();
    int found = 0;
    for (auto _ : state)
    {
        found += GameLandSystem.IsOnOwnedLand(outside) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    const int64_t allocations = Allocations() - before;
    state.counters["ns_per_outline_point"] =
        benchmark::Counter(double(state.iterations()) * kPlots * kOutline,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["allocations"] = double(allocations);
    if (found != 0)
        state.SkipWithError("a point outside every plot was found on one");
    if (allocations != 0)
        state.SkipWithError("the query allocated");
    // The list outlives this function. If the plots stayed, they would point at the nodes deleted
    // next, and a repeated run would query 100 plots instead of 50.
    m->aGameLand.SetCount(0);
    for (TNode* n : nodes)
        delete n;
}
BENCHMARK(BM_IsOnOwnedLand)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
