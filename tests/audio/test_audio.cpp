// The audio layer: decoders, the 3D math, loopback outputs and the reverb presets.

#include <gtest/gtest.h>

#include <AL/efx-presets.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "audio/audio.h"
#include "audio/samples.h"

namespace {

// The device list lives only inside this function, so the output must keep working after the list
// is gone. The caller owns the result; if Open fails, the expectation is recorded and the pointer
// stays null unless Open set it, which is why most callers assert it first.
std::unique_ptr<audio::Output> OpenLoopback(int channels, int rate = 44100) {
  audio::LoopbackDevices devices({{"loop", rate, channels, 32, audio::kFormatFloat, audio::LayoutMask(channels)}});
  audio::Output* output = nullptr;
  EXPECT_EQ(devices.Open(0, channels, rate, &output), audio::kResultOk);
  return std::unique_ptr<audio::Output>(output);
}

// The result is in 16-bit sample units. The length of a sets the range, so b must be at least as
// long, and an empty a would divide zero by zero. The subtraction is done in int, so opposite
// extremes do not wrap.
float RmsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  return float(std::sqrt(sum / double(a.size())));
}

}  // namespace

TEST(AudioDecode, AdpcmFollowsTheSignal) {
  for (int channels : {1, 2}) {
    // 512 * 4 frames fill exactly four blocks, so the encoder pads nothing and the decoded length
    // can be compared with the tone's.
    const std::vector<int16_t> tone = samples::Tone(channels, 22050, 512 * 4, {440, 660}, {0.5f, 0.3f});
    const samples::Adpcm a = samples::EncodeAdpcm(tone, channels, 512);
    std::vector<int16_t> pairs;
    // The first four bytes hold the samples per block and the coefficient count; the pairs follow,
    // low byte first. Bytes 0x00 0xFF join to 0xFF00, which becomes -256 as a signed 16-bit value.
    for (size_t i = 4; i < a.extension.size(); i += 2) pairs.push_back(int16_t(a.extension[i] | (a.extension[i + 1] << 8)));
    std::vector<int16_t> out;
    ASSERT_TRUE(audio::DecodeAdpcm(a.blocks.data(), a.blocks.size(), channels, a.blockAlign, 512,
                                   reinterpret_cast<const int16_t(*)[2]>(pairs.data()), 7, &out));
    ASSERT_EQ(out.size(), tone.size());
    EXPECT_LT(RmsDifference(out, tone), 0.02f * 0.5f * 32767) << channels << " channels";

    // A block naming a predictor beyond the table, or bytes that are not whole blocks.
    std::vector<uint8_t> bad = a.blocks;
    // A block starts with the predictor index of its first channel. The table has seven entries, 0
    // to 6, so 7 is the first index outside it.
    bad[0] = 7;
    EXPECT_FALSE(audio::DecodeAdpcm(bad.data(), bad.size(), channels, a.blockAlign, 512,
                                    reinterpret_cast<const int16_t(*)[2]>(pairs.data()), 7, &out));
    EXPECT_FALSE(audio::DecodeAdpcm(a.blocks.data(), a.blocks.size() - 1, channels, a.blockAlign, 512,
                                    reinterpret_cast<const int16_t(*)[2]>(pairs.data()), 7, &out));
  }
}

