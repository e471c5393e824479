// Queries: rays on meshes, primitives and height fields, filters, queued rays, overlaps and the
// triangles of a mesh inside a box.
#include <cmath>
#include <set>

#include "field_fixture.h"
#include "phl_fixture.h"

using namespace phltest;

namespace {

struct Scene {
  WorldPtr w{NewWorld()};
  Actor* mesh = nullptr;
  Actor* box = nullptr;
  Actor* field = nullptr;
  Scene() {
    // A flat 8 x 8 mesh at y = 1 spanning x, z 0..8, a box above it at (4, 3, 4), a flat height field at y = 0.
    Grid g(8, [](int, int) { return 1.0f; });
    TriangleMesh* m = CookGrid(g, false);
    ShapeDesc d = MeshShape(m, ShapeKind::TriMesh, 0x2);
    d.group = 3;
    mesh = Make(w, d, Pose(), nullptr);
    m->Release();
    ShapeDesc b = Box(0.5f, 0.5f, 0.5f, 0x4);
    b.group = 5;
    box = Make(w, b, Pose::At(4, 3, 4), nullptr);
    std::vector<uint32_t> flat(16 * 16, FieldSample(0));
    field = MakeField(w, 16, 16, flat.data(), {0.01f, 1, 1}, Pose::At(-4, 0, -4), 0x8);
  }
};

QueryFilter Mask(uint32_t m) {
  QueryFilter f;
  f.useGroupsMask = true;
  f.groupsMask = m;
  return f;
}

TEST(PhlQuery, ClosestHitOnAMeshGivesTheTriangleAndItsBarycentricPoint) {
  Scene s;
  RayHit hit;
  ASSERT_TRUE(s.w->RaycastClosest({2.3f, 5, 6.6f}, {0, -1, 0}, 10, Mask(0x2), hit));
  EXPECT_EQ(hit.shape->GetActor(), s.mesh);
  EXPECT_NEAR(hit.point.y, 1, 1e-5);
  EXPECT_NEAR(hit.distance, 4, 1e-5);
  // Cell (2, 6) of the grid; the fractions 0.3 + 0.6 < 1 put the point in the cell's first triangle (a, c, b).
  EXPECT_EQ(hit.face, 2 * (2 * 8 + 6));
  const TriangleMesh* m = static_cast<const TriangleMesh*>(hit.shape->GetDesc().mesh);
  const uint32_t* t = m->Triangles() + hit.face * 3;
  const float* v = m->Vertices();
  for (int axis : {0, 2}) {
    float p = (1 - hit.u - hit.v) * v[t[0] * 3 + axis] + hit.u * v[t[1] * 3 + axis] + hit.v * v[t[2] * 3 + axis];
    EXPECT_NEAR(p, axis == 0 ? 2.3f : 6.6f, 1e-5);
  }
  EXPECT_NEAR(std::fabs(hit.normal.y), 1, 1e-5);
}

TEST(PhlQuery, FiltersGroupsAndFlagsDecideWhatRaysSee) {
  Scene s;
  RayHit hit;
  Vec3 down{0, -1, 0};
  EXPECT_FALSE(s.w->RaycastClosest({4, 10, 4}, down, 20, Mask(0), hit));
  ASSERT_TRUE(s.w->RaycastClosest({4, 10, 4}, down, 20, QueryFilter(), hit));
  EXPECT_EQ(hit.shape->GetActor(), s.box);
  // Active groups: the box's group 5 left out.
  QueryFilter groups;
  groups.activeGroups = ~(1u << 5);
  ASSERT_TRUE(s.w->RaycastClosest({4, 10, 4}, down, 20, groups, hit));
  EXPECT_EQ(hit.shape->GetActor(), s.mesh);
  // A shape without raycasting is skipped; without scene queries too.
  s.box->GetShape(0)->SetFlag(SF_DISABLE_RAYCASTING, true);
  s.mesh->GetShape(0)->SetFlag(SF_DISABLE_SCENE_QUERIES, true);
  ASSERT_TRUE(s.w->RaycastClosest({4, 10, 4}, down, 20, QueryFilter(), hit));
  EXPECT_EQ(hit.shape->GetActor(), s.field);
  EXPECT_EQ(hit.shape->user, nullptr);
  EXPECT_NEAR(hit.point.y, 0, 1e-5);
  EXPECT_EQ(hit.shape->Kind(), ShapeKind::HeightField);
  // Too short a ray hits nothing.
  EXPECT_FALSE(s.w->RaycastClosest({4, 10, 4}, down, 9.9f, QueryFilter(), hit));
}

TEST(PhlQuery, AllHitsComeNearestFirstAndQueuedRaysAnswerAsDirectOnes) {
  Scene s;
  std::vector<float> distances;
  std::vector<Actor*> actors;
  int n = s.w->RaycastAll({4, 10, 4}, {0, -1, 0}, 20, QueryFilter(), [&](const RayHit& h) {
    distances.push_back(h.distance);
    actors.push_back(h.shape->GetActor());
    return true;
  });
  ASSERT_EQ(n, 3);
  EXPECT_EQ(actors, (std::vector<Actor*>{s.box, s.mesh, s.field}));
  EXPECT_TRUE(std::is_sorted(distances.begin(), distances.end()));
  EXPECT_EQ(s.w->RaycastAll({4, 10, 4}, {0, -1, 0}, 20, QueryFilter(), [](const RayHit&) { return false; }), 1);

  // Each queued ray keeps its own filter.
  RayHit direct[3], queued[3];
  int flags[3] = {-1, -1, -1};
  QueryFilter filters[3] = {Mask(0x4), Mask(0x2), Mask(0x10)};
  for (int i = 0; i < 3; ++i) {
    s.w->RaycastClosest({4, 10, 4}, {0, -1, 0}, 20, filters[i], direct[i]);
    s.w->Queries().Queue({4, 10, 4}, {0, -1, 0}, 20, filters[i], &queued[i], &flags[i]);
  }
  EXPECT_FALSE(s.w->Queries().Finish(false));
  s.w->Queries().Execute();
  EXPECT_TRUE(s.w->Queries().Finish(true));
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(queued[i].shape, direct[i].shape);
    EXPECT_EQ(queued[i].distance, direct[i].distance);
  }
  EXPECT_EQ(queued[0].shape->GetActor(), s.box);
  EXPECT_EQ(queued[1].shape->GetActor(), s.mesh);
}

