/*
 * Lets callers drive a TVehicle2 through an opaque pointer: each call casts it, and a null model
 * gives a neutral answer or no effect. Most calls just read or write fields of the model. Cruise
 * speed is the exception, kept in a table beside the models and keyed by their address, with a
 * flag in the model's stateFlags. SetCruiseSpeed only stores the speed; SetSpeedLimits brings it
 * into the gears, so a new cruise speed acts from the next call of that method.
 */
#include "farm/gamelogic/driveseam.h"

#include <cmath>
#include <cstring>

#include "farm/gamelogic/vehicle2.h"

// SetInput copies one struct onto the other byte by byte. This checks the size alone, so the
// fields must also be kept in the same order and types by hand.
static_assert(sizeof(TDriveInput) == sizeof(TVehicle2Input));
static constexpr bool SameBit(uint32_t a, uint32_t b)
{
    return a == b;
}
// GetFlags and SetFlags pass stateFlags through untranslated, so these bits must have the same
// place on both sides.
static_assert(SameBit(kDriveThrottle, kDriveStateThrottle) && SameBit(kDriveBrake, kDriveStateBrake) &&
              SameBit(kDriveSteer, kDriveStateSteering) && SameBit(kDriveHandbrake, kDriveStateHandbrake) &&
              SameBit(kDriveLockWheel2, kDriveStateLocked2) && SameBit(kDriveLockWheel3, kDriveStateLocked3));

namespace
{
enum
{
    // At most this many models can cruise at the same time.
    kCruiseEntries = 64,
};

TVehicle2* Model(void* model)
{
    return static_cast<TVehicle2*>(model);
}

// The cruise speed of each drive model that cruises (the record has no field for it).
struct TCruise
{
    // Null marks a free entry.
    const void* model;
    float speed;
};
TCruise sCruise[kCruiseEntries];

// Searches the whole table before taking a free entry, so a model never gets two. If entries 0 and
// 2 are taken, a new model goes into 1. Gives null when the model has no entry and none may be
// created, or when the table is full. The model must not be null, since that would match a free
// entry.
TCruise* FindCruise(const void* model, bool create)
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

// Flag and table entry are dropped together, which frees the entry for another model.
void EndCruise(TVehicle2* v)
{
    v->stateFlags &= ~uint32_t(kDriveCruise);
    if (TCruise* c = FindCruise(v, false))
        *c = TCruise{};
}

TDriveModelSeam sDriveModel;
}  // namespace

constinit TDriveModelSeam* gDriveModelSeam = &sDriveModel;

void TDriveModelSeam::SetHandbrake(void* model, int on)
{
    if (model)
        Model(model)->SetHandbrake(on);
}

void TDriveModelSeam::SetInput(void* model, const TDriveInput& input)
{
    if (!model)
        return;
    TVehicle2Input in;
    memcpy(&in, &input, sizeof(in));
    Model(model)->SetInput(in);
}

void TDriveModelSeam::OnInput(void* model, float dt)
{
    if (model)
        Model(model)->OnInput(dt);
}

void TDriveModelSeam::PackKeys(void* model)
{
    if (TVehicle2* v = Model(model))
        v->keyState.Pack(kVehicle2Actions, v->aInputAction, 0);
}

// Rebuilds a full input from the last values held in the model, which SetSyncInput can fill, and
// runs it through the normal SetInput. Only the lowest bit of parkingBrake is passed on as the
// handbrake.
void TDriveModelSeam::ApplyReceivedInput(void* model, float dt)
{
    if (TVehicle2* v = Model(model))
        v->SetInput(TVehicle2Input{v->lastSteer, v->lastThrottle, v->lastBrake, int32_t(v->parkingBrake & 1u), dt,
                                   v->lastTarget, v->lastFlags});
}

void TDriveModelSeam::ReleaseControls(void* model)
{
    if (TVehicle2* v = Model(model))
    {
        // Cruise ends here too, so its cap no longer holds once the controls are taken up again.
        EndCruise(v);
        v->ReleaseControls();
    }
}

uint32_t TDriveModelSeam::GetFlags(void* model)
{
    return model ? Model(model)->stateFlags : 0;
}

// Replaces the whole word; to change one bit, start from the result of GetFlags.
void TDriveModelSeam::SetFlags(void* model, uint32_t flags)
{
    if (model)
        Model(model)->stateFlags = flags;
}

void TDriveModelSeam::SetInputFlags(void* model, uint32_t flags)
{
    if (model)
        Model(model)->inputFlags = flags;
}

int TDriveModelSeam::GetReverse(void* model)
{
    return model ? Model(model)->reverse : 0;
}

// Any nonzero value is stored as 1.
void TDriveModelSeam::SetReverse(void* model, int reverse)
{
    if (model)
        Model(model)->reverse = reverse ? 1 : 0;
}

float TDriveModelSeam::GetSteering(void* model)
{
    return model ? Model(model)->steerAngle : 0.0f;
}

void TDriveModelSeam::SetSteering(void* model, float degrees)
{
    if (model)
        Model(model)->steerAngle = degrees;
}

float TDriveModelSeam::GetSteeringLimit(void* model)
{
    return model ? Model(model)->steerLimit : 0.0f;
}

