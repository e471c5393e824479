// The multiplayer manager "MultiPlayer": session, player slots, message table, synchronised objects.
#include "network/multiplayer/multiplayer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "core/system/log.h"
#include "core/system/sysinfo.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/keyinfosync.h"
#include "network/multiplayer/texts.h"
#include "network/session.h"
#include "network/settings.h"

namespace
{
// Runs a multiplayer session in both roles: it opens the ENet hosts, keeps the player slots and
// the list of synchronised objects, and moves messages between transport and game. A host also
// joins its own server as a client, so player 0 uses the same client path as the others. Received
// packets reach the static listeners, which check the sender and pass them to _Dispatch; that
// checks the table row and runs its handler. UpdateManager drives the timers that end handshakes,
// leaves and stalls. All of it shares the one static manager behind gMultiPlayerManager, which
// small adapter objects show to the console, the overlay and the game core.
TDeferredVariable sGamePortServer("multiplayer.game.port.server");
TDeferredVariable sGamePortClient("multiplayer.game.port.client");
TDeferredVariable sBroadcastPortServer("multiplayer.broadcast.port.server");

// The overlay's view of one message row: active while the row has a handler.
class TRowHandler : public TMultiPlayerMessageHandler
{
public:
    int IsActive() override
    {
        // The row is looked up on each call, so a handler set or removed after _SetRow shows at
        // once.
        const TMultiPlayerMessageEntry& row = gMultiPlayerManager->GetMessageEntry(id);
        return row.handler && row.handler->HasTarget();
    }
    int id = 0;
};
TRowHandler sRowHandlers[kMultiPlayerMessageIds];

// The overlay's view of one synchronised object.
class TSyncInfo : public TMultiPlayerSyncObject
{
public:
    // An entry not yet bound by AddSyncObject answers -1 or an empty name instead of reaching
    // through a null object.
    int GetNumber() override { return object ? object->GetSyncIndex() : -1; }
    int GetPlayerId() override { return object ? object->GetControlPlayerId() : -1; }
    TName GetName1() override { return object ? object->GetSyncName() : TName(); }
    TName GetName2() override { return object ? object->GetSyncName2() : TName(); }
    TName GetName3() override { return object ? object->GetSyncClass() : TName(); }
    TSyncObject* object = nullptr;
};
TSyncInfo sSyncInfo[kMultiPlayerMaxSyncObjects];
TMultiPlayerSyncObject* sSyncInfoList[kMultiPlayerMaxSyncObjects];

// The session as the network console commands drive it.
class TSessionService : public TNetworkSession
{
public:
    int CreateServer(const char16_t* name, int maxPlayers, uint32_t flags, const char16_t* password,
                     TNetworkConnectionFilter* filter) override
    {
        return gMultiPlayerManager->CreateServer(name, maxPlayers, flags, password, filter);
    }
    int StopServer() override { return gMultiPlayerManager->StopServer(); }
    int KickPlayerByName(const char* name) override { return gMultiPlayerManager->KickPlayerByName(name); }
    int JoinServer(const char* host, int port, int localPort, const char16_t* password) override
    {
        return gMultiPlayerManager->JoinServer(host, port, localPort, password);
    }
    int Disconnect(bool destroy) override { return gMultiPlayerManager->Disconnect(destroy); }
    const char16_t* GetServerName() override { return gMultiPlayerManager->serverName.GetString(); }
} sSessionService;

// The game core's view of the session.
class TGameSession : public TSessionMethods
{
public:
    int IsActive() override { return gMultiPlayerManager->IsActive() ? 1 : 0; }
    int GetLocalPlayerId() override { return gMultiPlayerManager->localPlayerId; }
    void ClearSyncObjects() override { gMultiPlayerManager->ClearSyncObjects(); }
    void AddSyncObject(TSyncObject* object) override { gMultiPlayerManager->AddSyncObject(object); }
    void AddPlayerObject(TSyncObject* object) override
    {
        // A player's object goes into both lists: the synchronised list gives it its index, the
        // player list makes it reachable through GetPlayerObject.
        gMultiPlayerManager->AddSyncObject(object);
        gMultiPlayerManager->AddPlayerObject(object);
    }
    void OnControlChange(TSyncObject* object, int oldId, int newId) override
    {
        gMultiPlayerManager->OnControlChange(object, oldId, newId);
    }
    TSyncObject* FindSyncObject(int index) override { return gMultiPlayerManager->FindSyncObject(index); }
    // The key sync of the player on foot: its one block of its own actions.
    void SyncKeys(TSyncObject* object, TInputActionState* state, int count, TInputAction* const* actions) override
    {
        TKeyInfoSync sync;
        sync.Add(0, state, count, actions);
        sync.Update(object);
    }
} sGameSession;

// The peer of a server host's peer id, or null.
ENetPeer* ServerPeer(int peerId)
{
    TNetworkServerHost* record = gMultiPlayerManager->serverHost;
    // A peer id is an index into the host's peer array, so it is checked against both ends; -1,
    // the mark of a slot without a connection, and a stopped server both give null.
    if (!record || !record->host || peerId < 0 || size_t(peerId) >= record->host->peerCount)
        return nullptr;
    return &record->host->peers[peerId];
}

// Queues a copy of the bytes to the peer (or every peer of the host for a null peer); a packet the
// transport refuses is released. An unreliable message longer than a datagram travels in unreliable
// fragments, so that it too is never resent (the whole message is lost with any fragment).
void SendPacket(ENetHost* host, ENetPeer* peer, const void* data, int size, bool reliable)
{
    if (size <= 0)
        return;
    // ENet copies the bytes here because no NO_ALLOCATE flag is given, so the caller's message may
    // go out of scope right after the call.
    ENetPacket* packet = enet_packet_create(
        data, size_t(size),
        reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (!packet)
        return;
    // Reliable messages use channel 0 and the others channel 1. ENet orders each channel on its
    // own, so a reliable message waiting to be resent does not hold up the frequent unreliable
    // ones.
    const uint8_t channel = reliable ? 0 : 1;
    if (!peer)
    {
        // The broadcast takes over the packet and frees it itself when no peer took it, so it must
        // not be destroyed here.
        enet_host_broadcast(host, channel, packet);
        return;
    }
    // ENet owns the packet only after a successful send; on failure it is still ours and would
    // leak without the destroy.
    if (enet_peer_send(peer, channel, packet) != 0)
        enet_packet_destroy(packet);
}
}  // namespace


TServerMsg TMultiPlayerManager::sServerMsg;
TClientMsg TMultiPlayerManager::sClientMsg;
TBroadcastMsg TMultiPlayerManager::sBroadcastMsg;

static TMultiPlayerManager sMultiPlayerManager;
TMultiPlayerManager* gMultiPlayerManager = &sMultiPlayerManager;

// ---------------------------------------------------------------------------
// Messages

int TMultiPlayerMessage::Send(int size, bool reliable)
{
    // Sends from client to server. The bytes are read from this object on, so size must not exceed
    // the real message structure. Without a connection nothing goes out, yet the result is still 0
    // and the message is still counted, so the overlay's figures are of send calls.
    TNetworkClientHost* record = gMultiPlayerManager->clientHost;
    if (record && record->host && record->serverPeer)
        SendPacket(record->host, record->serverPeer, this, size, reliable);
    gMultiPlayerManager->_CountSent(id, size);
    return 0;
}

int TMultiPlayerMessage::SendToPeer(int peerId, int size, bool reliable)
{
    TNetworkServerHost* record = gMultiPlayerManager->serverHost;
    if (record && record->host)
    {
        ENetPeer* peer = ServerPeer(peerId);
        // A null peer means every peer to SendPacket, so it is let through only for an explicit
        // -1. Any other id that finds no peer sends nothing instead of reaching everybody.
        if (peer || peerId == -1)
            SendPacket(record->host, peer, this, size, reliable);
    }
    gMultiPlayerManager->_CountSent(id, size);
    return 0;
}

// Sends reliably to each used slot that the filter leaves, and returns 1 when this machine does
// not host. The player argument counts only with kSendNotPlayer. For example, with slots 0 to 3
// connected, kSendNotHost and kSendNotPlayer together and player 2, the message goes to 1 and 3.
// Slots still connecting or loading are included unless kSendActiveOnly is given.
int TMultiPlayerMessage::SendToClients(uint32_t filter, int player, int size)
{
    TMultiPlayerManager* m = gMultiPlayerManager;
    if (!m->IsHosting())
        return 1;
    for (int i = (filter & kSendNotHost) ? 1 : 0; i < kMultiPlayerSlots; ++i)
    {
        TMultiPlayerPlayer* slot = m->players[i];
        if (!slot || slot->state == kPlayerFree)
            continue;
        if ((filter & kSendActiveOnly) && slot->state != kPlayerActive)
            continue;
        if ((filter & kSendNotPlayer) && slot->id == player)
            continue;
        // A slot whose connection has ended has no peer (-1 would mean every peer).
        if (slot->peerId >= 0)
            SendToPeer(slot->peerId, size, true);
    }
    return 0;
}

void TMultiPlayerManager::_CountSent(uint16_t id, int size)
{
    // The id comes straight from the message structure and indexes the table, so it is checked
    // first.
    if (id >= kMultiPlayerMessageIds)
        return;
    TMultiPlayerMessageRecord& r = info.messages[id];
    r.sent += 1.0f;
    r.sentBytes += float(size);
    // Accumulators 2 and 3 take the sent messages and bytes; _Dispatch fills 0 and 1 with the
    // received ones.
    r.accumulator[2] += 1.0f;
    r.accumulator[3] += float(size);
}

// Fills one table row and its overlay record. The id is used as an index unchecked, so it must lie
// below kMultiPlayerMessageIds. The handler is left as it is.
void TMultiPlayerManager::_SetRow(int id, const char* messageName, uint32_t size, uint32_t rowFlags)
{
    TMultiPlayerMessageEntry& row = messages[id];
    // Flags are added to those already there, so a second call for the same id can open the other
    // direction, while size and name take the latest values.
    row.flags |= rowFlags;
    row.size = size;
    row.name = messageName;
    TMultiPlayerMessageRecord& r = info.messages[id];
    sRowHandlers[id].id = id;
    r.handler = &sRowHandlers[id];
    r.size = int32_t(size);
    r.name = messageName;
}

// Runs the handler of a received message if its row allows it. Both listeners have already checked
// that the header is present, which the read of the id relies on. Refused messages are dropped
// silently and do not enter the received counts.
void TMultiPlayerManager::_Dispatch(TNetworkMessage* message, uint32_t side)
{
    uint16_t id;
    // Copied out byte by byte because the packet data need not be aligned for a 16-bit read.
    memcpy(&id, message->data, sizeof(id));
    if (id >= kMultiPlayerMessageIds)
        return;
    const TMultiPlayerMessageEntry& row = messages[id];
    if (!(row.flags & side))
        return;
    // For a variable message row.size is the minimum, otherwise the exact length. With a row size
    // of 12, a variable message of 12 or 40 bytes passes and one of 11 does not; a fixed one
    // passes only at 12.
    if ((row.flags & kMessageVariable) ? message->size < row.size : message->size != row.size)
        return;
    TMultiPlayerMessageRecord& r = info.messages[id];
    r.received += 1.0f;
    r.receivedBytes += float(message->size);
    r.accumulator[0] += 1.0f;
    r.accumulator[1] += float(message->size);
    if (row.handler)
        row.handler->Execute(TCallback::TArg(message));
}

// ---------------------------------------------------------------------------
// Transport listeners

void TServerMsg::OnReceive(TNetworkServerHost* record, TNetworkMessage* message)
{
    TMultiPlayerManager* m = gMultiPlayerManager;
    if (record != m->serverHost || message->size < kMultiPlayerHeaderSize)
        return;
    // The sender is identified by its connection, not by what the message says. A peer without a
    // used slot gets no message through.
    const int slot = m->FindSenderSlot(int(message->peerId));
    if (slot < 0)
        return;
    TMultiPlayerMessage header;
    memcpy(&header, message->data, sizeof(header));
    // The player id in the header must be that of the sender's slot, so a connection cannot act
    // for another player. The two trade synchronisation messages are exempt, and their handlers
    // cannot take the header's player id as checked.
    if (header.id != kMessageIdServerTradeSync && header.id != kMessageIdServerTradeItemSync && header.playerId != slot)
        return;
    // Until its player is accepted a connection may only go on with the handshake.
    if (!m->players[slot]->accepted && (header.id >= kMultiPlayerMessageIds ||
                                        !(m->GetMessageEntry(header.id).flags & kMessageHandshake)))
        return;
    m->_Dispatch(message, kMessageToServer);
}

void TServerMsg::OnConnect(TNetworkServerHost*, uint32_t peerId)
{
    // No slot is taken here. Until AcceptConnection gives the peer one, OnReceive drops whatever
    // it sends.
    if (TMultiPlayerMethods* l = gMultiPlayerManager->listener)
        l->OnServerConnect(int(peerId));
}

void TServerMsg::OnDisconnect(TNetworkServerHost*, uint32_t peerId)
{
    if (TMultiPlayerMethods* l = gMultiPlayerManager->listener)
        l->OnServerDisconnect(int(peerId));
}

void TClientMsg::OnReceive(TNetworkClientHost* record, TNetworkMessage* message)
{
    TMultiPlayerManager* m = gMultiPlayerManager;
    // Only the peer this client connected to counts as the server, and only on the manager's
    // current client record; a message from any other source is dropped before the table is
    // consulted.
    if (record != m->clientHost || !record->serverPeer || message->peerId != record->serverPeer->incomingPeerID ||
        message->size < kMultiPlayerHeaderSize)
        return;
    m->_Dispatch(message, kMessageToClient);
}

void TClientMsg::OnConnect(TNetworkClientHost*, uint32_t)
{
    if (TMultiPlayerMethods* l = gMultiPlayerManager->listener)
        l->OnClientConnect();
}

void TClientMsg::OnDisconnect(TNetworkClientHost*, uint32_t)
{
    if (TMultiPlayerMethods* l = gMultiPlayerManager->listener)
        l->OnClientDisconnect();
}

void TBroadcastMsg::FillAnswer(TNetworkBroadcastData* data)
{
    TMultiPlayerManager* m = gMultiPlayerManager;
    // Clearing the whole field supplies the terminator, since the loop below copies only the
    // characters, and keeps old bytes out of the answer.
    memset(data->name, 0, sizeof(data->name));
    const char16_t* name = m->serverName.GetString();
    uint32_t n = 0;
    // Copies at most kBroadcastNameUnits - 1 units, leaving room for the terminator, which
    // nameLength includes: a name of four units gives a length of 5.
    while (n + 1 < kBroadcastNameUnits && name[n])
    {
        data->name[n] = name[n];
        ++n;
    }
    data->nameLength = n + 1;
    data->players = uint16_t(m->playerCount);
    data->maxPlayers = uint16_t(m->maxPlayers);
    data->flags = m->flags;
    // The listener comes last, so that it finds the standard fields filled in and can add to them
    // or change them.
    if (m->listener)
        m->listener->OnLanAnswer(data);
}

// ---------------------------------------------------------------------------
// Player slots

TMultiPlayerPlayer::TMultiPlayerPlayer()
    : id(-1), peerId(-1), timer(0.0f), state(kPlayerFree), nameHash(), name(), accepted(0), stallTime(0.0f)
{
    SetName(u"Anonymous");
}

void TMultiPlayerPlayer::SetName(const char16_t* text)
{
    __SetTextCut(name, text);
    char utf8[32] = "";
    // The text is converted only up to 31 units, what the buffer holds besides its terminator if
    // each unit takes one byte. The hash of a longer name is not made from its text, although the
    // name itself is still stored, cut to its field.
    if (__WideLength(text) <= 31)
        __Utf16ToUtf8(utf8, sizeof(utf8), text);
    nameHash = TName(utf8, 0);
}

bool TMultiPlayerPlayer::IsLocal()
{
    // Outside a session localPlayerId is -1, and so is the id of a newly made slot, so comparing
    // the ids alone would call such a slot local.
    return gMultiPlayerManager->IsActive() && id == gMultiPlayerManager->localPlayerId;
}

// Puts the slot back to its unused state. It does not touch playerCount, so a caller that resets a
// used slot must correct the count itself, as CreateServer does by setting it to 0.
void TMultiPlayerPlayer::ResetSlot(int32_t index)
{
    id = index;
    peerId = -1;
    timer = 0.0f;
    state = kPlayerFree;
    nameHash = TName();
    __SetTextCut(name, u"");
    accepted = 0;
    stallTime = 0.0f;
}

// ---------------------------------------------------------------------------
// Manager

TMultiPlayerManager::TMultiPlayerManager()
    : localPlayerId(-1), serverName(), password(), maxPlayers(kMultiPlayerDefaultMaxPlayers), playerCount(0), flags(0),
      listener(nullptr), clientState(kPlayerFree), leaveTimer(0.0f), serverHost(nullptr), clientHost(nullptr),
      players(), syncObjects(), localObjects(), messages(), clusterLoaded(0), ownClientPort(-1), clientStallTime(0.0f),
      playerObjects(),
      info()
{
    // One update a frame at most, given the frame's whole due time: the frame's state is sent once.
    // More calls in a slow frame would send the same state again, stamped with the same game time.
    updateFlags = kUpdateSkipZeroStep | kUpdateOncePerFrame | kUpdateWholeTime;
    // The overlay reads the file's static pointer list through info; only the first info.syncCount
    // entries are current.
    info.syncObjects = sSyncInfoList;
    // gManagerManager must exist before this static object is constructed, since it registers
    // itself here.
    gManagerManager->AddManager("MultiPlayer", "MultiPlayer", &gMultiPlayerManager, this);
    gMultiPlayerInfo = &info;
    gNetworkSession = &sSessionService;
}

TMultiPlayerManager::~TMultiPlayerManager()
{
    // Cleared only while it still points at this manager's record, so that another record put
    // there since is left alone.
    if (gMultiPlayerInfo == &info)
        gMultiPlayerInfo = nullptr;
    for (TMultiPlayerMessageEntry& row : messages)
    {
        // The table owns its handlers: a handler put in a row must not be deleted elsewhere or
        // shared between rows.
        Delete(row.handler);
        row.handler = nullptr;
    }
}

void TMultiPlayerManager::BeginManager()
{
    if (gCluster)
        gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    // The slots are borrowed from the listener, so SetListener must come after this call, or the
    // pointers it set are lost.
    for (TMultiPlayerPlayer*& p : players)
        p = nullptr;
}

void TMultiPlayerManager::OnClusterLoad()
{
    // Only a mark: UpdateManager acts on it and clears it at its next run.
    clusterLoaded = 1;
}

TMultiPlayerPlayer* TMultiPlayerManager::_Slot(int playerId)
{
    return playerId >= 0 && playerId < kMultiPlayerSlots ? players[playerId] : nullptr;
}

void TMultiPlayerManager::_PublishSlots()
{
    for (int i = 0; i < kMultiPlayerSlots; ++i)
    {
        TMultiPlayerPlayer* p = players[i];
        // An index without a slot object is shown with its own number, state 0 and no name, so the
        // overlay need not handle null.
        info.players[i].id = p ? p->id : i;
        info.players[i].state = p ? p->state : 0;
        info.players[i].name = p ? p->nameHash : TName();
    }
}

void TMultiPlayerManager::UpdateManager(float dt)
{
    _PublishSlots();
    // A client still loading becomes active once the level load has been reported. The mark is
    // cleared on each update whatever the state, so a load that ended earlier cannot complete a
    // later join.
    if (clientState == kPlayerLoading && clusterLoaded)
        SetClientState(kPlayerActive, true);
    clusterLoaded = 0;
    if (!IsActive())
        return;
    // This runs on the host as well, since it is also a client of its own game.
    if (listener)
        listener->OnClientSync();
    _ApplyTimeouts(dt);
    if (IsHosting())
        _CountDownSlots(dt);
    else if (clientState == kPlayerLeaving)
    {
        // After a delayed leave the connection stays open until this time has run out, which gives
        // queued packets a chance to go out; only then is the client reset.
        leaveTimer -= dt;
        if (leaveTimer < 0.0f)
            _ResetClient();
    }
}

void TMultiPlayerManager::_CountDownSlots(float dt)
{
    // Every slot: peers accepted while the host joined its own game may hold slots up to the limit.
    for (int i = 0; i < kMultiPlayerSlots; ++i)
    {
        TMultiPlayerPlayer* p = players[i];
        // Two kinds of slot have a running timer: players leaving or kicked, and connections not
        // yet accepted. Once accepted is set, a connecting slot is no longer timed out here.
        const bool handshake = p && p->state == kPlayerConnecting && !p->accepted;
        if (!p || (p->state != kPlayerLeaving && !handshake))
            continue;
        p->timer -= dt;
        // The slot is freed only when the timer drops below 0: 0.01 s left and a step of 0.016 s
        // give -0.006 and free it, while exactly 0 waits for the next update.
        if (p->timer >= 0.0f)
            continue;
        if (handshake)
            LogMessage("TMultiPlayerManager::UpdateManager", "slot %d: no handshake within %g s, the slot is freed", i,
                       double(kPlayerHandshakeTime));
        // The delayed disconnect lets ENet deliver what is already queued for the peer, such as a
        // last message to a kicked player, before it closes the connection.
        if (ENetPeer* peer = ServerPeer(p->peerId))
            enet_peer_disconnect_later(peer, 1);
        --playerCount;
        p->timer = 0.0f;
        p->state = kPlayerFree;
    }
}

namespace
{
// One step of a stall time: -1 holds, a positive time runs down to 0.
float StallStep(float time, float dt)
{
    // A step stops at exactly 0 and never passes below it, because a negative time means an
    // open-ended hold. A step of 0.2 turns 0.5 into 0.3 and 0.1 into 0.
    return time > 0.0f ? (time > dt ? time - dt : 0.0f) : time;
}
}  // namespace

void TMultiPlayerManager::_ApplyTimeouts(float dt)
{
    clientStallTime = StallStep(clientStallTime, dt);
    // Any time other than 0 marks the peer as stalled: -1 during loading and transfer, a positive
    // value during the grace time afterwards. The host's link to itself is marked throughout,
    // whatever its time.
    if (clientHost && clientHost->host)
        __SetPeerStall(clientHost->serverPeer, localPlayerId == 0 || clientStallTime != 0.0f);
    if (!IsHosting())
        return;
    for (TMultiPlayerPlayer* p : players)
    {
        if (!p || p->state == kPlayerFree)
            continue;
        p->stallTime = StallStep(p->stallTime, dt);
        __SetPeerStall(ServerPeer(p->peerId), IsOwnConnection(p->peerId) || p->stallTime != 0.0f);
    }
}

// Ends an open-ended hold by replacing -1 with a grace time that StallStep then runs down to 0.
// The host does this for any slot, a client only for itself. The host's own clientStallTime needs
// no change, since _ApplyTimeouts marks player 0 regardless.
void TMultiPlayerManager::EndStall(int playerId)
{
    if (IsHosting())
    {
        if (TMultiPlayerPlayer* p = _Slot(playerId))
            p->stallTime = kStallGraceTime;
        return;
    }
    if (playerId == localPlayerId)
        clientStallTime = kStallGraceTime;
}

// Starts a game and joins it as player 0. It returns 0 only when both succeeded and 1 otherwise; a
// game already running on this machine is stopped first.
int TMultiPlayerManager::CreateServer(const char16_t* name, int max, uint32_t sessionFlags, const char16_t* text,
                                      TNetworkConnectionFilter* filter)
{
    const char* method = "TMultiPlayerManager::CreateServer";
    if (!serverHost)
    {
        if (gNetworkManager->serverHostCount >= kNetworkMaxHosts)
        {
            LogError(method, "no room for another server host");
            return 1;
        }
        // The host record is claimed once and kept for later games, so starting repeatedly does
        // not use up the limited records.
        serverHost = &gNetworkManager->serverHosts[gNetworkManager->serverHostCount++];
        serverHost->listener = &sServerMsg;
    }
    if (serverHost->host)
        StopServer();
    __SetTextCut(serverName, name);
    __SetTextCut(password, text);
    const uint16_t port = __GetPortSetting(&sGamePortServer);
    serverHost->peerCount = 0;
    serverHost->Create(port);
    if (!serverHost->host)
    {
        LogError(method, "unable to host a game on port %d", int(port));
        return 1;
    }
    // A filter already installed stays unless the new one is null. StopServer clears it, so a game
    // that follows a stopped one takes the filter given here.
    if (!serverHost->filter || !filter)
    {
        serverHost->filter = filter;
        __InstallNetworkIntercept(serverHost);
    }
    TNetworkBroadcast& broadcast = gNetworkManager->broadcast;
    broadcast.serverListener = &sBroadcastMsg;
    broadcast.Listen(__GetPortSetting(&sBroadcastPortServer));
    // Slots and counts are reset before the host joins below, so that its connection finds slot 0
    // free.
    for (int i = 0; i < kMultiPlayerSlots; ++i)
        if (players[i])
            players[i]->ResetSlot(i);
    playerCount = 0;
    localObjects.SetCount(0);
    // The limit is kept between 1 and the number of slots: 0 or -3 becomes 1, and anything above
    // kMultiPlayerSlots becomes kMultiPlayerSlots.
    maxPlayers = max < 1 ? 1 : (max > kMultiPlayerSlots ? kMultiPlayerSlots : max);
    // The password bit follows the stored password alone; whatever the caller passed for that bit
    // is overridden.
    flags = password.IsEmpty() ? (sessionFlags & ~kSessionPassword) : (sessionFlags | kSessionPassword);
    if (listener)
        listener->OnServerStarted();
    const uint16_t clientPort = __GetPortSetting(&sGamePortClient);
    if (JoinServer("", port, clientPort, text) != 0)
    {
        // Without its own connection the host never plays as player 0: the game ends here.
        LogError(method, "the host cannot join its own game: the game on port %d stops", int(port));
        StopServer();
        return 1;
    }
    // The port the host's own connection comes from (the system's choice when the setting is 0 or
    // the configured one was taken).
    ownClientPort = clientHost->host->address.port;
    return 0;
}

// Ends the hosted game. It returns 1 if no server record was ever claimed and 2 if the server is
// not running, so calling it twice does no harm.
int TMultiPlayerManager::StopServer()
{
    if (!serverHost)
        return 1;
    if (!serverHost->host)
        return 2;
    // Told first, while the host and its peers still exist, so the listener can still reach them.
    if (listener)
        listener->OnServerStopped();
    serverHost->filter = nullptr;
    __InstallNetworkIntercept(serverHost);
    // The clients learn at once that the game has ended (the host's own connection ends below).
    for (TMultiPlayerPlayer* p : players)
        if (p && p->state != kPlayerFree && !IsOwnConnection(p->peerId))
            if (ENetPeer* peer = ServerPeer(p->peerId))
                enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(serverHost->host);
    // ServerPeer and the send methods test this pointer, so it must be null once the host is
    // destroyed.
    serverHost->host = nullptr;
    serverHost->peerCount = 0;
    gNetworkManager->broadcast.CloseListen();
    gNetworkManager->UpdateManager(0.0f);
    // The host's own client ends with the server, which also sets localPlayerId back to -1 and
    // takes control off the objects.
    _ResetClient();
    return 0;
}

// Starts connecting to a server. A result of 0 means only that the attempt has begun; the listener
// hears of the connection through OnClientConnect. 1 means no client record was free, 2 that no
// client host could be made. The host text must not be null, since it is read on failure.
int TMultiPlayerManager::JoinServer(const char* host, int port, int localPort, const char16_t* text)
{
    __Sleep(1.0f);
    if (gCommandManager)
        gCommandManager->Print("multiplayer joining server %s:%d (from localhost:%d)", host, port, localPort);
    __SetTextCut(password, text);
    if (!clientHost)
    {
        if (gNetworkManager->clientHostCount >= kNetworkMaxHosts)
        {
            LogError("TMultiPlayerManager::JoinServer", "no room for another client host");
            return 1;
        }
        clientHost = &gNetworkManager->clientHosts[gNetworkManager->clientHostCount++];
        clientHost->listener = &sClientMsg;
    }
    // A running session is left at once, so that its end never tears down the new connection.
    if (IsActive())
        _Leave(true);
    clientHost->Connect(TName(host), uint16_t(port), localPort);
    // The level load and the game's transfer are ahead.
    clientStallTime = -1.0f;
    if (!clientHost->host)
    {
        LogError("TMultiPlayerManager::JoinServer", "unable to connect to %s:%d: no client host could be made",
                 *host ? host : "localhost", port);
        return 2;
    }
    return 0;
}

void TMultiPlayerManager::_Leave(bool now)
{
    // The listener comes first, while the connection is still up, so that it can send a farewell.
    if (listener)
        listener->OnSessionLeave(kReasonLeave);
    // Player 0 is the host, so its leaving ends the game for everyone.
    if (localPlayerId == 0)
    {
        StopServer();
        return;
    }
    if (now)
    {
        // The reset below destroys the connection, so queued packets are pushed out first or they
        // would be lost.
        if (clientHost->host)
            enet_host_flush(clientHost->host);
        _ResetClient();
        return;
    }
    // No state change is notified, as the listener has already been told through OnSessionLeave.
    // UpdateManager resets the client once leaveTimer has run out.
    SetClientState(kPlayerLeaving, false);
    leaveTimer = kPlayerLeaveTime;
}

// Without destroy a client lingers for kPlayerLeaveTime before UpdateManager resets it; with
// destroy the connection ends at once. A host is stopped within _Leave in both cases. Returns 1
// when there is no session to leave.
int TMultiPlayerManager::Disconnect(bool destroy)
{
    if (!IsActive())
        return 1;
    _Leave(false);
    if (destroy)
    {
        if (clientHost)
            clientHost->Destroy();
        _ResetClient();
    }
    return 0;
}

void TMultiPlayerManager::_ResetClient()
{
    if (clientHost && clientHost->host)
        clientHost->Destroy();
    clientState = kPlayerFree;
    // Cleared before the objects are walked, so OnControlChange would ignore a change reported
    // from the loop; localObjects is emptied as a whole at the end instead.
    localPlayerId = -1;
    leaveTimer = 0.0f;
    for (TSyncObject* object : syncObjects)
    {
        // Every controlled object is released, not just the local player's, because without a
        // session no player id has a meaning.
        const int32_t old = object->GetControlPlayerId();
        if (old == -1)
            continue;
        object->PutControlPlayerId(-1);
        LogMessage("TSyncObject::SetControlPlayerId", "obj #%d id (%d)->(%d)=(%d)", object->GetSyncIndex(), old, -1,
                   object->GetControlPlayerId());
    }
    localObjects.SetCount(0);
}

// Returns 1 when not hosting, 2 for the host itself, 3 for an index without a slot object, and -1
// for a slot that is not active. KickPlayerByName relies on -1 being distinct.
int TMultiPlayerManager::KickPlayer(int playerId)
{
    if (!IsHosting())
        return 1;
    if (playerId == 0)
        return 2;
    TMultiPlayerPlayer* p = _Slot(playerId);
    if (!p)
        return 3;
    if (p->state != kPlayerActive)
        return -1;
    // The listener is told while the slot is still active, so a message limited to active players
    // can still reach the one being kicked.
    if (listener)
        listener->OnPlayerKicked(playerId, kKickKindHost);
    p->state = kPlayerLeaving;
    // The connection is not cut here: _CountDownSlots closes it and frees the slot when this time
    // is over. The player's objects are given up at once.
    p->timer = kPlayerKickTime;
    ReleasePlayerObjects(playerId);
    return 0;
}

int TMultiPlayerManager::KickPlayerByName(const char* text)
{
    if (!IsHosting())
        return 1;
    if (maxPlayers <= 0)
        return 5;
    const int slots = maxPlayers < kMultiPlayerSlots ? maxPlayers : kMultiPlayerSlots;
    for (int i = 0; i < slots; ++i)
    {
        TMultiPlayerPlayer* p = players[i];
        if (!p || p->state == kPlayerFree || p->nameHash.IsEmpty())
            continue;
        // The name as its hash was made of: its UTF-8 form.
        char utf8[32] = "";
        __Utf16ToUtf8(utf8, sizeof(utf8), p->name.GetString());
        if (__StrICmp(utf8, text ? text : "") != 0)
            continue;
        const int result = KickPlayer(i);
        // A match that is not active does not end the search. If slots 2 and 4 share a name and 2
        // is still loading, the player in 4 is kicked. Without an active match the result is 5.
        if (result != -1)
            return result;
    }
    return 5;
}

void TMultiPlayerManager::SetListener(TMultiPlayerMethods* methods)
{
    listener = methods;
    // The slot objects belong to the listener and must stay valid while it is set. A null listener
    // empties the table; playerCount is not changed.
    for (int i = 0; i < kMultiPlayerSlots; ++i)
        players[i] = methods ? methods->GetPlayer(i) : nullptr;
}

void TMultiPlayerManager::SetLocalPlayer(int playerId)
{
    localPlayerId = playerId;
    if (TMultiPlayerPlayer* p = _Slot(playerId))
        p->id = playerId;
    // The list held the objects of the former id. It is not rebuilt here but grows again through
    // OnControlChange, so the id must be set before control is handed out.
    localObjects.SetCount(0);
}

TMultiPlayerPlayer* TMultiPlayerManager::GetPlayer(uint32_t index)
{
    // The index is unsigned, so a negative value passed in becomes a huge one and fails the same
    // single check.
    TMultiPlayerPlayer* p = index < uint32_t(kMultiPlayerSlots) ? players[index] : nullptr;
    return p && p->state != kPlayerFree ? p : nullptr;
}

// Matches used slots only, because a freed slot may keep the peer id of an ended connection.
int TMultiPlayerManager::FindSenderSlot(int peerId)
{
    for (int i = 0; i < kMultiPlayerSlots; ++i)
    {
        const TMultiPlayerPlayer* p = players[i];
        if (p && p->state != kPlayerFree && p->peerId == peerId)
            return i;
    }
    return -1;
}

// Unlike FindSenderSlot this looks at free slots too, so a slot freed by _CountDownSlots or
// RemovePlayer can still be found by its old peer. Asking for -1 finds the first slot that has no
// peer.
int TMultiPlayerManager::FindPlayerByPeer(int peerId)
{
    for (int i = 0; i < kMultiPlayerSlots; ++i)
        if (players[i] && players[i]->peerId == peerId)
            return i;
    return -1;
}

bool TMultiPlayerManager::IsOwnConnection(int peerId)
{
    const ENetPeer* peer = ServerPeer(peerId);
    // Both parts are needed: another client on the same machine also comes from the loopback
    // address but from a different port. ENet keeps the address in network byte order, hence
    // htonl, and the port in host order.
    return peer && ownClientPort >= 0 && peer->address.host == htonl(INADDR_LOOPBACK) &&
           peer->address.port == uint16_t(ownClientPort);
}

void TMultiPlayerManager::DisconnectPeer(int peerId)
{
    // Packets already queued, such as a refusal, are still delivered before the connection closes.
    if (ENetPeer* peer = ServerPeer(peerId))
        enet_peer_disconnect_later(peer, 0);
}

// Gives a new connection a slot and returns its index, or -1 when the game is full. The handshake
// timer starts here, and ResetSlot has cleared accepted, so the server lets only handshake
// messages through for now.
int TMultiPlayerManager::AcceptConnection(int peerId)
{
    if (playerCount >= maxPlayers)
        return -1;
    const bool own = IsOwnConnection(peerId);
    // Slot 0 is reserved for the host's own connection, which tries no other; everyone else
    // searches from 1 up, even while slot 0 is still free.
    for (int i = own ? 0 : 1; i < (own ? 1 : kMultiPlayerSlots); ++i)
    {
        TMultiPlayerPlayer* p = players[i];
        if (!p || p->state != kPlayerFree)
            continue;
        p->ResetSlot(i);
        p->state = kPlayerConnecting;
        p->peerId = peerId;
        p->timer = kPlayerHandshakeTime;
        p->stallTime = -1.0f;
        p->SetName(u"Anonymous");
        ++playerCount;
        return i;
    }
    return -1;
}

// Frees the slot at once and forgets its peer, but leaves the control of its objects as it is;
// RemovePlayer is the one that releases them.
void TMultiPlayerManager::FreePlayer(int playerId)
{
    TMultiPlayerPlayer* p = _Slot(playerId);
    if (!p || p->state == kPlayerFree)
        return;
    p->state = kPlayerFree;
    p->peerId = -1;
    p->accepted = 0;
    --playerCount;
}

// Takes a free slot for a player who is active from the start, with no handshake and no timer. The
// peer id is not set here. Returns 1 when the slot is used or does not exist.
int TMultiPlayerManager::AddPlayer(int playerId, const char16_t* text)
{
    TMultiPlayerPlayer* p = _Slot(playerId);
    if (!p || p->state != kPlayerFree)
        return 1;
    ++playerCount;
    p->id = playerId;
    p->state = kPlayerActive;
    p->SetName(text);
    return 0;
}

void TMultiPlayerManager::PlayerLeave(int playerId)
{
    if (playerId < 0 || playerId >= kMultiPlayerSlots)
        return;
    // The host's leaving ends the game. On a machine that runs no server StopServer returns
    // without doing anything.
    if (playerId == 0)
        StopServer();
    TMultiPlayerPlayer* p = players[playerId];
    if (p && p->state != kPlayerFree)
    {
        p->state = kPlayerLeaving;
        // The slot stays used and counted while it is leaving; _CountDownSlots lowers playerCount
        // when the time is over, so it must not be lowered here as well.
        p->timer = kPlayerLeaveTime;
        ReleasePlayerObjects(playerId);
    }
    if (listener)
        listener->OnPlayerLeft(playerId);
}

void TMultiPlayerManager::RemovePlayer(int playerId)
{
    TMultiPlayerPlayer* p = _Slot(playerId);
    if (!p || p->state == kPlayerFree)
        return;
    --playerCount;
    p->state = kPlayerFree;
    ReleasePlayerObjects(playerId);
}

void TMultiPlayerManager::SetClientState(int state, bool notify)
{
    if (state == clientState)
        return;
    const int old = clientState;
    LogMessage("TMultiPlayerManager::SetClientState", "%d->%d", old, state);
    // The listener is called before clientState is written, so code that reads the member during
    // the call still sees the old state.
    if (notify && listener)
        listener->OnClientStateChange(old, state);
    clientState = state;
    if (TMultiPlayerPlayer* p = _Slot(localPlayerId))
    {
        // The count stays that of the used slots.
        if ((p->state != kPlayerFree) != (state != kPlayerFree))
            playerCount += state != kPlayerFree ? 1 : -1;
        p->state = state;
    }
}

// ---------------------------------------------------------------------------
// Synchronised objects

void TMultiPlayerManager::AddSyncObject(TSyncObject* object)
{
    if (!object)
        return;
    if (syncObjects.IsFull())
    {
        LogError("TMultiPlayerManager::AddSyncObject", "'%s': refused, a game holds at most %d synchronised objects",
                 object->GetSyncClass().GetString(), int(kMultiPlayerMaxSyncObjects));
        return;
    }
    // The index is the position in the list, which is what lets FindSyncObject usually answer
    // without a search.
    const int index = syncObjects.GetCount();
    object->SetSyncIndex(index);
    // An object enters the list without a controller; whatever id it had before is dropped.
    if (object->GetControlPlayerId() != -1)
        object->SetControlPlayerId(-1);
    syncObjects.Add(object);
    sSyncInfo[index].object = object;
    sSyncInfoList[index] = &sSyncInfo[index];
    info.syncCount = syncObjects.GetCount();
}

// Only the lists are emptied; the objects are not deleted. Overlay entries keep their old
// pointers, so readers must go by info.syncCount.
void TMultiPlayerManager::ClearSyncObjects()
{
    syncObjects.SetCount(0);
    playerObjects.SetCount(0);
    info.syncCount = 0;
}

TSyncObject* TMultiPlayerManager::FindSyncObject(int index)
{
    if (index < 0 || index >= syncObjects.GetCount())
        return nullptr;
    // Normally the object at position 3 has index 3. The scan below covers objects whose index was
    // changed after they were added.
    if (syncObjects[index]->GetSyncIndex() == index)
        return syncObjects[index];
    for (TSyncObject* object : syncObjects)
        if (object->GetSyncIndex() == index)
            return object;
    return nullptr;
}

int TMultiPlayerManager::RequestControl(TSyncObject* object)
{
    if (!IsActive() || !object)
        return 1;
    if (!listener)
        return 2;
    // The decision is the listener's: a result of 0 means that the request was passed on, not that
    // control was granted.
    listener->RequestControl(object);
    return 0;
}

int TMultiPlayerManager::ReleaseControl(TSyncObject* object)
{
    if (!IsActive() || !object)
        return 1;
    if (!listener)
        return 2;
    listener->ReleaseControl(object);
    return 0;
}

void TMultiPlayerManager::ReleasePlayerObjects(int playerId)
{
    for (TSyncObject* object : syncObjects)
        if (object->GetControlPlayerId() == playerId)
            object->SetControlPlayerId(-1);
}

void TMultiPlayerManager::OnControlChange(TSyncObject* object, int oldId, int newId)
{
    // Outside a session no object is the local player's.
    if (localPlayerId < 0)
        return;
    const int at = localObjects.IndexOf(object);
    if (newId == localPlayerId)
    {
        // The position check keeps an object from being listed twice when the same change is
        // reported again. A full list leaves the object out without a message.
        if (at < 0 && !localObjects.IsFull())
            localObjects.Add(object);
    }
    else if (oldId == localPlayerId && at >= 0)
        localObjects.RemoveSwap(at);
}

TSyncObject* TMultiPlayerManager::GetPlayerObject(int index)
{
    // The index is the order in which the objects were added, not a player id.
    return index >= 0 && index < playerObjects.GetCount() ? playerObjects[index] : nullptr;
}

void TMultiPlayerManager::AddPlayerObject(TSyncObject* object)
{
    if (!playerObjects.IsFull())
        playerObjects.Add(object);
}

TSessionMethods& __GameSession()
{
    // The adapter is private to this file, so this reference is how other code reaches the session
    // as TSessionMethods.
    return sGameSession;
}
