// The per-sound mixing on loopback outputs, 1 kHz tones at half scale: the fixed channel maps of
// sounds without a node, start delays, fades, distance curves, Doppler and panning.

#include <functional>

#include "engine/render/camera.h"
#include "sound_fixture.h"

namespace {
// The RMS of a sine is its amplitude divided by the square root of 2: about 0.354 for a tone at
// half scale.
constexpr float kToneRms = 0.5f / 1.41421356f;
// Within 0.1 dB.
constexpr float kDb01 = 0.0116f;

// Adds the power of the channels, from `from` for `count` frames, so the result does not depend on
// how a sound is spread over the speakers. Two channels with an RMS of 0.3 and 0.4 give 0.5.
float Total(const std::vector<float>& out, int channels, int from, int count)
{
    double sum = 0;
    for (int c = 0; c < channels; ++c)
    {
        const double r = samples::Rms(out, channels, c, from, count);
        sum += r * r;
    }
    return float(std::sqrt(sum));
}

// The active camera of a test, without the device layer's camera array.
struct TTestCameras : TCameraManager
{
    // The manager has no cameras of its own; the test names the active one through SetCamera.
    TCamera* GetDefaultCamera() override { return nullptr; }
    int GetCameraCount() override { return 0; }
    TCamera* GetCameraAt(int) override { return nullptr; }
};

// Stops every sound when it leaves its scope: declared after a case's nodes, it runs before they go,
// so no sound is left pointing at a node that no longer exists.
struct TStopSoundsAtEnd
{
    SoundTest& t;
    ~TStopSoundsAtEnd() { t.m->_Stop(); }
};
}  // namespace

