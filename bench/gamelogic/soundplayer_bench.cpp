// The sound player's frame with driven vehicles on a loopback output (stereo, 44.1 kHz): every
// vehicle's engine state (start, idle and running loops crossfaded by its engine level, the pitch by
// speed and gear, a rev sound at each press of the accelerator, which each vehicle presses for two
// seconds in four), beside the music, ambience and footstep steps. The sound manager mixes after each
// frame, outside the measured time. Reported: microseconds per vehicle and frame for 1 and for 64
// vehicles in the same run, and the allocations the player's frame makes after the first (engine
// allocations and malloc calls), also over the frames that start no sound: a sound started gets a
// voice of the audio layer, which OpenAL allocates. Goal: none of the player's own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "core/system/memory.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "xaudio2/loopback.h"

namespace
{
constexpr float kStep = 1.0f / 60;
constexpr int kMaxVehicles = 64;

struct TVehicle
{
    TNode node;
    float speed = 0.0f;
    uint32_t input = 0;
};

// The game as the player reads it: a clock of the bench's own and the machines the vehicles are,
// each with its body node, speed and accelerator.
struct TWorld : TSoundPlayerGameMethods
{
    void JoinGame(TSoundPlayer*) override {}
    void LeaveGame(TSoundPlayer*) override {}
    double GetRealTime() override { return time; }
    int GetWeatherCode() override { return 0; }
    int GetPlayerPosition(TVector* position) override { return 0; }
    TName GetModelName(TGameVehicle*) override { return TName("Lynx"); }
    TNode* GetBodyNode(TGameVehicle* v) override { return &Of(v).node; }
    TVector GetVelocity(TGameVehicle* v) override { return TVector(Of(v).speed, 0, 0, 0); }
    float GetFuel(TGameVehicle*) override { return 40.0f; }
    int GetDrive(TGameVehicle* v, TVehicleSoundDrive* drive) override
    {
        *drive = TVehicleSoundDrive{8.0f, 3.0f, 0, Of(v).speed, Of(v).input};
        return 1;
    }
    TVehicle& Of(TGameVehicle* v) { return vehicles[v - machines]; }

