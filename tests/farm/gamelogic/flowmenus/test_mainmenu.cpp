// The main menu on its built layout: the button states follow the profile, its saved games and the
// running game; Continue loads the first saved game and closes the menu screen; the buttons open their
// menus, Quit ends the main loop; the profile and version labels sit at their places.

#include "flow_fixture.h"

using namespace flowtest;

namespace
{
TUIMainMenu& Main() { return gUIMain.mainMenu; }
UX::TControl* MainControl(int i) { return Main().Control(i); }

// The main panel is shown again (as the menu screen and the back buttons do).
void ShowPanel()
{
    Main().Panel()->Hide(1);
    Main().Panel()->Show(0);
}
}  // namespace

TEST_F(FlowTest, ContinueAndOptionsFollowTheProfileItsSavesAndTheRunningGame)
{
    struct TCase
    {
        const char* what;
        bool profile;
        int saves;
        int running;
        bool continueOn;
        bool optionsOn;
    };
    const TCase cases[] = {
        {"no profile", false, 0, 0, false, false},
        {"a fresh profile", true, 0, 0, false, true},
        {"after one save", true, 1, 0, true, true},
        {"a running game", true, 0, 1, true, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetProfiles();
        if (c.profile)
        {
            TPlayerProfile* profile = AddProfile(u"Hanna");
            for (int i = 0; i < c.saves; ++i)
                AddSavedGame(profile, u"Spring");
        }
        gGame.state = c.running ? kGameStateRunning : kGameStateNone;
        ShowPanel();
        EXPECT_EQ(Enabled(MainControl(TUIMainMenu::kContinue)), c.continueOn);
        EXPECT_EQ(Enabled(MainControl(TUIMainMenu::kOptions)), c.optionsOn);
        for (int button : {TUIMainMenu::kNewGame, TUIMainMenu::kSavedGames, TUIMainMenu::kMultiplayer,
                           TUIMainMenu::kTutorials})
            EXPECT_TRUE(Enabled(MainControl(button)));
    }
}

TEST_F(FlowTest, ContinueLoadsTheFirstSavedGameThenClosesTheMenuScreen)
{
    TPlayerProfile* profile = AddProfile(u"Hanna");
    TFarmPlayerSavedGame* first = AddSavedGame(profile, u"Spring");
    first->level.Set("data/us2013.data");
    Touch("data/us2013.data");
    AddSavedGame(profile, u"Autumn");
    // The menu screen is up: the pointer shows and the game is paused.
    gUIMain.menuScreen = 1;
    cursor.activation = 1;
    gGame.paused = 1;
    Click(MainControl(TUIMainMenu::kContinue));
    EXPECT_EQ(gGame.savedGame, first) << "the first saved game loads";
    EXPECT_EQ(gGame.request, kGameRequestLoadSaved);
    EXPECT_EQ(RequestedLevel(), "data/us2013.data");
    EXPECT_FALSE(IsMenuScreenShown());
    EXPECT_EQ(cursor.activation, 0);
    EXPECT_EQ(gGame.paused, 0);

    // With a game running Continue only goes back to it.
    gGame.savedGame = nullptr;
    gGame.request = kGameRequestNone;
    RunGame();
    gUIMain.menuScreen = 1;
    cursor.activation = 1;
    gGame.paused = 1;
    Click(MainControl(TUIMainMenu::kContinue));
    EXPECT_EQ(gGame.savedGame, nullptr);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(cursor.activation, 0);
    EXPECT_EQ(gGame.paused, 0);
}

TEST_F(FlowTest, MainMenuButtonsOpenTheirMenusAndQuitEndsTheLoop)
{
    UX::TControl* selectGame = gUI->selectGameMenu.Form();
    ASSERT_NE(selectGame, nullptr);
    ASSERT_FALSE(Shown(selectGame));
    Click(MainControl(TUIMainMenu::kNewGame));
    EXPECT_TRUE(Shown(selectGame));
    EXPECT_FALSE(Shown(Main().Panel()));
    EXPECT_TRUE(MainControl(TUIMainMenu::kDepthIndicator1)->Flags & UX::kFocused) << "depth 1";

    // A button whose menu the program does not hold says so and leaves the panel.
    Main().SetTarget(TUIMainMenu::kCredits, nullptr);
    ShowPanel();
    TLogCapture log;
    Click(MainControl(TUIMainMenu::kCredits));
    EXPECT_TRUE(log.Contains("'btnCredits': the menu of this button is not built in"));
    EXPECT_TRUE(Shown(Main().Panel()));

    Click(MainControl(TUIMainMenu::kQuit));
    EXPECT_EQ(gDxDeviceManager->quit, 1);
}

TEST_F(FlowTest, ProfileAndVersionLabelsSitFromTheRightScreenEdge)
{
    AddProfile(u"Hanna");
    SetScreenSize(2560, 1200);  // 2560 reference units wide
    ShowPanel();
    auto* name = static_cast<UX::TLabel*>(MainControl(TUIMainMenu::kProfileName));
    auto* version = static_cast<UX::TLabel*>(MainControl(TUIMainMenu::kVersion));
    EXPECT_EQ(std::u16string(name->text.GetText()), u"Hanna");
    EXPECT_FLOAT_EQ(name->Layout.Offset.x, 2560.0f - 570.0f);
    EXPECT_FLOAT_EQ(name->Layout.Offset.y, 70.0f);
    EXPECT_FLOAT_EQ(version->Layout.Offset.x, 2560.0f - 570.0f);
    EXPECT_FLOAT_EQ(version->Layout.Offset.y, 1200.0f - 70.0f);
    EXPECT_TRUE(version->text.HasText());

    // Without a profile the name label holds nothing.
    ResetProfiles();
    ShowPanel();
    EXPECT_FALSE(name->text.HasText());
}