TEST(AudioDecode, VorbisKeepsTheSpeakerOrderAndChecksTheFormat) {
  // Each channel its own tone (the low-frequency channel is band-limited by the encoder: its tone is low).
  const std::vector<float> frequency = {300, 500, 700, 60, 900, 1100};
  // Vorbis orders six channels with the centre second and the low-frequency channel last, unlike
  // the interleaved order used here. A decoder that passed its order through would show 700 Hz in
  // channel 1 where 500 Hz belongs, hence a different tone for each channel.
  const std::vector<int16_t> tone = samples::Tone(6, 44100, 22050, frequency, {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f});
  const std::vector<uint8_t> stream = samples::EncodeVorbis(tone, 6, 44100);
  std::vector<int16_t> out;
  std::string reason;
  ASSERT_TRUE(audio::DecodeVorbis(stream.data(), stream.size(), 6, 44100, &out, &reason)) << reason;
  ASSERT_GE(out.size(), tone.size());
  // The samples stay at 16-bit scale, since counting zero crossings does not depend on level. The
  // window skips the first 50 ms and ends at frame 19845 of 22050, keeping clear of both ends of
  // the stream.
  const std::vector<float> decoded(out.begin(), out.end());
  for (int c = 0; c < 6; ++c)
    EXPECT_NEAR(samples::Frequency(decoded, 6, c, 2205, 17640, 44100), frequency[size_t(c)], frequency[size_t(c)] * 0.02f)
        << "channel " << c;
  // The reason names what the stream holds, not what the caller asked for.
  EXPECT_FALSE(audio::DecodeVorbis(stream.data(), stream.size(), 2, 44100, &out, &reason));
  EXPECT_EQ(reason, "the stream has 6 channels at 44100 Hz");
  // 100 bytes end before the Vorbis headers are complete; the zero-padded array below lacks even
  // the Ogg page signature.
  EXPECT_FALSE(audio::DecodeVorbis(stream.data(), 100, 6, 44100, &out, &reason));
  const uint8_t noise[64] = {1, 2, 3};
  EXPECT_FALSE(audio::DecodeVorbis(noise, sizeof(noise), 1, 44100, &out, &reason));
}

TEST(AudioSpatial, DistanceDopplerAndDirection) {
  audio::Listener listener = {{0, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}};
  // Each point is a fraction of the distance scaler and a gain, with straight lines between. 15 of
  // 40 is 0.375, halfway from 0.25 to 0.5, so the gain is halfway from 0.5 to 0.25: 0.375. Past
  // the last point its gain holds: 80 of 40 gives 0.
  const audio::CurvePoint curve[5] = {{0, 1}, {0.25f, 0.5f}, {0.5f, 0.25f}, {0.75f, 0.1f}, {1, 0}};
  struct Case {
    const char* what;
    float position[3], velocity[3];
    const audio::CurvePoint* curve;
    float scaler, doppler, gain, ratio;
  } cases[] = {
      {"curve, 15 m of 40", {0, 0, 15}, {0, 0, 0}, curve, 40, 0, 0.375f, 1},
      {"no curve within the scaler", {0, 0, 50}, {0, 0, 0}, nullptr, 100, 0, 1.0f, 1},
      {"no curve, 200 m of 100", {0, 0, 200}, {0, 0, 0}, nullptr, 100, 0, 0.5f, 1},
      {"closing at 34.35 m/s", {0, 0, 100}, {0, 0, -34.35f}, nullptr, 100, 1, 0.5f * 2 * 1.0f, 1.1111111f},
      {"receding", {0, 0, 100}, {0, 0, 34.35f}, nullptr, 100, 1, 1.0f, 343.5f / (343.5f + 34.35f)},
      {"beyond the curve", {0, 0, 80}, {0, 0, 0}, curve, 40, 0, 0.0f, 1},
  };
  // Without a curve the gain is 1 up to the scaler, then scaler over distance: 100 / 200 = 0.5. An
  // emitter's speed goes into the Doppler divisor: closing at 34.35 gives 343.5 / 309.15 = 1.111.
  // A Doppler scaler of 0 keeps the ratio at 1.
  for (const Case& c : cases) {
    audio::Emitter e;
    std::copy(c.position, c.position + 3, e.position);
    std::copy(c.velocity, c.velocity + 3, e.velocity);
    e.volumeCurve = c.curve;
    e.curvePoints = c.curve ? 5 : 0;
    e.curveDistanceScaler = c.scaler;
    e.dopplerScaler = c.doppler;
    audio::Spatial s;
    audio::Calculate(listener, e, &s);
    EXPECT_NEAR(s.gain, c.gain, 1e-5f) << c.what;
    EXPECT_NEAR(s.doppler, c.ratio, 1e-5f) << c.what;
  }
  // The listener moving toward the emitter; a source on the camera's +x axis, which the picture
  // shows on the left, then one above the camera.
  listener.velocity[2] = 34.35f;
  audio::Emitter e;
  e.position[0] = 5, e.position[1] = 0, e.position[2] = 0;
  e.velocity[0] = e.velocity[1] = e.velocity[2] = 0;
  audio::Spatial s;
  audio::Calculate(listener, e, &s);
  EXPECT_FLOAT_EQ(s.doppler, 1.0f);  // moving across the line of sight
  EXPECT_NEAR(s.direction[0], -1.0f, 1e-6f);
  EXPECT_NEAR(s.direction[1], 0.0f, 1e-6f);
  e.position[0] = 0, e.position[1] = 5;
  audio::Calculate(listener, e, &s);
  EXPECT_NEAR(s.direction[1], 1.0f, 1e-6f);
  e.position[1] = 0;
  e.position[0] = 0, e.position[2] = 10;
  // The listener's own speed goes into the numerator, so approaching at 34.35 gives 1.1 here, not
  // the 1.111 of an emitter closing equally fast.
  e.dopplerScaler = 1;
  audio::Calculate(listener, e, &s);
  EXPECT_NEAR(s.doppler, (343.5f + 34.35f) / 343.5f, 1e-5f);
  EXPECT_NEAR(s.direction[2], 1.0f, 1e-6f);
}

