// An Internet game found through the master server, with the hosted game, the searching player and
// the master server as three processes over 127.0.0.1: the player's browser lists the game, punches
// through to it and pings it, then the player joins from the browser's own port with the game's
// password and plays.
#include "network/browser_fakes.h"
#include "process_fixture.h"

namespace
{
class BrowserProcessTest : public SessionProcessTest
{
protected:
    // The master server's ports, bound here so that both sides find them open from the start.
    TRelayMaster master;
};

// The start of a side that talks to the fake master server; it leaves the master server's stop
// pipe to the test. The browser's operations take seconds: a side may run 3,000 frames.
void StartBrowserSide(TProcessGame* game, const TPorts& ports, bool host, const char16_t* profile,
                      const TRelayMaster& master, int stopWriter)
{
    close(stopWriter);
    StartSide(game, ports, host, profile);
    gCommandManager->FindVariable(TName("multiplayer.master.address"))->_Set(TVariableValue::Name("127.0.0.1"));
    SetPort("multiplayer.master.port.game", master.gamePeer.udp.port);
    SetPort("multiplayer.master.port.client", master.clientPeer.udp.port);
    sFramesLeft = 3000;
}

// Waits (at most 20 s) for the browser's operation to end; its result, -1 when it did not end.
int AwaitOperation(TServerBrowserClient& client)
{
    for (int i = 0; i < 2000 && client.IsOperationRunning(); ++i)
        usleep(10000);
    return client.IsOperationRunning() ? -1 : client.GetResult();
}

TEST_F(BrowserProcessTest, ABrowserListsAHostedGameAndThePlayerJoinsFromItsPort)
{
    // The master server runs until both sides have ended (the end of the pipe it waits on).
    int stopPipe[2];
    ASSERT_EQ(pipe(stopPipe), 0);
    const TChild masterChild = Spawn(
        [&](std::ostringstream& out) {
            close(stopPipe[1]);
            master.Start();
            char byte;
            while (read(stopPipe[0], &byte, 1) > 0)
            {
            }
            master.Stop();
            out << "creates " << master.gamePeer.Count<TMsgGameCreate>() << "\npunches "
                << master.clientPeer.Count<TMsgClientRequestHolePunch>() << "\n";
        },
        90);
    close(stopPipe[0]);

    const TSide hostSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartBrowserSide(&game, ports, true, u"Hostname", master, stopPipe[1]);
        TServerBrowserGame* browserGame = &GetServerBrowser()->game;
        gMultiPlayerManager->CreateServer(u"Meadow Farm", 4, 0, u"hay", browserGame);
        const bool registered =
            RunFrames(&game, [&] { return browserGame->state == TServerBrowserGame::kRegistered; });
        const bool joined =
            RunFrames(&game, [&] { return gMultiPlayerGameManager->aPlayer[1].state == kPlayerActive; });
        Linger(&game);
        out << "registered " << registered << "\njoined " << joined << "\nname1 "
            << Narrow(gMultiPlayerGameManager->aPlayer[1].name.GetString()) << "\ncount "
            << gMultiPlayerManager->playerCount << "\npunching " << browserGame->punchTargetCount << "\n";
    };
    const TSide playerSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartBrowserSide(&game, ports, false, u"Visitor", master, stopPipe[1]);
        TServerBrowserClient& client = GetServerBrowser()->client;
        // The host registers within its first frames; the list is asked for until it holds the game.
        int refreshed = -1;
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            client.RefreshServerList();
            refreshed = AwaitOperation(client);
            if (client.GetServerCount() > 0)
                break;
            usleep(200000);
        }
        TServerInfo listed = {};
        const int found = client.GetServer(0, &listed);
        out << "refresh " << refreshed << " " << client.GetServerCount() << "\nlisted " << found << " "
            << Narrow(listed.entry.name) << " " << listed.state << " "
            << ((listed.entry.flags & kServerFlagPassword) != 0) << "\n";

        const int started = client.ConnectToServer(0);
        const int connected = AwaitOperation(client);
        TServerInfo target = {};
        client.GetConnectServer(&target);
        out << "connect " << started << " " << connected << " " << target.state << "\n";

        // The browser's socket is closed by now: the transport takes the same port.
        const TNetworkAddress address = target.local ? target.entry.second : target.entry.first;
        char host[32];
        snprintf(host, sizeof(host), "%s", TAddressText(address).c_str());
        if (char* colon = strchr(host, ':'))
            *colon = 0;
        gMultiPlayerManager->JoinServer(host, address.port, ports.client, u"hay");
        std::vector<int> states;
        const bool playing = RunFrames(&game, [&] {
            Note(states, gMultiPlayerManager->clientState);
            return gMultiPlayerManager->clientState == kPlayerActive && game.HasHostsGame();
        });
        const TNetworkClientHost* own = gMultiPlayerManager->clientHost;
        out << "playing " << playing << "\nstates " << States(states) << "\nport "
            << (own && own->host ? int(own->host->address.port) : -1) << "\nlocal "
            << gMultiPlayerManager->localPlayerId << "\n";
        Linger(&game);
    };
    TReport h, p;
    RunSides(hostSide, playerSide, &h, &p, 60);
    close(stopPipe[1]);
    TReport m = Collect(masterChild);

    // The master server lists the registered game with its name and its password flag.
    EXPECT_EQ(h["registered"], "1");
    EXPECT_EQ(m["creates"], "1");
    EXPECT_EQ(p["refresh"], "1 1");
    EXPECT_EQ(p["listed"], "0 Meadow Farm " + std::to_string(TServerBrowserClient::kAnswered) + " 1");
    // The connect punches through once more and the game answers its ping.
    EXPECT_EQ(p["connect"], "0 1 " + std::to_string(TServerBrowserClient::kAnswered));
    EXPECT_EQ(m["punches"], "2");
    EXPECT_EQ(h["punching"], "0");
    // The join comes from the browser's port, passes the password and loads the game.
    EXPECT_EQ(p["port"], std::to_string(ports.client));
    EXPECT_EQ(p["playing"], "1");
    EXPECT_EQ(p["states"], "0 5 6");
    EXPECT_EQ(p["local"], "1");
    EXPECT_EQ(h["joined"], "1");
    EXPECT_EQ(h["name1"], "Visitor");
    EXPECT_EQ(h["count"], "2");
    EXPECT_EQ(m["exit"], "0");
}
}  // namespace
