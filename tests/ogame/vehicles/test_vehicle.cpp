// The engine vehicle's drive model against fake wheels, a fake body and a fake steering joint: track
// torques and brakes, steering, torque fades, the incline factor, the gearboxes, held inputs, the
// telemetry, the engine sound (through the game sound nodes on the sound service) and the track
// scroll value.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/system/plugin.h"
#include "engine/render/shader.h"
#include "ogame/sound/gamesound.h"
#include "ogame/vehicles/vehicle.h"
#include "xaudio2/sound_fixture.h"

namespace
{

// A wheel shape that keeps what it is sent and answers a set axle speed.
class TFakeWheel : public TDynamicsGeometry
{
public:
    void SetSize(float, float, float, float) override {}
    void SetWheelValue(int selector, float a, float, float, float, float) override
    {
        // The last value per selector wins. The tests read selector 0 as drive torque, 1 as brake
        // and 2 as steer angle.
        values[selector] = a;
        // Counts the calls even when the value is the same, which is how a test sees that a
        // repeated value was not sent again.
        ++sends[selector];
    }
    // Selector 3 is the axle speed the vehicle reads back; any other selector answers 0.
    float GetWheelValue(int selector) override { return selector == 3 ? axle : 0; }
    // Reading a selector that was never sent inserts it as 0, so an expectation of 0 also passes
    // when nothing was sent. Check sends where that difference matters.
    std::map<int, float> values;
    std::map<int, int> sends;
    float axle = 0;
};

// No simulation stands behind this body: torque on the wheels does not change its velocity, so the
// speed stays what the test sets through SetSpeed.
class TFakeBody : public TDynamicsBody
{
public:
    void __Create() override {}
    void __Delete() override {}
    TDynamicsGeometry* __CreateGeometry(TCollisionMesh*, int) override { return nullptr; }
    TDynamicsGeometry* __CreateGeometry(TNode*, int) override { return nullptr; }
    void SetSkeletonJoint(TSkeleton*, const TSkeletonJoint*) override {}
    TVector GetLinearVelocity() override { return velocity; }
    TVector GetAngularMomentum() override { return momentum; }
    void SetAngularMomentum(const TVector& v) override { momentum = v; }
    TVector velocity = TVector(0, 0, 0, 0);
    TVector momentum = TVector(0, 0, 0, 0);
};

// Records each motor velocity in call order and drops the other two arguments. The angle does not
// follow the motor; a test sets it by hand to pose the joint.
class TFakeJoint : public TDynamicsJoint
{
public:
    void __Create() override {}
    void __Delete() override {}
    float GetAngle() override { return angle; }
    void SetMotor(float velocity, float, int) override { motors.push_back(velocity); }
    float angle = 0;
    std::vector<float> motors;
};

// Keeps the last font and the screen text in drawing order; the other drawing calls leave no
// trace.
class TRecordingCanvas : public TDebugCanvas
{
public:
    void SelectFont(const char* face, int size) override { font = std::string(face) + " " + std::to_string(size); }
    void PolyLine(const TVector*, int, uint32_t) override {}
    void Line(const TVector&, const TVector&, uint32_t) override {}
    void Axes(const TMatrix&, float) override {}
    void Sphere(const TVector&, float, uint32_t) override {}
    void Box(const TMatrix&, const TVector&, const TVector&, uint32_t) override {}
    void Text(const TVector&, uint32_t, const char*) override {}
    bool Project(const TVector&, float*, float*) override { return false; }
    void ScreenText(float x, float y, uint32_t, const char* text) override
    {
        // The position is cut to whole pixels and joined with the text, so a single string
        // comparison checks place and wording together.
        lines.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + text);
    }
    void Flush() override {}
    std::string font;
    std::vector<std::string> lines;
};

