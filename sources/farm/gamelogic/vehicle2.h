#pragma once
// The game's drive model (TVehicle2, class 142) of tractors and the other drivable machines: driver
// input (keys, analogue axes, a steering target) becomes a steering angle, a driving direction, a
// parking brake and per-wheel joint commands (motor velocity and force on each wheel's drive joint,
// a drive orientation on each wheel's steering joint and on one common steering joint), with a
// gear controller that shapes drive and retarding forces from the speed. The manager "Vehicle2"
// steps every drive model of the loaded clusters 20 times a second.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/vector.h"
#include "core/system/templates/marray.h"
#include "engine/input/input.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"

class TDynamicsBody;
class TDynamicsJoint;

enum
{
    kVehicle2ClassId = 142,
    kVehicle2WheelClassId = 141,
    kVehicle2Wheels = 8,
    kVehicle2Gears = 8,
    kVehicle2Actions = 14,
};

// Input flags of TVehicle2::SetInput.
enum : uint32_t
{
    kDriveInputTarget = 0x1,    // the steering target is followed
    kDriveInputDirect = 0x2,    // direct steering
    kDriveInputAnalogue = 0x4,  // the analogue pedals differ
    kDriveInputReverse = 0x8,   // with kDriveInputTarget: drive backwards
    kDriveInputLock2 = 0x10,    // lock wheel 2
    kDriveInputLock3 = 0x20,    // lock wheel 3
};

// State flags of a drive model (the bits SetInput owns).
enum : uint32_t
{
    kDriveStateThrottle = 0x1,
    kDriveStateBrake = 0x2,
    kDriveStateSteering = 0x4,
    kDriveStateHandbrake = 0x8,
    kDriveStateLocked2 = 0x40,
    kDriveStateLocked3 = 0x80,
    kDriveStateInputBits = 0xCF,
};

