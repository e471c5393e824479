// The game core on the physics service in a headless scene, through the physics binding of the
// game's dynamics calls: the drive model on real joints (a chassis on four spheres driven by
// revolute motors, the front ones hung from knuckles that six-axis joints steer) drives, steers and
// brakes; the player's body learns from its contacts whether it stands on a climbable mesh.
#include <cmath>

#include "ageia/collision_fixture.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/vehicle2.h"

namespace
{
constexpr float kStep = 1.0f / 60.0f;
constexpr int kStepsPerUpdate = 3;  // the drive model runs at 20 steps a second
constexpr float kWheelRadius = 0.5f;
}  // namespace

class DrivePhysicsTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        __ResetGameDynamics();
        // Tyres that grip: the default material's friction for this scene.
        savedFriction[0] = m->parameters.staticFriction;
        savedFriction[1] = m->parameters.dynamicFriction;
        m->parameters.staticFriction = m->parameters.dynamicFriction = 1.0f;
        m->_ApplyParameters();
        Slab();
        chassisNode = MakeNode(0.0f, 0.95f, 0.0f, "chassis");
        chassis = Body(chassisNode, 1500.0f, kGeometryBox, 1.0f, 0.3f, 2.0f);
        model.pNode = chassisNode;
        model.pBody = chassis;
        model.steerLimit = 30.0f;
        model.steerRate.Set(60.0f, 60.0f, 0.0f, 100.0f);
        model.steerAcceleration = 200.0f;
        model.returnAcceleration = 200.0f;
        model.rampRate[0] = 4.0f;
        model.rampRate[1] = 20.0f;
        model.gearbox.gearCount = 1;
        TVehicle2Gear& g = model.gearbox.aGear[0];
        g.forwardLimit = 20.0f;
        g.reverseLimit = 5.0f;
        g.upshiftSpeed = 1000.0f;
        g.forceCurve = {3000.0f, 1000.0f, 0.0f, 20.0f};
        g.fixedDriveForce = -1.0f;
        g.driveTime = 0.5f;
        g.releaseTime = 1.0f;
        g.releaseTime2 = 0.5f;
        g.handbrakeTarget = 5000.0f;
        g.defaultTarget = 200.0f;
        g.retardCurve.Set(4000.0f, 4000.0f, 0.0f, 10.0f);
        g.riseTime = 0.2f;
        g.decayTime = 0.5f;
        model.wheelCount = 4;
        // Wheels 0, 1 in front (left, right), steered; 2, 3 behind; all four driven. Forward is +z.
        const float x[4] = {-1.6f, 1.6f, -1.6f, 1.6f};
        const float z[4] = {1.5f, 1.5f, -1.5f, -1.5f};
        for (int i = 0; i < 4; ++i)
        {
            TVehicle2Wheel& w = model.aWheel[i];
            TNode* wheelNode = MakeNode(x[i], kWheelRadius, z[i], "wheel");
            w.pBody = Body(wheelNode, 40.0f, kGeometrySphere, kWheelRadius, 0.0f, 0.0f);
            w.radius = kWheelRadius;
            w.brakeFactor = 1.0f;
            w.parkingFactor = 1.0f;
            TDynamicsBody* holder = chassis;
            if (i < 2)
            {
                // The knuckle turns about the vertical (the six-axis joint's x axis).
                TDynamicsBody* knuckle = Body(MakeNode(x[i], kWheelRadius, z[i], "knuckle"), 10.0f, kGeometryBox,
                                              0.1f, 0.1f, 0.1f);
                TNode* steerNode = MakeNode(x[i], kWheelRadius, z[i], "steer");
                TMatrix m;
                m.SetRotationZ(90.0f);
                m.SetTranslation(TVector(x[i], kWheelRadius, z[i], 1.0f));
                steerNode->local = steerNode->world = m;
                TDynamicsJoint* steer = m_->CreateJoint(steerNode, int(phl::JointKind::D6));
                phl::D6Part& d6 = steer->desc.d6;
                d6.twistMotion = phl::MOTION_FREE;
                d6.swing1Motion = d6.swing2Motion = phl::MOTION_LOCKED;
                d6.twistDrive.driveType = phl::DRIVE_POSITION;
                d6.twistDrive.spring = 2e5f;
                d6.twistDrive.damping = 2e4f;
                Join(steer, chassis, knuckle);
                w.pJointSteer = steer;
                w.steerFactor = 1.0f;
                holder = knuckle;
            }
            // The axle: a revolute about the node's z axis, turned across the vehicle.
            TNode* axleNode = MakeNode(x[i], kWheelRadius, z[i], "axle");
            TMatrix m;
            m.SetRotationY(90.0f);
            m.SetTranslation(TVector(x[i], kWheelRadius, z[i], 1.0f));
            axleNode->local = axleNode->world = m;
            TDynamicsJoint* axle = m_->CreateJoint(axleNode, int(phl::JointKind::Revolute));
            axle->desc.revolute.flags |= phl::REVOLUTE_MOTOR;
            Join(axle, holder, w.pBody);
            w.pJointDrive = axle;
            w.driveShare = 0.5f;
        }
    }
    void TearDown() override
    {
        m->parameters.staticFriction = savedFriction[0];
        m->parameters.dynamicFriction = savedFriction[1];
        m->_ApplyParameters();
        DynamicsTest::TearDown();
    }

    void Slab()
    {
        TNode* n = MakeNode(0.0f, -0.5f, 0.0f, "ground");
        TDynamicsBody* b = m_->CreateBody(n);
        b->SetDynamic(0);
        TDynamicsGeometry* g = b->__CreateGeometry(n, kGeometryBox);
        g->SetSize(200.0f, 0.5f, 200.0f, 0);
        g->SetGroupsMask(1);
        b->__Create();
    }
    TDynamicsBody* Body(TNode* n, float mass, int type, float a, float b, float c)
    {
        TDynamicsBody* body = m_->CreateBody(n);
        body->SetMass(mass);
        body->desc.solverIterationCount = 16;
        body->SetMaxAngularVelocity(100.0f);
        TDynamicsGeometry* g = body->__CreateGeometry(n, type);
        g->SetSize(a, b, c, 0);
        g->SetGroupsMask(1);
        body->__Create();
        return body;
    }
    void Join(TDynamicsJoint* joint, TDynamicsBody* a, TDynamicsBody* b)
    {
        joint->SetBodyA(a);
        static_cast<TNxDynamicsJoint*>(joint)->SetBodyBInPlace(b);
        joint->pNode->SetVisible(0, 0);
        joint->pNode->SetVisible(1, 0);
        ASSERT_NE(joint->joint, nullptr);
    }
    // Runs the drive model with the same input for the time given.
    void Drive(float seconds, TVehicle2Input input)
    {
        const int updates = int(seconds * 20.0f + 0.5f);
        for (int i = 0; i < updates; ++i)
        {
            input.dt = kStep * kStepsPerUpdate;
            model.SetInput(input);
            model.Update(kStep * kStepsPerUpdate);
            Step(kStepsPerUpdate, kStep);
        }
    }
    TVector Position() { return chassisNode->GetWorldMatrix().GetTranslation(); }
    float Heading()
    {
        const TVector z = chassisNode->GetWorldMatrix().GetRow(2);
        return std::atan2(z.x, z.z) * 57.29578f;
    }
    float Speed() { return chassis->GetLinearVelocity().Length(); }

    TNxDynamicsManager*& m_ = m;
    TNode* chassisNode = nullptr;
    TDynamicsBody* chassis = nullptr;
    TVehicle2 model;
    float savedFriction[2] = {};
};

