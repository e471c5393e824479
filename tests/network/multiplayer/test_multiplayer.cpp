// The multiplayer manager: the checks of received packets, sending to clients, player slots,
// kicking and leaving, the client state.
#include <arpa/inet.h>

#include "engine/system/log_capture.h"
#include "multiplayer_fixture.h"

namespace
{
// Records the listener calls; owns sixteen slot records.
class TRecordingMethods : public TMultiPlayerMethods
{
public:
    void OnClientConnect() override { calls.push_back("OnClientConnect"); }
    // The call's name and its arguments are joined by blanks into one text, such as
    // "OnSessionLeave 2", so a test compares the whole list at once and thereby checks order,
    // number and arguments of the calls.
    void OnSessionLeave(int reason) override { calls.push_back("OnSessionLeave " + std::to_string(reason)); }
    void OnPlayerKicked(int id, int kind) override
    {
        calls.push_back("OnPlayerKicked " + std::to_string(id) + " " + std::to_string(kind));
    }
    void OnClientDisconnect() override { calls.push_back("OnClientDisconnect"); }
    void OnServerConnect(int peer) override { calls.push_back("OnServerConnect " + std::to_string(peer)); }
    void OnServerDisconnect(int peer) override { calls.push_back("OnServerDisconnect " + std::to_string(peer)); }
    void OnServerStarted() override { calls.push_back("OnServerStarted"); }
    void OnServerStopped() override { calls.push_back("OnServerStopped"); }
    void OnClientStateChange(int a, int b) override
    {
        calls.push_back("OnClientStateChange " + std::to_string(a) + " " + std::to_string(b));
    }
    // Left empty on purpose of the log: a sync leaves no entry, so tests that compare the complete
    // call list need not expect one.
    void OnClientSync() override {}
    void RequestFullSync() override {}
    void OnPlayerLeft(int id) override { calls.push_back("OnPlayerLeft " + std::to_string(id)); }
    void RequestControl(TSyncObject*) override {}
    void ReleaseControl(TSyncObject*) override {}
    // The index goes straight into the array, so it has to lie within 0 to kMultiPlayerSlots - 1.
    // The session and the test work on the same records: what a test writes through Slot() is what
    // the session reads.
    TMultiPlayerPlayer* GetPlayer(int index) override { return &players[index]; }
    void OnLanAnswer(TNetworkBroadcastData*) override {}
    TServerDescription* UpdateServerEntry() override { return nullptr; }

