#pragma once
// Particles ("Particle"): emitter data describes an effect (spawn, life, motion, size and colour curves,
// areas that push the particles, sub-emitters, a sound); emitters on scene nodes spawn particles into
// particle systems, which update them and draw them as quads through one shared dynamic buffer of 8000
// vertices. Node systems are the render objects that show an effect at a node: they take an effect from
// the manager's pool of 512 and draw it when their render queue is drawn. Global areas push every
// particle of every emitter.

#include <cstdint>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/sync.h"
#include "engine/render/device.h"
#include "engine/render/renderscene.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"

class TDynamicMeshData;
class TShader;
class TSoundData;
class TTexture;
class TParticleEmitter;
class TParticleSystem;
class TParticleNodeSystem;

enum : int32_t
{
    kClassParticleEmitterData = 85,
    kClassParticleEmitterAnimation = 86,
    kClassParticleEmitter = 87,
    kClassParticleGlobalArea = 88,
    kClassParticleSystem = 89,
    kClassParticleNodeSystem = 90,

    kParticleMaxTextures = 3,
    kParticleMaxSubEmitters = 16,
    kParticleMaxAreas = 4,
    kParticleMaxSubSystems = 16,
    kParticleMaxDrivers = 4,
    kParticleAnimationFrames = 8,
    kParticlePoolSize = 512,
    kParticleBatchVertices = 8000,
    kParticleMaxLimit = 65536,  // the largest particle storage of one system
    kParticleScales = 27,
};

// Emitter data flags.
enum : uint32_t
{
    kParticleRandomFrameRate = 0x1,
    kParticleRandomFrame = 0x2,
    kParticleStopOnLastFrame = 0x4,
    kParticleDepthOrder = 0x20,
    kParticleHidden = 0x400,
    kParticleOnlyLive = 0x800,
    kParticlePreWarmRestored = 0x1000,
    kParticleLocalSpace = 0x8000,
    kParticleParameterChanged = 0x200000,
    kParticleRateChanged = 0x400000,
};

// States of a particle system (pooled effects).
enum : int32_t
{
    kParticleSystemRunning = 0,
    kParticleSystemFinished = 1,
    kParticleSystemReleased = 2,
};

// Node system flags.
enum : uint32_t
{
    kParticleNodeShadow = 0x2,
};

// A random range: minimum + range x r, r uniform in [0, 1) from the engine's generator.
struct TParticleRange
{
    float minimum;
    float range;
    float Draw() const;
};
static_assert(sizeof(TParticleRange) == 8);

// An area that pulls (0), pushes (1) or stirs (2) the particles within its radius (40 bytes).
struct TParticleArea
{
    int32_t id;
    int32_t type;
    float position[3];  // relative to the emitter node's position
    float w;
    float radius;
    float strength;
    float noiseScale;
    uint32_t axisMask;  // 0x1, 0x2, 0x4: X, Y, Z take no push
};
ONDA_STORED_LAYOUT(TParticleArea, 40, id, 0, type, 4, position, 8, w, 20, radius, 24, strength, 28, noiseScale, 32,
                   axisMask, 36);

// Emitter data (788 bytes, stored raw).
class TParticleEmitterData : public TResource
{
public:
    TParticleEmitterData();
    ~TParticleEmitterData() override;
    ONDA_PROTOTYPE_GETTER(TParticleEmitterData)

