// The game's side of the terrain: the tool contacts work the ground, and the saved game's path comes
// from the selected profile.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainseams.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"

namespace
{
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

void InstallGameSeams()
{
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
