#pragma once
// What the menus, the message dialog, the game controls and the circular world menu need of the
// rest of the game, behind one interface. The default object serves every call from the engine and
// the game core (the UX manager's pointer cursor, the game logic manager, the clipboard, the system
// clock, the input manager); tests install a recording one.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

struct TAchievement;
struct TCircularMenuItemDesc;
class TCircularMenu;
class TNode;
class TPlayerSavedGame;

namespace UX
{
class TControl;
}

class TMenuServices
{
public:
    virtual ~TMenuServices() {}

    // The UX manager's pointer cursor: absolute activation count 1 (on) or 0 (off).
    virtual void SetCursorActive(int on);
    // TGameLogicManager::PauseGame and ResumeGame (the latter sets the game time factor to 1).
    virtual void PauseGame();
    virtual void ResumeGame();
    // While a tutorial runs its manager keeps the pointer cursor visible.
    virtual void TutorialRestoreCursor();
    // The teleport answer: the game logic manager drops its player body and puts the player on foot
    // at the start position (TGameLogicManager::ExitVehicle with its flag set).
    virtual void ExitVehicleToStart();
    // UTF-16 text to the system clipboard.
    virtual void CopyToClipboard(const char16_t* text);
    // The current year of the local system clock.
    virtual int CurrentYear();
    // The achievement details pop-up of an achievement's stage at a screen position, and hiding it.
    virtual void ShowAchievementDetails(TAchievement* achievement, int stage, float x, float y);
    virtual void HideAchievementDetails();
    // The raw input of a name ("mbLeftButton", "mbRightButton", "Esc") went down this frame.
    virtual int InputWentDown(TName input);
    // A game is running (the game flow's state).
    virtual int IsGameRunning();
    // TGameLogicManager::LoadSavedGame: 0, or 1 when the load could not start.
    virtual int LoadSavedGame(TPlayerSavedGame* savedGame);
    // The device manager's quit request: the main loop ends.
    virtual void Quit();
    // The real time of the last frame in seconds.
    virtual float GetFrameTime();
    // The screen size in pixels and the pointer position.
    virtual void GetScreenSize(float* width, float* height);
    virtual void GetPointer(float* x, float* y);

    // The circular world menu: the level's item descriptions by name (the first match, or null)
    // and its points; a node's world position, 1 while the node is visible; the camera position;
    // a world position projected to the screen: 1 with pixel x, y, the projected depth and w.
    virtual TCircularMenuItemDesc* FindCircularMenuItemDesc(TName name);
    virtual int GetCircularMenus(TCircularMenu* const** points);
    virtual int GetNodePosition(TNode* node, TVector* position);
    virtual TVector GetCameraPosition();
    virtual int Project(const TVector& world, float* x, float* y, float* depth, float* w);
};

// The window of an achievement stage's details (the achievements menu's pop-up), to which the game's
// services hand the details calls.
class TAchievementDetailsView
{
public:
    virtual ~TAchievementDetailsView() {}
    virtual void ShowStage(TAchievement* achievement, int stage, float x, float y) = 0;
    virtual void HidePopup() = 0;
};
// The details window of the game's services (null: none; showing details then logs an error).
void SetAchievementDetailsView(TAchievementDetailsView* view);

// The installed services (by default the game's).
TMenuServices* GetMenuServices();
// Installs services (null: the game's again).
void SetMenuServices(TMenuServices* services);

// Sets or clears the selected look of a control (its state image 1) without moving the keyboard
// focus; with `pressed` the pressed look (state image 3) instead.
void SetControlLook(UX::TControl* control, int selected, int pressed);
