// Game sounds on the real sound service (a rendered loopback output): the sequences of the play
// modes, the limit of simultaneous plays, an exhausted pool, fades, stopping, game sounds at scene
// nodes, and the sounds particle emitters start.

#include "ogame/sound/gamesound.h"

#include <cstring>

#include "core/system/random.h"
#include "ogame/particles/particles.h"
#include "xaudio2/sound_fixture.h"

namespace
{
// The data of every released sound, in order.
struct TReleases : TSoundMethods
{
    void OnSoundReleased(TSound* sound) override { released.push_back(sound->pSoundData); }
    std::vector<TSoundData*> released;
};

class GameSoundTest : public SoundTest
{
public:
    void SetUp() override
    {
        SoundTest::SetUp();
        gRandom.Seed(7);
        master = Group("/master");
        for (int i = 0; i < 3; ++i)
            samples[i] = Data(("sample" + std::to_string(i)).c_str(), Tone(1, 0.05f, 0.5f, 400.0f + 200.0f * i), master);
        looping = Data("looping", Tone(1, 0.1f), master, kSoundDataLoop);
    }
    void TearDown() override
    {
        gGameSoundManager->EndManager();
        gGameSoundManager->nodes.DeleteAndFree();
        gGameSoundManager->sounds.DeleteAndFree();
        SoundTest::TearDown();
    }

    // The engine started with the game sound manager and the recorder listening.
    void StartGame()
    {
        Start();
        gGameSoundManager->BeginManager();
        m->AddSoundMethods(&releases);
    }

    TGameSound* Set(std::vector<TSoundData*> data, int mode = kGameSoundInOrder, int loop = 0)
    {
        TGameSound* g = gGameSoundManager->sounds.Add();
        g->playMode = mode;
        g->loop = loop;
        g->sampleCount = int(data.size());
        for (size_t i = 0; i < data.size(); ++i)
            g->aSoundData[i] = data[i];
        return g;
    }
    std::vector<TSoundData*> Samples(std::vector<int> order)
    {
        std::vector<TSoundData*> out;
        for (int i : order)
            out.push_back(samples[i]);
        return out;
    }

    TSoundGroup* master = nullptr;
    TSoundData* samples[3] = {};
    TSoundData* looping = nullptr;
    TReleases releases;
};
}  // namespace

TEST_F(GameSoundTest, ModesPlayTheirSequences)
{
    StartGame();
    TGameSound* once = Set(Samples({0, 1, 2}));
    ASSERT_EQ(once->Play(nullptr), kGameSoundStarted);
    EXPECT_EQ(once->active, 1);
    Frames(0.4f);
    EXPECT_EQ(releases.released, Samples({0, 1, 2}));
    EXPECT_EQ(once->active, 0);
    EXPECT_EQ(once->playing, 0);
    EXPECT_EQ(once->_PlayNext(), kGameSoundEnded);
    EXPECT_EQ(m->playingList.GetCount(), 0);

    releases.released.clear();
    TGameSound* looped = Set(Samples({0, 1, 2}), kGameSoundInOrder, 1);
    ASSERT_EQ(looped->Play(nullptr), kGameSoundStarted);
    Frames(0.4f);
    ASSERT_GE(releases.released.size(), 5u);
    releases.released.resize(5);
    EXPECT_EQ(releases.released, Samples({0, 1, 2, 0, 1}));
    looped->Stop(1);
    Frames(0.1f);
    EXPECT_EQ(m->playingList.GetCount(), 0);

    // Shuffled: every sample once, in some order; one random sample: one play, then the end.
    releases.released.clear();
    TGameSound* shuffled = Set(Samples({0, 1, 2}), kGameSoundShuffled);
    ASSERT_EQ(shuffled->Play(nullptr), kGameSoundStarted);
    Frames(0.4f);
    std::vector<TSoundData*> order = releases.released;
    std::sort(order.begin(), order.end());
    std::vector<TSoundData*> all = Samples({0, 1, 2});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(order, all);
    releases.released.clear();
    TGameSound* one = Set(Samples({0, 1, 2}), kGameSoundOneRandom, 1);
    ASSERT_EQ(one->Play(nullptr), kGameSoundStarted);
    Frames(0.3f);
    EXPECT_EQ(releases.released.size(), 1u);
    EXPECT_EQ(one->active, 0);
}

