#pragma once
// The trade interactions on the game's circular world menu and message dialog, as the interface
// object installs them, with a game running, the game screen current and the left mouse button of the
// test mouse going down every frame; the trade handlers register again with the next load.

#include "farm/gamelogic/economy/tradeamountmenu.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/test_keys.h"
#include "farm/gamelogic/ui/trademenuseam.h"

class TTradeMenuStage
{
public:
    void Begin()
    {
        savedState = gGame.state;
        gGame.state = kGameStateRunning;
        testkeys::Press("mbLeftButton");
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
        testkeys::Release("mbLeftButton");
        gGame.state = savedState;
        gUIMain.menuScreen = savedMenuScreen;
    }

private:
    decltype(gUIMain.menuScreen) savedMenuScreen{};
    int32_t savedState = kGameStateNone;
};
