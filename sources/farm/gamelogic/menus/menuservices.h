#pragma once
// What the menus, the message dialog, the game controls and the circular world menu use of the rest
// of the game. The engine and the game core answer directly (the UX manager's pointer cursor, the
// input manager, the game flow, the timer); what is built above the menus answers through links: the
// achievements menu's details pop-up (gAchievementDetails) and the tutorial that a closed menu screen
// tells (gMenuScreen).

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/link.h"
#include "core/system/name.h"

struct TAchievement;

namespace UX
{
class TControl;
}

// The UX manager's pointer cursor: absolute activation count 1 (on) or 0 (off).
void SetPointerCursor(int on);
// The screen's size in pixels (the interface's back buffer) and the pointer's position.
void GetMenuScreenSize(float* width, float* height);
void GetMenuPointer(float* x, float* y);
// A world position through the render camera: 1 with pixel x, y, the projected depth and w.
int ProjectToScreen(const TVector& world, float* x, float* y, float* depth, float* w);
// The raw input of a name ("mbLeftButton", "mbRightButton", "Esc") went down this frame.
int InputWentDown(TName input);
// A game is running (the game flow's state).
int IsGameRunning();
// The real time of the last frame in seconds.
float GetRealFrameTime();
// The current year of the local system clock.
int CurrentYear();
// The current language's name as the localization manager lists it ("" without one).
const char* CurrentLanguageName();

// The achievement details pop-up: an achievement's stage at a screen position, and hiding it.
class TAchievementDetailsMethods
{
public:
    virtual void ShowStage(TAchievement* achievement, int stage, float x, float y) = 0;
    virtual void HidePopup() = 0;
};

// What learns that the menu screen closed (a completed tutorial keeps the pointer shown).
class TMenuScreenMethods
{
public:
    virtual void MenuScreenClosed() = 0;
};

extern TLink<TAchievementDetailsMethods> gAchievementDetails;
extern TLink<TMenuScreenMethods> gMenuScreen;

// Sets or clears the selected look of a control (its state image 1) without moving the keyboard
// focus; with `pressed` the pressed look (state image 3) instead.
void SetControlLook(UX::TControl* control, int selected, int pressed);
