// Cost of the network manager's servicing: 20,000 reliable 64-byte packets from a client host to a
// server host over loopback, delivered through the manager's update and its listeners, then
// through a plain enet_host_service loop on the same two hosts. Counters: microseconds per packet,
// engine allocations per packet, and (on the plain run) the manager's time over the plain time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/system/memory.h"
#include "network/networkmanager.h"

namespace
{
constexpr int kPackets = 20000;
constexpr int kPacketSize = 64;

// Both benchmarks count into this object: the manager through OnReceive, the plain loop by raising
// the fields itself. Measure ends an iteration when received reaches kPackets.
class TCounter : public TNetworkServerMethods
{
public:
    void OnReceive(TNetworkServerHost*, TNetworkMessage* message) override
    {
        received += 1;
        bytes += message->size;
    }
    void OnConnect(TNetworkServerHost*, uint32_t) override {}
    void OnDisconnect(TNetworkServerHost*, uint32_t) override {}
    int received = 0;
    int bytes = 0;
};

struct THosts
{
    THosts()
    {
        gNetworkManager->InitializeManager();
        server = &gNetworkManager->serverHosts[gNetworkManager->serverHostCount++];
        server->listener = &counter;
        server->Create(0);
        client = &gNetworkManager->clientHosts[gNetworkManager->clientHostCount++];
        if (!server->host)
            abort();
        // The port is read from the created host, so the client follows whichever port the server
        // was bound to.
        client->Connect(TName("127.0.0.1"), server->host->address.port, -1);
        // Connecting needs updates on both ends: the loop stops when the server counts one peer
        // and the client's peer is connected, or after 100,000 updates. serverPeer is tested for
        // null before its state is read.
        for (int i = 0; i < 100000 && !(server->peerCount == 1 && client->serverPeer &&
                                         client->serverPeer->state == ENET_PEER_STATE_CONNECTED);
             ++i)
            gNetworkManager->UpdateManager(0.0f);
        if (server->peerCount != 1)
        {
            fprintf(stderr, "network bench: no connection over loopback\n");
            abort();
        }
    }
    void Send()
    {
        static const uint8_t payload[kPacketSize] = {1, 2, 3};
        // enet_peer_send only queues the packets; they leave when the client host is serviced.
        // They are reliable, so Measure can wait for the full count.
        for (int i = 0; i < kPackets; ++i)
            enet_peer_send(client->serverPeer, 0, enet_packet_create(payload, kPacketSize, ENET_PACKET_FLAG_RELIABLE));
    }
    TCounter counter;
    TNetworkServerHost* server = nullptr;
    TNetworkClientHost* client = nullptr;
};

THosts& Hosts()
{
    // Built on the first call, before Measure starts its clock, and then shared, so both
    // benchmarks use the same connection.
    static THosts hosts;
    return hosts;
}

// A pump may deliver any number of packets per call, including none, and is called until all
// 20,000 have arrived. It must service both hosts, or the queued packets never leave the client.
template <class Pump>
void Measure(benchmark::State& state, Pump pump)
{
    THosts& hosts = Hosts();
    int64_t allocations = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        hosts.counter.received = 0;
        const int32_t before = gMemoryAllocCount.load();
        const auto start = std::chrono::steady_clock::now();
        hosts.Send();
        while (hosts.counter.received < kPackets)
            pump(hosts);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += gMemoryAllocCount.load() - before;
    }
    const double packets = double(state.iterations()) * kPackets;
    state.counters["us_per_packet"] = seconds * 1e6 / packets;
    state.counters["allocations_per_packet"] = double(allocations) / packets;
}

void BM_ManagerUpdate(benchmark::State& state)
{
    Measure(state, [](THosts&) { gNetworkManager->UpdateManager(0.0f); });
}

void BM_PlainService(benchmark::State& state)
{
    Measure(state, [](THosts& hosts) {
        ENetEvent event;
        // With a timeout of 0 the call returns at once when nothing is waiting; a result of 0 or
        // below ends the loop.
        while (enet_host_service(hosts.server->host, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                hosts.counter.received += 1;
                hosts.counter.bytes += int(event.packet->dataLength);
                // A received packet belongs to the caller of enet_host_service, which must destroy
                // it.
                enet_packet_destroy(event.packet);
            }
        // Servicing the client sends its queued packets and takes in the server's
        // acknowledgements.
        while (enet_host_service(hosts.client->host, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
    });
}

// Reports the ratio of the two runs' times per packet after both have run.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    // A run with the counter that isn't ManagerUpdate is taken as the plain one, and a later run
    // replaces an earlier one.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            auto it = run.counters.find("us_per_packet");
            if (it == run.counters.end())
                continue;
            const double us = it->second.value;
            if (run.benchmark_name().find("ManagerUpdate") != std::string::npos)
                manager = us;
            else
                plain = us;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A time stays 0 when its benchmark was filtered out; no ratio is printed then.
        if (manager > 0.0 && plain > 0.0)
            printf("manager / plain time per packet: %.3f (goal: at most 1.1)\n", manager / plain);
    }
    double manager = 0.0;
    double plain = 0.0;
};
}  // namespace

BENCHMARK(BM_ManagerUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainService)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
