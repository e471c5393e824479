#pragma once
// The session the network fuzz targets feed: a hosted game seeded before every input (the host as
// player 0, an accepted player 1, a player 2 in its handshake, a password, synchronised objects of
// every class the messages treat apart, the level's figures as the players' objects, the base
// terrain of the terrain targets), packets delivered to either side, and the check that its slots,
// names and lists still hold together afterwards. The game is the real one: the game logic
// manager's (its level holds no machines), with the farm's machines and economy answering through
// their sides of the session.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/syncobject.h"
#include "fuzz.h"
#include "fuzz_device.h"
#include "fuzz_terrain.h"
#include "network/multiplayer/economyside.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/machineside.h"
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

class TSeededSession
{
public:
    TSeededSession()
    {
        gNetworkManager->InitializeManager();
        gCommandManager->FindVariable(TName("multiplayer.fullsync.limit"))->SetInt(1 << 20);
        gMultiPlayerMachines.Install(&__GetMachineryMessageSide());
        gMultiPlayerEconomy.Install(&__GetEconomyMessageSide());
        // A full sync's load clears the game, which makes the terrain's meshes anew on the device.
        FuzzStartDevice();
        terrain = FuzzBaseTerrain();
        for (TFPPlayer*& figure : figures)
            figure = new (gGameLogicManager->aFPPlayer.Add()) TFPPlayer();
        session->SetListener(gMultiPlayerGameManager);
        gMultiPlayerGameManager->RegisterMessages();
        session->serverHost = &gNetworkManager->serverHosts[gNetworkManager->serverHostCount++];
        session->serverHost->listener = &TMultiPlayerManager::sServerMsg;
        serverPeer.incomingPeerID = 0;
        clientRecord.serverPeer = &serverPeer;
        const char* classes[kObjects] = {"TFuzzObject", "TFuzzObject", "TGameVehicle", "TGameVehicle",
                                         "TGameVehicleExtension", "TGameVehicleExtension"};
        for (int i = 0; i < kObjects; ++i)
            objects[i].syncClass = TName(classes[i]);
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
        for (TFPPlayer* figure : figures)
        {
            figure->controlPlayerId = -1;
            figure->keyState = {};
            session->AddSyncObject(figure->GetSyncObject());
            session->AddPlayerObject(figure->GetSyncObject());
        }
        // The host's and player 1's objects; the others nobody's.
        for (int i : {0, 2})
            objects[i].SetControlPlayerId(0);
        for (int i : {1, 3, 4})
            objects[i].SetControlPlayerId(1);
        figures[0]->GetSyncObject()->SetControlPlayerId(0);
        figures[1]->GetSyncObject()->SetControlPlayerId(1);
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
        // The terrain keeps its pages.
        if (terrain->GetPageCount() != pageCount)
            abort();
        for (TMultiPlayerGamePlayer& p : gMultiPlayerGameManager->aPlayer)
            if (p.transfer.GetSize() > kTerrainBatchLimit || p.transfer.GetPosition() > p.transfer.GetSize())
                abort();
    }

    enum
    {
        kObjects = 6,
    };
    TMultiPlayerManager* session = gMultiPlayerManager;
    TObject objects[kObjects];
    TFPPlayer* figures[2] = {};
    TDynamicTerrain* terrain = nullptr;
    int pageCount = FuzzBaseTerrain()->GetPageCount();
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
