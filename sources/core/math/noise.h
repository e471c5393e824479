#pragma once
// Gradient noise in one and two dimensions with fractal sums. The tables are built once,
// before main, from the C runtime's pseudo-random sequence seeded with 1, so they are the
// same in every run and on every machine.

#include <cstdint>

#include "core/math/vector.h"

// The process-wide noise tables: 256 entries each, followed by a copy of the first 258.
struct TNoiseTables {
  int32_t p[514];
  double g1[514];
  float g2[514][2];
  float g3[514][3];
};
const TNoiseTables& GetNoiseTables();

// The runtime's rand(): x = x * 214013 + 2531011 (mod 2^32), result bits 16..30.
class TRuntimeRandom {
 public:
  explicit TRuntimeRandom(uint32_t seed = 1) : mState(seed) {}
  int32_t Next() {
    mState = mState * 214013u + 2531011u;
    return static_cast<int32_t>((mState >> 16) & 0x7FFF);
  }

 private:
  uint32_t mState;
};

float Noise1D(float x);
float Noise2D(float x, float y);
float FractalNoise1D(float x, float divisor, float frequencyFactor, int octaves);
float FractalNoise2D(float x, float y, float divisor, float frequencyFactor, int octaves);
// (F(t), F(t + 0.15), F(t + 0.3)) x amplitude, w = 1; F = FractalNoise1D(., 2, 2, 3).
TVector FractalNoiseVector(float t, float amplitude);
// (F(x), F(y), F(z)) x amplitude, w = 1.
TVector FractalNoiseVector3(const TVector& point, float amplitude);
