/*
 * Drives a machine through physics joints. OnInput builds an input record from packed keys and
 * analogue actions, while ApplyReceivedInput rebuilds one from stored values. Both pass it to
 * SetInput, which settles the steering angle, the pedal amounts and the state flags. Update then
 * runs _StepGearbox on those results before _UpdateWheel turns them into joint commands, so input
 * given after a step acts on the next one. Cruise speeds live in a table beside the models and
 * count only together with the cruise bit. Static objects register the class fields and the
 * manager during start-up, in order of definition.
 */
#include "farm/gamelogic/vehicle2.h"

#include <cmath>
#include <cstring>

#include "ageia/dynamics.h"

#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/orbitcamera.h"

namespace
{
enum
{
    kClassNode = 18,
    kClassInputAction = 23,
    kClassDynamicsBody = 80,
    kClassDynamicsJoint = 82,
};

// Roles of the fourteen actions.
enum
{
    kActionDrive = 0,
    kActionBrake = 1,
    kActionSteerNegative = 2,
    kActionSteerPositive = 3,
    kActionHandbrake = 4,
    kActionParkingToggle = 5,
    kActionAnalogueThrottle = 8,
    kActionAnalogueBrake = 9,
    kActionAnalogueLeft = 10,
    kActionAnalogueRight = 11,
    kActionJoyHandbrake = 12,
    kActionJoyParkingToggle = 13,
};

constexpr float kTargetSteerRate = 50.0f;   // degrees per second toward a steering target
constexpr float kDirectSteerTime = 2.0f;    // seconds of direct steering after a direct input
constexpr float kStoppedSpeed = 4.0f * 0.2777778f;  // 4 km/h in m/s
// Sent with velocity 0 to the joint of an undriven wheel. _UpdateWheel also compares sentForce
// with it to see whether that command is already in place.
constexpr float kFreeRollForce = 0.01f;
const TName kKeyL("L");
const TName kKeyK("K");

float Clamp(float x, float low, float high)
{
    return x < low ? low : x > high ? high : x;
}

// x moves toward the target by step (not past it); a step of infinite size lands on it.
float MoveToward(float x, float target, float step)
{
    if (x < target)
        return x + step < target ? x + step : target;
    // From 3 toward 0 with step 0.5 the result is 2.5; from 0.3 it is 0, not -0.2. A step of 0
    // leaves x where it is.
    return x - step > target ? x - step : target;
}

// The step of a value that covers `amount` in `time` seconds over dt: everything at once when the
// time is not above 0.
float Rate(float amount, float time, float dt)
{
    // With amount 10, time 2 and dt 0.05 the step is 0.25. The infinite step relies on the callers
    // bounding the result, as MoveToward, rise and the clamps on p and q do.
    return time > 0.0f ? amount / time * dt : INFINITY;
}

enum
{
    kCruiseEntries = 64,
};

// The cruise speed of each drive model that cruises (the record has no field for it).
struct TCruise
{
    const TVehicle2* model;
    float speed;
};
// Static storage starts zeroed, so a null model marks a free entry from the beginning.
TCruise sCruise[kCruiseEntries];

// The whole table is searched for the model before a free entry is used, because EndCruise leaves
// holes and stopping at the first one could give a model two entries. The result is null on a miss
// without create, or when the table is full. The caller fills in the speed of a new entry.
TCruise* FindCruise(const TVehicle2* model, bool create)
{
    TCruise* free = nullptr;
    for (TCruise& c : sCruise)
    {
        if (c.model == model)
            return &c;
        if (!c.model && !free)
            free = &c;
    }
    if (create && free)
        free->model = model;
    return create ? free : nullptr;
}

// Clears the bit and the entry together, so the entry can be reused by another model.
void EndCruise(TVehicle2* v)
{
    v->stateFlags &= ~uint32_t(kDriveCruise);
    if (TCruise* c = FindCruise(v, false))
        *c = TCruise{};
}

float Value(TInputAction* action)
{
    return __ActionValue(action);
}

bool RawDown(TName name)
{
    TInput* input = gInputManager ? gInputManager->FindInput(name) : nullptr;
    return input && input->IsDown();
}

// Declared early because _UpdateWheel needs it, while the body stands near the end in the same
// unnamed namespace.
TVector NodePosition(TDynamicsBody* body);

TClusterClass<TVehicle2, "TVehicle2"> sVehicle2Info(TVehicle2::GetPrototype());
TClusterClass<TVehicle2Wheel, "TVehicle2Wheel"> sWheelInfo(nullptr);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The constructor of the single static instance does the registration. It has to be defined below
// the two class infos, since statics of one source file are built in order of definition.
struct TVehicle2Members
{
    TVehicle2Members()
    {
        sVehicle2Info.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        for (int i = kVehicle2Wheels - 1; i >= 0; --i)
        {
            // Wheels are embedded in the drive model, so their pointers are registered at offsets
            // from the start of the model. In the stored layout, with aWheel at 84 and 64 bytes
            // per wheel, pJointDrive of wheel 1 lies at 84 + 64 + 4 = 152.
            const uint32_t wheel = uint32_t(offsetof(TVehicle2, aWheel) + i * sizeof(TVehicle2Wheel));
            sVehicle2Info.AddMember(kClusterMemberReference, wheel + offsetof(TVehicle2Wheel, pBody),
                                    kClassDynamicsBody, 1, "TVehicle2Wheel::pBody");
            sVehicle2Info.AddMember(kClusterMemberReference, wheel + offsetof(TVehicle2Wheel, pJointDrive),
                                    kClassDynamicsJoint, 1, "TVehicle2Wheel::pJointDrive");
            sVehicle2Info.AddMember(kClusterMemberReference, wheel + offsetof(TVehicle2Wheel, pJointSteer),
                                    kClassDynamicsJoint, 1, "TVehicle2Wheel::pJointSteer");
        }
        sVehicle2Info.AddMember(kClusterMemberReference, offsetof(TVehicle2, pJointSteering), kClassDynamicsJoint, 1,
                                "pJointSteering");
        sVehicle2Info.AddMember(kClusterMemberReference, offsetof(TVehicle2, pBody), kClassDynamicsBody, 1, "pBody");
        sVehicle2Info.AddMember(kClusterMemberReference, offsetof(TVehicle2, aInputAction), kClassInputAction,
                                kVehicle2Actions, "aInputAction");
        // The same three pointers again, now relative to the wheel, for the wheel's own class
        // info.
        sWheelInfo.AddMember(kClusterMemberReference, offsetof(TVehicle2Wheel, pBody), kClassDynamicsBody, 1, "pBody");
        sWheelInfo.AddMember(kClusterMemberReference, offsetof(TVehicle2Wheel, pJointDrive), kClassDynamicsJoint, 1,
                             "pJointDrive");
        sWheelInfo.AddMember(kClusterMemberReference, offsetof(TVehicle2Wheel, pJointSteer), kClassDynamicsJoint, 1,
                             "pJointSteer");
    }
} sVehicle2Members;
#pragma GCC diagnostic pop
}  // namespace

