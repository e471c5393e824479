#pragma once
// Game materials: how a surface answers a projectile (ricochet limits, range kept, the particle
// effects and sounds of a ricochet and of an impact). Materials are cluster records (class 101)
// found by name through the manager "GameMaterial"; collision meshes carry the name of theirs.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sset.h"
#include "engine/system/manager.h"

class TParticleEmitterData;
class TSoundData;

enum : int
{
    kClassGameMaterial = 101,
    kGameMaterialMapCapacity = 1024,
};

// The name of surfaces without a material of their own.
inline constexpr TName gDefaultGameMaterial = TName::FromText("Default");

struct TGameMaterial
{
    uint8_t reserved[12];
    // A hit may ricochet only while abs(cos) of the angle between the flight direction and the
    // surface normal is below this limit.
    float ricochetAngle;
    float ricochetProbability;
    // Largest random change per axis of the new direction.
    float ricochetSpread;
    float rangeRetention;
    TParticleEmitterData* pRicocheEffect;  // particle effect
    float ricochetEffectProbability;
    TSoundData* pRicocheSoundData;
    TParticleEmitterData* pImpactEffect;  // particle effect
    float impactEffectProbability;
    TSoundData* pImpactSoundData;
};
ONDA_STORED_LAYOUT(TGameMaterial, 52, ricochetAngle, 12, ricochetProbability, 16, ricochetSpread, 20, rangeRetention,
                   24, pRicocheEffect, 28, ricochetEffectProbability, 32, pRicocheSoundData, 36, pImpactEffect, 40,
                   impactEffectProbability, 44, pImpactSoundData, 48);

class TGameMaterialManager : public TManager, public TClusterMethods
{
public:
    TGameMaterialManager();
    ~TGameMaterialManager() override;

    // TManager
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    // TClusterMethods: the name map follows the loaded materials' user ids.
    void OnClusterClear() override;
    void OnClusterLoad() override;

    // The material of the name. An undeclared name is logged with the asking record's name (the
    // context, a record whose first field is a name) and answered with the first material of the
    // map; null when no material is loaded.
    TGameMaterial* GetMaterial(const TName* context, TName name);
    // Bytes the name map takes.
    int GetMemoryUsage() const { return map.GetCount() * 16; }

    // Rebuilds the name map from the cluster's user ids that name materials.
    void _BuildMap();

    MArray<TGameMaterial, 1, 1024> materials;
    SSet<TMapKey<TName, int32_t>, kGameMaterialMapCapacity, TName> map;
};

extern TGameMaterialManager* gGameMaterialManager;
