#pragma once
// The audio page (the volumes of four sound groups) and the game page (the working hours of hired
// workers and the length of a game hour): options pages without steps of their own.

#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/options/optionpage.h"

class TUIOptionsAudioMenu : public TUIMenu<10>, public TOptionPage
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kApply = 3,
        kDefaults = 4,
        kMainVolume = 6,
        kMusicVolume = 7,
        kEffectsVolume = 8,
        kAmbientVolume = 9,
    };

    TUIOptionsAudioMenu();
    void OnInitialize() override;
    void Refresh() override;

    int OnVolumeChanged(UX::TControl* sender, void* argument);
};

class TUIOptionsGameMenu : public TUIMenu<10>, public TOptionPage
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kWork24h = 3,
        kHourStart = 4,
        kHourEnd = 5,
        kHourDuration = 6,
        kApply = 8,
        kDefaults = 9,
        kFirstEndHour = 14,
        kDurations = 10,
    };
    // Minutes of real time per game hour, in selector order.
    static const int kDurationTable[kDurations];

    TUIOptionsGameMenu();
    void OnInitialize() override;
    void Refresh() override;

    int OnHourStartChanged(UX::TControl* sender, void* argument);
    int OnHourEndChanged(UX::TControl* sender, void* argument);
    int OnHourDurationChanged(UX::TControl* sender, void* argument);
    int OnWork24hChanged(UX::TControl* sender, void* argument);
};
