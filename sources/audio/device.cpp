// Output devices, buffers, voices and the reverb over OpenAL Soft and EFX.
#include "audio/audio.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace audio {

namespace {

// The output whose context is current, kept so that MakeCurrent can skip needless switches.
// Context changes made elsewhere must keep it in step.
Output* sCurrent = nullptr;

ALenum AlcLayout(int layoutChannels) {
  switch (layoutChannels) {
    case 2: return ALC_STEREO_SOFT;
    case 4: return ALC_QUAD_SOFT;
    case 6: return ALC_5POINT1_SOFT;
    case 7: return ALC_6POINT1_SOFT;
    case 8: return ALC_7POINT1_SOFT;
  }
  return 0;
}

// Returns 0 for 3 and 5 channels, which have no OpenAL format; CreateStream pads those to 4 and 6.
// Any bit depth other than 16 is taken as 8 here, so callers check the depth themselves.
ALenum BufferFormat(int channels, int bits) {
  const bool wide = bits == 16;
  switch (channels) {
    case 1: return wide ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8;
    case 2: return wide ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8;
    case 4: return wide ? AL_FORMAT_QUAD16 : AL_FORMAT_QUAD8;
    case 6: return wide ? AL_FORMAT_51CHN16 : AL_FORMAT_51CHN8;
    case 7: return wide ? AL_FORMAT_61CHN16 : AL_FORMAT_61CHN8;
    case 8: return wide ? AL_FORMAT_71CHN16 : AL_FORMAT_71CHN8;
  }
  return 0;
}

Result AlResult() {
  // Reading the error also clears it. That is why the methods below call alGetError before their
  // first step: an older error would otherwise be blamed on them.
  const ALenum error = alGetError();
  return error == AL_NO_ERROR ? kResultOk : (kResultAlError | uint32_t(error & 0xFFFF));
}

Result AlcResult(ALCdevice* device) {
  const ALCenum error = alcGetError(device);
  // Used after a failed call, so even when no error is recorded the answer is a failure code.
  return error == ALC_NO_ERROR ? kResultNoDevice : (kResultAlcError | uint32_t(error & 0xFFFF));
}

// A sample of the input as a float in [-1, 1).
inline float ReadSample(const uint8_t* p, int bits) {
  // 8-bit samples are unsigned around 128: 0 becomes -1 and 255 becomes about 0.992.
  if (bits == 8) return (float(p[0]) - 128.0f) / 128.0f;
  int16_t v;
  std::memcpy(&v, p, 2);
  return float(v) / 32768.0f;
}

inline int16_t ToInt16(float v) {
  // Full scale 1.0 becomes 32768, one more than fits, so the clamp must come before the conversion
  // to an integer.
  const float scaled = std::nearbyint(v * 32768.0f);
  return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

// The playback devices the process holds open, by name: the outputs opened on one device share it,
// each with a context of its own, so that everything the process plays meets in one mix (a device
// may open only once, and a file writer's two openings would write over each other).
struct OpenDevice {
  ALCdevice* device = nullptr;
  // How many outputs use the device; the last one to go closes it.
  int users = 0;
};
std::map<std::string, OpenDevice>& OpenDevices() {
  static std::map<std::string, OpenDevice> devices;
  return devices;
}

ALCdevice* FindOpenDevice(const std::string& name) {
  auto found = OpenDevices().find(name);
  return found == OpenDevices().end() ? nullptr : found->second.device;
}

}  // namespace

// One bit per speaker of the padded layout, so the bits match LayoutChannels: 3 channels give 0x33
// with four bits, 7 give 0x70F with seven.
uint32_t LayoutMask(int channels) {
  switch (LayoutChannels(channels)) {
    case 2: return 0x3;
    case 4: return 0x33;
    case 6: return 0x3F;
    case 7: return 0x70F;
    case 8: return 0x63F;
  }
  return 0;
}

// Rounds 3 up to 4 and 5 up to 6, the nearest layouts that exist here. Mono and anything above 8
// give 0, which Open refuses as a bad format.
int LayoutChannels(int channels) {
  if (channels < 2 || channels > 8) return 0;
  if (channels == 3) return 4;
  if (channels == 5) return 6;
  return channels;
}

// ---------------------------------------------------------------------------
// Devices

Result LoopbackDevices::GetCount(int* count) {
  if (failCount) return failCount;
  *count = int(list.size());
  return kResultOk;
}

Result LoopbackDevices::GetDetails(int index, DeviceDetails* details) {
  if (index < 0 || index >= int(list.size())) return kResultNoDevice;
  *details = list[size_t(index)];
  return kResultOk;
}

Result LoopbackDevices::Open(int index, int channels, int rate, Output** out) {
  // A nonzero failOpen is returned in place of opening. Otherwise the index is just checked
  // against the list: whichever entry is chosen, the same kind of loopback device is opened.
  if (failOpen) return failOpen;
  if (index < 0 || index >= int(list.size())) return kResultNoDevice;
  Output* output = new Output();
  const Result result = output->Open(nullptr, true, channels, rate);
  if (result != kResultOk) {
    // The destructor releases whatever Open had acquired before it failed, so Open itself can
    // return early at any step.
    delete output;
    return result;
  }
  *out = output;
  return kResultOk;
}

// Indices refer to the names gathered by the latest GetCount, so that must run first; before it,
// GetDetails and Open refuse every index. The rates are kept by name and survive a new count,
// which spares opening a device again just to ask its rate.
class PlaybackDeviceList : public Devices {
 public:
  Result GetCount(int* count) override {
    names.clear();
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    // The list is a run of zero-terminated names closed by an empty one, so the step is the name's
    // length plus its terminator. A null list gives no names.
    for (const ALCchar* p = list; p && *p; p += std::strlen(p) + 1) names.emplace_back(p);
    *count = int(names.size());
    return kResultOk;
  }
  Result GetDetails(int index, DeviceDetails* details) override {
    if (index < 0 || index >= int(names.size())) return kResultNoDevice;
    auto known = rates.find(names[size_t(index)]);
    if (known == rates.end()) {
      // The rate OpenAL mixes at comes from its configuration: read it from the opened device (one
      // this process holds already is not opened again).
      ALCdevice* open = FindOpenDevice(names[size_t(index)]);
      ALCdevice* device = open ? open : alcOpenDevice(names[size_t(index)].c_str());
      if (!device) return kResultNoDevice;
      ALCint rate = 44100;
      alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
      // A device found in the table is still playing for some output and must stay open.
      if (!open) alcCloseDevice(device);
      known = rates.emplace(names[size_t(index)], rate > 0 ? rate : 44100).first;
    }
    *details = DeviceDetails();
    details->name = names[size_t(index)];
    details->rate = known->second;
    return kResultOk;
  }
  Result Open(int index, int channels, int rate, Output** out) override {
    if (index < 0 || index >= int(names.size())) return kResultNoDevice;
    Output* output = new Output();
    const Result result = output->Open(names[size_t(index)].c_str(), false, channels, rate);
    if (result != kResultOk) {
      delete output;
      return result;
    }
    *out = output;
    return kResultOk;
  }

