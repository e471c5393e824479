// Selling from the player's market stalls: the chance of a sale over the day, the pay-out near the
// stall, selling everything at once, and the storages that never sell. The random generator is
// seeded and the game clock is set by the test.
#include <cmath>

#include "core/system/random.h"
#include "farm/gamelogic/economy/trade_fixture.h"

namespace
{
class TradeSellTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        stall = Storage("Stall");
        ASSERT_NE(stall, nullptr);
        gRandom.Seed(1234);
    }
    // Fills the stall with n bales.
    void Stock(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            TTradeItem* bale = Make("plantproduct.bale.grass");
            ASSERT_NE(bale, nullptr);
            ASSERT_EQ(stall->AddChecked(bale, 0), 0);
        }
    }
    // One sale attempt: true when an item went.
    bool Attempt()
    {
        const int before = stall->aItem.count;
        stall->nextupdate = 0.0f;
        stall->Update(0.01f);
        return stall->aItem.count < before;
    }
    void WalkTo(float x, float z)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(x, 0, z, 1));
        Node("Walker")->SetWorldMatrix(m, TName("test"));
    }
    TTradeStorage* stall = nullptr;
};

// With one item, k = 0 leaves it in half the attempts; before 18:00 the hour scales the chance.
TEST_F(TradeSellTest, TheChanceOfASaleGrowsOverTheDayAndIsWholeFrom18)
{
    struct
    {
        float minute;
        float chance;  // of a sale with one item held
    } cases[] = {{390.0f, 6.0f / 18 / 2}, {720.0f, 12.0f / 18 / 2}, {1080.0f, 0.5f}, {1380.0f, 0.5f}, {30.0f, 0.0f}};
    constexpr int kAttempts = 600;
    for (const auto& c : cases)
    {
        game->status.gametime = c.minute;
        stall->dailysellnumber = 1000;
        Stock(1);
        int sales = 0;
        for (int i = 0; i < kAttempts; ++i)
            if (Attempt())
            {
                ++sales;
                Stock(1);
            }
        // Five standard deviations either way.
        const double expected = kAttempts * double(c.chance);
        const double spread = 5.0 * std::sqrt(kAttempts * double(c.chance) * (1.0 - double(c.chance))) + 1.0;
        EXPECT_NEAR(sales, expected, spread) << "minute " << c.minute;
        stall->Clear();
    }
    EXPECT_EQ(stall->dailysold, 0);  // timed sales do not count against the day's direct sales
}

TEST_F(TradeSellTest, SalesWaitBetweenAttemptsAndStopAtTheDaysNumber)
{
    game->status.gametime = 1200.0f;
    Stock(10);
    stall->Update(0.01f);  // the first attempt comes at once
    EXPECT_GE(stall->nextupdate, 30.0f);
    EXPECT_LT(stall->nextupdate, 150.0f);
    const float wait = stall->nextupdate;
    const int held = stall->aItem.count;
    stall->Update(wait - 1.0f);
    EXPECT_EQ(stall->aItem.count, held);
    // The day's number reached: no more sales.
    stall->dailysellnumber = 0;
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(Attempt());
}

TEST_F(TradeSellTest, TheProceedsArePaidWithin10Metres)
{
    Stock(1);
    stall->dailysellnumber = 0;  // no sale in the way
    const float start = game->status.money;
    struct
    {
        float x, z;
        bool player, paid;
    } steps[] = {
        {200.0f, 0.0f, false, false},  // no one on foot
        {200.0f, 10.0f, true, false},  // exactly 10 m
        {200.0f, 9.5f, true, true},
    };
    stall->collectedmoney = 120.0f;
    auto* player = game->pPlayer;
    ASSERT_NE(player, nullptr);
    for (const auto& s : steps)
    {
        WalkTo(s.x, s.z);
        game->pPlayer = s.player ? player : nullptr;
        stall->Update(0.01f);
        EXPECT_FLOAT_EQ(game->status.money - start, s.paid ? 120.0f : 0.0f) << s.z;
        EXPECT_FLOAT_EQ(stall->collectedmoney, s.paid ? 0.0f : 120.0f) << s.z;
    }
}

TEST_F(TradeSellTest, SellEverythingSellsAllItemsAndCreditsTheirTotal)
{
    Stock(9);
    stall->pricefactor = 1.5f;
    stall->flags |= kStorageSellAll;
    const float start = game->status.money;
    stall->Update(0.01f);
    EXPECT_EQ(stall->aItem.count, 0);
    EXPECT_FLOAT_EQ(game->status.money - start, 9 * 150.0f);
    EXPECT_EQ(stall->collectedmoney, 0.0f);
    EXPECT_EQ(LiveItems(), 0);
}

TEST_F(TradeSellTest, OnlyThePlayersSellingStallsSell)
{
    struct
    {
        int kind, owned;
        bool sells;
    } cases[] = {{2, 1, true}, {3, 1, true}, {6, 1, true}, {1, 1, false}, {4, 1, false}, {5, 1, false}, {2, 0, false}};
    for (const auto& c : cases)
    {
        stall->Clear();
        stall->kind = c.kind;
        stall->playerowned = c.owned;
        Stock(3);
        stall->flags |= kStorageSellAll;
        stall->Update(0.01f);
        EXPECT_EQ(stall->aItem.count == 0, c.sells) << c.kind << " " << c.owned;
    }
}

TEST_F(TradeSellTest, EmptiedItemsAreHiddenOnTheNextUpdate)
{
    Stock(2);
    stall->playerowned = 0;
    TTradeItem* emptied = stall->aItem[0];
    emptied->amount = 0.0f;
    stall->flags |= kStorageChanged;
    stall->Update(0.01f);
    EXPECT_EQ(stall->flags & kStorageChanged, 0u);
    EXPECT_EQ(stall->aItem.count, 1);
    EXPECT_EQ(emptied->id, -1);
}
}  // namespace
