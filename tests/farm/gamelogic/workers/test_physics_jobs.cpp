// Hired workers on the physics layer: tractors on joints (a chassis on four wheels driven by
// revolute motors, the front ones on knuckles steered by six-axis joints) with their drive model
// and a rear connector whose lift a "Hydraulics" machine action moves, on the collision manager's
// flat "$ground". A 3 m cultivator with worker settings hangs on the rear three-point linkage, whose
// lift lowers it onto the ground and raises it; its prepare, lower and raise slot actions play
// skeleton animations. Frames of 1/60 s: the workers,
// the machines with the drive model at its own rate, the implements, the animations and machine
// actions, then a physics step. The machines, machine actions, drive model and workers are the
// game's own, the storages real; the workers' messages are read from the game log's lines.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ageia/collision.h"
#include "farm/gamelogic/drive_fixture.h"
#include "farm/gamelogic/machinery/action_fixture.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/workers_fixture.h"

namespace
{
constexpr float kPhysicsStep = 1.0f / 60.0f;
constexpr int kModelEvery = 3;  // the drive model runs at 20 updates a second
constexpr uint32_t kGroundMask = 0x2;  // a groups-mask bit the "$ground" field shares
constexpr float kArmLength = 0.8f;     // the lift's arm, hinge to lower links
// An implement on the lift is light, as on the demo farm: the lift's hinge motor turns with at most
// 10 N m, which carries a fraction of a kilogram at the end of the arm.
constexpr float kLiftedMass = 0.25f;
// Wheels as heavy as the joint-driven vehicle's in content/physics.toml, and front knuckles as heavy
// as the wheels: a light knuckle under the heavy chassis leaves the front wheels skidding.
constexpr TDriveWheelMasses kWheelMasses{80.0f, 80.0f};

// What a job did, frame by frame.
struct TJobRecord
{
    struct TTrail
    {
        int direction;
        TVector start, along;
        float worst = 0.0f;  // the largest distance from the row line past the trail's first 10 m
        bool lowered = false;  // the lowered tool worked on it
        float clearance = 0.0f;  // the cultivator's largest height above the ground past the first 10 m
    };
    std::vector<TTrail> trails;
    // The tractor's position each time a slot action of the cultivator began to switch, by slot.
    std::vector<TVector> switched[kWorkerSlots];
    // The tractor's position and heading, every frame.
    std::vector<float> trace;
};

class PhysicsJobTest : public ActionTest
{
protected:
    struct TDriven
    {
        TGameVehicle* v = nullptr;
        TVehicleConnector* c = nullptr;
        TNode* chassisNode = nullptr;
        float yaw = 0.0f;
        TVehicle2 model;
        TMachineAction* hydraulics = nullptr;
    };
    struct TCultivator
    {
        TGameVehicleExtension* e = nullptr;
        TExtensionAttachment* a = nullptr;
        TMachineAction* slot[kWorkerSlots] = {};
        std::vector<std::unique_ptr<TTestSkeleton>> skeletons;
    };

    void SetUp() override
    {
        ActionTest::SetUp();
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
        for (auto& k : cultivators)
            k->skeletons.clear();
        m->parameters.staticFriction = savedFriction[0];
        m->parameters.dynamicFriction = savedFriction[1];
        m->_ApplyParameters();
        ActionTest::TearDown();
        tractors.clear();
        cultivators.clear();
    }

    // A tractor at (x, z) facing +z turned by yaw degrees: 1500 kg on four 0.5 m wheels of 80 kg
    // 3 m apart, steering 30 degrees (turning radius 3 / sin 30 = 6 m), a rear three-point lift
    // (Linkage) and the "Hydraulics" action moving it.
    TDriven* Tractor(float x, float z, float yaw = 0.0f)
    {
        tractors.push_back(std::make_unique<TDriven>());
        TDriven& t = *tractors.back();
        TGameVehicle* v = new (g->aGameVehicle.Add()) TGameVehicle();
        t.v = v;
        t.yaw = yaw;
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
            0.25f, kWheelMasses);
        // The worker's wheel order: 0 and 2 on the right (+x), 1 and 3 on the left. It measures the
        // wheel base from 0 to 2 and locks wheel 2 to pivot towards a target on the right, 3 to the left.
        std::swap(model.aWheel[0], model.aWheel[1]);
        std::swap(model.aWheel[2], model.aWheel[3]);
        for (int i = 0; i < 4; ++i)
            v->aWheelBody[i] = model.aWheel[i].pBody;
        v->pVehicle = &model;
        v->MaxSpeedField = v->MaxSpeedRoad = 25.0f;
        v->MaxSpeedReverse = 10.0f;
        v->OnVisible(1);