// -1 when x < 0, else 1.
inline float Sign(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

// A straight line between two points, held flat outside them.
struct TLinearCurve
{
    float y0, y1, x0, x1;
    float intercept, slope;

    // The ends; the slope and intercept when |x1 - x0| > 1e-5, else both 0.
    void Set(float y0, float y1, float x0, float x1);
    // y0 below x0, y1 above x1, else slope x + intercept.
    float Evaluate(float x) const;
};
static_assert(sizeof(TLinearCurve) == 24);

// A sine ease between two points, held flat outside them.
struct TSineCurve
{
    float y0, y1, x0, x1;

    // y0 below x0; y1 above x1 (and wherever x1 <= x0 leaves no span to ease over); else
    // y0 + sin(((x - x0) / (x1 - x0))^e x pi/2) x (y1 - y0).
    float Evaluate(float x, float e) const;
};
static_assert(sizeof(TSineCurve) == 16);

// One gear: its authored limits, shifting speeds and force curves, and its controller state.
struct TVehicle2Gear
{
    float forwardLimit;
    float reverseLimit;
    float cap;  // > 0: an upper bound of the limit
    float upshiftSpeed;
    float downshiftSpeed;
    TSineCurve forceCurve;  // drive force over the speed, exponent 0.6
    float fixedDriveForce;  // used while steering when not negative
    float driveTime;        // seconds for q to reach the drive force
    float releaseTime;      // seconds for q to return to 0 without throttle
    float releaseTime2;     // the same while braking, with the handbrake, and above the limit
    float handbrakeTarget;
    float defaultTarget;    // the retard target above the limit without input
    TLinearCurve retardCurve;
    float riseTime;   // seconds for p to reach its target
    float decayTime;  // seconds for p to fall by the retard curve's y1
    float q, p, output;
    uint32_t authored[2];  // not read by the drive model
};
static_assert(sizeof(TVehicle2Gear) == 112);

struct TVehicle2Gearbox
{
    int32_t gear;
    int32_t gearCount;
    TVehicle2Gear aGear[kVehicle2Gears];
    int32_t highestGear;
    // Copies of the current gear's controller (the output negated in reverse).
    float q, p, output;
};
static_assert(sizeof(TVehicle2Gearbox) == 920);

// One wheel (class 141, held inside its drive model).
struct TVehicle2Wheel
{
    TDynamicsBody* pBody;
    TDynamicsJoint* pJointDrive;
    TDynamicsJoint* pJointSteer;
    float driveShare;  // 0: not driven
    float brakeFactor;
    float parkingFactor;
    float steerFactor;
    float radius;
    float motorVelocity;
    // What was last sent to the joints.
    float sentSteer;
    float sentVelocity;
    float sentForce;
    uint32_t authored[4];  // not read by the drive model
};

// The input record of TVehicle2::SetInput.
struct TVehicle2Input
{
    float steer;
    float throttle;
    float brake;
    int32_t handbrake;
    float dt;
    float target;  // steering target, degrees
    uint32_t flags;
};

// Bits of the state flags the machines read and write besides the ones SetInput owns. The
// machines' speed limits and cruise speed have no field of their own in the record: they become the
// upper bound (cap) of every gear's limit, the cruise speed bounding it while the cruise bit is set.
enum : uint32_t
{
    kDriveCruise = 0x10,
    kDriveHorn = 0x20,
    // Any of these set is a driver's input (cruise control ends on them).
    kDriveDriverInput = kDriveStateThrottle | kDriveStateBrake | kDriveStateHandbrake,
};

// What the machines' network records carry of a drive model: the driver's last input (flags,
// steer, throttle, brake, steering target, the input flags word), reverse and the parking-brake
// word; and three state and three wheel torque values of the drive.
struct TDriveSyncInput
{
    uint32_t flags;
    float input[4];
    int32_t inputFlags;
    int32_t reverse;
    int32_t parkingBrake;
};
struct TDriveSyncState
{
    float state[3];
    float torque[3];
};

class TVehicle2 : public TNodeObject
{
public:
    TVehicle2();
    ONDA_PROTOTYPE_GETTER(TVehicle2)
    static TClassInfo* GetClassInfo();

    // One frame of driver input.
    void SetInput(TVehicle2Input input);
    // Builds the input from the fourteen actions (key states from the packed key state).
    void OnInput(float dt);
    // The driver leaves: cruise control ends; key states cleared, the analogue actions consumed, a
    // neutral input with the handbrake (unless the machine-actions window is shown).
    void ReleaseControls();
    // Bit 0 of the parking-brake word.
    void SetHandbrake(int flag);
    // The length of the main body's velocity.
    float GetSpeed();
    // The drive step (only while the node is shown).
    void Update(float dt);

    // ---- as the machines drive it ----
    // The fourteen actions packed into the key state (what OnInput reads and key sync sends).
    void PackKeys() { keyState.Pack(kVehicle2Actions, aInputAction, 0); }
    // The input received from the player who controls the vehicle (the last-input values),
    // applied with this frame's step.
    void ApplyReceivedInput(float dt);
    // Speeds in m/s; a cruise speed of 0 (or less) ends cruise control (the cruise bit is cleared).
    void SetCruiseSpeed(float speed);
    // The machines' speed limits, as the upper bound of every gear's limit (the cruise speed bounds
    // it while cruising): the reverse limit in reverse, else the forward limit times the factor.
    void SetSpeedLimits(float forward, float reverseLimit, float factor);
    // The drive force the gear controller puts out (absolute), which spins a machine's rotating
    // parts.
    float GetEngineSpeed() const;
    // The body and the radius of wheel i; null and 0 when the drive model has no such wheel.
    TDynamicsBody* GetWheelBody(int wheel) const;
    float GetWheelRadius(int wheel) const;
    // The values the machines' network records carry.
    TDriveSyncInput GetSyncInput() const;
    void SetSyncInput(const TDriveSyncInput& in);
    TDriveSyncState GetSyncState() const;
    void SetSyncState(const TDriveSyncState& in);

    // The gear controller (state flags, reverse, speed, throttle and brake amounts).
    void _StepGearbox(uint32_t flags, int reverse, float speed, float throttleAmount, float brakeAmount, float dt);
    // One wheel's joint commands.
    void _UpdateWheel(int index, float speed, float dt);

public:
    float steerLimit;
    TLinearCurve steerRate;
    float returnAcceleration;
    float steerAcceleration;
    float steerVelocity;
    float steerAngle;
    uint32_t inputFlags;
    float directTimer;
    float rampRate[2];
    float rampMultiplier;
    TDynamicsJoint* pJointSteering;
    int32_t wheelCount;
    TVehicle2Wheel aWheel[kVehicle2Wheels];
    TDynamicsBody* pBody;
    TVehicle2Gearbox gearbox;
    int32_t reverse;
    uint32_t stateFlags;
    float throttle;
    float brake;
    float steerInput;
    int32_t steeringActive;
    float differential;
    uint32_t parkingBrake;
    TInputAction* aInputAction[kVehicle2Actions];
    TInputActionState keyState;
    // The last input, kept while a multiplayer game runs: steer input, throttle, brake, steering
    // target, input flags.
    float lastSteer;
    float lastThrottle;
    float lastBrake;
    float lastTarget;
    uint32_t lastFlags;
    uint32_t authored;
};

ONDA_STORED_LAYOUT(TVehicle2, 1664, steerLimit, 12, steerRate, 16, returnAcceleration, 40, steerAcceleration, 44,
                   steerVelocity, 48, steerAngle, 52, inputFlags, 56, directTimer, 60, rampRate, 64, rampMultiplier, 72,
                   pJointSteering, 76, wheelCount, 80, aWheel, 84, pBody, 596, gearbox, 600, reverse, 1520, stateFlags,
                   1524, throttle, 1528, brake, 1532, steerInput, 1536, steeringActive, 1540, differential, 1544,
                   parkingBrake, 1548, aInputAction, 1552, keyState, 1608, lastSteer, 1640, lastFlags, 1656);
ONDA_STORED_LAYOUT(TVehicle2Wheel, 64, pJointDrive, 4, pJointSteer, 8, driveShare, 12, radius, 28, motorVelocity, 32,
                   sentSteer, 36, sentVelocity, 40, sentForce, 44);

class TVehicle2Manager : public TManager
{
public:
    TVehicle2Manager();
    ~TVehicle2Manager() override;

    // Steps every drive model in list order.
    void UpdateManager(float dt) override;

public:
    MArray<TVehicle2> aVehicle2;
};

extern TVehicle2Manager* gVehicle2Manager;

// The class info of the wheels (class 141).
TClassInfo* __GetVehicle2WheelClass();
