#pragma once
// The engine vehicle (class 116): a node object that turns its control fields (throttle, steering,
// state flags) into motor torques, brake torques and steer angles on the wheel shapes of one body,
// wheeled (steered front wheels, optionally a steering joint) or tracked (two track sides driven
// and braked apart, turning on the spot). It switches its lights, shifts an automatic gearbox,
// scrolls the track texture through a shared shader value, and for the manager's active vehicle
// plays an engine sound and draws a telemetry display. Manager "Vehicle" updates every vehicle of
// the loaded clusters each frame. Nothing of the game writes the control fields: content does.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"

class TDebugCanvas;
class TDynamicsBody;
class TDynamicsGeometry;
class TDynamicsJoint;
class TGameSoundNode;
class TInputAction;

enum : int
{
    kClassVehicle = 116,
    kVehicleMaxWheels = 16,
    kVehicleSoundNodes = 8,
    kVehicleActions = 11,
    kVehicleGears = 4,
};

// Layouts.
enum : int32_t
{
    kVehicleWheeledJoint = 1,  // wheeled with a steering joint
    kVehicleTracked = 2,       // any other value: wheeled
};

// State flags.
enum : uint32_t
{
    kVehicleDriving = 0x1,
    kVehicleBraking = 0x2,
    kVehicleSteering = 0x4,
    kVehicleReverse = 0x8,
    kVehicleDriveback = 0x10,
    kVehicleHandbrake = 0x20,
    kVehicleHandbrakeLock = 0x40,
    kVehicleLights = 0x80,
    kVehicleSteerInput = 0x100,   // set while the steering inputs are processed
    kVehicleJointReturn = 0x200,  // with 0x100, layout 1 returns its steering joint to centre
    kVehicleSteerKeyPositive = 0x400,
    kVehicleSteerKeyNegative = 0x800,
};

// Wheel flags.
enum : uint32_t
{
    kWheelSteered = 0x1,  // wheeled: steered; tracked: a driven track wheel
    kWheelDriven = 0x2,
    kWheelBraked = 0x4,
    kWheelLeftTrack = 0x8,
    kWheelRightTrack = 0x10,
};

// Engine sound nodes by their role.
enum : int
{
    kSoundReverseWarning = 0,
    kSoundBrakeRelease = 1,
    kSoundBrakeSqueal = 2,
    kSoundIdle = 3,
    kSoundLoadSurge = 4,
    kSoundRunning = 5,
    kSoundStart = 6,
};

struct TVehicleWheel
{
    uint32_t flags;
    float steerFactor;
    float torqueFactor;
    float brakeFactor;
};
static_assert(sizeof(TVehicleWheel) == 16);

// A counted list of node objects whose nodes a light group shows and hides.
template <int N>
struct TVehicleLightList
{
    int32_t count;
    TNodeObject* items[N];
};

// A body reference with room the drive model does not use.
struct TVehicleAuxBody
{
    TDynamicsBody* pBody;
    uint8_t reserved[64];
};
static_assert(sizeof(TVehicleAuxBody) == 68);

// The drive record: its settings, the gear table and the state of the drive.
struct TVehicleDrive
{
    int32_t gear;  // 0 = none
    float maxForwardSpeed;  // km/h
    float maxReverseSpeed;  // km/h
    float maxSteerAngle;    // degrees
    float steeringSpeed;    // degrees per second
    float steeringReturnSpeed;
    float reverseTorque;
    float maxIncline;  // degrees
    float rollingBrake;
    float rollingGearFactor;
    float brakeTorque;
    // Gear g (1..4): drive torque, down-shift speed, up-shift speed (km/h). Gear 0's slots hold the
    // brake gear factor, the brake torque of accelerating in reverse gear and the full brake.
    float gears[kVehicleGears + 1][3];
    int32_t gearCount;
    float reserved108;
    float reserved112;
    float driveTorque;
    float steerAngle;  // degrees
    float brake;
    float speed;  // signed, km/h
    float incline;  // degrees

