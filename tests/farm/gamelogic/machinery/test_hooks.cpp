// Hooks and hitches: the couple check, the drag link's speeds and landing, an exhausted pool, the
// instant hitch, the lifting hook, and every coupling kind coupled and uncoupled a hundred times.
#include <functional>

#include "coupling_fixture.h"

class HookTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        CouplingTest::SetUp();
        t = Tractor(0, 0, true);  // the lift on its motor, as the content build makes it
        hook = Hook(t, kHookDrawbar);
        Frames(t.c, 10);
    }
    TTractor t;
    THook* hook = nullptr;
};

TEST_F(HookTest, CoupleCheckByDistanceHeadingKindAndState)
{
    TTrailer tr = Trailer(0, -10);
    TNode* hitchNode = tr.hitch->pNode;
    // The hook joint stands at (0, 0.6, -2.9); the hitch's node is placed in the frame's space
    // (frame at (0, 0.6, -10)).
    const struct
    {
        const char* name;
        float z, yaw;
        int kind, status;
        bool couples;
    } cases[] = {
        {"5.0 m", 2.1f, 0, 0, mcsDisconnected, true},
        {"5.01 m", 2.09f, 0, 0, mcsDisconnected, false},
        {"turned 110 degrees", 5.0f, 110, 0, mcsDisconnected, false},
        {"turned 70 degrees", 5.0f, 70, 0, mcsDisconnected, true},
        {"another kind", 5.0f, 0, 1, mcsDisconnected, false},
        {"connector coupled", 5.0f, 0, 0, mcsConnected, false},
    };
    for (auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        Place(hitchNode, 0, 0, k.z, k.yaw);
        tr.hitch->hitchKind = k.kind;
        t.c->_Status = k.status;
        ClearHudLog();
        EXPECT_EQ(hook->CoupleCheck(tr.hitch) != 0, k.couples);
        const int result = hook->Connect(tr.hitch);
        EXPECT_EQ(result, k.couples ? 1 : 0);
        EXPECT_EQ(t.c->_Status, k.couples ? mcsConnecting : k.status);
        EXPECT_TRUE(HudLogLines().empty());
        if (k.couples)
            hook->Disconnect();
        EXPECT_EQ(hook->pHookHitchAttached, nullptr);
    }
}

TEST_F(HookTest, DragLinkSpeedsAndLandingWithinThreeMillimetres)
{
    DragLinks(1);
    TTrailer tr = Trailer(0, -10);
    TEars ears = Ears(tr.e->aMachineAction);
    hook->pHookHitchAttached = tr.hitch;
    t.c->_Status = mcsConnecting;
    tr.hitch->StartDragging(hook);
    ASSERT_NE(tr.hitch->pDragLink, nullptr);
    EXPECT_EQ(tr.a->Status, kAttachmentPulling);
    EXPECT_EQ(tr.e->pTowingVehicle, t.v);
    auto* link = static_cast<TDynamicsBody*>(tr.hitch->pDragLink->body);
    const TVector hookAt = hook->pConnectionJoint->pNode->GetWorldMatrix().GetTranslation();
    const struct
    {
        float d, speed;
    } cases[] = {{0.3f, 0.3f}, {2.0f, 0.5f}, {0.1f, 0.2f}, {0.015f, 0.15f}};
    for (auto& k : cases)
    {
        // The hitch (1.2 m ahead of the frame) d behind the hook.
        Place(tr.e->pBody->pNode, 0, 0.6f, hookAt.z - 1.2f - k.d + 10.0f);
        const TVector before = link->pNode->GetWorldMatrix().GetTranslation();
        hook->_DragStep(0.1f);
        const TVector after = link->pNode->GetWorldMatrix().GetTranslation();
        EXPECT_NEAR(after.z - before.z, k.speed * 0.1f, 1e-4f) << k.d;
        EXPECT_NEAR(after.x - before.x, 0, 1e-5f);
        EXPECT_FALSE(link->IsDynamic());
    }
    EXPECT_EQ(t.c->_Status, mcsConnecting);
    Place(tr.e->pBody->pNode, 0, 0.6f, hookAt.z - 1.2f - 0.0025f + 10.0f);
    hook->_DragStep(0.1f);
    EXPECT_EQ(t.c->_Status, mcsConnected) << "a step that starts within 3 mm completes";
    EXPECT_EQ(t.c->pAttachedWith, hook);
    EXPECT_EQ(t.c->pExtAttachment, tr.a);
    EXPECT_EQ(tr.a->Status, kAttachmentCoupled);
    EXPECT_EQ(tr.a->pVehConnector, t.c);
    EXPECT_EQ(hook->pConnectionJoint->GetBodyB(), tr.e->pBody);
    EXPECT_TRUE(hook->pConnectionJoint->pNode->IsVisible());
    EXPECT_EQ(LinksInUse(), 0);
    EXPECT_EQ(tr.hitch->pDragLink, nullptr);
    EXPECT_EQ(Heard(ears), std::vector<int>{scOnConnect});
}

