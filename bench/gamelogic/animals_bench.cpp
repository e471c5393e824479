// 500 animals at mixed distances from the camera (5 to 400 m), each frame's main-thread update and
// worker update with their rays answered at once: microseconds per animal per frame.

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <vector>

#include "farm/gamelogic/animals/animal.h"

namespace
{
double Now()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A flat world without obstacles: the ground at y 0, a camera at the origin.
struct TBenchWorld : TAnimalWorldSeam
{
    TVector CameraPosition() override { return TVector(0, 2, 0, 1); }
    uint32_t FrameCounter() override { return frame; }
    float Now() override { return now; }
    float Random() override
    {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65536.0f;
    }
    int RayPhysics(const TVector&, const TVector&, float, TDynamicsBody*, TAnimalHit*) override { return 0; }
    int RayTerrain(const TVector& s, const TVector&, float, TAnimalHit* hit) override
    {
        hit->point = TVector(s.x, 0, s.z, 1);
        hit->normal = TVector(0, 1, 0, 0);
        hit->distance = s.y;
        return 1;
    }
    int IndexOf(TAnimalControl* animal) override { return int(animal - first); }
    int GetAreaCount() override { return 0; }
    uint32_t frame = 0, seed = 3;
    float now = 0;
    TAnimalControl* first = nullptr;
};

// Poses in a table, animations and sounds taken and dropped.
struct TBenchBody : TAnimalBodySeam
{
    TMatrix GetPose(TDynamicsBody* b) override { return poses[size_t(reinterpret_cast<uintptr_t>(b)) - 1]; }
    void SetPose(TDynamicsBody* b, const TMatrix& pose) override
    {
        poses[size_t(reinterpret_cast<uintptr_t>(b)) - 1] = pose;
    }
    void PlayAnimation(TSkeleton*, TAnimation*, int, int) override {}
    int IsSoundPlaying(TGameSoundNode*) override { return 0; }
    void PlaySound(TGameSoundNode*) override {}
    std::vector<TMatrix> poses;
};

void BM_Animals(benchmark::State& state)
{
    const int count = 500;
    static TBenchWorld world;
    static TBenchBody body;
    gAnimalSeams = {&world, &body};
    std::vector<TAnimalControl> animals(count);
    std::vector<TNode> nodes(size_t(count) * 2);
    world.first = animals.data();
    body.poses.assign(count, TMatrix::cIdentity);
    for (int i = 0; i < count; ++i)
    {
        TAnimalControl& a = animals[size_t(i)];
        TNode& node = nodes[size_t(i) * 2];
        node.flags = kNodeVisible | kNodeVisibleInherited;
        a.pNode = &node;
        a.pBody = reinterpret_cast<TDynamicsBody*>(uintptr_t(i + 1));
        a.aNode[0] = a.aNode[2] = &nodes[size_t(i) * 2 + 1];
        const float distance = 5.0f + float(i % 100) * 4.0f;
        body.poses[size_t(i)].SetTranslation(TVector(distance * (i & 1 ? 1.0f : -1.0f), 0, float(i % 7), 1));
        a.Attribute |= kAnimalWanderAnywhere;
        a.Reset();
    }
    const float dt = 1.0f / 30.0f;
    double time = 0;
    int64_t updates = 0;
    for (auto _ : state)
    {
        const double start = Now();
        for (TAnimalControl& a : animals)
            a.Update(dt);
        for (TAnimalControl& a : animals)
            a.ThreadUpdate(dt);
        time += Now() - start;
        updates += count;
        ++world.frame;
        world.now += dt;
    }
    state.counters["us_per_animal"] = updates ? time * 1e6 / double(updates) : 0;
    state.SetItemsProcessed(updates);
    gAnimalSeams.Reset();
}
BENCHMARK(BM_Animals)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
