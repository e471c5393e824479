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

enum : int32_t
{
    kAgentPathPoints = 8192,
    kWorkerGroup = 22,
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
    virtual void CheckStorage(TAIAgent* agent);
    virtual void PrepareTransport(TAIAgent* agent);
    virtual void DrawPath(TAIAgent* agent);
};
extern TWorkerDriving* gWorkerDriving;

// Puts every collision shape of the node tree into the worker group (on) or back (off).
void SetWorkerCollision(TNode* node, int on);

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
