/*
 * Pins the numeric results of the noise functions, curve evaluation and resampling, polygon tests
 * and bounding boxes. The noise tests build on each other: the random sequence fills the gradient
 * and permutation tables, and Noise1D and Noise2D read those tables, so of several noise failures
 * the first one is nearest the cause. Curve tests mostly build an SCurve through MakeCurve, call
 * GetPoint and compare the point together with the status, segment and parameter left in
 * TCurveEvaluation. Expected values are literals or are worked out from the control points inside
 * the test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/curve.h"
#include "core/math/geometry.h"
#include "core/math/noise.h"

// Expected values below were computed independently from the runtime's rand() sequence
// (seed 1) and the reference noise formulas.

TEST(Noise, RuntimeRandomSequence) {
  TRuntimeRandom r;
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int v : expected) EXPECT_EQ(r.Next(), v);
}

TEST(Noise, TablesFromTheRuntimeSequence) {
  const TNoiseTables& t = GetNoiseTables();
  const int p[] = {0, 253, 163, 241, 54, 174, 119, 152};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.p[i], p[i]);
  EXPECT_EQ(t.p[255], 222);
  // Each gradient is (random % 512 - 256) / 256. The first draw is 41, so g1[0] = -215 / 256 =
  // -0.83984375. Index 0 then takes two draws for g2 and three for g3, so g1[1] uses the seventh
  // draw: 11478 % 512 = 214 gives -42 / 256. Changing the order of the draws shifts every later
  // entry.
  EXPECT_EQ(t.g1[0], -0.83984375);
  EXPECT_EQ(t.g1[1], -0.1640625);
  EXPECT_EQ(t.g1[3], -0.14453125);
  // The second and third draws give -221 and -66 before scaling; dividing by their length, about
  // 230.64, yields this unit vector.
  EXPECT_FLOAT_EQ(t.g2[0][0], -0.9581835269927979f);
  EXPECT_FLOAT_EQ(t.g2[0][1], -0.2861543595790863f);
  EXPECT_FLOAT_EQ(t.g3[0][0], 0.7614806890487671f);
  EXPECT_FLOAT_EQ(t.g3[0][1], -0.17883259057998657f);
  EXPECT_FLOAT_EQ(t.g3[0][2], 0.6230296492576599f);
  // The permutation is a permutation, and the tails copy the first 258 entries.
  int seen[256] = {};
  // Counting every value catches both a missing and a repeated index, since 256 entries that each
  // hit a distinct slot leave every count at 1.
  for (int i = 0; i < 256; ++i) ++seen[t.p[i]];
  for (int c : seen) EXPECT_EQ(c, 1);
  for (int i = 0; i < 258; ++i) {
    EXPECT_EQ(t.p[256 + i], t.p[i]);
    EXPECT_EQ(t.g1[256 + i], t.g1[i]);
    EXPECT_EQ(t.g2[256 + i][1], t.g2[i][1]);
    EXPECT_EQ(t.g3[256 + i][2], t.g3[i][2]);
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_NEAR(std::hypot(t.g2[i][0], t.g2[i][1]), 1.0, 1e-6);
    EXPECT_NEAR(std::sqrt(t.g3[i][0] * t.g3[i][0] + t.g3[i][1] * t.g3[i][1] + t.g3[i][2] * t.g3[i][2]), 1.0, 1e-6);
  }
}

TEST(Noise, Values) {
  const struct {
    float x;
    double value;
  } n1[] = {{0.25f, -0.092926025390625}, {0.5f, -0.0302734375}, {1.75f, -0.03973388671875},
            {-3.3f, -0.19441524432775703}, {100.125f, 0.06799888610839844}};
  for (const auto& c : n1) EXPECT_NEAR(Noise1D(c.x), c.value, 1e-6) << c.x;
  // On whole numbers the distance to the lattice point is zero and cancels its gradient, so the
  // result is exactly 0. 513 also lies beyond the 256 table entries and checks that the lattice
  // index wraps.
  for (float x : {-7.0f, 0.0f, 1.0f, 2.0f, 513.0f}) EXPECT_EQ(Noise1D(x), 0.0f) << x;

  const struct {
    float x, y;
    double value;
  } n2[] = {{0.25f, 0.75f, 0.14111845384286426}, {1.5f, -2.25f, 0.2007980588823557}, {10.1f, 3.7f, 0.045515333220016996}};
  for (const auto& c : n2) EXPECT_NEAR(Noise2D(c.x, c.y), c.value, 1e-6) << c.x << "," << c.y;
  EXPECT_EQ(Noise2D(3.0f, -4.0f), 0.0f);
  // Coordinates past an int's range are lattice points; ones that are not numbers read the origin.
  for (float x : {3e9f, -3e9f, 1e30f, INFINITY, -INFINITY, NAN}) {
    EXPECT_EQ(Noise1D(x), 0.0f) << x;
    EXPECT_EQ(Noise2D(x, x), 0.0f) << x;
  }

  // No octaves means an empty sum. Three octaves add Noise1D(0.3) + Noise1D(0.6) / 2 +
  // Noise1D(1.2) / 4, about -0.0889 + 0.0045 - 0.0278 = -0.1122.
  EXPECT_EQ(FractalNoise1D(0.3f, 2, 2, 0), 0.0f);
  EXPECT_NEAR(FractalNoise1D(0.3f, 2, 2, 3), -0.11223249649529499, 1e-6);
  EXPECT_EQ(FractalNoise2D(0.3f, 0.6f, 2, 2, 1), Noise2D(0.3f, 0.6f));
  const TVector v = FractalNoiseVector(0.3f, 2.0f);
  EXPECT_NEAR(v.x, 2 * -0.11223249649529499, 2e-6);
  // The y component samples the noise at 0.45 instead of 0.3, so x and y do not move in step; both
  // are scaled by the amplitude 2.
  EXPECT_FLOAT_EQ(v.y, 2 * FractalNoise1D(0.45f, 2, 2, 3));
  EXPECT_EQ(v.w, 1.0f);
  const TVector v3 = FractalNoiseVector3(TVector(0.3f, 1.0f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(v3.x, FractalNoise1D(0.3f, 2, 2, 3));
}

namespace {
// Points go in by ascending index and each one extends the curve, so the list may hold at most 64;
// SetPoint aborts on an index past the capacity.
SCurve<64> MakeCurve(int32_t type, std::initializer_list<TVector> points) {
  SCurve<64> c;
  c.SetType(type);
  int i = 0;
  for (const TVector& p : points) c.SetPoint(i++, p, true);
  return c;
}
// Leaves w out of the comparison; tests that depend on w check it themselves. Callers widen eps
// where a parameter such as 1/3 has no exact float.
void ExpectCurveVector(const TVector& v, float x, float y, float z, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}
}  // namespace

TEST(Curve, SplineFormulas) {
  const TVector p0(0, 0, 0), p1(1, 2, 0), p2(3, 2, 0), p3(4, 0, 0);
  ExpectCurveVector(CatmullRom(p0, p1, p2, p3, 0), 1, 2, 0);
  ExpectCurveVector(CatmullRom(p0, p1, p2, p3, 1), 3, 2, 0);
  // At t = 0.5 the weights are (-1, 9, 9, -1) / 16, so y = (18 + 18) / 16 = 2.25. The Bezier
  // weights are (1, 3, 3, 1) / 8 and give y = 12 / 8 = 1.5, as that curve does not pass through
  // its inner points.
  ExpectCurveVector(CatmullRom(p0, p1, p2, p3, 0.5f), 2, 2.25f, 0);
  ExpectCurveVector(Bezier(p0, p1, p2, p3, 0.5f), 2, 1.5f, 0);
  EXPECT_EQ(Bezier(p0, p1, p2, p3, 0.5f).w, 1.0f);
}

TEST(Curve, PolylineAndStatus) {
  SCurve<64> c = MakeCurve(cCurvePolyline, {TVector(0, 0, 0), TVector(4, 0, 0), TVector(4, 0, 2)});
  EXPECT_FLOAT_EQ(c.GetLength(), 6.0f);
  TCurveEvaluation e;
  // Each segment gets an equal share of the parameter whatever its length: 0.25 x 2 segments =
  // 0.5, the middle of segment 0. Sharing by length would give x = 1.5 instead.
  ExpectCurveVector(c.GetPoint(0.25f, &e), 2, 0, 0);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.segment, 0);
  EXPECT_FLOAT_EQ(e.parameter, 0.5f);
  const TVector start = c.GetPoint(0.5f, &e);  // exactly on the second segment's start
  EXPECT_EQ(start.x, 4.0f);
  EXPECT_EQ(start.z, 0.0f);
  EXPECT_EQ(e.segment, 1);
  // Status is 0 at a position before the start, 1 inside the curve and 2 at its end. A curve with
  // one point or none also reports 0.
  ExpectCurveVector(c.GetPoint(-1.0f, &e), 0, 0, 0);
  EXPECT_EQ(e.status, 0);
  ExpectCurveVector(c.GetPoint(1.0f, &e), 4, 0, 2);
  EXPECT_EQ(e.status, 2);

  SCurve<64> one = MakeCurve(cCurvePolyline, {TVector(5, 6, 7)});
  ExpectCurveVector(one.GetPoint(0.5f, &e), 5, 6, 7);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(one.GetLength(), 0.0f);
  SCurve<64> empty;
  ExpectCurveVector(empty.GetPoint(0.5f, &e), 0, 0, 0);
  EXPECT_EQ(e.status, 0);

  c.SetType(7);  // unknown type
  const TVector z = c.GetPoint(0.5f);
  ExpectCurveVector(z, 0, 0, 0);
  EXPECT_EQ(z.w, 1.0f);
}

TEST(Curve, CatmullRomTypes) {
  const TVector a(0, 0, 0), b(2, 0, 0), c(2, 0, 2), d(4, 0, 2);
  for (int32_t type : {cCurveCatmullRom, cCurveCatmullRomScaled}) {
    SCurve<64> curve = MakeCurve(type, {a, b, c, d});
    TCurveEvaluation e;
    // Segment boundaries pass through the control points.
    ExpectCurveVector(curve.GetPoint(1.0f / 3.0f, &e), 2, 0, 0, 1e-4f);
    // Just below 2/3 the position is still in the second of the three segments, so this reaches c
    // from the segment that ends there.
    ExpectCurveVector(curve.GetPoint(2.0f / 3.0f - 1e-7f, &e), 2, 0, 2, 1e-4f);
    EXPECT_EQ(e.status, 1);
  }
  // Inner segment of type 1 uses the real neighbours.
  SCurve<64> c1 = MakeCurve(cCurveCatmullRom, {a, b, c, d});
  const TVector mid = c1.GetPoint(0.5f);
  const TVector ref = CatmullRom(a, b, c, d, 0.5f);
  ExpectCurveVector(mid, ref.x, ref.y, ref.z);
  // First segment: the extrapolated neighbour P0 + 3 (P0 - P1).
  const TVector first = c1.GetPoint(1.0f / 6.0f);
  const TVector ref1 = CatmullRom(TVector(-6, 0, 0), a, b, c, 0.5f);
  ExpectCurveVector(first, ref1.x, ref1.y, ref1.z, 1e-4f);
  // Type 3, inner segment: neighbours from the directions scaled by the chord.
  SCurve<64> c3 = MakeCurve(cCurveCatmullRomScaled, {a, b, c, d});
  // The unit direction from a to c is (0.7071, 0, 0.7071); times the chord length of 2 between b
  // and c, each component becomes h, about 1.414. The neighbours are then b minus and c plus that
  // vector.
  const float h = std::sqrt(0.5f) * 2.0f;
  const TVector ref3 = CatmullRom(TVector(2 - h, 0, -h), b, c, TVector(2 + h, 0, 2 + h), 0.5f);
  ExpectCurveVector(c3.GetPoint(0.5f), ref3.x, ref3.y, ref3.z);
  // Type 3, first segment: the mirror 2 P0 - P1.
  const TVector ref4 = CatmullRom(TVector(-2, 0, 0), a, b, TVector(2 + h, 0, h), 0.5f);
  ExpectCurveVector(c3.GetPoint(1.0f / 6.0f), ref4.x, ref4.y, ref4.z, 1e-4f);
}

TEST(Curve, BezierChain) {
  const TVector p[] = {TVector(0, 0, 0), TVector(0, 4, 0), TVector(4, 4, 0), TVector(4, 0, 0), TVector(9, 9, 9)};
  SCurve<64> c = MakeCurve(cCurveBezier, {p[0], p[1], p[2], p[3], p[4]});
  TCurveEvaluation e;
  const TVector half = c.GetPoint(0.5f, &e);  // 5 points make one group
  ExpectCurveVector(half, 2, 3, 0);
  EXPECT_EQ(e.status, 1);
  // The segment is the index of the group's first inner control point, 4 x group + 1, so group 0
  // reports 1 and group 1 below reports 5. Groups take four points each and share none.
  EXPECT_EQ(e.segment, 1);
  SCurve<64> few = MakeCurve(cCurveBezier, {p[0], p[1], p[2]});
  ExpectCurveVector(few.GetPoint(0.5f, &e), 0, 0, 0);
  EXPECT_EQ(e.status, 0);

  SCurve<64> two = MakeCurve(cCurveBezier, {p[0], p[1], p[2], p[3], p[3], p[2], p[1], p[0]});
  two.GetPoint(0.75f, &e);
  EXPECT_EQ(e.segment, 5);
  EXPECT_FLOAT_EQ(e.parameter, 0.5f);
}

TEST(Curve, ResampleSpacesPointsEvenly) {
  SCurve<64> c = MakeCurve(cCurvePolyline, {TVector(0, 0, 0), TVector(10, 0, 0)});
  ASSERT_EQ(c.Resample(1.0f), cResampleOk);
  ASSERT_EQ(c.GetPointCount(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(c.GetControlPoint(i).x, i, 1e-3f) << i;
  EXPECT_NEAR(c.GetLength(), 10.0f, 1e-4f);

  SCurve<64> corner = MakeCurve(cCurvePolyline, {TVector(0, 0, 0), TVector(3, 0, 0), TVector(3, 0, 3)});
  ASSERT_EQ(corner.Resample(1.5f), cResampleOk);
  // The last gap is left out of the spacing check; the end point is compared by itself below.
  for (int i = 1; i + 1 < corner.GetPointCount(); ++i)
    EXPECT_NEAR(corner.GetControlPoint(i).Distance(corner.GetControlPoint(i - 1)), 1.5f, 0.2f) << i;
  ExpectCurveVector(corner.GetControlPoint(corner.GetPointCount() - 1), 3, 0, 3);
}

TEST(Curve, ResampleRefusesWithoutChangingThePoints) {
  SCurve<64> c = MakeCurve(cCurvePolyline, {TVector(0, 0, 0), TVector(10, 0, 0)});
  // NaN fails every ordered comparison, so a plain "spacing <= 0" test would let it through.
  for (float spacing : {0.0f, -1.0f, NAN}) {
    EXPECT_EQ(c.Resample(spacing), cResampleRefused);
    EXPECT_EQ(c.GetPointCount(), 2);
  }
  SCurve<64> still = MakeCurve(cCurvePolyline, {TVector(1, 1, 1), TVector(1, 1, 1)});
  EXPECT_EQ(still.Resample(1.0f), cResampleRefused);
  EXPECT_EQ(still.GetPointCount(), 2);

  // More points than the storage holds.
  SCurve<8> small;
  small.SetPoint(0, TVector(0, 0, 0), false);
  small.SetPoint(1, TVector(100, 0, 0), true);
  EXPECT_EQ(small.Resample(10.0f), cResampleTooMany);   // needs 11
  // 100 / 1e-20 is 1e22 steps, far more than an int can count, so the refusal has to come before
  // any stepping.
  EXPECT_EQ(small.Resample(1e-20f), cResampleTooMany);  // would take forever to walk
  EXPECT_EQ(small.GetPointCount(), 2);
  EXPECT_EQ(small.GetControlPoint(1).x, 100.0f);
  EXPECT_EQ(small.Resample(20.0f), cResampleOk);  // 6 points fit
  EXPECT_EQ(small.GetPointCount(), 6);
}

TEST(CurveDeathTest, PointBeyondCapacity) {
  SCurve<2> c;
  c.SetPoint(0, TVector(0, 0, 0), false);
  c.SetPoint(1, TVector(1, 0, 0), false);
  // The death statement runs in a child process, so c still holds two points here when the next
  // check starts.
  EXPECT_DEATH(c.SetPoint(2, TVector(2, 0, 0), false), "index out of range");
  EXPECT_DEATH(c.SetPointCount(3), "count too big");
}

TEST(Geometry, PolygonTests) {
  const TVector square[] = {TVector(0, 0, 0), TVector(1, 0, 0), TVector(1, 0, 1), TVector(0, 0, 1)};
  // The test works in the XZ plane, so any height gives the same answer.
  for (float y : {-100.0f, 0.0f, 55.0f}) EXPECT_TRUE(PointInPolygon(TVector(0.5f, y, 0.5f), 4, square));
  EXPECT_FALSE(PointInPolygon(TVector(1.5f, 0, 0.5f), 4, square));
  EXPECT_FALSE(PointInPolygon(TVector(0.5f, 0, 1.5f), 4, square));
  EXPECT_FALSE(PointInPolygon(TVector(0.5f, 0, 0.5f), 1, square));
  // Concave: an L shape, the notch is outside.
  const TVector l[] = {TVector(0, 0, 0), TVector(2, 0, 0), TVector(2, 0, 1), TVector(1, 0, 1), TVector(1, 0, 2), TVector(0, 0, 2)};
  EXPECT_TRUE(PointInPolygon(TVector(0.5f, 0, 1.5f), 6, l));
  EXPECT_FALSE(PointInPolygon(TVector(1.5f, 0, 1.5f), 6, l));

  EXPECT_FLOAT_EQ(std::fabs(PolygonArea(4, square)), 1.0f);
  const TVector reversed[] = {square[3], square[2], square[1], square[0]};
  // The sign follows the winding order, which is why the other area checks compare absolute
  // values.
  EXPECT_FLOAT_EQ(PolygonArea(4, reversed), -PolygonArea(4, square));
  EXPECT_FLOAT_EQ(std::fabs(PolygonArea(6, l)), 3.0f);
  EXPECT_EQ(PolygonArea(0, nullptr), 0.0f);
}

TEST(Geometry, BoxMerge) {
  // The braces zero the box, which counts as invalid until it is set or merged; b needs none
  // because Set fills it before any read.
  TBoundingBox a{}, b;
  EXPECT_FALSE(a.box.IsValid());
  b.Set(TVector(-1, -2, -3, 0), TVector(1, 2, 3));
  EXPECT_EQ(b.GetMin().w, 1.0f);
  // The w of the size holds the box diagonal: extents 2, 4 and 6 give sqrt(4 + 16 + 36). The
  // radius is half of it.
  EXPECT_FLOAT_EQ(b.GetSize().w, std::sqrt(56.0f));
  EXPECT_FLOAT_EQ(b.GetRadius(), std::sqrt(56.0f) / 2);
  a.Merge(b);  // invalid takes the other whole
  EXPECT_TRUE(a.box.IsValid());
  EXPECT_EQ(a.GetMax().z, 3.0f);
  EXPECT_EQ(a.GetCentre().x, 0.0f);

  TBoundingBox c;
  c.Set(TVector(0, 5, 0), TVector(4, 6, 1));
  a.Merge(c);
  EXPECT_EQ(a.GetMin().y, -2.0f);
  EXPECT_EQ(a.GetMax().x, 4.0f);
  EXPECT_EQ(a.GetMax().y, 6.0f);
  EXPECT_FLOAT_EQ(a.GetCentre().x, 1.5f);
  EXPECT_FLOAT_EQ(a.GetSize().y, 8.0f);
}
