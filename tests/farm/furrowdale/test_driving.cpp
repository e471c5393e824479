// The player drives the farm's machines: the moving keys reach a machine's drive model the way the
// game's frames pass them (the driven machine packs its keys, then takes its input), and the drive
// model turns them into the wheels' motors and the steered wheels' knuckles.
#include <algorithm>
#include <cmath>

#include "engine/input/held_key.h"
#include "farm/furrowdale/demofarm_fixture.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/vehicle2.h"

namespace
{
// A spot of the home field, well inside it (x 40 .. 160, z 60 .. 160).
constexpr float kX = 100.0f, kZ = 90.0f;
constexpr float kDegrees = 57.29578f;

class DemoFarmDriving : public DemoFarmFieldWork
{
protected:
    // The drive model's key slots the tests hold.
    enum
    {
        kDrive = 0,
        kBack = 1,
        kRight = 2,
        kLeft = 3,
    };
    void TearDown() override
    {
        if (g)
            g->pVehicle = nullptr;
        for (int i = 0; model && i < 4; ++i)
            model->aInputAction[i]->pPrimary = saved[i];
        DemoFarmFieldWork::TearDown();
    }
    // The player sits in the machine with the root's name, parked at (x, z) on the home field heading
    // north; it settles for a second.
    void Board(const char* root, float x = kX, float z = kZ)
    {
        for (TTestKey& key : keys)
            key.Hold(false);
        machine = Vehicle(root);
        ASSERT_NE(machine, nullptr) << root;
        TVehicle2* next = static_cast<TVehicle2*>(machine->pVehicle);
        ASSERT_NE(next, nullptr) << root << " has a drive model";
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_NE(next->aInputAction[i], nullptr) << root << " action " << i;
            // The machines may share their actions: the player's own keys are kept once.
            if (!model)
                saved[i] = next->aInputAction[i]->pPrimary;
            else
                model->aInputAction[i]->pPrimary = saved[i];
            next->aInputAction[i]->pPrimary = &keys[i];
        }
        model = next;
        g->pVehicle = reinterpret_cast<TGameRecord<137>*>(machine);
        // Getting in lets the handbrake go (a machine in a slot stands with it pulled).
        machine->SetHandbrake(0);
        machine->Teleport(Pose(x, z, 0.1f), 0, 0);
        Drive(60);
    }
    // Frames of driving with the keys as they are: the machine's input, its drive model's step,
    // then the game's frame. The chassis's height over the ground and its tilt are watched.
    void Drive(int frames)
    {
        const float dt = 1.0f / 60;
        for (int k = 0; k < frames; ++k)
        {
            machine->CollectInput();
            machine->OnInput(dt);
            gVehicle2Manager->UpdateManager(dt);
            const TVector before = Heading();
            Frame(dt);
            for (TTestKey& key : keys)
                key.pressed = key.released = false;
            const TVector h = Heading();
            turned += std::atan2(before.z * h.x - before.x * h.z, before.x * h.x + before.z * h.z) * kDegrees;
            const TVector at = Position();
            const float height = at.y - Height(at.x, at.z);
            lowest = std::min(lowest, height);
            highest = std::max(highest, height);
            upright = std::min(upright, machine->pBody->pNode->GetWorldMatrix().GetRow(1).y);
        }
    }
    // Starts watching: the turn, the height range and the tilt are measured from here.
    void Watch()
    {
        turned = 0.0f;
        lowest = 1e9f;
        highest = -1e9f;
        upright = 1.0f;
    }
    TVector Position() const { return At(machine->pBody->pNode); }
    TVector Heading() const { return machine->pBody->pNode->GetWorldMatrix().GetRow(2); }
    float Speed() const { return machine->pBody->GetLinearVelocity().Length(); }
    // The way driven from `from` along the heading `heading` had there: ahead and to the right.
    void Moved(const TVector& from, const TVector& heading, float* ahead, float* right) const
    {
        const TVector moved = Position() - from;
        *ahead = moved.x * heading.x + moved.z * heading.z;
        *right = moved.x * heading.z - moved.z * heading.x;
    }

