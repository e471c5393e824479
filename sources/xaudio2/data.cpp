// Sound data (the stored sample checked and decoded when it loads), buses and the reverb presets.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/log.h"
#include "xaudio2/xaudio2.h"

namespace
{
// Turns the stored bytes of a sound into samples that can be played, and works the buses and the
// reverb presets. When a sound data resource loads, the manager drops its older samples, has
// ReadSample check the header and copy or decode the audio, and keeps the result in its samples
// list, where voice creation looks it up. Buses ramp their own volume and pitch and combine them
// with those of their parent, so parents must not form a ring. The presets map has to be built
// before a preset can reach the output.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Little-endian: the bytes 44 AC 00 00 (hex) give 0xAC44 = 44100. The casts come before the shifts
// because a top byte of 0x80 or more would overflow an int.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Array counts are ints, hence the size limit. The count is read back after SetCount to notice an
// array that did not grow, and zero bytes skip the memcpy because the source may then be null.
bool Copy(DArray<uint8_t, 0>* to, const void* from, size_t bytes)
{
    if (bytes > 0x7FFFFFF0u)
        return false;
    to->SetCount(int(bytes));
    if (to->GetCount() != int(bytes))
        return false;
    if (bytes)
        std::memcpy(to->GetData(), from, bytes);
    return true;
}

// The sample of a data resource's bytes: a WAVEFORMATEX and its extension, the packet table's byte
// length N and the table, then the audio. Empty text, or why it cannot be played.
std::string ReadSample(const TSoundData* data, const uint8_t* bytes, uint32_t size, TXAudio2Samples* out)
{
    if (!bytes || size < 18)
        return "the format lies outside the data";
    const int tag = U16(bytes);
    const int channels = U16(bytes + 2);
    const int rate = int(U32(bytes + 4));
    const int blockAlign = U16(bytes + 12);
    const int bits = U16(bytes + 14);
    const uint32_t extension = U16(bytes + 16);
    // Once this passes, 22 + extension is at most size, so the unsigned subtractions below cannot
    // wrap around.
    if (18u + extension + 4u > size)
        return "the format extension (" + std::to_string(extension) + " bytes) lies outside the data";
    const uint32_t tableBytes = U32(bytes + 18 + extension);
    if (tableBytes % 4 != 0 || tableBytes > size - 22 - extension)
        return "the packet table (" + std::to_string(tableBytes) + " bytes) is not whole or lies outside the data";
    const uint8_t* audio = bytes + 22 + extension + tableBytes;
    const size_t audioBytes = size - 22 - extension - tableBytes;
    // The list also keeps zero out of the divisions below, and eight is the width of the weight
    // array that _CreateVoice fills.
    if (channels != 1 && channels != 2 && channels != 4 && channels != 6 && channels != 8)
        return std::to_string(channels) + " channels";
    if (rate < 1000 || rate > 200000)
        return "a rate of " + std::to_string(rate) + " samples per second";
    out->channels = channels;
    out->rate = rate;
    // Both decoders deliver 16-bit samples; the plain PCM branch replaces this with its own depth.
    out->bits = 16;

    if (data->flags & kSoundDataCompressed)
    {
        if (tag != audio::kFormatPcm || bits != 16 || blockAlign != channels * 2)
            return "an Ogg Vorbis sample must state 16-bit PCM";
        std::vector<int16_t> decoded;
        std::string reason;
        if (!audio::DecodeVorbis(audio, audioBytes, channels, rate, &decoded, &reason))
            return reason;
        if (!Copy(&out->bytes, decoded.data(), decoded.size() * 2))
            return "no memory for the decoded samples";
    }
    else if (tag == audio::kFormatPcm)
    {
        // With at least one channel and 8 bits, a matching blockAlign is never zero, so the
        // remainder below is defined. Stereo 16-bit must state 2 * 16 / 8 = 4 bytes.
        if ((bits != 8 && bits != 16) || blockAlign != channels * bits / 8)
            return "PCM of " + std::to_string(bits) + " bits in blocks of " + std::to_string(blockAlign) + " bytes";
        if (audioBytes % size_t(blockAlign) != 0)
            return "the audio is not a whole number of blocks";
        out->bits = bits;
        if (!Copy(&out->bytes, audio, audioBytes))
            return "no memory for the samples";
    }
    else if (tag == audio::kFormatAdpcm)
    {
        // The first four extension bytes hold the samples per block and the number of coefficient
        // pairs, both read next.
        if (bits != 4 || extension < 4)
            return "MS-ADPCM of " + std::to_string(bits) + " bits with " + std::to_string(extension) + " extension bytes";
        const int samplesPerBlock = U16(bytes + 18);
        const int coefficientCount = U16(bytes + 20);
        // Each pair takes four bytes after those first four: 7 pairs need an extension of at least
        // 4 + 28 = 32 bytes.
        if (coefficientCount < 1 || 4u + 4u * uint32_t(coefficientCount) > extension)
            return std::to_string(coefficientCount) + " coefficient pairs in " + std::to_string(extension) + " bytes";
        if (blockAlign == 0 || samplesPerBlock != audio::AdpcmFramesPerBlock(blockAlign, channels))
            return "MS-ADPCM blocks of " + std::to_string(blockAlign) + " bytes with " +
                   std::to_string(samplesPerBlock) + " samples";
        if (audioBytes % size_t(blockAlign) != 0)
            return "the audio is not a whole number of blocks";
        // A flat array of twice the pair count, handed to the decoder as rows of two.
        std::vector<int16_t> pairs(size_t(coefficientCount) * 2);
        for (size_t i = 0; i < pairs.size(); ++i)
            pairs[i] = int16_t(U16(bytes + 22 + 2 * i));
        std::vector<int16_t> decoded;
        if (!audio::DecodeAdpcm(audio, audioBytes, channels, blockAlign, samplesPerBlock,
                                reinterpret_cast<const int16_t(*)[2]>(pairs.data()), coefficientCount, &decoded))
            return "a damaged MS-ADPCM block";
        if (!Copy(&out->bytes, decoded.data(), decoded.size() * 2))
            return "no memory for the decoded samples";
    }
    else
    {
        char text[32];
        snprintf(text, sizeof(text), "format tag 0x%X", unsigned(tag));
        return text;
    }
    // A frame is one sample for every channel: 176400 bytes of 16-bit stereo are 176400 / 4 =
    // 44100 frames.
    out->frames = out->bytes.GetCount() / (channels * out->bits / 8);
    if (out->frames == 0)
        return "no audio";
    return "";
}
}  // namespace

