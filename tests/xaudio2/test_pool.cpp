// The pool of sounds: allocation, the limit of playing sounds, release, the lists as cluster
// blocks and their restoring, pausing and resuming with the window.

#include <cmath>
#include <functional>

#include "core/stream/stream.h"
#include "sound_fixture.h"

namespace {
struct TReleases : TSoundMethods
{
    void OnSoundReleased(TSound* sound) override { released.push_back(sound); }
    std::vector<TSound*> released;
};
}  // namespace

TEST_F(SoundTest, PoolIsAStackWithWrappingSerials)
{
    TSoundData* loop = Data("loop", Tone(1, 0.1f), Group("/master"), kSoundDataLoop);
    Start();
    TSound* a = m->PlaySound(loop, nullptr, -1, 0);
    TSound* b = m->PlaySound(loop, nullptr, -1, 0);
    EXPECT_EQ(a, m->sounds[255]);
    EXPECT_EQ(b, m->sounds[254]);
    EXPECT_EQ(a->GetSerial(), 1u);
    EXPECT_EQ(b->GetSerial(), 2u);
    m->serialCounter = 0xFFFFFFFFu;
    TSound* c = m->PlaySound(loop, nullptr, -1, 0);
    EXPECT_EQ(c->GetSerial(), 1u);  // 0 is skipped
    EXPECT_EQ(c->GetState(), kSoundFree);  // not started
    EXPECT_EQ(m->freeList.GetCount(), 253);
}

TEST_F(SoundTest, AtMost255SoundsPlayAndRefusedSoundsReturnToThePool)
{
    TSoundData* loop = Data("loop", Tone(1, 0.1f), Group("/master"), kSoundDataLoop);
    Start();
    for (int i = 0; i < 255; ++i)
        ASSERT_NE(m->PlaySound(loop, nullptr, -1, 1), nullptr) << i;
    EXPECT_EQ(m->playingList.GetCount(), 255);
    {
        TLogCapture log;
        EXPECT_EQ(m->PlaySound(loop, nullptr, -1, 1), nullptr);
        EXPECT_EQ(m->PlaySoundWithParameters(loop, nullptr, SOUND_PARAMETER_VOLUME, 0.5f, -1, 0), nullptr);
        EXPECT_EQ(log.Count("TXAudio2SoundManager::_CanSoundPlay(): error: Maximum number of simultaneous sounds reached."), 2);
    }
    // The refused sound went back at once, reset.
    ASSERT_EQ(m->freeList.GetCount(), 1);
    TSound* back = m->sounds[m->freeList[0]];
    EXPECT_EQ(back->GetSerial(), 0u);
    EXPECT_EQ(back->pSoundData, nullptr);

    // A sound created without starting stays out of the pool until it plays or the engine stops.
    TSound* waiting = m->PlaySound(loop, nullptr, -1, 0);
    ASSERT_NE(waiting, nullptr);
    TLogCapture log;
    EXPECT_EQ(m->PlaySound(loop, nullptr, -1, 1), nullptr);
    EXPECT_TRUE(log.Contains("TXAudio2SoundManager::_AllocDynamicSound(): error: No free dynamic sounds left."));
}

TEST_F(SoundTest, DataThatCannotLoadIsRefused)
{
    TSoundGroup* master = Group("/master");
    TSoundData* broken = Data("broken", {1, 0, 3, 0}, master);
    Start();
    TLogCapture log;
    EXPECT_EQ(m->PlaySound(broken, nullptr, -1, 1), nullptr);
    EXPECT_EQ(m->PlaySound(nullptr, nullptr, -1, 1), nullptr);
    EXPECT_TRUE(log.Contains("TXAudio2SoundData::OnResourceLoad(): error: 'broken': the format lies outside the data"));
    EXPECT_EQ(m->freeList.GetCount(), 256);
}