TEST_F(HookTest, DraggedInByPhysicsThenUncoupled)
{
    DragLinks(2);
    TTrailer tr = Trailer(0, -5.6f);  // hitch 1.5 m behind the hook
    ASSERT_EQ(hook->Connect(tr.hitch), 1);
    ASSERT_GE(Until(t.c, mcsConnected, 900), 0);
    EXPECT_LT(HitchToHook(tr.hitch, hook), 0.003f);
    t.c->Disconnect(0);
    EXPECT_EQ(t.c->_Status, mcsDisconnected);
    EXPECT_EQ(tr.a->Status, kAttachmentFree);
    EXPECT_EQ(tr.e->pTowingVehicle, nullptr);
    EXPECT_EQ(hook->pConnectionJoint->GetBodyB(), nullptr);
    EXPECT_FALSE(hook->pConnectionJoint->pNode->IsVisible());
    EXPECT_EQ(LinksInUse(), 0);
}

TEST_F(HookTest, WithThePoolExhaustedTheCouplingTimesOut)
{
    SetVariable("connection.time", 0.5f);
    TTrailer tr = Trailer(0, -6);
    ASSERT_EQ(hook->Connect(tr.hitch), 1);
    const TVector start = tr.e->pBody->pNode->GetWorldMatrix().GetTranslation();
    EXPECT_GE(Until(t.c, mcsDisconnected, 60), 25);
    SetVariable("connection.time", 10.0f);
    const TVector end = tr.e->pBody->pNode->GetWorldMatrix().GetTranslation();
    EXPECT_NEAR(end.z - start.z, 0, 0.01f) << "never dragged";
    EXPECT_EQ(tr.a->Status, kAttachmentFree);
    EXPECT_EQ(hook->pHookHitchAttached, nullptr);
    EXPECT_EQ(t.c->pAttachedWith, nullptr);
}

TEST_F(HookTest, InstantHitchJumpsOntoTheHookStill)
{
    TTrailer tr = Trailer(0.5f, -7, 1);
    tr.e->pBody->SetLinearVelocity(TVector(1, 0, 2, 0));
    ASSERT_EQ(hook->Connect(tr.hitch), 1);
    EXPECT_EQ(t.c->_Status, mcsConnected) << "done inside Connect";
    EXPECT_LT(HitchToHook(tr.hitch, hook), 1e-3f);
    const TVector v = tr.e->pBody->GetLinearVelocity();
    EXPECT_EQ(v.x * v.x + v.y * v.y + v.z * v.z, 0);
    EXPECT_EQ(tr.a->Status, kAttachmentCoupled);
    EXPECT_EQ(hook->pConnectionJoint->GetBodyB(), tr.e->pBody);
}

TEST_F(HookTest, LiftingHookRaisesALowLift)
{
    THook* lifting = Hook(t, kHookLifting);
    TTrailer tr = Trailer(0, -6);
    // The lower links 0.3 m up in the tractor's skeleton space.
    Place(t.c->Hydraulics.pHydConJoint->pNode, 0, 0.3f, -2.5f);
    ASSERT_NEAR(t.c->GetHeight(), 0.3f, 0.01f);
    ASSERT_EQ(lifting->Connect(tr.hitch), 1);
    EXPECT_NEAR(t.c->Hydraulics.targetangle, std::asin(-0.05f) * 57.29578f, 1e-3f) << "to 0.45 m";
    EXPECT_EQ(t.c->Hydraulics.DrawBar.visible, 1);
    lifting->Disconnect();
    tr.hitch->liftHeight = 0.8f;
    ASSERT_EQ(lifting->Connect(tr.hitch), 1);
    EXPECT_NEAR(t.c->Hydraulics.targetangle, std::asin(0.3f) * 57.29578f, 1e-3f) << "to its own lift height";
}

