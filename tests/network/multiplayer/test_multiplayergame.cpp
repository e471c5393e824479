// The multiplayer game manager in one process: a hosted session and raw ENet clients that speak the
// session messages byte by byte (handshake, refusals, state changes, control, chat, full
// synchronisation, kicks), and the client's handlers fed with crafted packets.
#include <zlib.h>

#include <sys/stat.h>

#include "core/compression/compression.h"
#include "core/system/platform_test_util.h"
#include "engine/system/command_fixture.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/economy/trade.h"
#include "engine/system/log_capture.h"
#include "multiplayer_fixture.h"
#include "network/broadcast.h"
#include "network/serverbrowser.h"

namespace
{
using GameSessionTest = MultiPlayerTest;

TEST_F(GameSessionTest, TheHostPlaysAsPlayerZeroAndControlsTheWorldObjects)
{
    // The game status, the trade system and the first figure of the level.
    TGameStatus& status = gGameLogicManager->status;
    // Registered before the game is hosted. Together with the figure's own object they make the
    // three local objects counted below.
    session->AddSyncObject(&status);
    session->AddSyncObject(&gTradeSystem);
    TSyncObject* first = game.Figure()->GetSyncObject();
    game.SetProfile(u"Hostname");
    Host(8, u"hay");
    // Control reaches the host through its own connection to its own server, so it takes some
    // frames; the checks after this line rely on it.
    ASSERT_TRUE(FrameUntil([&] { return first->GetControlPlayerId() == 0; }));
    const TMultiPlayerGamePlayer& host = gMultiPlayerGameManager->aPlayer[0];
    EXPECT_EQ(host.state, kPlayerActive);
    EXPECT_EQ(Narrow(host.name.GetString()), "Hostname");
    EXPECT_EQ(session->playerCount, 1);
    EXPECT_EQ(status.GetControlPlayerId(), 0);
    EXPECT_EQ(gTradeSystem.GetControlPlayerId(), 0);
    EXPECT_EQ(session->localObjects.GetCount(), 3);
    // The host's own join takes the same way as a guest's but must not be announced as a new
    // player.
    EXPECT_FALSE(game.Logged("LocaMPAcceptingNewPlayer"));

    const TServerDescription* entry = gMultiPlayerGameManager->UpdateServerEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->players, 1);
    EXPECT_EQ(entry->maxPlayers, 8);
    EXPECT_EQ(entry->flags, uint32_t(kSessionPassword) | kServerFlagPassword | kServerFlagRefreshed);
    TNetworkBroadcastData answer = {};
    // A value set beforehand shows that FillAnswer writes this field: it has to come back as 0 and
    // not as 77.
    answer.gameValue = 77;
    TMultiPlayerManager::sBroadcastMsg.FillAnswer(&answer);
    EXPECT_EQ(Narrow(answer.name), "Test Farm");
    // The length includes the terminator: "Test Farm" has 9 characters, so 10.
    EXPECT_EQ(answer.nameLength, 10u);
    EXPECT_EQ(answer.players, 1);
    // The answer to a broadcast carries the session's own flags; the two server flags checked in
    // the entry above do not appear in it.
    EXPECT_EQ(answer.flags, kSessionPassword);
    EXPECT_EQ(answer.gameValue, 0u);
    // Listed with the master server while the game runs (a game not only for the LAN).
    EXPECT_EQ(GetServerBrowser()->game.active, 1);
    EXPECT_EQ(Narrow(GetServerBrowser()->game.description.name), "Test Farm");
    // Stopping also takes the game off the server list, so a game that has ended is not offered
    // any longer.
    EXPECT_EQ(session->StopServer(), 0);
    EXPECT_EQ(GetServerBrowser()->game.active, 0);
    EXPECT_FALSE(session->IsActive());
}

