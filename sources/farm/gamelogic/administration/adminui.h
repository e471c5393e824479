#pragma once
// The layouts of the administration view and of the HUD log window, bound to the windows' code:
//
//   "Administration.UX"     the side panel: its form and three pools of 24 row controls (value
//                           labels, heading labels, buttons); the rows in use stack from the top in
//                           row order and each draws its value text at its right edge
//   "AdministrationLoc.UX"  the location bar: its form and seven buttons
//   "TabsWindow"            the tab window: its form, the main tab bar and the lists of owned plots,
//                           fields and hired workers (UX::TTabButtons)
//   "LogWindow"             the log frame and its 32 line labels
//
// The game's interface object holds one TAdministrationLayouts; once its layouts are bound they are
// the controls of gAdministrationWindow and gLogWindow, and the location buttons move the
// administration view's camera.

#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/menus/menu.h"
#include "ux/ux.text.h"

namespace UX
{
class TTabButtons;
}

class TUIAdministrationPanel : public TUIMenu<1 + kAdminPools * kAdminRowsPerPool>
{
public:
    enum
    {
        kForm = 0,
        kFirstRow = 1,  // pool p's row i is control kFirstRow + p * 24 + i
    };

    TUIAdministrationPanel();
    ~TUIAdministrationPanel() override;

    void OnInitialize() override;

    UX::TControl* Row(int pool, int index) const;
    // The value text row `pool`, `index` draws.
    const UX::TLocalization& Value(int pool, int index) const { return values[pool][index]; }

    // Row control `index` of pool `pool` (0 values, 1 headings, 2 buttons).
    void ShowRow(int pool, int index, int show);
    void EnableRow(int pool, int index, int enable);
    void SetRowStyle(int pool, int index, TName style);
    void SetRowLabelKey(int pool, int index, TName key);
    void SetRowLabelText(int pool, int index, const char16_t* text);
    void SetRowValue(int pool, int index, const char16_t* text);
    // Stacks the rows in use from the top and answers their height.
    float PanelContentHeight();
    void MovePanel(float y);
    // The screen's height in the panel's layout units.
    float ScreenHeight();
    // The panel with the location bar.
    void ShowPanel(int show);
    void ShowTabWindow(int show);
    // Location button i shown at y, or hidden.
    void PlaceLocationButton(int i, int show, float y);
    // The tab window's bars: list 0..2 (plots, fields, workers) or the main bar (-1) with its entries.
    void ShowList(int list, int show);
    void SetBar(int list, int count, const int32_t* states, const char16_t (*texts)[kTabTextLength], int selected,
                int extraButton);

    int OnRowClick(UX::TControl* sender, void* argument);
    int OnRowDraw(UX::TControl* sender, void* argument);

    class TUIAdministrationLocations* locations = nullptr;
    class TUITabsWindow* tabs = nullptr;

private:
    UX::TLocalization values[kAdminPools][kAdminRowsPerPool];
};

class TUIAdministrationLocations : public TUIMenu<1 + kAdminLocationButtons>
{
public:
    enum
    {
        kForm = 0,
        kFirstButton = 1,
    };

    TUIAdministrationLocations() : TUIMenu<1 + kAdminLocationButtons>("AdministrationLoc.UX") {}

    void OnInitialize() override;
    int OnLocation(UX::TControl* sender, void* argument);
};

class TUITabsWindow : public TUIMenu<5>
{
public:
    enum
    {
        kForm = 0,
        kMainBar = 1,
        kFirstList = 2,  // plots, fields, workers
    };

    TUITabsWindow() : TUIMenu<5>("TabsWindow") {}

    void OnInitialize() override;
    // The bar of a list (0..2), or the main bar (-1).
    UX::TTabButtons* Bar(int list) const;

    int OnMainTab(UX::TControl* sender, void* argument);
    int OnListSelection(UX::TControl* sender, void* argument);
};

class TUILogWindow : public TUIMenu<1 + kLogLines>
{
public:
    enum
    {
        kForm = 0,
        kFirstLine = 1,
    };

    TUILogWindow() : TUIMenu<1 + kLogLines>("LogWindow") {}

    void OnInitialize() override;
    UX::TLabel* Line(int id) const;

    void PlaceLine(int id, float x, float y);
    void ShowLine(int id, int show);
    void SetLineKey(int id, TName key);
    void SetLineText(int id, const char16_t* text);
    // Anchors the frame: `right` 0 from the left edge, 1 from the right one; x and bottom offsets.
    void AnchorFrame(int right, float x, float bottom);

    // The dark backing behind the live lines.
    int OnFrameDraw(UX::TControl* sender, void* argument);
};

// The four layouts in the order of their instances.
struct TAdministrationLayouts
{
    TAdministrationLayouts();

    TUIAdministrationPanel panel;
    TUIAdministrationLocations locations;
    TUITabsWindow tabs;
    TUILogWindow log;
};
