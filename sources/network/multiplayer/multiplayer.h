#pragma once
// The multiplayer manager "MultiPlayer": one session over the network manager's transport hosts.
// It hosts a game server (the hosting player always plays through a client connection to its own
// server, as player 0) or joins one, keeps the sixteen player slots with their states and timers,
// the table of game messages with their traffic counters, sends to the server or to clients, checks
// and dispatches what arrives, and keeps the list of synchronised objects with the objects the
// local player controls. Everything game-specific goes through the TMultiPlayerMethods listener
// and the handlers the game registers.
//
// Every game message starts with TMultiPlayerMessage (little-endian): u16 id, u16 total size with
// the header, i32 player id; the payload follows at offset 8. A message row says on which side it
// is dispatched (server, client or both); a packet for the other side, or under 8 bytes, or of a
// length its row does not allow, is dropped uncounted. On the server a packet counts only from a
// peer that holds a slot, must name that slot in its header (except the two messages whose header
// holds other data) and, until the slot's player has been accepted, may only be a handshake row.

#include <cstdint>
#include <cstring>

#include "core/cluster/cluster.h"
#include "core/system/callback.h"
#include "core/system/log.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sstring.h"
#include "engine/console/multiplayerinfo.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/corelinks.h"
#include "network/broadcast.h"
#include "network/networkmanager.h"

class TSyncObject;
struct TServerDescription;

enum
{
    kMultiPlayerSlots = 16,
    kMultiPlayerMessageIds = 128,
    kMultiPlayerMaxSyncObjects = 1024,
    kMultiPlayerHeaderSize = 8,
    kMultiPlayerDefaultMaxPlayers = 8,
    // The two server messages whose header holds data in place of the sender's player id.
    kMessageIdServerTradeSync = 115,
    kMessageIdServerTradeItemSync = 116,
    // The reason of a player who leaves the session, the kind of a host's kick.
    kReasonLeave = 2,
    kKickKindHost = 3,
};

// Player slot states (the local player's client state uses the same values).
enum
{
    kPlayerFree = 0,
    kPlayerConnecting = 1,
    kPlayerLoading = 5,
    kPlayerActive = 6,
    kPlayerLeaving = 7,
};

// Message row flags.
enum : uint32_t
{
    kMessageVariable = 2,    // the packet length is authoritative; at least the registered size
    kMessageToServer = 4,    // dispatched on the server
    kMessageToClient = 8,    // dispatched on clients
    kMessageHandshake = 16,  // accepted from a slot whose player is not yet accepted
};

// SendToClients filters.
enum : uint32_t
{
    kSendActiveOnly = 2,   // only slots in state 6
    kSendNotHost = 4,      // not slot 0 (the host's own connection)
    kSendNotPlayer = 0x10, // not the slot of the given player id
    kSendRelay = kSendNotHost | kSendNotPlayer,
};

// Session flags.
enum : uint32_t
{
    kSessionLanOnly = 1,   // no master-server registration
    kSessionPassword = 2,  // the game has a password
};

// Seconds a slot or the local client stays leaving.
constexpr float kPlayerLeaveTime = 2.0f;
constexpr float kPlayerKickTime = 4.0f;
// A connection that has not passed the handshake in this time loses its slot.
constexpr float kPlayerHandshakeTime = 30.0f;
// Seconds a connection keeps the long time-out after its known stall ended (acknowledgements of what
// waited during the stall still on their way).
constexpr float kStallGraceTime = 30.0f;

// The header of every game message.
struct TMultiPlayerMessage
{
    uint16_t id;
    uint16_t size;
    int32_t playerId;

    // The first `size` bytes from the header on, to the server over the client host (reliable:
    // channel 0, else unsequenced on channel 1). 0; counted in the row of the id either way.
    int Send(int size, bool reliable);
    int SendToServer(int size) { return Send(size, true); }
    // Over the server host to the peer, or to every peer for -1. 0; counted either way.
    int SendToPeer(int peerId, int size, bool reliable);
    int SendToClient(int peerId, int size) { return SendToPeer(peerId, size, true); }
    // Reliably to the peer of every used slot the filter lets through (player id: the slot that
    // kSendNotPlayer skips). 0; 1 when not hosting.
    int SendToClients(uint32_t filter, int playerId, int size);
};
static_assert(sizeof(TMultiPlayerMessage) == kMultiPlayerHeaderSize);

// A message of type T with every byte zero (no stale memory travels) and its header filled.
template <class T>
T __NewMessage(int id, int playerId)
{
    T message;
    memset(static_cast<void*>(&message), 0, sizeof(message));
    message.id = uint16_t(id);
    message.size = uint16_t(sizeof(T));
    message.playerId = playerId;
    return message;
}

// One player slot (the game side extends it).
class TMultiPlayerPlayer
{
public:
    TMultiPlayerPlayer();
    virtual ~TMultiPlayerPlayer() {}

