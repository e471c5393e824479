// A player on the demo farm hires a worker the way the game offers it: the administration view's key,
// the workers tab, the entry after the last worker and the hire dialog's yes. The new worker stands
// hired with nothing to do yet, its panel open in the view.
#include <SDL.h>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminui.h"
#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "scenario_admin.h"
#include "scenario_fixture.h"

namespace
{
constexpr int kWorkersTab = kListWorker;
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, HiringAWorkerInTheAdministrationView)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("the farm has no worker yet", [] { ASSERT_EQ(gAISystem->AgentCount(), 0); });
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    s.ClickHeld("the workers tab", [] { return AdminBar(-1) ? AdminBar(-1)->aButton[kWorkersTab] : nullptr; });
    // The list of hired workers is empty: its only button is the hire entry.
    s.ClickHeld("the hire entry", [] {
        UX::TTabButtons* workers = AdminBar(kListWorker);
        return workers && Shown(workers) && workers->count == 0 ? workers->aButton[0] : nullptr;
    });
    s.ClickHeld("the hire dialog's yes", DialogYes);
    s.Until("a worker is hired and its panel shows", [] {
        if (gAISystem->AgentCount() != 1)
            return false;
        TAIAgent* worker = gAISystem->AgentAt(0);
        EXPECT_EQ(AdminSystem.panelKind, kAdminPanelWorker);
        EXPECT_EQ(AdminSystem.worker, static_cast<void*>(worker));
        // Ready for work: no machine, no field, nowhere to go.
        EXPECT_EQ(worker->Vehicle.pVehicle, nullptr);
        EXPECT_EQ(worker->pField, nullptr);
        EXPECT_EQ(worker->aPath.count, 0);
        EXPECT_EQ(AdminBar(kListWorker)->count, 1);
        return true;
    }, 60);
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    Play(s);
}
