// The engine vehicle's drive model and the vehicle manager "Vehicle".
#include "ogame/vehicles/vehicle.h"

#include <cmath>
#include <cstring>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/random.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/shader.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "ogame/sound/gamesound.h"

namespace
{
// Built in order of definition: the prototype first, then the class record that takes its address,
// then the member table and sVehicleManager, which use that record.
TVehicle sVehiclePrototype;
TClusterClass<TVehicle, "TVehicle"> sVehicleInfo(&sVehiclePrototype);

// Sound nodes (class 129), lights (class 50) and lens flares (class 117) belong to services not
// every program registers: their references accept a record of any class.
enum
{
    kClassSoundNode = 0,
    kClassLightObject = 0,
    kClassLensFlare = 0,
};

struct TVehicleClassMembers
{
    // The numbers are byte offsets into TVehicle, so a field moved in the class needs the same
    // change here.
    TVehicleClassMembers()
    {
        TClassInfo& i = sVehicleInfo;
        i.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        i.AddMember(kClusterMemberReference, 24, kClassDynamicsBody, 1, "pBody");
        i.AddMember(kClusterMemberReference, 92, kClassDynamicsBody, 1, "pSecondaryBody");
        i.AddMember(kClusterMemberReference, 160, kClassDynamicsJoint, 1, "pDriveJoint");
        i.AddMember(kClusterMemberReference, 188, kClassSoundNode, kVehicleSoundNodes, "Sound.aSound");
        i.AddMember(kClusterMemberReference, 336, kClassDynamicsBody, 16, "aAuxBody");
        static const char* const kAux[6] = {"pAuxBody1", "pAuxBody2", "pAuxBody3",
                                            "pAuxBody4", "pAuxBody5", "pAuxBody6"};
        // The six bodies lie 68 bytes apart: k = 0 is at 1424 and k = 5 at 1764.
        for (int k = 0; k < 6; ++k)
            i.AddMember(kClusterMemberReference, uint32_t(1424 + 68 * k), kClassDynamicsBody, 1, kAux[k]);
        i.AddMember(kClusterMemberReference, 1832, kClassDynamicsGeometry, kVehicleMaxWheels, "aWheelGeometry");
        i.AddMember(kClusterMemberReference, 2160, kClassLightObject, 8, "aFrontLightNode");
        i.AddMember(kClusterMemberReference, 2196, kClassLensFlare, 8, "aFrontLightLensFlare");
        i.AddMember(kClusterMemberReference, 2232, kClassLightObject, 4, "aStopLightNode");
        i.AddMember(kClusterMemberReference, 2252, kClassLensFlare, 4, "aStopLightLensFlare");
        i.AddMember(kClusterMemberReference, 2272, kClassLightObject, 4, "aReverseLightNode");
        i.AddMember(kClusterMemberReference, 2292, kClassLensFlare, 4, "aReverseLightLensFlare");
    }
} sVehicleClassMembers;

// Registered with the name table, so that messages can show the texts.
const TName sNames[] = {TName("TTrackShaderParameters", 1), TName("TShaderParameterPlugin", 1), TName("vehicle", 1),
                        TName("vehicles", 1), TName("TVehicle", 1)};

// The position counts: OnClusterLoad stores the action of name i in actions[i], so the order has
// to match the action indices used elsewhere.
const char* const kActionNames[kVehicleActions] = {"moveleft", "moveright", "moveup",  "movedown",
                                                   "handbrake", "togglehandbrake", "togglelights", "JoyMoveLeft",
                                                   "JoyMoveRight", "JoyMoveForward", "JoyMoveBackward"};

TDeferredVariable sJoystickSensitivity("joystick_sensitivity");

TVehicleManager sVehicleManager;

constexpr float kPi = 3.14159265358979323846f;
// Steering input of a tracked vehicle up to this size is ignored. _Steering subtracts it from
// larger input, so the response starts near zero instead of jumping.
constexpr float kTrackedDeadZone = 0.108f;

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Moves value toward target by at most step, stopping at it.
float Approach(float value, float target, float step)
{
    // From 5 toward 0 in steps of 2 this gives 3, 1, 0. An infinite step lands on the target at
    // once, which _TrackWheel uses to stop a spin.
    if (value < target)
        return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

template <int N>
void ShowLights(const TVehicleLightList<N>& list, int visible)
{
    // The count is part of the loaded record, so it is held to the size of the array before the
    // loop.
    const int n = list.count < 0 ? 0 : (list.count > N ? N : list.count);
    for (int i = 0; i < n; ++i)
        if (list.items[i] && list.items[i]->pNode)
            list.items[i]->pNode->SetVisible(visible, 0);
}

template <int N, int M>
void SwitchLights(uint8_t* shown, bool on, const TVehicleLightList<N>& lights, const TVehicleLightList<M>& flares)
{
    // The remembered state keeps the nodes untouched until the flag really changes.
    if ((*shown != 0) == on)
        return;
    *shown = on ? 1 : 0;
    ShowLights(lights, on ? 1 : 0);
    ShowLights(flares, on ? 1 : 0);
}

// The selectors used in this code are 0 for torque, 1 for brake and 2 for the steering angle. The
// four remaining arguments stay at -1.
void SendWheel(TDynamicsGeometry* g, int selector, float value)
{
    g->SetWheelValue(selector, value, -1.0f, -1.0f, -1.0f, -1.0f);
}
}  // namespace

TVehicleManager* gVehicleManager = &sVehicleManager;
// One value for all vehicles: each tracked wheel update overwrites it, so the shaders see the
// vehicle updated last.
TVector gTrackShaderValue(0, 0, 0, 0);

// The shared track value for the track shaders.
class TTrackShaderParameters : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetVectorArray(1, &gTrackShaderValue);
    }
};
ONDA_SHADER_PLUGIN(TTrackShaderParameters);

