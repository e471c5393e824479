// The network manager "Network": ENet on the counted allocator, the host records and their update.
#include "network/networkmanager.h"

#include <arpa/inet.h>
#include <errno.h>

#include <cstring>

#include "core/system/log.h"
#include "core/system/memory.h"

namespace
{
void* ENET_CALLBACK Allocate(size_t size)
{
    return MemoryAlloc(size);
}

void ENET_CALLBACK Release(void* memory)
{
    MemoryFree(memory);
}

// ENet's out-of-memory report: the failed call returns null and its caller copes.
void ENET_CALLBACK NoMemory() {}

// The raw-datagram hook: hands every datagram of a filtered host to the filter of its record.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*)
{
    TNetworkHost* record = gNetworkManager ? gNetworkManager->FindRecord(host) : nullptr;
    if (!record || !record->filter || !record->host)
        return 0;
    const TNetworkAddress sender = {ntohl(host->receivedAddress.host), host->receivedAddress.port, 0};
    return record->filter->Filter(record, host->receivedData, uint32_t(host->receivedDataLength), sender) ? 1 : 0;
}

// The second word of a received packet's link statistics: the channel on a server host, the
// host's service time on a client host.
uint32_t InfoValue(TNetworkServerHost*, const ENetEvent& event)
{
    return event.channelID;
}
uint32_t InfoValue(TNetworkClientHost* record, const ENetEvent&)
{
    return record->host->serviceTime;
}

// Services the record's host with a time-out of 0 until no event waits, an error occurs, or the
// record no longer holds that host (a listener tore it down). Received packets go to the listener
// and are released; connect and disconnect events go to onEvent.
template <class Record, class F>
void Service(Record* record, const char* errorText, F onEvent)
{
    ENetHost* const host = record->host;
    ENetEvent event;
    while (host && record->host == host)
    {
        const int result = enet_host_service(host, &event, 0);
        if (result < 0)
            _perror(errorText);
        if (result <= 0)
            return;
        const uint32_t peerId = event.peer ? event.peer->incomingPeerID : 0;
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            if (record->listener)
            {
                TNetworkPeerInfo info = {event.peer->roundTripTime, InfoValue(record, event)};
                TNetworkMessage message = {peerId, event.channelID, uint32_t(event.packet->dataLength),
                                           event.packet->data, &info};
                record->listener->OnReceive(record, &message);
            }
            enet_packet_destroy(event.packet);
        }
        else if (event.type == ENET_EVENT_TYPE_CONNECT || event.type == ENET_EVENT_TYPE_DISCONNECT)
            onEvent(event, peerId);
    }
}

bool Available(const char* method)
{
    if (gNetworkManager && gNetworkManager->IsAvailable())
        return true;
    LogError(method, "networking is not available");
    return false;
}

}  // namespace

static TNetworkManager sNetworkManager;
TNetworkManager* gNetworkManager = &sNetworkManager;

void _perror(const char* text)
{
    LogMessage("_perror", "%s", text);
}

void __SetPeerStall(ENetPeer* peer, bool stall)
{
    if (!peer)
        return;
    const uint32_t maximum = stall ? kNetworkStallTimeout : kNetworkTimeoutMaximum;
    if (peer->timeoutMaximum != maximum)
        enet_peer_timeout(peer, 0, stall ? 0 : kNetworkTimeoutMinimum, maximum);
}

void __InstallNetworkIntercept(TNetworkHost* record)
{
    if (record->host)
        record->host->intercept = record->filter ? Intercept : nullptr;
}

// ---------------------------------------------------------------------------
// Host records

void TNetworkServerHost::Create(uint16_t port)
{
    if (host)
    {
        enet_host_destroy(host);
        host = nullptr;
    }
    if (!Available("TNetworkServerHost::Create"))
        return;
    ENetAddress address = {ENET_HOST_ANY, port};
    host = enet_host_create(&address, kNetworkServerPeers, kNetworkChannels, 0, 0);
    if (!host)
        return;
    enet_host_compress_with_range_coder(host);
    __InstallNetworkIntercept(this);
}

void TNetworkClientHost::Connect(TName serverName, uint16_t serverPort, int32_t localPort)
{
    Destroy();
    if (!Available("TNetworkClientHost::Connect"))
        return;
    ENetAddress local = {ENET_HOST_ANY, uint16_t(localPort)};
    host = enet_host_create(localPort >= 0 ? &local : nullptr, kNetworkClientPeers, kNetworkChannels, 0, 0);
    if (!host && localPort > 0)
    {
        // The port is taken (another game on this machine, the host's own connection among them):
        // one the system picks serves as well, the server sees whichever port the datagrams come from.
        local.port = 0;
        host = enet_host_create(&local, kNetworkClientPeers, kNetworkChannels, 0, 0);
        if (host)
            LogMessage("TNetworkClientHost::Connect", "local port %d is taken: connecting from port %d", localPort,
                       int(host->address.port));
    }
    if (!host)
    {
        LogError("TNetworkClientHost::Connect", "unable to make a client host on local port %d", localPort);
        return;
    }
    enet_host_compress_with_range_coder(host);
    // The empty text is this machine.
    const char* text = serverName.GetString();
    ENetAddress server = {0, serverPort};
    if (enet_address_set_host(&server, *text ? text : "127.0.0.1") != 0)
    {
        LogError("TNetworkClientHost::Connect", "unable to resolve '%s'", text);
        enet_host_destroy(host);
        host = nullptr;
        return;
    }
    serverPeer = enet_host_connect(host, &server, kNetworkChannels, 0);
    __InstallNetworkIntercept(this);
}

