#include "farm/gamelogic/administration/adminwindow.h"

#include "core/system/log.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/chaining.h"

namespace
{
constexpr float kTabReservedWidth = 360.0f;
constexpr float kTabTextPadding = 46.0f;
constexpr float kTabStrippedText = 10.0f;
constexpr float kTabHeight = 36.0f;
constexpr int kValueTextLength = 1024;


TAdminWindowControls sDefaultControls;

const TName& ButtonStyle(int kind)
{
    static const TName styles[3] = {TName("AdministrationButton_FD13"), TName("AdministrationButtonRed_FD13"),
                                    TName("AdministrationButtonGreen_FD13")};
    return styles[kind - kRowButton];
}
}  // namespace

TAdministrationWindow gAdministrationWindow;
TAdminWindowControls* TAdministrationWindow::pControls = &sDefaultControls;

void TAdminWindowControls::ShowRow(int, int, int) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::EnableRow(int, int, int) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::SetRowStyle(int, int, TName) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::SetRowLabelKey(int, int, TName) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::SetRowLabelText(int, int, const char16_t*) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::SetRowValue(int, int, const char16_t*) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
float TAdminWindowControls::PanelContentHeight()
{
    __LogUnavailable("TAdminWindowControls", "the administration window layout binding");
    return 0.0f;
}
void TAdminWindowControls::MovePanel(float) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
float TAdminWindowControls::ScreenHeight() { return 1200.0f; }
void TAdminWindowControls::ShowPanel(int) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::ShowTabWindow(int) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::SetCursor(int) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::PlaceLocationButton(int, int, float) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::ShowList(int, int) { __LogUnavailable("TAdminWindowControls", "the administration window layout binding"); }
void TAdminWindowControls::SetBar(int, int, const int32_t*, const char16_t (*)[kTabTextLength], int, int)
{
    __LogUnavailable("TAdminWindowControls", "the administration window layout binding");
}
// The buildings window belongs to the placement, which answers through the administration view's seam.
void TAdminWindowControls::ShowBuildingsWindow() { TAdminSystem::pSeam->ShowBuildingsWindow(); }

// ---------------------------------------------------------------------------
// Tab bars

void __LayoutTabButtons(int count, const float* textWidth, int selected, int extraButton, int upwards,
                        const TTabMetrics& metrics, float screenWidth, TTabSlot* slots)
{
    count = count < 0 ? 0 : count > int(kTabEntries) ? int(kTabEntries) : count;
    bool textless[kTabEntries] = {};
    float total = 0.0f;
    for (int i = 0; i < count; ++i)
        total += textWidth[i] + kTabTextPadding;
    const float available = screenWidth - kTabReservedWidth;
    int stripped = 0;
    for (int d = count; d >= 1 && total > available; --d)
        for (int j : {selected - d, selected + d})
            if (j >= 0 && j < count && j != selected && !textless[j])
            {
                textless[j] = true;
                total -= textWidth[j] + kTabStrippedText;
                ++stripped;
            }
    const float share = stripped ? (available - total) / float(stripped) : 0.0f;

    for (int i = 0; i < int(kTabEntries); ++i)
        slots[i] = TTabSlot{};
    float x = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        TTabSlot& s = slots[i];
        const bool isSelected = i == selected || count == 1;
        float slot = textless[i] ? float(metrics.baseWidth) + share
                                 : float(metrics.textMargin) + textWidth[i] + float(metrics.baseWidth);
        if (isSelected)
        {
            x += float(metrics.selectedMargin);
            slot += float(metrics.selectedExtra);
            s.style = kTabSelectedStyle;
        }
        else
            s.style = i < selected ? kTabLeftStyle : kTabRightStyle;
        s.visible = 1;
        s.hasText = textless[i] ? 0 : 1;
        s.x = x;
        s.y = upwards ? -2.0f : 2.0f;
        s.width = slot + float(metrics.overhang);
        s.height = kTabHeight;
        if (upwards)
            s.iconX = isSelected ? 29.0f : 34.0f, s.iconY = isSelected ? -2.0f : -6.0f;
        else
            s.iconX = isSelected ? 22.0f : 29.0f, s.iconY = isSelected ? 3.0f : 7.0f;
        x += slot;
        if (isSelected)
            x += float(metrics.selectedMargin);
    }
    if (extraButton && count < int(kTabEntries))
    {
        TTabSlot& s = slots[count];
        s.visible = 1;
        s.style = kTabRightStyle;
        s.hasText = 0;
        s.x = x + 5.0f;
        s.y = 7.0f;
        s.width = float(metrics.extraWidth + metrics.overhang);
        s.height = kTabHeight;
        s.iconX = 25.0f;
        s.iconY = 5.0f;
    }
}