TEST_F(GameSoundTest, NoRepeatModeTakesTheFollowingSampleWhenItDrawsTheCurrentOne)
{
    StartGame();
    // A seed whose first two draws in 0..2 are both 2: Play starts at the last sample, and the next
    // draw equals it.
    uint32_t seed = 1;
    for (;; ++seed)
    {
        TRandom r(seed);
        if (r.GetInt(2) == 2 && r.GetInt(2) == 2)
            break;
    }
    gRandom.Seed(seed);
    TGameSound* g = Set(Samples({0, 1, 2}), kGameSoundRandomNoRepeat);
    ASSERT_EQ(g->Play(nullptr), kGameSoundStarted);
    EXPECT_EQ(g->current, 0);
    Frames(0.04f);
    ASSERT_EQ(m->playingList.GetCount(), 1);
    EXPECT_EQ(m->sounds[m->playingList[0]]->pSoundData, samples[0]);
}

TEST_F(GameSoundTest, LimitsAndAnExhaustedPool)
{
    StartGame();
    TGameSound* two = Set({looping});
    two->maxPlays = 2;
    EXPECT_EQ(two->Play(nullptr), kGameSoundStarted);
    EXPECT_EQ(two->Play(nullptr), kGameSoundStarted);
    EXPECT_EQ(two->Play(nullptr), kGameSoundLimit);
    EXPECT_EQ(two->playing, 2);
    EXPECT_EQ(two->pSound, nullptr);  // only a set of one play remembers its sound

    TGameSound* starved = Set({looping});
    const int freeCount = m->freeList.GetCount();
    m->freeList.Clear();
    EXPECT_EQ(starved->Play(nullptr), kGameSoundNoSound);
    EXPECT_EQ(starved->playing, 0);
    EXPECT_EQ(starved->active, 0);
    for (int i = 0; i < freeCount; ++i)
        m->freeList.Add(i);
}

TEST_F(GameSoundTest, ASingleSampleWithLoopPlaysOnceUnlessItsDataLoops)
{
    StartGame();
    TGameSound* plain = Set({samples[0]}, kGameSoundInOrder, 1);
    TGameSound* loops = Set({looping}, kGameSoundInOrder, 1);
    ASSERT_EQ(plain->Play(nullptr), kGameSoundStarted);
    ASSERT_EQ(loops->Play(nullptr), kGameSoundStarted);
    Frames(0.4f);
    EXPECT_EQ(releases.released, std::vector<TSoundData*>{samples[0]});
    EXPECT_EQ(plain->active, 0);
    // The released sound is no longer the set's: nothing reaches the pool's next user through it.
    EXPECT_EQ(plain->pSound, nullptr);
    ASSERT_NE(loops->pSound, nullptr);
    EXPECT_EQ(loops->pSound->GetState(), kSoundPlaying);
}

TEST_F(GameSoundTest, ASoundThatDoesNotStartIsNeitherCountedNorKept)
{
    StartGame();
    TGameSound* g = Set({nullptr});
    EXPECT_EQ(g->Play(nullptr), kGameSoundNoSound);
    EXPECT_EQ(g->playing, 0);
    EXPECT_EQ(g->pSound, nullptr);
    // Its limit of one is free again: the set is not left mute.
    g->aSoundData[0] = looping;
    EXPECT_EQ(g->Play(nullptr), kGameSoundStarted);
    EXPECT_EQ(g->playing, 1);
}

TEST_F(GameSoundTest, OutOfRangeCountsAndModesAreLoggedAndPlayedSafely)
{
    StartGame();
    struct Case
    {
        int count;
        int mode;
        const char* logged;
    } cases[] = {
        {40, kGameSoundInOrder, "sound set 5: 40 samples (at most 16 are played)"},
        {3, 9, "sound set 5: play mode 9 (played in order)"},
    };
    for (const Case& c : cases)
    {
        TGameSound* g = Set(Samples({0, 1, 2}));
        for (int i = 3; i < kGameSoundMaxSamples; ++i)
            g->aSoundData[i] = samples[0];
        g->identifier = 5;
        g->sampleCount = c.count;
        g->playMode = c.mode;
        TLogCapture log;
        EXPECT_EQ(g->Play(nullptr), kGameSoundStarted) << c.logged;
        EXPECT_TRUE(log.Contains(std::string("TGameSound::Play(): error: ") + c.logged));
        EXPECT_EQ(g->current, 0) << c.logged;
        EXPECT_EQ(g->playsLeft, (c.count > 16 ? 16 : c.count) - 1) << c.logged;
        g->Stop(1);
    }
}

