// A hosted game and a joining player in two processes over 127.0.0.1: each side is a forked child
// with ports of its own, runs at most 600 frames (1/30 s of game time each) and 30 s, and reports
// what it saw as "key value" lines that the test compares.
#include "engine/system/command.h"
#include "multiplayer_fixture.h"
#include "process_fixture.h"

namespace
{
TEST_F(SessionProcessTest, APlayerJoinsLoadsTheWholeGameAndChats)
{
    const TSide hostSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, true, u"Hostname");
        gCommandManager->ExecuteLine("network.create \"Loopback Farm\"");
        std::vector<int> slot1;
        bool chatted = false;
        const bool done = RunFrames(&game, [&] {
            const TMultiPlayerGamePlayer& p = gMultiPlayerGameManager->aPlayer[1];
            Note(slot1, p.state);
            if (p.state == kPlayerActive && !chatted)
            {
                gCommandManager->ExecuteLine("network.message \"from host\"");
                chatted = true;
            }
            return chatted && game.Logged("from client");
        });
        Linger(&game);
        const TMultiPlayerGamePlayer& self = gMultiPlayerGameManager->aPlayer[0];
        out << "done " << done << "\nlocal " << gMultiPlayerManager->localPlayerId << "\nself " << self.state << " "
            << Narrow(self.name.GetString()) << "\ncontrol " << game.WorldControllers() << "\nlocalObjects "
            << gMultiPlayerManager->localObjects.GetCount() << "\nslot1 " << States(slot1) << "\nname1 "
            << Narrow(gMultiPlayerGameManager->aPlayer[1].name.GetString()) << "\ncount "
            << gMultiPlayerManager->playerCount << "\nchat " << game.Logged("from host") << game.Logged("from client")
            << "\n";
    };
    const TSide clientSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, false, u"Visitor");
        gCommandManager->ExecuteLine("network.join 127.0.0.1");
        std::vector<int> states;
        bool chatted = false;
        const bool done = RunFrames(&game, [&] {
            Note(states, gMultiPlayerManager->clientState);
            if (gMultiPlayerManager->clientState == kPlayerActive && game.HasHostsGame() && !chatted)
            {
                gCommandManager->ExecuteLine("network.message \"from client\"");
                chatted = true;
            }
            return chatted && game.Logged("from host") && game.Logged("from client");
        });
        Linger(&game);
        out << "done " << done << "\nlocal " << gMultiPlayerManager->localPlayerId << "\nstates " << States(states)
            << "\nstarted " << game.started << "\nloaded " << game.HasHostsGame() << "\nhost "
            << gMultiPlayerGameManager->aPlayer[0].state << " "
            << Narrow(gMultiPlayerGameManager->aPlayer[0].name.GetString()) << "\ncount "
            << gMultiPlayerManager->playerCount << "\n";
    };
    TReport h, c;
    RunSides(hostSide, clientSide, &h, &c);
    EXPECT_EQ(h["done"], "1");
    EXPECT_EQ(c["done"], "1");
    // The host plays as player 0 and controls the world objects.
    EXPECT_EQ(h["local"], "0");
    EXPECT_EQ(h["self"], "6 Hostname");
    EXPECT_EQ(h["control"], "0 0 0");
    EXPECT_EQ(h["localObjects"], "3");
    // The player gets slot 1, loads, then plays; both sides count two players.
    EXPECT_EQ(h["slot1"], "0 1 5 6");
    EXPECT_EQ(h["name1"], "Visitor");
    EXPECT_EQ(c["local"], "1");
    EXPECT_EQ(c["states"], "0 5 6");
    EXPECT_EQ(c["started"], "1");
    EXPECT_EQ(c["host"], "6 Hostname");
    EXPECT_EQ(h["count"], "2");
    EXPECT_EQ(c["count"], "2");
    // The whole game arrives.
    EXPECT_EQ(c["loaded"], "1");
    EXPECT_EQ(h["chat"], "11");
}

// The refusals: the player is told why, the host frees the slot at once.
struct TRefusal
{
    const char* what;
    int reason;
    int maxPlayers;
    const char16_t* hostPassword;
    const char16_t* clientPassword;
    int clientVersion;
    int fillers;  // connections that take slots before the player joins
};

void PrintTo(const TRefusal& refusal, std::ostream* out)
{
    *out << refusal.what;
}

class SessionRefusalTest : public SessionProcessTest, public ::testing::WithParamInterface<TRefusal>
{
};

