#pragma once
// The game drive model (TVehicle2, class 142) as the machines drive it: each call names the drive
// model's operation or field it stands for and takes the drive model record the machine points at
// (null: the call does nothing and answers 0). The default object drives the TVehicle2 records;
// tests install recording fakes in gDriveModelSeam.
//
// The machines' speed limits and cruise speed have no field of their own in the record: they
// become the upper bound (cap) of every gear's limit, the cruise speed bounding it while the
// cruise bit of the state flags is set.

#include <cstdint>

class TDynamicsBody;
struct TInputActionState;

// TVehicle2::SetInput's record.
struct TDriveInput
{
    float steer;
    float throttle;
    float brake;
    int32_t handbrake;
    float dt;
    float target;  // steering target, degrees
    uint32_t flags;
};

// Bits of the drive model's control flags the machines read and write.
enum : uint32_t
{
    kDriveThrottle = 0x1,
    kDriveBrake = 0x2,
    kDriveSteer = 0x4,
    kDriveHandbrake = 0x8,
    kDriveCruise = 0x10,
    kDriveHorn = 0x20,
    kDriveLockWheel2 = 0x40,
    kDriveLockWheel3 = 0x80,
    // Any of these set is a driver's input (cruise control ends on them).
    kDriveDriverInput = kDriveThrottle | kDriveBrake | kDriveHandbrake,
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

class TDriveModelSeam
{
public:
    virtual ~TDriveModelSeam() {}
    // Bit 0 of the parking-brake word.
    virtual void SetHandbrake(void* model, int on);
    virtual void SetInput(void* model, const TDriveInput& input);
    // The drive model reads its own fourteen actions from its key state (the locally controlled
    // vehicle).
    virtual void OnInput(void* model, float dt);
    // The drive model's fourteen actions packed into its key state (what OnInput reads and key
    // sync sends).
    virtual void PackKeys(void* model);
    // The input received from the player who controls the vehicle (the last-input values),
    // applied with this frame's step.
    virtual void ApplyReceivedInput(void* model, float dt);
    // Neutral input, key state cleared (the driver leaves); cruise control ends.
    virtual void ReleaseControls(void* model);
    virtual uint32_t GetFlags(void* model);
    virtual void SetFlags(void* model, uint32_t flags);
    // The stored flags of the last input.
    virtual void SetInputFlags(void* model, uint32_t flags);
    virtual int GetReverse(void* model);
    virtual void SetReverse(void* model, int reverse);
    virtual float GetSteering(void* model);
    virtual void SetSteering(void* model, float degrees);
    virtual float GetSteeringLimit(void* model);
    virtual void SetSteeringLimit(void* model, float degrees);
    // Speeds in m/s; a cruise speed of 0 ends cruise control (the cruise bit is cleared).
    virtual void SetCruiseSpeed(void* model, float speed);
    virtual void SetSpeedLimits(void* model, float forward, float reverse, float factor);
    virtual void SetThrottle(void* model, float throttle);
    virtual float GetBrake(void* model);
    // The engine's speed value (absolute), which spins a machine's rotating parts: the drive
    // force the gear controller puts out.
    virtual float GetEngineSpeed(void* model);
    // The body of wheel i, null when the drive model has no such wheel.
    virtual TDynamicsBody* GetWheelBody(void* model, int wheel);
    // The radius of wheel i, 0 when the drive model has no such wheel.
    virtual float GetWheelRadius(void* model, int wheel);
    // The packed states of the drive model's fourteen actions (key sync), or null.
    virtual TInputActionState* GetKeyState(void* model);
    // The network records' values (zero without a model).
    virtual void GetSyncInput(void* model, TDriveSyncInput* out);
    virtual void SetSyncInput(void* model, const TDriveSyncInput& in);
    virtual void GetSyncState(void* model, TDriveSyncState* out);
    virtual void SetSyncState(void* model, const TDriveSyncState& in);
};

extern TDriveModelSeam* gDriveModelSeam;
