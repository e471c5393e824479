#pragma once
// Two processes over 127.0.0.1: each side of a session is a forked child with ports and a data root
// of its own, runs frames (1/30 s of game time each) within a frame and time budget, and reports
// what it saw as "key value" lines that the test compares.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "core/system/platform_test_util.h"
#include "engine/system/command.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/economy/trade.h"
#include "multiplayer_fixture.h"

constexpr float kFrameTime = 1.0f / 30.0f;
// The level both sides have installed, which the host plays.
constexpr const char* kLevel = "farm.data";
// The host's money, which the player's game holds once the whole game has arrived.
constexpr float kHostMoney = 98765.0f;

inline uint32_t Hash(const std::string& bytes)
{
    uint32_t h = 2166136261u;
    for (char c : bytes)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

// The game of one side: the real game on a data root of its own (a scratch folder with the level),
// with three world objects (the game status, the trade system and the first figure of the level).
// A new game's level loads three frames after the session started loading it: the session hears the
// cluster's load notice then. A side's own game does its part of each frame in Frame.
class TProcessGame : public TSessionGame
{
public:
    TProcessGame() { fclose(fopen(kLevel, "wb")); }
    virtual ~TProcessGame()
    {
        if (running)
            gResourceManager->RemoveRepository(&level);
    }
    // The host runs the level: its repository is the loaded one, and the game has the host's money.
    void RunLevel()
    {
        level.id = 7;
        level.name = TName(kLevel);
        running = gResourceManager->AddRepository(&level) == 0;
        gGameLogicManager->status.money = kHostMoney;
    }
    virtual void Frame()
    {
        const bool loading = gMultiPlayerManager->clientState == kPlayerLoading && gResourceManager->HasRequestedRepository() &&
                             strcmp(gResourceManager->GetRequestedRepository(), kLevel) == 0;
        waited = loading ? waited + 1 : 0;
        if (waited == 3)
        {
            started = true;
            gMultiPlayerManager->OnClusterLoad();
        }
    }
    // The whole game of the host has arrived.
    bool HasHostsGame() const { return gGameLogicManager->status.money == kHostMoney; }
    // The control player ids of the three world objects.
    std::string WorldControllers() const
    {
        std::string ids;
        for (TSyncObject* o : world)
            ids += (ids.empty() ? "" : " ") + std::to_string(o ? o->GetControlPlayerId() : -9);
        return ids;
    }

    TScratchFolder root;
    TRepository level;
    bool running = false;
    bool started = false;  // the new game of the host's level has started
    int waited = 0;
    TSyncObject* world[3] = {};
};

struct TPorts
{
    uint16_t server, hostClient, client, broadcast;
};

inline void SetPort(const char* name, int value)
{
    gCommandManager->FindVariable(TName(name))->SetInt(value);
}

// The start of a side: its ports, the session managers as the start script begins them.
inline void StartSession(TProcessGame* game, const TPorts& ports, bool host, const char16_t* profile)
{
    SetPort("multiplayer.game.port.server", ports.server);
    SetPort("multiplayer.game.port.client", host ? ports.hostClient : ports.client);
    SetPort("multiplayer.broadcast.port.server", ports.broadcast);
    gMultiPlayerManager->SetListener(gMultiPlayerGameManager);
    gMultiPlayerGameManager->RegisterMessages();
    game->SetProfile(profile);
    gGameLogicManager->status.money = 1.0f;
    if (host)
        game->RunLevel();
}

// The start of a side with its game's three world objects, registered as the game logic does.
inline void StartSide(TProcessGame* game, const TPorts& ports, bool host, const char16_t* profile)
{
    StartSession(game, ports, host, profile);
    game->world[0] = &gGameLogicManager->status;
    game->world[1] = &gTradeSystem;
    gMultiPlayerManager->AddSyncObject(game->world[0]);
    gMultiPlayerManager->AddSyncObject(game->world[1]);
    game->world[2] = game->Figure()->GetSyncObject();
}

// The frames a side may still run (each side sets its budget when it starts).
inline int sFramesLeft = 600;

// Frames until done() holds (true) or the side's frame budget is spent (false).
inline bool RunFrames(TProcessGame* game, const std::function<bool()>& done, int* frames = nullptr)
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
inline void Linger(TProcessGame* game)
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

// Runs the body in a forked child (ended after `seconds` at the latest); its report comes back
// through a pipe.
inline TChild Spawn(const std::function<void(std::ostringstream&)>& body, unsigned seconds = 30)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(pipeEnds[0]);
        alarm(seconds);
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

inline TReport Collect(TChild child)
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
inline void RunSides(const TSide& hostSide, const TSide& clientSide, TReport* h, TReport* c, unsigned seconds = 30)
{
    const TChild host = Spawn(hostSide, seconds);
    const TChild client = Spawn(clientSide, seconds);
    *h = Collect(host);
    *c = Collect(client);
    EXPECT_EQ((*h)["exit"], "0");
    EXPECT_EQ((*c)["exit"], "0");
}

inline std::string States(const std::vector<int>& states)
{
    std::string s;
    for (int v : states)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

// Appends the value when it differs from the last one noted.
inline void Note(std::vector<int>& states, int value)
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
