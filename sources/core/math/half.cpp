/*
 * Converts between float and 16-bit half by integer work on the bit patterns, which memcpy moves
 * in and out without breaking the aliasing rules. Each direction sorts the value by its exponent
 * and rebuilds sign, exponent and mantissa for that class.
 */
#include "core/math/half.h"

#include <cstring>

namespace {
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
}  // namespace

uint16_t FloatToHalf(float value) {
  const uint32_t bits = Bits(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude > 0x7F800000) {  // NaN: keep the top mantissa bits, at least one set
    uint16_t mantissa = static_cast<uint16_t>((magnitude >> 13) & 0x3FF);
    if (mantissa == 0) mantissa = 1;
    return static_cast<uint16_t>(sign | 0x7C00 | mantissa);
  }
  if (magnitude >= 0x477FF000)  // 65520 and above (and infinity)
    return static_cast<uint16_t>(sign | 0x7C00);
  const int exponent = static_cast<int>(magnitude >> 23) - 127;
  const uint32_t mantissa = magnitude & 0x7FFFFF;
  if (exponent >= -14)  // normal half (65504 .. 65519 truncate to the largest finite half)
    return static_cast<uint16_t>(sign | ((exponent + 15) << 10) | (mantissa >> 13));
  // The hidden leading 1 is made explicit and shifted into units of 2^-24: 2^-15 has exponent -15,
  // so 0x800000 >> 14 gives 0x200, or 512 units.
  if (exponent >= -24)  // half denormal
    return static_cast<uint16_t>(sign | ((0x800000 | mantissa) >> (-1 - exponent)));
  return 0;  // too small: +0, sign dropped
}

float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FF;
  if (exponent == 0x1F) return FromBits(sign | 0x7F800000 | (mantissa << 13));
  // 112 is the difference of the exponent biases, 127 - 15.
  if (exponent != 0) return FromBits(sign | ((exponent + 112) << 23) | (mantissa << 13));
  if (mantissa == 0) return FromBits(sign);
  // Denormal: normalise.
  int e = -14;
  // Ends because zero has already returned; 0x200 takes one shift and gives 2^-15.
  while (!(mantissa & 0x400)) {
    mantissa <<= 1;
    --e;
  }
  mantissa &= 0x3FF;
  return FromBits(sign | static_cast<uint32_t>(e + 127) << 23 | (mantissa << 13));
}
