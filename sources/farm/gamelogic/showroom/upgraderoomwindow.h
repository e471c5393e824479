#pragma once
// The upgrade room's window ("UpgradeRoomWindow"): four paint parts picked from the showroom's 32 x 32
// palette (previewed on the machine at once, only changed parts paid: 5000, 3000, 1000, 2000), the
// tractor's upgrades (checked rows preview their machine action, bought ones move to the installed
// buttons which switch them) and washing. The room (gUpgradeRoom) fills it:
//
//     gUpgradeRoom.pWindow = &upgradeRoomWindow;

#include <cstdint>

#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/showroom/showroomcontrols.h"
#include "farm/gamelogic/showroom/upgraderoom.h"

class TMachineAction;

enum
{
    kUpgradeRows = 5,
};

class TUpgradeRoomWindow : public TUIMenu<29>
{
public:
    enum
    {
        kRoot = 0,
        kPartGroup = 1,
        kPaintPanel = 2,
        kName = 3,
        kPart0 = 4,  // parts 0..3
        kPalette = 8,
        kRevert = 9,
        kReset = 10,
        kBuyPaint = 11,
        kRow0 = 12,  // rows 0..4
        kUpgradesCaption = 17,
        kBuyUpgrades = 18,
        kInstalled0 = 19,  // installed upgrade buttons 0..4
        kWashSection = 24,
        kWash = 25,
        kNext = 26,
        kPrevious = 27,
        kPager = 28,
    };

    TUpgradeRoomWindow();
    ~TUpgradeRoomWindow() override;
    void OnInitialize() override;

    // ---- what the room asks of its window ----
    void ShowUI(int on);
    void FillUpgrades(TGameVehicle* tractor);
    void SetColorsFromVehicle(int restore);
    // The machine's name ("loca" + the item's name key); nothing without an item.
    void SetMachineName(const TMachineShopItem* item);
    void SetPager(int position, int count);
    // ---- the rows' clicks ----
    void OnUpgradeRowToggled(UX::TUpgradeRoomCheckBox* row);

    // The part's applied (1) or preview (0) colour onto the machine; a colour of 0 changes nothing.
    void PaintVehiclePart(int part, int useApplied);
    // The lowest-numbered part whose radio is checked, or -1.
    int CheckedPart() const;
    // A palette click at a pointer position (UX pointer coordinates).
    void PickColor(float x, float y);
    void UpdateBuyUpgradesState();

    // A part radio checked: the other parts' radios clear (one part is checked at a time whatever the
    // part buttons' class).
    int OnPartChecked(UX::TControl* sender, void* argument);
    int OnPartGroupUpdate(UX::TControl* sender, void* argument);
    int OnRevert(UX::TControl* sender, void* argument);
    int OnReset(UX::TControl* sender, void* argument);
    int OnBuyPaint(UX::TControl* sender, void* argument);
    int OnPaletteClick(UX::TControl* sender, void* argument);
    int OnWash(UX::TControl* sender, void* argument);
    int OnBuyUpgrades(UX::TControl* sender, void* argument);
    int OnNext(UX::TControl* sender, void* argument);
    int OnPrevious(UX::TControl* sender, void* argument);
    int OnInstalled(UX::TControl* sender, void* argument);
    int OnDrawPaintPrice(UX::TControl* sender, void* argument);
    int OnDrawUpgradesPrice(UX::TControl* sender, void* argument);
    int OnDrawWashPrice(UX::TControl* sender, void* argument);

    UX::TUpgradeRoomColorButton* Part(int part) const { return Control<UX::TUpgradeRoomColorButton>(kPart0 + part); }
    UX::TUpgradeRoomCheckBox* Row(int row) const { return Control<UX::TUpgradeRoomCheckBox>(kRow0 + row); }

    TUpgradeRoom* pRoom;

    static TUpgradeRoomWindow* sInstance;
    // The window whose layout was bound last: the upgrade rows' clicks.
    static TUpgradeRoomWindow* sBound;

private:
    // The offered upgrade of an ordinal (kind 1, price not -1, in option order) and its machine action.
    TMachineAction* _RowAction(int ordinal) const;
    TColor* _MachineColors() const;
    void _ShowSwatch(int part, uint32_t packed, bool opaque);
    void _RefreshPaintButtons(int part);
    void _DrawPrice(UX::TControl* button, int amount);
};
