#pragma once
// Tool contacts: the parts of implements (and of vehicles) that work the ground. Each contact is a
// node object of the level data (class 154) that the terrain manager lists; on every worker update
// it looks at how far its node moved and, while it is lowered, runs one of the terrain's sweeps
// (plough, cultivator, sower, harvester, marker) under it. The driven vehicle's four wheels run the
// wheel sweep. The contacts ask the machines (couplings, actions, lifts), the crops, the grass and the
// physics directly; storage, trade and achievement work is queued on the worker and done by the main
// thread's next update, and the work each implement did is booked to the hired-worker system.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/name.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmethods.h"

class TDynamicTerrain;
class TDynamicsBody;
class TDynamicsJoint;
class TExtensionAttachment;
class TGameVehicle;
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
// What the contacts read of the rest of the game

// A storage as the main thread read it for this frame's contact updates.
struct TToolStorageState
{
    int32_t empty;
    int32_t full;
    TTradeItemClass* adopted;  // pAdoptedClass
    TName adoptedName;         // its class name
};

// One wheel of the driven vehicle as its drive model gives it.
struct TToolWheel
{
    TMatrix pose;       // the wheel body's frame after the fixed wheel transform
    TVector velocity;   // the vehicle body's linear velocity
    float width;
    float radius;
    float rolling;      // the wheel body's angular velocity along its node's row 0
    float load;         // kilograms: the wheel's share of the machine's weight
    int32_t contact;
    int32_t driven;
};

// A wheel of a vehicle (0-3) as the wheel sweep works with it: false when the vehicle has no such wheel
// (no body, no tyre shape). The tyre's width comes from its shape, its radius from the drive model's
// wheel record (the shape's where the record has none), its load from the share of the machine's weight
// (chassis and wheels) that the drive model's wheels carry by their places about the centre of mass, and
// its contact from its lowest point against the terrain.
bool __ToolWheelOf(TGameVehicle* vehicle, int index, TToolWheel* out);

// Work of a contact booked to a counter of the work record (0-5) of the vehicle whose connector holds the
// attachment (an implement hanging on another implement books to the vehicle that tows that one): the
// hired-worker system books it, on the main thread, to the field the vehicle stands in. Any thread.
void __BookToolWork(const TExtensionAttachment* attachment, int counter, float amount);

// ---------------------------------------------------------------------------
// The contacts' service: the terrain manager's updates run it

// Work queued on the worker for the main thread.
struct TToolQueuedWork
{
    enum : int32_t { kTake, kHarvest };
    int32_t what;
    TTradeStorage* storage;
    float amount;
    TName crop;
};

class TToolContacts : public TTerrainToolMethods
{
public:
    // TTerrainToolMethods
    void UpdateTools(float step) override;
    void UpdateMain(float step) override;
    void ResetTools() override;
    TGameVehicle* GetDrivenVehicle() override;
    TDynamicsBody* GetVehicleBody(TGameVehicle* vehicle) override;
    void WheelSweep(TDynamicTerrain* terrain, TGameVehicle* vehicle, int wheel) override;
    // The sweep of a wheel as given.
    void SweepWheel(TDynamicTerrain* terrain, const TToolWheel& wheel, int index);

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
    // The main thread's reading of the next frame's storages; it changes places with storages, so
    // both keep their room from frame to frame.
    std::vector<std::pair<TTradeStorage*, TToolStorageState>> reading;
};
extern TToolContacts gToolContacts;

