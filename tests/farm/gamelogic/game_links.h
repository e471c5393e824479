#pragma once
// The game core's links joined to the real systems for a test (as the program's composition root
// joins them), and emptied again when the test ends. A test program that uses it links
// farm_gamesystems, network_multiplayer, network_store and network_reports.

#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/menus/uimain.h"
#include "network/multiplayer/multiplayer.h"
#include "network/reports/performancemonitor.h"
#include "network/store/steammanager.h"

struct TGameLinks
{
    TGameLinks() { Install(); }
    ~TGameLinks() { Empty(); }
    TGameLinks(const TGameLinks&) = delete;
    TGameLinks& operator=(const TGameLinks&) = delete;

    static void Install()
    {
        gGameSystems.Install(&__GameSystems());
        gPlayerWorld.Install(&__PlayerWorld());
        gMenus.Install(&__GameMenus());
        gGameInterface.Install(&__GameInterface());
        gSession.Install(&__GameSession());
        gStore.Install(gSteamManager);
        gReports.Install(&__ReportService());
    }
    static void Empty()
    {
        gGameSystems.Install(nullptr);
        gPlayerWorld.Install(nullptr);
        gMenus.Install(nullptr);
        gGameInterface.Install(nullptr);
        gSession.Install(nullptr);
        gStore.Install(nullptr);
        gReports.Install(nullptr);
    }
};