    // Stores the name; its hash is that of its UTF-8 form when it has at most 31 characters, else
    // that of the empty text. Names come from the network, so they are not added to the name table.
    void SetName(const char16_t* text);
    // A session is active and this record is the local player's.
    bool IsLocal();
    // The multiplayer part back to a free slot with the id.
    void ResetSlot(int32_t index);

public:
    int32_t id;
    int32_t peerId;  // the server's peer id of this player's connection; -1 when none
    float timer;     // seconds left in state 7
    int32_t state;
    TName nameHash;
    SUniString<32> name;
    int32_t accepted;  // server: the player passed the handshake
    // Server: seconds the connection keeps the long time-out of a known stall; -1 until the stall
    // has ended (the player joins, loads and receives the game), 0 once the usual limits apply.
    float stallTime;
};

// The game side of the session.
class TMultiPlayerMethods
{
public:
    virtual ~TMultiPlayerMethods() {}
    virtual void OnClientConnect() = 0;
    virtual void OnSessionLeave(int reason) = 0;
    virtual void OnPlayerKicked(int playerId, int kind) = 0;
    virtual void OnClientDisconnect() = 0;
    virtual void OnServerConnect(int peerId) = 0;
    virtual void OnServerDisconnect(int peerId) = 0;
    virtual void OnServerStarted() = 0;
    virtual void OnServerStopped() = 0;
    virtual void OnClientStateChange(int oldState, int newState) = 0;
    virtual void OnClientSync() = 0;
    virtual void RequestFullSync() = 0;
    virtual void OnPlayerLeft(int playerId) = 0;
    virtual void RequestControl(TSyncObject* object) = 0;
    virtual void ReleaseControl(TSyncObject* object) = 0;
    virtual TMultiPlayerPlayer* GetPlayer(int index) = 0;
    virtual void OnLanAnswer(TNetworkBroadcastData* answer) = 0;
    // The hosted game's description, refreshed; null when not hosting.
    virtual TServerDescription* UpdateServerEntry() = 0;
};

// One row of the message table (its counters are the traffic record of gMultiPlayerInfo).
struct TMultiPlayerMessageEntry
{
    uint32_t flags;
    TCallback::TObjectBase* handler;  // bound to the message class's prototype and its Process
    uint32_t size;                    // registered length with the header (the fixed part when variable)
    const char* name;
};

// The transport listeners of the two hosts.
class TServerMsg : public TNetworkServerMethods
{
public:
    void OnReceive(TNetworkServerHost* record, TNetworkMessage* message) override;
    void OnConnect(TNetworkServerHost* record, uint32_t peerId) override;
    void OnDisconnect(TNetworkServerHost* record, uint32_t peerId) override;
};

class TClientMsg : public TNetworkClientMethods
{
public:
    void OnReceive(TNetworkClientHost* record, TNetworkMessage* message) override;
    void OnConnect(TNetworkClientHost* record, uint32_t peerId) override;
    void OnDisconnect(TNetworkClientHost* record, uint32_t peerId) override;
};

// Fills the LAN answers of the hosted game.
class TBroadcastMsg : public TNetworkBroadcastServerMethods
{
public:
    void FillAnswer(TNetworkBroadcastData* data) override;
};

class TMultiPlayerManager : public TManager, public TClusterMethods
{
public:
    TMultiPlayerManager();
    ~TMultiPlayerManager() override;

    void BeginManager() override;
    void UpdateManager(float dt) override;
    void OnClusterLoad() override;

    // ---- session ----
    // A local player id of 0 or more and a client host record.
    bool IsActive() const { return localPlayerId >= 0 && clientHost != nullptr; }
    // The server host record holds a host.
    bool IsHosting() const { return serverHost && serverHost->host; }
    // Hosts a game and joins it as player 0. 0; 1 when the server host cannot be created (logged).
    int CreateServer(const char16_t* serverName, int maxPlayers, uint32_t flags, const char16_t* password,
                     TNetworkConnectionFilter* filter);
    // 0; 1 without a server host record; 2 when the record holds no host.
    int StopServer();
    // Joins the game at host:port from the local port ("" is this machine), or from a port the system
    // picks when that one is taken. Blocks 1 s. 0; 1 no room for a client host record; 2 no client
    // host could be made (logged).
    int JoinServer(const char* host, int port, int localPort, const char16_t* password);
    // 0; 1 outside a session.
    int Disconnect(bool destroy);
    // 0 kicked; 1 not hosting; 2 player 0; 3 no player record; -1 the player is not active.
    int KickPlayer(int playerId);
    // 0 kicked; 1 not hosting; 2 the name is player 0's; 5 no player of that name could be kicked.
    int KickPlayerByName(const char* text);
    void SetListener(TMultiPlayerMethods* methods);
    void SetLocalPlayer(int playerId);
    // The record of a used slot, else null.
    TMultiPlayerPlayer* GetPlayer(uint32_t index);
    // The slot (any state) whose peer id matches, or -1.
    int FindPlayerByPeer(int peerId);
    // The used slot (state not 0) of the peer a packet came from, or -1.
    int FindSenderSlot(int peerId);
    // A slot for a new connection, or -1 when the game is full. Slot 0 goes only to the host's own
    // connection (from this machine's loopback address and its client port), never to another peer.
    int AcceptConnection(int peerId);
    // 0; 1 when the slot is in use.
    int AddPlayer(int playerId, const char16_t* text);
    void PlayerLeave(int playerId);
    void RemovePlayer(int playerId);
    // Frees a slot at once (a refused connection): state 0, no peer, the count back.
    void FreePlayer(int playerId);
    void SetClientState(int state, bool notify);
    // Whether the peer is the host's own client connection.
    bool IsOwnConnection(int peerId);
    // Closes a connection once what is queued for it has gone out.
    void DisconnectPeer(int peerId);