// ---------------------------------------------------------------------------
// Records

TVehicleDrive::TVehicleDrive()
    : gear(0), maxForwardSpeed(20), maxReverseSpeed(5), maxSteerAngle(30), steeringSpeed(30), steeringReturnSpeed(30),
      reverseTorque(25), maxIncline(30), rollingBrake(20), rollingGearFactor(0.5f), brakeTorque(50),
      gears{{0.25f, 40, 1000}, {35, 0, 30}, {10, 0, 10}, {10, 0, 10}, {10, 0, 10}}, gearCount(1), reserved108(5),
      reserved112(6), driveTorque(0), steerAngle(0), brake(0), speed(0), incline(0)
{
}

// The sent values start at 1 while the drive values start at 0, so the first _UpdateWheeled finds
// a difference and sends steering, torque and brake.
TVehicle::TVehicle()
    : reserved12(0), layout(0), reserved20(10), pBody(nullptr), reserved28{}, pSecondaryBody(nullptr), reserved96{},
      pDriveJoint(nullptr), active(1), sentSteer(1), sentDrive(1), sentBrake(1), reserved180{}, aSound{},
      soundEnabled(0), pad221{},
      soundParameters{1.0f, 1.0f, 4.0f, 0.3f, 1.3f, 0.3f, 0.8f, 0.75f, 2.0f, 0.5f, 0.75f, 0.1f, 1.0f, 0.1f, 0.1f, 0.02f},
      sound{}, aAuxBody{}, reserved400{}, auxBody{}, aWheelGeometry{}, wheelCount(0), wheels{}, frontLights{},
      frontLensFlares{}, stopLights{}, stopLensFlares{}, reverseLights{}, reverseLensFlares{}, frontShown(0),
      stopShown(0), reverseShown(0), pad2311(0), drive(), reserved2448{}, speedLimitFactor(1), flags(0),
      releaseFlags(0), steeringInput(0), throttleInput(0), shownDriveback(0), shownBraking(0), shownSteering(0),
      shownDriving(0), leftTorque(0), rightTorque(0), leftBrake(0), rightBrake(0), rightSpeed(0), leftSpeed(0),
      yawRamp(0), leftScroll(0), rightScroll(0), holdInputs(1)
{
    className = TName::FromText("TVehicle");
}

int TVehicle::_WheelCount() const
{
    return wheelCount < 0 ? 0 : (wheelCount > kVehicleMaxWheels ? kVehicleMaxWheels : wheelCount);
}

// ---------------------------------------------------------------------------
// Drive operations

float TVehicle::_GearTorque() const
{
    // A gear outside the table counts as the nearest gear of it.
    const int g = drive.gear > kVehicleGears ? kVehicleGears : drive.gear;
    // Gear 0, or a negative one, pulls with twice the torque of first gear: 70 with the default
    // 35. That is the torque for moving off from a standstill.
    return g > 0 ? drive.gears[g][0] : 2.0f * drive.gears[1][0];
}

// Full torque up to 85% of vmax, then a straight line down to zero. With vmax 20, a speed of 17
// gives 1, 18.5 gives 0.5 and 22 gives about -0.67, so above the limit the torque works against
// the motion.
float TVehicle::_SpeedFade(float v, float vmax)
{
    return v / vmax > 0.85f ? (vmax - v) / (0.15f * vmax) : 1.0f;
}

// Steering is at full rate up to half the maximum speed and never falls below 0.4 of it. With a
// maximum of 20, a speed of 15 gives 0.75 and 22 or more gives 0.4.
float TVehicle::_SteerSpeedFactor() const
{
    return 1.0f - Clamp(drive.speed / drive.maxForwardSpeed - 0.5f, 0.0f, 0.6f);
}

// Raises the torque on a slope and takes it away near the steepest one allowed. With a limit of
// 30, driving up 15 degrees gives 1.5, and backing up a slope of -15 gives 2.
float TVehicle::GetSpeedInclineFactor() const
{
    const float max = drive.maxIncline, incline = drive.incline;
    const float r = incline / max;
    if (std::fabs(r) < 0.95f)
    {
        if ((flags & kVehicleDriving) && incline >= 0)
            return 1.0f + r;
        if ((flags & kVehicleDriveback) && !(flags & kVehicleDriving) && incline < 0)
            return 1.5f - r;
        return 1.0f;
    }
    // From 95% of the limit on, the climb fades out: with a limit of 30, 28.5 degrees gives 1,
    // 29.25 gives 0.5 and 30 gives 0. Beyond the limit the factor turns negative.
    return incline >= 0 ? (max - incline) / (0.05f * max) : 1.0f;
}

float TVehicle::_AccelerateTorque(float a) const
{
    // speedLimitFactor moves the speed at which the torque fades, not the torque itself: at 0.5 a
    // maximum of 20 fades out at 10.
    return GetSpeedInclineFactor() * _GearTorque() *
           _SpeedFade(drive.speed, speedLimitFactor * drive.maxForwardSpeed) * a;
}

float TVehicle::_ReverseTorque(float a) const
{
    const float vrev = drive.maxReverseSpeed;
    // The same fade as _SpeedFade, mirrored for negative speed. With a reverse maximum of 5, a
    // speed of -4.5 leaves 0.5 / 0.75, about 0.67 of the torque.
    const float fade = -drive.speed / vrev > 0.85f ? (drive.speed + vrev) / (0.15f * vrev) : 1.0f;
    return -(GetSpeedInclineFactor() * drive.reverseTorque * fade * a);
}