    uint32_t* GetFlags() { return &flags; }
    TParticleEmitterData* GetEmitEmitter() const { return pEmitEmitter; }
    // Id 2: the rate scale; other ids are fatal.
    float GetParameter(int id);
    // a, b: the values of the parameter; id 12 takes the vector instead (x, y, z, w). The result is 2;
    // id 4 answers 1 and ids beyond the table 2, both without propagating.
    int SetParameter(int id, float a, float b, int propagate, const TVector* vector = nullptr);
    // Index 0: this data, k > 0: sub-emitter k - 1 (without propagation).
    int SetParameterAt(int id, int index, float a, float b, const TVector* vector = nullptr);
    // Stores the texture and passes it on to the sub-emitters (a data met again on the way is skipped).
    void SetTexture(TTexture* texture, int index);
    TTexture* GetTexture(int index) const;
    int GetAreaCount() const { return areaCount; }
    TParticleArea* GetArea(int index) { return &areas[index]; }
    // Appends an area; 0 when all four are taken (logged).
    int AddArea(const int32_t* id, int type, const TVector* position, float radius, float strength);
    int GetSubEmitterCount() const { return subEmitterCount; }
    TParticleEmitterData* GetSubEmitter(int index) const { return aSubEmitter[index]; }
    // Keeps the counts of loaded data within the record's capacities (logged).
    void ClampCounts();
    // |particle limit|, at most kParticleMaxLimit.
    int32_t GetCapacity() const;

    uint32_t flags;                 // 68
    int32_t blendMode;              // 72: 0 alpha blend, 1 add, 2 subtract, 3 multiply
    int32_t rotationDirection;      // 76: 0 random sign, 1 positive, 2 negative
    int32_t rollOffset;             // 80: 0 +45 degrees, 1 none, other: not drawn
    int32_t lifeEnd;                // 84: 0 dies, 1 starts again, 2 stays at 1, 3 never ages
    TMatrix spawn;                  // 88: row 3 the spawn origin, row 1 the emission axis
    float velocityScale;            // 152
    float velocityOffset[3];        // 156
    float velocityW;                // 168
    TParticleRange life;            // 172
    TParticleRange speed;           // 180
    TParticleRange rotationSpeed;   // 188
    TParticleRange sizeKey[3];      // 196, 204, 212
    TParticleRange midTime;         // 220
    TParticleRange speedChange;     // 228
    float gravity;                  // 236
    TParticleRange size[3];         // 240 (A), 248 (B), 256 (C)
    TParticleRange angle[3];        // 264, 272, 280
    float colour[4][4];             // 288: RGBA at age 0, time 1, time 2, age 1
    float colourMultiplier[4];      // 352
    float colourTime1;              // 368
    float colourTime2;              // 372
    TParticleRange frameRate;       // 376
    float uLeft;                    // 384
    float uRight;                   // 388
    float vBC;                      // 392
    float vAD;                      // 396
    uint8_t reserved400[2];
    uint8_t reserved402;
    uint8_t frameCount;             // 403
    uint8_t reserved404[32];
    TTexture* aTexture[kParticleMaxTextures];  // 436
    float duration;                 // 448
    TParticleRange spread;          // 452
    float rateScale;                // 460
    TParticleRange rate;            // 464
    int32_t particleLimit;          // 472
    TParticleRange extent[3];       // 476, 484, 492
    TParticleRange startDelay;      // 500
    TParticleRange preWarm;         // 508
    TParticleRange burst;           // 516
    TParticleRange timeScale;       // 524
    TParticleEmitterData* pEmitEmitter;  // 532
    int32_t spawnShape;             // 536
    int32_t orientation;            // 540
    int32_t subEmitterCount;        // 544
    TParticleEmitterData* aSubEmitter[kParticleMaxSubEmitters];  // 548
    int32_t areaCount;              // 612
    TParticleArea areas[kParticleMaxAreas];  // 616
    TSoundData* pSoundData;         // 776
    float lodDistance;              // 780
    float lodBase;                  // 784
};
ONDA_STORED_LAYOUT(TParticleEmitterData, 788, flags, 68, blendMode, 72, rotationDirection, 76, rollOffset, 80, lifeEnd,
                   84, spawn, 88, velocityScale, 152, velocityOffset, 156, velocityW, 168, life, 172, speed, 180,
                   rotationSpeed, 188, sizeKey, 196, midTime, 220, speedChange, 228, gravity, 236, size, 240, angle,
                   264, colour, 288, colourMultiplier, 352, colourTime1, 368, colourTime2, 372, frameRate, 376, uLeft,
                   384, uRight, 388, vBC, 392, vAD, 396, reserved402, 402, frameCount, 403, aTexture, 436, duration,
                   448, spread, 452, rateScale, 460, rate, 464, particleLimit, 472, extent, 476, startDelay, 500,
                   preWarm, 508, burst, 516, timeScale, 524, pEmitEmitter, 532, spawnShape, 536, orientation, 540,
                   subEmitterCount, 544, aSubEmitter, 548, areaCount, 612, areas, 616, pSoundData, 776, lodDistance,
                   780, lodBase, 784);