TClassInfo* __GetVehicle2WheelClass()
{
    return &sWheelInfo;
}

// ---------------------------------------------------------------------------
// Curves

void TLinearCurve::Set(float a0, float a1, float b0, float b1)
{
    y0 = a0;
    y1 = a1;
    x0 = b0;
    x1 = b1;
    // Guards the division against a span of almost 0. Set(50, 20, 0, 10) gives slope -3 and
    // intercept 50, so Evaluate(5) returns 35.
    if (std::fabs(x1 - x0) > 1e-5f)
    {
        slope = (y1 - y0) / (x1 - x0);
        intercept = y0 - slope * x0;
    }
    else
        slope = intercept = 0.0f;
}

float TLinearCurve::Evaluate(float x) const
{
    if (x < x0)
        return y0;
    if (x > x1)
        return y1;
    return slope * x + intercept;
}

float TSineCurve::Evaluate(float x, float e) const
{
    if (x < x0)
        return y0;
    // The second test keeps the division below from a zero span. Past both checks the base of pow
    // lies between 0 and 1, so a fractional exponent is valid.
    if (x > x1 || x1 <= x0)
        return y1;
    // An exponent below 1 makes the curve climb early: with e = 0.6, half of the span already
    // gives about 86 % of the way from y0 to y1.
    return y0 + std::sin(std::pow((x - x0) / (x1 - x0), e) * 1.5707964f) * (y1 - y0);
}

// ---------------------------------------------------------------------------
// TVehicle2

