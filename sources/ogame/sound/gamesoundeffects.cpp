// The game sound nodes of the engine's game support (the engine vehicle's engine sounds): from the
// game sound manager's begin to its end it answers the sound-node calls of the effect services; the
// services' other calls (particles, sound data) go on to the services installed before.

#include "ogame/effects/effectservices.h"
#include "ogame/sound/gamesound.h"

namespace
{
// The game sound node at the address (the references that carry these accept any record), or null.
TGameSoundNode* Node(void* address)
{
    return gGameSoundManager ? gGameSoundManager->_FindNode(address) : nullptr;
}

class TGameSoundEffects : public TEffectServices
{
public:
    void SetParticleActivation(int value, int set) override { previous->SetParticleActivation(value, set); }
    void StartEffect(void* effect, const TMatrix& world) override { previous->StartEffect(effect, world); }
    void PlaySound(TSoundData* data, TNode* node) override { previous->PlaySound(data, node); }
    int IsSoundNodePlaying(void* soundNode) override
    {
        TGameSoundNode* node = Node(soundNode);
        return node && node->pGameSound && node->pGameSound->active ? 1 : 0;
    }
    void PlaySoundNode(void* soundNode) override
    {
        if (TGameSoundNode* node = Node(soundNode))
            node->Play(0);
    }
    void StopSoundNode(void* soundNode) override
    {
        if (TGameSoundNode* node = Node(soundNode))
            node->Stop();
    }
    void SetSoundNodeParameter(void* soundNode, int id, float value) override
    {
        if (TGameSoundNode* node = Node(soundNode))
            node->SetParameter(id, value);
    }

    TEffectServices* previous = nullptr;
} sEffects;
}  // namespace

void __InstallGameSoundEffects()
{
    if (gEffectServices == &sEffects)
        return;
    sEffects.previous = gEffectServices;
    gEffectServices = &sEffects;
}

void __RemoveGameSoundEffects()
{
    if (gEffectServices == &sEffects)
        gEffectServices = sEffects.previous;
}