// ---------------------------------------------------------------------------
// The panel

TAdministrationWindow::TAdministrationWindow()
    : panel(), rowIndex(0), rowCount(0), rows{}, eventCount(0), events{}, mainTab(-1), lists{}
{
    for (TAdminList& list : lists)
        list.selected = -1;
    lists[kListWorker].extraButton = 1;
}

int TAdministrationWindow::_Pool(int kind)
{
    return kind <= kRowValue ? 0 : kind == kRowHeading ? 1 : 2;
}

const TAdministrationWindow::TRow* TAdministrationWindow::_Find(TName id) const
{
    for (int i = 0; i < rowCount; ++i)
        if (rows[i].id == id)
            return &rows[i];
    return nullptr;
}

int TAdministrationWindow::BeginPanel(TName name)
{
    if (name == panel)
        return 0;
    panel = name;
    eventCount = 0;
    rowCount = 0;
    rowIndex = 0;
    for (int p = 0; p < int(kAdminPools); ++p)
        for (int i = 0; i < int(kAdminRowsPerPool); ++i)
            pControls->ShowRow(p, i, 0);
    return 1;
}

void TAdministrationWindow::AddRow(TName id, int kind, TName key)
{
    if (rowIndex >= int(kAdminRowsPerPool) || rowCount >= int(kAdminMaxMappedRows) || kind < 0 || kind > kRowGreenButton)
        return;
    const int pool = _Pool(kind);
    const int index = rowIndex++;
    TAdminWindowControls* c = pControls;
    if (kind >= kRowButton)
        c->SetRowStyle(pool, index, ButtonStyle(kind));
    c->EnableRow(pool, index, 1);
    rows[rowCount++] = TRow{id, pool, index};
    c->SetRowLabelKey(pool, index, key);
    c->SetRowValue(pool, index, u"");
    c->ShowRow(pool, index, 1);
    PlacePanel();
}

void TAdministrationWindow::AddTextRow(TName id, int kind, const char16_t* text)
{
    const int before = rowIndex;
    AddRow(id, kind, TName());
    if (rowIndex != before)
        pControls->SetRowLabelText(_Pool(kind), before, text ? text : u"");
}

void TAdministrationWindow::SetRowText(TName id, const char16_t* text)
{
    if (const TRow* row = _Find(id))
    {
        pControls->SetRowLabelText(row->pool, row->index, text ? text : u"");
        pControls->SetRowValue(row->pool, row->index, u"");
    }
}

void TAdministrationWindow::SetRowKey(TName id, TName key)
{
    if (const TRow* row = _Find(id))
    {
        pControls->SetRowLabelKey(row->pool, row->index, key);
        pControls->SetRowValue(row->pool, row->index, u"");
    }
}

void TAdministrationWindow::SetRowValue(TName id, const char* text)
{
    const TRow* row = _Find(id);
    if (!row)
        return;
    char16_t wide[kValueTextLength];
    int n = 0;
    for (; text && text[n] && n < kValueTextLength - 1; ++n)
        wide[n] = char16_t(uint8_t(text[n]));
    wide[n] = 0;
    pControls->SetRowValue(row->pool, row->index, wide);
}

