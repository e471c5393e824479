// Movies: the bytes as an Ogg file read through a memory file hook, opened by the video player core
// (with and without priming), played on a stepped clock with every due frame converted and the sound
// written to a sink, and restarted once at the end.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz.h"
#include "ovideo/player.h"

namespace
{
struct TMemoryFile
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    bool open = false;
};
TMemoryFile sFile;

void* Open(int, const char*, uint32_t flags)
{
    if (flags & 1)
        return nullptr;
    sFile.position = 0;
    sFile.open = true;
    return &sFile;
}
void Close(void* file)
{
    if (file != &sFile || !sFile.open)
        abort();
    sFile.open = false;
}
int Read(void* file, void* buffer, int bytes)
{
    TMemoryFile* f = static_cast<TMemoryFile*>(file);
    const size_t n = std::min(size_t(bytes), f->size - f->position);
    std::memcpy(buffer, f->data + f->position, n);
    f->position += n;
    return int(n);
}
int Seek(void* file, int64_t position)
{
    TMemoryFile* f = static_cast<TMemoryFile*>(file);
    f->position = std::min(size_t(position), f->size);
    return 0;
}
int64_t Tell(void* file)
{
    return int64_t(static_cast<TMemoryFile*>(file)->position);
}
const TPlayerFileHooks kFile = {Open, Close, Read, Seek, Tell, nullptr, nullptr, {}};

double sNow = 10.0;
double Now()
{
    return sNow;
}
const TPlayerTimerHooks kTimer = {nullptr, nullptr, Now};

// The frame size the player announced; frames are converted into a buffer of at most 256 x 256.
int sWidth = 0, sHeight = 0;
std::vector<uint8_t> sPicture(256 * 256 * 4);
int Surface(int, int width, int height, float, void*)
{
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        abort();
    sWidth = width;
    sHeight = height;
    return 0;
}
void FrameReady(int handle, void*)
{
    if (ConvertFrame(handle, std::min(sWidth, 256), std::min(sHeight, 256), sPicture.data(), 256 * 4) != kPlayerOk)
        abort();
}
const TPlayerVideoHooks kVideo = {nullptr, nullptr, nullptr, Surface, {}, FrameReady};

int sStreams = 0;
int Device(void*, void*)
{
    return 0;
}
void Shutdown() {}
int Create(int milliseconds, int channels, int rate)
{
    if (channels < 1 || channels > 8 || rate < 1 || rate > 192000)
        abort();
    ++sStreams;
    return 0;
}
void Destroy(int)
{
    --sStreams;
}
int Ok(int)
{
    return 0;
}
int Stop(int, int)
{
    return 0;
}
int Pause(int, int)
{
    return 0;
}
int Write(int, const void* data, int bytes)
{
    // The staged block: whole 16-bit frames, never beyond the two-second staging buffer.
    if (!data || bytes <= 0 || bytes % 2 != 0 || bytes > 8 * 192000 * 4)
        abort();
    return 0;
}
const TPlayerAudioHooks kAudio = {Device, Shutdown, Create, Destroy, Ok, Stop, Pause, Pause, Write};

void Play(const uint8_t* data, size_t size, uint32_t flags)
{
    sFile = TMemoryFile{data, size, 0, false};
    int h = -1;
    if (PlayerAlloc(&h) != kPlayerOk)
        abort();
    PlayerSetFileFunctions(h, &kFile);
    PlayerSetTimerFunctions(h, &kTimer);
    PlayerSetVideoDriver(h, &kVideo);
    PlayerSetAudioDriver(h, &kAudio);
    PlayerSetOption(h, kPlayerOptionReadChunk, 32);
    sWidth = sHeight = 0;
    if (PlayerOpenFile(h, "movie.ogv", flags) == kPlayerOk)
    {
        for (int round = 0; round < 2; ++round)
        {
            if (PlayerStart(h) != kPlayerOk)
                break;
            int result = kPlayerOk;
            for (int i = 0; i < 400 && result == kPlayerOk; ++i)
            {
                sNow += 0.04;
                if (PlayerPresent(h) != kPlayerNotDue)
                    result = PlayerStep(h);
                if (i == 7)
                {
                    PlayerPause(h, 1);
                    PlayerPause(h, 0);
                }
            }
            TPlayerInfo info;
            PlayerGetInfo(h, &info);
        }
    }
    PlayerClose(h);
    if (sFile.open || sStreams != 0)
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    Play(data, size, kPlayerOpenPrime | kPlayerOpenNoDrop);
    Play(data, size, 0);
    return 0;
}
