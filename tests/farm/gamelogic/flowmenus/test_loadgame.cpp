// The saved-games menu on its built layout with the real profile manager: the buttons follow the
// running game and the selected row, the rows show the first 40 saved games, saving makes a new saved
// game or replaces the one of the row, and Load and Delete act only on rows that show a saved game.

#include <climits>

#include "farm/gamelogic/flowmenus/menutexts.h"
#include "flow_fixture.h"

using namespace flowtest;

namespace
{
TUILoadGameMenu& LoadMenu() { return gUI->loadGameMenu; }
UX::TGridView* LoadGrid() { return LoadMenu().Control<UX::TGridView>(TUILoadGameMenu::kGrid); }
bool On(int button) { return (LoadMenu().Control(button)->Flags & UX::kEnabled) != 0; }
}  // namespace

TEST_F(FlowTest, SavedGamesButtonsFollowTheGameAndTheSelectedRow)
{
    TPlayerProfile* profile = AddProfile(u"Hanna");
    Reshow(LoadMenu().Form());
    EXPECT_FALSE(On(TUILoadGameMenu::kSave));
    EXPECT_FALSE(On(TUILoadGameMenu::kLoad));
    EXPECT_FALSE(On(TUILoadGameMenu::kDelete)) << "outside a game without saved games all three are off";
    EXPECT_EQ(LoadMenu().GetRowCount(), 0);

    AddSavedGame(profile, u"Spring");
    AddSavedGame(profile, u"Autumn");
    RunGame();
    Reshow(LoadMenu().Form());
    ASSERT_EQ(LoadMenu().GetRowCount(), 3);
    EXPECT_EQ(Text(LoadMenu().GetRow(0).cell[0]), u"<" + std::u16string(MenuText("locNameSavedGameCaption")) + u">");
    EXPECT_EQ(Text(LoadMenu().GetRow(1).cell[0]), u"Spring");
    EXPECT_EQ(LoadMenu().GetSelectedRow(), 0);
    EXPECT_TRUE(On(TUILoadGameMenu::kSave));
    EXPECT_FALSE(On(TUILoadGameMenu::kLoad));
    EXPECT_FALSE(On(TUILoadGameMenu::kDelete)) << "the new-saved-game row";

    LoadGrid()->SetSelectedIndex(2);
    EXPECT_TRUE(On(TUILoadGameMenu::kLoad));
    EXPECT_TRUE(On(TUILoadGameMenu::kDelete));

    // Back slides out to the main panel.
    Click(LoadMenu().Control(TUILoadGameMenu::kBack));
    EXPECT_FALSE(Shown(LoadMenu().Form()));
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
}

TEST_F(FlowTest, SavedGameRowsShowTheFirstFortyOfTheirHeaders)
{
    TPlayerProfile* profile = AddProfile(u"Hanna");
    TFarmPlayerSavedGame* first = AddSavedGame(profile, u"Spring");
    first->level.Set("locaGroupAlpine");
    first->savedAt = TDateTime{2013, 7, 0, 4, 9, 5, 0, 0};
    first->gameDate = TDateTime{2012, 11, 0, 23, 18, 30, 0, 0};
    first->money = -1234567;
    for (int i = 1; i < 45; ++i)
        AddSavedGame(profile, u"More");
    Reshow(LoadMenu().Form());
    ASSERT_EQ(LoadMenu().GetRowCount(), 45);
    const TSavedGameRow& row = LoadMenu().GetRow(0);
    EXPECT_EQ(Text(row.cell[1]), std::u16string(MenuText("locaGroupAlpine")));
    EXPECT_EQ(Text(row.cell[2]), u"04.07.2013 09:05");
    EXPECT_EQ(Text(row.cell[3]), u"23.11.2012 18:30");
    EXPECT_EQ(Text(row.cell[4]), u"-1.234.567");
    EXPECT_EQ(Text(LoadMenu().GetRow(39).cell[0]), u"More");
    EXPECT_EQ(LoadMenu().GetRow(40).cell[0].count, 0) << "rows from 40 on stay empty";

    // The grid never counts more rows than the menu holds.
    for (int i = 45; i < 300; ++i)
        AddSavedGame(profile, u"More");
    Reshow(LoadMenu().Form());
    EXPECT_EQ(LoadMenu().GetRowCount(), kSavedGameRows);
}

TEST_F(FlowTest, SavedGameMoneyIsGroupedByThousands)
{
    const struct
    {
        int32_t amount;
        const char16_t* text;
    } cases[] = {
        {0, u"0"},          {999, u"999"},           {1000, u"1.000"},
        {-5, u"-5"},        {1234567, u"1.234.567"}, {-1234567, u"-1.234.567"},
        {INT_MIN, u"-2.147.483.648"},
    };
    for (const auto& c : cases)
    {
        char16_t text[32];
        FormatSavedGameMoney(text, c.amount);
        EXPECT_EQ(std::u16string(text), c.text) << c.amount;
    }
}

