#pragma once
// The menu object and the menu screen.
//
// gUIMain holds the menus of this library by value (the message dialog first, the circular world
// menu last; the other subsystems' menus are the interface object's, farm_ui), then the image-name
// map and the menu-screen flag (1 at start: the game begins on the menu screen).
// ShowMenuScreen opens the menu screen over the running game and pauses it; HideMenuScreen closes
// it and resumes the game. The main menu shows how deep the player is in the menus with its two
// depth indicators; menus leave the screen sliding right (back) or left (forward):
//
//     SlideMenuOutForward(&gUIMain.optionsMenu);   // depth 2, the caller shows the next form
//     SlideMenuOutBack(&gUIMain.optionsVideoMenu); // depth 1, the caller shows the first-level form
//     BackToMainMenu(&gUIMain.loadGameMenu);       // depth 0, the main panel comes back
//
// The menu object's state goes into the game logic manager's menu section field by field
// (StoreState) and is read back from it (RestoreState); live objects are never overwritten.

#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/sset.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/menus/chatdialog.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "ux/ux.texture.h"

// The root of the menu screen: the menu layer, the depth indicators and the main panel; its buttons
// are the main menu's.
class TUIMainMenu : public TUIMenu<15>
{
public:
    enum
    {
        kLayer = 0,
        kDepthIndicator1 = 1,
        kPanel = 2,
        kDepthIndicator2 = 3,
        kContinue = 4,
        kNewGame = 5,
        kAchievements = 6,
        kSavedGames = 7,
        kMultiplayer = 8,
        kOptions = 9,
        kTutorials = 10,
        kCredits = 11,
        kQuit = 12,
        kProfileName = 13,
        kVersion = 14,
    };

    TUIMainMenu() : TUIMenu<15>("TUIMainMenu"), aTarget{}, refreshedAtStart(0) {}

    void OnInitialize() override;

    // The menu a button opens (New game, Achievements, Saved games, Multiplayer, Options, Tutorial
    // movies, Credits): the interface object names each menu it holds. A button without one logs.
    void SetTarget(int button, UX::TInstance* menu);
    UX::TInstance* GetTarget(int button) const { return button >= 0 && button < kControls ? aTarget[button] : nullptr; }

    // Loads the current profile's first saved game when no game runs and it has one; then the menu
    // screen closes.
    void Continue();
    // The button states, the profile name and the version.
    void Refresh();

    int OnContinue(UX::TControl* sender, void* argument);
    int OnOpenTarget(UX::TControl* sender, void* argument);
    int OnQuit(UX::TControl* sender, void* argument);
    int OnLayerShown(UX::TControl* sender, void* argument);
    int OnPanelShown(UX::TControl* sender, void* argument);
    int OnLayerUpdate(UX::TControl* sender, void* argument);

    // 0 both indicators normal, 1 selected, 2 pressed; any other depth changes nothing.
    void SetMenuDepth(int depth);
    // From a main-menu button: depth 1, the main panel hides, the menu's form shows.
    void OpenFirstLevelMenu(UX::TControl* form);
    UX::TControl* Layer() const { return Control(kLayer); }
    UX::TControl* Panel() const { return Control(kPanel); }

private:
    void _PlaceLabel(UX::TControl* label, float top);

    UX::TInstance* aTarget[kControls];
    // The menu screen the game starts with was refreshed once the profiles were read.
    int32_t refreshedAtStart;
};

enum
{
    kImageMapSize = 512,
};

using TImageMap = SSet<TMapKey<TName, int32_t>, kImageMapSize, TName, 0>;

class TUIMain
{
public:
    TUIMain();

    // The image a grid cell shows for a UI image name (null when the game has no such image).
    UX::TImage* GetImage(TName name);
    // The image map's value of a name; a missing name is added with 0 and the changed flag set. A
    // name beyond the map's 512 is not added (logged) and reads 0.
    int32_t FindImageSlot(TName name);

    // The state section: written field by field into a block of the menu section's size, and read
    // back from one (a block that does not hold a sound state is refused and logged, the state kept).
    void StoreState(void* block, int size) const;
    int RestoreState(const void* block, int size);

    TUIMessageDialog messageDialog;
    TUIChatDialog chatDialog;
    TUIMainMenu mainMenu;
    TUICircularMenu circularMenu;

    TImageMap imageMap;
    uint8_t imageMapChanged;
    uint8_t menuScreen;
};

extern TUIMain gUIMain;

bool IsMenuScreenShown();
void ShowMenuScreen();
void HideMenuScreen();
// The main menu's layer is visible with its parent.
bool IsMenuScreenVisible();
// The message dialog with the texts of these keys, shown now or queued (TUIMessageDialog::_Show).
void ShowMessageDialog(TName text, TName caption, int type, int screen);

// The form of a menu slides out: +1920 to the right (back) or -1920 to the left (forward).
void SlideFormOut(UX::TControl* form, float offsetX, int depth);
template <int N>
void SlideMenuOutToMain(TUIMenu<N>* menu)
{
    SlideFormOut(menu->Form(), 1920.0f, 0);
}
template <int N>
void SlideMenuOutBack(TUIMenu<N>* menu)
{
    SlideFormOut(menu->Form(), 1920.0f, 1);
}
template <int N>
void SlideMenuOutForward(TUIMenu<N>* menu)
{
    SlideFormOut(menu->Form(), -1920.0f, 2);
}
// The back operation of first-level menus: slides out to the main panel and shows it.
template <int N>
void BackToMainMenu(TUIMenu<N>* menu)
{
    SlideMenuOutToMain(menu);
    if (UX::TControl* panel = gUIMain.mainMenu.Panel())
        panel->Show(0);
}

// The form of the menu a button opens: null, logged under the method, when the program holds no such
// menu.
UX::TControl* GetTargetForm(UX::TInstance* menu, UX::TControl* button, const char* method);


// The game's menus as the game core's link gMenus (the composition root installs it).
TMenusMethods& __GameMenus();
