#pragma once
// The saved games of the current profile in a grid: load, save (as a new saved game or over one),
// delete, and the way to the profiles.
//
// While a game runs the grid's row 0 is the new-saved-game row ("<" + the caption + ">") and the
// saved games follow from row 1 (the row offset is 1), else they start at row 0. Load, Delete and
// overwriting act only on a row that shows a saved game; the first 40 saved games are shown.

#include <cstdint>

#include "farm/gamelogic/menus/gridtext.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/messagedialog.h"

class TPlayerProfile;

enum
{
    kSavedGameRows = 256,
    kSavedGameShownRows = 40,
};

// A row of the grid: name, map, save time, game time, money.
struct TSavedGameRow
{
    TGridText cell[5];
};
static_assert(sizeof(TSavedGameRow) == 340);
static_assert(offsetof(TSavedGameRow, cell[1]) == 68 && offsetof(TSavedGameRow, cell[4]) == 272);

// "-" for a negative amount, then the amount with a "." after every third digit from the right.
void FormatSavedGameMoney(char16_t (&text)[32], int32_t amount);

class TUILoadGameMenu : public TUIMenu<22>
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kSave = 4,
        kLoad = 5,
        kDelete = 6,
        kProfiles = 7,
        kGrid = 21,
    };

    TUILoadGameMenu();

    void OnInitialize() override;
    // The menu the Profiles button opens.
    void SetProfileMenu(UX::TInstance* menu) { profileMenu = menu; }

    // Save only while a game runs, Load with saved games; the rows filled, row 0 selected in a game.
    void OnShow();
    // The rows from the current profile's saved games.
    void Fill();
    void SelectionChanged();
    void SaveClicked();
    void LoadClicked();
    void DeleteClicked();
    // The grid's selected row (-1 without a grid).
    int GetSelectedRow() const;
    int GetRowOffset() const { return rowOffset; }
    const TSavedGameRow& GetRow(int i) const { return aRow[i]; }
    // The grid's row count.
    int GetRowCount() const { return rowCount; }

    int OnBack(UX::TControl* sender, void* argument);
    int OnSave(UX::TControl* sender, void* argument);
    int OnLoad(UX::TControl* sender, void* argument);
    int OnDelete(UX::TControl* sender, void* argument);
    int OnProfiles(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);
    int OnRowBound(UX::TControl* sender, UX::TGridView::TRowDataBindArgs* args);
    int OnSelection(UX::TControl* sender, void* argument);
    int SaveAnswer(UX::TControl* sender, TDialogAnswer* answer);
    int DeleteAnswer(UX::TControl* sender, TDialogAnswer* answer);
    int OnFaded(UX::TControl* sender, void* argument);
    int OnFrame(UX::TControl* sender, void* argument);

private:
    // The index of the profile's saved game a row shows, or -1 when the row shows none.
    int _SavedGameIndex(TPlayerProfile* profile, int row) const;
    void _Load(int index);

    UX::TDataSet dataSet;
    int32_t rowOffset;
    int32_t rowCount;
    // The saved game a load waits for the fader to give.
    int32_t pendingLoad;
    // The fade is over: the pending load follows in the form's next frame.
    uint8_t loadDue;
    UX::TInstance* profileMenu;
    TSavedGameRow aRow[kSavedGameRows];
};