TEST_F(DrivePhysicsTest, DrivesSteersAndBrakes)
{
    // Settled on the handbrake.
    Drive(1.0f, TVehicle2Input{0.0f, 0.0f, 0.0f, 1, 0.0f, 0.0f, 0});
    const TVector start = Position();
    EXPECT_LT(Speed(), 0.2f);
    EXPECT_NEAR(Heading(), 0.0f, 1.0f);

    // Throttle: the motors push it forward along its z axis.
    Drive(3.0f, TVehicle2Input{0.0f, 1.0f, 0.0f, 0, 0.0f, 0.0f, 0});
    const TVector driven = Position();
    EXPECT_GT(driven.z - start.z, 4.0f);
    EXPECT_LT(std::fabs(driven.x - start.x), 0.5f);
    EXPECT_GT(Speed(), 3.0f);
    EXPECT_NEAR(Heading(), 0.0f, 5.0f);

    // Steering to the target angle turns it one way, the other angle the other way.
    Drive(2.0f, TVehicle2Input{0.0f, 1.0f, 0.0f, 0, 0.0f, 20.0f, kDriveInputTarget});
    EXPECT_NEAR(model.steerAngle, 20.0f, 1e-3f);
    const float turned = Heading();
    EXPECT_GT(std::fabs(turned), 10.0f);
    Drive(3.0f, TVehicle2Input{0.0f, 1.0f, 0.0f, 0, 0.0f, -20.0f, kDriveInputTarget});
    EXPECT_GT(std::fabs(Heading() - turned), 10.0f);
    EXPECT_LT((Heading() - turned) * turned, 0.0f);

    // Braking stops it much sooner than rolling out.
    Drive(0.5f, TVehicle2Input{0.0f, 1.0f, 0.0f, 0, 0.0f, 0.0f, kDriveInputTarget});
    const float before = Speed();
    ASSERT_GT(before, 3.0f);
    Drive(2.5f, TVehicle2Input{0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f, 0});
    EXPECT_LT(Speed(), 0.5f);
    EXPECT_LT(Speed(), before * 0.2f);
}

class PlayerContactTest : public CollisionTest
{
protected:
    // The player's body, a box resting on a grid mesh of the groups mask.
    void StandOn(uint32_t mask)
    {
        __ResetGameDynamics();
        Mesh(MakeNode(-2.0f, 0.0f, -2.0f, "ground"), Cooked(TCollisionGrid(4, 0.0f)), mask)->__Create();
        body = MakeBox(0.0f, 0.6f, 0.0f, 0.5f, 80.0f);
        body->SetContactReport(phl::CP_TOUCH, -1.0f);
        camera.pNode = MakeNode(0.0f, 1.6f, 0.0f, "eyes");
        player.pBody = body;
        player.pCamera = &camera;
        player.ShowCamera();
    }
    void TearDown() override
    {
        if (body)
            body->pMethods = nullptr;
        if (gCameraManager)
        {
            gCameraManager->SetCamera(nullptr);
            gCameraManager->SetRenderCamera(nullptr);
        }
        CollisionTest::TearDown();
    }
    TDynamicsBody* body = nullptr;
    TCamera camera;
    TFPPlayer player;
};

TEST_F(PlayerContactTest, AClimbableMeshUnderTheBodySetsClimbing)
{
    StandOn(0x11);
    EXPECT_EQ(body->pMethods, static_cast<TDynamicsMethods*>(&player.contact));
    Step(30);
    EXPECT_EQ(player.climbing, 1);
}

TEST_F(PlayerContactTest, AnotherMeshLeavesItOff)
{
    StandOn(0x01);
    player.climbing = 1;
    Step(30);
    EXPECT_EQ(player.climbing, 0);
}
