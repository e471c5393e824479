// Skeleton records: the stored skeleton data, pose, skeleton and mesh binding (their fields after the
// run-time and reference words), loaded as the cluster loader leaves them, then evaluated, published,
// placed and turned into a bone palette.
//
// Input parts: [data] [pose] [skeleton] [binding] [calls]: data = bytes from offset 68; pose = the
// motion key and the words at 112..120 and the controllers from 140; skeleton = flags, the animation
// function's count and operations, then the bytes from 124 (keys, link count, links; link nodes are
// set by the target); binding = bone count and the bone-to-joint table; calls = joint and mode of
// SetJointMatrix, controller record of GetJointMatrix.
#include <algorithm>
#include <cstring>

#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "engine/system/manager.h"
#include "fuzz.h"

namespace
{
void CopyInto(void* record, size_t offset, const std::string& part, size_t from, size_t room)
{
    if (part.size() > from)
        std::memcpy(static_cast<char*>(record) + offset, part.data() + from, std::min(part.size() - from, room));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    TFuzzParts parts(data, size);
    const std::string dataPart = parts.Next();
    const std::string posePart = parts.Next();
    const std::string skeletonPart = parts.Next();
    const std::string bindingPart = parts.Next();
    const std::string calls = parts.Next(true);

    TSkeletonData* rig = new TSkeletonData();
    CopyInto(rig, 68, dataPart, 0, sizeof(TSkeletonData) - 68);
    TSkeletonPose* pose = new TSkeletonPose();
    CopyInto(pose, 68, posePart, 0, 40);
    CopyInto(pose, 112, posePart, 40, 8);
    CopyInto(pose, 140, posePart, 48, sizeof(TSkeletonPose) - 140);
    TSkeleton* skeleton = new TSkeleton();
    CopyInto(skeleton, 12, skeletonPart, 0, 4);
    CopyInto(skeleton, 24, skeletonPart, 4, 68);
    CopyInto(skeleton, 124, skeletonPart, 72, sizeof(TSkeleton) - 124);
    TSkeletonMeshData* binding = new TSkeletonMeshData();
    std::memset(static_cast<void*>(binding), 0, sizeof(*binding));
    CopyInto(binding, 8, bindingPart, 0, 4);
    CopyInto(binding, 256, bindingPart, 4, 60);

    // References as the cluster loader resolves them: the target's own objects.
    TNode* node = new TNode();
    TNode* linked = new TNode();
    // Told at once, not listed with the node manager (the nodes go away with the input).
    node->flags &= ~kNodeDeferredUpdate;
    linked->flags &= ~kNodeDeferredUpdate;
    node->AddObject(skeleton);
    skeleton->pSkeletonData = rig;
    skeleton->pSkeletonPose = pose;
    pose->pSkeleton = skeleton;
    binding->pSkeletonData = rig;
    for (TSkeletonLink& link : skeleton->links)
        link.pNode = linked;
    TAnimationData* clip = new TAnimationData();
    clip->frameCount = 1;
    clip->trackCount = kAnimationMaxTracks;
    TAnimationKey key{};
    key.rotation[3] = 32767;
    key.translation[1] = 1.0f;
    key.scale[0] = key.scale[1] = key.scale[2] = 1.0f;
    for (int k = 0; k < 2 * kAnimationMaxTracks; ++k)
        clip->keys.Add(key);
    TAnimation* animation = new TAnimation();
    animation->pAnimationData = clip;
    for (int j = 0; j < kAnimationMaxTracks; ++j)
        animation->jointTrack[j] = uint8_t(j);
    for (TAnimation*& slot : skeleton->function.aAnimation)
        slot = animation;

    try
    {
        clip->Load();
        rig->Load();
        skeleton->Update(0);
        skeleton->Update(1);
        skeleton->Apply(1);
        const int joint = calls.size() > 0 ? int8_t(calls[0]) : 0;
        const int mode = calls.size() > 1 ? calls[1] & 7 : 1;
        const int record = calls.size() > 2 ? int8_t(calls[2]) : 0;
        TSkeleton::SetJointMatrix(pose, skeleton, joint, TMatrix::cIdentity, mode);
        TMatrix out;
        skeleton->GetJointMatrix(record, out);
        skeleton->GetJointTransform(record, out);
        skeleton->SetJointTransform(record, TMatrix::cIdentity);
        TMatrix palette[kSkeletonPaletteSize];
        __ComputeBonePalette(skeleton, binding, TMatrix::cIdentity, palette);
        skeleton->flags |= kSkeletonMeshSpace;
        __ComputeBonePalette(skeleton, binding, TMatrix::cIdentity, palette);
    }
    catch (const TFuzzFatal&)
    {
    }
    node->DeleteObject(skeleton);
    pose->Unload();
    rig->Unload();
    clip->Unload();
    delete animation;
    delete clip;
    delete node;
    delete linked;
    delete skeleton;
    delete binding;
    delete pose;
    delete rig;
    return 0;
}
