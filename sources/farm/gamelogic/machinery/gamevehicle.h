#pragma once
// Game vehicles (class 137): the drivable machines (tractors, trucks, harvesters). A vehicle is the
// game object of a machine's root node: its pointer fields come from the machine's cluster data,
// its value fields are run-time state. It keeps the shop item it was bought from, drives its drive
// model (TVehicle2) by the ground under its wheels, carries dirt, lights and cameras, couples
// implements through its connectors, and is in the game's list of active vehicles exactly while
// its root node is shown.

#include <cstdint>

#include "ageia/dynamics.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/templates/sarray.h"
#include "engine/input/input.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/machinery/shopitem.h"

class TAIField;
class TOrbitCamera;
class TVehicle2;
class TSkeleton;
class TMesh;
class TProp;
class TVehicleConnector;
class TMachineAction;
class TGameVehicleExtension;
class TSyncObject;
class TGameSettings;
class TGameVehicleProxy;
class TParticleNodeSystem;
class TNodeObject;

enum
{
    kGameVehicleClassId = 137,
    kVehicleCameras = 4,
    kVehicleInputActions = 15,
    kVehicleLightNodes = 8,
    kVehicleWheels = 4,
    kVehicleParticleEffects = 8,
    kVehicleConnectors = 3,
    kMachineActions = 16,

    // Surface codes of a wheel.
    kSurfaceNone = 0,
    kSurfaceCollisionMesh = 3,
    kSurfaceNoContact = 5,

    // Vehicle input actions.
    kInputGear1 = 0,
    kInputGear2 = 1,
    kInputGear3 = 2,
    kInputCameraTop = 3,
    kInputCameraInside = 4,
    kInputCameraFront = 5,
    kInputCameraBack = 6,
    kInputVehicleAction1 = 7,
    kInputVehicleAction2 = 8,
    kInputExitVehicle = 9,
    kInputHorn = 10,
    kInputLightFront = 11,
    kInputLightBack = 12,
    kInputLightWork = 13,
    kInputWipers = 14,
};

// Vehicle flags.
enum : uint32_t
{
    kVehiclePropsInUse = 0x2,
    kVehicleWorkerDrives = 0x4,
    kVehicleWorkerAssigned = 0x8,
    kVehicleOutOfFuelSaid = 0x200000,
    kVehicleParkedByEmpty = 0x400000,
    kVehicleMoving = 0x40000000,
    kVehicleActivationBits = 0x1F00000,  // bits 20-24, cleared on activation
};

// A value received from another peer, read between its two samples: {from, to, t0, t1}.
struct TInterpolatedFloat
{
    float from;
    float to;
    float t0;
    float t1;

    // from + (to - from) x f, f = (now - t0) / (t1 - t0) clamped to -2..3 (0 when t1 - t0 <= 0.0001).
    float Get(float now) const;
    // From the current value at now to the value at now + period.
    void Set(float value, float period, float now);
};
static_assert(sizeof(TInterpolatedFloat) == 16);

// What a machine tells of itself: its slot, 1, the couplings in the connected state, two flags
// (driver and on-foot conditions) and the coupled shafts.
struct TMachineInfo
{
    int32_t value[6];
};

class TGameVehicle;

// A machine as its actions and the HUD know it, either record behind the same interface.
class TMachineInfoMethods
{
public:
    virtual ~TMachineInfoMethods() {}
    virtual void GetInfo(TMachineInfo* info) {}
    // The tractor or the implement this is (null for the other kind).
    virtual TGameVehicle* GetVehicle() { return nullptr; }
    virtual TGameVehicleExtension* GetExtension() { return nullptr; }
};

class TGameVehicle
{
public:
    // The three interfaces the record begins with.
    struct TContactPart : TLeadingPart<TGameVehicle, 0, TDynamicsMethods>
    {
        void OnContact(void* owner, void* other, const phl::Vec3& normalForce, const phl::Vec3& frictionForce,
                       uint32_t events, const phl::ContactPair& pair) override;
    };
    struct TInfoPart : TLeadingPart<TGameVehicle, 4, TMachineInfoMethods>
    {
        void GetInfo(TMachineInfo* info) override { GetOwner()->GetInfo(info); }
        TGameVehicle* GetVehicle() override { return GetOwner(); }
    };
    struct TNodePart : TLeadingPart<TGameVehicle, 8, TNodeObject>
    {
        void OnVisibilityChanged(int visible) override { GetOwner()->OnVisible(visible); }
    };

    TGameVehicle();
    ONDA_PROTOTYPE_GETTER(TGameVehicle)
    // Class 137 with its references (the game logic manager holds the records).
    static TClassInfo* GetClassInfo();
    // The vehicle of a game object pointer of the game core (null stays null).
    static TGameVehicle* From(void* object) { return static_cast<TGameVehicle*>(object); }

    TNode* GetNode() const { return node.pNode; }

    // ---- records, state and placement ----
    void SetHandbrake(int on);
    void ShowDriver(int show);
    TVector GetPosition() const;
    TMatrix GetRootMatrix() const;
    TName GetLocaName() const;
    TGameVehicleExtension* GetCoupledExtension(int connector = 0);
    void SetLightVisible(int index, int on);
    void HideLights();
    void SetShopItem(const TMachineShopItem& item);
    void ApplyShopItem();
    void ResetState();
    void SetActive(int on);
    void Activate(int inUse);
    void Deactivate();
    void Teleport(const TMatrix& matrix, int moveOnly, int keepKinematic);
    void UpdateAppearance();
    void RefreshAppearance();
    void OnVisible(int visible);
    void GetInfo(TMachineInfo* info);
    void OnContact(void* object, void* other, const phl::ContactPair& pair);

