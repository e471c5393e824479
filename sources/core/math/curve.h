#pragma once
// Parametric curves through control points: polyline, Catmull-Rom and Bezier chains.

#include <cstdint>

#include "core/math/vector.h"

TVector CatmullRom(const TVector& p0, const TVector& p1, const TVector& p2, const TVector& p3, float t);
TVector Bezier(const TVector& p0, const TVector& p1, const TVector& p2, const TVector& p3, float t);

enum : int32_t {
  cCurvePolyline = 0,
  cCurveCatmullRom = 1,
  cCurveBezier = 2,
  cCurveCatmullRomScaled = 3,  // Catmull-Rom with chord-scaled end tangents
};

// Where an evaluation landed: status 0 = before the start or too few points (the first
// point), 1 = inside (segment index and the parameter within it), 2 = at or past the end.
struct TCurveEvaluation {
  int32_t status;
  int32_t segment;
  float parameter;
};

// The curve record: type, polyline length and point count, followed in its owner by the
// control points (SCurve<N> holds N of them inline).
class TCurve {
 public:
  int32_t GetType() const { return mType; }
  void SetType(int32_t type) { mType = type; }
  float GetLength() const { return mLength; }
  int32_t GetPointCount() const { return mCount; }
  const TVector* GetPoints() const { return reinterpret_cast<const TVector*>(this + 1); }
  const TVector& GetControlPoint(int32_t i) const { return GetPoints()[i]; }

  // Sum of the distances between successive points (0 for fewer than 2).
  void UpdateLength();
  // The position at t with the curve's own type.
  TVector GetPoint(float t, TCurveEvaluation* evaluation = nullptr) const;

 protected:
  TCurve() : mType(cCurvePolyline), mLength(0.0f), mCount(0) {}
  TVector* Points() { return reinterpret_cast<TVector*>(this + 1); }
  // Sets point i (i may be the point count, which appends).
  void _SetPoint(int32_t capacity, int32_t i, const TVector& point, bool recompute);
  void _SetPointCount(int32_t capacity, int32_t count);
  int32_t _Resample(int32_t capacity, float spacing);

  int32_t mType;
  float mLength;
  int32_t mCount;
};
static_assert(sizeof(TCurve) == 12);

enum : int32_t {
  cResampleOk = 0,
  cResampleRefused = 1,     // spacing not above 0, or a curve of length 0
  cResampleTooMany = 2,     // the new points would not fit the curve's storage
};

template <int32_t N>
class SCurve : public TCurve {
 public:
  static_assert(N > 0);
  SCurve() = default;
  static constexpr int32_t GetCapacity() { return N; }
  void SetPoint(int32_t i, const TVector& point, bool recompute) { _SetPoint(N, i, point, recompute); }
  void SetPointCount(int32_t count) { _SetPointCount(N, count); }
  // Replaces the points by points spaced along the curve; on refusal the points are unchanged.
  int32_t Resample(float spacing) { return _Resample(N, spacing); }

 private:
  TVector mPoint[N];
};

void EvaluateCurve(int32_t type, TCurveEvaluation& evaluation, const TCurve& curve, TVector& out, float t);
