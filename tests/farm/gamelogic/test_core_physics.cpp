// The game core on the physics service in a headless scene, through the physics binding of the
// game's dynamics calls: the drive model on real joints (a chassis on four spheres driven by
// revolute motors, the front ones hung from knuckles that six-axis joints steer) drives, steers and
// brakes; the player's body learns from its contacts whether it stands on a climbable mesh; the game
// frame's ray cast finds the world's shapes along a segment.
#include <cmath>

#include "ageia/collision_fixture.h"
#include "farm/gamelogic/drive_fixture.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/ground.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/vehicle2.h"

namespace
{
constexpr float kStep = 1.0f / 60.0f;
constexpr int kStepsPerUpdate = 3;  // the drive model runs at 20 steps a second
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
        chassis = SolidBody(m, chassisNode, 1500.0f, kGeometryBox, 1.0f, 0.3f, 2.0f, 1);
        TVehicle2Gear& g = SetUpDriveModel(model, chassisNode, chassis);
        g.forwardLimit = 20.0f;
        g.reverseLimit = 5.0f;
        g.forceCurve = {3000.0f, 1000.0f, 0.0f, 20.0f};
        g.handbrakeTarget = 5000.0f;
        g.defaultTarget = 200.0f;
        g.retardCurve.Set(4000.0f, 4000.0f, 0.0f, 10.0f);
        AddDriveWheels(
            m, model, chassis,
            [this](const char* name, float px, float py, float pz) { return MakeNode(px, py, pz, name); }, 1, 1, 0.5f);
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
        TDynamicsBody* b = m->CreateBody(n);
        b->SetDynamic(0);
        TDynamicsGeometry* g = b->__CreateGeometry(n, kGeometryBox);
        g->SetSize(200.0f, 0.5f, 200.0f, 0);
        g->SetGroupsMask(1);
        b->__Create();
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

    TGameLinks links;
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

namespace
{
class PhysicsRayTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        __ResetGameDynamics();
        lowNode = MakeNode(0.0f, 0.0f, 0.0f, "low");     // top at y 1, bottom at -1
        highParent = MakeNode(0.0f, 0.0f, 0.0f, "highParent");
        highNode = MakeNode(0.0f, 5.0f, 0.0f, "high");   // top at y 6
        highParent->AttachChild(highNode, 1);
        MakeBoxOn(lowNode, 1.0f, 10.0f, false);
        MakeBoxOn(highNode, 1.0f, 10.0f, false);
        Step(1);
    }
    TNode* lowNode = nullptr;
    TNode* highNode = nullptr;
    TNode* highParent = nullptr;
};

// The segment runs from the first point to the second: the nearest shape on it whose groups meet the
// mask, and whose node is not below the ignored node, gives the hit point.
TEST_F(PhysicsRayTest, TheSegmentHitsTheNearestShapeItsMaskAllowsAndSkipsTheIgnoredNode)
{
    struct Case
    {
        const char* what;
        TVector from, to;
        uint32_t mask;
        TNode* ignore;
        int hits;
        float y;
    };
    const Case cases[] = {
        {"down onto the high box", TVector(0, 20, 0, 1), TVector(0, -20, 0, 1), 0xffffffffu, nullptr, 1, 6.0f},
        {"below the ignored node", TVector(0, 20, 0, 1), TVector(0, -20, 0, 1), 0xffffffffu, highParent, 1, 1.0f},
        {"on the ignored node itself", TVector(0, 20, 0, 1), TVector(0, -20, 0, 1), 0xffffffffu, highNode, 1, 6.0f},
        {"up from below", TVector(0, -20, 0, 1), TVector(0, 20, 0, 1), 0xffffffffu, nullptr, 1, -1.0f},
        {"a mask the groups do not meet", TVector(0, 20, 0, 1), TVector(0, -20, 0, 1), 6u, nullptr, 0, 0.0f},
        {"the segment ends short of the box", TVector(0, 20, 0, 1), TVector(0, 7, 0, 1), 0xffffffffu, nullptr, 0, 0.0f},
        {"beside the boxes", TVector(5, 20, 0, 1), TVector(5, -20, 0, 1), 0xffffffffu, nullptr, 0, 0.0f},
        {"no length", TVector(0, 20, 0, 1), TVector(0, 20, 0, 1), 0xffffffffu, nullptr, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TVector hit(-99, -99, -99, 1);
        const int hits = __PhysicsRayCast(c.from, c.to, c.mask, c.ignore, &hit);
        EXPECT_EQ(hits != 0, c.hits != 0);
        if (c.hits)
        {
            EXPECT_NEAR(hit.x, c.from.x, 1e-3f);
            EXPECT_NEAR(hit.y, c.y, 1e-3f);
        }
        else
            EXPECT_EQ(hit.y, -99.0f);
    }
}
}  // namespace
