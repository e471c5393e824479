/*
 * Tests points against polygons and boxes, measures polygon area, and maintains axis-aligned
 * boxes. The polygon functions work in the x-z plane and ignore y. A box keeps its valid mark in
 * min.w, which decides whether merging or adding a point replaces the bounds or widens them.
 * TBoundingBox also caches size and centre, which _Update derives from the corners and which must
 * be refreshed after the corners change. __BoxClipTest classifies a box by the ranges its clip
 * coordinates can take.
 */
#include "core/math/geometry.h"

#include <cstring>

// Counts the edges crossed by a ray from the point towards larger x; an odd count means inside.
// For a square from 0 to 2 and the point (1, 1), only the edge at x = 2 toggles the result.
bool PointInPolygon(const TVector& point, int32_t count, const TVector* points) {
  if (count < 2 || !points) return false;
  bool inside = false;
  for (int32_t i = 0, j = count - 1; i < count; j = i++) {
    const TVector& a = points[i];
    const TVector& b = points[j];
    // Edges whose z-range holds the point's z, lower end included and upper excluded.
    if ((a.z <= point.z && point.z < b.z) || (b.z <= point.z && point.z < a.z)) {
      // The half-open range test lets no horizontal edge through, so b.z - a.z cannot be zero
      // here.
      const float x = a.x + (point.z - a.z) * (b.x - a.x) / (b.z - a.z);
      if (point.x < x) inside = !inside;
    }
  }
  return inside;
}

// The sign follows the winding: (x, z) corners (0,0), (1,0), (1,1), (0,1) sum to 2 and return 1,
// while the reverse order returns -1.
float PolygonArea(int32_t count, const TVector* points) {
  if (count < 1 || !points) return 0.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const TVector& a = points[i];
    const TVector& b = points[(i + 1) % count];
    sum += (b.z - a.z) * (a.x + b.x);
  }
  return 0.5f * sum;
}

// Compares the raw bits of min.w with zero, not its value as a float.
bool TBox::IsValid() const {
  uint32_t flag;
  std::memcpy(&flag, &min.w, 4);
  return flag != 0;
}

// Only the mark changes; the coordinates keep their old values.
void TBox::SetValid(bool valid) {
  if (valid)
    min.w = 1.0f;
  else
    std::memset(&min.w, 0, 4);
}

void TBox::Merge(const TBox& other) {
  if (!IsValid()) {
    *this = other;
    SetValid(true);
    return;
  }
  min.x = other.min.x < min.x ? other.min.x : min.x;
  min.y = other.min.y < min.y ? other.min.y : min.y;
  min.z = other.min.z < min.z ? other.min.z : min.z;
  max.x = other.max.x > max.x ? other.max.x : max.x;
  max.y = other.max.y > max.y ? other.max.y : max.y;
  max.z = other.max.z > max.z ? other.max.z : max.z;
}

// Writing 1 to min.w also marks the box valid, whatever w the caller's minimum had.
void TBoundingBox::Set(const TVector& minimum, const TVector& maximum) {
  box.min = TVector(minimum.x, minimum.y, minimum.z, 1.0f);
  box.max = maximum;
  _Update();
}

