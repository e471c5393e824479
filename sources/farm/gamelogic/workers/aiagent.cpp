// Hired workers: vehicles, implements, the worker collision group and the save chunk.
#include "farm/gamelogic/workers/aiagent.h"

#include <cstring>

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/chunkerrors.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/machines.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/workers/workergame.h"

// Keeps a hired worker's hold on a vehicle and its implement in step with the vehicle's flags, the
// collision groups and the administration panel, and stores the worker in the save game.
// TakeVehicle sets the vehicle and lets BindImplement find the implement at connector 0;
// LeaveVehicle undoes both and drops the field and the job. The path is a fixed buffer whose first
// point is the next to go, filled and shortened through the path methods. OnSaveGame and
// OnLoadGame share one untagged sequence of values, so a change to one needs the same change in
// the other. Loading needs the fields and vehicles to be present already, since the worker refers
// to them by number.
TName TAIAgent::sSaveMarker("TAIAgent");

namespace
{
// The vehicle (its worker flag 4 set or cleared first) and the implement of every connector.
void VehicleCollision(TGameVehicle* vehicle, int on)
{
    // Only the bit of value 4 changes: Flags 10 becomes 14 when on, and 14 becomes 10 again when
    // off.
    vehicle->Flags =
        on ? vehicle->Flags | kVehicleFlagWorkerDriven : vehicle->Flags & ~uint32_t(kVehicleFlagWorkerDriven);
    SetWorkerCollisionLocked(vehicle->GetNode(), on);
    for (int c = 0; c < vehicle->aVehicleConnector.count; ++c)
        if (TGameVehicleExtension* implement = ConnectorImplement(vehicle, c))
            SetWorkerCollisionLocked(implement->GetNode(), on);
}

// The connector states that count as taken. CoupleImplement uses the test twice: before coupling
// the connector must be outside this range, afterwards inside it.
bool Coupling(int state)
{
    return state >= 1 && state <= 4;
}

// The local player enters the vehicle.
void EnterVehicle(TGameVehicle* vehicle)
{
    if (gGameLogicManager)
        gGameLogicManager->EnterVehicle(vehicle);
}
}  // namespace

void SetWorkerCollision(TNode* node, int on)
{
    __WorkerCollisionOfTree(node, on);
}

void SetWorkerCollisionLocked(TNode* node, int on)
{
    __SetWorkerCollision(node, on);
}

// Trail and blocker numbers start at -1 because 0 is a valid trail index. The path points
// themselves stay unset; aPath.count alone tells which of them hold data.
TAIAgent::TAIAgent()
    : Name(), aid(0), speedmode(0), pathdistance(0.0f), paused(0), WaitType(0), waittime(0.0f), pField(nullptr),
      Work(0), tid(-1), trackdir(0), trailingid(-1), status(0), Vehicle{nullptr, nullptr}, blocker(-1),
      blockerTime(0.0f), destination(0)
{
    World.SetIdentity();
    std::memset(headingError, 0, sizeof(headingError));
    std::memset(steering, 0, sizeof(steering));
    steeringTarget[0] = steeringTarget[1] = TVector(0, 0, 0, 1);
    aPath.count = 0;
}

int TAIAgent::SetField(TAIField* field)
{
    // tid is an index into the current field's trails, so the trail has to go back before pField
    // changes. Passing null drops the field, and passing the same field again still gives up the
    // trail.
    if (pField && tid >= 0)
    {
        pField->ReleaseTrail(tid, 0);
        tid = -1;
    }
    pField = field;
    return 0;
}

void TAIAgent::TogglePause()
{
    paused = !paused;
    __AdminRefreshPanel();
}

// The flag test covers bits 2 and 4 but not 8: a vehicle with Flags 8 can be taken, one with Flags
// 2 or 12 cannot.
int TAIAgent::CanTakeVehicle(TGameVehicle* vehicle) const
{
    if (Vehicle.pVehicle || !vehicle || vehicle == WorkerPlayerVehicle())
        return 0;
    return (vehicle->Flags & (kVehicleFlagWorkerDriven | kVehicleFlagInUse)) ? 0 : 1;
}

