// The terrain's hot paths: the height query on resident pages against a bilinear lookup in a plain
// float array for points along wheel tracks (the goal: at most 3 times its cost; also against the
// array reached through the terrain's mapping of world positions), and one update pass of 11,000 pending changes,
// per change and with the allocations it makes (the goal: none).

#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/system/core.h"
#include "core/system/memory.h"
#include "core/system/random.h"
#include "engine/system/manager.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "dynamicterrain/bench_terrain.h"

namespace
{
float Hills(void*, int column, int row)
{
    return 3.0f * std::sin(float(column) * 0.05f) * std::cos(float(row) * 0.03f);
}

// A 128 x 128 m terrain at 4 samples per metre, every page loaded.
TDynamicTerrain* Terrain()
{
    static TDynamicTerrain* terrain = nullptr;
    if (terrain)
        return terrain;
    terrain = benchterrain::MakeTerrain(128.0f, 4, Hills);
    return terrain;
}

using benchterrain::Now;

void BM_HeightQuery(benchmark::State& state)
{
    TDynamicTerrain* t = Terrain();
    // The ground under 64 wheels, each moving 64 steps of 10 cm in a random direction, as the
    // queries come: near each other in time and place.
    const int n = 4096;
    std::vector<TVector> points;
    TRandom random(7);
    for (int wheel = 0; wheel < 64; ++wheel)
    {
        TVector p(random.GetRange(10, 118), 0, random.GetRange(10, 118));
        const float angle = random.GetRange(0, 6.2831853f);
        for (int step = 0; step < 64; ++step)
            points.push_back(TVector(p.x + std::cos(angle) * 0.1f * float(step), 0, p.z + std::sin(angle) * 0.1f * float(step)));
    }
    // The same heights in a plain array of floats, one per level-0 sample.
    const int columns = t->columns, rows = t->rows;
    std::vector<float> heights(size_t(columns) * size_t(rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            heights[size_t(y) * size_t(columns) + size_t(x)] = t->GetSample(x, y, 0).GetHeight();
    auto bilinear = [&](float u, float v) {
        const int x = int(u), y = int(v);
        const float fu = u - float(x), fv = v - float(y);
        const float* row = &heights[size_t(y) * size_t(columns) + size_t(x)];
        const float a = row[0] + (row[1] - row[0]) * fu;
        const float b = row[columns] + (row[columns + 1] - row[columns]) * fu;
        return a + (b - a) * fv;
    };
    TDynamicTerrainManager* m = gDynamicTerrainManager;
    double terrainTime = 0, arrayTime = 0, mappedTime = 0, sum = 0;
    int64_t queries = 0;
    for (auto _ : state)
    {
        double start = Now();
        for (const TVector& p : points)
        {
            TTerrainSurface s;
            m->GetHeightAt(p, &s, 0, 0, 0);
            sum += s.height;
        }
        terrainTime += (Now() - start);
        start = Now();
        for (const TVector& p : points)
            sum += bilinear(p.x * 4.0f, p.z * 4.0f);
        arrayTime += (Now() - start);
        // The same array reached through the terrain's own mapping of world positions to samples.
        start = Now();
        for (const TVector& p : points)
        {
            float u, v;
            t->WorldToSample(p, &u, &v);
            sum += bilinear(u, v);
        }
        mappedTime += (Now() - start);
        queries += n;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["terrain_ns"] = terrainTime * 1e9 / double(queries);
    state.counters["array_ns"] = arrayTime * 1e9 / double(queries);
    state.counters["ratio"] = arrayTime > 0 ? terrainTime / arrayTime : 0;
    state.counters["ratio_mapped"] = mappedTime > 0 ? terrainTime / mappedTime : 0;
    state.SetItemsProcessed(queries);
}
BENCHMARK(BM_HeightQuery);

void BM_UpdatePass(benchmark::State& state)
{
    TDynamicTerrain* t = Terrain();
    const int changes = 11000;
    int64_t done = 0, allocations = 0;
    double passTime = 0;
    float target = 1.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        target = -target;
        // Samples of the first page, row by row: ascending addresses.
        for (int i = 0; i < changes; ++i)
            if (TFieldSampleId* r = t->GetUpdateSample(TVector(5.0f + float(i % 200) * 0.25f + 0.1f, 0,
                                                               5.0f + float(i / 200) * 0.25f + 0.1f),
                                                       kUpdateTagAny, 1))
                r->target = target;
        if (t->changes.GetCount() != changes)
            abort();
        const int32_t before = gMemoryAllocCount.load();
        state.ResumeTiming();
        const double start = Now();
        t->ThreadUpdate(1.0f);
        passTime += (Now() - start);
        state.PauseTiming();
        allocations += gMemoryAllocCount.load() - before;
        done += changes - t->changes.GetCount();
        state.ResumeTiming();
    }
    state.counters["us_per_change"] = done ? passTime * 1e6 / double(done) : 0;
    state.counters["allocations"] = double(allocations);
    state.SetItemsProcessed(done);
}
BENCHMARK(BM_UpdatePass)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
