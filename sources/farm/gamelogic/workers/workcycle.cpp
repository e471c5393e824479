// The worker's work cycle: a job finds a trail on the field, drives a route to it, prepares and
// lowers the implement, drives the trail, raises beyond its end, turns on the headland and takes
// the next trail the other way, until no trail is left, a storage runs empty or full, or the job
// is stopped. The wait states hold the worker while machine actions and hydraulics move.
#include <algorithm>
#include <cmath>

#include "core/system/format.h"
#include "core/system/log.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/machines.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/workers/workergame.h"

namespace
{
enum : uint32_t
{
    // Direction 1, and implements without this flag, use slots 2 and 3.
    kAIReversedSlots = 0x2,  // direction -1 uses slots 4 and 5
    kAIHydraulics = 0x400,
};

const char kHydraulics[] = "Hydraulics";

// Work types named by the implement's flags, in order of precedence.
const struct
{
    // The first matching entry wins, so an implement with both 0x1000000 and 0x100000 does work 5,
    // not 0.
    uint32_t bit;
    int work;
} kWorkBits[] = {{0x2000000, 3}, {0x1000000, 5}, {0x800000, 2}, {0x400000, 4}, {0x200000, 1}, {0x100000, 0}};

// Gives the point s along d and l along lat from base. w is set to 1 because the inputs may carry
// other values there.
TVector Point(const TVector& base, const TVector& d, float s, const TVector& lat, float l)
{
    return TVector(base.x + d.x * s + lat.x * l, base.y + d.y * s + lat.y * l, base.z + d.z * s + lat.z * l, 1.0f);
}

// "%S %S": the worker's name and a message text, as one registered name in the game log.
void LogWorkerMessage(const TAIAgent* agent, const char* key)
{
    char16_t name[256];
    FormatStringNW(name, 256, u"%s", __GetNameText(agent->Name));
    char text[512];
    FormatStringN(text, 512, "%S %S", name, __GetNameText(TName(key)));
    __WorkerLogMessage(TName(text), TName());
}

bool SlotPresent(TGameVehicleExtension* implement, int slot)
{
    // A negative state means the implement has no such slot.
    return implement && SlotState(implement, slot) >= 0;
}

int LowerSlot(const TImplementWorkerSettings* ai, int direction)
{
    return (ai->flags & kAIReversedSlots) && direction == -1 ? 4 : 2;
}

int RaiseSlot(const TImplementWorkerSettings* ai, int direction)
{
    return (ai->flags & kAIReversedSlots) && direction == -1 ? 5 : 3;
}

// The trail search of one direction with that direction's offset and width.
int FindTrailFor(TAIAgent* agent, const TImplementWorkerSettings* ai, int direction)
{
    const bool second = direction == -1;
    return agent->pField->FindTrail(agent->aid, agent->Work, direction, second ? ai->offset2 : ai->offset,
                                    second ? ai->width2 : ai->width, ai->searchmode);
}
}  // namespace

// Points into the attached implement, so it is valid only while that stays attached; null without
// one.
TImplementWorkerSettings* TAIAgent::ImplementSettings() const
{
    return Vehicle.pExtension ? &Vehicle.pExtension->AI : nullptr;
}

// Looks the trail up by tid on each call. Fetch it again after tid changes, since a new trail may
// lie in another slot.
TAITrail* TAIAgent::HeldTrail() const
{
    return pField && tid >= 0 && tid < kFieldTrails ? &pField->aTrail[tid] : nullptr;
}

// Returns 0 as soon as a work type is found, even if StartWork then finds no trail and stops the
// job.
int TAIAgent::StartImplementWork()
{
    TImplementWorkerSettings* ai = ImplementSettings();
    if (!Vehicle.pVehicle || !pField || !ai)
        return 1;
    for (const auto& w : kWorkBits)
        if (ai->flags & w.bit)
        {
            StartWork(pField, w.work);
            return 0;
        }
    return 1;
}