// Mode 0 makes the checks of a fresh take; other modes skip them, which lets a worker take back
// the vehicle it already remembers. Mode 2 also keeps the running job. Returns 0 when taken and 1
// when refused, and a refusal comes before the first change to worker or vehicle.
int TAIAgent::TakeVehicle(TGameVehicle* vehicle, int mode)
{
    if (!vehicle)
        return 1;
    if (mode == 0 && (Vehicle.pVehicle || vehicle == WorkerPlayerVehicle() ||
                      (vehicle->Flags & (kVehicleFlagWorkerDriven | kVehicleFlagInUse))))
        return 1;
    // Without wheels 0-2 or a steering limit the turning radius would be unbounded.
    if (CannotMeasureSteering(vehicle))
    {
        LogError("TAIAgent::TakeVehicle", "worker %d: the vehicle's steering cannot be measured", aid);
        return 1;
    }
    Vehicle.pVehicle = vehicle;
    // The worker is where its vehicle is from now on: a job started before its next update routes
    // from the vehicle, not from where the worker stood.
    BodyMatrix(vehicle, &World);
    // The vehicle goes from assigned to driven: Flags 8 becomes 4.
    vehicle->Flags = (vehicle->Flags & ~uint32_t(kVehicleFlagWorkerAssigned)) | kVehicleFlagWorkerDriven;
    vehicle->ShowDriver(1);
    // BindImplement reads Vehicle.pVehicle, so it has to follow the assignment above. Stop comes
    // later still, so that ending the old job already finds the implement.
    BindImplement();
    __AdminRefreshPanel();
    if (mode != 2)
        Stop();
    return 0;
}

// Derives the implement from the vehicle instead of trusting the old pointer, which is cleared
// first and so stays null without a vehicle. The collision group covers the implements of all
// connectors, but the worker works with the one at connector 0.
void TAIAgent::BindImplement()
{
    Vehicle.pExtension = nullptr;
    TGameVehicle* vehicle = Vehicle.pVehicle;
    if (!vehicle)
        return;
    MeasureVehicle(1);
    VehicleCollision(vehicle, 1);
    Vehicle.pExtension = ConnectorImplement(vehicle, 0);
    CheckStorage();
}

int TAIAgent::CoupleImplement(TGameVehicleExtension* implement)
{
    TGameVehicle* vehicle = Vehicle.pVehicle;
    // The connector count is tested before ConnectorState looks at connector 0. A connector that
    // is already taken refuses the implement.
    if (!vehicle || !implement || vehicle->aVehicleConnector.count < 1 || Coupling(ConnectorState(vehicle, 0)))
        return 1;
    SetWorkerCollisionLocked(implement->GetNode(), 1);
    CoupleAtConnector(vehicle, implement);
    // The connector's state, read again, decides whether the coupling took. If not, the collision
    // group set above is taken back, so a failed attempt leaves the implement out of the worker
    // group.
    if (!Coupling(ConnectorState(vehicle, 0)))
    {
        SetWorkerCollisionLocked(implement->GetNode(), 0);
        return 1;
    }
    BindImplement();
    // BindImplement has just set this pointer from the connector; the implement coupled here is
    // kept whatever the connector reported.
    Vehicle.pExtension = implement;
    if (__AdminSelectedWorker() == this)
        __AdminRefreshPanel();
    return 0;
}

int TAIAgent::ReleaseImplement(TGameVehicleExtension* implement)
{
    if (!Vehicle.pExtension)
        return 1;
    if (Vehicle.pVehicle && Vehicle.pVehicle->aVehicleConnector.count > 0 && Vehicle.pVehicle->aVehicleConnector[0])
        Vehicle.pVehicle->aVehicleConnector[0]->Disconnect(0);
    // The implement's node is needed here, so the pointer is cleared afterwards. The group is
    // reset even when there was no connector to disconnect.
    SetWorkerCollisionLocked(Vehicle.pExtension->GetNode(), 0);
    Vehicle.pExtension = nullptr;
    if (__AdminSelectedWorker() == this)
        __AdminRefreshPanel();
    return 0;
}

int TAIAgent::LeaveVehicle()
{
    TGameVehicle* vehicle = Vehicle.pVehicle;
    if (!vehicle)
        return 1;
    // Runs while the implements can still be found through the vehicle's connectors. No Disconnect
    // is called here, in contrast to ReleaseImplement.
    VehicleCollision(vehicle, 0);
    vehicle->Deactivate();
    RestoreShopSpeeds(vehicle);
    Vehicle.pVehicle = nullptr;
    Vehicle.pExtension = nullptr;
    // SetField gives the trail back while tid still belongs to the field; Stop then ends the job
    // with no field and no vehicle set.
    SetField(nullptr);
    Stop();
    if (gAISystem)
        gAISystem->EndPick();
    __AdminRefreshPanel();
    return 0;
}

// The player gets the vehicle while the worker remembers it. LeaveVehicle clears the pointer and
// the driven bit, so the pointer is put back afterwards. As far as the bits set here go, Flags run
// 4, then 0, then 8, and TakeVehicle with a mode other than 0 turns 8 into 4 again.
int TAIAgent::HandOverVehicle()
{
    TGameVehicle* vehicle = Vehicle.pVehicle;
    if (!vehicle)
        return 1;
    vehicle->Flags &= ~uint32_t(kVehicleFlagWorkerAssigned);
    LeaveVehicle();
    Vehicle.pVehicle = vehicle;
    if (AdminSystem.IsActive())
        AdminSystem.Deactivate();
    EnterVehicle(vehicle);
    vehicle->Flags |= kVehicleFlagWorkerAssigned;
    return 0;
}

