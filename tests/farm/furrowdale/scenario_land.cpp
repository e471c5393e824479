// A player on the demo farm, on foot, opens the administration view with its key, flies to the second
// field with the location bar, picks its plot on the ground where the plot's border shows (the field
// itself would pick the field), and buys it with the panel's Buy and the dialog's OK: the money falls
// by the plot's price, the plot is the farm's, the view's list of owned plots shows it and the farm's
// land achievement is earned; the terrain's pointer marker follows the view's cursor. Leaving the
// view gives the figure back its body and its camera.
#include <SDL.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "scenario_admin.h"
#include "scenario_fixture.h"
#include "ux/ux.manager.h"

namespace
{
// The second field's middle; the location bar's third place (after the yard and the first field).
const TVector kSecondField(-150.0f, 0.0f, -140.0f, 1.0f);
constexpr int kSecondFieldLocation = 2;

TGameLand* SecondFieldsPlot()
{
    for (int i = 0; i < GameLandSystem.GetGameLandCount(); ++i)
        if (TGameLand* land = GameLandSystem.GetGameLand(i); land->IsInside(kSecondField))
            return land;
    return nullptr;
}

TFPPlayer* Figure()
{
    return static_cast<TFPPlayer*>(static_cast<void*>(gGameLogicManager->pPlayer));
}

// A ground point on one of the hired workers' fields.
bool OnAField(const TVector& at)
{
    for (int i = 0; i < gAdminWorkers->FieldCount(); ++i)
        if (gAdminWorkers->FieldContains(gAdminWorkers->Field(i), at))
            return true;
    return false;
}

TVector SpectatorPosition()
{
    TCamera* camera = gCameraManager->FindCamera(TName("spectator"));
    return camera && camera->GetNode() ? camera->GetNode()->GetWorldMatrix().GetTranslation() : TVector::cZero;
}

// A point of the screen's middle column whose ground lies on the plot and on no field, found with the
// view's own pointer ray: the middle of that band of the column. False when the column shows none.
bool PlotBorderOnScreen(TGameLand* plot, std::pair<int, int>* point)
{
    const int x = gDeviceManager->GetWidth() / 2;
    const int height = gDeviceManager->GetHeight();
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y)
    {
        TVector hit;
        const bool border = TAdminSystem::_RayToTerrain(float(x), float(y), &hit) && plot->IsInside(hit) && !OnAField(hit);
        if (border && first < 0)
            first = y;
        if (border)
            last = y;
        else if (first >= 0)
            break;
    }
    if (first < 0)
        return false;
    *point = {x, (first + last) / 2};
    return true;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, BuyingTheSecondFieldMakesItTheFarms)
{
    struct TBefore
    {
        float money = 0.0f;
        float price = 0.0f;
        TLogLines lines;
        TVector camera;
        int still = 0;
        std::pair<int, int> border;
    };
    auto before = std::make_shared<TBefore>();

    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("the player is on foot", [] {
        ASSERT_NE(gGameLogicManager->pPlayer, nullptr);
        ASSERT_EQ(gGameLogicManager->pVehicle, nullptr);
        EXPECT_TRUE(Figure()->active);
    });
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    s.Do("the farm before the purchase", [before] {
        // The figure stands still and unseen under the view.
        EXPECT_FALSE(Figure()->active);
        EXPECT_FALSE(Figure()->GetBodyNode()->IsVisible());
        TGameLand* plot = SecondFieldsPlot();
        ASSERT_NE(plot, nullptr) << "the second field lies on a plot";
        EXPECT_FALSE(plot->IsOwned());
        EXPECT_FALSE(GameLandSystem.IsOnOwnedLand(kSecondField));
        before->money = gGameLogicManager->status.money;
        before->price = plot->Price;
        before->lines = LogLinesNow();
        // The demo farm sells its fields at 2 a square metre.
        EXPECT_FLOAT_EQ(plot->Price, 2.0f * plot->Area);
        ASSERT_LE(plot->Price, before->money);
    });
    s.ClickHeld("the location of the second field", [] {
        return gUI->administration.locations.Control(TUIAdministrationLocations::kFirstButton + kSecondFieldLocation);
    });
    s.Until("the camera has flown there and stands still", [before] {
        const TVector at = SpectatorPosition();
        before->still = at.Distance(before->camera) < 0.01f ? before->still + 1 : 0;
        before->camera = at;
        return before->still >= 5 && at.Distance(kSecondField) < 250.0f;
    }, 300);
    s.Until("the plot's border shows in the screen's middle column", [before] {
        return PlotBorderOnScreen(SecondFieldsPlot(), &before->border);
    }, 1);
    s.Do("the pointer on the plot's border", [before] {
        SendPointerMove(before->border.first, before->border.second);
    });
    // The game's frames take the pointer's move a few frames later: the click starts once the view's
    // cursor stands on the border, and the button is held until the view has picked (a person's click
    // spans several frames too).
    s.Until("the view's cursor is on the plot's border", [] {
        return AdminSystem.IsCursorOnGround() && !gUXManager->pointerResult &&
               SecondFieldsPlot()->IsInside(AdminSystem.cursor) && !OnAField(AdminSystem.cursor);
    }, 60);
    s.steps.back().explain = [] {
        char line[200];
        std::snprintf(line, sizeof(line), "cursor %.1f %.1f %.1f w%.0f, pointer over the interface: %d",
                      AdminSystem.cursor.x, AdminSystem.cursor.y, AdminSystem.cursor.z, AdminSystem.cursor.w,
                      gUXManager->pointerResult ? 1 : 0);
        return std::string(line);
    };
    s.Do("the terrain's pointer marker stands at the view's cursor", [] {
        EXPECT_EQ(gDynamicTerrainManager->brushActive, 1);
        EXPECT_LT(gDynamicTerrainManager->brushPosition.Distance(AdminSystem.cursor), 0.01f);
        EXPECT_FLOAT_EQ(gDynamicTerrainManager->brushInner, 0.025f * AdminSystem.height);
        TTerrainSurface ground{};
        ASSERT_TRUE(gDynamicTerrainManager->GetHeightAt(AdminSystem.cursor, &ground, 0, 0, 0));
        EXPECT_NEAR(gDynamicTerrainManager->brushPosition.y, ground.height, 0.1f) << "on the ground";
    });
    s.Do("left button down on the plot's border", [] { SendButton(SDL_BUTTON_LEFT, true); });
    s.Until(
        "the second field's plot shows in the panel",
        [] { return AdminSystem.panelKind == kAdminPanelLand && AdminSystem.land == SecondFieldsPlot(); }, 60);
    s.steps.back().explain = [] {
        char line[100];
        std::snprintf(line, sizeof(line), "panel %d", AdminSystem.panelKind);
        return std::string(line);
    };
    s.Do("left button up on the plot's border", [] { SendButton(SDL_BUTTON_LEFT, false); });
    s.ClickHeld("the plot's Buy", [] { return AdminPanelRow("landbuy"); });
    s.ClickHeld("the dialog's OK", DialogYes);
    s.Until("the plot is the farm's", [before] {
        if (!SecondFieldsPlot()->IsOwned())
            return false;
        EXPECT_TRUE(GameLandSystem.IsOnOwnedLand(kSecondField));
        ExpectCharged(before->lines, before->money, before->price);
        // The owned plots' list shows the bought one.
        const TAdminList& owned = gAdministrationWindow.lists[kListLand];
        bool listed = false;
        for (int i = 0; i < owned.count; ++i)
            listed |= std::u16string(owned.text[i]) == SecondFieldsPlot()->Name.GetText();
        EXPECT_TRUE(listed) << "the bought plot in the owned plots' list";
        // The plot stays selected (drawn in the selection's colours), and the purchase is counted and
        // earns the farm's land achievement.
        EXPECT_EQ(gGameInterface->GetAdminSelectedLand(), SecondFieldsPlot());
        EXPECT_EQ(gAchievementSystem.GetCounter(TName("farming.land.buy")), 1.0f);
        const TAchievement* landBuy = gAchievementSystem.LookupAchievement(TName("locaFarmingLandBuy"));
        EXPECT_TRUE(landBuy && landBuy->stage == 1) << "the land achievement awarded";
        return true;
    }, 60);
    // The view's key closes it again: the figure is back with its own camera.
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    s.Do("the figure is back", [] {
        EXPECT_TRUE(Figure()->active);
        EXPECT_TRUE(Figure()->GetBodyNode()->IsVisible());
        EXPECT_EQ(gCameraManager->GetCamera(), Figure()->pCamera);
    });
    Play(s);
}
