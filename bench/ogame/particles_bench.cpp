// 100 particle systems of 500 live particles each (looping life, so that all stay alive): the update of
// their particles and the writing of their quads into the shared batch (a recording mesh that keeps the
// vertices in memory), each per particle, against a plain loop that moves the same number of particle
// records by velocity x dt, in the same run. "allocations" counts the engine's and the C library's
// allocations of the timed frames (the storage is made before them).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/system/memory.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxtexture.h"
#include "engine/render/mesh.h"
#include "engine/system/manager.h"
#include "malloc_count.h"
#include "ogame/particles/particles.h"
#include "ratio_reporter.h"

namespace
{
// Both counts are compile-time because the setup, the plain copy and the per-particle figure all
// multiply them: 100 x 500 = 50,000 particles per frame.
constexpr int kSystems = 100;
constexpr int kParticles = 500;
constexpr float kStep = 1.0f / 60.0f;

// Keeps the vertices of a batch in memory; a draw only counts them.
class TRecordingMesh : public TDynamicMeshData
{
public:
    // The storage gets its full size here and is never resized, so appending allocates nothing and
    // the pointers handed out stay valid.
    TRecordingMesh() : storage(kParticleBatchVertices) {}
    int IsCreated() override { return 1; }
    void Setup(int, int, const TVertexFormat*, TShader*) override {}
    void Release() override {}
    void* AppendIndices(int) override { return nullptr; }
    void* AppendVertices(int n) override
    {
        // An append that does not fit is refused whole: null comes back and verticesWritten stays
        // as it was, so earlier vertices are kept.
        if (verticesWritten + n > int(storage.size()))
            return nullptr;
        void* v = &storage[size_t(verticesWritten)];
        verticesWritten += n;
        return v;
    }
    void UnlockAll() override {}
    void Reset() override { verticesWritten = 0; }
    void* LockVertices(int, int) override { return nullptr; }
    void UnlockVertices() override {}
    void* LockIndices(int, int) override { return nullptr; }
    void UnlockIndices() override {}
    void Draw(int vertices, int, int reset) override
    {
        // drawn sums over all draws, while verticesWritten is the fill level; a draw with reset
        // set rewinds it, and the next append overwrites the storage from its start.
        drawn += vertices;
        if (reset)
            verticesWritten = 0;
    }
    std::vector<TParticleVertex> storage;
    int64_t drawn = 0;
};

// The emitters, the systems and the global batch are given pointers into this object, so it has to
// stay in place while the benchmarks run. Members are destroyed in reverse order, which takes the
// systems down before the emitters they were given.
struct TWorld
{
    TWorld()
    {
        gManagerManager->lockState = kManagerInitialized;
        data.life = {2.0f, 1.0f};
        data.lifeEnd = 1;
        data.particleLimit = kParticles;
        data.speed = {1.0f, 0.5f};
        data.spread = {0.0f, 30.0f};
        data.gravity = 0.1f;
        data.speedChange = {-0.1f, 0.0f};
        data.rotationSpeed = {10.0f, 20.0f};
        data.spawnShape = 7;
        data.extent[0] = data.extent[1] = data.extent[2] = {2.0f, 0.0f};
        data.sizeKey[0] = data.sizeKey[1] = data.sizeKey[2] = {1.0f, 0.5f};
        data.midTime = {0.5f, 0.0f};
        data.size[0] = data.size[1] = data.size[2] = {1.0f, 0.0f};
        for (auto& c : data.colour)
            c[0] = c[1] = c[2] = c[3] = 0.5f;
        data.colourTime1 = 0.3f;
        data.colourTime2 = 0.6f;
        data.rollOffset = 0;
        data.orientation = 4;
        texture.width = 64;
        data.aTexture[0] = &texture;
        emitters.reset(new TParticleEmitter[kSystems]);
        systems.reset(new TParticleSystem[kSystems]);
        for (int i = 0; i < kSystems; ++i)
        {
            // All emitters share the one data record, so its spawn matrix is rewritten before each
            // of them emits. The systems stand on a 10 x 10 grid: i = 37 gives x = 70, z = 30.
            data.spawn.SetTranslation(TVector(float(i % 10) * 10.0f, 0.0f, float(i / 10) * 10.0f, 1.0f));
            emitters[i].SetEmitterData(&data);
            systems[i].SetEmitter(&emitters[i]);
            systems[i].EnsureStorage();
            emitters[i].active = 1;
            // One burst of kParticles, equal to particleLimit, fills the system; the emitter is
            // active just around this call.
            emitters[i].Emit(kParticles);
            emitters[i].Stop();
        }
        data.spawn = TMatrix::cIdentity;
        gParticleBatch.mesh = &mesh;
        gParticleBatch.Reset();
        plain.resize(size_t(kSystems) * kParticles);
        // Copied after the bursts, so that the plain loop works on records of the same type and
        // starting values, laid end to end: i = 1234 is particle 234 of system 2.
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = systems[i / kParticles].particles[i % kParticles];
    }