    TVehicleDrive();
    float BrakeGearFactor() const { return gears[0][0]; }
    float ReverseGearBrake() const { return gears[0][1]; }
    float FullBrake() const { return gears[0][2]; }
};
ONDA_STORED_LAYOUT(TVehicleDrive, 136, maxForwardSpeed, 4, maxReverseSpeed, 8, maxSteerAngle, 12, steeringSpeed, 16,
                   steeringReturnSpeed, 20, reverseTorque, 24, maxIncline, 28, rollingBrake, 32, rollingGearFactor,
                   36, brakeTorque, 40, gears, 44, gearCount, 104, reserved108, 108, reserved112, 112, driveTorque,
                   116, steerAngle, 120, brake, 124, speed, 128, incline, 132);

// The engine sound's state between frames.
struct TVehicleSoundState
{
    float smoothedLoad;
    float revs;
    float surgeLevel;
    float surgeStart;      // time the current driving or reverse phase began
    float surgePitch;      // random pitch of the load surge
    float lastSquealStart;
    int32_t squealing;
    int32_t loaded;   // the last frame was driving or in reverse
    int32_t driving;  // the last frame was driving
    uint8_t reserved[12];
};
static_assert(sizeof(TVehicleSoundState) == 48);

class TVehicle : public TNodeObject
{
public:
    TVehicle();

    // One frame: lights, then (when active) the engine sound, the inputs, the drive step, the
    // speed, the gearbox and the inputs' release.
    void Update(float dt, int isActive);
    // The incline factor of the drive torque.
    float GetSpeedInclineFactor() const;
    // Telemetry lines of the vehicle's drive.
    void DrawTelemetry(TDebugCanvas* canvas) const;
    bool IsTracked() const { return layout == kVehicleTracked; }

    // Drive operations of the inputs.
    void Accelerate(float a);
    void Reverse(float a);
    void Brake(float a);
    // Steers toward +a (sign 1) or -a (sign -1) of the maximum steer angle.
    void Steer(int sign, float a, float dt);

    // Table torque of the current gear (twice the first gear's without a gear).
    float _GearTorque() const;
    // 1 below 85 % of the limit, then falling to 0 at the limit.
    static float _SpeedFade(float v, float vmax);
    // The speed factor of steering: 1 - clamp(speed / maximum - 0.5, 0, 0.6).
    float _SteerSpeedFactor() const;
    float _AccelerateTorque(float a) const;
    float _ReverseTorque(float a) const;
    void _Lights();
    void _Throttle();
    void _Steering(float dt);
    // The start both drive updates share: rolling brake, steering return, torque and brake limits.
    void _DriveStart(float dt);
    // The axle speed of the last driven wheel.
    float _UpdateWheeled();
    // True when not in reverse.
    bool _UpdateTracked(float dt);
    void _TrackWheel(int index, float dt, float c, float vL, float vR);
    void _GearboxWheeled();
    void _GearboxTracked();
    // The gear loop from the current gear: drives from gear 0 when allowed; a down-shift to 1 or less
    // ends in the low gear.
    void _ShiftGears(bool fromNeutral, int lowGear);
    void _Release();
    void _EngineSound(float t);
    // The game sound node of a sound slot, or null.
    TGameSoundNode* _SoundNode(int node) const;
    void _SoundParameter(int node, int id, float value) const;
    bool _SoundPlaying(int node) const;
    void _SoundPlay(int node) const;
    void _SoundStop(int node) const;
    int _WheelCount() const;