TEST_P(SessionRefusalTest, ThePlayerIsRefusedWithItsReason)
{
    const TRefusal r = GetParam();
    const TSide hostSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, true, u"Hostname");
        gMultiPlayerManager->CreateServer(u"Loopback Farm", r.maxPlayers, 0, r.hostPassword, nullptr);
        bool connected = false;
        std::string refusal;
        const TNetworkServerHost* record = gMultiPlayerManager->serverHost;
        const bool done = RunFrames(&game, [&] {
            // In the frame of the refusal: the slot and the count as they stand.
            if (refusal.empty() && (game.Logged("LocaMPInvalidversion") || game.Logged("LocaMPDisconnectInvalidPassword")))
                refusal = std::to_string(gMultiPlayerGameManager->aPlayer[1].state) + " " +
                          std::to_string(gMultiPlayerManager->playerCount);
            // The player's connection came (a transport peer more than the slots) and has been closed.
            connected = connected || record->peerCount > r.fillers + 1;
            return connected && record->peerCount == r.fillers + 1 && (!refusal.empty() || r.fillers > 0);
        });
        Linger(&game);
        out << "done " << done << "\nrefusal " << refusal << "\ncount " << gMultiPlayerManager->playerCount
            << "\nslot1 " << gMultiPlayerGameManager->aPlayer[1].state << "\n";
    };
    const TSide clientSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, false, u"Visitor");
        gMultiPlayerGameManager->protocolVersion = r.clientVersion;
        std::vector<TRawClient*> fillers;
        for (int i = 0; i < r.fillers; ++i)
            fillers.push_back(new TRawClient(ports.server));
        RunFrames(&game, [&] {
            int slotted = 0;
            for (TRawClient* f : fillers)
            {
                f->Service();
                slotted += !f->Received(kClientConnect).empty();
            }
            return slotted == r.fillers;
        });
        gMultiPlayerManager->JoinServer("127.0.0.1", ports.server, ports.client, r.clientPassword);
        int kind = 0;
        const std::string line = __DisconnectReasonKey(r.reason, &kind);
        const bool done = RunFrames(&game, [&] {
            for (TRawClient* f : fillers)
                f->Service();
            return game.Logged(line) && !gMultiPlayerManager->IsActive() && !gMultiPlayerManager->clientHost->host;
        });
        out << "done " << done << "\nmenu " << (gGame.state == kGameStateMenu) << "\nstarted " << game.started << "\n";
    };
    TReport h, c;
    RunSides(hostSide, clientSide, &h, &c);
    EXPECT_EQ(c["done"], "1");
    EXPECT_EQ(c["started"], "0");
    EXPECT_EQ(h["done"], "1");
    // The slot and the count are back at once.
    EXPECT_EQ(h["slot1"], r.fillers ? "1" : "0");
    EXPECT_EQ(h["count"], std::to_string(r.fillers ? r.maxPlayers : 1));
    EXPECT_EQ(h["refusal"], r.fillers ? "" : "0 1");
    // A player refused after its slot was given leaves its session for the menu.
    EXPECT_EQ(c["menu"], r.fillers ? "0" : "1");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SessionRefusalTest,
    ::testing::Values(TRefusal{"version1009", kReasonInvalidVersion, 8, nullptr, nullptr, 1009, 0},
                      TRefusal{"badPassword", kReasonInvalidPassword, 8, u"hay", u"straw", kProtocolVersion, 0},
                      TRefusal{"ninthOfEight", kReasonServerFull, 8, nullptr, nullptr, kProtocolVersion, 7}),
    [](const ::testing::TestParamInfo<TRefusal>& info) { return std::string(info.param.what); });

TEST_F(SessionProcessTest, AKickedPlayerLeavesAndItsSlotIsFreeAfterFourSeconds)
{
    const TSide hostSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, true, u"Hostname");
        gCommandManager->ExecuteLine("network.create");
        const bool active =
            RunFrames(&game, [&] { return gMultiPlayerGameManager->aPlayer[1].state == kPlayerActive; });
        gCommandManager->ExecuteLine("network.kick visitor");
        int frames = 0;
        const bool freed =
            RunFrames(&game, [&] { return gMultiPlayerGameManager->aPlayer[1].state == kPlayerFree; }, &frames);
        Linger(&game);
        out << "active " << active << "\nfreed " << freed << "\nseconds " << int(frames * kFrameTime * 10.0f + 0.5f)
            << "\ncount " << gMultiPlayerManager->playerCount << "\n";
    };
    const TSide clientSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, false, u"Visitor");
        gCommandManager->ExecuteLine("network.join 127.0.0.1");
        const bool kicked = RunFrames(&game, [&] { return game.Logged("LocaMPDisconnectKicked"); });
        const bool left = RunFrames(&game, [&] { return !gMultiPlayerManager->IsActive(); });
        out << "kicked " << kicked << "\nleft " << left << "\nmenu " << (gGame.state == kGameStateMenu) << "\n";
    };
    TReport h, c;
    RunSides(hostSide, clientSide, &h, &c);
    EXPECT_EQ(h["active"], "1");
    EXPECT_EQ(h["freed"], "1");
    EXPECT_EQ(h["seconds"], "40");  // tenths of a second of game time
    EXPECT_EQ(h["count"], "1");
    EXPECT_EQ(c["kicked"], "1");
    EXPECT_EQ(c["left"], "1");
    EXPECT_EQ(c["menu"], "1");
}
}  // namespace
