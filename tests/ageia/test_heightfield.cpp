// Height fields through the collision manager: the request queue, its edge cases and the samples'
// ownership (the counted allocator returns to where it was).
#include "collision_fixture.h"

namespace {

uint32_t* Samples(int n = 64, int16_t height = 0)
{
    auto* s = static_cast<uint32_t*>(MemoryAlloc(size_t(n) * 4));
    for (int i = 0; i < n; ++i)
        s[i] = uint16_t(height);
    return s;
}

TMatrix At(float x, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.m[3][0] = x;
    m.m[3][2] = z;
    return m;
}

TEST_F(CollisionTest, CreateThenDeleteBuildsNothingAndFreesTheSamples)
{
    int32_t before = gMemoryBytes.load();
    auto* h = static_cast<TNxHeightField*>(c->CreateHeightField());
    h->Create(At(0, 0), 8, 8, TVector(8, 100, 8, 1), Samples(), 256);
    EXPECT_EQ(__HeightFieldCreateCount(), 1);
    h->Delete();
    EXPECT_EQ(__HeightFieldCreateCount(), 0);
    EXPECT_EQ(__HeightFieldReleaseCount(), 0);
    EXPECT_EQ(gMemoryBytes.load(), before);
    __ProcessHeightFields();
    EXPECT_FALSE(h->IsCreated());
    EXPECT_EQ(h->flags, 0u);
}

TEST_F(CollisionTest, DeletingAnIdleFieldQueuesNothing)
{
    auto* h = static_cast<TNxHeightField*>(c->CreateHeightField());
    h->Delete();
    EXPECT_EQ(__HeightFieldReleaseCount(), 0);
    EXPECT_EQ(h->flags, 0u);
}

TEST_F(CollisionTest, ASecondCreateKeepsTheNewestSamples)
{
    int32_t before = gMemoryBytes.load();
    auto* h = static_cast<TNxHeightField*>(c->CreateHeightField());
    h->Create(At(0, 0), 8, 8, TVector(8, 100, 8, 1), Samples(64, 100), 256);
    h->Create(At(0, 0), 8, 8, TVector(8, 100, 8, 1), Samples(64, 2000), 256);
    EXPECT_EQ(__HeightFieldCreateCount(), 1);
    m->UpdateManager(0);  // the dynamics manager carries the requests out
    ASSERT_TRUE(h->IsCreated());
    EXPECT_EQ(gMemoryBytes.load(), before);
    EXPECT_EQ(int16_t(h->field->Sample(3, 3) & 0xffff), 2000);
    EXPECT_EQ(h->userData.kind, kOwnerHeightField);
    EXPECT_EQ(h->shape->user, &h->userData);
    EXPECT_EQ(h->shape->GetDesc().groupsMask[0], 0x5C02u);
    EXPECT_FLOAT_EQ(h->shapeDesc.heightScale, 100.0f / 65535);
}

TEST_F(CollisionTest, ARebuildReleasesTheOldFieldFirstAndAReleaseRemovesIt)
{
    auto* h = static_cast<TNxHeightField*>(c->CreateHeightField());
    h->Create(At(0, 0), 8, 8, TVector(8, 100, 8, 1), Samples(), 256);
    __ProcessHeightFields();
    int actors = m->world->GetActorCount();
    auto hitAt = [&](float x) {
        TCollisionResult r{};
        r.mask = 0x2;
        return c->Raycast(TRay{TVector(x, 50, 4, 1), {0, -1, 0}, 100}, &r);
    };
    ASSERT_TRUE(hitAt(4));
    h->Create(At(20, 0), 8, 8, TVector(8, 100, 8, 1), Samples(), 256);
    __ProcessHeightFields();
    EXPECT_NE(h->actor, nullptr);
    EXPECT_EQ(m->world->GetActorCount(), actors);
    EXPECT_FLOAT_EQ(h->actor->GetGlobalPose().t.x, 20);
    // The old actor left the scene: nothing is hit where it stood.
    EXPECT_FALSE(hitAt(4));
    EXPECT_TRUE(hitAt(24));
    // Delete after create cancels the queued release, and the other way round.
    h->Delete();
    EXPECT_EQ(__HeightFieldReleaseCount(), 1);
    h->Delete();
    EXPECT_EQ(__HeightFieldReleaseCount(), 1);
    __ProcessHeightFields();
    EXPECT_FALSE(h->IsCreated());
    EXPECT_EQ(m->world->GetActorCount(), actors - 1);
}

TEST_F(CollisionTest, ClusterClearCarriesOutQueuedReleases)
{
    int actors = m->world->GetActorCount();
    TNxHeightField* h = Field(0, 0);
    h->Delete();
    auto* queued = static_cast<TNxHeightField*>(c->CreateHeightField());
    int32_t before = gMemoryBytes.load();
    queued->Create(At(0, 0), 8, 8, TVector(8, 100, 8, 1), Samples(), 256);
    c->OnClusterClear();
    EXPECT_EQ(m->world->GetActorCount(), actors);
    EXPECT_EQ(__HeightFieldReleaseCount(), 0);
    EXPECT_EQ(__HeightFieldCreateCount(), 0);
    EXPECT_EQ(c->GetHeightFieldCount(), 0);
    EXPECT_EQ(gMemoryBytes.load(), before);
}

TEST_F(CollisionTest, TheGroundNodeGivesAFlatFieldAtItsHeight)
{
    TNode* ground = MakeNode(10, 12.345f, 20, "$ground");
    auto* h = static_cast<TNxHeightField*>(__QueueGround(ground, 32, 0.5f));
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->IsCreated());
    m->UpdateManager(0);
    ASSERT_TRUE(h->IsCreated());
    EXPECT_FLOAT_EQ(h->shapeDesc.rowScale, 2);
    TCollisionResult r{};
    r.mask = 0x2;
    ASSERT_TRUE(c->Raycast(TRay{TVector(70, 100, 75, 1), {0, -1, 0}, 200}, &r));
    EXPECT_NEAR(r.point[1], 12.345f, 0.002f);
    // The patch layout: row r and column c at index c x side + r, heights through the terrain value.
    uint32_t s[4];
    __EncodePatchSamples(s, 2, [](int row, int column) { return row * 10.0f + column; });
    EXPECT_EQ(int16_t(s[1] & 0xffff), int16_t(int(((10 + 50) * 65535 / 100.0 / 32767.5 - 1) * 32767.5)));
    EXPECT_NEAR(int16_t(s[2] & 0xffff) * 100.0 / 65535, 1, 0.002);
}

TEST_F(CollisionTest, The2049thHeightFieldIsFatal)
{
    EXPECT_DEATH(
        {
            for (int i = 0; i < 2049; ++i)
                c->CreateHeightField();
        },
        "count too big");
}

}  // namespace
