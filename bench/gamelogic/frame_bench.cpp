// The game frame's own cost: the game logic manager's frame with do-nothing systems (only the
// active lists are walked) and 1,000 objects in every array the frame walks. Reported per frame,
// with its share of a 60 Hz frame (the goal: below 1%).

#include <benchmark/benchmark.h>

#include <vector>

#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "network/multiplayer/multiplayer.h"
#include "network/store/steammanager.h"

namespace
{
constexpr int kObjects = 1000;

// Do-nothing systems whose active lists hold 1,000 vehicles and 1,000 extensions.
class TBenchMachinery : public TFrameMachinerySeam
{
public:
    void* ActiveNext(int list, void* item) override
    {
        auto& nodes = list == kActiveVehicles ? vehicles : extensions;
        size_t i = static_cast<int*>(item) - nodes.data();
        return i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
    }
    std::vector<int> vehicles = std::vector<int>(kObjects);
    std::vector<int> extensions = std::vector<int>(kObjects);
};

void BM_GameFrame(benchmark::State& state)
{
    // The frame asks the session and the store of the game core's links.
    gSession.Install(&__GameSession());
    gStore.Install(gSteamManager);
    TGameLogicManager* m = gGameLogicManager;
    TBenchMachinery machinery;
    gFrameSeams.machinery = &machinery;
    gGame.request = kGameRequestNone;
    gGame.state = kGameStateRunning;
    for (auto* array : {&m->aVehicleConnector})
        array->SetCount(kObjects);
    m->aExtensionAttachment.SetCount(kObjects);
    m->aMachineAction.SetCount(kObjects);
    m->aAnimalControl.SetCount(kObjects);
    m->aGameDoors.SetCount(kObjects);
    m->aShowRoom.SetCount(kObjects);
    m->aDayTimeNode.SetCount(kObjects);
    m->aGarden.SetCount(kObjects);
    m->aMaintenanceObject.SetCount(kObjects);
    m->aFPPlayer.SetCount(kObjects);
    m->aActive[kActiveVehicles].head = machinery.vehicles.data();
    m->aActive[kActiveExtensions].head = machinery.extensions.data();

    for (auto _ : state)
        m->UpdateManager(1.0f / 60.0f);

    const TFrameProfileEntry* whole = m->profile.Get("Update");
    double perFrame = whole && whole->calls ? whole->milliseconds / whole->calls : 0.0;
    state.counters["frame_ms"] = perFrame;
    state.counters["share_of_60Hz_percent"] = perFrame / (1000.0 / 60.0) * 100.0;
    m->aActive[kActiveVehicles].head = nullptr;
    m->aActive[kActiveExtensions].head = nullptr;
    gFrameSeams.Reset();
    gSession.Install(nullptr);
    gStore.Install(nullptr);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