class TRecordingParameter : public TShaderParameter
{
public:
    void SetTexture(TTexture*) override {}
    void SetMatrixArray(int, const TMatrix*) override {}
    void SetMatrix(const TMatrix&) override {}
    // Copies the vectors, because the caller's array need not outlive the call, and replaces those
    // of an earlier call.
    void SetVectorArray(int count, const TVector* v) override { values.assign(v, v + count); }
    void SetVector(const TVector&) override {}
    void SetIntArray(int, const int32_t*) override {}
    void SetInt(int) override {}
    std::vector<TVector> values;
};

// A vehicle of the manager on the fake body, with four fake wheels.
class TVehicleParts
{
protected:
    void CreateVehicle()
    {
        node.flags &= ~kNodeDeferredUpdate;
        node.AddObject(&body);
        v = gVehicleManager->vehicles.Add();
        v->pBody = &body;
    }
    void DeleteVehicle()
    {
        // The body is declared after the node and so is destroyed before it; detaching it here
        // keeps the node from holding a pointer to a dead object.
        node.DeleteObject(&body);
        gVehicleManager->vehicles.DeleteAndFree();
        // The active vehicle is an index into the list just emptied, so it goes back to -1, or the
        // next test would start with an active vehicle it did not choose.
        gVehicleManager->activeVehicle = -1;
    }
    // Four wheels: tracked, two per side, all driven track wheels; wheeled, steered front wheels
    // (0, 1) and driven, braked rear wheels (2, 3).
    void Wheels(bool tracked)
    {
        v->layout = tracked ? kVehicleTracked : 0;
        v->wheelCount = 4;
        for (int i = 0; i < 4; ++i)
        {
            v->aWheelGeometry[i] = &wheel[i];
            // Wheels 0 and 1 form the left side and 2 and 3 the right one. The tests rely on this
            // numbering when they compare wheel[i] with wheel[i + 2].
            uint32_t flags = tracked ? kWheelSteered | (i < 2 ? kWheelLeftTrack : kWheelRightTrack)
                                     : (i < 2 ? kWheelSteered : kWheelDriven | kWheelBraked);
            v->wheels[i] = {flags, 1.0f, 1.0f, 1.0f};
        }
    }
    void SetSpeed(float kmh)
    {
        // The body takes metres per second and the drive state km/h, so 36 km/h becomes 10 m/s
        // along x. Both are set to keep them in agreement.
        body.velocity = TVector(kmh / 3.6f, 0, 0, 0);
        v->drive.speed = kmh;
    }

    TNode node;
    TFakeBody body;
    TFakeWheel wheel[4];
    TVehicle* v = nullptr;
};

class VehicleTest : public ::testing::Test, public TVehicleParts
{
protected:
    void SetUp() override
    {
        // The lock state belongs to the global manager and outlives the test, so TearDown puts the
        // old value back after the vehicle is gone.
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        CreateVehicle();
    }
    void TearDown() override
    {
        DeleteVehicle();
        gManagerManager->lockState = savedLock;
    }

    int savedLock = 0;
};

TEST_F(VehicleTest, TrackedPivotTurnsTheTracksAgainstEachOther)
{
    Wheels(true);
    SetSpeed(1);
    // No driving flag is set: at 1 km/h the steering key alone has to produce the torque that
    // turns the vehicle.
    v->flags = kVehicleSteerKeyPositive;
    v->Update(0.1f, 1);
    ASSERT_GT(v->drive.steerAngle, 0);
    const float torque = v->drive.driveTorque;
    // With a torque of 0 the comparisons below would hold without any pivot, so the test stops
    // here in that case.
    ASSERT_NE(torque, 0);
    for (int i = 0; i < 2; ++i)
    {
        // The left track runs backward and the right one forward with the same 1.4 times the drive
        // torque, which turns the vehicle in place.
        EXPECT_FLOAT_EQ(wheel[i].values[0], -1.4f * torque) << i;
        EXPECT_EQ(wheel[i].values[1], 0.0f) << i;
        EXPECT_FLOAT_EQ(wheel[i + 2].values[0], 1.4f * torque) << i;
    }
    EXPECT_FLOAT_EQ(v->leftTorque, -1.4f * torque);
    EXPECT_FLOAT_EQ(v->rightTorque, 1.4f * torque);
}