TVehicle2::TVehicle2()
    : steerLimit(0.0f), steerRate(), returnAcceleration(0.0f), steerAcceleration(0.0f), steerVelocity(0.0f),
      steerAngle(0.0f), inputFlags(0), directTimer(0.0f), rampRate{1.0f, 5.0f}, rampMultiplier(1.0f),
      pJointSteering(nullptr), wheelCount(0), aWheel(), pBody(nullptr), gearbox(), reverse(0), stateFlags(0),
      throttle(0.0f), brake(0.0f), steerInput(0.0f), steeringActive(0), differential(0.4f), parkingBrake(0),
      aInputAction(), keyState(), lastSteer(0.0f), lastThrottle(0.0f), lastBrake(0.0f), lastTarget(0.0f), lastFlags(0),
      authored(0)
{
    className = TName("TVehicle2");
    // The gear index stays below the gear count, itself at most 8, so this start value restricts
    // nothing; a smaller one does.
    gearbox.highestGear = kVehicle2Gears;
}

TClassInfo* TVehicle2::GetClassInfo()
{
    return &sVehicle2Info;
}

// A length has no sign, so the driving direction must come from reverse. Without a main body the
// speed is 0.
float TVehicle2::GetSpeed()
{
    return pBody ? gGameDynamics->GetLinearVelocity(pBody).Length() : 0.0f;
}

// Other bits of the word are kept. The brake itself reacts at the next OnInput or
// ApplyReceivedInput, which copy bit 0 into the input record.
void TVehicle2::SetHandbrake(int flag)
{
    if (flag)
        parkingBrake |= 1u;
    else
        parkingBrake &= ~1u;
}

void TVehicle2::SetInput(TVehicle2Input input)
{
    // Values from a peer or an axis may be anything: what is not a number counts as none.
    for (float* value : {&input.steer, &input.throttle, &input.brake, &input.dt, &input.target})
        if (!std::isfinite(*value))
            *value = 0.0f;
    // 1.
    if (gSession->IsActive())
    {
        // Stored before the pedals are swapped for reverse: ApplyReceivedInput sends these values
        // through SetInput again, where the swap happens. They are already free of non-finite
        // numbers.
        lastSteer = input.steer;
        lastThrottle = input.throttle;
        lastBrake = input.brake;
        lastTarget = input.target;
        lastFlags = input.flags;
    }
    // 2.
    inputFlags = input.flags;
    steerInput = input.steer;
    const float speed = GetSpeed();
    // The highest steering speed allowed at the current driving speed; only the rate-based branch
    // below uses it.
    float r = steerRate.Evaluate(speed);
    const float dt = input.dt;
    const float L = steerLimit;
    float s = steerAngle;

    // 3. In reverse the brake pedal drives.
    if (input.flags & kDriveInputTarget)
        reverse = (input.flags & kDriveInputReverse) ? 1 : 0;
    float t = input.throttle;
    float b = input.brake;
    // Later code sees drive and brake amounts, not pedals: in reverse, throttle 0 and brake 1
    // become t = 1 and b = 0.
    if (reverse)
    {
        t = input.brake;
        b = input.throttle;
    }
    // 4.
    steeringActive = input.steer != 0.0f ? 1 : 0;

    // 5.
    if (input.flags & kDriveInputTarget)
        s = Clamp(MoveToward(s, input.target, kTargetSteerRate * dt), -L, L);
    else if ((input.flags & kDriveInputDirect) || directTimer > 0.0f)
    {
        // Each direct input restarts the timer, so direct steering outlasts the axis returning to
        // its centre. During that time the angle follows the input at once: with a limit of 40,
        // steer 0.25 gives 10 degrees. Without it, the slower rate-based steering would take over
        // the moment the axis reads 0.
        if (input.flags & kDriveInputDirect)
            directTimer = kDirectSteerTime;
        if (directTimer > 0.0f)
            directTimer -= dt;
        s = Clamp(input.steer * L, -L, L);
    }
    else
    {
        float g = input.steer;
        bool atStop = false;
        // a. Pushing against a stop counts as no input.
        if ((s == -L && g < 0.0f) || (s == L && g > 0.0f))
        {
            // Clearing g leads to the coasting branch, and clearing steerInput keeps the steering
            // state bit unset. The exact comparison with the limit works because Clamp returns the
            // limit itself.
            g = 0.0f;
            steerInput = 0.0f;
            atStop = true;
            steerVelocity = Clamp(MoveToward(steerVelocity, 0.0f, steerAcceleration * dt), -r, r);
        }
        if (g != 0.0f)
        {
            // b.
            float acceleration = steerAcceleration;
            // Input opposite to the present angle steers back toward the centre, which uses its
            // own acceleration and four times the speed limit. The small threshold keeps an angle
            // near 0 from counting as deflected.
            if (std::fabs(s) > 0.01f && s * g < 0.0f)
            {
                acceleration = returnAcceleration;
                r *= 4.0f;
            }
            steerVelocity += g * acceleration * dt;
            // Removes nine tenths of the excess instead of cutting it off: with r = 10, a velocity
            // of 20 becomes 11. The speed can therefore stay slightly above r.
            if (std::fabs(steerVelocity) > r)
                steerVelocity += Sign(steerVelocity) * (r - std::fabs(steerVelocity)) * 0.9f;
            s = Clamp(s + steerVelocity * dt, -L, L);
        }
        else if (atStop || s == 0.0f || returnAcceleration == 0.0f)
            s = Clamp(s + steerVelocity * dt, -L, L);  // c. coasting
        else
        {
            // c. Self-centring.
            steerVelocity = 0.0f;
            // Velocity is zeroed every time, so centring does not speed up from frame to frame.
            // With returnAcceleration 100 and dt 0.05 the step is 1.5 x 100 x 0.0025 = 0.375
            // degrees. Since dt is squared, longer frames centre faster per second.
            const float step = 1.5f * returnAcceleration * dt * dt;
            if (s > 0.0f)
            {
                s = Clamp(s - step, -L, L);
                // Stops at 0 instead of crossing the centre, which would make the angle swing from
                // side to side. It also keeps the next block from running in the same call.
                if (s < 0.0f)
                    s = 0.0f;
            }
            if (s < 0.0f)
            {
                s = Clamp(s + step, -L, L);
                if (s > 0.0f)
                    s = 0.0f;
            }
        }
    }
    steerAngle = s;

    // 6.
    throttle = t;
    brake = b;
    uint32_t flags = 0;
    if (input.flags & kDriveInputLock3)
        flags |= kDriveStateLocked3;
    if (input.flags & kDriveInputLock2)
        flags |= kDriveStateLocked2;
    if (t != 0.0f)
        flags |= kDriveStateThrottle;
    if (b != 0.0f)
        flags |= kDriveStateBrake;
    // Tests the member, not the input record, because pushing against a stop has cleared the
    // member.
    if (steerInput != 0.0f)
        flags |= kDriveStateSteering;
    if (input.handbrake)
        flags |= kDriveStateHandbrake;
    // The mask 0xCF leaves 0x10 and 0x20 alone, so the cruise and horn bits survive every input.
    stateFlags = (stateFlags & ~kDriveStateInputBits) | flags;
}