        t.c = Linkage(v, t.chassisNode);
        t.hydraulics = Action("Hydraulics", kActionVehicleControl);
        t.hydraulics->VehicleControl = {kControlLift, t.c, nullptr};
        v->aMachineAction.items[v->aMachineAction.count++] = t.hydraulics;
        return &t;
    }

    // The rear three-point lift, laid out as the demo farm's tractors carry theirs: an arm of
    // kArmLength on a motorised hinge 0.45 m below the chassis's centre and 1.7 m behind it (0.5 m
    // above the ground), the lock that holds the arm still, and at the arm's end the hidden coupling
    // joint on the arm that takes an implement. The lift moves the lower links 0.28 m above and below
    // the hinge.
    TVehicleConnector* Linkage(TGameVehicle* v, TNode* chassis)
    {
        const float y = -0.45f, z = -1.7f;
        TVehicleConnector* c = new (g->aVehicleConnector.Add()) TVehicleConnector();
        Node("Rear", chassis, 0, y, z - kArmLength)->AddObject(c);
        c->pVehicle = v;
        c->flags = kConnectorLift;
        c->Id = TCouplingRef::Make(kRefConnector, v->aVehicleConnector.count);
        TVehicleConnectorHydraulics& h = c->Hydraulics;
        h.armLength = kArmLength;
        h.pivotHeight = 0.0f;
        h.minHeight = -0.28f;
        h.maxHeight = 0.28f;
        h.MovingState = msDown;
        TNode* armNode = Node("LiftArm", chassis, 0, y, z - kArmLength / 2.0f);
        TDynamicsBody* arm = Body(armNode, kGeometryBox, 0.3f, 0.04f, kArmLength / 2.0f, 0.5f);
        arm->GetGeometry(0)->SetGroupsMask(0);  // the arm touches nothing
        h.pHydConJoint = Joint(Node("LowerLinks", armNode, 0, 0, -kArmLength / 2.0f), 3, arm);
        Hidden(h.pHydConJoint->pNode);  // shown when it takes an implement
        // The hinge turns about the chassis's x axis.
        TNode* hinge = Node("LiftHinge", chassis, 0, y, z);
        TurnInPlace(hinge, -90.0f);
        h.pHydMainJoint = Joint(hinge, 8, v->pBody, arm, phl::REVOLUTE_MOTOR);
        h.pMainFixJoint = Joint(Node("LiftLock", chassis, 0, y, z), 3, v->pBody, arm);
        v->aVehicleConnector[v->aVehicleConnector.count++] = c;
        c->OnVisibilityChanged(1);
        return c;
    }