TEST_F(GameSessionTest, TheHandshakeAcceptsOnlyTheRightVersionAndPassword)
{
    Host(8, u"hay");
    const std::string level = __GetLoadedLevel().GetString();
    struct TCase
    {
        const char* what;
        const char16_t* password;
        int version;
        int size;
        int reason;  // -1: accepted
    };
    // The last three rows all have the right password and still fail for their version. The one
    // cut by a single byte even tells the right protocol number, so a length that does not fit
    // counts as a wrong version too.
    const TCase cases[] = {
        {"right password", u"hay", kProtocolVersion, int(sizeof(TServerClientInfoProof)), -1},
        {"wrong password", u"straw", kProtocolVersion, int(sizeof(TServerClientInfoProof)), kReasonInvalidPassword},
        {"no password", nullptr, kProtocolVersion, int(sizeof(TServerClientInfoProof)), kReasonInvalidPassword},
        {"an earlier protocol", u"hay", 1009, int(sizeof(TServerClientInfoProof)), kReasonInvalidVersion},
        {"the earlier layout", u"hay", 1010, int(sizeof(TServerClientInfo)), kReasonInvalidVersion},
        {"the proof cut short", u"hay", kProtocolVersion, int(sizeof(TServerClientInfoProof)) - 1,
         kReasonInvalidVersion},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRawClient* raw = Connect();
        const int slot = SlotOf(raw);
        // Slot 0 belongs to the host, so a guest's slot is above it; anything else would make the
        // rest of the case look at the wrong record.
        ASSERT_GT(slot, 0);
        EXPECT_EQ(raw->Last<TClientConnect>(kClientConnect).repository.GetString(), level);
        // Taken after the connection got its slot, so it includes this client and a refusal has to
        // bring the count to one less.
        const int count = session->playerCount;
        // Before its player is accepted a connection may only send its client info.
        TServerChat early = __NewMessage<TServerChat>(kServerChat, slot);
        // Sent ahead of the client info, so it arrives while the slot is not accepted. The counter
        // must stay at 0 even in the case that is accepted afterwards.
        raw->Send(early);
        raw->Send(ClientInfo(raw, c.password, c.version), c.size);
        // Either outcome ends the wait, so a case that goes the wrong way fails in the checks
        // below and not by running out of time.
        ASSERT_TRUE(FrameUntil([&] { return !raw->Received(kClientStartGame).empty() || raw->disconnected; }));
        EXPECT_EQ(session->GetMessageCounters(kServerChat).received, 0.0f);
        if (c.reason < 0)
        {
            EXPECT_EQ(raw->Last<TClientStartGame>(kClientStartGame).level.GetString(), level);
            EXPECT_EQ(raw->Last<TClientStartGame>(kClientStartGame).playerId, slot);
            EXPECT_EQ(gMultiPlayerGameManager->aPlayer[slot].accepted, 1);
            EXPECT_TRUE(game.Logged("LocaMPConnecting"));
            // The accepted client stays connected, so the refused ones after it get a later slot
            // and the count is compared with itself, not with a fixed number.
            continue;
        }
        const TClientDisconnect refusal = raw->Last<TClientDisconnect>(kClientDisconnect);
        // A refusal names player 0, while a kicked player is sent its own number. The client's
        // handler leaves the game on the former.
        EXPECT_EQ(refusal.playerId, 0);
        EXPECT_EQ(refusal.reason, c.reason);
        // The slot is free at once and the connection is closed.
        EXPECT_EQ(gMultiPlayerGameManager->aPlayer[slot].state, kPlayerFree);
        EXPECT_EQ(session->playerCount, count - 1);
        EXPECT_TRUE(raw->Received(kClientStartGame).empty());
    }
}

