#pragma once
// Shared helpers of the multiplayer tests: the session put back to "no session" around every test,
// the real game it plays (the game logic manager, the farm's machines and economy), a synchronised
// object, raw ENet clients and a raw ENet server that speak the session messages byte by byte, and
// packets fed straight into the transport listeners.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "core/compression/compression.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "network/multiplayer/economyside.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/multiplayer.h"
#include "network/multiplayer/multiplayergame.h"
#include "network/network_fixture.h"
#include "network/multiplayer/raw_server.h"

// The bytes deflated as the engine compresses whole buffers.
inline std::string Deflate(const std::string& bytes)
{
    std::string out(compressBound(uLong(bytes.size())), '\0');
    uint32_t size = uint32_t(out.size());
    CompressBuffer(bytes.data(), uint32_t(bytes.size()), out.data(), &size);
    out.resize(size);
    return out;
}

// A synchronised object whose state is one int.
class TTestSyncObject : public TSyncObject
{
public:
    TName GetSyncClass() override { return syncClass; }
    TName GetSyncName() override { return syncName.GetValue() ? syncName : syncClass; }
    int OnLoadSync(TGameSyncContext* context) override
    {
        ++loads;
        loadedBytes = context->stream->GetSize();
        return context->ReadInt(&value);
    }
    int OnSaveSync(TGameSyncContext* context) override { return context->WriteInt(value); }
    TName syncClass = TName("TTestObject");
    TName syncName;
    int32_t value = 0;
    int loads = 0;
    int loadedBytes = -1;
};

// A UTF-16 text narrowed to 8 bits.
inline std::string Narrow(const char16_t* text)
{
    std::string s;
    for (; text && *text; ++text)
        s += char(*text);
    return s;
}

// The game the session plays, for real: the game logic manager (its status, figures and flow), the
// farm's machines and economy through their sides of the session, the menu screen a started game
// closes (it tells the tutorials), a player profile in memory and the HUD log window's lines (no
// language is loaded: a line of a text key shows the key).
class TSessionGame
{
public:
    TSessionGame()
    {
        gMultiPlayerMachines.Install(&__GetMachineryMessageSide());
        gMultiPlayerEconomy.Install(&__GetEconomyMessageSide());
        savedMenuScreen = gMenuScreen.Get();
        gMenuScreen.Install(gTutorialManager);
        savedSettings = gPlayerProfileManager->settings;
        gPlayerProfileManager->settings = &settings;
        ClearLog();
    }
    ~TSessionGame()
    {
        const int index = gPlayerProfileManager->FindProfile(profile.uid);
        if (index >= 0)
            gPlayerProfileManager->profiles.Remove(index);
        gPlayerProfileManager->settings = savedSettings;
        gGameLogicManager->pPlayer = nullptr;
        gGameLogicManager->pVehicle = nullptr;
        gGameLogicManager->aFPPlayer.DeleteAndFree();
        gGameLogicManager->aGameDoors.SetCount(0);
        gGame.state = savedState;
        gGame.request = savedRequest;
        gGame.waiting = 0;
        gMultiPlayerMachines.Install(nullptr);
        gMultiPlayerEconomy.Install(nullptr);
        gMenuScreen.Install(savedMenuScreen);
        ClearLog();
    }
    TSessionGame(const TSessionGame&) = delete;
    TSessionGame& operator=(const TSessionGame&) = delete;