void TVehicle::Accelerate(float a)
{
    // Set before the torque is worked out, because GetSpeedInclineFactor reads this flag to tell
    // driving from rolling.
    flags |= kVehicleDriving;
    // In reverse the throttle brakes first. _DriveStart drops the reverse flag once the speed is
    // no longer negative and driveback is off, and from then on the throttle drives.
    if (flags & kVehicleReverse)
    {
        drive.brake = GetSpeedInclineFactor() * drive.ReverseGearBrake() * a;
        flags |= kVehicleBraking;
    }
    else
        drive.driveTorque = _AccelerateTorque(a);
}

void TVehicle::Reverse(float a)
{
    // Set before _ReverseTorque for the same reason as in Accelerate: the incline factor depends
    // on it.
    flags |= kVehicleDriveback;
    drive.driveTorque = _ReverseTorque(a);
}

void TVehicle::Brake(float a)
{
    // Above first gear the brake grows with the gear: a gear factor of 0.5 gives 2.5 times the
    // base torque in gear 3.
    drive.brake = drive.gear > 1 ? a * drive.brakeTorque * (float(drive.gear) * drive.BrakeGearFactor() + 1.0f)
                                 : a * drive.brakeTorque;
    flags &= ~kVehicleReverse;
    flags |= kVehicleBraking;
}

void TVehicle::Steer(int sign, float a, float dt)
{
    const float target = float(sign) * drive.maxSteerAngle * a;
    // Turns the angle at a limited rate instead of jumping. With the default 30 degrees a second,
    // a low speed and a dt of 0.1, it moves 3 degrees toward the target.
    drive.steerAngle = Approach(drive.steerAngle, target, _SteerSpeedFactor() * drive.steeringSpeed * dt);
    flags |= kVehicleSteering;
    if (!IsTracked())
        return;
    // A tracked vehicle turns under its own torque.
    if (flags & kVehicleDriveback)
        drive.driveTorque = _ReverseTorque(a);
    else if (!(flags & kVehicleReverse))
        drive.driveTorque = _AccelerateTorque(a);
}

// ---------------------------------------------------------------------------
// Inputs

void TVehicle::_Throttle()
{
    float t = throttleInput;
    // Half the input has to exceed 0.01, so axis values up to 0.02 count as rest.
    if (t > 0 && t / 2 > 0.01f)
        Accelerate(Clamp(t, 0, 1));
    if (flags & kVehicleDriving)
        Accelerate(1);
    if (t < 0 && std::fabs(t) / 2 > 0.01f)
    {
        const TVariableValue& value = sJoystickSensitivity.GetValue();
        // A sensitivity that is not a number counts as -1. Since fabs follows the division, that
        // leaves the size of the input unchanged.
        const float s = value.type == kValueInt || value.type == kValueFloat ? value.GetFloat() : -1.0f;
        t = std::fabs(t / s);
        // Pulling back brakes while the vehicle still rolls forward faster than 0.5 km/h. Below
        // that it backs up.
        if (drive.speed <= 0.5f)
            Reverse(Clamp(t, 0, 1));
        else
            Brake(Clamp(t, 0, 1));
    }
    // Repeats an operation whose flag is set. An axis outside its rest zone sets the strength, so
    // 0.4 applies 0.4; a resting axis, as with keys, applies 1.
    auto held = [&](void (TVehicle::*apply)(float)) {
        if (std::fabs(t) / 2 > 0.01f)
        {
            t = std::fabs(t);
            (this->*apply)(Clamp(t, 0, 1));
        }
        else
            (this->*apply)(1);
    };
    // Reverse has to be tested before braking, because Brake clears the reverse flag and would
    // hide it from this test.
    if (flags & kVehicleReverse)
        held(&TVehicle::Reverse);
    if (flags & kVehicleBraking)
        held(&TVehicle::Brake);
}

void TVehicle::_Steering(float dt)
{
    const bool tracked = IsTracked();
    float s = steeringInput;
    const bool negative = tracked ? s < -kTrackedDeadZone : s < 0;
    const bool positive = tracked ? s > kTrackedDeadZone : s > 0;
    const bool keyPositive = flags & kVehicleSteerKeyPositive, keyNegative = flags & kVehicleSteerKeyNegative;
    // Set on entry and cleared at the end only if a steering input was applied. While it stays set
    // nobody is steering, which _UpdateWheeled uses to let the joint return.
    flags |= kVehicleSteerInput;
    // A single steering key wins over the axis. Both keys together cancel out and leave the
    // decision to the axis, whose negative side steers in the same direction as the positive key.
    if (keyPositive && !keyNegative)
        Steer(1, 1, dt);
    else if (negative)
    {
        // Takes the dead zone off: an input of -0.3 becomes -0.192 and steers with strength 0.192.
        if (tracked)
            s += kTrackedDeadZone;
        Steer(1, s == 0 ? 1 : std::fabs(s), dt);
    }
    else if (keyNegative && !keyPositive)
        Steer(-1, 1, dt);
    else if (positive)
    {
        if (tracked)
            s -= kTrackedDeadZone;
        Steer(-1, s == 0 ? 1 : std::fabs(s), dt);
    }
    else
        return;
    flags &= ~kVehicleSteerInput;
    // Adds up the time spent steering. _TrackWheel derives from it how slowly the remaining spin
    // dies away.
    yawRamp += dt;
}

