/*
 * Evaluates curves through control points and respaces those points along the curve. GetPoint
 * passes the curve's own type to EvaluateCurve, which maps t from 0 to 1 onto a segment, blends
 * that segment's points and reports where it landed. _Resample walks the curve through GetPoint,
 * gathers new points in a separate array and then overwrites the stored ones. The points lie
 * directly behind the TCurve record, and mLength is a cached sum that UpdateLength must refresh
 * after points change.
 */
#include "core/math/curve.h"

#include <cmath>

#include "core/system/fatal.h"
#include "core/system/templates/darray.h"

// GetPoints finds the points at this + 1, so the array must start right at byte 12. Padding before
// it would make every access read the wrong bytes.
static_assert(sizeof(SCurve<4>) == 12 + 4 * 16);

// Passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents, (p2 - p0) / 2 and
// (p3 - p1) / 2.
TVector CatmullRom(const TVector& p0, const TVector& p1, const TVector& p2, const TVector& p3, float t) {
  const float t2 = t * t, t3 = t2 * t;
  auto f = [&](float a, float b, float c, float d) {
    return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                   (3.0f * b - 3.0f * c + d - a) * t3);
  };
  return TVector(f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y), f(p0.z, p1.z, p2.z, p3.z), 1.0f);
}

TVector Bezier(const TVector& p0, const TVector& p1, const TVector& p2, const TVector& p3, float t) {
  const float s = 1.0f - t;
  const float a = s * s * s, b = 3.0f * s * s * t, c = 3.0f * s * t * t, d = t * t * t;
  return TVector(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y,
                 a * p0.z + b * p1.z + c * p2.z + d * p3.z, 1.0f);
}

namespace {

TVector AsPoint(const TVector& v) { return TVector(v.x, v.y, v.z, 1.0f); }

// Segment e = floor((n - 1) t) of n points (0 < t < 1) and the parameter within it.
void Segment(int32_t n, float t, int32_t& e, float& local) {
  // With n = 5 and t = 0.6, s is 2.4, giving segment 2 and local 0.4. If e is clamped down to n -
  // 2, local becomes 1, the end of the last segment.
  const float s = static_cast<float>(n - 1) * t;
  e = static_cast<int32_t>(std::floor(s));
  if (e > n - 2) e = n - 2;  // rounding of (n - 1) t just below 1
  if (e < 0) e = 0;
  local = s - static_cast<float>(e);
}

}  // namespace

void EvaluateCurve(int32_t type, TCurveEvaluation& evaluation, const TCurve& curve, TVector& out, float t) {
  const int32_t n = curve.GetPointCount();
  const TVector* p = curve.GetPoints();
  evaluation = TCurveEvaluation{0, 0, 0.0f};
  int32_t minimum;
  switch (type) {
    case cCurvePolyline: minimum = 2; break;
    case cCurveCatmullRom: minimum = 2; break;
    case cCurveBezier: minimum = 4; break;
    case cCurveCatmullRomScaled: minimum = 2; break;
    default:
      out = TVector(0, 0, 0, 1);
      return;
  }
  if (n <= 0) {  // nothing to evaluate
    out = TVector(0, 0, 0, 1);
    return;
  }
  // The negated comparison also sends a NaN t to the first point. Status stays 0 here.
  if (n < minimum || !(t > 0.0f)) {
    out = p[0];
    return;
  }
  if (t >= 1.0f) {
    evaluation.status = 2;
    out = p[n - 1];
    return;
  }
  evaluation.status = 1;
  int32_t e;
  float local;
  switch (type) {
    case cCurvePolyline: {
      Segment(n, t, e, local);
      const TVector& a = p[e];
      const TVector& b = p[e + 1];
      out = TVector(a.x + (b.x - a.x) * local, a.y + (b.y - a.y) * local, a.z + (b.z - a.z) * local, 1.0f);
      break;
    }
    case cCurveCatmullRom: {
      Segment(n, t, e, local);
      // The first point has no predecessor, so one is made up at 4 p0 - 3 p1, which gives a start
      // tangent of twice the first chord. The last segment mirrors this.
      const TVector previous = e == 0 ? p[0] + (p[0] - p[1]) * 3.0f : AsPoint(p[e - 1]);
      const TVector next = e + 2 >= n ? p[n - 1] + (p[n - 1] - p[n - 2]) * 3.0f : AsPoint(p[e + 2]);
      out = CatmullRom(previous, p[e], p[e + 1], next, local);
      break;
    }
    case cCurveBezier: {
      const int32_t groups = n / 4;
      const float s = t * static_cast<float>(groups);
      int32_t d = static_cast<int32_t>(s);
      if (d > groups - 1) d = groups - 1;
      // Groups of four share no points, and the segment reported is the index of the group's
      // second point. With n = 8 and t = 0.75, s is 1.5, so d = 1, e = 5 and local = 0.5.
      e = 4 * d + 1;
      local = s - static_cast<float>(d);
      out = Bezier(p[4 * d], p[4 * d + 1], p[4 * d + 2], p[4 * d + 3], local);
      break;
    }
    default: {  // cCurveCatmullRomScaled
      Segment(n, t, e, local);
      // Inner neighbours are replaced by points one chord away, so a distant neighbour sets the
      // tangent's direction but not its strength. For x values -10, 0, 1 the chord is 1 and
      // previous lies at -1 instead of -10.
      const float chord = p[e + 1].Distance(p[e]);
      const TVector previous = e == 0 ? p[0] * 2.0f - p[1]
                                      : p[e] + (p[e - 1] - p[e + 1]).GetNormalized() * chord;
      const TVector next = e + 2 >= n ? p[e + 1] * 2.0f - p[e]
                                      : p[e + 1] + (p[e + 2] - p[e]).GetNormalized() * chord;
      out = CatmullRom(previous, p[e], p[e + 1], next, local);
      break;
    }
  }
  evaluation.segment = e;
  evaluation.parameter = local;
}

