// The drive model: steering modes, the gear controller, the wheel commands and the driver's input,
// against recording joints; traces computed by hand.
#include <cmath>

#include "farm/gamelogic/core_fixture.h"
#include "farm/gamelogic/vehicle2.h"

namespace
{
constexpr float kDt = 0.1f;
}

class Vehicle2Test : public CoreFixture
{
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        chassis = MakeNode("chassis");
        body = Make<TNxDynamicsBody>("body", chassis);
        model = Make<TVehicle2>("model", chassis);
        model->pBody = body;
        model->steerLimit = 30.0f;
        model->steerRate.Set(40.0f, 40.0f, 0.0f, 100.0f);
        model->steerAcceleration = 100.0f;
        model->returnAcceleration = 200.0f;
        // One gear: limits 20 forward and 5 backwards, a flat drive force of 1000 and retard force
        // of 2000, reached in the times below.
        model->gearbox.gearCount = 1;
        TVehicle2Gear& g = model->gearbox.aGear[0];
        g.forwardLimit = 20.0f;
        g.reverseLimit = -5.0f;
        g.upshiftSpeed = 1000.0f;
        g.forceCurve = {1000.0f, 1000.0f, 0.0f, 30.0f};
        g.fixedDriveForce = -1.0f;
        g.driveTime = 2.0f;
        g.releaseTime = 4.0f;
        g.releaseTime2 = 1.0f;
        g.handbrakeTarget = 3000.0f;
        g.defaultTarget = 100.0f;
        g.retardCurve.Set(2000.0f, 2000.0f, 0.0f, 10.0f);
        g.riseTime = 0.5f;
        g.decayTime = 1.0f;
    }
    // Four wheels: 0 and 1 in front (left, right) steered, 2 and 3 behind driven.
    void AddWheels(float radius = 0.5f)
    {
        const float x[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
        const float z[4] = {2.0f, 2.0f, -2.0f, -2.0f};
        const char* names[4] = {"w0", "w1", "w2", "w3"};
        model->wheelCount = 4;
        for (int i = 0; i < 4; ++i)
        {
            TVehicle2Wheel& w = model->aWheel[i];
            w.pBody = Make<TNxDynamicsBody>(names[i], MakeNode(names[i], TVector(x[i], 0.0f, z[i], 1.0f)));
            w.radius = radius;
            w.brakeFactor = 1.0f;
            w.parkingFactor = 2.0f;
            if (i < 2)
            {
                w.pJointSteer = Make<TNxDynamicsJoint>(i == 0 ? "steer0" : "steer1");
                w.steerFactor = 1.0f;
            }
            else
            {
                w.pJointDrive = Make<TNxDynamicsJoint>(i == 2 ? "drive2" : "drive3");
                w.driveShare = 0.5f;
            }
        }
    }
    void Input(float steer, float throttle = 0.0f, float brake = 0.0f, uint32_t flags = 0, float target = 0.0f,
               int handbrake = 0, float dt = kDt)
    {
        model->SetInput(TVehicle2Input{steer, throttle, brake, handbrake, dt, target, flags});
    }
    void Speed(float v) { dynamics.velocity[body] = TVector(0.0f, 0.0f, v, 0.0f); }

    TNode* chassis = nullptr;
    TDynamicsBody* body = nullptr;
    TVehicle2* model = nullptr;
};

