// Trade storage pipes: connecting, finding a target, pouring amounts with purchases, sales and
// limited transfers, filling output items, and the authored values a pipe refuses to run.
#include <cmath>

#include "engine/render/mesh.h"
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/gamedynamics.h"

namespace
{
// Steps a storage pipe by hand, calling Update directly instead of going through the trade system,
// and compares amounts and money after each run. Corn usually flows from Bin to Flex at one unit a
// step. The source has to be filled before Connect, because a source that has adopted no class
// cannot serve. While pouring, sums owed gather in cost and sums earned in proceeds; Update
// settles them in portions and Stop settles the rest.
class TradePipeTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        // Every storage starts empty, so the exact amounts expected below come from the test
        // alone.
        for (int i = 0; i < __StorageCount(); ++i)
            __StorageAt(i)->Clear();
        corn = Class("plantproduct.grain.corn");
        grass = Class("plantproduct.cut.grass");
        bin = Storage("Bin");
        flex = Storage("Flex");
        ASSERT_TRUE(corn && grass && bin && flex);
        pipe.pNode = Node("Bin");
        pipe.pSourceTradeStorage = bin;
        pipe.rate = 1.0f;
        pipe.flags = 0;
    }
    void TearDown() override
    {
        pipe.pNode = nullptr;
        TradeTest::TearDown();
    }
    // The source filled with corn.
    void Fill(float n, float capacity = 100.0f)
    {
        // The capacity is set first so that n fits; AddAmount answers how much was taken, and
        // anything less than n fails here.
        bin->capacity = capacity;
        ASSERT_EQ(bin->AddAmount(corn, n), n);
    }
    // A shop selling corn at 2 through the pipe into the flexible storage, with the player's money.
    void Shop(float money)
    {
        // Filling comes before Connect, which refuses an empty source.
        Fill(100);
        bin->playerowned = 0;
        bin->pricefactor = 1.0f;
        corn->unitprice = 2.0f;
        game->status.money = money;
        ASSERT_EQ(pipe.Connect(flex), kPipeConnected);
    }
    // With rate 1 and the default step of one second, each step moves one unit.
    void Run(int steps, float dt = 1.0f)
    {
        for (int i = 0; i < steps; ++i)
            pipe.Update(dt);
    }

    TTradeStoragePipe pipe;
    TTradeItemClass* corn = nullptr;
    TTradeItemClass* grass = nullptr;
    TTradeStorage* bin = nullptr;
    TTradeStorage* flex = nullptr;
};

TEST_F(TradePipeTest, ConnectAnswersByWhatTheSourceAndTheStorageAllow)
{
    // Nothing adopted yet: nothing to give.
    EXPECT_EQ(pipe.Connect(flex), kPipeCannotServe);
    Fill(50);
    EXPECT_EQ(pipe.Connect(nullptr), kPipeNoStorage);
    // A storage that does not take corn.
    EXPECT_EQ(pipe.Connect(Storage("Barn")), kPipeCannotServe);
    // A refused Connect leaves no target behind, so the next attempt starts free.
    EXPECT_EQ(pipe.pTargetTradeStorage, nullptr);
    EXPECT_EQ(pipe.Connect(flex), kPipeConnected);
    EXPECT_EQ(pipe.pTargetTradeStorage, flex);
    // A second target is refused while one is set.
    EXPECT_FALSE(pipe.CanConnect(Storage("CompA")));

    // A limited pipe needs its own class, which the source adopts.
    TTradeStoragePipe limited;
    limited.pSourceTradeStorage = bin;
    limited.flags = kPipeLimited;
    // Refused although the source already holds corn: a limited pipe does not take its class from
    // the source.
    EXPECT_EQ(limited.Connect(Storage("CompA")), kPipeCannotServe);
    limited.pClass = corn;
    EXPECT_EQ(limited.Connect(Storage("CompA")), kPipeConnected);
    // The target adopts the class on connecting, before anything is poured.
    EXPECT_EQ(Storage("CompA")->pAdoptedClass, corn);

    // A full storage is refused.
    TTradeStoragePipe full;
    full.pSourceTradeStorage = bin;
    // CompA has adopted corn by now, so the class is no obstacle to the third pipe; the lack of
    // space is.
    Storage("CompA")->AddAmount(corn, 50);
    EXPECT_EQ(full.Connect(Storage("CompA")), kPipeCannotServe);
}

