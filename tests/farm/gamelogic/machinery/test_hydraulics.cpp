// Connector hydraulics on a tractor in the yard: heights to angles, stopping, the lift reaching its
// target, floating on touchdown, the pull's speeds, holding a heavy implement and the debug text.
#include "ageia/collision.h"
#include "coupling_fixture.h"

// Fixture for a tractor alone in the yard, with its lift on a motor. Tests drive the connector
// directly and read its hydraulics state, while the ears collect the signals sent to the tractor's
// machine actions.
class HydraulicsTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to stand before a tractor can be made. The ears are attached before
        // the 30 settling frames and cleared after them, so a test hears just the signals it
        // causes itself.
        CouplingTest::SetUp();
        t = Tractor(0, 0, true);
        ears = Ears(t.v->aMachineAction);
        Frames(t.c, 30);
        Clear(ears);
    }
    bool Locked()
    {
        // The lift has two joints and the visibility of their nodes tells which one holds it.
        // Locked needs both halves: the fixing joint shown and the motor hinge hidden.
        return t.c->Hydraulics.pMainFixJoint->pNode->IsVisible() && !t.c->Hydraulics.pHydMainJoint->pNode->IsVisible();
    }
    phl::JointMotor Motor() { return t.c->Hydraulics.pHydMainJoint->joint->GetMotor(); }
    // The implement coupled to the lift, which then raises it: false when it did not.
    bool CoupleAndRaise(const TImplement& i)
    {
        // A negative result from Until means the state was not reached. The result of the second
        // wait is not read, since the moving state afterwards decides whether the lift really came
        // up.
        if (t.c->Connect(i.a) != 1 || Until(t.c, mcsConnected) < 0)
            return false;
        Until(t.c, -1, 300);
        return t.c->Hydraulics.MovingState == msUp;
    }
    TTractor t;
    TEars ears;
};

TEST_F(HydraulicsTest, HeightsBecomeAnglesWithinTheRange)
{
    // The sine of the angle is (height - pivotHeight) / armLength. The expected values fit a pivot
    // at 0.5 m and an arm of 1 m: a target of 2.0 m is cut to 1.2 m, (1.2 - 0.5) / 1 = 0.7, which
    // is 44.427 degrees.
    TVehicleConnectorHydraulics& h = t.c->Hydraulics;
    ASSERT_EQ(h.initialised, 1);
    EXPECT_TRUE(Locked());
    t.c->SetTargetHeight(2.0f, 0);
    EXPECT_NEAR(h.targetangle, 44.427f, 0.01f) << "clamped to 1.2 m: asin 0.7";
    EXPECT_EQ(h.MovingState, msMovingUp);
    EXPECT_FALSE(Locked());
    // The hinge counts the other way round from the lift's angle: a negative motor speed raises
    // the arms, a positive one lowers them.
    EXPECT_FLOAT_EQ(Motor().velTarget, -0.2f);
    EXPECT_FLOAT_EQ(Motor().maxForce, 10.0f);
    // The offset is taken off before the range is applied: 0.4 - 0.3 = 0.1 m, raised to the lower
    // limit of 0.2 m, and asin(0.2 - 0.5) is -17.46 degrees.
    h.heightOffset = 0.3f;
    t.c->SetTargetHeight(0.4f, 0);
    EXPECT_NEAR(h.targetangle, -17.46f, 0.01f) << "0.1 m is below the range: 0.2 m";
    EXPECT_EQ(h.MovingState, msMovingDown);
}

TEST_F(HydraulicsTest, LiftStopsOneDegreeShortLockedAndNotifies)
{
    TVehicleConnectorHydraulics& h = t.c->Hydraulics;
    t.c->SetTargetHeight(1.0f, 0);  // 30 degrees
    int frames = 0;
    // The frame limit makes a lift that never arrives fail the assertion below instead of looping
    // for ever.
    while (h.MovingState == msMovingUp && frames++ < 1200)
        Frames(t.c, 1);
    ASSERT_EQ(h.MovingState, msUp) << "reached within " << frames << " frames";
    EXPECT_NEAR(h.targetangle, 30.0f, 1e-3f);
    // The target stays at the full 30 degrees; it is the arrival check that ends the movement
    // early. The window of half a degree allows for the step the arms make in the last frame.
    EXPECT_GE(h.angle, 29.0f);
    EXPECT_LT(h.angle, 29.5f) << "stopped one degree short";
    EXPECT_TRUE(Locked()) << "the hinge's node hidden, the lock's shown";
    EXPECT_EQ(Heard(ears), (std::vector<int>{scOnHydraulicsUp, scOnHydraulicsNotDown}));
    // A target within 0.0015 degrees stops at once, also when nothing moves.
    Clear(ears);
    // Unlocked by hand, so that the lock found below must come from the new height request.
    t.c->Lock(0);
    h.targetangle = h.angle + 0.001f;
    // The conversion from height to angle run backwards, so the request turns back into an angle
    // 0.001 degrees from where the arms stand. The lift already counted as up, so no signal is
    // sent again.
    const float height = h.pivotHeight + h.armLength * std::sin(h.targetangle / 57.29578f);
    t.c->SetTargetHeight(height, 0);
    EXPECT_EQ(h.MovingState, msUp);
    EXPECT_TRUE(Locked());
    EXPECT_TRUE(Heard(ears).empty());
}

