#include "farm/gamelogic/driveseam.h"

#include <cstring>

#include "core/system/log.h"

namespace
{
enum
{
    kStandIns = 64,
};

TDriveStandIn sStandIns[kStandIns];
int sStandInCount = 0;
bool sAnnounced = false;

TDriveModelSeam sDriveModel;
}  // namespace

constinit TDriveModelSeam* gDriveModelSeam = &sDriveModel;

TDriveStandIn* __DriveStandIn(void* model)
{
    if (!model)
        return nullptr;
    for (int i = 0; i < sStandInCount; ++i)
        if (sStandIns[i].model == model)
            return &sStandIns[i];
    if (!sAnnounced)
    {
        sAnnounced = true;
        LogError("TVehicle2", "no drive model is installed: machines keep their input without driving");
    }
    if (sStandInCount >= kStandIns)
        return nullptr;
    TDriveStandIn* s = &sStandIns[sStandInCount++];
    memset(s, 0, sizeof(*s));
    s->model = model;
    s->limitFactor = 1.0f;
    return s;
}

void __ResetDriveStandIns()
{
    sStandInCount = 0;
}

void TDriveModelSeam::SetHandbrake(void* model, int on)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->handbrake = on ? (s->handbrake | 1) : (s->handbrake & ~1);
}

void TDriveModelSeam::SetInput(void* model, const TDriveInput& input)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
    {
        s->input = input;
        s->inputFlags = input.flags;
        ++s->inputCount;
    }
}

void TDriveModelSeam::OnInput(void* model, float dt)
{
    // No keys are read: the driver's input bits are clear.
    if (TDriveStandIn* s = __DriveStandIn(model))
    {
        s->flags &= ~uint32_t(kDriveThrottle | kDriveBrake | kDriveSteer | kDriveHandbrake);
        ++s->ownInputCount;
    }
}

void TDriveModelSeam::ApplyReceivedInput(void* model, float dt)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
    {
        s->input.dt = dt;
        ++s->inputCount;
    }
}

void TDriveModelSeam::ReleaseControls(void* model)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
    {
        s->throttle = 0.0f;
        s->brake = 0.0f;
        s->flags &= ~kDriveDriverInput;
        ++s->releaseCount;
    }
}

uint32_t TDriveModelSeam::GetFlags(void* model)
{
    TDriveStandIn* s = __DriveStandIn(model);
    return s ? s->flags : 0;
}

void TDriveModelSeam::SetFlags(void* model, uint32_t flags)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->flags = flags;
}

void TDriveModelSeam::SetInputFlags(void* model, uint32_t flags)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->inputFlags = flags;
}

int TDriveModelSeam::GetReverse(void* model)
{
    TDriveStandIn* s = __DriveStandIn(model);
    return s ? s->reverse : 0;
}

void TDriveModelSeam::SetReverse(void* model, int reverse)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->reverse = reverse;
}

float TDriveModelSeam::GetSteering(void* model)
{
    TDriveStandIn* s = __DriveStandIn(model);
    return s ? s->steering : 0.0f;
}

void TDriveModelSeam::SetSteering(void* model, float degrees)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->steering = degrees;
}

float TDriveModelSeam::GetSteeringLimit(void* model)
{
    TDriveStandIn* s = __DriveStandIn(model);
    return s ? s->steeringLimit : 0.0f;
}

void TDriveModelSeam::SetSteeringLimit(void* model, float degrees)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->steeringLimit = degrees;
}

void TDriveModelSeam::SetCruiseSpeed(void* model, float speed)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->cruiseSpeed = speed;
}

void TDriveModelSeam::SetSpeedLimits(void* model, float forward, float reverse, float factor)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
    {
        s->forwardLimit = forward;
        s->reverseLimit = reverse;
        s->limitFactor = factor;
    }
}

void TDriveModelSeam::SetThrottle(void* model, float throttle)
{
    if (TDriveStandIn* s = __DriveStandIn(model))
        s->throttle = throttle;
}

float TDriveModelSeam::GetBrake(void* model)
{
    TDriveStandIn* s = __DriveStandIn(model);
    return s ? s->brake : 0.0f;
}

float TDriveModelSeam::GetEngineSpeed(void* model)
{
    return 0.0f;
}

TDynamicsBody* TDriveModelSeam::GetWheelBody(void* model, int wheel)
{
    return nullptr;
}

TInputActionState* TDriveModelSeam::GetKeyState(void* model)
{
    return nullptr;
}
