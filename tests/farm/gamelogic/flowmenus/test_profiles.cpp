// The profile menu on its built layout with the real profile manager: rows of name, creation and
// played time; create, rename, select and delete through the message dialog.

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "flow_fixture.h"

using namespace flowtest;

namespace
{
TUIProfileMenu& ProfileMenu() { return gUI->profileMenu; }
UX::TGridView* ProfileGrid() { return ProfileMenu().Control<UX::TGridView>(TUIProfileMenu::kGrid); }
// Takes the profile manager's index and does not check it, so profile i must exist.
std::u16string ProfileName(int i) { return std::u16string(gPlayerProfileManager->GetProfile(i)->name.GetString()); }
}  // namespace

TEST_F(FlowTest, ProfileRowsShowNameCreationAndPlayedTime)
{
    auto* hanna = static_cast<TFarmPlayerProfile*>(AddProfile(u"Hanna"));
    // Played time in units of 100 ns, 10,000,000 to the second. The 11,279 seconds exceed 32 bits
    // in these units, hence the cast before the multiplication. The row shows "3 h 7 min": the 59
    // seconds are cut off, not rounded up.
    hanna->reserved = int64_t(3 * 3600 + 7 * 60 + 59) * 10000000;
    AddProfile(u"Jens");
    Reshow(ProfileMenu().Form());
    ASSERT_EQ(ProfileMenu().GetRowCount(), 2);
    // Looked up by name, so the test does not depend on the order in which the manager keeps its
    // profiles. Rows use the same index as the manager.
    const int i = gPlayerProfileManager->FindProfileByName(u"Hanna");
    EXPECT_EQ(Text(ProfileMenu().GetRow(i).name), u"Hanna");
    EXPECT_EQ(Text(ProfileMenu().GetRow(i).played), u"3 h 7 min");
    EXPECT_EQ(ProfileMenu().GetRow(i).created, hanna->created.GetFileTime().ticks);
    EXPECT_EQ(ProfileMenu().GetHighlightedRow(), gPlayerProfileManager->GetSelectedProfileIndex());

    // At most 40 rows.
    for (int n = 0; n < 40; ++n)
        AddProfile((u"P" + std::u16string(1, char16_t(u'A' + n % 26)) + std::u16string(1, char16_t(u'a' + n / 26))).c_str());
    ASSERT_EQ(gPlayerProfileManager->GetProfileCount(), 42);
    Reshow(ProfileMenu().Form());
    EXPECT_EQ(ProfileMenu().GetRowCount(), kProfileRows);
}