TEST_F(HydraulicsTest, ImmediateHeightSendsLeaveAndEnterWithoutMoving)
{
    TVehicleConnectorHydraulics& h = t.c->Hydraulics;
    const float before = -h.pHydMainJoint->GetAngle();
    // The angle field is written by hand because the immediate form takes the state from it and
    // not from the height asked for: both calls ask for 1.0 m, yet 5 degrees gives up and -3 gives
    // down.
    h.angle = 5.0f;
    t.c->SetTargetHeight(1.0f, 1);
    EXPECT_EQ(h.MovingState, msUp) << "angle 0 or more";
    EXPECT_EQ(Heard(ears), (std::vector<int>{scOnHydraulicsUp, scOnHydraulicsNotDown}));
    h.angle = -3.0f;
    Clear(ears);
    t.c->SetTargetHeight(1.0f, 1);
    EXPECT_EQ(h.MovingState, msDown);
    EXPECT_EQ(Heard(ears), (std::vector<int>{scOnHydraulicsDown, scOnHydraulicsNotUp}));
    EXPECT_NEAR(-h.pHydMainJoint->GetAngle(), before, 0.01f) << "the joint is not moved";
}

TEST_F(HydraulicsTest, LoweredImplementFloatsOnTouchdown)
{
    TImplement i = ThreePoint(0, -5.0f);
    ASSERT_TRUE(CoupleAndRaise(i));
    EXPECT_EQ(t.c->Hydraulics.groundFollow, 0) << "cleared on the way up";
    t.c->Move(0);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msMovingDown);
    EXPECT_EQ(t.c->Hydraulics.groundFollow, 1);
    // Two frames of plain lowering show that the lift does not stop by itself this early, so the
    // stop in the next frame is due to the touchdown.
    Frames(t.c, 2);
    ASSERT_EQ(t.c->Hydraulics.MovingState, msMovingDown);
    // Stands in for the implement's contacts with the ground. The connector uses the count up: it
    // is back at 0 after the frame that stops the lift.
    i.a->touchdownCount = 3;
    Frames(t.c, 1);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msDown);
    // Floating keeps the motor running downwards with a force of 0.5, against 10 when it lifts.
    // The implement is pressed on lightly and can still follow the ground, which a locked lift
    // would prevent.
    EXPECT_FLOAT_EQ(Motor().velTarget, 0.2f);
    EXPECT_FLOAT_EQ(Motor().maxForce, 0.5f);
    EXPECT_EQ(i.a->touchdownCount, 0);
    EXPECT_FALSE(Locked()) << "floating, not locked";
}

// Uncoupling a raised implement lowers it to its coupling height; ground higher than that height
// stops it first. Its touchdown ends the lowering where it stands, and the connector lets go.
TEST_F(HydraulicsTest, AnImplementPutDownToUncoupleStopsAtItsTouchdownAndIsLetGo)
{
    TImplement i = ThreePoint(0, -5.0f);
    ASSERT_TRUE(CoupleAndRaise(i));
    // With 0 the connector first lowers the raised implement and waits, so the attachment is not
    // released inside this call.
    t.c->Disconnect(0);
    ASSERT_EQ(t.c->_Status, mcsDisconnectingWaitBefore);
    ASSERT_EQ(t.c->Hydraulics.MovingState, msMovingDown);
    Frames(t.c, 2);
    ASSERT_EQ(t.c->Hydraulics.MovingState, msMovingDown) << "still above its coupling height";
    i.a->touchdownCount = 1;
    Frames(t.c, 1);
    // The check leaves open which resting state the lift takes; what matters is that the lowering
    // has ended, because the wait before letting go depends on it.
    EXPECT_NE(t.c->Hydraulics.MovingState, msMovingDown);
    EXPECT_GE(Until(t.c, mcsDisconnected, 60), 0) << "let go";
    EXPECT_EQ(t.c->pExtAttachment, nullptr);
}

