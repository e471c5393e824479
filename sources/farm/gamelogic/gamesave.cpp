/*
 * Writes and reads the "game" chunk of a saved game, and runs the named saves and the loads by
 * file name around it. Saving and loading walk the same sequence: status, the systems up to the
 * terrain, the player's matrix and rotation, the help messages, then the doors. Order and
 * conditions must therefore change on both sides together. A load by name compares the file's
 * level with the loaded one and either reads the file at once or leaves it to the game flow.
 * Quick, automatic and crash saves share one function, and two progress flags hold back a crash
 * save during a save or load.
 */
#include "farm/gamelogic/gamesave.h"

#include <cstring>

#include "core/system/file.h"
#include "core/system/log.h"
#include "core/system/path.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/leaderboard.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/savedgame.h"

// ---------------------------------------------------------------------------
// The "game" chunk

namespace
{
// The marker names the system's chunk in the stream, the member appears only in error logs, and
// minimumVersion is the first payload version that has the entry. The table is indexed by the
// kSave constants, so its order must match theirs.
struct TSystemEntry
{
    const char* marker;
    const char* member;
    int32_t minimumVersion;
};

// Entries 2 to 10 and 13 of the payload, by their index in the game systems' save calls.
const TSystemEntry kSystems[kSaveSystemCount] = {
    {"TTradeSystem", "&TradeSystem", 0},
    {"TMachinerySystem", "&MachinerySystem", 0},
    {"TAISystem", "&AISystem", 0},
    {"TGrassSystem", "&GrassSystem", 3},
    {"TForageSystem", "&ForageSystem", 4},
    {"TPlaceableObjectSystem", "&PlaceableObjectSystem", 10},
    {"TTradeLogicManager", "pTradeLogicMng", 14},
    {"TCropManager", "pCropMng", 0},
    {"TDynamicTerrainManager", "pDynamicTerrainMng", 0},
    {"THelpMessageSystem", "&HelpMessageSystem", 0},
};

// The first figure (its body and rotation go into saved games), or null.
TFPPlayer* FirstPlayer()
{
    // The array holds opaque records of the stored class size, so the cast relies on TFPPlayer
    // having exactly that layout.
    return gGameLogicManager && gGameLogicManager->aFPPlayer.count > 0
               ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->aFPPlayer[0])
               : nullptr;
}

// The path of the saved game being written or read (the selected profile's current file; empty when
// none): the terrain's changes are kept beside it.
std::u16string SavedGamePath()
{
    // A load by name sets currentFile just before reading and clears it right after, so the path
    // must be asked for during the load, not later.
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    return profile ? profile->currentFile : std::u16string();
}

// The payload of a system's chunk: the terrain's own, every other system's through the game's
// systems.
int SaveChunk(int system, TGameSaveContext* context)
{
    // Without a terrain manager the chunk's payload stays empty and still counts as a success, so
    // the rest of the save goes on.
    if (system == kSaveDynamicTerrainManager)
        return gDynamicTerrainManager ? gDynamicTerrainManager->OnSaveGame(context, SavedGamePath()) : 0;
    return gGameSystems->SaveChunk(system, context);
}

int LoadChunk(int system, TGameSaveContext* context)
{
    if (system == kSaveDynamicTerrainManager)
        return gDynamicTerrainManager ? gDynamicTerrainManager->OnLoadGame(context, SavedGamePath()) : 0;
    return gGameSystems->LoadChunk(system, context);
}

// Carries one index through the callback's void pointer, since the lambdas capture nothing. It
// sits on the caller's stack and is valid only during that call. The door functions put a door
// index in the same field.
struct TSystemCall
{
    int system;
};

int SaveSystem(TGameSaveContext* context, int system)
{
    TSystemCall call{system};
    return context->_RecurseSave(TName(kSystems[system].marker), &call, [](void* c, TGameSaveContext* ctx) {
        return SaveChunk(static_cast<TSystemCall*>(c)->system, ctx);
    });
}

int LoadSystem(TGameSaveContext* context, int system)
{
    TSystemCall call{system};
    return context->_RecurseLoad(TName(kSystems[system].marker), &call, [](void* c, TGameSaveContext* ctx) {
        return LoadChunk(static_cast<TSystemCall*>(c)->system, ctx);
    });
}

// The doors share one marker, so the marker does not tell them apart; loading has to visit them in
// the same index order.
int SaveDoor(TGameSaveContext* context, int index)
{
    TSystemCall call{index};
    return context->_RecurseSave(TName("TGameDoors"), &call, [](void* c, TGameSaveContext* ctx) {
        return gGameSystems->SaveDoor(static_cast<TSystemCall*>(c)->system, ctx);
    });
}

