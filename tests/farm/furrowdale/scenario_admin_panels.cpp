// The administration view's panels let go of what goes away: a player on the demo farm removes the
// west field (the fields tab, the field's entry in its list, the panel's Remove and the question's
// yes), and dismisses a worker just hired (the panel's Fire and the question's yes). The field or the
// worker is gone, and with it the panel that showed it: no row is left to reach it, and the view goes
// on.
#include <SDL.h>

#include <memory>
#include <set>
#include <utility>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminui.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "scenario_admin.h"
#include "scenario_fixture.h"

using FurrowdaleScenario = ScenarioTest;

// The steps queued in s are played by the Play call at the end, so each lambda reads the game's
// state when its step runs, not when the script is built. Until steps separate the actions,
// because a tab, panel or dialog has to be there before the next click can find its control.
TEST_F(FurrowdaleScenario, RemovingAFieldInTheAdministrationViewClosesItsPanel)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    // The entry is chosen by position further down, so this ties index 1 to the west field first;
    // with another order of fields the test would remove the wrong one.
    s.Do("the farm lays out its three fields", [] {
        ASSERT_EQ(gAISystem->FieldCount(), 3);
        ASSERT_EQ(gAISystem->FieldAt(1), gAISystem->FindField(u"FieldWest"));
    });
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    // AdminBar(-1) holds one button for each list, and kListField serves both as the index of that
    // button and as the list whose own bar is read next.
    s.ClickHeld("the fields tab", [] { return AdminBar(-1) ? AdminBar(-1)->aButton[kListField] : nullptr; });
    s.Until("the fields tab lists the three fields", [] {
        UX::TTabButtons* fields = AdminBar(kListField);
        return fields && Shown(fields) && fields->count == 3;
    }, 60);
    // The list's second entry chosen, as its button's click chooses it.
    s.Do("the west field's entry is chosen", [] { gAdministrationWindow.Select(kListField, 1); });
    // The kind alone would also match another field's panel, so the field it holds is compared
    // too.
    s.Until("the west field's panel shows", [] {
        return AdminSystem.panelKind == kAdminPanelField && AdminSystem.field == gAISystem->FindField(u"FieldWest");
    }, 120);
    s.ClickHeld("the panel's Remove", [] { return AdminPanelRow("removefield"); });
    // DialogYes is passed as a function, not called here: it gives null until the question is
    // open, and the button after that.
    s.ClickHeld("the question's yes", DialogYes);
    s.Until("the west field is gone", [] { return gAISystem->FindField(u"FieldWest") == nullptr; }, 60);
    s.Do("the view let go of the removed field", [] {
        EXPECT_EQ(gAISystem->FieldCount(), 2);
        EXPECT_EQ(AdminSystem.panelKind, kAdminPanelNone);
        EXPECT_EQ(AdminSystem.field, nullptr);
        EXPECT_EQ(gAdministrationWindow.GetPanel(), TName()) << "the panel is closed";
        // Either outcome passes: AdminPanelRow gives null without an open panel or such a row, and
        // a control that still exists must not be shown.
        for (const char* row : {"resetfield", "renamefield", "removefield"})
        {
            UX::TControl* control = AdminPanelRow(row);
            EXPECT_TRUE(!control || !Shown(control)) << "no " << row << " reaches the removed field";
        }
    });
    // The view runs on for a while after the removal before its list is read again, now with two
    // entries.
    s.Wait(10);
    s.Until("the fields tab lists the other two", [] {
        UX::TTabButtons* fields = AdminBar(kListField);
        return fields && fields->count == 2;
    }, 60);
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    Play(s);
}

TEST_F(FurrowdaleScenario, DismissingAWorkerInTheAdministrationViewClosesItsPanel)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    s.ClickHeld("the workers tab", [] { return AdminBar(-1) ? AdminBar(-1)->aButton[kListWorker] : nullptr; });
    // With no workers, count is 0 and button 0 is the hire entry. The check on count keeps the
    // click from landing on a worker's entry.
    s.ClickHeld("the hire entry", [] {
        UX::TTabButtons* workers = AdminBar(kListWorker);
        return workers && Shown(workers) && workers->count == 0 ? workers->aButton[0] : nullptr;
    });
    s.ClickHeld("the hire question's yes", DialogYes);
    // No entry is selected here: the hire itself must bring up the new worker's panel.
    s.Until("the worker's panel shows", [] {
        return gAISystem->AgentCount() == 1 && AdminSystem.panelKind == kAdminPanelWorker;
    }, 60);
    s.ClickHeld("the panel's Fire", [] { return AdminPanelRow("aifire"); });
    // One step writes this pair and a later one reads it, so both lambdas share ownership of it.
    auto before = std::make_shared<std::pair<TLogLines, float>>();
    // Taken after the hire and before the yes, so the 2500 checked below covers the dismissal
    // alone.
    s.Do("the money before the dismissal", [before] {
        *before = {LogLinesNow(), gGameLogicManager->status.money};
    });
    s.ClickHeld("the dismissal question's yes", DialogYes);
    s.Until("the worker is dismissed", [] { return gAISystem->AgentCount() == 0; }, 60);
    s.Do("the view let go of the dismissed worker", [before] {
        ExpectCharged(before->first, before->second, 2500.0f);
        EXPECT_EQ(AdminSystem.panelKind, kAdminPanelNone);
        EXPECT_EQ(AdminSystem.worker, nullptr);
        EXPECT_EQ(gAdministrationWindow.GetPanel(), TName()) << "the panel is closed";
        for (const char* row : {"aifire", "aigoto", "aistop"})
        {
            UX::TControl* control = AdminPanelRow(row);
            EXPECT_TRUE(!control || !Shown(control)) << "no " << row << " reaches the freed slot";
        }
    });
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    Play(s);
}
