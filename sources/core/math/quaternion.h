#pragma once
// Quaternions, the 48-bit packed quaternion of network and animation data, and the
// interpolator that smooths remote motion.

#include <cstdint>

#include "core/math/matrix.h"

struct TQuaternion {
  float x, y, z, w;

  TQuaternion() = default;
  constexpr TQuaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

  // Rotation matrix of a unit quaternion, translation 0.
  void GetMatrix(TMatrix& out) const;
  // From the rotation part of a matrix (trace method); may give the negated quaternion.
  void SetMatrix(const TMatrix& m);
  // Shorter-arc spherical interpolation.
  static TQuaternion Slerp(const TQuaternion& a, const TQuaternion& b, float t);
  float Length() const;
  float Dot(const TQuaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
};
static_assert(sizeof(TQuaternion) == 16 && alignof(TQuaternion) == 4);

// Three signed 16-bit components; w is rebuilt as the non-negative root.
struct TPackedQuaternion {
  int16_t x, y, z;

  void Set(const TQuaternion& q);
  void SetMatrix(const TMatrix& m);
  void GetQuaternion(TQuaternion& out) const;
  void GetMatrix(TMatrix& out) const;
};
static_assert(sizeof(TPackedQuaternion) == 6 && alignof(TPackedQuaternion) <= 4);

// Two keyframes (rotation, position, time); interpolates and extrapolates between them.
class TMotionInterpolator {
 public:
  TMotionInterpolator();
  void Set(const TMatrix& m0, float time0, const TMatrix& m1, float time1);
  // f = (t - t0) / (t1 - t0) clamped to [-2, 3] (0 when the interval is not above 1e-4).
  void GetMatrix(TMatrix& out, float t) const;

 private:
  struct TKey {
    TQuaternion rotation;
    TVector position;
    float time;
  };
  TKey mKey[2];
};
static_assert(sizeof(TMotionInterpolator) == 2 * 36);
