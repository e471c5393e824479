// Load of a 50 MB repository: a small repository whose cluster data describes 800 resources of
// 64 KB each, depending on a 50 MB repository that is memory-mapped. One iteration loads the
// repository (mapping the dependency, relinking the cluster data), loads every resource, whose bytes
// are read on the "ResourceThreadLoad" thread in file order, and waits until all have been delivered.
// The same file read with plain read() calls is measured in the same run: the mapped load's
// throughput is printed as a multiple of the plain read's (goal: at least 0.9x).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/memory.h"
#include "engine/system/manager.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "ratio_reporter.h"

namespace
{
constexpr int kResources = 800;
constexpr uint32_t kResourceBytes = 64 * 1024;
constexpr uint32_t kDataId = 0x7001;
constexpr uint32_t kMainId = 0x7000;
constexpr int kBenchClassId = 251;

uint8_t* sArena = nullptr;  // destinations of all resources
int sDelivered = 0;

class TBenchResource : public TResource
{
public:
    void OnResourceLoad() override
    {
        if (ReadData(sArena + size_t(index) * kResourceBytes, 0, 0, 0, kReadThreaded) != 0)
            SetLoaded(0, 0);
    }
    void OnResourceData(int userValue, int result) override
    {
        ++sDelivered;
        SetLoaded(result == kResourceDataRead ? 1 : 0, 0);
    }
    int32_t index = 0;
};

TBenchResource sPrototype;
TClassInfo sBenchInfo("TBenchResource", kBenchClassId, int(sizeof(TBenchResource)), &sPrototype, 1);

class TBenchHolder : public TClusterManager
{
public:
    TBenchHolder()
    {
        TResource::DescribeClass(&sBenchInfo);
        AddArray(resources, &sBenchInfo);
    }
    MArray<TBenchResource, 1, 1024> resources;
};
TBenchHolder sHolder;

struct TBenchFiles
{
    std::string folder, data, main;
    ~TBenchFiles()
    {
        if (!folder.empty())
        {
            unlink(data.c_str());
            unlink(main.c_str());
            rmdir(folder.c_str());
        }
    }
};
TBenchFiles sFiles;

// Writes the two repositories once and opens the engine for the loads.
void Prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/ondarine-bench-XXXXXX";
    sFiles.folder = mkdtemp(pattern);
    sFiles.data = sFiles.folder + "/bulk.data";
    sFiles.main = sFiles.folder + "/main.data";

    gManagerManager->lockState = kManagerInitialized;
    gFileStreamManager->SetRoot(".");
    gCluster->BuildTypeTable();
    gResourceManager->BeginManager();
    sArena = static_cast<uint8_t*>(MemoryAlloc(size_t(kResources) * kResourceBytes));

    // The bulk repository: header and the resources' bytes.
    sHolder.resources.SetCount(kResources);
    uint8_t* bytes = static_cast<uint8_t*>(MemoryAlloc(kResourceBytes));
    TRepositoryWriter bulk;
    bulk.Open(sFiles.data.c_str(), kDataId, kRepositoryMapped, nullptr, 0);
    char name[32];
    for (int i = 0; i < kResources; ++i)
    {
        for (uint32_t k = 0; k < kResourceBytes; ++k)
            bytes[k] = uint8_t(k * 13 + i);
        TBenchResource* r = sHolder.resources[i];
        FormatStringN(name, int(sizeof(name)), "bench%d", i);
        r->name = TName(name);
        r->type = kResourceTexture;
        r->index = i;
        bulk.AddResource(r, bytes, kResourceBytes, 0);
    }
    bulk.Close();
    MemoryFree(bytes);

    // The main repository: the cluster data of the resource records, which name the bulk repository.
    const uint32_t dependency = kDataId;
    TRepositoryWriter main;
    main.Open(sFiles.main.c_str(), kMainId, 0, &dependency, 1);
    TClusterManager* managers[] = {&sHolder, gResourceManager};
    main.AddCluster(managers, 2);
    main.Close();
    sHolder.resources.DeleteAndFree();
    gResourceManager->Associate(int32_t(kDataId), sFiles.data.c_str());
}

// Where the mapped load's time goes, summed over its iterations: the repository load (opening and
// mapping the dependency, relinking the cluster data), the requests, and the wait until every
// resource has its bytes; and the page faults the process took meanwhile.
struct TLoadBreakdown
{
    double loadSeconds = 0, requestSeconds = 0, waitSeconds = 0;
    long pageFaults = 0;
    int64_t iterations = 0;
};
TLoadBreakdown sBreakdown;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void BM_RepositoryLoadMapped(benchmark::State& state)
{
    Prepare();
    sBreakdown = TLoadBreakdown();
    for (auto _ : state)
    {
        const long faults = PageFaults();
        const double start = Now();
        gResourceManager->LoadRepository(sFiles.main.c_str(), 0);
        const double loaded = Now();
        sDelivered = 0;
        const int count = sHolder.resources.GetCount();
        for (int i = 0; i < count; ++i)
            sHolder.resources[i]->Load();
        const double requested = Now();
        while (sDelivered < count)
        {
            gResourceManager->UpdateManager(0.0f);
            if (sDelivered < count)
                usleep(50);
        }
        const double delivered = Now();
        sBreakdown.loadSeconds += loaded - start;
        sBreakdown.requestSeconds += requested - loaded;
        sBreakdown.waitSeconds += delivered - requested;
        sBreakdown.pageFaults += PageFaults() - faults;
        ++sBreakdown.iterations;
        benchmark::DoNotOptimize(sArena[size_t(count - 1) * kResourceBytes]);
    }
    const double bytes = double(kResources) * kResourceBytes;
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1048576.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RepositoryLoadMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read with plain read() calls of 1 MB into the same destination.
void BM_RepositoryPlainRead(benchmark::State& state)
{
    Prepare();
    for (auto _ : state)
    {
        const int fd = open(sFiles.data.c_str(), O_RDONLY);
        size_t total = 0;
        const size_t limit = size_t(kResources) * kResourceBytes;
        ssize_t got;
        while (total < limit && (got = read(fd, sArena + total, limit - total < (1u << 20) ? limit - total : (1u << 20))) > 0)
            total += size_t(got);
        close(fd);
        benchmark::DoNotOptimize(sArena[total - 1]);
    }
    const double bytes = double(kResources) * kResourceBytes;
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1048576.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RepositoryPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    reporter.PrintThroughputRatio("mapped load", "BM_RepositoryLoadMapped", "BM_RepositoryPlainRead", "the plain read",
                                  0.9);
    if (sBreakdown.iterations > 0)
    {
        const double n = double(sBreakdown.iterations);
        printf("mapped load, per iteration: repository %.3f ms, requests %.3f ms, reads until delivered %.3f ms, "
               "%.1f page faults\n",
               sBreakdown.loadSeconds * 1000 / n, sBreakdown.requestSeconds * 1000 / n,
               sBreakdown.waitSeconds * 1000 / n, double(sBreakdown.pageFaults) / n);
    }
    benchmark::Shutdown();
    return 0;
}
