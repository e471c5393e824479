// The forage heaps' pick-up among 64,000 heaps against scanning every heap for the same result, and the
// crop manager's near-plant build over 100,000 plants (time per plant, allocations per frame).
#include <benchmark/benchmark.h>

#include <cmath>

#include "dynamicterrain/bench_terrain.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "malloc_count.h"
#include "ratio_reporter.h"

namespace
{
const TName kGrass("plantproduct.cut.grass");

// 64,000 lying heaps, one every 2.5 m on a square of 632 m (1,024 cells of 20 m hold them all).
void FillHeaps()
{
    static int filled = 0;
    if (filled)
        return;
    filled = 1;
    gForageSystem->Clear();
    for (int i = 0; i < kForageMaxHeaps; ++i)
    {
        const float x = float(i % 253) * 2.5f, z = float(i / 253) * 2.5f;
        gForageSystem->CreateForage(TVector(x, 0, z, 1), kGrass, 1.0f, TVector(1, 1, 1, 1));
    }
    gForageSystem->Update(1.0f);
}

// The positions asked, spread over the heaps.
TVector Probe(int k)
{
    return TVector(float((k * 37) % 630) + 0.3f, 0, float((k * 91) % 630) + 0.7f, 1);
}

// A pick-up of nothing (an unknown class): the search without changing the heaps.
void BM_PickUp(benchmark::State& state)
{
    FillHeaps();
    const TName none("plantproduct.cut.none");
    int k = 0;
    float sum = 0;
    for (auto _ : state)
    {
        TName type;
        sum += gForageSystem->PickUp(Probe(k++), 1.0f, 1, &none, &type);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PickUp);

// The same question by scanning every heap.
void BM_PickUpScanAll(benchmark::State& state)
{
    FillHeaps();
    const TName none("plantproduct.cut.none");
    int k = 0, found = 0;
    for (auto _ : state)
    {
        const TVector p = Probe(k++);
        for (int32_t h = 0; h < gForageSystem->heapCount; ++h)
        {
            const TForage& f = gForageSystem->heaps[h];
            const float dx = f.Pos.x - p.x, dz = f.Pos.z - p.z;
            if (f.State == kForageLying && dx * dx + dz * dz < 1.0f && f.Type == none)
                ++found;
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_PickUpScanAll);

// Flat ground where every spot grows.
float Flat(void*, int, int)
{
    return 0.0f;
}

void Growing(void*, int, int, TFieldSample* s)
{
    s->SetSurfaceKind(3);
}

// 100,000 plants on 10 clusters of 10,000, all listed near, the camera among them with crop range 10 (a
// few hundred plants drawn as props): one build a frame visits every plant.
void BM_NearPlantBuild(benchmark::State& state)
{
    // The plants stand on a terrain of 352 m, 2 samples a metre.
    static TDynamicTerrain* ground = benchterrain::MakeTerrain(352.0f, 2, Flat, Growing);
    benchmark::DoNotOptimize(ground);
    TCropTypeTable& t = gCropManager->types;
    t = TCropTypeTable{};
    t.count = 4;
    for (int s = 0; s < 4; ++s)
        t.entries[s] = {0, TName("plantproduct.grain.wheat"), 10 + s, 0};
    gCropManager->random = [] { return 0.5f; };
    gCropManager->Clear();
    for (int row = 0; row < 1000; ++row)
    {
        TMatrix tool = TMatrix::cIdentity;
        tool.SetTranslation(TVector(float(row % 10) * 32.0f + 16.0f, 0, float(row / 10) * 0.3f + 1.0f, 1));
        gCropManager->Sow(tool, 31.9f, 0.319f, TVector(0, 0, 0, 0), 1.0f, TName("plantproduct.grain.wheat"), 10);
    }
    int64_t cells = 0;
    for (TCropCluster* c : gCropManager->clusters)
        cells += int64_t(c->cells.size());
    const TVector camera(160, 2, 16, 1);
    uint32_t mallocs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (TCropCluster* c : gCropManager->clusters)
            gCropManager->ListNearCluster(c, camera, 400.0f);
        gCropManager->SwapRenderLists();
        state.ResumeTiming();
        const uint32_t before = sMallocs.load();
        gCropManager->BuildNearPlants(camera, 10.0f);
        mallocs += sMallocs.load() - before;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cells);
    state.counters["cells"] = double(cells);
    state.counters["allocations/frame"] = double(mallocs) / double(state.iterations());
}
BENCHMARK(BM_NearPlantBuild);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    reporter.PrintThroughputRatio("Pick-up among 64,000 heaps", "BM_PickUp", "BM_PickUpScanAll", "scanning every heap",
                                  50.0);
    // Times are reported in nanoseconds.
    const double build = reporter.TimeOf("BM_NearPlantBuild");
    if (build > 0)
        printf("Near-plant build: %.2f ns per cell over 100,000 cells\n", build / 100000.0);
    return 0;
}