TEST(PhlQuery, QueriesInsideARayCallbackLeaveTheOuterHitsAsTheyWere) {
  // The queries reuse their working lists from call to call: one made from inside another's callback
  // must not take the list the outer one is walking.
  Scene s;
  std::vector<Actor*> outer, inner;
  int nested = 0;
  const int n = s.w->RaycastAll({4, 10, 4}, {0, -1, 0}, 20, QueryFilter(), [&](const RayHit& h) {
    outer.push_back(h.shape->GetActor());
    RayHit closest;
    nested += s.w->RaycastClosest({2, 10, 2}, {0, -1, 0}, 20, QueryFilter(), closest) ? 1 : 0;
    s.w->RaycastAll({1, 10, 1}, {0, -1, 0}, 20, QueryFilter(), [&](const RayHit& e) {
      inner.push_back(e.shape->GetActor());
      return true;
    });
    nested += s.w->OverlapSphere({4, 3, 4}, 0.2f, QueryFilter(), true, nullptr, 1) > 0 ? 1 : 0;
    return true;
  });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(outer, (std::vector<Actor*>{s.box, s.mesh, s.field}));
  EXPECT_EQ(nested, 6);
  EXPECT_EQ(inner, (std::vector<Actor*>{s.mesh, s.field, s.mesh, s.field, s.mesh, s.field}));
}

