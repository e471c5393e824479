// Placing buildings in the administration view: the view asks the buildings window whether it is
// shown or has the pointer over its list, shows and hides it and cancels the placement
// (TAdminBuildingsMethods); the view's cursor is where the ghost of a building being placed stands.

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/placeables/buildingswindow.h"
#include "farm/gamelogic/placeables/placeables.h"

namespace
{
class TBuildingsAdminMethods : public TAdminBuildingsMethods
{
public:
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

TBuildingsAdminMethods sBuildingsMethods;

struct TInstall
{
    TInstall() { __InstallPlacementAdmin(); }
} sInstall;
}  // namespace

TAdminBuildingsMethods& GetAdminBuildingsMethods() { return sBuildingsMethods; }

void __InstallPlacementAdmin()
{
    gPlaceableAdminCursor = AdminCursor;
}
