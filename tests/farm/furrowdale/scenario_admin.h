// Controls of the administration view and the message dialog that the scenarios click.
#pragma once

#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"

// The view's tab bar of a list (-1: the bar of the lists themselves).
inline UX::TTabButtons* AdminBar(int list)
{
    return gUI->administration.tabs.Bar(list);
}

// The open message dialog's yes/OK button (null while no dialog is open).
inline UX::TControl* DialogYes()
{
    return gUIMain.messageDialog.IsOpen() ? gUIMain.messageDialog.Control(TUIMessageDialog::kOK) : nullptr;
}

// The control of a row of the view's open panel (null when no panel is open or it has no such row).
inline UX::TControl* AdminPanelRow(const char* id)
{
    const TAdministrationWindow::TRow* row = gAdministrationWindow._Find(TName(id));
    return row && TAdministrationWindow::pPanel ? TAdministrationWindow::pPanel->Row(row->pool, row->index) : nullptr;
}