// Eight keyframes of emitter data with a frame length and a position (6388 bytes, stored raw).
class TParticleEmitterAnimation : public TResource
{
public:
    TParticleEmitterAnimation();
    ~TParticleEmitterAnimation() override;
    ONDA_PROTOTYPE_GETTER(TParticleEmitterAnimation)

    uint32_t HasFlag1() const { return flags & 0x1; }
    uint32_t HasFlag2() const { return flags & 0x2; }
    float GetTime() const { return position * frameLength; }
    float GetPosition() const { return position; }
    float GetLength() const { return float(frameCount) * frameLength; }
    float GetFrameLength() const { return frameLength; }
    void SetTime(float time) { position = time / frameLength; }
    void SetPosition(float value) { position = value; }
    void SetLength(float length) { frameLength = length / float(frameCount); }
    void SetFrameLength(float value) { frameLength = value; }
    int GetFrameCount() const { return frameCount; }
    // Playing, stepping and handing frames to emitters are not supported: fatal.
    void Play();
    void Stop();
    void Pause();
    void SetLoop();
    void* GetCurrentFrameData();

    uint32_t flags;       // 68
    float frameLength;    // 72
    float position;       // 76: in frames
    int32_t frameCount;   // 80
    uint8_t frames[kParticleAnimationFrames][788];  // 84: emitter-data records
};
ONDA_STORED_LAYOUT(TParticleEmitterAnimation, 6388, flags, 68, frameLength, 72, position, 76, frameCount, 80, frames,
                   84);

// One particle (112 bytes).
struct TParticle
{
    float lifeRate;         // 1 / life in seconds
    float age;              // 0..1; -1 free
    float position[3];
    float direction[3];     // unit length
    float speed;
    float speedChange;
    float angle[3];         // degrees
    float rotationSpeed[3];
    float size[3];          // A, B, C
    float midTime;
    float sizeKey[3];
    float frameRate;
    float frame;
    float cameraDistance;   // squared
    uint8_t lodClass;       // 0..15
    uint8_t pad[3];
    int32_t next;           // next free slot while free; -2 in use
};
ONDA_STORED_LAYOUT(TParticle, 112, lifeRate, 0, age, 4, position, 8, direction, 20, speed, 32, speedChange, 36, angle,
                   40, rotationSpeed, 52, size, 64, midTime, 76, sizeKey, 80, frameRate, 92, frame, 96, cameraDistance,
                   100, lodClass, 104, next, 108);

// Spawns particles into one system by its emitter data (156 bytes, stored raw).
class TParticleEmitter : public TNodeObject
{
public:
    TParticleEmitter();
    ~TParticleEmitter() override;
    ONDA_PROTOTYPE_GETTER(TParticleEmitter)

    void OnVisibilityChanged(int visible) override;
    void SetEmitterData(TParticleEmitterData* data) { pEmitterData = data; }
    void AssignAnimationData();
    TParticleEmitterData* GetEmitterData() const { return pEmitterData; }
    int IsActive() const { return active; }
    void Start();
    void Stop() { active = 0; }
    // Spawns up to n particles; the number spawned.
    int Emit(int n);
    float GetScale(int index) const;
    void SetScale(int index, float value);
    void Update(float dt);
    // Runs the emitter and every particle of its system for a time in steps.
    void Simulate(float total, float step);
    // The particle count for a step (a low rate starts a countdown instead).
    int EvaluateRate(float dt);
    // One particle for a step; slot < 0: it cannot die in this step. False when it is (or became) free.
    bool UpdateParticle(int32_t* freeHead, int slot, TParticle& p, float dt, const TMatrix& nodeWorld);
    void PushByArea(const TParticleArea& area, TParticle& p, float dt, const TVector& nodePosition);
    const TMatrix& NodeWorld() const;