// Reads keyState as it stands, so PackKeys has to run first for the keys to be current.
void TVehicle2::OnInput(float dt)
{
    TInputAction** a = aInputAction;
    auto down = [&](int i) { return keyState.IsDown(i) ? 1.0f : 0.0f; };
    auto pressed = [&](int i) { return (keyState.GetBits(i) & 2) != 0; };

    // 1. A squared response of the analogue steering.
    const float axis = Value(a[kActionAnalogueRight]) - Value(a[kActionAnalogueLeft]);
    // Squaring softens small movements and Sign restores the direction: 0.5 becomes 0.25 and -0.5
    // becomes -0.25.
    const float analogue = Sign(axis) * std::fmin(axis * axis, 1.0f);
    // 2.
    uint32_t flags = 0;
    if (RawDown(kKeyL))
        flags |= kDriveInputLock3;
    if (RawDown(kKeyK))
        flags |= kDriveInputLock2;
    if (Value(a[kActionAnalogueThrottle]) != Value(a[kActionAnalogueBrake]))
        flags |= kDriveInputAnalogue;
    if (analogue != 0.0f)
        flags |= kDriveInputDirect;
    // 3.
    const int handbrake =
        (parkingBrake & 1u) || keyState.IsDown(kActionHandbrake) || keyState.IsDown(kActionJoyHandbrake) ? 1 : 0;
    // 4.
    TVehicle2Input input;
    // Opposite keys cancel out. Key and axis together may exceed 1; direct steering then clamps
    // the angle to the limit, and _StepGearbox clamps the pedal amounts.
    input.steer = down(kActionSteerPositive) - down(kActionSteerNegative) + analogue;
    input.throttle = Value(a[kActionAnalogueThrottle]) + down(kActionDrive);
    input.brake = Value(a[kActionAnalogueBrake]) + down(kActionBrake);
    input.handbrake = handbrake;
    input.dt = dt;
    input.target = 0.0f;
    input.flags = flags;
    // The parking toggle and the direction choice come after this call, so the handbrake flag and
    // the pedal swap follow them only at the next input.
    SetInput(input);
    // 5.
    if (pressed(kActionParkingToggle) || pressed(kActionJoyParkingToggle))
        parkingBrake ^= 1u;
    // 6. The driving direction is chosen when almost stopped.
    if (std::fabs(gearbox.q) < 0.1f && GetSpeed() < kStoppedSpeed)
    {
        // Drive is the braking pedal while reversing, and brake is the one going forward. Holding
        // the braking pedal therefore first stops the machine and then sends it the other way,
        // once the drive force has faded and the speed is below about 1.11 m/s.
        if (reverse)
        {
            if (keyState.IsDown(kActionDrive) || keyState.IsDown(kActionAnalogueThrottle))
                reverse = 0;
        }
        else if (keyState.IsDown(kActionBrake) || keyState.IsDown(kActionAnalogueBrake))
            reverse = 1;
    }
}