// Reserves a trail, then fills the path with the road route to it and the trail's own points, and
// finally sets the implement up for the drive.
void TAIAgent::StartWork(TAIField* field, int work)
{
    TImplementWorkerSettings* ai = ImplementSettings();
    if (!field || !Vehicle.pVehicle || !ai)
        return;
    // 1.
    pField = field;
    Work = work;
    // 2.
    tid = field->FindTrail(aid, work, 0, ai->offset, ai->width, ai->searchmode);
    if (tid < 0)
    {
        tid = -1;
        Stop();
        return;
    }
    // 3. Nearer to the far end: the trail of the other direction.
    const TVector P = Position();
    TAITrail* trail = HeldTrail();
    // The trail of the other direction begins at the end nearer to the worker. The held one is
    // released first because FindTrail skips every reserved row, including the worker's own.
    if (P.Distance(trail->endPoint) < P.Distance(trail->startPoint))
    {
        const int direction = -trail->direction;
        field->ReleaseTrail(tid, 0);
        tid = FindTrailFor(this, ai, direction);
        if (tid < 0)
        {
            tid = -1;
            Stop();
            return;
        }
        trail = HeldTrail();
    }
    // 4.
    trackdir = trail->direction;
    // 5. The route over the roads to the trail's start.
    const TVector S = trail->startPoint;
    if (gAISystem)
    {
        // The graph is shared and BuildGraph only appends, so it is cleared for each search.
        TRouteGraph& graph = gAISystem->graph;
        graph.Clear();
        gAISystem->network.BuildGraph(graph);
        const int from = graph.AddPoint(P, 2, 1.0f, 0, 0);
        const int to = graph.AddPoint(S, 2, 1.0f, 0, 0);
        // With no route, only the trail's points are added and the worker heads directly for the
        // lead-in. The same happens without any roads: the goal then links to the start node
        // itself, and the one-entry route adds no points.
        if (from >= 0 && to >= 0 && graph.FindRoute(from, to))
        {
            // route[] runs from the goal back to the first road node.
            for (int i = graph.routeCount - 2; i >= 0; --i)
            {
                const TVector& at = graph.nodes[graph.route[i]].position;
                // Stops 10 m short of the trail, where the lead-in takes over. This also drops the
                // goal, which is at S itself.
                if (at.Distance(S) < 10.0f)
                    break;
                if (!AppendPath(TVector(at.x, at.y, at.z, 1.0f), 0, 0, 0.0f))
                {
                    LogError("TAIAgent::StartWork", "worker %d: the path is full, the job stops", aid);
                    Stop();
                    return;
                }
            }
        }
    }
    // 6.
    if (BuildTrailPath(1))
        return;
    // 7.
    PrepareTransport();
}

// Appends the lead-in, row points and end of the held trail. Bit 0 of flags adds the point that
// readies the implement (kind 1); bit 1 replaces the headland turn with a final end (kind 4).
// Returns 1 only when the path was full and the job has been stopped, so callers must then leave
// at once.
int TAIAgent::BuildTrailPath(int flags)
{
    TAITrail* trail = HeldTrail();
    TImplementWorkerSettings* ai = ImplementSettings();
    if (!trail || !ai)
        return 0;
    const TVector S = trail->startPoint, E = trail->endPoint, d = trail->directionVector;
    const float R = TurningRadius();
    const float e = ai->turnwidth;
    const TVector none(0, 0, 0, 0);
    struct TNew
    {
        TVector at;
        int kind, flags;
    };
    TNew points[64];
    int n = 0;
    auto add = [&](const TVector& at, int kind, int f) {
        if (n < 64)
            points[n++] = {at, kind, f};
    };
    // 1. Lead-in.
    if (e > 0.0f)
    {
        // With a turn width of 6 and a radius of 5, the lead-in points lie 6.8 m and 2.5 m before
        // the start.
        add(Point(S, d, -(0.3f * e + R), none, 0), 0, 0);
        add(Point(S, d, -0.5f * R, none, 0), 0, 12);
    }
    else
        add(Point(S, d, -R, none, 0), 0, 12);
    // 2.
    if (flags & 1)
        add(Point(S, d, -2.0f, none, 0), 1, 12);
    else
        add(Point(S, d, -1.0f, none, 0), 0, 12);
    // 3.
    add(Point(S, d, ai->lowerdistance, none, 0), 2, 44);
    int filled = n;
    const float Lrow = trail->rowLength;
    int rows = 0;
    // Counts a point every 10 m while more than 10 m of row remain: a 100 m row gets 8, from 10 to
    // 80 m.
    for (float s = 10.0f; Lrow - s > 10.0f; s += 10.0f)
        ++rows;
    // The row points go between the lowering point and the end, written straight into the path.
    TNew end[8];
    int m = 0;
    const float raise = ai->raisedistance;
    if (e != 0.0f && !(flags & 2))
    {
        // 5. The headland turn.
        const float r1 = std::max(raise + 4.0f, R), r2 = raise + e;
        const float rA = r1 + 0.8f * (r2 - r1), rB = r1 + 0.4f * (r2 - r1);
        const TVector L2 = pField->Line2;
        const TVector lat(-L2.x * e, -L2.y * e, -L2.z * e, 0.0f);
        // The turn swings out to one side, 3 m then 4 m for a width of 10, rounds its far point at
        // r2 and comes back on the other side. Raising comes first, before the worker leaves the
        // line of the trail.
        end[m++] = {Point(E, d, raise, none, 0), 3, 12};
        end[m++] = {Point(E, d, r1, lat, 0.3f), 0, 8};
        end[m++] = {Point(E, d, rB, lat, 0.4f), 0, 0};
        end[m++] = {Point(E, d, rA, lat, 0.3f), 0, 0};
        end[m++] = {Point(E, d, r2, lat, 0.1f), 0, 0};
        end[m++] = {Point(E, d, rA, lat, -0.3f), 0, 8};
        end[m++] = {Point(E, d, rB, lat, -0.4f), 0, 8};
    }
    else
    {
        // 6. The simple end.
        end[m++] = {Point(E, d, raise, none, 0), 3, 12};
        const TVector beyond = Point(E, d, std::max(raise + 4.0f, R), none, 0);
        if (flags & 2)
            end[m++] = {beyond, 4, 12};
        else
            end[m++] = {beyond, 0, 8};
    }
    // The room for all points is checked before the first is added, so a trail is never left half
    // in the path.
    if (aPath.count + filled + rows + m > kAgentPathPoints)
    {
        LogError("TAIAgent::BuildTrailPath", "worker %d: the path is full, the job stops", aid);
        Stop();
        return 1;
    }
    for (int i = 0; i < filled; ++i)
        AppendPath(points[i].at, points[i].kind, points[i].flags, 0.0f);
    // 4. Row points.
    for (int i = 1; i <= rows; ++i)
        AppendPath(Point(S, d, 10.0f * float(i), none, 0), 0, 32, 0.0f);
    for (int i = 0; i < m; ++i)
        AppendPath(end[i].at, end[i].kind, end[i].flags, 0.0f);
    return 0;
}

