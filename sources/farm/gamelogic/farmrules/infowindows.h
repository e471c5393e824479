#pragma once
// The garden info window (layout "GardenInfoWindow") and the maintenance info window (layout
// "MaintenanceInfoWindow"): pointing at a garden bed or a maintenance object's repair point shows
// them; each frame of the window its controls follow the figures of the bed (TGardenMenu::UpdateInfo)
// or of the object (TMaintenanceObject::InfoView). The game's interface object holds both.

#include "core/system/name.h"
#include "ux/ux.texture.h"

class TMaintenanceObject;
class TGardenMenu;
namespace UX
{
class TControl;
}

class TGardenInfoWindow : public UX::TInstanceSlots<16>
{
public:
    enum
    {
        kForm = 0,
        kProgressLabel = 1,
        kProgressBar = 2,
        kQualityLabel = 3,
        kQualityBar = 4,
        kHumidityLabel = 5,
        kHumidityBar = 6,
        kHumidityMarker = 7,
        kWateringLabel = 8,
        kIndicator = 9,  // five
        kTankBar = 14,
        kTankText = 15,
    };
    static constexpr float kBarHeight = 28.0f;

    TGardenInfoWindow();
    ~TGardenInfoWindow() override;
    void OnInitialize() override;

    void Show(int shown);
    // The bed's figures on the controls; the window's update event.
    int OnUpdate(UX::TControl* sender, void* argument);

    UX::TControl* Control(int slot) const { return aControl[slot].pControl; }
    // The menu whose bed is shown.
    TGardenMenu* pMenu = nullptr;
};

class TMaintenanceInfoWindow : public UX::TInstanceSlots<4>
{
public:
    enum
    {
        kForm = 0,
        kConditionBar = 1,
        kMoneyLabel = 2,
        kRepairLabel = 3,
    };

    TMaintenanceInfoWindow();
    ~TMaintenanceInfoWindow() override;
    void OnInitialize() override;

    // Follows the object (null hides the window).
    void Show(TMaintenanceObject* object);
    int OnUpdate(UX::TControl* sender, void* argument);

    UX::TControl* Control(int slot) const { return aControl[slot].pControl; }
    TMaintenanceObject* pObject = nullptr;
};

// The windows the farm rules show (the last of each made), or null.
TGardenInfoWindow* __GardenInfoWindow();
TMaintenanceInfoWindow* __MaintenanceInfoWindow();

// The localised text of the key with its "%d" replaced by the number (the number after the text
// when the text has none), as the label's text.
void __SetNumberLabel(UX::TControl* label, TName key, int number);