void TVehicle2::ReleaseControls()
{
    // Comes before the window check, so cruise control ends even when the rest is skipped.
    EndCruise(this);
    if (gGamePlay->IsMachineActionsWindowVisible())
        return;
    keyState.ClearBits(kVehicle2Actions, 7);
    for (int i : {kActionAnalogueBrake, kActionAnalogueThrottle, kActionAnalogueLeft, kActionAnalogueRight})
        if (aInputAction[i])
            aInputAction[i]->Consume();
    // The fourth value sets the handbrake for this input only; the parking-brake word is
    // untouched. In an active session SetInput also stores this neutral input as the last one.
    TVehicle2Input input = {0.0f, 0.0f, 0.0f, 1, gTimer ? gTimer->GetFrameTime() : 0.0f, 0.0f, 0};
    SetInput(input);
}

void TVehicle2::ApplyReceivedInput(float dt)
{
    SetInput(TVehicle2Input{lastSteer, lastThrottle, lastBrake, int32_t(parkingBrake & 1u), dt, lastTarget, lastFlags});
}

void TVehicle2::SetCruiseSpeed(float speed)
{
    // Written as a negation so that a speed that is not a number ends cruise control too.
    if (!(speed > 0.0f))
    {
        EndCruise(this);
        return;
    }
    // With a full table neither the entry nor the bit is set, and cruise control does not start.
    if (TCruise* c = FindCruise(this, true))
    {
        c->speed = speed;
        stateFlags |= kDriveCruise;
    }
}

void TVehicle2::SetSpeedLimits(float forward, float reverseLimit, float factor)
{
    // The cap is computed only here, so a change of reverse or cruise speed shows after the next
    // call. With forward 10, factor 0.5 and cruise speed 4 the cap is min(5, 4) = 4.
    float cap = std::fabs(reverse ? reverseLimit : forward * factor);
    // The bit can be set without an entry, because SetSyncInput writes the whole flag word. Then
    // only the passed limits count.
    if (stateFlags & kDriveCruise)
        if (const TCruise* c = FindCruise(this, false))
            cap = std::fmin(cap, c->speed);
    // A cap of 0 would mean "no cap": the slowest positive value holds the machine instead.
    if (!(cap > 0.0f))
        cap = 1e-6f;
    // Every gear gets the cap, so it still holds after a shift.
    for (TVehicle2Gear& g : gearbox.aGear)
        g.cap = cap;
}

float TVehicle2::GetEngineSpeed() const
{
    return std::fabs(gearbox.output);
}

TDynamicsBody* TVehicle2::GetWheelBody(int wheel) const
{
    // The array size is tested as well, since wheelCount is a plain field that may exceed it.
    if (wheel < 0 || wheel >= wheelCount || wheel >= kVehicle2Wheels)
        return nullptr;
    return aWheel[wheel].pBody;
}

float TVehicle2::GetWheelRadius(int wheel) const
{
    if (wheel < 0 || wheel >= wheelCount || wheel >= kVehicle2Wheels)
        return 0.0f;
    return aWheel[wheel].radius;
}

TDriveSyncInput TVehicle2::GetSyncInput() const
{
    return TDriveSyncInput{stateFlags, {lastSteer, lastThrottle, lastBrake, lastTarget}, int32_t(lastFlags), reverse,
                           int32_t(parkingBrake)};
}

