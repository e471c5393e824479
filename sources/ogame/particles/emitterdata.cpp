// Emitter data and emitter animations: their class records, the run-time parameters and the textures
// passed on to sub-emitters.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/render/texture.h"
#include "ogame/particles/particles.h"

namespace
{
// The longest chain of nested emitter data that SetTexture follows; deeper ones keep their
// textures.
const int kPathDepth = 64;

// Walks the sub-emitters depth first. path holds the chain from the start down to this call, not
// all data seen, so data shared by two branches is set through both, while data that leads back to
// an ancestor is logged and skipped.
void SetTextureOnPath(TParticleEmitterData* data, TTexture* texture, int index, TParticleEmitterData** path, int depth)
{
    for (int i = 0; i < depth; ++i)
        if (path[i] == data)
        {
            LogError("TParticleEmitterData::SetTexture", "'%s': sub-emitters lead back to it", data->GetName().GetString());
            return;
        }
    if (depth >= kPathDepth)
        return;
    // A sibling's walk overwrites the entries from here on, which is why the search above stops at
    // depth.
    path[depth] = data;
    data->aTexture[index] = texture;
    for (int i = 0; i < data->subEmitterCount; ++i)
        if (data->aSubEmitter[i])
            SetTextureOnPath(data->aSubEmitter[i], texture, index, path, depth + 1);
}
}  // namespace

// range is a width, not an upper bound: {2, 3} draws from 2 to 5, and a range of 0 gives the
// minimum itself.
float TParticleRange::Draw() const
{
    return minimum + range * gRandom.GetFloat();
}

// ---------------------------------------------------------------------------
// TParticleEmitterData

TParticleEmitterData::TParticleEmitterData()
    : flags(0), blendMode(0), rotationDirection(0), rollOffset(0), lifeEnd(0), spawn(TMatrix::cIdentity),
      velocityScale(1.0f), velocityOffset{0, 0, 0}, velocityW(1.0f), life(), speed(), rotationSpeed(), sizeKey(),
      midTime(), speedChange(), gravity(0), size(), angle(), colour(), colourMultiplier{1, 1, 1, 1}, colourTime1(0),
      colourTime2(0), frameRate(), uLeft(0), uRight(1), vBC(0), vAD(1), reserved400(), reserved402(0), frameCount(0),
      reserved404(), aTexture(), duration(0), spread(), rateScale(1.0f), rate(), particleLimit(0), extent(),
      startDelay(), preWarm(), burst(), timeScale{1, 0}, pEmitEmitter(nullptr), spawnShape(0), orientation(0),
      subEmitterCount(0), aSubEmitter(), areaCount(0), areas(), pSoundData(nullptr), lodDistance(40.0f),
      lodBase(10.0f)
{
}

TParticleEmitterData::~TParticleEmitterData() {}

float TParticleEmitterData::GetParameter(int id)
{
    if (id != 2)
        __Abort("TOParticleEmitterData::GetParameter", "sources/ofx/ofx", 388, "unimplemented");
    return rateScale;
}

// For the ranged parameters a is the minimum and b the width. An unknown id returns 2 like a
// stored one, and the changed flag is set before the id is looked at.
int TParticleEmitterData::SetParameter(int id, float a, float b, int propagate, const TVector* vector)
{
    const char* const kMethod = "TOParticleEmitterData::SetParameter";
    flags |= kParticleParameterChanged;
    switch (id)
    {
    case 1: spread = {a, b}; break;
    case 2:
        rateScale = a;
        // Makes TParticleEmitter::Update work out its running countdown anew; the manager clears
        // the flag at the end of its frame update.
        flags |= kParticleRateChanged;
        break;
    case 3:
        rate = {a, b};
        flags |= kParticleRateChanged;
        break;
    // Leaves before the sub-emitter loop, as the default case does, so neither is passed on.
    case 4: return 1;
    case 5: __Abort(kMethod, "sources/ofx/ofx", 406, "unimplemented");
    case 6: startDelay = {a, b}; break;
    case 7: preWarm = {a, b}; break;
    case 8: burst = {a, b}; break;
    case 9: timeScale = {a, b}; break;
    case 10: __Abort(kMethod, "sources/ofx/ofx", 411, "unimplemented");
    case 11: __Abort(kMethod, "sources/ofx/ofx", 412, "unimplemented");
    case 12:
        if (vector)
        {
            // The scale acts on x, y and z but not on w: velocityScale 2 and x = 3 store 6. A
            // sub-emitter applies its own scale to the caller's vector.
            velocityOffset[0] = vector->x * velocityScale;
            velocityOffset[1] = vector->y * velocityScale;
            velocityOffset[2] = vector->z * velocityScale;
            velocityW = vector->w;
        }
        break;
    case 13: life = {a, b}; break;
    case 14: speed = {a, b}; break;
    case 15: rotationSpeed = {a, b}; break;
    case 16: __Abort(kMethod, "sources/ofx/ofx", 419, "unimplemented");
    case 17: speedChange = {a, b}; break;
    case 18: __Abort(kMethod, "sources/ofx/ofx", 421, "unimplemented");
    case 19: __Abort(kMethod, "sources/ofx/ofx", 422, "unimplemented");
    default: return 2;
    }
    // The calls below pass propagate 0, so the change reaches the direct sub-emitters and goes no
    // deeper, which also ends the recursion when sub-emitters form a loop. An entry naming this
    // data itself is passed over, as its values are already set.
    if (propagate)
        for (int i = 0; i < subEmitterCount; ++i)
            if (aSubEmitter[i] && aSubEmitter[i] != this)
                aSubEmitter[i]->SetParameter(id, a, b, 0, vector);
    return 2;
}

