// Test world of the skeleton and animation tests: a skeleton on a node of the test's own, with its
// data, pose and animations held by the test (the managers' arrays stay empty).
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../node/node_fixture.h"
#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "engine/system/scriptservice.h"

// A rotation about Z by degrees with a translation.
inline TMatrix RotationZ(float degrees, float x = 0, float y = 0, float z = 0)
{
    TMatrix m;
    m.SetRotationZ(degrees);
    m.SetTranslation(TVector(x, y, z));
    return m;
}

inline TAnimationKey MakeKey(float tx, float ty = 0, float tz = 0, float degreesZ = 0)
{
    TAnimationKey key{};
    const float half = degreesZ * cDegToRad * 0.5f;
    key.SetRotation(TQuaternion(0, 0, std::sin(half), std::cos(half)));
    key.translation[0] = tx;
    key.translation[1] = ty;
    key.translation[2] = tz;
    key.translation[3] = 1;
    key.scale[0] = key.scale[1] = key.scale[2] = key.scale[3] = 1;
    return key;
}

// A script function that records the objects it is run with.
class TRecordingScript : public TScriptFunction
{
public:
    TRecordingScript() { std::memset(static_cast<void*>(&parameter), 0, sizeof(parameter)); }
    TName GetName() override { return TName::FromText("recording"); }
    TName GetTypeName() override { return TName::FromText("function"); }
    TName GetReturnType() override { return TName::FromText("void"); }
    int IsThreadFunction() override { return 0; }
    int GetParameterCount() override { return 1; }
    TVariableValue* GetParameter(int) override { return &parameter; }
    int Run(TVariableValue*) override
    {
        calls.push_back(static_cast<uint32_t>(parameter.scalar.i));
        return 0;
    }
    TVariableValue parameter;
    std::vector<uint32_t> calls;
};

class SkeletonWorld : public NodeTest
{
public:
    void SetUp() override
    {
        NodeTest::SetUp();
        node = MakeNode("skeleton", true);
        skeleton.pSkeletonData = &data;
        skeleton.pSkeletonPose = &pose;
        pose.pSkeleton = &skeleton;
        node->AddObject(&skeleton);
    }
    void TearDown() override
    {
        if (skeleton.pNode)
            skeleton.pNode->DeleteObject(&skeleton);
        pose.Unload();
        for (auto& d : animationData)
            d->Unload();
        NodeTest::TearDown();
    }
    // A chain of joints, each the child of the one before, with the rest matrices given.
    void Chain(const std::vector<TMatrix>& rest)
    {
        data.jointCount = static_cast<int32_t>(rest.size());
        for (size_t j = 0; j < rest.size(); ++j)
        {
            data.joints[j].parent = static_cast<int16_t>(int(j) - 1);
            data.joints[j].rest = rest[j];
        }
        pose.jointCount = data.jointCount;
    }
    // Animation data made in memory: one track per entry of keys (each F + 1 keys).
    TAnimationData* MakeData(const std::vector<std::vector<TAnimationKey>>& tracks, int flags = 0)
    {
        animationData.push_back(std::make_unique<TAnimationData>());
        TAnimationData* d = animationData.back().get();
        d->frameCount = tracks.empty() ? 0 : static_cast<int32_t>(tracks[0].size()) - 1;
        d->trackCount = static_cast<int32_t>(tracks.size());
        d->flags = flags;
        for (const auto& track : tracks)
            for (const TAnimationKey& key : track)
                d->keys.Add(key);
        return d;
    }
    // An animation of the data moving joint j with track jointTrack[j].
    TAnimation* MakeAnimation(TAnimationData* d, const std::vector<int>& jointTrack)
    {
        animations.push_back(std::make_unique<TAnimation>());
        TAnimation* a = animations.back().get();
        a->pAnimationData = d;
        a->pSkeleton = &skeleton;
        for (size_t j = 0; j < jointTrack.size(); ++j)
            a->jointTrack[j] = jointTrack[j] < 0 ? 0xFF : uint8_t(jointTrack[j]);
        return a;
    }
    TVector JointPosition(int j) const { return pose.publishedSkeleton[j].GetTranslation(); }

    TNode* node = nullptr;
    TSkeletonData data;
    TSkeletonPose pose;
    TSkeleton skeleton;
    std::vector<std::unique_ptr<TAnimationData>> animationData;
    std::vector<std::unique_ptr<TAnimation>> animations;
};

inline void ExpectPosition(const TVector& v, float x, float y, float z, float eps = 1e-4f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}