TEST_F(GameSoundTest, StopEndsTheSequenceAndASoundStartedAfterItPlaysOn)
{
    StartGame();
    TGameSound* g = Set({looping}, kGameSoundInOrder, 1);
    g->fadeOutTime = 0.2f;
    ASSERT_EQ(g->Play(nullptr), kGameSoundStarted);
    TSound* first = g->pSound;
    Frames(0.04f);
    g->Stop(0);
    EXPECT_EQ(g->active, 0);
    EXPECT_EQ(g->playing, 0);
    EXPECT_EQ(first->GetState(), kSoundPlaying);  // fading out
    ASSERT_EQ(g->Play(nullptr), kGameSoundStarted);
    TSound* second = g->pSound;
    Frames(0.4f);
    EXPECT_EQ(releases.released.size(), 1u);
    EXPECT_EQ(g->pSound, second);
    EXPECT_EQ(second->GetState(), kSoundPlaying);
    EXPECT_EQ(g->playing, 1);
}

TEST_F(GameSoundTest, LevelsFadesAndParametersReachTheSound)
{
    StartGame();
    TGameSound* g = Set({looping}, kGameSoundInOrder, 1);
    g->volume = 0.5f;
    g->pitch = 1.25f;
    g->fadeInTime = 0.2f;
    g->fadeOutTime = 0.3f;
    g->startDelay = 0.04f;
    g->curveDistanceScaler = 20.0f;
    ASSERT_EQ(g->Play(nullptr), kGameSoundStarted);
    TSound* s = g->pSound;
    EXPECT_EQ(s->owner, g);
    EXPECT_FLOAT_EQ(s->volumeRamp.target, 0.5f);
    EXPECT_FLOAT_EQ(s->pitchRamp.target, 1.25f);
    EXPECT_FLOAT_EQ(s->fadeInTime, 0.2f);
    EXPECT_FLOAT_EQ(s->fadeOutTime, 0.3f);
    EXPECT_FLOAT_EQ(s->curveDistanceScaler, 20.0f);
    EXPECT_EQ(s->curve, &g->curve[0].distance);
    // The fade-in runs from silence.
    EXPECT_FLOAT_EQ(s->fadeLevel, 0.0f);
    Frames(0.1f);
    EXPECT_GT(s->fadeLevel, 0.0f);
    EXPECT_LT(s->fadeLevel, 1.0f);
    g->SetParameter(SOUND_PARAMETER_VOLUME_NOW, 0.25f);
    EXPECT_FLOAT_EQ(s->volume, 0.25f);
    g->SetParameterInt(SOUND_PARAMETER_STOP_AFTER_FADE, 0);
    EXPECT_FALSE(s->flags & kSoundStopAfterFade);
}

TEST_F(GameSoundTest, NodesPlayWhileVisibleAndStopWhenHidden)
{
    StartGame();
    TTestNode place(3, 0, 4);
    TGameSoundNode* sound = gGameSoundManager->nodes.Add();
    sound->pGameSound = Set({looping}, kGameSoundInOrder, 1);
    place.node.AddObject(sound);
    place.node.SetVisible(0, 0);
    place.node.SetVisible(1, 0);
    ASSERT_NE(sound->pGameSound->pSound, nullptr);
    EXPECT_EQ(sound->pGameSound->pSound->pNode, &place.node);
    place.node.SetVisible(0, 0);
    // Stopped and flushed at once.
    EXPECT_EQ(m->playingList.GetCount(), 0);
    EXPECT_EQ(sound->pGameSound->active, 0);

    sound->autoplay = 0;
    place.node.SetVisible(1, 0);
    EXPECT_EQ(m->playingList.GetCount(), 0);
    // Game code plays, shapes and stops it through the node.
    EXPECT_EQ(sound->Play(0), kGameSoundStarted);
    sound->SetParameter(SOUND_PARAMETER_PITCH_NOW, 0.8f);
    EXPECT_FLOAT_EQ(sound->pGameSound->pSound->pitch, 0.8f);
    sound->Stop();
    Frames(0.02f);
    EXPECT_EQ(m->playingList.GetCount(), 0);
    place.node.DeleteObject(sound);
}

