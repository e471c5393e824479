// Physics patches of the terrain in a headless physics scene: the patch's size, grouping, leaving,
// the split of a group, parking and reviving, the contact hook, and a box that rests on the
// patches while their group forms and breaks up.
#include <cmath>

#include "ageia/collision_fixture.h"
#include "farm/dynamicterrain/terraincollision.h"
#include "terrain_fixture.h"

namespace
{
// Runs terrain collision patches over ground at a constant 2 m in a physics scene. A patch hangs
// on a node and becomes active through OnVisibilityChanged(1); Update then lets the manager group
// patches and request height fields, carries the requests out and moves the terrain clock on.
// Patches that overlap share the field of one leader, so most checks look at leader, members,
// flags and the field together. Regrouping and the resulting field change can fall in successive
// updates, which is why several tests call Update twice. The contact hook is a global of the
// dynamics layer, and the tests that replace it put it back.
float TwoMetres(void*, int, int)
{
    return 2.0f;
}

class TerrainPatches : public CollisionTest, protected TTerrainWorld
{
protected:
    // The terrain opens on top of a running collision fixture and closes before it, because Close
    // deletes the patches through their nodes.
    void SetUp() override
    {
        CollisionTest::SetUp();
        Open();
    }
    void TearDown() override
    {
        Close();
        CollisionTest::TearDown();
    }
    // A patch of a radius on a node of its own (visible, told at once of its moves).
    TDynamicTerrainCollision* Patch(float x, float y, float z, float radius = 2.5f, TNode* node = nullptr)
    {
        // Passing a body's node makes the patch ride on that body; the position arguments are then
        // ignored.
        if (!node)
            node = MakeNode(x, y, z, "patch");
        TDynamicTerrainCollision* p = manager->patches.Add();
        p->radius = radius;
        node->AddObject(p);
        return p;
    }
    // Replaces the translation row and keeps the rotation. Going through SetWorldMatrix matters,
    // since that is how the patch learns of the move and flags its group.
    void MoveTo(TDynamicTerrainCollision* p, float x, float y, float z)
    {
        TMatrix w = p->pNode->GetWorldMatrix();
        w.m[3][0] = x;
        w.m[3][1] = y;
        w.m[3][2] = z;
        p->pNode->SetWorldMatrix(w, TName());
    }
    // One worker update of the terrain (at the clock's time) and the height-field requests done.
    void Update(float dt = 1.0f / 60)
    {
        // The manager has to run first, as it issues the requests that the next call carries out.
        // The clock moves last, so the update works at the time the test has set.
        manager->ThreadUpdateManager(dt);
        __ProcessHeightFields();
        AdvanceClock(dt);
    }
    static TNxHeightField* Field(TDynamicTerrainCollision* p) { return static_cast<TNxHeightField*>(p->heightField); }
};

TEST_F(TerrainPatches, APatchHoldsTheSamplesAroundItsNodeUpToFourHundredAHalf)
{
    TDynamicTerrain* t = MakeTerrain(128, 128, 2, TwoMetres);
    // At 2 samples per metre a radius of 2.5 m gives 2 * 2.5 * 2 = 10 samples a side. A radius of
    // 250 m would give 1000 and is held at 800, which is 400 m.
    struct
    {
        float radius;
        int side;
    } cases[] = {{2.5f, 10}, {100.0f, 400}, {250.0f, 800}};
    for (const auto& c : cases)
    {
        TDynamicTerrainCollision* p = Patch(40, 3, 40, c.radius);
        p->OnVisibilityChanged(1);
        // Becoming visible finds the terrain and marks the patch for a rebuild at once, before any
        // update has run.
        EXPECT_EQ(p->flags & kPatchRebuild, kPatchRebuild);
        EXPECT_EQ(p->terrain, t);
        Update();
        ASSERT_TRUE(Field(p)->IsCreated()) << c.radius;
        EXPECT_EQ(Field(p)->field->Rows(), c.side) << c.radius;
        EXPECT_FLOAT_EQ(Field(p)->shapeDesc.rowScale, 0.5f) << c.radius;
        // Hides this patch and carries out its request, so that the next one at the same spot is
        // measured alone and not as part of a group.
        p->OnVisibilityChanged(0);
        __ProcessHeightFields();
    }
    // The ground under the patch is the terrain's height.
    TDynamicTerrainCollision* p = Patch(40, 3, 40);
    p->OnVisibilityChanged(1);
    Update();
    TCollisionResult r{};
    r.mask = 0x2;
    // The point lies between samples, which are 0.5 m apart, so the hit tests the surface and not
    // just a stored height.
    ASSERT_TRUE(c->Raycast(TRay{TVector(40.2f, 20, 39.7f, 1), {0, -1, 0}, 40}, &r));
    EXPECT_NEAR(r.point[1], 2.0f, 0.003f);
}

TEST_F(TerrainPatches, PatchesThatOverlapJoinAndAMemberThatDrivesAwayLeaves)
{
    MakeTerrain(128, 128, 2, TwoMetres);
    // The patches reach from 37.5 to 42.5 and from 41.5 to 46.5, so they overlap by 1 m.
    TDynamicTerrainCollision* a = Patch(40, 3, 40);
    TDynamicTerrainCollision* b = Patch(44, 3, 40);
    a->OnVisibilityChanged(1);
    b->OnVisibilityChanged(1);
    Update();
    ASSERT_EQ(a->GetMemberCount(), 1);
    EXPECT_EQ(b->leader, a);
    EXPECT_FALSE(b->flags & kPatchIndependent);
    Update();
    EXPECT_FALSE(Field(b)->IsCreated());
    // The leader's patch covers the group box: 9 x 5 x 5 m, half its diagonal 5.72 m.
    ASSERT_TRUE(Field(a)->IsCreated());
    // Twice 5.72 m at 2 samples per metre is 22.9, and the field holds 24. The box from 37.5 to
    // 46.5 has its centre at 42.
    EXPECT_EQ(Field(a)->field->Rows(), 24);
    EXPECT_NEAR(a->groupBox.centre.x, 42.0f, 1e-4f);

    MoveTo(b, 74, 3, 40);
    // The member moved, but the leader carries the flag, because it is the one that regroups.
    EXPECT_TRUE(a->flags & kPatchRegroup);
    // Regrouping is timed on the terrain clock, so the clock is moved on before the update that
    // should detach the member.
    AdvanceClock(0.5f);
    Update();
    EXPECT_EQ(b->leader, nullptr);
    EXPECT_EQ(a->GetMemberCount(), 0);
    EXPECT_TRUE(b->flags & kPatchIndependent);
    Update();
    ASSERT_TRUE(Field(b)->IsCreated());
    EXPECT_EQ(Field(b)->field->Rows(), 10);
    EXPECT_GT(manager->statistics[kTerrainStatDetaches] + manager->statistics[kTerrainStatJoins], 0);
}

TEST_F(TerrainPatches, TwoMembersThatTouchOnlyEachOtherFormAGroupOfTheirOwn)
{
    MakeTerrain(128, 128, 2, TwoMetres);
    TDynamicTerrainCollision* leader = Patch(20, 3, 20);
    TDynamicTerrainCollision* first = Patch(50, 3, 20);
    TDynamicTerrainCollision* second = Patch(53, 3, 20);
    for (TDynamicTerrainCollision* p : {leader, first, second})
        p->OnVisibilityChanged(1);
    // Joined by hand although neither touches the leader, and with no update in between, so that
    // Regroup alone has to sort them out.
    leader->Join(first);
    leader->Join(second);
    ASSERT_EQ(leader->GetMemberCount(), 2);
    leader->Regroup();
    EXPECT_EQ(leader->GetMemberCount(), 0);
    EXPECT_EQ(first->leader, nullptr);
    // The first member takes over as leader of the pair and alone stays independent, as its field
    // serves both.
    ASSERT_EQ(first->GetMemberCount(), 1);
    EXPECT_EQ(first->members[0], second);
    EXPECT_EQ(second->leader, first);
    EXPECT_TRUE(first->flags & kPatchIndependent);
    EXPECT_FALSE(second->flags & kPatchIndependent);
}

TEST_F(TerrainPatches, MembersBeyondFifteenSubGroupsLeave)
{
    MakeTerrain(128, 128, 2, TwoMetres);
    TDynamicTerrainCollision* leader = Patch(5, 3, 5);
    leader->OnVisibilityChanged(1);
    // Seventeen pairs, each pair touching only itself.
    std::vector<TDynamicTerrainCollision*> pairs;
    // Partners are 3 m apart and overlap; neighbouring pairs start 12 m apart in a row and rows
    // are 20 m apart, so they do not. Pair 7, for example, stands at x = 32 and 35, z = 50.
    for (int i = 0; i < 17; ++i)
        for (int k = 0; k < 2; ++k)
        {
            TDynamicTerrainCollision* p = Patch(20.0f + 12.0f * float(i % 6) + 3.0f * float(k), 3, 30.0f + 20.0f * float(i / 6));
            p->OnVisibilityChanged(1);
            leader->Join(p);
            pairs.push_back(p);
        }
    leader->Regroup();
    int groups = 0, alone = 0;
    for (size_t i = 0; i < pairs.size(); i += 2)
    {
        // Even entries are the first of each pair: one member means that the pair formed a group,
        // no member and no leader that it was released. The 17 pairs split into 15 and 2.
        groups += pairs[i]->GetMemberCount() == 1;
        alone += pairs[i]->GetMemberCount() == 0 && pairs[i]->leader == nullptr;
    }
    EXPECT_EQ(groups, 15);
    EXPECT_EQ(alone, 2);
    EXPECT_EQ(leader->GetMemberCount(), 0);
}

TEST_F(TerrainPatches, APatchParksWhileItsBodyIsNotSimulatedAndRevives)
{
    MakeTerrain(128, 128, 2, TwoMetres);
    TDynamicsBody* body = MakeBox(40, 3, 40, 0.5f, 10);
    TDynamicTerrainCollision* p = Patch(40, 3, 40, 2.5f, body->pNode);
    p->pControllerBody = body;
    p->OnVisibilityChanged(1);
    Update();
    ASSERT_TRUE(Field(p)->IsCreated());
    body->SetDynamic(0);
    // No manager update runs here, so the rebuild request itself has to notice that the body is
    // not simulated and park the patch.
    p->RequestRebuild(1);
    __ProcessHeightFields();
    EXPECT_FALSE(Field(p)->IsCreated());
    EXPECT_TRUE(p->flags & kPatchParked);
    body->SetDynamic(1);
    // The move together with the update brings the field back once the body is simulated again.
    MoveTo(p, 41, 3, 40);
    Update();
    EXPECT_TRUE(Field(p)->IsCreated());
    EXPECT_FALSE(p->flags & kPatchParked);
}

// A group whose leader's body is parked (not simulated) keeps its field while it has members: they
// stand on it. Alone again, the parked leader lets its field go.
TEST_F(TerrainPatches, AParkedLeaderKeepsTheGroundOfItsMembers)
{
    MakeTerrain(128, 128, 2, TwoMetres);
    TDynamicsBody* body = MakeBox(40, 3, 40, 0.5f, 10);
    TDynamicTerrainCollision* leader = Patch(40, 3, 40, 2.5f, body->pNode);
    leader->pControllerBody = body;
    leader->OnVisibilityChanged(1);
    TDynamicTerrainCollision* member = Patch(44, 3, 40);
    member->OnVisibilityChanged(1);
    Update();
    ASSERT_EQ(member->leader, leader);
    body->SetDynamic(0);
    // Several updates give the leader the chance to drop its field, which it must not do while it
    // has a member.
    for (int i = 0; i < 3; ++i)
        Update();
    ASSERT_TRUE(Field(leader)->IsCreated()) << "the member's ground stays";
    TCollisionResult r{};
    r.mask = 0x2;
    // x = 44 is beyond the 42.5 that the leader's own radius reaches, so a hit proves that the
    // field still covers the whole group.
    EXPECT_TRUE(c->Raycast(TRay{TVector(44, 20, 40, 1), {0, -1, 0}, 40}, &r));

    MoveTo(member, 74, 3, 40);
    AdvanceClock(0.5f);
    Update();
    ASSERT_EQ(leader->GetMemberCount(), 0);
    // The update before detaches the member; this one settles the fields of the two separate
    // patches.
    Update();
    EXPECT_FALSE(Field(leader)->IsCreated());
    EXPECT_TRUE(Field(member)->IsCreated());
}

// A recording hook for the pairs without a patch.
int sPreviousCalls = 0;
// Returning true keeps the contact, and the count shows whether the terrain's hook passed the pair
// on.
bool PreviousHook(uint32_t&, phl::Shape*, phl::Shape*, uint32_t, uint32_t, phl::ContactModifyData&)
{
    ++sPreviousCalls;
    return true;
}

TEST_F(TerrainPatches, TheContactHookCapsDeepContactsAndDropsCapsuleCaps)
{
    const phl::ContactModifyFn saved = gDynamics.contactModify;
    // Must be in place before the install, which keeps the current hook as the one to call for
    // pairs without a patch.
    gDynamics.contactModify = PreviousHook;
    __InstallTerrainContactModify();
    ASSERT_EQ(gDynamics.contactModify, &TerrainContactModify);
    // Qualified because the Field of this class hides the one of the base.
    TNxHeightField* ground = CollisionTest::Field(0, 0);
    // The capsule gets its size before __Create builds the body.
    auto capsule = [&](float radius, float height) {
        TDynamicsBody* b = MakeBox(3, 3, 3, 0.5f, 10, true, false);
        TDynamicsGeometry* g = b->__CreateGeometry(b->pNode, kGeometryCapsule);
        g->SetSize(radius, height, 0, 0);
        b->__Create();
        return g;
    };
    TDynamicsGeometry* wheel = capsule(0.6f, 0.4f);
    TDynamicsGeometry* tall = capsule(0.3f, 1.0f);
    struct
    {
        float error, impulse;
        // At an error of 5 mm the limit stays at 1e30 and change at 0. The deeper ones get a
        // finite limit and change 2, and the limit does not fall steadily with depth: 2, 0.7, then
        // 1.
        uint32_t change;
    } cases[] = {{0.005f, 1e30f, 0}, {0.02f, 2.0f, 2}, {0.05f, 0.7f, 2}, {0.2f, 1.0f, 2}};
    for (const auto& c : cases)
    {
        phl::ContactModifyData d{};
        d.maxImpulse = 1e30f;
        d.error = {0, c.error, 0};
        uint32_t change = 0;
        EXPECT_TRUE(TerrainContactModify(change, ground->shape, wheel->shape, 0, 0, d)) << c.error;
        EXPECT_NEAR(d.maxImpulse, c.impulse, 1e-5f) << c.error;
        EXPECT_EQ(change, c.change) << c.error;
    }
    phl::ContactModifyData cap{};
    // The position belongs to the second shape, here the wheel: a contact at 0.15 is dropped, one
    // at 0.05 is kept.
    cap.localPos1 = {0.15f, 0, 0};
    uint32_t change = 0;
    EXPECT_FALSE(TerrainContactModify(change, ground->shape, wheel->shape, 0, 0, cap));
    cap.localPos1 = {0.05f, 0, 0};
    EXPECT_TRUE(TerrainContactModify(change, ground->shape, wheel->shape, 0, 0, cap));
    // With the shapes swapped the capsule's position is localPos0, and the tall capsule keeps a
    // contact even at 0.5.
    cap.localPos0 = {0.5f, 0, 0};
    EXPECT_TRUE(TerrainContactModify(change, tall->shape, ground->shape, 0, 0, cap));
    EXPECT_EQ(sPreviousCalls, 0);
    // Neither shape is a height field, so this pair goes to the earlier hook.
    EXPECT_TRUE(TerrainContactModify(change, wheel->shape, tall->shape, 0, 0, cap));
    EXPECT_EQ(sPreviousCalls, 1);
    gDynamics.contactModify = saved;
}

// The box asks for no contact modification (no actor flag 0x10): its contacts with the patches are
// the physics layer's own, with the terrain's hook installed in the chain.
TEST_F(TerrainPatches, ABoxRestsOnThePatchesWhileTheirGroupFormsAndBreaksUp)
{
    MakeTerrain(128, 128, 2, TwoMetres);
    const phl::ContactModifyFn saved = gDynamics.contactModify;
    __InstallTerrainContactModify();
    TDynamicsBody* box = MakeBox(40, 3.5f, 40, 0.5f, 10, true, false);
    box->GetGeometry(0)->SetGroupsMask(0x2);
    box->__Create();
    TDynamicTerrainCollision* boxPatch = Patch(40, 3.5f, 40, 2.5f, box->pNode);
    boxPatch->pControllerBody = box;
    // Enters the body and its patch in the manager's map by hand.
    manager->bodyPatches.Insert({box, boxPatch});
    TDynamicTerrainCollision* other = Patch(44, 2.5f, 40);
    boxPatch->OnVisibilityChanged(1);
    other->OnVisibilityChanged(1);
    // The terrain updates before each physics step, so the box meets the fields of the current
    // grouping.
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i)
        {
            Update();
            Step(1);
        }
    };
    run(180);
    // Ground at 2 m plus the box's half size of 0.5 m.
    EXPECT_NEAR(box->pNode->GetWorldMatrix().m[3][1], 2.5f, 0.02f);
    // Either patch may end up as the leader, so both outcomes are accepted.
    EXPECT_TRUE(boxPatch->GetMemberCount() == 1 || other->GetMemberCount() == 1);
    MoveTo(other, 90, 2.5f, 40);
    // 90 updates move the terrain clock by 1.5 s, enough for the group to break up.
    run(90);
    EXPECT_EQ(boxPatch->GetMemberCount() + other->GetMemberCount(), 0);
    EXPECT_TRUE(Field(boxPatch)->IsCreated());
    // The box must not have dropped while the shared field was replaced by its own.
    EXPECT_NEAR(box->pNode->GetWorldMatrix().m[3][1], 2.5f, 0.02f);
    gDynamics.contactModify = saved;
}
}  // namespace
