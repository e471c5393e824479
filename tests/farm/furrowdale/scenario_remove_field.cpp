// A player on the demo farm removes the west field in the administration view: the fields tab, the
// field's entry in its list, the panel's Remove and the question's yes. The field is gone, and with it the panel
// that showed it: no Reset or Rename is left to reach the removed field, and the view goes on.
#include <SDL.h>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminui.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "scenario_fixture.h"

namespace
{
UX::TTabButtons* Bar(int list)
{
    return gUI->administration.tabs.Bar(list);
}

// The control of a row of the view's open panel (null when the panel has no such row).
UX::TControl* PanelRow(const char* id)
{
    const TAdministrationWindow::TRow* row = gAdministrationWindow._Find(TName(id));
    return row && TAdministrationWindow::pPanel ? TAdministrationWindow::pPanel->Row(row->pool, row->index) : nullptr;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, RemovingAFieldInTheAdministrationViewClosesItsPanel)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("the farm lays out its three fields", [] {
        ASSERT_EQ(gAISystem->FieldCount(), 3);
        ASSERT_EQ(gAISystem->FieldAt(1), gAISystem->FindField(u"FieldWest"));
    });
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    s.ClickHeld("the fields tab", [] { return Bar(-1) ? Bar(-1)->aButton[kListField] : nullptr; });
    s.Until("the fields tab lists the three fields", [] {
        UX::TTabButtons* fields = Bar(kListField);
        return fields && Shown(fields) && fields->count == 3;
    }, 60);
    // The list's second entry chosen, as its button's click chooses it.
    s.Do("the west field's entry is chosen", [] { gAdministrationWindow.Select(kListField, 1); });
    s.Until("the west field's panel shows", [] {
        return AdminSystem.panelKind == kAdminPanelField && AdminSystem.field == gAISystem->FindField(u"FieldWest");
    }, 120);
    s.ClickHeld("the panel's Remove", [] { return PanelRow("removefield"); });
    s.ClickHeld("the question's yes", [] {
        return gUIMain.messageDialog.IsOpen() ? gUIMain.messageDialog.Control(TUIMessageDialog::kOK) : nullptr;
    });
    s.Until("the west field is gone", [] { return gAISystem->FindField(u"FieldWest") == nullptr; }, 60);
    s.Do("the view let go of the removed field", [] {
        EXPECT_EQ(gAISystem->FieldCount(), 2);
        EXPECT_EQ(AdminSystem.panelKind, kAdminPanelNone);
        EXPECT_EQ(AdminSystem.field, nullptr);
        EXPECT_EQ(gAdministrationWindow.GetPanel(), TName()) << "the panel is closed";
        for (const char* row : {"resetfield", "renamefield", "removefield"})
        {
            UX::TControl* control = PanelRow(row);
            EXPECT_TRUE(!control || !Shown(control)) << "no " << row << " reaches the removed field";
        }
    });
    s.Wait(10);
    s.Until("the fields tab lists the other two", [] {
        UX::TTabButtons* fields = Bar(kListField);
        return fields && fields->count == 2;
    }, 60);
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    Play(s);
}
