// Carrying items on foot with the level's figure, its camera and its hand: the pull towards the hold
// point, walking away, looking at an item and buying a shop item by holding the button on it, items
// that stay, a client's pick-up and drop, dragged logs far away, and the info window's stars.
#include "ageia/dynamics.h"
#include "engine/render/camera.h"
#include "engine/input/input.h"
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/trade_session.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/tradeinfowindow.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"

namespace
{
// The mouse's left button (the device lies outside the program).
class TMouseButton : public TInput
{
public:
    TMouseButton() { name = TName("mbLeftButton"); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return false; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override {}
    void Set(bool down, bool press)
    {
        value = down ? 1.0f : 0.0f;
        pressed = press;
    }
    bool pressed = false;
};

TMouseButton* LeftButton()
{
    static TMouseButton button;
    static bool added = false;
    if (!added)
        TInputManager::AddInput(&button);
    added = true;
    return &button;
}

class TradeCarryTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        button = LeftButton();
        button->Set(false, false);
        ASSERT_EQ(gInputManager->FindInput(TName("mbLeftButton")), button);
        player = reinterpret_cast<TFPPlayer*>(game->pPlayer);
        ASSERT_TRUE(player && player->pLinkJoint && player->GetCameraNode());
        gTradeSystem.GetSlot(0).carried = nullptr;
    }
    void TearDown() override
    {
        button->Set(false, false);
        for (TTradePlayerSlot& s : gTradeSystem.aPlayer)
            s = TTradePlayerSlot{};
        TradeTest::TearDown();
    }
    // A sack (the shop's when not owned) that can be carried, at a point or 2 m before the eyes.
    TTradeItem* Sack(int owned, const TVector& at)
    {
        TTradeItem* sack = Make("plantproduct.grain.corn", at, owned);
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
    TVector BeforeTheEyes() const
    {
        const TMatrix eyes = player->GetCameraNode()->GetWorldMatrix();
        return eyes.GetTranslation() + eyes.GetRow(2) * 2.0f;
    }
    void Frame() { gTradeSystem.UpdatePlayers(0.02f); }
    void MoveNode(TNode* node, const TVector& to)
    {
        TMatrix m = node->GetWorldMatrix();
        m.SetTranslation(to);
        node->SetWorldMatrix(m, TName("test"));
    }

    TMouseButton* button = nullptr;
    TFPPlayer* player = nullptr;
};

TEST_F(TradeCarryTest, TheCarriedBodyIsPulledTowardsTheHandThenHeldAndLetGoWhenThePlayerWalksOff)
{
    TTradeItem* sack = Sack(1, TVector(0, 1, 0, 1));
    ASSERT_TRUE(sack && sack->pBody);
    gTradeSystem.GetSlot(0).player = player;
    ASSERT_EQ(gTradeSystem.PickUp(0, sack, 1), 0);
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, sack);
    EXPECT_FLOAT_EQ(player->speedfactor, 0.5f);
    button->Set(true, false);
    const TVector at = sack->GetBodyNode()->GetWorldMatrix().GetTranslation();
    TNode* hand = player->pLinkJoint->pNode;
    // The hold point is the hand lowered by 0.15 m; d longer than 0.6 m pulls at 20 x 0.6; within
    // 0.1 m the hand takes the item.
    struct
    {
        float dx;
        float speed;
        bool held;
    } rows[] = {{2.0f, 12.0f, false}, {0.3f, 6.0f, false}, {0.05f, 1.0f, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.dx);
        MoveNode(hand, TVector(at.x + row.dx, at.y + 0.15f, at.z, 1.0f));
        Frame();
        const TVector v = sack->pBody->GetLinearVelocity();
        EXPECT_NEAR(v.x, row.speed, 1e-3f);
        EXPECT_NEAR(v.y, 0.0f, 1e-3f);
        EXPECT_EQ(hand->IsVisible(), row.held);
        EXPECT_EQ(game->crosshairFlag, kPointerCarry);
    }
    // Held, the item is not pulled any more; walking 0.3 m away lets go: the hand is free and the
    // item waits in the pending list.
    TNode* body = player->GetBodyNode();
    MoveNode(body, body->GetWorldMatrix().GetTranslation() + TVector(0.3f, 0, 0, 0));
    player->AttachItem(nullptr);
    Frame();
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, nullptr);
    EXPECT_FLOAT_EQ(player->speedfactor, 1.0f);
    EXPECT_FALSE(hand->IsVisible());
    ASSERT_EQ(gTradeSystem.aPendingItem.count, 1);
    EXPECT_EQ(gTradeSystem.aPendingItem[0].item, sack);
    EXPECT_EQ(gTradeSystem.aPendingItem[0].state, kPendingDropped);
}

TEST_F(TradeCarryTest, LookingAtAShopSackShowsItAndHoldingTheButtonBuysItOnceAndLiftsIt)
{
    TItemInfoWindow window;
    TTradeItem* sack = Sack(0, BeforeTheEyes());
    ASSERT_TRUE(sack && sack->pSelectionGeometry);
    const float price = sack->GetPrice(nullptr);
    ASSERT_GT(price, 0.0f);
    game->status.money = 1000.0f;
    // Looking only: the info window shows the sack.
    Frame();
    EXPECT_EQ(gTradeSystem.GetSlot(0).lookedAt, sack);
    EXPECT_EQ(window.pItem, sack);
    EXPECT_EQ(game->crosshairFlag, kPointerLook);
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f);
    button->Set(true, true);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f - price);
    EXPECT_EQ(sack->ownedbyplayer, 1);
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, sack);
    EXPECT_FLOAT_EQ(Counter("trade.buyitem"), 1.0f);
    // Letting go drops it.
    button->Set(false, false);
    Frame();
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, nullptr);
    EXPECT_EQ(game->crosshairFlag, kPointerLook);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 1);
    // Looking away hides the window.
    MoveNode(sack->GetBodyNode(), TVector(0, 1, 0, 1));
    Frame();
    EXPECT_EQ(window.pItem, nullptr);
}

