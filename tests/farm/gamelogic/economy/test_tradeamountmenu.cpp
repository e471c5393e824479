// A store's amount menu: its products and amounts, and what moves into the storage in its
// delivery area.
#include "farm/gamelogic/economy/trade_menu_fixture.h"
#include "farm/gamelogic/economy/tradeamountmenu.h"

namespace
{
// Works the store's amount menu the way a player does: open it on a store, pick a product entry,
// then an amount entry below it, and compare what store and trailer hold afterwards. SetUp gives
// the store 5000 corn, lists grass as a second product and lays the delivery box round the
// trailer, which is how a choice finds its target. The last test leaves the menu out and calls
// Deliver itself.
class TradeAmountMenuTest : public TradeMenuTest
{
protected:
    void SetUp() override
    {
        TradeMenuTest::SetUp();
        store = Storage("Bin");
        trailer = Storage("Flex");
        grass = Class("plantproduct.cut.grass");
        ASSERT_TRUE(store && trailer && grass);
        store->capacity = 10000.0f;
        ASSERT_EQ(store->AddAmount(corn, 5000.0f), 5000.0f);
        store->aClassItem.count = 0;
        store->aClassItem.Add(corn);
        store->aClassItem.Add(grass);
        // The trailer stands 20 m along x from the store.
        store->areabox = TLocalBox{TVector(15, -1, -5, 1), TVector(25, 5, 5, 1)};
        trailer->capacity = 1200.0f;
    }
    // Opens the menu, picks the product, then the amount.
    void Choose(TTradeItemClass* product, const char* amount)
    {
        ASSERT_EQ(gStorageAmountMenu.OnOpen(store, kTradeMenuAction), 0);
        TTradeMenuEntry* p = __MenuEntry(&gStorageAmountMenu.menu.root, product->Name.GetString());
        // A failed assertion here ends only Choose, not the calling test.
        ASSERT_NE(p, nullptr);
        gStorageAmountMenu.OnSelect(p);
        gStorageAmountMenu.OnSelect(__MenuEntry(p, amount));
    }

    TTradeStorage* store = nullptr;
    TTradeStorage* trailer = nullptr;
    TTradeItemClass* grass = nullptr;
};

TEST_F(TradeAmountMenuTest, TheMenuListsEachProductWithItsAmounts)
{
    // Another action is turned down with 1 and the trade action is taken with 0.
    EXPECT_EQ(gStorageAmountMenu.OnOpen(store, 1), 1);
    ASSERT_EQ(gStorageAmountMenu.OnOpen(store, kTradeMenuAction), 0);
    EXPECT_EQ(gTradeCircularMenu.GetOpenHandler(), &gStorageAmountMenu);
    const TTradeMenuEntry& root = gStorageAmountMenu.menu.root;
    ASSERT_EQ(root.sub.count, 2);
    std::string texts;
    for (int i = 0; i < root.sub[0]->sub.count; ++i)
        texts += std::string(root.sub[0]->sub[i]->text) + ",";
    // The last entry has an empty text, hence the two commas at the end.
    EXPECT_EQ(texts, "50,100,500,1000,2500,5000,Full,,");
}

TEST_F(TradeAmountMenuTest, AnAmountMovesWhatTheTrailerHasRoomFor)
{
    // 5000 are asked for and in stock, but the trailer holds 1200, so 5000 - 1200 = 3800 stay
    // behind.
    Choose(corn, "trade.amount.5000");
    EXPECT_FLOAT_EQ(trailer->amount, 1200.0f);
    EXPECT_FLOAT_EQ(store->amount, 3800.0f);
}

TEST_F(TradeAmountMenuTest, ATrailerHoldingAnotherProductOrNoTrailerGetsNothing)
{
    ASSERT_EQ(trailer->AddAmount(grass, 10.0f), 10.0f);
    Choose(corn, "trade.amount.100");
    EXPECT_FLOAT_EQ(trailer->amount, 10.0f);
    EXPECT_FLOAT_EQ(store->amount, 5000.0f);
    // The box now reaches 1 m from the store and misses the trailer, which is emptied so that only
    // its place can stop the delivery.
    store->areabox = TLocalBox{TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1)};
    trailer->Clear();
    Choose(corn, "trade.amount.full");
    EXPECT_FLOAT_EQ(trailer->amount, 0.0f);
    EXPECT_FLOAT_EQ(store->amount, 5000.0f);
}

TEST_F(TradeAmountMenuTest, WhatTheTargetRefusesGoesBackToTheStore)
{
    // The bare flexible storage takes no amount.
    TTradeStorage* bare = Storage("FlexBare");
    ASSERT_NE(bare, nullptr);
    EXPECT_FLOAT_EQ(TStorageAmountMenu::Deliver(store, bare, corn, 50.0f), 0.0f);
    EXPECT_FLOAT_EQ(store->amount, 5000.0f);
}
}  // namespace
