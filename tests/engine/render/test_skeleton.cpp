#include "core/system/memory.h"
#include "engine/system/log_capture.h"
#include "skeleton_fixture.h"

namespace
{

class SkeletonTest : public SkeletonWorld
{
public:
    // Three joints, each 1 along X from its parent.
    void ThreeJoints()
    {
        Chain({Translation(1, 0, 0), Translation(1, 0, 0), Translation(1, 0, 0)});
    }
    TJointController& Controller(int joint, int type, const TMatrix& m, int flags = 0, int target = 0)
    {
        TJointController& c = pose.controllers[pose.controllerCount++];
        c.joint = joint;
        c.type = type;
        c.matrix = m;
        c.flags = flags;
        c.target = target;
        return c;
    }
};

TEST_F(SkeletonTest, RestPoseIsPlacedUnderParents)
{
    ThreeJoints();
    skeleton.Update(1);
    ASSERT_EQ(pose.GetState(), kResourceReady);
    ExpectPosition(JointPosition(0), 1, 0, 0);
    ExpectPosition(JointPosition(1), 2, 0, 0);
    ExpectPosition(JointPosition(2), 3, 0, 0);
    EXPECT_EQ(pose.evaluated, 1);
    // The locals of the evaluation are published with it.
    ExpectPosition(pose.publishedLocal[2].GetTranslation(), 1, 0, 0);
}

TEST_F(SkeletonTest, ZeroLastElementIsLeftAsWritten)
{
    TMatrix placed = Translation(5, 5, 5);
    placed.m[3][3] = 0.0f;
    Chain({Translation(1, 0, 0), placed});
    skeleton.Update(1);
    ExpectPosition(JointPosition(1), 5, 5, 5);
    EXPECT_EQ(pose.publishedSkeleton[1].m[3][3], 0.0f);
}

TEST_F(SkeletonTest, HiddenSkeletonIsNotUpdatedUnlessAlways)
{
    ThreeJoints();
    node->SetVisible(0, 0);
    skeleton.Update(1);
    EXPECT_EQ(pose.GetState(), kResourceUnloaded);
    skeleton.flags |= kSkeletonAlways;
    skeleton.Update(1);
    ExpectPosition(JointPosition(2), 3, 0, 0);
}

TEST_F(SkeletonTest, ControllerTypes)
{
    struct Case
    {
        int type;
        uint32_t skeletonFlags;
        int recordFlags;
        TVector expected;  // joint 1 after evaluation (joint 0 at (1, 0, 0), node at (0, 0, 10))
    };
    const Case cases[] = {
        {kControllerLocal, 0, 0, TVector(1, 3, 0)},                // local, placed under joint 0
        {kControllerWorld, 0, 0, TVector(0, 3, -10)},              // world matrix brought into skeleton space
        {kControllerPostMultiply, 0, 0, TVector(2, 3, 0)},         // joint x record
        {kControllerPreMultiply, 0, 0, TVector(2, 3, 0)},          // record x joint (translations add)
        {kControllerSkeletonSpace, 0, 0, TVector(0, 3, 0)},        // skeleton space, not placed
        {kControllerSkeletonSpace, kSkeletonGuardedOverrides, 0, TVector(2, 0, 0)},  // guarded: ignored
        {kControllerSkeletonSpace, kSkeletonGuardedOverrides, kControllerForce, TVector(0, 3, 0)},
        {kControllerLocal, kSkeletonNoControllers, 0, TVector(2, 0, 0)},  // controllers off
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        pose.Unload();
        pose.controllerCount = 0;
        skeleton.flags = c.skeletonFlags;
        node->SetWorldMatrix(Translation(0, 0, 10), gNodeForceUpdate);
        Chain({Translation(1, 0, 0), Translation(1, 0, 0)});
        Controller(1, c.type, Translation(0, 3, 0), c.recordFlags);
        skeleton.Update(1);
        ExpectPosition(JointPosition(1), c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST_F(SkeletonTest, CopyRotationAndAimControllers)
{
    // Joint 2 takes joint 0's rotation (90 degrees about Z) and keeps its own translation.
    Chain({RotationZ(90), Translation(1, 0, 0), Translation(0, 0, 5)});
    data.joints[2].parent = -1;
    Controller(2, kControllerCopyRotation, TMatrix::cIdentity, 0, 0);
    skeleton.Update(1);
    ExpectMatrixNear(pose.publishedSkeleton[2], RotationZ(90, 0, 0, 5));

    // Joint 0 aims its first axis at joint 2; its child keeps its place relative to it.
    pose.Unload();
    pose.controllerCount = 0;
    Chain({TMatrix::cIdentity, Translation(1, 0, 0), Translation(0, 5, 0)});
    data.joints[2].parent = -1;
    Controller(0, kControllerAim, TMatrix::cIdentity, 0, 2);
    skeleton.Update(1);
    ExpectPosition(pose.publishedSkeleton[0].GetRow(0), 0, 1, 0);
    ExpectPosition(pose.publishedSkeleton[0].GetRow(2), 0, 0, 1);  // the third axis is the reference
    ExpectPosition(JointPosition(1), 0, 1, 0);                     // the child turned with it
}

TEST_F(SkeletonTest, LinkedNodesArePlacedOnlyWhenTheyChange)
{
    ThreeJoints();
    TNode* attached = MakeNode("attached", true);
    TRecordingObject* watcher = Attach(attached);
    skeleton.linkCount = 1;
    skeleton.links[0] = {2, attached};
    skeleton.Update(1);
    ExpectPosition(attached->GetLocalMatrix().GetTranslation(), 3, 0, 0);
    const int updates = watcher->Count('u');
    EXPECT_GT(updates, 0);
    skeleton.Update(1);
    EXPECT_EQ(watcher->Count('u'), updates);

    // World-space links: the skeleton node's world matrix, under the node's own parent.
    TNode* parent = MakeNode("parent", true);
    parent->SetWorldMatrix(Translation(0, 1, 0), gNodeForceUpdate);
    parent->AttachChild(attached, 1);
    node->SetWorldMatrix(Translation(0, 0, 10), gNodeForceUpdate);
    skeleton.flags |= kSkeletonWorldLinks;
    skeleton.Apply(0);
    ExpectPosition(attached->GetWorldMatrix().GetTranslation(), 3, 0, 10);
    ExpectPosition(attached->GetLocalMatrix().GetTranslation(), 3, -1, 10);
}

TEST_F(SkeletonTest, JointTransformsAndMatrices)
{
    ThreeJoints();
    Controller(1, kControllerLocal, Translation(0, 2, 0));
    TMatrix m;
    EXPECT_EQ(skeleton.SetJointTransform(0, Translation(0, 4, 0)), 0);
    EXPECT_EQ(skeleton.GetJointTransform(0, m), 0);
    ExpectMatrixNear(m, Translation(0, 4, 0));
    EXPECT_EQ(skeleton.GetJointTransform(-1, m), 1);
    EXPECT_EQ(skeleton.SetJointTransform(40, m), 1);
    skeleton.Update(1);
    EXPECT_EQ(skeleton.GetJointMatrix(0, m), 0);
    ExpectPosition(m.GetTranslation(), 1, 4, 0);
    EXPECT_EQ(skeleton.GetJointMatrix(-3, m), 1);

    // From outside: a world matrix (mode 2) lands in skeleton space.
    node->SetWorldMatrix(Translation(0, 0, 10), gNodeForceUpdate);
    TSkeleton::SetJointMatrix(&pose, &skeleton, 2, Translation(7, 0, 10), 2);
    ExpectPosition(pose.workingSkeleton[2].GetTranslation(), 7, 0, 0);
    // Controllers exist and the pose is evaluated: the local copy carries the zero mark.
    EXPECT_EQ(pose.workingLocal[2].m[3][3], 0.0f);
}

TEST_F(SkeletonTest, ThreadedPoseIsPublishedByTheUpdate)
{
    ThreeJoints();
    skeleton.flags |= kSkeletonThreaded;
    skeleton.Update(1);  // loads the pose on the main thread; nothing evaluated yet
    TAnimationData* d = MakeData({{MakeKey(0, 5), MakeKey(0, 5)}});
    TAnimation* a = MakeAnimation(d, {0});
    skeleton.SetAnimation(a);
    d->Load();
    // The worker writes the working pair; readers still see the published one.
    TSkeletonManager& manager = *gSkeletonManager;
    TSkeleton* list[1] = {&skeleton};
    TSkeleton** saved = manager.skeletons.items;
    manager.skeletons.items = list;
    manager.skeletons.count = 1;
    manager.ThreadUpdateManager(0.0f);
    ExpectPosition(JointPosition(0), 0, 0, 0);
    ExpectPosition(pose.workingSkeleton[0].GetTranslation(), 0, 5, 0);
    manager.UpdateManager(0.0f);
    manager.skeletons.items = saved;
    manager.skeletons.count = 0;
    ExpectPosition(JointPosition(0), 0, 5, 0);
    ExpectPosition(JointPosition(2), 2, 5, 0);
}

TEST_F(SkeletonTest, BentTwoBoneMeshVertexFollowsThePalette)
{
    // Two bones: the root at the origin and its child 1 along X; the root bends 90 degrees.
    Chain({TMatrix::cIdentity, Translation(1, 0, 0)});
    data.joints[0].inverseBind = TMatrix::cIdentity;
    data.joints[1].inverseBind = Translation(-1, 0, 0);
    Controller(0, kControllerLocal, RotationZ(90));
    skeleton.Update(1);
    TSkeletonMeshData binding{};
    binding.pSkeletonData = &data;
    binding.boneCount = 2;
    binding.boneJoint[0] = 0;
    binding.boneJoint[1] = 1;
    TMatrix palette[kSkeletonPaletteSize];
    for (TMatrix& m : palette)
        m = Translation(9, 9, 9);
    ASSERT_TRUE(__ComputeBonePalette(&skeleton, &binding, TMatrix::cIdentity, palette));
    EXPECT_EQ(binding.pLastSkeleton, &skeleton);
    // A vertex at (2, 0, 0) bound to bone 1 lands 2 along the bent root's first axis.
    const TVector v = palette[1].TransformPoint(TVector(2, 0, 0));
    const TMatrix r = RotationZ(90);
    ExpectPosition(v, 2 * r.m[0][0], 2 * r.m[0][1], 0);
    EXPECT_GT(std::fabs(v.y), 1.9f);
    // Entries beyond the bone count are left alone (the palette always sends all 60).
    ExpectMatrixNear(palette[2], Translation(9, 9, 9));

    // Mesh node apart from the skeleton node: skinning in skeleton space gives the same world point.
    skeleton.flags |= kSkeletonMeshSpace;
    node->SetWorldMatrix(Translation(0, 0, 10), gNodeForceUpdate);
    const TMatrix meshWorld = Translation(5, 0, 0);
    ASSERT_TRUE(__ComputeBonePalette(&skeleton, &binding, meshWorld, palette));
    TVector local = TVector(-3, 0, 10);  // world (2, 0, 10) in mesh space
    TVector skinned = meshWorld.TransformPoint(palette[1].TransformPoint(local));
    ExpectPosition(skinned, 2 * r.m[0][0], 2 * r.m[0][1], 10);
}

TEST_F(SkeletonTest, BadRecordsAreRefused)
{
    TLogCapture log;
    // Too many joints.
    data.jointCount = 61;
    pose.jointCount = 61;
    skeleton.Update(1);
    EXPECT_EQ(pose.GetState(), kResourceUnloaded);
    EXPECT_EQ(pose.block, nullptr);
    EXPECT_TRUE(log.Contains("invalid skeleton pose"));
    data.Load();
    EXPECT_TRUE(log.Contains("invalid skeleton data"));

    struct Case
    {
        const char* what;
        void (*spoil)(SkeletonTest*);
    };
    const Case cases[] = {
        {"parent not below the joint", [](SkeletonTest* t) { t->data.joints[1].parent = 2; }},
        {"pose of another joint count", [](SkeletonTest* t) { t->pose.jointCount = 2; }},
        {"controller count", [](SkeletonTest* t) { t->pose.controllerCount = 41; }},
        {"controller joint",
         [](SkeletonTest* t) { t->Controller(3, kControllerLocal, TMatrix::cIdentity); }},
        {"aim target", [](SkeletonTest* t) { t->Controller(0, kControllerAim, TMatrix::cIdentity, 0, -1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        pose.Unload();
        pose.controllerCount = 0;
        ThreeJoints();
        c.spoil(this);
        skeleton.Update(1);
        EXPECT_NE(pose.GetState(), kResourceReady);
    }

    // A function naming a register beyond the eight, and links beyond forty: nothing evaluated.
    pose.Unload();
    pose.controllerCount = 0;
    ThreeJoints();
    skeleton.function.count = 1;
    skeleton.function.operation[0] = {kAnimationAssign, 9, 0, kAnimationSourceNone, 0};
    skeleton.Update(1);
    EXPECT_FALSE(skeleton.IsUsable());
    skeleton.function.count = 0;
    skeleton.linkCount = 41;
    EXPECT_FALSE(skeleton.IsUsable());
    skeleton.linkCount = 1;
    skeleton.links[0] = {60, MakeNode("far")};
    skeleton.Update(1);  // the link's joint lies outside the pose: skipped
    EXPECT_TRUE(skeleton.IsUsable());

    // A mesh binding whose bone names a joint the skeleton lacks.
    TSkeletonMeshData binding{};
    binding.pSkeletonData = &data;
    binding.boneCount = 1;
    binding.boneJoint[0] = 3;
    TMatrix palette[kSkeletonPaletteSize];
    EXPECT_FALSE(binding.CheckRecord());
    EXPECT_FALSE(__ComputeBonePalette(&skeleton, &binding, TMatrix::cIdentity, palette));
    binding.boneCount = 61;
    EXPECT_FALSE(__ComputeBonePalette(&skeleton, &binding, TMatrix::cIdentity, palette));
}

}  // namespace

namespace
{

// The skeleton manager on a scheduler of its own with two update workers: the worker evaluates, and
// the pose it computed is published by the main-thread update of the next frame, after the join.
TEST_F(SkeletonTest, WorkerPoseIsPublishedAfterTheJoin)
{
    ThreeJoints();
    TAnimationData* d = MakeData({{MakeKey(0, 5), MakeKey(0, 5)}});
    d->Load();
    skeleton.SetAnimation(MakeAnimation(d, {0}));
    skeleton.flags |= kSkeletonThreaded;
    TSkeletonManager& manager = *gSkeletonManager;
    TSkeleton* list[1] = {&skeleton};
    TSkeleton** savedItems = manager.skeletons.items;
    const int savedCount = manager.skeletons.count;
    manager.skeletons.items = list;
    manager.skeletons.count = 1;

    TManagerManager* saved = gManagerManager;
    TManagerManager* registry = New<TManagerManager>();
    gManagerManager = registry;
    registry->lockState = kManagerInitialized;
    registry->__CreateSystem(TName("SkeletonTest"));
    registry->__ActivateSystem(TName("SkeletonTest"));
    registry->AddUpdateManager(&manager, 0);
    registry->__SetProcessorCount(2);
    EXPECT_EQ(manager.workerNumber, 1);

    registry->Update(1.0f / 60.0f);  // loads and publishes the rest of the working pair; the worker starts
    const float before = JointPosition(0).y;
    registry->Update(1.0f / 60.0f);  // joins the worker, then publishes what it computed
    const float after = JointPosition(0).y;
    Delete(registry);
    gManagerManager = saved;
    manager.skeletons.items = savedItems;
    manager.skeletons.count = savedCount;
    EXPECT_EQ(before, 0.0f);
    EXPECT_EQ(after, 5.0f);
    ExpectPosition(JointPosition(2), 2, 5, 0);
}

}  // namespace
