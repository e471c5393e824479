#pragma once
// Damage: props lose health to hits and show it as damage stages (a node, and an optional second
// node, per stage: shown while the others are hidden). A TDamageActor (class 100) in a prop's node
// tree carries the health and the stages; manager "Damage" queues hits from any thread, applies
// them on its worker update (update worker 1, 20 times a second) and shows the stages chosen there
// on its main update. The health of every prop is its prop value "health" (0..1), which state
// saves carry (pass 3).

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/sync.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sarray.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/statesave.h"

class TProp;

enum : int
{
    kClassDamageActor = 100,
    kDamageMaxStages = 4,
    kDamageMaxHits = 1024,
};

// The key of the prop value that holds a prop's health ratio.
inline constexpr TName gDamageHealthKey = TName::FromText("health");

// Damage of one channel as a hit delivers it.
struct TDamageChannel
{
    float direct;
    float splash;
    float radius;
};
static_assert(sizeof(TDamageChannel) == 12);

// One queued hit.
struct TDamageHit
{
    TDamageChannel channel[2];
    TVector position;
    TNode* node;  // hit directly, or null
};
ONDA_STORED_LAYOUT(TDamageHit, 44, channel, 0, position, 24, node, 40);

// How an actor answers one channel.
struct TDamageResponse
{
    float directFactor;
    float splashFactor;
    float splashReduction;
};
static_assert(sizeof(TDamageResponse) == 12);

class TDamageActor : public TNodeObject
{
public:
    TDamageActor();
    // Becoming visible takes the health of the actor's prop.
    void OnVisibilityChanged(int visible) override;

    // Health clamped to 0..maximum (below 0.1 it is 0); the stage follows the health ratio and the
    // prop's "health" value becomes the ratio.
    void SetHealth(float h, int quiet, int force);
    // Shows a stage (deferred while the worker update runs).
    void SetStage(int stage, int quiet, int force);
    // Full health and stage 0.
    void Reset();
    // The stage of a health ratio.
    int GetStageOf(float ratio) const;
    // The first TProp on the actor's node or above it, or null.
    TProp* FindProp() const;
    // Takes the health of the prop found now: maximum x its "health" value, or a reset when the prop
    // has none. Nothing without a prop.
    void TakePropHealth(TProp* prop, int quiet);
    // The damage a hit does to the actor (0 when it misses it).
    float GetDamage(const TDamageHit& hit) const;

    int GetStageCount() const;
    // Hides every stage but the given one (every stage when forced), then shows the given one.
    void _ShowStage(int stage, int force);
    void _SetPropHealth(float ratio);

    TProp* pProp;
    float maxHealth;
    TDamageResponse response[2];
    int32_t stageCount;
    TNode* aNode[kDamageMaxStages];
    int32_t node1Count;
    TNode* aNode1[kDamageMaxStages];
    int32_t thresholdCount;
    float thresholds[kDamageMaxStages];  // health ratio at which stage i begins
    int32_t impactNodeCount;
    TNode* aImpactNode[kDamageMaxStages];
    float health;
    int32_t stage;
    int32_t pendingStage;
    int32_t hitCount;
};
ONDA_STORED_LAYOUT(TDamageActor, 140, pNode, 4, className, 8, pProp, 12, maxHealth, 16, response, 20, stageCount, 44,
                   aNode, 48, node1Count, 64, aNode1, 68, thresholdCount, 84, thresholds, 88, impactNodeCount, 104,
                   aImpactNode, 108, health, 124, stage, 128, pendingStage, 132, hitCount, 136);

class TDamageManager : public TManager, public TStateMethods
{
public:
    TDamageManager();
    ~TDamageManager() override;

    // TManager
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    // Applies the queued hits.
    void ThreadUpdateManager(float step) override;
    // Shows the stages the worker chose.
    void UpdateManager(float step) override;
    // TStateMethods: pass 3 carries the health of every prop.
    int OnStateSave(int pass, TStream* stream) override;
    int OnStateLoad(int pass, TStream* stream) override;

    // Queues a hit (any thread); with 1024 hits queued the hit is dropped.
    void AddHit(const float position[4], const float damage[6], TNode* node);
    bool IsWorkerRunning() const { return workerRunning != 0; }

    MArray<TDamageActor, 1, 1024> actors;
    SArray<TDamageHit, kDamageMaxHits, 0> queue;       // under the damage lock
    SArray<TDamageHit, kDamageMaxHits, 0> processing;  // the worker's copy
    int32_t workerRunning;
    TCriticalSection lock;
};

extern TDamageManager* gDamageManager;