    uint32_t reserved12;
    int32_t layout;
    int32_t reserved20;
    TDynamicsBody* pBody;
    uint8_t reserved28[64];
    TDynamicsBody* pSecondaryBody;
    uint8_t reserved96[64];
    TDynamicsJoint* pDriveJoint;
    int32_t active;
    // Steer angle, drive torque and brake torque last sent to the wheels.
    float sentSteer;
    float sentDrive;
    float sentBrake;
    uint8_t reserved180[8];
    TGameSoundNode* aSound[kVehicleSoundNodes];  // game sound nodes (a reference of any class)
    uint8_t soundEnabled;
    uint8_t pad221[3];
    float soundParameters[16];
    TVehicleSoundState sound;
    TDynamicsBody* aAuxBody[16];
    uint8_t reserved400[1024];
    TVehicleAuxBody auxBody[6];
    TDynamicsGeometry* aWheelGeometry[kVehicleMaxWheels];
    int32_t wheelCount;
    TVehicleWheel wheels[kVehicleMaxWheels];
    TVehicleLightList<8> frontLights;
    TVehicleLightList<8> frontLensFlares;
    TVehicleLightList<4> stopLights;
    TVehicleLightList<4> stopLensFlares;
    TVehicleLightList<4> reverseLights;
    TVehicleLightList<4> reverseLensFlares;
    uint8_t frontShown;
    uint8_t stopShown;
    uint8_t reverseShown;
    uint8_t pad2311;
    TVehicleDrive drive;
    uint8_t reserved2448[16400];
    float speedLimitFactor;
    uint32_t flags;
    uint32_t releaseFlags;
    float steeringInput;
    float throttleInput;
    int32_t shownDriveback;
    int32_t shownBraking;
    int32_t shownSteering;
    int32_t shownDriving;
    float leftTorque;
    float rightTorque;
    float leftBrake;
    float rightBrake;
    float rightSpeed;
    float leftSpeed;
    float yawRamp;
    float leftScroll;
    float rightScroll;
    int32_t holdInputs;
};
ONDA_STORED_LAYOUT(TVehicle, 18924, pNode, 4, className, 8, layout, 16, reserved20, 20, pBody, 24, pSecondaryBody, 92,
                   pDriveJoint, 160, active, 164, sentSteer, 168, sentDrive, 172, sentBrake, 176, aSound, 188,
                   soundEnabled, 220, soundParameters, 224, sound, 288, aAuxBody, 336, auxBody, 1424,
                   aWheelGeometry, 1832, wheelCount, 1896, wheels, 1900, frontLights, 2156, frontLensFlares, 2192,
                   stopLights, 2228, stopLensFlares, 2248, reverseLights, 2268, reverseLensFlares, 2288, frontShown,
                   2308, stopShown, 2309, reverseShown, 2310, drive, 2312, speedLimitFactor, 18848, flags, 18852,
                   releaseFlags, 18856, steeringInput, 18860, throttleInput, 18864, shownDriveback, 18868,
                   shownBraking, 18872, shownSteering, 18876, shownDriving, 18880, leftTorque, 18884, rightTorque,
                   18888, leftBrake, 18892, rightBrake, 18896, rightSpeed, 18900, leftSpeed, 18904, yawRamp, 18908,
                   leftScroll, 18912, rightScroll, 18916, holdInputs, 18920);

// The shared track value (left scroll, right scroll, 0, 0) of the tracked vehicle updated last,
// which the shader parameter plugin "TTrackShaderParameters" writes.
extern TVector gTrackShaderValue;

class TVehicleManager : public TManager, public TClusterMethods, public TResourceMethods
{
public:
    TVehicleManager();
    ~TVehicleManager() override;

    // TManager
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    // Updates every vehicle in order.
    void UpdateManager(float step) override;
    // Draws the telemetry of the active vehicle.
    void RenderManager() override;
    // TClusterMethods: the input actions are made (or found) again and every vehicle resends its
    // wheel values at its next update.
    void OnClusterLoad() override;

    TVehicle* GetActiveVehicle() const;

    MArray<TVehicle, 1, 1024> vehicles;
    TInputAction* actions[kVehicleActions];
    int32_t activeVehicle;  // -1: none
};

extern TVehicleManager* gVehicleManager;