    TParticleEmitterData data;
    TDxTexture texture;
    TDxShader shader;
    std::unique_ptr<TParticleEmitter[]> emitters;
    std::unique_ptr<TParticleSystem[]> systems;
    TRecordingMesh mesh;
    std::vector<TParticle> plain;
};

TWorld& World()
{
    // Built on the first call, which each benchmark makes ahead of its timed loop. The world is
    // then shared, so a benchmark finds the particles as the one before left them.
    static TWorld world;
    return world;
}

template <class F>
void Measure(benchmark::State& state, F frame)
{
    // Run before the counters are read, so that what only a first frame allocates is not counted.
    frame();  // the first frame
    const int32_t allocations = gMemoryAllocCount.load();
    const uint32_t mallocs = sMallocs.load();
    for (auto _ : state)
        frame();
    // A total over all timed frames, not a figure per frame. The malloc counts are subtracted
    // unsigned, so the difference stays right if that counter wraps.
    state.counters["allocations"] = double(gMemoryAllocCount.load() - allocations + int32_t(sMallocs.load() - mallocs));
    // The library multiplies the count by the iterations, divides by the time and inverts the
    // result, which leaves seconds per particle: a frame of 1 ms gives 0.001 / 50,000 = 2e-8, that
    // is 20 ns.
    state.counters["ns_per_particle"] = benchmark::Counter(double(kSystems) * kParticles,
                                                           benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

void BM_ParticleUpdate(benchmark::State& state)
{
    TWorld& w = World();
    int live = 0;
    Measure(state, [&] {
        // Cleared each frame, so the "live" counter shows the last frame alone and not a sum over
        // the iterations.
        live = 0;
        for (int i = 0; i < kSystems; ++i)
        {
            w.systems[i].Update(kStep);
            live += w.systems[i].liveCount;
        }
        benchmark::DoNotOptimize(live);
    });
    state.counters["live"] = double(live);
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMicrosecond);

void BM_ParticleVertices(benchmark::State& state)
{
    TWorld& w = World();
    Measure(state, [&] {
        for (int i = 0; i < kSystems; ++i)
            w.systems[i].DrawParticles(&w.shader);
        // Flushed inside the timed frame, so that vertices still waiting in the batch are charged
        // to the frame that wrote them.
        gParticleBatch.Flush();
        benchmark::DoNotOptimize(w.mesh.drawn);
    });
}
BENCHMARK(BM_ParticleVertices)->Unit(benchmark::kMicrosecond);

// The same records moved by velocity x dt, nothing else.
void BM_PlainMove(benchmark::State& state)
{
    TWorld& w = World();
    Measure(state, [&] {
        // Positions run on from frame to frame and are never set back; the work per record does
        // not depend on their values.
        for (TParticle& p : w.plain)
            for (int k = 0; k < 3; ++k)
                p.position[k] += p.direction[k] * p.speed * kStep;
        // Nothing reads the moved positions, so without this the compiler could drop the loop.
        benchmark::DoNotOptimize(w.plain.data());
    });
}
BENCHMARK(BM_PlainMove)->Unit(benchmark::kMicrosecond);
}  // namespace

// A main of its own, because the ratios need the finished times of several benchmarks.
int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    const double plain = reporter.TimeOf("BM_PlainMove");
    // Both times must be above zero, which also guards the division. An update of 300 us against a
    // plain move of 100 us prints 3.0.
    for (const char* name : {"BM_ParticleUpdate", "BM_ParticleVertices"})
        if (plain > 0 && reporter.TimeOf(name) > 0)
            printf("%s: %.1f times the time of the plain move\n", name, reporter.TimeOf(name) / plain);
    return 0;
}
