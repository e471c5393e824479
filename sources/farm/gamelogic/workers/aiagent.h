#pragma once
// A hired worker: its record, its path buffer, taking, leaving and handing over a vehicle and its
// implement, the worker collision group of its machines, and its save chunk. The worker drives the
// machinery's own vehicle and works its implement (machines.h gathers what it reads of them).

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"

class TAIField;
class TGameVehicle;
class TGameVehicleExtension;
class TGameSaveContext;
class TNode;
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
    int CanTakeVehicle(TGameVehicle* vehicle) const;
    int TakeVehicle(TGameVehicle* vehicle, int mode);
    void BindImplement();
    int CoupleImplement(TGameVehicleExtension* implement);
    int ReleaseImplement(TGameVehicleExtension* implement);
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
    // The job's end: the held trail given back, the implement made ready for transport, the path
    // cleared.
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
        TGameVehicle* pVehicle;
        TGameVehicleExtension* pExtension;
    } Vehicle;
    TVector steeringTarget[2];
    int32_t blocker;
    float blockerTime;
    int32_t destination;
    // The vehicle's speed (km/h) the driving step saw in the frame before (not saved: a loaded worker
    // starts from 0).
    float lastSpeed = 0.0f;
};
static_assert(sizeof(TAIAgent::TPath) == 28);
static_assert(offsetof(TAIAgent::TPath, kind) == 16 && offsetof(TAIAgent::TPath, wait) == 24);
