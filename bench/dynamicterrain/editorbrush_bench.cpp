// A 20 m height brush stroked 1,000 stamps 0.1 m apart over resident pages: nanoseconds of processor
// time per sample the stroke changes with the editor's undo queue recording, and the ratio to the same
// stroke with recording off (the goal: at most 1.5).

#include <benchmark/benchmark.h>

#include "dynamicterrain/bench_terrain.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/editor/undoqueue.h"
#include "farm/dynamicterrain/terrainmethods.h"

namespace
{
float Flat(void*, int, int)
{
    return 0.0f;
}

TDynamicTerrain* Terrain()
{
    static TDynamicTerrain* terrain = nullptr;
    if (!terrain)
    {
        // The brush keeps the samples it changes in the editor's undo queue.
        gTerrainEditor.Install(gDynamicTerrainEditorManager);
        terrain = benchterrain::MakeTerrain(256.0f, 4, Flat);
    }
    return terrain;
}

// One stroke: processor seconds, and the samples it changed (as the open undo step kept them, when the
// queue records).
double Stroke(TDynamicTerrain* t, TEditorUndoQueue* queue, long long* changed)
{
    TDynamicTerrain::MarkAreaStart(0);
    const double start = benchterrain::Now();
    for (int i = 0; i < 1000; ++i)
        t->Brush(TVector(40.0f + 0.1f * float(i), 0, 128, 1), 20, 20, 1, 1, 0, 0, 0);
    const TEditorUndoEntry* step = queue->GetCurrent();
    queue->EndStep();
    const double seconds = benchterrain::Now() - start;
    if (step && step->kind == kUndoStepTerrain)
        *changed = static_cast<TEditorTerrainUndo*>(step->record)->GetRecordCount();
    TDynamicTerrain::MarkAreaEnd();
    queue->Clear();
    gEditMarks.count = 0;
    return seconds;
}

void BM_HeightStroke(benchmark::State& state)
{
    TDynamicTerrain* t = Terrain();
    TEditorUndoQueue& queue = gDynamicTerrainEditorManager->GetUndoQueue();
    double on = 0, off = 0;
    long long changed = 0;
    for (auto _ : state)
    {
        queue.enabled = 1;
        on += Stroke(t, &queue, &changed);
        queue.enabled = 0;
        off += Stroke(t, &queue, &changed);
    }
    const double samples = double(changed > 0 ? changed : 1) * double(state.iterations());
    state.counters["ns_per_sample_undo_on"] = on / samples * 1e9;
    state.counters["ns_per_sample_undo_off"] = off / samples * 1e9;
    state.counters["ratio_on_to_off"] = off > 0 ? on / off : 0;
    state.counters["samples_per_stroke"] = double(changed);
}
BENCHMARK(BM_HeightStroke)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
