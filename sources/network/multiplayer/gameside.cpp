// The session's default game side: the game logic manager and its seams.
#include "network/multiplayer/gameside.h"

#include "core/system/log.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/playerprofile.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
TMultiPlayerGameSeam sGameSeam;
}

TMultiPlayerGameSeam* gMultiPlayerGameSeam = &sGameSeam;

void TMultiPlayerGameSeam::NewGame(const char* level)
{
    if (gGameLogicManager)
        gGameLogicManager->NewGame(level);
}

bool TMultiPlayerGameSeam::IsLevelInstalled(const char* level)
{
    return __IsLoadableLevelName(level);
}

int TMultiPlayerGameSeam::SaveGame(TGameSaveContext* context)
{
    return gGameLogicManager ? gGameLogicManager->OnSaveGame(context) : 1;
}

int TMultiPlayerGameSeam::LoadGame(TGameSaveContext* context)
{
    return gGameLogicManager ? gGameLogicManager->OnLoadGame(context) : 1;
}

void TMultiPlayerGameSeam::ShowGame()
{
    gFrameSeams.menus->HideMenuScreen();
}

void TMultiPlayerGameSeam::ExitToMenu()
{
    if (gGameLogicManager)
        gGameLogicManager->ExitToMenu();
    gFrameSeams.menus->ShowMenuScreen();
}

void TMultiPlayerGameSeam::AddLogMessage(const char* key, int kind)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogMessage(TName(key), TName(), kind, -1);
}

void TMultiPlayerGameSeam::AddLogName(const char* key, const char16_t*, int kind)
{
    // The game status's line of a key with a name shows the key's text.
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogName(TName(key), kind, 0, 0);
}

void TMultiPlayerGameSeam::AddLogText(const char16_t* text)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogText(text, 0, 0, 0);
}

const char16_t* TMultiPlayerGameSeam::GetProfileName()
{
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    return profile ? profile->name.GetString() : nullptr;
}

const char* TMultiPlayerGameSeam::GetRepositoryName()
{
    return gResourceManager ? gResourceManager->GetRepositoryName().GetString() : "";
}

void TMultiPlayerGameSeam::GetWorldObjects(TSyncObject* objects[3])
{
    objects[0] = gGameLogicManager ? &gGameLogicManager->status : nullptr;
    objects[1] = gGameSeams.economy->TradeSyncObject();
    objects[2] = gMultiPlayerManager->GetPlayerObject(0);
}

TSyncObject* TMultiPlayerGameSeam::GetAttachedImplement(TSyncObject* vehicleObject)
{
    LogError("TMultiPlayerGameSeam::GetAttachedImplement", "obj #%d: the machinery tells no implement",
             vehicleObject ? vehicleObject->GetSyncIndex() : -1);
    return nullptr;
}