TEST_F(SoundTest, EndedSoundsAreReleasedToTheirListeners)
{
    TSoundGroup* master = Group("/master");
    TSoundData* shortTone = Data("short", Tone(1, 0.05f), master);
    TSoundData* loop = Data("loop", Tone(1, 0.05f), master, kSoundDataLoop);
    Start();
    TReleases listener;
    m->AddSoundMethods(&listener);
    TSound* once = m->PlaySound(shortTone, nullptr, -1, 1);
    TSound* looping = m->PlaySound(loop, nullptr, -1, 1);
    ASSERT_TRUE(once && looping);
    EXPECT_EQ(once->GetState(), kSoundPlaying);
    Frames(0.2f);
    EXPECT_EQ(listener.released, std::vector<TSound*>{once});
    EXPECT_EQ(once->GetState(), kSoundFree);
    EXPECT_EQ(once->GetSerial(), 0u);
    EXPECT_EQ(m->playingList.GetCount(), 1);
    EXPECT_EQ(m->freeList.GetCount(), 255);
    // A looping sound plays on until it is stopped.
    EXPECT_EQ(looping->GetState(), kSoundPlaying);
    looping->Stop(1);
    EXPECT_EQ(looping->GetState(), kSoundStopped);
    Frames(0.02f);
    EXPECT_EQ(listener.released.size(), 2u);
    EXPECT_EQ(m->freeList.GetCount(), 256);
}

TEST_F(SoundTest, ListsAreSavedAsThreeBlocksAndVoicesComeBackAfterALoad)
{
    TSoundData* loop = Data("loop", Tone(1, 0.1f), Group("/master"), kSoundDataLoop);
    Start();
    EXPECT_EQ(m->GetSectionCount(), 3);
    EXPECT_EQ(m->GetSectionsSize(), 3084);
    void* block = nullptr;
    int size = 0;
    ASSERT_EQ(m->GetSection(1, &block, &size), 0);
    EXPECT_EQ(block, &m->playingList);
    EXPECT_EQ(size, 1028);
    EXPECT_EQ(m->GetSection(3, &block, &size), 1);

    m->PlaySound(loop, nullptr, -1, 1);
    m->PlaySound(loop, nullptr, -1, 1);
    Frames(0.1f);
    // A state load: the records and lists come back over the existing ones.
    TMemoryStream saved;
    TClusterManager* managers[] = {m};
    gCluster->Save(&saved, managers, 1);
    saved.Seek(0, 0);
    m->OnStateLoad(0, &saved);
    EXPECT_LT(samples::Rms(Frames(0.1f), 6, 0, 2205, 2205), 1e-6f);  // nothing plays while the records are replaced
    ASSERT_EQ(gCluster->LoadFromStream(&saved), 0);
    m->OnStateLoad(4, &saved);
    EXPECT_TRUE(m->flags & kXAudio2ListsLoaded);
    EXPECT_EQ(m->playingList.GetCount(), 2);
    const std::vector<float> out = Frames(0.2f);
    EXPECT_FALSE(m->flags & kXAudio2ListsLoaded);
    EXPECT_NEAR(samples::Rms(out, 6, 0, 4410, 4410), 2 * 0.5f / std::sqrt(2.0f), 0.01f);
}

TEST_F(SoundTest, RestoredListsThatDoNotDescribeThePoolAreMadeAgain)
{
    TSoundData* loop = Data("loop", Tone(1, 0.1f), Group("/master"), kSoundDataLoop);
    Pool(8);
    Start();
    TSound* playing = m->PlaySound(loop, nullptr, -1, 1);
    const int playingIndex = m->_GetSoundIndex(playing);
    struct Case
    {
        const char* what;
        int list;
        std::vector<int32_t> indices;
        int count;
    } cases[] = {
        {"a count above 256", 0, {}, 300},
        {"an index outside the pool", 2, {9}, 1},
        {"an index twice in one list", 0, {1, 1}, 2},
        {"an index in two lists", 2, {0}, 1},
    };
    for (const Case& c : cases)
    {
        // The three blocks as saved now, one of them spoiled.
        std::vector<std::vector<uint8_t>> blocks(3, std::vector<uint8_t>(1028));
        for (int i = 0; i < 3; ++i)
        {
            void* data;
            int size;
            m->GetSection(i, &data, &size);
            std::memcpy(blocks[size_t(i)].data(), data, 1028);
        }
        int32_t count = c.count;
        std::memcpy(blocks[size_t(c.list)].data(), &count, 4);
        if (!c.indices.empty())
            std::memcpy(blocks[size_t(c.list)].data() + 4, c.indices.data(), c.indices.size() * 4);
        TLogCapture log;
        for (int i = 0; i < 3; ++i)
            m->SetSection(i, blocks[size_t(i)].data(), 1028);
        Frames(0.02f);
        EXPECT_TRUE(log.Contains("the restored sound lists do not describe the pool: made again")) << c.what;
        EXPECT_EQ(m->freeList.GetCount(), 7) << c.what;
        ASSERT_EQ(m->playingList.GetCount(), 1) << c.what;
        EXPECT_EQ(m->playingList[0], playingIndex) << c.what;
        EXPECT_EQ(m->releaseList.GetCount(), 0) << c.what;
    }
}