 private:
  std::vector<std::string> names;
  std::map<std::string, int> rates;
};

// One list for the whole process, owned here: callers must not delete it.
Devices* PlaybackDevices() {
  static PlaybackDeviceList devices;
  return &devices;
}

// ---------------------------------------------------------------------------
// Output

Result Output::Open(const char* deviceName, bool loopbackDevice, int channelCount, int sampleRate) {
  loopback = loopbackDevice;
  channels = channelCount;
  layoutChannels = LayoutChannels(channelCount);
  rate = sampleRate;
  if (!layoutChannels || rate <= 0) return kResultBadFormat;
  // A null result means nobody holds this device yet, and it is opened below; otherwise this
  // output joins the one in use.
  ALCdevice* shared = loopback ? nullptr : FindOpenDevice(deviceName);
  ALCdevice* alcDevice = loopback ? alcLoopbackOpenDeviceSOFT(nullptr) : shared ? shared : alcOpenDevice(deviceName);
  if (!alcDevice) return kResultNoDevice;
  device = alcDevice;
  if (!loopback) {
    name = deviceName;
    // Counted before any later step can fail, so that the destructor's decrement always has its
    // match. A new entry starts at 0 and becomes 1.
    ++OpenDevices()[name].users;
    OpenDevices()[name].device = alcDevice;
  }
  if (loopback && !alcIsRenderFormatSupportedSOFT(alcDevice, rate, AlcLayout(layoutChannels), ALC_FLOAT_SOFT))
    return kResultBadFormat;
  // Pairs of name and value, closed by the 0 added below. The single auxiliary send is the one
  // ApplyGains uses for the reverb.
  std::vector<ALCint> attributes = {ALC_FREQUENCY, rate, ALC_MAX_AUXILIARY_SENDS, 1, ALC_HRTF_SOFT, ALC_FALSE};
  // A loopback device has no hardware to take a format from, so the context must name the one
  // Render will deliver: float samples in the padded layout.
  if (loopback)
    attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALCint(AlcLayout(layoutChannels)),
                                         ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
  attributes.push_back(0);
  // A device in use keeps its settings: attributes would reset it under the other outputs' feet. The
  // output mixes at the device's rate.
  if (shared) {
    attributes = {0};
    ALCint deviceRate = rate;
    alcGetIntegerv(alcDevice, ALC_FREQUENCY, 1, &deviceRate);
    if (deviceRate > 0) rate = deviceRate;
  }
  ALCcontext* alcContext = alcCreateContext(alcDevice, attributes.data());
  if (!alcContext) return AlcResult(alcDevice);
  context = alcContext;
  MakeCurrent();
  alGetError();
  // Distance and Doppler are the layer's own (Calculate): OpenAL only pans.
  alDistanceModel(AL_NONE);
  alDopplerFactor(0.0f);
  alGenFilters(1, &filter);
  // The filter doubles as the test for the effects extension: without it, neither output levels
  // nor sends could be set.
  if (AlResult() != kResultOk || !filter) return kResultNoEffects;
  alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  alFilterf(filter, AL_LOWPASS_GAINHF, 1.0f);
  return AlResult();
}

Output::~Output() {
  if (context) {
    // OpenAL calls act on the current context, so this output's own must be current while its
    // objects are deleted. It is then released, since a context should not be destroyed while
    // current.
    MakeCurrent();
    if (slot) alDeleteAuxiliaryEffectSlots(1, &slot);
    if (effect) alDeleteEffects(1, &effect);
    if (filter) alDeleteFilters(1, &filter);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(context));
  }
  // A later output could be allocated at the same address, and MakeCurrent would then wrongly
  // believe its context current.
  if (sCurrent == this) sCurrent = nullptr;
  if (!device) return;
  if (!loopback) {
    auto open = OpenDevices().find(name);
    // With two outputs on a device, the first to go brings the count to 1 and leaves the device
    // open; the second brings it to 0 and falls through to the close.
    if (open != OpenDevices().end() && --open->second.users > 0) return;
    if (open != OpenDevices().end()) OpenDevices().erase(open);
  }
  alcCloseDevice(static_cast<ALCdevice*>(device));
}