TEST_F(GameSessionTest, ATakenClientPortStillJoinsAndNoClientHostIsAnError)
{
    // Another game of this machine holds the client port of the settings.
    TRawUdp taken;
    // These entries override the port settings and have to be in place before CreateServer, which
    // reads them to open the server and the host's own client.
    serverPort = FreePort();
    ports.emplace_back("multiplayer.game.port.server", serverPort);
    ports.emplace_back("multiplayer.game.port.client", taken.port);
    ports.emplace_back("multiplayer.broadcast.port.server", FreePort());
    TLogCapture log;
    ASSERT_EQ(session->CreateServer(u"Test Farm", 8, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(log.Contains("local port " + std::to_string(taken.port) + " is taken: connecting from port"));
    // The session must keep the port it really got: it is compared with the port of incoming
    // connections to find the host's own one. With the port of the settings the host would be
    // taken for a guest and not get slot 0.
    EXPECT_GT(session->ownClientPort, 0);
    EXPECT_NE(session->ownClientPort, int(taken.port));
    // The host knows its own connection by the port it got.
    ASSERT_TRUE(FrameUntil([&] { return session->localPlayerId == 0 && session->IsActive(); }));
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[0].state, kPlayerActive);

    // Without a transport no client host can be made: an error, logged, and no connection.
    ASSERT_EQ(session->StopServer(), 0);
    // Switched off for the one call and on again before the result is checked, so neither the
    // remaining checks nor later tests run without a transport.
    gNetworkManager->available = 0;
    const int result = session->JoinServer("127.0.0.1", serverPort, taken.port, nullptr);
    gNetworkManager->available = 1;
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(log.Contains("TMultiPlayerManager::JoinServer(): error: unable to connect to 127.0.0.1:" +
                             std::to_string(serverPort)));
    // The client record exists after the failure, but it has no host; code that looks at the
    // record has to check both.
    EXPECT_EQ(session->clientHost->host, nullptr);
}

TEST_F(GameSessionTest, AConnectionThatNeverCompletesTheHandshakeLosesItsSlot)
{
    Host();
    TRawClient* idle = Connect();
    const int slot = SlotOf(idle);
    ASSERT_EQ(gMultiPlayerGameManager->aPlayer[slot].state, kPlayerConnecting);
    // 29 steps of one second stay below the limit of 30 s; the step of 1.5 s below crosses it. The
    // short frames spent on connecting do not add up to the missing second.
    for (int i = 0; i < 29; ++i)
        Frame(1.0f);
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[slot].state, kPlayerConnecting);
    TLogCapture log;
    Frame(1.5f);
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[slot].state, kPlayerFree);
    EXPECT_EQ(session->playerCount, 1);
    EXPECT_TRUE(log.Contains("slot " + std::to_string(slot) + ": no handshake within 30 s"));
    // The slot is free before the client hears of it, since closing the connection takes further
    // frames.
    EXPECT_TRUE(FrameUntil([&] { return idle->disconnected; }));
    // A player that passed the handshake keeps its slot.
    TRawClient* joined = Join();
    // 31 s is past the limit too, so this shows that the time runs for unaccepted connections and
    // ends with the handshake.
    for (int i = 0; i < 31; ++i)
        Frame(1.0f);
    EXPECT_NE(gMultiPlayerGameManager->aPlayer[SlotOf(joined)].state, kPlayerFree);
}

TEST_F(GameSessionTest, AFullGameRefusesTheNextConnection)
{
    // The limit includes the host, so 2 leaves room for one guest.
    Host(2);
    TRawClient* second = Join();
    EXPECT_EQ(SlotOf(second), 1);
    TRawClient* third = Connect();
    // The refused client gets the reason first and is closed afterwards; it holds no slot at any
    // time, which is why the count below stays at 2 and no connect message was sent to it.
    ASSERT_TRUE(FrameUntil([&] { return third->disconnected; }));
    EXPECT_TRUE(third->Received(kClientConnect).empty());
    const TClientDisconnect refusal = third->Last<TClientDisconnect>(kClientDisconnect);
    EXPECT_EQ(refusal.playerId, 0);
    EXPECT_EQ(refusal.reason, kReasonServerFull);
    EXPECT_EQ(session->playerCount, 2);
}