TEST_F(TradePipeTest, TheTargetIsTheFlexibleOrAmountStorageAroundTheNode)
{
    struct
    {
        const char* at;
        const char* expect;
    } rows[] = {{"Flex", "Flex"}, {"Bin", "Bin"}, {"Shelf", nullptr}, {"SpawnSack", nullptr}};
    for (const auto& row : rows)
    {
        pipe.pNode = Node(row.at);
        // The search goes by the node's position alone and does not exclude the pipe's own source,
        // as the Bin row shows.
        TTradeStorage* found = pipe.FindTarget();
        EXPECT_EQ(found, row.expect ? Storage(row.expect) : nullptr) << row.at;
    }
}

TEST_F(TradePipeTest, AShopPipeChargesInPortionsAndTheRestWhenItStops)
{
    Shop(1000.0f);
    // A portion is charged once the owed sum passes 0.2 x the target's capacity (20).
    Run(10);
    // Ten units at 2 make 20, which only equals the limit; it has to be exceeded.
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f);
    EXPECT_FLOAT_EQ(pipe.cost, 20.0f);
    Run(1);
    // The eleventh unit brings the sum to 22, and all of it is charged: 1000 - 22 = 978.
    EXPECT_FLOAT_EQ(game->status.money, 978.0f);
    EXPECT_FLOAT_EQ(pipe.cost, 0.0f);
    Run(4);
    pipe.Stop();
    // Four more units owe 8, below a portion, so only Stop collects them: 978 - 8 = 970.
    EXPECT_FLOAT_EQ(game->status.money, 970.0f);
    EXPECT_FLOAT_EQ(flex->amount, 15.0f);
    EXPECT_FLOAT_EQ(bin->amount, 85.0f);
}

TEST_F(TradePipeTest, APurchaseStopsWhenTheMoneyDoesNotCoverWhatIsOwed)
{
    Shop(3.0f);
    Run(1);
    EXPECT_FLOAT_EQ(pipe.cost, 2.0f);
    // 2 owed and 2 for the next unit: more than 3; the pipe stops and pays what it owes.
    Run(1);
    EXPECT_FLOAT_EQ(flex->amount, 1.0f);
    EXPECT_FLOAT_EQ(game->status.money, 1.0f);
    EXPECT_FLOAT_EQ(pipe.cost, 0.0f);
    // The 1 left does not cover a unit at 2, so the pipe stays still even with nothing owed.
    Run(3);
    EXPECT_FLOAT_EQ(flex->amount, 1.0f);

    // What cannot be paid stays owed and keeps the pipe from flowing again.
    game->status.money = 3.0f;
    Run(1);
    // The money is lowered after the unit has flowed, so Stop finds 2 owed and only 1 to pay with.
    // It takes nothing rather than a part.
    game->status.money = 1.0f;
    pipe.Stop();
    EXPECT_FLOAT_EQ(pipe.cost, 2.0f);
    EXPECT_FLOAT_EQ(game->status.money, 1.0f);
    game->status.money = 3.0f;
    // The debt of 2 is paid from the 3, leaving 1, too little for another unit. The amount
    // therefore stays at 2 through both steps.
    Run(2);
    EXPECT_FLOAT_EQ(flex->amount, 2.0f);
    EXPECT_FLOAT_EQ(pipe.cost, 0.0f);
    EXPECT_FLOAT_EQ(game->status.money, 1.0f);
}

