/*
 * Converts rotations between matrices, quaternions and a packed form of three 16-bit integers, and
 * interpolates between two timed poses. Packing runs from matrix to quaternion to integers, and
 * unpacking takes the same path back. TMotionInterpolator turns two matrices into keys in Set,
 * then GetMatrix blends the rotations with Slerp and the positions along a straight line. The
 * matrices given are expected to hold a pure rotation in rows 0..2.
 */
#include "core/math/quaternion.h"

#include <cmath>

// Expects a unit quaternion: one of length n gives rows of length n squared.
void TQuaternion::GetMatrix(TMatrix& out) const {
  const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
  out.m[0][0] = xx + ww - yy - zz;
  out.m[0][1] = 2.0f * (x * y + z * w);
  out.m[0][2] = 2.0f * (x * z - y * w);
  out.m[0][3] = 0.0f;
  out.m[1][0] = 2.0f * (x * y - z * w);
  out.m[1][1] = ww - xx + yy - zz;
  out.m[1][2] = 2.0f * (y * z + x * w);
  out.m[1][3] = 0.0f;
  out.m[2][0] = 2.0f * (x * z + y * w);
  out.m[2][1] = 2.0f * (y * z - x * w);
  out.m[2][2] = ww - xx - yy + zz;
  out.m[2][3] = 0.0f;
  out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
  out.m[3][3] = 1.0f;
}

// The branches pick a component that is not small, which keeps the divisor s well away from zero.
// Half a turn about Y has the diagonal (-1, 1, -1) and trace -1, so the third branch is taken with
// s = 4, y = 1 and the rest 0.
void TQuaternion::SetMatrix(const TMatrix& a) {
  const auto& m = a.m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
    w = 0.25f * s;
    x = (m[1][2] - m[2][1]) / s;
    y = (m[2][0] - m[0][2]) / s;
    z = (m[0][1] - m[1][0]) / s;
  } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
    const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;  // 4x
    x = 0.25f * s;
    y = (m[0][1] + m[1][0]) / s;
    z = (m[0][2] + m[2][0]) / s;
    w = (m[1][2] - m[2][1]) / s;
  } else if (m[1][1] >= m[2][2]) {
    const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;  // 4y
    y = 0.25f * s;
    x = (m[0][1] + m[1][0]) / s;
    z = (m[1][2] + m[2][1]) / s;
    w = (m[2][0] - m[0][2]) / s;
  } else {
    const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;  // 4z
    z = 0.25f * s;
    x = (m[0][2] + m[2][0]) / s;
    y = (m[1][2] + m[2][1]) / s;
    w = (m[0][1] - m[1][0]) / s;
  }
}

TQuaternion TQuaternion::Slerp(const TQuaternion& a, const TQuaternion& b, float t) {
  TQuaternion from = a;
  float dot = a.Dot(b);
  // Negating one end keeps its rotation but makes the blend take the shorter arc.
  if (dot < 0.0f) {
    from = TQuaternion(-a.x, -a.y, -a.z, -a.w);
    dot = -dot;
  }
  float wa, wb;
  // For nearly equal ends the sine below would be close to zero, so the weights are linear. A dot
  // rounded above 1 lands here too.
  if (1.0f - dot <= 1e-10f) {
    wa = 1.0f - t;
    wb = t;
  } else {
    const float theta = std::acos(dot > 1.0f ? 1.0f : dot);
    const float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return TQuaternion(wa * from.x + wb * b.x, wa * from.y + wb * b.y, wa * from.z + wb * b.z,
                     wa * from.w + wb * b.w);
}

float TQuaternion::Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

void TPackedQuaternion::Set(const TQuaternion& q) {
  const float n = q.Length();
  // The negated test also catches a NaN length. Three zeros unpack to w = 1, the identity.
  if (!(n >= 0.001f)) {
    x = y = z = 0;
    return;
  }
  // q and -q are the same rotation: the sign is chosen before rounding so that both pack
  // to the same three integers (w >= 0 after unpacking).
  const float sign = q.w < 0.0f ? -1.0f : 1.0f;
  const float f = 32767.0f / n * sign;
  // The offset makes the value positive, so the truncating cast rounds to nearest: -1.6 becomes
  // 32766.9, then 32766, then -2.
  auto pack = [f](float c) {
    return static_cast<int16_t>(static_cast<int32_t>(f * c + 32768.5f) - 32768);
  };
  x = pack(q.x);
  y = pack(q.y);
  z = pack(q.z);
}

void TPackedQuaternion::SetMatrix(const TMatrix& m) {
  TQuaternion q;
  q.SetMatrix(m);
  Set(q);
}

void TPackedQuaternion::GetQuaternion(TQuaternion& out) const {
  const float f = 1.0f / 32767.0f;
  out.x = x * f;
  out.y = y * f;
  out.z = z * f;
  // w follows from the unit length, and its root is non-negative to match the sign chosen in Set.
  // Rounding can bring the squares slightly above 1, and then w is 0.
  const float ww = 1.0f - out.x * out.x - out.y * out.y - out.z * out.z;
  out.w = ww > 0.0f ? std::sqrt(ww) : 0.0f;
}

void TPackedQuaternion::GetMatrix(TMatrix& out) const {
  TQuaternion q;
  GetQuaternion(q);
  q.GetMatrix(out);
}

// Set must come before GetMatrix, since zero quaternions yield rotation rows of zeros.
TMotionInterpolator::TMotionInterpolator() {
  for (TKey& key : mKey) {
    key.rotation = TQuaternion(0, 0, 0, 0);
    key.position = TVector(0, 0, 0, 0);
    key.time = 0.0f;
  }
}

void TMotionInterpolator::Set(const TMatrix& m0, float time0, const TMatrix& m1, float time1) {
  const TMatrix* m[2] = {&m0, &m1};
  const float time[2] = {time0, time1};
  for (int i = 0; i < 2; ++i) {
    mKey[i].rotation.SetMatrix(*m[i]);
    mKey[i].position = m[i]->GetTranslation();
    mKey[i].time = time[i];
  }
}

void TMotionInterpolator::GetMatrix(TMatrix& out, float t) const {
  const float interval = mKey[1].time - mKey[0].time;
  // An interval of 1e-4 or less, or a negative one, holds the first key. Beyond the keys the
  // motion is extrapolated by at most two intervals: with keys at 10 and 12, t = 20 gives 5, cut
  // to 3.
  float f = interval > 1e-4f ? (t - mKey[0].time) / interval : 0.0f;
  f = f < -2.0f ? -2.0f : (f > 3.0f ? 3.0f : f);
  const TQuaternion q = TQuaternion::Slerp(mKey[0].rotation, mKey[1].rotation, f);
  // Clears row 3, so the translation has to be set afterwards.
  q.GetMatrix(out);
  const TVector& p0 = mKey[0].position;
  const TVector& p1 = mKey[1].position;
  out.SetTranslation(TVector(p0.x + (p1.x - p0.x) * f, p0.y + (p1.y - p0.y) * f, p0.z + (p1.z - p0.z) * f, 1.0f));
}