// A view, not a copy: data points into bytes and holds only as long as that array is neither
// resized nor freed.
audio::Samples TXAudio2Samples::GetSamples() const
{
    audio::Samples s;
    s.data = bytes.GetData();
    s.bits = bits;
    s.channels = channels;
    s.frames = frames;
    s.rate = rate;
    return s;
}

// ---------------------------------------------------------------------------
// Sound data

void TXAudio2SoundData::OnResourceLoad()
{
    if (gXAudio2SoundManager->_LoadSamples(this) != 0)
    {
        SetLoaded(0, 0);
        return;
    }
    SetLoaded(1, 0);
}

void TXAudio2SoundData::OnResourceUnload()
{
    gXAudio2SoundManager->_FreeSamples(this);
}

// Returns 0 on success. Freeing first keeps one entry per data on a reload. The three buffers
// start null because _CreateVoice makes them on first use, and a failed read removes the entry
// again so that no voice is built from half-filled samples.
int TXAudio2SoundManager::_LoadSamples(TSoundData* data)
{
    _FreeSamples(data);
    TXAudio2Samples* s = samples.Add();
    s->data = data;
    s->native = s->mixed = s->mono = nullptr;
    const uint8_t* bytes = data->dataSize ? static_cast<const uint8_t*>(data->GetData(0, 0)) : nullptr;
    const std::string reason = ReadSample(data, bytes, data->dataSize, s);
    if (reason.empty())
        return 0;
    LogError("TXAudio2SoundData::OnResourceLoad", "'%s': %s", data->name.GetString(), reason.c_str());
    _FreeSamples(data);
    return 1;
}

// ---------------------------------------------------------------------------
// Buses

void TXAudio2SoundGroup::SetVolume(float value, float time)
{
    // A bus that is not loaded ignores the setting, which is why _Start loads the groups before it
    // applies the volume variables.
    if (!IsLoaded())
        return;
    volumeRamp.target = value;
    // Zero time jumps to the value at once; a positive time sets the rate, so 2 gives 0.5. A
    // negative time changes the target and keeps the previous rate.
    if (time == 0)
    {
        volumeRamp.current = value;
        volume = value;
    }
    else if (time > 0)
        volumeRamp.rate = 1.0f / time;
}

