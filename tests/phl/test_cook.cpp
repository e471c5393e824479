// Cooking: the own format's round trip, hulls, refused bytes, and mesh shapes on actors.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <btBulletCollisionCommon.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "field_fixture.h"
#include "phl_fixture.h"

using namespace phltest;

namespace {

// Heights stay within 0.5 of zero, so rays starting at y 5 begin well above the surface.
float Wave(int i, int j) { return 0.3f * std::sin(i * 0.4f) + 0.2f * std::cos(j * 0.3f); }

// The never-serialised mesh: Bullet's own BVH over the source arrays.
struct Reference {
  // Declaration order matters: the shape points into the array, which points into these indices,
  // and members are destroyed in reverse. The vertices are not copied, so the Grid must outlive
  // this object.
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  btCollisionObject object;
  explicit Reference(Grid& g) {
    // Widened from 16 bits because Bullet's array takes int indices; three of them make the
    // 12-byte stride below.
    indices.assign(g.indices.begin(), g.indices.end());
    array = std::make_unique<btTriangleIndexVertexArray>(g.TriangleCount(), indices.data(), 12, g.VertexCount(),
                                                         g.points.data(), 12);
    shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
    object.setCollisionShape(shape.get());
  }
};

struct Closest : btCollisionWorld::ClosestRayResultCallback {
  int triangle = -1;
  Closest(const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b) {}
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool world) override {
    // Bullet reports a mesh triangle only when it is nearer than the closest hit so far, so the
    // last index stored belongs to the final closest hit.
    triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(r, world);
  }
};

TEST(PhlCook, GridRoundTripGivesBitIdenticalHits) {
  // 64 x 64 cells of two triangles make 8192, over 65 x 65 vertices.
  Grid g(64, Wave);
  ASSERT_EQ(g.TriangleCount(), 8192);
  Bytes bytes;
  TriangleMesh* mesh = CookGrid(g, true, &bytes);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->TriangleCount(), 8192);
  EXPECT_EQ(mesh->VertexCount(), 65 * 65);
  // Flipped winding: each triangle's last two indices swap.
  EXPECT_EQ(mesh->Triangles()[1], g.indices[2]);
  // The first cell's triangle 0, 65, 1 is cooked as 0, 1, 65.
  EXPECT_EQ(mesh->Triangles()[2], g.indices[1]);
  EXPECT_EQ(0, memcmp(mesh->Vertices(), g.points.data(), g.points.size() * 4));

  WorldPtr w(NewWorld());
  ShapeDesc d = MeshShape(mesh);
  ASSERT_TRUE(Make(w, d, Pose(), nullptr));
  mesh->Release();  // the shape keeps its own reference
  // The reference keeps the unflipped winding, so the loop compares face and distance, not
  // normals.
  Reference ref(g);
  std::mt19937 rng(11);
  // Starts lie 0.2 inside the border, but a slant of 0.3 over a drop of up to 5.5 drifts about
  // 1.65, so a few rays may miss. The hit count therefore asks for 950 of 1000, not all.
  std::uniform_real_distribution<float> u(0.2f, 63.8f), slant(-0.3f, 0.3f);
  int hits = 0;
  for (int i = 0; i < 1000; ++i) {
    Vec3 o{u(rng), 5, u(rng)};
    Vec3 dir{slant(rng), -1, slant(rng)};
    float len = std::sqrt(dir.x * dir.x + 1 + dir.z * dir.z);
    dir = {dir.x / len, dir.y / len, dir.z / len};
    RayHit hit;
    bool got = w->RaycastClosest(o, dir, 20, QueryFilter(), hit);
    btVector3 from(o.x, o.y, o.z);
    // Distances are compared bit for bit, so even the rounding of this end point matters.
    btVector3 to = from + btVector3(dir.x, dir.y, dir.z).normalized() * 20;
    Closest cb(from, to);
    btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), from),
                                    btTransform(btMatrix3x3::getIdentity(), to), &ref.object, ref.shape.get(),
                                    btTransform::getIdentity(), cb);
    ASSERT_EQ(got, cb.hasHit()) << i;
    if (!got) continue;
    ++hits;
    EXPECT_EQ(hit.face, cb.triangle) << i;
    // Bullet gives a fraction of the 20-unit ray: 0.25 means a distance of 5.
    float expected = float(cb.m_closestHitFraction) * 20;
    EXPECT_EQ(0, memcmp(&hit.distance, &expected, 4)) << i << ": " << hit.distance << " vs " << expected;
  }
  EXPECT_GT(hits, 950);
}

TEST(PhlCook, HullOfACubeWithInteriorPointsHasEightVerticesAndHoldsABox) {
  std::vector<float> pts;
  // The bits of i pick the corner: i = 5 sets bits 0 and 2 and gives (2, -1, 2). The top face lies
  // at y 0.
  for (int i = 0; i < 8; ++i) pts.insert(pts.end(), {i & 1 ? 2.f : -2.f, i & 2 ? 0.f : -1.f, i & 4 ? 2.f : -2.f});
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> in(-0.9f, 0.9f);
  // y falls between -0.95 and -0.05, strictly inside the slab, so none of these points may survive
  // as a hull vertex.
  for (int i = 0; i < 20; ++i) pts.insert(pts.end(), {in(rng), in(rng) * 0.5f - 0.5f, in(rng)});
  Bytes b;
  ASSERT_TRUE(Cooker::CookConvex(pts.data(), int(pts.size() / 3), 12, b));
  ConvexMesh* hull = ConvexMesh::Create(b);
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->VertexCount(), 8);
  WorldPtr w(NewWorld());
  ShapeDesc d = MeshShape(hull, ShapeKind::Convex);
  ASSERT_TRUE(Make(w, d, Pose(), nullptr));
  hull->Release();
  BodyDesc bd = Body(10);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 2, 0), &bd);
  for (int i = 0; i < 180; ++i) w->Simulate(1.0f / 60);
  EXPECT_NEAR(box->GetGlobalPose().t.y, 0.5f, 0.03f);
  // Too few points, or all in a plane, cook nothing.
  Bytes none;
  EXPECT_FALSE(Cooker::CookConvex(pts.data(), 3, 12, none));
}

