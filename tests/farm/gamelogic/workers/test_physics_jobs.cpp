// Hired workers on the physics layer: tractors on joints (a chassis on four wheels driven by
// revolute motors, the front ones on knuckles steered by six-axis joints) with their drive model
// and a rear connector whose lift a "Hydraulics" machine action moves, on the collision manager's
// flat "$ground". Frames of 1/60 s: the workers, the drive model at its own rate, the machines, then
// a physics step. The machines, machine actions, drive model and workers are the game's own; the
// machine actions' services and the workers' messages are recording fakes.
#include <cmath>
#include <string>
#include <vector>

#include "ageia/collision.h"
#include "farm/gamelogic/drive_fixture.h"
#include "farm/gamelogic/driveseam.h"
#include "farm/gamelogic/machinery/action_fixture.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/bicycle_fixture.h"

namespace
{
constexpr float kDt = 1.0f / 60.0f;
constexpr int kModelEvery = 3;  // the drive model runs at 20 updates a second
constexpr uint32_t kGroundMask = 0x2;  // a groups-mask bit the "$ground" field shares

class PhysicsJobTest : public ActionTest
{
protected:
    struct TDriven
    {
        TGameVehicle* v = nullptr;
        TVehicleConnector* c = nullptr;
        TNode* chassisNode = nullptr;
        TVehicle2 model;
        TMachineAction* hydraulics = nullptr;
        std::unique_ptr<TTestSkeleton> skeleton;
    };

    void SetUp() override
    {
        ActionTest::SetUp();
        gDriveModelSeam = savedDrive;  // the drive model itself
        savedFriction[0] = m->parameters.staticFriction;
        savedFriction[1] = m->parameters.dynamicFriction;
        m->parameters.staticFriction = m->parameters.dynamicFriction = 1.0f;
        m->_ApplyParameters();
        // The flat ground: 256 m square from (-128, -128).
        TNode* ground = Node("$ground", nullptr, -128.0f, 0.0f, -128.0f);
        ASSERT_NE(__QueueGround(ground, 256, 1.0f), nullptr);
        m->UpdateManager(0);
        gAISystem->Reset();
        frame = 0;
    }
    void TearDown() override
    {
        gAISystem->Reset();
        for (auto& t : tractors)
            t->skeleton.reset();
        m->parameters.staticFriction = savedFriction[0];
        m->parameters.dynamicFriction = savedFriction[1];
        m->_ApplyParameters();
        ActionTest::TearDown();
        tractors.clear();
    }

    // A tractor at (x, z) facing +z turned by yaw degrees: 1500 kg on four 0.5 m wheels 3 m apart, steering 30 degrees
    // (turning radius 3 / sin 30 = 6 m), a rear connector 2.5 m behind its centre with a lift on a
    // motorised hinge and the "Hydraulics" action moving it.
    TDriven* Tractor(float x, float z, float yaw = 0.0f)
    {
        tractors.push_back(std::make_unique<TDriven>());
        TDriven& t = *tractors.back();
        TGameVehicle* v = new (g->aGameVehicle.Add()) TGameVehicle();
        t.v = v;
        TNode* root = Node("Tractor", nullptr, x, 0, z);
        TurnInPlace(root, yaw);
        root->AddObject(&v->node);
        t.chassisNode = Node("Chassis", root, 0, 0.95f, 0);
        v->pBody = SolidBody(m, t.chassisNode, 1500.0f, kGeometryBox, 1.0f, 0.3f, 2.0f, kGroundMask);
        TVehicle2& model = t.model;
        TVehicle2Gear& gear = SetUpDriveModel(model, t.chassisNode, v->pBody);
        gear.forwardLimit = 12.0f;
        gear.reverseLimit = 4.0f;
        gear.forceCurve = {6000.0f, 3000.0f, 0.0f, 12.0f};
        gear.handbrakeTarget = 8000.0f;
        gear.defaultTarget = 400.0f;
        gear.retardCurve.Set(8000.0f, 8000.0f, 0.0f, 10.0f);
        AddDriveWheels(
            m, model, v->pBody,
            [&](const char* name, float px, float py, float pz) { return Node(name, root, px, py, pz); }, kGroundMask, 0,
            0.25f);
        for (int i = 0; i < 4; ++i)
            v->aWheelBody[i] = model.aWheel[i].pBody;
        v->pVehicle = &model;
        v->MaxSpeedField = v->MaxSpeedRoad = 25.0f;
        v->MaxSpeedReverse = 10.0f;
        v->OnVisible(1);

        // The rear connector on the chassis, as the coupling tests build it, with their light lift
        // arm on its motorised hinge.
        t.skeleton = std::make_unique<TTestSkeleton>(Node("Linkage", t.chassisNode, 0, 0, 0), 4);
        t.c = RearConnector(v, t.chassisNode, t.skeleton.get(), {-0.35f, -0.15f, 0.05f}, nullptr, true);
        t.hydraulics = Action("Hydraulics", kActionVehicleControl);
        t.hydraulics->VehicleControl = {kControlLift, t.c, nullptr};
        v->aMachineAction.items[v->aMachineAction.count++] = t.hydraulics;
        return &t;
    }

