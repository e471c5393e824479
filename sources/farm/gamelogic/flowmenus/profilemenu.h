#pragma once
// The player profiles in a grid (name, creation date, played time): create, select, rename and
// delete. Reached from the saved-games menu and back to it.
//
// A new profile needs a name no other profile has ("NoName" when none is typed); a rename needs a
// text. Deleting the current profile ends its running game and drops the terrain's unsaved changes.
// The first 40 profiles are listed.

#include <cstddef>
#include <cstdint>

#include "farm/gamelogic/menus/gridtext.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/messagedialog.h"

enum
{
    kProfileRows = 40,
    kProfileNameLength = 16,
};

// A grid row: name, creation time (a file time), played time ("%d h %d min").
struct TProfileRow
{
    TGridText name;
    uint8_t _pad[4];
    uint64_t created;
    TGridText played;
    uint8_t _pad2[4];
};
static_assert(sizeof(TProfileRow) == 152);
static_assert(offsetof(TProfileRow, created) == 72 && offsetof(TProfileRow, played) == 80);

// "%d h %d min" of a played time in 100-nanosecond ticks (the seconds dropped).
void FormatPlayedTime(char16_t (&text)[33], int64_t ticks);

class TUIProfileMenu : public TUIMenu<19>
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kCreate = 4,
        kSelect = 5,
        kRename = 6,
        kDelete = 7,
        kGrid = 18,
    };

    TUIProfileMenu();

    void OnInitialize() override;
    // The saved-games menu Back returns to.
    void SetLoadGameMenu(UX::TInstance* menu) { loadGameMenu = menu; }

    void Refresh();
    int GetHighlightedRow() const;
    const TProfileRow& GetRow(int i) const { return aRow[i]; }
    int GetRowCount() const { return dataSet.rowCount; }

    int OnBack(UX::TControl* sender, void* argument);
    int OnCreate(UX::TControl* sender, void* argument);
    int OnSelect(UX::TControl* sender, void* argument);
    int OnRename(UX::TControl* sender, void* argument);
    int OnDelete(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);
    int OnRowBound(UX::TControl* sender, UX::TGridView::TRowDataBindArgs* args);
    int CreateAnswer(UX::TControl* sender, TDialogAnswer* answer);
    int RenameAnswer(UX::TControl* sender, TDialogAnswer* answer);
    int DeleteAnswer(UX::TControl* sender, TDialogAnswer* answer);

private:
    // The dialog's text box takes at most a profile name.
    void _LimitDialogInput();

    UX::TDataSet dataSet;
    UX::TInstance* loadGameMenu;
    TProfileRow aRow[kProfileRows];
};
