#include "engine/system/log_capture.h"
#include "skeleton_fixture.h"

namespace
{

class AnimationTest : public SkeletonWorld
{
public:
    // Data of F = 10 frames, one track whose key k moves k along X.
    TAnimationData* Ramp(int frames = 10)
    {
        std::vector<TAnimationKey> track;
        for (int k = 0; k <= frames; ++k)
            track.push_back(MakeKey(float(k)));
        TAnimationData* d = MakeData({track});
        d->Load();
        return d;
    }
};

TEST_F(AnimationTest, KeysTurnIntoMatrices)
{
    TAnimationKey key = MakeKey(1, 2, 3, 90);
    key.scale[0] = 2;
    TMatrix m;
    key.GetMatrix(m);
    TMatrix r;
    key.GetRotation().GetMatrix(r);
    EXPECT_NEAR(std::fabs(r.m[0][1]), 1.0f, 1e-4f);  // a quarter turn about Z
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(m.m[0][c], 2 * r.m[0][c], 1e-4f);
        EXPECT_NEAR(m.m[1][c], r.m[1][c], 1e-4f);
    }
    ExpectPosition(m.GetTranslation(), 1, 2, 3);
    EXPECT_EQ(m.m[3][3], 1.0f);
    // Stored rotation components are rounded and clamped.
    key.SetRotation(TQuaternion(2.0f, -2.0f, 0.5f, 0.0f));
    EXPECT_EQ(key.rotation[0], 32767);
    EXPECT_EQ(key.rotation[1], -32767);
    EXPECT_EQ(key.rotation[2], 16384);
}