    TParticleEmitterAnimation* pAnimation;  // 12
    float age;                              // 16
    float startDelay;                       // 20
    float countdown;                        // 24
    float waited;                           // 28
    float timeScale;                        // 32
    int32_t active;                         // 36
    TParticleEmitterData* pEmitterData;     // 40
    TParticleSystem* pSystem;               // 44
    float scales[kParticleScales];          // 48
};
ONDA_STORED_LAYOUT(TParticleEmitter, 156, pAnimation, 12, age, 16, startDelay, 20, countdown, 24, waited, 28, timeScale,
                   32, active, 36, pEmitterData, 40, pSystem, 44, scales, 48);

// The particles of one emitter: storage and free list, update, bounds, sub-systems and drawing
// (252 bytes, stored raw).
class TParticleSystem
{
public:
    TParticleSystem();
    virtual ~TParticleSystem();
    ONDA_PROTOTYPE_GETTER(TParticleSystem)

    void SetEmitter(TParticleEmitter* emitter);
    TParticleEmitter* GetEmitter() const { return pEmitter; }
    void SetTexture(TTexture* texture, int index) { aTexture[index] = texture; }
    int IsActive() const { return pEmitter && pEmitter->IsActive(); }
    void Restart();
    void Start();
    void Stop(int flag);
    // 1 when nothing is left alive in the system and its sub-systems.
    int Update(float dt);
    TShader* GetShader();
    // The blend shaders are looked up in the loaded cluster: a cluster clear takes them with it.
    static void ForgetShaders();
    // Draws the system and its sub-systems (pass: the queue's shader; shadow: the shadow pass).
    void Render(TShader* passShader, int shadow);

    // Storage for n particles (kept when it holds enough already).
    void Resize(int32_t n);
    void MarkAllFree();
    void EnsureStorage();
    void DrawParticles(TShader* shader);
    const TMatrix& NodeWorld() const;

    TName name;                      // 4
    int32_t enabled;                 // 8
    TParticleEmitter* pEmitter;      // 12
    int32_t capacity;                // 16
    int32_t count;                   // 20
    TParticle* particles;            // 24
    int32_t liveCount;               // 28
    int32_t freeHead;                // 32
    TBoundingBox worldBounds;        // 36
    TBoundingBox nodeBounds;         // 100
    float cameraDistance;            // 164
    TTexture* aTexture[kParticleMaxTextures];  // 168
    int32_t state;                   // 180
    int32_t subSystemCount;          // 184
    TParticleSystem* aSubSystem[kParticleMaxSubSystems];  // 188
};
ONDA_STORED_LAYOUT(TParticleSystem, 252, name, 4, enabled, 8, pEmitter, 12, capacity, 16, count, 20, particles, 24,
                   liveCount, 28, freeHead, 32, worldBounds, 36, nodeBounds, 100, cameraDistance, 164, aTexture, 168,
                   state, 180, subSystemCount, 184, aSubSystem, 188);

// A value of the node or its effect mapped onto another (24 bytes).
struct TParticleDriver
{
    int32_t source;
    int32_t target;
    float inputMinimum;
    float inputMaximum;
    float outputMinimum;
    float outputMaximum;
    // The input mapped onto the output range, clamped at both ends.
    float Map(float v) const;
};
ONDA_STORED_LAYOUT(TParticleDriver, 24, source, 0, target, 4, inputMinimum, 8, inputMaximum, 12, outputMinimum, 16,
                   outputMaximum, 20);

// The render object that shows an effect at its node (164 bytes, stored raw).
class TParticleNodeSystem : public TRenderObject
{
public:
    TParticleNodeSystem();
    ~TParticleNodeSystem() override;
    ONDA_PROTOTYPE_GETTER(TParticleNodeSystem)