TEST_F(HydraulicsTest, PullSpeedsByDistanceAndTheLanding)
{
    TImplement i = ThreePoint(0, -5.0f);
    // Set directly, without Connect, so that _Pull can be called on its own with a chosen distance
    // and time step.
    t.c->pExtAttachment = i.a;
    TNode* body = i.e->pBody->pNode;
    // The place where the body has to stand for its low node to meet the lift's coupling joint:
    // the body's pose relative to the low node, carried over to the joint's world pose.
    const TVector target = [&] {
        TMatrix bodyFromLow;
        bodyFromLow.SetProductInverse(body->GetWorldMatrix(), i.a->Hydraulics.pLowNode->GetWorldMatrix());
        TMatrix m;
        m.SetProduct(bodyFromLow, t.c->Hydraulics.pHydConJoint->pNode->GetWorldMatrix());
        return m.GetTranslation();
    }();
    const struct
    {
        // The factor is the share of the remaining distance covered per second, and it grows as
        // the gap closes. With a step of 0.05 s, 3 m shrinks to 3 * (1 - 0.075) = 2.775 m and 0.3
        // m to 0.3 * (1 - 0.25) = 0.225 m.
        float d, factor;
    } cases[] = {{3.0f, 1.5f}, {1.0f, 2.5f}, {0.3f, 5.0f}};
    for (auto& k : cases)
    {
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(target.x, target.y, target.z - k.d, 1));
        body->SetWorldMatrix(at, TName());
        EXPECT_FALSE(t.c->_Pull(i.a, 0.05f)) << k.d;
        EXPECT_NEAR(__CouplingDistance(body->GetWorldMatrix().GetTranslation(), target), k.d * (1 - k.factor * 0.05f),
                    1e-4f)
            << k.d;
        EXPECT_FALSE(i.e->pBody->IsDynamic()) << "kinematic while pulled";
    }
    TMatrix near = TMatrix::cIdentity;
    near.SetTranslation(TVector(target.x, target.y, target.z - 0.03f, 1));
    body->SetWorldMatrix(near, TName());
    // The distance is judged after the step: 0.03 * 0.75 = 0.0225 m is still too far, and 0.0225 *
    // 0.75 = 0.0169 m counts as landed. The body is then put exactly on the target and handed back
    // to the physics.
    EXPECT_FALSE(t.c->_Pull(i.a, 0.05f)) << "0.0225 m left: not yet within 0.02 m";
    EXPECT_TRUE(t.c->_Pull(i.a, 0.05f)) << "0.0169 m left: in place";
    EXPECT_NEAR(__CouplingDistance(body->GetWorldMatrix().GetTranslation(), target), 0, 1e-4f);
    EXPECT_TRUE(i.e->pBody->IsDynamic());
}

TEST_F(HydraulicsTest, HeavyImplementHangsStillOnTheLockedLift)
{
    TImplement i = ThreePoint(0, -5.0f);
    ASSERT_TRUE(CoupleAndRaise(i));
    // The weight is added after the lift is up and locked, since the test is about the lock and
    // not about the motor's strength. The 60 frames let the joints take up the load before the
    // reference pose is read.
    i.e->pBody->SetMass(5000);
    Frames(t.c, 60);
    const TMatrix start = i.e->pBody->pNode->GetWorldMatrix();
    TMatrix tractorStart = t.v->pBody->pNode->GetWorldMatrix();
    Frames(t.c, 3600);
    TMatrix relativeStart, relativeEnd;
    // Both poses are taken relative to the tractor, so that any settling of the tractor itself
    // does not count as sagging of the implement.
    relativeStart.SetProductInverse(start, tractorStart);
    relativeEnd.SetProductInverse(i.e->pBody->pNode->GetWorldMatrix(), t.v->pBody->pNode->GetWorldMatrix());
    EXPECT_LT(__CouplingDistance(relativeStart.GetTranslation(), relativeEnd.GetTranslation()), 0.01f);
    // Dot product of the two forward axes, the cosine of the angle between them. Rounding can
    // bring it just above 1, where acos would return NaN, hence the fmin.
    const float cosine = relativeStart.m[2][0] * relativeEnd.m[2][0] + relativeStart.m[2][1] * relativeEnd.m[2][1] +
                         relativeStart.m[2][2] * relativeEnd.m[2][2];
    EXPECT_LT(std::acos(std::fmin(1.0f, cosine)) * 57.29578f, 0.5f);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msUp);
}