    // The selected player profile of that name.
    void SetProfile(const char16_t* name)
    {
        profile.name.Set(name);
        if (gPlayerProfileManager->FindProfile(profile.uid) < 0)
            gPlayerProfileManager->profiles.Add(&profile);
        settings.selectedUid = profile.uid;
    }
    // A figure of the level (a game-wide player object), registered with the session when asked.
    TFPPlayer* Figure(bool playerObject = true)
    {
        TFPPlayer* figure = new (gGameLogicManager->aFPPlayer.Add()) TFPPlayer();
        if (playerObject)
        {
            gMultiPlayerManager->AddSyncObject(figure->GetSyncObject());
            gMultiPlayerManager->AddPlayerObject(figure->GetSyncObject());
        }
        return figure;
    }
    // The log window's lines since the last ClearLog, oldest first.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < gLogWindow.lineCount; ++i)
            lines.push_back(Narrow(gLogWindow.pendingText[gLogWindow.lines[i].id]));
        return lines;
    }
    bool Logged(const std::string& line) const
    {
        const std::vector<std::string> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The log window back to no lines.
    static void ClearLog()
    {
        gLogWindow.freeCount = kLogLines;
        for (int i = 0; i < kLogLines; ++i)
            gLogWindow.freeIds[i] = i;
        gLogWindow.lineCount = 0;
        memset(gLogWindow.pendingKind, 0, sizeof(gLogWindow.pendingKind));
        memset(static_cast<void*>(gLogWindow.pendingText), 0, sizeof(gLogWindow.pendingText));
        memset(gLogWindow.pendingShow, 0, sizeof(gLogWindow.pendingShow));
    }
    // The whole game as the host's full synchronisation saves it.
    static std::string SavedGame()
    {
        TMemoryStream stream;
        TGameSaveContext context(&stream, kGameSaveVersion, 1);
        EXPECT_EQ(gGameLogicManager->OnSaveGame(&context), 0);
        return std::string(reinterpret_cast<const char*>(stream.GetPointer(0)), size_t(stream.GetSize()));
    }

    TFarmPlayerProfile profile;
    TFarmPlayerSettings settings;
    TFarmPlayerSettings* savedSettings = nullptr;
    TMenuScreenMethods* savedMenuScreen = nullptr;
    int32_t savedState = gGame.state;
    int32_t savedRequest = gGame.request;
};

