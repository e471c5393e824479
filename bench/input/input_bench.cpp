// Input frame and action reads: one input-manager update with both SDL drivers, 512 bound actions
// and 8 x 32 focus objects (a quiet frame, and frames with changed keys), and GetValue reads.
// Goals: a quiet frame under 1% of a 60 Hz frame (167 us), each changed key under 1 us, a read
// under 20 ns.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/input/input.h"
#include "sdl/input/joystick.h"
#include "sdl/input/keyboardmouse.h"

namespace
{
class TBenchFocus : public TInputFocus
{
public:
    int WantsFocus() override { return 1; }
    int BlocksLowerLevels() override { return 0; }
    void Update(float step) override { benchmark::DoNotOptimize(step); }
};

// The world of the benchmarks, built once: 512 actions bound to keys, 8 x 32 focus objects.
void BuildWorld()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    gManagerManager->lockState = kManagerInitialized;
    gInputManager->InitializeManager();
    static std::vector<TBenchFocus> objects(kInputFocusLevels * kInputMaxFocusObjects);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        objects[i].group = int(i % kInputFocusLevels);
        gInputManager->RegisterInputFocus(&objects[i], int(i / kInputMaxFocusObjects));
    }
    for (int i = 0; i < kInputMaxActions; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "BenchAction%d", i);
        TInputAction* action = gInputManager->CreateAction(TName(name), kActionNoEnvironment);
        TInput* primary = gWinInputDriver->GetElement(1 + i % 83);
        TInput* secondary = gJoystickInputDriver->GetElement(i % kJoystickGroups, i % kJoystickGroupElements);
        action->Bind(primary, secondary);
    }
}

SDL_Event KeyEvent(int scancode, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.mod = KMOD_NUM;
    return e;
}

void BM_QuietFrame(benchmark::State& state)
{
    BuildWorld();
    for (auto _ : state)
        gInputManager->UpdateManager(1.0f / 60.0f);
}
BENCHMARK(BM_QuietFrame);

// range(0) keys go down in one frame and up in the next; "per_key" is the time per key change
// beyond that of two quiet frames (measured in the same iterations).
void BM_ChangedKeys(benchmark::State& state)
{
    BuildWorld();
    const int keys = int(state.range(0));
    std::vector<SDL_Event> down;
    std::vector<SDL_Event> up;
    for (int i = 0; i < keys; ++i)
    {
        down.push_back(KeyEvent(SDL_SCANCODE_A + i, true));
        up.push_back(KeyEvent(SDL_SCANCODE_A + i, false));
    }
    using TClock = std::chrono::steady_clock;
    TClock::duration changed{};
    TClock::duration quiet{};
    for (auto _ : state)
    {
        const TClock::time_point t0 = TClock::now();
        for (const SDL_Event& e : down)
            gWinInputDriver->OnSdlEvent(e);
        gInputManager->UpdateManager(1.0f / 60.0f);
        for (const SDL_Event& e : up)
            gWinInputDriver->OnSdlEvent(e);
        gInputManager->UpdateManager(1.0f / 60.0f);
        const TClock::time_point t1 = TClock::now();
        gInputManager->UpdateManager(1.0f / 60.0f);
        gInputManager->UpdateManager(1.0f / 60.0f);
        const TClock::time_point t2 = TClock::now();
        changed += t1 - t0;
        quiet += t2 - t1;
    }
    const double extra = std::chrono::duration<double>(changed - quiet).count();
    state.counters["per_key_us"] = extra * 1e6 / (double(state.iterations()) * 2.0 * keys);
}
BENCHMARK(BM_ChangedKeys)->Arg(1)->Arg(8)->Arg(26);

void BM_GetValue(benchmark::State& state)
{
    BuildWorld();
    TInputAction* action = gInputManager->FindAction(TName("BenchAction7"));
    for (auto _ : state)
        benchmark::DoNotOptimize(action->GetValue());
}
BENCHMARK(BM_GetValue);

void BM_IsPressed(benchmark::State& state)
{
    BuildWorld();
    TInputAction* action = gInputManager->FindAction(TName("BenchAction7"));
    for (auto _ : state)
        benchmark::DoNotOptimize(action->IsPressed());
}
BENCHMARK(BM_IsPressed);

}  // namespace

BENCHMARK_MAIN();
