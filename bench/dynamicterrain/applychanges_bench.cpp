// Folding the changes into the terrain file on a terrain of 4 x 4 level-0 pages with every page
// changed: megabytes of raw pages written a second, and the ratio to copying the same bytes with plain
// reads and writes in the same run (the goal: at least 0.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "dynamicterrain/bench_terrain.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/terrainmethods.h"

namespace
{
float Slope(void*, int column, int row)
{
    return float(column % 97) * 0.01f + float(row % 89) * 0.02f;
}

double Wall()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Copies the file in page-sized reads and writes; seconds.
double PlainCopy(const char* from, const char* to, int pageBytes, int pages)
{
    std::vector<char> buffer(size_t(pageBytes) * 1);
    const double start = Wall();
    FILE* in = fopen(from, "rb");
    FILE* out = fopen(to, "wb");
    if (!in || !out)
        abort();
    fseek(in, 348, SEEK_SET);
    for (int i = 0; i < pages; ++i)
    {
        if (fread(buffer.data(), 1, buffer.size(), in) != buffer.size())
            rewind(in);
        fwrite(buffer.data(), 1, buffer.size(), out);
    }
    fflush(out);
    fsync(fileno(out));
    fclose(out);
    fclose(in);
    return Wall() - start;
}

void BM_ApplyChanges(benchmark::State& state)
{
    // The folding reports to the terrain editor's status line.
    gTerrainEditor.Install(gDynamicTerrainEditorManager);
    // 1024 m at one sample a metre: 4 x 4 pages of 256 at level 0.
    TDynamicTerrain* t = benchterrain::MakeTerrain(1024.0f, 1, Slope);
    const int bytes = t->GetPageBytes();
    double apply = 0, copy = 0;
    long long written = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < t->GetPageCount(); ++i)
        {
            TPage* p = t->GetPageEntry(i);
            p->Load(t);
            p->data->samples[300].SetRawHeight(uint16_t(30000 + i));
            p->RaiseFlags(kPageChanged);
        }
        const double start = Wall();
        if (t->ApplyChanges(0) != 0)
            abort();
        apply += Wall() - start;
        copy += PlainCopy("bench.terrain", "bench.copy", bytes, t->GetPageCount());
        written += (long long)bytes * t->GetPageCount();
    }
    state.counters["level0_pages"] = double(t->pagesX[0] * t->pagesY[0]);
    state.counters["MB_per_s_apply"] = double(written) / apply / 1e6;
    state.counters["MB_per_s_plain_copy"] = double(written) / copy / 1e6;
    state.counters["ratio_apply_to_copy"] = copy / apply;
}
BENCHMARK(BM_ApplyChanges)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
