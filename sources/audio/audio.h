// Audio layer over OpenAL Soft with EFX: output devices (a playback device, or a loopback device that
// its caller renders), sample buffers, voices of one source each, one reverb, the sample decoders
// (MS-ADPCM, Ogg Vorbis) and mixers, and the 3D math of positional voices (distance gain, reverb
// level, Doppler, direction). The engine's sound backend talks to this layer only; nothing outside
// sources/audio includes OpenAL or libvorbisfile.
//
// Conventions:
//   - results are 0 for success and a code of the layer otherwise (kResult*; OpenAL errors carry
//     their own code in the low 16 bits);
//   - channel order is the speaker order 0 front left, 1 front right, 2 front centre, 3 low
//     frequency, 4 back left, 5 back right, 6 side left, 7 side right; an output of 2, 4, 6, 7 or 8
//     channels has the stereo, quadraphonic, 5.1, 6.1 or 7.1 layout, and an output of 3 or 5
//     channels the layout of the next size with its last channel silent;
//   - a voice plays one buffer. A positional voice plays a mono buffer panned by direction, with
//     OpenAL's distance model and Doppler shift off (the layer's Calculate gives both); a direct
//     voice plays a buffer whose channels reach the output channels of the same index;
//   - the changes made between Defer and Commit take effect together, voice starts and stops
//     included; outside of them every change takes effect at once;
//   - nothing here is thread-safe: one thread (the engine's main thread) makes every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

using Result = uint32_t;

enum : Result {
  kResultOk = 0,
  kResultNoDevice = 0xA0020001u,      // no device of that index, or none could be opened
  kResultBadFormat = 0xA0020002u,     // a layout or sample format the layer cannot take
  kResultNoMemory = 0xA0020003u,
  kResultNoEffects = 0xA0020004u,     // the device offers no EFX reverb
  kResultNotOpen = 0xA0020005u,
  kResultAlcError = 0xA0030000u,      // | the ALC error code
  kResultAlError = 0xA0040000u,       // | the AL error code
};

// WAVEFORMATEX format tags the layer knows.
enum : int {
  kFormatPcm = 1,
  kFormatAdpcm = 2,
  kFormatFloat = 3,
};

// What a device offers (as a WAVEFORMATEXTENSIBLE would say it).
struct DeviceDetails {
  std::string name;       // display name (UTF-8)
  int rate = 44100;       // samples per second
  int channels = 2;
  int bits = 16;
  int formatTag = kFormatPcm;
  uint32_t channelMask = 0x3;
};

// The speaker mask of the standard layout of a channel count (0 for none).
uint32_t LayoutMask(int channels);
// The channel count of the layout an output of `channels` channels is opened with (0 when none).
int LayoutChannels(int channels);

class Output;

// A list of output devices.
class Devices {
 public:
  virtual ~Devices() = default;
  virtual Result GetCount(int* count) = 0;
  virtual Result GetDetails(int index, DeviceDetails* details) = 0;
  // Opens device `index` with `channels` output channels (2 to 8) at `rate` samples per second.
  virtual Result Open(int index, int channels, int rate, Output** out) = 0;
};

// The playback devices of the machine (OpenAL's device list; with ALSOFT_DRIVERS=null the silent
// "No Output" device). A device's rate is the one OpenAL opens it with; its channels are stereo. The
// outputs opened on one device share it and are heard in one mix: the first sets its rate and
// layout, the others take them as they are (GetRate, GetLayoutChannels).
Devices* PlaybackDevices();

// Devices with the given details whose outputs are loopback devices: nothing is played, the caller
// renders the mix (Output::Render, 32-bit float samples).
class LoopbackDevices : public Devices {
 public:
  explicit LoopbackDevices(std::vector<DeviceDetails> list) : list(std::move(list)) {}
  Result GetCount(int* count) override;
  Result GetDetails(int index, DeviceDetails* details) override;
  Result Open(int index, int channels, int rate, Output** out) override;

  std::vector<DeviceDetails> list;
  // Results to return instead, for tests of the callers' failure handling (0: none).
  Result failCount = 0;
  Result failOpen = 0;
};

// Interleaved integer samples (8-bit unsigned or 16-bit signed, little-endian), any alignment.
struct Samples {
  const void* data = nullptr;
  int bits = 16;
  int channels = 1;
  int frames = 0;
  int rate = 44100;
};

// The reverb's parameters (EFX EAX reverb).
struct ReverbProperties {
  float density, diffusion, gain, gainHF, gainLF, decayTime, decayHFRatio, decayLFRatio;
  float reflectionsGain, reflectionsDelay, reflectionsPan[3];
  float lateReverbGain, lateReverbDelay, lateReverbPan[3];
  float echoTime, echoDepth, modulationTime, modulationDepth, airAbsorptionGainHF;
  float hfReference, lfReference, roomRolloffFactor;
  int decayHFLimit;
};

