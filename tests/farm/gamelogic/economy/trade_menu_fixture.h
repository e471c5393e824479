#pragma once
// The trade interactions' fixture: the game's circular world menu and message dialog as the trade
// handlers reach them, with corn at hand.

#include <string>
#include <vector>

#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/tradeamountmenu.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/trademenu.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/economy/tradestorage.h"

// The entry of that name under the parent, or null.
inline TTradeMenuEntry* __MenuEntry(TTradeMenuEntry* parent, const char* name)
{
    for (int i = 0; parent && i < parent->sub.count; ++i)
        if (parent->sub[i]->name == TName(name))
            return parent->sub[i];
    return nullptr;
}

// A market selling corn (one unit of space each) and a trailer parked at it that may take wholesale
// goods.
inline void __PrepareMarket(TTradeItemClass* corn, TTradeStorage* market, TTradeStorage* trailer)
{
    for (int i = 0; i < __TradeItemCount(); ++i)
        if (__TradeItemAt(i)->pClass == corn)
            __TradeItemAt(i)->unitsize = 1.0f;
    market->kind = kKindMarket;
    market->capacity = 10000.0f;
    market->aClassItem.count = 0;
    market->aClassItem.Add(corn);
    trailer->flags |= 0x8000000;
    trailer->box = TLocalBox{TVector(-100, -100, -100, 1), TVector(100, 100, 100, 1)};
}

// The trade world from cleared storages, with the trade handlers registered anew and corn at hand.
class TradeMenuTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        for (TTradeMenuHandler* h : Handlers())
            h->registered = 0;
        for (int i = 0; i < __StorageCount(); ++i)
            __StorageAt(i)->Clear();
        corn = Class("plantproduct.grain.corn");
        ASSERT_NE(corn, nullptr);
    }
    void TearDown() override
    {
        gTradeCircularMenu.Reset();
        gCircularMenuPoint.Clear();
        TradeTest::TearDown();
    }
    static std::vector<TTradeMenuHandler*> Handlers()
    {
        return {&gMegaMarketSystem, &gTradePipeMenu, &gWholesaleSystem, &gStorageAmountMenu};
    }
    // The root description of the menu open on the circular menu, or "".
    static std::string OpenMenu()
    {
        const TTradeMenuHandler* h = gTradeCircularMenu.GetOpenHandler();
        return h && h->menu.root.name.GetString() ? h->menu.root.name.GetString() : "";
    }
    // The first waiting dialog shown on the game screen and answered OK.
    static void ConfirmDialog()
    {
        gUIMain.menuScreen = 0;
        gUIMain.messageDialog.OnFrame(nullptr, nullptr);
        gUIMain.messageDialog.OnOK(nullptr, nullptr);
        gUIMain.menuScreen = 1;
    }

    TTradeItemClass* corn = nullptr;
};
