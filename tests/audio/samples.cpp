/*
 * Makes test sounds and measures what comes out of playback or a file. Tone produces interleaved
 * 16-bit frames, which EncodeAdpcm packs into blocks and AdpcmSound wraps into a complete sound.
 * The measuring functions and ReadWave share one layout of interleaved floats, where a sample sits
 * at frame * channels + channel. The measuring functions don't check bounds, so the caller must
 * keep from + count within the buffer. No state is kept between calls.
 */
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

// libvorbisenc keeps one block of its set-up for streams of more than two channels (freed by no call
// of its interface): not a leak of the engine's.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

namespace samples {

namespace {
// Low byte first, in two's complement: -256 becomes 00 FF.
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Predictor weights in 256ths for the previous sample and the one before. The encoder uses only
// the first pair, but all seven go into the format extension.
const int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Step size factors in 256ths, indexed by the unsigned nibble, so entries 8 to 15 belong to codes
// -8 to -1. Small codes shrink the step, large ones widen it.
const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
}  // namespace

// Needs one frequency and one amplitude per channel. Amplitudes above 1 are clipped at full scale
// and don't wrap around.
std::vector<int16_t> Tone(int channels, int rate, int frames, const std::vector<float>& frequency,
                          const std::vector<float>& amplitude) {
  std::vector<int16_t> out(size_t(frames) * size_t(channels));
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double v = amplitude[size_t(c)] * std::sin(2.0 * M_PI * frequency[size_t(c)] * f / rate);
      out[size_t(f) * size_t(channels) + size_t(c)] = int16_t(std::lrint(std::clamp(v * 32767.0, -32768.0, 32767.0)));
    }
  return out;
}

// Each block's predictor is the first pair; each code is the nearest step, so the decoder's state
// follows the encoder's exactly.
Adpcm EncodeAdpcm(const std::vector<int16_t>& frames, int channels, int samplesPerBlock) {
  Adpcm a;
  a.samplesPerBlock = samplesPerBlock;
  // Seven header bytes per channel, then half a byte per channel for each frame after the first
  // two. Mono with 500 samples gives 7 + 249 = 256. (samplesPerBlock - 2) * channels must be even,
  // or the last nibble has no byte.
  a.blockAlign = 7 * channels + (samplesPerBlock - 2) * channels / 2;
  Put16(a.extension, samplesPerBlock);
  Put16(a.extension, 7);
  for (const auto& pair : kCoefficients) {
    Put16(a.extension, pair[0]);
    Put16(a.extension, pair[1]);
  }
  const size_t total = frames.size() / size_t(channels);
  // Frames past the end read as silence, which fills up the last block.
  auto at = [&](size_t f, int c) -> int { return f < total ? frames[f * size_t(channels) + size_t(c)] : 0; };
  for (size_t start = 0; start < total; start += size_t(samplesPerBlock)) {
    std::vector<uint8_t> block(size_t(a.blockAlign), 0);
    // Room for at most eight channels.
    int delta[8], s1[8], s2[8];
    for (int c = 0; c < channels; ++c) {
      block[size_t(c)] = 0;
      delta[c] = 16;
      // The first two frames are stored uncompressed in the header: s2 is the older, s1 the newer.
      s2[c] = at(start, c);
      s1[c] = at(start + 1, c);
      auto write = [&](size_t offset, int v) {
        block[offset] = uint8_t(v);
        block[offset + 1] = uint8_t(v >> 8);
      };
      // Header fields are grouped by kind, not by channel. In stereo the predictors take bytes
      // 0-1, steps 2-5, s1 6-9, s2 10-13, and the nibbles start at 14.
      write(size_t(channels + 2 * c), delta[c]);
      write(size_t(3 * channels + 2 * c), s1[c]);
      write(size_t(5 * channels + 2 * c), s2[c]);
    }
    const int nibbles = (samplesPerBlock - 2) * channels;
    for (int n = 0; n < nibbles; ++n) {
      const int c = n % channels;
      const int target = at(start + 2 + size_t(n / channels), c);
      const int predicted = (s1[c] * kCoefficients[0][0] + s2[c] * kCoefficients[0][1]) / 256;
      // With a step of 16, a prediction of 100 and a target of 150, 50 / 16 rounds to code 3 and
      // decodes to 148.
      int code = int(std::lround(double(target - predicted) / delta[c]));
      code = std::clamp(code, -8, 7);
      const int value = std::clamp(predicted + code * delta[c], -32768, 32767);
      // History takes the decoded value, not the input, so rounding errors don't build up in the
      // decoder.
      s2[c] = s1[c];
      s1[c] = value;
      const int nibble = code & 0xF;
      // Code -8 is nibble 8 and widens a step of 16 to 768 * 16 / 256 = 48. The floor of 16 also
      // keeps the division above from reaching zero.
      delta[c] = std::max((kAdaptation[nibble] * delta[c]) / 256, 16);
      uint8_t& byte = block[size_t(7 * channels + n / 2)];
      // The first nibble of a pair goes into the high half; the OR relies on the block starting
      // zeroed.
      byte |= (n & 1) ? uint8_t(nibble) : uint8_t(nibble << 4);
    }
    a.blocks.insert(a.blocks.end(), block.begin(), block.end());
  }
  return a;
}

std::vector<uint8_t> AdpcmSound(const std::vector<int16_t>& frames, int channels, int rate, int samplesPerBlock) {
  const Adpcm a = EncodeAdpcm(frames, channels, samplesPerBlock);
  return SoundBytes(2, channels, rate, 4, a.blockAlign, a.extension, {}, a.blocks);
}