TEST_F(TradePipeTest, PouringIntoAShopCreditsInPortionsAndCountsTheSale)
{
    Fill(100);
    // The selling factor is read from the source, not from the shop that receives: 2 x 0.5 = 1 a
    // unit.
    bin->sellpricefactor = 0.5f;
    corn->unitprice = 2.0f;
    game->status.money = 0.0f;
    game->status.smallCredit = 0.0f;
    ASSERT_EQ(pipe.Connect(flex), kPipeConnected);
    flex->playerowned = 0;
    // A unit earns 1; the earned sum is credited once it passes 0.1 x the source's worth (10).
    Run(10);
    EXPECT_FLOAT_EQ(pipe.proceeds, 10.0f);
    Run(1);
    EXPECT_FLOAT_EQ(pipe.proceeds, 0.0f);
    // The two are added up because the check does not depend on how a credit is split between
    // them.
    EXPECT_FLOAT_EQ(game->status.money + game->status.smallCredit, 11.0f);
    Run(2);
    pipe.Stop();
    EXPECT_FLOAT_EQ(pipe.proceeds, 0.0f);
    // The counter runs in thousands: 11 units credited while pouring and 2 at Stop make 13, or
    // 0.013.
    EXPECT_NEAR(Counter("trade.sellamount"), 0.013f, 1e-6f);
}

TEST_F(TradePipeTest, ALimitedTransferStopsAtExactlyItsUnits)
{
    Fill(1000, 1000.0f);
    // Both capacities are raised to 1000, so the limit ends the transfer and not a lack of space.
    flex->capacity = 1000.0f;
    pipe.flags = kPipeLimited;
    pipe.pClass = corn;
    pipe.rate = 300.0f;
    pipe.pFlowNode = Node("SpawnSack");
    ASSERT_EQ(pipe.Connect(flex), kPipeConnected);
    // Connecting a limited pipe starts no flow; the flow node appears with StartLimited and goes
    // once the units are through.
    EXPECT_FALSE(pipe.pFlowNode->IsVisible());
    pipe.StartLimited(500.0f, flex);
    EXPECT_TRUE(pipe.pFlowNode->IsVisible());
    // 300, then 300 of which 100 go back.
    Run(2);
    EXPECT_FLOAT_EQ(flex->amount, 500.0f);
    EXPECT_FLOAT_EQ(bin->amount, 500.0f);
    EXPECT_FLOAT_EQ(pipe.remaining, 0.0f);
    EXPECT_FALSE(pipe.pFlowNode->IsVisible());
    Run(3);
    EXPECT_FLOAT_EQ(flex->amount, 500.0f);
    // The flow node is borrowed from the scene, so it is made visible again before the pipe lets
    // go of it.
    pipe.pFlowNode->SetVisible(1, 0);
    pipe.pFlowNode = nullptr;
}

TEST_F(TradePipeTest, WhatTheTargetRefusesGoesBackInTheSameStep)
{
    Fill(40);
    bin->playerowned = 0;
    corn->unitprice = 2.0f;
    game->status.money = 1000.0f;
    // The target holds another product now.
    TTradeStorage* compA = Storage("CompA");
    // The target is set directly because Connect would refuse it; this reaches the case of a
    // storage that stops accepting while connected.
    pipe.pTargetTradeStorage = compA;
    compA->aClass.count = 0;
    pipe.pClass = corn;
    Run(1);
    EXPECT_FLOAT_EQ(bin->amount, 40.0f);
    EXPECT_FLOAT_EQ(compA->amount, 0.0f);
    pipe.Stop();
    // Units that went back are not owed, so Stop has nothing to charge.
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f);
}

TEST_F(TradePipeTest, AWholeLoadPipeWaitsForItsThreshold)
{
    Fill(999, 2000.0f);
    bin->smoothamount = 999.0f;
    pipe.flags = kPipeItemMode | kPipeWholeLoad;
    pipe.threshold = 1000.0f;
    // A whole load does not depend on the rate: the item below is filled in a single step with the
    // rate at 0.
    pipe.rate = 0.0f;
    pipe.pNode = Node("SpawnSack");
    Run(1);
    EXPECT_EQ(pipe.GetOutputItem(), nullptr);
    EXPECT_FLOAT_EQ(bin->amount, 999.0f);
    // At the threshold (and the shown amount with it) one item is filled and let go when full.
    bin->AddAmount(corn, 1.0f);
    bin->smoothamount = 1000.0f;
    const int before = LiveItems();
    Run(1);
    ASSERT_EQ(LiveItems(), before + 1);
    EXPECT_EQ(pipe.GetOutputItem(), nullptr);
    // The pipe has already let go of the item, so it is found as the newest id given out.
    TTradeItem* sack = gTradeSystem.FindItem(gTradeSystem.nextitemid - 1);
    ASSERT_NE(sack, nullptr);
    EXPECT_EQ(sack->pClass, corn);
    EXPECT_FLOAT_EQ(sack->amount, sack->capacity);
    EXPECT_FLOAT_EQ(bin->amount, 1000.0f - sack->capacity);
    // The flag is set while the pipe holds an item, as the drop ray test shows, and is gone once
    // the full item is released.
    EXPECT_EQ(sack->itemflags & kItemNoAutoStore, 0u);
}

