#pragma once
// The administration window: the side panel of facts and command buttons that the administration
// view fills for the picked object, the tab window with its main tab bar and the lists of owned
// plots, fields and hired workers, and the location bar. The panel keeps pools of row controls
// (values, headings, buttons), maps row ids to controls and queues the rows clicked for the view's
// next update. The layouts' controls are those of the bound TUIAdministrationPanel (main thread only;
// before the UI repository binds it the window keeps its state and shows nothing).

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

class TNode;
class TUIAdministrationPanel;

enum
{
    kAdminRowsPerPool = 24,
    kAdminPools = 3,
    kAdminMaxMappedRows = 32,
    kAdminMaxEvents = 4,
    kAdminLocationButtons = 7,
    kAdminLocationSpacing = 44,
    kAdminPanelBottom = 20,

    kRowValue = 0,
    kRowHeading = 1,
    kRowButton = 2,
    kRowRedButton = 3,
    kRowGreenButton = 4,

    kTabEntries = 32,
    kTabTextLength = 64,
    kListLand = 0,
    kListField = 1,
    kListWorker = 2,
    kAdminLists = 3,
    kMainTabBuildings = 3,
    kTabLeftStyle = 0,
    kTabRightStyle = 1,
    kTabSelectedStyle = 2,
};

// A tab bar's layout metrics (from the layout data; a bar not loaded from layout data has these).
struct TTabMetrics
{
    int32_t baseWidth = 36;
    int32_t textMargin = 10;
    int32_t selectedExtra = 0;
    int32_t selectedMargin = 10;
    int32_t extraWidth = 30;
    int32_t overhang = 50;
};

// Where one button of a tab bar goes.
struct TTabSlot
{
    int32_t visible;
    int32_t style;     // left, right or selected
    int32_t hasText;   // 0: the entry shows no text (narrow icon button)
    float x, y, width, height;
    float iconX, iconY;
};

// Lays out a bar of `count` entries whose texts are `textWidth` pixels wide (the extra button, when
// asked for, is slot `count`). Entries far from the selected one lose their texts, in pairs, while
// the bar is wider than the screen minus 360 pixels; the selected one keeps its text.
void __LayoutTabButtons(int count, const float* textWidth, int selected, int extraButton, int upwards,
                        const TTabMetrics& metrics, float screenWidth, TTabSlot* slots);

// A list of the tab window: its entries, selection and selection-changed flag.
struct TAdminList
{
    int32_t count;
    int32_t selected;
    int32_t changed;
    int32_t extraButton;
    int32_t state[kTabEntries];
    char16_t text[kTabEntries][kTabTextLength];
};

class TAdministrationWindow
{
public:
    TAdministrationWindow();

    int BeginPanel(TName name);
    void AddRow(TName id, int kind, TName key);
    void AddTextRow(TName id, int kind, const char16_t* text);
    void SetRowText(TName id, const char16_t* text);
    void SetRowKey(TName id, TName key);
    void SetRowValue(TName id, const char* text);
    void SetRowEnabled(TName id, int enable);
    void SetRowVisible(TName id, int show);
    // A row control was clicked: its id is queued unless 4 are pending.
    void OnRowClick(int pool, int index);
    TName PopEvent();
    int HasEvents() const { return eventCount; }
    void ShowWindow(int show);
    // Keeps the panel's bottom 20 pixels above the screen's.
    void PlacePanel();
    // The location bar: a button for each of the first seven location nodes that is set.
    void RefreshLocations(TNode* const* locationNodes);
    TName GetPanel() const { return panel; }

    // The tab window: main tab 0 plots, 1 fields, 2 workers, 3 the buildings window.
    void ShowTabWindow(int show);
    void SelectTab(int tab);
    void Select(int list, int index);
    int GetSelection(int list) const { return lists[list].selected; }
    // The list's selection-changed flag, cleared when asked.
    int TakeChanged(int list, int clear);
    // Fills a list (the worker list has the extra button for hiring).
    void SetList(int list, int count, const int32_t* states, const char16_t* const* texts);

    struct TRow
    {
        TName id;
        int32_t pool;
        int32_t index;
    };
    // The row of an id in the open panel, or null.
    const TRow* _Find(TName id) const;
    // The pool of a row kind.
    static int _Pool(int kind);

    // The panel layout the window shows itself in (bound when the UI repository loads).
    static TUIAdministrationPanel* pPanel;

    TName panel;
    int32_t rowIndex;
    int32_t rowCount;
    TRow rows[kAdminMaxMappedRows];
    int32_t eventCount;
    TName events[kAdminMaxEvents];
    int32_t mainTab;
    TAdminList lists[kAdminLists];
};

extern TAdministrationWindow gAdministrationWindow;