// The parameters of an I3DL2 environment (millibels, seconds, percent, hertz).
struct I3DL2Reverb {
  float wetDryMix;
  int room, roomHF;
  float roomRolloffFactor, decayTime, decayHFRatio;
  int reflections;
  float reflectionsDelay;
  int reverb;
  float reverbDelay, diffusion, density, hfReference;
};
ReverbProperties FromI3DL2(const I3DL2Reverb& i3dl2);

// The named reverb presets of the platform, in their order (30).
struct ReverbPreset {
  const char* name;
  ReverbProperties properties;
};
const ReverbPreset* ReverbPresets(int* count);

class Buffer;
class Stream;

class Voice {
 public:
  // The voice's volume, which scales both its output and its reverb send.
  void SetVolume(float volume);
  // The level of the output (distance attenuation or a fixed mix's level) and of the reverb send;
  // levels above 1 are taken into the volume.
  void SetLevels(float direct, float send);
  // Clamped to [1/1024, 2].
  void SetFrequencyRatio(float ratio);
  // Positional voices: the direction of the source from the listener in the listener's frame
  // (x right, y up, z forward); zero: at the listener.
  void SetDirection(float x, float y, float z);
  void Start();
  // Pauses: Start carries on from where it stopped.
  void Stop();
  // The buffer played to its end (polled; never for a looping voice).
  bool HasEnded();
  bool IsPositional() const { return positional; }
  float GetDirectLevel() const { return direct; }
  float GetSendLevel() const { return send; }

 private:
  friend class Output;
  Voice() = default;
  void ApplyGains();
  Output* output = nullptr;
  unsigned source = 0;
  bool positional = false;
  bool started = false;
  float volume = 1, direct = 1, send = 0, ratio = 1;
  float applied[5] = {-1, -1, -1, -1, -1};  // gain, direct filter, send filter, ratio (last applied)
  float direction[3] = {0, 0, 0};
};

class Output {
 public:
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  int GetChannels() const { return channels; }
  int GetLayoutChannels() const { return layoutChannels; }
  int GetRate() const { return rate; }
  bool IsLoopback() const { return loopback; }
  // Loopback outputs: mixes `frames` frames into out (GetLayoutChannels() floats a frame).
  void Render(float* out, int frames);

  // The frame's changes.
  void Defer();
  void Commit();

  // A buffer of the samples as they are (1, 2, 4, 6 or 8 channels).
  Result CreateBuffer(const Samples& samples, Buffer** out);
  // A buffer of `channels` channels in the output's layout mixed from the samples through the
  // level matrix (coefficient of source s to channel d at d x samples.channels + s); channels 1
  // gives a mono buffer for positional voices.
  Result CreateMixedBuffer(const Samples& samples, const float* matrix, int channels, Buffer** out);
  void DestroyBuffer(Buffer* buffer);
  // Whether a buffer of `sourceChannels` played by a direct voice reaches output channel i from its
  // channel i for every i below both counts, and nothing else.
  bool DirectKeepsIndices(int sourceChannels) const;

  // A streaming voice of 16-bit samples (1 to 8 channels, the speaker order; 3 and 5 channels play
  // in the layout of the next size with the added channel silent, 1 channel on the front pair at its
  // level) over a ring of `frames` frames.
  Result CreateStream(int channels, int rate, int frames, Stream** out);
  void DestroyStream(Stream* stream);

  // A voice on the buffer (mono for positional voices), looping when asked, with a send to the
  // reverb when there is one.
  Result CreateVoice(Buffer* buffer, bool positional, bool loop, Voice** out);
  void DestroyVoice(Voice* voice);

  // The reverb: a slot that every voice sends to and the effect in it.
  Result CreateReverbSlot();
  Result CreateReverbEffect();
  // Puts the effect into the slot, enabled.
  Result AttachReverb();
  // Scales the reverb's output.
  Result SetReverbOutputLevel(float level);
  void SetReverb(const ReverbProperties& properties);
  void EnableReverb(bool enabled);
  bool HasReverb() const { return slot != 0; }
  const ReverbProperties& GetReverb() const { return reverb; }
  // Number of SetReverb calls that reached the effect (tests).
  int GetReverbWrites() const { return reverbWrites; }

 private:
  friend class LoopbackDevices;
  friend class PlaybackDeviceList;
  friend class Voice;
  friend class Stream;
  Output() = default;
  Result Open(const char* deviceName, bool loopback, int channels, int rate);
  Result UploadReverb();
  void MakeCurrent();