void TVehicle::_Release()
{
    // With held inputs a flag lasts until its release is reported in releaseFlags, and the axis
    // values are kept as well.
    if (holdInputs)
    {
        if (releaseFlags & kVehicleDriving)
            flags &= ~kVehicleDriving;
        // Letting go of the brake also ends reverse and driveback.
        if (releaseFlags & kVehicleBraking)
            flags &= ~(kVehicleBraking | kVehicleReverse | kVehicleDriveback);
        if (releaseFlags & kVehicleSteering)
            flags &= ~kVehicleSteering;
        flags &= ~(releaseFlags & (kVehicleSteerKeyPositive | kVehicleSteerKeyNegative));
        // The reported releases are used up here; otherwise they would cancel a key pressed again
        // later.
        releaseFlags &= ~(kVehicleDriving | kVehicleBraking | kVehicleSteering | kVehicleSteerKeyPositive |
                          kVehicleSteerKeyNegative);
        return;
    }
    // Without held inputs a command lasts for one frame, so the caller has to set the axes and
    // flags again before each update.
    steeringInput = 0;
    throttleInput = 0;
    flags &= ~(0x3Fu | kVehicleSteerKeyPositive | kVehicleSteerKeyNegative);
}

void TVehicle::_Lights()
{
    SwitchLights(&frontShown, (flags & kVehicleLights) != 0, frontLights, frontLensFlares);
    SwitchLights(&stopShown, (flags & kVehicleBraking) != 0, stopLights, stopLensFlares);
    SwitchLights(&reverseShown, (flags & kVehicleReverse) != 0, reverseLights, reverseLensFlares);
}

// ---------------------------------------------------------------------------
// Drive updates

void TVehicle::_DriveStart(float dt)
{
    const bool tracked = IsTracked();
    // A tracked vehicle also uses torque to steer, so steering alone counts as moving and keeps
    // the rolling brake off.
    const uint32_t moving = tracked ? kVehicleDriving | kVehicleSteering | kVehicleDriveback
                                    : kVehicleDriving | kVehicleDriveback;
    if (!(flags & kVehicleBraking))
    {
        // With no drive requested the vehicle is slowed by the rolling brake, harder in higher
        // gears: the defaults give 20 in first gear and 20 * (3 * 0.5 + 1) = 50 in third.
        if (!(flags & moving))
            drive.brake = drive.gear > 1
                              ? drive.rollingBrake * (float(drive.gear) * drive.rollingGearFactor + 1.0f)
                              : drive.rollingBrake;
        else
            drive.brake = 0;
    }
    if (!(flags & kVehicleSteering))
        drive.steerAngle = Approach(drive.steerAngle, 0, drive.steeringReturnSpeed * dt);
    if (tracked ? !(flags & moving) : (drive.driveTorque > 0 && !(flags & kVehicleDriving)))
        drive.driveTorque = 0;
    // Ends backward torque once driveback has been released while the vehicle is still rolling
    // back.
    if (drive.driveTorque < 0 && !(flags & kVehicleDriveback) && drive.speed < 0)
        drive.driveTorque = 0;
    if (drive.speed >= 0 && !(flags & kVehicleDriveback))
        flags &= ~kVehicleReverse;
    // Comes after the other brake rules, so the handbrake overrides both the rolling brake and the
    // pedal.
    if (flags & kVehicleHandbrake)
        drive.brake = drive.FullBrake();
    drive.driveTorque = Clamp(drive.driveTorque, -5000, 5000);
    drive.brake = Clamp(drive.brake, -5000, 5000);
}

float TVehicle::_UpdateWheeled()
{
    if (layout == kVehicleWheeledJoint && pDriveJoint)
    {
        // Nobody is steering, so the joint's motor is driven against its own angle, in proportion
        // to it: an angle of 9 sends -0.2, and the demand fades as the joint straightens.
        if ((flags & kVehicleSteerInput) && (flags & kVehicleJointReturn))
        {
            const float angle = pDriveJoint->GetAngle();
            if (angle != 0)
                pDriveJoint->SetMotor(-angle / 45.0f, -1.0f, -1);
        }
        else if (drive.steerAngle != sentSteer)
        {
            pDriveJoint->SetMotor(drive.steerAngle, -1.0f, -1);
            // Marks the angle as sent before the comparison below, so the wheels do not get the
            // same steering a second time.
            sentSteer = drive.steerAngle;
        }
    }
    // Values are sent to the wheels only when they changed since the last update. OnClusterLoad
    // spoils the stored copies to force a new send.
    const bool steer = drive.steerAngle != sentSteer, torque = drive.driveTorque != sentDrive,
               brake = drive.brake != sentBrake;
    float axle = 0;
    for (int i = 0; i < _WheelCount(); ++i)
    {
        TDynamicsGeometry* g = aWheelGeometry[i];
        if (!g)
            continue;
        const TVehicleWheel& w = wheels[i];
        if ((w.flags & kWheelSteered) && steer)
            SendWheel(g, 2, drive.steerAngle * w.steerFactor);
        if (w.flags & kWheelDriven)
        {
            if (torque)
                SendWheel(g, 0, drive.driveTorque * w.torqueFactor);
            // The value of the last driven wheel is kept. Update needs its sign, because the
            // body's speed has none.
            axle = g->GetWheelValue(3);
        }
        if ((w.flags & kWheelBraked) && brake)
            SendWheel(g, 1, drive.brake * w.brakeFactor);
    }
    sentSteer = drive.steerAngle;
    sentDrive = drive.driveTorque;
    sentBrake = drive.brake;
    return axle;
}

