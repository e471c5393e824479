// Tyre tracks over a cooked triangle ground of 20,000 triangles (a gently rolling height grid): a wheel
// node drives a winding path and lays one track segment per step. "segment_us" is one segment laid (its
// overlap query, clipping and pool write), "query_us" the same search box's triangle query alone with a
// callback that only counts, measured in the same run; "ratio" is their quotient. "mallocs" counts the
// allocations of the measured segments after the warm-up (the pools and working arrays are then made),
// "query_mallocs" those of the queries alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/stream/stream.h"
#include "engine/system/manager.h"
#include "engine/system/repository.h"
#include "bench_ground.h"
#include "malloc_count.h"
#include "ogame/decal/decal.h"
#include "ogame/decal/trackdecal.h"

namespace
{
constexpr int kCells = 100;
constexpr int kSegments = 10000;

using TClock = std::chrono::steady_clock;

struct TGroundScene
{
    TGroundScene()
    {
        const int32_t lock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        TNxDynamicsManager* d = gNxDynamicsManager;
        if (!d->world)
            d->InitializeManager();
        d->OnClusterLoad();
        d->AddSceneMethod(gNxCollisionManager);
        TNxCollisionMeshData* data = CookBenchGround(kCells, &repository);
        ground.flags &= ~kNodeDeferredUpdate;
        auto* mesh = static_cast<TNxCollisionMesh*>(gNxCollisionManager->CreateCollisionMesh(&ground, data, 0));
        mesh->SetGroupsMask(kDecalCollisionMask);
        mesh->__Create();

        decal.pDecalData = &decalData;
        track.pDecal = &decal;
        track.trackBox.SetCentreSize(TVector(0, -0.5f, 0, 1), TVector(0.45f, 1.0f, 0.1f, 1));
        wheel.flags &= ~kNodeDeferredUpdate;
        Place(0);
        wheel.AddObject(&track);
        track.OnVisibilityChanged(1);
        gManagerManager->lockState = lock;
    }
    // The wheel on a winding path, 0.6 units further per step.
    void Place(int step)
    {
        const float s = float(step % 4000) * 0.6f / 30.0f;
        const float x = 50.0f + 30.0f * std::sin(s), z = 50.0f + 30.0f * std::sin(s * 2.0f) * 0.5f;
        const float dx = 30.0f * std::cos(s), dz = 30.0f * std::cos(s * 2.0f);
        TMatrix m = TMatrix::cIdentity;
        m.SetAxes(TVector(dx, 0, dz, 0).GetNormalized(), TVector(0, 1, 0, 0));
        m.SetTranslation(TVector(x, 0.8f, z, 1));
        wheel.SetWorldMatrix(m, TName());
    }

    std::unique_ptr<TRepository> repository;
    TNode ground, wheel;
    TDecalData decalData{};
    TDecal decal{};
    TTrackDecal track;
};

TGroundScene& Scene()
{
    static TGroundScene scene;
    return scene;
}

int CountOnly(int, TNode*, int, void*, const TCollisionTriangle* t, void* value)
{
    if (t)
        ++*static_cast<int*>(value);
    return 0;
}

void BM_TrackSegments(benchmark::State& state)
{
    TGroundScene& scene = Scene();
    int step = 1;
    for (int i = 0; i < 200; ++i)
        scene.Place(step++);
    double segmentSeconds = 0, querySeconds = 0;
    uint32_t mallocs = 0, queryMallocs = 0;
    int triangles = 0;
    for (auto _ : state)
    {
        const uint32_t before = sMallocs.load();
        const auto t0 = TClock::now();
        for (int i = 0; i < kSegments; ++i)
            scene.Place(step++);
        const auto t1 = TClock::now();
        mallocs += sMallocs.load() - before;
        segmentSeconds += std::chrono::duration<double>(t1 - t0).count();
        // The same kind of search box, queried alone.
        const uint32_t mask = kDecalCollisionMask;
        // A quad's search box under the wheel: the track width, one step long, the box height.
        const uint32_t queryBefore = sMallocs.load();
        const auto q0 = TClock::now();
        for (int i = 0; i < kSegments; ++i)
        {
            const TVector at = scene.track.current.matrix.GetTranslation();
            TBoundingBox box;
            box.SetCentreSize(TVector(at.x + float(i % 7) * 0.01f, at.y - 0.5f, at.z, 1), TVector(0.6f, 1.0f, 0.6f, 1));
            gCollisionManager->BoxTriangles(TMatrix::cIdentity, box, &mask, &CountOnly, &triangles);
        }
        querySeconds += std::chrono::duration<double>(TClock::now() - q0).count();
        queryMallocs += sMallocs.load() - queryBefore;
    }
    const double n = double(state.iterations()) * kSegments;
    state.counters["segment_us"] = segmentSeconds / n * 1e6;
    state.counters["query_us"] = querySeconds / n * 1e6;
    state.counters["ratio"] = querySeconds > 0 ? segmentSeconds / querySeconds : 0.0;
    state.counters["mallocs"] = double(mallocs);
    state.counters["query_mallocs"] = double(queryMallocs);
    benchmark::DoNotOptimize(triangles);
}
BENCHMARK(BM_TrackSegments)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
