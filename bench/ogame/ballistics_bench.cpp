// Projectile steps against a cooked collision mesh of 20,000 triangles: 512 projectiles stepped on
// update worker 3 while worker 2 steps the physics of 256 awake boxes on the same mesh, 60 frames a
// second. Each step takes the physics lock first, so that the wait for the running physics step is
// measured apart: "step_us" is the time of one projectile step (its ray included) once the lock is
// held, "lock_wait_us" the wait for the lock per step. "ray_us" is the closest ray of a step alone,
// measured without the physics running. A projectile that finishes is launched again at once, so
// 512 are always in flight.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "ageia/collision.h"
#include "bench_ground.h"
#include "core/stream/stream.h"
#include "core/system/memory.h"
#include "engine/system/manager.h"
#include "engine/system/repository.h"
#include "ogame/ballistics/ballistics.h"
#include "ogame/damage/damage.h"
#include "ogame/gamematerial/gamematerial.h"

namespace
{
constexpr int kCells = 100;  // 100 x 100 cells: 20,000 triangles
constexpr int kBoxes = 256;

using TClock = std::chrono::steady_clock;

double Microseconds(TClock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// A projectile launched over the mesh from a place chosen by its number, slanting down.
TProjectile Launch(int n)
{
    TProjectile p;
    const float x = 5.0f + float((n * 37) % 90), z = 5.0f + float((n * 53) % 90);
    const float heading = float(n % 360);
    p.frame.SetAxes(TVector(std::sin(heading), -0.15f, std::cos(heading)), TVector(0, 1, 0));
    p.frame.SetTranslation(TVector(x, 3.0f, z));
    p.range = 60;
    p.arcHeight = 2;
    p.flightTime = 1.5f;
    p.tracerLength = 3;
    p.tracerHalfWidth = 0.05f;
    p.previous = p.position = p.frame.GetTranslation();
    p.damage[0] = 10;
    return p;
}

struct TScene
{
    TScene()
    {
        const int32_t lock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        TNxDynamicsManager* d = gNxDynamicsManager;
        if (!d->world)
            d->InitializeManager();
        d->parameters.gravity[1] = -9.81f;
        d->OnClusterLoad();
        d->AddSceneMethod(gNxCollisionManager);
        Cook();
        for (int i = 0; i < kBoxes; ++i)
        {
            TNode* n = New<TNode>();
            n->flags &= ~kNodeDeferredUpdate;
            TMatrix m = TMatrix::cIdentity;
            m.SetTranslation(TVector(4.0f + float(i % 16) * 5.5f, 1.5f, 4.0f + float(i / 16) * 5.5f));
            n->local = n->world = m;
            TDynamicsBody* b = d->CreateBody(n);
            b->SetMass(20);
            TDynamicsGeometry* g = b->__CreateGeometry(n, kGeometryBox);
            g->SetSize(0.5f, 0.5f, 0.5f, 0);
            g->SetGroupsMask(1);
            b->__Create();
            boxes.push_back(b);
        }
        TGameMaterial* m = gGameMaterialManager->materials.Add();
        m->ricochetAngle = 0.4f;
        m->ricochetProbability = 0.5f;
        m->ricochetSpread = 0.05f;
        m->rangeRetention = 0.6f;
        gCluster->userIds.FindOrAdd(gDefaultGameMaterial) = TClusterHandle(kClassGameMaterial, 0);
        gGameMaterialManager->OnClusterLoad();
        gManagerManager->lockState = lock;
    }
    // The mesh, cooked into a repository of its own and placed where the projectiles see it.
    void Cook()
    {
        TNxCollisionMeshData* data = CookBenchGround(kCells, &repository);
        TNode* n = New<TNode>();
        n->flags &= ~kNodeDeferredUpdate;
        auto* mesh = static_cast<TNxCollisionMesh*>(gNxCollisionManager->CreateCollisionMesh(n, data, 0));
        mesh->SetGroupsMask(kBallisticsQueryMask | 1);
        mesh->__Create();
    }

    std::unique_ptr<TRepository> repository;
    std::vector<TDynamicsBody*> boxes;
};

TScene& Scene()
{
    static TScene scene;
    return scene;
}

// Steps the ballistics manager's projectiles on its worker, taking the physics lock before each
// step (the step's own query then takes it at once, the lock being recursive).
class TStepper : public TManager
{
public:
    void ThreadUpdateManager(float step) override
    {
        SArray<TProjectile, kBallisticsMaxProjectiles, 1>& list = gBallisticsManager->projectiles;
        for (int i = 0; i < list.GetCount(); ++i)
        {
            const TClock::time_point asked = TClock::now();
            __CSInSimulation.Enter();
            const TClock::time_point held = TClock::now();
            if (gBallisticsManager->StepProjectile(list[i], step))
                list[i] = Launch(launches++);
            __CSInSimulation.Leave();
            const TClock::time_point done = TClock::now();
            wait += held - asked;
            work += done - held;
            ++steps;
        }
        gDamageManager->queue.SetCount(0);
    }
    void UpdateManager(float step) override
    {
        // The boxes are kept awake so that every physics step has work.
        for (TDynamicsBody* b : Scene().boxes)
            b->WakeUp(1.0f);
    }
    int launches = 0;
    int64_t steps = 0;
    TClock::duration wait{};
    TClock::duration work{};
};

void BM_ProjectileSteps(benchmark::State& state)
{
    TScene& scene = Scene();
    benchmark::DoNotOptimize(&scene);
    TBallisticsManager* b = gBallisticsManager;
    b->projectiles.SetCount(0);
    TStepper stepper;
    for (int i = 0; i < kBallisticsMaxProjectiles; ++i)
        b->projectiles.Add(Launch(stepper.launches++));

    TManagerManager* saved = gManagerManager;
    TManagerManager* registry = New<TManagerManager>();
    gManagerManager = registry;
    registry->__CreateSystem(TName("Bench"));
    registry->__ActivateSystem(TName("Bench"));
    TNxDynamicsManager* dynamics = gNxDynamicsManager;
    const int32_t dynamicsWorker = dynamics->workerNumber;
    dynamics->workerNumber = 2;
    stepper.workerNumber = 3;
    stepper.rateClass = 0;
    stepper.updateFlags = kUpdateSkipZeroStep;
    registry->AddUpdateManager(dynamics, 0);
    registry->AddUpdateManager(&stepper, 0);
    registry->__SetProcessorCount(4);
    registry->Update(1.0f / 60.0f);
    registry->Update(1.0f / 60.0f);
    stepper.steps = 0;
    stepper.wait = stepper.work = TClock::duration{};

    for (auto _ : state)
        registry->Update(1.0f / 60.0f);
    // Deleting the registry joins the pass started after the last update before the figures are read.
    Delete(registry);
    gManagerManager = saved;

    const double steps = double(stepper.steps > 0 ? stepper.steps : 1);
    state.counters["step_us"] = Microseconds(stepper.work) / steps;
    state.counters["lock_wait_us"] = Microseconds(stepper.wait) / steps;
    state.counters["steps"] = double(stepper.steps);
    dynamics->workerNumber = dynamicsWorker;
    b->projectiles.SetCount(0);
}
BENCHMARK(BM_ProjectileSteps)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(120);

// The closest ray of a projectile step, alone: from the previous to the new position of 512
// projectiles over the mesh, without the physics running; "hit_share" is the share that hit.
void BM_StepRay(benchmark::State& state)
{
    Scene();
    std::vector<TRay> rays;
    for (int n = 0; n < kBallisticsMaxProjectiles; ++n)
    {
        // Steps late in the flight, where about half of them reach the ground.
        TProjectile p = Launch(n);
        const float x = 0.45f + 0.003f * float(n % 50), dx = (1.0f / 60.0f) / p.flightTime;
        TVector from, to, direction;
        __ArcSample(p, x, &from, &direction);
        __ArcSample(p, x + dx, &to, &direction);
        TRay ray;
        ray.origin = from;
        const TVector d = to.Sub(from).GetNormalized();
        ray.direction[0] = d.x, ray.direction[1] = d.y, ray.direction[2] = d.z;
        ray.length = to.Distance(from);
        rays.push_back(ray);
    }
    int64_t hits = 0;
    TClock::duration spent{};
    for (auto _ : state)
    {
        const TClock::time_point start = TClock::now();
        for (const TRay& ray : rays)
        {
            TCollisionResult r{};
            r.mask = kBallisticsQueryMask;
            hits += gCollisionManager->Raycast(ray, &r) ? 1 : 0;
        }
        spent += TClock::now() - start;
    }
    const double count = double(state.iterations()) * double(rays.size());
    state.counters["ray_us"] = Microseconds(spent) / count;
    state.counters["hit_share"] = double(hits) / count;
}
BENCHMARK(BM_StepRay)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