// Unlike HandOverVehicle, this leaves the worker's vehicle, implement, field and job as they are.
int TAIAgent::PlayerEnterVehicle()
{
    if (!Vehicle.pVehicle)
        return 1;
    if (AdminSystem.IsActive())
        AdminSystem.Deactivate();
    EnterVehicle(Vehicle.pVehicle);
    return 0;
}

void TAIAgent::Stop()
{
    EndJob();
}

// ---- path buffer

int TAIAgent::SetPathCount(int n)
{
    // A count of exactly 8192 fits. Raising the count does not fill the new points, so the caller
    // has to write them.
    if (n < 0 || n > kAgentPathPoints)
        return 1;
    aPath.count = n;
    return 0;
}

// The pointer leads into the buffer. InsertPath and RemoveFirstPath shift the points, after which
// it may refer to another one.
TAIAgent::TPath* TAIAgent::AppendPath(const TVector& position, int kind, int flags, float wait)
{
    if (aPath.count >= kAgentPathPoints)
        return nullptr;
    TPath& p = aPath.items[aPath.count++];
    p = {position, kind, flags, wait};
    return &p;
}

TAIAgent::TPath* TAIAgent::InsertPath(int index)
{
    if (aPath.count >= kAgentPathPoints || index < 0 || index > aPath.count)
        return nullptr;
    // Source and target overlap, hence memmove. With 3 points and index 1, points 1 and 2 move to
    // 2 and 3. The opened slot keeps its old contents until the caller writes it; an index equal
    // to the count opens a slot at the end.
    std::memmove(&aPath.items[index + 1], &aPath.items[index], sizeof(TPath) * size_t(aPath.count - index));
    ++aPath.count;
    return &aPath.items[index];
}

void TAIAgent::RemoveFirstPath()
{
    if (aPath.count <= 0)
        return;
    // The whole rest moves down one place, at most 8191 points of 28 bytes, and every index into
    // the path drops by one.
    std::memmove(&aPath.items[0], &aPath.items[1], sizeof(TPath) * size_t(aPath.count - 1));
    --aPath.count;
}

// ---- save chunk

namespace
{
int SaveFailed(const char* what)
{
    return ChunkWriteFailed("TAIAgent::OnSaveGame", what);
}

int LoadFailed(TGameSaveContext* context, const char* what)
{
    return ChunkReadFailed(context, "TAIAgent::OnLoadGame", what);
}
}  // namespace

int TAIAgent::OnSaveGame(TGameSaveContext* context)
{
    if (context->WriteInt(Name.GetValue()))
        return SaveFailed("Name");
    if (context->WriteInt(aid))
        return SaveFailed("aid");
    if (context->WriteMatrix(World))
        return SaveFailed("World");
    if (context->WriteInt(aPath.count))
        return SaveFailed("ap");
    // The points go out as raw 28-byte records. OnLoadGame reads them as one block, so the layout
    // of TPath is part of the save format.
    for (int a = 0; a < aPath.count; ++a)
        if (context->GetStream()->Write(&aPath.items[a], int(sizeof(TPath))) != int(sizeof(TPath)))
            return SaveFailed("aPath[a]");
    if (context->WriteFloat(pathdistance))
        return SaveFailed("pathdistance");
    if (context->WriteInt(WaitType))
        return SaveFailed("WaitType");
    if (context->WriteFloat(waittime))
        return SaveFailed("waittime");
    // The loader passes this number to FieldAt, so a field's id has to equal its place in the
    // system's list. With -1 the five work values below are left out of the chunk, and the loader
    // skips them by the same test.
    const int32_t fieldId = pField ? pField->id : -1;
    if (context->WriteInt(fieldId))
        return SaveFailed("pField->id");
    if (fieldId >= 0)
    {
        if (context->WriteInt(Work))
            return SaveFailed("Work");
        if (context->WriteInt(tid))
            return SaveFailed("tid");
        if (context->WriteInt(trailingid))
            return SaveFailed("trailingid");
        if (context->WriteInt(status))
            return SaveFailed("status");
        if (context->WriteInt(trackdir))
            return SaveFailed("trackdir");
    }
    // Vehicle and implement are stored by slot number, with -1 for none.
    if (Vehicle.pVehicle)
    {
        if (context->WriteInt(Vehicle.pVehicle->SlotIndex))
            return SaveFailed("Vehicle.pVehicle->machineid");
    }
    else if (context->WriteInt(-1))
        return SaveFailed("mn");
    if (Vehicle.pExtension)
    {
        if (context->WriteInt(Vehicle.pExtension->SlotIndex))
            return SaveFailed("Vehicle.pExtension->machineid");
    }
    else if (context->WriteInt(-1))
        return SaveFailed("mn");
    return 0;
}

