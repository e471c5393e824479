// The trade system's look-ups: an item by its id among 1,024 live items and by its level id among
// 4,096, each beside std::lower_bound on a plain sorted array of the same keys in the same run
// (goal: at most 1.5 times its time), and the storage search of an item that lies in none of
// 1,024 storages (every storage is tested). Reported: nanoseconds per look-up, microseconds per
// search, and the allocations of the timed work (engine allocator and C++ allocations; the goal is
// none).

// This program replaces the global allocation function to count allocations: the compiler's check
// of matching allocation and release functions does not know that it frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/system/memory.h"
#include "core/system/random.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/gamelogic.h"
#include "ratio_reporter.h"

namespace
{
std::atomic<int64_t> sNewCount{0};

constexpr int kItems = 1024;
constexpr int kSids = 4096;
constexpr int kStorages = 1024;
constexpr int kQueries = 4096;

int64_t Allocations()
{
    return int64_t(gMemoryAllocCount.load()) + sNewCount.load();
}

TTradeItem* FakeItem(int i)
{
    return reinterpret_cast<TTradeItem*>(uintptr_t(0x10000 + 16 * i));
}

uint64_t ItemSid(int i)
{
    return (uint64_t(kSidKindItem) << 56) | (uint64_t(i * 3 + 1) << 32) | uint32_t(0x9E3779B9u * uint32_t(i));
}

// The keys and the queries: every second query a key that is there.
struct TKeys
{
    std::vector<int32_t> ids, idQueries;
    std::vector<uint64_t> sids, sidQueries;
    TKeys()
    {
        TRandom random(63);
        for (int i = 0; i < kItems; ++i)
            ids.push_back(1000 + 3 * i);
        for (int i = 0; i < kSids; ++i)
            sids.push_back(ItemSid(i));
        std::sort(sids.begin(), sids.end());
        for (int q = 0; q < kQueries; ++q)
        {
            const int i = int(random.GetInt(kItems - 1)), s = int(random.GetInt(kSids - 1));
            idQueries.push_back(q % 2 ? ids[size_t(i)] : ids[size_t(i)] + 1);
            sidQueries.push_back(q % 2 ? sids[size_t(s)] : sids[size_t(s)] + 1);
        }
    }
};

const TKeys& Keys()
{
    static TKeys keys;
    return keys;
}

void FillRegistry()
{
    const TKeys& k = Keys();
    gTradeSystem.aItem.Clear();
    for (int i = 0; i < kItems; ++i)
        gTradeSystem.aItem.Insert({k.ids[size_t(i)], FakeItem(i)});
    gTradeSystem.aItemBySID.Clear();
    for (int i = 0; i < kSids; ++i)
        gTradeSystem.aItemBySID.Insert({k.sids[size_t(i)], FakeItem(i)});
}

template <class TLookUp>
void RunLookUps(benchmark::State& state, TLookUp lookUp)
{
    int64_t allocations = 0;
    uintptr_t sink = 0;
    for (auto _ : state)
    {
        const int64_t before = Allocations();
        for (int q = 0; q < kQueries; ++q)
            sink += lookUp(q);
        allocations += Allocations() - before;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["per_lookup"] = benchmark::Counter(double(kQueries) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = double(allocations);
}

void BM_FindItem(benchmark::State& state)
{
    FillRegistry();
    const std::vector<int32_t>& q = Keys().idQueries;
    RunLookUps(state, [&](int i) { return uintptr_t(gTradeSystem.FindItem(q[size_t(i)])); });
}
BENCHMARK(BM_FindItem);

// The baseline: std::lower_bound over a plain sorted array of (key, item) pairs.
template <class K>
void RunPlainLowerBound(benchmark::State& state, const std::vector<K>& keys, const std::vector<K>& queries)
{
    std::vector<std::pair<K, TTradeItem*>> plain;
    for (size_t i = 0; i < keys.size(); ++i)
        plain.push_back({keys[i], FakeItem(int(i))});
    RunLookUps(state, [&](int i) {
        const K key = queries[size_t(i)];
        auto it = std::lower_bound(plain.begin(), plain.end(), key,
                                   [](const std::pair<K, TTradeItem*>& e, K v) { return e.first < v; });
        return it != plain.end() && it->first == key ? uintptr_t(it->second) : uintptr_t(0);
    });
}

void BM_SortedIdsLowerBound(benchmark::State& state)
{
    RunPlainLowerBound(state, Keys().ids, Keys().idQueries);
}
BENCHMARK(BM_SortedIdsLowerBound);

void BM_FindItemBySID(benchmark::State& state)
{
    FillRegistry();
    const std::vector<uint64_t>& q = Keys().sidQueries;
    RunLookUps(state, [&](int i) { return uintptr_t(gTradeSystem.FindItemBySID(q[size_t(i)])); });
}
BENCHMARK(BM_FindItemBySID);

void BM_SortedSidsLowerBound(benchmark::State& state)
{
    RunPlainLowerBound(state, Keys().sids, Keys().sidQueries);
}
BENCHMARK(BM_SortedSidsLowerBound);

TNode* Node(float x, float y, float z)
{
    TNode* n = gNodeManager->CreateNode(TName("BenchTradeNode"));
    n->flags = (n->flags & ~uint32_t(kNodeDeferredUpdate)) | kNodeVisible | kNodeVisibleInherited;
    TMatrix local = TMatrix::cIdentity;
    local.SetTranslation(TVector(x, y, z));
    n->local = local;
    n->UpdateWorldMatrix(TName());
    return n;
}

// An item beside 1,024 storages on a grid, lying in none: every storage's box is tested.
// The level is made once: the benchmark function runs several times.
TTradeItem* StorageLevel()
{
    static TTradeItem* item = nullptr;
    if (item)
        return item;
    gManagerManager->lockState = kManagerInitialized;
    TGameLogicManager* g = gGameLogicManager;
    for (int i = 0; i < kStorages; ++i)
    {
        TTradeStorage* s = new (g->aTradeStorage.Add()) TTradeStorage();
        Node(float(i % 32) * 10.0f, 0, float(i / 32) * 10.0f)->AddObject(s);
        const float half = 1.0f + float(i % 7) * 0.5f;
        s->box = {TVector(-half, -1, -half, 1), TVector(half, 3, half, 1)};
        s->StorageType = kStorageItemBased;
    }
    item = new TTradeItem();
    Node(5.0f, 0, 5.0f)->AddObject(item);
    return item;
}

void BM_FindStorage(benchmark::State& state)
{
    TTradeItem* item = StorageLevel();
    gTradeSystem.ClearSortedStorages();
    gTradeSystem.FindStorage(item, 1);  // the sorted order is made once
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int64_t before = Allocations();
        gTradeSystem.FindStorage(item, 1);
        allocations += Allocations() - before;
    }
    if (item->pStorage)
        state.SkipWithError("the item was stored");
    state.counters["allocations"] = double(allocations);
    gTradeSystem.ClearSortedStorages();
}
BENCHMARK(BM_FindStorage)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    // Time per look-up against the plain array's: at most 1.5 times it.
    const double items = reporter.TimeOf("BM_FindItem"), plainItems = reporter.TimeOf("BM_SortedIdsLowerBound");
    const double sids = reporter.TimeOf("BM_FindItemBySID"), plainSids = reporter.TimeOf("BM_SortedSidsLowerBound");
    if (items > 0 && plainItems > 0)
        printf("FindItem: %.2fx the time of std::lower_bound on a sorted array (goal: at most 1.5x)\n",
               items / plainItems);
    if (sids > 0 && plainSids > 0)
        printf("FindItemBySID: %.2fx the time of std::lower_bound on a sorted array (goal: at most 1.5x)\n",
               sids / plainSids);
    return 0;
}

// Every C++ allocation of the program is counted (the library's operator delete frees with free).
void* operator new(size_t size)
{
    ++sNewCount;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
