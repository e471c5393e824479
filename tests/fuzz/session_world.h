#pragma once
// The session the network fuzz targets feed: a hosted game seeded before every input (the host as
// player 0, an accepted player 1, a player 2 in its handshake, a password, synchronised objects of
// every class the messages treat apart, a page table), packets delivered to either side, and the
// check that its slots, names and lists still hold together afterwards. The machines, the economy,
// the input and the terrain are the tests' recording fakes.
#include <cstdlib>
#include <functional>

#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/syncobject.h"
#include "fuzz.h"
#include "network/multiplayer/game_fakes.h"
#include "network/multiplayer/gameside.h"
#include "network/multiplayer/multiplayergame.h"

class TObject : public TSyncObject
{
public:
    TName GetSyncClass() override { return syncClass; }
    int OnLoadSync(TGameSyncContext* context) override { return context->ReadInt(&value); }
    int OnSaveSync(TGameSyncContext* context) override { return context->WriteInt(value); }
    int32_t value = 0;
    TName syncClass;
};

// The game: a small save stream, one installed level, a vehicle the host sits in, the proxies of
// the seeded objects (every second one parked) and a body's key block.
class TGame : public TMultiPlayerGameSeam
{
public:
    void NewGame(const char*) override {}
    bool IsLevelInstalled(const char* level) override { return strcmp(level, "farm.data") == 0; }
    int SaveGame(TGameSaveContext* context) override
    {
        static const char kGame[300] = "fuzz farm";
        return context->GetStream()->Write(kGame, int(sizeof(kGame))) == int(sizeof(kGame)) ? 0 : 1;
    }
    int LoadGame(TGameSaveContext* context) override
    {
        char block[1024];
        while (context->GetStream()->Read(block, int(sizeof(block))) > 0)
        {
        }
        return 0;
    }
    void ShowGame() override {}
    void ExitToMenu() override {}
    void AddLogMessage(const char*, int) override {}
    void AddLogName(const char*, const char16_t*, int) override {}
    void AddLogText(const char16_t*) override {}
    const char16_t* GetProfileName() override { return u"Host"; }
    const char* GetRepositoryName() override { return "farm.data"; }
    void GetWorldObjects(TSyncObject* objects[3]) override
    {
        for (int i = 0; i < 3; ++i)
            objects[i] = nullptr;
    }
    TSyncObject* GetLocalVehicle() override { return vehicle; }
    TSyncObject* GetLocalBody() override { return nullptr; }
    int GetProxyCount(int list) override { return int(proxies[list].size()); }
    TSyncObject* GetProxy(int list, int index) override { return proxies[list][size_t(index)]; }
    int IsProxyIdle(int, int index) override { return index & 1; }
    void NextDay() override {}
    void PlacePlayerObject(TSyncObject*, const TMatrix&) override {}
    TInputActionState* GetPlayerKeyBlock(TSyncObject*) override { return &playerKeys; }

    TSyncObject* vehicle = nullptr;
    std::vector<TSyncObject*> proxies[2];
    TInputActionState playerKeys = {};
};

