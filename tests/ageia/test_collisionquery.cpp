// Collision queries through the collision manager: owners in the result, filters, triangles under a
// box, queued rays, the refused filtered forms and the physics lock.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "collision_fixture.h"

namespace {

TRay Down(float x, float z, float from = 10, float length = 20)
{
    return TRay{TVector(x, from, z, 1), {0, -1, 0}, length};
}

TEST_F(CollisionTest, AHeightFieldHitHasNoOwnerAndFilteredRaysSkipIt)
{
    Field(0, 0, 1000);
    TCollisionResult r{};
    r.mask = 0xffffffffu;
    r.face = -7;
    r.object = &r;
    ASSERT_TRUE(c->Raycast(Down(3, 3), &r));
    EXPECT_EQ(r.hit, 1);
    EXPECT_NEAR(r.point[1], 1000 * 100.0f / 65535, 1e-4);
    EXPECT_NEAR(r.normal[1], 1, 1e-6);
    EXPECT_EQ(r.object, nullptr);
    EXPECT_EQ(r.geometry, nullptr);
    EXPECT_EQ(r.barycentric[3], 1.0f);
    TCollisionResult f{};
    f.mask = 0xffffffffu;
    EXPECT_FALSE(c->Raycast(Down(3, 3), &f, static_cast<TCollisionFilter*>(nullptr)));
    EXPECT_EQ(f.hit, 0);
}

TEST_F(CollisionTest, TheFaceComesOnlyFromTheClosestRay)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(4, 1));
    TNxCollisionMesh* mesh = Mesh(MakeNode(0, 0, 0, "road"), d);
    mesh->__Create();
    TCollisionResult r{};
    r.mask = 1;
    ASSERT_TRUE(c->Raycast(Down(2.2f, 1.3f), &r));
    EXPECT_EQ(r.object, mesh);
    EXPECT_EQ(r.face, 2 * (2 * 4 + 1));
    EXPECT_NEAR(r.point[1], 1, 1e-5);
    TCollisionResult f{};
    f.mask = 1;
    f.face = -7;
    ASSERT_TRUE(c->Raycast(Down(2.2f, 1.3f), &f, static_cast<TNode*>(nullptr)));
    EXPECT_EQ(f.object, mesh);
    EXPECT_EQ(f.face, -7);
    // Mask 0 sees nothing.
    TCollisionResult none{};
    EXPECT_FALSE(c->Raycast(Down(2.2f, 1.3f), &none));
}

TEST_F(CollisionTest, ANodeFilterKeepsHitsOnTheRootAndDropsItsDescendants)
{
    // A vehicle: a box geometry on the root node and one on a child node above it.
    TNode* root = MakeNode(0, 1, 0, "vehicle");
    TNode* cabin = MakeNode(0, 3, 0, "cabin");
    cabin->pParent = root;
    TDynamicsBody* body = m->CreateBody(root);
    body->SetMass(10);
    body->SetDynamic(0);
    TDynamicsGeometry* low = body->__CreateGeometry(root, kGeometryBox);
    low->SetSize(0.5f, 0.5f, 0.5f, 0);
    low->SetGroupsMask(1);
    TDynamicsGeometry* high = body->__CreateGeometry(cabin, kGeometryBox);
    high->SetSize(0.5f, 0.5f, 0.5f, 0);
    high->SetGroupsMask(1);
    high->desc.localPose.t = {0, 2, 0};
    body->__Create();
    ASSERT_NE(body->actor, nullptr);
    TCollisionResult r{};
    r.mask = 1;
    ASSERT_TRUE(c->Raycast(Down(0, 0), &r, root));
    EXPECT_EQ(r.geometry, low);
    ASSERT_TRUE(c->Raycast(Down(0, 0), &r));
    EXPECT_EQ(r.geometry, high);
    TNode* list[] = {root, nullptr};
    ASSERT_TRUE(c->Raycast(Down(0, 0), &r, list));
    EXPECT_EQ(r.geometry, low);
    // Boxes: the filtered form takes the first accepted owner.
    TBoundingBox box;
    box.Set(TVector(-0.2f, -0.2f, -0.2f, 1), TVector(0.2f, 0.2f, 0.2f, 1));
    TMatrix at = TMatrix::cIdentity;
    at.m[3][1] = 3;
    TCollisionResult b{};
    b.mask = 1;
    EXPECT_FALSE(c->Box(at, box, &b, root));
    EXPECT_TRUE(c->Box(at, box, &b));
    EXPECT_EQ(b.object, high);
}

