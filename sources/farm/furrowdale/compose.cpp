// The composition root of Furrowdale 2013. A library that must call a system built above it does so
// through a link (core/system/link.h): a typed listener interface of the lower library whose one
// implementation lives in the higher library. Every link is installed here, in one place, before the
// engine starts; a link left empty ends the start with a fatal error that names it.
//
// Joining a new system: declare its listener interface and its TLink in the lower library, implement
// the interface once in the higher library, and install that implementation below.
#include "farm/furrowdale/compose.h"

#include "core/system/link.h"
#include "engine/console/overlaycanvas.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/frame/frame.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/menus/uimain.h"
#include "network/multiplayer/economyside.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/multiplayer.h"
#include "network/reports/performancemonitor.h"
#include "network/store/steammanager.h"
#include "ogame/overlay/overlay.h"

void ComposeGame()
{
    // ---- the game core (farm/gamelogic/corelinks.h) ----
    // The farm's systems as the game logic manager drives them through a level's life, its days and
    // its saved games; the world the player on foot looks at; the menus and the game's windows.
    gGameSystems.Install(&__GameSystems());
    gPlayerWorld.Install(&__PlayerWorld());
    gMenus.Install(&__GameMenus());
    gGameInterface.Install(&__GameInterface());
    // The multiplayer session, the store platform's statistics and achievements, the report service.
    gSession.Install(&__GameSession());
    gStore.Install(gSteamManager);
    gReports.Install(&__ReportService());
    // The game frame: the game logic manager's frame, input, overlays and player control, the game
    // flow's steps, and what the game core's systems ask about the play.
    gGameFrame.Install(&__GameFrame());
    gGamePlay.Install(&__GameFrame());

    // The console's information overlay: the location page's ray cast, the shadow-map tiles.
    gOverlay.Install(&__GetGameOverlay());

    // The multiplayer session's game messages and per-frame synchronisation: the level's machines and
    // the farm economy.
    gMultiPlayerMachines.Install(&__GetMachineryMessageSide());
    gMultiPlayerEconomy.Install(&__GetEconomyMessageSide());

    TLinkBase::CheckInstalled();
}
