// The game flow's steps over the game's systems: closing the menu screen, the tutorials, the set-up of
// new and continued games, the clean-up, and the day's growth.

#include "farm/gamelogic/frame/frame.h"

#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "network/multiplayer/multiplayer.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/posteffects/posteffects.h"
#include "ux/ux.manager.h"

namespace
{
// The cast is unchecked: the number N does not tell which object a record holds. Each caller must
// name the type that belongs to its array, as TGarden with aGarden.
template <class T, int N>
T* As(TGameRecord<N>* record)
{
    return reinterpret_cast<T*>(record);
}
}  // namespace

void TGameFrame::CloseMenuScreen()
{
    HideMenuScreen();
    // Without a UX manager the screen still closes, just with no fade.
    if (gUXManager)
        gUXManager->GetFader()->Start(3);
}

void TGameFrame::EndTutorial()
{
    if (gTutorialManager)
        gTutorialManager->Cleanup();
}

void TGameFrame::StartTutorial(int index)
{
    if (gTutorialManager)
        gTutorialManager->StartTutorial(index);
}

void TGameFrame::InitializeBaseGame()
{
    TGameLogicManager* m = gGameLogicManager;
    // A proxy may have no extension at the moment; those are passed over.
    for (TGameRecord<140>* record : m->aGameVehicleExtensionProxy)
        if (TGameVehicleExtension* extension = TGameVehicleExtensionProxy::OfRecord(record)->pVehicleExtension)
            extension->UpdateAppearance();
    // The next pointer is read after LinkToParent returns, so that call must not take its storage
    // off the active list.
    for (TTradeStorage* storage = m->active.tradeStorages.head; storage; storage = storage->pActiveNext)
        storage->LinkToParent();
    // Play has to begin outside the administration view, because OnInput opens neither the menu
    // screen nor the showroom while it is active.
    AdminSystem.Deactivate();
}

void TGameFrame::InitializeNewGame()
{
    TGameLogicManager* m = gGameLogicManager;
    // Not on a multiplayer client.
    if (!gMultiPlayerManager->IsActive() || gMultiPlayerManager->localPlayerId == 0)
    {
        gTradeSystem.CreateStart();
        // A tutorial starts without the level's start machines.
        if (!IsTutorialRunning())
            for (TGameRecord<191>* record : m->aCreateMachinery)
                MachinerySystem.CreateStartMachine(As<TCreateMachinery>(record));
        GameLandSystem.ResetOwnership();
        // The level's initial fields are laid out, except in a tutorial, which makes its own.
        gAISystem->ResetForNewGame();
        if (!IsTutorialRunning())
            gAISystem->CreateInitialFields();
    }
    // From here the steps run on every machine in a session, clients included; the block above is
    // for single play or player id 0.
    m->OnNewDay(0);
    if (gTutorialManager)
        gTutorialManager->CreateTutorialField();
    // Only a game that has neither a driven vehicle nor a figure on foot gets one placed at the
    // start; an existing one stays where it is.
    if (!m->pVehicle && !m->pPlayer)
        ExitVehicle(1);
    // The sky settles at once under the level's effects.
    const TEffectSettings* effects = gEffectsManager ? gEffectsManager->FindEffects(TName("Effects")) : nullptr;
    if (effects)
    {
        // The order matters: the settings go in, a step of zero time applies them, and only then
        // does the atmosphere take one step of 1000, far longer than a frame, to finish its
        // gradual changes.
        gEffectsManager->SetSettings(*effects);
        gEffectsManager->UpdateManager(0.0f);
        if (gAtmosphereManager)
            gAtmosphereManager->UpdateManager(1000.0f);
    }
}

// A continued or loaded game starts its play with the storages' day, as a new game does.
void TGameFrame::InitializeContinueGame()
{
    gTradeSystem.PrepareStorages();
}

void TGameFrame::CleanupGame()
{
    TGameLogicManager* m = gGameLogicManager;
    gTradeSystem.CreateClean();
    GameLandSystem.ClearOwnership();
    gGrassSystem->Reset();
    gPlaceableObjectSystem.Clear();
    gCropManager->Clear();
    gForageSystem->Clear();
    HelpMessageSystem->ResetDone();
    gAISystem->Reset();
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->DropChanges();
    MachinerySystem.ReleaseAll();
    for (TGameRecord<205>* record : m->aGarden)
        As<TGarden>(record)->Clear();
    gFarmMenus.garden.HideInfo();
    // Both pointers are emptied after the machines are released and before ExitVehicle, so that
    // call finds no machine of the old game.
    m->pVehicle = nullptr;
    m->pPlayer = nullptr;
    ExitVehicle(1);
    m->proxyIndex = -1;
    for (TGameRecord<167>* record : m->aAnimalControl)
        As<TAnimalControl>(record)->Clean();
}

void TGameFrame::GrowDay()
{
    for (TGameRecord<205>* record : gGameLogicManager->aGarden)
        As<TGarden>(record)->NewDay();
    // Goes through the frame's own method, which hands the one day to the crop manager.
    AdvanceCropGrowth(1);
}
