#include "farm/gamelogic/flowmenus/flowservices.h"

#include "core/system/file.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/playerprofile.h"
#include "network/multiplayer/multiplayer.h"

void TFlowServices::CreateDefaultProfile()
{
    if (gGameLogicManager)
        gGameLogicManager->CreateDefaultProfile();
}

int TFlowServices::IsMultiplayerActive() { return gGameSeams.multiplayer->IsActive(); }

void TFlowServices::EndMultiplayerGame(int reason)
{
    if (gMultiPlayerManager)
        gMultiPlayerManager->Disconnect(reason != 0);
    if (gGameLogicManager)
        gGameLogicManager->ExitToMenu();
}

void TFlowServices::NewGame(TName level)
{
    if (gGameLogicManager)
        gGameLogicManager->NewGame(level.GetString());
}

void TFlowServices::LoadGame(TName fileName)
{
    if (gGameLogicManager)
        gGameLogicManager->LoadGame(fileName);
}

int TFlowServices::FileExists(const char* path) { return __FileExists(path); }

int TFlowServices::IsTutorialRunning() { return gFrameSeams.player->TutorialIsRunning(); }

TPlayerSavedGame* TFlowServices::SaveGame(TPlayerProfile* profile, int index)
{
    return profile ? profile->SaveGame(index) : nullptr;
}

void TFlowServices::ClearLoadState() { gGame.state = kGameStateNone; }

void TFlowServices::ExitToMenu()
{
    if (gGameLogicManager)
        gGameLogicManager->ExitToMenu();
}

void TFlowServices::ResetTerrainChanges() { gFrameSeams.fields->TerrainResetChanges(); }

namespace
{
TFlowServices sGameServices;
TFlowServices* sServices = &sGameServices;
}  // namespace

TFlowServices* GetFlowServices() { return sServices; }
void SetFlowServices(TFlowServices* services) { sServices = services ? services : &sGameServices; }

void ClearFaderHandlers()
{
    if (UX::TFader* fader = gUXManager ? gUXManager->GetFader() : nullptr)
        fader->completionEvent.Clear();
}