TEST(PhlCook, ForeignOrDamagedBytesAreRefused) {
  Grid g(2, [](int, int) { return 0.0f; });
  Bytes good;
  TriangleMesh* m = CookGrid(g, false, &good);
  ASSERT_TRUE(m);
  m->Release();
  struct Case {
    const char* what;
    // Offsets follow the seven-word header built in the next test: byte 4 is the version, byte 8
    // the kind, byte 19 the top byte of the first count. Index 99 is out of range because the 2 x
    // 2 grid has nine vertices.
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"foreign magic", [](std::vector<uint8_t>& d) { memcpy(d.data(), "NXS\x01", 4); }},
      {"version 2", [](std::vector<uint8_t>& d) { d[4] = 2; }},
      {"convex kind", [](std::vector<uint8_t>& d) { d[8] = 1; }},
      {"cut short", [](std::vector<uint8_t>& d) { d.resize(d.size() - 1); }},
      {"index beyond the vertices", [](std::vector<uint8_t>& d) { d[d.size() - 4] = 99; }},
      {"huge count", [](std::vector<uint8_t>& d) { d[19] = 0x7f; }},
      {"empty", [](std::vector<uint8_t>& d) { d.clear(); }},
  };
  for (auto& c : cases) {
    Bytes b = good;
    // A copy of Bytes carries its read position too, and loading must start at the first byte.
    b.at = 0;
    c.damage(b.data);
    Log log;
    EXPECT_EQ(TriangleMesh::Create(b, &log), nullptr) << c.what;
    EXPECT_EQ(log.lines.size(), 1u) << c.what;
  }
  // These bytes are undamaged; the triangle kind alone must make the convex loader refuse them.
  Bytes convex = good;
  EXPECT_EQ(ConvexMesh::Create(convex), nullptr);
}

// A header may claim the largest counts over a few bytes: the loader refuses the bytes as cut short
// without first reserving the memory the counts would take (96 MB for a triangle mesh).
TEST(PhlCook, CountsTheBytesDoNotHoldReserveNoMemoryForThem) {
  struct Watched : Bytes {
    // hblkhd counts the bytes malloc holds in mmapped blocks, where glibc puts large requests, so
    // a big reservation shows up here.
    size_t baseline = mallinfo2().hblkhd, most = 0;
    uint32_t Read(void* b, uint32_t n) override {
      // Sampled at each read, which catches a buffer reserved before it is filled. The min keeps
      // the unsigned difference from wrapping when usage drops below the baseline.
      most = std::max(most, mallinfo2().hblkhd - std::min(baseline, mallinfo2().hblkhd));
      return Bytes::Read(b, n);
    }
  };
  for (uint32_t kind : {kCookedConvex, kCookedTriangles}) {
    const uint32_t header[7] = {kCookedMagic, kCookedVersion, kind, 0, 1u << 22, kind == kCookedConvex ? 0u : 1u << 22, 0};
    Watched b;
    b.data.assign(reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + sizeof(header));
    // Gives the loader some payload to read before the bytes run out: 4096 bytes hold only 341 of
    // the 4194304 claimed points.
    b.data.resize(b.data.size() + 4096, 0);
    Log log;
    EXPECT_EQ(kind == kCookedConvex ? static_cast<void*>(ConvexMesh::Create(b, &log))
                                    : static_cast<void*>(TriangleMesh::Create(b, &log)),
              nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("cut short"), std::string::npos) << log.lines[0];
    // The bound is 4 MB, while the claimed points alone would take 48 MB at 12 bytes each.
    EXPECT_LT(b.most, size_t(4) << 20) << "kind " << kind;
  }
}

TEST(PhlCook, TriangleMeshOnADynamicBodyCollidesWithTheGround) {
  WorldPtr w(NewWorld());
  Ground(w, 0);
  Grid g(2, [](int, int) { return 0.0f; });
  TriangleMesh* m = CookGrid(g, false);
  ShapeDesc d = MeshShape(m);
  BodyDesc bd = Body(5);
  // A flat sheet encloses no volume to derive an inertia from, so the record supplies one.
  bd.massSpaceInertia = {1, 1, 1};
  // The grid runs from 0 to 2 in its own frame, so this pose centres it over the origin, 1 above
  // the ground; at rest its height is 0.
  Actor* a = Make(w, d, Pose::At(-1, 1, -1), &bd);
  m->Release();
  ASSERT_TRUE(a);
  for (int i = 0; i < 120; ++i) w->Simulate(1.0f / 60);
  EXPECT_NEAR(a->GetGlobalPose().t.y, 0, 0.05f);
}

}  // namespace
