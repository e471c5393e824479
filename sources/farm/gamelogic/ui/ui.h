#pragma once
// The game's interface: every menu and window that binds to a layout of the UI repository
// ("ui.data", made from content/ui.toml), held by value in one object.
//
// The UX manager numbers its instances in construction order and binds the n-th `[[ux_instance]]`
// of the repository to instance n; a repository whose count of instances differs from the count
// constructed is a fatal error. So the order is fixed: gUIMain's members (the message dialog, the
// chat dialog, the main menu, the circular world menu) are constructed at static start, then __CreateUI constructs this
// object's members in declaration order, before the UI repository loads (the program calls it
// first thing in main; a test calls it before it loads the repository).
//
// Adding a window of another subsystem (its class in that subsystem's library, here farm_hud):
//   1. a member at the end of TUI below (and its library in this folder's CMakeLists DEPS):
//          TUIStatusWindow statusWindow;
//   2. its `[[ux_instance]]` at the end of content/ui.toml, named as its layout and listing its
//      controls in the order of its control references:
//          [[ux_instance]]
//          name = "TUIStatusWindow"
//          controls = ["frmStatus", "lblMoney"]
//   3. its layout (forms, controls, styles) in a file of its own under content/ui/, added at the
//      end of the `include` list in content/ui.toml's [repository] table:
//          include = ["ui/mainmenu.toml", ..., "ui/statuswindow.toml"]
// The test TUIRepository.InstancesMatchTheLayouts compares the two orders.

#include "farm/gamelogic/achievementsmenu/achievementsmenu.h"
#include "farm/gamelogic/administration/adminui.h"
#include "farm/gamelogic/economy/tradeinfowindow.h"
#include "farm/gamelogic/farmrules/infowindows.h"
#include "farm/gamelogic/flowmenus/creditsmenu.h"
#include "farm/gamelogic/flowmenus/interactivetutorialsmenu.h"
#include "farm/gamelogic/flowmenus/loadgamemenu.h"
#include "farm/gamelogic/flowmenus/multiplayermenus.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/flowmenus/profilemenu.h"
#include "farm/gamelogic/flowmenus/scenariomenu.h"
#include "farm/gamelogic/help/helpwindow.h"
#include "farm/gamelogic/hud/chat.ux.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/movies/tutorialsmenu.h"
#include "farm/gamelogic/options/optionsmenu.h"
#include "farm/gamelogic/placeables/buildingswindow.h"
#include "farm/gamelogic/showroom/showroomwindow.h"
#include "farm/gamelogic/showroom/upgraderoomwindow.h"
#include "farm/gamelogic/status/status.ux.h"
#include "farm/gamelogic/tutorial/tutorialwindow.h"

class TUI
{
public:
    TUI();

    // The flow menus.
    TUISelectGameMenu selectGameMenu;
    TUINewGameMenu newGameMenu;

    // The options menu and its pages, the achievements menu with its details pop-up and award
    // display, and the tutorial movies menu.
    TUIOptions options;
    TUIAchievements achievements;
    TUITutorialsMenu tutorials;
    // The HUD windows: the game's calls (ShowStatusInfoWindow, ShowMachineActionsWindow,
    // AddChatMessage, "log.add", ...) act on these.
    TStatusInfoWindow statusInfoWindow;
    TMachineActionsWindow machineActionsWindow;
    TChatWindow chatWindow;
    // The showroom's windows and the upgrade room's window.
    TShowRoomWindow showRoomWindow;
    TShowRoomMoneyWindow showRoomMoneyWindow;
    TUpgradeRoomWindow upgradeRoomWindow;
    // The buildings window (farm_placeables).
    TBuildingsWindow buildingsWindow;
    // Saved games and profiles.
    TUILoadGameMenu loadGameMenu;
    TUIProfileMenu profileMenu;
    // The multiplayer menus.
    TUIMultiplayerMenu multiplayerMenu;
    TUIMultiplayerCreateMenu multiplayerCreateMenu;
    TUIMultiplayerJoinMenu multiplayerJoinMenu;
    // The scenarios.
    TUIScenarioMenu scenarioMenu;

    // The administration view's panel, location bar and tab window, and the HUD log window.
    TAdministrationLayouts administration;
    // The help points' window and the tutorial window.
    TUIHelpMessage helpWindow;
    TUITutorialWindow tutorialWindow;
    // The credits and the interactive tutorials list.
    TUICreditsMenu credits;
    TUIInteractiveTutorialsMenu interactiveTutorials;
    // The garden and maintenance info windows (farm_farmrules).
    TGardenInfoWindow gardenInfoWindow;
    TMaintenanceInfoWindow maintenanceInfoWindow;
    // The item info window of what the player looks at (farm_economy); the carry services show it.
    TItemInfoWindow itemInfoWindow;
};

// The interface object (null until __CreateUI).
extern TUI* gUI;

// Constructs the interface object once (after gUIMain, which static start has made) and names the
// menus the main menu's buttons open; later calls return the same object.
TUI* __CreateUI();
