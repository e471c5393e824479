// The game's side of the terrain: its saved-game and field seams reach the terrain, the grass and
// the crops (every other call goes on to the seam installed before), the tool contacts work the
// ground, and the saved game's path comes from the selected profile.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainseams.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/saveseams.h"

namespace
{
class TTerrainSaveSystems : public TSaveSystemsSeam
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        if (system == kSaveDynamicTerrainManager && gDynamicTerrainManager)
            return gDynamicTerrainManager->OnSaveGame(context);
        if (system == kSaveGrassSystem)
            return gGrassSystem->OnSaveGame(context);
        if (system == kSaveCropManager)
            return gCropManager->OnSaveGame(context);
        return previous->SaveChunk(system, context);
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        if (system == kSaveDynamicTerrainManager && gDynamicTerrainManager)
            return gDynamicTerrainManager->OnLoadGame(context);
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
            gTerrainSeams.tools->ClearToolValues(t);
    }
    void WorkersDetachFields() override { previous->WorkersDetachFields(); }

    TFieldsSeam* previous = nullptr;
};

// Sowing stands the plants on the terrain's ground.
class TTerrainCropSeam : public TCropSeam
{
public:
    int Ground(const TVector& position, int* kind, float* height) override
    {
        TTerrainSurface s{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
        if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &s, 0, 0, 0) || !s.sample)
            return 0;
        *kind = s.sample->GetSurfaceKind();
        *height = s.height;
        return 1;
    }
    void CountSown(TName seed) override { previous->CountSown(seed); }

    TCropSeam* previous = nullptr;
};

// The forage actions stand their heaps on the ground and write their tool value with the marker sweep.
class TTerrainForageGround : public TForageGroundSeam
{
public:
    int Ground(const TVector& position, float* height) override
    {
        TTerrainSurface s{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
        if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &s, 0, 0, 0))
            return 0;
        *height = s.height;
        return 1;
    }
    void MarkSweep(const TMatrix& pose, const TBoundingBox& box, float value) override
    {
        if (TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr)
            terrain->MarkSweep(pose, box, value, 0.0f);
    }
};

TTerrainCropSeam sCropSeam;
TTerrainForageGround sForageGround;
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
    if (gForageGroundSeam != &sForageGround)
        gForageGroundSeam = &sForageGround;
    if (gCropSeam != &sCropSeam)
    {
        sCropSeam.previous = gCropSeam;
        gCropSeam = &sCropSeam;
    }
    // The tool contacts stand in for the terrain's default tool seam (a seam installed by others,
    // such as a test's, stays).
    TTerrainSeams defaults;
    defaults.Reset();
    if (gTerrainSeams.tools == defaults.tools)
        gTerrainSeams.tools = &gToolContacts;
}

std::u16string SavedGamePath()
{
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    return profile ? profile->currentFile : std::u16string();
}

struct TTerrainGameHooks
{
    TTerrainGameHooks()
    {
        gTerrainGameInstall = InstallGameSeams;
        gTerrainSavedGamePath = SavedGamePath;
    }
} sTerrainGameHooks;
}  // namespace
