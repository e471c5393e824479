// Caster selection of a directional light's four splits over 10,000 render objects: per frame with the
// split caches valid (the camera and the light stand still) against a forced rebuild every frame
// (Invalidate before each frame), in the same run. "allocations" counts the memory allocations of the
// timed frames.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/system/memory.h"
#include "engine/system/manager.h"
#include "ogame/shadow/shadow.h"
#include "ratio_reporter.h"

namespace
{
constexpr int kObjects = 10000;

// A caster: a 2-unit cube that casts shadows.
class TBenchCaster : public TRenderObject
{
public:
    TBenchCaster() { box.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1)); }
    void RenderWithShader(TShader*) override {}
    const TBoundingBox& GetBoundingBox() override { return box; }
    uint32_t GetMeshFlag() override { return 1; }
    TBoundingBox box;
};

TMatrix Axes(TVector x, TVector y, TVector z, TVector t)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetRow(0, x);
    m.SetRow(1, y);
    m.SetRow(2, z);
    m.SetRow(3, TVector(t.x, t.y, t.z, 1));
    return m;
}

struct TWorld
{
    TWorld()
    {
        gManagerManager->lockState = kManagerInitialized;
        queue = gRenderSceneManager->queues.Add();
        queue->name = TName("Opaque");
        queue->flags = kRenderQueueInScene;
        scene = gRenderSceneManager->scenes.Add();
        scene->queueCount = 1;
        scene->aRenderQueue[0] = queue;
        gRenderSceneManager->SetCurrentScene(scene);
        nodes.reset(new TNode[kObjects]);
        casters.reset(new TBenchCaster[kObjects]);
        // A field of objects 400 x 400 units around the camera.
        for (int i = 0; i < kObjects; ++i)
        {
            TNode& n = nodes[i];
            n.flags &= ~kNodeDeferredUpdate;
            n.SetWorldMatrix(Axes({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                  {float(i % 100) * 4.0f - 200.0f, 1.0f, float(i / 100) * 4.0f - 100.0f, 1}),
                             TName());
            n.AddObject(&casters[i]);
            casters[i].SetRenderQueue(queue);
        }
        lightNode.flags &= ~kNodeDeferredUpdate;
        const float s = std::sqrt(0.5f);
        lightNode.SetWorldMatrix(Axes({0, 0, 1, 0}, {-s, s, 0, 0}, {-s, -s, 0, 0}, {0, 50, 0, 1}), TName());
        lightNode.AddObject(&light);
        light.type = kLightDirectional;
        light.castsShadow = 1;
        light.shadowRange = 300.0f;
        // The camera 10 units up looking along +z, tilted down 20 degrees: 60 x 80 degrees, 1 to 300.
        const float c = std::cos(0.35f), d = std::sin(0.35f);
        view.world = Axes({1, 0, 0, 0}, {0, c, d, 0}, {0, -d, c, 0}, {0, 10, -100, 1});
        view.view.SetInverse(view.world);
        const float n = 1.0f, f = 300.0f;
        view.projection = TMatrix::cIdentity;
        view.projection.m[0][0] = -1.0f / std::tan(0.6981f);
        view.projection.m[1][1] = 1.0f / std::tan(0.5236f);
        view.projection.m[2][2] = f / (f - n);
        view.projection.m[2][3] = 1.0f;
        view.projection.m[3][2] = -n * f / (f - n);
        view.projection.m[3][3] = 0.0f;
        view.fovVertical = 60.0f;
        view.fovHorizontal = 80.0f;
        view.nearDistance = n;
        view.farDistance = f;
        lightView.SetInverse(lightNode.GetWorldMatrix());
    }

    // One frame's caster selection: four splits, each with its slice's light-space box.
    int Frame(TShadowManager* shadows)
    {
        float d[kShadowMaxSplits + 1];
        TShadowManager::ComputeSplits(4, view.nearDistance, light.shadowRange, 0.8f, d);
        int total = 0;
        for (int i = 0; i < 4; ++i)
        {
            const TShadowBox box = TShadowManager::SliceBox(&view, lightView, d[i], d[i + 1]);
            shadows->UpdateSplitCasters(shadows->splits[i], &view, &light, d[i], d[i + 1], box);
            total += int(shadows->splits[i].casters.size());
        }
        return total;
    }

    TRenderQueue* queue;
    TRenderScene* scene;
    std::unique_ptr<TNode[]> nodes;
    std::unique_ptr<TBenchCaster[]> casters;
    TNode lightNode;
    TLight light;
    TShadowView view;
    TMatrix lightView;
};

TWorld& World()
{
    static TWorld world;
    return world;
}

void Run(benchmark::State& state, bool rebuild)
{
    TWorld& world = World();
    TShadowManager* shadows = gShadowManagerObject;
    shadows->Invalidate();
    int casters = world.Frame(shadows);  // the caches are built (and their lists sized) once
    const int32_t allocations = gMemoryAllocCount.load();
    for (auto _ : state)
    {
        if (rebuild)
            shadows->Invalidate();
        casters = world.Frame(shadows);
        benchmark::DoNotOptimize(casters);
    }
    state.counters["casters"] = double(casters);
    state.counters["allocations"] = double(gMemoryAllocCount.load() - allocations);
}

void BM_SplitCastersCached(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(BM_SplitCastersCached)->Unit(benchmark::kMicrosecond);

void BM_SplitCastersRebuilt(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(BM_SplitCastersRebuilt)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    reporter.PrintThroughputRatio("caster selection with valid caches", "BM_SplitCastersCached",
                                  "BM_SplitCastersRebuilt", "a rebuild every frame", 20.0);
    return 0;
}
