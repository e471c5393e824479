// The shared farm in step between two processes over 127.0.0.1: a hosted game of 300 synchronised
// objects, 20 of them the player's, each moved every frame by the machine that controls it (the
// host also moves the machines nobody drives, except the parked ones), and a terrain whose changed
// pages the player receives. At the end both sides hold the same state of every object; afterwards
// a second player in the slot the first one left receives the terrain too. Each side runs at most
// 1,200 frames and 60 s.
#include <algorithm>

#include "network/multiplayer/texts.h"
#include "process_fixture.h"

namespace
{
constexpr int kObjects = 300;
constexpr int kMovingFrames = 120;
constexpr int kPages = 20;
constexpr int kSamples = 10000;
constexpr int kChangedPages[] = {1, 4, 5, 11, 17, 19};

// The layout of the farm: 0 and 1 the host's world objects, 2 and 3 the players' bodies, 4..13 the
// vehicles' proxies (4, 5 the player's, 6 the host's, 7..9 nobody's, 10..13 parked), 14..19 the
// implements' proxies (14 the player's, 15..17 nobody's, 18, 19 parked), then the host's generic
// objects and from 284 on the player's.
int ControllerOf(int index)
{
    if (index == 3 || index == 4 || index == 5 || index == 14 || index >= 284)
        return 1;
    if ((index >= 7 && index <= 13) || (index >= 15 && index <= 19))
        return -1;
    return 0;
}

bool IsParked(int index)
{
    return (index >= 10 && index <= 13) || index == 18 || index == 19;
}

// The player's objects (its requests for control).
std::vector<int> PlayersObjects()
{
    std::vector<int> mine;
    for (int i = 0; i < kObjects; ++i)
        if (ControllerOf(i) == 1)
            mine.push_back(i);
    return mine;
}

struct TMovingState
{
    uint32_t value;
    int32_t writer;  // the player id of the machine that moved it last; -1 never moved
    float position[6];
};

// An object whose state is written only by the machine that moves it (the one controlling it; the
// host also for objects nobody controls), as the machines' proxies do; a record with a state for
// an object this machine moves is not applied, and counted when another machine had moved it.
class TMovingObject : public TSyncObject
{
public:
    TName GetSyncClass() override { return syncClass; }
    bool MovedHere()
    {
        const int local = gMultiPlayerManager->localPlayerId;
        return IsControlledLocally() || (IsUncontrolled() && local == 0);
    }
    int OnSaveSync(TGameSyncContext* context) override
    {
        if (!MovedHere())
            return 0;
        return context->stream->Write(&state, int(sizeof(state))) == int(sizeof(state)) ? 0 : 1;
    }
    int OnLoadSync(TGameSyncContext* context) override
    {
        TMovingState received;
        if (context->stream->Read(&received, int(sizeof(received))) != int(sizeof(received)))
            return 0;
        if (MovedHere())
        {
            stolen += received.writer != -1 && received.writer != gMultiPlayerManager->localPlayerId;
            return 0;
        }
        state = received;
        ++loads;
        return 0;
    }
    void Move(int by)
    {
        ++state.value;
        state.writer = by;
        for (int i = 0; i < 6; ++i)
            state.position[i] = float(state.value) * 0.25f + float(i);
    }

