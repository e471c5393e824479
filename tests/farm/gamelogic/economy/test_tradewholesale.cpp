// Unloading stations: the menu of a parked wholesale storage's classes and the unloading of a
// class as items into the station's storages, with its two early ends.
#include "farm/gamelogic/economy/trade_menu_fixture.h"
#include "farm/gamelogic/economy/tradewholesale.h"

namespace
{
// The station is a member filled in by hand, not an object of the level. It borrows the level's
// Wholesale node and a box around it, so the storage on that same node is the one parked inside.
class TradeWholesaleTest : public TradeMenuTest
{
protected:
    void SetUp() override
    {
        TradeMenuTest::SetUp();
        wholesale = Storage("Wholesale");
        // A fatal failure here makes gtest skip the test body, so the tests can use the pointer
        // unchecked.
        ASSERT_NE(wholesale, nullptr);
        // New sacks hold 100.
        for (int i = 0; i < __TradeItemCount(); ++i)
            if (__TradeItemAt(i)->pClass == corn)
                __TradeItemAt(i)->capacity = __TradeItemAt(i)->amount = 100.0f;
        station.className = TName("TTradeStorageWholesale");
        station.pNode = Node("Wholesale");
        station.box = TLocalBox{TVector(-3, -1, -3, 1), TVector(3, 3, 3, 1)};
    }
    void TearDown() override
    {
        // The station is destroyed only after TearDown, so it lets go of the borrowed node before
        // the base class tears down.
        station.pNode = nullptr;
        TradeMenuTest::TearDown();
    }
    // A second class is added beside the first, while the same class again overwrites its amounts.
    // The type is set each time because a completed unloading leaves the storage flexible.
    void Load(TTradeItemClass* c, float amount, float maxamount)
    {
        wholesale->StorageType = kStorageWholesale;
        wholesale->StorageWholeSale.mClassAmount.FindOrAdd(c) = TWholesaleItemDesc{amount, maxamount, 0.0f, 0.0f};
    }
    // Amounts come in list order, so a comparison also checks the order in which items were
    // stored.
    std::vector<float> Amounts(TTradeStorage* s)
    {
        std::vector<float> out;
        for (int i = 0; i < s->aItem.count; ++i)
            out.push_back(s->aItem[i]->amount);
        return out;
    }

    TTradeStorageWholesale station;
    TTradeStorage* wholesale = nullptr;
};

TEST_F(TradeWholesaleTest, UnloadingMakesItemsOfTheTotalAndEmptiesTheStorage)
{
    TTradeStorage* outer = Storage("Outer");
    station.aStorage.Add(outer);
    Load(corn, 250.0f, 100.0f);
    gWholesaleSystem.Transfer(&station, corn->Name);
    // 250 splits into two full sacks of 100 and one holding the remaining 50.
    EXPECT_EQ(Amounts(outer), (std::vector<float>{100.0f, 100.0f, 50.0f}));
    EXPECT_EQ(wholesale->StorageWholeSale.mClassAmount.GetCount(), 0);
    EXPECT_EQ(wholesale->StorageType, kStorageFlexible);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(TradeWholesaleTest, AFullTargetReturnsTheItemToTheTotal)
{
    TTradeStorage* shelf = Storage("Shelf");
    // Leaves room for one item only; the next test loads a fresh level, so the cut does not carry
    // over.
    shelf->aItemPosition.count = 1;
    station.aStorage.Add(shelf);
    Load(corn, 250.0f, 100.0f);
    const int live = LiveItems();
    gWholesaleSystem.Transfer(&station, corn->Name);
    EXPECT_EQ(Amounts(shelf), (std::vector<float>{100.0f}));
    const TWholesaleItemDesc* d = wholesale->StorageWholeSale.mClassAmount.FindValue(corn);
    ASSERT_NE(d, nullptr);
    // The first sack takes 100 of the 250. The second finds no position, and what it held goes
    // back, leaving 150.
    EXPECT_FLOAT_EQ(d->amount, 150.0f);
    EXPECT_EQ(wholesale->StorageType, kStorageWholesale);
    // Just the stored sack is new: the refused one must not stay behind in the world.
    EXPECT_EQ(LiveItems(), live + 1);
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"locMegaMarketNotEnoughtStorageText locMegaMarketWarningCaption 2"}));
}

