#pragma once
// What the engine's game support (damage, ballistics, the engine vehicle) needs of the particle and
// game-sound services: the particle activation counter, starting a particle effect at a frame,
// playing sound data at a node and driving the game's sound nodes. The engine binding forwards sound
// data to the sound manager; particles and game sound nodes belong to services that are not part of
// the engine yet, so the binding logs an error for each request until they install their own.
// Tests put a recording implementation in its place.

#include "core/math/matrix.h"

class TNode;
class TSoundData;

class TEffectServices
{
public:
    virtual ~TEffectServices() {}
    // The particle manager's counted activation: (0, 0) lowers the counter, (1, 0) raises it.
    virtual void SetParticleActivation(int value, int set) = 0;
    // Starts a particle effect at a world frame; may be called from an update worker.
    virtual void StartEffect(void* effect, const TMatrix& world) = 0;
    // Plays sound data at a scene node.
    virtual void PlaySound(TSoundData* data, TNode* node) = 0;
    // A game sound node (a node object that plays a game sound at its node).
    virtual int IsSoundNodePlaying(void* soundNode) = 0;
    virtual void PlaySoundNode(void* soundNode) = 0;
    virtual void StopSoundNode(void* soundNode) = 0;
    // Forwards a float parameter to the node's playing sound, if any.
    virtual void SetSoundNodeParameter(void* soundNode, int id, float value) = 0;
};

// The services in use: the engine binding unless something else is installed.
extern TEffectServices* gEffectServices;
// The engine binding.
TEffectServices* __GetEngineEffectServices();
