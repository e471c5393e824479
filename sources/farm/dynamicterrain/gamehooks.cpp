// The game's side of the terrain: its saved-game and field seams reach the terrain, the grass and the
// crops (every other call goes on to the one installed before); the terrain's changes are kept beside
// the selected profile's saved game.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/saveseams.h"

namespace
{
// The path of the saved game being written or read (the selected profile's current file; empty when
// none): the terrain's changes are kept beside it.
std::u16string SavedGamePath()
{
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    return profile ? profile->currentFile : std::u16string();
}

class TTerrainSaveSystems : public TSaveSystemsSeam
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        if (system == kSaveDynamicTerrainManager && gDynamicTerrainManager)
            return gDynamicTerrainManager->OnSaveGame(context, SavedGamePath());
        if (system == kSaveGrassSystem)
            return gGrassSystem->OnSaveGame(context);
        if (system == kSaveCropManager)
            return gCropManager->OnSaveGame(context);
        return previous->SaveChunk(system, context);
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        if (system == kSaveDynamicTerrainManager && gDynamicTerrainManager)
            return gDynamicTerrainManager->OnLoadGame(context, SavedGamePath());
        if (system == kSaveGrassSystem)
            return gGrassSystem->OnLoadGame(context);
        if (system == kSaveCropManager)
            return gCropManager->OnLoadGame(context);
        return previous->LoadChunk(system, context);
    }
    int DoorIsActive(int index) override { return previous->DoorIsActive(index); }
    int SaveDoor(int index, TGameSaveContext* context) override { return previous->SaveDoor(index, context); }
    int LoadDoor(int index, TGameSaveContext* context) override { return previous->LoadDoor(index, context); }
    void TerrainResetChanges(const char* fileName) override
    {
        if (TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr)
            t->ResetChanges(fileName);
    }

    TSaveSystemsSeam* previous = nullptr;
};

class TTerrainFields : public TFieldsSeam
{
public:
    void GrassBindLevel() override
    {
        gGrassSystem->BindLevel(gGameLogicManager ? gGameLogicManager->grassSettings : nullptr);
    }
    void GrassReset() override { gGrassSystem->Reset(); }
    void GrassInitializePaint() override { gGrassSystem->InitializePaint(); }
    void GrassReleasePaint() override { gGrassSystem->SnapshotPaint(); }
    void GrassNewDay() override { gGrassSystem->RequestFill(); }
    int TerrainIsLoaded() override
    {
        TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
        return t && t->GetPageCount() > 0;
    }
    void TerrainNewDay() override
    {
        if (TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr)
            t->ClearToolValues();
    }
    void WorkersDetachFields() override { previous->WorkersDetachFields(); }

    TFieldsSeam* previous = nullptr;
};

TTerrainSaveSystems sSaveSystems;
TTerrainFields sFields;

void InstallGameSeams()
{
    if (gSaveSeams.systems != &sSaveSystems)
    {
        sSaveSystems.previous = gSaveSeams.systems;
        gSaveSeams.systems = &sSaveSystems;
    }
    if (gGameSeams.fields != &sFields)
    {
        sFields.previous = gGameSeams.fields;
        gGameSeams.fields = &sFields;
    }
}

struct TTerrainGameHooks
{
    TTerrainGameHooks()
    {
        gTerrainGameInstall = InstallGameSeams;
    }
} sTerrainGameHooks;
}  // namespace
