// Tyre tracks over a cooked triangle ground of 20,000 triangles (a gently rolling height grid): a wheel
// node drives a winding path and lays one track segment per step. "segment_us" is one segment laid (its
// overlap query, clipping and pool write), "query_us" the triangle queries of the same search boxes
// alone (recorded while the segments were laid) with a callback that only counts, measured in the same
// run, in short alternating rounds on the thread's processor clock; "ratio" is their quotient. The wheel's own movement (its matrix and node update, which the game
// pays whether tracks are laid or not) is measured on a bare node driving the same path and taken out
// of "segment_us"; "move_us" shows it. "mallocs" counts the
// allocations of the measured segments after the warm-up (the pools and working arrays are then made),
// "query_mallocs" those of the queries alone.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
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
constexpr int kRound = 250;

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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
        bare.flags &= ~kNodeDeferredUpdate;
        Place(0);
        wheel.AddObject(&track);
        track.OnVisibilityChanged(1);
        gManagerManager->lockState = lock;
    }
    // The wheel on a winding path, 0.6 units further per step.
    void Place(int step) { Place(wheel, step); }
    static void Place(TNode& node, int step)
    {
        const float s = float(step % 4000) * 0.6f / 30.0f;
        const float x = 50.0f + 30.0f * std::sin(s), z = 50.0f + 30.0f * std::sin(s * 2.0f) * 0.5f;
        const float dx = 30.0f * std::cos(s), dz = 30.0f * std::cos(s * 2.0f);
        TMatrix m = TMatrix::cIdentity;
        m.SetAxes(TVector(dx, 0, dz, 0).GetNormalized(), TVector(0, 1, 0, 0));
        m.SetTranslation(TVector(x, 0.8f, z, 1));
        node.SetWorldMatrix(m, TName());
    }

    std::unique_ptr<TRepository> repository;
    TNode ground, wheel, bare;
    TDecalData decalData{};
    TDecal decal{};
    TTrackDecal track;
};

TGroundScene& Scene()
{
    static TGroundScene scene;
    return scene;
}

// The search boxes of the laid segments, recorded on their way to the collision query.
std::vector<TBoundingBox> sBoxes;
TDecalTriangleQuery sRealQuery = nullptr;

bool RecordingQuery(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask,
                    TCollisionTriangleCallback callback, void* value)
{
    if (sBoxes.size() < sBoxes.capacity())
        sBoxes.push_back(box);
    return sRealQuery(matrix, box, mask, callback, value);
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
    // Room for every box of a round (a segment lays at most two quads).
    sBoxes.reserve(size_t(kRound) * 2);
    sRealQuery = gDecalTriangleQuery;
    gDecalTriangleQuery = &RecordingQuery;
    double segmentSeconds = 0, querySeconds = 0, moveSeconds = 0;
    uint32_t mallocs = 0, queryMallocs = 0;
    int triangles = 0;
    size_t boxes = 0;
    const uint32_t mask = kDecalCollisionMask;
    for (auto _ : state)
    {
        // Short rounds of the three measurements in turn, on the thread's own clock, so a busy machine
        // weighs on all of them alike.
        for (int round = 0; round < kSegments; round += kRound)
        {
            sBoxes.clear();
            const double m0 = ThreadSeconds();
            for (int i = 0; i < kRound; ++i)
                TGroundScene::Place(scene.bare, step + i);
            const double move = ThreadSeconds() - m0;
            moveSeconds += move;
            const uint32_t before = sMallocs.load();
            const double t0 = ThreadSeconds();
            for (int i = 0; i < kRound; ++i)
                scene.Place(step++);
            segmentSeconds += ThreadSeconds() - t0 - move;
            mallocs += sMallocs.load() - before;
            // The same search boxes, queried alone (as the decal manager passes them: centre and size).
            const uint32_t queryBefore = sMallocs.load();
            const double q0 = ThreadSeconds();
            for (const TBoundingBox& searched : sBoxes)
            {
                TBoundingBox box;
                box.SetCentreSize(searched.centre, searched.size);
                gCollisionManager->BoxTriangles(TMatrix::cIdentity, box, &mask, &CountOnly, &triangles);
            }
            querySeconds += ThreadSeconds() - q0;
            queryMallocs += sMallocs.load() - queryBefore;
            boxes += sBoxes.size();
        }
    }
    const double n = double(state.iterations()) * kSegments;
    state.counters["segment_us"] = segmentSeconds / n * 1e6;
    state.counters["query_us"] = querySeconds / n * 1e6;
    state.counters["move_us"] = moveSeconds / n * 1e6;
    state.counters["triangles_per_box"] = boxes > 0 ? double(triangles) / double(boxes) : 0.0;
    state.counters["ratio"] = querySeconds > 0 ? segmentSeconds / querySeconds : 0.0;
    state.counters["mallocs"] = double(mallocs);
    state.counters["query_mallocs"] = double(queryMallocs);
    state.counters["boxes_per_segment"] = double(boxes) / n;
    gDecalTriangleQuery = sRealQuery;
    benchmark::DoNotOptimize(triangles);
}
BENCHMARK(BM_TrackSegments)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
