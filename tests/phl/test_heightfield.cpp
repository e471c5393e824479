// Height fields: bodies resting and sliding on them, and their geometry seen by rays.
#include <cmath>
#include <random>

#include "field_fixture.h"
#include "phl_fixture.h"

using namespace phltest;

namespace {

// A flat 20 x 20 m patch at a terrain height, its corner at (-10, 0, -10).
struct FlatPatch {
  static constexpr int kSide = 20;
  std::vector<uint32_t> samples;
  FieldScales scales = ScalesFor(kSide, kSide, 20, 100, 20);
  explicit FlatPatch(double metres) {
    int16_t h = PatchHeight(TerrainValueFor(metres));
    samples = PatchSamples(kSide, [&](int, int) { return FieldSample(h); });
  }
};

Pose Tilted(float degrees, Vec3 t) {
  float a = degrees * 3.14159265f / 180;
  Pose p;
  // Rotation about the Z axis: rows are the axes.
  p.r[0][0] = std::cos(a), p.r[0][1] = std::sin(a), p.r[0][2] = 0;
  p.r[1][0] = -std::sin(a), p.r[1][1] = std::cos(a), p.r[1][2] = 0;
  p.t = t;
  return p;
}

TEST(PhlHeightField, BoxComesToRestOnAFlatPatchAndSleeps) {
  WorldPtr w(NewWorld());
  Recorder rec;
  w->SetEventSink(&rec);
  FlatPatch patch(12.345);
  ASSERT_TRUE(MakeField(w, FlatPatch::kSide, FlatPatch::kSide, patch.samples.data(), patch.scales,
                        Pose::At(-10, 0, -10)));
  BodyDesc bd = Body(10);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f, 0x2), Pose::At(0, 12.345f + 3, 0), &bd);
  ASSERT_TRUE(box);
  for (int i = 0; i < 180; ++i) w->Simulate(1.0f / 60);
  EXPECT_NEAR(box->GetGlobalPose().t.y, 12.845f, 0.02f);
  for (int i = 0; i < 180 && rec.slept.empty(); ++i) w->Simulate(1.0f / 60);
  ASSERT_EQ(rec.slept.size(), 1u);
  EXPECT_EQ(rec.slept[0], box);
}

TEST(PhlHeightField, FrictionHoldsOrLetsSlideOnATenDegreeSlope) {
  for (float friction : {0.5f, 0.1f}) {
    WorldPtr w(NewWorld());
    w->GetMaterial(0)->SetStaticFriction(friction);
    w->GetMaterial(0)->SetDynamicFriction(friction);
    FlatPatch patch(0);
    Pose slope = Tilted(10, {-10, 0, -10});
    ASSERT_TRUE(MakeField(w, FlatPatch::kSide, FlatPatch::kSide, patch.samples.data(), patch.scales, slope));
    // The box sits on the slope's middle, 1 cm above it.
    Pose at = Tilted(10, {0, 0, 0});
    float a = 10 * 3.14159265f / 180;
    Vec3 mid = {-10 + 10 * std::cos(a), 10 * std::sin(a), 0};
    at.t = {mid.x - std::sin(a) * 0.51f, mid.y + std::cos(a) * 0.51f, 0};
    BodyDesc bd = Body(10);
    Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f, 0x2), at, &bd);
    for (int i = 0; i < 30; ++i) w->Simulate(1.0f / 60);
    Vec3 start = box->GetGlobalPose().t;
    for (int i = 0; i < 300; ++i) w->Simulate(1.0f / 60);
    Vec3 end = box->GetGlobalPose().t;
    float drift = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y));
    if (friction == 0.5f) EXPECT_LT(drift, 0.01f) << "friction " << friction;
    else EXPECT_GT(drift, 1.0f) << "friction " << friction;
  }
}

// Height of the surface above (x, z) of the field frame from the cell's corner heights and its flag.
double AnalyticHeight(const std::vector<uint32_t>& rowMajor, int columns, const FieldScales& k, double x, double z) {
  int r = int(std::floor(x / k.rowScale)), c = int(std::floor(z / k.columnScale));
  double fx = x / k.rowScale - r, fz = z / k.columnScale - c;
  auto h = [&](int i, int j) { return double(int16_t(rowMajor[size_t(r + i) * columns + (c + j)] & 0xffff)); };
  bool tess = (rowMajor[size_t(r) * columns + c] >> 23) & 1;
  double v;
  if (!tess)
    v = fz <= fx ? h(0, 0) + (h(1, 0) - h(0, 0)) * fx + (h(1, 1) - h(1, 0)) * fz
                 : h(0, 0) + (h(0, 1) - h(0, 0)) * fz + (h(1, 1) - h(0, 1)) * fx;
  else
    v = fx + fz <= 1 ? h(0, 0) + (h(1, 0) - h(0, 0)) * fx + (h(0, 1) - h(0, 0)) * fz
                     : h(1, 1) + (h(0, 1) - h(1, 1)) * (1 - fx) + (h(1, 0) - h(1, 1)) * (1 - fz);
  return v * k.heightScale;
}

