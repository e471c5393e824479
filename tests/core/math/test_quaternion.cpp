/*
 * Checks conversions that must survive a round trip: rotation matrix to quaternion, quaternion to
 * its packed integer form, and float to half. Slerp and the motion interpolator are compared as
 * matrices, because q and -q stand for the same rotation and comparing components would reject
 * correct results. The half tests pin single edge values first and then run through the finite
 * halves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/math/half.h"
#include "core/math/quaternion.h"

namespace {
void ExpectMatrixNear(const TMatrix& a, const TMatrix& b, float eps = 1e-4f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}
// Shows the sign of a zero, which == cannot, as -0.0f == 0.0f is true. Copying the bytes avoids
// the undefined behaviour of a pointer cast.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
}  // namespace

TEST(Quaternion, MatrixRoundTripsIncludingNonPositiveTrace) {
  // A half turn about one axis has trace 1 - 1 - 1 = -1 and w = 0, so the usual formula that
  // divides by w cannot be used and the largest of x, y and z has to lead.
  const float angles[][3] = {{0, 0, 0}, {30, 40, 50}, {180, 0, 0}, {0, 180, 0}, {0, 0, 180}, {170, -100, 60}};
  for (const auto& a : angles) {
    TMatrix m, back;
    m.SetRotationXYZ(a[0], a[1], a[2]);
    TQuaternion q;
    q.SetMatrix(m);
    EXPECT_NEAR(q.Length(), 1.0f, 1e-5f);
    q.GetMatrix(back);
    ExpectMatrixNear(back, m);
  }
  // A rotation about X by a is (sin(a/2), 0, 0, cos(a/2)).
  TMatrix rx;
  rx.SetRotationX(60);
  TQuaternion q;
  q.SetMatrix(rx);
  EXPECT_NEAR(q.x, 0.5f, 1e-6f);
  EXPECT_NEAR(q.w, std::sqrt(0.75f), 1e-6f);
}

TEST(Quaternion, SlerpTakesTheShorterArc) {
  TMatrix a, b, expected, out;
  a.SetRotationZ(10);
  b.SetRotationZ(70);
  TQuaternion qa, qb;
  qa.SetMatrix(a);
  qb.SetMatrix(b);
  const TQuaternion negated(-qb.x, -qb.y, -qb.z, -qb.w);
  expected.SetRotationZ(40);
  TQuaternion::Slerp(qa, qb, 0.5f).GetMatrix(out);
  ExpectMatrixNear(out, expected);
  // The negated end is the same rotation with a negative dot product; without flipping its sign
  // the blend would take the long way round and miss 40 degrees.
  TQuaternion::Slerp(qa, negated, 0.5f).GetMatrix(out);
  ExpectMatrixNear(out, expected);
  // Equal ends: the linear blend.
  const TQuaternion same = TQuaternion::Slerp(qa, qa, 0.3f);
  EXPECT_NEAR(same.Dot(qa), 1.0f, 1e-6f);
}

TEST(PackedQuaternion, PackingAndUnpacking) {
  TPackedQuaternion p;
  p.Set(TQuaternion(0, 0, 0, 1));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.z, 0);
  TMatrix m;
  p.GetMatrix(m);
  ExpectMatrixNear(m, TMatrix::cIdentity, 0);

  // With w this small and x, y and z zero there is no usable rotation, and the result packs like
  // the identity.
  p.Set(TQuaternion(0, 0, 0, 0.0005f));  // below 0.001
  EXPECT_EQ(p.x | p.y | p.z, 0);

  // q and -q pack alike, also on rounding ties (0.5 x 32767 = 16383.5).
  const TQuaternion qs[] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.1f, -0.7f, 0.3f, 0.64f}, {0.2f, 0.3f, -0.4f, -0.843f}};
  for (const TQuaternion& q : qs) {
    TPackedQuaternion a, b;
    a.Set(q);
    b.Set(TQuaternion(-q.x, -q.y, -q.z, -q.w));
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
  }
  p.Set(TQuaternion(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(p.x, 16384);

  TMatrix r, back;
  r.SetRotationXYZ(20, -135, 75);
  p.SetMatrix(r);
  p.GetMatrix(back);
  ExpectMatrixNear(back, r, 2e-4f);
}

TEST(MotionInterpolator, InterpolatesAndClampsExtrapolation) {
  TMotionInterpolator zero;
  TMatrix m;
  zero.GetMatrix(m, 1.0f);
  EXPECT_EQ(m.m[3][0], 0.0f);

  TMatrix m0 = TMatrix::cIdentity, m1;
  m1.SetRotationY(10);
  m1.SetTranslation(TVector(1, 0, 0));
  TMotionInterpolator mi;
  mi.Set(m0, 2.0f, m1, 3.0f);
  TMatrix expected;
  // f = (time - 2) / (3 - 2), clamped to -2..3. Time 8 gives 6 and is cut to 3; time -10 gives -12
  // and is cut to -2.
  const struct {
    float time, f;
  } cases[] = {{2.5f, 0.5f}, {3.0f, 1.0f}, {4.0f, 2.0f}, {8.0f, 3.0f}, {0.0f, -2.0f}, {-10.0f, -2.0f}};
  for (const auto& c : cases) {
    mi.GetMatrix(m, c.time);
    expected.SetRotationY(10 * c.f);
    expected.SetTranslation(TVector(c.f, 0, 0));
    ExpectMatrixNear(m, expected);
  }
  // An interval not above 1e-4 uses f = 0.
  mi.Set(m0, 2.0f, m1, 2.00005f);
  // Dividing by this tiny interval would give a huge f, clamped to 3, and so a pose far from m0.
  mi.GetMatrix(m, 100.0f);
  ExpectMatrixNear(m, m0);
}

TEST(Half, Conversions) {
  // Values from 65520, halfway between 65504 and the next step 65536, become infinity; below that,
  // extra bits are dropped. Negative values too small for a half lose their sign and give plain
  // 0x0000.
  const struct {
    float value;
    uint16_t half;
  } cases[] = {
      {0.0f, 0x0000},       {1.0f, 0x3C00},          {-2.0f, 0xC000},       {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},   {65520.0f, 0x7C00},      {-1e6f, 0xFC00},       {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00},  {-1e-10f, 0x0000},       {-0.0f, 0x0000},       {std::ldexp(1.0f, -24), 0x0001},
      {6.103515625e-5f, 0x0400}, {-std::ldexp(1023.0f, -24), 0x83FF}, {1.0009765f, 0x3C00},  // truncated, not rounded
      {1.0009766f, 0x3C01}, {std::ldexp(1.0f, -25), 0x0000},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
  const uint16_t nan = FloatToHalf(NAN);
  EXPECT_EQ(nan & 0x7C00, 0x7C00);
  EXPECT_NE(nan & 0x03FF, 0);
  // A NaN whose payload sits only in the low bits still stays a NaN.
  uint32_t lowNan = 0x7F800001;
  float f;
  std::memcpy(&f, &lowNan, 4);
  // Shifting the payload right by 13 bits would leave 0, and an all-ones exponent with a zero
  // fraction means infinity.
  EXPECT_NE(FloatToHalf(f) & 0x03FF, 0);

  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
  EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
  EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
  EXPECT_EQ(Bits(HalfToFloat(0x8000)), 0x80000000u);
  EXPECT_TRUE(std::isinf(HalfToFloat(0xFC00)) && HalfToFloat(0xFC00) < 0);
  EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
  // Every finite half survives the round trip.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    // Infinities and NaNs are not finite, and 0x8000 is left out because FloatToHalf turns
    // negative zero into 0x0000.
    if ((h & 0x7C00) == 0x7C00 || h == 0x8000) continue;
    ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(h))), h);
  }
}
