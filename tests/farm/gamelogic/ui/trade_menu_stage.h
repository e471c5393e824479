#pragma once
// The trade interactions on the game's circular world menu and message dialog, as the interface
// object installs them, with the game screen current and the left mouse button going down every
// frame; the trade handlers register again with the next load.

#include "farm/gamelogic/economy/tradeamountmenu.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/trademenuseam.h"

class TPressingServices : public TMenuServices
{
public:
    void SetCursorActive(int) override {}
    int InputWentDown(TName input) override { return input == TName("mbLeftButton"); }
    int IsGameRunning() override { return 1; }
};

class TTradeMenuStage
{
public:
    void Begin(TMenuServices* menuServices)
    {
        SetMenuServices(menuServices);
        savedMenuScreen = gUIMain.menuScreen;
        gUIMain.menuScreen = 0;
        __InstallTradeMenuSeam();
        TTradeMenuHandler* handlers[] = {&gMegaMarketSystem, &gTradePipeMenu, &gWholesaleSystem, &gStorageAmountMenu};
        for (TTradeMenuHandler* h : handlers)
            h->registered = 0;
    }
    void End()
    {
        gTradeCircularMenu.Reset();
        gTradeMenuSeams.Reset();
        SetMenuServices(nullptr);
        gUIMain.menuScreen = savedMenuScreen;
    }

private:
    decltype(gUIMain.menuScreen) savedMenuScreen{};
};
