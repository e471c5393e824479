#pragma once
// The game core's links joined to the real systems for a test (as the program's composition root
// joins them), and put back as they were when the test ends. A test program that uses it links
// farm_gamesystems, network_multiplayer, network_store and network_reports.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/menus/uimain.h"
#include "network/multiplayer/multiplayer.h"
#include "network/networkmanager.h"
#include "network/reports/performancemonitor.h"
#include "network/store/steammanager.h"

struct TGameLinks
{
    TGameLinks()
        : systems(gGameSystems.Get()), world(gPlayerWorld.Get()), menus(gMenus.Get()),
          gameInterface(gGameInterface.Get()), session(gSession.Get()), store(gStore.Get()), reports(gReports.Get())
    {
        InstallCoreLinks();
    }
    // The links as they were before.
    ~TGameLinks()
    {
        gGameSystems.Install(systems);
        gPlayerWorld.Install(world);
        gMenus.Install(menus);
        gGameInterface.Install(gameInterface);
        gSession.Install(session);
        gStore.Install(store);
        gReports.Install(reports);
    }
    TGameLinks(const TGameLinks&) = delete;
    TGameLinks& operator=(const TGameLinks&) = delete;

private:
    TGameSystemsMethods* systems;
    TPlayerWorldMethods* world;
    TMenusMethods* menus;
    TGameInterfaceMethods* gameInterface;
    TSessionMethods* session;
    TStoreMethods* store;
    TReportMethods* reports;
};

// The same for every test of a program whose systems reach the game core throughout, registered once
// (::testing::AddGlobalTestEnvironment(new TGameLinksEnvironment)).
class TGameLinksEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { links = std::make_unique<TGameLinks>(); }
    void TearDown() override { links.reset(); }

private:
    std::unique_ptr<TGameLinks> links;
};

// The real menus in the game core's menus link for a scope, the link put back afterwards: a level's
// game logic section carries the menus' state block, written when the level is built and read when
// it loads (for programs that join no other link of the game core).
struct TMenusScope
{
    TMenusScope() : menus(gMenus.Get()) { gMenus.Install(&__GameMenus()); }
    ~TMenusScope() { gMenus.Install(menus); }
    TMenusScope(const TMenusScope&) = delete;
    TMenusScope& operator=(const TMenusScope&) = delete;

private:
    TMenusMethods* menus;
};

// The HUD log window's live lines, oldest first: a line's text, or its key's name.
inline std::vector<std::u16string> HudLogLines()
{
    std::vector<std::u16string> out;
    for (int i = 0; i < gLogWindow.lineCount; ++i)
    {
        const int id = gLogWindow.lines[i].id;
        if (gLogWindow.pendingKind[id] == 1)
        {
            std::u16string key;
            for (const char* c = gLogWindow.pendingKey[id].GetString(); c && *c; ++c)
                key.push_back(char16_t(*c));
            out.push_back(key);
        }
        else
            out.push_back(gLogWindow.pendingText[id]);
    }
    return out;
}

// The same lines as narrow text (the tests' keys and texts are ASCII).
inline std::vector<std::string> HudLogTexts()
{
    std::vector<std::string> out;
    for (const std::u16string& line : HudLogLines())
        out.emplace_back(line.begin(), line.end());
    return out;
}

// The HUD log window without lines (none waiting to be shown either).
inline void ClearHudLog()
{
    gLogWindow.lineCount = 0;
    gLogWindow.freeCount = kLogLines;
    for (int i = 0; i < kLogLines; ++i)
    {
        gLogWindow.freeIds[i] = i;
        gLogWindow.pendingKind[i] = 0;
    }
}

// A multiplayer game of the session as its state holds it, for the time of a scope: the local
// player's id and a client record without a transport peer (nothing is sent); the session's state
// comes back afterwards.
class TSessionScope
{
public:
    explicit TSessionScope(int localPlayerId)
        : savedId(gMultiPlayerManager->localPlayerId), savedHost(gMultiPlayerManager->clientHost)
    {
        gMultiPlayerManager->localPlayerId = localPlayerId;
        gMultiPlayerManager->clientHost = &client;
    }
    ~TSessionScope()
    {
        gMultiPlayerManager->localPlayerId = savedId;
        gMultiPlayerManager->clientHost = savedHost;
        gMultiPlayerManager->localObjects.SetCount(0);
    }
    TSessionScope(const TSessionScope&) = delete;
    TSessionScope& operator=(const TSessionScope&) = delete;
    // Another local player id within the same game.
    void SetLocalPlayer(int id) { gMultiPlayerManager->localPlayerId = id; }

private:
    TNetworkClientHost client{};
    int savedId;
    TNetworkClientHost* savedHost;
};
