/*
 * Puts the administration mode's side panel, location bar, tab window and log window on screen.
 * Texts, flags and positions come in as plain values and are written to controls looked up by
 * number; a control that is not found is skipped. Clicks and selections go the other way: handlers
 * bound in the OnInitialize methods read the sender's UserData or the event argument and pass the
 * index to gAdministrationWindow or AdminSystem. The side panel and the log window also register
 * themselves there, through pPanel and pWindow. The panel reaches the location bar and tab window
 * through pointers that TAdministrationLayouts sets.
 */
#include "farm/gamelogic/administration/adminui.h"

#include <algorithm>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

namespace
{
constexpr float kRowGap = 2.0f;
// The value text of a row is drawn right-aligned over the row.
constexpr uint32_t kValueAlignment = 2;
// The log frame's backing: black at 96/255, from just left of the frame to 10 pixels beyond the lines.
constexpr float kBackingAlpha = 0.376471f;
constexpr float kBackingLeft = 4.0f;
constexpr float kBackingBeyond = 10.0f;

// The key is stored as an id, for names that need translating; finished text goes through
// TLocalization::FromText instead.
UX::TLocalization KeyText(TName key)
{
    UX::TLocalization text;
    text.AssignId(key);
    return text;
}
}  // namespace

// ---------------------------------------------------------------------------
// The side panel

TUIAdministrationPanel::TUIAdministrationPanel() : TUIMenu("Administration.UX") {}

// The value texts live in this object and are not handed to the row controls, so they are released
// here one by one.
TUIAdministrationPanel::~TUIAdministrationPanel()
{
    for (auto& pool : values)
        for (UX::TLocalization& value : pool)
            value.Release();
}

// Rows are numbered pool after pool from kFirstRow. With 10 rows to a pool, for example, row 3 of
// pool 1 would be kFirstRow + 13. The range check keeps a bad index from reaching a row of the
// next pool; callers get null and do nothing.
UX::TControl* TUIAdministrationPanel::Row(int pool, int index) const
{
    if (pool < 0 || pool >= int(kAdminPools) || index < 0 || index >= int(kAdminRowsPerPool))
        return nullptr;
    return Control(kFirstRow + pool * kAdminRowsPerPool + index);
}

void TUIAdministrationPanel::OnInitialize()
{
    // The view's keys and its picking on the ground are the game's (see DropTabStops).
    DropTabStops(Form());
    for (int p = 0; p < int(kAdminPools); ++p)
        for (int i = 0; i < int(kAdminRowsPerPool); ++i)
            if (UX::TControl* row = Row(p, i))
            {
                // Pool and index are packed into one number; OnRowClick and OnRowDraw take them
                // apart again with division and remainder by kAdminRowsPerPool.
                row->UserData = p * kAdminRowsPerPool + i;
                row->ClickEvent.Add(this, &TUIAdministrationPanel::OnRowClick);
                // Drawn at the end of the row's own rendering, so that the value lies over the
                // row.
                row->RenderEndEvent.Add(this, &TUIAdministrationPanel::OnRowDraw);
            }
    TAdministrationWindow::pPanel = this;
}

void TUIAdministrationPanel::ShowRow(int pool, int index, int show) { ShowOrHide(Row(pool, index), show); }

void TUIAdministrationPanel::EnableRow(int pool, int index, int enable)
{
    if (UX::TControl* row = Row(pool, index))
    {
        if (enable)
            row->Enable();
        else
            row->Disable();
    }
}

void TUIAdministrationPanel::SetRowStyle(int pool, int index, TName style)
{
    if (UX::TControl* row = Row(pool, index))
        row->ApplyStyle(style);
}

void TUIAdministrationPanel::SetRowLabelKey(int pool, int index, TName key)
{
    if (UX::TControl* row = Row(pool, index))
        row->SetText(KeyText(key));
}

void TUIAdministrationPanel::SetRowLabelText(int pool, int index, const char16_t* text)
{
    if (UX::TControl* row = Row(pool, index))
        row->SetText(UX::TLocalization::FromText(text));
}

void TUIAdministrationPanel::SetRowValue(int pool, int index, const char16_t* text)
{
    // This also guards the array access below: a pool or index out of range gives no row.
    if (!Row(pool, index))
        return;
    // Null or empty text replaces the old value with an empty id, so a row reused for another
    // object does not keep the previous text.
    if (text && text[0])
        values[pool][index].AssignText(text);
    else
        values[pool][index].AssignId(TName());
}

