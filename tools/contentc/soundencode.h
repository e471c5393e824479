#pragma once
// Stored sound data: a WAVEFORMATEX and its extension, the packet table's byte length and the
// table, then the audio; made from 16-bit frames as PCM or as an Ogg Vorbis stream (libvorbisenc).

#include <cstdint>
#include <vector>

namespace soundencode {

// The stored bytes of a sound data resource.
std::vector<uint8_t> SoundBytes(int tag, int channels, int rate, int bits, int blockAlign,
                                const std::vector<uint8_t>& extension, const std::vector<uint8_t>& table,
                                const std::vector<uint8_t>& audio);
// Interleaved 16-bit frames as 16-bit PCM.
std::vector<uint8_t> PcmSound(const std::vector<int16_t>& frames, int channels, int rate);
// An Ogg Vorbis stream of the frames (speaker order; stored in Vorbis order) at a quality of -0.1
// to 1; empty when the encoder refuses the format.
std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t>& frames, int channels, int rate, float quality = 0.6f);
// Sound data of a Vorbis stream: the format states the decoded 16-bit PCM.
std::vector<uint8_t> VorbisSound(const std::vector<int16_t>& frames, int channels, int rate, float quality = 0.6f);

}  // namespace soundencode