    TMultiPlayerPlayer players[kMultiPlayerSlots];
    std::vector<std::string> calls;
};

// Records the id of every packet it handles.
std::vector<int> gProbed;
// The message header takes 8 bytes (two 16-bit fields and the 32-bit player id), so a probe is 12
// bytes long. The sizes 11, 12 and 13 in the packet table are chosen around that.
struct TProbe : TMultiPlayerMessage
{
    int32_t value;
    int Process(TNetworkMessage* message)
    {
        // The id is taken from the first two raw bytes, low byte first, so it shows what arrived
        // in the packet: 0x7E 0x00 gives 126.
        gProbed.push_back(message->data[0] | message->data[1] << 8);
        return 0;
    }
};

std::string RecordingName(const TMultiPlayerPlayer& p)
{
    return Narrow(p.name.GetString());
}

class SessionTest : public MultiPlayerTest
{
protected:
    // The base goes first because the session is used right after it. The slots are reset before
    // the listener is set, so the session does not meet unprepared records, and gProbed is emptied
    // because it is global and outlives a test.
    void SetUp() override
    {
        MultiPlayerTest::SetUp();
        for (int i = 0; i < kMultiPlayerSlots; ++i)
            methods.players[i].ResetSlot(i);
        session->SetListener(&methods);
        gProbed.clear();
    }
    // The server host record with a host of its own (no session around it).
    void Serve()
    {
        // Tests read the port back from host->address.port instead of choosing one. A failing
        // ASSERT in this helper leaves the helper but not the calling test.
        session->serverHost = AddServer();
        session->serverHost->listener = &TMultiPlayerManager::sServerMsg;
        session->serverHost->Create(0);
        ASSERT_NE(session->serverHost->host, nullptr);
    }
    TMultiPlayerPlayer& Slot(int i) { return methods.players[i]; }
    // Writes state, peer and acceptance and leaves name and timer alone. Acceptance defaults to 1,
    // so a case about a player still in its handshake must pass 0.
    void Use(int i, int state, int peer, int accepted = 1)
    {
        Slot(i).state = state;
        Slot(i).peerId = peer;
        Slot(i).accepted = accepted;
    }
    TRecordingMethods methods;
};

TEST_F(SessionTest, ReceivedPacketsPassOnlyWhatTheirRowAllows)
{
    // The rows differ in direction and flags while sharing one handler, so a packet that is not
    // handled was stopped by the checks ahead of it. For the variable row the 12 bytes of TProbe
    // are a minimum, for the others the exact length.
    session->RegisterMessage<TProbe>(127, "Probe127", &TProbe::Process, kMessageToClient);
    session->RegisterMessage<TProbe>(126, "ProbeVariable", &TProbe::Process, kMessageToClient | kMessageVariable);
    session->RegisterMessage<TProbe>(110, "ProbeServer", &TProbe::Process, kMessageToServer);
    session->RegisterMessage<TProbe>(kMessageIdServerTradeSync, "ProbeTrade", &TProbe::Process, kMessageToServer);
    session->RegisterMessage<TProbe>(100, "ProbeHandshake", &TProbe::Process, kMessageToServer | kMessageHandshake);

    TNetworkServerHost serverRecord = {};
    TNetworkClientHost clientRecord = {};
    ENetPeer serverPeer = {};
    serverPeer.incomingPeerID = 0;
    clientRecord.serverPeer = &serverPeer;
    session->serverHost = &serverRecord;
    session->clientHost = &clientRecord;
    // Slot and peer numbers differ deliberately (slot 3 is peer 7, slot 4 is peer 8), so taking
    // one for the other would make the first case fail.
    Use(3, kPlayerActive, 7);
    Use(4, kPlayerConnecting, 8, 0);

    struct TCase
    {
        const char* what;
        bool server;
        uint32_t peer;
        int id;
        int playerId;
        int size;
        bool dispatched;
    };
    // On the server the sender is found by its peer: peer 7 holds slot 3, so player id 3 passes
    // and 5 does not. Trade sync uses that field for something else, so 0x50002 passes although it
    // names no slot. On the client the sender must be peer 0, the server peer set above.
    const TCase cases[] = {
        {"a server row from its slot", true, 7, 110, 3, 12, true},
        {"naming another slot", true, 7, 110, 5, 12, false},
        {"trade sync holds no player id", true, 7, kMessageIdServerTradeSync, 0x50002, 12, true},
        {"a peer without a slot", true, 9, 110, 3, 12, false},
        {"one byte short", true, 7, 110, 3, 11, false},
        {"one byte long", true, 7, 110, 3, 13, false},
        {"a client row on the server", true, 7, 127, 3, 12, false},
        {"not yet accepted", true, 8, 110, 4, 12, false},
        {"a handshake row before acceptance", true, 8, 100, 4, 12, true},
        {"under a header", true, 7, 110, 3, 7, false},
        {"id 127", false, 0, 127, 0, 12, true},
        {"id 128", false, 0, 128, 0, 12, false},
        {"variable at its fixed part", false, 0, 126, 0, 12, true},
        {"variable and longer", false, 0, 126, 0, 40, true},
        {"variable under its fixed part", false, 0, 126, 0, 11, false},
        {"a server row on a client", false, 0, 110, 0, 12, false},
        {"not from the server peer", false, 5, 127, 0, 12, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        gProbed.clear();
        uint8_t bytes[64] = {};
        // The header and the received message both carry c.size, so a refused length disagrees
        // with the registered row and not with the packet around it.
        TMultiPlayerMessage header = {uint16_t(c.id), uint16_t(c.size), c.playerId};
        memcpy(bytes, &header, sizeof(header));
        TNetworkPeerInfo info = {};
        TNetworkMessage message = {c.peer, 0, uint32_t(c.size), bytes, &info};
        // Counters are asked for ids below 128 alone, as 128 is the first id past the table. The
        // value before the packet is kept because several cases share an id.
        const float before = c.id < 128 ? session->GetMessageCounters(c.id).received : 0.0f;
        if (c.server)
            TMultiPlayerManager::sServerMsg.OnReceive(&serverRecord, &message);
        else
            TMultiPlayerManager::sClientMsg.OnReceive(&clientRecord, &message);
        EXPECT_EQ(gProbed, c.dispatched ? std::vector<int>{c.id} : std::vector<int>{});
        if (c.id < 128)
        {
            EXPECT_EQ(session->GetMessageCounters(c.id).received - before, c.dispatched ? 1.0f : 0.0f);
        }
    }
    // 12 and 40 bytes of the two accepted variable packets make 52; the refused one of 11 bytes
    // adds nothing.
    EXPECT_EQ(session->GetMessageCounters(126).receivedBytes, 52.0f);
    // Both records live in this function's frame, so the session has to let go of them before it
    // returns.
    session->serverHost = nullptr;
    session->clientHost = nullptr;
}

TEST_F(SessionTest, SendToClientsReachesTheSlotsItsFilterLetsThrough)
{
    Serve();
    // Six connections: slot i is the i-th connection.
    for (int i = 0; i < 6; ++i)
        clients.push_back(new TRawClient(session->serverHost->host->address.port));
    // Waits for both ends: a client can see its connection before the server has counted all six.
    ASSERT_TRUE(FrameUntil([&] {
        for (TRawClient* c : clients)
            if (!c->connected)
                return false;
        return session->serverHost->peerCount == 6;
    }));
    const int states[6] = {kPlayerActive, kPlayerActive, kPlayerConnecting, kPlayerActive, kPlayerLeaving, kPlayerFree};
    for (int i = 0; i < 6; ++i)
    {
        // The server's peer order need not follow the order in which the clients were made, so a
        // client is matched to its peer by the local port of its socket.
        ENetAddress local = {};
        enet_socket_get_address(clients[i]->host->socket, &local);
        const ENetPeer* peer = nullptr;
        for (size_t k = 0; k < session->serverHost->host->peerCount; ++k)
            if (session->serverHost->host->peers[k].state == ENET_PEER_STATE_CONNECTED &&
                session->serverHost->host->peers[k].address.port == local.port)
                peer = &session->serverHost->host->peers[k];
        ASSERT_NE(peer, nullptr);
        Use(i, states[i], int(peer->incomingPeerID));
    }
    struct TCase
    {
        uint32_t filter;
        int player;
        std::vector<int> reached;
    };
    // With player 3, the relay filter leaves out the host's slot 0 and player 3 itself, yet still
    // reaches connecting and leaving slots. The active filter keeps slots 0, 1 and 3, the named
    // player included. Without a filter just the free slot 5 is left out.
    const TCase cases[] = {
        {kSendRelay, 3, {1, 2, 4}},
        {kSendActiveOnly, 3, {0, 1, 3}},
        {0, -1, {0, 1, 2, 3, 4}},
    };
    // A new id for each case (121, 122, 123) keeps packets of an earlier case from being counted
    // in a later one.
    uint16_t id = 120;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.filter);
        TProbe probe = __NewMessage<TProbe>(++id, c.player);
        EXPECT_EQ(probe.SendToClients(c.filter, c.player, int(sizeof(probe))), 0);
        std::vector<int> reached;
        // The condition is never met, so this runs to its limit; that a client got nothing can be
        // told only after giving the packet time to arrive.
        FrameUntil([&] { return false; }, 30);
        for (int i = 0; i < 6; ++i)
            if (!clients[i]->Received(id).empty())
                reached.push_back(i);
        EXPECT_EQ(reached, c.reached);
        // The counter grows by receivers, not by calls: the relay case is one call and counts 3.
        EXPECT_EQ(session->GetMessageCounters(id).sent, float(c.reached.size()));
    }
    // Not hosting: nothing is sent.
    enet_host_destroy(session->serverHost->host);
    session->serverHost->host = nullptr;
    TProbe probe = __NewMessage<TProbe>(125, 0);
    EXPECT_EQ(probe.SendToClients(0, 0, int(sizeof(probe))), 1);
    session->serverHost = nullptr;
}

