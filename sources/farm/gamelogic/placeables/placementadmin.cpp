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

TBuildingsAdminMethods sBuildingsMethods;
}  // namespace

TAdminBuildingsMethods& GetAdminBuildingsMethods() { return sBuildingsMethods; }
