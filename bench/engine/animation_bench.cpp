// Skeletal animation per frame: 1,000 skeletons of 40 joints, each playing a looping animation,
// advanced and evaluated on "UpdateWorker" threads (the skeletons split evenly over 1 or 4 workers)
// and published and placed on the main thread. "per_skeleton" is the frame time divided by the number
// of skeletons; "allocations" counts the memory allocations of the timed frames (the per-frame work
// allocates nothing).

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/system/memory.h"
#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "engine/system/manager.h"

namespace
{
constexpr int kSkeletons = 1000;
constexpr int kJoints = 40;
constexpr int kFrames = 30;

// One worker's share: advances and evaluates the skeletons [first, end).
class TSliceManager : public TManager
{
public:
    void ThreadUpdateManager(float step) override
    {
        TAnimationManager& animation = *gAnimationManager;
        for (int i = first; i < end; ++i)
            animation.animations[i]->Advance(step, step);
        gSkeletonManager->__EvaluateRange(first, end);
    }
    void UpdateManager(float step) override {}
    int first = 0;
    int end = 0;
};

// Publishes the poses and places the linked nodes (main thread).
class TPublishManager : public TManager
{
public:
    void UpdateManager(float step) override { gSkeletonManager->UpdateManager(step); }
};

struct TWorld
{
    TWorld()
    {
        TSkeletonManager& skeletons = *gSkeletonManager;
        TAnimationManager& animations = *gAnimationManager;
        TSkeletonData* data = skeletons.CreateSkeletonData(TName("bench.rig"));
        data->jointCount = kJoints;
        for (int j = 0; j < kJoints; ++j)
        {
            data->joints[j].parent = static_cast<int16_t>(j == 0 ? -1 : (j - 1) / 2);
            data->joints[j].rest.SetIdentity();
            data->joints[j].rest.SetTranslation(TVector(0.1f * j, 1, 0));
        }
        TAnimationData* clip = animations.CreateAnimationData(TName("bench.clip"));
        clip->frameCount = kFrames;
        clip->trackCount = kJoints;
        for (int t = 0; t < kJoints; ++t)
            for (int f = 0; f <= kFrames; ++f)
            {
                TAnimationKey key{};
                const float angle = 0.05f * float(f + t);
                key.SetRotation(TQuaternion(0, std::sin(angle), 0, std::cos(angle)));
                key.translation[0] = 0.1f * t;
                key.translation[1] = 1;
                key.translation[3] = 1;
                key.scale[0] = key.scale[1] = key.scale[2] = key.scale[3] = 1;
                clip->keys.Add(key);
            }
        clip->Load();
        for (int i = 0; i < kSkeletons; ++i)
        {
            TNode* node = New<TNode>();
            TSkeleton* s = skeletons.CreateSkeleton();
            TSkeletonPose* pose = skeletons.CreatePose(TName("bench.pose"));
            node->AddObject(s);
            s->flags = kSkeletonThreaded;
            s->pSkeletonData = data;
            s->pSkeletonPose = pose;
            pose->pSkeleton = s;
            pose->jointCount = kJoints;
            TAnimation* a = animations.CreateAnimation();
            a->pSkeleton = s;
            a->pAnimationData = clip;
            a->time = float(i % kFrames);
            for (int j = 0; j < kJoints; ++j)
                a->jointTrack[j] = uint8_t(j);
            a->Play(1, kPlayKeepTime);
            s->SetAnimation(a);
            s->Update(1);  // loads the pose
        }
    }
};

void BM_AnimateSkeletons(benchmark::State& state)
{
    static TWorld& world = [] () -> TWorld& {
        // Nodes and resources are made while registration is open.
        const int32_t lock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        static TWorld made;
        gManagerManager->lockState = lock;
        return made;
    }();
    benchmark::DoNotOptimize(&world);
    const int workers = static_cast<int>(state.range(0));
    TManagerManager* saved = gManagerManager;
    TManagerManager* registry = New<TManagerManager>();
    gManagerManager = registry;
    registry->__CreateSystem(TName("Bench"));
    registry->__ActivateSystem(TName("Bench"));
    TSliceManager slices[4];
    TPublishManager publish;
    for (int k = 0; k < workers; ++k)
    {
        slices[k].workerNumber = k + 1;
        slices[k].first = kSkeletons * k / workers;
        slices[k].end = kSkeletons * (k + 1) / workers;
        registry->AddUpdateManager(&slices[k], 0);
    }
    registry->AddUpdateManager(&publish, 0);
    // At least two worker threads, so that one worker also runs on a thread of its own.
    registry->__SetProcessorCount(workers > 1 ? workers : 2);
    registry->Update(1.0f / 60.0f);
    registry->Update(1.0f / 60.0f);

    const int32_t allocations = gMemoryAllocCount.load();
    for (auto _ : state)
        registry->Update(1.0f / 60.0f);
    const int32_t allocated = gMemoryAllocCount.load() - allocations;

    state.counters["per_skeleton"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSkeletons,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocated);
    // Not finalised: that frees the cluster arrays, which hold the skeletons of the next run.
    Delete(registry);
    gManagerManager = saved;
}
BENCHMARK(BM_AnimateSkeletons)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