    TName syncClass;
    TMovingState state = {0, -1, {}};
    int loads = 0;
    int stolen = 0;
};

class TSyncGame : public TProcessGame
{
public:
    TSyncGame()
    {
        for (int i = 0; i < kObjects; ++i)
        {
            TMovingObject& o = objects[i];
            o.syncClass = TName(i == 2 || i == 3 ? "TFPPlayer"
                                : i >= 4 && i <= 13 ? "TGameVehicle"
                                : i >= 14 && i <= 19 ? "TGameVehicleExtension"
                                                     : "TFarmObject");
            gMultiPlayerManager->AddSyncObject(&o);
            if (i >= 4 && i <= 19)
            {
                const int list = i <= 13 ? kVehicleProxies : kImplementProxies;
                if (IsParked(i))
                    idle[list].insert(int(proxies[list].size()));
                proxies[list].push_back(&o);
            }
        }
        gMultiPlayerManager->AddPlayerObject(&objects[2]);
        gMultiPlayerManager->AddPlayerObject(&objects[3]);
        world[0] = &objects[0];
        world[1] = &objects[1];
        world[2] = &objects[2];
    }
    // The host's objects are the host's on every machine: a player knows it from the start, the host
    // takes them once it plays as player 0 (its world objects it takes itself).
    void ControlHostObjects()
    {
        for (int i = 0; i < kObjects; ++i)
            if (ControllerOf(i) == 0)
                objects[i].SetControlPlayerId(0);
    }
    void Frame() override
    {
        TProcessGame::Frame();
        if (!moving)
            return;
        const int local = gMultiPlayerManager->localPlayerId;
        for (int i = 0; i < kObjects; ++i)
            if (!IsParked(i) && objects[i].MovedHere())
                objects[i].Move(local);
        ++moved;
    }
    int Controlled(int player)
    {
        int n = 0;
        for (TMovingObject& o : objects)
            n += o.controlPlayerId == player;
        return n;
    }
    uint32_t StateHash()
    {
        std::string bytes;
        for (TMovingObject& o : objects)
            bytes.append(reinterpret_cast<const char*>(&o.state), sizeof(o.state));
        return Hash(bytes);
    }
    // Objects whose last mover is not the one the layout gives them, and records of another mover
    // that arrived for objects moved here.
    std::string Movers()
    {
        int wrong = 0, stolen = 0;
        for (int i = 0; i < kObjects; ++i)
        {
            const int expected = IsParked(i) ? -1 : ControllerOf(i) == 1 ? 1 : 0;
            wrong += objects[i].state.writer != expected;
            stolen += objects[i].stolen;
        }
        return std::to_string(wrong) + " " + std::to_string(stolen);
    }
    int ParkedLoads()
    {
        int n = 0;
        for (int i = 0; i < kObjects; ++i)
            n += IsParked(i) ? objects[i].loads : 0;
        return n;
    }
    bool Heard(const char* text) { return Has(std::string("text ") + text); }
    void Say(const char* text)
    {
        SUniString<kChatCharacters> wide;
        __SetTextCut(wide, text);
        TServerChat::Send(wide.GetString());
    }