void Output::MakeCurrent() {
  if (sCurrent == this) return;
  alcMakeContextCurrent(static_cast<ALCcontext*>(context));
  sCurrent = this;
}

void Output::Render(float* out, int frames) {
  // Only loopback outputs are pulled. The buffer needs frames times layoutChannels floats: an
  // output opened with 3 channels receives 4 per frame.
  if (!loopback || !device) return;
  alcRenderSamplesSOFT(static_cast<ALCdevice*>(device), out, frames);
}

void Output::Defer() {
  // Deferring does not nest: however many calls came before, one Commit ends it.
  if (deferred) return;
  MakeCurrent();
  alDeferUpdatesSOFT();
  deferred = true;
}

void Output::Commit() {
  if (!deferred) return;
  MakeCurrent();
  alProcessUpdatesSOFT();
  deferred = false;
  // The parameter changes are let through first, so the voices start with their new settings, and
  // one call starts them all together.
  if (!pendingStarts.empty()) alSourcePlayv(ALsizei(pendingStarts.size()), pendingStarts.data());
  if (!pendingStops.empty()) alSourcePausev(ALsizei(pendingStops.size()), pendingStops.data());
  pendingStarts.clear();
  pendingStops.clear();
}

class Buffer {
 public:
  unsigned id = 0;
  int channels = 0;
};

