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
#include "farm/gamelogic/frame/frame.h"
#include "network/multiplayer/economyside.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/machineside.h"
#include "ogame/overlay/overlay.h"

void ComposeGame()
{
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
