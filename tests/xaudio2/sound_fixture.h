// Test world of the sound backend: the manager on loopback devices that the tests render, buses,
// sound data written into a repository with the engine's repository writer, the pool of sounds, and
// frames that update the manager and render what it mixed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <string>
#include <vector>

#include "audio/samples.h"
#include "core/system/core.h"
#include "core/system/platform_test_util.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "xaudio2/xaudio2.h"

inline audio::DeviceDetails Device(const char* name, int rate, int channels, int bits = 32)
{
    audio::DeviceDetails d;
    d.name = name;
    d.rate = rate;
    d.channels = channels;
    d.bits = bits;
    d.formatTag = bits == 32 ? audio::kFormatFloat : audio::kFormatPcm;
    d.channelMask = audio::LayoutMask(channels);
    return d;
}

inline TVariable* Variable(const char* dotted)
{
    return gCommandManager->FindVariable(TName(dotted));
}

// A node of the test's own at a position.
struct TTestNode
{
    TTestNode(float x, float y, float z)
    {
        node.flags &= ~kNodeDeferredUpdate;
        MoveTo(x, y, z);
    }
    void MoveTo(float x, float y, float z)
    {
        TMatrix m;
        m.SetIdentity();
        m.SetTranslation(TVector(x, y, z));
        node.local = node.world = m;
    }
    TNode node;
};

class SoundTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        folder = new TScratchFolder();
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        gFileStreamManager->SetRoot(".");
        gCluster->BuildTypeTable();
        gResourceManager->BeginManager();
        m = gXAudio2SoundManager;
        m->SetListenerHandler(nullptr);
        Variable("sound.enabled")->SetInt(1);
        Variable("sound.reverb")->SetInt(0);
        Variable("sound.device.index")->SetInt(0);
        Variable("sound.dopplerscale")->SetFloat(0.1f);
        Variable("sound.distancescale")->SetFloat(100.0f);
        // "/master" at full volume (its variable's default silences it).
        Variable("device.audio.mainvolume")->SetFloat(10.0f);
        Variable("device.audio.ambientvolume")->SetFloat(0.0f);
        Variable("device.audio.effectsvolume")->SetFloat(8.0f);
        Variable("device.audio.musicvolume")->SetFloat(4.0f);
        Variable("device.audio.speechvolume")->SetFloat(4.0f);
        UseDevices({Device("Loopback", 44100, 6)});
    }
    void TearDown() override
    {
        Clean();
        gResourceManager->FinalizeManager();
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        delete folder;
        gManagerManager->lockState = savedLock;
    }

    // The manager as it was before the test: stopped, without sounds, data or buses.
    void Clean()
    {
        m->_Stop();
        m->soundMethods.Clear();
        m->SetListenerHandler(nullptr);
        for (int i = 0; i < m->datas.GetCount(); ++i)
            m->_FreeSamples(m->datas[i]);
        gResourceManager->UnloadAll();
        m->sounds.DeleteAndFree();
        m->datas.DeleteAndFree();
        m->groups.DeleteAndFree();
        m->freeList.Clear();
        m->playingList.Clear();
        m->releaseList.Clear();
        m->flags = 0;
        m->reverbPreset = 0;
        m->ambientReverbPreset = 0;
        m->serialCounter = 0;
        m->presets.Clear();
        m->listener = audio::Listener{{0, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}};
        m->defaultListener = TDefaultSoundListenerHandler();
        m->SetDevices(&devices);
    }

    void UseDevices(std::vector<audio::DeviceDetails> list)
    {
        devices.list = std::move(list);
        m->SetDevices(&devices);
    }

    TXAudio2SoundGroup* Group(const char* name, TSoundGroup* parent = nullptr)
    {
        TXAudio2SoundGroup* g = m->groups.Add();
        g->name = TName(name);
        if (parent)
            g->AddDependency(parent, 0);
        return g;
    }

    // Sound data whose bytes go into the next repository (WriteData).
    TXAudio2SoundData* Data(const char* name, std::vector<uint8_t> bytes, TSoundGroup* group, uint32_t flags = 0)
    {
        TXAudio2SoundData* d = m->datas.Add();
        d->name = TName(name);
        d->pGroup = group;
        d->flags = flags;
        pending.push_back({d, std::move(bytes)});
        return d;
    }

    void WriteData()
    {
        const std::string file = folder->path + "/sounds" + std::to_string(nextRepository) + ".data";
        TRepositoryWriter writer;
        ASSERT_EQ(writer.Open(file.c_str(), uint32_t(nextRepository++), 0, nullptr, 0), 0);
        for (auto& [data, bytes] : pending)
            ASSERT_EQ(writer.AddResource(data, bytes.data(), uint32_t(bytes.size()), 0), 0);
        ASSERT_EQ(writer.Close(), 0);
        gResourceManager->LoadRepository(file.c_str(), kRepositoryLoadKeep);
        pending.clear();
    }

    void Pool(int n = kXAudio2PoolSize)
    {
        for (int i = 0; i < n; ++i)
        {
            m->sounds.Add();
            m->freeList.Add(i);
        }
    }

    // Data written, the pool filled, the engine started.
    void Start()
    {
        if (!pending.empty())
            WriteData();
        if (m->sounds.GetCount() == 0)
            Pool();
        m->_Start();
        ASSERT_NE(m->output, nullptr);
        // The reverb starts enabled; the tests measure the direct output without it.
        Variable("sound.reverb")->SetInt(0);
    }

    // The frames of `seconds` at steps of dt: each step the workers' group update, the frame update,
    // then the output of the step rendered.
    std::vector<float> Frames(float seconds, float dt = 0.02f)
    {
        std::vector<float> out;
        const int channels = m->output->GetLayoutChannels();
        const int steps = int(seconds / dt + 0.5f);
        for (int s = 0; s < steps; ++s)
        {
            m->ThreadUpdateManager(dt);
            m->UpdateManager(dt);
            const int frames = int(dt * m->output->GetRate() + 0.5f);
            const size_t at = out.size();
            out.resize(at + size_t(frames) * size_t(channels));
            m->output->Render(out.data() + at, frames);
        }
        return out;
    }

    std::vector<uint8_t> Tone(int channels, float seconds, float amplitude = 0.5f, float frequency = 1000)
    {
        const int frames = int(seconds * 44100);
        return samples::PcmSound(samples::Tone(channels, 44100, frames, std::vector<float>(8, frequency),
                                               std::vector<float>(8, amplitude)),
                                 channels, 44100);
    }

    TXAudio2SoundManager* m = nullptr;
    audio::LoopbackDevices devices{{}};
    TScratchFolder* folder = nullptr;
    std::vector<std::pair<TSoundData*, std::vector<uint8_t>>> pending;
    int nextRepository = 900;
    int savedLock = 0;
    int32_t savedFsLocked = 0;
    TName savedRoot;
};
