#pragma once
// Tool contacts: the parts of implements (and of vehicles) that work the ground. Each contact is a
// node object of the level data (class 154) that the terrain manager lists; on every worker update
// it looks at how far its node moved and, while it is lowered, runs one of the terrain's sweeps
// (plough, cultivator, sower, harvester, marker) under it. The driven vehicle's four wheels run the
// wheel sweep. What the contacts need of the machines, the storages, the crops and the physics goes
// through gToolContactSeams; storage, trade and achievement work is queued on the worker and done
// by the main thread's next update.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/name.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/terrainseams.h"

class TDynamicTerrain;
class TDynamicsBody;
class TDynamicsJoint;
class TExtensionAttachment;
class TMachineAction;
class TTradeItemClass;
class TTradeStorage;

enum : int
{
    kClassDynamicTerrainTool = 154,
    kToolContactRecordSize = 168,
};

// Contact kinds.
enum : int32_t
{
    kToolPlough = 1,
    kToolCultivator = 2,
    kToolSower = 3,
    kToolHarvester = 4,
    kToolMarker = 5,
    kToolCounterA = 6,
    kToolCounterB = 7,
    kToolPloughOther = 8,
};

// Metres a cultivator contact moves between two sweeps, and the least move a cultivator sweep works
// for: each sweep works a band 0.4 m long, so sweeps this far apart leave no gap.
constexpr float kCultivatorStep = 0.2f;

// A tool contact (class 154, 168 bytes).
class TDynamicTerrainTool : public TNodeObject
{
public:
    TDynamicTerrainTool();
    static TDynamicTerrainTool* GetPrototype();

    // One worker update of dt seconds.
    void Update(float dt);
    void Lower();
    void Raise();

    // The working width (the box's size x).
    float GetWidth() const { return box.GetSize().x; }

    int32_t kind;                      // 12
    uint32_t options;                  // 16
    TDynamicsBody* pBody;              // 20
    TExtensionAttachment* pAttachment; // 24
    TMachineAction* pMachineAction;    // 28
    TBoundingBox box;                  // 32
    TTradeStorage* pTradeStorage;      // 96
    float rate;                        // 100
    int32_t rateBySpeed;               // 104
    TTradeItemClass* pStorageClass;    // 108
    int32_t storageMode;               // 112
    TDynamicsJoint* aWorkJoint[2];     // 116
    float densityStep;                 // 124
    float toolStep;                    // 128
    int32_t lowered;                   // 132
    TVector lastPosition;              // 136 (w 0 until the first working update sets it)
    TVector lastEffectPosition;        // 152

private:
    void _SetLastPosition(const TVector& p);
    float _MarkerPass(const TMatrix& pose, const TVector& position, float d);
};
ONDA_STORED_LAYOUT(TDynamicTerrainTool, 168, kind, 12, options, 16, pBody, 20, pAttachment, 24, pMachineAction, 28,
                   box, 32, pTradeStorage, 96, rate, 100, rateBySpeed, 104, pStorageClass, 108, storageMode, 112,
                   aWorkJoint, 116, densityStep, 124, toolStep, 128, lowered, 132, lastPosition, 136,
                   lastEffectPosition, 152);

// ---------------------------------------------------------------------------
// What the contacts ask of the rest of the game

// A storage as the main thread read it for this frame's contact updates.
struct TToolStorageState
{
    int32_t empty;
    int32_t full;
    TTradeItemClass* adopted;  // pAdoptedClass
    TName adoptedName;         // its class name
};

// The storages, the trade system and the achievements: called on the main thread only.
class TToolStorageSeam
{
public:
    virtual ~TToolStorageSeam() {}
    virtual void Read(TTradeStorage* storage, TToolStorageState* out);
    virtual void Take(TTradeStorage* storage, float amount);
    // The crop of a harvest as a trade item class (null when the trade system has none).
    virtual TTradeItemClass* ClassOfCrop(TName crop);
    virtual int IsClassAcceptable(TTradeStorage* storage, TTradeItemClass* itemClass);
    // Adopts the class when the storage has none and adds the amount (at most up to the capacity).
    virtual void AddAmount(TTradeStorage* storage, TTradeItemClass* itemClass, float amount);
    virtual void RaiseAchievement(const char* counter, float amount);
};