// Every coupling kind ten times: the same placement each time, nothing left behind (a drag link
// kept back would empty the pool of two by the third turn; a placement that creeps would leave the
// first one). What coupling places is the implement's body on the lift and on an instant hitch, and
// the hitch point of a dragged trailer (which turns freely about it).
TEST_F(HookTest, EachCouplingKindTenTimes)
{
    // At the game's own physics rate (60 steps a second; the other tests take 120).
    m->stepLength = 1.0f / 60;
    m->world->SetTiming(m->stepLength, 12);
    DragLinks(2);
    TImplement plough = ThreePoint(0, -5.0f);
    TTrailer dragged = Trailer(-3, -5.6f), instant = Trailer(3, -5.6f, 1);
    THook* left = Hook(t, kHookDrawbar);
    THook* second = Hook(t, kHookDrawbar);
    for (auto [h, x] : {std::pair{left, -3.0f}, std::pair{second, 3.0f}})
    {
        Place(h->pNode, x, 0.6f, -2.9f);
        Place(h->pConnectionJoint->pNode, x, 0.6f, -2.9f);
    }
    const TMatrix ploughStart = plough.e->pBody->pNode->GetLocalMatrix();
    const TMatrix draggedStart = dragged.e->pBody->pNode->GetLocalMatrix();
    const TMatrix instantStart = instant.e->pBody->pNode->GetLocalMatrix();
    // Back to the start: kinematic while its node is put there, then dynamic at the node's pose
    // (mode bit 0x2), so that the body starts there too and not only its node.
    auto reset = [](TGameVehicleExtension* e, const TMatrix& m) {
        e->pBody->SetDynamic(0);
        e->pBody->pNode->SetLocalMatrix(m, TName());
        e->pBody->SetDynamic(3);
        e->pBody->SetLinearVelocity(TVector(0, 0, 0, 0));
        e->pBody->SetAngularVelocity(TVector(0, 0, 0, 0));
    };
    struct TKind
    {
        const char* name;
        std::function<void()> couple;
        TGameVehicleExtension* e;
        TMatrix start;
        TNode* placed;
        TVector first;
    } kinds[] = {
        {"three-point", [&] { ASSERT_EQ(t.c->Connect(plough.a), 1); }, plough.e, ploughStart, plough.e->pBody->pNode,
         {}},
        {"dragged hitch", [&] { ASSERT_EQ(left->Connect(dragged.hitch), 1); }, dragged.e, draggedStart,
         dragged.hitch->pNode, {}},
        {"instant hitch", [&] { ASSERT_EQ(second->Connect(instant.hitch), 1); }, instant.e, instantStart,
         instant.e->pBody->pNode, {}},
    };
    for (int cycle = 0; cycle < 10; ++cycle)
        for (TKind& k : kinds)
        {
            SCOPED_TRACE(std::string(k.name) + " cycle " + std::to_string(cycle));
            // Let go at the end of its last turn, it stands on the slab (the frame's half height
            // 0.3 above its top, less the contact's centimetre).
            if (cycle > 0)
                EXPECT_NEAR(k.e->pBody->pNode->GetWorldMatrix().GetTranslation().y, 0.29f, 0.02f) << "on the slab";
            reset(k.e, k.start);
            k.couple();
            ASSERT_GE(Until(t.c, mcsConnected, 900), 0);
            TMatrix relative;
            relative.SetProductInverse(k.placed->GetWorldMatrix(), t.v->pBody->pNode->GetWorldMatrix());
            if (cycle == 0)
                k.first = relative.GetTranslation();
            EXPECT_LT(__CouplingDistance(relative.GetTranslation(), k.first), 0.01f);
            t.c->Disconnect(1);
            ASSERT_EQ(t.c->_Status, mcsDisconnected);
            EXPECT_EQ(t.c->pExtAttachment, nullptr);
            EXPECT_EQ(t.c->pAttachedWith, nullptr);
            EXPECT_EQ(t.c->Hydraulics.pHydConJoint->GetBodyB(), nullptr);
            EXPECT_EQ(left->pConnectionJoint->GetBodyB(), nullptr);
            EXPECT_EQ(second->pConnectionJoint->GetBodyB(), nullptr);
            EXPECT_EQ(LinksInUse(), 0);
            for (TExtensionAttachment* a : {plough.a, dragged.a, instant.a})
            {
                EXPECT_EQ(a->Status, kAttachmentFree);
                EXPECT_EQ(a->pVehConnector, nullptr);
            }
        }
}

