/*
 * Lists the current profile's saved games in a grid and saves, loads or deletes the one the
 * selected row shows. Fill rebuilds the rows and sets the row offset, and _SavedGameIndex uses
 * that offset to turn a grid row back into a saved game index, so Fill must run again after a
 * change to the list. Saving and deleting pass through a dialog whose answer handler does the
 * work. Loading is immediate without a running game; otherwise it passes from LoadClicked to
 * OnFaded to OnFrame, with pendingLoad and loadDue carrying the request.
 */
#include "farm/gamelogic/flowmenus/loadgamemenu.h"

#include <algorithm>

#include "core/system/format.h"
#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.composite.h"

namespace
{
// Null without a profile manager, so callers check the result before they use it.
TPlayerProfile* CurrentProfile()
{
    return gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
}

void FormatDate(TGridText* cell, const TDateTime& date)
{
    char16_t text[33];
    // Day and month come first and are padded with zeros, as in "05.03.2013 14:07", which is 16
    // characters and fits the buffer well.
    FormatStringNW(text, 33, u"%02d.%02d.%4d %02d:%02d", int(date.day), int(date.month), int(date.year),
                   int(date.hour), int(date.minute));
    cell->Set(text);
}

UX::TDataDescription SavedGameColumns()
{
    // The offsets are the byte positions of the cells in TSavedGameRow, 68 bytes apart (4 * 68 =
    // 272 for the last), and must follow any change to that struct.
    UX::TDataDescription d{};
    d.count = 5;
    d.columns[0] = GridColumn("lblGameName", UX::kValueText32, 0);
    d.columns[1] = GridColumn("lblMapName", UX::kValueText32, 68);
    d.columns[2] = GridColumn("lblSavedTime", UX::kValueText32, 136);
    d.columns[3] = GridColumn("lblGameTime", UX::kValueText32, 204);
    d.columns[4] = GridColumn("lblBalance", UX::kValueText32, 272);
    d.stride = sizeof(TSavedGameRow);
    return d;
}
}  // namespace

void FormatSavedGameMoney(char16_t (&text)[32], int32_t amount)
{
    // The digits of the absolute amount (64-bit, so the lowest amount has one too), then grouped.
    char digits[16];
    const int64_t value = amount < 0 ? -int64_t(amount) : int64_t(amount);
    const int n = FormatStringN(digits, int(sizeof(digits)), "%I64d", value);
    int out = 0;
    if (amount < 0)
        text[out++] = u'-';
    for (int i = 0; i < n && out < 31; ++i)
    {
        if (i > 0 && (n - i) % 3 == 0 && out < 30)
            text[out++] = u'.';
        text[out++] = char16_t(digits[i]);
    }
    text[out] = 0;
}

TUILoadGameMenu::TUILoadGameMenu()
    : TUIMenu<22>("TUILoadGameMenu"), dataSet(), rowOffset(0), rowCount(0), pendingLoad(-1),
      loadDue(0), profileMenu(nullptr), aRow{}
{
}

void TUILoadGameMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUILoadGameMenu::OnBack);
    BindMenuButton(Control(kSave), this, &TUILoadGameMenu::OnSave);
    BindMenuButton(Control(kLoad), this, &TUILoadGameMenu::OnLoad);
    BindMenuButton(Control(kDelete), this, &TUILoadGameMenu::OnDelete);
    BindMenuButton(Control(kProfiles), this, &TUILoadGameMenu::OnProfiles);
    if (UX::TControl* form = Form())
    {
        form->ShowEvent.Add(this, &TUILoadGameMenu::OnShown);
        // The form's update event drives OnFrame, where a load that waited for the fade is carried
        // out.
        form->UpdateEvent.Add(this, &TUILoadGameMenu::OnFrame);
    }
    if (auto* grid = Control<UX::TGridView>(kGrid))
    {
        grid->RowDataBoundEvent.Add(this, &TUILoadGameMenu::OnRowBound);
        grid->SelectionChangedEvent.Add(this, &TUILoadGameMenu::OnSelection);
    }
}

int TUILoadGameMenu::GetSelectedRow() const
{
    const auto* grid = Control<UX::TGridView>(kGrid);
    return grid ? grid->selectedRow : -1;
}

int TUILoadGameMenu::_SavedGameIndex(TPlayerProfile* profile, int row) const
{
    // With a running game (offset 1) row 3 gives index 2 and row 0 gives -1; a selection of -1 is
    // negative too and so gives -1 in either state.
    const int index = row - rowOffset;
    return profile && index >= 0 && index < profile->GetSavedGameCount() ? index : -1;
}

void TUILoadGameMenu::OnShow()
{
    const bool running = IsGameRunning() != 0;
    TPlayerProfile* profile = CurrentProfile();
    UX::SetEnabled(Control(kSave), running);
    UX::SetEnabled(Control(kLoad), profile && profile->GetSavedGameCount() > 0);
    // Fill enables Delete by the row count alone, so SelectionChanged has to follow it: with row 0
    // selected in a game it turns Load and Delete off again.
    Fill();
    if (running)
    {
        if (auto* grid = Control<UX::TGridView>(kGrid))
            grid->SetSelectedIndex(0);
        SelectionChanged();
    }
}