TEST_F(SoundTest, TheWindowPausesAndResumesEverySound)
{
    TSoundGroup* master = Group("/master");
    TSoundData* loop = Data("loop", Tone(1, 0.1f), master, kSoundDataLoop);
    Start();
    TSound* a = m->PlaySound(loop, nullptr, -1, 1);
    TSound* b = m->PlaySound(loop, nullptr, -1, 1);
    Frames(0.04f);
    b->Pause();  // paused by game code
    m->OnDeviceDeactivate();
    EXPECT_EQ(a->GetState(), kSoundPaused);
    // Paused voices stay silent, however many frames pass.
    EXPECT_LT(samples::Rms(Frames(0.2f), 6, 0, 4410, 4410), 1e-6f);
    m->OnDeviceActivate();
    EXPECT_EQ(a->GetState(), kSoundPlaying);
    EXPECT_EQ(b->GetState(), kSoundPlaying);
    EXPECT_NEAR(samples::Rms(Frames(0.2f), 6, 0, 4410, 4410), 2 * 0.5f / std::sqrt(2.0f), 0.01f);
}

// A state loaded in a session that has not read a restored sound's data: the load requests every
// sound data before the records come back, so the sound plays again; a restored sound whose data
// cannot be read ends and gives its slot back.
TEST_F(SoundTest, AStateLoadRequestsTheSoundDataBeforeTheVoices)
{
    TSoundData* loop = Data("loop", Tone(1, 0.1f), Group("/master"), kSoundDataLoop);
    Start();
    m->PlaySound(loop, nullptr, -1, 1);
    Frames(0.1f);
    TMemoryStream saved;
    TClusterManager* managers[] = {m};
    const auto save = [&] {
        saved.SetSize(0);
        saved.Seek(0, 0);
        m->OnStateSave(1, &saved);
        gCluster->Save(&saved, managers, 1);
        saved.Seek(0, 0);
    };
    // Passes 0 and 1 before the records, as the state manager runs them, then the records and pass 4.
    const auto load = [&](const std::function<void()>& beforeTheRecords) {
        m->OnStateLoad(0, &saved);
        beforeTheRecords();
        m->OnStateLoad(1, &saved);
        ASSERT_EQ(gCluster->LoadFromStream(&saved), 0);
        m->OnStateLoad(4, &saved);
    };
    save();
    // The data as a session that never played it has it: not read.
    load([&] {
        m->_FreeSamples(loop);
        loop->SetLoaded(0, 0);
    });
    EXPECT_TRUE(loop->IsLoaded());
    std::vector<float> out = Frames(0.2f);
    EXPECT_NEAR(samples::Rms(out, 6, 0, 4410, 4410), 0.5f / std::sqrt(2.0f), 0.01f);
    ASSERT_EQ(m->playingList.GetCount(), 1);

    // Data that cannot be read any more.
    save();
    const uint32_t size = loop->dataSize;
    TLogCapture log;
    load([] {});
    m->_FreeSamples(loop);
    loop->SetLoaded(0, 0);
    loop->dataSize = 4;
    Frames(0.1f);
    EXPECT_TRUE(log.Contains("'loop': the restored sound cannot play"));
    EXPECT_EQ(m->playingList.GetCount(), 0);
    EXPECT_EQ(m->freeList.GetCount(), kXAudio2PoolSize);
    loop->dataSize = size;
}