// Does more than measure: it stacks the visible rows and resizes the form to fit them. The index
// is the outer loop, so row 0 of each pool comes before row 1 of the first pool. Two visible rows
// of heights 20 and 30 land at 0 and 22, and the result is 54 because the gap after the last row
// counts too.
float TUIAdministrationPanel::PanelContentHeight()
{
    float y = 0.0f;
    for (int i = 0; i < int(kAdminRowsPerPool); ++i)
        for (int p = 0; p < int(kAdminPools); ++p)
        {
            UX::TControl* row = Row(p, i);
            // A row that is being hidden already gives up its place, even while its visible flag
            // is still set.
            if (!row || !(row->Flags & UX::kVisible) || (row->Flags & UX::kHiding))
                continue;
            row->SetPosition(row->Layout.Offset.x, y);
            y += row->Layout.Offset.height + kRowGap;
        }
    if (UX::TControl* form = Form())
        form->SetSize(form->Layout.Offset.width, y);
    return y;
}

void TUIAdministrationPanel::MovePanel(float y)
{
    if (UX::TControl* form = Form())
        form->SetPosition(form->Layout.Offset.x, y);
}

// In the panel's layout units: the forms scale with the screen.
float TUIAdministrationPanel::ScreenHeight()
{
    int width = 0, height = 0;
    UX::GetManagerState()->GetBackBufferSize(&width, &height);
    const UX::TControl* form = Form();
    const float scale = form ? form->Current.Scale[1] : 1.0f;
    // A back buffer 1080 pixels high at a scale of 1.5 gives 720 units. A scale of zero or less
    // would break the division, so the pixel height is returned as it is.
    return scale > 0.0f ? float(height) / scale : float(height);
}

void TUIAdministrationPanel::ShowPanel(int show)
{
    // The panel and the location bar.
    ShowOrHide(Form(), show);
    ShowOrHide(locations ? locations->Form() : nullptr, show);
}

void TUIAdministrationPanel::ShowTabWindow(int show) { ShowOrHide(tabs ? tabs->Form() : nullptr, show); }

void TUIAdministrationPanel::PlaceLocationButton(int i, int show, float y)
{
    UX::TControl* button =
        locations && i >= 0 && i < int(kAdminLocationButtons)
            ? locations->Control(TUIAdministrationLocations::kFirstButton + i)
            : nullptr;
    if (!button)
        return;
    button->UserData = i;
    if (!show)
    {
        button->Hide(1);
        return;
    }
    // Positioned before it is shown, so that the button does not appear at its former place.
    button->SetPosition(button->Layout.Offset.x, y);
    button->Show(0);
}

void TUIAdministrationPanel::ShowList(int list, int show) { ShowOrHide(tabs ? tabs->Bar(list) : nullptr, show); }

// A negative list number addresses the main tab bar, as resolved by TUITabsWindow::Bar.
void TUIAdministrationPanel::SetBar(int list, int count, const int32_t* states,
                                    const char16_t (*texts)[kTabTextLength], int selected, int extraButton)
{
    if (UX::TTabButtons* bar = tabs ? tabs->Bar(list) : nullptr)
        bar->SetEntries(count, states, texts, selected, extraButton);
}

int TUIAdministrationPanel::OnRowClick(UX::TControl* sender, void*)
{
    if (sender)
        gAdministrationWindow.OnRowClick(sender->UserData / kAdminRowsPerPool, sender->UserData % kAdminRowsPerPool);
    return 0;
}

int TUIAdministrationPanel::OnRowDraw(UX::TControl* sender, void*)
{
    if (!sender)
        return 0;
    const int pool = sender->UserData / kAdminRowsPerPool, index = sender->UserData % kAdminRowsPerPool;
    if (pool < 0 || pool >= int(kAdminPools))
        return 0;
    // Works on a copy, so the value follows the row's current look while its right alignment
    // leaves the label's own format alone.
    UX::TTransition attributes = sender->Current;
    attributes.TextFormat = kValueAlignment;
    UX::DrawLocalizedText(sender->ContentRect, attributes, values[pool][index]);
    return 0;
}

// ---------------------------------------------------------------------------
// The location bar

void TUIAdministrationLocations::OnInitialize()
{
    DropTabStops(Form());
    for (int i = 0; i < int(kAdminLocationButtons); ++i)
        if (UX::TControl* button = Control(kFirstButton + i))
        {
            button->UserData = i;
            button->ClickEvent.Add(this, &TUIAdministrationLocations::OnLocation);
        }
}

int TUIAdministrationLocations::OnLocation(UX::TControl* sender, void*)
{
    if (sender)
        AdminSystem.GoToLocation(sender->UserData);
    return 0;
}

// ---------------------------------------------------------------------------
// The tab window

UX::TTabButtons* TUITabsWindow::Bar(int list) const
{
    // Any negative number means the main bar, and numbers from kAdminLists upwards give null. The
    // class check below makes the static_cast valid: a control of another class is treated as
    // absent.
    const int slot = list < 0 ? kMainBar : kFirstList + list;
    UX::TControl* control = list < int(kAdminLists) ? Control(slot) : nullptr;
    return control && control->IsClass(TName("TTabButtons")) ? static_cast<UX::TTabButtons*>(control) : nullptr;
}

