// The worker's driving: each frame the path becomes driver input for the vehicle's drive model (the
// same record a player's keys produce), with a steering and a speed look-ahead, a reverse and
// turning manoeuvre for targets inside the turning circle, waiting for other workers, the lights by
// the time of day, fetching an implement, and walking on foot.
#include <algorithm>
#include <cmath>

#include "core/system/log.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/workers/workergame.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/workers/machines.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kManoeuvreStep = 5.0f;
// How near the line beyond a raise point the vehicle must be for the steering point to go on along
// that line (half the 0.5 m reach radius).
constexpr float kOnTheLine = 0.25f;
// How far behind the vehicle a point it has just come level with may lie (a frame's way and more).
constexpr float kSweptBehind = 2.0f;
// How far beyond the steering look-ahead a point driven past must lie before it is approached again.
constexpr float kLineUp = 2.0f;
// Km/h below the target speed over which the throttle eases off from full to none.
constexpr float kThrottleEase = 3.0f;

enum : int32_t
{
    kPointReverse = 0x1,
    kPointManoeuvreOver70 = 0x2,
    kPointNear = 0x4,
    kPointSlow = 0x8,
    // Set on a point with an action the vehicle has driven past, while it backs away from it.
    kPointDrivenPast = 0x100,
    kInputTarget = 0x1,
    kInputReverse = 0x8,
    kInputRight = 0x10,
    kInputLeft = 0x20,
};

