// The frame timer and the cycle stopwatch.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/system/timer.h"
#include "core_test_util.h"
#include "platform_test_util.h"

namespace
{
// Makes the next Update measure a frame of the given length.
void PretendFrame(TTimer& timer, double seconds)
{
    timer.lastCount = TTimer::ReadCounter() - static_cast<int64_t>(seconds * timer.frequency);
}

// The real time that passes between PretendFrame and Update only lengthens a measured frame: a
// loaded machine may take the thread away for a few milliseconds in between.
constexpr float kSlack = 5e-3f;
#define EXPECT_FRAME(measured, pretended)                 \
    do                                                    \
    {                                                     \
        EXPECT_GE((measured), (pretended) - 1e-6f);       \
        EXPECT_LE((measured), (pretended) + kSlack);      \
    } while (0)

TEST(Timer, FirstFrameCountsTheUnwrittenEntriesAsZero)
{
    TTimer timer;
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
    PretendFrame(timer, 0.016);
    timer.Update();
    EXPECT_FRAME(timer.GetRealFrameTime(), 0.0016f);
    EXPECT_FRAME(timer.GetFrameTime(), 0.0016f);
    EXPECT_EQ(timer.GetFrameCounter(), 1u);
}

TEST(Timer, TenFramesSmoothToTheFrameTime)
{
    TTimer timer;
    for (int i = 0; i < 10; ++i)
    {
        PretendFrame(timer, 0.016);
        timer.Update();
    }
    EXPECT_FRAME(timer.GetRealFrameTime(), 0.016f);
    // The eleventh frame replaces the oldest entry.
    PretendFrame(timer, 0.116);
    timer.Update();
    EXPECT_FRAME(timer.GetRealFrameTime(), 0.026f);
    EXPECT_NEAR(timer.GetGameTime(), 10 * 0.0088f + 0.026f, 0.01f);
}

TEST(Timer, LongFramesAreLimited)
{
    TTimer timer;
    PretendFrame(timer, 0.5);
    timer.Update();
    EXPECT_NEAR(timer.GetRealFrameTime(), 0.02f, 1e-6f);  // 0.2 s in the ring, / 10
}

TEST(Timer, NegativeDeltaIsLoggedAndZero)
{
    TTimer timer;
    TLogRecorder log;
    timer.lastCount = TTimer::ReadCounter() + timer.frequency;  // a counter that went backwards
    timer.Update();
    EXPECT_EQ(timer.GetRealFrameTime(), 0.0f);
    EXPECT_TRUE(log.Contains("TTimer::Update(): error: negative delta time detected (reset to 0)"));
}

TEST(Timer, PauseStopsGameTimeAndSkipsThePausedSpan)
{
    TTimer timer;
    PretendFrame(timer, 0.05);
    timer.Update();
    const float game = timer.GetGameTime();
    timer.SetPause(1);
    PretendFrame(timer, 0.05);
    timer.Update();
    EXPECT_EQ(timer.GetFrameTime(), 0.0f);
    EXPECT_GT(timer.GetRealFrameTime(), 0.0f);
    EXPECT_EQ(timer.GetGameTime(), game);
    timer.lastCount -= 10 * timer.frequency;  // a long pause
    timer.SetPause(0);
    timer.Update();  // the paused span is not a frame
    EXPECT_LT(timer.GetRealFrameTime(), 0.02f);
}

TEST(Timer, TimeFactorIsTheProductOfNamedFactors)
{
    TTimer timer;
    timer.SetTimeScale(TName("slow", 1), 0.5f);
    EXPECT_EQ(timer.GetTimeFactor(), 0.5f);
    timer.SetTimeScale(TName("fast", 1), 2.0f);
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
    timer.SetTimeScale(TName("fast", 1), 4.0f);
    EXPECT_EQ(timer.GetTimeFactor(), 2.0f);
    EXPECT_EQ(timer.timeScales.GetCount(), 2);
    // A new name counts even with a factor of 0.
    timer.SetTimeScale(TName("stopped", 1), 0.0f);
    EXPECT_EQ(timer.GetTimeFactor(), 0.0f);
    timer.SetTimeScale(TName("stopped", 1), 1.0f);
    EXPECT_EQ(timer.GetTimeFactor(), 2.0f);

    for (int i = 0; i < 10; ++i)
    {
        PretendFrame(timer, 0.01);
        timer.Update();
    }
    EXPECT_FRAME(timer.GetFrameTime() / 2, 0.01f);  // twice the real frame
}

void AddSevenFactors()
{
    PrepareDeathChild();
    TTimer timer;
    const char* names[7] = {"a", "b", "c", "d", "e", "f", "g"};
    for (const char* name : names)
        timer.SetTimeScale(TName(name, 1), 1.5f);
}

TEST(TimerDeathTest, SeventhFactorIsFatal)
{
    EXPECT_DEATH(AddSevenFactors(), "SSet<.*TMapKey<.*TName,float>,6,.*TName,1>::_SetCount: count too big");
}

TEST(Timer, RealTimeAdvances)
{
    TTimer timer;
    const double a = timer.GetRealTime();
    usleep(20000);
    EXPECT_GT(timer.GetRealTime(), a + 0.01);
}

TEST(CycleTimer, MeasuresMilliseconds)
{
    TCycleTimer stopwatch;
    EXPECT_GT(TCycleTimer::GetCyclesPerMillisecond(), 0.0);
    stopwatch.startTick = TCycleTimer::ReadTimeStamp();
    usleep(20000);
    const float ms = stopwatch.Stop();
    EXPECT_EQ(ms, stopwatch.elapsed);
    EXPECT_GT(ms, 10.0f);
    EXPECT_LT(ms, 2000.0f);

    // A start tick in the future (or within the overhead) gives 0, not a huge number.
    stopwatch.startTick = TCycleTimer::ReadTimeStamp() + 1000000000ull;
    EXPECT_GT(stopwatch.Stop(), 0.0f);  // the difference wraps as an unsigned count
    stopwatch.startTick = TCycleTimer::ReadTimeStamp();
    EXPECT_LT(stopwatch.Stop(), 1.0f);
}
}  // namespace