    // ---- frame update ----
    void Update(float dt, int noCamera);
    void UpdateCommon(float dt);
    void CheckLand();
    void CollectInput();

    // ---- input, cameras, reset ----
    void OnInput(float dt);
    void SelectCamera(int index);
    void HardReset();

    // ---- helpers ----
    // The local player drives this vehicle.
    bool IsLocallyDriven() const;
    // Outside a multiplayer game, or the proxy is controlled by the local player.
    bool IsControlledLocally() const;
    TSyncObject* GetSyncObject() const;
    // The speed (length of `Velocity`).
    float GetSpeed() const;
    // Every connector disconnects (1 at once, 0 the normal way).
    void DisconnectAll(int immediate);
    // Moves the tree so that the body stands at BodyOffset x the identity at its position, made
    // dynamic and woken for 2 s, and restores `StateSave` (the resets of the input and the frame).
    void _PlaceUpright();
    // Moves the tree so that the body lies at `target` (TransformNode flags), the body dynamic or
    // kinematic, activating an inactive vehicle for the move.
    void _MoveBody(const TMatrix& target, uint32_t flags, int dynamic);
    void _SetPropsInUse(int inUse);
    void _SetParticles(int on, int engineOnly);
    void _UpdateWheels();
    void _UpdateFigures(float dt);
    void _Wash(float dt);
    void _ApplyLightInput();

public:
    TContactPart contact;
    TInfoPart info;
    TNodePart node;

    // Cluster references.
    TDynamicsBody* pBody;
    TVehicle2* pVehicle;
    TOrbitCamera* aCamera[kVehicleCameras];
    TSkeleton* pSkeleton;
    TInputAction* aInputAction[kVehicleInputActions];
    SArray<TMesh*, 8> aPaintMesh;
    TProp* aDoubleTireProp[4];
    TProp* pDriver;
    TProp* pAIDriver;
    TDynamicsBody* aWheelBody[kVehicleWheels];
    // Wheel i's effect (its dust) follows the drive model's wheel i; the engine's run while it runs.
    SArray<TParticleNodeSystem*, kVehicleParticleEffects> aParticleEffect;
    SArray<TParticleNodeSystem*, kVehicleParticleEffects> aParticleEffectEngine;
    TNode* aLightNode[kVehicleLightNodes];
    TGameVehicleProxy* pProxy;
    TNode* pMPTagNode;
    TNode* pShowRoomNode;
    SArray<TVehicleConnector*, kVehicleConnectors> aVehicleConnector;
    SArray<TMachineAction*, kMachineActions> aMachineAction;

    // Values.
    int32_t SlotIndex;
    int32_t PaintVariant;
    uint32_t Flags;
    int32_t TyreClass;
    TDynamicsStateSave StateSave;
    int32_t CameraIndex;
    TInputActionState InputState;
    TMatrix BodyOffset;
    int32_t aSteeringJoint[3];
    TInterpolatedFloat SteerInterp;
    TInterpolatedFloat SteerLimitInterp;
    int32_t aRotatingJoint[4];
    float aRotatingSpeed[4];
    float aRotatingAngle[4];
    int32_t CruiseLevel;
    float MaxSpeedField;
    float MaxSpeedRoad;
    float MaxSpeedReverse;
    float Power;
    int32_t Active;
    int32_t Washing;
    TNodeObject* aTrackDecal[kVehicleWheels];  // TTrackDecal
    int32_t aWheelSurfacePrev[kVehicleWheels];
    int32_t aWheelSurface[kVehicleWheels];
    float aWheelDirt[kVehicleWheels];
    int32_t LightMode;
    float vehicledirt;
    float Fuel;
    float FuelCapacity;
    TVector Velocity;
    int32_t AppearanceFrames;
    TColor VehicleColor[4];
    TMachineShopItem ShopItem;
    float LandTimer;
    float LandTimer2;
    TAIField* CurrentField;  // the worked field under the machine
    TVector LastPosition;
    float DriveDistance;
    float CoupledDistance;
    float DriveTime;
    float CleanDistance;
    void* CurrentLand;  // TGameLand
    float FineTimer;
    TGameVehicle* pPrev;
    TGameVehicle* pNext;
    uint32_t reserved[7];

    // Shared by all vehicles: seconds the reset key has been held, seconds before the next hold
    // reset is possible.
    static float ResetHoldTime;
    static float ResetCooldown;
};

template <>
struct TRecordLeadingParts<TGameVehicle>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TGameVehicle, contact),
                                          ONDA_LEADING_PART(TGameVehicle, info),
                                          ONDA_LEADING_PART(TGameVehicle, node)};
};

// The level settings object (the first of the game logic manager's), or null.
TGameSettings* __LevelSettings();
// A machine root's world matrix from its body's: the body's offset from the root taken out.
TMatrix __RootOfBody(const TMatrix& bodyOffset, const TDynamicsBody* body);
// The world position of a machine: its main body's node, else its root node (zero without one).
TVector __MachinePosition(const TNode* root, const TDynamicsBody* body);
// The cruise speeds by level (km/h).
extern const float kCruiseSpeeds[4];
// km/h to m/s as the drive model takes them.
constexpr float kKmhToMs = 0.2777778f;
