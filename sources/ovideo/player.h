#pragma once
// The video player core: plays Ogg files with one Theora video stream and one Vorbis audio stream.
// libogg demultiplexes, libtheora decodes the pictures and libvorbis the sound; the core keeps both
// in step against a clock, streams the sound to an audio driver and hands each due picture to a video
// driver, which converts it into its texture (ConvertFrame). Everything outside the core is reached
// through tables of hooks (timer, memory, file, audio driver, video driver) that a player holds.
//
// Players are addressed by handles 0..15. Every entry point answers with a result code (kPlayer*);
// a handle outside 0..15 or not allocated gives kPlayerBadArgument. Single-threaded: every call is
// made on the caller's thread (the engine's main thread).

#include <cstddef>
#include <cstdint>

enum : int
{
    kPlayerCount = 16,
};

// Result codes.
enum : int
{
    kPlayerOk = 0,
    kPlayerDriverBadIndex = 1,   // audio driver: stream index outside 0..15, or a device is already set
    kPlayerDriverNoStream = 2,   // audio driver: no such stream, or no device
    kPlayerFrameDropped = 3,     // the pending frame is to be dropped
    kPlayerEnd = 4,              // end of the stream: playback stopped
    kPlayerNoHandle = 7,         // no free player
    kPlayerNotOpen = 8,
    kPlayerRefusedOpen = 9,      // refused while the player is open
    kPlayerNotRunning = 10,
    kPlayerNoOption = 11,
    kPlayerBadArgument = 12,     // bad handle, bad argument or wrong state
    kPlayerNoFile = 13,          // the file hook opened nothing
    kPlayerHeadersCut = 14,      // the file ended before the stream headers were complete
    kPlayerNoFrame = 16,         // no decoded frame pending
    kPlayerBadHeaders = 17,      // bad or unsupported stream headers, or out of memory
    kPlayerNotDue = 2,           // PlayerPresent: paused, or the frame is not due yet
};

// Open flags of PlayerOpenFile.
enum : uint32_t
{
    kPlayerOpenPrime = 4,        // decode until the first frame and enough sound are ready
    kPlayerOpenNoDrop = 8,       // show late frames late instead of skipping them
    kPlayerOpenNoDevices = 16,   // no video init and surface hooks, no audio device set-up
};

// Options of PlayerSetOption.
enum : int
{
    kPlayerOptionReadChunk = 0,      // KiB 32..16384 (stored in bytes), default 512; not while open
    kPlayerOptionFileBuffer = 1,     // KiB 256..10000 (stored in bytes), default 1000; not while open
    kPlayerOptionFlag2 = 2,          // 0..1, stored only
    kPlayerOptionAudioDevice = 3,    // an audio device to use instead of the driver's own
    kPlayerOptionVolume = 4,         // percent 0..100, applied at once
    kPlayerOptionStreamLength = 5,   // ms 2000..32000, default 8000; not while open
    kPlayerOptionPreBuffer = 6,      // ms 0..16000 and at most option 7, default 500; not while open
    kPlayerOptionWriteAhead = 7,     // ms 1000..16000 and at most option 5 / 2, default 1000
    kPlayerOptionMemoryParameter = 8,  // 1000..10000, handed to the memory init hook; not while open
    kPlayerOptionFlag9 = 9,          // 0..1, stored only
    kPlayerOptionWindow = 10,        // window handed to the audio driver's device set-up
    kPlayerOptionPostProcessing = 11,  // -1..7: the decoder's starting post-processing level (-1 keeps it)
    kPlayerOptionUserData = 12,      // handed to the video hooks
    kPlayerOptionCount = 13,
};

struct TPlayerTimerHooks
{
    void (*init)(uint32_t flags);
    void (*done)();
    double (*now)();  // seconds
};

struct TPlayerMemoryHooks
{
    int (*init)(int parameter, uint32_t flags);
    void (*done)();
    void* (*malloc)(size_t size);
    void* (*realloc)(void* memory, size_t size);
    void (*free)(void* memory);
};

