#pragma once
// The showroom's two windows: "ShowRoomWindow" (filter panel, the machine's name, description,
// colour choices, upgrades, running price, pager, previous/next and buy) and "ShowRoomMoneyWindow"
// (the player's money). They are filled when the showroom is entered and whenever the machine on
// show changes; the player's choices change the shop item's selection, the machine on show and the
// price, and the buy button spawns the machine at the farm and takes the money.
//
// The program holds one of each for its whole run (constructed before the UI repository loads); the
// showroom fills the window:
//
//     TShowRoomWindow showRoomWindow;             // binds itself to gShowRoom when its layout is bound
//     TShowRoomMoneyWindow showRoomMoneyWindow;   // the first one is the showroom window's

#include <cstdint>

#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/showroomcontrols.h"

class TShowRoomMoneyWindow : public TUIMenu<2>
{
public:
    enum
    {
        kPanel = 0,
        kMoney = 1,
    };
    TShowRoomMoneyWindow();
    ~TShowRoomMoneyWindow() override;
    void OnInitialize() override {}
    // The money label shows the player's money (truncated) in the money format.
    void UpdateMoney();
    // Updated, sized (label 150 x 40 at right -10, top 0; panel 250 x 60), shown or hidden at once.
    void Show(int on);

    // The first constructed (the showroom window's money window unless it is given another).
    static TShowRoomMoneyWindow* sInstance;
};

class TShowRoomWindow : public TUIMenu<17>
{
public:
    enum
    {
        kRoot = 0,
        kFilterFrame = 1,
        kFilterScroll = 2,
        kOptionsScroll = 3,
        kFilterStacker = 4,
        kFilterGroup1 = 5,  // groups of kinds 1, 2, 3
        kName = 8,
        kDescription = 9,
        kNext = 10,
        kPrevious = 11,
        kOptions = 12,
        kPager = 13,
        kPriceCaption = 14,
        kPrice = 15,
        kBuy = 16,
    };

    TShowRoomWindow();
    ~TShowRoomWindow() override;
    void OnInitialize() override;

    // ---- what the showroom asks of its window ----
    // The name label: the localised "loca" + key, fitted from size 30 down to 6.
    void SetMachineName(TName nameKey);
    void SetPager(int position, int length);
    // Filled again from the current item (or emptied without one).
    void Refresh();
    void Show(int on);
    void BuildFilterPanel(const TShowRoomFilter* values, int count);

    // ---- the controls' clicks ----
    void OnFilterToggled(UX::TFilterMachineButton* button);
    void OnOptionsArranged(UX::TMachineShopUpgrade* panel);

    void Fill(TMachineShopItem* item);
    void UpdatePrice();
    // The purchase of the current item with its selection: 0 bought, 1 not (no money, no place).
    int Buy();

    int OnNext(UX::TControl* sender, void* argument);
    int OnPrevious(UX::TControl* sender, void* argument);
    int OnColorChosen(UX::TControl* sender, void* argument);
    int OnUpgradeToggled(UX::TControl* sender, void* argument);
    int OnBuy(UX::TControl* sender, void* argument);
    int OnFiltersArranged(UX::TControl* sender, void* argument);

    UX::TMachineShopUpgrade* Options() const { return Control<UX::TMachineShopUpgrade>(kOptions); }
    UX::TMachineFilters* Group(int kind) const { return Control<UX::TMachineFilters>(kFilterGroup1 + kind - 1); }

    TShowRoom* pShowRoom;
    TShowRoomMoneyWindow* pMoney;
    int32_t pagerPosition;
    int32_t pagerLength;
    TMachineShopItem* pCurrentItem;
    float totalPrice;

    // The window `showroom.ui` shows and hides (the first constructed).
    static TShowRoomWindow* sInstance;
    // The window whose layout was bound last: the filter buttons' and the options panel's clicks.
    static TShowRoomWindow* sBound;
};