TEST_F(GameSessionTest, StatesControlAndChatTravelBetweenThePlayers)
{
    TTestSyncObject tractor;
    // Added before hosting as the first object, so it has the index 0 used in the request below.
    session->AddSyncObject(&tractor);
    Host();
    TRawClient* a = Join();
    TRawClient* b = Join();
    const int idA = SlotOf(a);
    const int idB = SlotOf(b);

    // A player reports only that it loads or plays; the others learn it, the sender does not.
    TServerStateChange state = __NewMessage<TServerStateChange>(kServerStateChange, idA);
    // Leaving is not a state a player may report. It is sent ahead of the loading state, so if it
    // were passed on, b would have two changes by the time the second one arrives.
    state.newState = kPlayerLeaving;
    a->Send(state);
    state.newState = kPlayerLoading;
    a->Send(state);
    ASSERT_TRUE(FrameUntil([&] { return !b->Received(kClientStateChange).empty(); }));
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[idA].state, kPlayerLoading);
    EXPECT_EQ(b->Received(kClientStateChange).size(), 1u);
    EXPECT_EQ(b->Last<TClientStateChange>(kClientStateChange).newState, kPlayerLoading);
    // The sender already knows its state, so it is left out of the relay.
    EXPECT_TRUE(a->Received(kClientStateChange).empty());

    // Two requests for a free object: the first wins, and everyone but the host hears it once.
    TServerControlActivate request = __NewMessage<TServerControlActivate>(kServerControlActivate, idA);
    request.syncIndex = 0;
    a->Send(request);
    // Waiting for the first grant settles the order: without it both requests could travel
    // together and either could win.
    FrameUntil([&] { return tractor.controlPlayerId == idA; });
    // The same message is used again with b's number, since a player id that does not match the
    // sender's slot would be dropped before the handler.
    request.playerId = idB;
    b->Send(request);
    // Runs to its limit, so a wrong second grant would have time to reach the clients.
    FrameUntil([&] { return false; }, 30);
    EXPECT_EQ(tractor.controlPlayerId, idA);
    for (TRawClient* c : {a, b})
    {
        ASSERT_EQ(c->Received(kClientControlActivate).size(), 1u);
        // The losing player learns of the refusal from this too: the grant it hears names idA and
        // not itself.
        EXPECT_EQ(c->Last<TClientControlActivate>(kClientControlActivate).playerId, idA);
    }
    // Only the controller releases.
    TLogCapture log;
    TServerControlDeactivate release = __NewMessage<TServerControlDeactivate>(kServerControlDeactivate, idB);
    b->Send(release);
    FrameUntil([&] { return log.Contains("object owned by"); });
    // The error names the present owner, not the player that asked, so idA is expected although b
    // sent the release.
    EXPECT_TRUE(log.Contains("TServerControlDeactivate::Process(): error: object owned by " + std::to_string(idA)));
    EXPECT_EQ(tractor.controlPlayerId, idA);
    release.playerId = idA;
    a->Send(release);
    ASSERT_TRUE(FrameUntil([&] { return !b->Received(kClientControlDeactivate).empty(); }));
    // -1 stands for an object that nobody controls; the next request for it can win.
    EXPECT_EQ(tractor.controlPlayerId, -1);

    // Chat reaches every client, the sender and the host included.
    TServerChat chat = __NewMessage<TServerChat>(kServerChat, idA);
    chat.text.Set(u"hello");
    a->Send(chat);
    // The host shows the text in the game's log instead of recording packets, so it is checked
    // there.
    ASSERT_TRUE(FrameUntil([&] { return !a->Received(kClientChat).empty() && !b->Received(kClientChat).empty() &&
                                        game.Logged("hello"); }));
    EXPECT_EQ(Narrow(b->Last<TClientChat>(kClientChat).text.GetString()), "hello");
    EXPECT_EQ(b->Last<TClientChat>(kClientChat).playerId, idA);
}

TEST_F(GameSessionTest, AJoiningPlayerReceivesTheWholeGame)
{
    gGameLogicManager->status.money = 123456.0f;
    game.SetProfile(u"Farmer");
    Host();
    TRawClient* a = Join();
    TRawClient* b = Join();
    const int idA = SlotOf(a);
    // Until it has the game, a joining player's connection outlasts any stall of its level load.
    auto limit = [&](int slot) {
        // The slot's peerId leads to the ENet peer; slot and peer numbers are independent, so the
        // slot must not be used as the index itself.
        return session->serverHost->host->peers[gMultiPlayerGameManager->aPlayer[slot].peerId].timeoutMaximum;
    };
    EXPECT_EQ(limit(idA), kNetworkStallTimeout);
    a->Send(__NewMessage<TServerFullSync>(kServerFullSync, idA));
    // One request has two effects: the asking player gets the game, the other guests get a notice
    // of the new player.
    ASSERT_TRUE(FrameUntil(
        [&] { return !a->Received(kClientFullSync).empty() && !b->Received(kClientPlayerNew).empty(); }));
    const std::string packet = a->Received(kClientFullSync).back();
    ASSERT_GT(packet.size(), size_t(kFullSyncHeaderSize));
    TClientFullSync head;
    // The bytes of a string need not be aligned for the message type, so the head is copied out
    // instead of being read in place.
    memcpy(static_cast<void*>(&head), packet.data(), sizeof(head));
    // The game as the host saves it.
    const std::string saved = TSessionGame::SavedGame();
    ASSERT_FALSE(saved.empty());
    // The header's size field has 16 bits and cannot tell the length of a whole game, so it is 0
    // here. The length before compression travels in the field that holds the player id in other
    // messages.
    EXPECT_EQ(head.size, 0);
    EXPECT_EQ(head.GetStreamLength(), int32_t(saved.size()));
    EXPECT_EQ(head.states[0], kPlayerActive);
    EXPECT_EQ(Narrow(head.names[0].GetString()), "Farmer");
    EXPECT_EQ(Narrow(head.names[idA].GetString()), "Raw");
    // The buffer is exactly as long as the saved game. Reaching the end of the stream within that
    // room, with equal contents, shows that nothing is missing and nothing follows.
    std::string inflated(saved.size(), '\0');
    uint32_t produced = uint32_t(inflated.size());
    EXPECT_EQ(DecompressBuffer(packet.data() + kFullSyncHeaderSize, uint32_t(packet.size() - kFullSyncHeaderSize),
                               inflated.data(), &produced),
              Z_STREAM_END);
    EXPECT_EQ(inflated, saved);
    EXPECT_EQ(b->Last<TClientPlayerNew>(kClientPlayerNew).playerId, idA);
    EXPECT_EQ(Narrow(b->Last<TClientPlayerNew>(kClientPlayerNew).name.GetString()), "Raw");
    EXPECT_TRUE(a->Received(kClientPlayerNew).empty());
    EXPECT_TRUE(game.Logged("LocaMPNewPlayerConnected"));

    // Once per join: asking again saves and sends nothing.
    TLogCapture log;
    a->Send(__NewMessage<TServerFullSync>(kServerFullSync, idA));
    // The logged error marks that the host has handled the second request; the frames after it
    // give a wrong answer time to arrive before the packets are counted.
    ASSERT_TRUE(FrameUntil([&] { return log.Contains("TServerFullSync::Process(): error: "); }));
    FrameUntil([] { return false; }, 20);
    EXPECT_EQ(a->Received(kClientFullSync).size(), 1u);
    EXPECT_EQ(b->Received(kClientPlayerNew).size(), 1u);

    // Some time after the game was sent, a player that stops answering ends within the usual limit;
    // the host's own connection keeps the long one, and so does a player still waiting for the game.
    for (int i = 0; i < 31; ++i)
        Frame(1.0f);
    // idA was sent the game more than 30 s ago and is back to the usual limit. b never asked for
    // the game, so it still counts as loading and keeps the long one.
    EXPECT_EQ(limit(idA), kNetworkTimeoutMaximum);
    EXPECT_EQ(limit(SlotOf(b)), kNetworkStallTimeout);
    EXPECT_EQ(limit(0), kNetworkStallTimeout);
    // The connection has a peer at both ends with its own limit, so the host's client side is
    // checked besides the server side.
    EXPECT_EQ(session->clientHost->serverPeer->timeoutMaximum, kNetworkStallTimeout);
}

