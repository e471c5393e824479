#pragma once
// Frame clock (TTimer) and processor-cycle stopwatch (TCycleTimer).

#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/sset.h"

class TTimer
{
public:
    TTimer();

    // Seconds since the timer was created.
    double GetRealTime() const;

    // Advances one frame: measures, limits, smooths and scales the frame time.
    void Update();
    // Advances one frame by the given seconds in place of the measured time (not limited or smoothed,
    // but scaled and paused as in Update): frames that are the same on every run.
    void Advance(float seconds);

    // Pauses (1) or resumes (0); the paused span is not counted as frame time.
    void SetPause(int paused);
    int IsPaused() const { return paused; }

    // Stores a named time factor and recomputes the product of all factors.
    void SetTimeScale(TName name, float factor);

    float GetTimeFactor() const { return timeFactor; }
    float GetGameTime() const { return gameTime; }
    float GetRealFrameTime() const { return realFrameTime; }
    float GetFrameTime() const { return scaledFrameTime; }
    uint32_t GetFrameCounter() const { return frameCounter; }
    int64_t GetFrequency() const { return frequency; }

    // The current value of the high-resolution counter (monotonic, in counts of GetFrequency()).
    static int64_t ReadCounter();

private:
    // Records the frame's time in the ring of the last frames.
    static void _Ring(float delta);
    // The frame time of a new frame, and the game time it adds.
    void _SetFrameTime(float frameTime);

public:
    int32_t paused;
    int64_t frequency;
    int64_t startCount;
    int64_t lastCount;
    float timeFactor;
    float gameTime;
    SSet<TMapKey<TName, float>, 6, TName, 1> timeScales;
    float realFrameTime;
    float scaledFrameTime;
    uint32_t frameCounter;
};

// Process-wide ring of the last 10 frame times (cleared when a timer is created).
extern float gTimerFrameRing[10];
extern int32_t gTimerFrameRingPosition;

// Processor-cycle stopwatch: set startTick with ReadTimeStamp() before the measured code, then call Stop().
class TCycleTimer
{
public:
    TCycleTimer();

    // Elapsed milliseconds since startTick (minus the measuring overhead); stored and returned.
    float Stop();

    // The processor's time-stamp counter.
    static uint64_t ReadTimeStamp();

    // Processor cycles per millisecond (calibrated once per process).
    static double GetCyclesPerMillisecond();

public:
    uint64_t startTick;
    float elapsed;
};

extern double gCyclesPerMillisecond;
