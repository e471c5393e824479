/*
 * Scalar helpers wrap the C math functions, and the vector and colour routines are built on square
 * roots, inverse trigonometry and bit unpacking. Normalizing, resizing and angle extraction start
 * from Length, which ignores w, and guard their division against tiny or zero lengths.
 */
#include "core/math/vector.h"

#include <cmath>

float __Sin(float a) { return std::sin(a); }
float __Sqrt(float a) { return std::sqrt(a); }
float FCos(float a) { return std::cos(a); }
float FAbs(float a) { return std::fabs(a); }
float FFloor(float a) { return std::floor(a); }
float TVector::Length() const { return std::sqrt(x * x + y * y + z * z); }

TVector TVector::GetNormalized() const {
  const float length = Length();
  if (length < 1e-30f) return *this;
  const float f = 1.0f / length;
  return TVector(x * f, y * f, z * f, w);
}

void TVector::SetLength(float length) {
  const float current = Length();
  if (current < 1e-30f) return;
  Scale3(length / current);
}

TVector TVector::GetAngles() const {
  const float length = Length();
  float pitch = 0.0f;
  if (length > 0.0f) {
    float s = y / length;
    // Rounding can push the quotient just past 1 or -1, where asin would return NaN.
    s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
    pitch = std::asin(s) * cRadToDeg;
  }
  const float yaw = std::atan2(x, z) * cRadToDeg;
  return TVector(pitch, yaw, 0.0f, 1.0f);
}

void TColor::SetPacked(uint32_t value) {
  const float f = 1.0f / 255.0f;
  // Red is the low byte here, so cPackedRed (0xFFFF0000), which uses the other channel order,
  // would unpack as blue.
  r = static_cast<float>(value & 0xFF) * f;
  g = static_cast<float>((value >> 8) & 0xFF) * f;
  b = static_cast<float>((value >> 16) & 0xFF) * f;
  a = static_cast<float>((value >> 24) & 0xFF) * f;
}
