// Post-simulation synchronisation: nodes follow bodies, the fall-out height, jumps and runaways,
// settling, interpolation and wheel placement.
#include <cmath>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "dynamics_fixture.h"

namespace {

float NodeX(TDynamicsBody* b)
{
    return b->pNode->GetWorldMatrix().m[3][0];
}

}  // namespace

TEST_F(DynamicsTest, NodesFollowBodiesAboveTheFallOutHeight)
{
    TDynamicsBody* kept = MakeBox(0, -999, 0, 0.5f, 1);
    TDynamicsBody* lost = MakeBox(5, -1000.5f, 0, 0.5f, 1);
    kept->WakeUp(1);
    lost->WakeUp(1);
    Step(1);
    EXPECT_TRUE(kept->bodyFlags & kBodyDynamic);
    EXPECT_LT(kept->pNode->GetWorldMatrix().m[3][1], -999.0f);  // follows its falling body
    EXPECT_FALSE(lost->bodyFlags & kBodyDynamic);               // left the simulation
    EXPECT_TRUE(lost->actor->IsKinematic());
    EXPECT_EQ(gDynamics.synchronizing, 0);
}

TEST_F(DynamicsTest, JumpsAndRunawaysAreCaughtAndSettle)
{
    m->SetGravity(TVector(0, 0, 0, 0));
    struct Case
    {
        float before, after, limit;
    };
    for (const Case& c : {Case{3, 14, 2}, Case{99, 105, 100}})
    {
        SCOPED_TRACE(c.after);
        TDynamicsBody* b = MakeBox(0, 10, 0, 0.5f, 1);
        b->SetLinearVelocity(TVector(c.before, 0, 0, 0));
        b->pNode->SetVelocity(c.before, 0, 0, 0);  // it has been moving at that speed
        Step(1);
        EXPECT_NEAR(b->pNode->GetVelocity().x, c.before, 1e-3f);
        b->SetLinearVelocity(TVector(c.after, 0, 0, 0));
        float x0 = NodeX(b);
        Step(1);
        // The step moved the body by the new speed; the node is put at the old place plus
        // limit x dt, and the body follows it.
        EXPECT_NEAR(NodeX(b) - x0, c.limit / 60, 1e-3f);
        EXPECT_NEAR(b->actor->GetGlobalPose().t.x, NodeX(b), 1e-4f);
        EXPECT_NEAR(b->pNode->GetVelocity().x, c.limit, 1e-3f);
        EXPECT_TRUE(b->bodyFlags & kBodySettling);
        // Held still for five frames, whatever pushes it; then free again.
        for (int frame = 0; frame < 5; ++frame)
        {
            b->SetLinearVelocity(TVector(1, 0, 0, 0));
            Step(1);
            EXPECT_EQ(b->GetLinearVelocity().x, 0) << frame;
        }
        EXPECT_TRUE(b->bodyFlags & kBodySettling);
        Step(1);  // the sixth frame clears the flag
        EXPECT_FALSE(b->bodyFlags & kBodySettling);
        b->pNode->SetVisible(0, 0);
    }
    // PutToSleep mode 2 settles the same way.
    TDynamicsBody* b = MakeBox(20, 10, 0, 0.5f, 1);
    b->PutToSleep(2);
    b->WakeUp(1);
    for (int frame = 0; frame < 5; ++frame)
    {
        b->SetLinearVelocity(TVector(1, 0, 0, 0));
        Step(1);
        EXPECT_EQ(b->GetLinearVelocity().x, 0) << frame;
    }
    Step(1);
    EXPECT_FALSE(b->bodyFlags & kBodySettling);
}

TEST(DynamicsSync, InterpolationFactor)
{
    struct Case
    {
        float a, b, now, want;
    } cases[] = {
        {10, 10.00005f, 12, 0}, {10, 11, 10.5f, 0.5f}, {10, 11, 100, 3}, {10, 11, 0, -2}, {10, 11, 12.5f, 2.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(__InterpolationFactor(c.a, c.b, c.now), c.want, 1e-5f) << c.now;
}

TEST_F(DynamicsTest, InterpolatedBodyTakesThePoseBetweenSamples)
{
    TDynamicsBody* b = MakeBox(0, 5, 0, 0.5f, 1, false);
    b->SetInterpolated(b);
    float now = gTimer ? gTimer->GetGameTime() : 0.0f;
    b->timeA = now - 1;
    b->timeB = now + 1;  // halfway
    b->positionA[0] = 0;
    b->positionB[0] = 4;
    b->positionA[1] = b->positionB[1] = 5;
    b->rotationA[3] = b->rotationB[3] = 1;
    Step(1);
    EXPECT_NEAR(NodeX(b), 2, 1e-3f);
    Step(1);  // the node handler gave the kinematic actor its target
    EXPECT_NEAR(b->actor->GetGlobalPose().t.x, 2, 1e-3f);
}

TEST_F(DynamicsTest, WheelCentreOffsets)
{
    TDynamicsBody* car = MakeBox(0, 50, 0, 0.5f, 100, true, false);
    TDynamicsGeometry* w = car->__CreateGeometry(car->pNode, kGeometryWheel);
    car->__Create();
    ASSERT_NE(w->shape, nullptr);
    w->shape->SetSuspensionTravel(0.4f);
    EXPECT_NEAR(__WheelCentreOffset(w), -0.4f, 1e-6f);  // no contact: full travel below
    w->geometryFlags |= 1;
    w->suspensionPosition = 0.25f;
    EXPECT_NEAR(__WheelCentreOffset(w), 0.25f, 1e-6f);
    // The placement: rolling about X, then steering about Y, then the frame with the centre.
    TMatrix frame = TMatrix::cIdentity;
    frame.m[3][1] = 2;
    w->rollingAngle = 0;
    TMatrix mtx = __WheelMatrix(w, frame, 0.2f, 0, 0.5f);
    EXPECT_NEAR(mtx.m[3][1], 2.2f, 1e-6f);
    EXPECT_NEAR(mtx.m[0][0], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(mtx.m[0][2], -std::sin(0.5f), 1e-6f);
}