// Handles the front point of the path: waits, sets the speed, starts the machine action its kind
// asks for, then removes it. At a raising point it also appends the next trail, which keeps the
// path from running out while trails remain.
void TAIAgent::OnPathPoint(float dt)
{
    // 1.
    if (aPath.count == 0)
        return;
    TPath& point = aPath[0];
    // 2. A waiting point stays while its wait lasts.
    if (point.wait > 0.0f)
    {
        point.wait -= dt;
        if (point.wait >= 0.0f)
            return;
        point.wait = 0.0f;
    }
    // 3.
    speedmode = (point.flags & 0x20) ? 2 : (point.flags & 0x8) ? 1 : 0;
    // 4.
    TGameVehicleExtension* implement = Vehicle.pExtension;
    TImplementWorkerSettings* ai = ImplementSettings();
    switch (point.kind)
    {
    case 1:
    case 4:
        if (SlotPresent(implement, 1))
        {
            implement->ControlSlotAction(1, 1, point.kind == 4 ? 1 : 0);
            // Wait type 4 watches slot 1, the slot just operated; see the table in WaitUpdate.
            WaitType = 4;
            waittime = 0.0f;
        }
        break;
    case 2:
        status = 1;
        if (ai)
        {
            const int slot = LowerSlot(ai, trackdir);
            if (SlotPresent(implement, slot))
            {
                implement->ControlSlotAction(slot, 0, 0);
                waittime = 0.0f;
                WaitType = trackdir > 0 ? 5 : 6;
            }
            if (ai->flags & kAIHydraulics)
            {
                ControlNamedAction(kHydraulics, 0);
                // Only one wait can be held at a time, and a slot's wait takes precedence over the
                // hydraulics.
                if (WaitType == 0)
                {
                    WaitType = 3;
                    waittime = 0.0f;
                }
            }
        }
        break;
    case 3:
        status = 0;
        if (TAITrail* trail = HeldTrail())
        {
            // Copied before the release, because the search below may fill this same slot with the
            // new trail.
            const int direction = trail->direction;
            if (ai)
            {
                const int slot = RaiseSlot(ai, trackdir);
                if (SlotPresent(implement, slot))
                {
                    implement->ControlSlotAction(slot, 0, 0);
                    WaitType = trackdir > 0 ? 7 : 8;
                    waittime = 0.0f;
                }
                if (ai->flags & kAIHydraulics)
                {
                    ControlNamedAction(kHydraulics, 1);
                    if (WaitType == 0)
                    {
                        WaitType = 2;
                        waittime = 0.0f;
                    }
                }
            }
            // Books the whole trail as done before the search, so its rows count as finished and
            // not as free work.
            pField->ReleaseTrail(tid, 1);
            tid = -1;
            if (ai)
            {
                // Trails alternate in direction, and each direction has its own offset and width.
                // If none is found, tid stays -1 and the worker drives the remaining turn points
                // until the path is empty and the job ends.
                const int next = FindTrailFor(this, ai, -direction);
                tid = next >= 0 ? next : -1;
                if (TAITrail* t = HeldTrail())
                {
                    trackdir = t->direction;
                    // BuildTrailPath stops the job when the path is full.
                    if (BuildTrailPath(0))
                        return;
                }
            }
        }
        break;
    default:
        break;
    }
    // 5.
    RemoveFirstPath();
    // 6.
    if (aPath.count == 0)
    {
        LogWorkerMessage(this, "locaMsgWorkerDestinationReached");
        Stop();
    }
}

