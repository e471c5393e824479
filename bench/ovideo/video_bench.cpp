// The video player core on a generated 640x360 movie (Theora at 25 fps with a moving block and the
// frame counter, and a stereo Vorbis tone): milliseconds per frame (one iteration) of PlayerStep (one frame
// decoded and its sound staged and written to a sink) and of ConvertFrame (the frame into 32-bit
// rows), the latter also as a ratio of a plain per-pixel float conversion of the same planes in the
// same run (goal: below 1). Reported beside them: the allocations a step makes after the first
// frames (malloc calls of the whole process and engine allocations). Goal: none.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/system/memory.h"
#include "moviegen/moviegen.h"
#include "ovideo/ovideomovie.h"
#include "ovideo/player.h"
#include "ratio_reporter.h"

#include "malloc_count.h"

namespace
{
constexpr int kWidth = 640, kHeight = 360, kFrameHeight = 368, kFps = 25, kFrames = 250;

double sNow = 10.0;
double Now()
{
    return sNow;
}
const TPlayerTimerHooks kTimer = {nullptr, nullptr, Now};

int Device(void*, void*)
{
    return 0;
}
void Shutdown() {}
int Create(int, int, int)
{
    return 0;
}
void Destroy(int) {}
int Ok(int)
{
    return 0;
}
int Two(int, int)
{
    return 0;
}
int Write(int, const void*, int)
{
    return 0;
}
const TPlayerAudioHooks kSink = {Device, Shutdown, Create, Destroy, Ok, Two, Two, Two, Write};

moviegen::TMovieRecipe Recipe()
{
    moviegen::TMovieRecipe recipe;
    recipe.width = kWidth;
    recipe.height = kHeight;
    recipe.fpsNumerator = kFps;
    recipe.frames = kFrames;
    recipe.picture = moviegen::Picture::Block;
    recipe.counter = true;
    recipe.keyframeInterval = 64;
    recipe.channels = 2;
    recipe.rate = 44100;
    return recipe;
}

const std::string& MoviePath()
{
    static std::string path;
    if (!path.empty())
        return path;
    moviegen::TMovie movie;
    if (!moviegen::Write(Recipe(), &movie).empty())
        abort();
    path = "/tmp/onda-video-bench-" + std::to_string(getpid()) + ".ogv";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(movie.bytes.data(), 1, movie.bytes.size(), file);
    fclose(file);
    return path;
}

// A player with the movie open and started (engine memory, as the movies have it).
int OpenPlayer()
{
    int h = -1;
    if (PlayerAlloc(&h) != kPlayerOk)
        abort();
    PlayerSetTimerFunctions(h, &kTimer);
    PlayerSetAudioDriver(h, &kSink);
    PlayerSetMemoryFunctions(h, nullptr, nullptr, MemoryAlloc, ovMemoryRealloc, MemoryFree);
    PlayerSetOption(h, kPlayerOptionReadChunk, kVideoMovieReadChunkKiB);
    if (PlayerOpenFile(h, MoviePath().c_str(), kPlayerOpenPrime | kPlayerOpenNoDrop) != kPlayerOk ||
        PlayerStart(h) != kPlayerOk)
        abort();
    return h;
}

// One frame's time on: the pending frame is due, the step decodes the next.
int NextFrame(int h)
{
    sNow += 1.0 / kFps;
    PlayerPresent(h);
    return PlayerStep(h);
}

void BM_PlayerStep(benchmark::State& state)
{
    const int h = OpenPlayer();
    for (int i = 0; i < 10; ++i)
        NextFrame(h);
    const uint32_t mallocs = sMallocs.load();
    const int32_t engine = gMemoryAllocCount.load();
    int64_t frames = 0;
    for (auto _ : state)
    {
        if (NextFrame(h) != kPlayerOk)
        {
            state.SkipWithError("the movie ended");
            break;
        }
        ++frames;
    }
    state.counters["mallocs_per_frame"] = double(sMallocs.load() - mallocs) / double(std::max<int64_t>(frames, 1));
    state.counters["engine_allocs_per_frame"] = double(gMemoryAllocCount.load() - engine) / double(std::max<int64_t>(frames, 1));
    PlayerClose(h);
}
BENCHMARK(BM_PlayerStep)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ConvertFrame(benchmark::State& state)
{
    const int h = OpenPlayer();
    for (int i = 0; i < 10; ++i)
        NextFrame(h);
    std::vector<uint8_t> out(size_t(kWidth) * kFrameHeight * 4);
    const uint32_t mallocs = sMallocs.load();
    for (auto _ : state)
    {
        ConvertFrame(h, kWidth, kFrameHeight, out.data(), kWidth * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["mallocs"] = double(sMallocs.load() - mallocs);
    PlayerClose(h);
}
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMillisecond);

// The same conversion computed per pixel in floats from planes of the movie's first picture.
void BM_PlainFloatConversion(benchmark::State& state)
{
    const moviegen::TMovieRecipe recipe = Recipe();
    std::vector<uint8_t> y(size_t(kWidth) * kFrameHeight), cb(y.size() / 4), cr(y.size() / 4);
    for (int r = 0; r < kFrameHeight; ++r)
        for (int x = 0; x < kWidth; ++x)
        {
            uint8_t rgb[3] = {0, 0, 0};
            if (r < kHeight)
                moviegen::Pixel(recipe, 0, x, r, rgb);
            int l, u, v;
            moviegen::ToYCbCr(rgb, &l, &u, &v);
            y[size_t(r) * kWidth + size_t(x)] = uint8_t(l);
            cb[size_t(r / 2) * (kWidth / 2) + size_t(x / 2)] = uint8_t(u);
            cr[size_t(r / 2) * (kWidth / 2) + size_t(x / 2)] = uint8_t(v);
        }
    std::vector<uint8_t> out(size_t(kWidth) * kFrameHeight * 4);
    for (auto _ : state)
    {
        uint8_t* p = out.data();
        for (int r = 0; r < kFrameHeight; ++r)
            for (int x = 0; x < kWidth; ++x, p += 4)
            {
                const float l = y[size_t(r) * kWidth + size_t(x)];
                const float u = float(cb[size_t(r / 2) * (kWidth / 2) + size_t(x / 2)]) - 128.0f;
                const float v = float(cr[size_t(r / 2) * (kWidth / 2) + size_t(x / 2)]) - 128.0f;
                p[0] = uint8_t(std::clamp(l + 1.772f * u, 0.0f, 255.0f));
                p[1] = uint8_t(std::clamp(l - 0.34414f * u - 0.71414f * v, 0.0f, 255.0f));
                p[2] = uint8_t(std::clamp(l + 1.402f * v, 0.0f, 255.0f));
                p[3] = 255;
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainFloatConversion)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    const double convert = reporter.TimeOf("BM_ConvertFrame"), plain = reporter.TimeOf("BM_PlainFloatConversion");
    if (convert > 0 && plain > 0)
        printf("ConvertFrame: %.2f of the time of a plain per-pixel float conversion (goal: below 1)\n",
               convert / plain);
    unlink(MoviePath().c_str());
    return 0;
}
