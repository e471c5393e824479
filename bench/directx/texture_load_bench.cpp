// Texture loading throughput: a repository of 200 textures (DXT1, DXT5 and A8R8G8B8; 256, 512 and
// 1024 pixels, the 1024 ones block-compressed, with full mipmap chains) is loaded through the resource load thread into device textures
// on the headless back end (extended path: levels read into system-memory staging textures, one upload
// each). The same byte ranges read with plain reads of the file in the same run give the reference.
// Both report bytes per second of level data; at the end the threaded load's throughput is printed as
// a multiple of the plain read's (goal: at least 0.5x), with where the time of a load went.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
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
#include "ratio_reporter.h"

namespace
{
constexpr int kTextures = 200;

// What the writer stored for one texture: edge length in pixels, format code and one entry per
// mipmap level, largest first. The entries are copied into the device record later and also drive
// the plain read.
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
    // Parallel to textures: records[i] was made from textures[i], and the plain read relies on
    // that pairing.
    std::vector<TTexture*> records;
    // Sum of all level sizes. It serves both as the resource size of every record and as the byte
    // count behind the reported throughput.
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

// Bytes of one square level, as row pitch times row count. Taking both from the format helpers
// lets block-compressed and plain formats share the formula, and a side of 0 or less counts as 1.
uint32_t LevelSize(int code, int side)
{
    const gfx::Format f = static_cast<gfx::Format>(code);
    const uint32_t s = uint32_t(side > 0 ? side : 1);
    return gfx::FormatPitch(f, s) * gfx::FormatRows(f, s);
}

// Starts the managers and the device, writes the repository, loads it and makes one record per
// texture, all on the first call. Both benchmarks share the result, so they cover the same bytes
// of the same file.
TBenchWorld& World()
{
    static TBenchWorld world;
    if (world.ready)
        return world;
    // The last argument of 0 keeps a value already set in the environment, so the thread count can
    // still be chosen from outside.
    setenv("LP_NUM_THREADS", "2", 0);
    // mkdtemp writes the chosen name into this array, so it must be writable and not a string
    // literal.
    char pattern[] = "/tmp/onda-texbench-XXXXXX";
    world.folder = mkdtemp(pattern) ? pattern : "/tmp";
    world.file = world.folder + "/textures.data";

    TManagerManager* registry = New<TManagerManager>();
    gManagerManager = registry;
    registry->__CreateSystem(TName("Normal"));
    registry->__ActivateSystem(TName("Normal"));
    registry->lockState = kManagerInitialized;
    // The factory and the device size must be in place before InitializeManager creates the
    // device. The size repeats the 64 x 48 of SmallBackend.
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
    // i * 13 alone repeats every 256 bytes. Adding i >> 9 shifts the pattern by one every 512
    // bytes, so byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 9));
    TRepositoryWriter writer;
    writer.Open(world.file.c_str(), 900, 0, nullptr, 0);
    // Level offsets are counted from here. The same value becomes dataOffset of every record, so
    // dataOffset plus a level's offset gives the place in the file.
    const uint32_t start = writer.GetPosition();
    for (int i = 0; i < kTextures; ++i)
    {
        // 1024-pixel textures are block-compressed (as content of that size is).
        const int edge = sizes[i % 3];
        // The size changes with every texture and the code with every third one. Texture 2 is 1024
        // pixels with codes[0], texture 5 is 1024 with codes[1], and texture 6 is 256 with
        // codes[2].
        TBenchTexture t{edge, edge == 1024 ? codes[(i / 3) % 2] : codes[(i / 3) % 3], {}};
        // Halves down to and including 1, so 256 gives 9 levels and 1024 gives 11.
        for (int side = t.size; side >= 1; side >>= 1)
        {
            const uint32_t size = LevelSize(t.code, side);
            // Both sizes are equal because the level is stored without compression on top of its
            // format.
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
        // Must match the id given to writer.Open, as it ties the record to the repository loaded
        // above.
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

double Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds the resource load thread has used so far (0 when it cannot be read).
double LoadThreadSeconds()
{
    // A zero handle is tested before the clock is asked for, since pthread_getcpuclockid needs a
    // real thread.
    const pthread_t thread = pthread_t(gResourceManager->thread.state->handle.load());
    clockid_t clock;
    timespec used;
    if (!thread || pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0.0;
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

// Where the time of the threaded loads went, over all their iterations.
struct TLoadBreakdown
{
    int iterations = 0;
    double wall = 0, loads = 0, deliveries = 0, waits = 0, loadThread = 0;
} sBreakdown;

// Times a complete load of all records: the Load() calls, then deliveries until the last texture
// reports loaded. Each phase is also added to sBreakdown for the table printed at the end.
void BM_TextureLoadThreaded(benchmark::State& state)
{
    TBenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("no headless device");
        return;
    }
    // Both records are cleared together, because PrintBreakdown divides them by the same iteration
    // count.
    gTextureLoadProfile.Reset();
    sBreakdown = TLoadBreakdown();
    for (auto _ : state)
    {
        const double start = Now(), threadStart = LoadThreadSeconds();
        for (TTexture* t : world.records)
            t->Load();
        const double loaded = Now();
        // Finished reads take effect only when this thread delivers them, so it alternates between
        // delivering and checking. The sleep is skipped once everything is loaded, which keeps it
        // from adding to the last round.
        for (bool all = false; !all;)
        {
            const double before = Now();
            gResourceManager->thread.Deliver();
            const double delivered = Now();
            sBreakdown.deliveries += delivered - before;
            all = true;
            for (TTexture* t : world.records)
                all = all && t->IsLoaded();
            if (!all)
                usleep(200);
            // Covers the IsLoaded checks as well as the sleep, so loads, deliveries and waits
            // together come close to the wall time.
            sBreakdown.waits += Now() - delivered;
        }
        sBreakdown.loads += loaded - start;
        sBreakdown.wall += Now() - start;
        sBreakdown.loadThread += LoadThreadSeconds() - threadStart;
        ++sBreakdown.iterations;
        state.PauseTiming();
        // Drops the textures so that the next iteration loads them again. The clock is paused and
        // the wall time already taken, so unloading counts in neither figure.
        gResourceManager->UnloadAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(world.levelBytes) * state.iterations());
    state.counters["textures"] = kTextures;
}
// Real time is needed here: the load thread's work and the main thread's sleeps would be missing
// from the main thread's processor time.
BENCHMARK(BM_TextureLoadThreaded)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_PlainReadOfTheSameBytes(benchmark::State& state)
{
    TBenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("no headless device");
        return;
    }
    // As large as the write buffer in World(), so any level fits and each read overwrites the one
    // before.
    std::vector<uint8_t> buffer(LevelSize(0x102, 1024));
    for (auto _ : state)
    {
        const int fd = open(world.file.c_str(), O_RDONLY);
        for (size_t i = 0; i < world.textures.size(); ++i)
            for (const TTextureLevel& level : world.textures[i].levels)
            {
                // pread takes an absolute offset, so the levels are read straight from their
                // places without moving a file position.
                const ssize_t got = pread(fd, buffer.data(), level.size, off_t(world.records[i]->dataOffset + level.offset));
                benchmark::DoNotOptimize(got);
            }
        close(fd);
    }
    state.SetBytesProcessed(int64_t(world.levelBytes) * state.iterations());
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// Prints averages per iteration, and nothing when the threaded benchmark did not run, for instance
// because a filter left it out.
void PrintBreakdown()
{
    const TLoadBreakdown& b = sBreakdown;
    if (b.iterations == 0)
        return;
    const double n = b.iterations;
    // Turns a total over all iterations into milliseconds for one: 0.5 s over 2 iterations prints
    // as 250.0.
    auto ms = [n](double seconds) { return seconds * 1000.0 / n; };
    const TTextureLoadProfile& p = gTextureLoadProfile;
    const double create = p.Seconds(TTextureLoadProfile::kCreate), staging = p.Seconds(TTextureLoadProfile::kStaging);
    const double issue = p.Seconds(TTextureLoadProfile::kIssue), upload = p.Seconds(TTextureLoadProfile::kUpload);
    const double release = p.Seconds(TTextureLoadProfile::kRelease);
    printf("Where a load of the %d textures goes (ms per iteration; %d levels read, %d uploads):\n", kTextures,
           p.levels.load() / b.iterations, p.uploads.load() / b.iterations);
    printf("  whole load (wall)                              %8.1f\n", ms(b.wall));
    printf("  main thread: Load() calls                      %8.1f\n", ms(b.loads));
    printf("    device textures made                         %8.1f\n", ms(create));
    printf("    staging textures made (system memory)        %8.1f\n", ms(staging));
    printf("    levels locked, reads handed to the thread    %8.1f\n", ms(issue));
    printf("  main thread: deliveries                        %8.1f\n", ms(b.deliveries));
    printf("    uploads to the device (GL, render thread)    %8.1f\n", ms(upload));
    printf("    staging released                             %8.1f\n", ms(release));
    printf("  main thread: waiting for the load thread       %8.1f\n", ms(b.waits));
    // This time runs alongside the main thread's phases, so it is not a further share of the wall
    // time.
    printf("  load thread: copies into staging (CPU time)    %8.1f\n", ms(b.loadThread));
    printf("  (decompression: none, the levels are stored plain; the load thread waits on no render-thread work)\n");
}
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    // The ratio needs the results of both benchmarks under exactly these names, so it can only be
    // printed after RunAll.
    reporter.PrintThroughputRatio("threaded load", "BM_TextureLoadThreaded", "BM_PlainReadOfTheSameBytes",
                                  "the plain read", 0.5);
    PrintBreakdown();
    benchmark::Shutdown();
    return 0;
}
