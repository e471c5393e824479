/*
 * Fills a grid with the player profiles and carries out the changes the player asks for there.
 * Refresh copies the profiles into aRow in the manager's order, so a grid row number is also a
 * profile index, and GetHighlightedRow turns the grid's selection into such an index or -1.
 * Create, rename and delete each take two steps: the button's handler opens the shared message
 * dialog, and the matching answer handler acts once the result is 1. Rename and delete look the
 * row up again at the answer, and Refresh follows a change to the list.
 */
#include "farm/gamelogic/flowmenus/profilemenu.h"

#include <algorithm>
#include <string>

#include "core/system/format.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"

namespace
{
UX::TDataDescription ProfileColumns()
{
    // The offsets are the byte positions of name, created and played in TProfileRow and must
    // change with that struct; the stride steps from one row of aRow to the next.
    UX::TDataDescription d{};
    d.count = 3;
    d.columns[0] = GridColumn("lblName", UX::kValueText32, 0);
    d.columns[1] = GridColumn("lblCreated", UX::kValueFileTime, 72);
    d.columns[2] = GridColumn("lblPlayed", UX::kValueText32, 80);
    d.stride = sizeof(TProfileRow);
    return d;
}

// Zero without a manager: the loops and row checks built on this count then do not reach the
// manager pointer, which is why the handlers use it without a test once they hold a valid row.
int ProfileCount() { return gPlayerProfileManager ? gPlayerProfileManager->GetProfileCount() : 0; }

// The localized text with its first "%s" replaced by the name; the text is never used as a format.
std::u16string WithName(const char16_t* text, const char16_t* name)
{
    std::u16string out(text ? text : u"");
    // A text without the marker comes back unchanged; a null name just takes the marker out.
    const size_t at = out.find(u"%s");
    if (at != std::u16string::npos)
        out.replace(at, 2, name ? name : u"");
    return out;
}
}  // namespace

void FormatPlayedTime(char16_t (&text)[33], int64_t ticks)
{
    // Ten million ticks make a second. 54,000,000,000 ticks are 5,400 seconds or 90 minutes, shown
    // as "1 h 30 min"; a negative time counts as zero.
    const int64_t minutes = (ticks > 0 ? ticks : 0) / 10000000 / 60;
    FormatStringNW(text, 33, u"%d h %d min", int(minutes / 60), int(minutes % 60));
}

TUIProfileMenu::TUIProfileMenu()
    : TUIMenu<19>("TUIProfileMenu"), dataSet(), loadGameMenu(nullptr), aRow{}
{
}

void TUIProfileMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIProfileMenu::OnBack);
    BindMenuButton(Control(kCreate), this, &TUIProfileMenu::OnCreate);
    BindMenuButton(Control(kSelect), this, &TUIProfileMenu::OnSelect);
    BindMenuButton(Control(kRename), this, &TUIProfileMenu::OnRename);
    BindMenuButton(Control(kDelete), this, &TUIProfileMenu::OnDelete);
    if (auto* grid = Control<UX::TGridView>(kGrid))
        grid->RowDataBoundEvent.Add(this, &TUIProfileMenu::OnRowBound);
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIProfileMenu::OnShown);
}

void TUIProfileMenu::Refresh()
{
    const int count = std::min(ProfileCount(), int(kProfileRows));
    for (int i = 0; i < count; ++i)
    {
        TPlayerProfile* profile = gPlayerProfileManager->GetProfile(i);
        TProfileRow& row = aRow[i];
        row.name.Set(profile->name.GetString());
        row.created = 0;
        int64_t played = 0;
        // A profile of another class has no creation time or played time to read: its row keeps 0
        // for both, and the played column shows "0 h 0 min".
        if (auto* farm = dynamic_cast<TFarmPlayerProfile*>(profile))
        {
            row.created = farm->created.GetFileTime().ticks;
            played = farm->reserved;
        }
        char16_t text[33];
        FormatPlayedTime(text, played);
        row.played.Set(text);
    }
    auto* grid = Control<UX::TGridView>(kGrid);
    if (!grid)
        return;
    // The data set is given once to each grid the layout makes, when there are profiles.
    if (grid->pDataSet == &dataSet)
    {
        // aRow was rewritten in place, so a grid that already holds the data set needs just the
        // new count, which may be 0, and a redraw.
        dataSet.rowCount = count;
        grid->Invalidate();
    }
    else if (count > 0)
    {
        dataSet.Assign(aRow, count, ProfileColumns(), 0);
        grid->SetDataSet(&dataSet);
    }
    // The highlight goes back to the current profile if that one is listed, so a handler that
    // needs the player's row must read it before calling Refresh.
    const int selected = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfileIndex() : -1;
    if (selected >= 0 && selected < count)
        grid->SetSelectedIndex(selected);
}

int TUIProfileMenu::GetHighlightedRow() const
{
    const auto* grid = Control<UX::TGridView>(kGrid);
    const int row = grid ? grid->selectedRow : -1;
    return row >= 0 && row < std::min(ProfileCount(), int(kProfileRows)) ? row : -1;
}