// Everything is read and checked before the record changes; out-of-range values refuse the chunk.
int TAIAgent::OnLoadGame(TGameSaveContext* context)
{
    // These defaults matter where the chunk has no value: direction stays 0 for chunks up to
    // version 9, which do not carry it.
    int32_t name, id, count, waitType, fieldId, work = 0, trail = -1, trailing = -1, lowered = 0, direction = 0;
    int32_t vehicleId, extensionId;
    float distance, wait;
    TMatrix world;
    if (context->ReadInt(&name))
        return LoadFailed(context, "Name");
    if (context->ReadInt(&id))
        return LoadFailed(context, "aid");
    if (context->ReadMatrix(&world))
        return LoadFailed(context, "World");
    // Two points go in front of a worker with a field.
    if (context->ReadInt(&count) || count < 0 || count > kAgentPathPoints - 2)
        return LoadFailed(context, "ap");
    // Static because 8192 points of 28 bytes, 229376 bytes, are a lot for the stack. The buffer is
    // shared by all workers, so two loads must not overlap.
    static TPath sPath[kAgentPathPoints];
    if (count > 0 && context->GetStream()->Read(sPath, int(sizeof(TPath)) * count) != int(sizeof(TPath)) * count)
        return LoadFailed(context, "aPath[a]");
    if (context->ReadFloat(&distance))
        return LoadFailed(context, "pathdistance");
    if (context->ReadInt(&waitType) || waitType < 0 || waitType >= kWaitTypes)
        return LoadFailed(context, "WaitType");
    if (context->ReadFloat(&wait))
        return LoadFailed(context, "waittime");
    // The id is checked against the fields present now, so the fields have to be loaded before
    // their workers.
    if (context->ReadInt(&fieldId) || (fieldId >= 0 && (!gAISystem || fieldId >= gAISystem->FieldCount())))
        return LoadFailed(context, "fieldid");
    if (fieldId >= 0)
    {
        if (context->ReadInt(&work) || work < 0 || work > kWorkNone)
            return LoadFailed(context, "Work");
        if (context->ReadInt(&trail) || trail < -1 || trail >= kFieldTrails)
            return LoadFailed(context, "tid");
        if (context->ReadInt(&trailing))
            return LoadFailed(context, "trailingid");
        if (context->ReadInt(&lowered))
            return LoadFailed(context, "status");
        if (context->GetVersion() > 9 && context->ReadInt(&direction))
            return LoadFailed(context, "trackdir");
    }
    if (context->ReadInt(&vehicleId) || vehicleId < -1 || vehicleId >= kVehicleSlots)
        return LoadFailed(context, "vehid");
    // Read to keep the stream in step; the implement itself is found again at connector 0 by
    // BindImplement.
    if (context->ReadInt(&extensionId))
        return LoadFailed(context, "extid");
    TGameVehicle* vehicle = vehicleId >= 0 ? WorkerSlotVehicle(vehicleId) : nullptr;

    // The checks are over, and the record changes from here on. World is set before Position() is
    // used below.
    Name = TName::FromValue(name);
    aid = id;
    World = world;
    aPath.count = count;
    std::memcpy(aPath.items, sPath, sizeof(TPath) * size_t(count));
    pathdistance = distance;
    WaitType = waitType;
    waittime = wait;
    if (fieldId >= 0)
    {
        pField = gAISystem->FieldAt(fieldId);
        Work = work;
        tid = trail;
        trailingid = trailing;
        status = lowered;
        trackdir = direction;
        const TVector at = Position();
        if (TPath* p = InsertPath(0))
            *p = {at, 2, 4, 0.0f};
        // The second insertion pushes the first one back, so the path starts with the kind 1
        // point, then the kind 2 point, then the saved ones. At most 8190 + 2 = 8192 points
        // result, which just fits.
        if (TPath* p = InsertPath(0))
            *p = {at, 1, 4, 0.0f};
    }
    // TakeVehicle is not used here, as its modes other than 2 would end the job just restored. If
    // the slot holds no vehicle the worker loads without one.
    if (vehicle)
    {
        Vehicle.pVehicle = vehicle;
        vehicle->Flags = (vehicle->Flags | kVehicleFlagWorkerDriven) & ~uint32_t(kVehicleFlagWorkerAssigned);
        vehicle->ShowDriver(1);
        BindImplement();
        __AdminRefreshPanel();
    }
    return 0;
}