TEST(AudioOutput, MixedBufferReachesTheOutputChannelsExactly) {
  auto output = OpenLoopback(6);
  ASSERT_TRUE(output);
  // A constant mono level of 0.5, mixed to channels 0 and 3 at 0.5 and 0.25.
  std::vector<int16_t> level(4096, 16384);
  audio::Samples in{level.data(), 16, 1, 4096, 44100};
  // One gain per output channel for the single source channel: 0.5 x 0.5 gives the expected 0.25
  // on channel 0, and 0.5 x 0.25 gives 0.125 on channel 3.
  float matrix[6] = {0.5f, 0, 0, 0.25f, 0, 0};
  audio::Buffer* buffer = nullptr;
  ASSERT_EQ(output->CreateMixedBuffer(in, matrix, 6, &buffer), audio::kResultOk);
  audio::Voice* voice = nullptr;
  ASSERT_EQ(output->CreateVoice(buffer, false, true, &voice), audio::kResultOk);
  voice->SetLevels(1, 0);

  // Deferred, the start waits for the commit.
  output->Defer();
  voice->Start();
  std::vector<float> out(6 * 1024);
  output->Render(out.data(), 1024);
  EXPECT_EQ(samples::Rms(out, 6, 0, 0, 1024), 0.0f);
  output->Commit();
  output->Render(out.data(), 1024);
  const float expected[6] = {0.25f, 0, 0, 0.125f, 0, 0};
  // Frame 512, the middle of the block, is compared, well after the start of playback.
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(out[512 * 6 + size_t(c)], expected[c], 1e-4f) << c;
  EXPECT_FALSE(voice->HasEnded());
  // The voice goes first because OpenAL refuses to delete a buffer still attached to a source. The
  // output itself is released last, at the end of the scope.
  output->DestroyVoice(voice);
  output->DestroyBuffer(buffer);
}

TEST(AudioOutput, VoiceEndsAtTheEndOfItsBuffer) {
  auto output = OpenLoopback(2);
  std::vector<int16_t> tone = samples::Tone(1, 44100, 1000, {1000}, {0.5f});
  audio::Samples in{tone.data(), 16, 1, 1000, 44100};
  audio::Buffer* buffer = nullptr;
  ASSERT_EQ(output->CreateBuffer(in, &buffer), audio::kResultOk);
  audio::Voice* once = nullptr;
  audio::Voice* looping = nullptr;
  ASSERT_EQ(output->CreateVoice(buffer, true, false, &once), audio::kResultOk);
  ASSERT_EQ(output->CreateVoice(buffer, true, true, &looping), audio::kResultOk);
  EXPECT_FALSE(once->HasEnded());  // not started
  once->Start();
  looping->Start();
  std::vector<float> out(2 * 2048);
  // 2048 frames are more than twice the 1000 in the buffer, so the one-shot voice runs out while
  // the looping one wraps round.
  output->Render(out.data(), 2048);
  EXPECT_TRUE(once->HasEnded());
  EXPECT_FALSE(looping->HasEnded());
  // Stopped (paused) voices have not ended.
  looping->Stop();
  output->Render(out.data(), 2048);
  EXPECT_FALSE(looping->HasEnded());
  output->DestroyVoice(once);
  output->DestroyVoice(looping);
  output->DestroyBuffer(buffer);
}

