/*
 * Measures frame time and short stretches of code. Update takes the elapsed time, caps it and
 * averages it over a ten-slot ring, while Advance takes a given time as it stands; both finish in
 * _SetFrameTime, which applies the pause and the combined time factor. lastCount is the anchor for
 * the next measurement, so Update, Advance and resuming all move it. The stopwatch half converts
 * time-stamp ticks to milliseconds with a rate calibrated once.
 */
#include "core/system/timer.h"

#include <ctime>
#include <x86intrin.h>

#include "core/system/log.h"

float gTimerFrameRing[10];
int32_t gTimerFrameRingPosition;
double gCyclesPerMillisecond;

namespace
{
constexpr int64_t kCounterFrequency = 1000000000;  // the monotonic clock counts nanoseconds
constexpr float kMaximumFrameTime = 0.2f;
}  // namespace

int64_t TTimer::ReadCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kCounterFrequency + ts.tv_nsec;
}

TTimer::TTimer()
    : paused(0), frequency(kCounterFrequency), startCount(0), lastCount(0), timeFactor(1.0f), gameTime(0.0f),
      timeScales(), realFrameTime(0.0f), scaledFrameTime(0.0f), frameCounter(0)
{
    for (float& f : gTimerFrameRing)
        f = 0.0f;
    gTimerFrameRingPosition = 0;
    startCount = ReadCounter();
    lastCount = startCount;
}

double TTimer::GetRealTime() const
{
    return static_cast<double>(ReadCounter() - startCount) / static_cast<double>(frequency);
}

void TTimer::Update()
{
    const int64_t now = ReadCounter();
    // The subtraction stays in 64-bit integers and the division in double, so precision does not
    // fade as the counter grows: 16,000,000 counts become 0.016 s.
    float delta = static_cast<float>(static_cast<double>(now - lastCount) / static_cast<double>(frequency));
    lastCount = now;
    if (delta < 0.0f)
    {
        LogError("TTimer::Update", "negative delta time detected (reset to 0)");
        delta = 0.0f;
    }
    // A stall of 2 s enters the ring as 0.2, so it adds at most 0.02 s to each of the next ten
    // averages.
    if (delta > kMaximumFrameTime)
        delta = kMaximumFrameTime;

    _Ring(delta);
    float sum = 0.0f;
    for (float f : gTimerFrameRing)
        sum += f;
    _SetFrameTime(sum * 0.1f);
}

void TTimer::Advance(float seconds)
{
    // Moves the anchor so that a later Update does not count this frame's real duration again.
    lastCount = ReadCounter();
    _Ring(seconds);
    _SetFrameTime(seconds);
}

void TTimer::_Ring(float delta)
{
    gTimerFrameRing[gTimerFrameRingPosition] = delta;
    gTimerFrameRingPosition = (gTimerFrameRingPosition + 1) % 10;
}

void TTimer::_SetFrameTime(float frameTime)
{
    ++frameCounter;
    realFrameTime = frameTime;
    scaledFrameTime = frameTime;
    if (paused)
        scaledFrameTime = 0.0f;
    else
    {
        scaledFrameTime = frameTime * timeFactor;
        gameTime += scaledFrameTime;
    }
}

void TTimer::SetPause(int flag)
{
    paused = flag;
    if (!flag)
        lastCount = ReadCounter();
}

void TTimer::SetTimeScale(TName name, float factor)
{
    const float* stored = timeScales.FindValue(name);
    if (stored && *stored == factor)
        return;
    timeScales.FindOrAdd(name) = factor;
    // The product is rebuilt from 1 rather than adjusted by a ratio, so a factor of 0 can later be
    // replaced. Factors 0.5 and 0.5 give 0.25.
    float product = 1.0f;
    for (const auto& entry : timeScales)
        product *= entry.value;
    timeFactor = product;
}

// ---- cycle timer ----

uint64_t TCycleTimer::ReadTimeStamp()
{
    return __rdtsc();
}

namespace
{
// Calibrated against the monotonic clock over about 10 ms: the time-stamp counter runs at a constant
// rate on current processors, which the reported clock speed does not reflect.
double CalibrateCycles()
{
    const int64_t t0 = TTimer::ReadCounter();
    const uint64_t c0 = TCycleTimer::ReadTimeStamp();
    int64_t t1;
    do
        t1 = TTimer::ReadCounter();
    while (t1 - t0 < 10000000);
    const uint64_t c1 = TCycleTimer::ReadTimeStamp();
    const double ms = static_cast<double>(t1 - t0) / 1e6;
    const double perMs = static_cast<double>(c1 - c0) / ms;
    // A counter that does not advance counts as 1 GHz rather than a division by zero.
    return perMs > 0.0 ? perMs : 1e6;
}
}  // namespace

double TCycleTimer::GetCyclesPerMillisecond()
{
    static const double calibrated = [] {
        const double value = CalibrateCycles();
        gCyclesPerMillisecond = value;
        return value;
    }();
    return calibrated;
}

TCycleTimer::TCycleTimer() : startTick(0), elapsed(0.0f)
{
    // Calibrates here, so the 10 ms spin does not fall inside the first measurement.
    GetCyclesPerMillisecond();
}

float TCycleTimer::Stop()
{
    const uint64_t now = ReadTimeStamp();
    const uint64_t diff = now - startTick;
    // The difference is unsigned: without the test, 5 ticks minus 9 would wrap to a huge value.
    const uint64_t cycles = diff > 9 ? diff - 9 : 0;
    elapsed = static_cast<float>(static_cast<double>(cycles) / GetCyclesPerMillisecond());
    return elapsed;
}