TEST_F(VehicleTest, TrackedTurnWhileBrakingBrakesTheInnerSideFully)
{
    Wheels(true);
    v->flags = kVehicleSteerKeyPositive | kVehicleBraking;
    v->Update(0.1f, 1);
    // A positive steer angle makes the left track, wheels 0 and 1, the inner side; the brake
    // values below depend on that sign.
    ASSERT_GT(v->drive.steerAngle, 0);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(wheel[i].values[1], 1000.0f) << i;     // inner
        EXPECT_EQ(wheel[i + 2].values[1], 50.0f) << i;   // outer
        EXPECT_EQ(wheel[i + 2].values[0], 0.0f) << i;
    }
}

TEST_F(VehicleTest, SteeringInputDeadZoneOfTrackedVehicles)
{
    for (bool tracked : {true, false})
    {
        SCOPED_TRACE(tracked ? "tracked" : "wheeled");
        // Each round starts with a fresh vehicle, so no steer angle or flag carries over from the
        // tracked round. The body stays attached to the node; v is invalid until Add returns the
        // new vehicle.
        gVehicleManager->vehicles.DeleteAndFree();
        v = gVehicleManager->vehicles.Add();
        v->pBody = &body;
        Wheels(tracked);
        v->steeringInput = -0.05f;
        v->Update(0.1f, 1);
        if (tracked)
        {
            // An input of 0.05 lies inside the dead zone of a tracked vehicle, so it neither turns
            // it nor marks it as steering. The wheeled round shows that the same input does count
            // there.
            EXPECT_EQ(v->drive.steerAngle, 0.0f);
            EXPECT_FALSE(v->flags & kVehicleSteering);
        }
        else
        {
            // A negative input steers toward positive angles, at 0.05 of the maximum.
            EXPECT_NEAR(v->drive.steerAngle, 1.5f, 1e-5);
            EXPECT_TRUE(v->flags & kVehicleSteering);
            EXPECT_NEAR(wheel[0].values[2], 1.5f, 1e-5);
        }
    }
}

TEST_F(VehicleTest, AcceleratingInReverseGearBrakes)
{
    v->flags = kVehicleReverse;
    // Accelerate is called directly, without Update, so the result is read from the drive state
    // and not from the wheels.
    v->Accelerate(1);
    EXPECT_FLOAT_EQ(v->drive.brake, 40);
    // Full throttle against the reverse gear turns wholly into brake, yet the driving flag is set
    // along with the braking flag.
    EXPECT_EQ(v->drive.driveTorque, 0.0f);
    EXPECT_TRUE(v->flags & kVehicleBraking);
    EXPECT_TRUE(v->flags & kVehicleDriving);
}

TEST_F(VehicleTest, TorqueFadesFromEightyFivePercentToZeroAtTheLimit)
{
    v->drive.gear = 1;
    struct Case
    {
        // The limit is 20 times the limit factor and the fade starts at 0.85 of it. At 18.5 the
        // torque is 35 x (20 - 18.5) / (20 - 17) = 17.5; at 21 the same line runs on below zero to
        // -11.67. With factor 0.5 the fade spans 8.5 to 10, so 9.25 is again halfway.
        float speed, limitFactor, torque;
    } cases[] = {{10, 1, 35}, {17, 1, 35}, {18.5f, 1, 17.5f}, {20, 1, 0}, {21, 1, -11.666667f}, {9.25f, 0.5f, 17.5f}};
    for (const Case& c : cases)
    {
        v->drive.speed = c.speed;
        v->speedLimitFactor = c.limitFactor;
        v->Accelerate(1);
        EXPECT_NEAR(v->drive.driveTorque, c.torque, 1e-4) << c.speed;
    }
    // Without a gear the first gear's torque counts twice.
    v->drive.gear = 0;
    // Standing still keeps the fade out of this check, since the limit factor is still 0.5 from
    // the last case. Half throttle then gives 0.5 x 35 x 2 = 35.
    v->drive.speed = 0;
    v->Accelerate(0.5f);
    EXPECT_FLOAT_EQ(v->drive.driveTorque, 35);
}