void TVehicle2::SetSyncInput(const TDriveSyncInput& in)
{
    // Replaces the whole word, cruise and horn bits included. With reverse also taken over, the
    // next ApplyReceivedInput swaps the pedals accordingly.
    stateFlags = in.flags;
    lastSteer = in.input[0];
    lastThrottle = in.input[1];
    lastBrake = in.input[2];
    lastTarget = in.input[3];
    lastFlags = uint32_t(in.inputFlags);
    reverse = in.reverse;
    parkingBrake = uint32_t(in.parkingBrake);
}

TDriveSyncState TVehicle2::GetSyncState() const
{
    return TDriveSyncState{{throttle, brake, steerInput}, {aWheel[0].sentForce, aWheel[1].sentForce, aWheel[2].sentForce}};
}

void TVehicle2::SetSyncState(const TDriveSyncState& in)
{
    throttle = in.state[0];
    brake = in.state[1];
    steerInput = in.state[2];
    // Covers the first three wheels. Only the remembered force changes; no joint is commanded
    // here.
    for (int i = 0; i < 3; ++i)
        aWheel[i].sentForce = in.torque[i];
}

void TVehicle2::_StepGearbox(uint32_t f, int inReverse, float v, float t, float b, float dt)
{
    TVehicle2Gearbox& box = gearbox;
    const int count = box.gearCount < 0 ? 0 : box.gearCount > kVehicle2Gears ? kVehicle2Gears : box.gearCount;
    if (count == 0)
        return;
    // An index outside the authored gears falls back to the first gear before it is used on the
    // array.
    if (box.gear < 0 || box.gear >= count)
        box.gear = 0;
    // An amount of 0 counts as 1 because T and B also set the release speeds. With T at 0 and a
    // release time above 0, q would never fall after the throttle is let go. The flags, not the
    // amounts, tell whether a pedal is used.
    t = Clamp(t == 0.0f ? 1.0f : t, 0.0f, 1.0f);
    b = Clamp(b == 0.0f ? 1.0f : b, 0.0f, 1.0f);

    // 1. The speed limit of the gear.
    TVehicle2Gear* g = &box.aGear[box.gear];
    float limit = 0.0f;
    if (!(f & kDriveStateBrake))
    {
        // Taken from the gear held before shifting. While braking the limit stays 0, so any motion
        // counts as too fast and runs the retarding branch.
        limit = std::fabs(inReverse ? g->reverseLimit : g->forwardLimit);
        if (g->cap > 0.0f && limit > g->cap)
            limit = g->cap;
    }
    // 2. One gear step at most.
    if ((box.gear > 0 && v < g->downshiftSpeed) || box.gear > box.highestGear)
        --box.gear;
    else if (box.gear < count - 1 && box.gear < box.highestGear && v > g->upshiftSpeed)
        ++box.gear;
    // Fetched again because the index may have changed. Each gear keeps its own q and p, so the
    // new gear continues from its own values.
    g = &box.aGear[box.gear];

    // 3.
    const float T = g->forceCurve.Evaluate(v, 0.6f) * t;
    const float B = g->retardCurve.Evaluate(v) * b;
    const float X = (f & kDriveStateHandbrake) ? g->handbrakeTarget : (f & kDriveStateBrake) ? B : g->defaultTarget;
    const bool held = (f & (kDriveStateBrake | kDriveStateHandbrake)) != 0;
    // p rises toward its target and stops there.
    auto rise = [&](float target) {
        // The step is a share of the target: target 100, riseTime 0.5 and dt 0.05 give 10 per
        // call. When the target is below p, p drops to it at once.
        const float step = Rate(target, g->riseTime, dt);
        g->p = g->p + step < target ? g->p + step : target;
    };

    if (v > limit)
    {
        // 4.
        const float Y = ((f & kDriveStateThrottle) || held) ? ((f & kDriveStateHandbrake) ? g->handbrakeTarget : B) : X;
        // Above the limit, an unpressed pedal with no handbrake gives the default target. Throttle
        // or brake gives the retard curve, and the handbrake gives its own target.
        rise(Y);
        g->q = MoveToward(g->q, 0.0f, Rate(T, g->releaseTime2, dt));
    }
    else if (held)
    {
        // 5.
        rise(X);
        // With throttle held against the handbrake q keeps its value, so the drive force is there
        // when the brake is released.
        if (!(f & kDriveStateThrottle))
            g->q = MoveToward(g->q, 0.0f, Rate(T, g->releaseTime2, dt));
    }
    else
    {
        // 6.
        if (g->p != 0.0f)
        {
            g->p -= Rate(g->retardCurve.y1, g->decayTime, dt);
            if (g->p < 0.0f)
                g->p = 0.0f;
        }
        if (f & kDriveStateThrottle)
        {
            const float w = (g->fixedDriveForce >= 0.0f && (f & kDriveStateSteering)) ? g->fixedDriveForce : T;
            // Without a force to reach q stays.
            if (w != 0.0f)
            {
                // Drive builds up as a negative q: with w = 200, driveTime 2 and dt 0.05 it falls
                // by 5 per call until -200. If w shrinks below the present size of q, q is cut to
                // -w at once.
                g->q -= Rate(w, g->driveTime, dt);
                if (g->q < -w)
                    g->q = -w;
            }
        }
        else
            g->q = MoveToward(g->q, 0.0f, Rate(T, g->releaseTime, dt));
    }
    // 7, 8.
    g->output = g->q > g->p - g->q ? g->q : g->p - g->q;
    // For q at or below 0 and p at or above 0, the output is p plus the size of q: q = -20 and p =
    // 50 give 70. Only the copy in the gearbox carries the sign for reverse. OnInput reads the
    // copied q before allowing a change of direction.
    box.q = g->q;
    box.p = g->p;
    box.output = inReverse ? -g->output : g->output;
}

