/*
 * Builds the one interface object and links its menus by raw pointer, so that a button or a menu's
 * way back leads to the right screen. The object is a function static, which keeps those pointers
 * valid until the program exits.
 */
#include "farm/gamelogic/ui/ui.h"

#include "farm/gamelogic/flowmenus/multiplayerservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/showroom/showroomrecord.h"

TUI* gUI = nullptr;

// The members are all constructed before this body runs, so links may go both ways, as between
// loadGameMenu and profileMenu, whatever their declaration order.
TUI::TUI()
{
    TUIMainMenu& mainMenu = gUIMain.mainMenu;
    mainMenu.SetTarget(TUIMainMenu::kNewGame, &selectGameMenu);
    selectGameMenu.SetTargets(&newGameMenu, &interactiveTutorials, &scenarioMenu);
    interactiveTutorials.SetSelectGameMenu(&selectGameMenu);
    mainMenu.SetTarget(TUIMainMenu::kCredits, &credits);
    // The chat overlay shows the multiplayer session.
    SetMultiplayerServices(GetMultiplayerServices());
    newGameMenu.SetSelectGameMenu(&selectGameMenu);
    mainMenu.SetTarget(TUIMainMenu::kOptions, &options.menu);
    mainMenu.SetTarget(TUIMainMenu::kAchievements, &achievements.menu);
    mainMenu.SetTarget(TUIMainMenu::kTutorials, &tutorials);
    SetStatusInfoWindow(&statusInfoWindow);
    SetMachineActionsWindow(&machineActionsWindow);
    SetChatWindow(&chatWindow);
    showRoomWindow.pMoney = &showRoomMoneyWindow;
    // The level loader knows the showroom's records (the game prepares the rooms from them).
    __ShowRoomRecordClass();
    mainMenu.SetTarget(TUIMainMenu::kSavedGames, &loadGameMenu);
    loadGameMenu.SetProfileMenu(&profileMenu);
    profileMenu.SetLoadGameMenu(&loadGameMenu);
    mainMenu.SetTarget(TUIMainMenu::kMultiplayer, &multiplayerMenu);
    multiplayerMenu.SetTargets(&multiplayerCreateMenu, &multiplayerJoinMenu);
    multiplayerCreateMenu.SetMultiplayerMenu(&multiplayerMenu);
    multiplayerJoinMenu.SetMultiplayerMenu(&multiplayerMenu);
    scenarioMenu.SetSelectGameMenu(&selectGameMenu);
}

TUI* __CreateUI()
{
    static TUI ui;
    // Set after the constructor has finished: gUI is still null while TUI::TUI runs on the first
    // call.
    gUI = &ui;
    return gUI;
}
