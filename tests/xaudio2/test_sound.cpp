// A sound's parameters, fades, the sound that is created without starting, flushing, and the scripts
// a sound runs.

#include "engine/sound/recording_script.h"
#include "sound_fixture.h"

TEST_F(SoundTest, Parameters)
{
    TSoundData* loop = Data("loop", Tone(1, 0.1f), Group("/master"), kSoundDataLoop);
    Start();
    TXAudio2Sound* s = static_cast<TXAudio2Sound*>(m->PlaySound(loop, nullptr, -1, 0));
    ASSERT_NE(s, nullptr);
    s->SetParameter(SOUND_PARAMETER_PITCH_RANDOM, 0.0f);
    EXPECT_EQ(s->pitch, 1.0f);
    EXPECT_EQ(s->pitchRamp.target, 1.0f);
    for (int i = 0; i < 20; ++i)
    {
        s->SetParameter(SOUND_PARAMETER_PITCH_RANDOM, 0.5f);
        EXPECT_GT(s->pitch, 0.5f);
        EXPECT_LT(s->pitch, 1.5f);
        EXPECT_EQ(s->pitchRamp.current, s->pitch);
    }
    s->SetParameter(SOUND_PARAMETER_PITCH, 2.0f);
    EXPECT_EQ(s->pitchRamp.target, 2.0f);
    EXPECT_NE(s->pitchRamp.current, 2.0f);
    s->SetParameter(SOUND_PARAMETER_VOLUME_NOW, 0.3f);
    EXPECT_EQ(s->volume, 0.3f);
    EXPECT_EQ(s->volumeRamp.current, 0.3f);
    // Not playing: a fade-in starts from silence, a fade-out from full level.
    s->SetParameter(SOUND_PARAMETER_FADE_IN_TIME, 1.0f);
    EXPECT_EQ(s->fadeLevel, 0.0f);
    s->SetParameter(SOUND_PARAMETER_FADE_OUT_TIME, 1.0f);
    EXPECT_EQ(s->fadeLevel, 1.0f);
    // The stop-after-fade flag takes integers only.
    s->SetParameter(SOUND_PARAMETER_STOP_AFTER_FADE, 0.0f);
    EXPECT_TRUE(s->flags & kSoundStopAfterFade);
    s->SetParameterInt(SOUND_PARAMETER_STOP_AFTER_FADE, 0);
    EXPECT_FALSE(s->flags & kSoundStopAfterFade);
    s->SetParameterInt(SOUND_PARAMETER_DIRECT_LEVEL, 2);
    EXPECT_EQ(s->directLevel, 2.0f);
    // A ramp time of 0 moves at once, without a step of 0 spoiling the value.
    s->SetParameter(SOUND_PARAMETER_PITCH_TIME, 0.0f);
    s->pitchRamp.Update(0.0f);
    EXPECT_EQ(s->pitchRamp.current, s->pitch);
    s->pitchRamp.Update(0.02f);
    EXPECT_EQ(s->pitchRamp.current, 2.0f);
    s->SetParameter(SOUND_PARAMETER_VOLUME_TIME, 0.5f);
    EXPECT_EQ(s->volumeRamp.rate, 2.0f);
    s->SetParameter(1234, 5.0f);  // ignored
}

TEST_F(SoundTest, FadeInRisesToFullLevel)
{
    TSoundData* loop = Data("loop", Tone(1, 0.2f), Group("/master"), kSoundDataLoop);
    Start();
    TSound* s = m->PlaySoundWithParameters(loop, nullptr, SOUND_PARAMETER_FADE_IN_TIME, 0.5f, -1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags & kSoundFadeOut, kSoundFadeIn);
    const std::vector<float> out = Frames(0.7f);
    const float full = 0.5f / std::sqrt(2.0f);
    EXPECT_NEAR(samples::Rms(out, 6, 0, 10584, 882), full * 0.5f, full * 0.06f);  // about 0.25 s in
    EXPECT_NEAR(samples::Rms(out, 6, 0, 26460, 2205), full, full * 0.01f);
    EXPECT_EQ(s->flags & kSoundFadeOut, 0u);
}

TEST_F(SoundTest, SoundsCreatedWithoutStartingAndFlushed)
{
    TSoundData* loop = Data("loop", Tone(1, 0.2f), Group("/master"), kSoundDataLoop);
    Start();
    TSound* s = m->PlaySoundWithParameters(loop, nullptr, SOUND_PARAMETER_VOLUME_NOW, 0.5f, SOUND_PARAMETER_NOSTART, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetState(), kSoundFree);
    EXPECT_EQ(m->playingList.GetCount(), 0);
    s->Play(-1, nullptr);
    EXPECT_EQ(s->GetState(), kSoundPlaying);
    s->Play(-1, nullptr);  // playing already: nothing
    EXPECT_EQ(m->playingList.GetCount(), 1);
    s->Stop(1);
    m->FlushSounds();
    EXPECT_EQ(s->GetState(), kSoundFree);
    EXPECT_EQ(m->freeList.GetCount(), 256);
}

// A sound puts itself into its scripts when it starts: the start script runs then, the sync-point
// script at each sync point with its value, the end script when the sound is released.
TEST_F(SoundTest, ScriptsGetTheSoundAndRun)
{
    TSoundData* once = Data("once", Tone(1, 0.05f), Group("/master"));
    Start();
    std::vector<std::string> calls;
    TRecordingScript start("start", &calls), end("end", &calls), sync("sync", &calls);
    TSound* s = m->PlaySound(once, nullptr, -1, 0);
    start.sound = end.sound = sync.sound = s;
    s->pScriptStart = &start;
    s->pScriptEnd = &end;
    s->pScriptSyncPoint = &sync;
    s->Play(-1, nullptr);
    EXPECT_EQ(end.Held(), "the sound");
    s->OnSyncPoint(4);
    Frames(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"start runs with the sound", "sync runs with the sound and 4",
                                               "end runs with the sound"}));
    EXPECT_EQ(m->playingList.GetCount(), 0);
}