void TAdministrationWindow::SetRowEnabled(TName id, int enable)
{
    if (const TRow* row = _Find(id))
    {
        pControls->EnableRow(row->pool, row->index, enable);
        PlacePanel();
    }
}

void TAdministrationWindow::SetRowVisible(TName id, int show)
{
    if (const TRow* row = _Find(id))
    {
        pControls->ShowRow(row->pool, row->index, show);
        PlacePanel();
    }
}

void TAdministrationWindow::OnRowClick(int pool, int index)
{
    for (int i = 0; i < rowCount; ++i)
        if (rows[i].pool == pool && rows[i].index == index)
        {
            if (eventCount < int(kAdminMaxEvents))
                events[eventCount++] = rows[i].id;
            return;
        }
}

TName TAdministrationWindow::PopEvent()
{
    if (eventCount == 0)
        return TName();
    const TName id = events[0];
    for (int i = 1; i < eventCount; ++i)
        events[i - 1] = events[i];
    --eventCount;
    return id;
}

void TAdministrationWindow::ShowWindow(int show)
{
    pControls->ShowPanel(show);
    pControls->SetCursor(show ? 1 : 0);
    if (!show)
        panel = TName();
}

void TAdministrationWindow::PlacePanel()
{
    TAdminWindowControls* c = pControls;
    c->MovePanel(c->ScreenHeight() - c->PanelContentHeight() - float(kAdminPanelBottom));
}

void TAdministrationWindow::RefreshLocations(TNode* const* locationNodes)
{
    int shown = 0;
    for (int i = 0; i < int(kAdminLocationButtons); ++i)
    {
        const bool set = locationNodes && locationNodes[i];
        pControls->PlaceLocationButton(i, set ? 1 : 0, float(shown * kAdminLocationSpacing));
        shown += set ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------
// The tab window

void TAdministrationWindow::ShowTabWindow(int show)
{
    if (mainTab < 0)
        SelectTab(0);
    pControls->ShowTabWindow(show);
}

void TAdministrationWindow::SelectTab(int tab)
{
    if (tab == mainTab || tab < 0 || tab > kMainTabBuildings)
        return;
    mainTab = tab;
    static const int32_t kStates[4] = {0, 1, 2, 3};
    static const char16_t kEmpty[4][kTabTextLength] = {};
    TAdminWindowControls* c = pControls;
    c->SetBar(-1, 4, kStates, kEmpty, tab, 0);
    for (int l = 0; l < int(kAdminLists); ++l)
        c->ShowList(l, l == tab ? 1 : 0);
    if (tab == kMainTabBuildings)
    {
        c->ShowTabWindow(0);
        c->ShowBuildingsWindow();
    }
}

void TAdministrationWindow::Select(int list, int index)
{
    TAdminList& l = lists[list];
    if (index == l.selected)
        return;
    l.selected = index;
    l.changed = 1;
    pControls->SetBar(list, l.count, l.state, l.text, l.selected, l.extraButton);
}

int TAdministrationWindow::TakeChanged(int list, int clear)
{
    const int changed = lists[list].changed;
    if (clear)
        lists[list].changed = 0;
    return changed;
}

void TAdministrationWindow::SetList(int list, int count, const int32_t* states, const char16_t* const* texts)
{
    TAdminList& l = lists[list];
    if (count > int(kTabEntries))
        LogWarning("TAdministrationWindow::SetList", "%d entries clamped to %d", count, int(kTabEntries));
    l.count = count < 0 ? 0 : count > int(kTabEntries) ? int(kTabEntries) : count;
    for (int i = 0; i < l.count; ++i)
    {
        l.state[i] = states ? states[i] : 0;
        int n = 0;
        for (const char16_t* t = texts ? texts[i] : nullptr; t && t[n] && n < kTabTextLength - 1; ++n)
            l.text[i][n] = t[n];
        l.text[i][n] = 0;
    }
    pControls->SetBar(list, l.count, l.state, l.text, l.selected, l.extraButton);
}
