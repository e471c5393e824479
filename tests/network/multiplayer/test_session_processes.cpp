// A hosted game and a joining player in two processes over 127.0.0.1: each side is a forked child
// with ports of its own, runs at most 600 frames (1/30 s of game time each) and 30 s, and reports
// what it saw as "key value" lines that the test compares.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "engine/system/command.h"
#include "multiplayer_fixture.h"

namespace
{
constexpr float kFrameTime = 1.0f / 30.0f;
constexpr int kMaxFrames = 600;
constexpr int kGameBytes = 200000;

// The one owner of the games' chunk stream: 200,000 bytes the host writes and a client reads back.
struct TFakeOwner
{
    static TName sSaveMarker;
    int OnSaveGame(TGameSaveContext* context)
    {
        return context->GetStream()->Write(bytes.data(), int(bytes.size())) == int(bytes.size()) ? 0 : 1;
    }
    int OnLoadGame(TGameSaveContext* context)
    {
        bytes.assign(kGameBytes, '\0');
        bytes.resize(size_t(context->GetStream()->Read(bytes.data(), kGameBytes)));
        return 0;
    }
    std::string bytes;
};
TName TFakeOwner::sSaveMarker("fakeowner");

uint32_t Hash(const std::string& bytes)
{
    uint32_t h = 2166136261u;
    for (char c : bytes)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

// The game of one side: the chunk stream of the fake owner, a level that "loads" three frames after
// it was started, and three world objects.
class TProcessGame : public TRecordingGame
{
public:
    int SaveGame(TGameSaveContext* context) override { return context->RecurseSave(&owner); }
    int LoadGame(TGameSaveContext* context) override
    {
        calls.push_back("LoadGame");
        return context->RecurseLoad(&owner);
    }
    void NewGame(const char* level) override
    {
        TRecordingGame::NewGame(level);
        loadIn = 3;
    }
    void Frame()
    {
        if (loadIn > 0 && --loadIn == 0)
            gMultiPlayerManager->OnClusterLoad();
    }
    TFakeOwner owner;
    int loadIn = 0;
    TTestSyncObject objects[3];
};

struct TPorts
{
    uint16_t server, hostClient, client, broadcast;
};

void SetPort(const char* name, int value)
{
    gCommandManager->FindVariable(TName(name))->SetInt(value);
}

// The start of a side: its ports, the session managers as the start script begins them, its game.
void StartSide(TProcessGame* game, const TPorts& ports, bool host, const char16_t* profile)
{
    SetPort("multiplayer.game.port.server", ports.server);
    SetPort("multiplayer.game.port.client", host ? ports.hostClient : ports.client);
    SetPort("multiplayer.broadcast.port.server", ports.broadcast);
    gMultiPlayerManager->SetListener(gMultiPlayerGameManager);
    gMultiPlayerGameManager->RegisterMessages();
    game->profile = profile;
    for (int i = 0; i < 3; ++i)
    {
        gMultiPlayerManager->AddSyncObject(&game->objects[i]);
        game->world[i] = &game->objects[i];
    }
}

// The frames a side may still run.
int sFramesLeft = kMaxFrames;

// Frames until done() holds (true) or the side's frame budget is spent (false).
bool RunFrames(TProcessGame* game, const std::function<bool()>& done, int* frames = nullptr)
{
    while (sFramesLeft-- > 0)
    {
        gNetworkManager->UpdateManager(kFrameTime);
        gMultiPlayerManager->UpdateManager(kFrameTime);
        gMultiPlayerGameManager->UpdateManager(kFrameTime);
        game->Frame();
        if (frames)
            ++*frames;
        if (done())
            return true;
        usleep(5000);
    }
    return false;
}

// A few more frames, so that what this side sent last reaches the other.
void Linger(TProcessGame* game)
{
    int left = 40;
    RunFrames(game, [&] { return --left == 0; });
}

using TReport = std::map<std::string, std::string>;

struct TChild
{
    pid_t pid;
    int output;
};

// Runs the body in a forked child (ended after 30 s at the latest); its report comes back through
// a pipe.
TChild Spawn(const std::function<void(std::ostringstream&)>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(pipeEnds[0]);
        alarm(30);
        std::ostringstream report;
        body(report);
        const std::string text = report.str();
        size_t written = 0;
        while (written < text.size())
        {
            const ssize_t n = write(pipeEnds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += size_t(n);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    return {pid, pipeEnds[0]};
}

TReport Collect(TChild child)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(child.output, buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(n));
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    TReport report;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t space = line.find(' ');
        report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    report["exit"] =
        WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status));
    return report;
}

using TSide = std::function<void(std::ostringstream&)>;

// Runs the host's side and the player's side at once; both must end normally.
void RunSides(const TSide& hostSide, const TSide& clientSide, TReport* h, TReport* c)
{
    const TChild host = Spawn(hostSide);
    const TChild client = Spawn(clientSide);
    *h = Collect(host);
    *c = Collect(client);
    EXPECT_EQ((*h)["exit"], "0");
    EXPECT_EQ((*c)["exit"], "0");
}

std::string States(const std::vector<int>& states)
{
    std::string s;
    for (int v : states)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

// Appends the value when it differs from the last one noted.
void Note(std::vector<int>& states, int value)
{
    if (states.empty() || states.back() != value)
        states.push_back(value);
}

class SessionProcessTest : public MultiPlayerTest
{
protected:
    void SetUp() override
    {
        MultiPlayerTest::SetUp();
        ports = {FreePort(), FreePort(), FreePort(), FreePort()};
    }
    TPorts ports = {};
};

TEST_F(SessionProcessTest, APlayerJoinsLoadsTheWholeGameAndChats)
{
    const TSide hostSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, true, u"Hostname");
        game.owner.bytes.resize(kGameBytes);
        for (int i = 0; i < kGameBytes; ++i)
            game.owner.bytes[size_t(i)] = char((uint32_t(i) * 2654435761u) >> 11);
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
            return chatted && game.Has("text from client");
        });
        Linger(&game);
        const TMultiPlayerGamePlayer& self = gMultiPlayerGameManager->aPlayer[0];
        out << "done " << done << "\nlocal " << gMultiPlayerManager->localPlayerId << "\nself " << self.state << " "
            << TRecordingGame::Narrow(self.name.GetString()) << "\ncontrol " << game.objects[0].controlPlayerId << " "
            << game.objects[1].controlPlayerId << " " << game.objects[2].controlPlayerId << "\nlocalObjects "
            << gMultiPlayerManager->localObjects.GetCount() << "\nslot1 " << States(slot1) << "\nname1 "
            << TRecordingGame::Narrow(gMultiPlayerGameManager->aPlayer[1].name.GetString()) << "\ncount "
            << gMultiPlayerManager->playerCount << "\nhash " << Hash(game.owner.bytes) << "\nchat "
            << game.Has("text from host") << game.Has("text from client") << "\n";
    };
    const TSide clientSide = [&](std::ostringstream& out) {
        TProcessGame game;
        StartSide(&game, ports, false, u"Visitor");
        gCommandManager->ExecuteLine("network.join 127.0.0.1");
        std::vector<int> states;
        bool chatted = false;
        const bool done = RunFrames(&game, [&] {
            Note(states, gMultiPlayerManager->clientState);
            if (gMultiPlayerManager->clientState == kPlayerActive && game.Has("LoadGame") && !chatted)
            {
                gCommandManager->ExecuteLine("network.message \"from client\"");
                chatted = true;
            }
            return chatted && game.Has("text from host") && game.Has("text from client");
        });
        Linger(&game);
        out << "done " << done << "\nlocal " << gMultiPlayerManager->localPlayerId << "\nstates " << States(states)
            << "\nstarted " << game.Has("NewGame farm.data") << "\nloaded " << game.owner.bytes.size() << " "
            << Hash(game.owner.bytes) << "\nhost " << gMultiPlayerGameManager->aPlayer[0].state << " "
            << TRecordingGame::Narrow(gMultiPlayerGameManager->aPlayer[0].name.GetString()) << "\ncount "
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
    // The whole game arrives byte for byte.
    EXPECT_EQ(c["loaded"], std::to_string(kGameBytes) + " " + h["hash"]);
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
            if (refusal.empty() && (game.Has("log LocaMPInvalidversion Visitor 7") ||
                                    game.Has("log LocaMPDisconnectInvalidPassword Visitor 7")))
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
        // The player knows no names yet: the reason comes without one.
        const std::string line = std::string("log ") + __DisconnectReasonKey(r.reason, &kind) + " ";
        const bool done = RunFrames(&game, [&] {
            for (TRawClient* f : fillers)
                f->Service();
            return game.Has(line + " " + std::to_string(kind)) && !gMultiPlayerManager->IsActive() &&
                   !gMultiPlayerManager->clientHost->host;
        });
        out << "done " << done << "\nmenu " << game.Has("ExitToMenu") << "\nstarted " << game.Has("NewGame farm.data")
            << "\n";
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
        const bool kicked = RunFrames(&game, [&] { return game.Has("log LocaMPDisconnectKicked Visitor 7"); });
        const bool left = RunFrames(&game, [&] { return !gMultiPlayerManager->IsActive(); });
        out << "kicked " << kicked << "\nleft " << left << "\nmenu " << game.Has("ExitToMenu") << "\n";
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
