/*
 * Gives the flow menus one place to reach the game, the network session, the tutorials, the
 * terrain and the language. Most calls pass straight to a global manager and do nothing, or return
 * an empty result, while that manager does not exist. Menus get the object through
 * GetFlowServices, which SetFlowServices can point at a replacement. PrepareGameStart uses it to
 * end a multiplayer session before a new start.
 */
#include "farm/gamelogic/flowmenus/flowservices.h"

#include <cstdio>

#include "core/system/file.h"
#include "engine/localization/localization.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "network/multiplayer/multiplayer.h"

void TFlowServices::CreateDefaultProfile()
{
    if (gGameLogicManager)
        gGameLogicManager->CreateDefaultProfile();
}

int TFlowServices::IsMultiplayerActive() { return gSession->IsActive(); }

void TFlowServices::EndMultiplayerGame(int reason)
{
    // Disconnects first and then leaves the game; each step is taken even if the other's manager
    // is missing.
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

int TFlowServices::IsTutorialRunning() { return gTutorialManager && gTutorialManager->IsRunning() ? 1 : 0; }

TPlayerSavedGame* TFlowServices::SaveGame(TPlayerProfile* profile, int index)
{
    // Null without a profile, so callers must check the result.
    return profile ? profile->SaveGame(index) : nullptr;
}

void TFlowServices::ClearLoadState() { gGame.state = kGameStateNone; }

void TFlowServices::ExitToMenu()
{
    if (gGameLogicManager)
        gGameLogicManager->ExitToMenu();
}

void TFlowServices::ResetTerrainChanges()
{
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->DropChanges();
}

int TFlowServices::ReadFile(const char* path, std::string* data)
{
    // Files above 1 MiB (1048576 bytes) are refused. The text is appended, so whatever data
    // already holds stays in front and counts towards the limit.
    constexpr size_t kLimit = 1 << 20;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 1;
    char buffer[16384];
    size_t n;
    // The size is tested before each read, so an oversized file stops at most one 16384-byte
    // buffer past the limit instead of being read whole. A file of exactly 1 MiB still passes.
    while (data->size() <= kLimit && (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        data->append(buffer, n);
    std::fclose(file);
    // On refusal data keeps what was read, so callers must go by the result.
    return data->size() <= kLimit ? 0 : 1;
}

int TFlowServices::TutorialCount() { return gTutorialManager ? gTutorialManager->TutorialCount() : 0; }

TName TFlowServices::TutorialName(int index)
{
    TTutorial* tutorial = gTutorialManager ? gTutorialManager->GetTutorial(index) : nullptr;
    return tutorial ? tutorial->name : TName();
}

uint32_t TFlowServices::TutorialProgress() { return gTutorialManager ? gTutorialManager->progress : 0; }

void TFlowServices::StartTutorial(int index)
{
    if (gTutorialManager)
        gTutorialManager->StartTutorial(index);
}

const char* TFlowServices::GetLanguageName()
{
    if (!gLocalizationManager)
        return "";
    const int current = gLocalizationManager->GetCurrentLanguage();
    // The index is checked against the language count; one outside it gives an empty string, not
    // null.
    return current >= 0 && current < gLocalizationManager->GetLanguageCount()
               ? gLocalizationManager->GetLanguageName(current).GetString()
               : "";
}

namespace
{
TFlowServices sGameServices;
TFlowServices* sServices = &sGameServices;
}  // namespace

TFlowServices* GetFlowServices() { return sServices; }
// Null brings back the built-in services, so GetFlowServices does not return null. The pointer is
// only stored: a replacement must outlive its use here.
void SetFlowServices(TFlowServices* services) { sServices = services ? services : &sGameServices; }

void ClearFaderHandlers()
{
    // Drops handlers still waiting for a fade to finish, so they cannot run after a later one.
    if (UX::TFader* fader = gUXManager ? gUXManager->GetFader() : nullptr)
        fader->completionEvent.Clear();
}

bool PrepareGameStart()
{
    TFlowServices* services = GetFlowServices();
    // Read before the session is ended, since EndMultiplayerGame leaves the game and the answer
    // could change.
    const bool running = GetMenuServices()->IsGameRunning() != 0;
    services->CreateDefaultProfile();
    bool ended = false;
    if (services->IsMultiplayerActive())
    {
        services->EndMultiplayerGame(0);
        ended = true;
    }
    // True when a game was running or a session has just been ended.
    return running || ended;
}
