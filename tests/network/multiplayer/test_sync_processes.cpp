// The shared farm in step between two processes over 127.0.0.1: a hosted game of 300 synchronised
// objects, 20 of them the player's, each moved every frame by the machine that controls it, and the
// level's terrain, whose changed pages the player receives. At the end both sides hold the same state
// of every object; afterwards a second player in the slot the first one left receives the terrain
// too. Each side runs at most 2,400 frames and 90 s.
#include <algorithm>

#include "farm/dynamicterrain/terrain_fixture.h"
#include "network/multiplayer/texts.h"
#include "process_fixture.h"

namespace
{
constexpr int kObjects = 300;
constexpr int kMovingFrames = 120;
constexpr int kChangedPages[] = {1, 2, 4, 5, 7, 8};

// The layout of the farm beside its world objects and the two players' figures: the host's objects,
// and from 280 on the player's.
int ControllerOf(int index)
{
    return index >= 280 ? 1 : 0;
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

// An object whose state is written only by the machine that controls it and moves it; a record
// with a state for an object this machine moves is not applied, and counted.
class TMovingObject : public TSyncObject
{
public:
    TName GetSyncClass() override { return TName("TFarmObject"); }
    int OnSaveSync(TGameSyncContext* context) override
    {
        if (!IsControlledLocally())
            return 0;
        return context->stream->Write(&state, int(sizeof(state))) == int(sizeof(state)) ? 0 : 1;
    }
    int OnLoadSync(TGameSyncContext* context) override
    {
        TMovingState received;
        if (context->stream->Read(&received, int(sizeof(received))) != int(sizeof(received)))
            return 0;
        if (IsControlledLocally())
        {
            ++stolen;
            return 0;
        }
        state = received;
        return 0;
    }
    void Move(int by)
    {
        ++state.value;
        state.writer = by;
        for (int i = 0; i < 6; ++i)
            state.position[i] = float(state.value) * 0.25f + float(i);
    }

    TMovingState state = {0, -1, {}};
    int stolen = 0;
};

// A side of the shared farm: its world objects and the two players' figures, the 300 objects, and a
// terrain of 320 x 320 m at a sample a metre (9 pages of the finest level), the same on both sides.
class TSyncGame : public TProcessGame, protected TTerrainWorld
{
public:
    TSyncGame()
    {
        Open();
        TDynamicTerrain* made = MakeTerrain(320, 320, 1);
        if (made->GetPageCount() <= kChangedPages[std::size(kChangedPages) - 1])
            abort();
        // The data root is the terrain world's: the level is installed there too.
        fclose(fopen(kLevel, "wb"));
    }
    ~TSyncGame() override { Close(); }
    // The objects registered in the same order on every machine.
    void Register()
    {
        Figure();
        for (TMovingObject& o : objects)
            gMultiPlayerManager->AddSyncObject(&o);
    }
    // The host's objects are the host's on every machine: a player knows it from the start, the host
    // takes them once it plays as player 0.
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
        for (TMovingObject& o : objects)
            if (o.IsControlledLocally())
                o.Move(local);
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
    // Objects whose last mover is not their controller, and records of another mover that arrived
    // for objects moved here.
    std::string Movers()
    {
        int wrong = 0, stolen = 0;
        for (int i = 0; i < kObjects; ++i)
        {
            wrong += objects[i].state.writer != ControllerOf(i);
            stolen += objects[i].stolen;
        }
        return std::to_string(wrong) + " " + std::to_string(stolen);
    }
    // The changed pages the host works (bytes that do not compress), or a page's samples.
    void WorkChangedPages()
    {
        for (int index : kChangedPages)
        {
            TPage* page = Terrain()->GetPageEntry(index);
            page->Load(Terrain());
            uint8_t* bytes = reinterpret_cast<uint8_t*>(page->data->samples);
            uint32_t x = uint32_t(index) * 2654435761u + 1;
            for (int i = 0; i < Terrain()->GetPageBytes(); ++i)
            {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                bytes[i] = uint8_t(x >> 24);
            }
            page->RaiseFlags(kPageChanged);
        }
    }
    std::string Samples(int index)
    {
        TPage* page = Terrain()->GetPageEntry(index);
        if (!page->IsLoaded())
            return "";
        return std::string(reinterpret_cast<const char*>(page->data->samples), size_t(Terrain()->GetPageBytes()));
    }
    uint32_t PagesHash()
    {
        std::string bytes;
        for (int i : kChangedPages)
            bytes += Samples(i);
        return Hash(bytes);
    }
    // The pages that hold changes.
    std::string Changed()
    {
        std::vector<int> changed;
        for (int i = 0; i < Terrain()->GetPageCount(); ++i)
            if (Terrain()->GetPageEntry(i)->LoadFlags() & kPageChanged)
                changed.push_back(i);
        return States(changed);
    }
    // The pages back to unchanged, their samples cleared.
    void ForgetPages()
    {
        for (int i = 0; i < Terrain()->GetPageCount(); ++i)
        {
            TPage* page = Terrain()->GetPageEntry(i);
            if (!page->IsLoaded())
                continue;
            memset(page->data->samples, 0, size_t(Terrain()->GetPageBytes()));
            page->ClearFlags(kPageChanged);
        }
    }
    bool Heard(const char* text) { return Logged(text); }
    void Say(const char* text)
    {
        SUniString<kChatCharacters> wide;
        __SetTextCut(wide, text);
        TServerChat::Send(wide.GetString());
    }

    // The level's terrain as the manager holds it now (a loaded game may have opened it again).
    static TDynamicTerrain* Terrain() { return gDynamicTerrainManager->GetTerrain(); }

    TMovingObject objects[kObjects];
    bool moving = false;
    int moved = 0;
};

using SyncProcessTest = SessionProcessTest;

TEST_F(SyncProcessTest, ThreeHundredObjectsStayInStepAndTheTerrainArrives)
{
    const int held = kObjects - int(PlayersObjects().size());
    const int mineCount = int(PlayersObjects().size());
    const TSide hostSide = [&](std::ostringstream& out) {
        sFramesLeft = 2400;
        TSyncGame game;
        StartSide(&game, ports, true, u"Hostname");
        game.Register();
        game.WorkChangedPages();
        // Two players: a second one gets the first one's slot or nothing.
        gMultiPlayerManager->CreateServer(u"Loopback Farm", 2, 0, nullptr, nullptr);
        // Moving once the player controls its objects, until both sides stopped.
        const bool steady = RunFrames(&game, [&] {
            if (gMultiPlayerManager->localPlayerId == 0 && game.Controlled(0) < held)
                game.ControlHostObjects();
            if (!game.moving && game.moved == 0 && game.Controlled(1) == mineCount)
                game.moving = true;
            if (game.moving && game.moved == kMovingFrames)
                game.moving = false;
            return game.moved == kMovingFrames && game.Heard("player stopped");
        });
        Linger(&game);
        game.Say("host stopped");
        out << "steady " << steady << "\nhash " << game.StateHash() << "\nmovers " << game.Movers()
            << "\ncontrolled " << game.Controlled(0) << " " << game.Controlled(1) << "\n";
        // The player leaves and another takes its slot.
        const bool second = RunFrames(&game, [&] { return game.Heard("second player has the terrain"); });
        Linger(&game);
        const TMultiPlayerGamePlayer& slot = gMultiPlayerGameManager->aPlayer[1];
        out << "second " << second << "\nslot1 " << slot.state << " " << Narrow(slot.name.GetString()) << " "
            << slot.terrainSent << "\npages " << game.PagesHash() << "\n";
    };
    const TSide clientSide = [&](std::ostringstream& out) {
        sFramesLeft = 2400;
        TSyncGame game;
        StartSide(&game, ports, false, u"Visitor");
        game.Register();
        game.ControlHostObjects();
        gMultiPlayerManager->JoinServer("127.0.0.1", ports.server, ports.client, nullptr);
        const std::vector<int> mine = PlayersObjects();
        bool requested = false;
        const bool moved = RunFrames(&game, [&] {
            if (!requested && gMultiPlayerManager->clientState == kPlayerActive && game.HasHostsGame())
            {
                for (int i : mine)
                    gMultiPlayerManager->RequestControl(&game.objects[i]);
                requested = true;
            }
            if (!game.moving && game.moved == 0 && game.Controlled(1) == mineCount)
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
        const bool terrain = RunFrames(&game, [&] { return game.Changed() == "1 2 4 5 7 8"; });
        out << "moved " << moved << "\nsteady " << steady << "\nhash " << game.StateHash() << "\nmovers "
            << game.Movers() << "\nterrain " << terrain << " " << game.Changed() << " " << game.PagesHash() << " "
            << gMultiPlayerGameManager->aPlayer[1].terrainTotal << "\n";

        // Leave, and join again as another player with a terrain of its own, as often as the game is
        // full (the slot is free once the host's leaving time has run out).
        gMultiPlayerManager->Disconnect(false);
        const bool left = RunFrames(&game, [&] { return !gMultiPlayerManager->IsActive(); });
        game.ForgetPages();
        game.SetProfile(u"Second");
        // The host frees the slot once its own leaving time has run out.
        int waitFrames = 150;
        RunFrames(&game, [&] { return --waitFrames == 0; });
        const bool again = RunFrames(&game, [&] {
            const TNetworkClientHost* record = gMultiPlayerManager->clientHost;
            if (!gMultiPlayerManager->IsActive() && !record->host)
                gMultiPlayerManager->JoinServer("127.0.0.1", ports.server, ports.client, nullptr);
            return game.Changed() == "1 2 4 5 7 8";
        });
        game.Say("second player has the terrain");
        Linger(&game);
        out << "left " << left << "\nagain " << again << " " << gMultiPlayerManager->localPlayerId << " "
            << game.Changed() << " " << game.PagesHash() << "\n";
    };
    TReport h, c;
    RunSides(hostSide, clientSide, &h, &c, 90);
    EXPECT_EQ(c["moved"], "1");
    EXPECT_EQ(h["steady"], "1");
    EXPECT_EQ(c["steady"], "1");
    // The same state of every object on both sides, each last moved by its controller.
    EXPECT_EQ(c["hash"], h["hash"]);
    EXPECT_EQ(h["movers"], "0 0");
    EXPECT_EQ(c["movers"], "0 0");
    EXPECT_EQ(h["controlled"], std::to_string(held) + " " + std::to_string(mineCount));
    // The changed pages arrived as the host holds them.
    const std::string changed = "1 2 4 5 7 8";
    EXPECT_EQ(c["terrain"], "1 " + changed + " " + h["pages"] + " 6");
    // A second player in the freed slot gets them too.
    EXPECT_EQ(c["left"], "1");
    EXPECT_EQ(c["again"], "1 1 " + changed + " " + h["pages"]);
    EXPECT_EQ(h["second"], "1");
    EXPECT_EQ(h["slot1"], "6 Second 6");
}

}  // namespace