// Ends the current wait when its condition is met. Type 1 counts waittime down; the others count
// it up and poll the machine.
void TAIAgent::WaitUpdate(float dt)
{
    bool done = false;
    switch (WaitType)
    {
    case 0:
        return;
    case 1:
        waittime -= dt;
        // A time above 60 also ends the wait, so a timed wait can't hold the worker longer than
        // that.
        done = waittime <= 0.0f || waittime > 60.0f;
        break;
    case 2:
    case 3:
    {
        waittime += dt;
        // Once the implement is released nothing is left on the lift to wait for.
        const int wanted = WaitType == 2 ? 2 : 0;
        if (!Vehicle.pVehicle || !Vehicle.pExtension || HydraulicsState(Vehicle.pVehicle) == wanted)
            done = true;
        else if (waittime > 4.0f)
        {
            // The lift hasn't arrived after 4 seconds: the command is sent again and the clock
            // restarts. There is no limit on retries.
            ControlNamedAction(kHydraulics, WaitType == 2 ? 1 : 0);
            waittime = 0.0f;
        }
        break;
    }
    default:
    {
        // Slot watched by each wait type: 4 watches slot 1, 5 and 6 the lowering slots 2 and 4, 7
        // and 8 the raising slots 3 and 5.
        static const int kSlotOfWait[] = {0, 0, 0, 0, 1, 2, 4, 3, 5};
        waittime += dt;
        const int slot = WaitType > 0 && WaitType < kWaitTypes ? kSlotOfWait[WaitType] : 1;
        const int state = Vehicle.pExtension ? SlotState(Vehicle.pExtension, slot) : -1;
        // A missing slot or implement gives a negative state and ends the wait, so an implement
        // removed meanwhile can't block the worker.
        done = state < 0 || state == 0 || state == 3;
        break;
    }
    }
    if (done)
    {
        WaitType = 0;
        waittime = 0.0f;
    }
}

// Raises the hydraulics where the implement uses them and operates its slot 0. Used both before
// the drive to a trail and at the end of a job.
void TAIAgent::PrepareTransport()
{
    TImplementWorkerSettings* ai = ImplementSettings();
    if (!ai)
        return;
    if (ai->flags & kAIHydraulics)
    {
        ControlNamedAction(kHydraulics, 1);
        WaitType = 2;
        waittime = 0.0f;
    }
    // Settings exist only with an implement attached, so the check on ai covers this pointer too.
    Vehicle.pExtension->ControlSlotAction(0, 1, 0);
}

int TAIAgent::ControlNamedAction(const char* name, int control)
{
    if (!Vehicle.pVehicle)
        return 1;
    // The leading :: picks the free function; without it the method would call itself.
    return ::ControlNamedAction(Vehicle.pVehicle, name, control);
}

void TAIAgent::CheckStorage()
{
    // Works 0 and 1 use no storage check.
    if (!Vehicle.pExtension || Work == 0 || Work == 1 || Work == kWorkNone)
        return;
    const char* key = nullptr;
    // Work 3 is never stopped by an empty storage, only by a full one.
    if (Work != 3 && AttachmentStorageEmpty(Vehicle.pExtension) == 1)
        key = "locaMsgEmptyAIStorage";
    else if (Vehicle.pVehicle && ConnectorStorageFull(Vehicle.pVehicle) == 1)
        key = "locaMsgFullAIStorage";
    if (!key)
        return;
    LogWorkerMessage(this, key);
    Stop();
    // Makes later calls return at the top, so the message is logged once.
    Work = kWorkNone;
}

void TAIAgent::EndJob()
{
    destination = 0;
    pathdistance = 0.0f;
    if (pField && tid >= 0)
    {
        // Released as incomplete: progress booked so far stays, and the rows are free for another
        // worker.
        pField->ReleaseTrail(tid, 0);
        tid = -1;
    }
    PrepareTransport();
    aPath.count = 0;
    __AdminRefreshPanel();
    if (AdminSystem.IsActive())
        __AdminRefreshLists();
}

void TAIAgent::DrawPath()
{
    if (__AdminSelectedWorker() != this || aPath.count == 0)
        return;
    TMatrix identity;
    identity.SetIdentity();
    // The path's own entries serve as points, with the stride stepping over the rest of each. This
    // needs the position to stay first in TPath.
    DrawOutlineRibbon(identity, aPath.count, aPath.items, 0x80FFFFFF, TVector(0, 1, 0, 0), 2.0f, 0.2f, 0,
                      int(sizeof(TPath)));
}
