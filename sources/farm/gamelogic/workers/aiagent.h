#pragma once
// A hired worker: its record, its path buffer, taking, leaving and handing over a vehicle and its
// implement, the worker collision group of its machines, and its save chunk. The machines are
// reached through TWorkerMachines; the driving and the work cycle through TWorkerDriving.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"

class TAIField;
class TGameSaveContext;
class TNode;
struct TVehicle2Input;
struct TImplementWorkerSettings;

enum : int32_t
{
    kAgentPathPoints = 8192,
    kVehicleFlagInUse = 2,
    kVehicleFlagWorkerDriven = 4,
    kVehicleFlagWorkerAssigned = 8,
    kWaitTypes = 9,
    kVehicleSlots = 32,
};

// The machines as the workers see them (vehicles and implements as handles). The default reaches
// the machinery; tests install a recording fake.
class TWorkerMachines
{
public:
    virtual ~TWorkerMachines() {}
    // The vehicle the local player drives (null on foot).
    virtual void* PlayerVehicle();
    virtual uint32_t GetFlags(void* vehicle);
    virtual void SetFlags(void* vehicle, uint32_t flags);
    // The machinery slot of a machine, and the vehicle in a slot (null when none).
    virtual int SlotIndex(void* machine);
    virtual void* SlotVehicle(int slot);
    virtual void ShowDriver(void* vehicle, int show);
    virtual void Deactivate(void* vehicle);
    // MaxSpeedField, MaxSpeedRoad and MaxSpeedReverse from the vehicle's shop item as they stand.
    virtual void RestoreShopSpeeds(void* vehicle);
    virtual TNode* MachineNode(void* machine);
    // Connectors: count, the implement coupled at one (null), its connection state (0 free, 1..4
    // coupling or coupled).
    virtual int ConnectorCount(void* vehicle);
    virtual void* ConnectorImplement(void* vehicle, int connector);
    virtual int ConnectorState(void* vehicle, int connector);
    // Places the implement at connector 0 (the hitch at the first hook, else 5 m behind the
    // connector; bodies moved, then not) and couples it (hooks, else the connector with its
    // worker-coupling flag set for the call).
    virtual void CoupleAtConnector(void* vehicle, void* implement);
    virtual void Disconnect(void* vehicle, int connector);
    // The player enters the vehicle.
    virtual void EnterVehicle(void* vehicle);

    // ---- driving
    // The world matrix of the vehicle body's node (0 found, 1 none) and the body's linear velocity
    // (m/s).
    virtual int BodyMatrix(void* vehicle, TMatrix* world);
    virtual TVector BodyVelocity(void* vehicle);
    // The drive model's steering limit (degrees) and the position of wheel body i (0 found, 1 none).
    virtual float SteeringLimit(void* vehicle);
    virtual int WheelPosition(void* vehicle, int wheel, TVector* position);
    // One frame of driver input to the drive model.
    virtual void DriveInput(void* vehicle, const TVehicle2Input& input);
    // MaxSpeedField and MaxSpeedRoad (km/h).
    virtual void SetSpeedLimits(void* vehicle, float kmh);
    // The vehicle's first light node shown or hidden.
    virtual void ShowFirstLight(void* vehicle, int on);
    // The game's vehicles and implements in list order, the position of a machine's body, and
    // whether an implement can be fetched (its node active and visible, coupled to no vehicle).
    virtual int VehicleCount();
    virtual void* VehicleAt(int index);
    virtual int ImplementCount();
    virtual void* ImplementAt(int index);
    virtual TVector BodyPosition(void* machine);
    virtual int IsFreeImplement(void* implement);

    // ---- work
    // The implement's worker settings (null when none).
    virtual TImplementWorkerSettings* WorkerSettings(void* implement);
    // The state of the implement's first attachment (4 connected; 0 without one).
    virtual int AttachmentState(void* implement);
    // The machine-action state of a worker slot (-1 when the slot holds no action) and switching it
    // (TGameVehicleExtension::ControlSlotAction).
    virtual int SlotState(void* implement, int slot);
    virtual void ControlSlot(void* implement, int slot, int argument, int toggle);
    // The vehicle's machine action of that name controlled by a worker: 0 done, 2 no such action.
    virtual int ControlNamedAction(void* vehicle, const char* name, int control);
    // The moving state of connector 0's hydraulics, -1 when they are not connected.
    virtual int HydraulicsState(void* vehicle);
    // The storage of the implement's first attachment: -1 none, 1 empty, 0 holds something; the
    // storage of the vehicle's connector 0: -1 none, 1 full, 0 not full.
    virtual int AttachmentStorageEmpty(void* implement);
    virtual int ConnectorStorageFull(void* vehicle);
    // The worked field the vehicle stands in (the machinery's field lookup of its last update); null
    // for none or a machine that is no vehicle of the game.
    virtual void* WorkedField(void* vehicle);
};
extern TWorkerMachines* gWorkerMachines;