void TVehicle2::Update(float dt)
{
    if (!pNode || !pNode->IsVisible())
        return;
    const float speed = GetSpeed();
    // Must precede the wheels, which read the output and p computed here.
    _StepGearbox(stateFlags, reverse, speed, throttle, brake, dt);
    const int count = wheelCount < 0 ? 0 : wheelCount > kVehicle2Wheels ? kVehicle2Wheels : wheelCount;
    for (int i = 0; i < count; ++i)
        _UpdateWheel(i, speed, dt);
    if (pJointSteering)
        gGameDynamics->SetDriveOrientation(pJointSteering, TVector(1.0f, 0.0f, 0.0f, 0.0f), steerAngle);
}

void TVehicle2::_UpdateWheel(int index, float speed, float dt)
{
    TVehicle2Wheel& wheel = aWheel[index];
    // A wheel without a radius gets no command.
    if (!(wheel.radius > 0.0f))
        return;
    const TVehicle2Gear& first = gearbox.aGear[0];
    if (wheel.pJointDrive && wheel.driveShare != 0.0f)
    {
        // The steering seen from the wheel: negated on the right side.
        float steer = steerAngle;
        if (wheel.pBody && pBody && pBody->pNode)
        {
            const TVector side = pBody->pNode->GetWorldMatrix().GetRow(0);
            if ((NodePosition(wheel.pBody) - NodePosition(pBody)).Dot(side) > 0.0f)
                steer = -steer;
        }
        // The factor slows the wheels on the inside of a curve and speeds up the others: with
        // differential 0.4, a steer of 1 gives 0.6 and -1 gives 1.4. Straight ahead it is 1.
        float k = InterpolateClamped(steer, -1.0f, 1.0f, 1.0f + differential, 1.0f - differential);

        if (gGameDynamics->GetDriveKind(wheel.pJointDrive) == kDriveKindAngularVelocity)
            gGameDynamics->SetDriveAngularVelocity(wheel.pJointDrive,
                                                   TVector(gearbox.output * wheel.driveShare, 0.0f, 0.0f, 0.0f));
        else
        {
            const bool locking = (stateFlags & (kDriveStateLocked2 | kDriveStateLocked3)) != 0;
            // Aims ahead of the present speed so the motor keeps pulling: speed 5 gives 5 x 3.6 +
            // 10 = 28, or forwardLimit if lower. Any retarding force makes the goal 0.
            float w = gearbox.p != 0.0f ? 0.0f : std::fmin(speed * 3.6f + 10.0f, first.forwardLimit);
            if (locking && w >= 2.0f)
                w = 2.0f;
            // A smaller wheel than wheel 2 turns faster (a wheel 2 without a radius scales nothing).
            const float reference = aWheel[2].radius > 0.0f ? aWheel[2].radius : wheel.radius;
            // Only half of the radius difference counts: reference 0.8 and radius 0.4 give (2 - 1)
            // x 0.5 + 1 = 1.5 times w. Without throttle the motor aims for standstill.
            float target = throttle == 0.0f ? 0.0f : ((reference / wheel.radius - 1.0f) * 0.5f + 1.0f) * w;
            float angular = target / wheel.radius;
            if (reverse)
                angular = -angular;

            float force = (stateFlags & kDriveStateThrottle) ? std::fabs(first.output * wheel.driveShare)
                                                              : std::fabs(first.defaultTarget);
            // Later cases override earlier ones, so the order is the priority: throttle or idle,
            // brake, handbrake, wheel lock.
            if (stateFlags & kDriveStateBrake)
                force = std::fabs(wheel.brakeFactor * first.output);
            if (stateFlags & kDriveStateHandbrake)
                force = std::fabs(wheel.parkingFactor * first.output);
            if ((index == 2 && (stateFlags & kDriveStateLocked2)) || (index == 3 && (stateFlags & kDriveStateLocked3)))
            {
                force = std::fabs(wheel.parkingFactor * first.output) * 10.0f;
                // A factor of 0 makes the sent velocity 0, so the tenfold force holds the wheel
                // still.
                k = 0.0f;
            }

            // Picks the rates so that rampRate[0] speeds the wheel up and rampRate[1] slows it in
            // both directions, as reverse speeds are negative. With the defaults 1 and 5 and dt
            // 0.05, a forward wheel gains 0.1 per step and loses 0.25.
            const int side = reverse ? 1 : 0;
            if (angular > wheel.motorVelocity)
                wheel.motorVelocity = std::fmin(wheel.motorVelocity + rampRate[side] * rampMultiplier * dt * 2.0f, angular);
            else
                wheel.motorVelocity = std::fmax(wheel.motorVelocity - rampRate[1 - side] * dt, angular);

            // The curve factor is applied after the ramp, so it follows the steering without delay
            // and does not build up in motorVelocity.
            const float velocity = wheel.motorVelocity * k;
            if (velocity != wheel.sentVelocity || force != wheel.sentForce)
            {
                gGameDynamics->SetMotor(wheel.pJointDrive, velocity, force, 0);
                wheel.sentVelocity = velocity;
                wheel.sentForce = force;
            }
        }
    }
    else if (wheel.pJointDrive && (wheel.sentVelocity != 0.0f || wheel.sentForce != kFreeRollForce))
    {
        gGameDynamics->SetMotor(wheel.pJointDrive, 0.0f, kFreeRollForce, 0);
        wheel.sentVelocity = 0.0f;
        wheel.sentForce = kFreeRollForce;
    }

    if (wheel.pJointSteer)
    {
        // Each wheel scales the common angle: steerFactor 0.5 at 20 degrees gives -10. The common
        // steering joint in Update gets the angle without this negation.
        const float angle = -(wheel.steerFactor * steerAngle);
        if (angle != wheel.sentSteer)
        {
            gGameDynamics->SetDriveOrientation(wheel.pJointSteer, TVector(1.0f, 0.0f, 0.0f, 0.0f), angle);
            wheel.sentSteer = angle;
        }
    }
}

