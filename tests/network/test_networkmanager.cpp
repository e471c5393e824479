/*
 * Runs server and client host records against each other over loopback ENet, all in one process.
 * Connect sets up a linked pair; after that nothing moves by itself, so tests queue packets or
 * disconnects and then call PumpUntil until the expected events have arrived. TRecorder stores
 * listener callbacks as TEvent values, and TTestFilter sees raw datagrams before ENet does.
 * Further tests cover stalls, peer bookkeeping, packet memory, host replacement and failures to
 * create a host.
 */
#include <string>
#include <vector>

#include "core/system/memory.h"
#include "engine/system/log_capture.h"
#include "network_fixture.h"

namespace
{
// One listener callback. For connect and disconnect the channel, data and info value are left at
// zero or empty.
struct TEvent
{
    std::string kind;
    uint32_t peerId;
    uint32_t channel;
    std::string data;
    uint32_t infoValue;
};

// Records the events of one host record.
template <class Record, class Methods>
class TRecorder : public Methods
{
public:
    // Copies the payload by size, because the packet does not outlive the callback and may contain
    // zero bytes.
    void OnReceive(Record* record, TNetworkMessage* m) override
    {
        events.push_back({"receive", m->peerId, m->channel, std::string(reinterpret_cast<const char*>(m->data), m->size),
                          m->info->value});
        // Kept for the client test, which expects the info value of a received message to equal
        // the host's service time at that moment.
        serviceTime = record->host->serviceTime;
    }
    void OnConnect(Record*, uint32_t peerId) override { events.push_back({"connect", peerId, 0, "", 0}); }
    void OnDisconnect(Record* record, uint32_t peerId) override
    {
        events.push_back({"disconnect", peerId, 0, "", 0});
        // Shows whether the record still had its host while the listener ran; the client drops it
        // only afterwards.
        hostDuringDisconnect = record->host != nullptr;
    }
    int Count(const char* kind) const
    {
        int n = 0;
        for (const TEvent& e : events)
            n += e.kind == kind;
        return n;
    }
    std::vector<TEvent> events;
    uint32_t serviceTime = 0;
    bool hostDuringDisconnect = false;
};
using TServerRecorder = TRecorder<TNetworkServerHost, TNetworkServerMethods>;
using TClientRecorder = TRecorder<TNetworkClientHost, TNetworkClientMethods>;

// Consumes every datagram while `consume` is set; records what it saw.
class TTestFilter : public TNetworkConnectionFilter
{
public:
    // A result of 1 keeps the datagram from the transport and 0 lets it through. The bytes are
    // recorded either way.
    int Filter(TNetworkHost* record, const uint8_t* data, uint32_t size, const TNetworkAddress& sender) override
    {
        seen.push_back(std::string(reinterpret_cast<const char*>(data), size));
        senders.push_back(sender);
        lastRecord = record;
        return consume ? 1 : 0;
    }
    void Update(TNetworkHost*) override { ++updates; }
    bool consume = false;
    int updates = 0;
    TNetworkHost* lastRecord = nullptr;
    std::vector<std::string> seen;
    std::vector<TNetworkAddress> senders;
};

// ENet copies the bytes into the packet, so the string may be temporary. The call only queues; the
// packet leaves when the host is next serviced or flushed.
void SendPacket(ENetPeer* peer, int channel, const std::string& bytes, uint32_t flags)
{
    enet_peer_send(peer, uint8_t(channel), enet_packet_create(bytes.data(), bytes.size(), flags));
}

class NetworkManagerTest : public NetworkTest
{
protected:
    // A server record on a port of the system's choice and a client record connected to it.
    void Connect(TNetworkServerMethods* serverListener, TNetworkClientMethods* clientListener)
    {
        server = AddServer();
        // Set before the host exists, so that no event can be missed.
        server->listener = serverListener;
        server->Create(0);
        ASSERT_NE(server->host, nullptr);
        client = AddClient();
        client->listener = clientListener;
        // The port chosen by the system is read back from the host. A local port of -1 means that
        // the client asks for no particular one.
        client->Connect(TName("127.0.0.1"), server->host->address.port, -1);
        ASSERT_NE(client->host, nullptr);
        // The two ends finish the handshake at different moments, so both are awaited. A test that
        // sent earlier could still find one side unconnected.
        ASSERT_TRUE(PumpUntil([&] { return server->peerCount == 1 && client->serverPeer->state == ENET_PEER_STATE_CONNECTED; }));
    }
    TNetworkServerHost* server = nullptr;
    TNetworkClientHost* client = nullptr;
};

TEST_F(NetworkManagerTest, TwoHostsConnectExchangeReliableAndUnsequencedPacketsAndPart)
{
    TServerRecorder serverEvents;
    TClientRecorder clientEvents;
    Connect(&serverEvents, &clientEvents);
    ASSERT_EQ(serverEvents.Count("connect"), 1);
    EXPECT_EQ(clientEvents.Count("connect"), 1);
    const uint32_t peerId = serverEvents.events[0].peerId;
    EXPECT_EQ(server->peerIds[0], peerId);

    SendPacket(client->serverPeer, 0, "reliable", ENET_PACKET_FLAG_RELIABLE);
    SendPacket(client->serverPeer, 1, "unsequenced", ENET_PACKET_FLAG_UNSEQUENCED);
    // Packets on different channels have no fixed order between them, so the loop below tells them
    // apart by channel and not by position.
    ASSERT_TRUE(PumpUntil([&] { return serverEvents.Count("receive") == 2; }));
    for (const TEvent& e : serverEvents.events)
        if (e.kind == "receive")
        {
            EXPECT_EQ(e.peerId, peerId);
            EXPECT_EQ(e.data, e.channel == 0 ? "reliable" : "unsequenced");
            EXPECT_EQ(e.infoValue, e.channel);  // a server host's second info word is the channel
        }

    // The peer id is the index into the host's peer array.
    ENetPeer* serverSide = &server->host->peers[peerId];
    SendPacket(serverSide, 0, "to client", ENET_PACKET_FLAG_RELIABLE);
    ASSERT_TRUE(PumpUntil([&] { return clientEvents.Count("receive") == 1; }));
    EXPECT_EQ(clientEvents.events.back().data, "to client");
    // On a client the second info word is the service time, unlike on the server, where it is the
    // channel.
    EXPECT_EQ(clientEvents.events.back().infoValue, clientEvents.serviceTime);

    // The server parts: the client's record ends up hostless and later updates skip it.
    enet_peer_disconnect(serverSide, 0);
    // The disconnect needs an exchange between both hosts, so each side's event appears only after
    // further updates.
    ASSERT_TRUE(PumpUntil([&] { return clientEvents.Count("disconnect") == 1 && serverEvents.Count("disconnect") == 1; }));
    // The listener was called while the host still existed, yet after the update both pointers are
    // null. Code that keeps the peer pointer across updates has to expect this.
    EXPECT_TRUE(clientEvents.hostDuringDisconnect);
    EXPECT_EQ(client->host, nullptr);
    EXPECT_EQ(client->serverPeer, nullptr);
    EXPECT_EQ(server->peerCount, 0);
    const size_t before = clientEvents.events.size();
    for (int i = 0; i < 5; ++i)
        gNetworkManager->UpdateManager(0.0f);
    EXPECT_EQ(clientEvents.events.size(), before);
    client->Destroy();  // without a host: nothing
}

// A frame that keeps the transport unserviced for a minute (a level loading on a slow machine) ends no
// connection held for the stall: the packet sent before it still arrives and neither side sees a
// disconnect. With the usual limits the same minute ends it.
TEST_F(NetworkManagerTest, AConnectionHeldForAStallOutlastsAMinuteWithoutService)
{
    TServerRecorder serverEvents;
    TClientRecorder clientEvents;
    Connect(&serverEvents, &clientEvents);
    ENetPeer* serverSide = &server->host->peers[server->peerIds[0]];
    // Sends a reliable packet and then moves ENet's clock 60000 ms ahead without servicing either
    // host. The flush puts the packet on the wire but handles no reply, so its acknowledgement is
    // still outstanding when the clock jumps.
    auto stall = [&](bool held) {
        __SetPeerStall(client->serverPeer, held);
        __SetPeerStall(serverSide, held);
        SendPacket(client->serverPeer, 0, "before the stall", ENET_PACKET_FLAG_RELIABLE);
        enet_host_flush(client->host);
        enet_time_set(enet_time_get() + 60000);
    };
    stall(true);
    ASSERT_TRUE(PumpUntil([&] { return serverEvents.Count("receive") == 1; }));
    // A timeout would be noticed while servicing, so more updates run before the absence of
    // disconnects is checked.
    for (int i = 0; i < 10; ++i)
        gNetworkManager->UpdateManager(0.0f);
    EXPECT_EQ(clientEvents.Count("disconnect"), 0);
    EXPECT_EQ(serverEvents.Count("disconnect"), 0);
    ASSERT_NE(client->serverPeer, nullptr);
    EXPECT_EQ(client->serverPeer->state, ENET_PEER_STATE_CONNECTED);

    // The same minute without the hold exceeds ENet's default maximum timeout of 30 seconds, so
    // the client gives up the connection.
    stall(false);
    EXPECT_TRUE(PumpUntil([&] { return clientEvents.Count("disconnect") == 1; }));
}

// Removing a peer must search the list by id. If the id is not found, neither the count nor the
// remaining entry may change, but the listener still hears of the disconnect.
TEST_F(NetworkManagerTest, DisconnectOfAnUnlistedPeerReachesTheListenerAndLeavesTheListAlone)
{
    TServerRecorder serverEvents;
    Connect(&serverEvents, nullptr);
    const uint32_t peerId = server->peerIds[0];
    server->peerIds[0] = peerId + 7;  // the list no longer holds the connected peer
    enet_peer_disconnect(client->serverPeer, 0);
    ASSERT_TRUE(PumpUntil([&] { return serverEvents.Count("disconnect") == 1; }));
    EXPECT_EQ(serverEvents.events.back().peerId, peerId);
    EXPECT_EQ(server->peerCount, 1);
    EXPECT_EQ(server->peerIds[0], peerId + 7);
}

TEST_F(NetworkManagerTest, ListenerlessRecordTracksPeersAndFreesEveryPacket)
{
    const int32_t allocationsBefore = gMemoryAllocCount.load();
    Connect(nullptr, nullptr);
    EXPECT_GT(gMemoryAllocCount.load(), allocationsBefore);  // ENet allocates through the engine
    EXPECT_EQ(server->peerCount, 1);
    // Let the handshake settle, then send: every packet the server receives is released again.
    PumpUntil([] { return false; }, 20);
    // The baseline is taken after the handshake, whose own allocations and releases would
    // otherwise shift it.
    const int32_t bytes = gMemoryBytes.load();
    for (int i = 0; i < 20; ++i)
        SendPacket(client->serverPeer, 0, std::string(64, char('a' + i)), ENET_PACKET_FLAG_RELIABLE);
    // The 20 queued packets hold at least 20 * 64 = 1280 bytes of payload until they are sent and
    // acknowledged.
    EXPECT_GT(gMemoryBytes.load(), bytes);
    // Equal byte counts alone could be a passing coincidence, so the wait also requires that no
    // reliable data is still in transit.
    EXPECT_TRUE(PumpUntil([&] { return gMemoryBytes.load() == bytes && client->host->totalReceivedPackets > 0 &&
                                       server->host->totalReceivedPackets > 0 &&
                                       client->serverPeer->reliableDataInTransit == 0; }));
    EXPECT_EQ(gMemoryBytes.load(), bytes);
}

// The filter sits in front of ENet, so foreign datagrams and ENet's own traffic share one port.
// Filter and listener are set before Create so that they see the first datagram.
TEST_F(NetworkManagerTest, FilterConsumesDatagramsBeforeTheTransportSeesThem)
{
    TServerRecorder serverEvents;
    TTestFilter filter;
    server = AddServer();
    server->listener = &serverEvents;
    server->filter = &filter;
    server->Create(0);
    ASSERT_NE(server->host, nullptr);
    const uint16_t port = server->host->address.port;

    // A raw datagram reaches the filter with its sender in host byte order.
    TRawUdp raw;
    filter.consume = true;
    ASSERT_TRUE(raw.SendTo(port, "OS\x01\x00", 4));
    ASSERT_TRUE(PumpUntil([&] { return !filter.seen.empty(); }));
    // The length is given explicitly because the fourth byte is zero and would end a plain C
    // string.
    EXPECT_EQ(filter.seen[0], std::string("OS\x01\x00", 4));
    EXPECT_EQ(filter.senders[0].address, 0x7F000001u);
    EXPECT_EQ(filter.senders[0].port, raw.port);
    EXPECT_EQ(filter.lastRecord, server);
    EXPECT_GT(filter.updates, 0);

    // While the filter takes the client's datagrams the transport never sees a connection; once
    // it refuses them, the client's retries connect.
    client = AddClient();
    client->Connect(TName("127.0.0.1"), port, -1);
    // The first entry is the raw datagram; a second one shows that the client's connection attempt
    // has reached the filter.
    ASSERT_TRUE(PumpUntil([&] { return filter.seen.size() > 1; }));
    // The condition is never true, so this pumps up to the given limit and gives an unwanted
    // connection time to appear.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(serverEvents.Count("connect"), 0);
    filter.consume = false;
    EXPECT_TRUE(PumpUntil([&] { return serverEvents.Count("connect") == 1; }));
}

TEST_F(NetworkManagerTest, CreateReplacesTheHostAndClientsBindTheAnyAddressWithTheirPort)
{
    server = AddServer();
    server->Create(0);
    ASSERT_NE(server->host, nullptr);
    const uint16_t first = server->host->address.port;
    server->Create(0);
    ASSERT_NE(server->host, nullptr);
    // The first host is gone: its port can be bound again.
    TNetworkServerHost other = {};
    // This record was not added to the manager, so its host has to be destroyed by hand below.
    other.Create(first);
    EXPECT_NE(other.host, nullptr);
    if (other.host)
        enet_host_destroy(other.host);

    const uint16_t local = FreePort();
    client = AddClient();
    client->Connect(TName("localhost"), server->host->address.port, local);
    ASSERT_NE(client->host, nullptr);
    // A client binds its port on all interfaces; only the port is chosen by the caller.
    EXPECT_EQ(client->host->address.host, ENET_HOST_ANY);
    EXPECT_EQ(client->host->address.port, local);
    // A second Connect on the same record replaces its host and peer, so pointers taken from the
    // first connection are no longer valid.
    client->Connect(TName("127.0.0.1"), server->host->address.port, -1);
    EXPECT_NE(client->host, nullptr);
    EXPECT_NE(client->serverPeer, nullptr);
}

// Both calls must return without a host and log one message each, which gives the count of 2.
TEST_F(NetworkManagerTest, WithoutTheTransportNoHostIsCreated)
{
    TLogCapture log;
    gNetworkManager->available = 0;
    server = AddServer();
    server->Create(0);
    client = AddClient();
    client->Connect(TName("127.0.0.1"), 1, -1);
    // Switched back before the checks and the fixture's teardown, which would otherwise run with
    // the transport marked as missing.
    gNetworkManager->available = 1;
    EXPECT_EQ(server->host, nullptr);
    EXPECT_EQ(client->host, nullptr);
    EXPECT_EQ(log.Count("networking is not available"), 2);
}

// The top-level domain invalid is reserved and never resolves, so the failure does not depend on
// the network. The record must be left without a host, not with one that has no peer.
TEST_F(NetworkManagerTest, AnUnresolvableServerLeavesTheClientHostless)
{
    TLogCapture log;
    client = AddClient();
    client->Connect(TName("no-such-host.invalid"), 1, -1);
    EXPECT_EQ(client->host, nullptr);
    EXPECT_TRUE(log.Contains("TNetworkClientHost::Connect(): error: unable to resolve 'no-such-host.invalid'"));
}
}  // namespace