TEST_F(Vehicle2Test, RecordLayoutAndClass)
{
    EXPECT_EQ(sizeof(TVehicle2), 1664u);
    EXPECT_EQ(sizeof(TVehicle2Wheel), 64u);
    TVehicle2 fresh;
    EXPECT_EQ(fresh.rampRate[0], 1.0f);
    EXPECT_EQ(fresh.rampRate[1], 5.0f);
    EXPECT_EQ(fresh.rampMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(fresh.differential, 0.4f);
    EXPECT_EQ(fresh.gearbox.highestGear, 8);
    TClassInfo* info = TVehicle2::GetClassInfo();
    EXPECT_EQ(info->GetClassId(), 142);
    // pNode, three per wheel from wheel 7 down, the common steering joint, the body, the actions.
    ASSERT_EQ(info->GetMemberCount(), 1 + 24 + 3);
    EXPECT_EQ(info->GetMember(1).offset, 84u + 7 * 64u);
    EXPECT_EQ(info->GetMember(24).offset, 84u + 8u);
    EXPECT_EQ(info->GetMember(27).count, 14u);
    EXPECT_EQ(__GetVehicle2WheelClass()->GetClassId(), 141);
    EXPECT_NE(gManagerManager->FindManager(TName("Vehicle2")), nullptr);
    EXPECT_EQ(gVehicle2Manager->rateClass, 2);
}

TEST_F(Vehicle2Test, RateSteeringAcceleratesCapsAndCentres)
{
    // Steer velocity 10, 20, 30, 40, then 50 pulled back to 40 + 0.9 x (40 - 50) ... = 41.
    const float expected[] = {1.0f, 3.0f, 6.0f, 10.0f, 14.1f};
    for (float angle : expected)
    {
        Input(1.0f);
        EXPECT_NEAR(model->steerAngle, angle, 1e-4f);
    }
    EXPECT_NEAR(model->steerVelocity, 41.0f, 1e-4f);
    EXPECT_EQ(model->stateFlags & kDriveStateSteering, kDriveStateSteering);
    // Released: centring by 1.5 x 200 x dt^2 = 3 a step, the velocity gone.
    Input(0.0f);
    EXPECT_NEAR(model->steerAngle, 11.1f, 1e-4f);
    EXPECT_EQ(model->steerVelocity, 0.0f);
    // Back toward the centre: the return acceleration (200) with four times the rate.
    Input(-1.0f);
    EXPECT_NEAR(model->steerVelocity, -20.0f, 1e-4f);
    EXPECT_NEAR(model->steerAngle, 9.1f, 1e-4f);
}

TEST_F(Vehicle2Test, SteeringHeldAtTheStopStaysThere)
{
    model->steerAngle = 30.0f;
    model->steerVelocity = 41.0f;
    for (int i = 0; i < 3; ++i)
    {
        Input(1.0f);
        EXPECT_EQ(model->steerAngle, 30.0f);
    }
    // The input counted as none, and the velocity decayed by 100 x dt a step.
    EXPECT_EQ(model->steerInput, 0.0f);
    EXPECT_EQ(model->stateFlags & kDriveStateSteering, 0u);
    EXPECT_NEAR(model->steerVelocity, 11.0f, 1e-4f);
    // Released, it centres.
    Input(0.0f);
    EXPECT_NEAR(model->steerAngle, 27.0f, 1e-4f);
}

TEST_F(Vehicle2Test, TargetModeFollowsAt50DegreesASecondWithinTheLimit)
{
    for (float angle : {5.0f, 10.0f, 15.0f, 20.0f, 20.0f})
    {
        Input(0.0f, 0.0f, 0.0f, kDriveInputTarget, 20.0f);
        EXPECT_NEAR(model->steerAngle, angle, 1e-4f);
    }
    model->steerAngle = 28.0f;
    Input(0.0f, 0.0f, 0.0f, kDriveInputTarget, 90.0f);
    EXPECT_EQ(model->steerAngle, 30.0f);
    // Bit 3 with bit 0 drives backwards: the brake pedal becomes the throttle.
    Input(0.0f, 0.0f, 0.7f, kDriveInputTarget | kDriveInputReverse, 0.0f);
    EXPECT_EQ(model->reverse, 1);
    EXPECT_FLOAT_EQ(model->throttle, 0.7f);
    EXPECT_EQ(model->brake, 0.0f);
    EXPECT_EQ(model->stateFlags & (kDriveStateThrottle | kDriveStateBrake), kDriveStateThrottle);
}

TEST_F(Vehicle2Test, DirectModeEndsTwoSecondsAfterItsLastInput)
{
    const float dt = 0.5f;
    Input(0.5f, 0.0f, 0.0f, kDriveInputDirect, 0.0f, 0, dt);
    EXPECT_EQ(model->steerAngle, 15.0f);
    EXPECT_EQ(model->directTimer, 1.5f);
    // Still direct without the flag while the timer runs: the input sets the angle.
    for (float timer : {1.0f, 0.5f, 0.0f})
    {
        Input(-0.2f, 0.0f, 0.0f, 0, 0.0f, 0, dt);
        EXPECT_EQ(model->steerAngle, -6.0f);
        EXPECT_EQ(model->directTimer, timer);
    }
    // Then the rate mode goes on from the angle: centring by 1.5 x 200 x 0.25 = 75, stopping at 0.
    Input(0.0f, 0.0f, 0.0f, 0, 0.0f, 0, dt);
    EXPECT_EQ(model->steerAngle, 0.0f);
}

TEST_F(Vehicle2Test, GearControllerTraces)
{
    Speed(5.0f);
    TVehicle2Gear& g = model->gearbox.aGear[0];
    // Throttle below the limit: q falls by 1000 / 2 x dt a step toward -1000; output = p - q.
    model->_StepGearbox(kDriveStateThrottle, 0, 5.0f, 1.0f, 0.0f, kDt);
    EXPECT_FLOAT_EQ(g.q, -50.0f);
    EXPECT_FLOAT_EQ(model->gearbox.output, 50.0f);
    g.q = -990.0f;
    model->_StepGearbox(kDriveStateThrottle, 0, 5.0f, 1.0f, 0.0f, kDt);
    EXPECT_FLOAT_EQ(g.q, -1000.0f);
    // Braking: the limit is 0, so above it p rises by 2000 / 0.5 x dt toward B = 2000 and q returns
    // by 1000 / 1 x dt.
    model->_StepGearbox(kDriveStateBrake, 0, 5.0f, 0.0f, 1.0f, kDt);
    EXPECT_FLOAT_EQ(g.p, 400.0f);
    EXPECT_FLOAT_EQ(g.q, -900.0f);
    EXPECT_FLOAT_EQ(model->gearbox.output, 1300.0f);
    // No input below the limit: p decays by 2000 / 1 x dt, q returns by 1000 / 4 x dt.
    model->_StepGearbox(0, 0, 5.0f, 0.0f, 0.0f, kDt);
    EXPECT_FLOAT_EQ(g.p, 200.0f);
    EXPECT_FLOAT_EQ(g.q, -875.0f);
    // Above the limit without input: p toward the default target 100 (capped there).
    model->_StepGearbox(0, 0, 25.0f, 0.0f, 0.0f, kDt);
    EXPECT_FLOAT_EQ(g.p, 100.0f);
    // Handbrake: held, p toward the handbrake target.
    g.p = 0.0f;
    model->_StepGearbox(kDriveStateHandbrake, 0, 1.0f, 0.0f, 0.0f, kDt);
    EXPECT_FLOAT_EQ(g.p, 600.0f);
    // In reverse the gearbox's copy of the output is negated.
    model->_StepGearbox(kDriveStateHandbrake, 1, 1.0f, 0.0f, 0.0f, kDt);
    EXPECT_FLOAT_EQ(model->gearbox.output, -g.output);
    EXPECT_GT(g.output, 0.0f);
}

TEST_F(Vehicle2Test, GearControllerEdgesLeaveNoNaN)
{
    TVehicle2Gear& g = model->gearbox.aGear[0];
    // Times of 0 act at once.
    g.driveTime = 0.0f;
    g.riseTime = 0.0f;
    model->_StepGearbox(kDriveStateThrottle, 0, 5.0f, 1.0f, 0.0f, kDt);
    EXPECT_EQ(g.q, -1000.0f);
    model->_StepGearbox(kDriveStateBrake, 0, 5.0f, 0.0f, 1.0f, kDt);
    EXPECT_EQ(g.p, 2000.0f);
    // A drive force of 0 leaves q.
    g.q = -300.0f;
    g.p = 0.0f;
    g.forceCurve = {0.0f, 0.0f, 0.0f, 30.0f};
    model->_StepGearbox(kDriveStateThrottle, 0, 5.0f, 1.0f, 0.0f, kDt);
    EXPECT_EQ(g.q, -300.0f);
    // A curve without a span answers its far end.
    TSineCurve flat = {1.0f, 7.0f, 3.0f, 3.0f};
    EXPECT_EQ(flat.Evaluate(3.0f, 0.6f), 7.0f);
    EXPECT_EQ(flat.Evaluate(2.0f, 0.6f), 1.0f);
    TSineCurve ease = {0.0f, 10.0f, 0.0f, 2.0f};
    EXPECT_NEAR(ease.Evaluate(1.0f, 1.0f), 10.0f * std::sin(0.5f * 1.5707964f), 1e-4f);
    // Input values that are not numbers count as none.
    Input(NAN, INFINITY, NAN, kDriveInputTarget, NAN, 0, NAN);
    EXPECT_EQ(model->steerAngle, 0.0f);
    EXPECT_EQ(model->throttle, 0.0f);
    TLinearCurve line;
    line.Set(4.0f, 8.0f, 1.0f, 1.0f);
    EXPECT_EQ(line.slope, 0.0f);
    EXPECT_EQ(line.Evaluate(0.0f), 4.0f);
    EXPECT_EQ(line.Evaluate(2.0f), 8.0f);
}

TEST_F(Vehicle2Test, OneGearStepPerUpdate)
{
    TVehicle2Gearbox& box = model->gearbox;
    box.gearCount = 3;
    box.aGear[1] = box.aGear[0];
    box.aGear[2] = box.aGear[0];
    box.aGear[0].upshiftSpeed = 5.0f;
    box.aGear[1].upshiftSpeed = 10.0f;
    box.aGear[1].downshiftSpeed = 3.0f;
    box.aGear[2].downshiftSpeed = 8.0f;
    model->_StepGearbox(kDriveStateThrottle, 0, 20.0f, 1.0f, 0.0f, kDt);
    EXPECT_EQ(box.gear, 1);
    model->_StepGearbox(kDriveStateThrottle, 0, 20.0f, 1.0f, 0.0f, kDt);
    EXPECT_EQ(box.gear, 2);
    model->_StepGearbox(0, 0, 0.0f, 0.0f, 0.0f, kDt);
    EXPECT_EQ(box.gear, 1);
    // The highest allowed gear holds it down.
    box.highestGear = 0;
    model->_StepGearbox(kDriveStateThrottle, 0, 20.0f, 1.0f, 0.0f, kDt);
    EXPECT_EQ(box.gear, 0);
}

TEST_F(Vehicle2Test, WheelTargetsScaleByWheel2AndSendOnlyChanges)
{
    AddWheels();
    model->rampRate[0] = model->rampRate[1] = 1000.0f;  // the motors follow their targets at once
    model->aWheel[3].radius = 0.25f;
    Speed(0.0f);
    Input(0.0f, 1.0f);
    journal.Clear();
    model->Update(kDt);
    // w = min(0 x 3.6 + 10, 20) = 10: wheel 2 turns at 10 / 0.5, the half-size wheel 3 at
    // 1.5 x 10 / 0.25; the force is the first gear's output (50) times the share.
    EXPECT_EQ(journal.WithPrefix("SetMotor"),
              (std::vector<std::string>{"SetMotor drive2 20 25 0", "SetMotor drive3 60 25 0"}));
    // The steering joints were sent 0 before: nothing.
    EXPECT_EQ(journal.CountPrefix("SetDriveOrientation"), 0);
    // The same values again send nothing; a steered front sends its angle once.
    model->gearbox.aGear[0].driveTime = 1e30f;
    journal.Clear();
    model->Update(kDt);
    EXPECT_EQ(journal.CountPrefix("SetMotor"), 0);
    model->steerAngle = 12.0f;
    model->Update(kDt);
    model->Update(kDt);
    EXPECT_EQ(journal.WithPrefix("SetDriveOrientation"),
              (std::vector<std::string>{"SetDriveOrientation steer0 1,0,0 -12", "SetDriveOrientation steer1 1,0,0 -12"}));
}

TEST_F(Vehicle2Test, SteeringSplitsTheDrivenWheelsBySide)
{
    AddWheels();
    model->rampRate[0] = model->rampRate[1] = 1000.0f;
    Speed(0.0f);
    Input(0.0f, 1.0f);
    model->steerAngle = 10.0f;
    journal.Clear();
    model->Update(kDt);
    // Wheel 2 (left) sees +10: k = 1 - 0.4; wheel 3 (right) sees -10: k = 1 + 0.4.
    EXPECT_EQ(journal.WithPrefix("SetMotor"),
              (std::vector<std::string>{"SetMotor drive2 12 25 0", "SetMotor drive3 28 25 0"}));
}

TEST_F(Vehicle2Test, WithoutThrottleTheMotorsRampToZero)
{
    AddWheels();
    model->aWheel[2].motorVelocity = 3.0f;
    model->aWheel[2].sentVelocity = 3.0f;
    Input(0.0f);
    for (float v : {2.5f, 2.0f, 1.5f})
    {
        model->Update(kDt);
        EXPECT_NEAR(model->aWheel[2].motorVelocity, v, 1e-5f);
    }
    // Without throttle the force is the first gear's default target.
    EXPECT_FLOAT_EQ(dynamics.motor[model->aWheel[2].pJointDrive].second, 100.0f);
}

TEST_F(Vehicle2Test, LockingWheel2At30KmhCapsTargetsAndHoldsIt)
{
    AddWheels();
    model->rampRate[0] = model->rampRate[1] = 1000.0f;
    model->gearbox.aGear[0].forwardLimit = 50.0f;
    Speed(30.0f / 3.6f);
    TTestInput* k = Key("K");
    k->value = 1.0f;
    model->aInputAction[0] = Action("drive");
    Key("drive")->value = 1.0f;
    model->keyState.Pack(1, model->aInputAction, 0);
    model->OnInput(kDt);
    EXPECT_EQ(model->stateFlags & kDriveStateLocked2, kDriveStateLocked2);
    journal.Clear();
    model->Update(kDt);
    // The target speed is capped at 2: wheel 3 turns at 2 / 0.5; wheel 2 is held still with ten
    // times the parking force (2 x 50 x 10).
    EXPECT_EQ(journal.WithPrefix("SetMotor"),
              (std::vector<std::string>{"SetMotor drive2 0 1000 0", "SetMotor drive3 4 25 0"}));
}

TEST_F(Vehicle2Test, OtherWheelsRollFreeAndAngularDrivesTakeTheOutput)
{
    AddWheels();
    model->aWheel[0].pJointDrive = Make<TNxDynamicsJoint>("free0");
    dynamics.driveKind[model->aWheel[3].pJointDrive] = kDriveKindAngularVelocity;
    // A wheel without a radius gets nothing.
    model->aWheel[1].radius = 0.0f;
    model->aWheel[1].pJointDrive = Make<TNxDynamicsJoint>("free1");
    Input(0.0f, 1.0f);
    journal.Clear();
    model->Update(kDt);
    model->Update(kDt);
    EXPECT_EQ(journal.Count("SetMotor free0 0 0.01 0"), 1);
    EXPECT_EQ(journal.CountPrefix("SetMotor free1"), 0);
    EXPECT_EQ(journal.CountPrefix("SetMotor drive3"), 0);
    EXPECT_EQ(journal.WithPrefix("SetDriveAngularVelocity"),
              (std::vector<std::string>{"SetDriveAngularVelocity drive3 25 0 0", "SetDriveAngularVelocity drive3 50 0 0"}));
}

TEST_F(Vehicle2Test, CommonSteeringJointEveryUpdateAndNothingWhileHidden)
{
    model->pJointSteering = Make<TNxDynamicsJoint>("frame");
    model->steerAngle = 7.0f;
    model->Update(kDt);
    model->Update(kDt);
    EXPECT_EQ(journal.Count("SetDriveOrientation frame 1,0,0 7"), 2);
    chassis->SetVisible(0, 0);
    journal.Clear();
    model->Update(kDt);
    EXPECT_TRUE(journal.calls.empty());
}

TEST_F(Vehicle2Test, DriverInputFromTheKeyStateAndTheAxes)
{
    const char* names[kVehicle2Actions] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6",
                                           "a7", "a8", "a9", "a10", "a11", "a12", "a13"};
    for (int i = 0; i < kVehicle2Actions; ++i)
        model->aInputAction[i] = Action(names[i]);
    auto press = [&](std::initializer_list<int> down, std::initializer_list<int> pressed = {}) {
        for (int i = 0; i < kVehicle2Actions; ++i)
        {
            Key(names[i])->value = 0.0f;
            Key(names[i])->pressed = false;
        }
        for (int i : down)
            Key(names[i])->value = 1.0f;
        for (int i : pressed)
            Key(names[i])->pressed = true;
        model->keyState.Pack(kVehicle2Actions, model->aInputAction, 0);
    };
    Speed(0.0f);
    // Drive key and steering to the positive side.
    press({0, 3});
    model->OnInput(kDt);
    EXPECT_EQ(model->throttle, 1.0f);
    EXPECT_EQ(model->stateFlags & (kDriveStateThrottle | kDriveStateSteering), kDriveStateThrottle | kDriveStateSteering);
    EXPECT_EQ(model->reverse, 0);
    // Back while almost stopped with q near 0: reverse, where the brake key drives.
    press({1});
    model->OnInput(kDt);
    EXPECT_EQ(model->reverse, 1);
    model->OnInput(kDt);
    EXPECT_EQ(model->throttle, 1.0f);
    EXPECT_EQ(model->brake, 0.0f);
    // Faster than 4 km/h the direction stays.
    Speed(2.0f);
    press({0});
    model->OnInput(kDt);
    EXPECT_EQ(model->reverse, 1);
    // The parking brake toggles on a press and is a handbrake.
    Speed(0.0f);
    press({}, {5});
    model->OnInput(kDt);
    EXPECT_EQ(model->parkingBrake & 1u, 1u);
    press({});
    model->OnInput(kDt);
    EXPECT_EQ(model->stateFlags & kDriveStateHandbrake, kDriveStateHandbrake);
    // The analogue steering is squared and steers directly.
    model->SetHandbrake(0);
    press({});
    Key("a11")->value = 0.5f;
    model->OnInput(kDt);
    EXPECT_EQ(model->inputFlags & kDriveInputDirect, kDriveInputDirect);
    EXPECT_FLOAT_EQ(model->steerAngle, 0.25f * 30.0f);
}