// A coupling that runs out of time, then one that completes, with the joints the demo farm's
// content makes (spherical hook and drag-link joints) and a tractor that stands on its own: the
// failure lets the trailer go where the drag left it, the retry drags it the rest of the way, and
// neither moves the tractor. The hook's joint then joins exactly the tractor and the trailer.
TEST_F(HookTest, ACouplingThatRunsOutOfTimeThenOneThatCompletes)
{
    m->stepLength = 1.0f / 60;
    m->world->SetTiming(m->stepLength, 12);
    DragLinks(2, 9);
    THook* ball = Hook(t, kHookDrawbar, 9);
    // The tractor stands on its chassis (its loose wheel bodies put away), free to be pulled about.
    for (TDynamicsBody* w : t.v->aWheelBody)
        if (w)
            Hidden(w->pNode);
    t.v->pBody->GetGeometry(0)->SetSize(1.0f, 1.2f, 1.8f, 0);
    t.v->pBody->SetDynamic(3);
    TTrailer tr = Trailer(0, -7.6f);  // the hitch 3.5 m behind the hook
    Frames(t.c, 30);
    auto at = [](TDynamicsBody* b) { return b->pNode->GetWorldMatrix().GetTranslation(); };
    const TVector tractor = at(t.v->pBody);

    SetVariable("connection.time", 2.0f);
    ASSERT_EQ(ball->Connect(tr.hitch), 1);
    EXPECT_GE(Until(t.c, mcsDisconnected, 150), 100) << "2 s of dragging";
    SetVariable("connection.time", 10.0f);
    const float left = HitchToHook(tr.hitch, ball);
    EXPECT_GT(left, 2.0f) << "dragged 1 m at most";
    EXPECT_LT(left, 3.0f);
    EXPECT_EQ(ball->pConnectionJoint->GetBodyB(), nullptr);
    EXPECT_FALSE(ball->pConnectionJoint->pNode->IsVisible());
    EXPECT_EQ(LinksInUse(), 0);
    EXPECT_EQ(tr.a->Status, kAttachmentFree);
    const TVector trailerLeft = at(tr.e->pBody);
    Frames(t.c, 60);
    // Let go, the trailer stays: it only settles as the front the drag raised comes down.
    EXPECT_LT(__CouplingDistance(at(tr.e->pBody), trailerLeft), 0.1f);
    EXPECT_LT(tr.e->pBody->GetLinearVelocity().Length(), 0.01f);
    EXPECT_LT(__CouplingDistance(at(t.v->pBody), tractor), 0.01f);

    ASSERT_EQ(ball->Connect(tr.hitch), 1);
    ASSERT_GE(Until(t.c, mcsConnected, 900), 0);
    Frames(t.c, 60);
    EXPECT_LT(__CouplingDistance(at(t.v->pBody), tractor), 0.01f) << "the tractor stands where it stood";
    EXPECT_LT(HitchToHook(tr.hitch, ball), 0.01f) << "the hitch stays on the hook";
    TDynamicsJoint* j = ball->pConnectionJoint;
    EXPECT_EQ(j->GetBodyA(), t.v->pBody);
    EXPECT_EQ(j->GetBodyB(), tr.e->pBody);
    EXPECT_EQ(j->GetState(), 1) << "simulating";
    EXPECT_EQ(LinksInUse(), 0);
    for (int k = 0; k < g->helperCount; ++k)
    {
        EXPECT_EQ(g->aHelper[k].joint->GetBodyB(), nullptr) << k;
        EXPECT_EQ(g->aHelper[k].joint->GetState(), 0) << k;
    }
}