Result Output::CreateBuffer(const Samples& samples, Buffer** out) {
  const ALenum format = BufferFormat(samples.channels, samples.bits);
  // The bit depth needs its own test, because BufferFormat would return an 8-bit format for any
  // odd depth.
  if (!format || (samples.bits != 8 && samples.bits != 16) || samples.frames < 0) return kResultBadFormat;
  MakeCurrent();
  alGetError();
  Buffer* buffer = new Buffer();
  buffer->channels = samples.channels;
  alGenBuffers(1, &buffer->id);
  // OpenAL copies the data, so the caller may free it afterwards; CreateMixedBuffer depends on
  // this. 1000 stereo frames of 16 bits make 4000 bytes.
  alBufferData(buffer->id, format, samples.data,
               ALsizei(size_t(samples.frames) * size_t(samples.channels) * size_t(samples.bits / 8)), samples.rate);
  const Result result = AlResult();
  if (result != kResultOk) {
    DestroyBuffer(buffer);
    return result;
  }
  *out = buffer;
  return kResultOk;
}

Result Output::CreateMixedBuffer(const Samples& samples, const float* matrix, int mixedChannels, Buffer** out) {
  if ((samples.bits != 8 && samples.bits != 16) || samples.channels < 1 || samples.channels > 8 ||
      mixedChannels < 1 || mixedChannels > layoutChannels)
    return kResultBadFormat;
  // Mono for positional voices; otherwise the output's own layout.
  const int stored = mixedChannels == 1 ? 1 : layoutChannels;
  std::vector<int16_t> mixed;
  try {
    // Filled with silence because the matrix may cover fewer channels than are stored: 2 mixed
    // channels on a 6 channel layout leave the other four at zero.
    mixed.assign(size_t(samples.frames) * size_t(stored), 0);
  } catch (const std::bad_alloc&) {
    return kResultNoMemory;
  }
  const int source = samples.channels;
  const size_t step = size_t(samples.bits / 8);
  const uint8_t* in = static_cast<const uint8_t*>(samples.data);
  float frame[8];
  for (int f = 0; f < samples.frames; ++f) {
    for (int s = 0; s < source; ++s) frame[s] = ReadSample(in + (size_t(f) * size_t(source) + size_t(s)) * step, samples.bits);
    for (int d = 0; d < mixedChannels; ++d) {
      float v = 0;
      // The matrix has one row per mixed channel and one column per source channel. For a stereo
      // source, entries 0 and 1 feed the first mixed channel, 2 and 3 the second.
      for (int s = 0; s < source; ++s) v += matrix[d * source + s] * frame[s];
      // Sums beyond full scale saturate rather than wrap: 0.75 + 0.75 is stored as 32767.
      mixed[size_t(f) * size_t(stored) + size_t(d)] = ToInt16(v);
    }
  }
  Samples mix;
  mix.data = mixed.data();
  mix.bits = 16;
  mix.channels = stored;
  mix.frames = samples.frames;
  mix.rate = samples.rate;
  return CreateBuffer(mix, out);
}

// Voices using the buffer must be destroyed first: OpenAL refuses to delete a buffer still
// attached to a source, while the object here is deleted regardless.
void Output::DestroyBuffer(Buffer* buffer) {
  if (!buffer) return;
  MakeCurrent();
  if (buffer->id) alDeleteBuffers(1, &buffer->id);
  delete buffer;
}

bool Output::DirectKeepsIndices(int sourceChannels) const {
  // Direct channels meet the output channels of the same speaker: the layouts agree by index where
  // they are the same layout, and the front pair of any layout lands on a stereo output alone.
  if (sourceChannels == 2 || (sourceChannels == layoutChannels && channels == layoutChannels && sourceChannels != 7))
    return true;
  // Mono, 3, 5 and 7 channel sources get false here.
  return layoutChannels == 2 && (sourceChannels == 4 || sourceChannels == 6 || sourceChannels == 8);
}