TEST_F(Vehicle2Test, ReleaseControlsLeavesANeutralInputWithTheHandbrake)
{
    model->aInputAction[8] = Action("throttle");
    model->aInputAction[3] = Action("right");
    Key("throttle")->value = 0.8f;
    Key("right")->value = 1.0f;
    model->keyState.Pack(kVehicle2Actions, model->aInputAction, 0);
    {
        TShownWindow<TMachineActionsWindow> actions(&SetMachineActionsWindow);
        model->ReleaseControls();
        EXPECT_TRUE(model->keyState.IsDown(3));
    }
    model->ReleaseControls();
    EXPECT_FALSE(model->keyState.IsDown(3));
    EXPECT_EQ(Key("throttle")->value, 0.0f);
    EXPECT_EQ(model->stateFlags & kDriveStateInputBits, kDriveStateHandbrake);
}

TEST_F(Vehicle2Test, TheManagerStepsItsDriveModels)
{
    TVehicle2* listed = gVehicle2Manager->aVehicle2.Add();
    listed->pNode = chassis;
    listed->pJointSteering = Make<TNxDynamicsJoint>("listed");
    gVehicle2Manager->UpdateManager(0.05f);
    EXPECT_EQ(journal.Count("SetDriveOrientation listed 1,0,0 0"), 1);
    gVehicle2Manager->aVehicle2.SetCount(0);
}

