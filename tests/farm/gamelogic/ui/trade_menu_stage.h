#pragma once
// The trade interactions on the game's circular world menu and message dialog, with the trade
// system's links and the game frame installed (a purchase counts toward the achievements, which ask
// the play whether a tutorial runs), a game running, the game screen current and the left mouse button of the
// test mouse going down every frame; the trade handlers register again with the next load.

#include <memory>

#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/economy/tradeamountmenu.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/test_keys.h"

class TTradeMenuStage
{
public:
    void Begin()
    {
        links = std::make_unique<TTradeLinks>();
        frame = std::make_unique<TGameFrameLinks>();
        savedState = gGame.state;
        gGame.state = kGameStateRunning;
        testkeys::Press("mbLeftButton");
        savedMenuScreen = gUIMain.menuScreen;
        gUIMain.menuScreen = 0;
        TTradeMenuHandler* handlers[] = {&gMegaMarketSystem, &gTradePipeMenu, &gWholesaleSystem, &gStorageAmountMenu};
        for (TTradeMenuHandler* h : handlers)
            h->registered = 0;
    }
    void End()
    {
        gTradeCircularMenu.Reset();
        testkeys::Release("mbLeftButton");
        gGame.state = savedState;
        gUIMain.menuScreen = savedMenuScreen;
        frame.reset();
        links.reset();
    }

private:
    std::unique_ptr<TTradeLinks> links;
    std::unique_ptr<TGameFrameLinks> frame;
    decltype(gUIMain.menuScreen) savedMenuScreen{};
    int32_t savedState = kGameStateNone;
};
