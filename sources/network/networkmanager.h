#pragma once
// The network manager "Network": owns the ENet hosts of the game's session traffic, one record per
// host with the listener of its events and an optional raw-datagram filter; services every host
// once per update (time-out 0, every waiting event drained) and drives the LAN discovery sockets.
// ENet allocates through the engine's counted allocator.

#include <cstdint>

#include <enet/enet.h>

#include "engine/system/manager.h"
#include "network/address.h"
#include "network/broadcast.h"

class TNetworkConnectionFilter;
class TNetworkServerMethods;
class TNetworkClientMethods;

enum
{
    kNetworkMaxHosts = 4,
    kNetworkMaxPeerIds = 128,
    kNetworkServerPeers = 32,
    kNetworkClientPeers = 1,
    kNetworkChannels = 2,
};

// How long a reliable packet may wait for its acknowledgement before its connection ends (ms), however
// few resends it took, while one side is in a known stall (a level load, a full synchronisation):
// longer than any of them.
constexpr uint32_t kNetworkStallTimeout = 600000;
// The limits otherwise: a peer that has not answered for this long (ms) ends, whatever its resends
// (the least a connection waits, and the most).
constexpr uint32_t kNetworkTimeoutMinimum = 10000;
constexpr uint32_t kNetworkTimeoutMaximum = 30000;

// Gives the peer the long limit of a known stall, or the usual ones.
void __SetPeerStall(ENetPeer* peer, bool stall);

// The part that server and client host records share.
struct TNetworkHost
{
    ENetHost* host;  // null while no host exists
    TNetworkConnectionFilter* filter;
};

struct TNetworkServerHost : TNetworkHost
{
    int32_t peerCount;
    uint32_t peerIds[kNetworkMaxPeerIds];  // incoming peer ids of the connected peers
    TNetworkServerMethods* listener;

    // (Re)creates the host on any local address and the port: 32 peers, 2 channels, no bandwidth
    // limits, range-coder compression. A host that cannot be created leaves the record hostless.
    void Create(uint16_t port);
};

struct TNetworkClientHost : TNetworkHost
{
    ENetPeer* serverPeer;  // the server this host connects to; null when none
    TNetworkClientMethods* listener;

    // (Re)creates the host (bound to any local address and the local port when it is 0 or more,
    // else where the library chooses) and starts connecting to the server. The server name's
    // text is a host name or a dotted address; the empty text is this machine. A host that cannot
    // be created, or a server that does not resolve, leaves the record hostless.
    void Connect(TName serverName, uint16_t serverPort, int32_t localPort);
    // Tears the host down without a notice to the server; nothing without a host.
    void Destroy();
};

// Link statistics of a received packet: the peer's mean round trip (ms), then the channel on a
// server host and the host's service time (ms) on a client host.
struct TNetworkPeerInfo
{
    uint32_t roundTripTime;
    uint32_t value;
};

// One received packet, valid during the listener call only.
struct TNetworkMessage
{
    uint32_t peerId;
    uint32_t channel;
    uint32_t size;
    const uint8_t* data;
    TNetworkPeerInfo* info;
};

class TNetworkServerMethods
{
public:
    virtual void OnReceive(TNetworkServerHost* record, TNetworkMessage* message) = 0;
    virtual void OnConnect(TNetworkServerHost* record, uint32_t peerId) = 0;
    virtual void OnDisconnect(TNetworkServerHost* record, uint32_t peerId) = 0;

protected:
    ~TNetworkServerMethods() = default;
};

class TNetworkClientMethods
{
public:
    virtual void OnReceive(TNetworkClientHost* record, TNetworkMessage* message) = 0;
    virtual void OnConnect(TNetworkClientHost* record, uint32_t peerId) = 0;
    virtual void OnDisconnect(TNetworkClientHost* record, uint32_t peerId) = 0;

protected:
    ~TNetworkClientMethods() = default;
};

// Told when the manager initialises, that is once the start-up scripts (the saved settings and the
// command line) have run: settings read from then on are the player's.
class TNetworkSettingsListener
{
public:
    virtual void OnSettingsRead() = 0;

protected:
    ~TNetworkSettingsListener() = default;
};

// Sees every datagram of its host before ENet parses it.
class TNetworkConnectionFilter
{
public:
    // Non-zero when the filter consumed the datagram (ENet then never sees it). The sender is in
    // host byte order.
    virtual int Filter(TNetworkHost* record, const uint8_t* data, uint32_t size, const TNetworkAddress& sender) = 0;
    // Called once per update before a server host is serviced.
    virtual void Update(TNetworkHost* record) = 0;

protected:
    ~TNetworkConnectionFilter() = default;
};

class TNetworkManager : public TManager
{
public:
    TNetworkManager();
    ~TNetworkManager() override;

    // Starts ENet on the counted allocator; a failed start is logged and leaves networking
    // unavailable. Then tells the settings listener. Returns 0.
    int InitializeManager() override;
    void FinalizeManager() override;
    // Services every host and the LAN discovery sockets; the step is not used.
    void UpdateManager(float step) override;

    // Whether ENet started: hosts are only created while it is.
    bool IsAvailable() const { return available != 0; }
    // The record whose host this is (server records first), or null.
    TNetworkHost* FindRecord(const ENetHost* host);

public:
    int32_t serverHostCount;
    TNetworkServerHost serverHosts[kNetworkMaxHosts];
    int32_t clientHostCount;
    TNetworkClientHost clientHosts[kNetworkMaxHosts];
    TNetworkBroadcast broadcast;
    int32_t available;
    // May be null; set by whoever waits for the settings (the usage reports).
    TNetworkSettingsListener* settingsListener;

private:
    void _UpdateServer(TNetworkServerHost* record);
    // Resets the server's other peers of the new peer's address and port, each told to the listener
    // as a disconnect.
    void _DropStalePeers(TNetworkServerHost* record, ENetPeer* fresh);
    void _UpdateClient(TNetworkClientHost* record);
};

// The network manager (tests may point it at an instance of their own).
extern TNetworkManager* gNetworkManager;

// ENet's error report, into the main log under "_perror(): ".
void _perror(const char* text);
// Installs the raw-datagram hook on the record's host when it has a filter, else removes it.
void __InstallNetworkIntercept(TNetworkHost* record);
