/*
 * Provides the default implementation that gEffectServices points to at start-up. Sound data goes
 * to the sound manager and particle activation to the prop render features, and both requests are
 * dropped quietly when their receiver is null. Starting an effect and the four sound node calls
 * just log an error.
 */
#include "ogame/effects/effectservices.h"

#include "core/system/log.h"
#include "engine/render/prop.h"
#include "engine/sound/sound.h"

namespace
{
class TEngineEffectServices : public TEffectServices
{
public:
    void SetParticleActivation(int value, int set) override
    {
        if (gPropRenderFeatures)
            gPropRenderFeatures->SetParticleActivation(value, set);
    }
    void StartEffect(void* effect, const TMatrix& world) override
    {
        LogError("TEffectServices::StartEffect", "no particle system to start an effect");
    }
    void PlaySound(TSoundData* data, TNode* node) override
    {
        if (gSoundManager && data)
            gSoundManager->PlaySound(data, node, -1, 1);
    }
    // Answers 0, so a sound node counts as not playing here.
    int IsSoundNodePlaying(void* soundNode) override
    {
        Missing("TEffectServices::IsSoundNodePlaying");
        return 0;
    }
    void PlaySoundNode(void* soundNode) override { Missing("TEffectServices::PlaySoundNode"); }
    void StopSoundNode(void* soundNode) override { Missing("TEffectServices::StopSoundNode"); }
    void SetSoundNodeParameter(void* soundNode, int id, float value) override { Missing("TEffectServices::SetSoundNodeParameter"); }

private:
    static void Missing(const char* method) { LogError(method, "no game sound system for sound nodes"); }
};

TEngineEffectServices sEngineEffectServices;
}  // namespace

// The initialiser is a constant address, so the pointer is set before dynamic initialisers of
// other files run.
TEffectServices* gEffectServices = &sEngineEffectServices;

TEffectServices* __GetEngineEffectServices()
{
    return &sEngineEffectServices;
}
