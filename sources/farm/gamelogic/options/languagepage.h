#pragma once
// The language page: one button per available language (the languages the localization manager
// lists, then the "data/*.language" files), rebuilt on every show. A click switches the language
// at once, takes every control's texts again and writes the choice into the user's command script
// "system/language.ocom", which the system script runs at the next start.

#include <cstdint>

#include "core/system/name.h"
#include "farm/gamelogic/menus/menu.h"

enum
{
    kLanguageButtons = 16,
    kLanguageNameSize = 32,  // at most 31 characters
};

class TUIOptionsLanguageMenu : public TUIMenu<2 + kLanguageButtons>
{
public:
    enum
    {
        kForm = 0,
        kBack = 1,
        kFirstButton = 2,
    };

    TUIOptionsLanguageMenu();
    void OnInitialize() override;
    void SetParentMenu(UX::TInstance* parent) { parentMenu = parent; }

    // The list of the show event: at most 16 names, the listed languages (last first), then the
    // files' names not listed yet (ignoring case).
    int BuildList(TName names[kLanguageButtons]);
    // Writes `language "<name>"` into the user's language script (through a temporary file);
    // 0, or 1 with the error logged and the former script kept.
    static int WriteLanguageScript(const char* name);

    int OnFormShow(UX::TControl* sender, void* argument);
    int btnLanguage_OnClick(UX::TControl* sender, void* argument);
    int OnBack(UX::TControl* sender, void* argument);

public:
    UX::TInstance* parentMenu;
};

// A language name the page lists and writes: 1 to 31 letters, digits, '-' or '_'.
bool IsLanguageName(const char* name);