int LoadDoor(TGameSaveContext* context, int index)
{
    TSystemCall call{index};
    return context->_RecurseLoad(TName("TGameDoors"), &call, [](void* c, TGameSaveContext* ctx) {
        return gGameSystems->LoadDoor(static_cast<TSystemCall*>(c)->system, ctx);
    });
}

// Whether a system's entry is part of the payload at this version.
bool SystemInPayload(int system, int32_t version, int multiplayer)
{
    // In multiplayer the terrain has no entry, neither when writing nor when reading; OnLoadGame
    // resets the terrain's changes instead.
    if (system == kSaveDynamicTerrainManager && multiplayer)
        return false;
    // A version 9 file has grass (3) and forage (4) but not placeable objects (10) or the trade
    // logic (14), so loading it passes over those two without reading.
    return version >= kSystems[system].minimumVersion;
}

// Sets a flag for a scope and puts back what it was (saves nest: a named save runs OnSaveGame).
struct TFlagScope
{
    // A null flag is allowed and makes the scope do nothing, which SaveNamedGame uses when there
    // is no game logic manager.
    explicit TFlagScope(int32_t* f) : flag(f), previous(f ? *f : 0)
    {
        if (flag)
            *flag = 1;
    }
    ~TFlagScope()
    {
        // When SaveNamedGame encloses OnSaveGame, the inner scope puts back 1 and the outer one 0,
        // so the flag does not drop while the outer save is still running.
        if (flag)
            *flag = previous;
    }
    int32_t* flag;
    int32_t previous;
};
}  // namespace

// The first failure sets the failed name, which makes the later steps fall through to the single
// log line and the return of 1.
int TGameLogicManager::OnSaveGame(TGameSaveContext* context)
{
    TFlagScope scope(&saveInProgress);
    const int multiplayer = gSession->IsActive();
    const char* failed = nullptr;
    const char* kind = "recursive save context write error (";
    if (context->RecurseSave(&status) != 0)
        failed = "&GameStatus";
    // Runs only up to the terrain, because the player's matrix and rotation come between it and
    // the help messages in the payload.
    for (int system = 0; !failed && system <= kSaveDynamicTerrainManager; ++system)
        if (SystemInPayload(system, kGameSaveVersion, multiplayer) && SaveSystem(context, system) != 0)
            failed = kSystems[system].member;
    if (!failed)
    {
        TFPPlayer* player = FirstPlayer();
        TNode* body = player ? player->GetBodyNode() : nullptr;
        // With no player or no body an identity matrix and a zero rotation are written, so the
        // load finds both values at their place either way.
        const TMatrix world = body ? body->GetWorldMatrix() : TMatrix::cIdentity;
        const TVector rotation = player ? player->Rotation : TVector(0.0f, 0.0f, 0.0f, 0.0f);
        // The matrix and rotation are plain values, not chunks, so the log wording changes for
        // them and is put back once both are written.
        kind = "save context write error (";
        if (context->WriteMatrix(world) != 0)
            failed = "aPlayer[0].pBody->GetNode()->GetWorld()";
        else if (context->WriteVector(rotation) != 0)
            failed = "aPlayer[0].Rotation";
        else
            kind = "recursive save context write error (";
    }
    if (!failed && SaveSystem(context, kSaveHelpMessageSystem) != 0)
        failed = kSystems[kSaveHelpMessageSystem].member;
    // Only doors that pass IsDoorSaved get a chunk. The load makes the same test, so the answer
    // for a door must agree on both sides.
    for (int i = 0; !failed && i < aGameDoors.count; ++i)
        if (gGameSystems->IsDoorSaved(i) && SaveDoor(context, i) != 0)
            failed = "&aGameDoors[a]";
    if (failed)
    {
        LogError("TGameLogicManager::OnSaveGame", "%s%s)", kind, failed);
        return 1;
    }
    return 0;
}

