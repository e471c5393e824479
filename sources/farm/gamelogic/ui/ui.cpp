#include "farm/gamelogic/ui/ui.h"

#include "farm/gamelogic/menus/uimain.h"

TUI* gUI = nullptr;

TUI::TUI()
{
    TUIMainMenu& mainMenu = gUIMain.mainMenu;
    mainMenu.SetTarget(TUIMainMenu::kNewGame, &selectGameMenu);
    selectGameMenu.SetTargets(&newGameMenu, nullptr, nullptr);
    newGameMenu.SetSelectGameMenu(&selectGameMenu);
    mainMenu.SetTarget(TUIMainMenu::kOptions, &options.menu);
    mainMenu.SetTarget(TUIMainMenu::kAchievements, &achievements.menu);
    mainMenu.SetTarget(TUIMainMenu::kTutorials, &tutorials);
}

TUI* __CreateUI()
{
    static TUI ui;
    gUI = &ui;
    return gUI;
}
