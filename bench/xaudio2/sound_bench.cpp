// The sound manager's frame with 255 playing sounds on a loopback output (stereo, 44.1 kHz): 128
// sounds on nodes that move every frame and 127 without a node, their levels, ramps, 3D positions and
// Doppler computed and set through the audio layer, committed at once. Against it, the same frame's
// plain OpenAL calls (gain, pitch and position of 255 sources). Reported: microseconds per sound and
// frame, and the allocations a frame makes after the first (engine allocations and malloc calls).
// Goal: no allocation while sounds play.

#include <benchmark/benchmark.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/memory.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "loopback.h"

namespace
{
constexpr int kSounds = 255;
constexpr float kStep = 1.0f / 60;

struct TWorld
{
    audio::LoopbackDevices devices{{}};
    std::vector<TNode*> nodes;
    int frame = 0;
};

TWorld& World()
{
    static TWorld* world = nullptr;
    if (world)
        return *world;
    world = new TWorld();
    char folder[] = "/tmp/onda-sound-bench-XXXXXX";
    OpenLoopbackSound(&world->devices, folder);
    TXAudio2SoundManager* m = gXAudio2SoundManager;

    TXAudio2SoundGroup* master = m->groups.Add();
    master->name = TName("/master");
    TXAudio2SoundData* data = m->datas.Add();
    data->name = TName("tone");
    data->pGroup = master;
    data->flags = kSoundDataLoop;
    const std::vector<uint8_t> bytes =
        samples::PcmSound(samples::Tone(1, 44100, 44100, {1000}, {0.25f}), 1, 44100);
    TRepositoryWriter writer;
    if (writer.Open("sounds.data", 900, 0, nullptr, 0) != 0 ||
        writer.AddResource(data, bytes.data(), uint32_t(bytes.size()), 0) != 0 || writer.Close() != 0)
        abort();
    gResourceManager->LoadRepository("sounds.data", kRepositoryLoadKeep);
    StartLoopbackSound();
    for (int i = 0; i < kSounds; ++i)
    {
        TNode* node = nullptr;
        if (i % 2 == 0)
        {
            node = new TNode();
            node->flags &= ~kNodeDeferredUpdate;
            node->world.SetIdentity();
            world->nodes.push_back(node);
        }
        TSound* s = m->PlaySoundWithParameters(data, node, SOUND_PARAMETER_PITCH_RANDOM, 0.2f, -1, 0);
        if (!s)
            abort();
        s->SetParameter(SOUND_PARAMETER_VOLUME, 0.5f);
        s->SetParameter(SOUND_PARAMETER_VOLUME_TIME, 10.0f);
    }
    return *world;
}

// Every node on its own circle around the listener.
void MoveNodes(TWorld& w)
{
    ++w.frame;
    for (size_t i = 0; i < w.nodes.size(); ++i)
    {
        const float a = 0.02f * float(w.frame) + float(i);
        const float r = 5.0f + float(i % 40);
        w.nodes[i]->world.SetTranslation(TVector(r * std::cos(a), 1.0f, r * std::sin(a)));
    }
}

void Frame(TWorld& w)
{
    MoveNodes(w);
    gXAudio2SoundManager->ThreadUpdateManager(kStep);
    gXAudio2SoundManager->UpdateManager(kStep);
}

void BM_SoundManagerFrame(benchmark::State& state)
{
    TWorld& w = World();
    Frame(w);
    uint64_t mallocs = 0, engineAllocs = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        const uint32_t m0 = sMallocs.load();
        const int32_t e0 = gMemoryAllocCount.load();
        Frame(w);
        mallocs += sMallocs.load() - m0;
        engineAllocs += uint32_t(gMemoryAllocCount.load() - e0);
        ++frames;
    }
    state.counters["us_per_sound"] =
        benchmark::Counter(double(frames) * kSounds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["mallocs_per_frame"] = double(mallocs) / double(frames);
    state.counters["engine_allocs_per_frame"] = double(engineAllocs) / double(frames);
    state.counters["playing"] = gXAudio2SoundManager->playingList.GetCount();
}
BENCHMARK(BM_SoundManagerFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

// The same frame's plain OpenAL calls: gain, pitch and position of every source, deferred and processed.
void BM_PlainOpenALFrame(benchmark::State& state)
{
    TWorld& w = World();
    std::vector<ALuint> sources(kSounds);
    alGenSources(kSounds, sources.data());
    int64_t frames = 0;
    for (auto _ : state)
    {
        MoveNodes(w);
        alDeferUpdatesSOFT();
        for (int i = 0; i < kSounds; ++i)
        {
            const float a = 0.02f * float(w.frame) + float(i);
            alSourcef(sources[size_t(i)], AL_GAIN, 0.5f + 0.1f * std::sin(a));
            alSourcef(sources[size_t(i)], AL_PITCH, 1.0f + 0.01f * std::cos(a));
            alSource3f(sources[size_t(i)], AL_POSITION, std::cos(a), 0.0f, std::sin(a));
        }
        alProcessUpdatesSOFT();
        ++frames;
    }
    alDeleteSources(kSounds, sources.data());
    state.counters["us_per_sound"] =
        benchmark::Counter(double(frames) * kSounds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(BM_PlainOpenALFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);
}  // namespace

BENCHMARK_MAIN();