TEST_F(VehicleTest, InclineFactor)
{
    struct Case
    {
        // The flags decide whether the slope counts: an incline of 10 gives 1.33 while driving but
        // 1 with no flag, and driving back down a slope gives more than 1 until the driving flag
        // joins it. At 30 the factor is 0 even without flags.
        float incline;
        uint32_t flags;
        float factor;
    } cases[] = {
        {29, kVehicleDriving, 0.6666667f}, {10, kVehicleDriving, 1.3333333f}, {10, 0, 1},
        {-10, kVehicleDriveback, 1.8333333f}, {-10, kVehicleDriveback | kVehicleDriving, 1}, {-29, kVehicleDriveback, 1},
        {30, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The incline is written straight into the drive state and the factor read at once, with
        // no Update between them that could work out another incline.
        v->drive.incline = c.incline;
        v->flags = c.flags;
        EXPECT_NEAR(v->GetSpeedInclineFactor(), c.factor, 1e-5) << c.incline << " flags " << c.flags;
    }
}

TEST_F(VehicleTest, GearboxShiftsUpAndDown)
{
    struct Case
    {
        // One call may shift several times. From gear 1 at 50 the speed passes 20 and then 40, so
        // it ends in gear 3; from gear 3 at 20 it falls below 30 but not below 15, so it stops in
        // gear 2.
        bool tracked;
        uint32_t flags;
        int gear;
        float speed;
        int expected;
    } cases[] = {
        {false, kVehicleDriving, 2, 0.005f, 0},   // standing: no gear
        {false, kVehicleDriving, 2, -5, 2},       // backward: unchanged
        {false, kVehicleDriving, 0, 10, 1},
        {false, 0, 0, 10, 0},                     // rolling without driving stays out of gear
        {false, kVehicleDriving, 0, 25, 2},
        {false, kVehicleDriving, 1, 50, 3},
        {false, kVehicleDriving, 3, 150, 3},      // capped at the number of gears
        {false, kVehicleDriving, 3, 20, 2},
        {false, kVehicleDriving, 2, 10, 0},       // down to the first gear ends in no gear
        {true, 0, 2, 10, 0},                      // neither driving nor steering
        {true, kVehicleDriving, 2, -3, 2},
        {true, kVehicleSteering, 0, 0.5f, 1},     // turning on the spot engages the first gear
        {true, kVehicleSteering | kVehicleDriveback, 0, 0.5f, 0},
        {true, kVehicleSteering, 2, 10, 1},       // a down-shift while steering keeps the first gear
        {true, kVehicleDriving, 2, 10, 0},
        {true, kVehicleDriving, 1, 50, 3},
    };
    for (const Case& c : cases)
    {
        v->layout = c.tracked ? kVehicleTracked : 0;
        v->drive.gearCount = 3;
        // Each row holds a gear's torque, the speed below which it shifts down and the speed above
        // which it shifts up. The ranges overlap, 15 to 20 between the first two gears, so a speed
        // in the overlap keeps the gear it has.
        const float table[3][3] = {{35, 0, 20}, {20, 15, 40}, {10, 30, 100}};
        // The rows go to gears 1 to 3, as gear 0 means no gear. The copy relies on a gear being
        // exactly three floats in this order.
        memcpy(v->drive.gears[1], table, sizeof(table));
        // Flags, gear and speed are set anew for each case because the gearbox writes its result
        // back into the vehicle.
        v->flags = c.flags;
        v->drive.gear = c.gear;
        v->drive.speed = c.speed;
        if (c.tracked)
            v->_GearboxTracked();
        else
            v->_GearboxWheeled();
        EXPECT_EQ(v->drive.gear, c.expected) << (c.tracked ? "tracked" : "wheeled") << " gear " << c.gear << " at "
                                             << c.speed;
    }
}

TEST_F(VehicleTest, OneGearNeverLeavesTheFirstGear)
{
    Wheels(false);
    for (int i = 0; i < 4; ++i)
        wheel[i].axle = 10;
    // The first gear's limit is 20 in the torque test, so 80 km/h asks for an up-shift on every
    // frame. Five updates would show a gear that creeps up or drops out over time.
    SetSpeed(80);
    v->flags = kVehicleDriving;
    for (int frame = 0; frame < 5; ++frame)
    {
        v->Update(0.1f, 1);
        EXPECT_EQ(v->drive.gear, 1) << frame;
    }
}

TEST_F(VehicleTest, HeldAndMomentaryInputs)
{
    Wheels(false);
    // Both rounds use the same vehicle, so the held round has to end with the throttle at 0 and
    // driving released for the momentary round to start from rest.
    for (int hold : {1, 0})
    {
        SCOPED_TRACE(hold);
        v->holdInputs = hold;
        v->throttleInput = 0.5f;
        v->Update(0.1f, 1);
        EXPECT_GT(wheel[2].values[0], 0);
        // The held round sets its throttle again, while the momentary round leaves what the last
        // update made of it. That update has to clear the input, or the second one would still
        // drive the wheels.
        v->throttleInput = hold ? 0.5f : v->throttleInput;
        v->Update(0.1f, 1);
        if (hold)
            EXPECT_GT(wheel[2].values[0], 0);
        else
        {
            EXPECT_EQ(v->throttleInput, 0.0f);
            EXPECT_EQ(wheel[2].values[0], 0.0f);
            // In momentary mode the update also clears the low six flag bits, so a caller has to
            // set such a flag again before each update.
            EXPECT_EQ(v->flags & 0x3F, 0u);
        }
        // Released: the driving flag goes with the release bit, which is used once.
        v->releaseFlags = kVehicleDriving;
        v->throttleInput = 0;
        v->Update(0.1f, 1);
        v->Update(0.1f, 1);
        EXPECT_EQ(wheel[2].values[0], 0.0f);
        // The release bit is checked in the held round alone; in both rounds the wheels must be
        // without torque after two updates.
        if (hold)
        {
            EXPECT_EQ(v->releaseFlags, 0u);
        }
    }
}

TEST_F(VehicleTest, WheelValuesAreSentOnlyWhenTheyChange)
{
    Wheels(false);
    v->Update(0.1f, 1);
    // The first update has sent the brake, so this count is the baseline. Counting from here keeps
    // the check independent of how often the first update sends it.
    const int sends = wheel[2].sends[1];
    v->Update(0.1f, 1);
    EXPECT_EQ(wheel[2].sends[1], sends);  // the rolling brake stays as it was
    EXPECT_EQ(wheel[2].values[1], 20.0f);
    // A cluster load makes every vehicle send all three again.
    gVehicleManager->OnClusterLoad();
    v->Update(0.1f, 1);
    EXPECT_EQ(wheel[2].sends[1], sends + 1);
    // One send came from the first update and one from the cluster load, so the update between
    // them did not repeat the steer angle either.
    EXPECT_EQ(wheel[0].sends[2], 2);
}

TEST_F(VehicleTest, SteeringJointReturnsToCentre)
{
    Wheels(false);
    TFakeJoint joint;
    v->layout = kVehicleWheeledJoint;
    v->pDriveJoint = &joint;
    // The key is held for one update of 0.1 s, which brings the steer angle to 3.
    v->flags = kVehicleSteerKeyPositive;
    v->Update(0.1f, 1);
    ASSERT_EQ(joint.motors.size(), 1u);
    EXPECT_FLOAT_EQ(joint.motors[0], 3);  // the steer angle is the motor velocity
    EXPECT_EQ(wheel[0].sends[2], 0);      // the joint steers, not the wheels
    // The assignment also drops the steering key, so the return is the one request left.
    v->flags = kVehicleJointReturn;
    joint.angle = 9;
    v->Update(0.1f, 1);
    ASSERT_EQ(joint.motors.size(), 2u);
    // The motor runs against the joint's angle: a positive 9 gives a small negative velocity back
    // toward the centre.
    EXPECT_FLOAT_EQ(joint.motors[1], -0.2f);
}

TEST_F(VehicleTest, LightGroupsFollowTheirFlags)
{
    TNode nodes[3];
    TNodeObject objects[3];
    for (int i = 0; i < 3; ++i)
    {
        nodes[i].flags &= ~kNodeDeferredUpdate;
        nodes[i].AddObject(&objects[i]);
    }
    v->frontLights = {1, {&objects[0]}};
    v->stopLensFlares = {1, {&objects[1]}};
    v->reverseLights = {1, {&objects[2]}};
    // Three digits, for the front lights, the stop flares and the reverse lights in that order; 1
    // means the node is visible.
    auto shown = [&]() {
        return std::to_string(nodes[0].IsVisible()) + std::to_string(nodes[1].IsVisible()) +
               std::to_string(nodes[2].IsVisible());
    };
    // Each group is switched only when its state changes: the first update hides nothing shown.
    v->Update(0.1f, 0);
    EXPECT_EQ(shown(), "111");
    v->flags = kVehicleLights;
    v->Update(0.1f, 0);
    // The front node was visible from the start, so the picture stays 111 and the stored state
    // alone shows that the switch took place.
    EXPECT_EQ(v->frontShown, 1);
    EXPECT_EQ(shown(), "111");
    // The assignment drops the lights flag, so the front group goes dark while braking and reverse
    // switch on the other two: 011.
    v->flags = kVehicleBraking | kVehicleReverse;
    v->Update(0.1f, 0);
    EXPECT_EQ(shown(), "011");
    v->flags = 0;
    v->Update(0.1f, 0);
    EXPECT_EQ(shown(), "000");
    // The objects are declared after their nodes and so are destroyed first; they are detached
    // while both still exist.
    for (int i = 0; i < 3; ++i)
        nodes[i].DeleteObject(&objects[i]);
}

TEST_F(VehicleTest, TelemetryLines)
{
    TRecordingCanvas canvas;
    Wheels(false);
    v->drive.steerAngle = 12;
    v->drive.gear = 1;
    v->flags = kVehicleBraking;
    // No Update runs before this, so the lines show exactly the values set above and the defaults
    // of a new vehicle.
    v->DrawTelemetry(&canvas);
    EXPECT_EQ(canvas.font, "Arial 12");
    // The lines are compared word for word, spelling and spacing included. They lie 20 apart, with
    // a gap of 40 between groups, and the accel line shows the 35 of the first gear.
    const std::vector<std::string> wheeled = {
        "210,200 steer angle: 12.00 deg (1.00)", "210,220 speed: 0.00 km/h", "210,240 breaking torque: 0.00",
        "210,260 drive torque: 0.00",           "210,300 incline: 0.00 (1.00)", "210,320 gear: 1",
        "210,340 accel: 35.00",                 "210,380 reverse: 0",         "210,400 driveback: 0",
        "210,420 braking: 1",                   "210,440 driving: 0",         "210,460 steering: 0",
        "210,500 handbrake: 0",                 "210,520 handbrake lock: 0"};
    EXPECT_EQ(canvas.lines, wheeled);
    // The canvas collects lines across calls, so the wheeled ones have to go before the next
    // drawing.
    canvas.lines.clear();
    v->layout = kVehicleTracked;
    v->leftBrake = 1000;
    v->DrawTelemetry(&canvas);
    // A tracked vehicle shows brake and torque for each side, two lines more than the 14 above.
    // Everything after them moves down by 40: the incline from 300 to 340, the handbrake lock from
    // 520 to 560.
    ASSERT_EQ(canvas.lines.size(), 16u);
    EXPECT_EQ(canvas.lines[2], "210,240 left braking torque:  1000.00");
    EXPECT_EQ(canvas.lines[5], "210,300 right torque: 0.00");
    EXPECT_EQ(canvas.lines[6], "210,340 incline: 0.00 (1.00)");
    EXPECT_EQ(canvas.lines[15], "210,560 handbrake lock: 0");
}

// The vehicle's engine sounds through game sound nodes of the game sound manager, played by the
// sound service on a rendered loopback output.
class VehicleSoundTest : public SoundTest, public TVehicleParts
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        CreateVehicle();
        // The group and the looping tone are made before the sound service starts, and the game
        // sound manager begins after it.
        TSoundGroup* master = Group("/master");
        TSoundData* tone = Data("tone", Tone(1, 0.2f), master, kSoundDataLoop);
        Start();
        gGameSoundManager->BeginManager();
        for (int i = 0; i < kVehicleSoundNodes; ++i)
        {
            TGameSoundNode* n = gGameSoundManager->nodes.Add();
            n->pNode = &node;
            n->pGameSound = gGameSoundManager->sounds.Add();
            n->pGameSound->sampleCount = 1;
            n->pGameSound->aSoundData[0] = tone;
            n->pGameSound->loop = 1;
            // Slot i of the vehicle matches entry i of the manager's node list, which is what lets
            // Set find a slot's game sound by index. All slots share one tone, so the tests tell
            // them apart by slot.
            v->aSound[i] = n;
        }
    }
    void TearDown() override
    {
        // The teardown runs from user to used: the vehicle points to the nodes, the nodes to the
        // game sounds, and these to sounds of the service that SoundTest closes last.
        DeleteVehicle();
        gGameSoundManager->EndManager();
        gGameSoundManager->nodes.DeleteAndFree();
        gGameSoundManager->sounds.DeleteAndFree();
        SoundTest::TearDown();
    }
    TGameSound* Set(int slot) { return gGameSoundManager->nodes[slot]->pGameSound; }
    bool Playing(int slot) { return Set(slot)->active != 0; }
    // The sound service's sound that plays the slot's game sound.
    TXAudio2Sound* Sound(int slot) { return static_cast<TXAudio2Sound*>(Set(slot)->pSound); }
};

