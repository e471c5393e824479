// Texture loading throughput: a repository of 200 textures (DXT1, DXT5 and A8R8G8B8; 256, 512 and
// 1024 pixels, the 1024 ones block-compressed, with full mipmap chains) is loaded through the resource load thread into device textures
// on the headless back end (extended path: levels read into system-memory staging textures, one upload
// each). The same byte ranges read with plain reads of the file in the same run give the reference.
// Both report bytes per second of level data.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxtexture.h"
#include "engine/system/command.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"

namespace
{
constexpr int kTextures = 200;

struct TBenchTexture
{
    int size;
    int code;
    std::vector<TTextureLevel> levels;
};

struct TBenchWorld
{
    std::string folder;
    std::string file;
    std::vector<TBenchTexture> textures;
    std::vector<TTexture*> records;
    uint64_t levelBytes = 0;
    bool ready = false;
};

std::unique_ptr<gfx::Backend> SmallBackend(const char*, uint32_t, uint32_t)
{
    gfx::HeadlessConfig config;
    config.clientWidth = 64;
    config.clientHeight = 48;
    return gfx::CreateHeadlessBackend(config);
}

uint32_t LevelSize(int code, int side)
{
    const gfx::Format f = static_cast<gfx::Format>(code);
    const uint32_t s = uint32_t(side > 0 ? side : 1);
    return gfx::FormatPitch(f, s) * gfx::FormatRows(f, s);
}

TBenchWorld& World()
{
    static TBenchWorld world;
    if (world.ready)
        return world;
    setenv("LP_NUM_THREADS", "2", 0);
    char pattern[] = "/tmp/onda-texbench-XXXXXX";
    world.folder = mkdtemp(pattern) ? pattern : "/tmp";
    world.file = world.folder + "/textures.data";

    TManagerManager* registry = New<TManagerManager>();
    gManagerManager = registry;
    registry->__CreateSystem(TName("Normal"));
    registry->__ActivateSystem(TName("Normal"));
    registry->lockState = kManagerInitialized;
    gDxBackendFactory = &SmallBackend;
    gCommandManager->FindVariable(TName("device.size"))->value = TVariableValue::Float4(64, 48, 0, 1);
    if (gDxDeviceManager->InitializeManager() != 0)
        return world;
    gDxUseExtended = 1;
    gFileStreamManager->SetRoot(".");
    gCluster->BuildTypeTable();
    gResourceManager->thread.threadedReads = 1;
    gResourceManager->BeginManager();

    // The textures' levels, written once from one buffer of bytes.
    const int sizes[3] = {256, 512, 1024};
    const int codes[3] = {0x301, 0x305, 0x102};
    std::vector<uint8_t> bytes(LevelSize(0x102, 1024));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 9));
    TRepositoryWriter writer;
    writer.Open(world.file.c_str(), 900, 0, nullptr, 0);
    const uint32_t start = writer.GetPosition();
    for (int i = 0; i < kTextures; ++i)
    {
        // 1024-pixel textures are block-compressed (as content of that size is).
        const int edge = sizes[i % 3];
        TBenchTexture t{edge, edge == 1024 ? codes[(i / 3) % 2] : codes[(i / 3) % 3], {}};
        for (int side = t.size; side >= 1; side >>= 1)
        {
            const uint32_t size = LevelSize(t.code, side);
            t.levels.push_back({writer.AddBytes(bytes.data(), size) - start, size, size});
            world.levelBytes += size;
        }
        world.textures.push_back(t);
    }
    writer.Close();
    // Every texture's resource is the whole run of level bytes; its entries point into it.
    gResourceManager->LoadRepository(world.file.c_str(), kRepositoryLoadKeep);
    for (int i = 0; i < kTextures; ++i)
    {
        const TBenchTexture& t = world.textures[size_t(i)];
        char name[32];
        snprintf(name, sizeof(name), "bench%03d", i);
        TTexture* record = gDxTextureManager->CreateTexture(TName(name), t.size, t.size, 1, int(t.levels.size()),
                                                            kTexture2D, t.code, 0);
        record->repositoryId = 900;
        record->dataOffset = start;
        record->dataSize = uint32_t(world.levelBytes);
        record->levelData = 1;
        for (size_t l = 0; l < t.levels.size(); ++l)
            record->levels[l] = t.levels[l];
        world.records.push_back(record);
    }
    world.ready = true;
    return world;
}

void BM_TextureLoadThreaded(benchmark::State& state)
{
    TBenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("no headless device");
        return;
    }
    for (auto _ : state)
    {
        for (TTexture* t : world.records)
            t->Load();
        for (bool all = false; !all;)
        {
            gResourceManager->thread.Deliver();
            all = true;
            for (TTexture* t : world.records)
                all = all && t->IsLoaded();
            if (!all)
                usleep(200);
        }
        state.PauseTiming();
        gResourceManager->UnloadAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(world.levelBytes) * state.iterations());
    state.counters["textures"] = kTextures;
}
BENCHMARK(BM_TextureLoadThreaded)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_PlainReadOfTheSameBytes(benchmark::State& state)
{
    TBenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("no headless device");
        return;
    }
    std::vector<uint8_t> buffer(LevelSize(0x102, 1024));
    for (auto _ : state)
    {
        const int fd = open(world.file.c_str(), O_RDONLY);
        for (size_t i = 0; i < world.textures.size(); ++i)
            for (const TTextureLevel& level : world.textures[i].levels)
            {
                const ssize_t got = pread(fd, buffer.data(), level.size, off_t(world.records[i]->dataOffset + level.offset));
                benchmark::DoNotOptimize(got);
            }
        close(fd);
    }
    state.SetBytesProcessed(int64_t(world.levelBytes) * state.iterations());
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
}  // namespace
BENCHMARK_MAIN();
