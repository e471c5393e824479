#pragma once
// Four-float vectors and colours, and the scalar helpers of the math library.
// Points and directions carry w = 1 after the vector operations (sum, difference,
// cross product ...); scaling keeps w.

#include <cstdint>

#include "core/system/templates/utility.h"

// Scalar helpers (single precision).
float __Sin(float a);
float __Sqrt(float a);
float FCos(float a);
float FAbs(float a);
float FFloor(float a);
// __MinFloat, MaxFloat and __ClampToIntRange: core/system/templates/utility.h.

constexpr float cDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float cRadToDeg = 180.0f / 3.14159265358979323846f;

struct TVector {
  float x, y, z, w;

  TVector() = default;
  constexpr TVector(float ax, float ay, float az, float aw = 1.0f) : x(ax), y(ay), z(az), w(aw) {}

  void Fill(float v) { x = y = z = v; w = 1.0f; }
  void Copy(const TVector& v) { *this = v; }

  TVector Add(const TVector& v) const { return TVector(x + v.x, y + v.y, z + v.z, 1.0f); }
  TVector Sub(const TVector& v) const { return TVector(x - v.x, y - v.y, z - v.z, 1.0f); }
  void Scale3(float s) { x *= s; y *= s; z *= s; }
  TVector GetScaled(float s) const { return TVector(x * s, y * s, z * s, w); }
  TVector GetNegated() const { return TVector(-x, -y, -z, 1.0f); }
  TVector MultiplyComponents(const TVector& v) const { return TVector(x * v.x, y * v.y, z * v.z, 1.0f); }
  // x, y, z multiplied by 1/s, w kept.
  TVector Divide(float s) const { return GetScaled(1.0f / s); }
  float Dot(const TVector& v) const { return x * v.x + y * v.y + z * v.z; }
  TVector Cross(const TVector& v) const {
    return TVector(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x, 1.0f);
  }
  float Length() const;
  float Distance(const TVector& v) const { return Sub(v).Length(); }
  // Unchanged when the length is below 1e-30; w copied.
  TVector GetNormalized() const;
  // Scales x, y, z to the given length; unchanged when the length is below 1e-30.
  void SetLength(float length);
  // (pitch, yaw, 0, 1) in degrees: pitch = asin(y / length), yaw = atan2(x, z).
  TVector GetAngles() const;

  TVector operator+(const TVector& v) const { return Add(v); }
  TVector operator-(const TVector& v) const { return Sub(v); }
  TVector operator*(float s) const { return GetScaled(s); }

  static const TVector cZero, cOne, cAxisX, cAxisY, cAxisZ, cAxisNegX, cAxisNegY, cAxisNegZ;
};
static_assert(sizeof(TVector) == 16 && alignof(TVector) == 4);

inline constexpr TVector TVector::cZero{0, 0, 0, 1};
inline constexpr TVector TVector::cOne{1, 1, 1, 1};
inline constexpr TVector TVector::cAxisX{1, 0, 0, 1};
inline constexpr TVector TVector::cAxisY{0, 1, 0, 1};
inline constexpr TVector TVector::cAxisZ{0, 0, 1, 1};
inline constexpr TVector TVector::cAxisNegX{-1, 0, 0, 1};
inline constexpr TVector TVector::cAxisNegY{0, -1, 0, 1};
inline constexpr TVector TVector::cAxisNegZ{0, 0, -1, 1};

// Float colour, each channel 0..1.
struct TColor {
  float r, g, b, a;

  TColor() = default;
  constexpr TColor(float ar, float ag, float ab, float aa = 1.0f) : r(ar), g(ag), b(ab), a(aa) {}

  // A8B8G8R8: red in the low byte, each channel x 255 and truncated (limited to 0..255).
  uint32_t GetABGR() const {
    return (Byte(a) << 24) | (Byte(b) << 16) | (Byte(g) << 8) | Byte(r);
  }
  static uint32_t Byte(float v) {
    const float s = v * 255.0f;
    return s >= 255.0f ? 255u : s > 0.0f ? uint32_t(s) : 0u;
  }
  // r from bits 0..7, g from 8..15, b from 16..23, a from 24..31, each times 1/255.
  void SetPacked(uint32_t value);

  static const TColor cBlack, cBlue, cGreen, cRed, cYellow, cMagenta, cCyan, cWhite;
};
static_assert(sizeof(TColor) == 16 && alignof(TColor) == 4);

inline constexpr TColor TColor::cBlack{0, 0, 0, 1};
inline constexpr TColor TColor::cBlue{0, 0, 1, 1};
inline constexpr TColor TColor::cGreen{0, 1, 0, 1};
inline constexpr TColor TColor::cRed{1, 0, 0, 1};
inline constexpr TColor TColor::cYellow{1, 1, 0, 1};
inline constexpr TColor TColor::cMagenta{1, 0, 1, 1};
inline constexpr TColor TColor::cCyan{0, 1, 1, 1};
inline constexpr TColor TColor::cWhite{1, 1, 1, 1};

// Packed 32-bit colours: alpha in the top byte, then red, green, blue.
inline constexpr uint32_t cPackedWhite = 0xFFFFFFFFu;
inline constexpr uint32_t cPackedBlack = 0xFF000000u;
inline constexpr uint32_t cPackedRed = 0xFFFF0000u;
inline constexpr uint32_t cPackedGreen = 0xFF00FF00u;
inline constexpr uint32_t cPackedBlue = 0xFF0000FFu;
inline constexpr uint32_t cPackedCyan = 0xFF00FFFFu;
inline constexpr uint32_t cPackedMagenta = 0xFFFF00FFu;
inline constexpr uint32_t cPackedYellow = 0xFFFFFF00u;