// A profile keeps the wall-clock time of its creation where it was made; its row shows that time,
// whatever the zone (UTC, Tokyo and New York, as POSIX rules that need no zone files).
TEST_F(FlowTest, ProfileRowsShowTheWallClockTimeOfTheirCreationInEveryZone)
{
    const char* saved = getenv("TZ");
    // A copy, because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string before = saved ? saved : "";
    // POSIX counts the offset westwards: "JST-9" is nine hours ahead of UTC and "EST5EDT" five
    // hours behind, with summer time from the second Sunday in March to the first in November.
    const char* zones[] = {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0"};
    // The local clock as the row shows it, to the minute.
    auto clock = [] {
        const time_t now = time(nullptr);
        struct tm local = {};
        localtime_r(&now, &local);
        char text[32];
        // tm_mon counts from 0 and tm_year from 1900, hence the + 1 and + 1900.
        snprintf(text, sizeof(text), "%d.%d.%d %02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                 local.tm_hour, local.tm_min);
        return std::u16string(text, text + strlen(text));
    };
    for (int z = 0; z < 3; ++z)
    {
        const char* zone = zones[z];
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        // localtime_r need not read TZ by itself, so the new zone is made known here.
        tzset();
        // Read before and after the profile is made. If the minute changes in between, the row may
        // show either time, and both are accepted.
        const std::u16string early = clock();
        const std::u16string name = u"Z" + std::u16string(1, char16_t(u'a' + z));
        AddProfile(name.c_str());
        const std::u16string late = clock();
        Reshow(ProfileMenu().Form());
        UX::TGridView* grid = ProfileGrid();
        ASSERT_NE(grid, nullptr);
        // The grid has controls just for the rows in view, so the profile's index is taken
        // relative to the first of them. The range check below also catches a profile that was not
        // found.
        const int i = gPlayerProfileManager->FindProfileByName(name.c_str()) - grid->firstRow;
        ASSERT_TRUE(i >= 0 && i < grid->rowControlCount);
        auto* cell = static_cast<UX::TLabel*>(grid->aDetail[i]->FindControl(TName("lblCreated")));
        ASSERT_NE(cell, nullptr);
        const std::u16string shown = cell->text.GetText() ? std::u16string(cell->text.GetText()) : u"";
        // Compares the start of the cell's text, so anything after the minutes does not matter.
        EXPECT_TRUE(shown.rfind(early, 0) == 0 || shown.rfind(late, 0) == 0)
            << std::string(shown.begin(), shown.end()) << " made at " << std::string(early.begin(), early.end());
    }
    // A variable that was not set is removed again instead of being set to an empty text, which
    // would be a different setting.
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(FlowTest, CreatingAProfileNeedsANewName)
{
    AddProfile(u"Hanna");
    struct TCase
    {
        const char* what;
        bool ok;
        const char16_t* typed;
        int profiles;
        const char16_t* selected;
    };
    // The order matters: the first three cases leave "Hanna" as the one profile, and the last adds
    // the second. The check of the game state below tells success by that count of 2.
    const TCase cases[] = {
        {"Cancel", false, u"Jens", 1, u"Hanna"},
        {"an existing name", true, u"Hanna", 1, u"Hanna"},
        {"a name the profiles refuse", true, u"../Jens", 1, u"Hanna"},
        {"a new name", true, u"Jens", 2, u"Jens"},
    };
    Reshow(ProfileMenu().Form());
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts with a running game, so that a refused or cancelled name can be seen to
        // leave it running.
        RunGame();
        Click(ProfileMenu().Control(TUIProfileMenu::kCreate));
        ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
        EXPECT_EQ(gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput)->maxLength, 16);
        Type(c.typed);
        Answer(c.ok);
        EXPECT_FALSE(gUIMain.messageDialog.IsOpen());
        EXPECT_EQ(gPlayerProfileManager->GetProfileCount(), c.profiles);
        EXPECT_EQ(std::u16string(gPlayerProfileManager->GetSelectedProfile()->name.GetString()), c.selected);
        EXPECT_EQ(ProfileMenu().GetRowCount(), c.profiles);
        EXPECT_EQ(gGame.state, c.profiles == 2 ? kGameStateNone : kGameStateRunning)
            << "a new profile unloads the game";
    }

    // An answer without a text (the prompt itself refuses an empty box) names the profile "NoName".
    TDialogAnswer empty{1, u""};
    // Calls the handler directly, past the dialog. The menu is not shown again afterwards, so the
    // third row proves that the handler itself rebuilds the list.
    ProfileMenu().CreateAnswer(nullptr, &empty);
    EXPECT_EQ(std::u16string(gPlayerProfileManager->GetSelectedProfile()->name.GetString()), u"NoName");
    EXPECT_EQ(ProfileMenu().GetRowCount(), 3);
}

TEST_F(FlowTest, RenamingTakesTheTypedNameAndNothingWithoutOne)
{
    AddProfile(u"Hanna");
    Reshow(ProfileMenu().Form());
    Click(ProfileMenu().Control(TUIProfileMenu::kRename));
    EXPECT_EQ(DialogInput(), u"Hanna") << "the dialog starts with the name";
    // An answer without a text renames nothing (the prompt itself refuses an empty box).
    TDialogAnswer empty{1, u""};
    ProfileMenu().RenameAnswer(nullptr, &empty);
    // The handler sets the result to 0 to turn the answer down. The dialog opened by the click is
    // still there, and the typing below goes into it.
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(ProfileName(0), u"Hanna");

    Type(u"Johanna");
    Answer(true);
    EXPECT_EQ(ProfileName(0), u"Johanna");
    EXPECT_EQ(Text(ProfileMenu().GetRow(0).name), u"Johanna");
    EXPECT_EQ(DialogInput(), u"");
}

TEST_F(FlowTest, SelectingAnotherProfileUnloadsTheGameAndTheCurrentOneChangesNothing)
{
    AddProfile(u"Hanna");
    AddProfile(u"Jens");
    Reshow(ProfileMenu().Form());
    // The profile added last is the selected one. With two profiles the indices are 0 and 1, so 1
    // - jens is the other one.
    const int jens = gPlayerProfileManager->GetSelectedProfileIndex();
    RunGame();
    // The highlighted row is the current profile, so this selects what is already selected and
    // must not unload the game.
    Click(ProfileMenu().Control(TUIProfileMenu::kSelect));
    EXPECT_EQ(gGame.state, kGameStateRunning) << "the current profile again";

    ProfileGrid()->SetSelectedIndex(1 - jens);
    Click(ProfileMenu().Control(TUIProfileMenu::kSelect));
    EXPECT_EQ(gPlayerProfileManager->GetSelectedProfileIndex(), 1 - jens);
    EXPECT_EQ(gGame.state, kGameStateNone) << "no game loaded";
    auto* label = gUIMain.mainMenu.Control<UX::TLabel>(TUIMainMenu::kProfileName);
    // The main menu's label has to follow the selection as well.
    EXPECT_EQ(std::u16string(label->text.GetText()), u"Hanna");
}

TEST_F(FlowTest, DeletingTheCurrentProfileEndsItsGame)
{
    AddProfile(u"Hanna");
    AddProfile(u"Jens");
    RunGame();
    Reshow(ProfileMenu().Form());
    const int jens = gPlayerProfileManager->GetSelectedProfileIndex();

    // Another profile: only it goes.
    ProfileGrid()->SetSelectedIndex(1 - jens);
    Click(ProfileMenu().Control(TUIProfileMenu::kDelete));
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogQuestion);
    Answer(false);
    EXPECT_EQ(gPlayerProfileManager->GetProfileCount(), 2) << "Cancel keeps it";
    // The highlight survives Cancel, so the same profile is asked about again without selecting it
    // anew.
    Click(ProfileMenu().Control(TUIProfileMenu::kDelete));
    Answer(true);
    ASSERT_EQ(gPlayerProfileManager->GetProfileCount(), 1);
    EXPECT_EQ(ProfileName(0), u"Jens");
    EXPECT_EQ(gGame.state, kGameStateRunning) << "the current profile's game goes on";

    // The current one: its game ends.
    ProfileGrid()->SetSelectedIndex(0);
    Click(ProfileMenu().Control(TUIProfileMenu::kDelete));
    Answer(true);
    EXPECT_EQ(gPlayerProfileManager->GetProfileCount(), 0);
    EXPECT_EQ(gGame.state, kGameStateMenu);
}