TEST_F(FlowTest, SavingMakesANewSavedGameOrReplacesTheRowsKeepingItsName)
{
    TPlayerProfile* profile = AddProfile(u"Hanna");
    for (const char16_t* name : {u"One", u"Two", u"Three"})
        AddSavedGame(profile, name);
    RunGame();
    Reshow(LoadMenu().Form());

    // Row 0: a name prompt, preset with the new saved game's name.
    Click(LoadMenu().Control(TUILoadGameMenu::kSave));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogText);
    EXPECT_EQ(DialogInput(), std::u16string(MenuText("locNewSavedGame")));
    Type(u"Harvest");
    Answer(true);
    ASSERT_EQ(profile->GetSavedGameCount(), 4) << "a new saved game, first in the list";
    EXPECT_EQ(std::u16string(static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(0))->name.GetString()), u"Harvest");
    EXPECT_EQ(std::u16string(gPlayerProfileManager->GetSettings()->savedGameName.GetString()), u"Harvest");
    EXPECT_EQ(Text(LoadMenu().GetRow(1).cell[0]), u"Harvest") << "the rows show it";

    // Row 3 shows saved game 2: asked first, then replaced under its own name.
    TPlayerSavedGame* two = profile->GetSavedGame(2);
    LoadGrid()->SetSelectedIndex(3);
    Click(LoadMenu().Control(TUILoadGameMenu::kSave));
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogQuestion);
    Answer(false);
    EXPECT_EQ(profile->GetSavedGame(2), two) << "Cancel saves nothing";
    Click(LoadMenu().Control(TUILoadGameMenu::kSave));
    Answer(true);
    ASSERT_EQ(profile->GetSavedGameCount(), 4);
    EXPECT_NE(profile->GetSavedGame(2), two) << "replaced in its place";
    EXPECT_EQ(std::u16string(static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(2))->name.GetString()), u"Two");
    EXPECT_EQ(std::u16string(gPlayerProfileManager->GetSettings()->savedGameName.GetString()), u"Two");

    // Nothing while a tutorial runs.
    SetTutorials({"locaTutorialPlough"}, 0);
    gTutorialManager->current = gTutorialManager->aTutorial[0];
    Click(LoadMenu().Control(TUILoadGameMenu::kSave));
    EXPECT_FALSE(gUIMain.messageDialog.IsOpen());
}

TEST_F(FlowTest, LoadAndDeleteActOnlyOnRowsThatShowASavedGame)
{
    UX::TMouse mouse{};
    TPlayerProfile* profile = AddProfile(u"Hanna");
    TFarmPlayerSavedGame* spring = AddSavedGameFile(profile, u"Spring", 130000000000000000);
    TFarmPlayerSavedGame* autumn = AddSavedGameFile(profile, u"Autumn", 130000000010000000);
    for (TFarmPlayerSavedGame* saved : {spring, autumn})
        saved->level.Set("data/us2013.data");
    Touch("data/us2013.data");
    Reshow(LoadMenu().Form());

    // Outside a game the load follows at once: the game flow asks for the saved game's level.
    LoadGrid()->SetSelectedIndex(0);
    Click(LoadMenu().Control(TUILoadGameMenu::kLoad));
    EXPECT_EQ(gGame.savedGame, spring);
    EXPECT_EQ(gGame.request, kGameRequestLoadSaved);
    EXPECT_EQ(RequestedLevel(), "data/us2013.data");
    EXPECT_FALSE(Shown(LoadMenu().Form()));

    // In a game row 0 loads nothing; row 1 loads after the fade.
    gGame.savedGame = nullptr;
    RunGame();
    Reshow(LoadMenu().Form());
    Click(LoadMenu().Control(TUILoadGameMenu::kLoad));
    LoadMenu().LoadClicked();
    EXPECT_EQ(gGame.savedGame, nullptr);
    LoadGrid()->SetSelectedIndex(1);
    Click(LoadMenu().Control(TUILoadGameMenu::kLoad));
    EXPECT_EQ(gGame.savedGame, nullptr) << "waits for the fade";
    // The fade ends while the frame is drawn; the load follows in the form's next update.
    FinishFade();
    EXPECT_EQ(gGame.savedGame, nullptr);
    LoadMenu().Form()->UpdateTree(&mouse, 0.0f);
    EXPECT_EQ(gGame.savedGame, spring);
    EXPECT_FALSE(gUXManager->GetFader()->completionEvent.HasHandlers());
    gGame.savedGame = nullptr;
    LoadMenu().Form()->UpdateTree(&mouse, 0.0f);
    EXPECT_EQ(gGame.savedGame, nullptr) << "once";

    // Delete on row 0 (the new-saved-game row) deletes nothing, on row 2 the second saved game.
    Reshow(LoadMenu().Form());
    LoadMenu().DeleteClicked();
    Answer(true);
    EXPECT_EQ(profile->GetSavedGameCount(), 2);
    LoadGrid()->SetSelectedIndex(2);
    Click(LoadMenu().Control(TUILoadGameMenu::kDelete));
    Answer(true);
    ASSERT_EQ(profile->GetSavedGameCount(), 1);
    EXPECT_EQ(profile->GetSavedGame(0), spring);
    EXPECT_EQ(LoadMenu().GetRowCount(), 2);
}

TEST_F(FlowTest, ProfilesOpenFromTheSavedGamesAndLeadBack)
{
    AddProfile(u"Hanna");
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kSavedGames));
    EXPECT_TRUE(Shown(LoadMenu().Form()));
    Click(LoadMenu().Control(TUILoadGameMenu::kProfiles));
    EXPECT_FALSE(Shown(LoadMenu().Form()));
    EXPECT_TRUE(Shown(gUI->profileMenu.Form()));
    EXPECT_TRUE(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & UX::kPressed) << "depth 2";

    Click(gUI->profileMenu.Control(TUIProfileMenu::kBack));
    EXPECT_FALSE(Shown(gUI->profileMenu.Form()));
    EXPECT_TRUE(Shown(LoadMenu().Form()));
    EXPECT_TRUE(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & UX::kFocused) << "depth 1";
}
