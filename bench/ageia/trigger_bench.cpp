// Trigger tests per actor move: one actor walks a path through a yard of 64 linked volumes (32 spheres
// and 32 boxes turned with their nodes), each move tested as the segment it travelled against every
// volume. The time per iteration is one move; "events" counts the enter and exit calls per move.

#include <benchmark/benchmark.h>

#include <cmath>

#include "ageia/trigger.h"
#include "core/system/memory.h"
#include "engine/system/manager.h"

namespace
{
constexpr int kVolumes = 64;

class TCountingVolume : public TTriggerGeometry
{
public:
    void OnActorEnter(TTriggerActor*) override { ++events; }
    void OnActorLeave(TTriggerActor*) override { ++events; }
    static inline int64_t events = 0;
};

TNode* Node(float x, float z, float yaw)
{
    TNode* n = New<TNode>();
    n->flags &= ~kNodeDeferredUpdate;
    TMatrix m;
    m.SetRotationY(yaw);
    m.SetTranslation(TVector(x, 0, z));
    n->local = n->world = m;
    return n;
}

struct TYard
{
    TYard()
    {
        const int32_t lock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        TTriggerManager* m = gTriggerManager;
        for (int i = 0; i < kVolumes; ++i)
        {
            TCountingVolume* v = New<TCountingVolume>();
            v->shape = i % 2 ? kTriggerBox : kTriggerSphere;
            v->diameter = 3;
            const float lo[4] = {-2, -1, -1, 0}, hi[4] = {2, 1, 1, 0};
            memcpy(v->boxMin, lo, sizeof(lo));
            memcpy(v->boxMax, hi, sizeof(hi));
            Node(float(i % 8) * 10.0f, float(i / 8) * 10.0f, float(i * 17))->AddObject(v);
            m->links.Add()->pGeometry = v;
        }
        actor = m->actors.Add();
        actor->index = 0;
        Node(0, 0, 0)->AddObject(actor);
        gManagerManager->lockState = lock;
    }
    TTriggerActor* actor = nullptr;
};

void BM_ActorMove(benchmark::State& state)
{
    static TYard yard;
    TNode* node = yard.actor->pNode;
    float t = 0;
    TCountingVolume::events = 0;
    for (auto _ : state)
    {
        // A loop through the yard, 0.25 m a move.
        t += 0.25f / 35.0f;
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(35 + 35 * std::cos(t), 0.2f, 35 + 35 * std::sin(t)));
        node->SetWorldMatrix(m, TName());
    }
    state.counters["events"] = double(TCountingVolume::events) / double(state.iterations());
}
BENCHMARK(BM_ActorMove)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