void TBoundingBox::_Update() {
  const TVector& a = box.min;
  const TVector& b = box.max;
  size = TVector(b.x - a.x, b.y - a.y, b.z - a.z, 0.0f);
  const float diagonal = size.Length();
  // The w components carry derived lengths: size.w the full diagonal, centre.w half of it, the
  // radius of the sphere around the box. Sides 3, 4 and 0 give 5 and 2.5.
  size.w = diagonal;
  centre = TVector((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, diagonal * 0.5f);
}

void TBoundingBox::SetFrom(const TBoundingBox& other) {
  Set(other.box.min, TVector(other.box.max.x, other.box.max.y, other.box.max.z, 1.0f));
}

void TBoundingBox::SetCentreSize(const TVector& c, const TVector& s) {
  Set(TVector(c.x - s.x * 0.5f, c.y - s.y * 0.5f, c.z - s.z * 0.5f, 1.0f),
      TVector(c.x + s.x * 0.5f, c.y + s.y * 0.5f, c.z + s.z * 0.5f, 1.0f));
}

bool TBoundingBox::ContainsPoint(const TMatrix& frame, const TVector& point) const {
  return ContainsPointMargin(frame, point, 0.0f);
}

bool TBoundingBox::ContainsPointMargin(const TMatrix& frame, const TVector& point, float margin) const {
  const TVector d(point.x - frame.m[3][0], point.y - frame.m[3][1], point.z - frame.m[3][2], 0.0f);
  // Projects the offset from the frame's origin onto its rows. Nothing divides by the row lengths,
  // so the results are in box units only when the rows have unit length.
  const float local[3] = {d.Dot(frame.GetRow(0)), d.Dot(frame.GetRow(1)), d.Dot(frame.GetRow(2))};
  const float lo[3] = {box.min.x, box.min.y, box.min.z};
  const float hi[3] = {box.max.x, box.max.y, box.max.z};
  for (int i = 0; i < 3; ++i)
    if (local[i] < lo[i] - margin || local[i] > hi[i] + margin) return false;
  return true;
}

void TBoundingBox::Merge(const TBoundingBox& other) {
  box.Merge(other.box);
  _Update();
}

// Leaves size and centre as they were; _Update has to follow the last point added.
void TBoundingBox::AddPoint(const TVector& point) {
  if (box.min.w == 0.0f) {
    box.max = point;
    box.min = point;
    box.min.w = 1.0f;
    return;
  }
  box.min.x = point.x < box.min.x ? point.x : box.min.x;
  box.min.y = point.y < box.min.y ? point.y : box.min.y;
  box.min.z = point.z < box.min.z ? point.z : box.min.z;
  box.max.x = point.x > box.max.x ? point.x : box.max.x;
  box.max.y = point.y > box.max.y ? point.y : box.max.y;
  box.max.z = point.z > box.max.z ? point.z : box.max.z;
}

void TBoundingBox::Transform(const TBoundingBox& source, const TMatrix& matrix) {
  // The copy keeps the corners intact when source is this same box, since AddPoint overwrites the
  // bounds during the loop.
  const TBox corners = source.box;
  // Clears the valid mark so that the first corner replaces the old bounds instead of widening
  // them.
  box.min.w = 0.0f;
  for (int i = 0; i < 8; ++i) {
    // The three bits of i pick max or min for x, y and z: i = 5 takes max x, min y and max z.
    const TVector corner((i & 1) ? corners.max.x : corners.min.x, (i & 2) ? corners.max.y : corners.min.y,
                         (i & 4) ? corners.max.z : corners.min.z, 1.0f);
    AddPoint(matrix.TransformPoint(corner));
  }
  _Update();
}

// Bounds each clip coordinate over the whole box directly, starting from the translation row and
// adding each axis's contribution, without transforming the eight corners.
int32_t __BoxClipTest(const TBoundingBox& bounds, const TMatrix& world, const TMatrix& viewProjection) {
  TMatrix m;
  m.SetProduct4x4(world, viewProjection);
  const float lo[3] = {bounds.box.min.x, bounds.box.min.y, bounds.box.min.z};
  const float hi[3] = {bounds.box.max.x, bounds.box.max.y, bounds.box.max.z};
  float minimum[4], maximum[4];
  for (int j = 0; j < 4; ++j) {
    float a = m.m[3][j], b = m.m[3][j];
    for (int i = 0; i < 3; ++i) {
      const float c = m.m[i][j];
      // A negative coefficient swaps the ends: with c = -2, lo = 1 and hi = 3, the minimum gets -6
      // and the maximum -2.
      if (c < 0.0f) {
        a += c * hi[i];
        b += c * lo[i];
      } else {
        a += c * lo[i];
        b += c * hi[i];
      }
    }
    minimum[j] = a;
    maximum[j] = b;
  }
  const float minX = minimum[0], minY = minimum[1], minZ = minimum[2], minW = minimum[3];
  const float maxX = maximum[0], maxY = maximum[1], maxZ = maximum[2], maxW = maximum[3];
  if (minZ > minW || maxZ < -maxW || minX > maxW || maxX < -maxW || minY > maxW || maxY < -maxW)
    return cClipOutside;
  if (minZ < -minW || minX < -minW || minY < -minW || maxZ > maxW || maxY > minW || maxX > minW)
    return cClipCrossing;
  return cClipInside;
}