TEST(PhlQuery, OverlapsFindShapesInIdOrderAndBoundsOnlyWhenNotAccurate) {
  Scene s;
  Shape* out[8];
  EXPECT_EQ(s.w->OverlapSphere({4, 3, 4}, 0.2f, QueryFilter(), true, out, 8), 1);
  EXPECT_EQ(out[0]->GetActor(), s.box);
  // A sphere reaching from the box down to the mesh finds both, the older actor first.
  EXPECT_EQ(s.w->OverlapSphere({4, 2, 4}, 1.05f, QueryFilter(), true, out, 8), 2);
  EXPECT_EQ(out[0]->GetActor(), s.mesh);
  EXPECT_EQ(out[1]->GetActor(), s.box);
  EXPECT_EQ(s.w->OverlapSphere({4, 2, 4}, 1.05f, QueryFilter(), true, out, 1), 1);
  EXPECT_EQ(out[0]->GetActor(), s.mesh);
  // Near a box corner: inside its bounds, outside the box.
  Vec3 corner{4.65f, 3.65f, 4.65f};
  EXPECT_FALSE(s.w->CheckSphere(corner, 0.2f, QueryFilter()));
  EXPECT_EQ(s.w->OverlapSphere(corner, 0.2f, QueryFilter(), false, out, 8), 1);
  // Boxes and capsules; the height field is seen by overlaps too.
  Pose p = Pose::At(4, 0.05f, 4);
  EXPECT_TRUE(s.w->CheckOBB(p, {0.1f, 0.1f, 0.1f}, QueryFilter()));
  EXPECT_EQ(s.w->OverlapOBB(p, {0.1f, 0.1f, 0.1f}, QueryFilter(), true, out, 8), 1);
  EXPECT_EQ(out[0]->GetActor(), s.field);
  EXPECT_TRUE(s.w->CheckCapsule({4, 0.5f, 4}, {4, 2.6f, 4}, 0.1f, QueryFilter()));
  EXPECT_FALSE(s.w->CheckCapsule({4, 1.5f, 4}, {4, 2.2f, 4}, 0.1f, QueryFilter()));
  QueryFilter noBox;
  noBox.activeGroups = ~(1u << 5);
  EXPECT_EQ(s.w->OverlapCapsule({4, 0.5f, 4}, {4, 2.6f, 4}, 0.1f, noBox, true, out, 8), 1);
}

TEST(PhlQuery, TrianglesInsideABoxComeInBatchesUntilTheCallerStops) {
  WorldPtr w(NewWorld());
  Grid g(16, [](int, int) { return 0.0f; });
  TriangleMesh* m = CookGrid(g, false);
  ShapeDesc d = MeshShape(m);
  Actor* a = Make(w, d, Pose::At(10, 0, 0), nullptr);
  m->Release();
  std::set<uint32_t> found;
  int batches = 0;
  // The world box covers cells 2..3 in x and 4..5 in z of the mesh (moved by 10 along x).
  EXPECT_TRUE(w->OverlapAABBTriangles(a->GetShape(0), {12.1f, -1, 4.1f}, {13.9f, 1, 5.9f},
                                      [&](const uint32_t* t, int n) {
                                        ++batches;
                                        found.insert(t, t + n);
                                        return true;
                                      }));
  EXPECT_EQ(found.size(), 8u);
  for (uint32_t t : found) {
    int cell = int(t / 2);
    EXPECT_TRUE(cell / 16 >= 2 && cell / 16 <= 3 && cell % 16 >= 4 && cell % 16 <= 5) << t;
  }
  // The whole mesh: 512 triangles in batches of at most 64; stopping after the first.
  found.clear();
  batches = 0;
  EXPECT_TRUE(w->OverlapAABBTriangles(a->GetShape(0), {9, -1, -1}, {27, 1, 17}, [&](const uint32_t* t, int n) {
    EXPECT_LE(n, 64);
    ++batches;
    found.insert(t, t + n);
    return true;
  }));
  EXPECT_EQ(found.size(), 512u);
  EXPECT_EQ(batches, 8);
  batches = 0;
  EXPECT_FALSE(w->OverlapAABBTriangles(a->GetShape(0), {9, -1, -1}, {27, 1, 17}, [&](const uint32_t*, int) {
    ++batches;
    return false;
  }));
  EXPECT_EQ(batches, 1);
}

}  // namespace