    // A 3 m cultivator, as light as the demo farm's (kLiftedMass), standing on the ground behind the
    // tractor's lower links, facing its way, and coupled there: drawn into the linkage and lifted.
    // Its frame touches the ground, and its contacts tell the lowering lift to follow the ground.
    // Worker settings: work 0 on the hydraulics, 25 km/h on the road, 6 km/h
    // at work, trails 3 m wide on both ways, lowered at the trail's start and raised 1 m past its end, a 6 m
    // headland turn. Slot actions 1 (unfold), 2 (lower) and 3 (raise) each play a half-second
    // animation when switched on.
    TCultivator* Cultivator(TDriven* t)
    {
        cultivators.push_back(std::make_unique<TCultivator>());
        TCultivator& k = *cultivators.back();
        const TMatrix links = t->c->Hydraulics.pHydConJoint->pNode->GetWorldMatrix();
        const TVector f = links.GetRow(2), at = links.GetTranslation();
        TGameVehicleExtension* e = new (g->aGameVehicleExtension.Add()) TGameVehicleExtension();
        k.e = e;
        TNode* root = Node("Cultivator", nullptr, 0, 0, 0);
        Place(root, at.x - 2.0f * f.x, 0.0f, at.z - 2.0f * f.z, t->yaw);
        root->AddObject(&e->node);
        e->pBody = SolidBody(m, Node("CultivatorFrame", root, 0, 0.16f, 0), kLiftedMass, kGeometryBox, 1.5f, 0.15f,
                             0.8f, kGroundMask);
        e->BodyOffset.SetTranslation(TVector(0, 0.16f, 0, 1));
        e->OnVisible(1);
        TExtensionAttachment* a = new (g->aExtensionAttachment.Add()) TExtensionAttachment();
        k.a = a;
        Node("Attachment", e->pBody->pNode, 0, 0, 0)->AddObject(&a->node);
        a->pExtension = e;
        a->pBody = e->pBody;
        a->flags = kAttachmentThreePoint;
        a->minHeight = -0.28f;
        a->maxHeight = 0.28f;
        a->couplingHeight = -0.2f;
        a->Hydraulics.pLowNode = Node("Low", e->pBody->pNode, 0, 0.15f, 0.8f);
        a->pBody->pMethods = &a->listener;
        a->pBody->SetContactReport(phl::CP_START | phl::CP_TOUCH, -1.0f);
        a->Id = TCouplingRef::Make(kRefAttachment, e->aExtensionAttachment.count);
        e->aExtensionAttachment[e->aExtensionAttachment.count++] = a;
        TImplementWorkerSettings& ai = e->AI;
        SetCultivatorSettings(ai);
        const char* names[kWorkerSlots] = {nullptr, "Unfold", "Lower", "Raise"};
        for (int s = 1; s <= 3; ++s)
        {
            k.skeletons.push_back(std::make_unique<TTestSkeleton>(Node("CultivatorSkeleton", root, 0, 0, 0), 1));
            TMachineAction* action = Action(names[s], kActionAnimation);
            action->pSkeleton = &k.skeletons.back()->skeleton;
            action->Animation.aAnimation[0] = Animation(0.5f);
            int32_t animationSlot = 0;
            action->Reset(&animationSlot);
            e->aMachineAction.items[e->aMachineAction.count++] = action;
            ai.aMachineAction[s] = action;
            ai.aState[s] = 1;
            k.slot[s] = action;
        }
        EXPECT_EQ(t->c->Connect(a), 1);
        for (int i = 0; i < 60 * 20 && !(t->c->_Status == mcsConnected && t->c->Hydraulics.MovingState == msUp); ++i)
            Frame();
        EXPECT_EQ(t->c->_Status, mcsConnected);
        EXPECT_EQ(t->c->Hydraulics.MovingState, msUp);
        return &k;
    }