void TUITabsWindow::OnInitialize()
{
    DropTabStops(Form());
    if (UX::TTabButtons* main = Bar(-1))
        main->SelectionChangedEvent.Add(this, &TUITabsWindow::OnMainTab);
    for (int list = 0; list < int(kAdminLists); ++list)
        if (UX::TTabButtons* bar = Bar(list))
        {
            // OnListSelection serves all the lists and tells them apart by this number; the main
            // bar has its own handler and needs none.
            bar->UserData = list;
            bar->SelectionChangedEvent.Add(this, &TUITabsWindow::OnListSelection);
        }
}

int TUITabsWindow::OnMainTab(UX::TControl*, void* argument)
{
    // The argument points to the selected index as an int; an event without one is ignored.
    if (argument)
        gAdministrationWindow.SelectTab(*static_cast<int*>(argument));
    return 0;
}

int TUITabsWindow::OnListSelection(UX::TControl* sender, void* argument)
{
    if (sender && argument)
        gAdministrationWindow.Select(sender->UserData, *static_cast<int*>(argument));
    return 0;
}

// ---------------------------------------------------------------------------
// The log window

UX::TLabel* TUILogWindow::Line(int id) const
{
    return id >= 0 && id < int(kLogLines) ? Control<UX::TLabel>(kFirstLine + id) : nullptr;
}

void TUILogWindow::OnInitialize()
{
    if (UX::TControl* form = Form())
        form->RenderBackgroundEvent.Add(this, &TUILogWindow::OnFrameDraw);
    TLogWindow::pWindow = this;
}

void TUILogWindow::PlaceLine(int id, float x, float y)
{
    if (UX::TLabel* line = Line(id))
        line->SetPosition(x, y);
}

void TUILogWindow::ShowLine(int id, int show) { ShowOrHide(Line(id), show); }

void TUILogWindow::SetLineKey(int id, TName key)
{
    if (UX::TLabel* line = Line(id))
        line->SetText(KeyText(key));
}

void TUILogWindow::SetLineText(int id, const char16_t* text)
{
    if (UX::TLabel* line = Line(id))
        line->SetText(UX::TLocalization::FromText(text));
}

// Ties the frame to the bottom corner on the chosen side. With right set, x 20 and bottom 30, the
// right anchor becomes -20, the bottom anchor -30 and the left one 0.
void TUILogWindow::AnchorFrame(int right, float x, float bottom)
{
    UX::TControl* form = Form();
    if (!form)
        return;
    // Right and bottom anchors count from the window's right and bottom edges: inwards is negative.
    form->Anchors.flags = UX::kEdgeBottom | (right ? UX::kEdgeRight : UX::kEdgeLeft);
    form->Anchors.left = right ? 0.0f : x;
    form->Anchors.right = right ? -x : 0.0f;
    form->Anchors.top = 0.0f;
    form->Anchors.bottom = -bottom;
    // Must follow the anchor changes, so that the layout is computed from the complete new set.
    form->UpdateLayout(1);
}

int TUILogWindow::OnFrameDraw(UX::TControl* sender, void*)
{
    if (!sender || gLogWindow.GetLiveCount() == 0)
        return 0;
    // Starts as an empty area at the frame's lower left corner; each shown line then widens it to
    // the right and raises its top.
    float right = sender->FrameRect.x;
    float top = sender->FrameRect.y + sender->FrameRect.height;
    for (int id = 0; id < int(kLogLines); ++id)
        if (UX::TLabel* line = Line(id); line && line->IsShown())
        {
            // Measures the text rather than the label, so the backing ends near the longest line.
            // With a frame at x 100, y 500 and height 200, and one line at x 100, y 650 whose text
            // is 80 wide, the backing runs from 96 to 190 across and from 650 to 700 down.
            const float width = UX::GetLocalizedTextWidth(line->Current, line->text);
            right = std::max(right, line->FrameRect.x + width);
            top = std::min(top, line->FrameRect.y);
        }
    const float rect[4] = {sender->FrameRect.x - kBackingLeft, top, right + kBackingBeyond,
                           sender->FrameRect.y + sender->FrameRect.height};
    // Flushing before and after the fill keeps the backing in its place in the drawing order, over
    // what was queued earlier and under what follows.
    UX::GetCanvas()->Flush();
    UX::GetCanvas()->FillRect(rect, UX::TColor{0.0f, 0.0f, 0.0f, kBackingAlpha});
    UX::GetCanvas()->Flush();
    return 0;
}

// ---------------------------------------------------------------------------

TAdministrationLayouts::TAdministrationLayouts()
{
    // These pointers refer to members of this same object, so it has to stay in place while the
    // panel is in use; a plain copy would still point at the original's windows.
    panel.locations = &locations;
    panel.tabs = &tabs;
}