Result Output::CreateVoice(Buffer* buffer, bool positional, bool loop, Voice** out) {
  // OpenAL places only mono buffers in space, so a positional voice needs one.
  if (!buffer || (positional && buffer->channels != 1)) return kResultBadFormat;
  MakeCurrent();
  alGetError();
  unsigned source = 0;
  alGenSources(1, &source);
  Result result = AlResult();
  if (result != kResultOk) return result;
  alSourcei(source, AL_BUFFER, ALint(buffer->id));
  alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0, 0, 0);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  // The default maximum is 1, which would cut off the gains above 1 that ApplyGains can produce.
  alSourcef(source, AL_MAX_GAIN, 16.0f);
  // Voices without a position send their channels straight to the matching speakers instead of
  // being panned as virtual ones.
  alSourcei(source, AL_DIRECT_CHANNELS_SOFT, positional ? AL_FALSE : AL_TRUE);
  result = AlResult();
  if (result != kResultOk) {
    alDeleteSources(1, &source);
    return result;
  }
  Voice* voice = new Voice();
  voice->output = this;
  voice->source = source;
  voice->positional = positional;
  // Needs the output and source set above, since it makes the context current and writes to the
  // source.
  voice->ApplyGains();
  *out = voice;
  return kResultOk;
}

void Output::DestroyVoice(Voice* voice) {
  if (!voice) return;
  MakeCurrent();
  // A deleted source left in these lists would make Commit's call fail for the other voices too,
  // or act on a new source that was given the same number.
  std::erase(pendingStarts, voice->source);
  std::erase(pendingStops, voice->source);
  alSourceStop(voice->source);
  // Detaching the buffer lets DestroyBuffer delete it later.
  alSourcei(voice->source, AL_BUFFER, 0);
  alDeleteSources(1, &voice->source);
  delete voice;
}

// ---------------------------------------------------------------------------
// Reverb

Result Output::CreateReverbSlot() {
  MakeCurrent();
  alGetError();
  alGenAuxiliaryEffectSlots(1, &slot);
  if (alGetError() != AL_NO_ERROR || !slot) {
    // Zero marks the slot as missing for the checks in AttachReverb, EnableReverb and ApplyGains.
    slot = 0;
    return kResultNoEffects;
  }
  // The send levels come from ApplyGains alone; OpenAL is not to adjust them by itself.
  alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
  return AlResult();
}

Result Output::CreateReverbEffect() {
  MakeCurrent();
  alGetError();
  alGenEffects(1, &effect);
  if (alGetError() != AL_NO_ERROR || !effect) {
    effect = 0;
    return kResultNoEffects;
  }
  alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
  if (alGetError() != AL_NO_ERROR) return kResultNoEffects;
  // The effect's own defaults until a preset is set.
  reverb = ReverbProperties{1.0f, 1.0f, 0.32f, 0.89f, 1.0f, 1.49f, 0.83f, 1.0f, 0.05f, 0.007f, {0, 0, 0},
                            1.26f, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1};
  // Also applies an output level that was set before the effect existed.
  return UploadReverb();
}

Result Output::AttachReverb() {
  if (!slot || !effect) return kResultNoEffects;
  // Set before the slot is loaded; from here on UploadReverb refreshes the slot as well.
  reverbEnabled = true;
  MakeCurrent();
  alGetError();
  alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
  return AlResult();
}

Result Output::SetReverbOutputLevel(float level) {
  reverbOutputLevel = level;
  return UploadReverb();
}

void Output::SetReverb(const ReverbProperties& properties) {
  reverb = properties;
  // Counts the calls of SetReverb alone; the defaults and changes of output level leave it as it
  // is.
  ++reverbWrites;
  UploadReverb();
}

void Output::EnableReverb(bool enabled) {
  if (!slot) return;
  reverbEnabled = enabled;
  MakeCurrent();
  // The null effect silences the slot while the effect object keeps its properties, so enabling
  // again loads the latest ones.
  alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, enabled ? ALint(effect) : AL_EFFECT_NULL);
}