void TXAudio2SoundGroup::SetPitch(float value, float time)
{
    if (!IsLoaded())
        return;
    pitchRamp.target = value;
    if (time == 0)
    {
        pitchRamp.current = value;
        pitchRamp.rate = 1.0f;
        pitch = value;
    }
    else if (time > 0)
        pitchRamp.rate = 1.0f / time;
}

// Multiplies up the whole parent chain by recursion, so a disabled bus silences every bus below
// it. With factors of 1, a bus at 0.5 under a parent at 0.8 gives 0.4.
float TXAudio2SoundGroup::GetVolume()
{
    TSoundGroup* parent = GetParent();
    return (enabled ? 1.0f : 0.0f) * volume * (parent ? parent->GetVolume() : 1.0f) * volumeFactor;
}

void TXAudio2SoundGroup::SetPaused(int flag)
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    for (int k = 0; k < m->playingList.GetCount(); ++k)
    {
        TSound* sound = m->sounds[m->playingList[k]];
        // Only sounds whose data names this very bus are touched; those of child buses go on
        // unchanged.
        if (!sound->pSoundData || sound->pSoundData->pGroup != this)
            continue;
        if (flag)
            sound->Pause();
        else
            sound->Resume(1);
    }
}

void TXAudio2SoundGroup::StopSounds()
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    for (int k = 0; k < m->playingList.GetCount(); ++k)
    {
        TSound* sound = m->sounds[m->playingList[k]];
        if (sound->pSoundData && sound->pSoundData->pGroup == this)
            sound->Stop(0);
    }
}

// The parent's volume is worked out afresh through GetVolume, while its pitch is the
// effectivePitch stored by the parent's own last update.
void TXAudio2SoundGroup::Update(float dt)
{
    if (!IsLoaded())
        return;
    TSoundGroup* parent = GetParent();
    volumeRamp.Update(dt);
    volume = volumeRamp.current;
    effectiveVolume = parent ? volume * parent->GetVolume() : volume;
    pitchRamp.Update(dt);
    pitch = pitchRamp.current;
    effectivePitch = parent ? pitch * parent->effectivePitch : pitch;
}

// ---------------------------------------------------------------------------
// Reverb presets

void TXAudio2SoundManager::_BuildPresets()
{
    // Runs at every start of the output, so the entries of an earlier start are dropped first.
    presets.Clear();
    int count = 0;
    const audio::ReverbPreset* list = audio::ReverbPresets(&count);
    for (int i = 0; i < count; ++i)
    {
        TMapKey<TName, audio::ReverbProperties> entry{};
        entry.key = TName(list[i].name);
        entry.value = list[i].properties;
        presets.Insert(entry);
    }
}

// An empty name gives the fallback; a name that is given but unknown gives the negative result of
// Find instead.
int TXAudio2SoundManager::GetReverbPresetIndex(TName name, int fallback)
{
    if (name.value == 0)
        return fallback;
    return presets.Find(name);
}

void TXAudio2SoundManager::SetReverbPreset(int index)
{
    if (index == reverbPreset)
        return;
    // Recorded even when there is no output or the index is out of range: _Start applies the
    // recorded preset if it is a valid one.
    reverbPreset = index;
    if (index >= 0 && index < presets.GetCount() && output && output->HasReverb())
        output->SetReverb(presets[index].value);
}

int TXAudio2SoundManager::_FindPreset(TName name, const char* method)
{
    const int index = presets.Find(name);
    if (index < 0)
        LogError(method, "unable to find '%s'", name.GetString());
    return index;
}

void TXAudio2SoundManager::SetReverb(TName name)
{
    const int index = _FindPreset(name, "TXAudio2SoundManager::SetReverb");
    if (index >= 0)
        SetReverbPreset(index);
}

void TXAudio2SoundManager::SetAmbientReverb(TName name)
{
    const int index = _FindPreset(name, "TXAudio2SoundManager::SetAmbientReverb");
    if (index >= 0)
        SetAmbientReverbPreset(index);
}
