// The composition root of Furrowdale 2013. A library that must call a system built above it does so
// through a link (core/system/link.h): a typed listener interface of the lower library whose one
// implementation lives in the higher library. Every link is installed here, in one place, before the
// engine starts; a link left empty ends the start with a fatal error that names it.
//
// Joining a new system: declare its listener interface and its TLink in the lower library, implement
// the interface once in the higher library, and install that implementation below.
#include "farm/furrowdale/compose.h"

#include "core/system/link.h"
#include "directx/render/dxdevice.h"
#include "engine/console/overlaycanvas.h"
#include "farm/dynamicterrain/decalground.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/fields/foragetrade.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/audio/gameside.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/detailpreset.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/frame/frame.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/machinetrade.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/movies/videoplayer.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/ui/ui.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/workers/tutorialfields.h"
#include "network/multiplayer/economyside.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/multiplayer.h"
#include "ogame/overlay/overlay.h"
#include "ogame/vegetation/groundray.h"

void ComposeGame()
{
    // ---- the game core (farm/gamelogic/corelinks.h) ----
    // The farm's systems as the game logic manager drives them through a level's life, its days and
    // its saved games; the world the player on foot looks at; the menus and the game's windows; the
    // multiplayer session, the store platform's statistics and achievements, the report service.
    InstallCoreLinks();
    // The game frame: the game logic manager's frame, input, overlays and player control, the game
    // flow's steps, and what the game core's systems ask about the play.
    InstallFrameLinks();

    // The terrain: its editor (undo step, status line, the level's roads), its tool contacts with the
    // driven vehicle's wheels, and the vegetation standing on it.
    gTerrainEditor.Install(gDynamicTerrainEditorManager);
    gTerrainTools.Install(&gToolContacts);
    // The tyre tracks are laid on the terrain's ground as on the collision meshes.
    gDecalGround.Install(&TerrainDecalGround());
    gVegetationRayCast = __TerrainVegetationGround;
    // The grass measures what the forage actions mow.
    gGrassCutters.Install(&__ForageCutters());

    // Machinery: the machines' coupling requests and completions, lift stops and action requests
    // go to the other players through the multiplayer session.
    gMachineSession.Install(&MachinerySession());

    // The multiplayer session's game messages and per-frame synchronisation: the level's machines and
    // the farm economy.
    gMultiPlayerMachines.Install(&__GetMachineryMessageSide());
    gMultiPlayerEconomy.Install(&__GetEconomyMessageSide());

    // The trade system: the animal controllers of animal items, the tutorial's stage and action
    // filter, the machines near animal exits and those that drag logs, and the forage actions that
    // take a storage's inflow.
    gTradeAnimals.Install(&AnimalTradeMethods());
    gTradeTutorial.Install(&TutorialTradeMethods());
    gTradeMachines.Install(&MachineTradeMethods());
    gTradeForage.Install(&ForageTradeMethods());

    // The administration view: the hired workers with their fields, and the buildings window with
    // the building placement.
    gAdminWorkers.Install(&GetAdminWorkerMethods());
    gAdminBuildings.Install(&GetAdminBuildingsMethods());

    // The menus: the achievements menu's details pop-up (the interface object is made here, before
    // any repository loads, so that its instances take their numbers in order), and the tutorial that
    // a closed menu screen tells.
    gAchievementDetails.Install(&__CreateUI()->achievements.details);
    gMenuScreen.Install(gTutorialManager);

    // The tutorials: the machines their stages make and watch, and the tutorial field.
    gTutorialMachines.Install(&GetTutorialMachineMethods());
    gTutorialFields.Install(&GetTutorialFieldMethods());

    // The console's information overlay: the location page's ray cast, the shadow-map tiles.
    gOverlay.Install(&__GetGameOverlay());

    // The sound player reads the game core and the machines, and plays the interface's clicks, from
    // its begin to its end.
    gSoundPlayerGame.Install(&SoundPlayerGameSide());
    // The movie controls of the menus play through the video player.
    gVideoPlayer.Install(&VideoPlayer());
    // The device's hardware check rates the adapter on the first start and after an adapter change
    // (a plain hook of the device: a program without the game starts the device without one).
    gAutoSettingsCheck = &AutoSettingsCheck;

    TLinkBase::CheckInstalled();
}