void TDriveModelSeam::SetSteeringLimit(void* model, float degrees)
{
    if (model)
        Model(model)->steerLimit = degrees;
}

void TDriveModelSeam::SetCruiseSpeed(void* model, float speed)
{
    TVehicle2* v = Model(model);
    if (!v)
        return;
    // Written as a negation so that NaN ends the cruise too, along with zero and negative speeds.
    if (!(speed > 0.0f))
    {
        EndCruise(v);
        return;
    }
    // With the table full, nothing is stored and the flag stays as it was.
    if (TCruise* c = FindCruise(v, true))
    {
        c->speed = speed;
        v->stateFlags |= kDriveCruise;
    }
}

void TDriveModelSeam::SetSpeedLimits(void* model, float forward, float reverse, float factor)
{
    TVehicle2* v = Model(model);
    if (!v)
        return;
    // The factor scales the forward limit only, and the sign of either limit is dropped. Forward
    // 10 with factor 0.5 gives 5, which a cruise speed of 4 lowers to 4; a reverse limit of -3
    // gives 3.
    float cap = std::fabs(v->reverse ? reverse : forward * factor);
    // Cruise can only lower the cap. The flag may be set without an entry, for instance when it
    // came in through SetSyncInput; the cap then stays as it is.
    if (v->stateFlags & kDriveCruise)
        if (const TCruise* c = FindCruise(v, false))
            cap = std::fmin(cap, c->speed);
    // A cap of 0 would mean "no cap": the slowest positive value holds the machine instead.
    if (!(cap > 0.0f))
        cap = 1e-6f;
    // All gears get the same cap, so the limit does not depend on which gear is engaged.
    for (TVehicle2Gear& g : v->gearbox.aGear)
        g.cap = cap;
}

void TDriveModelSeam::SetThrottle(void* model, float throttle)
{
    if (model)
        Model(model)->throttle = throttle;
}

float TDriveModelSeam::GetBrake(void* model)
{
    return model ? Model(model)->brake : 0.0f;
}

// The sign of the gearbox output is dropped, so the result does not tell the direction.
float TDriveModelSeam::GetEngineSpeed(void* model)
{
    return model ? std::fabs(Model(model)->gearbox.output) : 0.0f;
}

TDynamicsBody* TDriveModelSeam::GetWheelBody(void* model, int wheel)
{
    TVehicle2* v = Model(model);
    // The index must lie below both the model's own wheel count and the fixed limit
    // kVehicle2Wheels.
    if (!v || wheel < 0 || wheel >= v->wheelCount || wheel >= kVehicle2Wheels)
        return nullptr;
    return v->aWheel[wheel].pBody;
}

float TDriveModelSeam::GetWheelRadius(void* model, int wheel)
{
    TVehicle2* v = Model(model);
    if (!v || wheel < 0 || wheel >= v->wheelCount || wheel >= kVehicle2Wheels)
        return 0.0f;
    return v->aWheel[wheel].radius;
}

TInputActionState* TDriveModelSeam::GetKeyState(void* model)
{
    return model ? &Model(model)->keyState : nullptr;
}

void TDriveModelSeam::GetSyncInput(void* model, TDriveSyncInput* out)
{
    *out = TDriveSyncInput{};
    if (!model)
        return;
    // The order steer, throttle, brake, target must match the indices in SetSyncInput.
    const TVehicle2* v = Model(model);
    *out = TDriveSyncInput{v->stateFlags,         {v->lastSteer, v->lastThrottle, v->lastBrake, v->lastTarget},
                           int32_t(v->lastFlags), v->reverse,
                           int32_t(v->parkingBrake)};
}

void TDriveModelSeam::SetSyncInput(void* model, const TDriveSyncInput& in)
{
    if (!model)
        return;
    TVehicle2* v = Model(model);
    // Overwrites all state flags, and reverse below is stored as received, without the reduction
    // to 0 or 1 that SetReverse makes.
    v->stateFlags = in.flags;
    v->lastSteer = in.input[0];
    v->lastThrottle = in.input[1];
    v->lastBrake = in.input[2];
    v->lastTarget = in.input[3];
    v->lastFlags = uint32_t(in.inputFlags);
    v->reverse = in.reverse;
    v->parkingBrake = uint32_t(in.parkingBrake);
}

void TDriveModelSeam::GetSyncState(void* model, TDriveSyncState* out)
{
    *out = TDriveSyncState{};
    if (!model)
        return;
    const TVehicle2* v = Model(model);
    *out = TDriveSyncState{{v->throttle, v->brake, v->steerInput},
                           {v->aWheel[0].sentForce, v->aWheel[1].sentForce, v->aWheel[2].sentForce}};
}

void TDriveModelSeam::SetSyncState(void* model, const TDriveSyncState& in)
{
    if (!model)
        return;
    TVehicle2* v = Model(model);
    v->throttle = in.state[0];
    v->brake = in.state[1];
    v->steerInput = in.state[2];
    // Only wheels 0 to 2 are synchronised, matching what GetSyncState writes; further wheels keep
    // their values.
    for (int i = 0; i < 3; ++i)
        v->aWheel[i].sentForce = in.torque[i];
}
