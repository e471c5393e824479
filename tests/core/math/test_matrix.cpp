/*
 * Checks vector, colour and matrix arithmetic against values worked out by hand and against
 * identities between operations, such as a matrix times its inverse. Angles are in degrees and
 * vectors are rows, so the product of a and b applies a first. The helpers compare with a
 * tolerance, 1e-5 unless told otherwise, to allow for rounding. Exact comparison is kept mostly
 * for values that are carried over or set outright, such as w or the identity that replaces a
 * singular inverse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/system/templates/utility.h"

namespace {

// Leaves w out; tests that care about it check it themselves.
void ExpectVector(const TVector& v, float x, float y, float z, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

void ExpectMatrix(const TMatrix& a, const TMatrix& b, float eps = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}

// Only a rotation and a translation, with no scale or skew: the form that SetInverseOrthonormal()
// depends on.
TMatrix MakeRigid(float rx, float ry, float rz, float tx, float ty, float tz) {
  TMatrix m;
  m.SetRotationXYZ(rx, ry, rz);
  m.SetTranslation(TVector(tx, ty, tz));
  return m;
}

}  // namespace

TEST(Vector, OperationsKeepOrSetW) {
  // The w values 7 and 9 differ from 1, so the checks can tell a result that sets w to 1 from one
  // that keeps the w of a.
  const TVector a(1, 2, 3, 7), b(4, 5, 6, 9);
  EXPECT_EQ(a.Add(b).w, 1.0f);
  EXPECT_EQ(a.Sub(b).w, 1.0f);
  EXPECT_EQ(a.Cross(b).w, 1.0f);
  EXPECT_EQ(a.GetScaled(2).w, 7.0f);
  EXPECT_EQ(a.Divide(2).w, 7.0f);
  // 1 x 4 + 2 x 5 + 3 x 6 = 32; including w would add another 63.
  EXPECT_FLOAT_EQ(a.Dot(b), 32.0f);
  ExpectVector(a.Cross(b), -3, 6, -3);
  ExpectVector(TVector::cAxisX.Cross(TVector::cAxisY), 0, 0, 1);  // left-handed: X x Y = Z

  // The length is 5 from x, y and z alone, and w passes through unchanged.
  TVector n = TVector(0, 3, 4, 5).GetNormalized();
  ExpectVector(n, 0, 0.6f, 0.8f);
  EXPECT_EQ(n.w, 5.0f);
  // Too short to normalize: its square underflows to 0 in a float, so the vector must come back as
  // it was instead of being divided by zero.
  const TVector tiny(1e-31f, 0, 0, 2);
  EXPECT_EQ(tiny.GetNormalized().x, 1e-31f);
  TVector s(0, 3, 4);
  s.SetLength(10);
  ExpectVector(s, 0, 6, 8);

  ExpectVector(TVector(0, 1, 1).GetAngles(), 45, 0, 0);
  ExpectVector(TVector(1, 0, 0).GetAngles(), 0, 90, 0);
  TVector f;
  f.Fill(2);
  EXPECT_EQ(f.x + f.y + f.z, 6.0f);
  EXPECT_EQ(f.w, 1.0f);
}

TEST(Vector, ScalarHelpersAndPackedColour) {
  EXPECT_EQ(__ClampToIntRange(3.9f), 3);
  EXPECT_EQ(__ClampToIntRange(-3.9f), -3);
  // Converting an out-of-range float to int directly is undefined in C++, so these values must be
  // caught before the cast. Values in range are cut towards zero.
  EXPECT_EQ(__ClampToIntRange(1e20f), INT32_MAX);
  EXPECT_EQ(__ClampToIntRange(-1e20f), INT32_MIN);
  EXPECT_EQ(__ClampToIntRange(NAN), 0);
  EXPECT_EQ(__MinFloat(1, 2), 1.0f);
  EXPECT_EQ(MaxFloat(1, 2), 2.0f);
  // One definition serves the math library and the containers: any argument that converts to a
  // number finds it.
  EXPECT_EQ(__ClampToIntRange(7), 7);
  EXPECT_EQ(__ClampToIntRange(3e9), INT32_MAX);
  EXPECT_EQ(__ClampToIntRange(-2147483648.0), INT32_MIN);

  TColor c;
  // From the lowest byte up: red 0x00, green 0x33, blue 0xFF, alpha 0x80.
  c.SetPacked(0x80FF3300u);  // lowest byte is red
  EXPECT_FLOAT_EQ(c.r, 0.0f);
  EXPECT_FLOAT_EQ(c.g, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 1.0f);
  EXPECT_FLOAT_EQ(c.a, 0x80 / 255.0f);
}

TEST(Matrix, RotationsFollowTheRowVectorConvention) {
  TMatrix m;
  m.SetRotationX(90);
  ExpectVector(m.TransformPoint(TVector(0, 1, 0)), 0, 0, 1);
  m.SetRotationY(90);
  ExpectVector(m.TransformPoint(TVector(1, 0, 0)), 0, 0, -1);
  ExpectVector(m.TransformPoint(TVector(0, 0, 1)), 1, 0, 0);
  m.SetRotationZ(90);
  ExpectVector(m.TransformPoint(TVector(1, 0, 0)), 0, 1, 0);

  // XYZ is Rx x Ry x Rz: a row vector is rotated about X first.
  TMatrix rx, ry, rz, expected;
  rx.SetRotationX(30);
  ry.SetRotationY(40);
  rz.SetRotationZ(50);
  expected.SetProduct4x4(rx, ry);
  // The destination is also the left operand, so the product must not overwrite elements that it
  // still has to read.
  expected.SetProduct4x4(expected, rz);
  m.SetRotationXYZ(30, 40, 50);
  ExpectMatrix(m, expected);
  expected.SetProduct4x4(rx, ry);
  m.SetRotationXY(30, 40);
  ExpectMatrix(m, expected);
}

TEST(Matrix, AffineProductsAndInverses) {
  const TMatrix a = MakeRigid(10, 20, 30, 1, 2, 3);
  const TMatrix b = MakeRigid(-40, 15, 5, -4, 5, 6);
  TMatrix ab, full;
  // The affine product may skip the last column, because both inputs hold 0, 0, 0, 1 there; it
  // must then agree with the full 4x4 product.
  ab.SetProduct(a, b);
  full.SetProduct4x4(a, b);
  ExpectMatrix(ab, full);
  const TVector p(0.5f, -2, 3);
  const TVector viaProduct = ab.TransformPoint(p);
  const TVector viaSteps = b.TransformPoint(a.TransformPoint(p));
  ExpectVector(viaProduct, viaSteps.x, viaSteps.y, viaSteps.z);

  TMatrix inPlace = a;
  inPlace.MultiplyInPlace(b);
  ExpectMatrix(inPlace, ab);

  // a x inverse(b) x b == a
  TMatrix pi, back;
  pi.SetProductInverse(a, b);
  back.SetProduct(pi, b);
  ExpectMatrix(back, a);

  TMatrix inv, general, id;
  inv.SetInverseOrthonormal(a);
  general.SetInverse(a);
  ExpectMatrix(inv, general);
  id.SetProduct4x4(a, inv);
  ExpectMatrix(id, TMatrix::cIdentity);
}

TEST(Matrix, GeneralInverseAndSingularCase) {
  // The last column is not 0, 0, 0, 1, so an affine shortcut would give a wrong inverse here.
  TMatrix m{{{2, 0, 0, 1}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, 0, 2, 6}}};
  TMatrix inv, product;
  inv.SetInverse(m);
  product.SetProduct4x4(m, inv);
  ExpectMatrix(product, TMatrix::cIdentity);
  // A pivot needed from the last column (the first row's diagonal is 0).
  TMatrix p{{{0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}}};
  inv.SetInverse(p);
  product.SetProduct4x4(p, inv);
  ExpectMatrix(product, TMatrix::cIdentity);

  TMatrix zeroRow = m;
  for (float& v : zeroRow.m[2]) v = 0;
  inv.SetInverse(zeroRow);
  // A row of zeros has no inverse. The result is then exactly the identity, not a partly reduced
  // matrix.
  EXPECT_EQ(inv, TMatrix::cIdentity);
}

TEST(Matrix, ScaleAxesAndOrientation) {
  TMatrix m = TMatrix::cIdentity;
  m.SetRow(0, TVector(2, 0, 0, 0));
  m.SetRow(2, TVector(0, 3, 4, 0));
  // The scale is the length of each row: 2, then 1 for the untouched row, then 5 from 3 and 4.
  ExpectVector(m.GetScale(), 2, 1, 5);

  TMatrix a;
  a.SetTranslation(TVector(7, 8, 9));
  a.SetAxes(TVector(0, 0, 5), TVector(0, 2, 1));  // up not perpendicular: Z kept exact
  // Z is only brought to unit length. The up vector (0, 2, 1) loses its part along Z and becomes
  // (0, 1, 0), and X follows from the two. The translation set before stays.
  ExpectVector(a.GetRow(2), 0, 0, 1);
  ExpectVector(a.GetRow(1), 0, 1, 0);
  ExpectVector(a.GetRow(0), 1, 0, 0);
  EXPECT_EQ(a.m[0][3], 0.0f);
  ExpectVector(a.GetTranslation(), 7, 8, 9);

  // Without the keep-Z flag the up vector is kept and Z re-derived.
  a.SetOrientation(TVector(0, 1, 1), TVector(0, 1, 0), TMatrix::cOrientNormalize | TMatrix::cOrientClearTranslation);
  // Now (0, 1, 1) gives way instead: without its part along the up vector it becomes (0, 0, 1).
  // The other flag clears the translation.
  ExpectVector(a.GetRow(1), 0, 1, 0);
  ExpectVector(a.GetRow(2), 0, 0, 1);
  ExpectVector(a.GetTranslation(), 0, 0, 0);
}

TEST(Matrix, InterpolateAndTurnTowards) {
  TMatrix a, b, out;
  a.SetRotationY(0);
  b.SetRotationY(90);
  b.SetTranslation(TVector(10, 0, 0));
  // Halfway, the rotation must be a true 45 degrees with unit rows, not the plain average of the
  // two matrices, while the translation is the average.
  TMatrix::Interpolate(out, 0.5f, a, b);
  TMatrix expected;
  expected.SetRotationY(45);
  expected.SetTranslation(TVector(5, 0, 0));
  ExpectMatrix(out, expected);

  TMatrix turned;
  TMatrix::cIdentity.TurnTowards(turned, 1.0f, TVector(1, 0, 0));
  ExpectVector(turned.GetRow(2), 1, 0, 0);
  ExpectVector(turned.GetRow(1), 0, 1, 0);
  // Half of the 90 degree turn from Z to X ends at 45 degrees, where both parts are the square
  // root of 0.5, about 0.707.
  TMatrix::cIdentity.TurnTowards(turned, 0.5f, TVector(1, 0, 0));
  const float h = std::sqrt(0.5f);
  ExpectVector(turned.GetRow(2), h, 0, h);

  TVector dir;
  // The inputs have lengths 2 and 3, yet the result has length 1 and lies midway: only their
  // directions count.
  TMatrix::SetDirection(dir, 0.5f, TVector(0, 0, 2), TVector(-3, 0, 0));
  ExpectVector(dir, -h, 0, h);
}

TEST(Matrix, OrthonormalizeKeepsTheChosenRow) {
  TMatrix m;
  m.SetRotationXYZ(10, 20, 30);
  for (int c = 0; c < 3; ++c) {
    m.m[0][c] *= 2.0f;
    m.m[1][c] *= 3.0f;
    m.m[2][c] *= 0.5f;
  }
  m.m[1][0] += 0.1f;  // skewed too
  // A stray value in the last column, to show that it is cleared.
  m.m[0][3] = 7;
  m.SetTranslation(TVector(1, 2, 3, 1));
  // Copied first because Orthonormalize() works in place. The chosen row may change only in
  // length, so it is compared with this copy divided by its length.
  const TVector kept = m.GetRow(1);
  m.Orthonormalize(1);
  const float len = std::sqrt(kept.x * kept.x + kept.y * kept.y + kept.z * kept.z);
  EXPECT_NEAR(m.m[1][0], kept.x / len, 1e-6f);
  EXPECT_NEAR(m.m[1][1], kept.y / len, 1e-6f);
  EXPECT_NEAR(m.m[1][2], kept.z / len, 1e-6f);
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(m.GetRow(r).Length(), 1, 1e-6f) << r;
    EXPECT_EQ(m.m[r][3], 0) << r;
    // Takes each pair of rows once; a dot product of 0 means they are perpendicular.
    for (int q = r + 1; q < 3; ++q)
      EXPECT_NEAR(m.m[r][0] * m.m[q][0] + m.m[r][1] * m.m[q][1] + m.m[r][2] * m.m[q][2], 0, 1e-6f);
  }
  // The translation row is left as it was set.
  EXPECT_EQ(m.m[3][3], 1);
  EXPECT_EQ(m.m[3][0], 1);
  // A row of zero length stays zero (and so do the cross products built from it).
  TMatrix z = TMatrix::cIdentity;
  // Dividing by this row's length of 0 would give NaN, which the comparison with 0 below would
  // catch.
  z.m[2][0] = z.m[2][1] = z.m[2][2] = 0;
  z.Orthonormalize(0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(z.m[2][c], 0);
  EXPECT_EQ(z.m[0][0], 1);
}
