// The level meshes per frame on a 1,024 m terrain: the viewer moves on (every level re-centres, the
// patches that enter its window are built) and 100 one-sample edits are refreshed. Reported: the
// bytes uploaded and the microseconds per frame, and the bytes of the refreshes against rewriting
// every patch an edit touches whole in the same run (the goal: at least 20 times fewer bytes).
// Also one grass cell build: microseconds per blade and the allocations it makes (the goal: none).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "core/system/core.h"
#include "core/system/memory.h"
#include "core/system/random.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/render/mesh.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "dynamicterrain/bench_terrain.h"

namespace
{
// A patch mesh in memory: fixed buffers, range locks into them.
struct TBenchMesh : TDynamicMeshData
{
    int IsCreated() override { return 1; }
    void Setup(int v, int i, const TVertexFormat*, TShader*) override
    {
        vertices.resize(size_t(v) * kTerrainVertexSize);
        indices.resize(size_t(i));
        maxVertices = v;
        maxIndices = i;
    }
    void Release() override {}
    void* AppendIndices(int) override { return nullptr; }
    void* AppendVertices(int) override { return nullptr; }
    void UnlockAll() override {}
    void Reset() override {}
    void* LockVertices(int first, int) override { return vertices.data() + size_t(first) * kTerrainVertexSize; }
    void UnlockVertices() override {}
    void* LockIndices(int first, int) override { return indices.data() + first; }
    void UnlockIndices() override {}
    void Draw(int, int, int) override {}
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
};

float Hills(void*, int column, int row)
{
    return 6.0f * std::sin(float(column) * 0.02f) * std::cos(float(row) * 0.015f);
}

// 1,024 x 1,024 m at one sample per metre, every page loaded.
TDynamicTerrain* Terrain()
{
    static TDynamicTerrain* terrain = nullptr;
    if (terrain)
        return terrain;
    gTerrainLevelMeshes.source = {[]() -> TDynamicMeshData* { return new TBenchMesh(); },
                                  [](TDynamicMeshData* m) { delete static_cast<TBenchMesh*>(m); }};
    terrain = benchterrain::MakeTerrain(1024.0f, 1, Hills);
    return terrain;
}

using benchterrain::Now;

// The bytes of rewriting whole every patch in use that a refreshed rectangle reaches.
uint64_t WholePatchBytes(TDynamicTerrain* t, const TTerrainRefreshRect& r)
{
    TTerrainLevelMeshes& m = gTerrainLevelMeshes;
    const int n = m.PatchSize(t);
    const uint64_t patchBytes = uint64_t(n + 1) * uint64_t(n + 1) * kTerrainVertexSize;
    uint64_t bytes = 0;
    for (int level = 0; level < m.levelCount; ++level)
        for (const TTerrainPatch& p : m.levels[level].patches)
        {
            if (p.x == -1)
                break;
            const int span = n << level;
            if (r.x <= p.x + span && r.x + r.width >= p.x && r.y <= p.y + span && r.y + r.height >= p.y)
                bytes += patchBytes;
        }
    return bytes;
}

void BM_LevelMeshFrame(benchmark::State& state)
{
    TDynamicTerrain* t = Terrain();
    TTerrainLevelMeshes& m = gTerrainLevelMeshes;
    m.SetViewer(TVector(512, 0, 512, 1));
    m.CreateDynamicMesh(t, 1);
    TRandom random(11);
    uint64_t uploaded = 0, refreshBytes = 0, wholeBytes = 0;
    int64_t frames = 0;
    double frameTime = 0;
    float x = 300.0f;
    for (auto _ : state)
    {
        // The viewer drives on by 8 m a frame (a patch of level 0 is 64 m): the levels re-centre as it
        // crosses their patches.
        x = x > 700.0f ? 300.0f : x + 8.0f;
        m.SetViewer(TVector(x, 0, 512, 1));
        // 100 one-sample edits near the viewer, each queued one sample wider as the edit pass does.
        std::vector<TTerrainRefreshRect> edits;
        for (int e = 0; e < 100; ++e)
        {
            const int cx = int(x) + int(random.GetRange(-60, 60)), cy = 512 + int(random.GetRange(-60, 60));
            edits.push_back({cx - 1, cy - 1, 3, 3});
        }
        const uint64_t before = m.counters.bytes;
        const double start = Now();
        for (int level = 0; level < m.levelCount; ++level)
            m.UpdateLevel(t, level, 0);
        const uint64_t afterMove = m.counters.bytes;
        for (size_t e = 0; e < edits.size(); ++e)
            m.QueueMeshRefresh(t, edits[e].x, edits[e].y, edits[e].width, edits[e].height, e == 0 ? 1 : 0);
        m.RefreshMeshes(t, 0);
        frameTime += Now() - start;
        state.PauseTiming();
        uploaded += m.counters.bytes - before;
        refreshBytes += m.counters.bytes - afterMove;
        for (const TTerrainRefreshRect& r : edits)
            wholeBytes += WholePatchBytes(t, r);
        ++frames;
        state.ResumeTiming();
    }
    state.counters["bytes_per_frame"] = frames ? double(uploaded) / double(frames) : 0;
    state.counters["us_per_frame"] = frames ? frameTime * 1e6 / double(frames) : 0;
    state.counters["refresh_bytes_per_frame"] = frames ? double(refreshBytes) / double(frames) : 0;
    state.counters["whole_patch_bytes_per_frame"] = frames ? double(wholeBytes) / double(frames) : 0;
    state.counters["ratio"] = refreshBytes ? double(wholeBytes) / double(refreshBytes) : 0;
}
BENCHMARK(BM_LevelMeshFrame)->Unit(benchmark::kMicrosecond);

TVector sCamera(512, 5, 512, 1);

void BM_GrassCellBuild(benchmark::State& state)
{
    Terrain();
    TGrassSystem* grass = gGrassSystem;
    grass->cameraPosition = [] { return sCamera; };
    double buildTime = 0;
    int64_t blades = 0, allocations = 0;
    int k = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        grass->Reset();
        const TVector at(float(100 + (k++ % 40) * 20), 0, 500, 1);
        const int32_t before = gMemoryAllocCount.load();
        state.ResumeTiming();
        const double start = Now();
        grass->BuildCluster(at);
        buildTime += Now() - start;
        state.PauseTiming();
        allocations += gMemoryAllocCount.load() - before;
        blades += grass->bladeCount;
        state.ResumeTiming();
    }
    state.counters["us_per_blade"] = blades ? buildTime * 1e6 / double(blades) : 0;
    state.counters["blades_per_cell"] = state.iterations() ? double(blades) / double(state.iterations()) : 0;
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_GrassCellBuild)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
