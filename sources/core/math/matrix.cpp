/*
 * Builds, multiplies, inverts and blends 4x4 matrices for row vectors, so in a product a x b the
 * transform a acts first. The affine products and the orthonormal inverse write (0, 0, 0, 1) into
 * the fourth column, while SetProduct4x4, SetInverse and Transform4 use it in full. Blending
 * passes through TQuaternion: SetDirection builds a frame and calls TurnTowards, which builds a
 * target frame and calls Interpolate. Products, inverses and Interpolate read what they need from
 * their inputs before they write the result, so the result may be one of the inputs.
 */
#include "core/math/matrix.h"

#include <cmath>
#include <cstring>

#include "core/math/quaternion.h"

void TMatrix::SetIdentity() { *this = cIdentity; }

// A positive angle turns Y towards Z: at 90 degrees row 1, the image of the Y axis, is (0, 0, 1).
void TMatrix::SetRotationX(float degrees) {
  const float a = degrees * cDegToRad, c = std::cos(a), s = std::sin(a);
  *this = TMatrix{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

// A positive angle turns Z towards X: at 90 degrees row 2 is (1, 0, 0).
void TMatrix::SetRotationY(float degrees) {
  const float a = degrees * cDegToRad, c = std::cos(a), s = std::sin(a);
  *this = TMatrix{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

// A positive angle turns X towards Y: at 90 degrees row 0 is (0, 1, 0).
void TMatrix::SetRotationZ(float degrees) {
  const float a = degrees * cDegToRad, c = std::cos(a), s = std::sin(a);
  *this = TMatrix{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

void TMatrix::SetRotationXY(float x, float y) {
  TMatrix rx, ry;
  rx.SetRotationX(x);
  ry.SetRotationY(y);
  SetProduct(rx, ry);
}

void TMatrix::SetRotationXYZ(float x, float y, float z) {
  TMatrix rx, ry, rz;
  rx.SetRotationX(x);
  ry.SetRotationY(y);
  rz.SetRotationZ(z);
  SetProduct(rx, ry);
  MultiplyInPlace(rz);
}

namespace {
// Four floats in one SSE register (GCC vector extension); rows are loaded and stored
// unaligned, since stored matrices only keep 4-byte alignment.
typedef float TRow __attribute__((vector_size(16)));
typedef int32_t TRowBits __attribute__((vector_size(16)));
inline TRow LoadRow(const float* p) {
  TRow r;
  std::memcpy(&r, p, sizeof(r));
  return r;
}
inline void StoreRow(float* p, TRow r) { std::memcpy(p, &r, sizeof(r)); }
}  // namespace

// Each result row is a sum of b's rows weighted by the elements of a's row. The fourth column of a
// is not read but taken as (0, 0, 0, 1), which is why b3 is added to the last row alone. Nothing
// is stored until the four rows are complete.
void TMatrix::SetProduct(const TMatrix& a, const TMatrix& b) {
  const TRow b0 = LoadRow(b.m[0]), b1 = LoadRow(b.m[1]), b2 = LoadRow(b.m[2]), b3 = LoadRow(b.m[3]);
  // The fourth column is masked to (0, 0, 0, 1) bitwise, so no infinity turns it into NaN.
  const TRowBits keep = {-1, -1, -1, 0};
  // 0x3F800000 is the bit pattern of 1.0f; the mask clears that lane first, so the OR leaves
  // exactly 1 there.
  const TRowBits one = {0, 0, 0, 0x3F800000};
  TRow r[4];
  for (int i = 0; i < 4; ++i) r[i] = a.m[i][0] * b0 + a.m[i][1] * b1 + a.m[i][2] * b2;
  r[3] += b3;
  for (int i = 0; i < 3; ++i) r[i] = (TRow)((TRowBits)r[i] & keep);
  r[3] = (TRow)(((TRowBits)r[3] & keep) | one);
  for (int i = 0; i < 4; ++i) StoreRow(m[i], r[i]);
}

void TMatrix::SetProduct4x4(const TMatrix& a, const TMatrix& b) {
  const TRow b0 = LoadRow(b.m[0]), b1 = LoadRow(b.m[1]), b2 = LoadRow(b.m[2]), b3 = LoadRow(b.m[3]);
  TRow r[4];
  for (int i = 0; i < 4; ++i) r[i] = a.m[i][0] * b0 + a.m[i][1] * b1 + a.m[i][2] * b2 + a.m[i][3] * b3;
  for (int i = 0; i < 4; ++i) StoreRow(m[i], r[i]);
}

void TMatrix::SetProductInverse(const TMatrix& a, const TMatrix& b) {
  // inverse(b) = transposed rotation, translation -t x R^T; so a x inverse(b) has the
  // rotation a.R x b.R^T and the translation (a.t - b.t) x b.R^T.
  TMatrix r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = a.m[i][0] * b.m[j][0] + a.m[i][1] * b.m[j][1] + a.m[i][2] * b.m[j][2];
    r.m[i][3] = 0.0f;
  }
  // The translations are subtracted before the rotation, so two frames close together but far from
  // the origin lose little precision.
  const float tx = a.m[3][0] - b.m[3][0], ty = a.m[3][1] - b.m[3][1], tz = a.m[3][2] - b.m[3][2];
  for (int j = 0; j < 3; ++j) r.m[3][j] = tx * b.m[j][0] + ty * b.m[j][1] + tz * b.m[j][2];
  r.m[3][3] = 1.0f;
  *this = r;
}

// Needs a in 0..2. For a = 2 the rows are b = 0 and c = 1, so X = Y x Z and then Y = Z x X. The
// old row b is not used at all, and the old row c only fixes the plane it spans with row a, so
// those two must not be parallel.
TMatrix& TMatrix::Orthonormalize(int a) {
  auto cross = [this](int r, int p, int q) {
    const float x = m[p][1] * m[q][2] - m[p][2] * m[q][1];
    const float y = m[p][2] * m[q][0] - m[p][0] * m[q][2];
    const float z = m[p][0] * m[q][1] - m[p][1] * m[q][0];
    m[r][0] = x;
    m[r][1] = y;
    m[r][2] = z;
  };
  const int b = (a + 1) % 3, c = (a + 2) % 3;
  cross(b, c, a);
  // Has to follow the first product, because it reads the row b just written.
  cross(c, a, b);
  for (int r = 0; r < 3; ++r) {
    const float len = std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
    if (len >= 1e-30f)
      for (int k = 0; k < 3; ++k) m[r][k] /= len;
    m[r][3] = 0.0f;
  }
  m[3][3] = 1.0f;
  return *this;
}

void TMatrix::SetInverseOrthonormal(const TMatrix& a) {
  TMatrix r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    r.m[i][3] = 0.0f;
  }
  for (int j = 0; j < 3; ++j)
    r.m[3][j] = -(a.m[3][0] * a.m[j][0] + a.m[3][1] * a.m[j][1] + a.m[3][2] * a.m[j][2]);
  r.m[3][3] = 1.0f;
  *this = r;
}

// Gauss-Jordan in place: each step replaces one column of w by a column of the inverse, so no
// second matrix is carried along.
void TMatrix::SetInverse(const TMatrix& a) {
  double w[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) w[i][j] = a.m[i][j];
  int rowOf[4], colOf[4];
  bool used[4] = {false, false, false, false};
  for (int step = 0; step < 4; ++step) {
    // Full pivoting: the largest remaining element in the unused rows and columns.
    int prow = -1, pcol = -1;
    // Starting at -1 lets a zero element be picked. NaN fails the v > best test, so if only NaN
    // remains best is still -1 and the singular branch below is taken.
    double best = -1.0;
    for (int i = 0; i < 4; ++i) {
      if (used[i]) continue;
      for (int j = 0; j < 4; ++j) {
        if (used[j]) continue;
        const double v = std::fabs(w[i][j]);
        if (v > best) best = v, prow = i, pcol = j;
      }
    }
    if (!(best > 0.0)) {  // singular (or NaN)
      SetIdentity();
      return;
    }
    // The swap below brings the pivot onto the diagonal, so row and column pcol are finished
    // together and one used array serves both.
    used[pcol] = true;
    if (prow != pcol)
      for (int j = 0; j < 4; ++j) std::swap(w[prow][j], w[pcol][j]);
    rowOf[step] = prow;
    colOf[step] = pcol;
    const double inv = 1.0 / w[pcol][pcol];
    // The pivot column now holds the identity's column, 1 here and 0 in the other rows, before the
    // row operations run over it. They turn it into inverse entries: a pivot of 4 leaves 1 x 0.25
    // = 0.25 in this place.
    w[pcol][pcol] = 1.0;
    for (int j = 0; j < 4; ++j) w[pcol][j] *= inv;
    for (int i = 0; i < 4; ++i) {
      if (i == pcol) continue;
      const double f = w[i][pcol];
      w[i][pcol] = 0.0;
      for (int j = 0; j < 4; ++j) w[i][j] -= w[pcol][j] * f;
    }
  }
  // Undo the row interchanges as column interchanges, in reverse order.
  for (int step = 3; step >= 0; --step)
    if (rowOf[step] != colOf[step])
      for (int i = 0; i < 4; ++i) std::swap(w[i][rowOf[step]], w[i][colOf[step]]);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = static_cast<float>(w[i][j]);
}

TVector TMatrix::GetScale() const {
  return TVector(GetRow(0).Length(), GetRow(1).Length(), GetRow(2).Length(), 1.0f);
}

namespace {
// Rows 0..2 become the X, Y and Z axes, their fourth column 0.
void SetAxisRows(TMatrix& m, const TVector& x, const TVector& y, const TVector& z) {
  // Row 3 is left alone, so TurnTowards and SetDirection fill it themselves on their new matrices.
  m.SetRow(0, TVector(x.x, x.y, x.z, 0.0f));
  m.SetRow(1, TVector(y.x, y.y, y.z, 0.0f));
  m.SetRow(2, TVector(z.x, z.y, z.z, 0.0f));
}
}  // namespace

void TMatrix::SetAxes(const TVector& forward, const TVector& up) {
  SetOrientation(forward, up, cOrientNormalize | cOrientKeepZ);
}

// X comes from both given vectors, then the axis that is not kept is rebuilt from the other two,
// which makes all three perpendicular. With forward (0, 0, 1), up (0, 1, 1) and the flags of
// SetAxes, X becomes (1, 0, 0) and Y is corrected to (0, 1, 0). Forward and up must not be
// parallel, since their cross product then gives no X axis.
void TMatrix::SetOrientation(const TVector& forward, const TVector& up, uint32_t flags) {
  TVector z = forward, y = up;
  if (flags & cOrientNormalize) {
    z = z.GetNormalized();
    y = y.GetNormalized();
  }
  const TVector x = y.Cross(z);
  if (flags & cOrientKeepZ)
    y = z.Cross(x);
  else
    z = x.Cross(y);
  SetAxisRows(*this, x.GetNormalized(), y.GetNormalized(), z.GetNormalized());
  if (flags & cOrientClearTranslation) {
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
  }
}

void TMatrix::Interpolate(TMatrix& out, float t, const TMatrix& a, const TMatrix& b) {
  TQuaternion qa, qb;
  qa.SetMatrix(a);
  qb.SetMatrix(b);
  TQuaternion q = TQuaternion::Slerp(qa, qb, t);
  // GetMatrix scales its rows by the squared length of the quaternion, so the length is divided
  // out to get a pure rotation. Scale in a or b is not carried over to out.
  const float length = q.Length();
  if (length < 1e-6f)
    q = TQuaternion(0, 0, 0, 1);
  else
    q = TQuaternion(q.x / length, q.y / length, q.z / length, q.w / length);
  // Read before GetMatrix clears row 3 of out, which may be the same matrix as a or b.
  const float ax = a.m[3][0], ay = a.m[3][1], az = a.m[3][2];
  const float bx = b.m[3][0], by = b.m[3][1], bz = b.m[3][2];
  q.GetMatrix(out);
  out.m[3][0] = ax + (bx - ax) * t;
  out.m[3][1] = ay + (by - ay) * t;
  out.m[3][2] = az + (bz - az) * t;
  out.m[3][3] = 1.0f;
}

void TMatrix::TurnTowards(TMatrix& out, float t, const TVector& direction) const {
  TMatrix target;
  const TVector z = direction.GetNormalized();
  // The X axis is normalised so that the target is a rotation even when the old Y axis
  // is not perpendicular to the new Z axis.
  const TVector x = GetRow(1).Cross(z).GetNormalized();
  // z and x are perpendicular unit vectors, so their product already has unit length.
  SetAxisRows(target, x, z.Cross(x), z);
  // With equal translations at both ends, Interpolate changes the rotation only.
  target.SetRow(3, TVector(m[3][0], m[3][1], m[3][2], 1.0f));
  Interpolate(out, t, *this, target);
}

// The world Y axis stands in as up for the starting frame, so from must not lie along it. The
// turned Z row is the result.
void TMatrix::SetDirection(TVector& out, float t, const TVector& from, const TVector& to) {
  const TVector z = from.GetNormalized();
  const TVector x = TVector::cAxisY.Cross(z).GetNormalized();
  TMatrix m;
  SetAxisRows(m, x, z.Cross(x), z);
  m.SetRow(3, TVector(0, 0, 0, 1));
  TMatrix turned;
  m.TurnTowards(turned, t, to);
  out = TVector(turned.m[2][0], turned.m[2][1], turned.m[2][2], 1.0f);
}

TVector TMatrix::TransformPoint(const TVector& p) const {
  return TVector(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                 p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                 p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2], 1.0f);
}

TVector TMatrix::TransformDirection(const TVector& d) const {
  return TVector(d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0],
                 d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                 d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2], 1.0f);
}

// The result is not divided by its w, so a caller working with a projection has to do that.
TVector TMatrix::Transform4(const TVector& v) const {
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = v.x * m[0][j] + v.y * m[1][j] + v.z * m[2][j] + v.w * m[3][j];
  return TVector(r[0], r[1], r[2], r[3]);
}

// Compares values exactly, without a tolerance: 0 equals -0, and a matrix holding a NaN is not
// equal even to itself.
bool TMatrix::operator==(const TMatrix& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

bool __IsFiniteMatrix(const TMatrix& matrix)
{
    for (const float(&row)[4] : matrix.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}