    audio::LoopbackDevices devices{{}};
    double time = 100.0;
    TGameVehicle machines[kMaxVehicles];
    TVehicle vehicles[kMaxVehicles];
    int frame = 0;
};

TXAudio2SoundData* Sound(const char* name, TSoundGroup* group, float seconds, float hertz, uint32_t flags,
                         TRepositoryWriter* writer)
{
    TXAudio2SoundData* data = gXAudio2SoundManager->datas.Add();
    data->name = TName(name);
    data->pGroup = group;
    data->flags = flags;
    const std::vector<uint8_t> bytes =
        samples::PcmSound(samples::Tone(1, 22050, int(seconds * 22050), {hertz}, {0.25f}), 1, 22050);
    if (writer->AddResource(data, bytes.data(), uint32_t(bytes.size()), 0) != 0)
        abort();
    return data;
}

TWorld& World()
{
    static TWorld* world = nullptr;
    if (world)
        return *world;
    world = new TWorld();
    char folder[] = "/tmp/onda-soundplayer-bench-XXXXXX";
    OpenLoopbackSound(&world->devices, folder);
    TXAudio2SoundManager* m = gXAudio2SoundManager;

    TXAudio2SoundGroup* master = m->groups.Add();
    master->name = TName("/master");
    TRepositoryWriter writer;
    if (writer.Open("sounds.data", 900, 0, nullptr, 0) != 0)
        abort();
    TGameVehicleSound* set = gSoundPlayer->sets.Add();
    *set = TGameVehicleSound{TName("Lynx"),
                             Sound("start", master, 0.5f, 90, 0, &writer),
                             Sound("stop", master, 0.5f, 60, 0, &writer),
                             Sound("idle", master, 1.0f, 30, kSoundDataLoop, &writer),
                             Sound("running", master, 1.0f, 55, kSoundDataLoop, &writer),
                             Sound("rev", master, 0.8f, 70, 0, &writer),
                             0.0f, 1.0f, 12.0f, 0.3f, 1.3f, 0.3f, 0.8f, 0.75f, 2.0f, 0.5f, 0.75f, 0.1f, 1.0f, 0.1f,
                             0.1f, 0.02f, 0.0f};
    if (writer.Close() != 0)
        abort();
    gResourceManager->LoadRepository("sounds.data", kRepositoryLoadKeep);
    StartLoopbackSound();
    // Every name the player looks up names nothing here: no music, ambience or one-shot plays.
    for (TSoundList* list : gSoundPlayerState.lists)
        for (int i = 0; i < list->GetCount(); ++i)
            gCluster->userIds.FindOrAdd(list->GetEntry(i).name) = TClusterHandle();
    for (int i = 0; i <= kLinkBrakeOn; ++i)
        gCluster->userIds.FindOrAdd(TName(kSoundPlayerLinkNames[i])) = TClusterHandle();
    gSoundPlayerGame.Install(world);
    gSoundPlayer->OnClusterLoad();
    for (TVehicle& v : world->vehicles)
        v.node.flags &= ~kNodeDeferredUpdate;
    return *world;
}

// Each vehicle drives in a circle and presses its accelerator for 2 s in 4, at its own phase.
void Drive(TWorld& w, int count)
{
    ++w.frame;
    w.time += kStep;
    for (int i = 0; i < count; ++i)
    {
        TVehicle& v = w.vehicles[i];
        const float t = float(w.frame) * kStep + 0.25f * float(i);
        v.input = std::fmod(t, 4.0f) < 2.0f ? kVehicleSoundAccelerator : 0u;
        v.speed = 6.0f + 5.0f * std::sin(0.5f * t);
        v.node.world.SetTranslation(TVector(20.0f * std::cos(0.1f * t + float(i)), 0.0f, 20.0f * std::sin(0.1f * t)));
    }
}

void BM_SoundPlayerFrame(benchmark::State& state)
{
    TWorld& w = World();
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i)
        gSoundPlayer->AddVehicle(&w.machines[i]);
    Drive(w, count);
    gSoundPlayer->UpdateManager(kStep);
    uint64_t mallocs = 0, engineAllocs = 0, steadyMallocs = 0;
    int64_t frames = 0, steadyFrames = 0;
    for (auto _ : state)
    {
        Drive(w, count);
        const uint32_t m0 = sMallocs.load();
        const int32_t e0 = gMemoryAllocCount.load();
        const uint32_t serial = gXAudio2SoundManager->serialCounter;
        const auto start = std::chrono::steady_clock::now();
        gSoundPlayer->UpdateManager(kStep);
        const auto end = std::chrono::steady_clock::now();
        mallocs += sMallocs.load() - m0;
        engineAllocs += uint32_t(gMemoryAllocCount.load() - e0);
        if (gXAudio2SoundManager->serialCounter == serial)
        {
            steadyMallocs += sMallocs.load() - m0;
            ++steadyFrames;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        gXAudio2SoundManager->ThreadUpdateManager(kStep);
        gXAudio2SoundManager->UpdateManager(kStep);
        ++frames;
    }
    state.counters["us_per_vehicle"] =
        benchmark::Counter(double(frames) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["mallocs_per_frame"] = double(mallocs) / double(frames);
    state.counters["engine_allocs_per_frame"] = double(engineAllocs) / double(frames);
    state.counters["mallocs_per_frame_without_start"] = steadyFrames ? double(steadyMallocs) / double(steadyFrames) : 0.0;
    state.counters["playing"] = gXAudio2SoundManager->playingList.GetCount();
    gSoundPlayer->RemoveAllVehicles();
    gXAudio2SoundManager->FlushSounds();
}
BENCHMARK(BM_SoundPlayerFrame)->Arg(1)->Arg(kMaxVehicles)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1200);
}  // namespace

BENCHMARK_MAIN();