// Accepts versions 2 to kGameSaveVersion. Once the entries are read, it selects the vehicle or
// puts the player on foot, and brings weather and date in line with the status.
int TGameLogicManager::OnLoadGame(TGameSaveContext* context)
{
    const int32_t version = context->GetVersion();
    LogMessage("TGameLogicManager::OnLoadGame", "filename '%s' version %d",
               context->GetStream() ? context->GetStream()->GetName().GetString() : "", version);
    // The version is checked before anything changes.
    if (version < 2)
    {
        LogError("TGameLogicManager::OnLoadGame", "unsupported save game version.");
        return 1;
    }
    if (version > kGameSaveVersion)
    {
        LogError("TGameLogicManager::OnLoadGame", "invalid patch version (current version is %d)", int(kGameSaveVersion));
        return 1;
    }
    TFlagScope scope(&loadInProgress);
    const int multiplayer = gSession->IsActive();
    gGameSystems->EndTutorial();
    if (multiplayer)
        if (TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr)
            terrain->ResetChanges("terrain/multiplayer.save");
    gGame.Cleanup();

    const char* failed = nullptr;
    const char* kind = "recursive load context read error (";
    if (context->RecurseLoad(&status) != 0)
        failed = "&GameStatus";
    for (int system = 0; !failed && system <= kSaveDynamicTerrainManager; ++system)
        if (SystemInPayload(system, version, multiplayer) && LoadSystem(context, system) != 0)
            failed = kSystems[system].member;
    if (!failed)
    {
        TMatrix world;
        TVector rotation;
        if (context->ReadMatrix(&world) != 0)
        {
            kind = "load context read error (";
            failed = "mtx";
        }
        else
        {
            if (TFPPlayer* player = FirstPlayer())
                player->SetWorldMatrix(world);
            // The rotation is read even when there is no player to take it, because the help
            // messages chunk follows it in the stream.
            if (context->ReadVector(&rotation) != 0)
            {
                kind = "load context read error (";
                failed = "aPlayer[0].Rotation";
            }
            else if (TFPPlayer* player = FirstPlayer())
                player->Rotation = rotation;
        }
    }
    if (!failed && LoadSystem(context, kSaveHelpMessageSystem) != 0)
        failed = kSystems[kSaveHelpMessageSystem].member;
    // Door chunks exist from version 13 on; for a version 12 file the loop does not start and the
    // doors are not touched here.
    for (int i = 0; !failed && version >= 13 && i < aGameDoors.count; ++i)
        if (gGameSystems->IsDoorSaved(i) && LoadDoor(context, i) != 0)
            failed = "&aGameDoors[a]";
    if (failed)
    {
        LogError("TGameLogicManager::OnLoadGame", "%s%s)", kind, failed);
        return 1;
    }

    gGame.state = kGameStateRunning;
    // With the pointer cleared, the vehicle driven before the load is no longer the current one
    // that SelectVehicle would have to stop.
    pVehicle = nullptr;
    if (pPlayer)
        RemovePlayer();
    // The index is kept aside and the member set to -1, because SelectVehicle reports success
    // without more work for a proxy that is already selected.
    const int proxy = proxyIndex;
    proxyIndex = -1;
    if (proxy >= 0 && gGameSystems->IsProxyShown(proxy))
        SelectVehicle(proxy, 1, 0);
    else
        ExitVehicle(0);
    // Comes after the entries are read, since both calls work on the status that was just loaded.
    status.RebuildWeather();
    status.UpdateDate();
    gGameSystems->DrawDayTimeSchedules();
    return 0;
}

// ---------------------------------------------------------------------------
// Saved-game files loaded by name

namespace
{
// One slot for each distinct file name. The count only grows, so kLoadedGamesMax limits how many
// different files can be loaded by name, not how often.
struct TLoadedGame
{
    TName fileName;
    TFarmPlayerSavedGame* savedGame;
};
TLoadedGame sLoaded[kLoadedGamesMax];
int sLoadedCount = 0;

}  // namespace

int GetLoadedGameCount()
{
    return sLoadedCount;
}