TEST_F(GameSessionTest, AKickedPlayerIsToldAndItsSlotFreedAfterFourSeconds)
{
    Host();
    TRawClient* a = Join();
    TRawClient* b = Join();
    const int idA = SlotOf(a);
    const int idB = SlotOf(b);
    // The raw client has not gone through loading, so the state is set by hand; a player that is
    // still connecting cannot be kicked.
    gMultiPlayerGameManager->aPlayer[idA].state = kPlayerActive;
    ASSERT_EQ(session->KickPlayer(idA), 0);
    ASSERT_TRUE(FrameUntil([&] { return !a->Received(kClientDisconnect).empty(); }));
    EXPECT_EQ(a->Last<TClientDisconnect>(kClientDisconnect).playerId, idA);
    EXPECT_EQ(a->Last<TClientDisconnect>(kClientDisconnect).reason, kReasonKicked);
    // The kicked player's own state changes do not bring its slot back.
    TServerStateChange state = __NewMessage<TServerStateChange>(kServerStateChange, idA);
    // Active would normally be accepted from a player. Here it must not undo the leaving state, or
    // the slot would stay taken.
    state.newState = kPlayerActive;
    a->Send(state);
    // 39 steps of 0.1 s make 3.9 s, just under the 4 s of leaving; the 0.2 s below go past it.
    for (int i = 0; i < 39; ++i)
        Frame(0.1f);
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[idA].state, kPlayerLeaving);
    Frame(0.2f);
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[idA].state, kPlayerFree);
    EXPECT_TRUE(FrameUntil([&] { return a->disconnected; }));

    // The kinds of a kick and the reasons they send.
    struct TCase
    {
        int kind;
        int reason;
    };
    // Kind and reason are separate numberings: 1 sends 2, 2 sends 4, 3 sends 6, and a kind without
    // a reason of its own, such as 9, sends 0.
    for (const TCase& c : {TCase{1, 2}, TCase{2, 4}, TCase{3, 6}, TCase{9, 0}})
    {
        b->packets.clear();
        // Called directly and not through KickPlayer, so the slot is not marked as leaving and b
        // can serve all the kinds in turn.
        gMultiPlayerGameManager->OnPlayerKicked(idB, c.kind);
        ASSERT_TRUE(FrameUntil([&] { return !b->Received(kClientDisconnect).empty(); })) << c.kind;
        EXPECT_EQ(b->Last<TClientDisconnect>(kClientDisconnect).reason, c.reason) << c.kind;
    }
}