TEST_F(TradeWholesaleTest, WithoutAParkedStorageOrATargetNothingMoves)
{
    // No wholesale storage in the box.
    station.aStorage.Add(Storage("Outer"));
    // The box is local to the node, so changing the node moves the box away from the wholesale
    // storage.
    station.pNode = Node("Outer");
    gWholesaleSystem.Transfer(&station, corn->Name);
    station.pNode = Node("Wholesale");
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"locWholesaleNoValidStorage locMegaMarketWarningCaption 2"}));
    // No storage of the station takes the class: silent.
    gUIMain.messageDialog.ClearQueue();
    Load(corn, 250.0f, 100.0f);
    // Only empties the station's list; the storages themselves belong to the level.
    station.aStorage.count = 0;
    station.aStorage.Add(Storage("Barn"));
    gWholesaleSystem.Transfer(&station, corn->Name);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_FLOAT_EQ(wholesale->StorageWholeSale.mClassAmount.FindValue(corn)->amount, 250.0f);
}

TEST_F(TradeWholesaleTest, TheMenuListsTheParkedClassesWithTheirItemCounts)
{
    TTradeItemClass* bale = Class("plantproduct.bale.grass");
    station.aStorage.Add(Storage("CompB"));
    Load(corn, 300.0f, 100.0f);
    Load(bale, 12345000.0f, 10.0f);
    // 0 means the menu opened. The first call is turned down for its action, the second because
    // its object is a storage and not the station.
    EXPECT_EQ(gWholesaleSystem.OnOpen(&station, 1), 1);
    EXPECT_EQ(gWholesaleSystem.OnOpen(wholesale, kTradeMenuAction), 1);
    ASSERT_EQ(gWholesaleSystem.OnOpen(&station, kTradeMenuAction), 0);
    EXPECT_EQ(OpenMenu(), "trade.wholesale.unload");
    const TTradeMenuEntry& root = gWholesaleSystem.menu.root;
    ASSERT_EQ(root.sub.count, 2);
    for (int i = 0; i < root.sub.count; ++i)
    {
        const TTradeMenuEntry* e = root.sub[i];
        const bool isCorn = e->name == corn->Name;
        // Counts are total over item size: 300 / 100 gives 3, and 12345000 / 10 gives 1234500,
        // shown with thousands separators.
        EXPECT_STREQ(e->text, isCorn ? "3" : "1,234,500");
        // Only the bale has a storage at the station.
        EXPECT_EQ(e->enabled, isCorn ? 0 : 1);
    }
    // The expected name is built from whichever class sits at index 0, so the check does not
    // depend on the map's order.
    EXPECT_STREQ(TWholesaleSystem::EntryIcon(wholesale, 0).GetString(),
                 (std::string("ui.tradeitem.circle.") + wholesale->StorageWholeSale.mClassAmount[0].key->Name.GetString() +
                  ".FD13")
                     .c_str());
    // A disabled entry does nothing.
    for (int i = 0; i < root.sub.count; ++i)
    {
        if (!root.sub[i]->enabled)
        {
            EXPECT_EQ(gWholesaleSystem.OnSelect(root.sub[i]), 0);
        }
    }
    EXPECT_FLOAT_EQ(wholesale->StorageWholeSale.mClassAmount.FindValue(corn)->amount, 300.0f);
}

// A plain TEST, since the static call needs no level. Its suite has its own name because gtest
// does not allow TEST and TEST_F to share one.
TEST(TradeWholesaleDeathTest, AnUnknownEndIsFatal)
{
    EXPECT_DEATH(TWholesaleSystem::ForceExitMsg(3), "Unknown transfer terminate condition");
}
}  // namespace
