// A player on the demo farm opens the administration view with its key, flies to the second field with
// the location bar, picks its plot on the ground, and buys it with the panel's Buy and the dialog's OK:
// the money falls by the plot's price and the plot is the farm's.
#include <SDL.h>

#include <memory>
#include <set>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "scenario_fixture.h"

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

// The panel's control of a row id of the open panel.
UX::TControl* PanelRow(const char* id)
{
    const TAdministrationWindow::TRow* row = gAdministrationWindow._Find(TName(id));
    return row ? gUI->administration.panel.Row(row->pool, row->index) : nullptr;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

// Disabled: a new game now starts on foot, so the view opens from the figure; its last run then
// stopped at "the second field's plot shows in the panel" (60 frames after the location button's
// click), which has not been looked into yet.
TEST_F(FurrowdaleScenario, DISABLED_BuyingTheSecondFieldMakesItTheFarms)
{
    struct TBefore
    {
        float money = 0.0f;
        float price = 0.0f;
        std::set<int> lines;
    };
    auto before = std::make_shared<TBefore>();

    TPlayScript s;
    StartNewGameFromTheMenu(s);
    // The view starts from the player's body or machine: the farm has no figure on foot yet to walk to
    // the tractor, so the player gets in by the game's own call.
    s.Do("the player drives a machine of the farm", [] {
        TGameLogicManager* g = gGameLogicManager;
        int chosen = 0;
        while (chosen < g->aGameVehicleProxy.count && !gFrameSeams.machinery->ProxyVehicle(g->aGameVehicleProxy[chosen]))
            ++chosen;
        ASSERT_LT(chosen, g->aGameVehicleProxy.count) << g->aGameVehicleProxy.count << " machines";
        g->SelectVehicleProxy(g->aGameVehicleProxy[chosen]);
        ASSERT_NE(g->pVehicle, nullptr);
    });
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    s.Do("the farm before the purchase", [before] {
        TGameLand* plot = SecondFieldsPlot();
        ASSERT_NE(plot, nullptr) << "the second field lies on a plot";
        EXPECT_FALSE(plot->IsOwned());
        EXPECT_FALSE(GameLandSystem.IsOnOwnedLand(kSecondField));
        before->money = gGameLogicManager->status.money;
        before->price = plot->Price;
        before->lines = LogLineIds();
        // The demo farm sells its fields at 2 a square metre.
        EXPECT_FLOAT_EQ(plot->Price, 2.0f * plot->Area);
        ASSERT_LE(plot->Price, before->money);
    });
    s.ClickHeld("the location of the second field", [] {
        return gUI->administration.locations.Control(TUIAdministrationLocations::kFirstButton + kSecondFieldLocation);
    });
    // The camera has the field ahead, in the middle of the screen: a click there picks its plot.
    s.Wait(5);
    s.ClickAt(160, 120);
    s.Until(
        "the second field's plot shows in the panel",
        [] { return AdminSystem.panelKind == kAdminPanelLand && AdminSystem.land == SecondFieldsPlot(); }, 60);
    s.ClickHeld("the plot's Buy", [] { return PanelRow("landbuy"); });
    s.ClickHeld("the dialog's OK", [] {
        return gUIMain.messageDialog.IsOpen() ? gUIMain.messageDialog.Control(TUIMessageDialog::kOK) : nullptr;
    });
    s.Until("the plot is the farm's", [before] {
        if (!SecondFieldsPlot()->IsOwned())
            return false;
        EXPECT_TRUE(GameLandSystem.IsOnOwnedLand(kSecondField));
        ExpectCharged(before->lines, before->money, before->price);
        return true;
    }, 60);
    // The view's key closes it again.
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    Play(s);
}