// The properties go to the effect and, since a slot keeps its own copy, into the slot again. The
// output level scales the effect's gain; what lies beyond its range goes to the reflections and the
// late reverb.
Result Output::UploadReverb() {
  // Not an error: the settings stay in the fields until there is an effect to take them.
  if (!effect) return kResultOk;
  MakeCurrent();
  alGetError();
  const ReverbProperties& p = reverb;
  const float wanted = p.gain * reverbOutputLevel;
  const float gain = std::min(wanted, AL_EAXREVERB_MAX_GAIN);
  // With a gain of 0.5 and an output level of 4, 2.0 is wanted: the effect gets its maximum of 1.0
  // and the rest, 2, doubles the reflections and the late reverb. Within the range the rest is 1,
  // and a gain of zero must not be divided by.
  const float rest = gain > 0 ? wanted / gain : 1.0f;
  alEffectf(effect, AL_EAXREVERB_DENSITY, p.density);
  alEffectf(effect, AL_EAXREVERB_DIFFUSION, p.diffusion);
  alEffectf(effect, AL_EAXREVERB_GAIN, gain);
  alEffectf(effect, AL_EAXREVERB_GAINHF, p.gainHF);
  alEffectf(effect, AL_EAXREVERB_GAINLF, p.gainLF);
  alEffectf(effect, AL_EAXREVERB_DECAY_TIME, p.decayTime);
  alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, p.decayHFRatio);
  alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, p.decayLFRatio);
  alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN,
            std::min(p.reflectionsGain * rest, AL_EAXREVERB_MAX_REFLECTIONS_GAIN));
  alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.reflectionsDelay);
  alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, p.reflectionsPan);
  alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN,
            std::min(p.lateReverbGain * rest, AL_EAXREVERB_MAX_LATE_REVERB_GAIN));
  alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, p.lateReverbDelay);
  alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, p.lateReverbPan);
  alEffectf(effect, AL_EAXREVERB_ECHO_TIME, p.echoTime);
  alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, p.echoDepth);
  alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, p.modulationTime);
  alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, p.modulationDepth);
  alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.airAbsorptionGainHF);
  alEffectf(effect, AL_EAXREVERB_HFREFERENCE, p.hfReference);
  alEffectf(effect, AL_EAXREVERB_LFREFERENCE, p.lfReference);
  alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.roomRolloffFactor);
  alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, p.decayHFLimit ? AL_TRUE : AL_FALSE);
  Result result = AlResult();
  // Loading the slot while the reverb is disabled would switch it back on.
  if (slot && reverbEnabled) {
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    // The first error is the one reported.
    if (result == kResultOk) result = AlResult();
  }
  return result;
}

// ---------------------------------------------------------------------------
// Voice

void Voice::SetVolume(float value) {
  volume = value;
  ApplyGains();
}

void Voice::SetLevels(float directLevel, float sendLevel) {
  direct = directLevel;
  send = sendLevel;
  ApplyGains();
}

void Voice::SetFrequencyRatio(float value) {
  value = std::clamp(value, 1.0f / 1024.0f, 2.0f);
  // Compared after clamping, so repeated values beyond the range cost no further calls: 3 and 4
  // both end as 2.
  if (value == applied[3]) return;
  applied[3] = value;
  output->MakeCurrent();
  alSourcef(source, AL_PITCH, value);
}

void Voice::SetDirection(float x, float y, float z) {
  if (!positional || (x == direction[0] && y == direction[1] && z == direction[2])) return;
  direction[0] = x;
  direction[1] = y;
  direction[2] = z;
  output->MakeCurrent();
  // OpenAL's listener looks along -z.
  alSource3f(source, AL_POSITION, x, y, -z);
}

// Volume, output level and send level become the source gain and the gains of its two filters
// (low-pass filters that pass every frequency, so only their gain acts); a level above 1 is taken
// into the source gain, which scales both paths.
void Voice::ApplyGains() {
  // Negative values count as silence. The results are compared with those last applied, and only
  // changes reach OpenAL.
  float gain = std::max(volume, 0.0f), d = std::max(direct, 0.0f), s = std::max(send, 0.0f);
  if (d > 1.0f) {
    gain *= d;
    // Dividing the send keeps its path unchanged: volume 0.5, direct 2 and send 1 become gain 1,
    // direct 1 and send 0.5, so the direct path is at 1 and the send path still at 0.5.
    s /= d;
    d = 1.0f;
  }
  s = std::min(s, 1.0f);
  output->MakeCurrent();
  if (gain != applied[0]) {
    applied[0] = gain;
    alSourcef(source, AL_GAIN, gain);
  }
  if (d != applied[1]) {
    applied[1] = d;
    // One filter serves every voice and both paths: the source copies its settings when it is
    // attached, so the gain must be written just before each attachment.
    alFilterf(output->filter, AL_LOWPASS_GAIN, d);
    alSourcei(source, AL_DIRECT_FILTER, ALint(output->filter));
  }
  // Without a slot the send is not recorded as applied, so the first call after the slot exists
  // still sets it.
  if (s != applied[2] && output->slot) {
    applied[2] = s;
    alFilterf(output->filter, AL_LOWPASS_GAIN, s);
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(output->slot), 0, ALint(output->filter));
  }
}

