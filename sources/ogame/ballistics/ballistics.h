#pragma once
// Ballistics: projectiles fly along arcs, are tested step by step against the collision world,
// ricochet or hit by the game material of the surface, queue damage, start effects and sounds,
// and are drawn as camera-facing tracers. Manager "Ballistics" holds up to 512 projectiles, steps
// them on update worker 3, plays their sounds and copies them for drawing on its main update, draws
// the copy in its render pass, and keeps them in state saves (pass 3).

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/random.h"
#include "core/system/templates/sarray.h"
#include "engine/render/material.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"

class TDynamicMeshData;
class TParticleEmitterData;
class TShader;
class TSoundData;
class TTexture;
struct TGameMaterial;

enum : int
{
    kBallisticsMaxProjectiles = 512,
    kBallisticsEffectNodes = 128,
    kBallisticsTracerVertices = 1536,
    kBallisticsQueryMask = 8,
};

// One projectile; also its state-save record (208 bytes, written and read raw).
struct TProjectile
{
    TProjectile();

    TMatrix frame;  // launch frame: side, up and forward axes, origin
    TName typeName;  // names the projectile in material messages
    float range;     // forward distance of the arc
    float arcHeight;
    float reserved76;
    float damage[6];  // channel 1 direct, splash, radius; channel 2 direct, splash, radius
    float elapsed;
    float flightTime;  // of one arc
    float tracerLength;
    float tracerHalfWidth;
    uint32_t reserved120;
    TVector previous;
    TVector position;
    TVector direction;
    float reserved172;
    // The last ricochet point and 1 while the tracer bends there, else all 0.
    TVector anchor;
    float directionBefore[3];  // the flight direction before the last ricochet
    // Without an anchor the distance flown; with one the fraction of the tracer past the anchor.
    float tracerState;
};
ONDA_STORED_LAYOUT(TProjectile, 208, frame, 0, typeName, 64, range, 68, arcHeight, 72, reserved76, 76, damage, 80,
                   elapsed, 104, flightTime, 108, tracerLength, 112, tracerHalfWidth, 116, reserved120, 120, previous,
                   124, position, 140, direction, 156, reserved172, 172, anchor, 176, directionBefore, 192,
                   tracerState, 204);

// A tracer vertex: position, texture coordinates, colour.
struct TTracerVertex
{
    float position[3];
    float u, v;
    uint32_t colour;
};
static_assert(sizeof(TTracerVertex) == 24);

// Position and direction of the arc at parameter x, in world space.
void __ArcSample(const TProjectile& p, float x, TVector* position, TVector* direction);
// The frame whose row axis is the direction: an auxiliary vector (the direction with its largest and
// smallest components swapped, or the Y axis when that is the negated direction) completes it.
TMatrix __OrientationSet(int axis, const TVector& direction);
// Writes the tracer of a projectile seen from the camera position: 18 vertices, or 12 while it bends
// at a ricochet. Returns the count.
int __WriteTracer(const TProjectile& p, const TVector& camera, TTracerVertex* out);
inline int __TracerVertexCount(const TProjectile& p)
{
    return p.anchor.w != 0.0f ? 12 : 18;
}

class TBallisticsManager : public TManager, public TResourceMethods, public TClusterMethods, public TStateMethods
{
public:
    TBallisticsManager();
    ~TBallisticsManager() override;

    // TManager
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    // Gives the tracer mesh back.
    void EndManager() override;
    // Steps every projectile (update worker 3).
    void ThreadUpdateManager(float step) override;
    // Starts the particle effects and plays the sounds the steps asked for, then copies the
    // projectiles for drawing (main thread, the workers joined).
    void UpdateManager(float step) override;
    // Draws the tracers of the copy.
    void RenderManager() override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TStateMethods: pass 3 carries the projectiles.
    int OnStateSave(int pass, TStream* stream) override;
    int OnStateLoad(int pass, TStream* stream) override;

    // One step of a projectile; true when it is finished.
    bool StepProjectile(TProjectile& p, float dt);
    // The next node of the effect ring, placed at the position.
    TNode* TakeEffectNode(const TVector& position);

    // A sound a step asked for, played by the main update.
    struct TSoundRequest
    {
        TSoundData* data;
        TVector position;
    };
    void _Ricochet(TProjectile& p, const TVector& hit, const TVector& normal, float c, const TVector& next,
                   const TGameMaterial* material);
    void _Impact(TProjectile& p, const TVector& hit, const TVector& normal, TNode* node, const TGameMaterial* material);
    // A particle effect a step asked for, started by the main update.
    struct TEffectRequest
    {
        TParticleEmitterData* data;
        TMatrix world;
    };
    void _Effect(TParticleEmitterData* effect, const TVector& hit, const TVector& normal);
    void _Sound(TSoundData* data, const TVector& hit);
    TShader* _TrailShader();
    TTexture* _TrailTexture();
    // Draws the tracer vertices written so far.
    void _FlushTracers();

    SArray<TProjectile, kBallisticsMaxProjectiles, 1> projectiles;
    SArray<TProjectile, kBallisticsMaxProjectiles, 1> drawn;  // the copy the render pass reads
    SArray<TSoundRequest, kBallisticsMaxProjectiles, 0> sounds;
    SArray<TEffectRequest, kBallisticsMaxProjectiles, 0> effects;
    TDynamicMeshData* tracerMesh;
    TMaterial tracerMaterial;
    TTracerVertex* tracerBlock;  // the buffer being written, or null
    int32_t tracerWritten;
    TTexture* textureInUse;
    TShader* trailShader;  // cached; cleared by the cluster
    TTexture* trailTexture;
    TNode effectNodes[kBallisticsEffectNodes];
    int32_t nextEffectNode;
    // The steps' own generator: they run on a worker while the main thread draws from the engine's.
    TRandom random;
};

extern TBallisticsManager* gBallisticsManager;
