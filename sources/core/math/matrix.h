#pragma once
// 4x4 single-precision matrices, stored row by row. Points are row vectors
// multiplied on the left (p' = p x M); rows 0..2 hold the X, Y and Z axes of an
// orientation and row 3 the translation. Left-handed, Y up, angles in degrees.

#include "core/math/vector.h"

struct TMatrix {
  float m[4][4];

  void SetIdentity();
  void Copy(const TMatrix& other) { *this = other; }

  TVector GetRow(int i) const { return TVector(m[i][0], m[i][1], m[i][2], m[i][3]); }
  void SetRow(int i, const TVector& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; m[i][3] = v.w; }
  // Row 3 as a point (w = 1).
  TVector GetTranslation() const { return TVector(m[3][0], m[3][1], m[3][2], 1.0f); }
  void SetTranslation(const TVector& t) { m[3][0] = t.x; m[3][1] = t.y; m[3][2] = t.z; m[3][3] = 1.0f; }

  // Rotations (degrees). XY: X then Y; XYZ: Rx x Ry x Rz.
  void SetRotationX(float degrees);
  void SetRotationY(float degrees);
  void SetRotationZ(float degrees);
  void SetRotationXY(float x, float y);
  void SetRotationXYZ(float x, float y, float z);

  // Affine product a x b: the rotation rows multiplied, a's translation transformed by b
  // plus b's translation; the fourth column becomes (0, 0, 0, 1). Any argument may be this.
  void SetProduct(const TMatrix& a, const TMatrix& b);
  void Multiply(const TMatrix& b, TMatrix& out) const { out.SetProduct(*this, b); }
  void MultiplyInPlace(const TMatrix& b) { SetProduct(TMatrix(*this), b); }
  // a x inverse(b) for an orthonormal affine b.
  void SetProductInverse(const TMatrix& a, const TMatrix& b);
  void MultiplyInverse(const TMatrix& b, TMatrix& out) const { out.SetProductInverse(*this, b); }
  // Full 4x4 product a x b (fourth column included).
  void SetProduct4x4(const TMatrix& a, const TMatrix& b);
  void Multiply4x4(const TMatrix& b, TMatrix& out) const { out.SetProduct4x4(*this, b); }

  // Inverse of an orthonormal affine matrix: transposed rotation, translation -t x R^T.
  void SetInverseOrthonormal(const TMatrix& a);
  // General inverse (Gauss-Jordan, full pivoting, double precision); the identity when
  // the matrix is singular.
  void SetInverse(const TMatrix& a);

  // Clean rotation rows keeping the direction of row a (0..2): r[a+1] = r[a+2] x r[a], then
  // r[a+2] = r[a] x r[a+1], each row normalised unless shorter than 1e-30 (left as it is); the
  // fourth column becomes (0, 0, 0, 1). Returns this matrix.
  TMatrix& Orthonormalize(int a);

  // Lengths of rows 0..2, w = 1.
  TVector GetScale() const;

  // Z row = normalised forward, Y row = normalised up, X = Y x Z, Y = Z x X, rows
  // renormalised, w column 0. The translation row is kept.
  void SetAxes(const TVector& forward, const TVector& up);
  enum : uint32_t {
    cOrientNormalize = 0x01,    // normalise the given vectors first
    cOrientKeepZ = 0x02,        // keep Z exact and re-derive Y (else keep Y and re-derive Z)
    cOrientClearTranslation = 0x04,
  };
  void SetOrientation(const TVector& forward, const TVector& up, uint32_t flags);

  // Rotations slerped through quaternions, translation interpolated linearly.
  static void Interpolate(TMatrix& out, float t, const TMatrix& a, const TMatrix& b);
  // Turns this orientation by t towards one whose Z axis is the direction.
  void TurnTowards(TMatrix& out, float t, const TVector& direction) const;
  // Turns the direction "from" towards "to" by t; out receives the resulting direction.
  static void SetDirection(TVector& out, float t, const TVector& from, const TVector& to);

  // p x M with w taken as 1 (the result's w is 1), and the direction form without translation.
  TVector TransformPoint(const TVector& p) const;
  TVector TransformDirection(const TVector& d) const;
  // Full homogeneous (x, y, z, w) x M.
  TVector Transform4(const TVector& v) const;

  bool operator==(const TMatrix& o) const;

  static const TMatrix cIdentity;
};
static_assert(sizeof(TMatrix) == 64 && alignof(TMatrix) == 4);

inline constexpr TMatrix TMatrix::cIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Whether every value of the matrix is a finite number.
bool __IsFiniteMatrix(const TMatrix& matrix);