// A sine of amplitude 0.5 over whole periods gives about 0.354. An empty range gives 0.
float Rms(const std::vector<float>& out, int channels, int channel, int from, int count) {
  double sum = 0;
  for (int f = from; f < from + count; ++f) {
    const double v = out[size_t(f) * size_t(channels) + size_t(channel)];
    sum += v * v;
  }
  return count > 0 ? float(std::sqrt(sum / count)) : 0.0f;
}

float Frequency(const std::vector<float>& out, int channels, int channel, int from, int count, int rate) {
  int crossings = 0, first = -1, last = -1;
  for (int f = from + 1; f < from + count; ++f) {
    const float a = out[size_t(f - 1) * size_t(channels) + size_t(channel)];
    const float b = out[size_t(f) * size_t(channels) + size_t(channel)];
    if (a < 0 && b >= 0) {
      if (first < 0) first = f;
      last = f;
      ++crossings;
    }
  }
  // Upward crossings enclose one period fewer than their number: five of them from frame 100 to
  // 500 at 48000 Hz give 4 * 48000 / 400 = 480 Hz. Fewer than two give 0.
  return crossings > 1 ? float(crossings - 1) * float(rate) / float(last - first) : 0.0f;
}

// Goertzel filter: measures a single frequency without a full transform. Over whole periods, a
// sine of that frequency yields its amplitude.
float ToneLevel(const std::vector<float>& out, int channels, int channel, int from, int count, int rate,
                float frequency) {
  if (count <= 0 || rate <= 0) return 0.0f;
  const double w = 2.0 * M_PI * double(frequency) / double(rate);
  const double k = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int f = from; f < from + count; ++f) {
    const double s0 = double(out[size_t(f) * size_t(channels) + size_t(channel)]) + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Rounding can push this slightly below zero, hence the max before the square root.
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return float(2.0 * std::sqrt(std::max(power, 0.0)) / double(count));
}

float Peak(const std::vector<float>& out, int channels, int channel, int from, int count) {
  float peak = 0.0f;
  for (int f = from; f < from + count; ++f)
    peak = std::max(peak, std::fabs(out[size_t(f) * size_t(channels) + size_t(channel)]));
  return peak;
}

bool ReadWave(const std::string& path, Wave* out, std::string* reason, double lastSeconds, int64_t fromFrame) {
  *out = Wave();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *reason = path + " cannot be opened";
    return false;
  }
  // The header: the chunks before the data, in the first bytes.
  std::vector<uint8_t> bytes(4096);
  // Cut to what was really read, so the size checks below also hold for short files.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  auto u16 = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto fail = [&](const std::string& why) {
    std::fclose(file);
    *reason = path + ": " + why;
    return false;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
    return fail("not a WAVE file (" + std::to_string(bytes.size()) + " bytes)");
  int tag = 0, bits = 0;
  size_t data = 0;
  // Stops at the data chunk, so the format chunk must come before it, and both must start within
  // the bytes read.
  for (size_t at = 12; at + 8 <= bytes.size() && !data;) {
    const uint32_t size = u32(at + 4);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + size <= bytes.size()) {
      tag = int(u16(at + 8));
      out->channels = int(u16(at + 10));
      out->rate = int(u32(at + 12));
      bits = int(u16(at + 22));
      // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the tag.
      if (tag == 0xFFFE && size >= 26) tag = int(u16(at + 32));
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      data = at + 8;
    }
    // Chunks are padded to even length: a size of 5 advances by 14.
    at += 8 + size + (size & 1);
  }
  const bool pcm16 = tag == 1 && bits == 16, float32 = tag == 3 && bits == 32;
  if (!data) return fail("no format or data chunk yet");
  if (!(pcm16 || float32) || out->channels < 1 || out->rate < 1)
    return fail("samples of format " + std::to_string(tag) + ", " + std::to_string(bits) + " bits");
  // The data to the end of the file, or its last seconds.
  std::fseek(file, 0, SEEK_END);
  const long end = std::ftell(file);
  const size_t width = size_t(bits / 8), frame = width * size_t(out->channels);
  // Counted from the file's length, not the chunk's size field, so a file still being written can
  // be read. An incomplete last frame is dropped.
  size_t frames = end > long(data) ? (size_t(end) - data) / frame : 0;
  out->totalFrames = int64_t(frames);
  if (lastSeconds > 0) frames = std::min(frames, size_t(lastSeconds * out->rate));
  // Overrides lastSeconds when not negative. Of 1000 frames, fromFrame 900 keeps 100; a start at
  // or past the end succeeds with no samples.
  if (fromFrame >= 0) frames = fromFrame < out->totalFrames ? size_t(out->totalFrames - fromFrame) : 0;
  const long from = long(data + ((size_t(end) - data) / frame - frames) * frame);
  std::vector<uint8_t> raw(frames * frame);
  std::fseek(file, from, SEEK_SET);
  raw.resize(std::fread(raw.data(), 1, raw.size(), file) / frame * frame);
  std::fclose(file);
  out->samples.resize(raw.size() / width);
  const uint8_t* p = raw.data();
  for (size_t i = 0; i < out->samples.size(); ++i, p += width) {
    if (float32) {
      std::memcpy(&out->samples[i], p, 4);
    } else {
      int16_t v;
      // Copied bytewise because p need not be aligned for the sample type.
      std::memcpy(&v, p, 2);
      out->samples[i] = float(v) / 32768.0f;
    }
  }
  return true;
}

}  // namespace samples
