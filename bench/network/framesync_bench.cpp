// The host's per-frame synchronisation: 1,024 synchronised objects of 64-byte states, every one
// changed each frame, packed into the sync message for one playing client (the transport left out:
// the message is counted, not handed to a socket). Counters: microseconds per frame of
// OnClientSync, microseconds of CompressBuffer on the same record stream alone in the same run, the
// ratio of the two (goal: at most 1.3), bytes sent per frame, and engine allocations after the
// first frame (goal: none).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <vector>

#include "core/compression/compression.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/multiplayergame.h"

namespace
{
constexpr int kObjects = 1024;

// A machine's state: position, orientation, velocities and a few working values.
class TBenchObject : public TSyncObject
{
public:
    TName GetSyncClass() override { return TName(); }
    int OnLoadSync(TGameSyncContext* context) override
    {
        return context->stream->Read(state, int(sizeof(state))) == int(sizeof(state)) ? 0 : 1;
    }
    int OnSaveSync(TGameSyncContext* context) override
    {
        return context->stream->Write(state, int(sizeof(state))) == int(sizeof(state)) ? 0 : 1;
    }
    void Move(int frame, int index)
    {
        for (int i = 0; i < 16; ++i)
            state[i] = float(index) * 3.5f + float(frame) * 0.016f * float(i + 1);
    }
    float state[16] = {};
};

struct TBenchSession
{
    TBenchSession()
    {
        if (gLog)
            gLog->flags |= kLogFlagMuted;
        // The game logic holds no level: no vehicle, no body, no proxies.
        gMultiPlayerMachines.Install(&__GetMachineryMessageSide());
        TMultiPlayerManager* m = gMultiPlayerManager;
        m->SetListener(gMultiPlayerGameManager);
        gMultiPlayerGameManager->RegisterMessages();
        m->serverHost = &server;
        m->clientHost = &client;
        m->localPlayerId = 0;
        TMultiPlayerGamePlayer& p = gMultiPlayerGameManager->aPlayer[1];
        p.state = kPlayerActive;
        p.peerId = 1;
        objects.resize(kObjects);
        for (TBenchObject& o : objects)
        {
            m->AddSyncObject(&o);
            o.SetControlPlayerId(0);
        }
    }
    void Move(int frame)
    {
        for (int i = 0; i < kObjects; ++i)
            objects[size_t(i)].Move(frame, i);
    }
    TNetworkServerHost server = {};
    TNetworkClientHost client = {};
    std::vector<TBenchObject> objects;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_HostSyncFrameAgainstCompression(benchmark::State& state)
{
    static TBenchSession session;
    std::vector<uint8_t> packed;
    double sync = 0.0, compress = 0.0;
    int frame = 0;
    int64_t frames = 0, allocations = 0;
    const TMultiPlayerMessageRecord& sent = gMultiPlayerManager->GetMessageCounters(kClientSync);
    const float bytesBefore = sent.sentBytes;
    for (auto _ : state)
    {
        session.Move(++frame);
        const int32_t before = gMemoryAllocCount.load();
        auto start = std::chrono::steady_clock::now();
        gMultiPlayerGameManager->OnClientSync();
        sync += Seconds(start);
        if (frame > 1)
            allocations += gMemoryAllocCount.load() - before;
        ++frames;

        TMemoryStream& records = gMultiPlayerGameManager->syncRecords;
        const uint32_t length = uint32_t(records.GetSize());
        packed.resize(compressBound(length));
        uint32_t size = uint32_t(packed.size());
        start = std::chrono::steady_clock::now();
        CompressBuffer(records.GetPointer(0), length, packed.data(), &size);
        compress += Seconds(start);
        benchmark::DoNotOptimize(size);
    }
    state.counters["sync_us"] = sync * 1e6 / double(frames);
    state.counters["compress_us"] = compress * 1e6 / double(frames);
    state.counters["ratio"] = compress > 0.0 ? sync / compress : 0.0;
    state.counters["bytes_per_frame"] = double(sent.sentBytes - bytesBefore) / double(frames);
    state.counters["allocations_after_first_frame"] = double(allocations);
}
}  // namespace

BENCHMARK(BM_HostSyncFrameAgainstCompression)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