// Index 0 is this data and n is sub-emitter n - 1, so index 3 reaches aSubEmitter[2]. An index
// outside that range or an empty entry changes nothing and returns 2.
int TParticleEmitterData::SetParameterAt(int id, int index, float a, float b, const TVector* vector)
{
    if (index == 0)
        return SetParameter(id, a, b, 0, vector);
    if (index < 0 || index > subEmitterCount || !aSubEmitter[index - 1])
        return 2;
    return aSubEmitter[index - 1]->SetParameter(id, a, b, 0, vector);
}

void TParticleEmitterData::SetTexture(TTexture* texture, int index)
{
    if (index < 0 || index >= kParticleMaxTextures)
        return;
    TParticleEmitterData* path[kPathDepth];
    SetTextureOnPath(this, texture, index, path, 0);
}

TTexture* TParticleEmitterData::GetTexture(int index) const
{
    return index >= 0 && index < kParticleMaxTextures ? aTexture[index] : nullptr;
}

// Null pointers give defaults: id 0, a position at the origin and w 1. A full table returns 0 and
// changes nothing.
int TParticleEmitterData::AddArea(const int32_t* id, int type, const TVector* position, float radius, float strength)
{
    if (areaCount >= kParticleMaxAreas)
    {
        LogError("TParticleEmitterData::AddArea", "'%s': all %d areas are taken", GetName().GetString(),
                 kParticleMaxAreas);
        return 0;
    }
    TParticleArea& area = areas[areaCount++];
    area.id = id ? *id : 0;
    area.type = type;
    area.position[0] = position ? position->x : 0.0f;
    area.position[1] = position ? position->y : 0.0f;
    area.position[2] = position ? position->z : 0.0f;
    area.w = position ? position->w : 1.0f;
    area.radius = radius;
    area.strength = strength;
    // A zero mask lets TParticleEmitter::PushByArea act along all three axes.
    area.axisMask = 0;
    return 1;
}

// Brings the counts into the range of their fixed arrays, since loops such as those of
// SetParameter and SetTexture index by them. TParticleManager::OnClusterLoad calls this on loaded
// data before it starts the node systems.
void TParticleEmitterData::ClampCounts()
{
    if (subEmitterCount < 0 || subEmitterCount > kParticleMaxSubEmitters)
    {
        LogError("TParticleEmitterData::ClampCounts", "'%s': %d sub-emitters, %d kept", GetName().GetString(),
                 subEmitterCount, subEmitterCount < 0 ? 0 : int(kParticleMaxSubEmitters));
        subEmitterCount = subEmitterCount < 0 ? 0 : kParticleMaxSubEmitters;
    }
    if (areaCount < 0 || areaCount > kParticleMaxAreas)
    {
        LogError("TParticleEmitterData::ClampCounts", "'%s': %d areas, %d kept", GetName().GetString(), areaCount,
                 areaCount < 0 ? 0 : int(kParticleMaxAreas));
        areaCount = areaCount < 0 ? 0 : kParticleMaxAreas;
    }
}

// The sign of the limit is ignored: -300 and 300 give the same capacity, though
// TParticleEmitter::Update stops steady emission for a limit of zero or less.
int32_t TParticleEmitterData::GetCapacity() const
{
    // |INT_MIN| does not fit an int: the magnitude is taken in 64 bits and capped.
    const int64_t magnitude = particleLimit < 0 ? -int64_t(particleLimit) : int64_t(particleLimit);
    return int32_t(std::min<int64_t>(magnitude, kParticleMaxLimit));
}

// ---------------------------------------------------------------------------
// TParticleEmitterAnimation

TParticleEmitterAnimation::TParticleEmitterAnimation() : flags(0), frameLength(15.0f), position(0), frameCount(0)
{
    // All bytes become zero, so the frames do not hold the TParticleEmitterData constructor's
    // defaults such as a rateScale of 1.
    std::memset(frames, 0, sizeof(frames));
}

TParticleEmitterAnimation::~TParticleEmitterAnimation() {}

void TParticleEmitterAnimation::Play()
{
    __Abort("TOParticleEmitterAnimation::Play", "sources/ofx/ofx", 454, "unimplemented");
}

void TParticleEmitterAnimation::Stop()
{
    __Abort("TOParticleEmitterAnimation::Stop", "sources/ofx/ofx", 459, "unimplemented");
}

void TParticleEmitterAnimation::Pause()
{
    __Abort("TOParticleEmitterAnimation::Pause", "sources/ofx/ofx", 464, "unimplemented");
}

void TParticleEmitterAnimation::SetLoop()
{
    __Abort("TOParticleEmitterAnimation::SetLoop", "sources/ofx/ofx", 469, "unimplemented");
}

void* TParticleEmitterAnimation::GetCurrentFrameData()
{
    __Abort("TOParticleEmitterAnimation::GetCurrentFrameData", "sources/ofx/ofx", 478, "unimplemented");
}
