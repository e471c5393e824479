/*
 * Turns 16-bit samples into the bytes of a sound resource, either as they are or as an Ogg Vorbis
 * stream. Both ways end in SoundBytes, which puts the header before the audio; the Vorbis way
 * first runs the samples through libvorbis, whose packets libogg gathers into pages. There is no
 * shared state, as each call sets up and clears its own encoder.
 */
#include "soundencode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

namespace soundencode {

namespace {
// Low byte first on any host. Bits above the lowest 16 are dropped.
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

// The fourth value is bytes per second: 22050 frames of 2 bytes give 44100. The table's length is
// written even when it is 0, while the audio has no length of its own and runs to the end.
std::vector<uint8_t> SoundBytes(int tag, int channels, int rate, int bits, int blockAlign,
                                const std::vector<uint8_t>& extension, const std::vector<uint8_t>& table,
                                const std::vector<uint8_t>& audio) {
  std::vector<uint8_t> out;
  Put16(out, tag);
  Put16(out, channels);
  Put32(out, uint32_t(rate));
  Put32(out, uint32_t(rate * blockAlign));
  Put16(out, blockAlign);
  Put16(out, bits);
  Put16(out, int(extension.size()));
  out.insert(out.end(), extension.begin(), extension.end());
  Put32(out, uint32_t(table.size()));
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), audio.begin(), audio.end());
  return out;
}

std::vector<uint8_t> PcmSound(const std::vector<int16_t>& frames, int channels, int rate) {
  std::vector<uint8_t> audio(frames.size() * 2);
  std::memcpy(audio.data(), frames.data(), audio.size());
  return SoundBytes(1, channels, rate, 16, channels * 2, {}, {}, audio);
}

std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t>& frames, int channels, int rate, float quality) {
  // With six channels, Vorbis channel 5 (the low-frequency one) reads interleaved sample 3. Other
  // channel counts than 6 and 8 keep their order.
  static const int kOrder6[6] = {0, 2, 1, 4, 5, 3};        // Vorbis channel v takes speaker channel
  static const int kOrder8[8] = {0, 2, 1, 6, 7, 4, 5, 3};
  const int* order = channels == 6 ? kOrder6 : channels == 8 ? kOrder8 : nullptr;
  vorbis_info info;
  vorbis_info_init(&info);
  std::vector<uint8_t> out;
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  // The flush below ends the page after the three headers, because Vorbis audio must begin on a
  // fresh page.
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  auto emit = [&](ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&stream, &page)) emit(page);
  const size_t total = frames.size() / size_t(channels);
  size_t done = 0;
  bool ended = false;
  while (!ended) {
    // 2500 samples per channel go in as 1024, 1024 and 452; the next chunk is 0, which takes the
    // branch that ends the stream.
    const int chunk = int(std::min<size_t>(1024, total - done));
    if (chunk > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, chunk);
      for (int f = 0; f < chunk; ++f)
        for (int v = 0; v < channels; ++v) {
          const int c = order ? order[v] : v;
          buffer[v][f] = frames[(done + size_t(f)) * size_t(channels) + size_t(c)] / 32768.0f;
        }
      vorbis_analysis_wrote(&dsp, chunk);
      done += size_t(chunk);
    } else {
      // Writing 0 samples tells libvorbis that the input is over. It then marks its last packet,
      // and the page carrying that mark is what ends the outer loop.
      vorbis_analysis_wrote(&dsp, 0);
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page)) {
          emit(page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
  }
  // The block goes before the state it belongs to, and the info last, since the state refers to
  // it.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// The header equals PcmSound's for the same channels and rate, so only the audio bytes tell the
// two apart.
std::vector<uint8_t> VorbisSound(const std::vector<int16_t>& frames, int channels, int rate, float quality) {
  return SoundBytes(1, channels, rate, 16, channels * 2, {}, {}, EncodeVorbis(frames, channels, rate, quality));
}

}  // namespace soundencode