  void* device = nullptr;   // ALCdevice, shared with the other outputs on the same playback device
  void* context = nullptr;  // ALCcontext, the output's own
  std::string name;         // of the playback device
  bool loopback = false;
  int channels = 0, layoutChannels = 0, rate = 0;
  unsigned slot = 0, effect = 0, filter = 0;
  float reverbOutputLevel = 1.0f;
  bool reverbEnabled = true;
  ReverbProperties reverb{};
  int reverbWrites = 0;
  bool deferred = false;
  std::vector<unsigned> pendingStarts, pendingStops;
};

// A streaming voice: its owner writes samples into a ring, which plays through a fixed set of
// buffers queued on one source (a buffer takes at most an eighth of the ring). Written samples are
// queued at once while a buffer is free, the rest as the source finishes buffers (checked at every
// call). The source plays directly to the output channels of the same index.
class Stream {
 public:
  static constexpr int kBuffers = 8;

  // Copies `frames` interleaved frames of the stream's channels into the ring at the write position,
  // wrapping at its end. Frames not yet queued that the ring cannot keep beside them are overwritten,
  // oldest first.
  void Write(const int16_t* samples, int frames);
  // Plays what is queued and, until Pause or Stop, what is queued later (also after running dry).
  void Play();
  // Play carries on from where it paused.
  void Pause();
  // Stops, drops what is written and not played, and moves the write position back to the start.
  void Stop();
  void SetGain(float gain);
  float GetGain() const { return gain; }
  int GetChannels() const { return channels; }
  int GetRate() const { return rate; }
  int GetFrames() const { return ringFrames; }
  int GetWritePosition() const { return writePosition; }
  // Frames written since the stream was made or last stopped.
  int64_t GetWrittenFrames() const { return written; }
  // Frames the source has played since then (brings the queue up to date).
  int64_t GetPlayedFrames();
  // The source is playing (not paused, stopped or run dry).
  bool IsSounding();

 private:
  friend class Output;
  Stream() = default;
  void Service();

  Output* output = nullptr;
  unsigned source = 0;
  unsigned buffers[kBuffers] = {};
  int queuedFrames[kBuffers] = {};  // frames in each buffer while it is queued, 0 when free
  int channels = 0, storedChannels = 0, rate = 0, format = 0;
  int ringFrames = 0, segmentFrames = 0;
  std::vector<int16_t> ring;     // storedChannels samples a frame
  int writePosition = 0;         // frames
  int pending = 0;               // frames written and not queued, ending at the write position
  int64_t written = 0, played = 0;
  float gain = 1.0f;
  bool playing = false;
};

// Sample decoding, for data that OpenAL does not play as stored. A decoded sample holds at most
// kMaxDecodedValues 16-bit values (128 MB).
constexpr size_t kMaxDecodedValues = size_t(1) << 26;
// MS-ADPCM blocks (4-bit, with the coefficient pairs of the format) into 16-bit samples; false when
// a block is malformed. `bytes` must be a whole number of blocks.
bool DecodeAdpcm(const uint8_t* data, size_t bytes, int channels, int blockAlign, int samplesPerBlock,
                 const int16_t (*coefficients)[2], int coefficientCount, std::vector<int16_t>* out);
// The frames per block of MS-ADPCM, from its block size (0 when the size is impossible).
int AdpcmFramesPerBlock(int blockAlign, int channels);
// An Ogg Vorbis stream into 16-bit samples; false (with the reason) when the stream cannot be read
// or differs from the expected channels and rate.
bool DecodeVorbis(const uint8_t* data, size_t bytes, int channels, int rate, std::vector<int16_t>* out,
                  std::string* reason);

// 3D: a listener and an emitter in one world frame (metres, metres per second).
constexpr float kSpeedOfSound = 343.5f;

struct CurvePoint {
  float distance;  // in units of the curve's distance scaler
  float level;
};

struct Listener {
  float position[3], forward[3], up[3], velocity[3];
};

struct Emitter {
  float position[3], velocity[3];
  const CurvePoint* volumeCurve = nullptr;  // null: scaler / distance beyond the scaler, 1 within
  int curvePoints = 0;
  float curveDistanceScaler = 1.0f;
  float dopplerScaler = 1.0f;
};

struct Spatial {
  float gain;          // distance level of the output
  float reverbLevel;   // 1 at the emitter, falling linearly to 0 at the distance scaler
  float doppler;       // frequency factor
  float direction[3];  // unit direction in the listener's frame (x right, y up, z forward); 0 at it
  float distance;
};

// The listener's right is up x forward of its record (with the engine's record, the right of the
// picture).
void Calculate(const Listener& listener, const Emitter& emitter, Spatial* out);
// A piecewise-linear distance curve at a distance in scaler units (the last level beyond its end).
float EvaluateCurve(const CurvePoint* points, int count, float x);

}  // namespace audio
