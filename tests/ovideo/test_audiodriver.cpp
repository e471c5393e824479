// The movie sound driver on the audio layer: its 16 streams on a lent loopback device, volume, the
// ring written with wrap, its own device and the lent one, and a movie's sound rendered from the
// loopback device as the player feeds it.
#include <cmath>

#include "audio/audio.h"
#include "ovideo/audiodriver.h"
#include "player_fixture.h"

namespace
{
audio::DeviceDetails Loopback()
{
    audio::DeviceDetails d;
    d.name = "loopback";
    d.rate = 44100;
    d.channels = 2;
    d.bits = 32;
    d.formatTag = audio::kFormatFloat;
    return d;
}

float Rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float v : samples)
        sum += double(v) * v;
    return samples.empty() ? 0.0f : float(std::sqrt(sum / double(samples.size())));
}

class StreamDriverTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        ASSERT_EQ(devices.Open(0, 2, 44100, &output), audio::kResultOk);
    }
    void TearDown() override
    {
        PlayerTest::TearDown();
        for (int i = 0; i < kStreamDriverStreams; ++i)
            hooks->destroyStream(i);
        hooks->shutdown();
        delete output;
    }
    // Renders seconds of the loopback output.
    std::vector<float> Render(double seconds)
    {
        std::vector<float> out(size_t(std::lround(seconds * 44100)) * 2);
        output->Render(out.data(), int(out.size() / 2));
        return out;
    }

    audio::LoopbackDevices devices{{Loopback()}};
    audio::Output* output = nullptr;
    const TPlayerAudioHooks* hooks = StreamDriverHooks();
};
}  // namespace

TEST(StreamDriverBuffer, SizeIsComputedInSixtyFourBits)
{
    EXPECT_EQ(StreamDriverBufferBytes(8000, 6, 48000), 4608000);
    EXPECT_EQ(StreamDriverBufferBytes(32000, 8, 192000), 98304000);
    EXPECT_EQ(StreamDriverBufferBytes(2000, 1, 8000), 32000);
}

TEST_F(StreamDriverTest, StreamsVolumeAndWrapOnALentDevice)
{
    ASSERT_EQ(hooks->setDevice(nullptr, output), kPlayerOk);
    EXPECT_EQ(hooks->setDevice(nullptr, output), kPlayerDriverBadIndex);  // already set
    EXPECT_EQ(StreamDriverDevice(), output);
    for (int i = 0; i < kStreamDriverStreams; ++i)
        EXPECT_EQ(hooks->createStream(2000, 1, 8000), i);
    EXPECT_EQ(hooks->createStream(2000, 1, 8000), -1);
    const TStreamDriverStream* s = StreamDriverStream(3);
    EXPECT_EQ(s->bufferSize, 32000);
    EXPECT_EQ(s->volume, 0);

    struct Volume
    {
        int percent, hundredths;
        float gain;
    } volumes[] = {{0, -10000, 1e-5f}, {100, 0, 1.0f}, {50, -5000, 0.0031623f}};
    for (const Volume& v : volumes)
    {
        EXPECT_EQ(hooks->setVolume(3, v.percent), kPlayerOk);
        EXPECT_EQ(s->volume, v.hundredths);
        EXPECT_NEAR(s->stream->GetGain(), v.gain, v.gain * 1e-3f);
    }

    std::vector<int16_t> samples(10000, 1000);
    EXPECT_EQ(hooks->write(3, samples.data(), 20000), kPlayerOk);
    EXPECT_EQ(s->writePosition, 20000);
    EXPECT_EQ(hooks->write(3, samples.data(), 20000), kPlayerOk);
    EXPECT_EQ(s->writePosition, 8000);  // wrapped at 32000
    EXPECT_EQ(s->stream->GetWritePosition(), 4000);
    EXPECT_EQ(s->stream->GetWrittenFrames(), 20000);
    std::vector<int16_t> big(20000, 0);
    EXPECT_EQ(hooks->write(3, big.data(), 40000), kPlayerDriverNoStream);  // more than the ring
    EXPECT_EQ(hooks->stop(3, 1), kPlayerOk);
    EXPECT_EQ(s->writePosition, 0);
    EXPECT_EQ(s->stream->GetWrittenFrames(), 0);

    EXPECT_EQ(hooks->play(kStreamDriverStreams), kPlayerDriverBadIndex);
    hooks->destroyStream(5);
    EXPECT_EQ(hooks->play(5), kPlayerDriverNoStream);
    EXPECT_EQ(hooks->write(5, samples.data(), 2), kPlayerDriverNoStream);
    // The device stays while a stream is on it; a lent device is only forgotten.
    hooks->shutdown();
    EXPECT_EQ(StreamDriverDevice(), output);
    for (int i = 0; i < kStreamDriverStreams; ++i)
        hooks->destroyStream(i);
    hooks->shutdown();
    EXPECT_EQ(StreamDriverDevice(), nullptr);
    EXPECT_EQ(Rms(Render(0.05)), 0.0f);  // still usable
}

