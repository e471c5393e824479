// The composition root of Furrowdale 2013. A library that must call a system built above it does so
// through a link (core/system/link.h): a typed listener interface of the lower library whose one
// implementation lives in the higher library. Every link is installed here, in one place, before the
// engine starts; a link left empty ends the start with a fatal error that names it.
//
// Joining a new system: declare its listener interface and its TLink in the lower library, implement
// the interface once in the higher library, and install that implementation below.
#include "farm/furrowdale/compose.h"

#include "core/system/link.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/frame/frame.h"
#include "ogame/vegetation/groundray.h"

void ComposeGame()
{
    // The game frame: the game logic manager's frame, input, overlays and player control, the game
    // flow's steps, and what the game core's systems ask about the play.
    gGameFrame.Install(&__GameFrame());
    gGamePlay.Install(&__GameFrame());
    // The terrain: its editor (undo step, status line, the level's roads), its tool contacts with the
    // driven vehicle's wheels, and the vegetation standing on it.
    gTerrainEditor.Install(gDynamicTerrainEditorManager);
    gTerrainTools.Install(&gToolContacts);
    gVegetationRayCast = __TerrainVegetationGround;
    // The grass measures what the forage actions mow.
    gGrassCutters.Install(&__ForageCutters());

    TLinkBase::CheckInstalled();
}
