#pragma once
// Polygon tests in the ground plane (X/Z), axis-aligned boxes and the box clip test.

#include <cstdint>

#include "core/math/matrix.h"

// Crossing-number test in the X/Z plane (y ignored); false for fewer than 2 points.
bool PointInPolygon(const TVector& point, int32_t count, const TVector* points);
// Signed area in the X/Z plane (the sign follows the winding).
float PolygonArea(int32_t count, const TVector* points);

// Axis-aligned box: the minimum corner with the valid flag (a 32-bit word, non-zero when
// valid) in its fourth component, then the maximum corner.
struct TBox {
  TVector min;
  TVector max;

  bool IsValid() const;
  // Valid boxes store the flag as 1.0f, the w = 1 of a point.
  void SetValid(bool valid);
  // Union with another box; an invalid box takes the other whole and becomes valid.
  void Merge(const TBox& other);
};
static_assert(sizeof(TBox) == 32 && alignof(TBox) == 4);

// Bounding box with its derived values: centre (w = radius, half the diagonal), size
// (w = diagonal length), then the corners.
struct TBoundingBox {
  TVector centre;
  TVector size;
  TBox box;

  // Stores both corners (the minimum's w forced to 1) and recomputes the derived values.
  void Set(const TVector& minimum, const TVector& maximum);
  void _Update();
  const TVector& GetSize() const { return size; }
  const TVector& GetCentre() const { return centre; }
  const TVector& GetMin() const { return box.min; }
  const TVector& GetMax() const { return box.max; }
  float GetRadius() const { return centre.w; }
  // Union with another box, then the derived values are recomputed.
  void Merge(const TBoundingBox& other);
  // Extends the box by a point (the first point of an invalid box, minimum w 0, makes it valid);
  // the derived values are not recomputed.
  void AddPoint(const TVector& point);
  // This box becomes the given box transformed by the matrix (its eight corners as points), with
  // its derived values.
  void Transform(const TBoundingBox& source, const TMatrix& matrix);
  // Copies the other box's corners (w = 1) and recomputes the derived values.
  void SetFrom(const TBoundingBox& other);
  // Minimum = centre - size / 2, maximum = centre + size / 2, with the derived values.
  void SetCentreSize(const TVector& centre, const TVector& size);
  // The point in the frame of the matrix (translation removed, projected onto its three axes)
  // lies within the corners; with a margin every bound is widened by it.
  bool ContainsPoint(const TMatrix& frame, const TVector& point) const;
  bool ContainsPointMargin(const TMatrix& frame, const TVector& point, float margin) const;
};
static_assert(sizeof(TBoundingBox) == 64 && alignof(TBoundingBox) == 4);

// The value limited to [-limit, limit].
inline float ClampSymmetric(float value, float limit) {
  return value < -limit ? -limit : value > limit ? limit : value;
}

// c below a, d above b, else c + (x - a)(d - c)/(b - a).
inline float InterpolateClamped(float x, float a, float b, float c, float d) {
  if (x < a) return c;
  if (x > b) return d;
  return c + (x - a) * (d - c) / (b - a);
}

enum : int32_t { cClipOutside = 0, cClipInside = 1, cClipCrossing = 2 };
// The box in world space (box x world) against the clip volume of a view-projection matrix:
// 0 outside, 1 inside, 2 crossing. Conservative per axis.
int32_t __BoxClipTest(const TBoundingBox& box, const TMatrix& world, const TMatrix& viewProjection);