struct TPlayerFileHooks
{
    // Flag bit 1 asks for writing, which the core never does.
    void* (*open)(int handle, const char* path, uint32_t flags);
    void (*close)(void* file);
    int (*read)(void* file, void* buffer, int bytes);
    int (*seek)(void* file, int64_t position);
    int64_t (*tell)(void* file);
    void (*buffer)(void* file, int bytes, int chunk);  // once at open (option 1 in bytes, the read chunk)
    void (*poll)(void* file, int priming);             // before every read pass
    void* reserved[3];
};

struct TPlayerAudioHooks
{
    int (*setDevice)(void* window, void* device);
    void (*shutdown)();
    int (*createStream)(int milliseconds, int channels, int rate);  // the stream index, or -1
    void (*destroyStream)(int stream);
    int (*play)(int stream);
    int (*stop)(int stream, int rewind);
    int (*pause)(int stream, int flag);
    int (*setVolume)(int stream, int percent);
    int (*write)(int stream, const void* data, int bytes);
};

struct TPlayerVideoHooks
{
    int (*init)(int handle, uint32_t flags);
    void (*shutdown)(int audioStream);
    void* (*window)(int handle, int unused, uint32_t flags);
    int (*createSurface)(int handle, int width, int height, float aspect, void* userData);
    void* unused[3];
    void (*frameReady)(int handle, void* userData);
};

// What PlayerGetInfo reports.
struct TPlayerInfo
{
    int32_t hours, minutes, seconds, hundredths;  // the pending frame's time
    int32_t framesDecoded;
    int32_t framesLate;
    int32_t framePending;    // -1 without video
    int32_t stagingFull;     // -1 without sound
    int32_t audioLead;       // whole seconds of sound written beyond the frame's time
    int32_t postProcessing;
};

// A decoded sound sample as the staging buffer holds it: times 32767, clamped to -32768..32767,
// rounded half away from zero.
int16_t ConvertSample(float value);

// Takes a free player (reset to its defaults) into *handle; kPlayerNoHandle when all 16 are taken.
int PlayerAlloc(int* handle);
// Closes what the player has open and frees the handle (also for a player whose open failed or that
// never opened: kPlayerNotOpen then tells so).
int PlayerClose(int handle);
int PlayerSetOption(int handle, int option, intptr_t value);
// Installs the stream driver of the platform's audio layer (ovideo/audiodriver.h).
int PlayerSetDirectSoundDriver(int handle);
// Installs another audio driver (null: none).
int PlayerSetAudioDriver(int handle, const TPlayerAudioHooks* hooks);
// Needs malloc, realloc and free; init and done may be null.
int PlayerSetMemoryFunctions(int handle, int (*init)(int, uint32_t), void (*done)(), void* (*malloc)(size_t),
                             void* (*realloc)(void*, size_t), void (*free)(void*));
int PlayerSetVideoDriver(int handle, const TPlayerVideoHooks* hooks);
int PlayerSetTimerFunctions(int handle, const TPlayerTimerHooks* hooks);
// The timer that players get when allocated (null: the monotonic clock of the system).
void PlayerSetDefaultTimerFunctions(const TPlayerTimerHooks* hooks);
int PlayerSetFileFunctions(int handle, const TPlayerFileHooks* hooks);

// Opens a file (closing an open one first) and reads its stream headers.
int PlayerOpenFile(int handle, const char* path, uint32_t flags);
int PlayerStart(int handle);
int PlayerStop(int handle);
int PlayerPause(int handle, int flag);
// One decoding pass: sound staged and written ahead of the clock, the next frame decoded.
int PlayerStep(int handle);
// Hands the pending frame to the frame-ready hook when it is due.
int PlayerPresent(int handle);
// Converts the pending frame into 32-bit BGRA rows (at most `width` pixels and `rows` rows).
int ConvertFrame(int handle, int width, int rows, void* destination, int pitch);
int PlayerGetInfo(int handle, TPlayerInfo* info);
// The player's clock in seconds (0 before it starts).
int PlayerGetClock(int handle, double* seconds);