// The machines: couplings, machine actions, hydraulics, the hired-worker work record and the soil
// effects. Called on the worker.
class TToolMachineSeam
{
public:
    virtual ~TToolMachineSeam() {}
    // The coupling's status (4: connected).
    virtual int AttachmentStatus(TExtensionAttachment* attachment);
    virtual int ActionState(TMachineAction* action);
    // The lowered state of the hydraulics of the connector the attachment is coupled to: 1, 0, or -1
    // with no connector.
    virtual int HydraulicsLowered(TExtensionAttachment* attachment);
    // The body of the vehicle the attachment's connector belongs to, or null.
    virtual TDynamicsBody* CoupledVehicleBody(TExtensionAttachment* attachment);
    // Adds to a counter of the work record of the vehicle the implement is coupled to, when it has one.
    virtual void AddWork(TExtensionAttachment* attachment, int counter, float amount);
    virtual int EffectsEnabled() { return 1; }
    // Starts a soil-moving effect at the pose (side 0 for kind 1, 1 for kind 8).
    virtual void StartSoilEffect(const TMatrix& pose, int side);
};

// The crops, the grass and the physics the contacts touch.
class TToolWorldSeam
{
public:
    virtual ~TToolWorldSeam() {}
    virtual int Sow(const TMatrix& pose, float width, float step, const TVector& offset, float value, TName crop);
    virtual int Harvest(const TMatrix& pose, const TBoundingBox& box, TName* crop);
    // Grass removed (value 0) or grown back (1) in the box under the matrix.
    virtual void QueueGrass(const TMatrix& world, const TBoundingBox& box, int value);
    virtual void LockPhysics();
    virtual void UnlockPhysics();
    virtual void ShowNode(TNode* node, int shown);
    // The joint's node moved to the body's world pose and the joint bound to the body.
    virtual void BindJoint(TDynamicsJoint* joint, TDynamicsBody* body);
    virtual void SetDamping(TDynamicsBody* body, float angular, float linear);
};

// One wheel of the driven vehicle as its drive model gives it.
struct TToolWheel
{
    TMatrix pose;       // the wheel body's frame after the fixed wheel transform
    TVector velocity;   // the vehicle body's linear velocity
    float width;
    float radius;
    float rolling;      // the wheel body's angular velocity along its node's row 0
    float load;
    int32_t contact;
    int32_t driven;
};

// The driven vehicle's wheels.
class TToolWheelSeam
{
public:
    virtual ~TToolWheelSeam() {}
    // 0 when the vehicle has no such wheel.
    virtual int GetWheel(void* vehicle, int index, TToolWheel* out);
};

struct TToolContactSeams
{
    TToolStorageSeam* storage;
    TToolMachineSeam* machines;
    TToolWorldSeam* world;
    TToolWheelSeam* wheels;

    void Reset();
};
extern TToolContactSeams gToolContactSeams;

// ---------------------------------------------------------------------------
// The contacts' service: the terrain's tool seam

// Work queued on the worker for the main thread.
struct TToolQueuedWork
{
    enum : int32_t { kTake, kHarvest };
    int32_t what;
    TTradeStorage* storage;
    float amount;
    TName crop;
};

class TToolContacts : public TTerrainToolSeam
{
public:
    // TTerrainToolSeam
    void UpdateTools(float step) override;
    void UpdateMain(float step) override;
    void ResetTools() override;
    void WheelSweep(TDynamicTerrain* terrain, void* vehicle, int wheel) override;
    void ClearToolValues(TDynamicTerrain* terrain) override;

    // The storage state read for this frame (an empty state for a storage not read yet).
    TToolStorageState GetStorage(TTradeStorage* storage);
    void Queue(const TToolQueuedWork& work);
    // The main thread's part with the contacts given (the terrain manager's by default).
    void Apply();
    void ReadStorages(TDynamicTerrainTool* const* contacts, int count);

    std::mutex guard;
    std::vector<TToolQueuedWork> queued;
    std::vector<TToolQueuedWork> applying;
    std::vector<std::pair<TTradeStorage*, TToolStorageState>> storages;
};
extern TToolContacts gToolContacts;

// A clamped ramp: y0 below x0, y1 above x1, linear between.
float __ToolRamp(float x, float x0, float x1, float y0, float y1);
// Whether a size read from the level data can be worked with (finite, 0 to 50 m).
bool __ToolSizeUsable(float metres);
