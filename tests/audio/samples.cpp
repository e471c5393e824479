#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// libvorbisenc keeps one block of its set-up for streams of more than two channels (freed by no call
// of its interface): not a leak of the engine's.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

namespace samples {

namespace {
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
const int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
}  // namespace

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
  a.blockAlign = 7 * channels + (samplesPerBlock - 2) * channels / 2;
  Put16(a.extension, samplesPerBlock);
  Put16(a.extension, 7);
  for (const auto& pair : kCoefficients) {
    Put16(a.extension, pair[0]);
    Put16(a.extension, pair[1]);
  }
  const size_t total = frames.size() / size_t(channels);
  auto at = [&](size_t f, int c) -> int { return f < total ? frames[f * size_t(channels) + size_t(c)] : 0; };
  for (size_t start = 0; start < total; start += size_t(samplesPerBlock)) {
    std::vector<uint8_t> block(size_t(a.blockAlign), 0);
    int delta[8], s1[8], s2[8];
    for (int c = 0; c < channels; ++c) {
      block[size_t(c)] = 0;
      delta[c] = 16;
      s2[c] = at(start, c);
      s1[c] = at(start + 1, c);
      auto write = [&](size_t offset, int v) {
        block[offset] = uint8_t(v);
        block[offset + 1] = uint8_t(v >> 8);
      };
      write(size_t(channels + 2 * c), delta[c]);
      write(size_t(3 * channels + 2 * c), s1[c]);
      write(size_t(5 * channels + 2 * c), s2[c]);
    }
    const int nibbles = (samplesPerBlock - 2) * channels;
    for (int n = 0; n < nibbles; ++n) {
      const int c = n % channels;
      const int target = at(start + 2 + size_t(n / channels), c);
      const int predicted = (s1[c] * kCoefficients[0][0] + s2[c] * kCoefficients[0][1]) / 256;
      int code = int(std::lround(double(target - predicted) / delta[c]));
      code = std::clamp(code, -8, 7);
      const int value = std::clamp(predicted + code * delta[c], -32768, 32767);
      s2[c] = s1[c];
      s1[c] = value;
      const int nibble = code & 0xF;
      delta[c] = std::max((kAdaptation[nibble] * delta[c]) / 256, 16);
      uint8_t& byte = block[size_t(7 * channels + n / 2)];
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
  return crossings > 1 ? float(crossings - 1) * float(rate) / float(last - first) : 0.0f;
}

}  // namespace samples
