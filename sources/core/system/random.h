#pragma once
// The engine's random generator (MT19937).

#include <cstdint>

class TRandom
{
public:
    TRandom();
    explicit TRandom(uint32_t seed);

    void Seed(uint32_t value);
    void _Twist();

    uint32_t GetUInt();
    // [0, 1)
    float GetFloat();
    // Uniform in 0..n.
    uint32_t GetInt(uint32_t n);
    // a + u x (b - a), u in [0, 1).
    float GetRange(float a, float b);
    float GetFloatRange(float a, float b) { return GetRange(a, b); }
    // Fills four floats (x, y, z, w): z (flag 4), y (flag 2), x (flag 1) drawn in [-r, r) in that order;
    // unselected components are 0, w is 1.
    void GetVector(float* out, float r, int axisFlags);

public:
    uint32_t state[624];
    uint32_t* next;
    int32_t left;
};

// A seed from the current time, the process clock and a call counter.
uint32_t __RandomSeed();

// With the global generator: a when b is 0, else a + b x u.
float __RandomFloat(float a, float b);

extern TRandom gRandom;
