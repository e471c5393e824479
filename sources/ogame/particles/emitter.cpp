// Emitters: starting and stopping emission, the emission rate with its distance fall-off, the spawn
// shapes, the initial values of a particle and the per-step update of single particles.
#include <cmath>

#include "core/math/noise.h"
#include "core/system/random.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/sound/sound.h"
#include "ogame/particles/particles.h"

namespace
{
const float kDegrees = 3.14159265358979323846f / 180.0f;
const float kTiny = 1e-30f;
const TName sEmitterClassName("TParticleEmitter");

float Sign()
{
    return gRandom.GetFloat() < 0.5f ? -1.0f : 1.0f;
}

TVector Vec(const float v[3])
{
    return TVector(v[0], v[1], v[2], 1.0f);
}

void Store(float out[3], const TVector& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Speed and direction of a velocity; a velocity too short to give a direction keeps the old one.
void SetVelocity(TParticle& p, const TVector& velocity)
{
    const float speed = velocity.Length();
    p.speed = speed;
    if (speed >= kTiny)
        Store(p.direction, velocity.GetScaled(1.0f / speed));
}

// An even z from -1 to 1 with an even azimuth covers the unit sphere evenly; two even angles would
// crowd the poles. For z = 0.6 the ring radius r is sqrt(1 - 0.36) = 0.8.
TVector RandomUnit()
{
    const float azimuth = 2.0f * 3.14159265358979323846f * gRandom.GetFloat();
    const float z = 2.0f * gRandom.GetFloat() - 1.0f;
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return TVector(std::cos(azimuth) * r, std::sin(azimuth) * r, z, 1.0f);
}

float FrameStep()
{
    return gTimer ? gTimer->GetFrameTime() : 0.0f;
}
}  // namespace


TParticleEmitter::TParticleEmitter()
    : pAnimation(nullptr), age(0), startDelay(0), countdown(0), waited(0), timeScale(1.0f), active(0),
      pEmitterData(nullptr), pSystem(nullptr)
{
    className = sEmitterClassName;
    for (float& s : scales)
        s = 1.0f;
}

TParticleEmitter::~TParticleEmitter() {}

void TParticleEmitter::OnVisibilityChanged(int visible)
{
    if (visible)
        Start();
    else
        Stop();
}

void TParticleEmitter::AssignAnimationData()
{
    __Abort("TOParticleEmitter::AssignAnimationData", "sources/ofx/ofx", 497, "unimplemented");
}

float TParticleEmitter::GetScale(int index) const
{
    return index >= 0 && index < kParticleScales ? scales[index] : 0.0f;
}

void TParticleEmitter::SetScale(int index, float value)
{
    if (index >= 0 && index < kParticleScales)
        scales[index] = value;
}

const TMatrix& TParticleEmitter::NodeWorld() const
{
    return pNode ? pNode->GetWorldMatrix() : TMatrix::cIdentity;
}

// Restarts the clock and draws the delay and time scale anew. Without a manager the emitter counts
// as live. The old waited time needs no reset: EvaluateRate clears it when it finds no countdown
// running.
void TParticleEmitter::Start()
{
    TParticleEmitterData* data = pEmitterData;
    if (!data)
        return;
    const int live = gParticleManager ? gParticleManager->IsLive() : 1;
    if (!live && (data->flags & kParticleOnlyLive))
        return;
    age = 0.0f;
    active = 1;
    startDelay = data->startDelay.Draw();
    countdown = 0.0f;
    timeScale = data->timeScale.Draw();
    if (data->burst.range != 0.0f)
        Emit(int(data->burst.Draw()));
    if (live && data->pSoundData && gSoundManager)
        gSoundManager->PlaySound(data->pSoundData, pNode, -1, 1);
    else if (!live && (data->flags & kParticlePreWarmRestored))
        Simulate(10.0f + 4.0f * gRandom.GetFloat(), 0.5f);
}

// Runs emission and particles ahead in fixed steps. Start asks for 10 to 14 seconds in steps of
// 0.5, so 20 to 28 rounds. A step of zero or less is refused because the loop would not end.
void TParticleEmitter::Simulate(float total, float step)
{
    if (!pSystem || step <= 0.0f)
        return;
    const TMatrix& world = NodeWorld();
    for (float t = 0.0f; t < total; t += step)
    {
        Update(step);
        for (int i = 0; i < pSystem->count; ++i)
            UpdateParticle(&pSystem->freeHead, i, pSystem->particles[i], step, world);
    }
}

// Without a camera the emitter pauses and its age stands still. The start delay counts against the
// duration: a delay of 2 and a duration of 5 leave 3 seconds of emission. A duration of 0 sets no
// end.
void TParticleEmitter::Update(float dt)
{
    TParticleEmitterData* data = pEmitterData;
    if (!active || !data || !gCameraManager || !gCameraManager->GetCamera())
        return;
    age += dt;
    if (age < startDelay)
        return;
    // Called for its effect on a running countdown, which is fitted to the changed rate; the
    // returned count is not used. TParticleManager::ThreadUpdateManager clears the flag after the
    // systems' updates.
    if (data->flags & kParticleRateChanged)
        EvaluateRate(dt);
    else if (data->rate.minimum == 0.0f || (data->duration > 0.0f && age >= data->duration) ||
             data->particleLimit <= 0)
    {
        Stop();
        return;
    }
    if (countdown > 0.0f)
    {
        countdown -= dt;
        waited += dt;
        if (countdown > 0.0f)
            return;
        countdown = 0.0f;
        Emit(1);
    }
    const int n = EvaluateRate(dt);
    if (n > 0)
        Emit(n);
}

// Returns how many particles this step emits. k is the expected number: from 1 up its whole part
// is returned (2.7 gives 2), below 1 the result is 0 and a countdown to the next single particle
// is set.
int TParticleEmitter::EvaluateRate(float dt)
{
    TParticleEmitterData* data = pEmitterData;
    const TVector camera = gCameraManager ? gCameraManager->GetCameraMatrix().GetTranslation() : TVector(0, 0, 0, 1);
    const float d = NodeWorld().GetTranslation().Distance(camera);
    float f = 1.0f;
    // With the default distance 40 and base 10 the factor is 1 at 40, 1 / (1 + 1) = 0.5 at 49 and
    // one third at 139. The + 1 starts the logarithm at 0, so the rate does not jump at the
    // border.
    if (d >= data->lodDistance)
        f = 1.0f / (1.0f + std::log(d + 1.0f - data->lodDistance) / std::log(data->lodBase));
    const float lod = gParticleManager ? gParticleManager->GetLodFactor() : 1.0f;
    const float k = data->rate.Draw() * data->rateScale * lod * f * dt;
    if (k == 0.0f)
        return 0;
    if (k >= 1.0f)
        return int(k);
    if (countdown <= 0.0f)
        waited = 0.0f;
    // dt / k is the time for one particle: a step of 0.02 with k = 0.1 waits 0.2 seconds. Time
    // already waited is taken off, so repeated rate changes do not restart the wait.
    countdown = dt / k;
    if (waited != 0.0f)
        countdown = std::max(0.0f, countdown - waited);
    return 0;
}

// Takes up to n slots from the system's free list and fills them with newly drawn values. The
// result is smaller than n when the list runs out.
int TParticleEmitter::Emit(int n)
{
    TParticleEmitterData* data = pEmitterData;
    TParticleSystem* system = pSystem;
    if (!data || !system)
        return 0;
    const TMatrix& world = NodeWorld();
    TMatrix m = data->spawn;
    // In local space the spawn matrix stands alone; otherwise the node's world matrix follows it,
    // which puts the rows read below in world space.
    if (!(data->flags & kParticleLocalSpace))
        m.SetProduct(data->spawn, world);
    const TVector origin = m.GetRow(3), X = m.GetRow(0), Y = m.GetRow(1), Z = m.GetRow(2);
    const float step = FrameStep();
    const TVector offset = Vec(data->velocityOffset);
    int spawned = 0;
    for (; spawned < n; ++spawned)
    {
        const int slot = system->freeHead;
        if (slot < 0)
            break;
        TParticle& p = system->particles[slot];
        system->freeHead = p.next;
        p.next = -2;
        p.lodClass = uint8_t(system->freeHead < 0 ? 15 : (system->freeHead & 15));
        // Age runs from 0 to 1 over the life: a life of 4 seconds gives 0.25 a second.
        p.lifeRate = 1.0f / data->life.Draw();
        p.age = 0.0f;

        // Position by the spawn shape.
        const TVector e(data->extent[0].Draw(), data->extent[1].Draw(), data->extent[2].Draw(), 1.0f);
        TVector position(origin.x, origin.y, origin.z, 1.0f);
        switch (data->spawnShape)
        {
        // Shape 1 mirrors the drawn extents along the spawn axes X and Y; shape 2 mirrors them
        // along the fixed axes, without the spawn rotation.
        case 1: position = position + X * (Sign() * e.x) + Y * (Sign() * e.y); break;
        case 2: position = position + TVector(Sign() * e.x, Sign() * e.y, Sign() * e.z, 1.0f); break;
        case 3:
        {
            // For fixed extents shape 3 lies on an ellipsoid's surface; shape 7 adds a random
            // radius that fills it, more densely near the centre.
            const TVector u = RandomUnit();
            position = position + TVector(u.x * e.x, u.y * e.y, u.z * e.z, 1.0f);
            break;
        }
        case 6:
        {
            const float r1 = gRandom.GetFloat(), r2 = gRandom.GetFloat(), r3 = gRandom.GetFloat();
            position = position + X * (2.0f * e.x * r1 - e.x) + Y * (2.0f * e.y * r2 - e.y) +
                       Z * (2.0f * e.z * r3 - e.z);
            break;
        }
        case 7:
        {
            const TVector u = RandomUnit();
            const float r = gRandom.GetFloat();
            position = position + TVector(u.x * e.x * r, u.y * e.y * r, u.z * e.z * r, 1.0f);
            break;
        }
        default:  // 0; shapes 4 and 5 spawn at the origin too
            break;
        }

        // Direction within the spread cone around the emission axis.
        const float s = data->spread.Draw() * scales[24] * kDegrees;
        const float a = 360.0f * gRandom.GetFloat() * kDegrees;
        const TVector A = Y.GetNormalized();
        // The helper must not be parallel to A, or the cross product would vanish; the y axis
        // takes over when A is close to the x axis.
        const TVector helper = std::fabs(A.x) < 0.9f ? TVector(1, 0, 0, 1) : TVector(0, 1, 0, 1);
        const TVector U = A.Cross(helper).GetNormalized();
        const TVector V = A.Cross(U);
        // s tilts away from A and a turns around it, so s = 0 gives A itself. scales[20] lengthens
        // the vector and thereby acts on the speed drawn next.
        const TVector direction =
            (A * std::cos(s) + (U * std::sin(a) + V * std::cos(a)) * std::sin(s)) * scales[20];

        const TVector velocity = offset + direction * data->speed.Draw();
        p.speed = velocity.Length();
        Store(p.direction, p.speed >= kTiny ? velocity.GetScaled(1.0f / p.speed) : velocity);
        // Half a frame of the velocity offset is taken back; the random partial step at the end of
        // the loop returns half a frame on average, so births spread along the frame's path.
        Store(p.position, position - offset * (step * 0.5f));
        p.speedChange = data->speedChange.Draw() * scales[21];
        for (int i = 0; i < 3; ++i)
            p.angle[i] = data->angle[i].Draw();
        for (int i = 0; i < 3; ++i)
        {
            float r = data->rotationSpeed.Draw() * scales[23];
            if (data->rotationDirection == 0)
                r *= Sign();
            else if (data->rotationDirection == 2)
                r = -r;
            p.rotationSpeed[i] = r;
        }
        for (int i = 0; i < 3; ++i)
            p.sizeKey[i] = data->sizeKey[i].Draw() * scales[25];
        p.midTime = data->midTime.Draw();
        for (int i = 0; i < 3; ++i)
            p.size[i] = data->size[i].Draw();
        p.frameRate = (data->flags & kParticleRandomFrameRate) ? data->frameRate.Draw() : 0.0f;
        p.frame = (data->flags & kParticleRandomFrame) && data->frameCount > 0
                      ? float(gRandom.GetInt(uint32_t(data->frameCount) - 1))
                      : 0.0f;
        const float t = gRandom.GetFloat() * step;
        // The null list and slot -1 keep UpdateParticle from handling the end of life, so a
        // particle is not freed while it is being spawned.
        if (t != 0.0f)
            UpdateParticle(nullptr, -1, p, t, world);
    }
    return spawned;
}

bool TParticleEmitter::UpdateParticle(int32_t* freeHead, int slot, TParticle& p, float dt, const TMatrix& nodeWorld)
{
    if (p.age < 0.0f)
        return false;
    TParticleEmitterData* data = pEmitterData;
    // lifeEnd chooses what happens at age 1: 0 frees the slot, 1 starts the age over (1.25 becomes
    // 0.25), 2 holds it at 1, and with 3 the age stands still.
    if (data->lifeEnd != 3)
        p.age += p.lifeRate * dt;
    if (p.age >= 1.0f && slot >= 0 && freeHead)
    {
        if (data->lifeEnd == 0)
        {
            // The negative age makes later calls skip the slot, which becomes the list's head and
            // the next one Emit takes.
            p.age = -1.0f;
            p.next = *freeHead;
            *freeHead = slot;
            return false;
        }
        if (data->lifeEnd == 1)
            p.age -= 1.0f;
        else if (data->lifeEnd == 2)
            p.age = 1.0f;
    }
    for (int i = 0; i < 3; ++i)
        p.position[i] += p.direction[i] * p.speed * dt;
    if (data->gravity != 0.0f)
    {
        TVector velocity = Vec(p.direction) * p.speed;
        velocity.y -= scales[22] * data->gravity * dt * 18.0f;
        SetVelocity(p, velocity);
    }
    if (p.speedChange != 0.0f)
    {
        p.speed += p.speedChange * dt;
        if (p.speedChange < 0.0f && p.speed < 0.0f)
            p.speed = 0.0f;
    }
    p.angle[0] += p.rotationSpeed[0] * dt;
    p.angle[1] += p.rotationSpeed[1] * dt;
    if (p.frameRate != 0.0f)
    {
        p.frame += p.frameRate * dt;
        const float frames = float(data->frameCount);
        if (data->frameCount == 0)
            p.frame = 0.0f;
        else if (p.frame >= frames)
        {
            // Past the last frame the animation holds there or wraps: with 8 frames, 8.5 becomes 7
            // or 0.5.
            if (data->flags & kParticleStopOnLastFrame)
            {
                p.frameRate = 0.0f;
                p.frame = frames - 1.0f;
            }
            else
                p.frame -= frames;
        }
    }
    const TVector nodePosition = nodeWorld.GetTranslation();
    for (int i = 0; i < data->areaCount && i < kParticleMaxAreas; ++i)
        PushByArea(data->areas[i], p, dt, nodePosition);
    if (gParticleManager)
        for (int i = 0; i < gParticleManager->GetGlobalAreaCount(); ++i)
            PushByArea(gParticleManager->GetGlobalArea(i)->area, p, dt, nodePosition);
    return true;
}

// D points from the particle to the area's centre: type 0 pulls along it, type 1 pushes away, type
// 2 adds noise. An axis whose mask bit is set gets no push.
void TParticleEmitter::PushByArea(const TParticleArea& area, TParticle& p, float dt, const TVector& nodePosition)
{
    const TVector D = nodePosition + Vec(area.position) - Vec(p.position);
    const float d = D.Length();
    // A radius of zero or less returns here, before the division by the radius.
    if (d >= area.radius || (area.type < 0 || area.type > 2))
        return;
    const auto mask = [&area](TVector v) {
        if (area.axisMask & 0x1)
            v.x = 0.0f;
        if (area.axisMask & 0x2)
            v.y = 0.0f;
        if (area.axisMask & 0x4)
            v.z = 0.0f;
        return v;
    };
    TVector velocity = Vec(p.direction) * p.speed;
    // The factor is zero at the centre and grows with the distance: strength 10, radius 5, d = 2
    // and dt = 0.1 give 10 / 5 * 2 * 0.1 = 0.4.
    const float k = area.strength / area.radius * d * dt;
    if (area.type == 0)
        velocity = velocity + mask(D) * k;
    else if (area.type == 1)
        velocity = velocity - mask(D) * k;
    else
        velocity = velocity + mask(FractalNoiseVector3(Vec(p.position) * area.noiseScale, 1.0f)) * k;
    SetVelocity(p, velocity);
}
