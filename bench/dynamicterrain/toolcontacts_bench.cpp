// Ground work a frame: 32 six-metre tool contacts (ploughs, cultivators and markers) moving 0.35 m a
// frame over a generated terrain and the driven vehicle's 4 wheels, then the terrain's update pass:
// microseconds per contact update and allocations per frame after the first (the goal: none). And a
// marker sweep against setting the same samples' tool values through GetSample alone (same run).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dynamicterrain/bench_terrain.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "malloc_count.h"

namespace
{
// Four wheels 1.8 m apart behind the first plough, loaded 1100 kg, slipping a little.
TToolWheel BenchWheel(const TVector& origin, int index)
{
    // Bit 0 of the index picks the side and bit 1 the axle: index 3 sits 0.9 m to the right in x
    // and 2.5 m back in z.
    TToolWheel out;
    out.pose = TMatrix::cIdentity;
    out.pose.SetTranslation(TVector(origin.x + (index & 1 ? 0.9f : -0.9f), 0.0f, origin.z + (index & 2 ? -2.5f : 0.0f), 1.0f));
    out.velocity = TVector(0, 0, 10.5f, 0);
    out.width = 0.5f;
    out.radius = 0.7f;
    out.rolling = 32.0f;
    out.load = 1100.0f;
    out.contact = 1;
    out.driven = 1;
    return out;
}

// Depends on column and row alone, so every run gets the same ground, with heights within 3 of
// zero.
float Hills(void*, int column, int row)
{
    return 3.0f * std::sin(float(column) * 0.02f) * std::cos(float(row) * 0.015f);
}

TDynamicTerrain* Terrain()
{
    // Built on the first call and then shared by both benchmarks, including repeated calls of one
    // benchmark, so marks left by earlier frames stay on the ground.
    static TDynamicTerrain* terrain = nullptr;
    if (terrain)
        return terrain;
    terrain = benchterrain::MakeTerrain(256.0f, 4, Hills);
    return terrain;
}

using benchterrain::Now;

void BM_ContactUpdates(benchmark::State& state)
{
    TDynamicTerrain* t = Terrain();
    const int contacts = 32;
    // Sized once and never grown afterwards, because each tool keeps a pointer to its node in this
    // array.
    std::vector<TNode> nodes(contacts);
    std::vector<TDynamicTerrainTool> tools(contacts);
    // Taken by i % 4, which gives 8 ploughs, 8 cultivators and 16 markers.
    const int kinds[4] = {kToolPlough, kToolCultivator, kToolMarker, kToolMarker};
    for (int i = 0; i < contacts; ++i)
    {
        nodes[size_t(i)].flags = kNodeVisible | kNodeVisibleInherited;
        TDynamicTerrainTool& c = tools[size_t(i)];
        c.pNode = &nodes[size_t(i)];
        c.kind = kinds[i % 4];
        c.toolStep = 0.05f;
        c.densityStep = 0.2f;
        c.box.Set(TVector(-3, -0.5f, -0.5f, 1), TVector(3, 0.5f, 0.5f, 1));
    }
    // step / dt is 10.5 m/s, the same speed BenchWheel gives the wheels.
    const float dt = 1.0f / 30.0f, step = 0.35f;
    float z = 8.0f;
    int64_t updates = 0, frames = 0, allocations = 0;
    double time = 0;
    for (auto _ : state)
    {
        // The row crosses the terrain in about 680 frames, then starts again over ground already
        // worked.
        z += step;
        if (z > 246.0f)
            z = 8.0f;
        for (int i = 0; i < contacts; ++i)
        {
            TMatrix pose = TMatrix::cIdentity;
            // Centres run from 4.5 to 237, so the 6 m boxes leave 1.5 m between neighbours and do
            // not overlap.
            const float x = 4.5f + 7.5f * float(i);
            TTerrainSurface s;
            // Each tool is set at ground height before the clock starts, so the height lookups are
            // not part of the contact time.
            gDynamicTerrainManager->GetHeightAt(TVector(x, 0, z, 1), &s, 0, 0, 0);
            pose.SetTranslation(TVector(x, s.height, z, 1));
            nodes[size_t(i)].world = pose;
            nodes[size_t(i)].velocity = TVector(0, 0, step / dt, 0);
        }
        const TVector wheels(4.5f, 0, z - 3.0f, 1);
        // The allocation count spans the wheels, the contacts and ThreadUpdate, while the clock
        // stops before ThreadUpdate.
        const uint32_t before = sMallocs.load();
        const double start = Now();
        TDynamicTerrain::MarkAreaStart(1);
        for (int w = 0; w < 4; ++w)
            gToolContacts.SweepWheel(t, BenchWheel(wheels, w), w);
        TDynamicTerrain::MarkAreaEnd();
        for (TDynamicTerrainTool& c : tools)
            c.Update(dt);
        time += Now() - start;
        t->ThreadUpdate(dt);
        // The first frame is left out as warm-up, which is why the average below divides by frames
        // - 1.
        if (frames > 0)
            allocations += sMallocs.load() - before;
        ++frames;
        updates += contacts;
    }
    // The four wheel sweeps are inside this time too, spread over the 32 contacts.
    state.counters["us_per_contact"] = updates ? time * 1e6 / double(updates) : 0;
    state.counters["allocations_per_frame"] = frames > 1 ? double(allocations) / double(frames - 1) : 0;
    state.SetItemsProcessed(updates);
}
BENCHMARK(BM_ContactUpdates)->Unit(benchmark::kMillisecond);

void BM_MarkerAgainstGetSample(benchmark::State& state)
{
    TDynamicTerrain* t = Terrain();
    TBoundingBox box;
    box.Set(TVector(-3, -0.5f, -0.5f, 1), TVector(3, 0.5f, 0.5f, 1));
    double sweepTime = 0, plainTime = 0;
    int64_t sweeps = 0;
    float z = 10.0f;
    for (auto _ : state)
    {
        // Moves half the box's depth each time, so consecutive sweeps overlap.
        z = z > 240.0f ? 10.0f : z + 0.5f;
        TMatrix pose = TMatrix::cIdentity;
        pose.SetTranslation(TVector(100.0f, 0, z, 1));
        double start = Now();
        benchmark::DoNotOptimize(t->MarkSweep(pose, box, 0.01f, 0.0f));
        sweepTime += Now() - start;
        // Done between the two timed spans, so its cost counts for neither.
        t->ClearPendingChanges();
        // The same grid through GetSample: the tool value raised, nothing else.
        start = Now();
        // 9 rows of 121 points, 5 cm apart, span x from 97 to 103, the box's width around 100.
        for (int row = 0; row < 9; ++row)
            for (int c = 0; c <= 120; ++c)
            {
                int x, y;
                t->WorldToSample(TVector(97.0f + 0.05f * float(c), 0, z - 0.2f + 0.05f * float(row), 1), &x, &y);
                TFieldSampleId id = t->GetSample(x, y, 1);
                // A position may yield no sample, and is then skipped.
                if (id.sample)
                    id.sample->SetToolValue(id.sample->GetToolValue() + 2);
            }
        plainTime += Now() - start;
        ++sweeps;
    }
    state.counters["sweep_us"] = sweeps ? sweepTime * 1e6 / double(sweeps) : 0;
    state.counters["getsample_us"] = sweeps ? plainTime * 1e6 / double(sweeps) : 0;
    // Below 1 means the sweep took less time than the GetSample loop.
    state.counters["ratio"] = plainTime > 0 ? sweepTime / plainTime : 0;
}
BENCHMARK(BM_MarkerAgainstGetSample);
}  // namespace

BENCHMARK_MAIN();
