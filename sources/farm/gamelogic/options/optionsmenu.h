#pragma once
// The options menu and its pages. TUIOptions holds them by value in the order of their layout
// instances (the options menu, then the language, video, audio, controls and game pages) and
// links each page back to the options menu:
//
//     TUIOptions options;            // constructed with the other menus, before the layouts load
//     options.menu.Form()->Show(0);  // from the main menu's Options button

#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/options/audiogamepages.h"
#include "farm/gamelogic/options/controlspage.h"
#include "farm/gamelogic/options/languagepage.h"
#include "farm/gamelogic/options/videopage.h"

class TUIOptionsMenu : public TUIMenu<7>
{
public:
    enum
    {
        kForm = 0,
        kBack = 1,
        kLanguage = 2,
        kVideo = 3,
        kAudio = 4,
        kControls = 5,
        kGame = 6,
        kPages = 5,
    };

    TUIOptionsMenu();
    void OnInitialize() override;
    // The menu of each page button (kLanguage .. kGame), whose form a click shows.
    void SetPages(UX::TInstance* const pages[kPages]);

    int OnBack(UX::TControl* sender, void* argument);
    int OnPage(UX::TControl* sender, void* argument);
    int OnFormShow(UX::TControl* sender, void* argument);

public:
    UX::TInstance* apPage[kPages];
};

class TUIOptions
{
public:
    TUIOptions();

    TUIOptionsMenu menu;
    TUIOptionsLanguageMenu language;
    TUIOptionsVideoMenu video;
    TUIOptionsAudioMenu audio;
    TUIOptionsControlsMenu controls;
    TUIOptionsGameMenu game;
};
