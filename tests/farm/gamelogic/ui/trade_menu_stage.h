#pragma once
// The trade interactions on the game's circular world menu and message dialog, with the game screen
// current and the left mouse button going down every frame; the trade handlers register again with
// the next load.

#include <memory>

#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/economy/tradeamountmenu.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"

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
        links = std::make_unique<TTradeLinks>();
        SetMenuServices(menuServices);
        savedMenuScreen = gUIMain.menuScreen;
        gUIMain.menuScreen = 0;
        TTradeMenuHandler* handlers[] = {&gMegaMarketSystem, &gTradePipeMenu, &gWholesaleSystem, &gStorageAmountMenu};
        for (TTradeMenuHandler* h : handlers)
            h->registered = 0;
    }
    void End()
    {
        gTradeCircularMenu.Reset();
        SetMenuServices(nullptr);
        gUIMain.menuScreen = savedMenuScreen;
        links.reset();
    }

private:
    std::unique_ptr<TTradeLinks> links;
    decltype(gUIMain.menuScreen) savedMenuScreen{};
};