TEST_F(VehicleSoundTest, EngineSoundsPlayThroughTheGameSoundNodes)
{
    Wheels(false);
    v->soundEnabled = 1;
    // Index 0 is the vehicle made in SetUp, the single one in the list.
    gVehicleManager->activeVehicle = 0;
    v->Update(0.1f, 1);
    // The start, the idle and the running loops play; both loops take their volume and pitch.
    for (int slot : {kSoundStart, kSoundIdle, kSoundRunning})
        EXPECT_TRUE(Playing(slot)) << slot;
    for (int slot : {kSoundLoadSurge, kSoundReverseWarning, kSoundBrakeSqueal, kSoundBrakeRelease})
        EXPECT_FALSE(Playing(slot)) << slot;
    for (int slot : {kSoundIdle, kSoundRunning})
    {
        ASSERT_NE(Sound(slot), nullptr) << slot;
        // The ramp's target is checked, as the current value is still on its way there and depends
        // on how much has been rendered.
        EXPECT_NEAR(Sound(slot)->volumeRamp.target, 0.2f, 1e-5) << slot;
        EXPECT_NEAR(Sound(slot)->pitchRamp.target, 0.75f, 1e-5) << slot;
    }

    // Driving: the load surge starts at its random pitch, with the revs it has to climb.
    v->flags = kVehicleDriving;
    v->Update(0.1f, 1);
    ASSERT_TRUE(Playing(kSoundLoadSurge));
    ASSERT_NE(Sound(kSoundLoadSurge), nullptr);
    EXPECT_GE(Sound(kSoundLoadSurge)->pitch, 0.8f);
    EXPECT_LT(Sound(kSoundLoadSurge)->pitch, 0.9f);
    // The surge is loud when the engine has far to climb: with revs at 0.3 its volume would head
    // for 0.7.
    EXPECT_NEAR(Sound(kSoundLoadSurge)->volumeRamp.target, 1 - v->sound.revs, 1e-6);
    EXPECT_GT(v->sound.surgeLevel, 0);

    // Braking fast squeals and letting go plays the release; no longer driving stops the surge.
    // Reverse starts the warning, and it stops with it.
    v->releaseFlags = kVehicleDriving;
    v->Update(0.1f, 1);
    // Puts the last squeal far into the past, so that a pause between two squeals cannot hold this
    // one back.
    v->sound.lastSquealStart = -100;
    SetSpeed(10);
    v->flags = kVehicleBraking;
    v->Update(0.1f, 1);
    EXPECT_TRUE(Playing(kSoundBrakeSqueal));
    EXPECT_FALSE(Playing(kSoundBrakeRelease));
    // The flag is set again because an update can clear momentary flags; the brake thus stays on
    // for a second update before it is let go.
    v->flags = kVehicleBraking;
    v->Update(0.1f, 1);
    v->flags = 0;
    v->Update(0.1f, 1);
    EXPECT_TRUE(Playing(kSoundBrakeRelease));
    EXPECT_FALSE(Playing(kSoundLoadSurge));
    v->flags = kVehicleReverse | kVehicleDriveback;
    v->Update(0.1f, 1);
    EXPECT_TRUE(Playing(kSoundReverseWarning));
    v->flags = 0;
    SetSpeed(1);
    v->Update(0.1f, 1);
    EXPECT_FALSE(Playing(kSoundReverseWarning));
}

