#pragma once
// A recording circular menu and message dialog for the trade interaction tests, and their fixture.

#include <string>
#include <vector>

#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/trademenu.h"
#include "farm/gamelogic/economy/tradestorage.h"

struct TRecordingMenu : TTradeMenuSeam
{
    std::vector<std::string> registered;
    std::vector<std::string> opened;
    std::vector<std::string> dialogs;
    void (*confirm)(void*) = nullptr;
    void* argument = nullptr;
    void Register(TTradeMenuHandler* handler, int kind) override
    {
        registered.push_back(std::string(handler->menu.root.name.GetString()) + " " + std::to_string(kind));
    }
    void Open(TNodeObject* object, TTradeMenuHandler* handler) override
    {
        opened.push_back(handler->menu.root.name.GetString());
    }
    void ShowDialog(TName text, TName caption, int type, int screen, void (*onConfirm)(void*), void* arg) override
    {
        dialogs.push_back(std::string(text.GetString()) + " " + caption.GetString() + " " + std::to_string(type));
        confirm = onConfirm;
        argument = arg;
    }
};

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

// The trade world from cleared storages, with the recording menu installed and corn at hand.
class TradeMenuTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        gTradeMenuSeams.menu = &menu;
        for (int i = 0; i < __StorageCount(); ++i)
            __StorageAt(i)->Clear();
        corn = Class("plantproduct.grain.corn");
        ASSERT_NE(corn, nullptr);
    }
    void TearDown() override
    {
        gTradeMenuSeams.Reset();
        TradeTest::TearDown();
    }

    TRecordingMenu menu;
    TTradeItemClass* corn = nullptr;
};
