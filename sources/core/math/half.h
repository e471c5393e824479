#pragma once
// IEEE 754 binary16 conversion. Float to half truncates the mantissa; magnitudes from
// 65520 up become infinity, NaN stays NaN, magnitudes below the smallest half denormal
// become +0. Half to float is exact.

#include <cstdint>

uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);
