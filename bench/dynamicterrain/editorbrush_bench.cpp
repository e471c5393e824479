// A 20 m height brush stroked 1,000 stamps 0.1 m apart over resident pages: nanoseconds of processor
// time per touched sample with the editor's undo queue recording, and the ratio to the same stroke
// with recording off (the goal: at most 1.5).

#include <benchmark/benchmark.h>

#include "dynamicterrain/bench_terrain.h"
#include "farm/dynamicterrain/editor/undoqueue.h"
#include "farm/dynamicterrain/terrainseams.h"

namespace
{
struct TQuietMeshes : TTerrainMeshSeam
{
    void QueueMeshRefresh(TDynamicTerrain*, int, int, int, int, int) override {}
    void RefreshMeshes(TDynamicTerrain*, int) override {}
};

// The queue's seam, counting the samples the brush touches.
struct TCountingSeam : TEditorUndoTerrainSeam
{
    using TEditorUndoTerrainSeam::TEditorUndoTerrainSeam;
    const TFieldSample* SaveSample(const TFieldSampleId& id) override
    {
        ++touched;
        return TEditorUndoTerrainSeam::SaveSample(id);
    }
    long long touched = 0;
};

float Flat(void*, int, int)
{
    return 0.0f;
}

TDynamicTerrain* Terrain()
{
    static TDynamicTerrain* terrain = nullptr;
    if (!terrain)
    {
        static TQuietMeshes meshes;
        gTerrainSeams.meshes = &meshes;
        terrain = benchterrain::MakeTerrain(256.0f, 4, Flat);
    }
    return terrain;
}

// One stroke; processor seconds per touched sample.
double Stroke(TDynamicTerrain* t, TEditorUndoQueue* queue, TCountingSeam* seam)
{
    seam->touched = 0;
    TDynamicTerrain::MarkAreaStart(0);
    const double start = benchterrain::Now();
    for (int i = 0; i < 1000; ++i)
        t->Brush(TVector(40.0f + 0.1f * float(i), 0, 128, 1), 20, 20, 1, 1, 0, 0, 0);
    queue->EndStep();
    const double seconds = benchterrain::Now() - start;
    TDynamicTerrain::MarkAreaEnd();
    queue->Clear();
    gEditMarks.count = 0;
    return seconds / double(seam->touched > 0 ? seam->touched : 1);
}

void BM_HeightStroke(benchmark::State& state)
{
    TDynamicTerrain* t = Terrain();
    static TEditorUndoQueue queue;
    static TCountingSeam seam(&queue);
    gTerrainSeams.editor = &seam;
    double on = 0, off = 0;
    int runs = 0;
    for (auto _ : state)
    {
        queue.enabled = 1;
        on += Stroke(t, &queue, &seam);
        queue.enabled = 0;
        off += Stroke(t, &queue, &seam);
        ++runs;
    }
    state.counters["ns_per_sample_undo_on"] = on / runs * 1e9;
    state.counters["ns_per_sample_undo_off"] = off / runs * 1e9;
    state.counters["ratio_on_to_off"] = off > 0 ? on / off : 0;
    state.counters["samples_per_stroke"] = double(seam.touched);
}
BENCHMARK(BM_HeightStroke)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