    // ---- messages ----
    // Registers T's handler for the id (flags OR-ed into the row). 0; 1 for an id outside 0..127.
    template <class T>
    int RegisterMessage(int id, const char* messageName, int (T::*handler)(TNetworkMessage*), uint32_t flags);
    TMultiPlayerMessageEntry& GetMessageEntry(int id) { return messages[id]; }
    TMultiPlayerMessageRecord& GetMessageCounters(int id) { return info.messages[id]; }
    // Checks a received packet against its row and dispatches it (the side's own checks done).
    void _Dispatch(TNetworkMessage* message, uint32_t side);
    void _CountSent(uint16_t id, int size);

    // ---- synchronised objects ----
    // Gives the object the next sync index and drops its control. A game with more objects than
    // the list holds has the rest refused (logged).
    void AddSyncObject(TSyncObject* object);
    void ClearSyncObjects();
    TSyncObject* FindSyncObject(int index);
    // 0 sent; 1 outside a session; 2 without a listener.
    int RequestControl(TSyncObject* object);
    int ReleaseControl(TSyncObject* object);
    // Sets -1 on every object the player controls (logged as a control change).
    void ReleasePlayerObjects(int playerId);
    // Keeps the local-object list for a control change.
    void OnControlChange(TSyncObject* object, int oldId, int newId);
    // The game-wide player objects (one per player id), as the level registered them.
    TSyncObject* GetPlayerObject(int index);
    void AddPlayerObject(TSyncObject* object);

    // Back to outside a session: client host destroyed, state 0, no local player, no control.
    void _ResetClient();
    // The known stalls of a join are over for the player (the host sent it the game, or this guest
    // has loaded it): its connection goes back to the usual time-outs after kStallGraceTime.
    void EndStall(int playerId);

public:
    int32_t localPlayerId;
    SUniString<32> serverName;
    SUniString<32> password;
    int32_t maxPlayers;
    int32_t playerCount;
    uint32_t flags;
    TMultiPlayerMethods* listener;
    int32_t clientState;
    float leaveTimer;
    TNetworkServerHost* serverHost;
    TNetworkClientHost* clientHost;
    TMultiPlayerPlayer* players[kMultiPlayerSlots];
    SArray<TSyncObject*, kMultiPlayerMaxSyncObjects> syncObjects;
    SArray<TSyncObject*, kMultiPlayerMaxSyncObjects> localObjects;
    TMultiPlayerMessageEntry messages[kMultiPlayerMessageIds];
    int32_t clusterLoaded;
    // The local port the host's own connection comes from.
    int32_t ownClientPort;
    // Guest: the long time-out of the join's known stalls, as a slot's stallTime.
    float clientStallTime;
    SArray<TSyncObject*, kMultiPlayerSlots> playerObjects;
    // What the debug overlay shows: the traffic counters of the rows, the slots, the objects.
    TMultiPlayerInfo info;

    static TServerMsg sServerMsg;
    static TClientMsg sClientMsg;
    static TBroadcastMsg sBroadcastMsg;

private:
    void _Leave(bool now);
    // Host: the leaving slots' and the unfinished handshakes' timers; a slot whose timer ran out is
    // freed and its peer disconnected.
    void _CountDownSlots(float dt);
    // Gives each connection the long time-out while it is in a known stall, else the usual ones;
    // the host's own connection (both its ends in this process) always has the long one.
    void _ApplyTimeouts(float dt);
    void _SetRow(int id, const char* messageName, uint32_t size, uint32_t rowFlags);
    void _PublishSlots();
    TMultiPlayerPlayer* _Slot(int playerId);
};

extern TMultiPlayerManager* gMultiPlayerManager;

// The session as the game core asks it (its link gSession; the composition root installs it).
TSessionMethods& __GameSession();

template <class T>
int TMultiPlayerManager::RegisterMessage(int id, const char* messageName, int (T::*handler)(TNetworkMessage*),
                                         uint32_t rowFlags)
{
    static_assert(sizeof(T) <= 0xFFFF, "a message's size travels in 16 bits");
    static T prototype{};
    if (id < 0 || id >= kMultiPlayerMessageIds)
    {
        LogError("TMultiPlayerManager::RegisterMessage", "%d: message id out of range (%s)", id, messageName);
        return 1;
    }
    prototype.id = uint16_t(id);
    prototype.size = uint16_t(sizeof(T));
    TCallback::Bind(messages[id].handler, &prototype, handler);
    _SetRow(id, messageName, uint32_t(sizeof(T)), rowFlags);
    return 0;
}