TEST_F(SessionTest, SlotZeroIsTheHostsOwnAndTheGameFillsUp)
{
    Serve();
    ENetHost* host = session->serverHost->host;
    session->ownClientPort = 40123;
    host->peers[0].address = {htonl(0x0A000002), 40123};  // another machine, same port
    // Loopback address and own client port together mark the host's own connection. Peer 0 shares
    // just the port and peer 2 just the address, so both are treated as remote.
    host->peers[1].address = {htonl(INADDR_LOOPBACK), 40123};
    host->peers[2].address = {htonl(INADDR_LOOPBACK), 40124};
    session->maxPlayers = 3;
    // The host's connection comes last here and still gets slot 0, because the remote peers were
    // given 1 and 2 and left it free.
    EXPECT_EQ(session->AcceptConnection(0), 1);  // never slot 0 for a remote peer
    EXPECT_EQ(session->AcceptConnection(2), 2);
    EXPECT_EQ(session->AcceptConnection(1), 0);
    EXPECT_EQ(Slot(1).state, kPlayerConnecting);
    EXPECT_EQ(Slot(1).peerId, 0);
    EXPECT_EQ(RecordingName(Slot(1)), "Anonymous");
    EXPECT_EQ(session->playerCount, 3);

    // Max 2 (host and one more): a leaving player still counts until its timer runs out.
    session->maxPlayers = 2;
    session->playerCount = 2;
    Slot(2).state = kPlayerFree;
    Slot(1).state = kPlayerLeaving;
    Slot(1).timer = 2.0f;
    // A slot above the limit (taken while the host joined its own game) counts down as well.
    Slot(5).state = kPlayerLeaving;
    Slot(5).timer = 2.0f;
    session->playerCount = 3;
    EXPECT_EQ(session->AcceptConnection(2), -1);
    session->localPlayerId = 0;
    session->clientHost = AddClient();
    // 2.5 s outlast both timers of 2 s, so the count falls from 3 to 1 and slot 1 can be given out
    // again.
    session->UpdateManager(2.5f);
    EXPECT_EQ(Slot(1).state, kPlayerFree);
    EXPECT_EQ(Slot(5).state, kPlayerFree);
    EXPECT_EQ(session->playerCount, 1);
    EXPECT_EQ(session->AcceptConnection(2), 1);
}