TEST_F(TradeCarryTest, AClientSendsItsPickUpAndDropToTheServer)
{
    TTradeSessionScope client(TTradeSessionScope::kClient);
    TTradeItem* sack = Sack(1, TVector(0, 1, 0, 1));
    ASSERT_NE(sack, nullptr);
    EXPECT_EQ(gTradeSystem.PickUp(sack, 1), 0);
    gTradeSystem.Drop(sack, 0);
    const std::vector<std::string> sent = client.AtServer(kTradeItemMessageId, 2);
    ASSERT_EQ(sent.size(), 2u);
    TTradeItemMessage m;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(sent[size_t(i)].size(), sizeof(m));
        memcpy(&m, sent[size_t(i)].data(), sizeof(m));
        EXPECT_EQ(m.playerIndex, 2);
        EXPECT_EQ(m.operation, i == 0 ? kItemOpPickUp : kItemOpDrop);
        EXPECT_EQ(m.argument, i == 0 ? 1 : 0);
        EXPECT_EQ(m.itemId, sack->id);
    }
    EXPECT_EQ(gTradeSystem.GetSlot(2).carried, nullptr);
    EXPECT_TRUE(gTradeSystem.aPendingItem.count == 0);
}

TEST_F(TradeCarryTest, ShopItemsThatAreNotForSaleOrInTheMarketStay)
{
    button->Set(true, true);
    struct
    {
        const char* what;
        uint32_t flags;
        int market;
        float money;
    } rows[] = {{"not for sale", kItemNotForSale, 0, 1000.0f}, {"in the market", 0, 1, 1000.0f}, {"too dear", 0, 0, 1.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        TTradeItem* sack = Sack(0, BeforeTheEyes());
        ASSERT_NE(sack, nullptr);
        sack->itemflags |= row.flags;
        TTradeStorage* stall = Storage("Shop");
        if (row.market)
        {
            stall->kind = kKindMarket;
            ASSERT_EQ(stall->Add(sack, 0, 0), 0);
            MoveNode(sack->GetBodyNode(), BeforeTheEyes());
        }
        game->status.money = row.money;
        Frame();
        EXPECT_EQ(gTradeSystem.GetSlot(0).lookedAt, sack);
        EXPECT_EQ(gTradeSystem.GetSlot(0).carried, nullptr);
        EXPECT_EQ(sack->ownedbyplayer, 0);
        EXPECT_FLOAT_EQ(game->status.money, row.money);
        stall->kind = 0;
        // Out of the way of the next one.
        MoveNode(sack->GetBodyNode(), TVector(0, 1, 0, 1));
    }
}

// A log dragged by its machine action: hitched, its parent node holds the log attachment and the
// node above it a log hitch with its hook.
class TradeDragTest : public TradeCarryTest
{
protected:
    void SetUp() override
    {
        TradeCarryTest::SetUp();
        log = Make("plantproduct.grain.corn", TVector(0, 1, 0, 1));
        ASSERT_NE(log, nullptr);
        log->pDragAction = &drag;
        TNode* parent = log->pNode->GetParent();
        ASSERT_TRUE(parent && parent->GetParent());
        attachmentNode = gNodeManager->CreateNode(TName("Extension_Attachment_Log"));
        parent->AttachChild(attachmentNode, 0);
        attachmentNode->AddObject(&attachment.node);
        hitchNode = gNodeManager->CreateNode(TName("Hook_Hitch_Log"));
        parent->GetParent()->AttachChild(hitchNode, 0);
        hitchNode->AddObject(&hitch);
    }
    void TearDown() override
    {
        attachmentNode->DeleteObject(&attachment.node);
        attachmentNode->DetachFromParent();
        hitchNode->DeleteObject(&hitch);
        hitchNode->DetachFromParent();
        TradeCarryTest::TearDown();
    }
    // The render camera (the figure's eyes) at a point.
    void CameraAt(const TVector& at) { MoveNode(player->GetCameraNode(), at); }

    TTradeItem* log = nullptr;
    TMachineAction drag;
    TExtensionAttachment attachment;
    THookHitch hitch;
    THook hook;
    TNode* attachmentNode = nullptr;
    TNode* hitchNode = nullptr;
};

TEST_F(TradeDragTest, ADraggedLogFarAwayStaysOnlyWhileHitched)
{
    gCameraManager->SetRenderCamera(gCameraManager->FindCamera(TName("Eyes")));
    gTradeSystem.AddPending(kPendingDragged, log);
    drag.State = 3;
    // Far away and hitched: it stays dragged.
    hitch.pHookAttached = &hook;
    CameraAt(TVector(0, 1, 60, 1));
    gTradeSystem.UpdatePending(0.02f);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 1);
    EXPECT_EQ(drag.State, 3);
    // Within 50 m nothing is asked.
    hitch.pHookAttached = nullptr;
    CameraAt(TVector(0, 1, 40, 1));
    gTradeSystem.UpdatePending(0.02f);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 1);
    // Far away and unhitched: it is stored and its drag action goes off.
    CameraAt(TVector(0, 1, 60, 1));
    gTradeSystem.UpdatePending(0.02f);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 0);
    EXPECT_EQ(drag.State, sWaitingForOff);
    gCameraManager->SetRenderCamera(nullptr);
}

TEST(TradeInfoStars, QualityGivesFullHalfOrEmptyStars)
{
    struct
    {
        float quality;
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