// Replaces the physics ray with a hit at a chosen distance. A hit beyond the requested length
// counts as a miss, so the pipe's own ray length decides the far row.
struct TFakeRay : TGameDynamics
{
    int hit = 0;
    float distance = 0.0f;
    int RayCast(const TVector& from, const TVector& direction, float length, uint32_t, TNode*, TGameRayHit* out) override
    {
        if (!hit || distance > length)
            return 0;
        out->point = TVector(from.x + direction.x * distance, from.y + direction.y * distance,
                             from.z + direction.z * distance, 1.0f);
        return 1;
    }
};

TEST_F(TradePipeTest, ADropRayPlacesTheItemOnWhatItHits)
{
    Fill(50);
    pipe.flags = kPipeItemMode | kPipeDropRay;
    pipe.pNode = Node("SpawnSack");
    const TVector at = pipe.pNode->GetWorldMatrix().GetTranslation();
    TFakeRay ray;
    TGameDynamics* saved = gGameDynamics;
    gGameDynamics = &ray;
    // No hit, a hit too near at 0.4 and one too far at 7 give no item. The successful row comes
    // last because its item stays at the pipe for the checks below.
    struct
    {
        int hit;
        float distance;
        bool item;
    } rows[] = {{0, 0.0f, false}, {1, 0.4f, false}, {1, 7.0f, false}, {1, 2.0f, true}};
    for (const auto& row : rows)
    {
        ray.hit = row.hit;
        ray.distance = row.distance;
        EXPECT_EQ(pipe.CreateOutputItem(1), row.item ? 1 : 0) << row.distance;
    }
    // The ray lives on this test's stack, so the global is restored before the first ASSERT that
    // could leave the test.
    gGameDynamics = saved;
    TTradeItem* item = pipe.GetOutputItem();
    ASSERT_NE(item, nullptr);
    // The item rests 0.1 above the point hit, which lies 2 below the node.
    EXPECT_NEAR(item->GetWorldMatrix().GetTranslation().y, at.y - 2.0f + 0.1f, 1e-4f);
    EXPECT_FLOAT_EQ(item->amount, 0.0f);
    EXPECT_NE(item->itemflags & kItemNoAutoStore, 0u);
    // Stop releases the item even though nothing was filled into it.
    pipe.Stop();
    EXPECT_EQ(pipe.GetOutputItem(), nullptr);
}

TEST_F(TradePipeTest, RatesAndThresholdsThatCannotRunDisableThePipe)
{
    // Comparisons with NaN are false, so a plain test for negative values would let it through; it
    // needs rows of its own.
    const float nan = std::nanf("");
    struct
    {
        float rate, threshold;
        bool disabled;
    } rows[] = {{1.0f, -1.0f, false}, {0.0f, 1000.0f, false}, {-1.0f, 0.0f, true},
                {INFINITY, 0.0f, true},  {nan, 0.0f, true},       {1.0f, nan, true}};
    for (const auto& row : rows)
    {
        // A new pipe for each row, since the disabled flag is kept in the pipe itself.
        TTradeStoragePipe p;
        p.rate = row.rate;
        p.threshold = row.threshold;
        TLogCapture log;
        EXPECT_EQ(p.Validate(), row.disabled ? 1 : 0);
        EXPECT_EQ((p.flags & kPipeDisabled) != 0, row.disabled);
        // A pipe is logged exactly when it is disabled; a rate of 0 and a negative threshold pass
        // without a line.
        EXPECT_EQ(log.lines.empty(), !row.disabled);
    }
}
}  // namespace