struct TTriangleLog
{
    int shapes = 0, triangles = 0, stopAt = -1;
    std::vector<TCollisionTriangle> seen;
};

int CountTriangles(int count, TNode* node, int kind, void* owner, const TCollisionTriangle* t, void* value)
{
    auto* log = static_cast<TTriangleLog*>(value);
    if (!t)
    {
        ++log->shapes;
        return log->stopAt == 0;
    }
    log->seen.push_back(*t);
    return ++log->triangles == log->stopAt;
}

TEST_F(CollisionTest, BoxTrianglesSearchesTwiceTheExtentAndStopsWhenTold)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(8, 0));
    Mesh(MakeNode(0, 0, 0, "yard"), d, 0x10)->__Create();
    // A box of size 1 centred 0.8 above the mesh: the box query misses it, the triangle search does not.
    TBoundingBox box;
    box.Set(TVector(3.6f, 0.3f, 3.6f, 1), TVector(4.6f, 1.3f, 4.6f, 1));
    TMatrix at = TMatrix::cIdentity;
    TCollisionResult r{};
    r.mask = ~0u;
    EXPECT_FALSE(c->Box(at, box, &r));
    uint32_t mask = 0x10;
    TTriangleLog log;
    EXPECT_TRUE(c->BoxTriangles(at, box, &mask, CountTriangles, &log));
    EXPECT_EQ(log.shapes, 1);
    // Cells 3..5 in both directions, but the far corner cell's second triangle lies outside: 17
    // triangles, normals up.
    EXPECT_EQ(log.triangles, 17);
    EXPECT_EQ(log.seen[0].normal[0].y, 1.0f);
    uint32_t other = 0x1;
    TTriangleLog none;
    EXPECT_TRUE(c->BoxTriangles(at, box, &other, CountTriangles, &none));
    EXPECT_EQ(none.triangles, 0);
    TTriangleLog stop;
    stop.stopAt = 2;
    c->BoxTriangles(at, box, &mask, CountTriangles, &stop);
    EXPECT_EQ(stop.triangles, 2);
    TTriangleLog refused;
    refused.stopAt = 0;
    c->BoxTriangles(at, box, &mask, CountTriangles, &refused);
    EXPECT_EQ(refused.triangles, 0);
    // Nothing near: false.
    at.m[3][1] = 50;
    EXPECT_FALSE(c->BoxTriangles(at, box, &mask, CountTriangles, &log));
}

TEST_F(CollisionTest, OverlapsAnswerTheOwnerAndChecksTheirGroups)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(4, 0));
    TNxCollisionMesh* mesh = Mesh(MakeNode(0, 0, 0, "floor"), d);
    mesh->SetGroup(3);
    mesh->__Create();
    float centre[3] = {2, 0.1f, 2};
    TCollisionResult r{};
    r.mask = 1u << 3;
    ASSERT_TRUE(c->Sphere(centre, 0.2f, &r));
    EXPECT_EQ(r.object, mesh);
    uint32_t other = 1u << 4;
    EXPECT_FALSE(c->CheckSphere(centre, 0.2f, &other));
    EXPECT_TRUE(c->CheckSphere(centre, 0.2f, &r.mask));
    TVector capsule[2] = {TVector(1, 0.1f, 1, 0.2f), TVector(3, 0.1f, 3, 1)};
    TCollisionResult k{};
    k.mask = 1;
    EXPECT_TRUE(c->Capsule(capsule, &k));
    EXPECT_EQ(k.object, mesh);
    EXPECT_TRUE(c->CheckCapsule(capsule, &r.mask));
    TBoundingBox box;
    box.Set(TVector(-0.2f, -0.2f, -0.2f, 1), TVector(0.2f, 0.2f, 0.2f, 1));
    TMatrix at = TMatrix::cIdentity;
    at.m[3][0] = at.m[3][2] = 2;
    EXPECT_TRUE(c->CheckBox(at, box, &r.mask));
    EXPECT_FALSE(c->CheckBox(at, box, &other));
}