TEST_F(GameSessionTest, TheChatCommandSendsOneLineOfAtMost127Characters)
{
    TOutputCapture out;
    gCommandManager->ExecuteLine("network.message");
    // Words split at blanks are separate parameters, so a text of two words is refused as a whole
    // and not cut to its first word.
    gCommandManager->ExecuteLine("network.message one two");
    ASSERT_EQ(out.errors.size(), 2u);
    EXPECT_NE(out.errors[0].find("command does not take 0 parameter (1 expected)"), std::string::npos);
    EXPECT_NE(out.errors[1].find("command does not take 2 parameter (1 expected)"), std::string::npos);
    // The line is well formed, but without a session there is nobody to send it to: no error is
    // expected, just an unchanged counter.
    gCommandManager->ExecuteLine("network.message outside");
    EXPECT_EQ(session->GetMessageCounters(kServerChat).sent, 0.0f);

    Host();
    TRawClient* a = Join();
    gCommandManager->ExecuteLine(("network.message " + std::string(200, 'x')).c_str());
    ASSERT_TRUE(FrameUntil([&] { return !a->Received(kClientChat).empty(); }));
    // 200 characters are cut to 127, and the message is still sent instead of being refused.
    EXPECT_EQ(Narrow(a->Last<TClientChat>(kClientChat).text.GetString()), std::string(127, 'x'));
    EXPECT_EQ(a->Last<TClientChat>(kClientChat).playerId, 0);
}

// ---------------------------------------------------------------------------
// The client's handlers, fed with packets as the host would send them.

std::string FullSync(int32_t length, const std::string& payload)
{
    // The argument that is the player id for other messages carries the length before compression
    // here. It is passed separately from the payload so that a test can tell a length that does
    // not fit.
    TClientFullSync head = __NewMessage<TClientFullSync>(kClientFullSync, length);
    head.size = 0;
    // Slots 0 to 3 are active, which gives the player count of 4 that is checked after a full
    // synchronisation.
    for (int i = 0; i < kMultiPlayerSlots; ++i)
        head.states[i] = i < 4 ? kPlayerActive : kPlayerFree;
    // A count far beyond the array and no terminator in it: the receiver has to bound the name
    // itself, which leaves 31 characters.
    head.names[1].count = 1000;  // no terminator either
    for (char16_t& c : head.names[1].items)
        c = u'n';
    return std::string(reinterpret_cast<const char*>(&head), sizeof(head)) + payload;
}