class TSeededSession
{
public:
    TSeededSession()
    {
        gNetworkManager->InitializeManager();
        gCommandManager->FindVariable(TName("multiplayer.fullsync.limit"))->SetInt(1 << 20);
        gMultiPlayerGameSeam = &game;
        session->SetListener(gMultiPlayerGameManager);
        gMultiPlayerGameManager->RegisterMessages();
        session->serverHost = &gNetworkManager->serverHosts[gNetworkManager->serverHostCount++];
        session->serverHost->listener = &TMultiPlayerManager::sServerMsg;
        serverPeer.incomingPeerID = 0;
        clientRecord.serverPeer = &serverPeer;
        const char* classes[kObjects] = {"TFuzzObject", "TFuzzObject", "TGameVehicle", "TGameVehicle",
                                         "TGameVehicleExtension", "TGameVehicleExtension", "TFPPlayer", "TFPPlayer"};
        for (int i = 0; i < kObjects; ++i)
            objects[i].syncClass = TName(classes[i]);
        game.proxies[kVehicleProxies] = {&objects[2], &objects[3]};
        game.proxies[kImplementProxies] = {&objects[4], &objects[5]};
        game.vehicle = &objects[2];
    }
    void Seed()
    {
        if (!session->serverHost->host)
            session->serverHost->Create(0);
        if (!session->serverHost->host)
            abort();
        session->clientHost = &clientRecord;
        session->localPlayerId = 0;
        session->clientState = kPlayerActive;
        session->leaveTimer = 0.0f;
        session->maxPlayers = 8;
        session->flags = kSessionPassword;
        session->password.Set(u"hay");
        const int states[kMultiPlayerSlots] = {kPlayerActive, kPlayerActive, kPlayerConnecting};
        session->playerCount = 3;
        for (int i = 0; i < kMultiPlayerSlots; ++i)
        {
            TMultiPlayerGamePlayer& p = gMultiPlayerGameManager->aPlayer[i];
            p.ResetSlot(i);
            p.SetName(i == 0 ? u"Host" : u"Anonymous");
            p.state = states[i];
            p.peerId = states[i] ? i : -1;
            p.accepted = i < 2;
        }
        session->ClearSyncObjects();
        session->localObjects.SetCount(0);
        for (int i = 0; i < kObjects; ++i)
        {
            objects[i].controlPlayerId = -1;
            session->AddSyncObject(&objects[i]);
        }
        session->AddPlayerObject(&objects[6]);
        session->AddPlayerObject(&objects[7]);
        // The host's and player 1's objects; the others nobody's.
        for (int i : {0, 2, 6})
            objects[i].SetControlPlayerId(0);
        for (int i : {1, 3, 4, 7})
            objects[i].SetControlPlayerId(1);
        machines.calls.clear();
        machines.names.clear();
        economy.calls.clear();
        economy.items = {1, 2};
        game.playerKeys = {};
        machines.keys[0] = machines.keys[1] = {};
        pages.flags.clear();
        pages.data.clear();
        pages.read.clear();
        for (int i = 0; i < kPages; ++i)
            pages.AddPage(i % 3 ? 0 : 4, uint32_t(i));
        for (TMultiPlayerGamePlayer& p : gMultiPlayerGameManager->aPlayer)
            p.ResetGame();
    }
    void Deliver(const std::string& part)
    {
        if (part.empty())
            return;
        const uint8_t route = uint8_t(part[0]);
        TNetworkPeerInfo info = {};
        TNetworkMessage message = {uint32_t((route >> 1) & 3), 0, uint32_t(part.size() - 1),
                                   reinterpret_cast<const uint8_t*>(part.data() + 1), &info};
        if (route & 1)
            TMultiPlayerManager::sClientMsg.OnReceive(&clientRecord, &message);
        else
            TMultiPlayerManager::sServerMsg.OnReceive(session->serverHost, &message);
    }
    // The slots, names and lists hold together whatever arrived.
    void Check()
    {
        int used = 0;
        for (const TMultiPlayerGamePlayer& p : gMultiPlayerGameManager->aPlayer)
        {
            used += p.state != kPlayerFree;
            if (p.name.count < 1 || p.name.count > 32 || p.name.items[p.name.count - 1] != 0)
                abort();
        }
        if (session->playerCount != used)
            abort();
        for (TSyncObject* o : session->localObjects)
            if (session->syncObjects.IndexOf(o) < 0)
                abort();
        for (const TObject& o : objects)
            if (o.controlPlayerId < -1 || o.controlPlayerId >= kMultiPlayerSlots)
                abort();
        // Pages keep their size and only pages of the table are read.
        if (pages.data.size() != size_t(kPages))
            abort();
        for (const std::string& page : pages.data)
            if (page.size() != size_t(pages.samples))
                abort();
        for (int index : pages.read)
            if (index < 0 || index >= kPages)
                abort();
        for (TMultiPlayerGamePlayer& p : gMultiPlayerGameManager->aPlayer)
            if (p.transfer.GetSize() > kTerrainBatchLimit || p.transfer.GetPosition() > p.transfer.GetSize())
                abort();
    }

    enum
    {
        kObjects = 8,
        kPages = 8,
    };
    TMultiPlayerManager* session = gMultiPlayerManager;
    TGame game;
    TObject objects[kObjects];
    TRecordingMachines machines;
    TRecordingEconomy economy;
    TRecordingInput input;
    TFakePageTable pages{60};
    ENetPeer serverPeer = {};
    TNetworkClientHost clientRecord = {};
};

// One input of a session target: the session seeded, each part (at most maxParts) delivered, the
// host's frame of synchronisation run when asked, and the session checked.
inline int FuzzSessionInput(const uint8_t* data, size_t size, int maxParts, bool hostFrame,
                            const std::function<void(TSeededSession*, const std::string&)>& deliver)
{
    FuzzSetUp(data, size);
    static TSeededSession* seeded = new TSeededSession();
    seeded->Seed();
    TFuzzParts parts(data, size);
    for (int i = 0; i < maxParts; ++i)
    {
        const std::string part = parts.Next();
        if (part.empty())
            break;
        deliver(seeded, part);
    }
    if (hostFrame)
        gMultiPlayerGameManager->OnClientSync();
    seeded->Check();
    FuzzResetNames();
    return 0;
}