TEST_F(CollisionTest, QueuedRaysKeepTheirOwnMasks)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(4, 1));
    TNxCollisionMesh* mesh = Mesh(MakeNode(0, 0, 0, "silo"), d, 0x2);
    mesh->__Create();
    Field(0, 0);
    TCollisionResult a{}, b{}, none{};
    a.mask = 0x2;
    b.mask = 0x5C02 & ~0x2u;
    none.mask = 0x1;
    c->RaycastQueued(Down(1.5f, 1.5f), &a);
    c->RaycastQueued(Down(1.5f, 1.5f), &b);
    c->RaycastQueued(Down(1.5f, 1.5f), &none);
    c->ExecuteQueries();
    EXPECT_TRUE(c->FinishQueries(true));
    EXPECT_EQ(a.hit, 1);
    EXPECT_EQ(a.object, mesh);
    EXPECT_NEAR(a.point[1], 1, 1e-5);
    EXPECT_EQ(b.hit, 1);
    EXPECT_EQ(b.object, nullptr);
    EXPECT_NEAR(b.point[1], 0, 1e-5);
    EXPECT_EQ(none.hit, 0);
}

TEST_F(CollisionTest, FilteredSphereAndCapsuleAreUnimplemented)
{
    float centre[3] = {0, 0, 0};
    TVector capsule[2] = {TVector(0, 0, 0, 1), TVector(0, 1, 0, 1)};
    TCollisionResult r{};
    TNodeCollisionFilter filter(nullptr);
    EXPECT_DEATH(c->Sphere(centre, 1, &r, &filter), "unimplemented");
    EXPECT_DEATH(c->Capsule(capsule, &r, &filter), "unimplemented");
}

TEST_F(CollisionTest, AQueryFromAnotherThreadWaitsForTheStep)
{
    Field(0, 0);
    std::atomic<int> done{0};
    m->Lock();  // a running step holds the physics lock
    std::thread query([&] {
        TCollisionResult r{};
        r.mask = ~0u;
        c->Raycast(Down(2, 2), &r);
        done = r.hit ? 1 : 2;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(done.load(), 0);
    m->Unlock();
    query.join();
    EXPECT_EQ(done.load(), 1);
}

// The static ray (the ground the vegetation looks for): static meshes and height fields, no bodies; it
// answers while a step holds the physics lock, with the same hits as when no step runs.
TEST_F(CollisionTest, TheStaticRayRunsBesideTheStepAndSeesOnlyTheStaticWorld)
{
    Mesh(MakeNode(0, 0, 0, "ground"), Cooked(TCollisionGrid(4, 1)), 128)->__Create();
    Field(20, 0, 2000);  // a height field beside the mesh
    MakeBox(2.5f, 3.0f, 2.5f, 0.5f, 10.0f);
    const struct
    {
        float x, z;
        bool hit;
        float locked, ground;  // heights of the locked ray and of the static ray
    } cases[] = {{1.5f, 1.5f, true, 1.0f, 1.0f},
                 {2.5f, 2.5f, true, 3.5f, 1.0f},  // the body lies over the ground: only the locked ray sees it
                 {23.0f, 3.0f, true, 2000 * 100.0f / 65535, 2000 * 100.0f / 65535},
                 {9.0f, 9.0f, false, 0, 0}};
    for (const auto& k : cases)
    {
        TCollisionResult locked{}, ground{};
        locked.mask = ground.mask = ~0u;
        EXPECT_EQ(c->Raycast(Down(k.x, k.z), &locked), k.hit) << k.x;
        EXPECT_EQ(c->RaycastStatic(Down(k.x, k.z), &ground), k.hit) << k.x;
        if (k.hit)
        {
            EXPECT_NEAR(locked.point[1], k.locked, 1e-4) << k.x;
            EXPECT_NEAR(ground.point[1], k.ground, 1e-4) << k.x;
        }
    }
    // The mask still filters.
    TCollisionResult other{};
    other.mask = 2;
    EXPECT_FALSE(c->RaycastStatic(Down(1.5f, 1.5f), &other));

    // A running step holds the physics lock: the static rays finish all the same.
    std::atomic<int> done{0};
    std::vector<float> heights;
    m->Lock();
    std::thread query([&] {
        for (const auto& k : cases)
        {
            TCollisionResult r{};
            r.mask = ~0u;
            heights.push_back(c->RaycastStatic(Down(k.x, k.z), &r) ? r.point[1] : -1.0f);
        }
        done = 1;
    });
    EXPECT_TRUE(SetWithin(done, 20)) << "the static ray waited for the step";
    m->Unlock();
    query.join();
    ASSERT_EQ(heights.size(), std::size(cases));
    for (size_t i = 0; i < heights.size(); ++i)
        EXPECT_NEAR(heights[i], cases[i].hit ? cases[i].ground : -1.0f, 1e-4) << i;
}
}  // namespace
