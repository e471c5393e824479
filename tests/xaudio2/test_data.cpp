// Sound data: the stored sample checked and decoded when it loads.

#include "sound_fixture.h"

namespace {
// The bytes come in by value, so the base sample stays as it was and calls can be nested to change
// several fields. The low byte goes first: 1000 (0x3E8) is stored as E8 03. The offset is not
// checked against the size.
std::vector<uint8_t> WithU16(std::vector<uint8_t> bytes, size_t at, int value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
    return bytes;
}
// The same for four bytes, lowest first: 4000 (0xFA0) is stored as A0 0F 00 00.
std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    return bytes;
}
}  // namespace

TEST_F(SoundTest, SamplesLoadInEveryStoredForm)
{
    TSoundGroup* master = Group("/master");
    const std::vector<int16_t> tone = samples::Tone(2, 22050, 22050, {440, 660}, {0.5f, 0.5f});
    std::vector<uint8_t> eightBit;
    // Stored 8-bit audio is unsigned with silence at 128, so the high byte of each 16-bit value is
    // shifted up by 128: 16384 gives 64 + 128 = 192.
    for (int16_t v : samples::Tone(1, 8000, 800, {440}, {0.5f}))
        eightBit.push_back(uint8_t((v >> 8) + 128));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t flags;
        // What the decoded sample must report. ADPCM decodes whole blocks, so 22050 frames in
        // blocks of 512 need 44 blocks and come out as 44 * 512 = 22528.
        int channels, bits, frames;
    } cases[] = {
        {"pcm16", samples::PcmSound(tone, 2, 22050), 0, 2, 16, 22050},
        {"pcm8", samples::SoundBytes(1, 1, 8000, 8, 1, {}, {}, eightBit), 0, 1, 8, 800},
        {"adpcm", samples::AdpcmSound(tone, 2, 22050, 512), 0, 2, 16, 22528},
        {"vorbis", samples::VorbisSound(tone, 2, 22050), kSoundDataCompressed, 2, 16, 22050},
        {"pcm with a packet table", samples::SoundBytes(1, 1, 8000, 8, 1, {}, {1, 2, 3, 4, 5, 6, 7, 8}, eightBit), 0, 1, 8, 800},
    };
    // Added in table order, so that datas[i] belongs to cases[i] below.
    for (Case& c : cases)
        Data(c.name, c.bytes, master, c.flags);
    Start();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        TSoundData* d = m->datas[int(i)];
        // Load returns zero on success.
        EXPECT_FALSE(d->Load()) << cases[i].name;
        TXAudio2Samples* s = m->_FindSamples(d);
        ASSERT_NE(s, nullptr) << cases[i].name;
        EXPECT_EQ(s->channels, cases[i].channels) << cases[i].name;
        EXPECT_EQ(s->bits, cases[i].bits) << cases[i].name;
        EXPECT_EQ(s->frames, cases[i].frames) << cases[i].name;
        EXPECT_NE(m->PlaySound(d, nullptr, -1, 1), nullptr) << cases[i].name;
    }
    // Unloading forgets the samples.
    m->datas[0]->Unload();
    EXPECT_EQ(m->_FindSamples(m->datas[0]), nullptr);
}