    void OnVisibilityChanged(int visible) override;
    void RenderWithShader(TShader* shader) override;
    const TBoundingBox& GetBoundingBox() override;
    uint32_t GetMeshFlag() override;
    int BlendsOverLitScene() override { return 1; }
    void Start();
    void Stop(int flag);
    void EnsureEffect();
    float DriverSource(int source);
    void DriverTarget(int target, float value);

    TTexture* pColor;                    // 28
    TTexture* pNormal;                   // 32
    TTexture* pMask;                     // 36
    TParticleEmitterData* pEmitterData;  // 40
    float unread44;                      // 44
    uint32_t flags;                      // 48
    TParticleSystem* pParticleSystem;    // 52
    int32_t started;                     // 56
    int32_t driverCount;                 // 60
    TParticleDriver drivers[kParticleMaxDrivers];  // 64
    TNode* pVisibilityDriver;            // 160
};
ONDA_STORED_LAYOUT(TParticleNodeSystem, 164, pColor, 28, pNormal, 32, pMask, 36, pEmitterData, 40, unread44, 44, flags,
                   48, pParticleSystem, 52, started, 56, driverCount, 60, drivers, 64, pVisibilityDriver, 160);

// A node object whose area pushes every particle (68 bytes, stored raw).
class TParticleGlobalArea : public TNodeObject
{
public:
    TParticleGlobalArea();
    ~TParticleGlobalArea() override;
    ONDA_PROTOTYPE_GETTER(TParticleGlobalArea)

    TParticleArea area;  // 12
    uint32_t word52;     // 52
    float values[3];     // 56
};
ONDA_STORED_LAYOUT(TParticleGlobalArea, 68, area, 12, word52, 52, values, 56);

// The shared vertex of the particle quads (72 bytes).
struct TParticleVertex
{
    float position[3];
    float centre[3];  // particle centre minus the world spawn origin
    float normal[3];
    float tangent[3];
    float binormal[3];
    float u, v;
    uint32_t color;
};
static_assert(sizeof(TParticleVertex) == 72);

// One slot of the effect pool: a system, its emitter and its node, built in place when taken.
struct TParticleEffectSlot
{
    alignas(16) unsigned char systemBytes[sizeof(TParticleSystem)];
    alignas(16) unsigned char emitterBytes[sizeof(TParticleEmitter)];
    alignas(16) unsigned char nodeBytes[sizeof(TNode)];
    TParticleSystem* system;
    TParticleEmitter* emitter;
    TNode* node;
};

struct TParticleEffectPool
{
    int32_t highWater;
    TParticleEffectSlot slots[kParticlePoolSize];
    int32_t freeCount;
    int32_t freeStack[kParticlePoolSize];
    int32_t activeCount;
    int32_t active[kParticlePoolSize];
    int32_t positions[kParticlePoolSize];
};

// The shared vertex batch of all particle systems.
struct TParticleBatch
{
    TDynamicMeshData* mesh;
    TParticleVertex* write;
    int32_t count;
    int32_t capacity;
    TTexture* texture;
    TShader* shader;
    int32_t draws;  // draw calls made (statistics)

    void Prepare();
    void Reset();
    void Flush();
    // Room for six vertices (the pending ones are drawn first when the buffer is full).
    TParticleVertex* Reserve6();
};
extern TParticleBatch gParticleBatch;

