// Cost of the session's receive path on the server: 200,000 ServerStateChange messages (12 bytes,
// fixed length) from an accepted player, passed through the server listener (slot lookup, header,
// handshake and length checks, traffic counters, dispatch through the message table), and 200,000
// handed to the same handler directly, in alternating blocks of 10,000 so that both see the same
// machine. The main log is muted: the handler's log line would cost both alike and hide the path's
// own cost. Counters: nanoseconds per message each way, their ratio (goal: at most 1.5) and engine
// allocations per message (goal: none).

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/system/log.h"
#include "core/system/memory.h"
#include "network/multiplayer/multiplayergame.h"

namespace
{
constexpr int kMessages = 200000;
constexpr int kBlock = 10000;

struct TSession
{
    TSession()
    {
        if (gLog)
            gLog->flags |= kLogFlagMuted;
        TMultiPlayerManager* m = gMultiPlayerManager;
        m->SetListener(gMultiPlayerGameManager);
        gMultiPlayerGameManager->RegisterMessages();
        m->serverHost = &record;
        TMultiPlayerGamePlayer& p = gMultiPlayerGameManager->aPlayer[1];
        p.state = kPlayerActive;
        p.peerId = 1;
        p.accepted = 1;
        message = __NewMessage<TServerStateChange>(kServerStateChange, 1);
        message.newState = kPlayerActive;
        packet = {1, 0, uint32_t(sizeof(message)), reinterpret_cast<const uint8_t*>(&message), &info};
    }
    TNetworkServerHost record = {};
    TServerStateChange message;
    TNetworkPeerInfo info = {};
    TNetworkMessage packet;
};

template <class Pass>
double Block(TSession& s, Pass pass)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlock; ++i)
        pass(s);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReceivePathAgainstHandler(benchmark::State& state)
{
    static TSession session;
    double path = 0.0;
    double direct = 0.0;
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int32_t before = gMemoryAllocCount.load();
        for (int n = 0; n < kMessages; n += kBlock)
        {
            path += Block(session,
                          [](TSession& s) { TMultiPlayerManager::sServerMsg.OnReceive(&s.record, &s.packet); });
            direct += Block(session, [](TSession& s) { s.message.Process(&s.packet); });
        }
        allocations += gMemoryAllocCount.load() - before;
    }
    const double messages = double(state.iterations()) * kMessages;
    state.counters["path_ns"] = path * 1e9 / messages;
    state.counters["direct_ns"] = direct * 1e9 / messages;
    state.counters["ratio"] = direct > 0.0 ? path / direct : 0.0;
    state.counters["allocations_per_message"] = double(allocations) / (2.0 * messages);
}
}  // namespace

BENCHMARK(BM_ReceivePathAgainstHandler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