void Voice::Start() {
  started = true;
  output->MakeCurrent();
  if (output->deferred) {
    // The last request before Commit wins: a waiting stop is withdrawn by the start.
    std::erase(output->pendingStops, source);
    output->pendingStarts.push_back(source);
    return;
  }
  alSourcePlay(source);
}

void Voice::Stop() {
  started = false;
  output->MakeCurrent();
  if (output->deferred) {
    const size_t before = output->pendingStarts.size();
    std::erase(output->pendingStarts, source);
    // A start that was still waiting is just withdrawn. A pause is queued only if there was none,
    // as the source may then be playing.
    if (before == output->pendingStarts.size()) output->pendingStops.push_back(source);
    return;
  }
  // Pausing keeps the position, so a later Start resumes from there.
  alSourcePause(source);
}

bool Voice::HasEnded() {
  if (!started) return false;
  output->MakeCurrent();
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  // Stop only pauses, so this state means that the buffer has played to its end. A looping voice
  // does not reach it.
  return state == AL_STOPPED;
}

// ---------------------------------------------------------------------------
// Stream

Result Output::CreateStream(int channelCount, int sampleRate, int frames, Stream** out) {
  if (channelCount < 1 || channelCount > 8 || sampleRate <= 0 || frames <= 0) return kResultBadFormat;
  // A mono stream is kept as stereo, its sample on both: OpenAL would pan a mono source to the
  // middle, a few decibels down on each side, where a stream plays at its own level.
  const int stored = channelCount == 1 ? 2 : channelCount == 3 || channelCount == 5 ? channelCount + 1 : channelCount;
  const ALenum format = BufferFormat(stored, 16);
  if (!format) return kResultBadFormat;
  Stream* stream = new Stream();
  try {
    // The ring holds frames in the stored layout, not the caller's: a mono stream takes two values
    // per frame.
    stream->ring.assign(size_t(frames) * size_t(stored), 0);
  } catch (const std::bad_alloc&) {
    delete stream;
    return kResultNoMemory;
  }
  MakeCurrent();
  alGetError();
  alGenSources(1, &stream->source);
  Result result = AlResult();
  if (result == kResultOk) {
    alGenBuffers(Stream::kBuffers, stream->buffers);
    result = AlResult();
    // DestroyStream tests the first id to decide whether there are buffers to delete, so a failed
    // creation must leave zeros.
    if (result != kResultOk) std::fill(std::begin(stream->buffers), std::end(stream->buffers), 0u);
  }
  if (result == kResultOk) {
    alSourcei(stream->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(stream->source, AL_POSITION, 0, 0, 0);
    alSourcef(stream->source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(stream->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    result = AlResult();
  }
  stream->output = this;
  if (result != kResultOk) {
    DestroyStream(stream);
    return result;
  }
  stream->channels = channelCount;
  stream->storedChannels = stored;
  stream->rate = sampleRate;
  stream->format = format;
  stream->ringFrames = frames;
  // All the buffers together hold about one ring. The minimum of one frame keeps tiny rings from
  // queueing empty buffers.
  stream->segmentFrames = std::max(1, frames / Stream::kBuffers);
  *out = stream;
  return kResultOk;
}

void Output::DestroyStream(Stream* stream) {
  if (!stream) return;
  MakeCurrent();
  if (stream->source) {
    alSourceStop(stream->source);
    // Detaching empties the queue; buffers still queued could not be deleted.
    alSourcei(stream->source, AL_BUFFER, 0);
    alDeleteSources(1, &stream->source);
  }
  if (stream->buffers[0]) alDeleteBuffers(Stream::kBuffers, stream->buffers);
  delete stream;
}

void Stream::Write(const int16_t* samples, int frames) {
  if (frames <= 0) return;
  // Only the last ring's worth can be kept.
  if (frames > ringFrames) {
    samples += size_t(frames - ringFrames) * size_t(channels);
    // The skipped frames count as written although they are never played.
    written += frames - ringFrames;
    frames = ringFrames;
  }
  for (int done = 0; done < frames;) {
    // A write past the end is split: in a ring of 1000 at position 900, 300 frames go in as 100
    // and then 200, leaving the position at 200.
    const int n = std::min(frames - done, ringFrames - writePosition);
    int16_t* to = ring.data() + size_t(writePosition) * size_t(storedChannels);
    const int16_t* from = samples + size_t(done) * size_t(channels);
    if (storedChannels == channels) {
      std::memcpy(to, from, size_t(n) * size_t(channels) * sizeof(int16_t));
    } else if (channels == 1) {
      for (int f = 0; f < n; ++f) to[2 * f] = to[2 * f + 1] = from[f];
    } else {
      for (int f = 0; f < n; ++f) {
        std::memcpy(to + size_t(f) * size_t(storedChannels), from + size_t(f) * size_t(channels),
                    size_t(channels) * sizeof(int16_t));
        // The added channel is silent: a 3 channel frame gets a zero fourth value.
        to[size_t(f) * size_t(storedChannels) + size_t(channels)] = 0;
      }
    }
    writePosition = (writePosition + n) % ringFrames;
    done += n;
  }
  // When more arrives than the ring can hold, the oldest frames not yet queued are overwritten,
  // and the cap keeps pending to what is still there.
  pending = std::min(pending + frames, ringFrames);
  written += frames;
  Service();
}

// Moves the stream along: takes back finished buffers, refills free ones from the ring and
// restarts the source if it ran dry. Nothing here runs on its own, so the stream plays on only
// while Write, the queries or other callers keep coming here.
void Stream::Service() {
  output->MakeCurrent();
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (; processed > 0; --processed) {
    ALuint id = 0;
    alSourceUnqueueBuffers(source, 1, &id);
    for (int i = 0; i < kBuffers; ++i)
      if (buffers[i] == id) {
        played += queuedFrames[i];
        queuedFrames[i] = 0;
      }
  }
  for (int i = 0; i < kBuffers && pending > 0; ++i) {
    // A count of zero marks a buffer as free; one still in the queue must not be refilled.
    if (queuedFrames[i]) continue;
    // The oldest pending frame: at write position 200 with 300 pending in a ring of 1000, it is
    // 900. The piece then ends at the ring's edge after at most 100 frames, and the next buffer
    // goes on from 0.
    const int start = (writePosition - pending + ringFrames) % ringFrames;
    const int n = std::min({pending, segmentFrames, ringFrames - start});
    alBufferData(buffers[i], format, ring.data() + size_t(start) * size_t(storedChannels),
                 ALsizei(size_t(n) * size_t(storedChannels) * sizeof(int16_t)), rate);
    alSourceQueueBuffers(source, 1, &buffers[i]);
    queuedFrames[i] = n;
    pending -= n;
  }
  if (!playing) return;
  ALint state = 0, queued = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  // A source that plays its whole queue stops by itself, so new data needs a new start. While
  // paused, buffers are filled but nothing starts.
  if (state != AL_PLAYING && queued > 0) alSourcePlay(source);
}

void Stream::Play() {
  playing = true;
  Service();
}

void Stream::Pause() {
  playing = false;
  output->MakeCurrent();
  alSourcePause(source);
  Service();
}

void Stream::Stop() {
  playing = false;
  output->MakeCurrent();
  alSourceStop(source);
  // Unlike Pause, this drops everything: the queue is emptied, which frees every buffer, so the
  // counts of queued frames must be cleared with it. Written and played frames start again from
  // zero.
  alSourcei(source, AL_BUFFER, 0);
  std::fill(std::begin(queuedFrames), std::end(queuedFrames), 0);
  std::fill(ring.begin(), ring.end(), int16_t(0));
  writePosition = pending = 0;
  written = played = 0;
}

void Stream::SetGain(float value) {
  gain = std::max(value, 0.0f);
  output->MakeCurrent();
  alSourcef(source, AL_GAIN, gain);
}

int64_t Stream::GetPlayedFrames() {
  // Must come first, so that finished buffers are counted in played and gone from the queue, and
  // not counted again by the offset. With two finished buffers of 256 frames and an offset of 100,
  // the result is 612.
  Service();
  // The finished buffers and the position in the first one still queued.
  ALint offset = 0;
  alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
  return played + std::max(offset, 0);
}

bool Stream::IsSounding() {
  // Gives a source that ran dry the chance to restart on pending frames before its state is read.
  Service();
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

}  // namespace audio