// An ENet client of its own that sends and receives session messages as raw bytes.
class TRawClient
{
public:
    explicit TRawClient(uint16_t serverPort)
    {
        host = enet_host_create(nullptr, 1, 2, 0, 0);
        enet_host_compress_with_range_coder(host);
        ENetAddress address = {0, serverPort};
        enet_address_set_host(&address, "127.0.0.1");
        peer = enet_host_connect(host, &address, 2, 0);
    }
    ~TRawClient() { enet_host_destroy(host); }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    void Service()
    {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                packets.emplace_back(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
            else if (event.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                disconnected = true;
        }
    }
    template <class T>
    void Send(const T& message, int size = int(sizeof(T)))
    {
        enet_peer_send(peer, 0, enet_packet_create(&message, size_t(size), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    // The packets received with that message id.
    std::vector<std::string> Received(int id) const
    {
        std::vector<std::string> found;
        for (const std::string& p : packets)
            if (p.size() >= 2 && (uint8_t(p[0]) | uint8_t(p[1]) << 8) == id)
                found.push_back(p);
        return found;
    }
    template <class T>
    T Last(int id) const
    {
        T message;
        memset(static_cast<void*>(&message), 0, sizeof(message));
        const std::vector<std::string> found = Received(id);
        if (!found.empty())
            memcpy(static_cast<void*>(&message), found.back().data(),
                   found.back().size() < sizeof(T) ? found.back().size() : sizeof(T));
        return message;
    }

    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    std::vector<std::string> packets;
};

// The session around every test: no session, the game manager as listener with its messages, a
// recording game side; the transport's records emptied afterwards (NetworkTest).
class MultiPlayerTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        ResetSession();
        session->SetListener(gMultiPlayerGameManager);
        gMultiPlayerGameManager->RegisterMessages();
    }
    void TearDown() override
    {
        // The tests' objects are gone by now.
        session->ClearSyncObjects();
        for (TRawClient* c : clients)
            delete c;
        clients.clear();
        if (session->serverHost && session->serverHost->host)
            session->StopServer();
        ResetSession();
        NetworkTest::TearDown();
    }
    static void ResetSession()
    {
        TMultiPlayerManager* m = gMultiPlayerManager;
        m->ClearSyncObjects();
        m->_ResetClient();
        m->serverHost = nullptr;
        m->clientHost = nullptr;
        m->playerCount = 0;
        m->maxPlayers = kMultiPlayerDefaultMaxPlayers;
        m->flags = 0;
        m->serverName.Set(u"");
        m->password.Set(u"");
        m->ownClientPort = -1;
        m->clientStallTime = 0.0f;
        m->clusterLoaded = 0;
        m->ClearSyncObjects();
        for (int i = 0; i < kMultiPlayerSlots; ++i)
        {
            gMultiPlayerGameManager->aPlayer[i].ResetSlot(i);
            gMultiPlayerGameManager->aPlayer[i].SetName(u"Anonymous");
        }
        for (TMultiPlayerMessageRecord& r : m->info.messages)
        {
            r.received = r.receivedBytes = r.sent = r.sentBytes = 0.0f;
            memset(r.accumulator, 0, sizeof(r.accumulator));
        }
    }

    // One frame: the transport, both managers and every raw client.
    void Frame(float dt = 0.0f)
    {
        gNetworkManager->UpdateManager(dt);
        session->UpdateManager(dt);
        gMultiPlayerGameManager->UpdateManager(dt);
        for (TRawClient* c : clients)
            c->Service();
    }
    // Frames until done() holds, as StepUntil.
    template <class F>
    bool FrameUntil(F done, int rounds = 0)
    {
        return StepUntil([this] { Frame(); }, done, rounds);
    }

    // Hosts a game on ports of the system's choice and waits until the host plays as player 0.
    void Host(int maxPlayers = 8, const char16_t* password = nullptr)
    {
        serverPort = FreePort();
        ports.emplace_back("multiplayer.game.port.server", serverPort);
        ports.emplace_back("multiplayer.game.port.client", FreePort());
        ports.emplace_back("multiplayer.broadcast.port.server", FreePort());
        ASSERT_EQ(session->CreateServer(u"Test Farm", maxPlayers, 0, password, nullptr), 0);
        ASSERT_TRUE(FrameUntil([&] { return session->localPlayerId == 0 && session->IsActive(); }));
    }
    // A raw client that has its slot (ClientConnect received).
    TRawClient* Connect()
    {
        TRawClient* c = new TRawClient(serverPort);
        clients.push_back(c);
        const size_t before = c->Received(kClientConnect).size() + c->Received(kClientDisconnect).size();
        FrameUntil([&] { return c->Received(kClientConnect).size() + c->Received(kClientDisconnect).size() > before; });
        return c;
    }
    // The ServerClientInfo of the raw client for its slot and nonce, with the proof of the password.
    static TServerClientInfoProof ClientInfo(const TRawClient* c, const char16_t* password,
                                             int version = kProtocolVersion)
    {
        const TClientConnect connect = c->Last<TClientConnect>(kClientConnect);
        TServerClientInfoProof info;
        memset(static_cast<void*>(&info), 0, sizeof(info));
        info.info.id = kServerClientInfo;
        info.info.size = sizeof(info);
        info.info.playerId = connect.newPlayerId;
        info.info.name.Set(u"Raw");
        info.info.version = version;
        __MakePasswordProof(password, connect.nonce, connect.newPlayerId, info.proof);
        return info;
    }
    // A raw client that passed the handshake.
    TRawClient* Join(const char16_t* password = nullptr)
    {
        TRawClient* c = Connect();
        c->Send(ClientInfo(c, password));
        FrameUntil([&] { return !c->Received(kClientStartGame).empty() || c->disconnected; });
        return c;
    }
    int SlotOf(const TRawClient* c) const { return c->Last<TClientConnect>(kClientConnect).newPlayerId; }

    // The game frame's and the game core's links joined to the real systems (the session among them).
    TGameFrameLinks frameLinks;
    TGameLinks links;
    TMultiPlayerManager* session = gMultiPlayerManager;
    TSessionGame game;
    std::vector<TRawClient*> clients;
    std::deque<TSettingScope> ports;
    uint16_t serverPort = 0;
};

// The session of a joined client (player 2, the host player 0), whose handlers are fed with packets
// as the host would send them.
class ClientHandlerTest : public MultiPlayerTest
{
protected:
    void SetUp() override
    {
        MultiPlayerTest::SetUp();
        serverPeer.incomingPeerID = 0;
        clientRecord.serverPeer = &serverPeer;
        session->clientHost = &clientRecord;
        session->SetLocalPlayer(2);
        gMultiPlayerGameManager->aPlayer[0].state = kPlayerActive;
        gMultiPlayerGameManager->aPlayer[0].SetName(u"Host");
        gMultiPlayerGameManager->aPlayer[2].state = kPlayerActive;
        session->clientState = kPlayerActive;
    }
    void TearDown() override
    {
        session->clientHost = nullptr;
        MultiPlayerTest::TearDown();
    }
    void Deliver(const void* bytes, size_t size)
    {
        TNetworkPeerInfo info = {};
        TNetworkMessage message = {0, 0, uint32_t(size), static_cast<const uint8_t*>(bytes), &info};
        TMultiPlayerManager::sClientMsg.OnReceive(&clientRecord, &message);
    }
    template <class T>
    void Deliver(const T& message)
    {
        Deliver(&message, sizeof(T));
    }
    ENetPeer serverPeer = {};
    TNetworkClientHost clientRecord = {};
};