// Up is asked again of a lift that stands up (the lift action switched on after a coupling raised the
// implement): it stays locked where it stopped, also under a load its motor could not raise again, and
// still goes down when asked.
TEST_F(HydraulicsTest, AnUpLiftAskedUpAgainStaysLocked)
{
    TImplement i = ThreePoint(0, -5.0f);
    ASSERT_TRUE(CoupleAndRaise(i));
    i.e->pBody->SetMass(5000);
    Frames(t.c, 60);
    TVehicleConnectorHydraulics& h = t.c->Hydraulics;
    const float angle = h.angle;
    // The lift rests about a degree short of its target, so a repeated request would have a
    // distance to cover. Without that gap the test could not tell a lift that stays locked from
    // one that has nowhere to go.
    ASSERT_LT(angle, h.targetangle);
    Clear(ears);
    t.c->Move(1);
    Frames(t.c, 120);
    EXPECT_EQ(h.MovingState, msUp);
    EXPECT_TRUE(Locked());
    EXPECT_FLOAT_EQ(h.angle, angle);
    EXPECT_TRUE(Heard(ears).empty());
    t.c->Move(0);
    EXPECT_EQ(h.MovingState, msMovingDown);
}

namespace
{
// Canvas that keeps the screen texts with their heights and drops all other drawing. Project
// reports a fixed point at (100, 50), so the expected line positions do not depend on a camera.
class TRecordingCanvas : public TDebugCanvas
{
public:
    std::vector<std::pair<float, std::string>> lines;
    void SelectFont(const char*, int) override {}
    void PolyLine(const TVector*, int, uint32_t) override {}
    void Line(const TVector&, const TVector&, uint32_t) override {}
    void Axes(const TMatrix&, float) override {}
    void Sphere(const TVector&, float, uint32_t) override {}
    void Box(const TMatrix&, const TVector&, const TVector&, uint32_t) override {}
    void Text(const TVector&, uint32_t, const char*) override {}
    bool Project(const TVector&, float* x, float* y) override
    {
        *x = 100;
        *y = 50;
        return true;
    }
    void ScreenText(float, float y, uint32_t, const char* text) override { lines.push_back({y, text}); }
    void Flush() override {}
};
}  // namespace

TEST_F(HydraulicsTest, DebugTextWhileTheVariableIsSet)
{
    TRecordingCanvas canvas;
    TDebugCanvas* saved = gDebugCanvas;
    gDebugCanvas = &canvas;
    t.c->DrawDebugText();
    EXPECT_TRUE(canvas.lines.empty()) << "hydraulics.debug 0";
    SetVariable("hydraulics.debug", 1);
    // Both numbers test the rounding: 12.345 as a float lies slightly above the decimal value and
    // prints as 12.35, while 1.25 is an exact tie and prints as 1.2.
    t.c->Hydraulics.targetangle = 12.345f;
    t.c->Hydraulics.connectionTime = 1.25f;
    t.c->DrawDebugText();
    SetVariable("hydraulics.debug", 0);
    // The global pointer is put back before the first fatal assertion, which would leave the test
    // at once and let the pointer outlive the canvas on the stack.
    gDebugCanvas = saved;
    ASSERT_EQ(canvas.lines.size(), 7u);
    char height[32];
    snprintf(height, sizeof(height), "height=%.2fm", t.c->GetHeight());
    char angle[48];
    snprintf(angle, sizeof(angle), "angle=%.2f -> 12.35", t.c->Hydraulics.angle);
    const std::vector<std::string> expected = {"connected=no", "contime=1.2", "State=mcsDisconnected",
                                               "MovingState=msDown", angle, "scanner=off", height};
    for (size_t k = 0; k < 7; ++k)
    {
        EXPECT_EQ(canvas.lines[k].second, expected[k]);
        EXPECT_FLOAT_EQ(canvas.lines[k].first, 50 + 15.0f * k);
    }
}