class TAIAgent;

// The worker's driving and work cycle, built over these records.
class TWorkerDriving
{
public:
    virtual ~TWorkerDriving() {}
    virtual void Update(TAIAgent* agent, float dt);
    virtual void Stop(TAIAgent* agent);
    virtual void MeasureVehicle(TAIAgent* agent, int force);
    // 0 when the vehicle's steering can be measured (wheel bodies 0-2 and a steering limit above 0).
    virtual int CanMeasure(void* vehicle);
    virtual void CheckStorage(TAIAgent* agent);
    virtual void PrepareTransport(TAIAgent* agent);
    virtual void DrawPath(TAIAgent* agent);
};
extern TWorkerDriving* gWorkerDriving;

// Puts every collision shape of the node tree into the worker group (on) or back (off).
void SetWorkerCollision(TNode* node, int on);
// The same under the physics lock: one machine's tree, also what coupling calls when it lets an
// implement go.
void SetWorkerCollisionLocked(TNode* node, int on);

class TAIAgent
{
public:
    // A path point (28 bytes, saved as it is).
    struct TPath
    {
        TVector position;
        int32_t kind;
        int32_t flags;
        float wait;
    };

    TAIAgent();

    int SetField(TAIField* field);
    void TogglePause();
    int CanTakeVehicle(void* vehicle) const;
    int TakeVehicle(void* vehicle, int mode);
    void BindImplement();
    int CoupleImplement(void* implement);
    int ReleaseImplement(void* implement);
    int LeaveVehicle();
    int HandOverVehicle();
    int PlayerEnterVehicle();
    void Stop();

    // ---- driving
    void Update(float dt);
    // An implement whose first attachment is no longer coupled ends the job and is released; while
    // the worker waits, one still being pulled in (the worker's own coupling) is let finish.
    void CheckImplementCoupled(int waiting);
    // 0 measured (or nothing to do), 1 the vehicle cannot be measured.
    int MeasureVehicle(int force);
    // ---- work cycle
    int StartImplementWork();
    void StartWork(TAIField* field, int work);
    // 0 appended, 1 the path buffer is full (the job is stopped).
    int BuildTrailPath(int flags);
    void OnPathPoint(float dt);
    void WaitUpdate(float dt);
    void PrepareTransport();
    int ControlNamedAction(const char* name, int control);
    void CheckStorage();
    void DrawPath();
    // The job's end (what Stop does through the driving calls).
    void EndJob();
    float TurningRadius() const { return steering[4]; }
    // The implement's worker settings (null without an implement).
    TImplementWorkerSettings* ImplementSettings() const;
    // The trail the worker holds (null when none).
    struct TAITrail* HeldTrail() const;

    // ---- path buffer
    // 0, or 1 when the count exceeds the buffer (nothing changes).
    int SetPathCount(int n);
    // The new point (null when the buffer is full).
    TPath* AppendPath(const TVector& position, int kind, int flags, float wait);
    TPath* InsertPath(int index);
    void RemoveFirstPath();

    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    TVector Position() const { return World.GetRow(3); }

    static TName sSaveMarker;

    TName Name;
    int32_t aid;
    TMatrix World;
    float headingError[4];
    int32_t speedmode;
    SArray<TPath, kAgentPathPoints, 0> aPath;
    float pathdistance;
    int32_t paused;
    int32_t WaitType;
    float waittime;
    TAIField* pField;
    int32_t Work;
    int32_t tid;
    int32_t trackdir;
    int32_t trailingid;
    int32_t status;
    float steering[5];
    struct
    {
        void* pVehicle;
        void* pExtension;
    } Vehicle;
    TVector steeringTarget[2];
    int32_t blocker;
    float blockerTime;
    int32_t destination;
};
static_assert(sizeof(TAIAgent::TPath) == 28);
static_assert(offsetof(TAIAgent::TPath, kind) == 16 && offsetof(TAIAgent::TPath, wait) == 24);