TEST_F(ClientHandlerTest, TheWholeGameArrivesWholeOrNotAtAll)
{
    // The host's game: its money as the host saved it.
    gGameLogicManager->status.money = 4321.0f;
    const std::string save = TSessionGame::SavedGame();
    ASSERT_GT(save.size(), 0u);
    // The limit is the save's length plus 16. The save itself fits, while the text of save length
    // plus 100 is 84 bytes too long although it compresses to very little.
    TSettingScope limit("multiplayer.fullsync.limit", int(save.size()) + 16);
    const int32_t n = int32_t(save.size());
    const std::string over(save.size() + 100, 's');
    struct TCase
    {
        const char* what;
        std::string packet;
        bool loaded;
    };
    // Told length and stream must agree exactly: n told with n - 1 or n + 1 bytes in the stream is
    // refused, and so is a stream cut after 6 bytes. A length of 0 without data is valid and
    // stands for a game without a save.
    const TCase cases[] = {
        {"a game", FullSync(n, Deflate(save)), true},
        {"an empty game", FullSync(0, ""), true},
        {"over the limit", FullSync(int32_t(over.size()), Deflate(over)), false},
        {"a negative length", FullSync(-4, Deflate(save)), false},
        {"no data for a game", FullSync(n, ""), false},
        {"fewer bytes than told", FullSync(n, Deflate(save.substr(1))), false},
        {"more bytes than told", FullSync(n, Deflate(save + "s")), false},
        {"a cut stream", FullSync(n, Deflate(save).substr(0, 6)), false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // 1 marks a game that was not loaded: after a good packet it has to be the saved 4321,
        // after a refused one still 1.
        gGameLogicManager->status.money = 1.0f;
        gGame.state = kGameStateRunning;
        session->clientState = kPlayerActive;
        session->SetLocalPlayer(2);
        // Set again for each case, since a refused game makes the session leave and the next
        // packet needs a client that is playing.
        session->clientHost = &clientRecord;
        // A value that no successful case leaves behind, so the check for kStallGraceTime shows
        // that this packet set it.
        session->clientStallTime = -1.0f;
        TLogCapture log;
        Deliver(c.packet.data(), c.packet.size());
        if (c.loaded)
        {
            // The game is loaded (an empty one loads nothing) and the guest plays on; its connection
            // goes back to the usual time-outs shortly.
            EXPECT_TRUE(log.Contains("TGameLogicManager::OnLoadGame(): "));
            EXPECT_EQ(session->clientStallTime, kStallGraceTime);
            EXPECT_FALSE(log.Contains("TClientFullSync::Process(): error: "));
            // The empty game counts as loaded but brings no money, so the amount is checked just
            // for packets with data after the head.
            if (c.packet.size() > kFullSyncHeaderSize)
                EXPECT_EQ(gGameLogicManager->status.money, 4321.0f);
            EXPECT_EQ(session->clientState, kPlayerActive);
            continue;
        }
        EXPECT_TRUE(log.Contains("TClientFullSync::Process(): error: game of"));
        // Refusal comes before loading starts, so no part of a damaged game reaches the running
        // one; the client goes back to the menu and leaves the session.
        EXPECT_FALSE(log.Contains("TGameLogicManager::OnLoadGame(): "));
        EXPECT_EQ(gGameLogicManager->status.money, 1.0f);
        EXPECT_EQ(gGame.state, kGameStateMenu);
        EXPECT_EQ(session->clientState, kPlayerLeaving);
    }
}

TEST_F(ClientHandlerTest, TheFullGameSetsTheOtherSlotsWithBoundedNames)
{
    gGameLogicManager->status.money = 777.0f;
    const std::string save = TSessionGame::SavedGame();
    // Changed after saving, so the 777 at the end can come from the packet alone.
    gGameLogicManager->status.money = 1.0f;
    const std::string packet = FullSync(int32_t(save.size()), Deflate(save));
    // The packet lists slot 2 as active while the local player is still loading. The difference
    // shows which of the two is kept.
    gMultiPlayerGameManager->aPlayer[2].state = kPlayerLoading;
    session->clientState = kPlayerLoading;
    Deliver(packet.data(), packet.size());
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[1].state, kPlayerActive);
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[2].state, kPlayerLoading);  // the local record keeps its own
    EXPECT_EQ(Narrow(gMultiPlayerGameManager->aPlayer[1].name.GetString()), std::string(31, 'n'));
    EXPECT_EQ(session->playerCount, 4);
    EXPECT_EQ(gGameLogicManager->status.money, 777.0f);
}

TEST_F(ClientHandlerTest, OnlyAnInstalledLevelOfTheDataRootStarts)
{
    // A data root with the level in it and in its "data" folder.
    TScratchFolder root;
    ASSERT_EQ(mkdir("data", 0755), 0);
    for (const char* file : {"farm.data", "data/farm.data"})
        fclose(fopen(file, "wb"));
    struct TCase
    {
        const char* level;
        bool starts;
    };
    // The two accepted names lie in the root or in its data folder. "data/../farm.data" would lead
    // to a file that exists and is refused for its way there; "other.data" has a valid form and is
    // refused because no such file exists.
    for (const TCase& c : {TCase{"farm.data", true}, TCase{"data/farm.data", true}, TCase{"../farm.data", false},
                           TCase{"data/../farm.data", false}, TCase{"/data/farm.data", false},
                           TCase{"data\\farm.data", false}, TCase{"maps/farm.data", false}, TCase{"c:farm.data", false},
                           TCase{"other.data", false}, TCase{"", false}})
    {
        SCOPED_TRACE(c.level);
        gGame.state = kGameStateRunning;
        gGame.request = kGameRequestNone;
        // Reset so that the loading state seen below comes from this message and not from an
        // accepted case before it.
        session->clientState = 0;
        session->SetLocalPlayer(2);
        session->clientHost = &clientRecord;
        TClientStartGame start = __NewMessage<TClientStartGame>(kClientStartGame, 2);
        start.level.Set(c.level);
        Deliver(start);
        if (c.starts)
        {
            // A new game waits for the level.
            EXPECT_EQ(gGame.request, kGameRequestRestart);
            // The new game must not start before its level is there, so the restart is requested
            // together with the waiting mark.
            EXPECT_EQ(gGame.waiting, 1);
            EXPECT_EQ(session->clientState, kPlayerLoading);
        }
        else
        {
            EXPECT_EQ(gGame.request, kGameRequestNone);
            EXPECT_EQ(gGame.state, kGameStateMenu);
            EXPECT_NE(session->clientState, kPlayerLoading);
        }
    }
    // A name without a terminator ends inside the message.
    TClientStartGame start = __NewMessage<TClientStartGame>(kClientStartGame, 2);
    // The array is filled to its last character and the count is larger than the array, yet the
    // log shows 31 characters, the longest name the text can hold.
    start.level.count = 99;
    memset(start.level.items, 'a', sizeof(start.level.items));
    session->clientState = 0;
    TLogCapture log;
    Deliver(start);
    EXPECT_TRUE(log.Contains("'" + std::string(31, 'a') + "': not an installed level"));
}

