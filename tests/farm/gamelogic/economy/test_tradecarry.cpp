// Carrying items on foot: the pull towards the hold point, walking away, buying a shop item by
// holding the button on it, items that stay, dragged logs far away, and the info window's stars.
#include "ageia/dynamics.h"
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/fpplayer.h"

namespace
{
// Runs the carrying code of the trade system against a fake of its surroundings: a test sets the
// button, camera, ray hit and joint here, advances slot 0 by a frame, and reads back the recorded
// calls, icons, carry factor and info item. The fixture installs the fake through gTradeCarrySeam
// after the base SetUp and restores the former one before the base TearDown. An item let go leaves
// the slot and enters the pending list, which UpdatePending works through. The network test looks
// at the messages sent to the server instead, and the star test needs no fixture.
struct TFakeCarry : TTradeCarrySeam
{
    int down = 0, pressed = 0, camera = 1, jointActive = 0, hitched = 0;
    TVector body = TVector(0, 0, 0, 1);
    TVector joint = TVector(0, 1, 0, 1);
    TMatrix cameraMatrix = TMatrix::cIdentity;
    TDynamicsGeometry* looked = nullptr;
    std::vector<std::string> calls;
    std::vector<int> icons;
    float factor = 1.0f;
    TTradeItem* info = nullptr;
    int IsButtonDown() override { return down; }
    int IsButtonPressed() override { return pressed; }
    void SetPointerIcon(int icon) override { icons.push_back(icon); }
    int GetCamera(TMatrix* m) override
    {
        *m = cameraMatrix;
        return camera;
    }
    // The ray's start, direction and length are ignored and the node stays null, so the item has
    // to be found from the geometry alone.
    int LookRay(const TVector&, const TVector&, float, TDynamicsGeometry** g, TNode** n) override
    {
        *g = looked;
        *n = nullptr;
        return looked != nullptr;
    }
    TVector GetBodyPosition(TFPPlayer*) override { return body; }
    int IsLinkJointActive(TFPPlayer*) override { return jointActive; }
    TVector GetLinkJointPosition(TFPPlayer*) override { return joint; }
    // A null body is logged as "free", which keeps letting go apart from attaching in the log.
    void AttachItem(TFPPlayer*, TDynamicsBody* b) override { calls.push_back(b ? "attach" : "free"); }
    void SetCarryFactor(TFPPlayer*, float f) override { factor = f; }
    void ControlAction(TMachineAction*, int on, int mode) override
    {
        calls.push_back("control " + std::to_string(on) + " " + std::to_string(mode));
    }
    int GetActionState(TMachineAction*) override { return 0; }
    void DisconnectAttachment(TNode*, TName) override { calls.push_back("disconnect"); }
    int IsLogHitched(TNode*) override { return hitched; }
    void PlaySoundIfIdle(TAnimalControl*) override { calls.push_back("sound"); }
    void ShowInfo(TTradeItem* item) override { info = item; }
};

class TradeCarryTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        saved = gTradeCarrySeam;
        gTradeCarrySeam = &carry;
        gTradeSystem.GetSlot(0).player = &player;
        gTradeSystem.GetSlot(0).carried = nullptr;
    }
    void TearDown() override
    {
        // The trade system is global while the player is a member of this fixture, so the slots
        // must drop their pointers before the test object goes.
        for (TTradePlayerSlot& s : gTradeSystem.aPlayer)
            s = TTradePlayerSlot{};
        gTradeCarrySeam = saved;
        TradeTest::TearDown();
    }
    // A sack on the ground (the shop's when not owned) that can be carried.
    TTradeItem* Sack(int owned)
    {
        TTradeItem* sack = Make("plantproduct.grain.corn", TVector(0, 1, 0, 1), owned);
        // ASSERT_NE needs a function returning void, so a failure is only noted here and the
        // callers check for null.
        EXPECT_NE(sack, nullptr);
        if (sack)
        {
            sack->itemflags |= kItemCarry;
            // Looked at through its body's shape.
            if (sack->pBody && !sack->pSelectionGeometry)
                sack->pSelectionGeometry = sack->pBody->GetGeometry(0);
        }
        return sack;
    }
    void Frame() { gTradeSystem.UpdatePlayerSlot(0, 0.02f); }

    TFakeCarry carry;
    TTradeCarrySeam* saved = nullptr;
    TFPPlayer player;
};