    TGameVehicle* machine = nullptr;
    TVehicle2* model = nullptr;
    TTestKey keys[4];
    TInput* saved[4] = {};
    // Degrees turned to the right (negative: to the left) since Watch; the chassis's lowest and highest
    // height over the ground; the least upward component of its up axis.
    float turned = 0.0f, lowest = 0.0f, highest = 0.0f, upright = 1.0f;
};
}  // namespace

// The player gets into a machine, and a session synchronises it, through its proxy: the yard's
// tractor has the proxy of its machine slot.
TEST_F(DemoFarmDriving, TheYardsTractorHasAProxyToEnterItThrough)
{
    void* tractor = Vehicle("Lynx");
    ASSERT_NE(tractor, nullptr);
    int proxies = 0;
    for (int i = 0; i < g->aGameVehicleProxy.count; ++i)
        proxies += TGameVehicleProxy::OfRecord(g->aGameVehicleProxy[i])->pVehicle == tractor;
    EXPECT_EQ(proxies, 1);
    EXPECT_NE(TGameVehicle::From(tractor)->pProxy, nullptr);
}

// Parked, it stands. The drive key takes it forward several metres in a few seconds, straight
// ahead without turning or drifting; let go, it brakes to a stop and stays.
TEST_F(DemoFarmDriving, TheDriveKeyMovesThePlayersTractorAndItBrakesWithoutIt)
{
    Board("Lynx");
    const TVector parked = Position();
    const TVector heading = Heading();
    Drive(60);
    EXPECT_LT(Position().Distance(parked), 0.2f) << "parked, it stands";

    Watch();
    keys[kDrive].Hold(true);
    Drive(180);
    float ahead = 0, right = 0;
    Moved(parked, heading, &ahead, &right);
    EXPECT_GT(ahead, 4.0f) << "driven forward";
    EXPECT_LT(std::fabs(right), 0.25f) << "straight ahead, no drift sideways";
    EXPECT_LT(std::fabs(turned), 2.0f) << "its heading holds";
    EXPECT_LT(highest - lowest, 0.1f) << "the chassis rides steadily";
    EXPECT_GT(Speed(), 1.5f);

    keys[kDrive].Hold(false);
    Drive(240);
    EXPECT_LT(Speed(), 0.2f) << "it brakes to a stop";
    const TVector stopped = Position();
    Drive(60);
    EXPECT_LT(Position().Distance(stopped), 0.2f) << "and stays";
}

// Driving with a steering key held, the tractor turns that way on its wheels: the front wheels' knuckles
// turn, and the chassis neither bounces nor tips.
TEST_F(DemoFarmDriving, TheSteeringKeysTurnTheTractorOnItsWheels)
{
    for (int side : {kLeft, kRight})
    {
        SCOPED_TRACE(side == kLeft ? "left" : "right");
        Board("Lynx");
        Watch();
        keys[kDrive].Hold(true);
        keys[side].Hold(true);
        Drive(180);
        const float sign = side == kLeft ? -1.0f : 1.0f;
        EXPECT_GT(turned * sign, 30.0f) << "it turns " << (side == kLeft ? "left" : "right");
        EXPECT_LT(turned * sign, 270.0f);
        EXPECT_LT(model->steerAngle * sign, -25.0f) << "the steering is near its stop";
        EXPECT_GT(upright, 0.97f) << "it stays on its wheels";
        EXPECT_LT(highest - lowest, 0.1f) << "the chassis does not bounce";

        keys[side].Hold(false);
        keys[kDrive].Hold(false);
    }
}

// The second tractor (front wheels steered) and the combine (rear wheels steered the other way)
// drive forward on the keys and turn the way they are steered.
TEST_F(DemoFarmDriving, TheOtherTractorAndTheCombineDriveAndSteer)
{
    for (const char* root : {"Ferrox", "Corvion"})
    {
        SCOPED_TRACE(root);
        Board(root);
        const TVector parked = Position(), heading = Heading();
        Watch();
        keys[kDrive].Hold(true);
        Drive(150);
        float ahead = 0, right = 0;
        Moved(parked, heading, &ahead, &right);
        EXPECT_GT(ahead, 3.0f) << "driven forward";
        EXPECT_LT(std::fabs(right), 0.3f) << "straight ahead";
        EXPECT_LT(highest - lowest, 0.1f) << "the chassis rides steadily";

        Watch();
        keys[kLeft].Hold(true);
        Drive(150);
        EXPECT_LT(turned, -20.0f) << "it turns left";
        EXPECT_GT(upright, 0.97f) << "it stays on its wheels";
        keys[kLeft].Hold(false);
        keys[kDrive].Hold(false);
    }
}

