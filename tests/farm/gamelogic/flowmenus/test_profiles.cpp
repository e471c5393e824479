// The profile menu on its built layout with the real profile manager: rows of name, creation and
// played time; create, rename, select and delete through the message dialog.

#include "flow_fixture.h"

using namespace flowtest;

namespace
{
TUIProfileMenu& ProfileMenu() { return gUI->profileMenu; }
UX::TGridView* ProfileGrid() { return ProfileMenu().Control<UX::TGridView>(TUIProfileMenu::kGrid); }
std::u16string ProfileName(int i) { return std::u16string(gPlayerProfileManager->GetProfile(i)->name.GetString()); }
}  // namespace

TEST_F(FlowTest, ProfileRowsShowNameCreationAndPlayedTime)
{
    auto* hanna = static_cast<TFarmPlayerProfile*>(AddProfile(u"Hanna"));
    hanna->reserved = int64_t(3 * 3600 + 7 * 60 + 59) * 10000000;
    AddProfile(u"Jens");
    Reshow(ProfileMenu().Form());
    ASSERT_EQ(ProfileMenu().GetRowCount(), 2);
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
    const int jens = gPlayerProfileManager->GetSelectedProfileIndex();
    RunGame();
    Click(ProfileMenu().Control(TUIProfileMenu::kSelect));
    EXPECT_EQ(gGame.state, kGameStateRunning) << "the current profile again";

    ProfileGrid()->SetSelectedIndex(1 - jens);
    Click(ProfileMenu().Control(TUIProfileMenu::kSelect));
    EXPECT_EQ(gPlayerProfileManager->GetSelectedProfileIndex(), 1 - jens);
    EXPECT_EQ(gGame.state, kGameStateNone) << "no game loaded";
    auto* label = gUIMain.mainMenu.Control<UX::TLabel>(TUIMainMenu::kProfileName);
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