TEST_F(StreamDriverTest, MovieSoundStartsAfterThePreBufferAndLeadsTheClock)
{
    recorded.recipe = SmallMovie();
    recorded.recipe.frames = 40;  // four seconds
    const std::string path = Make(recorded.recipe);
    int h = -1;
    ASSERT_EQ(PlayerAlloc(&h), kPlayerOk);
    handles.push_back(h);
    recorded.handle = h;
    ASSERT_EQ(PlayerSetDirectSoundDriver(h), kPlayerOk);
    ASSERT_EQ(PlayerSetVideoDriver(h, RecordingVideo()), kPlayerOk);
    ASSERT_EQ(PlayerSetOption(h, kPlayerOptionAudioDevice, reinterpret_cast<intptr_t>(output)), kPlayerOk);
    ASSERT_EQ(PlayerOpenFile(h, path.c_str(), kPlayerOpenPrime), kPlayerOk);
    EXPECT_EQ(StreamDriverDevice(), output);
    const TStreamDriverStream* stream = nullptr;
    for (int i = 0; i < kStreamDriverStreams && !stream; ++i)
        if (StreamDriverStream(i)->stream)
            stream = StreamDriverStream(i);
    ASSERT_NE(stream, nullptr);
    // Primed: at least the pre-buffer written, nothing playing yet.
    EXPECT_GE(stream->stream->GetWrittenFrames(), 22050 / 2);
    EXPECT_EQ(Rms(Render(0.2)), 0.0f);
    EXPECT_FALSE(stream->stream->IsSounding());

    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    double worstLead = 0;
    std::vector<float> heard;
    for (int tick = 0; tick < 150; ++tick)
    {
        TSteppedClock::Advance(0.02);
        if (PlayerPresent(h) != kPlayerNotDue)
        {
            ASSERT_EQ(PlayerStep(h), kPlayerOk) << tick;
        }
        const std::vector<float> out = Render(0.02);
        heard.insert(heard.end(), out.begin(), out.end());
        const double lead = double(stream->stream->GetWrittenFrames()) / 22050.0 - PlayerClock(h);
        EXPECT_GE(lead, 0.0) << tick;
        worstLead = std::max(worstLead, lead);
    }
    // At most the write-ahead (1 s) plus one staged block (three quarters of two seconds).
    EXPECT_LE(worstLead, 1.0 + 1.5 + 0.02);
    EXPECT_GT(worstLead, 1.0);
    // The tone (amplitude 0.5 on the left, an octave higher on the right) sounds from the start on.
    EXPECT_GT(Rms(std::vector<float>(heard.begin(), heard.begin() + 4410 * 2)), 0.2f);
    EXPECT_GT(Rms(heard), 0.2f);
    EXPECT_NEAR(double(stream->stream->GetPlayedFrames()) / 22050.0, PlayerClock(h), 0.03);
    // Paused, the stream is silent; resumed, it sounds again.
    ASSERT_EQ(PlayerPause(h, 1), kPlayerOk);
    EXPECT_FALSE(stream->stream->IsSounding());
    EXPECT_EQ(Rms(Render(0.1)), 0.0f);
    ASSERT_EQ(PlayerPause(h, 0), kPlayerOk);
    EXPECT_TRUE(stream->stream->IsSounding());
    EXPECT_GT(Rms(Render(0.1)), 0.2f);
    ASSERT_EQ(PlayerClose(h), kPlayerOk);
    handles.pop_back();
    EXPECT_EQ(StreamDriverDevice(), nullptr);  // forgotten, not released: the render still works
    EXPECT_EQ(Rms(Render(0.05)), 0.0f);
}

TEST_F(StreamDriverTest, OwnDeviceGoesWithTheLastPlayer)
{
    recorded.recipe = SmallMovie(false, true);
    const std::string path = Make(recorded.recipe);
    int a = -1, b = -1;
    ASSERT_EQ(PlayerAlloc(&a), kPlayerOk);
    ASSERT_EQ(PlayerAlloc(&b), kPlayerOk);
    handles.push_back(a);
    handles.push_back(b);
    for (int h : {a, b})
    {
        ASSERT_EQ(PlayerSetDirectSoundDriver(h), kPlayerOk);
        ASSERT_EQ(PlayerSetOption(h, kPlayerOptionVolume, 40), kPlayerOk);
        ASSERT_EQ(PlayerOpenFile(h, path.c_str(), kPlayerOpenPrime), kPlayerOk);
    }
    audio::Output* own = StreamDriverDevice();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, output);
    int streams = 0;
    for (int i = 0; i < kStreamDriverStreams; ++i)
        if (StreamDriverStream(i)->stream)
        {
            ++streams;
            EXPECT_EQ(StreamDriverStream(i)->volume, -6000);  // the player's volume, from the start
        }
    EXPECT_EQ(streams, 2);
    ASSERT_EQ(PlayerClose(a), kPlayerOk);
    EXPECT_EQ(StreamDriverDevice(), own);  // b still plays on it
    ASSERT_EQ(PlayerStart(b), kPlayerOk);
    ASSERT_EQ(PlayerClose(b), kPlayerOk);
    EXPECT_EQ(StreamDriverDevice(), nullptr);
    handles.clear();
}