// The sower and the header on the farm's lifts weigh what such machines weigh (the hired workers'
// cultivator stays light), and each lift lowers its implement onto the ground and raises it again. A
// raised sower behind the second tractor makes it pick up speed and come to a stop more slowly than it
// does alone.
TEST_F(DemoFarmDriving, TheLiftsCarryTheImplementsRealMassesAndTheLoadSlowsTheTractor)
{
    constexpr float kSpeed = 1.5f;
    // Frames the drive key takes the machine from standing to the speed, then frames from letting go
    // until it stands; -1 when it does not get there in ten seconds.
    auto run = [&](int* starting, int* stopping) {
        keys[kDrive].Hold(true);
        *starting = *stopping = -1;
        for (int k = 0; k < 600 && *starting < 0; ++k)
        {
            Drive(1);
            if (Speed() >= kSpeed)
                *starting = k;
        }
        keys[kDrive].Hold(false);
        for (int k = 0; k < 600 && *stopping < 0; ++k)
        {
            Drive(1);
            if (Speed() < 0.2f)
                *stopping = k;
        }
    };
    Board("Ferrox");
    int aloneStarting = -1, aloneStopping = -1;
    run(&aloneStarting, &aloneStopping);
    ASSERT_GE(aloneStarting, 0);
    ASSERT_GE(aloneStopping, 0);

    const struct
    {
        const char* machine;
        const char* implement;
        const char* lift;
        float ahead;  // where the implement is parked: metres ahead of the machine's root
        float mass;   // at least
    } lifts[] = {
        {"Lynx", "Cultivator", "Hydraulics", -4.5f, 0.0f},
        {"Corvion", "Header", "FrontLift", 5.5f, 1000.0f},
        {"Ferrox", "Sower", "Hydraulics", -4.5f, 500.0f},
    };
    float x = kX - 60.0f;  // beside the way the Ferrox drove alone
    for (const auto& l : lifts)
    {
        SCOPED_TRACE(l.implement);
        TGameVehicle* v = Vehicle(l.machine);
        TGameVehicleExtension* e = Implement(l.implement);
        ASSERT_TRUE(v && e);
        EXPECT_GE(e->pBody->GetMass(), l.mass);
        x += 15.0f;
        Park(v, e, x, kZ, l.ahead);
        ASSERT_TRUE(Couple(v, e)) << "coupled and raised";
        TVehicleConnector* c = nullptr;
        for (int i = 0; i < v->aVehicleConnector.count && !c; ++i)
            if (v->aVehicleConnector[i]->pExtAttachment == e->aExtensionAttachment[0])
                c = v->aVehicleConnector[i];
        ASSERT_NE(c, nullptr);
        const float raised = c->Hydraulics.angle;
        ASSERT_TRUE(Lift(v, 0, l.lift)) << "lowered";
        EXPECT_LT(c->Hydraulics.angle, raised - 10.0f);
        ASSERT_TRUE(Lift(v, 1, l.lift)) << "raised again";
        EXPECT_GT(c->Hydraulics.angle, raised - 2.0f);
    }

    // The Ferrox stands with the sower raised behind it.
    int loadedStarting = -1, loadedStopping = -1;
    run(&loadedStarting, &loadedStopping);
    ASSERT_GE(loadedStarting, 0) << "it reaches the speed with the sower";
    ASSERT_GE(loadedStopping, 0);
    // The sower is about a seventh of the Ferrox's weight: a few frames more to the speed (41 alone).
    EXPECT_GT(loadedStarting, aloneStarting + 1) << "frames to " << kSpeed << " m/s: alone " << aloneStarting;
    EXPECT_GT(loadedStopping, aloneStopping + 5) << "frames to stop: alone " << aloneStopping;
}