TEST_F(VehicleSoundTest, AReferenceThatIsNoGameSoundNodePlaysNothing)
{
    Wheels(false);
    TGameSound notANode;
    // The pointers are not null but lead to an object of another type, so the vehicle has to check
    // what it was given before it uses it as a node.
    for (int i = 0; i < kVehicleSoundNodes; ++i)
        v->aSound[i] = reinterpret_cast<TGameSoundNode*>(&notANode);
    v->soundEnabled = 1;
    gVehicleManager->activeVehicle = 0;
    v->Update(0.1f, 1);
    EXPECT_EQ(notANode.active, 0);
    // The service's own list is checked too, which would catch a sound started by a way that
    // leaves the game sound untouched.
    EXPECT_EQ(m->playingList.GetCount(), 0);
}

TEST_F(VehicleTest, TrackScrollFeedsTheShaderParameter)
{
    Wheels(true);
    // Forward travel has negative axle speeds here and gives positive scrolls. The two sides
    // differ, 10 against 20, so that swapped sides would show.
    wheel[0].axle = wheel[1].axle = -10;
    wheel[2].axle = wheel[3].axle = -20;
    v->flags = kVehicleDriving;
    v->Update(0.5f, 1);
    // Each of the four track wheels moves both scrolls by speed x dt x 0.005.
    EXPECT_NEAR(v->leftScroll, 4 * 10 * 0.5f * 0.005f, 1e-6);
    EXPECT_NEAR(v->rightScroll, 4 * 20 * 0.5f * 0.005f, 1e-6);
    // The plugin is created by its name, as a shader would ask for it, and hands the scrolls over
    // as one vector with left in x and right in y.
    auto* plugin = CreatePluginAs<TShaderParameterPlugin>("TShaderParameterPlugin", "TTrackShaderParameters");
    ASSERT_NE(plugin, nullptr);
    TRecordingParameter parameter;
    plugin->Set(nullptr, nullptr, &parameter, nullptr, nullptr);
    ASSERT_EQ(parameter.values.size(), 1u);
    EXPECT_NEAR(parameter.values[0].x, 0.1f, 1e-6);
    EXPECT_NEAR(parameter.values[0].y, 0.2f, 1e-6);
    EXPECT_EQ(parameter.values[0].z, 0.0f);
    EXPECT_EQ(parameter.values[0].w, 0.0f);
    // Past 1 the scroll wraps.
    v->leftScroll = 0.99f;
    // Another half second adds 0.1 again: 0.99 + 0.1 = 1.09, which wraps to 0.09 and keeps the
    // part past 1.
    v->Update(0.5f, 1);
    EXPECT_NEAR(v->leftScroll, 0.99f + 0.1f - 1, 1e-5);
}

}  // namespace