// An index is kept when it means the same speaker in both layouts. Stereo output needs only the
// front pair, which comes first in every source listed. Four channels on six fail because index 2
// is a rear speaker in one and the centre in the other.
TEST(AudioOutput, DirectChannelsKeepIndicesOnlyWhereLayoutsAgree) {
  struct Case {
    int output, source;
    bool keeps;
  } cases[] = {{2, 2, true}, {2, 4, true}, {2, 6, true}, {2, 8, true}, {6, 6, true}, {6, 4, false},
               {6, 8, false}, {6, 2, true}, {4, 4, true}, {4, 6, false}, {5, 6, false}, {3, 4, false}};
  for (const Case& c : cases) {
    auto output = OpenLoopback(c.output);
    ASSERT_TRUE(output) << c.output;
    EXPECT_EQ(output->DirectKeepsIndices(c.source), c.keeps) << c.source << " on " << c.output;
  }
  // The result can exceed the count asked for, and can be 0, so it must be checked before it is
  // used as a size.
  EXPECT_EQ(audio::LayoutChannels(5), 6);
  EXPECT_EQ(audio::LayoutChannels(1), 0);
}

TEST(AudioOutput, MonoStreamPlaysOnTheFrontPairAtItsLevel) {
  for (int channels : {2, 6}) {
    auto output = OpenLoopback(channels);
    ASSERT_TRUE(output);
    audio::Stream* stream = nullptr;
    ASSERT_EQ(output->CreateStream(1, 44100, 44100, &stream), audio::kResultOk);
    const std::vector<int16_t> tone = samples::Tone(1, 44100, 22050, {440}, {0.5f});
    // Write counts frames, not single samples. 22050 are queued before Play, more than the 8192
    // rendered, so the stream cannot run dry during the measurement.
    stream->Write(tone.data(), 22050);
    stream->Play();
    std::vector<float> out(size_t(channels) * 8192);
    output->Render(out.data(), 8192);
    // Only the second half of the render is measured, past the start. Each front channel must
    // carry the full 0.5; an equal-power split would give about 0.35.
    for (int c = 0; c < channels; ++c)
      EXPECT_NEAR(samples::ToneLevel(out, channels, c, 4096, 4096, 44100, 440), c < 2 ? 0.5f : 0.0f, 0.01f)
          << c << " of " << channels;
    output->DestroyStream(stream);
  }
}