namespace
{
TVector NodePosition(TDynamicsBody* body)
{
    // A missing body or node yields the zero vector, so callers need no check of their own.
    return body && body->pNode ? body->pNode->GetWorldMatrix().GetTranslation() : TVector::cZero;
}
}  // namespace

// ---------------------------------------------------------------------------
// TVehicle2Manager

static TVehicle2Manager sVehicle2Manager;
TVehicle2Manager* gVehicle2Manager = &sVehicle2Manager;

namespace
{
// Its static instance is defined after the manager object, so the manager is already constructed
// when its address is handed over.
struct TVehicle2Registration
{
    TVehicle2Registration() { gManagerManager->AddManager("Vehicle2", "Vehicle2", &gVehicle2Manager, &sVehicle2Manager); }
} sVehicle2Registration;
}  // namespace

TVehicle2Manager::TVehicle2Manager() : aVehicle2()
{
    AddArray(aVehicle2, TVehicle2::GetClassInfo());
}

TVehicle2Manager::~TVehicle2Manager()
{
    // The manager owns the drive models in its list and deletes them with itself.
    aVehicle2.DeleteAndFree();
    // Clears the global pointer only if it still refers to this object, so another manager
    // installed there stays reachable.
    if (gVehicle2Manager == this)
        gVehicle2Manager = nullptr;
}

void TVehicle2Manager::UpdateManager(float dt)
{
    // The list may hold null entries, which are skipped, and the count is read anew on each pass.
    for (int i = 0; i < aVehicle2.GetCount(); ++i)
        if (TVehicle2* model = aVehicle2[i])
            model->Update(dt);
}