float IC(float x, float x0, float x1, float y0, float y1)
{
    if (x <= x0)
        return y0;
    if (x >= x1)
        return y1;
    return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

float Flat(const TVector& a, const TVector& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

TVector Along(const TVector& p, const TVector& d, float s)
{
    return TVector(p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f);
}

// Horizontal unit direction from a to b (zero when they coincide in x/z).
TVector FlatDirection(const TVector& a, const TVector& b)
{
    const float len = Flat(a, b);
    if (len < 1e-30f)
        return TVector(0, 0, 0, 0);
    return TVector((b.x - a.x) / len, 0.0f, (b.z - a.z) / len, 0.0f);
}

float Yaw(const TVector& v)
{
    return std::atan2(v.x, v.z) * 180.0f / kPi;
}

float Wrap180(float e)
{
    while (e > 180.0f)
        e -= 360.0f;
    while (e < -180.0f)
        e += 360.0f;
    return e;
}

// One frame of driver input to the vehicle's drive model.
void DriveInput(TGameVehicle* vehicle, const TVehicle2Input& input)
{
    if (vehicle->pVehicle)
        vehicle->pVehicle->SetInput(input);
}

void StopInput(TAIAgent* agent, float dt)
{
    DriveInput(agent->Vehicle.pVehicle, TVehicle2Input{0, 0, 0, 1, dt, 0, kInputTarget});
}

// A manoeuvre point in front of the path; false (the job stopped, logged) when the buffer is full.
bool InsertManoeuvre(TAIAgent* agent, const TVector& at, int flags, float wait)
{
    TAIAgent::TPath* p = agent->InsertPath(0);
    if (!p)
    {
        LogError("TAIAgent::Update", "worker %d: the path is full, the turning manoeuvre is refused", agent->aid);
        agent->Stop();
        return false;
    }
    *p = {at, 0, flags, wait};
    return true;
}
}  // namespace

int TAIAgent::MeasureVehicle(int force)
{
    TGameVehicle* vehicle = Vehicle.pVehicle;
    if (!vehicle || (!force && steering[4] > 0.0f))
        return 0;
    TVector wheel[3];
    for (int i = 0; i < 3; ++i)
        if (WheelPosition(vehicle, i, &wheel[i]))
            return 1;
    const float limit = SteeringLimit(vehicle);
    if (!(limit > 0.0f))
        return 1;
    steering[0] = limit;
    steering[1] = kManoeuvreStep;
    steering[2] = wheel[0].Distance(wheel[1]);
    steering[3] = wheel[0].Distance(wheel[2]);
    steering[4] = steering[3] / std::sin(limit * kPi / 180.0f);
    return 0;
}

namespace
{
// A first attachment's states as the machines report them: pulled in by the lift or hook, coupled.
constexpr int kAttachmentPulledIn = 2, kAttachmentCoupled = 4;
}  // namespace

void TAIAgent::CheckImplementCoupled(int waiting)
{
    if (!Vehicle.pExtension)
        return;
    const int state = AttachmentState(Vehicle.pExtension);
    if (state == kAttachmentCoupled || (waiting && state == kAttachmentPulledIn))
        return;
    Stop();
    ReleaseImplement(Vehicle.pExtension);
}

void TAIAgent::Update(float dt)
{
    // 1.
    WaitUpdate(dt);
    TGameVehicle* vehicle = Vehicle.pVehicle;
    if (vehicle)
    {
        // 3.
        if (steering[4] == 0.0f)
            MeasureVehicle(0);
        // 4. The player drives the reserved vehicle.
        if (!(vehicle->Flags & kVehicleFlagWorkerDriven))
            return;
        // 5.
        BodyMatrix(vehicle, &World);
        // 6. A wait holds the vehicle, but an implement uncoupled meanwhile still ends the job: the
        // lift it waits for may never move again.
        if (WaitType != 0 || paused)
        {
            StopInput(this, dt);
            CheckImplementCoupled(1);
            return;
        }
        // 7.
        if (aPath.count == 0)
        {
            blocker = -1;
            blockerTime = 0.0f;
            StopInput(this, dt);
            return;
        }
        const TVector P = Position();
        const TVector F = World.GetRow(2);
        const TVector X = World.GetRow(0);
        const TPath& first = aPath[0];
        const TVector target = first.position;
        // 8. Reached; also a point straight above or below, which gives no direction.
        const float d0 = Flat(P, target);
        if (P.Distance(target) < 0.25f || d0 < 1e-6f)
        {
            OnPathPoint(dt);
            return;
        }
        // 9.
        const float hour = (gGameLogicManager ? gGameLogicManager->status.gametime : 600.0f) / 60.0f;
        ShowFirstLight(vehicle, hour < 7.0f || hour > 20.0f ? 1 : 0);
        // 10.
        const TVector velocity = BodyVelocity(vehicle);
        const float speed = std::sqrt(velocity.Dot(velocity)) * 3.6f;  // km/h
        // What the vehicle gained over the last frame, the gain to expect of this one.
        const float gain = std::max(0.0f, speed - lastSpeed);
        lastSpeed = speed;
        const float L1 = IC(speed, 5.0f, 20.0f, 3.0f, 5.0f);
        const float L2 = IC(speed, 5.0f, 20.0f, 6.0f, 15.0f);
        // The steering point rounds a point onto the segment beyond it, so that the vehicle lines up
        // with the next segment: a plain point, and the points that lead onto a band (preparation
        // and lowering, on the band's row line). The raise points at a
        // band's end are driven to unless the vehicle is already on the line beyond them, so that
        // the raising happens where the point lies, within its reach radius, and not as the vehicle
        // turns off for the headland.
        TVector D = FlatDirection(P, target);
        TVector T1 = target, T2 = target;
        float run = d0;
        // The way to the next point with an action: the worker stops there to wait, so its speed
        // falls towards it as towards the path's end.
        float toStop = first.kind != 0 ? d0 : -1.0f;
        bool placed = false, rounds = first.kind != 3 && first.kind != 4;
        if (d0 > L1)
        {
            T1 = Along(P, D, L1);
            placed = true;
        }
        if (d0 > L2)
            T2 = Along(P, D, L2);
        else if (aPath.count > 1)
        {
            for (int i = 1; i < aPath.count && run < L2; ++i)
            {
                const TVector& a = aPath[i - 1].position;
                const TVector& b = aPath[i].position;
                const TVector s = FlatDirection(a, b);
                const float len = Flat(a, b);
                // The vehicle already on the line beyond the point, within half its reach radius:
                // following that line takes it over the point.
                if (i == 1 && !rounds)
                    rounds = std::fabs((P.x - a.x) * s.z - (P.z - a.z) * s.x) < kOnTheLine;
                if (!placed && rounds && run + len > L1)
                {
                    T1 = Along(a, s, L1 - run);
                    placed = true;
                }
                T2 = run + len > L2 ? Along(a, s, L2 - run) : b;
                run += len;
                if (toStop < 0.0f && aPath[i].kind != 0)
                    toStop = run;
            }
        }
        D = FlatDirection(P, T1);
        if (D.x == 0.0f && D.z == 0.0f)
            D = FlatDirection(P, target);
        steeringTarget[0] = T1;
        steeringTarget[1] = T2;
        // 11.
        if (run < 10.0f && !Vehicle.pExtension)
        {
            const TVector last = aPath[aPath.count - 1].position;
            for (int i = 0; i < WorkerImplementCount(); ++i)
            {
                TGameVehicleExtension* implement = WorkerImplementAt(i);
                if (!IsFreeImplement(implement) || BodyPosition(implement).Distance(last) >= 8.0f)
                    continue;
                Stop();
                CoupleImplement(implement);
                return;
            }
        }
        // 12.
        const float e = Wrap180(Yaw(D) - Yaw(F));
        for (float& h : headingError)
            h += (e - h) * 0.5f;
        const float a = headingError[0];
        const bool forward = std::fabs(a) < 90.0f;
        // 13.
        TImplementWorkerSettings* ai = ImplementSettings();
        float vmax = 40.0f;
        if (ai && ai->transportspeed > 0.0f)
            vmax = ai->transportspeed;
        if (speedmode == 1)
            vmax = 20.0f;
        else if (speedmode == 2 && ai)
            vmax = 2.0f * ai->workspeed;
        const float vdist = IC(toStop >= 0.0f ? std::min(run, toStop) : run, 0.0f, 15.0f, 0.1f * vmax, vmax);
        const float vturn = IC(std::fabs(a), 10.0f, 90.0f, vdist, 8.0f);
        float v = IC(std::fabs(a), 5.0f, 30.0f, vturn, 0.5f * vturn);
        float throttle = 1.0f, brake = 0.0f, angle = a;
        int handbrake = 0;
        uint32_t side = 0;
        bool reverse = false;
        const float R = steering[4];
        const TVector CL = Along(P, X, -(R + 0.5f));
        const TVector CR = Along(P, X, R + 0.5f);
        const bool reversePoint = (first.flags & kPointReverse) != 0;
        if (reversePoint)
        {
            // 14.
            const float dL = CL.Distance(target), dR = CR.Distance(target);
            bool close = false;
            if ((dL < 0.9f * R && dL > 0.3f * R) || (dR < 0.9f * R && dR > 0.3f * R))
                side = a > 0.0f ? kInputRight : kInputLeft;
            else if (dL < 0.9f * R || dR < 0.9f * R)
                close = true;
            v = 10.0f;
            throttle = 0.0f;
            brake = 1.0f;
            angle = a < 0.0f ? -(a + 180.0f) : -(a - 180.0f);
            if (speed > 3.0f && velocity.Dot(F) > 0.0f)
            {
                handbrake = 1;
                throttle = 1.0f;
                brake = 0.0f;
            }
            bool done = forward || close;
            if (done && (first.flags & kPointNear))
                done = d0 < 10.0f;
            if (done)
            {
                OnPathPoint(dt);
                return;
            }
        }
        else
        {
            // A point with an action driven past is backed away from until it lies far enough
            // ahead to line up with the segment beyond it, then approached again.
            const bool backAway = (first.flags & kPointDrivenPast) && std::fabs(a) <= 90.0f && d0 < L1 + kLineUp;
            if ((first.flags & kPointDrivenPast) && std::fabs(a) <= 90.0f && !backAway)
                aPath[0].flags &= ~kPointDrivenPast;
            // 15.1
            if (backAway)
            {
                v = 10.0f;
                throttle = 0.0f;
                brake = 1.0f;
                reverse = true;
                angle = -a;
            }
            else if (std::fabs(a) > 90.0f)
            {
                v = 10.0f;
                throttle = 0.0f;
                brake = 1.0f;
                reverse = true;
                if (first.kind != 0 && d0 < R)
                {
                    // A point with an action close behind (driven past, it does not count as
                    // passed) is backed onto straight, as a reverse point is: at full lock the
                    // vehicle would swing round it and pass it again.
                    angle = a < 0.0f ? -(a + 180.0f) : -(a - 180.0f);
                    aPath[0].flags |= kPointDrivenPast;
                }
                else
                {
                    side = a > 90.0f ? kInputLeft : kInputRight;
                    angle = a > 90.0f ? -90.0f : 90.0f;
                }
            }
            else if (a > 20.0f)
                side = kInputRight;
            else if (a < -20.0f)
                side = kInputLeft;
            // 15.2
            TVector test = T1;
            float r = 0.6f * R;
            if (aPath.count == 1 && run <= 10.0f)
            {
                test = target;
                r = R;
            }
            const bool allowed = !((first.flags & kPointManoeuvreOver70) && std::fabs(angle) <= 70.0f);
            const float dL = CL.Distance(test), dR = CR.Distance(test);
            // 15.3
            // A point with an action inside the turning circle gets the manoeuvre: turning on at
            // full lock with a wheel locked, the vehicle can circle round such a point for ever.
            if (!backAway && (dL < r || dR < r) && std::fabs(angle) > 5.0f && allowed)
            {
                if (first.kind == 0 && ((dL < r && dL > 0.3f * R) || (dR < r && dR > 0.3f * R)))
                    side = angle > 0.0f ? kInputRight : kInputLeft;
                else
                {
                    const int slow = speedmode != 0 ? kPointSlow : 0;
                    if (d0 > R && !InsertManoeuvre(this, Along(P, D, 0.4f * R), 2 | slow, 0.0f))
                        return;
                    const TVector back =
                        TVector(3.0f * F.x + 2.0f * D.x, 3.0f * F.y + 2.0f * D.y, 3.0f * F.z + 2.0f * D.z, 0.0f)
                            .GetNormalized();
                    InsertManoeuvre(this, Along(P, back, -0.4f * steering[1]), 3 | slow, 0.1f);
                    return;
                }
            }
            // 15.4
            float reach = 4.0f;
            if (aPath.count > 1)
                reach = 0.5f;
            else if (first.flags & kPointNear)
                reach = 2.0f;
            // The radius is kept between frames too: a point the vehicle has just come level with,
            // no farther across than the radius, was passed within it. A plain point the steering
            // point has rounded is passed beside, not over: once the vehicle has come level with it
            // within its turning radius it counts as reached (it could come back to it only by
            // circling). A point with an action counts only within the radius.
            const float along = (target.x - P.x) * F.x + (target.z - P.z) * F.z;
            const float across = std::fabs((target.x - P.x) * F.z - (target.z - P.z) * F.x);
            const bool swept = along <= 0.0f && along > -kSweptBehind && across < reach;
            const bool passed = first.kind == 0 && along <= 0.0f && d0 < R;
            if (d0 < reach || swept || passed)
            {
                OnPathPoint(dt);
                return;
            }
        }
        // 16.
        bool blocked = false;
        if (gAISystem)
        {
            for (int i = 0; i < gAISystem->AgentCount(); ++i)
            {
                TAIAgent* w = gAISystem->AgentAt(i);
                if (w == this)
                    continue;
                const TVector Q = w->Position();
                const float dist = P.Distance(Q);
                if (dist >= 30.0f || dist < 1e-30f)
                    continue;
                const TVector n((Q.x - P.x) / dist, (Q.y - P.y) / dist, (Q.z - P.z) / dist, 0.0f);
                float ahead = F.Dot(n);
                float same = F.Dot(w->World.GetRow(2));
                if (reversePoint)
                {
                    ahead = -ahead;
                    same = -same;
                }
                if ((same > 0.5f && dist > 10.0f) || (ahead > 0.0f && dist > 10.0f) || ahead < 0.0f)
                    continue;
                if (same < -0.5f && ahead > 0.5f && aid < w->aid)
                    continue;
                blocked = true;
                blocker = w->aid;
                blockerTime += dt;
                if (w->blocker != aid)
                {
                    StopInput(this, dt);
                    return;
                }
            }
        }
        // 17. A worker blocked only by workers it blocks in turn keeps its blocker and drives on.
        if (!blocked)
        {
            blocker = -1;
            blockerTime = 0.0f;
        }
        const float limit = std::max(v, 8.0f);
        vehicle->MaxSpeedField = vehicle->MaxSpeedRoad = limit;
        // Forward, the throttle eases off towards the target speed and is let go before it is
        // passed: the drive model brakes a machine driven above its limit with the throttle down, and
        // holds that brake until it has slowed far below the limit, so that full throttle would drive
        // it at a fraction of its speed. In the game's frame the drive model steps before this step,
        // with this input and the speed the next physics step leaves: the speed expected at the end
        // of the frame (this one and the gain of the last) is what must stay below the limit.
        if (!reversePoint && !reverse)
            throttle = IC(speed + gain, limit - kThrottleEase, limit, 1.0f, 0.0f);
        uint32_t flags = kInputTarget | side;
        if (reversePoint || reverse)
            flags |= kInputReverse;
        DriveInput(vehicle, TVehicle2Input{0.0f, throttle, brake, handbrake, dt, -angle, flags});
        CheckStorage();
    }
    // 18.
    CheckImplementCoupled(0);
    if (!Vehicle.pVehicle && aPath.count > 0)
    {
        // 19.
        const TVector P = Position();
        const TVector target = aPath[0].position;
        const float d = Flat(P, target);
        TVector dir(0, 0, 0, 0);
        if (d >= 1e-30f)
            dir = TVector((target.x - P.x) / d, 0.0f, (target.z - P.z) / d, 0.0f);
        // 19.1 A position that is no list position counts as none.
        if (trailingid >= 0 && gAISystem && trailingid < gAISystem->AgentCount())
        {
            TAIAgent* followed = gAISystem->AgentAt(trailingid);
            if (d > 2.0f && status != 0 && followed->tid >= 0 && followed->Position().Distance(P) > 10.0f)
                return;
        }
        // 19.2
        if (d < 0.1f)
        {
            OnPathPoint(dt);
            if (aPath.count != 0)
                return;
            for (int i = WorkerVehicleCount() - 1; i >= 0; --i)
            {
                TGameVehicle* v = WorkerVehicleAt(i);
                if (!v || !CanTakeVehicle(v) || BodyPosition(v).Distance(Position()) >= 3.0f)
                    continue;
                // Taking it shows the driver, binds the implement and stops (refused when its steering
                // cannot be measured).
                if (TakeVehicle(v, 0))
                    continue;
                __AdminRefreshLists();
                __AdminRefreshPanel();
                return;
            }
            return;
        }
        // 19.3
        const float step = std::min(d, 5.0f * dt);
        TVector at(P.x + dir.x * step, P.y, P.z + dir.z * step, 1.0f);
        float height;
        if (__WorkerGroundHeight(at, &height))
            at.y = height;
        World.SetRow(3, at);
    }
    // 20.
    pathdistance = aPath.count > 0 ? Position().Distance(aPath[aPath.count - 1].position) : 0.0f;
    if (__AdminSelectedWorker() == this)
        __AdminRefreshPanel();
}