bool TVehicle::_UpdateTracked(float dt)
{
    // Maps the steering angle to 0..1 with 0.5 as straight ahead: 15 of 30 degrees gives 0.75. A
    // maximum angle of zero counts as straight, which avoids the division.
    const float c = drive.maxSteerAngle != 0 ? (drive.steerAngle / drive.maxSteerAngle + 1.0f) / 2.0f : 0.5f;
    // Steering without driving or backing turns the vehicle on the spot.
    const bool pivot = (flags & kVehicleSteering) && !(flags & (kVehicleDriving | kVehicleDriveback));
    const bool fast = std::fabs(drive.speed) >= 2, reverse = flags & kVehicleReverse;
    // Per side: 0 the smallest axle speed from the maximum speed, 1 the smallest from 0, 2 the
    // largest from 0.
    auto rule = [&](bool turningAway) {
        if (!pivot || (turningAway && fast))
            return 0;
        return (turningAway && !fast) || reverse ? 1 : 2;
    };
    // At c = 0.5 neither side counts as turning away. Pivoting slowly and not in reverse with c =
    // 0.75 gives rule 1 on the left and rule 2 on the right.
    const int ruleLeft = rule(c > 0.5f), ruleRight = rule(c < 0.5f);
    // The start value is part of the rule: a search from the maximum speed never exceeds it, rule
    // 1 never gives more than 0 and rule 2 never less.
    float left = ruleLeft == 0 ? drive.maxForwardSpeed : 0, right = ruleRight == 0 ? drive.maxForwardSpeed : 0;
    for (int i = 0; i < _WheelCount(); ++i)
    {
        TDynamicsGeometry* g = aWheelGeometry[i];
        const uint32_t f = wheels[i].flags;
        if (!g || !(f & (kWheelLeftTrack | kWheelRightTrack)))
            continue;
        const float l = g->GetWheelValue(3);
        float& side = (f & kWheelLeftTrack) ? left : right;
        const int r = (f & kWheelLeftTrack) ? ruleLeft : ruleRight;
        side = r == 2 ? (l > side ? l : side) : (l < side ? l : side);
    }
    leftSpeed = left;
    rightSpeed = right;
    // A second loop, because _TrackWheel compares both sides and the first loop has to finish
    // their speeds. The geometry is checked here, since _TrackWheel uses it unchecked.
    for (int i = 0; i < _WheelCount(); ++i)
        if (aWheelGeometry[i] && (wheels[i].flags & kWheelSteered))
            _TrackWheel(i, dt, c, -left, -right);
    return !(flags & kVehicleReverse);
}

void TVehicle::_TrackWheel(int index, float dt, float c, float vL, float vR)
{
    // Moves the track texture: a side speed of 100 and a dt of 0.02 advance it by 0.01.
    // Subtracting 1 past the end keeps the fraction, so the motion shows no jump.
    leftScroll += vL * dt * 0.005f;
    if (leftScroll > 1)
        leftScroll -= 1;
    rightScroll += vR * dt * 0.005f;
    if (rightScroll > 1)
        rightScroll -= 1;
    gTrackShaderValue = TVector(leftScroll, rightScroll, 0, 0);

    const bool driving = flags & kVehicleDriving, back = flags & kVehicleDriveback,
               steering = flags & kVehicleSteering, braking = flags & kVehicleBraking,
               reverse = flags & kVehicleReverse;
    // Driving and driveback together match none of these six cases, so e stays 0 and the wheel
    // gets no torque.
    const bool idle = !back && !driving && !steering;
    const bool straight = driving && !back && !steering;
    const bool backward = back && !driving && !steering;
    const bool pivot = steering && !driving && !back;
    const bool driveSteer = driving && steering && !back;
    const bool backSteer = back && steering && !driving;
    const float torque = drive.driveTorque;
    float e = 0;
    if (straight || backward || idle)
    {
        e = idle ? 0 : torque;
        if (pBody)
        {
            // Yaw damping: the spin about the up axis dies away, at least 0.3 a step.
            TVector momentum = pBody->GetAngularMomentum();
            // The longer the steering lasted, the slower the spin fades, with g capped at 3. A
            // yawRamp of 1 gives 1.2; with dt 0.02 and a momentum of 12 the step would be 0.2, so
            // the minimum of 0.3 applies and 11.7 is left.
            const float g = 1.2f * yawRamp < 3 ? 1.2f * yawRamp : 3;
            yawRamp = g;
            if (momentum.y != 0)
            {
                // With no steering time behind it the step is infinite, which stops the spin at
                // once and avoids dividing by zero.
                const float step = g != 0 ? std::fmax(std::fabs(dt / g * momentum.y), 0.3f) : INFINITY;
                momentum.y = Approach(momentum.y, 0, step);
                yawRamp = g - dt;
                pBody->SetAngularMomentum(momentum);
            }
        }
        if (braking)
            drive.brake = drive.FullBrake();
    }
    float brake = drive.brake;
    const uint32_t f = wheels[index].flags;
    const bool leftSide = f & kWheelLeftTrack, rightSide = !leftSide && (f & kWheelRightTrack);
    if (leftSide || rightSide)
    {
        // The left side is the inner one when c is above 0.5, the right side when it is below. At
        // exactly 0.5 neither is, and the steering branches are skipped.
        const bool inner = leftSide ? c > 0.5f : c < 0.5f, outer = leftSide ? c < 0.5f : c > 0.5f;
        const float speed = std::fabs(drive.speed);
        if (pivot && inner)
        {
            // At low speed the two sides pull in opposite directions and spin the vehicle: a
            // torque of 50 gives -70 inside and 70 outside. When faster and not in reverse, the
            // inner side brakes while the outer one pulls.
            if (speed <= 2)
                e = -1.4f * torque, brake = 0;
            else if (reverse)
                e = -torque;
            else
                brake = drive.brake, e = 0;
        }
        else if (pivot && outer)
        {
            if (braking)
                e = 0;
            else if (speed < 2)
                e = 1.4f * torque;
            else if (reverse)
                brake = drive.brake, e = 0;
            else
                brake = 0, e = torque;
        }
        else if (driveSteer && inner)
            brake = drive.brake, e = 0;
        else if (driveSteer && outer)
            e = 1.5f * torque, brake = 0;
        else if (backSteer && inner)
            e = 2.0f * torque;
        else if (backSteer && outer)
            brake = drive.brake, e = 0;
        // Follows the steering cases because braking overrides the brake they chose: full on the
        // inner side, the normal brake on the outer one.
        if (steering && braking && inner)
            brake = drive.FullBrake();
        else if (steering && braking && outer)
            brake = drive.brake;
        // Evens out the tracks when going straight: with vL at 9 and vR at 10 the left side gets 9
        // more torque. The last test keeps the division away from zero.
        if (straight && leftSide && vR - vL > 0.1f && std::fabs(vR) > 0.01f)
            e += std::fabs(vL / vR) * 10.0f;
        if (straight && rightSide && vL - vR > 0.1f && std::fabs(vL) > 0.01f)
            e += std::fabs(vR / vL) * 10.0f;
    }
    // Placed after the other brake choices, so neither steering nor pivoting can loosen a set
    // handbrake.
    if (flags & (kVehicleHandbrake | kVehicleHandbrakeLock))
        brake = drive.FullBrake();
    const float sideTorque = Clamp(wheels[index].torqueFactor * e, -9999.9f, 9999.9f);
    const float sideBrake = Clamp(wheels[index].brakeFactor * brake, -9999.9f, 9999.9f);
    if (leftSide)
        leftTorque = sideTorque, leftBrake = sideBrake;
    else if (rightSide)
        rightTorque = sideTorque, rightBrake = sideBrake;
    // Sent on each call without comparing with the last value, unlike in _UpdateWheeled.
    SendWheel(aWheelGeometry[index], 0, sideTorque);
    SendWheel(aWheelGeometry[index], 1, sideBrake);
}

