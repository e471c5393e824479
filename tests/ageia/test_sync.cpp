// Post-simulation synchronisation: nodes follow bodies, the fall-out height, jumps and runaways,
// settling, interpolation and wheel placement.
#include <cmath>
#include <memory>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "dynamics_fixture.h"
#include "engine/render/skeleton.h"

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
    // With contact: position 0.3 at radius 0.5 puts the centre 0.2 above the shape's origin (the
    // manager's wheel-contact hook, which keeps contacts 0.02 inside the radius, is off here).
    TDynamicsBody* cart = MakeBox(10, 0.3f, 0, 0.3f, 100, true, false);
    TDynamicsGeometry* cw = cart->__CreateGeometry(cart->pNode, kGeometryWheel);
    cw->SetSize(0.5f, 0.5f, 0, 0);
    cw->SetGroupsMask(1);
    cart->__Create();
    MakeBox(10, -0.5f, 0, 0.5f, 1, false);  // ground below the cart
    ASSERT_NE(cw->shape, nullptr);
    cw->shape->SetSuspension({0, 0, 0});
    m->world->SetWheelContactHook(nullptr);
    cart->WakeUp(1);
    Step(1);
    phl::WheelContact c;
    ASSERT_TRUE(cw->shape->GetContact(c));
    EXPECT_NEAR(c.position, 0.3f, 0.01f);
    EXPECT_NEAR(__WheelCentreOffset(cw), 0.2f, 0.01f);
    // The placement: rolling about X, then steering about Y, then the frame with the centre.
    TMatrix frame = TMatrix::cIdentity;
    frame.m[3][1] = 2;
    w->rollingAngle = 0;
    TMatrix mtx = __WheelMatrix(w, frame, 0.2f, 0.5f);
    EXPECT_NEAR(mtx.m[3][1], 2.2f, 1e-6f);
    EXPECT_NEAR(mtx.m[0][0], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(mtx.m[0][2], -std::sin(0.5f), 1e-6f);
}