TEST_F(HydraulicsTest, TopLinkReachesTheHighNodeAndHidesBehindItsBackup)
{
    TImplement i = ThreePoint(0, -5.0f);
    i.a->Hydraulics.pHighNode = Node("High", i.e->GetNode(), 0, 1.4f, 1.0f);  // world (0, 1.4, -4)
    t.c->flags |= kConnectorTopLink;
    t.skeleton->Set(1, 0, 1.4f, -2.2f);  // the link's anchor on the tractor
    t.skeleton->Set(2, 0, 0, 0.5f);      // its end, 0.5 m along the link
    TNode* endNode = Node("TopLinkEnd", t.v->GetNode(), 0, 1.4f, -2.7f);
    t.c->Hydraulics.TopLink.pEndJoint = Joint(endNode, 3, t.v->pBody);
    // Hidden first, so that its visibility below proves that connecting showed it.
    endNode->SetVisible(0, 0);
    t.c->pExtAttachment = i.a;
    i.a->pVehConnector = t.c;
    t.c->__OnConnect(i.a);
    // Anchor (0, 1.4, -2.2) to the high node (0, 1.4, -4): the link points backwards, 1.8 m long.
    const TMatrix a = t.skeleton->Get(1);
    EXPECT_NEAR(a.m[2][2], -1.0f, 1e-4f);
    // The end joint moves from 0.5 m to 1.8 m along the link: the link is stretched to the
    // distance, not merely turned.
    EXPECT_NEAR(t.skeleton->Get(2).GetTranslation().z, 1.8f, 1e-4f);
    EXPECT_NEAR(endNode->GetWorldMatrix().GetTranslation().z, -4.0f, 1e-4f);
    EXPECT_TRUE(endNode->IsVisible());
    EXPECT_EQ(t.c->Hydraulics.TopLink.pEndJoint->GetBodyB(), i.e->pBody);
    EXPECT_EQ(t.c->Hydraulics.pHydConJoint->GetBodyB(), i.e->pBody);
    EXPECT_EQ(t.c->Hydraulics.connected, 1);

    // Hidden, the first joint collapses and its transform waits in the backup.
    t.c->SetTopLinkVisible(0);
    EXPECT_TRUE(t.skeleton->Get(1) == TMatrix{});
    EXPECT_TRUE(t.c->Hydraulics.TopLink.mtxbackup == a);
    t.c->SetTopLinkVisible(1);
    EXPECT_TRUE(t.skeleton->Get(1) == a);
    // Letting go releases the end and hides the link.
    t.c->HydraulicsDisconnect();
    EXPECT_EQ(t.c->Hydraulics.TopLink.pEndJoint->GetBodyB(), nullptr);
    EXPECT_FALSE(endNode->IsVisible());
    EXPECT_EQ(t.c->Hydraulics.TopLink.visible, 0);
    EXPECT_EQ(t.c->Hydraulics.connected, 0);
}

TEST_F(HydraulicsTest, DrawBarShowsItsOffsetAndFacesTheDraggedImplement)
{
    TVehicleConnectorHydraulics& h = t.c->Hydraulics;
    h.DrawBar.joint = 3;
    h.DrawBar.offset = TVector(0, 0.5f, -2.8f, 1);
    t.c->SetDrawBarVisible(1);
    EXPECT_NEAR(t.skeleton->Get(3).GetTranslation().z, -2.8f, 1e-5f);
    EXPECT_NEAR(t.skeleton->Get(3).m[0][0], 1.0f, 1e-5f);
    t.c->SetDrawBarVisible(0);
    EXPECT_TRUE(t.skeleton->Get(3) == TMatrix{});
    // A hook holds a trailer off to the right: the bar turns within its hinge towards the frame.
    THook* hook = Hook(t, kHookDrawbar);
    TTrailer tr = Trailer(4, -6.8f);
    h.drawBarHingeJoint = 0;
    t.skeleton->Set(0, 0, 0, 0);
    h.DrawBar.follow = 1;
    t.c->SetDrawBarVisible(1);
    hook->pHookHitchAttached = tr.hitch;
    t.c->pAttachedWith = hook;
    // The bar finds its trailer through pAttachedWith and the hook's hitch, both set by hand
    // above, so one update without any coupling is enough to turn it.
    t.c->Update(1.0f / 60);
    const TMatrix bar = t.skeleton->Get(3);
    const TVector frame = tr.e->pBody->pNode->GetWorldMatrix().GetTranslation();
    // World and skeleton coordinates can be subtracted here because the tractor stands at the
    // origin. With the frame near (4, 0.6, -6.8) the direction is about (4, 0.1, -4), so the bar's
    // forward axis comes to roughly (0.71, 0.02, -0.71).
    TVector towards(frame.x - h.DrawBar.offset.x, frame.y - h.DrawBar.offset.y, frame.z - h.DrawBar.offset.z, 0);
    const float length = std::sqrt(towards.x * towards.x + towards.y * towards.y + towards.z * towards.z);
    EXPECT_NEAR(bar.m[2][0], towards.x / length, 1e-3f);
    EXPECT_NEAR(bar.m[2][2], towards.z / length, 1e-3f);
    EXPECT_NEAR(bar.GetTranslation().z, -2.8f, 1e-5f);
}