TEST_F(SoundTest, DamagedSamplesAreRefusedWithTheirReason)
{
    TSoundGroup* master = Group("/master");
    const std::vector<uint8_t> pcm = samples::PcmSound(samples::Tone(1, 8000, 80, {440}, {0.5f}), 1, 8000);
    // Two blocks of 256 samples. A mono block has a header of 7 bytes that holds two samples, then
    // 254 samples of 4 bits: 7 + 127 = 134 bytes.
    const std::vector<uint8_t> adpcm = samples::AdpcmSound(samples::Tone(1, 8000, 512, {440}, {0.5f}), 1, 8000, 256);
    const std::vector<uint8_t> vorbis = samples::VorbisSound(samples::Tone(1, 8000, 800, {440}, {0.5f}), 1, 8000);
    std::vector<uint8_t> truncatedAdpcm = adpcm;
    // One byte less leaves the second block incomplete.
    truncatedAdpcm.pop_back();
    struct Case
    {
        const char* name;
        // The offsets patched below are those of the wave format header: tag at 0, channels at 2,
        // rate at 4, block size at 12, bits at 14, extension size at 16. Where a case changes two
        // fields, the second keeps the block size consistent, so that the intended check is the
        // one that fails: 3 channels of 2 bytes need blocks of 6. In the ADPCM sample the
        // extension takes 32 bytes from 18 and the table size 4 more, so the first block, which
        // begins with its predictor index, starts at 54.
        std::vector<uint8_t> bytes;
        uint32_t flags;
        const char* reason;
    } cases[] = {
        {"short", {1, 0, 1, 0}, 0, "the format lies outside the data"},
        {"extension", WithU16(pcm, 16, 1000), 0, "the format extension (1000 bytes) lies outside the data"},
        {"table unaligned", WithU32(pcm, 18, 6), 0, "the packet table (6 bytes) is not whole or lies outside the data"},
        {"table outside", WithU32(pcm, 18, 4000), 0, "the packet table (4000 bytes) is not whole or lies outside the data"},
        {"three channels", WithU16(WithU16(pcm, 2, 3), 12, 6), 0, "3 channels"},
        {"slow", WithU32(pcm, 4, 10), 0, "a rate of 10 samples per second"},
        {"pcm blocks", WithU16(pcm, 12, 4), 0, "PCM of 16 bits in blocks of 4 bytes"},
        {"pcm 24 bit", WithU16(WithU16(pcm, 14, 24), 12, 3), 0, "PCM of 24 bits in blocks of 3 bytes"},
        {"half a frame", std::vector<uint8_t>(pcm.begin(), pcm.end() - 1), 0, "the audio is not a whole number of blocks"},
        {"no audio", samples::SoundBytes(1, 1, 8000, 16, 2, {}, {}, {}), 0, "no audio"},
        {"adpcm block", WithU16(adpcm, 18, 300), 0, "MS-ADPCM blocks of 134 bytes with 300 samples"},
        {"adpcm pairs", WithU16(adpcm, 20, 40), 0, "40 coefficient pairs in 32 bytes"},
        {"adpcm part block", truncatedAdpcm, 0, "the audio is not a whole number of blocks"},
        {"adpcm predictor", WithU16(adpcm, 22 + 32, 0x0909), 0, "a damaged MS-ADPCM block"},
        {"tag", WithU16(pcm, 0, 0x161), 0, "format tag 0x161"},
        {"vorbis rate", WithU32(vorbis, 4, 11025), kSoundDataCompressed, "the stream has 1 channels at 8000 Hz"},
        {"vorbis not pcm", WithU16(vorbis, 0, 3), kSoundDataCompressed, "an Ogg Vorbis sample must state 16-bit PCM"},
        {"vorbis bytes", pcm, kSoundDataCompressed, "not an Ogg Vorbis stream"},
    };
    for (Case& c : cases)
        Data(c.name, c.bytes, master, c.flags);
    Start();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // A new capture for each case, so that a reason logged by an earlier case cannot satisfy
        // this one.
        TLogCapture log;
        // Nothing has loaded the data explicitly: playing it triggers the load, and the failed
        // load refuses the sound.
        EXPECT_EQ(m->PlaySound(m->datas[int(i)], nullptr, -1, 1), nullptr) << cases[i].name;
        EXPECT_TRUE(log.Contains(std::string("TXAudio2SoundData::OnResourceLoad(): error: '") + cases[i].name + "': " +
                                 cases[i].reason))
            << cases[i].name << ": " << (log.lines.empty() ? "" : log.lines[0]);
        EXPECT_EQ(m->datas[int(i)]->GetState(), kResourceUnloaded) << cases[i].name;
    }
    // Every refused sound has given its slot back to the pool.
    EXPECT_EQ(m->freeList.GetCount(), 256);
}
