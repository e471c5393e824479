// The game's side of the terrain: its frame seams reach the terrain, the grass and the crops (every
// other call goes on to the seam installed before), the tool contacts work the ground, and the saved
// game's path comes from the selected profile.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainseams.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"

namespace
{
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
            gTerrainSeams.meshes->ResetMeshes(t);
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
TTerrainFrameFields sFrameFields;

void InstallGameSeams()
{
    if (gForageGroundSeam != &sForageGround)
        gForageGroundSeam = &sForageGround;
    if (gCropSeam != &sCropSeam)
    {
        sCropSeam.previous = gCropSeam;
        gCropSeam = &sCropSeam;
    }
    if (gFrameSeams.fields != &sFrameFields)
    {
        sFrameFields.previous = gFrameSeams.fields;
        gFrameSeams.fields = &sFrameFields;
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
