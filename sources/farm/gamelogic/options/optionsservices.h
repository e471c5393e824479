#pragma once
// What the options menu and its pages need of the engine and the game, behind one interface: the
// device's display modes, the command line, the player profile, the language and its files. The
// default object serves every call from the engine; tests install a recording one.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

class TInput;
class TInputMethods;
struct TInputActionGroup;

class TOptionsServices
{
public:
    virtual ~TOptionsServices() {}

    // The device: back-buffer size, full-screen flag, display modes (x width, y height) and the
    // display-mode change.
    virtual void GetScreenSize(int* width, int* height);
    virtual int IsFullScreen();
    virtual int GetDisplayModeCount();
    virtual TVector GetDisplayMode(int index);
    virtual void SetResolution(int width, int height, int fullScreen);
    // A console command line (TCommandManager::ExecuteLine).
    virtual void ExecuteLine(const char* line);
    // Saves the selected player profile; nothing without one.
    virtual void SaveProfile();
    // The main menu lays itself out again for a new screen size.
    virtual void RefreshMainMenu();

    // Localization: the lock, the languages the manager lists, the current one, switching (every
    // control takes its texts again) and a text by id.
    virtual int IsLanguageLocked();
    virtual int GetLanguageCount();
    virtual TName GetLanguageName(int index);
    virtual TName GetCurrentLanguage();
    virtual void SetLanguage(TName name);
    virtual const char16_t* GetText(TName id);
    // The file names (without folder) matching a pattern, in the file system's order: at most
    // `capacity` names of at most 259 characters into `names`; their number.
    virtual int FindFiles(const char* pattern, char (*names)[260], int capacity);
    // The user data folder (no trailing slash).
    virtual const char* GetUserDirectory();
    // The default name of a new saved game kept with the profile settings.
    virtual void SetSavedGameName(const char16_t* name);

    // Input: the action groups in display order, an element by name (null when none, logged),
    // and the raw-input hook (null: none).
    virtual int GetActionGroupCount();
    virtual TInputActionGroup* GetActionGroup(int index);
    virtual TInput* FindInput(TName name);
    virtual void SetInputMethods(TInputMethods* hook);
};

TOptionsServices* GetOptionsServices();
// Installs services (null: the engine's again).
void SetOptionsServices(TOptionsServices* services);
