#pragma once
// Starting a game: the choice of game kind (a new game on a map, an interactive tutorial, a
// scenario) and the list of maps a new game starts on.
//
// The select-game menu opens from the main menu's New game button; its three buttons slide it out
// and show the menu they name (the program's interface object names them with SetTargets). The
// new-game menu shows a button for each map whose data file exists, one below the other, and starts
// the chosen map; a running game asks first, and a running or ended game fades out before the new
// one starts.

#include "core/system/name.h"
#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/menus/uimain.h"

class TUISelectGameMenu : public TUIMenu<6>
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kNewGame = 3,
        kInteractiveTutorials = 4,
        kScenarios = 5,
    };

    TUISelectGameMenu() : TUIMenu<6>("TUISelectGameMenu"), aTarget{} {}

    void OnInitialize() override;
    // The menus of New game, Interactive tutorials and Scenarios.
    void SetTargets(UX::TInstance* newGame, UX::TInstance* tutorials, UX::TInstance* scenarios);
    // Depth 1 and the form shows (the way back from the menus it opens).
    void ShowAgain();

    int OnBack(UX::TControl* sender, void* argument);
    int OnOpen(UX::TControl* sender, void* argument);

private:
    UX::TInstance* aTarget[kControls];
};

// A menu of the game choice that starts a game: a running game asks first; the start makes a
// profile when there is none and ends a multiplayer game, and where a game ran or a multiplayer game
// ended, the screen fades out before the menu's own _Start runs. Back returns to the game choice.
template <int N>
class TUIGameStartMenu : public TUIMenu<N>
{
public:
    explicit TUIGameStartMenu(const char* name) : TUIMenu<N>(name) {}

    void SetSelectGameMenu(TUISelectGameMenu* menu) { selectGameMenu = menu; }

    int OnAnswer(UX::TControl*, TDialogAnswer* answer)
    {
        if (answer && answer->result == 1)
            StartGame();
        return 0;
    }
    int OnFaded(UX::TControl*, void*)
    {
        ClearFaderHandlers();
        _Start();
        return 0;
    }

protected:
    // While a game runs, the question first (its yes starts); else the start.
    void AskThenStart()
    {
        if (IsGameRunning())
        {
            ShowMenuDialog(this, &TUIGameStartMenu::OnAnswer, "locReallyStartNewGameCaption",
                           "locReallyStartNewGameText", kDialogQuestion);
            return;
        }
        StartGame();
    }
    // Prepares the start, then starts at once or once the fade has covered the screen.
    void StartGame()
    {
        if (!PrepareGameStart())
        {
            _Start();
            return;
        }
        FadeOutThen(this, &TUIGameStartMenu::OnFaded);
    }
    // The form and the menus give the screen to the game.
    void HideMenus()
    {
        if (UX::TControl* form = this->Form())
            form->Hide(0);
        gUIMain.mainMenu.SetMenuDepth(0);
    }
    // Back to the game choice (to the main menu where there is none).
    void Leave()
    {
        if (UX::TControl* form = this->Form())
            form->Hide(0);
        if (selectGameMenu)
            selectGameMenu->ShowAgain();
        else
            gUIMain.mainMenu.SetMenuDepth(1);
    }
    // Starts the menu's game.
    virtual void _Start() = 0;

    TUISelectGameMenu* selectGameMenu = nullptr;
};

// The maps a new game starts on: the level's data file and the key of its button's text.
struct TNewGameMap
{
    const char* dataFile;
    const char* textKey;
};
enum
{
    kNewGameMapCount = 4,
    kNewGameMapButtons = 10,
};
extern const TNewGameMap kNewGameMaps[kNewGameMapCount];

class TUINewGameMenu : public TUIGameStartMenu<16>
{
public:
    enum
    {
        kForm = 0,
        kFirstMap = 2,
        kBack = 12,
    };

    TUINewGameMenu() : TUIGameStartMenu<16>("TUINewGameMenu"), chosenMap() {}

    void OnInitialize() override;

    // Sizes, places and tags the ten map buttons; a map whose data file exists shows its button,
    // each shown button 136 below the one before.
    void LayOutMaps();
    // Button i: its map is chosen and starts (a running game asks first).
    void SelectMap(int index);

    int OnMap(UX::TControl* sender, void* argument);
    int OnBack(UX::TControl* sender, void* argument);
    int OnShow(UX::TControl* sender, void* argument);

    TName chosenMap;

private:
    void _Start() override;
};