void TUILoadGameMenu::Fill()
{
    const bool running = IsGameRunning() != 0;
    TPlayerProfile* profile = CurrentProfile();
    rowOffset = running ? 1 : 0;
    // All rows are emptied first, so that nothing of a deleted saved game or of another profile
    // stays behind the new contents.
    for (TSavedGameRow& row : aRow)
        for (TGridText& cell : row.cell)
            cell.Clear();
    if (running)
    {
        char16_t text[33];
        FormatStringNW(text, 33, u"<%s>", MenuText("locNameSavedGameCaption"));
        aRow[0].cell[0].Set(text);
    }
    const int saved = profile ? profile->GetSavedGameCount() : 0;
    // Three saved games give 4 rows in a running game and 3 otherwise, with 256 as the limit.
    rowCount = std::min(saved + rowOffset, int(kSavedGameRows));
    UX::SetEnabled(Control(kDelete), rowCount > 0);
    // The profile needs no check inside the loop: without one, saved is 0, rowCount equals
    // rowOffset and the loop does not run.
    for (int row = rowOffset; row < rowCount && row < kSavedGameShownRows; ++row)
    {
        auto* game = dynamic_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(row - rowOffset));
        // A saved game of another type leaves its row blank but keeps its place, so the rows after
        // it still match their saved game indexes.
        if (!game)
            continue;
        TSavedGameRow& r = aRow[row];
        r.cell[0].Set(game->name.GetString());
        r.cell[1].Set(MenuText(game->level.GetString()));
        FormatDate(&r.cell[2], game->savedAt);
        FormatDate(&r.cell[3], game->gameDate);
        char16_t money[32];
        FormatSavedGameMoney(money, game->money);
        r.cell[4].Set(money);
    }
    auto* grid = Control<UX::TGridView>(kGrid);
    if (!grid)
        return;
    // The data set is given once to each grid the layout makes.
    if (grid->pDataSet != &dataSet)
    {
        dataSet.Assign(aRow, rowCount, SavedGameColumns(), 0);
        grid->SetDataSet(&dataSet);
    }
    // Later fills do not hand over the rows again: they rewrite aRow in place, adjust the count
    // and have the grid redrawn.
    dataSet.rowCount = rowCount;
    grid->Invalidate();
}

void TUILoadGameMenu::SelectionChanged()
{
    // Without a game there is no new-saved-game row to treat apart, and the button states set by
    // OnShow and Fill stay.
    if (!IsGameRunning())
        return;
    // No selection (-1) counts as a game row here; LoadClicked and DeleteAnswer look the index up
    // again and do nothing for it.
    const bool gameRow = GetSelectedRow() != 0;
    UX::SetEnabled(Control(kLoad), gameRow);
    UX::SetEnabled(Control(kDelete), gameRow);
    UX::SetEnabled(Control(kSave), true);
}

void TUILoadGameMenu::SaveClicked()
{
    // No saving while a tutorial runs.
    if (gTutorialManager->IsRunning())
        return;
    const char16_t* newName = MenuText("locNewSavedGame");
    SetTextBoxText(gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput), newName);
    if (GetSelectedRow() != 0)
    {
        ShowMenuDialog(this, &TUILoadGameMenu::SaveAnswer, "locOverwriteCaption", "locOverwriteText", kDialogQuestion);
        return;
    }
    // A new saved game needs a free row: 255 saved games and the new-saved-game row make 256, and
    // then no dialog opens.
    if (rowCount > kSavedGameRows - 1)
        return;
    if (TFarmPlayerSettings* settings = gPlayerProfileManager ? gPlayerProfileManager->GetSettings() : nullptr)
        settings->savedGameName.Set(newName);
    ShowMenuDialog(this, &TUILoadGameMenu::SaveAnswer, "locNameSavedGameCaption", "locNameSavedGameText", kDialogText);
}

int TUILoadGameMenu::SaveAnswer(UX::TControl*, TDialogAnswer* answer)
{
    // Result 1 is the confirmation; any other answer leaves the profile and the files as they are.
    if (!answer || answer->result != 1)
        return 0;
    TPlayerProfile* profile = CurrentProfile();
    if (!profile)
        return 0;
    const int s = GetSelectedRow();
    // A new saved game from the new-saved-game row, else over the saved game the row shows.
    const bool asNew = s == 0 && rowOffset == 1;
    const int index = asNew ? -1 : _SavedGameIndex(profile, s);
    // SaveGame is given -1 for a new saved game, so a row that shows none must end here and not
    // reach it as -1.
    if (!asNew && index < 0)
        return 0;
    char16_t name[33];
    const char16_t* entered = answer->text && *answer->text ? answer->text : MenuText("locNewSavedGame");
    const TGridText& shown = aRow[s < 0 ? 0 : s].cell[0];
    int n = 0;
    // Row 0 takes the typed text, a higher row keeps the name its cell shows. Both are cut to 32
    // characters, which leaves the last element for the terminator.
    for (; n < 32 && (s < 1 ? entered[n] != 0 : n < shown.count); ++n)
        name[n] = s < 1 ? entered[n] : shown.text[n];
    name[n] = 0;
    if (TFarmPlayerSettings* settings = gPlayerProfileManager->GetSettings())
        settings->savedGameName.Set(name);
    gPlayerProfileManager->_SaveSettings();
    gPlayerProfileManager->SaveProfile(profile);
    // SaveGame gets just the index; the name has been put into the settings before this call.
    profile->SaveGame(index);
    Fill();
    SetTextBoxText(gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput), u"");
    return 0;
}