void TNetworkClientHost::Destroy()
{
    if (!host)
        return;
    // The peer is dropped without a notice; the host's socket is closed once, by its destruction.
    if (serverPeer)
        enet_peer_reset(serverPeer);
    enet_host_destroy(host);
    serverPeer = nullptr;
    host = nullptr;
}

// ---------------------------------------------------------------------------
// Manager

TNetworkManager::TNetworkManager()
    : serverHostCount(0), serverHosts(), clientHostCount(0), clientHosts(), broadcast(), available(0),
      settingsListener(nullptr)
{
    rateClass = 0;
    updateFlags = 0;
    gManagerManager->AddManager("Network", "Network", &gNetworkManager, this);
}

TNetworkManager::~TNetworkManager() {}

int TNetworkManager::InitializeManager()
{
    ENetCallbacks callbacks = {Allocate, Release, NoMemory};
    available = enet_initialize_with_callbacks(ENET_VERSION, &callbacks) == 0 ? 1 : 0;
    if (!available)
        LogError("TNetworkManager::InitializeManager", "unable to start the network transport: networking is off");
    if (settingsListener)
        settingsListener->OnSettingsRead();
    return 0;
}

void TNetworkManager::FinalizeManager()
{
    if (available)
        enet_deinitialize();
    available = 0;
}

TNetworkHost* TNetworkManager::FindRecord(const ENetHost* host)
{
    if (!host)
        return nullptr;
    for (int i = 0; i < serverHostCount; ++i)
        if (serverHosts[i].host == host)
            return &serverHosts[i];
    for (int i = 0; i < clientHostCount; ++i)
        if (clientHosts[i].host == host)
            return &clientHosts[i];
    return nullptr;
}

void TNetworkManager::UpdateManager(float)
{
    for (int i = 0; i < serverHostCount; ++i)
        _UpdateServer(&serverHosts[i]);
    for (int i = 0; i < clientHostCount; ++i)
        _UpdateClient(&clientHosts[i]);
    broadcast._Update(kBroadcastSideSearch);
    broadcast._Update(kBroadcastSideListen);
}

namespace
{
// Takes the peer id off the server's list of connected peers; whether it was listed.
bool Unlist(TNetworkServerHost* record, uint32_t peerId)
{
    for (int i = 0; i < record->peerCount; ++i)
        if (record->peerIds[i] == peerId)
        {
            record->peerIds[i] = record->peerIds[--record->peerCount];
            return true;
        }
    return false;
}
}  // namespace

void TNetworkManager::_UpdateServer(TNetworkServerHost* record)
{
    if (record->host && record->filter)
        record->filter->Update(record);
    Service(record, "Error servicing the server host", [this, record](const ENetEvent& event, uint32_t peerId) {
        if (event.type == ENET_EVENT_TYPE_CONNECT)
        {
            // A UDP port holds one connection: an earlier peer of the same address and port belongs
            // to a host the other machine has closed. Left alone, its resends (a disconnect waiting
            // for its acknowledgement among them) would reach the new connection and may end it.
            _DropStalePeers(record, event.peer);
            if (record->peerCount < kNetworkMaxPeerIds)
                record->peerIds[record->peerCount++] = peerId;
            if (record->listener)
                record->listener->OnConnect(record, peerId);
            return;
        }
        Unlist(record, peerId);
        if (record->listener)
            record->listener->OnDisconnect(record, peerId);
    });
}

void TNetworkManager::_DropStalePeers(TNetworkServerHost* record, ENetPeer* fresh)
{
    ENetHost* const host = record->host;
    for (size_t i = 0; host && record->host == host && i < host->peerCount; ++i)
    {
        ENetPeer* peer = &host->peers[i];
        if (peer == fresh || peer->state == ENET_PEER_STATE_DISCONNECTED || peer->address.host != fresh->address.host ||
            peer->address.port != fresh->address.port)
            continue;
        const uint32_t stale = peer->incomingPeerID;
        enet_peer_reset(peer);
        if (!Unlist(record, stale))
            continue;
        // As if its connection had timed out.
        if (record->listener)
            record->listener->OnDisconnect(record, stale);
    }
}

void TNetworkManager::_UpdateClient(TNetworkClientHost* record)
{
    ENetHost* const host = record->host;
    Service(record, "Error servicing the client host", [record, host](const ENetEvent& event, uint32_t peerId) {
        if (event.type == ENET_EVENT_TYPE_CONNECT)
        {
            if (record->listener)
                record->listener->OnConnect(record, peerId);
            return;
        }
        if (record->listener)
            record->listener->OnDisconnect(record, peerId);
        // The listener may have replaced the host already; only this host ends here.
        if (record->host == host)
        {
            record->serverPeer = nullptr;
            enet_host_destroy(host);
            record->host = nullptr;
        }
    });
}
