// The game's side of the terrain: its saved-game, field and frame seams reach the terrain, the grass
// and the crops (every other call goes on to the seam installed before); the terrain's changes are
// kept beside the selected profile's saved game.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/frameseams.h"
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

class TTerrainFrameFields : public TFrameFieldsSeam
{
public:
    void AISystemUpdateJobs() override { previous->AISystemUpdateJobs(); }
    void AISystemUpdate(float dt) override { previous->AISystemUpdate(dt); }
    void AISystemThreadUpdate(float dt) override { previous->AISystemThreadUpdate(dt); }
    void AISystemNewGame() override { previous->AISystemNewGame(); }
    void AISystemClear() override { previous->AISystemClear(); }
    void AISystemRender() override { previous->AISystemRender(); }
    void GrassUpdate(float dt) override { gGrassSystem->Update(dt); }
    void GrassRender() override { gGrassSystem->RenderPaint(); }
    void CropsAdvanceGrowth(int days) override { gCropManager->AdvanceGrowth(days); }
    void CropsClear() override { gCropManager->Clear(); }
    void TerrainResetChanges() override
    {
        TDynamicTerrainManager* m = gDynamicTerrainManager;
        if (!m)
            return;
        m->ClearPendingChanges();
        if (TDynamicTerrain* t = m->GetTerrain())
        {
            t->ResetChanges(nullptr);
            gTerrainLevelMeshes.ResetMeshes(t);
        }
    }
    int TerrainRayCast(const TVector& from, const TVector& to, TVector* hit) override
    {
        if (!gDynamicTerrainManager)
            return 0;
        const TVector d = to - from;
        const float length = d.Length();
        TTerrainSegment segment{from, {0, 0, 0}, length};
        if (length > 0)
            for (int k = 0; k < 3; ++k)
                segment.direction[k] = (&d.x)[k] / length;
        return gDynamicTerrainManager->RayCast(segment, hit);
    }
    // The sample under a wheel: its surface kind, the depth a tool worked it to (the first of the
    // four 14-bit values at byte 3, v x 0.001 - 8 m) and the weights of layers 0 and 3.
    int TerrainSample(const TVector& position, TGroundSample* sample) override
    {
        TTerrainSurface surface{};
        if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &surface, 0, 0, 0) ||
            !surface.sample)
            return 0;
        const TFieldSample& s = *surface.sample;
        sample->kind = s.GetSurfaceKind();
        sample->toolDepth = s.GetRoadMapping(0);
        sample->layer0 = float(s.GetLayerValue(0)) / 31.0f;
        sample->layer3 = float(s.GetLayerValue(3)) / 31.0f;
        return 1;
    }
    void* AIFieldAt(const TVector& position) override { return previous->AIFieldAt(position); }
    void AISystemReleaseVehicle(void* vehicle) override { previous->AISystemReleaseVehicle(vehicle); }

    TFrameFieldsSeam* previous = nullptr;
};

TTerrainSaveSystems sSaveSystems;
TTerrainFields sFields;
TTerrainFrameFields sFrameFields;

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
    if (gFrameSeams.fields != &sFrameFields)
    {
        sFrameFields.previous = gFrameSeams.fields;
        gFrameSeams.fields = &sFrameFields;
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