TEST_F(SessionTest, KickingAndLeaving)
{
    TTestSyncObject owned;
    session->AddSyncObject(&owned);
    EXPECT_EQ(session->KickPlayer(2), 1);  // not hosting
    Serve();
    session->localPlayerId = 0;
    session->clientHost = AddClient();
    Use(0, kPlayerActive, 0);
    Use(1, kPlayerConnecting, 1);
    Use(2, kPlayerActive, 2);
    session->playerCount = 3;
    owned.controlPlayerId = 2;
    struct TCase
    {
        int player;
        int result;
    };
    // The results tell the refusals apart: 2 for the host itself, 3 for a number outside the
    // slots, -1 for a player that is still connecting. A refusal changes no state and calls no
    // listener.
    for (const TCase& c : {TCase{0, 2}, TCase{16, 3}, TCase{-1, 3}, TCase{1, -1}})
        EXPECT_EQ(session->KickPlayer(c.player), c.result) << c.player;
    EXPECT_EQ(Slot(1).state, kPlayerConnecting);
    EXPECT_TRUE(methods.calls.empty());

    EXPECT_EQ(session->KickPlayer(2), 0);
    EXPECT_EQ(methods.calls, std::vector<std::string>{"OnPlayerKicked 2 3"});
    EXPECT_EQ(Slot(2).state, kPlayerLeaving);
    // Control is given back at the kick, not when the slot is freed, so the object does not stay
    // bound to a leaving player.
    EXPECT_EQ(owned.controlPlayerId, -1);
    // 3.9 s and then 0.2 s step across the 4 s a kicked player keeps its slot.
    session->UpdateManager(3.9f);
    EXPECT_EQ(Slot(2).state, kPlayerLeaving);
    session->UpdateManager(0.2f);
    EXPECT_EQ(Slot(2).state, kPlayerFree);
    EXPECT_EQ(session->playerCount, 2);

    // A client: PlayerLeave(-1) does nothing; PlayerLeave(0) marks the host leaving and stops nothing.
    enet_host_destroy(session->serverHost->host);
    session->serverHost->host = nullptr;
    session->localPlayerId = 1;
    methods.calls.clear();
    session->PlayerLeave(-1);
    EXPECT_TRUE(methods.calls.empty());
    session->PlayerLeave(0);
    EXPECT_EQ(methods.calls, std::vector<std::string>{"OnPlayerLeft 0"});
    EXPECT_EQ(Slot(0).state, kPlayerLeaving);
    EXPECT_EQ(session->localPlayerId, 1);
    // A server record without a host gives 2, no record at all gives 1.
    EXPECT_EQ(session->StopServer(), 2);
    session->serverHost = nullptr;
    EXPECT_EQ(session->StopServer(), 1);
}

