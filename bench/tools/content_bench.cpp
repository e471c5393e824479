// The content build of a large repository: textures made from PNG files (mipmaps, colour and
// block-compressed formats, the latter from smaller images) and meshes (generated spheres of many
// segments, some stored compressed) written by the content compiler into one
// repository of about 100 MB (ONDA_CONTENT_BENCH_MB sets another size). Reports the seconds of one
// build and the MB/s written.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system/core.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/menus/uimain.h"
#include "tools/contentc/compiler.h"
#include "tools/contentc/texture.h"

namespace
{

struct TBenchFolder
{
    std::string path;
    TBenchFolder()
    {
        char pattern[] = "/tmp/onda-content-bench-XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~TBenchFolder()
    {
        if (!path.empty())
        {
            std::string command = "rm -rf '" + path + "'";
            if (system(command.c_str()) != 0)
                fprintf(stderr, "cannot remove %s\n", path.c_str());
        }
    }
};

// A square image with detail on every scale (the mipmaps and the block coder have work to do).
TRgbaImage Source(int seed, int size)
{
    TRgbaImage image;
    image.width = image.height = size;
    image.rgba.resize(size_t(size) * size * 4);
    uint32_t noise = 0x9E3779B9u * uint32_t(seed + 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = &image.rgba[(size_t(y) * size + x) * 4];
            p[0] = uint8_t((x * (seed + 1)) ^ (noise >> 28));
            p[1] = uint8_t(y + (x >> 3) * seed);
            p[2] = uint8_t(((x >> 4) ^ (y >> 4)) * 16);
            p[3] = uint8_t(255 - ((x + y) >> 3));
        }
    return image;
}

void BM_ContentBuild(benchmark::State& state)
{
    const char* sizeText = getenv("ONDA_CONTENT_BENCH_MB");
    const double targetMb = sizeText ? atof(sizeText) : 100.0;
    TBenchFolder folder;
    // The level's sections carry the menus' state block (the content program installs it too).
    gMenus.Install(&__GameMenus());
    // Four 1024 x 1024 colour sources and one 256 x 256 source for the block-compressed textures
    // (the block coder's best fit is slow under emulation).
    for (int s = 0; s < 5; ++s)
        if (!SavePng(folder.path + "/source" + std::to_string(s) + ".png", Source(s, s < 4 ? 1024 : 256)).empty())
        {
            state.SkipWithError("cannot write the source images");
            return;
        }
    // A8R8G8B8 with mipmaps: 5.33 MB each; every eighth texture DXT1 or DXT5 instead. About a third
    // of the size is meshes: a sphere of 256 segments holds about 33,000 vertices of 32 bytes and
    // 196,000 16-bit indices (1.4 MB); every fourth is stored compressed.
    std::string manifest = "[repository]\nid = 900\n";
    double planned = 0, meshes = 0;
    for (int i = 0; planned < targetMb; ++i)
    {
        if (meshes < planned / 3)
        {
            const int k = int(meshes / 1.4 + 0.5);
            manifest += "[[mesh]]\nname = \"m" + std::to_string(i) +
                        "\"\nshape = \"sphere\"\nsize = [1.0]\nsegments = 256\ncompressed = " +
                        (k % 4 == 3 ? "true" : "false") + "\n";
            meshes += 1.4;
            planned += 1.4;
            continue;
        }
        const bool block = i % 8 == 3 || i % 8 == 7;
        const char* format = i % 8 == 3 ? "dxt1" : i % 8 == 7 ? "dxt5" : "a8r8g8b8";
        planned += i % 8 == 3 ? 0.04 : i % 8 == 7 ? 0.08 : 5.33;
        manifest += "[[texture]]\nname = \"t" + std::to_string(i) + "\"\nsource = \"source" +
                    std::to_string(block ? 4 : i % 4) + ".png\"\nformat = \"" + format + "\"\n";
    }
    std::ofstream(folder.path + "/bench.toml") << manifest;

    const std::string output = folder.path + "/bench.data";
    uint64_t bytes = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        TCompileResult result;
        const auto start = std::chrono::steady_clock::now();
        if (CompileManifest(folder.path + "/bench.toml", output, &result) != 0)
        {
            state.SkipWithError(result.errors.empty() ? "failed" : result.errors[0].Text().c_str());
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes = result.bytesWritten;
    }
    const double megabytes = double(bytes) / 1048576.0;
    state.counters["MB"] = megabytes;
    state.counters["seconds"] = seconds;
    state.counters["MB_per_s"] = seconds > 0 ? megabytes / seconds : 0.0;
}
BENCHMARK(BM_ContentBuild)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