// ---------------------------------------------------------------------------
// Gearbox

void TVehicle::_ShiftGears(bool fromNeutral, int lowGear)
{
    const int count = drive.gearCount < 1 ? 1 : (drive.gearCount > kVehicleGears ? kVehicleGears : drive.gearCount);
    drive.gear = drive.gear < 0 ? 0 : (drive.gear > kVehicleGears ? kVehicleGears : drive.gear);
    const int start = drive.gear;
    const float v = drive.speed;
    // Each pass moves one gear; a ladder of four gears is climbed or left in at most a few passes.
    for (int pass = 0; pass < 2 * kVehicleGears + 2; ++pass)
    {
        const int g = drive.gear;
        if (g == 0)
        {
            // Neutral is left only when the caller asks for it, so a vehicle that merely rolls
            // stays there.
            if (!fromNeutral)
                return;
            drive.gear = 1;
        }
        else if (v > drive.gears[g][2])
        {
            if (g + 1 > count)
            {
                drive.gear = count;
                return;
            }
            drive.gear = g + 1;
        }
        else if (v < drive.gears[g][1])
        {
            // Dropping below second gear leads to the caller's low gear: 0 for wheeled vehicles, 1
            // for a tracked one that is steering.
            if (g - 1 <= 1)
            {
                drive.gear = lowGear;
                return;
            }
            drive.gear = g - 1;
        }
        else
            return;
        // Ends the search on coming back to the first gear tried, so limits that leave a gap
        // between two gears cannot make it swing between them.
        if (drive.gear == 0 || drive.gear == start)
            return;
    }
}

void TVehicle::_GearboxWheeled()
{
    // Near standstill the gear becomes neutral, where _GearTorque gives the doubled torque for
    // moving off. Rolling backward leaves the gear as it is.
    if (drive.speed > -0.01f && drive.speed < 0.01f)
    {
        drive.gear = 0;
        return;
    }
    if (drive.speed < 0)
        return;
    _ShiftGears((flags & kVehicleDriving) != 0, 0);
}

