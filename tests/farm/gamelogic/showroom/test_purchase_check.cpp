// The host's check of a purchase another player reports: the level's item by name with only the
// buyer's selection taken over, exactly one colour, offered upgrades only, and the price recomputed.

#include "showroom_fixture.h"

using namespace showroomtest;

namespace
{
class PurchaseCheckTest : public ShowRoomTest
{
protected:
    // Gives the level's item a free colour, a colour for 1500, an upgrade for 4000 and an upgrade
    // priced -1, which counts as not offered. Nothing is selected yet, so each test sets its own
    // selection.
    TMachineShopItem* Tractor()
    {
        TMachineShopItem* item = Item("Alpha", "locaTractor", "locaBrandX");
        item->price = 50000;
        item->optionCount = 4;
        item->options[0] = {TName("locaRed"), kShopOptionColor, {}, TName(), 0, 0};
        item->options[1] = {TName("locaBlue"), kShopOptionColor, {}, TName(), 1500, 0};
        item->options[2] = {TName("locaLoader"), kShopOptionUpgrade, {}, TName("loader"), 4000, 0};
        item->options[3] = {TName("locaHidden"), kShopOptionUpgrade, {}, TName("hidden"), -1, 0};
        return item;
    }
};

TEST_F(PurchaseCheckTest, OnlyAValidSelectionOfTheLevelsItemIsAccepted)
{
    const TMachineShopItem level = *Tractor();
    // The accepted totals are the base price plus the selected options: 50000 + 1500 + 4000 =
    // 55500 in the second case. The refused ones have no colour, two colours, or the upgrade
    // priced -1. The last case sends three options of the four and still passes, at 50000 + 4000 =
    // 54000.
    const struct
    {
        std::vector<int> selected;
        int refused;
        float price;
    } cases[] = {
        {{1, 0, 0, 0}, 0, 50000}, {{0, 1, 1, 0}, 0, 55500}, {{0, 0, 0, 0}, 1, 0},
        {{1, 1, 0, 0}, 1, 0},     {{1, 0, 0, 1}, 1, 0},     {{1, 0, 1}, 0, 54000},
    };
    for (const auto& c : cases)
    {
        TMachineShopItem sent = level;
        sent.price = 1;  // what the buyer claims is ignored
        sent.options[2].price = 0;
        sent.optionCount = int32_t(c.selected.size());
        for (size_t i = 0; i < c.selected.size(); ++i)
            sent.options[i].selected = c.selected[i];
        TMachineShopItem out;
        float price = 0;
        TLogCapture log;
        EXPECT_EQ(__CheckPurchase(&sent, sizeof(sent), &out, &price, "Buy"), c.refused) << testing::PrintToString(c.selected);
        if (c.refused)
        {
            // A refusal logs exactly one error, under the caller's name passed as the last
            // argument. The price and the output item are not checked after a refusal.
            EXPECT_EQ(log.Count("Buy(): error:"), 1);
            continue;
        }
        EXPECT_EQ(price, c.price) << testing::PrintToString(c.selected);
        // The item handed back keeps its base price; the total goes out through `price` alone. The
        // upgrade costs 4000 again although the buyer sent 0.
        EXPECT_EQ(out.price, 50000.0f);
        EXPECT_EQ(out.options[2].price, 4000.0f);
        for (size_t i = 0; i < c.selected.size(); ++i)
            EXPECT_EQ(out.options[i].selected, c.selected[i]);
    }
}

TEST_F(PurchaseCheckTest, UnknownItemsAndBadRecordsAreRefused)
{
    TMachineShopItem sent = *Tractor();
    sent.name = TName("Nothing");
    TMachineShopItem out;
    float price = 0;
    EXPECT_EQ(__CheckPurchase(&sent, sizeof(sent), &out, &price, "Buy"), 1);
    sent.name = TName("Alpha");
    sent.optionCount = 9;
    EXPECT_EQ(__CheckPurchase(&sent, sizeof(sent), &out, &price, "Buy"), 1);
    sent.optionCount = 5;  // more options than the level's item has
    // One colour is selected, which would pass by itself, so the extra option is what gets this
    // record refused.
    sent.options[0].selected = 1;
    EXPECT_EQ(__CheckPurchase(&sent, sizeof(sent), &out, &price, "Buy"), 1);
    EXPECT_EQ(__CheckPurchase(&sent, 100, &out, &price, "Buy"), 1);
}
}  // namespace