TEST_F(TradeCarryTest, TheCarriedBodyIsPulledTowardsTheHoldPoint)
{
    TTradeItem* sack = Sack(1);
    ASSERT_TRUE(sack && sack->pBody);
    ASSERT_EQ(gTradeSystem.PickUp(0, sack, 1), 0);
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, sack);
    // Carrying halves the factor; letting go must bring it back to 1, as checked further down.
    EXPECT_FLOAT_EQ(carry.factor, 0.5f);
    carry.down = 1;
    // The test steps no physics itself, so one position read before the loop serves all the rows.
    const TVector at = sack->GetBodyNode()->GetWorldMatrix().GetTranslation();
    // The hold point is the joint lowered by 0.15 m; d longer than 0.6 m pulls at 20 x 0.6.
    struct
    {
        float dx;
        float speed;
        // 2 m is cut to 0.6 and gives 20 x 0.6 = 12; 0.3 m gives 20 x 0.3 = 6; 0.05 m gives 1 and
        // is also near enough to attach the body.
        bool attach;
    } rows[] = {{2.0f, 12.0f, false}, {0.3f, 6.0f, false}, {0.05f, 1.0f, true}};
    for (const auto& row : rows)
    {
        carry.calls.clear();
        // Raising the joint by 0.15 m cancels the lowering of the hold point, so the pull runs
        // along x only and v.y must be 0.
        carry.joint = TVector(at.x + row.dx, at.y + 0.15f, at.z, 1.0f);
        Frame();
        const TVector v = sack->pBody->GetLinearVelocity();
        EXPECT_NEAR(v.x, row.speed, 1e-3f) << row.dx;
        EXPECT_NEAR(v.y, 0.0f, 1e-3f);
        EXPECT_EQ(carry.calls == std::vector<std::string>{"attach"}, row.attach) << row.dx;
        EXPECT_EQ(carry.icons.back(), kPointerCarry);
    }
    // Walking 0.3 m away lets go: the item waits in the pending list.
    carry.body = TVector(0.3f, 0, 0, 1);
    // The button is still down in this frame, so it is the distance alone that ends the carrying.
    Frame();
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, nullptr);
    EXPECT_FLOAT_EQ(carry.factor, 1.0f);
    ASSERT_EQ(gTradeSystem.aPendingItem.count, 1);
    EXPECT_EQ(gTradeSystem.aPendingItem[0].item, sack);
    EXPECT_EQ(gTradeSystem.aPendingItem[0].state, kPendingDropped);
}

TEST_F(TradeCarryTest, HoldingTheButtonOnAShopSackBuysItOnceAndLiftsIt)
{
    TTradeItem* sack = Sack(0);
    ASSERT_TRUE(sack && sack->pSelectionGeometry);
    // The price is read while the sack still belongs to the shop, before the purchase can change
    // anything it depends on.
    const float price = sack->GetPrice(nullptr);
    ASSERT_GT(price, 0.0f);
    game->status.money = 1000.0f;
    carry.looked = sack->pSelectionGeometry;
    // Looking only: the info window shows the sack.
    Frame();
    EXPECT_EQ(gTradeSystem.GetSlot(0).lookedAt, sack);
    EXPECT_EQ(carry.info, sack);
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f);
    carry.down = carry.pressed = 1;
    // Both button states stay set for three frames, yet the money may fall by one price only and
    // the counter must stop at 1.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f - price);
    EXPECT_EQ(sack->ownedbyplayer, 1);
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, sack);
    EXPECT_FLOAT_EQ(Counter("trade.buyitem"), 1.0f);
    // Letting go drops it.
    carry.down = carry.pressed = 0;
    Frame();
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, nullptr);
    EXPECT_EQ(carry.icons.back(), kPointerLook);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 1);
}

TEST_F(TradeCarryTest, AClientSendsItsPickUpAndDropToTheServer)
{
    net.active = 1;
    // This machine's player has slot 2, which is the slot checked at the end.
    net.local = 2;
    TTradeItem* sack = Sack(1);
    ASSERT_NE(sack, nullptr);
    EXPECT_EQ(gTradeSystem.PickUp(sack, 1), 0);
    gTradeSystem.Drop(sack, 0);
    ASSERT_EQ(net.toServer.size(), 2u);
    TTradeItemMessage m;
    for (int i = 0; i < 2; ++i)
    {
        // The size is checked first, because memcpy reads a whole message from the buffer.
        ASSERT_EQ(net.toServer[i].size(), sizeof(m));
        memcpy(&m, net.toServer[i].data(), sizeof(m));
        EXPECT_EQ(m.operation, i == 0 ? kItemOpPickUp : kItemOpDrop);
        EXPECT_EQ(m.argument, i == 0 ? 1 : 0);
        EXPECT_EQ(m.itemId, sack->id);
    }
    // The client only sends: neither its slot nor its pending list changes, although PickUp
    // reported success with 0.
    EXPECT_EQ(gTradeSystem.GetSlot(2).carried, nullptr);
    EXPECT_TRUE(gTradeSystem.aPendingItem.count == 0);
}

