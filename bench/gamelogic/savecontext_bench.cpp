// The save-game chunk stream on memory: one "game"-like chunk holding 100,000 small nested chunks
// (two ints each), written with back-patched sizes and read back with the size checks. Reported
// per nested chunk: time and engine heap allocations (the stream's buffer is kept between runs).

#include <benchmark/benchmark.h>

#include "core/stream/stream.h"
#include "core/system/memory.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
constexpr int kChunks = 100000;

struct TSmall
{
    static TName sSaveMarker;
    int32_t a = 1;
    int32_t b = 2;
    int OnSaveGame(TGameSaveContext* c) { return c->WriteInt(a) | c->WriteInt(b); }
    int OnLoadGame(TGameSaveContext* c) { return c->ReadInt(&a) | c->ReadInt(&b); }
};
TName TSmall::sSaveMarker("BenchSmall");

struct TOwner
{
    static TName sSaveMarker;
    TSmall item;
    int OnSaveGame(TGameSaveContext* c)
    {
        for (int i = 0; i < kChunks; ++i)
            if (c->RecurseSave(&item))
                return 1;
        return 0;
    }
    int OnLoadGame(TGameSaveContext* c)
    {
        for (int i = 0; i < kChunks; ++i)
            if (c->RecurseLoad(&item))
                return 1;
        return 0;
    }
};
TName TOwner::sSaveMarker("BenchOwner");

void Report(benchmark::State& state, int32_t allocations)
{
    // Seconds per nested chunk (printed with its SI prefix: "452n" is 452 ns).
    state.counters["time_per_chunk"] =
        benchmark::Counter(double(kChunks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_chunk"] = double(allocations) / (double(kChunks) * double(state.iterations()));
}

// Writes (saving 1) or reads the whole stream once per iteration; the stream is written and its
// buffer grown once before the measured runs.
void RunChunks(benchmark::State& state, int saving)
{
    TMemoryStream stream;
    TOwner owner;
    {
        TGameSaveContext write(&stream, kGameSaveVersion, 1);
        write.RecurseSave(&owner);
    }
    int32_t before = MemoryGetStatistics().allocCount;
    for (auto _ : state)
    {
        stream.Seek(0, kSeekStart);
        TGameSaveContext context(&stream, kGameSaveVersion, saving);
        int failed = saving ? context.RecurseSave(&owner) : context.RecurseLoad(&owner) || context.error != 0;
        if (failed)
            state.SkipWithError(saving ? "write failed" : "read failed");
    }
    Report(state, MemoryGetStatistics().allocCount - before);
}

void BM_WriteNestedChunks(benchmark::State& state)
{
    RunChunks(state, 1);
}
BENCHMARK(BM_WriteNestedChunks)->Unit(benchmark::kMillisecond);

void BM_ReadNestedChunks(benchmark::State& state)
{
    RunChunks(state, 0);
}
BENCHMARK(BM_ReadNestedChunks)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
