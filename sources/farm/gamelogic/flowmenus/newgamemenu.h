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
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/messagedialog.h"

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

class TUINewGameMenu : public TUIMenu<16>
{
public:
    enum
    {
        kForm = 0,
        kFirstMap = 2,
        kBack = 12,
    };

    TUINewGameMenu() : TUIMenu<16>("TUINewGameMenu"), chosenMap(), selectGameMenu(nullptr) {}

    void OnInitialize() override;
    void SetSelectGameMenu(TUISelectGameMenu* menu) { selectGameMenu = menu; }

    // Sizes, places and tags the ten map buttons; a map whose data file exists shows its button,
    // each shown button 136 below the one before.
    void LayOutMaps();
    // Button i: its map is chosen; a running game asks before it starts.
    void SelectMap(int index);
    // Makes a profile when there is none, ends a multiplayer game, then (after a fade when a game ran)
    // starts the chosen map.
    void StartNewGame();

    int OnMap(UX::TControl* sender, void* argument);
    int OnBack(UX::TControl* sender, void* argument);
    int OnShow(UX::TControl* sender, void* argument);
    int OnAnswer(UX::TControl* sender, TDialogAnswer* answer);
    int OnFaded(UX::TControl* sender, void* argument);

    TName chosenMap;

private:
    void _Start();

    TUISelectGameMenu* selectGameMenu;
};
