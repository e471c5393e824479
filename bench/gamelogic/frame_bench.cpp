// The game frame's own cost: the game logic manager's frame over the game's systems as an empty level
// leaves them (no machines, no objects). Reported per frame, with its share of a 60 Hz frame (the
// goal: below 1%).

#include <benchmark/benchmark.h>

#include "engine/system/manager.h"
#include "farm/gamelogic/frame/frame.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesystems/gamesystems.h"

namespace
{
void BM_GameFrame(benchmark::State& state)
{
    // The game core's links and the frame joined to the real systems, as the program joins them.
    InstallCoreLinks();
    gManagerManager->lockState = kManagerInitialized;
    InstallFrameLinks();
    TGameLogicManager* m = gGameLogicManager;
    gGame.request = kGameRequestNone;
    gGame.state = kGameStateRunning;

    for (auto _ : state)
        m->UpdateManager(1.0f / 60.0f);

    const TFrameProfileEntry* whole = m->profile.Get("Update");
    double perFrame = whole && whole->calls ? whole->milliseconds / whole->calls : 0.0;
    state.counters["frame_ms"] = perFrame;
    state.counters["share_of_60Hz_percent"] = perFrame / (1000.0 / 60.0) * 100.0;
    RemoveFrameLinks();
    RemoveCoreLinks();
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