// Reads the file twice: first into a temporary header to learn its level, then in full into the
// record kept for this name.
int TGameLogicManager::LoadGame(TName fileName)
{
    const char* path = fileName.IsEmpty() ? "" : fileName.GetString();
    if (!path || !__FileExists(path))
    {
        LogError("TGameLogicManager::LoadGame", "Unable to load saved game file '%s'.", path ? path : "");
        return 1;
    }
    const char* loadedLevel = gResourceManager ? __GetLoadedLevel().GetString() : "";
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    if (!profile)
    {
        LogError("TGameLogicManager::LoadGame", "Unable to load saved game file '%s'.", path);
        return 1;
    }
    TFarmPlayerSavedGame header;
    profile->SetCurrentFile(fileName);
    const int headerRead = profile->LoadGame(&header, 1);
    // Cleared before the result is checked, so a failed header read does not leave this file as
    // the profile's current one.
    profile->currentFile.clear();
    if (headerRead != 0)
        return 1;
    if (strcmp(header.level.GetString(), loadedLevel ? loadedLevel : "") != 0)
    {
        if (!__CheckLoadableLevel("TGameLogicManager::LoadGame", header.level.GetString()))
            return 1;
        // The game flow loads the file once the level is there.
        const char* text = fileName.GetString();
        // A name exactly as long as the buffer is refused too, since the terminating zero needs a
        // place.
        if (!text || strlen(text) >= sizeof(gGame.fileName.items))
        {
            LogError("TGameLogicManager::LoadGame", "'%s': file name too long", text ? text : "");
            return 1;
        }
        gGame.request = kGameRequestLoadFile;
        gGame.fileName.Set(text);
        gGame.waiting = 1;
        gGame.countdown = kGameCountdown;
        if (gResourceManager)
            gResourceManager->RequestRepository(header.level.GetString());
        // Neither success nor failure: nothing has been loaded yet, and callers must tell this
        // value from 0 and 1.
        return kLoadGameLevelRequested;
    }
    int index = -1;
    for (int i = 0; i < sLoadedCount; ++i)
        if (sLoaded[i].fileName == fileName)
            index = i;
    if (index < 0)
    {
        // The limit is checked only for a new name, so a file loaded before can be loaded again
        // when the table is full.
        if (sLoadedCount >= kLoadedGamesMax)
        {
            LogError("TGameLogicManager::LoadGame", "Unable to load saved game file '%s': more than %d saved games loaded.",
                     path, int(kLoadedGamesMax));
            return 1;
        }
        index = sLoadedCount++;
        sLoaded[index].fileName = fileName;
        sLoaded[index].savedGame = new TFarmPlayerSavedGame();
    }
    TFarmPlayerSavedGame* savedGame = sLoaded[index].savedGame;
    savedGame->profile = profile;
    TFileStream stream;
    char16_t widePath[kPlayerPathSize];
    // The two calls report success differently: the conversion returns 0, the open returns 1.
    if (__Utf8ToWide(widePath, kPlayerPathSize, path, -1) != 0 || stream.OpenW(widePath, kStreamRead) != 1)
    {
        LogError("TGameLogicManager::LoadGame", "Unable to load saved game file '%s'.", path);
        return 1;
    }
    // Set again for the full read, so that SavedGamePath gives the terrain this file while its
    // chunk loads.
    profile->SetCurrentFile(fileName);
    const int result = TPlayerContainer::_Load(savedGame, &stream);
    profile->currentFile.clear();
    stream.Close();
    return result == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Named saves

namespace
{
// With replace set, the first save of the same name is overwritten; otherwise the index stays -1
// and a new save is added.
int SaveNamedGame(const char16_t* name, int replace)
{
    // The whole save, compression and file included: a crash meanwhile must not start another.
    TFlagScope scope(gGameLogicManager ? &gGameLogicManager->saveInProgress : nullptr);
    TFarmPlayerSettings* settings = gPlayerProfileManager ? gPlayerProfileManager->GetSettings() : nullptr;
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    if (!settings || !profile)
        return 1;
    // The name is cut to the 32-character buffer before it is stored and compared, so a longer
    // name is looked up in its cut form.
    char16_t cut[32];
    __StrCopyW(cut, 32, name);
    settings->savedGameName.Set(cut);
    int index = -1;
    for (int i = 0; replace && index < 0 && i < profile->GetSavedGameCount(); ++i)
        if (__StrCmpW(static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(i))->name.GetString(), cut) == 0)
            index = i;
    char text[128];
    __WideToUtf8(text, sizeof(text), cut, -1);
    LogMessage("ReplaceSaveGame", "saving game '%s'...", text);
    // If the existing save cannot be replaced, the game is saved once more as a new entry before
    // giving up.
    TPlayerSavedGame* saved = profile->SaveGame(index);
    if (!saved && index >= 0)
        saved = profile->SaveGame(-1);
    // The profile is saved whether or not the game save worked. The manager needs no null check
    // here, as the settings could only come from it.
    gPlayerProfileManager->SaveProfile(profile);
    if (!saved)
    {
        LogError("ReplaceSaveGame", "save game failed");
        return 1;
    }
    LogMessage("ReplaceSaveGame", "save game complete");
    return 0;
}

void ReportSave(int result, const char* doneKey)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLog(TName(result == 0 ? doneKey : "locaMsgSaveGameFailed"));
}
}  // namespace

int ReplaceSaveGame(const char16_t* name)
{
    return SaveNamedGame(name, 1);
}

// The timer goes back to 0 after a failed save as well, so the next try waits for the full
// interval instead of coming in the next frame.
void AutoSaveGame()
{
    ReportSave(ReplaceSaveGame(u"AutoSave"), "locaMsgAutoSaveDone");
    if (gGameLogicManager)
        gGameLogicManager->autoSaveTime = 0.0f;
}

// Returns 0 without saving while a save, a load or a cleanup runs, as the game's state may be half
// changed then. It adds no message to the game log.
int CrashSaveGame()
{
    if (gGameLogicManager &&
        (gGameLogicManager->saveInProgress || gGameLogicManager->loadInProgress || gGame.cleaning))
        return 0;
    // Replace is 0, so each crash save is added beside earlier ones instead of overwriting them.
    return SaveNamedGame(u"CrashAutoSave", 0);
}

ONDA_COMMAND(quick_save, "quick save game", "Quick save current game", 0)
{
    // Only a flag of 0 saves; the command returns 0 in every case, and the outcome shows in the
    // game log.
    if (flag != 0)
        return 0;
    ReportSave(ReplaceSaveGame(u"QuickSave"), "locaMsgQuickSaveDone");
    return 0;
}