TEST_F(TradeCarryTest, ShopItemsThatAreNotForSaleOrInTheMarketStay)
{
    game->status.money = 1000.0f;
    carry.down = carry.pressed = 1;
    struct
    {
        const char* what;
        uint32_t flags;
        int market;
        // Each row has a single obstacle: the flag, the market stall, or a purse of 1 that does
        // not cover the price.
        float money;
    } rows[] = {{"not for sale", kItemNotForSale, 0, 1000.0f}, {"in the market", 0, 1, 1000.0f}, {"too dear", 0, 0, 1.0f}};
    for (const auto& row : rows)
    {
        TTradeItem* sack = Sack(0);
        ASSERT_NE(sack, nullptr);
        sack->itemflags |= row.flags;
        TTradeStorage* stall = Storage("Shop");
        if (row.market)
        {
            stall->kind = kKindMarket;
            ASSERT_EQ(stall->Add(sack, 0, 0), 0);
        }
        // The money is set afresh for each row and must come out the same, which shows that
        // nothing was charged.
        game->status.money = row.money;
        carry.looked = sack->pSelectionGeometry;
        ASSERT_NE(carry.looked, nullptr);
        Frame();
        // Being refused does not stop the sack from being looked at; only lifting and buying are
        // ruled out.
        EXPECT_EQ(gTradeSystem.GetSlot(0).lookedAt, sack) << row.what;
        EXPECT_EQ(gTradeSystem.GetSlot(0).carried, nullptr) << row.what;
        EXPECT_EQ(sack->ownedbyplayer, 0) << row.what;
        EXPECT_FLOAT_EQ(game->status.money, row.money) << row.what;
        // The market kind is taken back so that it cannot reach the next row, which asks for the
        // stall by the same name.
        stall->kind = 0;
    }
}

TEST_F(TradeCarryTest, ADraggedLogFarAwayStaysOnlyWhileHitched)
{
    // A corn item serves as the log, since it is the pending state given to AddPending that makes
    // the entry a dragged one.
    TTradeItem* log = Make("plantproduct.grain.corn", TVector(0, 1, 0, 1));
    ASSERT_NE(log, nullptr);
    carry.cameraMatrix.SetTranslation(TVector(0, 1, 60, 1));
    gTradeSystem.AddPending(kPendingDragged, log);
    // At 60 m the log is beyond the limit, but being hitched keeps its entry and leads to no
    // recorded call.
    carry.hitched = 1;
    gTradeSystem.UpdatePending(0.02f);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 1);
    EXPECT_TRUE(carry.calls.empty());
    // Within 50 m nothing is asked.
    carry.hitched = 0;
    carry.cameraMatrix.SetTranslation(TVector(0, 1, 40, 1));
    gTradeSystem.UpdatePending(0.02f);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 1);
    carry.cameraMatrix.SetTranslation(TVector(0, 1, 60, 1));
    gTradeSystem.UpdatePending(0.02f);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 0);
    // Far away and no longer hitched, the entry goes, and the one call recorded is ControlAction
    // with on = 0 and mode = 2.
    EXPECT_EQ(carry.calls, (std::vector<std::string>{"control 0 2"}));
}

TEST(TradeInfoStars, QualityGivesFullHalfOrEmptyStars)
{
    struct
    {
        float quality;
        // 0 is an empty star, 1 a half and 2 a full one, filled from the left. The steps are not
        // even: 0.5 gives one full star rather than one and a half, and 0.6 gives the same.
        int stars[3];
    } rows[] = {{1.0f, {2, 2, 2}}, {0.5f, {2, 0, 0}}, {0.75f, {2, 1, 0}}, {0.0f, {0, 0, 0}},
                {0.2f, {1, 0, 0}},  {0.6f, {2, 0, 0}}, {0.9f, {2, 2, 1}}};
    for (const auto& row : rows)
    {
        int stars[3];
        __QualityStars(row.quality, stars);
        EXPECT_EQ(std::vector<int>(stars, stars + 3), std::vector<int>(row.stars, row.stars + 3)) << row.quality;
    }
}
}  // namespace
