// The sky's billboards written into the element batch's form: 2,000 elements of 6 vertices per frame, each
// transformed by its placement (positions as points, half-float normals turned and packed again), against
// the same transform into plain floats (no halves) in the same run. "ns_per_vertex" is the time of one
// vertex; "allocations" counts the heap allocations of the measured frames (none are expected).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/math/half.h"
#include "core/system/memory.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ratio_reporter.h"

namespace
{
constexpr int kElements = 2000;
constexpr int kVertices = 6;

// The same fields as the sky vertex is filled with, but with the normal in four full floats, so
// the plain loop has no half conversions to pay for.
struct TPlainVertex
{
    float position[3];
    float normal[4];
    float uv[2];
};

struct TSky
{
    TSky()
    {
        for (int i = 0; i < kVertices; ++i)
        {
            // Bit 0 of i picks the side in x and bit 1 the side in z: i = 1 gives (300, 0, -300)
            // and i = 3 gives (300, 0, 300). From i = 4 on the corners repeat.
            const float x = (i & 1) ? 1.0f : -1.0f, z = (i & 2) ? 1.0f : -1.0f;
            shape[i] = {{x * 300.0f, 0.0f, z * 300.0f}, {FloatToHalf(0), FloatToHalf(1), FloatToHalf(0), 0}, {x, z}};
            plainShape[i] = {{x * 300.0f, 0.0f, z * 300.0f}, {0, 1, 0, 0}, {x, z}};
        }
        for (int e = 0; e < kElements; ++e)
        {
            // Each element is turned about the y axis by 0.01 radians more than the one before and
            // set on a grid 50 wide at height 300: e = 123 is turned by 1.23 and stands at x =
            // 2300, z = 200.
            const float a = float(e) * 0.01f;
            TMatrix m = TMatrix::cIdentity;
            m.SetRow(0, TVector(std::cos(a), 0, -std::sin(a), 1));
            m.SetRow(2, TVector(std::sin(a), 0, std::cos(a), 1));
            m.SetRow(3, TVector(float(e % 50) * 100.0f, 300.0f, float(e / 50) * 100.0f, 1));
            placements.push_back(m);
        }
        // Sized once to the full batch; the timed loops write by offset and never grow these
        // vectors.
        batch.resize(kSkyBatchVertices);
        plainBatch.resize(kSkyBatchVertices);
    }
    TSkyVertex shape[kVertices];
    TPlainVertex plainShape[kVertices];
    std::vector<TMatrix> placements;
    std::vector<TSkyVertex> batch;
    std::vector<TPlainVertex> plainBatch;
};

TSky& Sky()
{
    static TSky sky;
    return sky;
}

void Report(benchmark::State& state, int64_t allocations)
{
    // kIsRate does not multiply by the iterations, so they are multiplied in here. Inverted, the
    // rate is seconds per vertex: 12,000 vertices in 60 us give 5e-9, that is 5 ns.
    const double vertices = double(state.iterations()) * kElements * kVertices;
    state.counters["ns_per_vertex"] =
        benchmark::Counter(vertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = double(allocations);
}

void BM_SkyElementsIntoTheBatch(benchmark::State& state)
{
    // Fetched before the allocation count is read, so that building the sky on the first call is
    // not counted.
    TSky& sky = Sky();
    const int64_t before = gMemoryAllocCount.load();
    for (auto _ : state)
    {
        int written = 0;
        for (const TMatrix& m : sky.placements)
        {
            // Tested before the write, so an element is never split or written past the end. If
            // the batch held 600 vertices, the 101st element would find 606 > 600 and start again
            // at 0.
            if (written + kVertices > kSkyBatchVertices)
                written = 0;  // the batch is drawn and starts again
            TransformSkyVertices(sky.shape, kVertices, m, sky.batch.data() + written);
            written += kVertices;
        }
        benchmark::DoNotOptimize(sky.batch.data());
        // Makes the compiler treat the written memory as read, so the stores of every frame have
        // to be carried out.
        benchmark::ClobberMemory();
    }
    Report(state, gMemoryAllocCount.load() - before);
}
BENCHMARK(BM_SkyElementsIntoTheBatch)->Unit(benchmark::kMicrosecond);

void BM_PlainFloatTransform(benchmark::State& state)
{
    TSky& sky = Sky();
    const int64_t before = gMemoryAllocCount.load();
    for (auto _ : state)
    {
        int written = 0;
        for (const TMatrix& m : sky.placements)
        {
            // Wraps at the same vertex as the sky loop, so both walk their batches in the same
            // pattern.
            if (written + kVertices > kSkyBatchVertices)
                written = 0;
            for (int i = 0; i < kVertices; ++i)
            {
                const TPlainVertex& v = sky.plainShape[i];
                TPlainVertex& o = sky.plainBatch[size_t(written + i)];
                const float x = v.position[0], y = v.position[1], z = v.position[2];
                // The position is a row vector with an implied w of 1, so row 3 is added as the
                // translation: the corner (300, 0, 300) under the first placement, which has no
                // turn, lands at (300, 300, 300).
                o.position[0] = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
                o.position[1] = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
                o.position[2] = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
                const float nx = v.normal[0], ny = v.normal[1], nz = v.normal[2];
                // A normal is a direction, so row 3 is left out. It is not normalized again: the
                // placements only rotate, and the normal (0, 1, 0) lies on their axis and comes
                // out unchanged.
                o.normal[0] = nx * m.m[0][0] + ny * m.m[1][0] + nz * m.m[2][0];
                o.normal[1] = nx * m.m[0][1] + ny * m.m[1][1] + nz * m.m[2][1];
                o.normal[2] = nx * m.m[0][2] + ny * m.m[1][2] + nz * m.m[2][2];
                o.normal[3] = 0.0f;
                o.uv[0] = v.uv[0];
                o.uv[1] = v.uv[1];
            }
            written += kVertices;
        }
        benchmark::DoNotOptimize(sky.plainBatch.data());
        benchmark::ClobberMemory();
    }
    Report(state, gMemoryAllocCount.load() - before);
}
BENCHMARK(BM_PlainFloatTransform)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    // Comes after RunAll because it compares measured times; the two names have to match the
    // registered benchmark functions.
    reporter.PrintThroughputRatio("sky elements into the batch", "BM_SkyElementsIntoTheBatch",
                                  "BM_PlainFloatTransform", "the plain float transform", 0.5);
    return 0;
}
