#pragma once
// Sample fixtures of the sound tests, fuzz seeds and benchmarks: tones, stored sound data (a
// WAVEFORMATEX, its extension, the packet table and the audio) in PCM, MS-ADPCM and Ogg Vorbis form,
// and measurements of rendered output.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/contentc/soundencode.h"

namespace samples {

// The stored bytes of sound data, PCM and Ogg Vorbis (the content build's own encoding).
using soundencode::EncodeVorbis;
using soundencode::PcmSound;
using soundencode::SoundBytes;
using soundencode::VorbisSound;

// Interleaved 16-bit frames: channel c is a sine of frequency[c] Hz and amplitude[c] (1.0 full scale).
std::vector<int16_t> Tone(int channels, int rate, int frames, const std::vector<float>& frequency,
                          const std::vector<float>& amplitude);

struct Adpcm {
  int blockAlign = 0;
  int samplesPerBlock = 0;
  std::vector<uint8_t> extension;  // samples per block, the coefficient count and the seven pairs
  std::vector<uint8_t> blocks;
};
// MS-ADPCM blocks of the frames (the last block padded with silence).
Adpcm EncodeAdpcm(const std::vector<int16_t>& frames, int channels, int samplesPerBlock);
std::vector<uint8_t> AdpcmSound(const std::vector<int16_t>& frames, int channels, int rate, int samplesPerBlock);

// Measurements of interleaved float output.
float Rms(const std::vector<float>& out, int channels, int channel, int from, int count);
// Positive-going zero crossings per second of one channel.
float Frequency(const std::vector<float>& out, int channels, int channel, int from, int count, int rate);
// The amplitude of a sine of that frequency in one channel (a Goertzel filter over the frames; other
// frequencies, and a sine of another frequency beside it, count for little).
float ToneLevel(const std::vector<float>& out, int channels, int channel, int from, int count, int rate,
                float frequency);
// The largest magnitude of one channel.
float Peak(const std::vector<float>& out, int channels, int channel, int from, int count);

// A WAVE file as OpenAL Soft's wave writer writes it (16-bit or 32-bit float samples, plain or
// extensible format), read as interleaved floats; the data chunk is read to the end of the file, so
// that a file still being written reads as far as it has come (with lastSeconds, only that much of
// its end; with fromFrame, from that frame on). False, with the reason, when it is not such a file.
struct Wave {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;
  int64_t totalFrames = 0;  // in the file (samples holds its last ones when asked for)
  int Frames() const { return channels > 0 ? int(samples.size() / size_t(channels)) : 0; }
};
bool ReadWave(const std::string& path, Wave* out, std::string* reason, double lastSeconds = 0,
              int64_t fromFrame = -1);
}  // namespace samples