// The machines drive the record: keys packed from its own actions and read back by its input step;
// the machine's speed limits and cruise speed bound every gear.
TEST_F(Vehicle2Test, TheMachinesDriveTheRecord)
{
    AddWheels();
    model->aInputAction[0] = Action("drive");
    Key("drive")->value = 1.0f;
    Speed(0.0f);
    model->PackKeys();
    EXPECT_TRUE(model->keyState.IsDown(0));
    model->OnInput(kDt);
    EXPECT_EQ(model->stateFlags & kDriveStateThrottle, kDriveStateThrottle) << "the drive key read from the packed state";
    EXPECT_EQ(model->GetWheelBody(3), model->aWheel[3].pBody);
    EXPECT_EQ(model->GetWheelBody(4), nullptr);
    EXPECT_EQ(model->GetWheelBody(-1), nullptr);

    // Limits: the forward one with its factor, the reverse one while reversing; cruising bounds both.
    model->SetSpeedLimits(10.0f, 3.0f, 0.5f);
    EXPECT_EQ(model->gearbox.aGear[0].cap, 5.0f);
    EXPECT_EQ(model->gearbox.aGear[7].cap, 5.0f);
    model->SetCruiseSpeed(2.0f);
    EXPECT_EQ(model->stateFlags & kDriveCruise, kDriveCruise);
    model->SetSpeedLimits(10.0f, 3.0f, 1.0f);
    EXPECT_EQ(model->gearbox.aGear[0].cap, 2.0f);
    model->reverse = 1;
    model->SetCruiseSpeed(0.0f);
    EXPECT_EQ(model->stateFlags & kDriveCruise, 0u);
    model->SetSpeedLimits(10.0f, 3.0f, 1.0f);
    EXPECT_EQ(model->gearbox.aGear[0].cap, 3.0f);
    // The driver leaving ends cruise control.
    model->reverse = 0;
    model->SetCruiseSpeed(1.0f);
    model->ReleaseControls();
    model->SetSpeedLimits(10.0f, 3.0f, 1.0f);
    EXPECT_EQ(model->gearbox.aGear[0].cap, 10.0f);
    EXPECT_EQ(model->stateFlags & kDriveStateInputBits, kDriveStateHandbrake);

    // What another player sent drives the host's model.
    model->lastThrottle = 1.0f;
    model->lastTarget = 10.0f;
    model->lastFlags = kDriveInputTarget;
    model->ApplyReceivedInput(kDt);
    EXPECT_EQ(model->throttle, 1.0f);
    EXPECT_FLOAT_EQ(model->steerAngle, 5.0f) << "50 degrees a second toward the target";
    model->SetInput(TVehicle2Input{0.0f, 0.0f, 1.0f, 1, kDt, 0.0f, 0});
    EXPECT_EQ(model->stateFlags & kDriveStateInputBits, kDriveStateBrake | kDriveStateHandbrake);
}
