// Session packets as both sides of a hosted game receive them: each part of the input is one
// packet, its first byte the route (bit 0 clear: to the server from the peer in bits 1-2; set: to
// the host's own client from its server) and the rest the bytes. The session is seeded before
// every input: the host as player 0, an accepted player 1, a player 2 in its handshake, a password,
// four synchronised objects; afterwards its slots, names and lists must still hold together.
#include <cstdlib>

#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/syncobject.h"
#include "fuzz.h"
#include "network/multiplayer/gameside.h"
#include "network/multiplayer/multiplayergame.h"

namespace
{
class TObject : public TSyncObject
{
public:
    TName GetSyncClass() override { return TName::FromText("TFuzzObject"); }
    int OnLoadSync(TGameSyncContext* context) override { return context->ReadInt(&value); }
    int OnSaveSync(TGameSyncContext* context) override { return context->WriteInt(value); }
    int32_t value = 0;
};

// The game: a small save stream, one installed level, nothing else.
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
        for (int i = 0; i < 4; ++i)
        {
            objects[i].controlPlayerId = -1;
            session->AddSyncObject(&objects[i]);
        }
        objects[0].SetControlPlayerId(0);
        objects[1].SetControlPlayerId(1);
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
    }

    TMultiPlayerManager* session = gMultiPlayerManager;
    TGame game;
    TObject objects[4];
    ENetPeer serverPeer = {};
    TNetworkClientHost clientRecord = {};
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TSeededSession* seeded = new TSeededSession();
    seeded->Seed();
    TFuzzParts parts(data, size);
    for (int i = 0; i < 16; ++i)
    {
        const std::string part = parts.Next();
        if (part.empty())
            break;
        seeded->Deliver(part);
    }
    seeded->Check();
    FuzzResetNames();
    return 0;
}