TEST_F(SoundTest, MixingOfSounds)
{
    struct Case
    {
        const char* what;
        int outputChannels;
        // Gets the fixture with the device already chosen, and must add its data and call Start
        // itself.
        std::function<void(SoundTest&)> run;
    };
    const Case cases[] = {
        {"mono without a node on 5.1: the channel map, nothing on the low-frequency channel", 6,
         [](SoundTest& t) {
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             ASSERT_NE(t.m->PlaySound(t.m->datas[0], nullptr, -1, 1), nullptr);
             // 0.3 s is 15 steps of 882 frames, 13230 in all. The window of 8820 frames from 4410
             // skips the first 0.1 s, where levels may still be settling. Most cases below measure
             // the same window.
             const std::vector<float> out = t.Frames(0.3f);
             // In the order front left, front right, centre, low frequency, back left, back right.
             // The low-frequency level is 0, which makes its relative tolerance 0 too; the added
             // 1e-6 leaves room for rounding.
             const float levels[6] = {1, 1, 0.75f, 0, 0.8f, 0.8f};
             for (int c = 0; c < 6; ++c)
                 EXPECT_NEAR(samples::Rms(out, 6, c, 4410, 8820), kToneRms * levels[c], kToneRms * levels[c] * kDb01 + 1e-6f)
                     << "channel " << c;
         }},
        {"stereo without a node on stereo: identity, reverb send 0.5", 2,
         [](SoundTest& t) {
             // The channels differ in amplitude, so that swapping or mixing them would show.
             const std::vector<int16_t> tone = samples::Tone(2, 44100, 22050, {1000, 1000}, {0.5f, 0.25f});
             t.Data("tone", samples::PcmSound(tone, 2, 44100), t.Group("/master"), kSoundDataLoop);
             t.Start();
             TXAudio2Sound* s = static_cast<TXAudio2Sound*>(t.m->PlaySound(t.m->datas[0], nullptr, -1, 1));
             ASSERT_NE(s, nullptr);
             const std::vector<float> out = t.Frames(0.3f);
             EXPECT_NEAR(samples::Rms(out, 2, 0, 4410, 8820), kToneRms, kToneRms * kDb01);
             EXPECT_NEAR(samples::Rms(out, 2, 1, 4410, 8820), kToneRms / 2, kToneRms / 2 * kDb01);
             EXPECT_FLOAT_EQ(s->_GetVoice()->GetSendLevel(), 0.5f);
             EXPECT_FLOAT_EQ(s->_GetVoice()->GetDirectLevel(), 1.0f);
         }},
        {"six channels on stereo keep their front left and right", 2,
         [](SoundTest& t) {
             // The four other channels carry 0.4 each: if they were folded into the stereo output,
             // both levels would rise above the expected ones.
             const std::vector<int16_t> tone =
                 samples::Tone(6, 44100, 22050, std::vector<float>(6, 1000), {0.5f, 0.25f, 0.4f, 0.4f, 0.4f, 0.4f});
             t.Data("tone", samples::PcmSound(tone, 6, 44100), t.Group("/master"), kSoundDataLoop);
             t.Start();
             ASSERT_NE(t.m->PlaySound(t.m->datas[0], nullptr, -1, 1), nullptr);
             const std::vector<float> out = t.Frames(0.3f);
             EXPECT_NEAR(samples::Rms(out, 2, 0, 4410, 8820), kToneRms, kToneRms * kDb01);
             EXPECT_NEAR(samples::Rms(out, 2, 1, 4410, 8820), kToneRms / 2, kToneRms / 2 * kDb01);
         }},
        {"a 0.5 s start delay: silent, its ramps held", 6,
         [](SoundTest& t) {
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             // The volume is given a target of 0, so its ramp would start at once if the delay did
             // not hold it.
             TSound* s = t.m->PlaySoundWithParameters(t.m->datas[0], nullptr, SOUND_PARAMETER_START_DELAY, 0.5f,
                                                      SOUND_PARAMETER_VOLUME, 0.0f);
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->GetState(), kSoundPlaying);
             // 30 steps of 882 frames. The first 24 steps, 21168 frames, must be silent. The
             // second window starts at 22491, in the middle of the 26th step, about 0.51 s in. Had
             // the ramp run during the delay, the level would be about half by then instead of
             // above 0.85.
             const std::vector<float> out = t.Frames(0.6f);
             // (Each frame renders the step after its update: the start falls into the 25th step.)
             EXPECT_LT(samples::Rms(out, 6, 0, 0, 21168), 1e-6f);
             // The volume ramp (1.0 a second toward 0) starts moving only now: near full level.
             EXPECT_GT(samples::Rms(out, 6, 0, 22491, 2205), kToneRms * 0.85f);
         }},
        {"a 2 s fade-out stops the sound about 2 s later", 6,
         [](SoundTest& t) {
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             TSound* s = t.m->PlaySoundWithParameters(t.m->datas[0], nullptr, SOUND_PARAMETER_FADE_OUT_TIME, 2.0f, -1, 0);
             // Brings the sound to its full level before the fade begins.
             t.Frames(0.1f);
             // Stop(0) lets the fade-out run, while Stop(1) in other cases ends the sound at once.
             s->Stop(0);
             // Just short of the 2 s, so the sound must still be playing. The window from 41895
             // covers 0.95 to 0.97 s of the fade, where a straight line from 1 to 0 has reached
             // about 0.52, within the 0.03 allowed around one half.
             const std::vector<float> out = t.Frames(1.9f);
             EXPECT_EQ(s->GetState(), kSoundPlaying);
             EXPECT_NEAR(samples::Rms(out, 6, 0, 41895, 882), kToneRms * 0.5f, kToneRms * 0.03f);  // at 1 s: half
             // Now 2.1 s have passed since Stop, enough for the fade to finish and the sound to be
             // released.
             t.Frames(0.2f);
             EXPECT_EQ(s->GetState(), kSoundFree);
         }},
        {"after (45, 0) a finished fade-out plays on silently", 6,
         [](SoundTest& t) {
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             TSound* s = t.m->PlaySoundWithParameters(t.m->datas[0], nullptr, SOUND_PARAMETER_FADE_OUT_TIME, 2.0f, -1, 0);
             s->SetParameterInt(SOUND_PARAMETER_STOP_AFTER_FADE, 0);
             s->Stop(0);
             // The window from 92610 covers 2.1 to 2.3 s, after the end of the fade: the output is
             // silent although the state is still playing.
             const std::vector<float> out = t.Frames(2.4f);
             EXPECT_EQ(s->GetState(), kSoundPlaying);
             EXPECT_LT(samples::Rms(out, 6, 0, 92610, 8820), 1e-6f);
         }},
        {"a five-point curve with its own scaler of 40: 0.375 at 15 m", 6,
         [](SoundTest& t) {
             // Pairs of a distance, as a fraction of the scaler, and a level. 15 m of 40 is 0.375,
             // midway between the points at 0.25 and 0.5, so the level is midway between 0.5 and
             // 0.25: 0.375.
             static const float curve[10] = {0, 1, 0.25f, 0.5f, 0.5f, 0.25f, 0.75f, 0.1f, 1, 0};
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             TTestNode near(0, 0, 1), far(0, 0, 15);
             TStopSoundsAtEnd stop{t};
             TSound* a = t.m->PlaySound(t.m->datas[0], &near.node, -1, 1);
             std::vector<float> out = t.Frames(0.3f);
             // The level close to the listener. Dividing by it removes what panning and the tone
             // itself contribute, and leaves only the effect of distance.
             const float reference = Total(out, 6, 4410, 8820);
             // Stopped at once, so that it does not add to the second measurement.
             a->Stop(1);
             // Created without starting, so that the scaler is in place before Play hands over the
             // curve.
             TSound* b = t.m->PlaySound(t.m->datas[0], &far.node, -1, 0);
             b->curveDistanceScaler = 40;
             b->Play(-1, curve);
             out = t.Frames(0.3f);
             EXPECT_NEAR(Total(out, 6, 4410, 8820) / reference, 0.375f, 0.375f * kDb01);
         }},
        {"without a curve: half level at twice the distance scale", 6,
         [](SoundTest& t) {
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             // SetUp sets the distance scale to 100. Within it, at 50 m, the sound keeps its full
             // level; at 200 m it has 100 / 200 = 0.5 of it.
             TTestNode near(0, 0, 50), far(0, 0, 200);
             TStopSoundsAtEnd stop{t};
             TSound* a = t.m->PlaySound(t.m->datas[0], &near.node, -1, 1);
             std::vector<float> out = t.Frames(0.3f);
             const float reference = Total(out, 6, 4410, 8820);
             a->Stop(1);
             t.m->PlaySound(t.m->datas[0], &far.node, -1, 1);
             out = t.Frames(0.3f);
             EXPECT_NEAR(Total(out, 6, 4410, 8820) / reference, 0.5f, 0.5f * kDb01);
         }},
        {"Doppler scale 1, closing at 34.35 m/s: 1000 Hz becomes 1111 Hz", 6,
         [](SoundTest& t) {
             // Clean does not reset the variable, so the scale stays at 1 for the cases after this
             // one, whose nodes stand still. SetUp puts 0.1 back for the next test.
             Variable("sound.dopplerscale")->SetFloat(1.0f);
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             TTestNode node(0, 0, 100);
             TStopSoundsAtEnd stop{t};
             t.m->PlaySound(t.m->datas[0], &node.node, -1, 1);
             std::vector<float> out;
             for (int frame = 1; frame <= 40; ++frame)
             {
                 // One move for each update of 0.02 s, 0.687 m nearer each time, so that the
                 // change of position amounts to 34.35 m/s. That is a tenth of a speed of sound of
                 // 343.5 m/s, and 1000 / (1 - 0.1) = 1111.1 Hz.
                 node.MoveTo(0, 0, 100 - 34.35f * 0.02f * frame);
                 const std::vector<float> step = t.Frames(0.02f);
                 out.insert(out.end(), step.begin(), step.end());
             }
             // The frequency is measured on the strongest channel, as others may carry little or
             // no signal. The window is the second half of the 35280 frames, when the pitch has
             // settled.
             int loudest = 0;
             for (int c = 1; c < 6; ++c)
                 if (samples::Rms(out, 6, c, 17640, 17640) > samples::Rms(out, 6, loudest, 17640, 17640))
                     loudest = c;
             EXPECT_NEAR(samples::Frequency(out, 6, loudest, 17640, 17640, 44100), 1111.1f, 3.0f);
         }},
        {"a stereo sound at a node plays as loud as its mono form and does not clip", 2,
         [](SoundTest& t) {
             // At an amplitude of 0.9, adding both channels of the stereo form at full level would
             // reach 1.8 and clip.
             t.Data("mono", t.Tone(1, 0.5f, 0.9f), t.Group("/master"), kSoundDataLoop);
             // Uses the "/master" group made for the first sound instead of adding a second one of
             // that name.
             t.Data("stereo", t.Tone(2, 0.5f, 0.9f), t.m->groups[0], kSoundDataLoop);
             t.Start();
             TTestNode ahead(0, 0, 10);
             TStopSoundsAtEnd stop{t};
             TSound* mono = t.m->PlaySound(t.m->datas[0], &ahead.node, -1, 1);
             std::vector<float> out = t.Frames(0.3f);
             const float reference = Total(out, 2, 4410, 8820);
             mono->Stop(1);
             t.m->PlaySound(t.m->datas[1], &ahead.node, -1, 1);
             out = t.Frames(0.3f);
             EXPECT_NEAR(Total(out, 2, 4410, 8820) / reference, 1.0f, kDb01);
         }},
        {"a source at the listener's -x, the right of the picture, is louder on the right", 6,
         [](SoundTest& t) {
             t.Data("tone", t.Tone(1, 0.5f), t.Group("/master"), kSoundDataLoop);
             t.Start();
             TTestNode right(-10, 0, 0);
             TStopSoundsAtEnd stop{t};
             t.m->PlaySound(t.m->datas[0], &right.node, -1, 1);
             const std::vector<float> out = t.Frames(0.3f);
             // Channels 0 and 1 are the front left and right, 4 and 5 the back left and right.
             EXPECT_GT(samples::Rms(out, 6, 1, 4410, 8820), 2 * samples::Rms(out, 6, 0, 4410, 8820));
             EXPECT_GT(samples::Rms(out, 6, 5, 4410, 8820), samples::Rms(out, 6, 4, 4410, 8820));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The device must be set before the case calls Start, which opens the output.
        UseDevices({Device("Loopback", 44100, c.outputChannels)});
        // A failed ASSERT returns only from the case's own function, so Clean still runs and the
        // next case finds no sounds, data or groups. That is also why each case finds its data at
        // datas[0].
        c.run(*this);
        Clean();
    }
}

// The listener follows the active camera: a node that the camera's own projection draws on the left
// of the picture is heard on the left, and one drawn on the right on the right, whichever way the
// camera looks.
TEST_F(SoundTest, NodesAreHeardOnTheSideThePictureShowsThem)
{
    UseDevices({Device("Loopback", 44100, 2)});
    Data("tone", Tone(1, 0.5f), Group("/master"), kSoundDataLoop);
    Start();
    constexpr int kWidth = 1280, kHeight = 720;
    __SetCameraDeviceSize(kWidth, kHeight);
    TTestCameras cameras;
    TCameraManager* saved = gCameraManager;
    // The listener takes its position and direction from the active camera of this global manager.
    // It points at a local object, so the old one is put back at the end.
    gCameraManager = &cameras;
    TTestNode eye(0, 0, 0);
    TCamera camera;
    eye.node.AddObject(&camera);
    camera.SetFieldOfView(-1.0f, 90.0f, 1.0f, 1000.0f);
    camera.UpdateProjection(kWidth, kHeight);
    cameras.SetCamera(&camera);
    TTestNode node(0, 0, 0);
    {
        // This scope ends before the camera is detached, so the sounds are stopped while the
        // camera and both nodes still exist.
        TStopSoundsAtEnd stop{*this};
        // Five directions around the circle and a node on either side of each, so that a left and
        // right exchanged only for some directions would show.
        for (float yaw : {0.0f, 75.0f, 150.0f, 225.0f, 300.0f})
            for (float side : {-10.0f, 10.0f})
            {
                TMatrix world;
                world.SetRotationY(yaw);
                world.SetTranslation(TVector(3, 1, -2));
                // Both matrices are written directly, as in MoveTo; the camera then has to be
                // updated before WorldToScreen can use the new view.
                eye.node.local = eye.node.world = world;
                camera.Update();
                // 20 m ahead of the camera and 10 m along its x axis.
                const TVector at = world.GetTranslation() + world.GetRow(2) * 20.0f + world.GetRow(0) * side;
                node.MoveTo(at.x, at.y, at.z);
                // The expected side is read from the projection and not from the sign of `side`,
                // so the test compares sound with picture without assuming which way the x axis
                // points.
                const TVector screen = camera.WorldToScreen(at);
                SCOPED_TRACE(testing::Message() << "yaw " << yaw << ", drawn at x " << screen.x);
                // The node must lie within the picture for its side to mean anything. 10 m aside
                // at 20 m ahead is about 27 degrees off the axis, inside a 90-degree view.
                ASSERT_GT(screen.x, 0.0f);
                ASSERT_LT(screen.x, float(kWidth));
                TSound* sound = m->PlaySound(m->datas[0], &node.node, -1, 1);
                ASSERT_NE(sound, nullptr);
                const std::vector<float> out = Frames(0.3f);
                const float left = samples::Rms(out, 2, 0, 4410, 8820), right = samples::Rms(out, 2, 1, 4410, 8820);
                if (screen.x < kWidth / 2)
                    EXPECT_GT(left, 2 * right);
                else
                    EXPECT_GT(right, 2 * left);
                sound->Stop(1);
                // Two more steps let the stopped sound be released and its output end before the
                // next position is measured.
                Frames(0.04f);
            }
    }
    // The camera is taken off its node while both still exist.
    eye.node.DeleteObject(&camera);
    gCameraManager = saved;
}