namespace {

// A three-joint skeleton on a node 10 m along z, with two joint records (joints 1 and 2).
struct PoseSkeleton
{
    explicit PoseSkeleton(TNode* node)
    {
        data->jointCount = pose.jointCount = 3;
        for (int j = 0; j < 3; ++j)
        {
            data->joints[j].parent = int16_t(j - 1);
            data->joints[j].inverseBind = data->joints[j].rest = TMatrix::cIdentity;
        }
        pose.controllerCount = 2;
        pose.controllers[0].joint = 1;
        pose.controllers[1].joint = 2;
        skeleton.pSkeletonData = data.get();
        skeleton.pSkeletonPose = &pose;
        pose.pSkeleton = &skeleton;
        node->AddObject(&skeleton);
        pose.Load();
    }
    ~PoseSkeleton()
    {
        if (skeleton.pNode)
            skeleton.pNode->DeleteObject(&skeleton);
        pose.Unload();
    }
    std::unique_ptr<TSkeletonData> data = std::make_unique<TSkeletonData>();
    TSkeletonPose pose;
    TSkeleton skeleton;
};

TMatrix Moved(float x, float y, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

void ExpectNear(const TMatrix& a, const TMatrix& b, float tolerance = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

}  // namespace

TEST_F(DynamicsTest, JointCodingsWriteTheSkeletonPose)
{
    PoseSkeleton s(MakeNode(0, 0, 10, "skeleton"));
    TMatrix world = Moved(1, 2, 13);
    world.m[0][0] = world.m[1][1] = 0;
    world.m[0][1] = 1;
    world.m[1][0] = -1;
    TMatrix relative = world;
    relative.m[3][2] = 3;  // the skeleton node's 10 m taken off
    struct Case
    {
        int index, evaluated;
        const char* what;
    } cases[] = {{2, 0, "joint 2, pose not evaluated"},
                 {2, 1, "joint 2 and its local copy"},
                 {-11, 1, "record 1"},
                 {-5, 1, "none"},
                 {-1, 1, "none"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int j = 0; j < 3; ++j)
            s.pose.workingSkeleton[j] = s.pose.workingLocal[j] = TMatrix::cIdentity;
        s.pose.controllers[0].matrix = s.pose.controllers[1].matrix = TMatrix::cIdentity;
        s.pose.evaluated = c.evaluated;
        __WriteSkeletonJoint(&s.skeleton, c.index, world);
        TMatrix local = relative;
        local.m[3][3] = 0;
        ExpectNear(s.pose.workingSkeleton[2], c.index == 2 ? relative : TMatrix::cIdentity);
        ExpectNear(s.pose.workingLocal[2], c.index == 2 && c.evaluated ? local : TMatrix::cIdentity);
        ExpectNear(s.pose.controllers[1].matrix, c.index == -11 ? world : TMatrix::cIdentity);
        ExpectNear(s.pose.workingSkeleton[1], TMatrix::cIdentity);
        ExpectNear(s.pose.controllers[0].matrix, TMatrix::cIdentity);
    }
}

TEST_F(DynamicsTest, BodiesAndWheelsPlaceTheirSkeletonJoints)
{
    PoseSkeleton s(MakeNode(0, 0, 10, "skeleton"));
    // A falling body shows joint 0, one metre above its centre.
    TDynamicsBody* b = MakeBox(3, 5, 0, 0.5f, 1);
    b->pSkeleton = &s.skeleton;
    b->skeletonJoint = 0;
    b->jointOffset = Moved(0, 1, 0);
    b->WakeUp(1);
    // A wheel in the air (full travel) shows the steering part on joint 2 and the wheel on joint 1.
    TDynamicsBody* car = MakeBox(20, 50, 0, 0.5f, 100, true, false);
    TDynamicsGeometry* w = car->__CreateGeometry(car->pNode, kGeometryWheel);
    car->__Create();
    ASSERT_NE(w->shape, nullptr);
    w->shape->SetSuspensionTravel(0.4f);
    w->pSkeleton = &s.skeleton;
    w->primaryJoint = 1;
    w->secondaryJoint = 2;
    w->SetWheelValue(2, 20, -1, -1, -1, -1);
    w->shape->SetAxleSpeed(3);
    car->WakeUp(1);
    Step(1);
    const TMatrix skeletonNode = Moved(0, 0, -10);
    TMatrix want;
    want.SetProduct(b->jointOffset, b->pNode->GetWorldMatrix());
    want.MultiplyInPlace(skeletonNode);
    ExpectNear(s.pose.workingSkeleton[0], want);
    // The wheel: its frame is the shape pose with the centre 0.4 below; the mesh rolls and steers.
    TMatrix frame = __WheelFrame(__MatrixFromPose(w->shape->GetGlobalPose()), -0.4f);
    EXPECT_NEAR(frame.m[3][1], w->shape->GetGlobalPose().t.y - 0.4f, 1e-5f);
    TMatrix steering = frame;
    steering.MultiplyInPlace(skeletonNode);
    ExpectNear(s.pose.workingSkeleton[2], steering);
    EXPECT_NEAR(w->rollingAngle, w->shape->GetAxleSpeed() / 60 * 57.29578f, 1e-3f);
    EXPECT_NE(w->rollingAngle, 0);
    TMatrix mesh = __WheelMatrix(w, frame, 0, 20 * 0.017453292f);
    mesh.MultiplyInPlace(skeletonNode);
    ExpectNear(s.pose.workingSkeleton[1], mesh);
    EXPECT_NEAR(s.pose.workingSkeleton[1].m[0][0], std::cos(20 * 0.017453292f), 1e-5f);

    // A steering joint drives the wheel: the yaw of record 1's joint (2) in the local list.
    w->secondaryJoint = -11;
    struct Case
    {
        float jointYaw, steering, want;
    } cases[] = {{30, 20, 30}, {20.3f, 20, 20}};
    for (const Case& c : cases)
    {
        w->SetWheelValue(2, c.steering, -1, -1, -1, -1);
        float r = c.jointYaw * 0.017453292f;
        TMatrix& joint = s.pose.workingLocal[2];
        joint = TMatrix::cIdentity;
        joint.m[2][0] = std::sin(r);
        joint.m[2][2] = std::cos(r);
        car->WakeUp(1);
        Step(1);
        EXPECT_NEAR(w->GetWheelValue(2), c.want, 1e-3f) << c.jointYaw;
    }
}

TEST_F(DynamicsTest, InterpolatedBodyPlacesItsWheelFromTheNode)
{
    PoseSkeleton s(MakeNode(0, 0, 10, "skeleton"));
    TDynamicsBody* car = MakeBox(5, 2, 0, 0.5f, 100, false, false);
    TDynamicsGeometry* w = car->__CreateGeometry(car->pNode, kGeometryWheel);
    car->__Create();
    w->pSkeleton = &s.skeleton;
    w->primaryJoint = -10;  // record 0
    w->secondaryJoint = 0;
    w->geometryFlags |= 1;  // manual suspension
    w->suspensionPosition = 0.25f;
    car->SetInterpolated(car);
    Step(1);
    // The node's frame with the centre 0.25 up: the steering part relative to the skeleton node,
    // the wheel mesh (no roll, no steering) as the record's transform in world space.
    ExpectNear(s.pose.workingSkeleton[0], Moved(5, 2.25f, -10));
    ExpectNear(s.pose.controllers[0].matrix, Moved(5, 2.25f, 0));
}

TEST_F(DynamicsTest, ABodyBoundToASkeletonJointKeepsItWhereItStandsAndCarriesItWhenMoved)
{
    PoseSkeleton s(MakeNode(0, 0, 10, "skeleton"));
    s.skeleton.pNode->name = TName("rig");
    s.data->joints[1].name = TName("arm");
    s.data->joints[1].inverseBind = Moved(0, -2, 0);  // the joint stands 2 m up in the rig
    TDynamicsBody* b = MakeBox(3, 5, 10, 0.5f, 1, false);
    auto* nx = static_cast<TNxDynamicsBody*>(b);
    nx->SetSkeletonJoint(&s.skeleton, &s.data->joints[1]);
    EXPECT_EQ(b->pSkeleton, &s.skeleton);
    EXPECT_EQ(b->skeletonJoint, 1);
    // offset x body world = the joint's bind place in the world: (0, 2, 10).
    TMatrix placed;
    placed.SetProduct(b->jointOffset, b->pNode->GetWorldMatrix());
    ExpectNear(placed, Moved(0, 2, 10));
    b->UpdateSkeletonJoint();
    ExpectNear(s.pose.workingSkeleton[1], Moved(0, 2, 0));
    // Teleported (its node moved by someone else), the body takes the joint along.
    b->pNode->SetLocalMatrix(Moved(13, 5, 10), TName());
    ExpectNear(s.pose.workingSkeleton[1], Moved(10, 2, 0));

    // A joint record the skeleton does not hold: logged, index -1, nothing placed.
    TSkeletonJoint stranger{};
    stranger.name = TName("leg");
    TLogCapture log;
    nx->SetSkeletonJoint(&s.skeleton, &stranger);
    EXPECT_EQ(b->skeletonJoint, -1);
    EXPECT_EQ(log.Count("TNxDynamicsBody::SetSkeletonJoint(): error: Can't find joint index for 'leg' on skeleton 'rig'."),
              1);
    s.pose.workingSkeleton[0] = TMatrix::cIdentity;
    b->UpdateSkeletonJoint();
    ExpectNear(s.pose.workingSkeleton[0], TMatrix::cIdentity);
}

TEST_F(DynamicsTest, ASkeletonObjectBindsTheBodyToAPoseRecord)
{
    PoseSkeleton s(MakeNode(0, 0, 10, "skeleton"));
    s.pose.controllers[1].unused0 = TName("door").GetValue();
    s.data->joints[2].inverseBind = Moved(0, -2, 0);
    auto* b = static_cast<TNxDynamicsBody*>(MakeBox(3, 5, 10, 0.5f, 1, false));
    struct Case
    {
        const char* name;
        int index;
    } cases[] = {{"door", -11}, {"hatch", -9}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TSkeletonObjectEntry entry{TName(c.name), 2, 0};
        b->BindSkeletonObject(&s.skeleton, &entry);
        EXPECT_EQ(b->pSkeleton, &s.skeleton);
        EXPECT_EQ(b->skeletonJoint, c.index);
        EXPECT_EQ(entry.state, 2);
        TMatrix placed;
        placed.SetProduct(b->jointOffset, b->pNode->GetWorldMatrix());
        ExpectNear(placed, Moved(0, 2, 10));
    }
    // Bound to record 1: moving the body writes the record's transform in world space.
    TSkeletonObjectEntry door{TName("door"), 2, 0};
    b->BindSkeletonObject(&s.skeleton, &door);
    b->pNode->SetLocalMatrix(Moved(4, 5, 10), TName());
    ExpectNear(s.pose.controllers[1].matrix, Moved(1, 2, 10));
}