void TUIProfileMenu::_LimitDialogInput()
{
    if (auto* box = gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput))
        box->maxLength = kProfileNameLength;
}

int TUIProfileMenu::OnSelect(UX::TControl*, void*)
{
    const int current = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfileIndex() : -1;
    const int row = GetHighlightedRow();
    if (current < 0 || row < 0 || row == current)
        return 0;
    gPlayerProfileManager->SelectProfile(row);
    gGame.state = kGameStateNone;
    gUIMain.mainMenu.Refresh();
    return 0;
}

int TUIProfileMenu::OnCreate(UX::TControl*, void*)
{
    _LimitDialogInput();
    ShowMenuDialog(this, &TUIProfileMenu::CreateAnswer, "locCreateProfileCaption", "locCreateProfileText", kDialogText);
    return 0;
}

int TUIProfileMenu::CreateAnswer(UX::TControl*, TDialogAnswer* answer)
{
    if (!answer || answer->result != 1 || !gPlayerProfileManager)
        return 0;
    // An empty name becomes "NoName" and passes the same duplicate check, so a second profile
    // without a typed name is refused while the first exists.
    const char16_t* name = answer->text && *answer->text ? answer->text : u"NoName";
    if (gPlayerProfileManager->FindProfileByName(name) >= 0)
    {
        answer->result = 0;
        return 0;
    }
    // A name the profiles refuse (a path separator, a leading dot) makes no profile and leaves the game.
    auto* profile = new TFarmPlayerProfile(name);
    // A nonzero result means the manager did not take the profile, which is then still owned here
    // and deleted; after a 0 it must not be deleted.
    if (gPlayerProfileManager->AddProfile(profile) != 0)
    {
        delete profile;
        return 0;
    }
    gGame.state = kGameStateNone;
    Refresh();
    return 0;
}

int TUIProfileMenu::OnRename(UX::TControl*, void*)
{
    const int row = GetHighlightedRow();
    _LimitDialogInput();
    // The box is filled before the dialog opens and stays empty without a highlighted row;
    // RenameAnswer then renames nothing.
    SetTextBoxText(gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput),
                   row >= 0 ? gPlayerProfileManager->GetProfile(row)->name.GetString() : u"");
    ShowMenuDialog(this, &TUIProfileMenu::RenameAnswer, "locRenameProfileCaption", "locRenameProfileText", kDialogText);
    return 0;
}

int TUIProfileMenu::RenameAnswer(UX::TControl*, TDialogAnswer* answer)
{
    if (!answer || answer->result != 1)
        return 0;
    if (!answer->text || !*answer->text)
    {
        answer->result = 0;
        return 0;
    }
    const int row = GetHighlightedRow();
    if (row >= 0)
        gPlayerProfileManager->RenameProfile(row, answer->text);
    Refresh();
    // OnCreate opens the same box without setting its text, so the name typed here is taken out
    // again.
    SetTextBoxText(gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput), u"");
    return 0;
}

int TUIProfileMenu::OnDelete(UX::TControl*, void*)
{
    const int row = GetHighlightedRow();
    if (row < 0)
        return 0;
    // The text is composed with the profile's name and so is no key that ShowMenuDialog could be
    // given; the dialog is called directly instead.
    const std::u16string text =
        WithName(MenuText("locDeleteProfileText"), gPlayerProfileManager->GetProfile(row)->name.GetString());
    UX::TLocalization caption;
    caption.AssignId(TName("locDeleteProfileCaption"));
    gUIMain.messageDialog.Show(caption, UX::TLocalization::FromText(text.c_str()), this, &TUIProfileMenu::DeleteAnswer,
                               kDialogQuestion, kDialogScreenMenu);
    return 0;
}

int TUIProfileMenu::DeleteAnswer(UX::TControl*, TDialogAnswer* answer)
{
    if (!answer || answer->result != 1)
        return 0;
    const int row = GetHighlightedRow();
    if (row < 0)
        return 0;
    // Only the current profile's game owns the terrain's changes: its game ends first, then they go.
    if (row == gPlayerProfileManager->GetSelectedProfileIndex())
    {
        if (IsGameRunning())
            gGameLogicManager->ExitToMenu();
        if (gDynamicTerrainManager)
            gDynamicTerrainManager->DropChanges();
    }
    gPlayerProfileManager->DeleteProfile(row);
    Refresh();
    return 0;
}

int TUIProfileMenu::OnBack(UX::TControl* sender, void*)
{
    if (UX::TControl* form = Form())
        form->Hide(0);
    gUIMain.mainMenu.SetMenuDepth(1);
    if (UX::TControl* form = GetTargetForm(loadGameMenu, sender, "TUIProfileMenu::OnBack"))
        form->Show(0);
    return 0;
}

int TUIProfileMenu::OnShown(UX::TControl*, void*)
{
    Refresh();
    return 0;
}

int TUIProfileMenu::OnRowBound(UX::TControl*, UX::TGridView::TRowDataBindArgs* args)
{
    if (args)
        SetRowNumber(args->control, args->row);
    return 0;
}