    TMovingObject objects[kObjects];
    TRecordingMachines machines;
    TFakePageTable pages{kSamples};
    bool moving = false;
    int moved = 0;
};

uint32_t PagesHash(const TFakePageTable& pages)
{
    std::string bytes;
    for (int i : kChangedPages)
        bytes += pages.data[size_t(i)];
    return Hash(bytes);
}

std::string Read(const TFakePageTable& pages)
{
    std::vector<int> read = pages.read;
    std::sort(read.begin(), read.end());
    return States(read);
}

using SyncProcessTest = SessionProcessTest;

TEST_F(SyncProcessTest, ThreeHundredObjectsStayInStepAndTheTerrainArrives)
{
    const TSide hostSide = [&](std::ostringstream& out) {
        sFramesLeft = 1200;
        TSyncGame game;
        StartSession(&game, ports, true, u"Hostname");
        for (int i = 0; i < kPages; ++i)
            game.pages.AddPage(0, uint32_t(i));
        for (int i : kChangedPages)
            game.pages.flags[size_t(i)] = 4;
        // Two players: a second one gets the first one's slot or nothing.
        gMultiPlayerManager->CreateServer(u"Loopback Farm", 2, 0, nullptr, nullptr);
        // Moving once the player controls its 20 objects, until both sides stopped.
        const bool steady = RunFrames(&game, [&] {
            if (gMultiPlayerManager->localPlayerId == 0 && game.Controlled(0) < 268)
                game.ControlHostObjects();
            if (!game.moving && game.moved == 0 && game.Controlled(1) == 20)
                game.moving = true;
            if (game.moving && game.moved == kMovingFrames)
                game.moving = false;
            return game.moved == kMovingFrames && game.Heard("player stopped");
        });
        Linger(&game);
        game.Say("host stopped");
        out << "steady " << steady << "\nhash " << game.StateHash() << "\nmovers " << game.Movers() << "\nlocal "
            << gMultiPlayerManager->localObjects.GetCount() << "\ncontrolled " << game.Controlled(0) << " "
            << game.Controlled(1) << "\n";
        // The player leaves and another takes its slot.
        const bool second = RunFrames(&game, [&] { return game.Heard("second player has the terrain"); });
        Linger(&game);
        const TMultiPlayerGamePlayer& slot = gMultiPlayerGameManager->aPlayer[1];
        out << "second " << second << "\nslot1 " << slot.state << " " << TRecordingGame::Narrow(slot.name.GetString())
            << " " << slot.terrainSent << "\npages " << PagesHash(game.pages) << "\n";
    };
    const TSide clientSide = [&](std::ostringstream& out) {
        sFramesLeft = 1200;
        TSyncGame game;
        StartSession(&game, ports, false, u"Visitor");
        for (int i = 0; i < kPages; ++i)
            game.pages.AddPage(0, 1000u + uint32_t(i));
        game.ControlHostObjects();
        gMultiPlayerManager->JoinServer("127.0.0.1", ports.server, ports.client, nullptr);
        const std::vector<int> mine = PlayersObjects();
        bool requested = false;
        const bool moved = RunFrames(&game, [&] {
            if (!requested && gMultiPlayerManager->clientState == kPlayerActive && game.Has("LoadGame"))
            {
                for (int i : mine)
                    gMultiPlayerManager->RequestControl(&game.objects[i]);
                requested = true;
            }
            if (!game.moving && game.moved == 0 && gMultiPlayerManager->localObjects.GetCount() == 20)
                game.moving = true;
            if (game.moving && game.moved == kMovingFrames)
            {
                game.moving = false;
                game.Say("player stopped");
            }
            return game.moved == kMovingFrames;
        });
        const bool steady = RunFrames(&game, [&] { return game.Heard("host stopped"); });
        Linger(&game);
        const bool terrain = RunFrames(&game, [&] { return game.pages.read.size() == std::size(kChangedPages); });
        out << "moved " << moved << "\nsteady " << steady << "\nhash " << game.StateHash() << "\nmovers "
            << game.Movers() << "\nparked " << game.ParkedLoads() << "\nlocal "
            << gMultiPlayerManager->localObjects.GetCount() << "\nterrain " << terrain << " " << Read(game.pages)
            << " " << PagesHash(game.pages) << " " << gMultiPlayerGameManager->aPlayer[1].terrainTotal << "\n";

        // Leave, and join again as another player with a terrain of its own, as often as the game is
        // full (the slot is free once the host's leaving time has run out).
        gMultiPlayerManager->Disconnect(false);
        const bool left = RunFrames(&game, [&] { return !gMultiPlayerManager->IsActive(); });
        game.pages.read.clear();
        for (int i = 0; i < kPages; ++i)
            game.pages.data[size_t(i)].assign(size_t(kSamples), '\0');
        game.profile = u"Second";
        game.calls.clear();
        const bool again = RunFrames(&game, [&] {
            const TNetworkClientHost* record = gMultiPlayerManager->clientHost;
            if (!gMultiPlayerManager->IsActive() && !record->host)
                gMultiPlayerManager->JoinServer("127.0.0.1", ports.server, ports.client, nullptr);
            return game.pages.read.size() == std::size(kChangedPages);
        });
        game.Say("second player has the terrain");
        Linger(&game);
        out << "left " << left << "\nagain " << again << " " << gMultiPlayerManager->localPlayerId << " "
            << Read(game.pages) << " " << PagesHash(game.pages) << "\n";
    };
    TReport h, c;
    RunSides(hostSide, clientSide, &h, &c, 60);
    EXPECT_EQ(c["moved"], "1");
    EXPECT_EQ(h["steady"], "1");
    EXPECT_EQ(c["steady"], "1");
    // The same state of every object on both sides, each last moved by its controller.
    EXPECT_EQ(c["hash"], h["hash"]);
    EXPECT_EQ(h["movers"], "0 0");
    EXPECT_EQ(c["movers"], "0 0");
    EXPECT_EQ(c["parked"], "0");
    EXPECT_EQ(h["controlled"], "268 20");
    EXPECT_EQ(h["local"], "268");
    EXPECT_EQ(c["local"], "20");
    // The changed pages arrived as the host holds them.
    const std::string changed = "1 4 5 11 17 19";
    EXPECT_EQ(c["terrain"], "1 " + changed + " " + h["pages"] + " 6");
    // A second player in the freed slot gets them too.
    EXPECT_EQ(c["left"], "1");
    EXPECT_EQ(c["again"], "1 1 " + changed + " " + h["pages"]);
    EXPECT_EQ(h["second"], "1");
    EXPECT_EQ(h["slot1"], "6 Second 6");
}
}  // namespace
