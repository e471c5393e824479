// Node systems: the render objects that take a pooled effect while their node is visible, drive its
// parameters from their node and draw it in the passes that reach their queue.
#include "engine/render/device.h"
#include "engine/render/light.h"
#include "ogame/particles/particles.h"

namespace
{
const TName sNodeSystemClassName("TParticleNodeSystem");
// Emitter scales read and written by driver sources and targets 2 to 8.
const int kDriverScales[7] = {20, 21, 22, 24, 26, 25, 23};

TBoundingBox EmptyBox()
{
    TBoundingBox box;
    box.Set(TVector(0, 0, 0, 1), TVector(0, 0, 0, 1));
    return box;
}

TBoundingBox sEmptyBox = EmptyBox();

// A null system counts as released, a finished one does not.
bool Released(const TParticleSystem* system)
{
    return !system || system->state == kParticleSystemReleased;
}
}  // namespace

// With input 0 to 10 and output 1 to 3, an input of 5 gives 1 + 2 * 5 / 10 = 2. The output minimum
// may exceed the maximum, which makes the result fall as the input rises.
float TParticleDriver::Map(float v) const
{
    if (v < inputMinimum)
        return outputMinimum;
    if (v > inputMaximum)
        return outputMaximum;
    // Both clamps have been passed here, so a zero width means that the input equals both limits;
    // the test below avoids dividing by it.
    const float width = inputMaximum - inputMinimum;
    // A range of no width is at its end.
    if (!(width > 0.0f))
        return outputMaximum;
    return outputMinimum + (outputMaximum - outputMinimum) * (v - inputMinimum) / width;
}

TParticleNodeSystem::TParticleNodeSystem()
    : pColor(nullptr), pNormal(nullptr), pMask(nullptr), pEmitterData(nullptr), unread44(1.0f), flags(0),
      pParticleSystem(nullptr), started(1), driverCount(0), drivers(), pVisibilityDriver(nullptr)
{
    className = sNodeSystemClassName;
    typeName = sNodeSystemClassName;
}

TParticleNodeSystem::~TParticleNodeSystem() {}

// Leaves the node with a usable effect if one can be had: it keeps and starts the current one, or
// asks the manager for another.
void TParticleNodeSystem::EnsureEffect()
{
    TParticleSystem* effect = pParticleSystem;
    if (effect)
    {
        // One released sub-system is enough to give up the whole effect, since the system would
        // still point to it.
        bool stale = Released(effect);
        for (int i = 0; i < effect->subSystemCount && !stale; ++i)
            stale = Released(effect->aSubSystem[i]);
        if (stale)
            pParticleSystem = effect = nullptr;
    }
    if (effect)
    {
        // A finished effect stays attached but is not started again, and no new one replaces it.
        if (effect->state != kParticleSystemFinished)
            effect->Start();
        return;
    }
    // A full pool yields null, so the pointer stays empty until a later call tries again.
    if (gParticleManager)
        pParticleSystem = gParticleManager->CreateEffect(pEmitterData, pColor, pNormal, pMask, TMatrix::cIdentity, pNode);
}

void TParticleNodeSystem::Start()
{
    // Set even if no effect can be taken now, so that the next change to visible tries again.
    started = 1;
    EnsureEffect();
}

void TParticleNodeSystem::Stop(int flag)
{
    // Cleared first and without conditions: otherwise a stopped node would get its effect back on
    // becoming visible.
    started = 0;
    if (pParticleSystem && !Released(pParticleSystem))
        pParticleSystem->Stop(flag);
}

// Hiding stops the effect but leaves the started mark alone, which is how showing the node again
// resumes it.
void TParticleNodeSystem::OnVisibilityChanged(int visible)
{
    TRenderObject::OnVisibilityChanged(visible);
    if (!gParticleManager || !gParticleManager->clusterLoaded)
        return;
    if (visible && started)
        EnsureEffect();
    else if (!visible && pParticleSystem && !Released(pParticleSystem))
        pParticleSystem->Stop(0);
}

// Sources that are unknown, or whose node, data or emitter is absent, read as 0, which the driver
// then maps like any other input.
float TParticleNodeSystem::DriverSource(int source)
{
    TParticleEmitter* emitter = pParticleSystem ? pParticleSystem->GetEmitter() : nullptr;
    if (source == 0)
        return pNode ? pNode->GetVelocity().Length() : 0.0f;
    if (source == 1)
        return pEmitterData ? pEmitterData->GetParameter(2) : 0.0f;
    if (source >= 2 && source <= 8 && emitter)
        return emitter->GetScale(kDriverScales[source - 2]);
    return 0.0f;
}

void TParticleNodeSystem::DriverTarget(int target, float value)
{
    TParticleEmitter* emitter = pParticleSystem ? pParticleSystem->GetEmitter() : nullptr;
    // Target 1 changes the emitter data itself, so everything using that data sees the new rate
    // scale; the other targets touch only this effect's emitter.
    if (target == 1 && pEmitterData)
        pEmitterData->SetParameter(2, value, 0.0f, 1);
    else if (target >= 2 && target <= 8 && emitter)
        emitter->SetScale(kDriverScales[target - 2], value);
}

void TParticleNodeSystem::RenderWithShader(TShader* shader)
{
    if (!pParticleSystem || !gDeviceManager || !gDeviceManager->isActive())
        return;
    const int shadow = gShadowManager && gShadowManager->IsShadowPass();
    if (shadow && !(flags & kParticleNodeShadow))
        return;
    // Drivers run in order, so one may read a scale that an earlier one has just written. The
    // second bound keeps a larger stored count inside the array.
    for (int i = 0; i < driverCount && i < kParticleMaxDrivers; ++i)
        DriverTarget(drivers[i].target, drivers[i].Map(DriverSource(drivers[i].source)));
    if (pEmitterData && pNode)
    {
        const TVector velocity = pNode->GetVelocity();
        // Parameter 12 takes the vector, so the two zeros are mere placeholders.
        pEmitterData->SetParameter(12, 0.0f, 0.0f, 1, &velocity);
    }
    pParticleSystem->Render(shader, shadow);
}

// The effect keeps its bounds in world space; the inverse node matrix brings them into node space.
// The returned reference points into the effect and is overwritten by the next call.
const TBoundingBox& TParticleNodeSystem::GetBoundingBox()
{
    if (!pParticleSystem)
        return sEmptyBox;
    TMatrix inverse;
    inverse.SetInverse(pNode ? pNode->GetWorldMatrix() : TMatrix::cIdentity);
    TBoundingBox world;
    world.Set(pParticleSystem->worldBounds.GetMin(), pParticleSystem->worldBounds.GetMax());
    pParticleSystem->nodeBounds.Transform(world, inverse);
    return pParticleSystem->nodeBounds;
}

uint32_t TParticleNodeSystem::GetMeshFlag()
{
    // The conditional applies to the whole conjunction: 1 needs both the global shadow switch and
    // this node's shadow flag.
    return gParticleShadowFlag != 0 && (flags & kParticleNodeShadow) ? 1 : 0;
}