TEST_F(ClientHandlerTest, AGuestPlaysOnceItsLevelIsLoadedOrAtOnceOnTheLevelItRuns)
{
    // Two levels of the data root; the game runs the second (its repository is the loaded one).
    TScratchFolder root;
    for (const char* file : {"farm.data", "running.data"})
        fclose(fopen(file, "wb"));
    TRepository loaded;
    loaded.id = 7;
    loaded.name = TName("running.data");
    // The resource manager keeps a pointer to this local record, so it has to be removed again at
    // the end of the test before the record goes out of scope.
    ASSERT_EQ(gResourceManager->AddRepository(&loaded), 0);
    ASSERT_TRUE(__IsLoadedLevel("running.data"));
    for (const std::string& level : {std::string("farm.data"), std::string("running.data")})
    {
        SCOPED_TRACE(level);
        const bool running = level == "running.data";
        session->clientState = 0;
        TClientStartGame start = __NewMessage<TClientStartGame>(kClientStartGame, 2);
        start.level.Set(level.c_str());
        Deliver(start);
        ASSERT_EQ(session->clientState, kPlayerLoading);
        // One update is enough for the running level, since there is no load to wait for.
        session->UpdateManager(0.02f);
        if (running)
        {
            // The running level is only restarted: no load will tell the session it is ready.
            EXPECT_EQ(session->clientState, kPlayerActive);
            continue;
        }
        // A second update without a load shows that the other level really waits for OnClusterLoad
        // and is not merely one update behind.
        session->UpdateManager(0.02f);
        EXPECT_EQ(session->clientState, kPlayerLoading);
        session->OnClusterLoad();
        session->UpdateManager(0.02f);
        EXPECT_EQ(session->clientState, kPlayerActive);
    }
    gResourceManager->RemoveRepository(&loaded);
}

TEST_F(ClientHandlerTest, NewPlayersAndDisconnectReasons)
{
    TClientPlayerNew added = __NewMessage<TClientPlayerNew>(kClientPlayerNew, 5);
    // As in the full synchronisation, the name has a count beyond its array and no terminator, and
    // is bounded to 31 characters.
    added.name.count = 1000;
    for (char16_t& c : added.name.items)
        c = u'p';
    Deliver(added);
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[5].state, kPlayerActive);
    EXPECT_EQ(Narrow(gMultiPlayerGameManager->aPlayer[5].name.GetString()), std::string(31, 'p'));
    EXPECT_TRUE(game.Logged("LocaMPNewPlayerConnected"));

    struct TCase
    {
        int player;
        int reason;
        const char* line;
        bool leaves;
    };
    // Rows for player 2, the local one, write their line and let the game run on; rows for player
    // 0 lead back to the menu. The reason 42 is not a known one and gets the general text.
    const TCase cases[] = {
        {2, 6, "LocaMPDisconnectKicked", false},
        {2, 4, "LocaMPDisconnect", false},
        {0, 1, "LocaMPInvalidversion", true},
        {0, 3, "LocaMPDisconnectServerIsFull", true},
        {0, 42, "LocaMPDisconnectUnknownReason", true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Emptied for each case, because the check below expects the log to hold exactly one line.
        TSessionGame::ClearLog();
        gGame.state = kGameStateRunning;
        session->clientState = kPlayerActive;
        session->SetLocalPlayer(2);
        session->clientHost = &clientRecord;
        TClientDisconnect message = __NewMessage<TClientDisconnect>(kClientDisconnect, c.player);
        message.reason = c.reason;
        Deliver(message);
        EXPECT_EQ(game.LogLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(gGame.state, c.leaves ? kGameStateMenu : kGameStateRunning);
    }
}
}  // namespace