class TParticleManager : public TManager,
                         public TResourceMethods,
                         public TClusterMethods,
                         public TDeviceMethods,
                         public TStateMethods
{
public:
    TParticleManager();
    ~TParticleManager() override;

    // TManager
    void BeginManager() override;
    void EndManager() override {}
    void RenderManager() override;
    void ThreadUpdateManager(float dt) override;
    void UpdateManager(float dt) override;
    // TClusterMethods
    // The pooled effects hang below nodes of the cluster: they go with it.
    void OnClusterClear() override
    {
        clusterLoaded = 0;
        ResetPool();
        restartAfterClear.clear();
        TParticleSystem::ForgetShaders();
    }
    void OnClusterLoad() override;
    // TDeviceMethods
    // A reset (a resized window) keeps the effects: their particles live in system memory.
    void OnDeviceReset() override { gParticleBatch.Reset(); }
    // Before the device is created again.
    void OnDeviceDestroy() override { ClearEffects(); }
    // TStateMethods
    int OnStateSave(int pass, TStream* stream) override;
    int OnStateLoad(int pass, TStream* stream) override;

    void SetLodFactor(float factor) { lodFactor = factor; }
    float GetLodFactor() const { return lodFactor; }
    int SetEnabled(int value) { return enabled = value; }
    int IsLive() const { return liveCounter > 0 ? 1 : 0; }
    void SetLive(int value, int absolute);
    int GetEmitterDataCount() const { return emitterData.GetCount(); }
    TParticleEmitterData* GetEmitterData(int i) const { return emitterData[i]; }
    TParticleEmitterData* CreateEmitterData(TName dataName);
    int GetAnimationCount() const { return animations.GetCount(); }
    TParticleEmitterAnimation* GetAnimation(int i) const { return animations[i]; }
    TParticleEmitterAnimation* CreateAnimation(TName animationName);
    int GetEmitterCount() const { return emitters.GetCount(); }
    TParticleEmitter* GetEmitter(int i) const { return emitters[i]; }
    TParticleEmitter* CreateEmitter(TNode* node, TParticleEmitterData* data);
    int GetGlobalAreaCount() const { return globalAreas.GetCount(); }
    TParticleGlobalArea* GetGlobalArea(int i) const { return globalAreas[i]; }
    TParticleGlobalArea* CreateGlobalArea(TNode* node);
    int GetSystemCount() const { return systems.GetCount(); }
    TParticleSystem* GetSystem(int i) const { return systems[i]; }
    // A pooled effect (null when the pool is full).
    TParticleSystem* CreateEffect(TParticleEmitterData* data, TTexture* color, TTexture* normal, TTexture* mask,
                                  const TMatrix& world, TNode* parent);
    TParticleSystem* CreateSystem(TParticleEmitter* emitter);
    // Releases every pooled effect; the node systems that were showing one take a new one at the next update.
    void ClearEffects();
    int GetNodeSystemCount() const { return nodeSystems.GetCount(); }
    TParticleNodeSystem* GetNodeSystem(int i) const { return nodeSystems[i]; }
    TParticleNodeSystem* CreateNodeSystem(TNode* node, TParticleEmitterData* data, TTexture* color);

    // The pool.
    int TakeSlot();
    // Releases the effect at an active-list position, its own sub-effects first.
    void ReleaseAt(int position);
    void ResetPool();
    int SlotOfSystem(const TParticleSystem* system) const;
    TParticleSystem* _CreateEffect(TParticleEmitterData* data, TTexture* color, TTexture* normal, TTexture* mask,
                                   const TMatrix& world, TNode* parent, TParticleEmitterData** path, int depth);

    float lodFactor;
    int32_t enabled;
    int32_t liveCounter;
    int32_t clusterLoaded;
    int32_t workerRefused;
    MArray<TParticleEmitterData, 1, 1024> emitterData;
    MArray<TParticleEmitterAnimation, 1, 1024> animations;
    MArray<TParticleEmitter, 1, 1024> emitters;
    MArray<TParticleGlobalArea, 1, 1024> globalAreas;
    MArray<TParticleSystem, 1, 1024> systems;
    MArray<TParticleNodeSystem, 1, 1024> nodeSystems;
    TParticleEffectPool pool;
    // Node systems whose effect the last clear released while they were started.
    std::vector<TParticleNodeSystem*> restartAfterClear;
};

extern TParticleManager* gParticleManager;
// The lock held while pooled effects are released.
extern TCriticalSection gParticleLock;
// Written by `ofx.shadow.enable`.
extern int32_t gParticleShadowFlag;
