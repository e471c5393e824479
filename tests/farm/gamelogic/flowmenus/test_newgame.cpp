// The choice of game kind and the new-game menu on their built layouts: the map buttons of the maps
// whose files exist, one below the other; starting a map at once, after asking while a game runs
// (Cancel keeps it, OK fades out first), and after ending a multiplayer game.

#include "flow_fixture.h"

using namespace flowtest;

namespace
{
TUINewGameMenu& NewGame() { return gUI->newGameMenu; }
// The map buttons have consecutive control numbers from kFirstMap on, so i is also the index into
// kNewGameMaps. It must stay below kNewGameMapButtons.
UX::TControl* MapButton(int i) { return NewGame().Control(TUINewGameMenu::kFirstMap + i); }

// The level files of the maps.
void TouchMaps()
{
    for (int i = 0; i < kNewGameMapCount; ++i)
        Touch(kNewGameMaps[i].dataFile);
}
}  // namespace

TEST_F(FlowTest, SelectGameOpensTheNewGameMenuAndBothLeadBack)
{
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame));
    Click(gUI->selectGameMenu.Control(TUISelectGameMenu::kNewGame));
    EXPECT_TRUE(Shown(NewGame().Form()));
    EXPECT_FALSE(Shown(gUI->selectGameMenu.Form()));
    // The same indicator tells both depths: it is pressed while the new-game menu shows and merely
    // focused after Back.
    EXPECT_TRUE(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & UX::kPressed) << "depth 2";

    Click(NewGame().Control(TUINewGameMenu::kBack));
    EXPECT_FALSE(Shown(NewGame().Form()));
    EXPECT_TRUE(Shown(gUI->selectGameMenu.Form()));
    EXPECT_TRUE(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & UX::kFocused) << "depth 1";

    Click(gUI->selectGameMenu.Control(TUISelectGameMenu::kBack));
    EXPECT_FALSE(Shown(gUI->selectGameMenu.Form()));
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
}

TEST_F(FlowTest, MapButtonsShowTheMapsWhoseFilesExistOneBelowTheOther)
{
    struct TCase
    {
        const char* missing;
        std::vector<int> shown;
    };
    // A button belongs to its map whether or not the others show. Without the Alpine map, index 1,
    // the buttons 0, 2 and 3 remain and close the gap: button 2 moves up to 6 + 136 = 142 and
    // button 3 to 278.
    const TCase cases[] = {
        {"", {0, 1, 2, 3}},
        {"data/us2013_2.data", {0, 1, 2}},
        {"data/alpine2013.data", {0, 2, 3}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.missing);
        // Brings back the file the former case removed before this case removes its own.
        TouchMaps();
        std::filesystem::remove(c.missing);
        // The buttons are arranged when the form is shown, so it must be hidden and shown again
        // after the files change.
        NewGame().Form()->Hide(1);
        NewGame().Form()->Show(0);
        float top = 6.0f;
        // Position in c.shown, moved on together with i; the indices listed there must therefore
        // ascend.
        size_t next = 0;
        for (int i = 0; i < kNewGameMapButtons; ++i)
        {
            UX::TControl* button = MapButton(i);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->UserData, i);
            EXPECT_FLOAT_EQ(button->Layout.Offset.x, 10.0f);
            const bool shown = next < c.shown.size() && c.shown[next] == i;
            EXPECT_EQ(Shown(button), shown) << "button " << i;
            // A hidden button takes no space, so neither `top` nor `next` moves on, and its
            // position and text are not checked.
            if (!shown)
                continue;
            EXPECT_FLOAT_EQ(button->Layout.Offset.y, top) << "button " << i;
            EXPECT_EQ(static_cast<UX::TButton*>(button)->text.key, TName(kNewGameMaps[i].textKey));
            top += 136.0f;
            ++next;
        }
    }
}

TEST_F(FlowTest, AMapStartsAtOnceWithoutARunningGame)
{
    ResetProfiles();
    TouchMaps();
    NewGame().Form()->Show(0);
    Click(MapButton(0));
    EXPECT_EQ(gPlayerProfileManager->GetProfileCount(), 1) << "a profile is made when there is none";
    EXPECT_EQ(RequestedLevel(), "data/tuscany2013.data");
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    EXPECT_EQ(gGame.state, kGameStateRunning);
    EXPECT_FALSE(Shown(NewGame().Form()));
    // With no game running there is nothing to fade out, and the level is requested within the
    // click.
    EXPECT_EQ(gUXManager->GetFader()->mode, UX::kFaderOff);
}

TEST_F(FlowTest, ARunningGameAsksFirstAndFadesOutBeforeTheNewGame)
{
    AddProfile(u"Hanna");
    TouchMaps();
    RunGame();
    NewGame().Form()->Show(0);
    Click(MapButton(2));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogQuestion);
    Answer(false);
    EXPECT_EQ(RequestedLevel(), "") << "Cancel keeps the running game";

    // The same button works again after Cancel. OK starts the fade, but the level must not be
    // requested before the screen is covered.
    Click(MapButton(2));
    Answer(true);
    EXPECT_EQ(gUXManager->GetFader()->mode, UX::kFaderCovering);
    EXPECT_EQ(RequestedLevel(), "");
    FinishFade();
    EXPECT_EQ(RequestedLevel(), "data/us2013.data");
    EXPECT_EQ(gPlayerProfileManager->GetProfileCount(), 1) << "the profile there is stays the only one";
    // The handler that starts the map must be gone after the fade; one left behind would run again
    // at the end of the next.
    EXPECT_FALSE(gUXManager->GetFader()->completionEvent.HasHandlers());
}

TEST_F(FlowTest, AMultiplayerGameEndsBeforeTheNewGame)
{
    multiplayer.active = 1;
    TouchMaps();
    NewGame().Form()->Show(0);
    // No game is running here, just an active session. The click disconnects without a question to
    // answer, and the map still waits for the end of the fade.
    Click(MapButton(0));
    EXPECT_EQ(calls, (std::vector<std::string>{"disconnect"}));
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_EQ(RequestedLevel(), "");
    FinishFade();
    EXPECT_EQ(RequestedLevel(), "data/tuscany2013.data");
}