TEST_F(AnimationTest, ForwardAndBackwardPlayEndExactlyAtTheEnds)
{
    TAnimationData* d = Ramp();
    TAnimation* a = MakeAnimation(d, {0});
    a->frameRate = 10.0f;
    EXPECT_EQ(a->Play(0, 0), 0);
    EXPECT_EQ(a->Play(0, 0), -1);  // already playing
    a->Advance(0.7f, 0.0f);
    EXPECT_FLOAT_EQ(a->time, 7.0f);
    a->Advance(0.7f, 0.0f);
    EXPECT_EQ(a->time, 10.0f);
    EXPECT_EQ(a->state, kAnimationStopped);

    EXPECT_EQ(a->Play(0, kPlayBackwards), 0);
    EXPECT_EQ(a->time, 10.0f);
    EXPECT_LT(a->speed, 0.0f);
    a->Advance(1.5f, 0.0f);
    EXPECT_EQ(a->time, 0.0f);
    EXPECT_EQ(a->state, kAnimationStopped);

    // Real-time animations step by the unscaled frame time; pausing resumes where it was.
    a->flags = kAnimationRealTime;
    a->Play(0, kPlayResetSpeed);
    a->Advance(5.0f, 0.2f);
    EXPECT_FLOAT_EQ(a->time, 2.0f);
    a->state = kAnimationPaused;
    EXPECT_EQ(a->Play(-1, kPlayKeepTime), 0);
    EXPECT_FLOAT_EQ(a->time, 2.0f);
    // Nothing moves before the data is ready.
    d->Unload();
    d->state = kResourceLoading;
    a->Advance(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(a->time, 2.0f);
    d->state = kResourceReady;
}

TEST_F(AnimationTest, LoopWrapsAndEventsFireAgain)
{
    TAnimationData* d = Ramp();
    d->eventCount = 2;
    d->events[0] = {1.0f, 0};
    d->events[1] = {5.0f, 0};
    TAnimation* a = MakeAnimation(d, {0});
    TRecordingScript first, second;
    a->eventFunctionCount = 2;
    a->aEventFunction[0] = &first;
    a->aEventFunction[1] = &second;
    a->frameRate = 1.0f;
    a->Play(1, 0);
    a->SetTime(9.0f);
    EXPECT_EQ(a->nextEvent, 2);
    a->Advance(2.5f, 0.0f);
    EXPECT_FLOAT_EQ(a->time, 1.5f);
    EXPECT_EQ(a->nextEvent, 0);
    a->FireEvents();
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    TClusterHandle handle;
    handle.SetObject(a);
    EXPECT_EQ(first.calls[0], handle.value);

    // Backwards past 0 wraps to the end; events stay silent while the speed is negative.
    a->Play(1, kPlayBackwards | kPlayKeepTime);
    a->Advance(2.0f, 0.0f);
    EXPECT_FLOAT_EQ(a->time, 9.5f);
    a->FireEvents();
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
}

TEST_F(AnimationTest, SamplingInterpolatesOrSteps)
{
    TAnimationData* d = Ramp();
    TAnimationKey key;
    d->Sample(key, 0, 3.5f);
    EXPECT_FLOAT_EQ(key.translation[0], 3.5f);
    d->interpolation = kAnimationInterpolationStep;
    d->Sample(key, 0, 3.7f);
    EXPECT_FLOAT_EQ(key.translation[0], 3.0f);
    // Times outside the frames read the nearest end.
    d->Sample(key, 0, 12.0f);
    EXPECT_FLOAT_EQ(key.translation[0], 10.0f);
    d->Sample(key, 0, -1.0f);
    EXPECT_FLOAT_EQ(key.translation[0], 0.0f);
}

TEST_F(AnimationTest, OperationsCombineAnimationsPerJoint)
{
    Chain({Translation(1, 0, 0), Translation(1, 0, 0), Translation(0, 7, 0)});
    data.joints[2].parent = -1;
    TAnimationData* d1 = MakeData({{MakeKey(0, 1), MakeKey(0, 1)}});
    TAnimationData* d2 = MakeData({{MakeKey(0, 0, 3), MakeKey(0, 0, 3)}});
    d1->Load();
    d2->Load();
    TAnimation* a1 = MakeAnimation(d1, {0, 0});   // joints 0 and 1
    TAnimation* a2 = MakeAnimation(d2, {-1, 0});  // joint 1 only

    // Two assignments to register 0: the second wins where it has a track, the first elsewhere;
    // joint 2 is written by neither and takes its rest matrix.
    skeleton.AddAnimationOp(' ', 0);
    skeleton.AddAnimationOp(' ', 1);
    skeleton.function.aAnimation[0] = a1;
    skeleton.function.aAnimation[1] = a2;
    skeleton.Update(1);
    ExpectPosition(pose.publishedLocal[0].GetTranslation(), 0, 1, 0);
    ExpectPosition(pose.publishedLocal[1].GetTranslation(), 0, 0, 3);
    ExpectPosition(JointPosition(1), 0, 1, 3);
    ExpectPosition(JointPosition(2), 0, 7, 0);

    struct Case
    {
        const char* what;
        TAnimationOperation operation[3];
        int count;
        TVector joint1;  // local translation of joint 1
    };
    const Case cases[] = {
        // register 2 := a1, register 0 := register 2 + a2
        {"add", {{kAnimationAssign, 2, 0, 0xFF, 0}, {kAnimationAssign, 0, 34, 0xFF, 0}, {kAnimationAdd, 0, 1, 0xFF, 0}},
         3, TVector(0, 1, 3)},
        {"sum", {{kAnimationSum, 0, 0, 1, 0}}, 1, TVector(0, 1, 3)},
        {"blend", {{kAnimationBlend, 0, 0, 1, 0.25f}}, 1, TVector(0, 0.75f, 0.75f)},
        // register 1 starts as the joint's base key (identity here)
        {"base key", {{kAnimationAssign, 0, 33, 0xFF, 0}}, 1, TVector(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        skeleton.function.count = c.count;
        for (int k = 0; k < c.count; ++k)
            skeleton.function.operation[k] = c.operation[k];
        skeleton.Update(1);
        ExpectPosition(pose.publishedLocal[1].GetTranslation(), c.joint1.x, c.joint1.y, c.joint1.z);
    }
    // A second source without a track for the joint: the destination receives the first operand.
    skeleton.function.count = 1;
    skeleton.function.operation[0] = {kAnimationBlend, 0, 0, 1, 0.5f};
    skeleton.Update(1);
    ExpectPosition(pose.publishedLocal[0].GetTranslation(), 0, 1, 0);
    ExpectPosition(pose.publishedLocal[1].GetTranslation(), 0, 0.5f, 1.5f);
    // A first source without a track skips the operation: the joint takes its rest matrix.
    skeleton.function.operation[0] = {kAnimationBlend, 0, 1, 0, 0.5f};
    skeleton.Update(1);
    ExpectPosition(pose.publishedLocal[0].GetTranslation(), 1, 0, 0);
}

TEST_F(AnimationTest, TrackWeightsAndMotionKey)
{
    Chain({Translation(1, 0, 0)});
    TAnimationData* d = MakeData({{MakeKey(0, 4), MakeKey(0, 4)}});
    d->motionKey = MakeKey(2, 0, 0);
    d->Load();
    TAnimation* a = MakeAnimation(d, {0});
    a->frameRate = 30.0f;
    TAnimationTrackWeights weights{1, {0.5f}};
    a->trackWeights = &weights;
    skeleton.SetAnimation(a);
    skeleton.Update(1);
    // Half way from the neutral (all zero) key.
    ExpectPosition(pose.publishedLocal[0].GetTranslation(), 0, 2, 0);
    // The motion key: the data's motion key with its translation per second.
    EXPECT_FLOAT_EQ(pose.motionKey.translation[0], 60.0f);
}

TEST_F(AnimationTest, KeepPreviousModeKeepsUntrackedJoints)
{
    Chain({Translation(1, 0, 0), Translation(1, 0, 0)});
    TAnimationData* moving = MakeData({{MakeKey(0, 2), MakeKey(0, 2)}});
    TAnimationData* partial = MakeData({{MakeKey(0, 9), MakeKey(0, 9)}}, kAnimationDataKeepPrevious);
    moving->Load();
    partial->Load();
    TAnimation* all = MakeAnimation(moving, {0, 0});
    TAnimation* some = MakeAnimation(partial, {0, -1});
    skeleton.SetAnimation(all);
    skeleton.Update(1);
    ExpectPosition(pose.publishedLocal[1].GetTranslation(), 0, 2, 0);
    // Joint 1 has no track in the new animation: it keeps its previous local matrix.
    skeleton.SetAnimation(some);
    skeleton.Update(1);
    ExpectPosition(pose.publishedLocal[0].GetTranslation(), 0, 9, 0);
    ExpectPosition(pose.publishedLocal[1].GetTranslation(), 0, 2, 0);
    // Without keep-previous mode it takes its rest matrix.
    partial->flags = 0;
    skeleton.Update(1);
    ExpectPosition(pose.publishedLocal[1].GetTranslation(), 1, 0, 0);
}

TEST_F(AnimationTest, ManagerFindsAdvancesAndFires)
{
    TAnimationManager& manager = *gAnimationManager;
    TAnimationData* d = manager.CreateAnimationData(TName("walk"));
    d->frameCount = 4;
    d->trackCount = 1;
    for (int k = 0; k <= 4; ++k)
        d->keys.Add(MakeKey(float(k)));
    d->eventCount = 1;
    d->events[0] = {2.0f, 0};
    TAnimation* a = manager.CreateAnimation();
    a->pAnimationData = d;
    a->pSkeleton = &skeleton;
    a->frameRate = 1.0f;
    TRecordingScript event;
    a->aEventFunction[0] = &event;
    EXPECT_EQ(manager.FindAnimation(&skeleton, TName("walk")), a);
    EXPECT_EQ(manager.FindAnimation(&skeleton, TName("run")), nullptr);
    a->Play(0, 0);
    manager.UpdateManager(0.0f);  // requests (loads) the data
    EXPECT_EQ(d->GetState(), kResourceReady);
    manager.ThreadUpdateManager(2.5f);
    EXPECT_FLOAT_EQ(a->time, 2.5f);
    EXPECT_EQ(a->GetLength(), 4);
    manager.UpdateManager(0.0f);
    EXPECT_EQ(event.calls.size(), 1u);
    d->Unload();
    manager.animations.SetCount(0);
    manager.data.SetCount(0);
}

TEST_F(AnimationTest, BadDataIsRefused)
{
    TLogCapture log;
    struct Case
    {
        const char* what;
        int frames, tracks, events;
        uint32_t dataSize;
    };
    const Case cases[] = {
        {"negative frames", -1, 1, 0, 0},
        {"tracks beyond sixty", 1, 61, 0, 0},
        {"events beyond sixteen", 1, 1, 17, 0},
        {"keys beyond the data", 10, 2, 0, 40 * 21},
        {"huge frame count", 0x7FFFFFFF, 60, 0, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TAnimationData d;
        d.frameCount = c.frames;
        d.trackCount = c.tracks;
        d.eventCount = c.events;
        d.dataSize = c.dataSize;
        EXPECT_FALSE(d.CheckRecord());
        d.Load();
        EXPECT_EQ(d.GetState(), kResourceUnloaded);
        EXPECT_EQ(d.keys.count, 0);
    }
    EXPECT_EQ(log.Count("invalid animation data"), 5);
    // In-memory data whose keys do not match its counts.
    TAnimationData* d = MakeData({{MakeKey(0), MakeKey(1)}});
    d->frameCount = 5;
    d->Load();
    EXPECT_EQ(d->GetState(), kResourceUnloaded);
    // A joint-to-track entry beyond the data's tracks is no track.
    d->frameCount = 1;
    d->Load();
    TAnimation* a = MakeAnimation(d, {7});
    EXPECT_EQ(a->GetTrack(0), -1);
    TAnimationKey key;
    EXPECT_FALSE(a->SampleJoint(key, 0));
    EXPECT_FALSE(a->SampleJoint(key, 60));
}

}  // namespace