    // One frame, in the game frame's order: the hired workers (through the frame's hook), the
    // machines with the drive model every third frame, then a physics step.
    void Frame()
    {
        if (gTimer)
            gTimer->gameTime += kDt;
        savedFrame.fields->AISystemUpdate(kDt);  // the game frame's call into the hired workers
        for (auto& t : tractors)
        {
            t->v->Update(kDt, 1);
            if (frame % kModelEvery == 0)
                t->model.Update(kDt * kModelEvery);
            t->c->Update(kDt);
            t->hydraulics->Update(kDt);
        }
        Step(1, kDt);
        ++frame;
    }
    TAIAgent* Hire(TDriven* t, int aid, const char* name)
    {
        gAISystem->TakeSlot();
        TAIAgent* worker = gAISystem->AgentAt(gAISystem->AgentCount() - 1);
        worker->aid = aid;
        worker->Name = TName(name);
        EXPECT_EQ(worker->TakeVehicle(t->v, 0), 0);
        return worker;
    }
    TVector At(const TDriven& t) const { return t.chassisNode->GetWorldMatrix().GetTranslation(); }

    std::vector<std::unique_ptr<TDriven>> tractors;
    DayClock services;
    float savedFriction[2] = {};
    int frame = 0;
};
}  // namespace

// Two workers meeting nearly head-on, 5 m apart: the higher id waits while the other comes on, both
// arrive.
TEST_F(PhysicsJobTest, AHeadOnPairResolves)
{
    TDriven* a = Tractor(-2.5f, -22.0f);
    TDriven* b = Tractor(2.5f, 22.0f, 180.0f);
    for (int i = 0; i < 30; ++i)
        Frame();
    TAIAgent* first = Hire(a, 1, "Hans");
    TAIAgent* second = Hire(b, 2, "Jens");
    first->AppendPath(TVector(-2.5f, 0, 25, 1), 0, 4, 0.0f);
    second->AppendPath(TVector(2.5f, 0, -25, 1), 0, 4, 0.0f);
    int waited = 0;
    for (int i = 0; i < 60 * 40 && (first->aPath.count || second->aPath.count); ++i)
    {
        Frame();
        waited += second->blocker == first->aid;
    }
    EXPECT_EQ(first->aPath.count, 0);
    EXPECT_EQ(second->aPath.count, 0);
    EXPECT_GT(waited, 0);
    EXPECT_EQ(services.messages.size(), 2u);
}

// A target on the centre of the turning circle (R + 0.5 aside): reverse and forward points are
// inserted at most twice before it is reached.
TEST_F(PhysicsJobTest, TargetBesideNeedsAtMostTwoManoeuvres)
{
    TDriven* t = Tractor(0.0f, 0.0f);
    for (int i = 0; i < 30; ++i)
        Frame();
    TAIAgent* worker = Hire(t, 1, "Hans");
    const float R = worker->TurningRadius();
    ASSERT_NEAR(R, 6.0f, 0.1f);
    const TVector p = At(*t);
    worker->AppendPath(TVector(p.x + R + 0.5f, 0, p.z + 0.3f, 1), 0, 4, 0.0f);
    int insertions = 0, previous = worker->aPath.count;
    for (int i = 0; i < 60 * 60 && worker->aPath.count; ++i)
    {
        Frame();
        if (worker->aPath.count > previous && worker->aPath[0].wait > 0.0f)
            ++insertions;
        previous = worker->aPath.count;
    }
    EXPECT_EQ(worker->aPath.count, 0);
    EXPECT_GE(insertions, 1);
    EXPECT_LE(insertions, 2);
}

// The "Hydraulics" action's lift on a free tractor: the motorised hinge raises the light arm to the
// top and lowers it again while the chassis stands on its wheels.
TEST_F(PhysicsJobTest, TheLiftRisesAndFallsOnTheFreeTractor)
{
    TDriven* t = Tractor(0.0f, 0.0f);
    for (int i = 0; i < 30; ++i)
        Frame();
    TVehicleConnectorHydraulics& h = t->c->Hydraulics;
    for (int up : {1, 0})
    {
        SCOPED_TRACE(up);
        t->c->Move(up);
        ASSERT_EQ(h.MovingState, up ? msMovingUp : msMovingDown);
        int frames = 0;
        while ((h.MovingState == msMovingUp || h.MovingState == msMovingDown) && frames++ < 60 * 8)
            Frame();
        EXPECT_EQ(h.MovingState, up ? msUp : msDown) << "angle " << h.angle << " -> " << h.targetangle;
        EXPECT_NEAR(h.angle, h.targetangle, 1.5f);
    }
}
