// Animation data records: the stored record (its data range and the fields after the resource part)
// and the key bytes of its repository, loaded as the resource manager loads it, then played and
// evaluated on a skeleton.
//
// Input parts: [record] [animation] [keys]: record = data offset and size (2 x u32) followed by the
// bytes from offset 68; animation = frame rate, speed, time (3 floats), loop and play flags (2 bytes),
// then the joint-to-track table; keys = the repository's bytes.
#include <algorithm>
#include <cstring>

#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "engine/system/manager.h"
#include "engine/system/repository.h"
#include "fuzz.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    TFuzzParts parts(data, size);
    const std::string record = parts.Next();
    const std::string playing = parts.Next();
    std::string keys = parts.Next(true);

    static TRepository repository;
    repository.data.capacity = -1;  // a view of the input
    repository.data.count = int32_t(keys.size());
    repository.data.data = reinterpret_cast<uint8_t*>(keys.data());

    TAnimationData* clip = new TAnimationData();
    clip->name = TName::FromText("fuzz.clip");
    clip->repositoryId = 1;
    clip->repository = &repository;
    clip->dataOffset = FuzzTake<uint32_t>(record, 0, 0);
    clip->dataSize = FuzzTake<uint32_t>(record, 4, 0);
    if (record.size() > 8)
        std::memcpy(reinterpret_cast<char*>(clip) + 68, record.data() + 8,
                    std::min(record.size() - 8, size_t(504 - 68)));

    // A skeleton of 16 joints in a chain for the animation to move: every joint costs its key
    // sampling and matrices on each of the three frames, and a longer chain reaches no other code.
    constexpr int kJoints = 16;
    TSkeletonData* rig = new TSkeletonData();
    rig->jointCount = kJoints;
    for (int j = 0; j < kJoints; ++j)
        rig->joints[j].parent = int16_t(j - 1);
    TSkeletonPose* pose = new TSkeletonPose();
    TSkeleton* skeleton = new TSkeleton();
    TNode* node = new TNode();
    node->flags &= ~kNodeDeferredUpdate;
    node->AddObject(skeleton);
    skeleton->pSkeletonData = rig;
    skeleton->pSkeletonPose = pose;
    pose->pSkeleton = skeleton;
    pose->jointCount = rig->jointCount;

    TAnimation* animation = new TAnimation();
    animation->pAnimationData = clip;
    animation->pSkeleton = skeleton;
    animation->frameRate = FuzzTake<float>(playing, 0, 30.0f);
    animation->speed = FuzzTake<float>(playing, 4, 1.0f);
    const float time = FuzzTake<float>(playing, 8, 0.0f);
    const int loop = FuzzTake<uint8_t>(playing, 12, 1) & 1;
    const int flags = FuzzTake<uint8_t>(playing, 13, 0) & 7;
    if (playing.size() > 14)
        std::memcpy(animation->jointTrack, playing.data() + 14,
                    std::min(playing.size() - 14, sizeof(animation->jointTrack)));
    skeleton->SetAnimation(animation);
    skeleton->AddAnimationOp('!', 0);

    try
    {
        clip->Load();
        animation->Play(loop, flags);
        animation->SetTime(time);
        for (int frame = 0; frame < 3; ++frame)
        {
            animation->Advance(0.25f, 0.25f);
            animation->FireEvents();
            skeleton->Update(0);
        }
    }
    catch (const TFuzzFatal&)
    {
    }
    node->DeleteObject(skeleton);
    clip->Unload();
    pose->Unload();
    delete animation;
    delete node;
    delete skeleton;
    delete pose;
    delete rig;
    delete clip;
    repository.data.count = 0;
    repository.data.data = nullptr;
    return 0;
}
