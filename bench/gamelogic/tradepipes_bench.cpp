// The trade system's frame with its pipes: TTradeSystem::Update over 256 storages (64 of them sources
// and 64 pipe targets), 64 pipes pouring into their targets and 128 pending items (dragged logs near the
// camera, which stay pending); microseconds per frame and the allocations of the timed frames (goal:
// none). Beside it the transfer scan of every storage-pipe pair (the scan that connects pipes standing
// in a target's box), per pair, against a plain box test of the same pairs over flat arrays of the
// boxes and positions in the same run (goal: at most 2 times its time).

// This program replaces the global allocation function to count allocations: the compiler's check
// of matching allocation and release functions does not know that it frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/system/memory.h"
#include "engine/input/input.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/fields/foragetrade.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/machinetrade.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ratio_reporter.h"

namespace
{
std::atomic<int64_t> sNewCount{0};

constexpr int kStorages = 256;
constexpr int kPipes = 64;
constexpr int kPending = 128;

int64_t Allocations()
{
    return int64_t(gMemoryAllocCount.load()) + sNewCount.load();
}

// The mouse's left button, as the game's mouse registers it: the frame asks for it while an item is
// carried or dragged (without it every frame would log a missing input).
class TBenchButton : public TInput
{
public:
    TBenchButton() { name = TName("mbLeftButton"); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return false; }
    bool IsReleased() override { return false; }
    void ClearPressed() override {}
    void ClearReleased() override {}
};

TNode* Node(float x, float y, float z)
{
    TNode* n = gNodeManager->CreateNode(TName("BenchPipeNode"));
    n->flags = (n->flags & ~uint32_t(kNodeDeferredUpdate)) | kNodeVisible | kNodeVisibleInherited;
    TMatrix local = TMatrix::cIdentity;
    local.SetTranslation(TVector(x, y, z));
    n->local = local;
    n->UpdateWorldMatrix(TName());
    return n;
}

// The level, made once: storages on a 16 x 16 grid of 10 m cells; storages 0-63 hold wheat for the
// pipes, storages 64-127 are the pipes' targets (each pipe stands in its target's box), the rest are
// plain amount storages; the pending items lie around the origin, where the camera is.
struct TPipeLevel
{
    TTradeItemClass wheat;
    std::vector<TTradeStorage*> storages;
    std::vector<TTradeStoragePipe*> pipes;
    // The plain baseline: the storages' world boxes and the pipes' positions.
    std::vector<float> boxes, positions;

    TPipeLevel()
    {
        gManagerManager->lockState = kManagerInitialized;
        // The storages answer to the real animals, tutorial, machines and forage actions, as in the game.
        gTradeAnimals.Install(&AnimalTradeMethods());
        gTradeTutorial.Install(&TutorialTradeMethods());
        gTradeMachines.Install(&MachineTradeMethods());
        gTradeForage.Install(&ForageTradeMethods());
        static TBenchButton button;
        TInputManager::AddInput(&button);
        TGameLogicManager* g = gGameLogicManager;
        g->status.money = 1e12f;
        wheat.Name = TName("plantproduct.grain.wheat");
        for (int i = 0; i < kStorages; ++i)
        {
            TTradeStorage* s = new (g->aTradeStorage.Add()) TTradeStorage();
            const float x = float(i % 16) * 10.0f, z = float(i / 16) * 10.0f;
            Node(x, 0, z)->AddObject(s);
            s->box = {TVector(-2, -1, -2, 1), TVector(2, 3, 2, 1)};
            s->areabox = s->box;
            s->StorageType = s->PrevStorageType = kStorageAmountBased;
            s->playerowned = 1;
            s->capacity = 1e9f;
            s->smoothspeed = 0.0f;
            s->aClass.Add(&wheat);
            if (i < kPipes)
            {
                s->amount = s->smoothamount = 5e8f;
                s->pAdoptedClass = &wheat;
            }
            if (i >= kPipes && i < 2 * kPipes)
                s->flags |= kStoragePipeTarget;
            s->OnVisibilityChanged(1);
            storages.push_back(s);
            boxes.insert(boxes.end(), {x - 2, -1, z - 2, x + 2, 3, z + 2});
        }
        for (int k = 0; k < kPipes; ++k)
        {
            TTradeStoragePipe* p = new (g->aTradeStoragePipe.Add()) TTradeStoragePipe();
            const float x = float((kPipes + k) % 16) * 10.0f, z = float((kPipes + k) / 16) * 10.0f;
            Node(x + 0.5f, 1.0f, z)->AddObject(p);
            p->pSourceTradeStorage = storages[size_t(k)];
            p->rate = 1.0f;
            p->OnVisibilityChanged(1);
            pipes.push_back(p);
            positions.insert(positions.end(), {x + 0.5f, 1.0f, z});
        }
        for (int k = 0; k < kPending; ++k)
        {
            TTradeItem* item = new (g->aTradeItem.Add()) TTradeItem();
            Node(float(k % 8) * 2.0f, 0, float(k / 8) * 2.0f)->AddObject(item);
            item->pClass = &wheat;
            gTradeSystem.aPendingItem.Add() = {kPendingDragged, item, 0.0f};
        }
        // The first frame connects the pipes: every later frame pours.
        gTradeSystem.Update(1.0f / 60);
    }
};

TPipeLevel& Level()
{
    static TPipeLevel level;
    return level;
}

void BM_TradeFrame(benchmark::State& state)
{
    TPipeLevel& level = Level();
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int64_t before = Allocations();
        gTradeSystem.Update(1.0f / 60);
        allocations += Allocations() - before;
    }
    int flowing = 0;
    for (TTradeStoragePipe* p : level.pipes)
        flowing += p->pTargetTradeStorage != nullptr;
    if (flowing != kPipes || gTradeSystem.aPendingItem.count != kPending)
        state.SkipWithError("the pipes do not all pour or the pending items left");
    state.counters["allocations"] = double(allocations);
    state.counters["flowing_pipes"] = double(flowing);
}
BENCHMARK(BM_TradeFrame)->Unit(benchmark::kMicrosecond);

// Time per storage-pipe pair: the whole scan over the number of pairs.
void ReportPairs(benchmark::State& state)
{
    state.counters["per_pair"] = benchmark::Counter(double(kStorages) * kPipes * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TransferScan(benchmark::State& state)
{
    Level();
    for (auto _ : state)
        __ScanPipeTransfers();
    ReportPairs(state);
}
BENCHMARK(BM_TransferScan);

void BM_PlainBoxScan(benchmark::State& state)
{
    const TPipeLevel& level = Level();
    const float* boxes = level.boxes.data();
    const float* positions = level.positions.data();
    int inside = 0;
    for (auto _ : state)
    {
        for (int s = 0; s < kStorages; ++s)
        {
            const float* b = boxes + 6 * s;
            for (int p = 0; p < kPipes; ++p)
            {
                const float* q = positions + 3 * p;
                inside += q[0] >= b[0] && q[1] >= b[1] && q[2] >= b[2] && q[0] <= b[3] && q[1] <= b[4] && q[2] <= b[5];
            }
        }
        benchmark::DoNotOptimize(inside);
    }
    ReportPairs(state);
}
BENCHMARK(BM_PlainBoxScan);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    const double scan = reporter.TimeOf("BM_TransferScan"), plain = reporter.TimeOf("BM_PlainBoxScan");
    if (scan > 0 && plain > 0)
        printf("Transfer scan: %.2fx the time of a plain box test of the same pairs (goal: at most 2x)\n", scan / plain);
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