TEST_F(GameSoundTest, OnlyTheManagersGameSoundsHearTheirSoundsReleased)
{
    StartGame();
    // A game sound outside the manager's array, and an owner word that names nothing.
    TGameSound outside;
    outside.sampleCount = 1;
    outside.aSoundData[0] = samples[0];
    outside.playing = 1;
    TSound* a = m->PlaySound(samples[0], nullptr, -1, 1);
    TSound* b = m->PlaySound(samples[1], nullptr, -1, 1);
    ASSERT_TRUE(a && b);
    a->owner = &outside;
    b->owner = reinterpret_cast<void*>(uintptr_t(0x10));
    Frames(0.2f);
    EXPECT_EQ(releases.released.size(), 2u);
    EXPECT_EQ(outside.playing, 1);
}

namespace
{
// Cluster data holding one game sound record with the defaults and no samples.
std::vector<uint32_t> OneGameSoundData()
{
    const uint32_t words = sizeof(TGameSound) / 4;
    uint32_t magic = 0;
    std::memcpy(&magic, "OCMH", 4);
    std::vector<uint32_t> data = {magic, 0, words * 4 + 4, 1, 0, 1, uint32_t(kClassGameSound)};
    const TGameSound defaults;
    uint32_t record[sizeof(TGameSound) / 4];
    std::memcpy(record, static_cast<const void*>(&defaults), sizeof(record));
    for (uint32_t i = 0; i < words; ++i)
        data.push_back(i >= 19 && i <= 35 ? 0xFFFFFFFFu : record[i]);  // aSoundData and pSound: null
    data.push_back(0);  // no user ids
    return data;
}
}  // namespace

// A level loaded over the engine's repository replaces the array of game sounds: a game sound of the
// engine's data (the interface's click) still moves its sequence on when its sounds end.
TEST_F(GameSoundTest, AGameSoundOfDataALaterLoadReplacedPlaysItsSequenceOn)
{
    StartGame();
    std::vector<uint32_t> engine = OneGameSoundData(), level = OneGameSoundData();
    gCluster->Load(engine.data(), uint32_t(engine.size() * 4), kClusterLoadKeep | kClusterLoadNoNotice);
    ASSERT_EQ(gGameSoundManager->sounds.GetCount(), 1);
    TGameSound* click = gGameSoundManager->sounds[0];
    gCluster->Load(level.data(), uint32_t(level.size() * 4), kClusterLoadKeep | kClusterLoadNoNotice);
    ASSERT_EQ(gGameSoundManager->sounds.GetCount(), 1);
    ASSERT_NE(gGameSoundManager->sounds[0], click);
    click->sampleCount = 2;
    click->aSoundData[0] = samples[0];
    click->aSoundData[1] = samples[1];
    ASSERT_EQ(click->Play(nullptr), kGameSoundStarted);
    Frames(0.3f);
    EXPECT_EQ(releases.released, Samples({0, 1}));
    EXPECT_EQ(click->playing, 0);
    EXPECT_EQ(click->active, 0);
    gCluster->Clear();
}

TEST_F(GameSoundTest, AParticleEmitterPlaysItsSoundAtItsNodeOnlyWhenLive)
{
    StartGame();
    TTestNode at(1, 2, 3);
    TParticleEmitterData* data = gParticleManager->CreateEmitterData(TName("sparks"));
    data->pSoundData = looping;
    TParticleEmitter* emitter = gParticleManager->CreateEmitter(&at.node, data);
    const int32_t counter = gParticleManager->liveCounter;
    // A start the scene restores plays nothing; a live one plays the data at the emitter's node.
    gParticleManager->SetLive(0, 1);
    emitter->Start();
    EXPECT_EQ(m->playingList.GetCount(), 0);
    gParticleManager->SetLive(1, 1);
    emitter->Start();
    ASSERT_EQ(m->playingList.GetCount(), 1);
    TSound* sound = m->sounds[m->playingList[0]];
    EXPECT_EQ(sound->pSoundData, looping);
    EXPECT_EQ(sound->pNode, &at.node);
    sound->Stop(1);
    Frames(0.1f);
    ASSERT_EQ(m->playingList.GetCount(), 0);
    at.node.DeleteObject(emitter);
    gParticleManager->emitters.DeleteAndFree();
    gParticleManager->emitterData.DeleteAndFree();
    gParticleManager->liveCounter = counter;
}
