/*
 * Produces 32-bit random words from a 624-word state and shapes them into floats, bounded integers
 * and vectors. Seed fills the state and marks it used up, _Twist renews all the words at once, and
 * GetUInt hands them out in turn, twisting when none remain. The other draws go through GetUInt,
 * so each one moves the same sequence on. No lock guards the state, so threads sharing a generator
 * must take turns.
 */
#include "core/system/random.h"

#include <ctime>

namespace
{
constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;
constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;

uint32_t gRandomSeedCounter;

inline uint32_t Fold(const unsigned char* bytes, int n)
{
    uint32_t h = 0;
    // The sum wraps modulo 2^32 and depends on byte order: {1, 2} gives 1 * 257 + 2 = 259, {2, 1}
    // gives 515.
    for (int i = 0; i < n; ++i)
        h = h * 257u + bytes[i];
    return h;
}

// Below 1 even where the float rounding of a value close to 1 would give 1.
inline float UnitFloat(double u)
{
    float r = static_cast<float>(u);
    return r < 1.0f ? r : 0x1.fffffep-1f;
}
}  // namespace

TRandom::TRandom() : next(state), left(0)
{
    Seed(5489u);
}

TRandom::TRandom(uint32_t seed) : next(state), left(0)
{
    Seed(seed);
}

void TRandom::Seed(uint32_t value)
{
    state[0] = value;
    for (int i = 1; i < kN; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
    next = state;
    // Forces a twist before the first draw, so raw seed words are not handed out.
    left = 0;
}

void TRandom::_Twist()
{
    int k = 0;
    uint32_t y;
    for (; k < kN - kM; ++k)
    {
        y = (state[k] & kUpperMask) | (state[k + 1] & kLowerMask);
        state[k] = state[k + kM] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    // From word 227 on, k + 397 would pass the end, so the index becomes k - 227, a word this pass
    // has already renewed; the order of the loops matters.
    for (; k < kN - 1; ++k)
    {
        y = (state[k] & kUpperMask) | (state[k + 1] & kLowerMask);
        state[k] = state[k + (kM - kN)] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    y = (state[kN - 1] & kUpperMask) | (state[0] & kLowerMask);
    state[kN - 1] = state[kM - 1] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    next = state;
    left = kN;
}

uint32_t TRandom::GetUInt()
{
    if (left <= 0)
        _Twist();
    --left;
    uint32_t y = *next++;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

float TRandom::GetFloat()
{
    return UnitFloat(GetUInt() * kTwoPowMinus32);
}

uint32_t TRandom::GetInt(uint32_t n)
{
    // Copies the top set bit of n into all lower bits: 5 gives mask 7. Draws of 6 and 7 are then
    // rejected, not wrapped, which keeps 0 to 5 equally likely.
    uint32_t mask = n;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    uint32_t v;
    do
        v = GetUInt() & mask;
    while (v > n);
    return v;
}

float TRandom::GetRange(float a, float b)
{
    return a + UnitFloat(GetUInt() * kTwoPowMinus32) * (b - a);
}

void TRandom::GetVector(float* out, float r, int axisFlags)
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (axisFlags & 4)
        out[2] = static_cast<float>((GetUInt() * kTwoPowMinus31 - 1.0) * r);
    if (axisFlags & 2)
        out[1] = static_cast<float>((GetUInt() * kTwoPowMinus31 - 1.0) * r);
    if (axisFlags & 1)
        out[0] = static_cast<float>((GetUInt() * kTwoPowMinus31 - 1.0) * r);
}

uint32_t __RandomSeed()
{
    const int64_t seconds = static_cast<int64_t>(time(nullptr));
    unsigned char timeBytes[8];
    for (int i = 0; i < 8; ++i)
        timeBytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(seconds) >> (8 * i));
    const uint32_t processClock = static_cast<uint32_t>(clock());
    unsigned char clockBytes[4];
    for (int i = 0; i < 4; ++i)
        clockBytes[i] = static_cast<unsigned char>(processClock >> (8 * i));
    const uint32_t a = Fold(timeBytes, 8);
    const uint32_t b = Fold(clockBytes, 4);
    // The counter makes calls within the same second and clock tick differ.
    return (a + gRandomSeedCounter++) ^ b;
}

float __RandomFloat(float a, float b)
{
    // A zero width uses no draw. b is a width, not an upper limit: a = 10, b = 5 starts at 10 and
    // spans 5.
    if (b == 0.0f)
        return a;
    return a + b * UnitFloat(gRandom.GetUInt() * kTwoPowMinus32);
}

// The global generator: seeded from the clock at program start and twisted once.
namespace
{
struct TRandomStartup
{
    TRandomStartup()
    {
        gRandom.Seed(__RandomSeed());
        gRandom._Twist();
    }
};
}  // namespace

// Right after core start (101), before any ordinary static initialiser can draw from it.
TRandom gRandom __attribute__((init_priority(102)));
// Equal priorities run in definition order, so this must stay below gRandom, whose constructor
// would otherwise overwrite the clock seed.
static TRandomStartup sRandomStartup __attribute__((init_priority(102)));
