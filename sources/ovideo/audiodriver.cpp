// The movie sound driver on the audio layer.
#include "ovideo/audiodriver.h"

#include <cmath>
#include <vector>

#include "audio/audio.h"

namespace
{
// Streams are created only while this is set, and Shutdown keeps it while a stream remains, so the
// stream functions can rely on it after a successful Lookup.
audio::Output* sDevice = nullptr;
bool sOwnDevice = false;
TStreamDriverStream sStreams[kStreamDriverStreams];

// The stream at an index into *out, else the driver's code for the index.
int Lookup(int index, TStreamDriverStream** out)
{
    if (index < 0 || index >= kStreamDriverStreams)
        return kPlayerDriverBadIndex;
    if (!sStreams[index].stream)
        return kPlayerDriverNoStream;
    *out = &sStreams[index];
    return kPlayerOk;
}

bool AnyStream()
{
    for (const TStreamDriverStream& s : sStreams)
        if (s.stream)
            return true;
    return false;
}

// The window only matters to platforms whose sound devices belong to a window.
int SetDevice(void* window, void* device)
{
    // A device already in use is kept, and a second request is refused even if it names the same
    // device.
    if (sDevice)
        return kPlayerDriverBadIndex;
    if (device)
    {
        sDevice = static_cast<audio::Output*>(device);
        sOwnDevice = false;
        return kPlayerOk;
    }
    audio::Devices* devices = audio::PlaybackDevices();
    int count = 0;
    audio::DeviceDetails details;
    audio::Output* output = nullptr;
    // The order of the tests matters: the rate is read only after GetDetails has filled it, and
    // the output is used only if Open succeeded.
    if (devices->GetCount(&count) != audio::kResultOk || count < 1 ||
        devices->GetDetails(0, &details) != audio::kResultOk ||
        devices->Open(0, 2, details.rate, &output) != audio::kResultOk)
        return kPlayerDriverNoStream;
    sDevice = output;
    sOwnDevice = true;
    return kPlayerOk;
}

// Players share the device: it goes when no stream is left on it. A lent device is only forgotten.
void Shutdown()
{
    if (!sDevice || AnyStream())
        return;
    if (sOwnDevice)
        delete sDevice;
    sDevice = nullptr;
    sOwnDevice = false;
}

int CreateStream(int milliseconds, int channels, int rate)
{
    if (!sDevice || channels < 1 || rate < 1 || milliseconds < 1)
        return -1;
    // One second of stereo at 44100 is 176400 bytes, or 44100 frames of 4 bytes. The size must
    // hold at least one frame and fit the 32-bit bufferSize.
    const int64_t bytes = StreamDriverBufferBytes(milliseconds, channels, rate);
    const int frameBytes = 2 * channels;
    if (bytes < frameBytes || bytes > INT32_MAX)
        return -1;
    for (int i = 0; i < kStreamDriverStreams; ++i)
    {
        if (sStreams[i].stream)
            continue;
        audio::Stream* stream = nullptr;
        if (sDevice->CreateStream(channels, rate, int(bytes / frameBytes), &stream) != audio::kResultOk)
            return -1;
        // The slot is filled only after the voice exists, so a failed creation leaves it free.
        // Volume 0 means full level.
        sStreams[i] = TStreamDriverStream{int32_t(bytes), 0, 0, stream};
        return i;
    }
    return -1;
}

void DestroyStream(int index)
{
    TStreamDriverStream* s = nullptr;
    if (Lookup(index, &s) != kPlayerOk)
        return;
    // The voice is released before the slot is reset, since the reset drops the only pointer to it
    // here and marks the index free.
    sDevice->DestroyStream(s->stream);
    *s = TStreamDriverStream{};
}

int Play(int index)
{
    TStreamDriverStream* s = nullptr;
    // The test relies on kPlayerOk being zero; every hook using this form would break otherwise.
    if (const int failed = Lookup(index, &s))
        return failed;
    s->stream->Play();
    return kPlayerOk;
}

int Stop(int index, int rewind)
{
    TStreamDriverStream* s = nullptr;
    if (const int failed = Lookup(index, &s))
        return failed;
    // Rewinding stops the voice and restarts writing at the ring's beginning; otherwise the
    // position is kept for resuming.
    if (rewind)
    {
        s->stream->Stop();
        s->writePosition = 0;
    }
    else
        s->stream->Pause();
    return kPlayerOk;
}

int Pause(int index, int flag)
{
    TStreamDriverStream* s = nullptr;
    if (const int failed = Lookup(index, &s))
        return failed;
    if (flag)
        s->stream->Pause();
    else
        s->stream->Play();
    return kPlayerOk;
}

// Percent to hundredths of a decibel: 100 is 0 dB, 0 is -100 dB.
int SetVolume(int index, int percent)
{
    TStreamDriverStream* s = nullptr;
    if (const int failed = Lookup(index, &s))
        return failed;
    // 50 percent gives -5000, and 10^(-2.5) is a gain of about 0.003. At 0 percent the gain is
    // 0.00001, not exactly zero.
    s->volume = int32_t((100 - percent) * -10000 / 100);
    s->stream->SetGain(float(std::pow(10.0, s->volume / 2000.0)));
    return kPlayerOk;
}

int Write(int index, const void* data, int bytes)
{
    TStreamDriverStream* s = nullptr;
    if (const int failed = Lookup(index, &s))
        return failed;
    if (bytes <= 0)
        return kPlayerOk;
    // A block larger than the whole ring is refused, not split.
    if (!data || bytes > s->bufferSize)
        return kPlayerDriverNoStream;
    const int frameBytes = 2 * s->stream->GetChannels();
    s->stream->Write(static_cast<const int16_t*>(data), bytes / frameBytes);
    // The sum is taken in 64 bits so it cannot overflow. In a ring of 1000 bytes, 200 bytes
    // written at 900 leave the position at 100.
    s->writePosition = int32_t((int64_t(s->writePosition) + bytes) % s->bufferSize);
    return kPlayerOk;
}

// The entries are matched by position, so their order must follow the fields of TPlayerAudioHooks.
const TPlayerAudioHooks kHooks = {SetDevice, Shutdown, CreateStream, DestroyStream, Play, Stop, Pause, SetVolume, Write};
}  // namespace

const TPlayerAudioHooks* StreamDriverHooks()
{
    return &kHooks;
}

int64_t StreamDriverBufferBytes(int milliseconds, int channels, int rate)
{
    // Dividing last keeps short lengths exact: 10 ms of mono at 8000 is 160 bytes, while dividing
    // the milliseconds first would give 0.
    return int64_t(milliseconds) * channels * rate * 2 / 1000;
}

const TStreamDriverStream* StreamDriverStream(int index)
{
    if (index < 0 || index >= kStreamDriverStreams)
        return nullptr;
    // A free index still returns its entry, with a null stream.
    return &sStreams[index];
}

audio::Output* StreamDriverDevice()
{
    return sDevice;
}