void TCurve::UpdateLength() {
  const TVector* p = GetPoints();
  float length = 0.0f;
  for (int32_t i = 1; i < mCount; ++i) length += p[i].Distance(p[i - 1]);
  mLength = length;
}

TVector TCurve::GetPoint(float t, TCurveEvaluation* evaluation) const {
  TCurveEvaluation local;
  TVector out;
  EvaluateCurve(mType, evaluation ? *evaluation : local, *this, out, t);
  return out;
}

// Without recompute, mLength stays stale until UpdateLength runs, and _Resample relies on it.
void TCurve::_SetPoint(int32_t capacity, int32_t i, const TVector& point, bool recompute) {
  if (i < 0 || i > mCount || i >= capacity) __Abort("TCurve::SetPoint", __FILE__, __LINE__, "index out of range");
  Points()[i] = point;
  if (i == mCount) ++mCount;
  if (recompute) UpdateLength();
}

void TCurve::_SetPointCount(int32_t capacity, int32_t count) {
  if (count < 0 || count > capacity) __Abort("TCurve::SetPointCount", __FILE__, __LINE__, "count too big");
  mCount = count;
  UpdateLength();
}

int32_t TCurve::_Resample(int32_t capacity, float spacing) {
  // A spacing of 0 or less (or NaN), or a curve without length, would never advance.
  if (!(spacing > 0.0f) || !(mLength > 0.0f) || !std::isfinite(mLength) || mCount < 1) return cResampleRefused;
  // About ten evaluations per spacing: bound their number by what the storage can hold.
  if (mLength / spacing > 4.0f * static_cast<float>(capacity)) return cResampleTooMany;

  DArray<TVector, 0> points;
  points.Reserve(capacity);
  TVector previous = GetPoint(0.0f);
  points.Add(previous);
  // A tenth of the spacing as a share of the polyline length: length 20 and spacing 2 give 0.01.
  const float step = 0.1f * spacing / mLength;
  float accumulated = 0.0f;
  for (int32_t k = 1;; ++k) {
    const float parameter = static_cast<float>(k) * step;
    if (!(parameter < 1.0f)) break;
    const TVector current = GetPoint(parameter);
    const float distance = current.Distance(previous);
    accumulated += distance;
    // One step can cross several spacings. With spacing 2, distance 4 and accumulated 5, back is
    // 0.75 and then 0.25, and 1 carries over to the next step.
    while (accumulated >= spacing) {
      // The new point lies (accumulated - spacing) back from the current position.
      const float back = distance > 0.0f ? (accumulated - spacing) / distance : 0.0f;
      if (points.GetCount() + 1 >= capacity) return cResampleTooMany;  // keep room for the end
      points.Add(current + (previous - current) * back);
      accumulated -= spacing;
    }
    previous = current;
  }
  if (points.GetCount() >= capacity) return cResampleTooMany;
  // The end point is added whatever distance remains, so the last gap can be shorter than the
  // spacing.
  points.Add(GetPoints()[mCount - 1]);

  TVector* p = Points();
  for (int32_t i = 0; i < points.GetCount(); ++i) p[i] = points[i];
  mCount = points.GetCount();
  UpdateLength();
  return cResampleOk;
}
