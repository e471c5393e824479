// Sample decoders: MS-ADPCM blocks and Ogg Vorbis streams into 16-bit samples.
#include "audio/audio.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace audio {

// ---------------------------------------------------------------------------
// MS-ADPCM

namespace {
// Step factors in 256ths, indexed by the raw code: 230 shrinks the step for codes near zero, 768
// triples it for code 8, which stands for -8.
const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

inline int16_t ReadI16(const uint8_t* p) {
  // The low byte comes first, and the two casts restore the sign: FF FF gives 65535, then -1.
  return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

struct AdpcmChannel {
  int64_t coefficient1, coefficient2, delta, sample1, sample2;

  // 64-bit arithmetic: stored coefficients and deltas may be anything. The step size stops growing at
  // 2^24, far beyond what any sample value needs.
  int16_t Next(int nibble) {
    // With coefficients 512 and -256 and samples 100 (newer) and 90 (older), this predicts (51200
    // - 23040) / 256 = 110. The division rounds toward zero, which a right shift would not do for
    // negative sums.
    const int64_t predicted = (sample1 * coefficient1 + sample2 * coefficient2) / 256;
    const int64_t signedNibble = nibble >= 8 ? nibble - 16 : nibble;
    const int64_t value = std::clamp<int64_t>(predicted + signedNibble * delta, -32768, 32767);
    // The history takes the clamped value, so later predictions build on what was really output.
    sample2 = sample1;
    sample1 = value;
    // The step changes after its use, for the next code. The floor of 16 keeps it from dying out:
    // 16 with code 0 gives 14, raised to 16.
    delta = std::clamp<int64_t>((kAdaptation[nibble] * delta) / 256, 16, int64_t(1) << 24);
    return int16_t(value);
  }
};
}  // namespace

int AdpcmFramesPerBlock(int blockAlign, int channels) {
  // Each channel's header takes 7 bytes and yields two frames, hence the 2 below. A stereo block
  // of 1024 bytes holds 2 + 1010 * 2 / 2 = 1012 frames.
  if (channels < 1 || blockAlign < 7 * channels) return 0;
  return 2 + (blockAlign - 7 * channels) * 2 / channels;
}

// A block: per channel a predictor index, then per channel the starting delta, the newer and the
// older sample (16 bits each); the older samples come out first, then the newer, then the 4-bit
// codes, high nibble first, channels taking turns.
bool DecodeAdpcm(const uint8_t* data, size_t bytes, int channels, int blockAlign, int samplesPerBlock,
                 const int16_t (*coefficients)[2], int coefficientCount, std::vector<int16_t>* out) {
  // The order matters: blockAlign must be known positive before the remainder is taken. Zero bytes
  // pass and decode to an empty result.
  if (channels < 1 || channels > 8 || blockAlign <= 0 || bytes % size_t(blockAlign) != 0 ||
      samplesPerBlock != AdpcmFramesPerBlock(blockAlign, channels) || coefficientCount < 1)
    return false;
  const size_t blocks = bytes / size_t(blockAlign);
  out->clear();
  try {
    out->reserve(blocks * size_t(samplesPerBlock) * size_t(channels));
  } catch (const std::bad_alloc&) {
    return false;
  }
  AdpcmChannel state[8];
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* block = data + b * size_t(blockAlign);
    for (int c = 0; c < channels; ++c) {
      const int predictor = block[c];
      // A bad predictor ends the decoding with the earlier blocks still in the output, so the
      // result counts only when true is returned.
      if (predictor >= coefficientCount) return false;
      state[c].coefficient1 = coefficients[predictor][0];
      state[c].coefficient2 = coefficients[predictor][1];
      // For stereo the predictors are at bytes 0 and 1, the deltas at 2 and 4, the newer samples
      // at 6 and 8, the older at 10 and 12, and the codes start at 14.
      state[c].delta = ReadI16(block + channels + 2 * c);
      state[c].sample1 = ReadI16(block + 3 * channels + 2 * c);
      state[c].sample2 = ReadI16(block + 5 * channels + 2 * c);
    }
    for (int c = 0; c < channels; ++c) out->push_back(int16_t(state[c].sample2));
    for (int c = 0; c < channels; ++c) out->push_back(int16_t(state[c].sample1));
    const uint8_t* codes = block + 7 * channels;
    const int nibbles = (samplesPerBlock - 2) * channels;
    for (int n = 0; n < nibbles; ++n) {
      const uint8_t byte = codes[n / 2];
      const int nibble = (n & 1) ? (byte & 0x0F) : (byte >> 4);
      out->push_back(state[n % channels].Next(nibble));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Ogg Vorbis

namespace {
// The stream state behind the callbacks below. The position must stay between 0 and size, since
// ReadMemory subtracts it from size without a sign.
struct MemoryFile {
  const uint8_t* data;
  size_t size;
  size_t position;
};

size_t ReadMemory(void* destination, size_t size, size_t count, void* source) {
  MemoryFile* file = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  // Whole items only, as with fread; at the end of the data this is 0.
  const size_t n = std::min(count, (file->size - file->position) / size);
  std::memcpy(destination, file->data + file->position, n * size);
  file->position += n * size;
  return n;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  MemoryFile* file = static_cast<MemoryFile*>(source);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(file->position) : ogg_int64_t(file->size);
  const ogg_int64_t target = base + offset;
  // The position just past the last byte is allowed, as a seek to the end needs it. A refused seek
  // leaves the position as it was.
  if (target < 0 || target > ogg_int64_t(file->size)) return -1;
  file->position = size_t(target);
  return 0;
}

long TellMemory(void* source) {
  return long(static_cast<MemoryFile*>(source)->position);
}

// Vorbis orders the channels of 6 and 8 channel streams otherwise than the speaker order: the index
// in a decoded frame of each speaker-order channel.
const int kVorbis6[6] = {0, 2, 1, 5, 3, 4};
const int kVorbis8[8] = {0, 2, 1, 7, 5, 6, 3, 4};
}  // namespace

bool DecodeVorbis(const uint8_t* data, size_t bytes, int channels, int rate, std::vector<int16_t>* out,
                  std::string* reason) {
  MemoryFile file{data, bytes, 0};
  // There is no close callback: the bytes stay the caller's, and ov_clear frees just the decoder's
  // own state.
  ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
  OggVorbis_File vorbis;
  if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) != 0) {
    *reason = "not an Ogg Vorbis stream";
    return false;
  }
  const vorbis_info* info = ov_info(&vorbis, -1);
  if (!info || info->channels != channels || info->rate != rate) {
    *reason = info ? "the stream has " + std::to_string(info->channels) + " channels at " +
                         std::to_string(info->rate) + " Hz"
                   : "the stream has no header";
    ov_clear(&vorbis);
    return false;
  }
  out->clear();
  char chunk[8192];
  int section = 0;
  bool good = true;
  for (;;) {
    // Asks for little-endian, 16-bit, signed samples. The result is a byte count, often less than
    // the chunk, with 0 at the end of the stream.
    const long n = ov_read(&vorbis, chunk, int(sizeof(chunk)), 0, 2, 1, &section);
    if (n == 0) break;
    // A hole is a gap in the data; decoding goes on after it.
    if (n == OV_HOLE) continue;
    if (n < 0) {
      *reason = "the stream is damaged";
      good = false;
      break;
    }
    // A chained stream may change format between sections, while the output has one format for its
    // whole length.
    const vorbis_info* current = ov_info(&vorbis, section);
    if (!current || current->channels != channels || current->rate != rate) {
      *reason = "a later section of the stream has another format";
      good = false;
      break;
    }
    const size_t values = size_t(n) / 2;
    const size_t at = out->size();
    // Checked before growing, so the output never exceeds the limit.
    if (at + values > kMaxDecodedValues) {
      *reason = "the stream decodes to more than " + std::to_string(kMaxDecodedValues) + " samples";
      good = false;
      break;
    }
    try {
      out->resize(at + values);
    } catch (const std::bad_alloc&) {
      *reason = "no memory for the decoded samples";
      good = false;
      break;
    }
    std::memcpy(out->data() + at, chunk, values * 2);
  }
  ov_clear(&vorbis);
  if (!good) return false;
  out->resize(out->size() - out->size() % size_t(channels));
  const int* order = channels == 6 ? kVorbis6 : channels == 8 ? kVorbis8 : nullptr;
  if (order) {
    int16_t frame[8];
    for (size_t f = 0; f < out->size(); f += size_t(channels)) {
      // The frame is gathered aside, because reordering in place would overwrite values still to
      // be read.
      for (int c = 0; c < channels; ++c) frame[c] = (*out)[f + size_t(order[c])];
      std::memcpy(out->data() + f, frame, size_t(channels) * 2);
    }
  }
  return true;
}

}  // namespace audio