// Every output the process opens on a playback device is heard in the device's one mix, OpenAL Soft's
// wave writer here: a stream of one output and a voice of the other both reach the file, and the
// second output takes the device's rate as it is. (A suite of its own: its process picks the writer
// before OpenAL starts.)
TEST(AudioPlaybackDevice, OutputsOnOneDeviceShareItsMix) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char folder[] = "/tmp/onda-audio-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string wave = std::string(folder) + "/out.wav", conf = std::string(folder) + "/alsoft.conf";
  FILE* file = std::fopen(conf.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // Float samples and a disabled limiter keep the mix levels as they are. The 22050 Hz rate
  // differs from the 44100 Hz requested for the second output, so the rate check below can tell
  // which one won.
  std::fprintf(file, "[general]\nfrequency = 22050\nsample-type = float32\noutput-limiter = false\n[wave]\nfile = %s\n",
               wave.c_str());
  std::fclose(file);
  // OpenAL Soft reads these variables and the file when it starts, so both must be in place before
  // the first call that reaches it. If it is already running, the device name below gives that
  // away and the test is skipped.
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  audio::Devices* devices = audio::PlaybackDevices();
  int count = 0;
  audio::DeviceDetails details;
  ASSERT_EQ(devices->GetCount(&count), audio::kResultOk);
  ASSERT_GE(count, 1);
  ASSERT_EQ(devices->GetDetails(0, &details), audio::kResultOk);
  if (details.name.find("Wave") == std::string::npos)
    GTEST_SKIP() << "OpenAL started before this test with its device '" << details.name << "'";
  EXPECT_EQ(details.rate, 22050);
  audio::Output* game = nullptr;
  audio::Output* movie = nullptr;
  ASSERT_EQ(devices->Open(0, 2, details.rate, &game), audio::kResultOk);
  ASSERT_EQ(devices->Open(0, 2, 44100, &movie), audio::kResultOk);
  EXPECT_EQ(movie->GetRate(), 22050);
  EXPECT_EQ(devices->GetDetails(0, &details), audio::kResultOk);  // not opened a second time

  const std::vector<int16_t> low = samples::Tone(2, 22050, 22050, {300, 300}, {0.25f, 0.0f});
  audio::Samples in{low.data(), 16, 2, 22050, 22050};
  audio::Buffer* buffer = nullptr;
  audio::Voice* voice = nullptr;
  ASSERT_EQ(game->CreateBuffer(in, &buffer), audio::kResultOk);
  ASSERT_EQ(game->CreateVoice(buffer, false, true, &voice), audio::kResultOk);
  voice->Start();
  audio::Stream* stream = nullptr;
  ASSERT_EQ(movie->CreateStream(2, 22050, 22050, &stream), audio::kResultOk);
  const std::vector<int16_t> high = samples::Tone(2, 22050, 22050, {1000, 1000}, {0.25f, 0.25f});
  stream->Write(high.data(), 22050);
  stream->Play();
  // The writer runs in real time: 0.4 s is about 8820 frames at 22050 Hz, above the 4096 required
  // below and short of the stream's one second of sound.
  usleep(400000);
  // What was created from an output is destroyed before that output, and the voice before its
  // buffer. Open hands over ownership, hence the deletes.
  movie->DestroyStream(stream);
  delete movie;
  game->DestroyVoice(voice);
  game->DestroyBuffer(buffer);
  delete game;

  samples::Wave heard;
  std::string reason;
  ASSERT_TRUE(samples::ReadWave(wave, &heard, &reason)) << reason;
  ASSERT_EQ(heard.channels, 2);
  ASSERT_GT(heard.Frames(), 4096);
  // Both tones, the voice's on the left only, the stream's on both: the loudest of each in windows of
  // what was written (the outputs' starts and ends lie somewhere in it).
  auto loudest = [&](int channel, float frequency) {
    float level = 0.0f;
    // Windows overlap by half, so a steady stretch of 3071 frames or more contains a whole one
    // wherever it starts. A file shorter than one window would give 0.
    for (int from = 0; from + 2048 <= heard.Frames(); from += 1024)
      level = std::max(level, samples::ToneLevel(heard.samples, 2, channel, from, 2048, 22050, frequency));
    return level;
  };
  EXPECT_NEAR(loudest(0, 300), 0.25f, 0.02f);
  EXPECT_NEAR(loudest(0, 1000), 0.25f, 0.02f);
  EXPECT_NEAR(loudest(1, 1000), 0.25f, 0.02f);
  // The voice's right channel is silent, so 300 Hz here would mean its channels had leaked into
  // each other.
  EXPECT_LT(loudest(1, 300), 0.01f);
  std::remove(wave.c_str());
  std::remove(conf.c_str());
  // rmdir removes only an empty folder, so both files go first.
  rmdir(folder);
}

TEST(AudioReverb, I3DL2EnvironmentsMatchTheirEfxPresets) {
  // The generic environment in I3DL2 terms gives the EFX preset of the same name.
  const audio::I3DL2Reverb generic = {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f};
  // I3DL2 levels are hundredths of a decibel and become linear gains as 10^(level / 2000): -1000
  // gives 0.316, -2602 gives 0.05 and 200 gives 1.259. Times are already in seconds and carry
  // over.
  const audio::ReverbProperties p = audio::FromI3DL2(generic);
  const audio::ReverbProperties e = EFX_REVERB_PRESET_GENERIC;
  EXPECT_NEAR(p.gain, e.gain, 1e-3f);
  EXPECT_NEAR(p.gainHF, e.gainHF, 1e-3f);
  EXPECT_NEAR(p.reflectionsGain, e.reflectionsGain, 1e-3f);
  EXPECT_NEAR(p.lateReverbGain, e.lateReverbGain, 1e-3f);
  EXPECT_FLOAT_EQ(p.decayTime, e.decayTime);
  int count = 0;
  const audio::ReverbPreset* presets = audio::ReverbPresets(&count);
  // This must stop the test on a mismatch, because entry 29 is read below.
  ASSERT_EQ(count, 30);
  EXPECT_STREQ(presets[0].name, "Default");
  EXPECT_LT(presets[0].properties.gain, 1e-4f);  // no reverb
  EXPECT_STREQ(presets[29].name, "Plate");
}