    // One frame, in the game frame's order: the hired workers, the
    // machines with the drive model every third frame, the implements, the animations and the
    // machine actions, then a physics step.
    void Frame()
    {
        if (gTimer)
            gTimer->gameTime += kPhysicsStep;
        gAISystem->HandleAdminInput();  // the game frame's calls into the hired workers
        gAISystem->Update(kPhysicsStep);
        for (auto& t : tractors)
        {
            t->v->Update(kPhysicsStep, 1);
            if (frame % kModelEvery == 0)
                t->model.Update(kPhysicsStep * kModelEvery);
            t->c->Update(kPhysicsStep);
        }
        for (auto& k : cultivators)
            k->e->Update(kPhysicsStep);
        for (auto& a : animations)
            a->animation.Advance(kPhysicsStep, kPhysicsStep);
        for (auto& a : actions)
            a->Update(kPhysicsStep);
        Step(1, kPhysicsStep);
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
    // The height of the cultivator frame's lowest corner above the ground.
    static float Clearance(const TCultivator& k)
    {
        const TMatrix world = k.e->pBody->pNode->GetWorldMatrix();
        float lowest = 1e9f;
        for (int c = 0; c < 8; ++c)
            lowest = std::fmin(lowest, world.TransformPoint(TVector(c & 1 ? 1.5f : -1.5f, c & 2 ? 0.15f : -0.15f,
                                                                    c & 4 ? 0.8f : -0.8f, 1))
                                           .y);
        return lowest;
    }
    // How far the cultivator's low coupling point is from the tractor's lower links.
    static float OffTheLinks(const TDriven& t, const TCultivator& k)
    {
        return __CouplingDistance(k.a->Hydraulics.pLowNode->GetWorldMatrix().GetTranslation(),
                                  t.c->Hydraulics.pHydConJoint->pNode->GetWorldMatrix().GetTranslation());
    }

    // The job's world: two roads from the yard bending towards the field's near corner, and the
    // field from a level node's outline curve, as an initial field is made.
    TAIField* Field(float length, float width)
    {
        const TVector roadA[2] = {TVector(-44, 0, -10, 1), TVector(-32, 0, -2, 1)};
        const TVector roadB[2] = {TVector(-32, 0, -2, 1), TVector(-18, 0, 1.5f, 1)};
        gAISystem->network.roads.count = 0;
        gAISystem->network.AddRoad(kRoadKindRoad, 2, roadA);
        gAISystem->network.AddRoad(kRoadKindRoad, 2, roadB);
        gAISystem->network.LinkEnds();
        TNode* node = level.Node("WorkerField");
        level.Curve("WorkerFieldOutline", node,
                    {TVector(0, 0, 0, 1), TVector(length, 0, 0, 1), TVector(length, 0, width, 1),
                     TVector(0, 0, width, 1)});
        return gAISystem->CreateFieldFromNode(node, nullptr);
    }
    // The tractor in the yard at the roads' far end, heading along the first road, with the
    // cultivator coupled and a worker hired for it.
    TAIAgent* Yard()
    {
        TDriven* t = Tractor(-46.0f, -11.5f, 56.0f);
        for (int i = 0; i < 30; ++i)
            Frame();
        Cultivator(t);
        TAIAgent* worker = Hire(t, 1, "Hans");
        EXPECT_EQ(worker->Vehicle.pExtension, cultivators.back()->e) << "the implement on connector 0 is bound";
        Frame();  // the worker reads where its vehicle stands
        return worker;
    }

    // Frames while the worker has a path (at most limit), recording the job.
    void Run(TAIAgent* worker, int limit, TJobRecord* record)
    {
        const TDriven& t = *tractors.front();
        const TCultivator& k = *cultivators.front();
        TAIField* field = worker->pField;
        int lastTrail = -1;
        int state[kWorkerSlots];
        for (int s = 0; s < kWorkerSlots; ++s)
            state[s] = k.slot[s] ? k.slot[s]->State : 0;
        for (int i = 0; i < limit && worker->aPath.count > 0; ++i)
        {
            Frame();
            const TMatrix world = t.chassisNode->GetWorldMatrix();
            const TVector p = world.GetTranslation();
            record->trace.insert(record->trace.end(), {p.x, p.z, world.GetRow(2).x, world.GetRow(2).z});
            for (int s = 0; s < kWorkerSlots; ++s)
                if (k.slot[s])
                {
                    const int now = k.slot[s]->State;
                    if ((state[s] == sOff || state[s] == sOn) && now != state[s])
                        record->switched[s].push_back(p);
                    state[s] = now;
                }
            // A trail slot is reused for the next trail: a trail is its slot, first row and direction.
            const TAITrail* trail = worker->tid >= 0 ? &field->aTrail[worker->tid] : nullptr;
            const int key = trail ? (worker->tid * kFieldRows + trail->firstRow) * 2 + (trail->direction > 0) : -1;
            if (key != lastTrail && trail)
                record->trails.push_back({trail->direction, trail->startPoint, trail->directionVector});
            lastTrail = key;
            if (trail && worker->status == 1)
            {
                TJobRecord::TTrail& r = record->trails.back();
                const float along = (p.x - r.start.x) * r.along.x + (p.z - r.start.z) * r.along.z;
                const float across = (p.x - r.start.x) * -r.along.z + (p.z - r.start.z) * r.along.x;
                if (along > 10.0f)
                {
                    r.worst = std::fmax(r.worst, std::fabs(across));
                    r.clearance = std::fmax(r.clearance, Clearance(k));
                }
                r.lowered |= k.e->Working != 0;
            }
        }
    }
    static float Flat(const TVector& a, const TVector& b) { return std::hypot(a.x - b.x, a.z - b.z); }
    static bool FieldDone(const TAIField* field, int work)
    {
        for (int r = 0; r < field->RowCount(); ++r)
            if (field->aRow[r].progress[work] < field->aRow[r].length)
                return false;
        return true;
    }

    std::vector<std::unique_ptr<TDriven>> tractors;
    std::vector<std::unique_ptr<TCultivator>> cultivators;
    TTestNodes level;
    DayClock services;
    float savedFriction[2] = {};

    // The game log's lines.
    std::vector<std::string> Messages() const { return services.Messages(); }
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
    EXPECT_EQ(Messages().size(), 2u);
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

// The cultivator on the rear linkage: drawn onto the lower links and lifted off the ground; the
// "Hydraulics" action (as the worker switches it) lowers it onto the ground, where the tool works,
// and raises it again, and the cultivator's lowering slot action plays its animation and ends off,
// ready for the next trail.
TEST_F(PhysicsJobTest, TheCultivatorHangsOnTheRearLinkageAndItsActionsLowerAndRaiseIt)
{
    TDriven* t = Tractor(0.0f, 0.0f);
    for (int i = 0; i < 30; ++i)
        Frame();
    TCultivator* k = Cultivator(t);
    EXPECT_EQ(k->a->Status, kAttachmentCoupled);
    EXPECT_EQ(k->a->pVehConnector, t->c);
    EXPECT_EQ(t->c->Hydraulics.pHydConJoint->GetBodyB(), k->e->pBody);
    EXPECT_LT(OffTheLinks(*t, *k), 0.05f);
    EXPECT_GT(Clearance(*k), 0.2f) << "lifted off the ground";
    // Raised first, as a job starts (the action was never switched: it is off).
    for (int up : {1, 0, 1})
    {
        SCOPED_TRACE(up);
        ASSERT_EQ(t->hydraulics->Control(up, 2, nullptr, 0), 0);
        k->e->ControlSlotAction(up ? 3 : 2, 0, 0);
        EXPECT_EQ(k->slot[up ? 3 : 2]->State, sWaitingForOn);
        int frames = 0;
        while (t->c->Hydraulics.MovingState != (up ? msUp : msDown) && frames++ < 60 * 10)
            Frame();
        ASSERT_EQ(t->c->Hydraulics.MovingState, up ? msUp : msDown);
        for (int i = 0; i < 60; ++i)
            Frame();
        EXPECT_EQ(t->hydraulics->State, up ? sOn : sOff);
        EXPECT_EQ(k->e->Working, up ? 0 : 1);
        EXPECT_EQ(k->slot[up ? 3 : 2]->State, sOff) << "the animation played to its end";
        EXPECT_LT(OffTheLinks(*t, *k), 0.05f) << "the lower links carry the cultivator";
        if (up)
            EXPECT_GT(Clearance(*k), 0.2f) << "lifted off the ground";
        else
            EXPECT_LT(Clearance(*k), 0.03f) << "on the ground";
    }
}

// A whole job on a small field, 30 m x 5.6 m: two trails (rows 0-12 one way, then rows 10-22 the
// other), which is every manoeuvre a larger field repeats (a 60 m x 40 m field, 14 trails, runs
// for 38,000 frames). Over the roads, unfolded 2 m before the
// first trail, every trail lowered at its start, worked with the tool down and raised past its end,
// the trails alternating, each row's progress at its length and the message at the end. Past the
// first 10 m of a trail the tractor keeps within 0.3 m of the row line, with the cultivator on the
// ground.
class PhysicsWholeFieldTest : public PhysicsJobTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(PhysicsWholeFieldTest, WorksEveryTrail)
{
    TAIField* field = Field(30.0f, 5.6f);
    ASSERT_NE(field, nullptr);
    TAIAgent* worker = Yard();
    TCultivator* k = cultivators.back().get();
    k->e->AI.turnwidth = GetParam();
    worker->SetField(field);
    ASSERT_EQ(worker->StartImplementWork(), 0);
    EXPECT_LT(worker->aPath[0].position.x, -20.0f) << "routed over the roads first";
    TJobRecord record;
    Run(worker, 60 * 60 * 3, &record);
    EXPECT_EQ(worker->aPath.count, 0) << "frames " << frame << " at " << At(*tractors[0]).x << ", "
                                      << At(*tractors[0]).z;
    EXPECT_TRUE(FieldDone(field, 0));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Hans locaMsgWorkerDestinationReached"});
    ASSERT_EQ(record.trails.size(), 2u);
    ASSERT_EQ(record.switched[1].size(), 1u) << "unfolded once";
    const TJobRecord::TTrail& first = record.trails[0];
    const TVector unfold(first.start.x - 2.0f * first.along.x, 0, first.start.z - 2.0f * first.along.z, 1);
    EXPECT_LT(Flat(record.switched[1][0], unfold), 1.0f);
    ASSERT_EQ(record.switched[2].size(), record.trails.size());
    ASSERT_EQ(record.switched[3].size(), record.trails.size());
    for (size_t i = 0; i < record.trails.size(); ++i)
    {
        SCOPED_TRACE(i);
        const TJobRecord::TTrail& r = record.trails[i];
        if (i > 0)
        {
            EXPECT_EQ(r.direction, -record.trails[i - 1].direction);
        }
        // Lowered as the trail's start is reached (within its reach radius, after a reversing turn), not past it.
        const TVector& lowered = record.switched[2][i];
        const float along = (lowered.x - r.start.x) * r.along.x + (lowered.z - r.start.z) * r.along.z;
        EXPECT_LT(along, 2.0f) << "lowered at the trail's start";
        EXPECT_LT(Flat(lowered, r.start), worker->TurningRadius() + 0.5f) << "lowered at the trail's start";
        EXPECT_LT(r.worst, 0.3f) << "on the row line";
        EXPECT_TRUE(r.lowered);
        EXPECT_LT(r.clearance, 0.05f) << "the cultivator on the ground";
    }
}

INSTANTIATE_TEST_SUITE_P(TurnWidths, PhysicsWholeFieldTest, ::testing::Values(6.0f, 0.0f),
                         [](const auto& info) { return info.param > 0.0f ? "HeadlandTurn" : "SimpleEnd"; });

// Work 4 fills the tractor's storage: the job runs while the storage has room and stops, with its
// key, in the frame it is full; the tractor then stands with the tool raised.
TEST_F(PhysicsJobTest, AFullStorageStopsTheJobWithItsKey)
{
    TAIField* field = Field(30.0f, 9.0f);
    ASSERT_NE(field, nullptr);
    for (int r = 0; r < field->RowCount(); ++r)
        field->aRow[r].progress[0] = field->aRow[r].length;  // work 4 follows work 0
    TAIAgent* worker = Yard();
    TDriven* t = tractors.back().get();
    cultivators.back()->e->AI.flags = 0x400000 | 0x400;
    TTradeStorage* storage = Storage(0.0f, 100.0f);
    t->c->pTradeStorage = storage;
    worker->SetField(field);
    ASSERT_EQ(worker->StartImplementWork(), 0);
    ASSERT_EQ(worker->Work, 4);
    for (int i = 0; i < 60 * 60 && worker->status != 1; ++i)
        Frame();
    ASSERT_EQ(worker->status, 1) << "working the first trail";
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_TRUE(Messages().empty());
    EXPECT_GT(worker->aPath.count, 0);
    storage->amount = 100.0f;
    Frame();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Hans locaMsgFullAIStorage"});
    EXPECT_EQ(worker->aPath.count, 0);
    EXPECT_EQ(worker->Work, kWorkNone);
    EXPECT_EQ(worker->tid, -1);
    for (int i = 0; i < 60 * 6; ++i)
        Frame();
    const TVector v = t->v->pBody->GetLinearVelocity();
    EXPECT_LT(std::hypot(v.x, v.z), 0.1f) << "the tractor stands";
    EXPECT_EQ(t->c->Hydraulics.MovingState, msUp) << "raised for the road";
    EXPECT_EQ(Messages().size(), 1u);
}

// The same job in two worlds built afresh: the route and the first trail, bit for bit.
TEST_F(PhysicsJobTest, TwoRunsGiveIdenticalTraces)
{
    TJobRecord runs[2];
    for (int run = 0; run < 2; ++run)
    {
        if (run > 0)
        {
            TearDown();
            SetUp();
        }
        TAIField* field = Field(30.0f, 9.0f);
        ASSERT_NE(field, nullptr);
        TAIAgent* worker = Yard();
        worker->SetField(field);
        ASSERT_EQ(worker->StartImplementWork(), 0);
        Run(worker, 60 * 25, &runs[run]);
    }
    ASSERT_EQ(runs[0].trace.size(), runs[1].trace.size());
    EXPECT_GT(runs[0].trace.size(), 1000u);
    EXPECT_FALSE(runs[0].trails.empty());
    EXPECT_TRUE(runs[0].trace == runs[1].trace);
}