void TVehicle::_GearboxTracked()
{
    const bool steering = flags & kVehicleSteering;
    if (!(flags & (kVehicleDriving | kVehicleSteering)))
    {
        drive.gear = 0;
        return;
    }
    if (drive.speed < 0 && !steering)
        return;
    // Steering alone takes a tracked vehicle out of neutral, because it needs torque to turn, but
    // not while it is backing up.
    const bool fromNeutral = (flags & kVehicleDriving) || (steering && !(flags & kVehicleDriveback));
    _ShiftGears(fromNeutral, steering ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Engine sound

TGameSoundNode* TVehicle::_SoundNode(int node) const
{
    // The reference accepts a record of any class: only a node of the game sound manager plays.
    return aSound[node] && gGameSoundManager ? gGameSoundManager->_FindNode(aSound[node]) : nullptr;
}

bool TVehicle::_SoundPlaying(int node) const
{
    TGameSoundNode* sound = _SoundNode(node);
    return sound && sound->pGameSound && sound->pGameSound->active;
}

void TVehicle::_SoundPlay(int node) const
{
    if (TGameSoundNode* sound = _SoundNode(node))
        sound->Play(0);
}

void TVehicle::_SoundStop(int node) const
{
    if (TGameSoundNode* sound = _SoundNode(node))
        sound->Stop();
}

void TVehicle::_SoundParameter(int node, int id, float value) const
{
    if (TGameSoundNode* sound = _SoundNode(node))
        sound->SetParameter(id, value);
}

void TVehicle::_EngineSound(float t)
{
    const float* p = soundParameters;
    TVehicleSoundState& s = sound;
    // If the idle sound is not running, the engine is started: the start, idle and running sounds
    // are all triggered. If idle still does not play, for instance without a node, the rest is
    // skipped.
    if (!_SoundPlaying(kSoundIdle))
    {
        _SoundPlay(kSoundStart);
        _SoundParameter(kSoundIdle, 37, p[1]);
        _SoundParameter(kSoundIdle, 40, p[0]);
        _SoundPlay(kSoundIdle);
        _SoundParameter(kSoundRunning, 2, 0);
        _SoundPlay(kSoundRunning);
        s.surgeLevel = 0;
        if (!_SoundPlaying(kSoundIdle))
            return;
    }
    const float maxSpeed = drive.speed < 0 ? drive.maxReverseSpeed : drive.maxForwardSpeed;
    const float speedRatio = maxSpeed != 0 ? std::fabs(drive.speed) / maxSpeed : 0;
    // The first wheel stands for all: its torque is the load. With the default p[2] of 4, a load
    // of 2 gives a ratio of 0.5 and anything above 4 gives 1.
    const float load = std::fabs(drive.driveTorque * (_WheelCount() > 0 ? wheels[0].torqueFactor : 0));
    const float loadRatio = Clamp(load / p[2], 0, 1);
    const bool driving = flags & kVehicleDriving;
    const bool loaded = driving || (flags & kVehicleReverse);
    float surge = 1;
    if (loaded)
    {
        // A running average per call, not per second: with p[11] at 0.1 a constant ratio of 1
        // raises it from 0 to 0.1 and then 0.19.
        s.smoothedLoad = std::fmin((1 - p[11]) * s.smoothedLoad + p[11] * loadRatio, p[12]);
        if (!s.loaded)
            s.surgeStart = t;
        // A swell after load sets in: with the defaults surge is 0 at the start, 1.5 at f = 0.5
        // and 1 from f = 1 on, which is reached after about 1.33 units of t.
        const float f = (t - s.surgeStart) * p[7], h = std::fmax(1 - f, 0.0f);
        surge = std::sin(f * kPi) * p[8] * h + (1 - h);
    }
    else
        s.smoothedLoad *= 1 - p[13];
    s.loaded = loaded ? 1 : 0;
    // Revs climb fast from rest and fall slowly: by default 0 aims at about 0.63 and moves a tenth
    // of the way, while without load each call keeps about 90%.
    const float target = driving && loadRatio > s.revs ? std::pow(s.revs + 0.01f, p[14]) : p[15] * s.revs;
    s.revs = Clamp(s.revs + (target - s.revs) * 0.1f, 0, 1);
    // s.driving still holds the previous call's state here, so these two branches catch the
    // moments the throttle is released and pressed.
    if (!driving && s.driving)
    {
        _SoundParameter(kSoundLoadSurge, 38, 0.5f);
        _SoundStop(kSoundLoadSurge);
    }
    else if (driving && !s.driving && s.smoothedLoad < p[6])
    {
        s.surgePitch = 0.8f + gRandom.GetFloat() * 0.1f;
        _SoundPlay(kSoundLoadSurge);
        _SoundParameter(kSoundLoadSurge, 5, s.surgePitch);
        _SoundParameter(kSoundLoadSurge, 1, 1 - s.revs);
        s.surgeLevel = 1;
    }
    s.driving = driving ? 1 : 0;
    // The first factor stays within 0..1 and the second runs from 0.75 to 1.25 by default, so the
    // pitch never exceeds 1.25 with those values.
    const float pitch = Clamp(surge - (speedRatio - 1) * loadRatio, 0, 1) * (s.revs * p[9] + p[10]);
    // Crossfades idle and running by load. Without a surge, no load gives 0.2 for both, half load
    // gives 0 and 0.7, and full load gives 0 and 1.
    const float idleVolume = std::fmax((1 - s.smoothedLoad) * (1 - p[5] * s.surgeLevel) - 0.8f, 0.0f);
    const float runningVolume = std::fmin((1 - p[5] * s.surgeLevel) * s.smoothedLoad + 0.2f, 1.0f);
    const int engines[2] = {kSoundRunning, kSoundIdle};
    const float volumes[2] = {runningVolume, idleVolume};
    for (int k = 0; k < 2; ++k)
    {
        _SoundParameter(engines[k], 48, 1.01f);
        _SoundParameter(engines[k], 1, volumes[k]);
        _SoundParameter(engines[k], 47, 5.01f);
        _SoundParameter(engines[k], 4, pitch);
    }
    if (_SoundPlaying(kSoundLoadSurge))
        _SoundParameter(kSoundLoadSurge, 4, p[3] * loadRatio + s.surgePitch);
    // Fades with the frame time, so the rate does not depend on the frame rate; without a timer it
    // stays put. The cut at 0.01 ends the long tail.
    s.surgeLevel -= p[4] * s.surgeLevel * (gTimer ? gTimer->GetFrameTime() : 0.0f);
    if (s.surgeLevel < 0.01f)
        s.surgeLevel = 0;

    const bool reverse = flags & kVehicleReverse;
    if (reverse && !_SoundPlaying(kSoundReverseWarning))
        _SoundPlay(kSoundReverseWarning);
    else if (!reverse && _SoundPlaying(kSoundReverseWarning))
        _SoundStop(kSoundReverseWarning);
    // Squeals only above a tenth of the maximum speed and at most once in 2 units of t. The
    // release sound follows when braking ends or the speed falls below that share.
    if ((flags & kVehicleBraking) && speedRatio > 0.1f)
    {
        if (!s.squealing && t > s.lastSquealStart + 2)
        {
            _SoundParameter(kSoundBrakeSqueal, 9, 0.2f);
            _SoundPlay(kSoundBrakeSqueal);
            s.lastSquealStart = t;
            s.squealing = 1;
        }
    }
    else if (s.squealing)
    {
        s.squealing = 0;
        _SoundPlay(kSoundBrakeRelease);
    }
}

// ---------------------------------------------------------------------------
// The frame

void TVehicle::Update(float dt, int isActive)
{
    // Comes before the test for activity, so an inactive vehicle still switches its lights.
    _Lights();
    if (!isActive)
        return;
    if (soundEnabled && gVehicleManager && gVehicleManager->GetActiveVehicle() == this)
        _EngineSound(gTimer ? float(gTimer->GetRealTime()) : 0.0f);
    // Inputs come first because they set the flags and torque that _DriveStart corrects and the
    // wheel update sends. The speed and gear measured afterwards take effect in the next frame.
    _Throttle();
    _Steering(dt);
    const bool tracked = IsTracked();
    _DriveStart(dt);
    bool notReverse = true;
    float axle = 0;
    if (tracked)
        notReverse = _UpdateTracked(dt);
    else
        axle = _UpdateWheeled();
    float v = 0, incline = 0;
    if (pBody)
    {
        v = pBody->GetLinearVelocity().Length();
        if (pBody->pNode)
        {
            const TVector forward = pBody->pNode->world.GetRow(2);
            const float length = forward.Length();
            // The nose's rise over the horizon: a unit vector with y = 0.5 gives 30 degrees. The
            // clamp keeps rounding from pushing asin outside its range.
            incline = length > 0 ? std::asin(Clamp(forward.y / length, -1, 1)) * cRadToDeg : 0;
        }
    }
    if (v < 0.01f)
        v = 0;
    drive.incline = incline;
    // From metres per second to km/h: 10 becomes 36. The length has no sign, so the next lines
    // take it from the reverse flag or the axle.
    drive.speed = 3.6f * v;
    if (tracked ? !notReverse : axle < 0)
        drive.speed = -drive.speed;
    if (tracked)
        _GearboxTracked();
    else
        _GearboxWheeled();
    // Copied before _Release, which may clear the same flags at the end of the frame.
    shownDriveback = (flags & kVehicleDriveback) != 0;
    shownBraking = (flags & kVehicleBraking) != 0;
    shownSteering = (flags & kVehicleSteering) != 0;
    shownDriving = (flags & kVehicleDriving) != 0;
    _Release();
}

void TVehicle::DrawTelemetry(TDebugCanvas* canvas) const
{
    if (!canvas)
        return;
    canvas->SelectFont("Arial", 12);
    float y = 200;
    // before is the gap above the line, added first: the opening line stands at 200 and the next
    // at 220.
    auto line = [&](float before, const char* format, auto... values) {
        y += before;
        char text[128];
        FormatString(text, format, values...);
        canvas->ScreenText(210, y, kCanvasWhite, text);
    };
    line(0, "steer angle: %0.2f deg (%0.2f)", double(drive.steerAngle), double(_SteerSpeedFactor()));
    line(20, "speed: %0.2f km/h", double(drive.speed));
    if (IsTracked())
    {
        line(20, "left braking torque:  %0.2f", double(leftBrake));
        line(20, "right braking torque: %0.2f", double(rightBrake));
        line(20, "left torque:  %0.2f", double(leftTorque));
        line(20, "right torque: %0.2f", double(rightTorque));
    }
    else
    {
        line(20, "breaking torque: %0.2f", double(drive.brake));
        line(20, "drive torque: %0.2f", double(drive.driveTorque));
    }
    line(40, "incline: %0.2f (%0.2f)", double(drive.incline), double(GetSpeedInclineFactor()));
    line(20, "gear: %d", int(drive.gear));
    line(20, "accel: %0.2f", double(_GearTorque()));
    line(40, "reverse: %d", int((flags & kVehicleReverse) != 0));
    line(20, "driveback: %d", int((flags & kVehicleDriveback) != 0));
    line(20, "braking: %d", int((flags & kVehicleBraking) != 0));
    line(20, "driving: %d", int((flags & kVehicleDriving) != 0));
    line(20, "steering: %d", int((flags & kVehicleSteering) != 0));
    line(40, "handbrake: %d", int((flags & kVehicleHandbrake) != 0));
    line(20, "handbrake lock: %d", int((flags & kVehicleHandbrakeLock) != 0));
}

// ---------------------------------------------------------------------------
// TVehicleManager

TVehicleManager::TVehicleManager() : actions{}, activeVehicle(-1)
{
    rateClass = 0;
    workerNumber = 0;
    updateFlags = 0;
    AddArray(vehicles, &sVehicleInfo);
    gManagerManager->AddManager("Vehicle", "", &gVehicleManager, this);
}

TVehicleManager::~TVehicleManager()
{
    if (gVehicleManager == this)
        gVehicleManager = nullptr;
}

void TVehicleManager::BeginManager()
{
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

TVehicle* TVehicleManager::GetActiveVehicle() const
{
    // -1 means no active vehicle. An index past the loaded vehicles also gives null, so callers
    // have to check.
    return activeVehicle >= 0 && activeVehicle < vehicles.GetCount() ? vehicles[activeVehicle] : nullptr;
}

void TVehicleManager::UpdateManager(float step)
{
    for (int i = 0; i < vehicles.GetCount(); ++i)
        vehicles[i]->Update(step, vehicles[i]->active);
}

void TVehicleManager::RenderManager()
{
    if (TVehicle* v = GetActiveVehicle())
        v->DrawTelemetry(gDebugCanvas);
}

void TVehicleManager::OnClusterLoad()
{
    // The actions are fetched anew with each load and are all null without an input manager.
    for (int i = 0; i < kVehicleActions; ++i)
        actions[i] = gInputManager ? gInputManager->CreateAction(TName(kActionNames[i]), 0) : nullptr;
    for (int i = 0; i < vehicles.GetCount(); ++i)
    {
        TVehicle* v = vehicles[i];
        // Makes the sent values differ from the drive values, so the first update after a load
        // sends everything to the wheels.
        v->sentSteer = v->drive.steerAngle + 1;
        v->sentDrive = v->drive.driveTorque + 1;
        v->sentBrake = v->drive.brake + 1;
    }
}