TEST(PhlHeightField, RaysMatchTheAnalyticSurfaceForBothDiagonals) {
  for (bool tess : {false, true}) {
    WorldPtr w(NewWorld());
    const int side = 16;
    std::mt19937 rng(tess ? 7 : 3);
    std::uniform_int_distribution<int> height(-3000, 3000);
    // Terrain layout (index c x s + r) and the same samples row after row as the layer reads them.
    std::vector<uint32_t> patch = PatchSamples(side, [&](int, int) { return FieldSample(int16_t(height(rng)), tess); });
    FieldScales k = ScalesFor(side, side, 32, 100, 24);  // rowScale 2, columnScale 1.5
    ASSERT_FLOAT_EQ(k.rowScale, 2.0f);
    Pose pose = Pose::At(5, 1, -7);
    ASSERT_TRUE(MakeField(w, side, side, patch.data(), k, pose));
    std::uniform_real_distribution<double> ux(0.01, (side - 1) * k.rowScale - 0.01);
    std::uniform_real_distribution<double> uz(0.01, (side - 1) * k.columnScale - 0.01);
    for (int i = 0; i < 200; ++i) {
      double x = ux(rng), z = uz(rng);
      RayHit hit;
      ASSERT_TRUE(w->RaycastClosest({float(x + 5), 200, float(z - 7)}, {0, -1, 0}, 500, QueryFilter(), hit));
      EXPECT_NEAR(hit.point.y - 1, AnalyticHeight(patch, side, k, x, z), 1e-4) << i << " tess " << tess;
      EXPECT_EQ(hit.shape->Kind(), ShapeKind::HeightField);
      EXPECT_GT(hit.normal.y, 0.0f);
    }
  }
}

TEST(PhlHeightField, HolesPassRaysAndNormalsAreFaceNormals) {
  WorldPtr w(NewWorld());
  // A 4 x 4 field: the height rises 1 sample per row (a ramp along X); cell (1, 1) is a hole.
  std::vector<uint32_t> rows(16);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) rows[r * 4 + c] = FieldSample(int16_t(r * 1000), false, r == 1 && c == 1 ? 2 : 0,
                                                              r == 1 && c == 1 ? 2 : 0);
  FieldScales k{0.001f, 1, 1};
  ASSERT_TRUE(MakeField(w, 4, 4, rows.data(), k, Pose()));
  // Beneath the hole there is a ground box at -5.
  Ground(w, -5);
  QueryFilter all;
  RayHit hit;
  ASSERT_TRUE(w->RaycastClosest({1.5f, 10, 1.5f}, {0, -1, 0}, 30, all, hit));
  EXPECT_NEAR(hit.point.y, -5, 1e-4);
  ASSERT_TRUE(w->RaycastClosest({0.5f, 10, 2.5f}, {0, -1, 0}, 30, all, hit));
  EXPECT_NEAR(hit.point.y, 0.5f, 1e-4);
  // The ramp rises 1 m per metre along X: the face normal is (-1, 1, 0) / sqrt 2.
  EXPECT_NEAR(hit.normal.x, -0.70710678f, 1e-5);
  EXPECT_NEAR(hit.normal.y, 0.70710678f, 1e-5);
  EXPECT_NEAR(hit.normal.z, 0, 1e-6);
  // A slanted ray across several cells finds the first crossing.
  ASSERT_TRUE(w->RaycastClosest({-1, 2.25f, 0.25f}, {1, 0, 0}, 10, all, hit));
  EXPECT_NEAR(hit.point.x, 2.25f, 1e-4);
}

TEST(PhlHeightField, RefusesBadSamplesAndBodies) {
  Log log;
  HeightFieldDesc d;
  d.rows = 1;
  d.columns = 5;
  uint32_t s[5] = {};
  d.samples = s;
  EXPECT_EQ(HeightField::Create(d, &log), nullptr);
  EXPECT_EQ(log.lines.size(), 1u);
  WorldPtr w(NewWorld(1.0f / 120, 8, &log));
  std::vector<uint32_t> flat(4, 0);
  d.rows = d.columns = 2;
  d.samples = flat.data();
  HeightField* f = HeightField::Create(d);
  ShapeDesc sd = FieldShape(f, {0.01f, 1, 1});
  BodyDesc bd = Body(1);
  EXPECT_EQ(Make(w, sd, Pose(), &bd), nullptr);
  f->Release();
}

}  // namespace
