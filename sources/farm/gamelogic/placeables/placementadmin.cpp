// Placing buildings in the administration view: the view's pointer finds the terrain along a ray
// through the active camera, and the view's cursor there is where the ghost of a building being
// placed stands; the view's camera follows the ground's height; the view asks the buildings window whether it is shown or has the pointer over its
// list, hides it and cancels the placement.
#include <cstring>

#include "engine/render/camera.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/administration/adminseamchain.h"
#include "farm/gamelogic/placeables/buildingswindow.h"
#include "farm/gamelogic/placeables/placeables.h"

namespace
{
constexpr float kPointerRayLength = 1000.0f;

class TBuildingsAdminSeam : public TAdminSeamChain
{
public:
    int RayToTerrain(float x, float y, TVector* hit) override
    {
        TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
        if (!camera || !gDynamicTerrainManager || !gDynamicTerrainManager->GetTerrain())
            return previous->RayToTerrain(x, y, hit);
        const TPickRay ray = camera->ScreenToWorld(x, y, kPointerRayLength);
        TTerrainSegment segment;
        segment.start = ray.origin;
        std::memcpy(segment.direction, ray.direction, sizeof(segment.direction));
        segment.length = ray.distance;
        return gDynamicTerrainManager->RayCast(segment, hit) ? 1 : 0;
    }
    int TerrainHeight(float x, float z, float* height) override
    {
        TTerrainSurface ground{};
        if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetTerrain() ||
            !gDynamicTerrainManager->GetHeightAt(TVector(x, 0.0f, z, 1.0f), &ground, 0, 0, 0))
            return previous->TerrainHeight(x, z, height);
        *height = ground.height;
        return 1;
    }
    int BuildingsWindowVisible() override
    {
        const TBuildingsWindow* window = __BuildingsWindow();
        return window && window->IsVisible() ? 1 : 0;
    }
    int PointerOverBuildingsList() override
    {
        const TBuildingsWindow* window = __BuildingsWindow();
        return window && window->IsListActive() ? 1 : 0;
    }
    void ShowBuildingsWindow() override
    {
        if (TBuildingsWindow* window = __BuildingsWindow())
            window->Show(1);
        else
            previous->ShowBuildingsWindow();
    }
    void HideBuildingsWindow() override
    {
        if (TBuildingsWindow* window = __BuildingsWindow())
            window->Show(0);
        else
            gPlaceableObjectSystem.CancelPlacement();
    }
    void CancelPlacement() override { gPlaceableObjectSystem.CancelPlacement(); }
};

int AdminCursor(TVector* point)
{
    if (!AdminSystem.IsCursorOnGround())
        return 0;
    *point = TVector(AdminSystem.cursor.x, AdminSystem.cursor.y, AdminSystem.cursor.z, 1.0f);
    return 1;
}

TBuildingsAdminSeam sAdminSeam;

struct TInstall
{
    TInstall() { __InstallPlacementAdmin(); }
} sInstall;
}  // namespace

void __InstallPlacementAdmin()
{
    __ChainSeam(&sAdminSeam, TAdminSystem::pSeam);
    gPlaceableAdminCursor = AdminCursor;
}