TEST_F(SessionTest, KickByNameFindsNamesOfUpTo31Characters)
{
    Serve();
    session->localPlayerId = 0;
    session->clientHost = AddClient();
    Use(0, kPlayerActive, 0);
    Use(1, kPlayerActive, 1);
    Use(2, kPlayerActive, 2);
    Slot(0).SetName(u"Host");
    // 26 letters and 5 digits make 31, the longest name with a hash of its own; one digit more and
    // the name can no longer be found by its text.
    Slot(1).SetName(u"abcdefghijklmnopqrstuvwxyz01234");   // 31
    Slot(2).SetName(u"abcdefghijklmnopqrstuvwxyz012345");  // 32: the hash of the empty text
    EXPECT_EQ(Slot(2).nameHash, TName());
    // The search ignores case. It finds slot 0, and the 2 is KickPlayer's refusal to remove the
    // host; 5 means that no player has the name.
    EXPECT_EQ(session->KickPlayerByName("HOST"), 2);
    EXPECT_EQ(session->KickPlayerByName("abcdefghijklmnopqrstuvwxyz012345"), 5);
    EXPECT_EQ(session->KickPlayerByName("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"), 0);
    EXPECT_EQ(session->KickPlayerByName("nobody"), 5);
}

TEST_F(SessionTest, ClientStateAndLeavingOutsideASession)
{
    TLogCapture log;
    EXPECT_EQ(session->Disconnect(false), 1);
    session->SetLocalPlayer(3);
    session->clientHost = AddClient();
    session->SetClientState(kPlayerLoading, true);
    // Setting the state it already has changes nothing: one listener call and one log line stand
    // for both calls.
    session->SetClientState(kPlayerLoading, true);
    EXPECT_EQ(methods.calls, std::vector<std::string>{"OnClientStateChange 0 5"});
    EXPECT_EQ(log.Count("TMultiPlayerManager::SetClientState(): 0->5"), 1);
    EXPECT_EQ(Slot(3).state, kPlayerLoading);
    // The first update after a cluster load makes the client active.
    session->UpdateManager(0.05f);
    EXPECT_EQ(session->clientState, kPlayerLoading);
    // The load just leaves a mark; the state changes in the next update, which is why the update
    // before it stays in loading.
    session->OnClusterLoad();
    session->UpdateManager(0.05f);
    EXPECT_EQ(session->clientState, kPlayerActive);
    // Leaving: state 7 for 2 s, then outside the session.
    methods.calls.clear();
    EXPECT_EQ(session->Disconnect(false), 0);
    EXPECT_EQ(methods.calls, std::vector<std::string>{"OnSessionLeave 2"});
    EXPECT_EQ(session->clientState, kPlayerLeaving);
    // 1.9 s and 0.2 s cross the 2 s of leaving, and the session stays active until then.
    session->UpdateManager(1.9f);
    EXPECT_TRUE(session->IsActive());
    session->UpdateManager(0.2f);
    EXPECT_FALSE(session->IsActive());
    EXPECT_EQ(session->clientState, kPlayerFree);
}
}  // namespace
