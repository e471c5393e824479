#pragma once
// What the options menu and its pages use of the engine and the game, called directly: the device's
// display modes, the localization manager's languages and texts, the input manager's action groups,
// the files of the data folder, the user folder, and the player profile with the user configuration
// scripts.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

class TInput;
class TInputMethods;
struct TInputActionGroup;

// The user configuration scripts an Apply writes (TCommandManager::Save's mask): the variables (and
// the start-up variables), and on the controls page the input actions too.
enum : int
{
    kSaveVariables = 0x1,
    kSaveStartupVariables = 0x2,
    kSaveCommandBinds = 0x4,
    kSaveInputActions = 0x8,
};

// The device: back-buffer size, full-screen flag, display modes (x width, y height) and the
// display-mode change.
void GetDeviceSize(int* width, int* height);
int IsFullScreen();
int GetDisplayModeCount();
TVector GetDisplayMode(int index);
void SetDeviceResolution(int width, int height, int fullScreen);
// Saves the selected player profile (nothing without one) and writes the user configuration scripts
// of the mask.
void SaveSettings(int mask);
// The main menu lays itself out again for a new screen size.
void RefreshMainMenu();

// Localization: the lock, the current language's name (the empty name without one), switching (every
// control takes its texts again) and a text by id.
int IsLanguageLocked();
TName GetCurrentLanguage();
void SetLanguage(TName name);
const char16_t* GetOptionsText(TName id);
// The file names (without folder) matching a pattern, in the file system's order: at most
// `capacity` names of at most 259 characters into `names`; their number.
int FindFiles(const char* pattern, char (*names)[260], int capacity);
// The default name of a new saved game kept with the profile settings.
void SetSavedGameName(const char16_t* name);

// Input: the action groups in display order.
int GetActionGroupCount();
TInputActionGroup* GetActionGroup(int index);