void TUILoadGameMenu::LoadClicked()
{
    // The index is fixed at the click, so a selection changed during the fade does not alter which
    // saved game is loaded.
    const int index = _SavedGameIndex(CurrentProfile(), GetSelectedRow());
    if (index < 0)
        return;
    if (!IsGameRunning())
    {
        _Load(index);
        return;
    }
    // Set before the fade starts, because without a fader OnFaded runs inside FadeOutThen and
    // reads it at once.
    pendingLoad = index;
    FadeOutThen(this, &TUILoadGameMenu::OnFaded);
}

// The fader ends its fade while the frame is drawn, when the update threads of the next frame are
// already at work on the machines, the terrain and the crops: loading a game there would clean them up
// under those threads. The load waits for the form's next frame, in the update pass.
int TUILoadGameMenu::OnFaded(UX::TControl*, void*)
{
    ClearFaderHandlers();
    loadDue = pendingLoad >= 0;
    return 0;
}

int TUILoadGameMenu::OnFrame(UX::TControl*, void*)
{
    if (!loadDue)
        return 0;
    // Both fields are reset before the load, so one request loads once.
    loadDue = 0;
    const int index = pendingLoad;
    pendingLoad = -1;
    TPlayerProfile* profile = CurrentProfile();
    // The index is checked again, since frames have passed since the click and the profile or its
    // list may have changed.
    if (profile && index >= 0 && index < profile->GetSavedGameCount())
        _Load(index);
    return 0;
}

void TUILoadGameMenu::_Load(int index)
{
    if (UX::TControl* form = Form())
        form->Hide(0);
    gUIMain.mainMenu.SetMenuDepth(0);
    if (TPlayerProfile* profile = CurrentProfile())
        if (gGameLogicManager)
            gGameLogicManager->LoadSavedGame(profile->GetSavedGame(index));
}

void TUILoadGameMenu::DeleteClicked()
{
    ShowMenuDialog(this, &TUILoadGameMenu::DeleteAnswer, "locReallyDeleteSavedGameCaption",
                   "locReallyDeleteSavedGameText", kDialogQuestion);
}

int TUILoadGameMenu::DeleteAnswer(UX::TControl*, TDialogAnswer* answer)
{
    if (!answer || answer->result != 1)
        return 0;
    TPlayerProfile* profile = CurrentProfile();
    // The row is read when the answer comes, not at the click; the new-saved-game row gives -1 and
    // nothing is deleted.
    const int index = _SavedGameIndex(profile, GetSelectedRow());
    if (index < 0)
        return 0;
    profile->DeleteSavedGame(index);
    // The saved games behind the deleted one have moved up, so the rows are rebuilt to match the
    // indexes again.
    Fill();
    return 0;
}

int TUILoadGameMenu::OnBack(UX::TControl*, void*)
{
    BackToMainMenu(this);
    return 0;
}

int TUILoadGameMenu::OnSave(UX::TControl*, void*)
{
    SaveClicked();
    return 0;
}

int TUILoadGameMenu::OnLoad(UX::TControl*, void*)
{
    LoadClicked();
    return 0;
}

int TUILoadGameMenu::OnDelete(UX::TControl*, void*)
{
    DeleteClicked();
    return 0;
}

int TUILoadGameMenu::OnProfiles(UX::TControl* sender, void*)
{
    // The target form is fetched before this menu slides out: without it the menu stays where it
    // is instead of leaving an empty screen.
    UX::TControl* form = GetTargetForm(profileMenu, sender, "TUILoadGameMenu::OnProfiles");
    if (!form)
        return 0;
    SlideMenuOutForward(this);
    form->Show(0);
    return 0;
}

int TUILoadGameMenu::OnShown(UX::TControl*, void*)
{
    OnShow();
    return 0;
}

int TUILoadGameMenu::OnRowBound(UX::TControl*, UX::TGridView::TRowDataBindArgs* args)
{
    if (args)
        SetRowNumber(args->control, args->row);
    return 0;
}

int TUILoadGameMenu::OnSelection(UX::TControl*, void*)
{
    SelectionChanged();
    return 0;
}
