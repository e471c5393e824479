// The video player core: the player table, options and hooks, header parsing, the decoding step
// with its clock, presentation and the colour conversion.
#include "ovideo/player.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <time.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ovideo/audiodriver.h"

namespace
{
// Plays Ogg files with a Theora picture stream, a Vorbis sound stream or both, through replaceable
// hooks for files, memory, time, sound and video. PlayerOpenFile reads the headers, sets up the
// decoders and can prime the player; Start then sets the clock going. From there PlayerPresent
// hands a due frame to the video hook, which can call ConvertFrame for its pixels, and PlayerStep
// retires that frame, stages sound and decodes the next. These calls share the clock, a single
// pending frame and the staging buffer, so a caller presents before it steps.
enum
{
    kPathCapacity = 260,
    kChromaSamples = 2048,     // chroma samples of one row that the conversion tables hold
    kMaxFrameSide = 4096,      // twice the chroma samples: the frame's height is bounded like its width
    kMaxChannels = 8,
    kMaxRate = 192000,
    kClampBias = 384,          // index of 0 in the clamp table
};

// Due and late tolerances of the clock (seconds).
constexpr double kDueTolerance = 0.00001;
// A frame is in time when it is decoded at least this long before it is due. One due at 2.000 is
// in time at clock 1.985 and late at 1.995.
constexpr double kLateTolerance = 0.01;

// PlayerInit clears the whole record with memset, so its members must be plain data that may start
// as zero bytes. The codec records own library memory; codecState, synthesis and the header counts
// tell ReleaseOpen which of them to clear.
struct TPlayer
{
    int32_t inUse;
    int32_t handle;
    char path[kPathCapacity];

    // Demultiplexer.
    ogg_sync_state sync;
    ogg_page page;
    ogg_packet packet;
    ogg_stream_state vorbisStream;
    ogg_stream_state theoraStream;

    // Decoders.
    th_info theoraInfo;
    th_comment theoraComment;
    th_setup_info* theoraSetup;
    th_dec_ctx* decoder;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    // A count above zero also means that the matching logical stream has been taken over and must
    // be cleared on release.
    int32_t theoraHeaders;  // 0 none, 1-2 reading headers, 3 ready
    int32_t vorbisHeaders;
    int32_t codecState;     // the codec records above are initialised
    int32_t synthesis;      // dsp and block are initialised
    int32_t skipTheora;     // header packets still to pass over after a rewind
    int32_t skipVorbis;
    uint32_t openFlags;

    // Status.
    int32_t open;
    int32_t running;
    // Decoding stands at the beginning of the file. When this is clear and the player is not
    // running, Start goes through Restart.
    int32_t primed;
    int32_t paused;
    // The raw timer reading at the pause, not a position in the movie.
    double pauseTime;
    // Step sets this once enough is decoded for the clock to start; Start waits for it.
    int32_t ready;
    int32_t endOfFile;

    intptr_t options[kPlayerOptionCount];

    // Video.
    int32_t framePending;
    double frameTime;
    int32_t framesDecoded;
    int32_t framesLate;
    // The pending frame is late: PlayerPresent refuses to show it and Step discards it.
    int32_t drop;
    int32_t postProcessing;
    int32_t postProcessingMax;
    int32_t postProcessingChange;

    // Sound.
    int16_t* staging;
    int32_t stagingCapacity;  // bytes
    int32_t staged;           // bytes
    int32_t stagingFull;
    // Playing time of all sound handed on since the open or the last restart. It is compared with
    // the clock to time the next write and the end.
    float secondsWritten;
    int32_t audioStream;

    int32_t clockStarted;
    // The timer reading at which the clock stands at zero. Unpause moves it forward by the length
    // of the pause.
    double clockStart;

    // Picture and sound description.
    int32_t width;
    int32_t height;
    double frameRate;
    double aspect;
    int32_t colourSpace;
    int32_t channels;
    int32_t rate;
    int32_t bits;

    TPlayerTimerHooks timer;
    TPlayerMemoryHooks memory;
    TPlayerFileHooks file;
    TPlayerAudioHooks audio;
    TPlayerVideoHooks video;
    void* fileHandle;

    // The colour offsets of the current chroma row.
    int32_t blue[kChromaSamples];
    int32_t green[kChromaSamples];
    int32_t red[kChromaSamples];
};

// ---------------------------------------------------------------------------
// Default hooks

void TimerInit(uint32_t) {}
void TimerDone() {}
double TimerNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The codec libraries of the platform allocate through the C runtime themselves.
int MemoryInit(int, uint32_t)
{
    return 0;
}
void MemoryDone() {}

void* FileOpen(int, const char* path, uint32_t flags)
{
    if (flags & 1)
        return nullptr;
    return std::fopen(path, "rb");
}
void FileClose(void* file)
{
    std::fclose(static_cast<FILE*>(file));
}
int FileRead(void* file, void* buffer, int bytes)
{
    return int(std::fread(buffer, 1, size_t(bytes), static_cast<FILE*>(file)));
}
int FileSeek(void* file, int64_t position)
{
    return fseeko(static_cast<FILE*>(file), off_t(position), SEEK_SET);
}
int64_t FileTell(void* file)
{
    return int64_t(ftello(static_cast<FILE*>(file)));
}

const TPlayerTimerHooks kDefaultTimer = {TimerInit, TimerDone, TimerNow};
const TPlayerMemoryHooks kDefaultMemory = {MemoryInit, MemoryDone, std::malloc, std::realloc, std::free};
const TPlayerFileHooks kDefaultFile = {FileOpen, FileClose, FileRead, FileSeek, FileTell, nullptr, nullptr, {}};

// Indexed by option number and copied as it stands, without the range checks and scaling of
// PlayerSetOption, so sizes are written here in bytes.
const intptr_t kDefaultOptions[kPlayerOptionCount] = {
    512 * 1024, 1000 * 1024, 1, 0, 100, 8000, 500, 1000, 5000, 1, 0, -1, 0,
};

// Options that cannot change while a file is open.
bool RefusedWhileOpen(int option)
{
    return option == kPlayerOptionReadChunk || option == kPlayerOptionFileBuffer ||
           option == kPlayerOptionStreamLength || option == kPlayerOptionPreBuffer ||
           option == kPlayerOptionMemoryParameter;
}

// Byte values of Y plus a colour offset, clamped to 0..255.
struct TClampTable
{
    // Covers sums from -384 to 639. The colour offsets lie between -226 and 225, so luma plus
    // offset runs from -226 to 480, which is index 158 to 864.
    uint8_t value[1024];
    TClampTable()
    {
        for (int i = 0; i < 1024; ++i)
            value[i] = uint8_t(std::clamp(i - kClampBias, 0, 255));
    }
};
const TClampTable sClamp;

TPlayer sPlayers[kPlayerCount];
TPlayerTimerHooks sDefaultTimer = kDefaultTimer;

void PlayerInit(TPlayer* p, int handle)
{
    // Only for a slot with nothing open, because the memset forgets every pointer the record owns.
    // PlayerAlloc calls this again, so a new owner inherits no options or hooks.
    std::memset(static_cast<void*>(p), 0, sizeof(TPlayer));
    p->handle = handle;
    p->audioStream = -1;
    p->timer = sDefaultTimer;
    p->memory = kDefaultMemory;
    p->file = kDefaultFile;
    std::memcpy(p->options, kDefaultOptions, sizeof(kDefaultOptions));
}

struct TPlayerTable
{
    TPlayerTable()
    {
        for (int i = 0; i < kPlayerCount; ++i)
            PlayerInit(&sPlayers[i], i);
    }
} sPlayerTable;

TPlayer* Get(int handle)
{
    // A handle is a plain table index, and a closed one is refused only until its slot is given
    // out again. An owner must therefore forget its handle after closing it.
    if (handle < 0 || handle >= kPlayerCount || !sPlayers[handle].inUse)
        return nullptr;
    return &sPlayers[handle];
}

// The player of a handle whose hooks may change (not while a file is open): 0, or the refusal.
int Settable(int handle, TPlayer** out)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    // What the open file holds must go back through the hooks that made it, such as the staging
    // buffer and the file handle, so the hooks stay fixed until it is closed.
    if (p->open)
        return kPlayerRefusedOpen;
    *out = p;
    return kPlayerOk;
}

bool HasVideo(const TPlayer* p)
{
    return p->theoraHeaders == 3;
}

bool HasSound(const TPlayer* p)
{
    return p->vorbisHeaders == 3;
}

float Clock(const TPlayer* p)
{
    // Runs on during a pause, since only Unpause corrects clockStart. Code that needs the position
    // of a paused player uses pauseTime instead.
    return p->clockStarted ? float(p->timer.now() - p->clockStart) : 0.0f;
}

// ---------------------------------------------------------------------------
// Streams and decoders

void CreateAudioStream(TPlayer* p)
{
    if (!p->audio.createStream || !HasSound(p) || p->channels <= 0)
        return;
    // A negative result means no stream. The sound calls are then skipped, while FeedSound still
    // counts the staged sound as written, so playback keeps its timing.
    p->audioStream = p->audio.createStream(int(p->options[kPlayerOptionStreamLength]), p->channels, p->rate);
    // A new stream takes the volume the player is set to.
    if (p->audioStream >= 0 && p->audio.setVolume && p->options[kPlayerOptionVolume] != 100)
        p->audio.setVolume(p->audioStream, int(p->options[kPlayerOptionVolume]));
}

void DestroyAudioStream(TPlayer* p)
{
    if (p->audioStream >= 0 && p->audio.destroyStream)
        p->audio.destroyStream(p->audioStream);
    p->audioStream = -1;
}

// Frees what an open made: decoders, logical streams, the staging buffer, the sound stream and the
// file. The handle stays with its owner.
void ReleaseOpen(TPlayer* p)
{
    // Each part is guarded by its own flag or pointer, which is reset afterwards. This lets the
    // function clean up after an open that failed halfway, and lets it run twice.
    if (p->decoder)
        th_decode_free(p->decoder);
    p->decoder = nullptr;
    if (p->theoraSetup)
        th_setup_free(p->theoraSetup);
    p->theoraSetup = nullptr;
    if (p->synthesis)
    {
        // The block refers to the dsp state and the dsp state to vorbisInfo, so they are cleared
        // in that order.
        vorbis_block_clear(&p->block);
        vorbis_dsp_clear(&p->dsp);
    }
    p->synthesis = 0;
    if (p->codecState)
    {
        th_comment_clear(&p->theoraComment);
        th_info_clear(&p->theoraInfo);
        vorbis_comment_clear(&p->vorbisComment);
        vorbis_info_clear(&p->vorbisInfo);
        ogg_sync_clear(&p->sync);
    }
    p->codecState = 0;
    if (p->theoraHeaders)
        ogg_stream_clear(&p->theoraStream);
    if (p->vorbisHeaders)
        ogg_stream_clear(&p->vorbisStream);
    p->theoraHeaders = p->vorbisHeaders = 0;
    if (p->staging && p->memory.free)
        p->memory.free(p->staging);
    p->staging = nullptr;
    p->stagingCapacity = p->staged = p->stagingFull = 0;
    DestroyAudioStream(p);
    if (p->fileHandle && p->file.close)
        p->file.close(p->fileHandle);
    p->fileHandle = nullptr;
    p->open = p->running = p->primed = p->paused = p->ready = p->endOfFile = 0;
    p->framePending = p->drop = 0;
    p->clockStarted = 0;
    p->clockStart = 0;
}

// Closes the open file with the hooks' shut-down calls.
void CloseOpen(TPlayer* p)
{
    // ReleaseOpen sets audioStream to -1, but the video shut-down hook is given the stream's
    // number. The memory hooks are shut down last because ReleaseOpen still frees through them.
    const int stream = p->audioStream;
    ReleaseOpen(p);
    if (p->audio.shutdown)
        p->audio.shutdown();
    if (p->video.shutdown)
        p->video.shutdown(stream);
    if (p->timer.done)
        p->timer.done();
    if (p->memory.done)
        p->memory.done();
}

int FailOpen(TPlayer* p, int result)
{
    CloseOpen(p);
    return result;
}

// Reads one chunk into the sync state: the bytes read (0 at the end of the file, which it notes).
int ReadChunk(TPlayer* p)
{
    const int chunk = int(p->options[kPlayerOptionReadChunk]);
    char* buffer = ogg_sync_buffer(&p->sync, chunk);
    if (!buffer)
    {
        p->endOfFile = 1;
        return -1;
    }
    // A short read counts as the end of the file, so a read hook must fill the chunk while data
    // remains. With a chunk of 131072 and 1000 bytes left, this returns 1000 and sets endOfFile.
    int n = p->file.read ? p->file.read(p->fileHandle, buffer, chunk) : 0;
    if (n < 0)
        n = 0;
    if (n > chunk)
        n = chunk;
    if (n < chunk)
        p->endOfFile = 1;
    ogg_sync_wrote(&p->sync, n);
    return n;
}

void SubmitPage(TPlayer* p)
{
    // The page is offered to both streams; libogg rejects it for the one whose serial number
    // differs.
    if (p->theoraHeaders)
        ogg_stream_pagein(&p->theoraStream, &p->page);
    if (p->vorbisHeaders)
        ogg_stream_pagein(&p->vorbisStream, &p->page);
}

// Every complete page of the sync state to the streams; whether there was one.
bool SubmitPages(TPlayer* p)
{
    bool any = false;
    // A negative result means bytes were skipped to find the next page, so the loop goes on. Zero
    // means more data is needed.
    for (int r; (r = ogg_sync_pageout(&p->sync, &p->page)) != 0;)
        if (r > 0)
        {
            SubmitPage(p);
            any = true;
        }
    return any;
}

// A beginning-of-stream page: the first Theora and the first Vorbis stream are kept.
void TakeStreamStart(TPlayer* p)
{
    ogg_stream_state test;
    if (ogg_stream_init(&test, ogg_page_serialno(&p->page)) != 0)
        return;
    // The stream's kind is unknown until its first packet is tried, so the page goes into a
    // temporary stream and the packet to each decoder's header reader in turn.
    ogg_stream_pagein(&test, &p->page);
    if (ogg_stream_packetout(&test, &p->packet) == 1)
    {
        if (!p->theoraHeaders && th_decode_headerin(&p->theoraInfo, &p->theoraComment, &p->theoraSetup, &p->packet) >= 0)
        {
            // The copy takes over the buffers of the temporary stream, which must then not be
            // cleared; hence the early return. A stream that nobody takes is cleared at the end.
            p->theoraStream = test;
            p->theoraHeaders = 1;
            return;
        }
        if (!p->vorbisHeaders && vorbis_synthesis_headerin(&p->vorbisInfo, &p->vorbisComment, &p->packet) >= 0)
        {
            p->vorbisStream = test;
            p->vorbisHeaders = 1;
            return;
        }
    }
    ogg_stream_clear(&test);
}

// The remaining header packets of the streams found: 0 while fine, else the failure.
int TakeHeaderPackets(TPlayer* p)
{
    for (;;)
    {
        bool progress = false;
        if (p->theoraHeaders && p->theoraHeaders < 3)
        {
            const int r = ogg_stream_packetout(&p->theoraStream, &p->packet);
            // A gap is fatal among the headers, whereas StageSound and DecodeFrame simply pass
            // over one.
            if (r < 0)
                return kPlayerBadHeaders;
            if (r > 0)
            {
                // Zero means the decoder has met picture data, so a stream with fewer than three
                // header packets is refused here.
                if (th_decode_headerin(&p->theoraInfo, &p->theoraComment, &p->theoraSetup, &p->packet) <= 0)
                    return kPlayerBadHeaders;
                ++p->theoraHeaders;
                progress = true;
            }
        }
        if (p->vorbisHeaders && p->vorbisHeaders < 3)
        {
            const int r = ogg_stream_packetout(&p->vorbisStream, &p->packet);
            if (r < 0)
                return kPlayerBadHeaders;
            if (r > 0)
            {
                if (vorbis_synthesis_headerin(&p->vorbisInfo, &p->vorbisComment, &p->packet) != 0)
                    return kPlayerBadHeaders;
                ++p->vorbisHeaders;
                progress = true;
            }
        }
        if (!progress)
            return 0;
    }
}

// Stream starts are collected until the first page that is not one; after that no new stream is
// accepted. Header packets are then taken before each further page, and reading stops as soon as
// every stream found has three. Pages left in the sync state are kept for Step.
int ParseHeaders(TPlayer* p)
{
    bool starting = true;  // beginning-of-stream pages still come
    for (;;)
    {
        if (!starting)
        {
            if (const int failed = TakeHeaderPackets(p))
                return failed;
            if ((!p->theoraHeaders || p->theoraHeaders == 3) && (!p->vorbisHeaders || p->vorbisHeaders == 3))
                return p->theoraHeaders || p->vorbisHeaders ? 0 : kPlayerBadHeaders;
        }
        const int r = ogg_sync_pageout(&p->sync, &p->page);
        if (r < 0)
            continue;
        if (r > 0)
        {
            if (starting && ogg_page_bos(&p->page))
                TakeStreamStart(p);
            else if (!ogg_page_bos(&p->page))
            {
                starting = false;
                SubmitPage(p);
            }
            continue;
        }
        if (p->file.poll)
            p->file.poll(p->fileHandle, 0);
        // Tested only after the sync state has no complete page left, so headers in the last,
        // short chunk are still read.
        if (p->endOfFile)
            return kPlayerHeadersCut;
        const int n = ReadChunk(p);
        if (n < 0)
            return kPlayerBadHeaders;
        if (n == 0)
            return kPlayerHeadersCut;
    }
}

// The stream's values lie where the player and the texture can take them.
bool HeadersInBounds(const TPlayer* p)
{
    if (HasVideo(p))
    {
        const th_info& i = p->theoraInfo;
        // The picture offset and size are added in 64 bits so that large values cannot wrap round
        // and pass the test.
        if (i.frame_width == 0 || i.frame_height == 0 || i.pic_width == 0 || i.pic_height == 0 ||
            uint64_t(i.pic_x) + i.pic_width > i.frame_width || uint64_t(i.pic_y) + i.pic_height > i.frame_height)
            return false;
        if (i.fps_numerator == 0 || i.fps_denominator == 0)
            return false;
        // ConvertFrame reads one chroma sample for two columns and two rows, so only 4:2:0 is
        // accepted. A width of 4096 needs 2048 chroma samples, exactly what the offset tables
        // hold.
        if (i.pixel_fmt != TH_PF_420 || (i.frame_width + 1) / 2 > kChromaSamples || i.frame_height > kMaxFrameSide)
            return false;
    }
    if (HasSound(p))
    {
        const vorbis_info& v = p->vorbisInfo;
        if (v.channels < 1 || v.channels > kMaxChannels || v.rate < 1 || v.rate > kMaxRate)
            return false;
    }
    return true;
}

bool AllocateDecoder(TPlayer* p)
{
    // Restart calls this again, so theoraSetup has to be kept after the first decoder is made.
    p->decoder = th_decode_alloc(&p->theoraInfo, p->theoraSetup);
    if (!p->decoder)
        return false;
    int maxLevel = 0;
    th_decode_ctl(p->decoder, TH_DECCTL_GET_PPLEVEL_MAX, &maxLevel, sizeof(maxLevel));
    p->postProcessingMax = maxLevel;
    // A negative option, the default, keeps the current level, so a level lowered for late frames
    // also survives a restart.
    if (p->options[kPlayerOptionPostProcessing] >= 0)
        p->postProcessing = int32_t(p->options[kPlayerOptionPostProcessing]);
    p->postProcessing = std::clamp(p->postProcessing, 0, maxLevel);
    th_decode_ctl(p->decoder, TH_DECCTL_SET_PPLEVEL, &p->postProcessing, sizeof(p->postProcessing));
    p->postProcessingChange = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Decoding

void EndPlayback(TPlayer* p)
{
    // The file stays open. With primed clear, the next Start rewinds through Restart, which also
    // makes a new sound stream.
    p->running = 0;
    DestroyAudioStream(p);
    p->primed = 0;
}

// Decoded sound into the staging buffer until it is three quarters full.
void StageSound(TPlayer* p)
{
    // Alternates between draining decoded samples and feeding the decoder one packet. Samples that
    // do not fit stay in the decoder for a later call, because vorbis_synthesis_read is told only
    // what was taken.
    const int frameBytes = 2 * p->channels;
    while (!p->stagingFull)
    {
        float** pcm = nullptr;
        const int available = vorbis_synthesis_pcmout(&p->dsp, &pcm);
        if (available > 0)
        {
            const int room = (p->stagingCapacity - p->staged) / frameBytes;
            const int take = std::min(available, room);
            int16_t* out = p->staging + p->staged / 2;
            for (int i = 0; i < take; ++i)
                for (int c = 0; c < p->channels; ++c)
                    *out++ = ConvertSample(pcm[c][i]);
            vorbis_synthesis_read(&p->dsp, take);
            p->staged += take * frameBytes;
            // For stereo at 44100 the capacity is 352800 bytes, or two seconds, and the buffer
            // counts as full from 264600 bytes, or 1.5 seconds. Taking nothing also means full, as
            // otherwise the loop would never end.
            if (p->staged >= p->stagingCapacity / 4 * 3 || take == 0)
                p->stagingFull = 1;
            continue;
        }
        const int r = ogg_stream_packetout(&p->vorbisStream, &p->packet);
        if (r == 0)
            break;
        if (r < 0)
            continue;
        // After a rewind the three header packets come round again and are not sound.
        if (p->skipVorbis > 0)
        {
            --p->skipVorbis;
            continue;
        }
        if (vorbis_synthesis(&p->block, &p->packet) == 0)
            vorbis_synthesis_blockin(&p->dsp, &p->block);
    }
    // At the end of the file the last part may never reach three quarters, so whatever is there is
    // released for writing.
    if (p->endOfFile && p->staged > 0)
        p->stagingFull = 1;
}

void DecodeFrame(TPlayer* p, bool priming)
{
    // Decodes until one frame is pending or the stream has no packet left. A pending frame is
    // never overwritten, as the decoder holds only the latest picture.
    while (!p->framePending)
    {
        const int r = ogg_stream_packetout(&p->theoraStream, &p->packet);
        if (r == 0)
            break;
        if (r < 0)
            continue;
        if (p->skipTheora > 0)
        {
            --p->skipTheora;
            continue;
        }
        if (p->postProcessingChange)
        {
            // Changed between packets only, and applied before the next one is decoded.
            p->postProcessing = std::clamp(p->postProcessing + p->postProcessingChange, 0, p->postProcessingMax);
            th_decode_ctl(p->decoder, TH_DECCTL_SET_PPLEVEL, &p->postProcessing, sizeof(p->postProcessing));
            p->postProcessingChange = 0;
        }
        // Only some packets carry a position. Passing it on lets the decoder correct its frame
        // count, from which frameTime is calculated.
        if (p->packet.granulepos >= 0)
            th_decode_ctl(p->decoder, TH_DECCTL_SET_GRANPOS, &p->packet.granulepos, sizeof(p->packet.granulepos));
        ogg_int64_t granule = -1;
        if (th_decode_packetin(p->decoder, &p->packet, &granule) < 0)
            continue;
        p->frameTime = th_granule_time(p->decoder, granule);
        ++p->framesDecoded;
        p->framePending = 1;
        if (Clock(p) + kLateTolerance <= p->frameTime)
            p->drop = 0;
        else if (!priming)
        {
            // Each late frame lowers the post-processing by one level, down to 0, to save decoding
            // time. Frames decoded while priming are exempt, since the clock has not started.
            if (p->postProcessing > 0)
                p->postProcessingChange = -1;
            ++p->framesLate;
            // A frame opened with kPlayerOpenNoDrop still counts as late but is shown.
            p->drop = (p->openFlags & kPlayerOpenNoDrop) ? 0 : 1;
        }
    }
}

// Nothing more of the sound can be staged: the file is read and every packet decoded.
bool SoundExhausted(TPlayer* p)
{
    // Needs both the decoder's samples and the stream's packets to be used up. Null arguments make
    // both calls look without taking anything.
    return p->endOfFile && !p->stagingFull && vorbis_synthesis_pcmout(&p->dsp, nullptr) <= 0 &&
           ogg_stream_packetpeek(&p->vorbisStream, nullptr) == 0;
}

// Writes the staged sound once the clock comes within the write-ahead of what was written; true
// when enough is written for the clock to start (the pre-buffer, or all there is).
bool FeedSound(TPlayer* p)
{
    const float t = Clock(p);
    // With a write-ahead of 1000 and 1.5 seconds already written, the next write waits until the
    // clock passes 0.5.
    if (p->stagingFull && t + float(p->options[kPlayerOptionWriteAhead]) / 1000.0f > p->secondsWritten)
    {
        if (p->audioStream >= 0 && p->audio.write)
            p->audio.write(p->audioStream, p->staging, p->staged);
        // Bytes divided by channels, rate and two bytes a sample: 264600 / (2 * 44100 * 2) is 1.5
        // seconds. Counted without a stream too, so that the clock and the end test still work.
        p->secondsWritten += float(p->staged) / float(p->channels * p->rate * 2);
        p->staged = 0;
        p->stagingFull = 0;
    }
    return p->secondsWritten >= float(p->options[kPlayerOptionPreBuffer]) / 1000.0f || SoundExhausted(p);
}

int Start(TPlayer* p);

// Fills the sound buffer and the single pending frame, then starts the clock, carries on with it
// or reports the end. Priming does the same decoding but returns before the clock starts, so
// Restart can call it without Start and Step calling each other endlessly.
int Step(TPlayer* p, bool priming)
{
    if (priming)
    {
        if (p->running || p->clockStarted)
            return kPlayerBadArgument;
    }
    else
    {
        if (!p->running)
            return kPlayerNotRunning;
        if (p->paused)
            return kPlayerOk;
        // Frees the place of a frame whose time has passed, which is why PlayerPresent has to come
        // before the step.
        if (p->framePending && Clock(p) - kDueTolerance > p->frameTime)
            p->framePending = 0;
    }
    const bool video = HasVideo(p), sound = HasSound(p);
    for (;;)
    {
        if (p->file.poll)
            p->file.poll(p->fileHandle, priming ? 1 : 0);
        if (sound)
            StageSound(p);
        if (video)
            DecodeFrame(p, priming);
        // Packets already queued are used first, then pages in the sync state, and the file is
        // read only when both have run dry. This keeps the data in order and reads no more than
        // needed.
        const bool needMore = (video && !p->framePending) || (sound && !p->stagingFull);
        // Pages still in the sync state (those read with the headers) go first.
        if (needMore && SubmitPages(p))
            continue;
        if (needMore && !p->endOfFile && ReadChunk(p) > 0)
        {
            SubmitPages(p);
            continue;
        }
        if (!p->clockStarted)
        {
            if (sound)
            {
                // Staged sound (or all there is of it) and, with video, the first frame.
                if ((p->stagingFull || SoundExhausted(p)) && (!video || p->framePending) && FeedSound(p))
                {
                    p->ready = 1;
                    if (priming)
                        return kPlayerOk;
                    // The player is already running here, so Start only starts the clock and the
                    // sound stream.
                    Start(p);
                }
            }
            else if (p->framePending)
            {
                p->ready = 1;
                if (priming)
                {
                    // Without sound the first frame is shown at once, before the clock starts; it
                    // stays pending and can be presented again when due.
                    if (p->video.frameReady)
                        p->video.frameReady(p->handle, reinterpret_cast<void*>(p->options[kPlayerOptionUserData]));
                    return kPlayerOk;
                }
                Start(p);
            }
        }
        if (p->clockStarted)
        {
            // Also called with only a frame pending. FeedSound then finds nothing staged and
            // writes nothing.
            if (p->framePending || p->stagingFull)
                FeedSound(p);
            // The end: nothing left to show or stage, and the sound written has played.
            if (!p->framePending && !p->stagingFull && p->endOfFile && (!sound || SoundExhausted(p)) &&
                (!sound || Clock(p) >= p->secondsWritten))
            {
                // EndPlayback destroys the sound stream, so the end waits until the clock has
                // covered everything written; otherwise the last sound would be cut off.
                EndPlayback(p);
                return kPlayerEnd;
            }
            if (p->framePending && p->drop)
                p->framePending = 0;
            return kPlayerOk;
        }
        if (p->endOfFile)
        {
            // Nothing more to read and the clock cannot start.
            EndPlayback(p);
            return kPlayerEnd;
        }
    }
}

void Unpause(TPlayer* p)
{
    if (!p->paused)
        return;
    // If the clock started at 10 and the pause lasted from 14 to 20, clockStart becomes 16 and the
    // clock reads 4 again, as it did at the pause.
    if (p->clockStarted)
        p->clockStart += p->timer.now() - p->pauseTime;
    p->paused = 0;
    if (p->audioStream >= 0 && p->audio.pause)
        p->audio.pause(p->audioStream, 0);
}

int Restart(TPlayer* p)
{
    if (!p->open)
        return kPlayerNotOpen;
    Unpause(p);
    p->clockStarted = 0;
    p->clockStart = 0;
    // Must be set before Start is called at the end, or Start would come back here.
    p->primed = 1;
    p->endOfFile = p->framePending = p->stagingFull = p->staged = p->ready = p->drop = 0;
    p->secondsWritten = 0;
    if (p->file.seek)
        p->file.seek(p->fileHandle, 0);
    // Bytes read before the seek must not be joined to those from the beginning of the file.
    ogg_sync_reset(&p->sync);
    if (HasVideo(p))
    {
        // The reset keeps the stream's serial number, so pages read again still find their stream.
        // Headers are not parsed again; their three packets are counted off by skipTheora.
        ogg_stream_reset(&p->theoraStream);
        // A fresh decoder: the frame numbers start again from the first frame.
        th_decode_free(p->decoder);
        if (!AllocateDecoder(p))
        {
            ReleaseOpen(p);
            return kPlayerBadHeaders;
        }
        p->skipTheora = 3;
    }
    if (HasSound(p))
    {
        ogg_stream_reset(&p->vorbisStream);
        vorbis_synthesis_restart(&p->dsp);
        p->skipVorbis = 3;
        // After an end or a stop the stream is gone and a new one is made. A stream that is still
        // there is stopped instead.
        if (p->audioStream < 0)
            CreateAudioStream(p);
        else if (p->audio.stop)
            p->audio.stop(p->audioStream, 1);
    }
    const int stepped = Step(p, true);
    if (stepped == kPlayerEnd)
        return kPlayerEnd;
    // A file may yield sound but no picture; it is then not started.
    if (HasVideo(p) && !p->framePending)
        return kPlayerNoFrame;
    return Start(p);
}

int Start(TPlayer* p)
{
    // Clears a pause first, then leaves an idle player running, and last starts the clock if Step
    // has found enough data. Without that data the clock waits for a later Step, which calls this
    // again.
    if (p->paused && p->open)
        Unpause(p);
    if (!p->running)
    {
        if (!p->primed)
            return Restart(p);
        p->running = 1;
    }
    if (p->ready && !p->clockStarted)
    {
        p->clockStarted = 1;
        p->clockStart = p->timer.now();
        if (p->audioStream >= 0 && p->audio.play)
            p->audio.play(p->audioStream);
    }
    return kPlayerOk;
}
}  // namespace

// ---------------------------------------------------------------------------
// Entry points

int16_t ConvertSample(float value)
{
    // 0.5 becomes 16383.5 and rounds to 16384. The limits are tested before the cast because an
    // integer cannot hold values beyond them. A NaN fails both comparisons and is caught by the
    // test against itself, giving silence.
    const float scaled = value * 32767.0f;
    if (scaled > 32767.0f)
        return 32767;
    if (scaled < -32768.0f)
        return -32768;
    if (!(scaled == scaled))
        return 0;
    return int16_t(std::lround(scaled));
}

int PlayerAlloc(int* handle)
{
    if (!handle)
        return kPlayerBadArgument;
    // Takes the lowest free slot. The handle is written only on success, so the caller's value is
    // unchanged when the table is full.
    for (int i = 0; i < kPlayerCount; ++i)
        if (!sPlayers[i].inUse)
        {
            PlayerInit(&sPlayers[i], i);
            sPlayers[i].inUse = 1;
            *handle = i;
            return kPlayerOk;
        }
    return kPlayerNoHandle;
}

int PlayerClose(int handle)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    // The slot is freed either way; kPlayerNotOpen only tells that there was no file to close.
    const bool wasOpen = p->open != 0;
    if (wasOpen)
        CloseOpen(p);
    p->inUse = 0;
    return wasOpen ? kPlayerOk : kPlayerNotOpen;
}

int PlayerSetOption(int handle, int option, intptr_t value)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    if (option < 0 || option >= kPlayerOptionCount)
        return kPlayerNoOption;
    if (p->open && RefusedWhileOpen(option))
        return kPlayerRefusedOpen;
    intptr_t stored = value;
    bool inRange = true;
    switch (option)
    {
    case kPlayerOptionReadChunk:
        inRange = value >= 32 && value <= 16384;
        // Given in KiB and kept in bytes: 128 is stored as 131072.
        stored = value * 1024;
        break;
    case kPlayerOptionFileBuffer:
        inRange = value >= 256 && value <= 10000;
        stored = value * 1024;
        break;
    case kPlayerOptionFlag2:
    case kPlayerOptionFlag9:
        inRange = value == 0 || value == 1;
        break;
    case kPlayerOptionVolume:
        inRange = value >= 0 && value <= 100;
        break;
    case kPlayerOptionStreamLength:
        // The write-ahead stays within half the stream.
        inRange = value >= 2000 && value <= 32000 && p->options[kPlayerOptionWriteAhead] <= value / 2;
        break;
    case kPlayerOptionPreBuffer:
        inRange = value >= 0 && value <= 16000 && value <= p->options[kPlayerOptionWriteAhead];
        break;
    case kPlayerOptionWriteAhead:
        inRange = value >= 1000 && value <= 16000 && value <= p->options[kPlayerOptionStreamLength] / 2 &&
                  value >= p->options[kPlayerOptionPreBuffer];
        break;
    case kPlayerOptionMemoryParameter:
        inRange = value >= 1000 && value <= 10000;
        break;
    case kPlayerOptionPostProcessing:
        inRange = value >= -1 && value <= 7;
        break;
    // The remaining options, such as the user data pointer, accept any value.
    default:
        break;
    }
    if (!inRange)
        return kPlayerBadArgument;
    p->options[option] = stored;
    if (option == kPlayerOptionVolume && p->audioStream >= 0 && p->audio.setVolume)
        p->audio.setVolume(p->audioStream, int(value));
    return kPlayerOk;
}

int PlayerSetDirectSoundDriver(int handle)
{
    return PlayerSetAudioDriver(handle, StreamDriverHooks());
}

int PlayerSetAudioDriver(int handle, const TPlayerAudioHooks* hooks)
{
    TPlayer* p = nullptr;
    if (const int refused = Settable(handle, &p))
        return refused;
    p->audio = hooks ? *hooks : TPlayerAudioHooks{};
    return kPlayerOk;
}

int PlayerSetMemoryFunctions(int handle, int (*init)(int, uint32_t), void (*done)(), void* (*allocate)(size_t),
                             void* (*reallocate)(void*, size_t), void (*release)(void*))
{
    TPlayer* p = nullptr;
    if (const int refused = Settable(handle, &p))
        return refused;
    // The first two hooks may be null, as they are tested before each call; these three may not.
    if (!allocate || !reallocate || !release)
        return kPlayerBadArgument;
    p->memory = TPlayerMemoryHooks{init, done, allocate, reallocate, release};
    return kPlayerOk;
}

int PlayerSetVideoDriver(int handle, const TPlayerVideoHooks* hooks)
{
    TPlayer* p = nullptr;
    if (const int refused = Settable(handle, &p))
        return refused;
    p->video = hooks ? *hooks : TPlayerVideoHooks{};
    return kPlayerOk;
}

int PlayerSetTimerFunctions(int handle, const TPlayerTimerHooks* hooks)
{
    TPlayer* p = nullptr;
    if (const int refused = Settable(handle, &p))
        return refused;
    if (!hooks || !hooks->now)
        return kPlayerBadArgument;
    p->timer = *hooks;
    return kPlayerOk;
}

void PlayerSetDefaultTimerFunctions(const TPlayerTimerHooks* hooks)
{
    // Affects players allocated from now on, since PlayerInit copies the default. Players already
    // handed out keep their timer.
    sDefaultTimer = hooks && hooks->now ? *hooks : kDefaultTimer;
}

int PlayerSetFileFunctions(int handle, const TPlayerFileHooks* hooks)
{
    TPlayer* p = nullptr;
    if (const int refused = Settable(handle, &p))
        return refused;
    // The poll and buffer hooks may be null, as they are tested before each call.
    if (!hooks || !hooks->open || !hooks->close || !hooks->read || !hooks->seek)
        return kPlayerBadArgument;
    p->file = *hooks;
    return kPlayerOk;
}

int PlayerOpenFile(int handle, const char* path, uint32_t flags)
{
    TPlayer* p = Get(handle);
    if (!p || !path)
        return kPlayerBadArgument;
    if (p->open)
        CloseOpen(p);
    if (p->timer.init)
        p->timer.init(flags);
    if (p->memory.init)
        p->memory.init(int(p->options[kPlayerOptionMemoryParameter]), flags);
    p->fileHandle = p->file.open(handle, path, 0);
    if (!p->fileHandle)
        return kPlayerNoFile;
    std::snprintf(p->path, sizeof(p->path), "%s", path);

    // The decoding state from the start.
    ogg_sync_init(&p->sync);
    th_info_init(&p->theoraInfo);
    th_comment_init(&p->theoraComment);
    vorbis_info_init(&p->vorbisInfo);
    vorbis_comment_init(&p->vorbisComment);
    // From here on ReleaseOpen has codec records to clear, so failures below leave through
    // FailOpen.
    p->codecState = 1;
    p->theoraSetup = nullptr;
    p->theoraHeaders = p->vorbisHeaders = 0;
    p->skipTheora = p->skipVorbis = 0;
    p->framePending = p->framesDecoded = p->framesLate = p->drop = 0;
    p->frameTime = 0;
    p->staged = p->stagingFull = 0;
    p->secondsWritten = 0;
    p->clockStarted = 0;
    p->clockStart = 0;
    p->openFlags = flags;
    p->open = 1;
    p->endOfFile = 0;
    if (p->file.buffer)
        p->file.buffer(p->fileHandle, int(p->options[kPlayerOptionFileBuffer]), int(p->options[kPlayerOptionReadChunk]));

    if (const int failed = ParseHeaders(p))
        return FailOpen(p, failed);
    if (!HeadersInBounds(p))
        return FailOpen(p, kPlayerBadHeaders);
    if (HasVideo(p))
    {
        if (!AllocateDecoder(p))
            return FailOpen(p, kPlayerBadHeaders);
    }
    else
    {
        // A file without pictures leaves a freshly initialised th_info, so the width, height,
        // frame rate and aspect below come out as 0.
        th_info_clear(&p->theoraInfo);
        th_info_init(&p->theoraInfo);
        if (p->theoraSetup)
            th_setup_free(p->theoraSetup);
        p->theoraSetup = nullptr;
        if (p->theoraHeaders)
            ogg_stream_clear(&p->theoraStream);
        p->theoraHeaders = 0;
    }
    if (HasSound(p))
    {
        if (vorbis_synthesis_init(&p->dsp, &p->vorbisInfo) != 0)
            return FailOpen(p, kPlayerBadHeaders);
        if (vorbis_block_init(&p->dsp, &p->block) != 0)
        {
            // The synthesis flag is not set yet, so ReleaseOpen would not clear the dsp state; it
            // has to be done here.
            vorbis_dsp_clear(&p->dsp);
            return FailOpen(p, kPlayerBadHeaders);
        }
        p->synthesis = 1;
    }
    else
    {
        vorbis_comment_clear(&p->vorbisComment);
        vorbis_info_clear(&p->vorbisInfo);
        vorbis_info_init(&p->vorbisInfo);
        vorbis_comment_init(&p->vorbisComment);
        if (p->vorbisHeaders)
            ogg_stream_clear(&p->vorbisStream);
        p->vorbisHeaders = 0;
    }

    const th_info& info = p->theoraInfo;
    p->width = int32_t(info.frame_width);
    p->height = int32_t(info.frame_height);
    p->frameRate = info.fps_denominator ? double(info.fps_numerator) / double(info.fps_denominator) : 0.0;
    p->aspect = info.frame_height ? double(info.frame_width) / double(info.frame_height) : 0.0;
    p->colourSpace = int32_t(info.colorspace);
    p->channels = HasSound(p) ? p->vorbisInfo.channels : 0;
    p->rate = HasSound(p) ? int32_t(p->vorbisInfo.rate) : 0;
    p->bits = 16;
    if (HasSound(p))
    {
        // Two seconds of 16-bit sound. The bounds on channels and rate keep it at 8 * 192000 * 4 =
        // 6144000 bytes at most, well within an int.
        p->stagingCapacity = p->channels * p->rate * 4;
        p->staging = static_cast<int16_t*>(p->memory.malloc(size_t(p->stagingCapacity)));
        if (!p->staging)
            return FailOpen(p, kPlayerBadHeaders);
    }

    void* userData = reinterpret_cast<void*>(p->options[kPlayerOptionUserData]);
    if (!(flags & kPlayerOpenNoDevices))
    {
        if (p->video.init)
            p->video.init(handle, flags);
        // Comes before the priming step, which may already deliver a frame to this surface.
        if (HasVideo(p) && p->video.createSurface)
            p->video.createSurface(handle, p->width, p->height, float(p->aspect), userData);
        if (HasSound(p) && p->audio.setDevice)
        {
            void* device = reinterpret_cast<void*>(p->options[kPlayerOptionAudioDevice]);
            void* window = reinterpret_cast<void*>(p->options[kPlayerOptionWindow]);
            // An explicit device wins over a window, and a window set as an option wins over the
            // one the video hook supplies.
            if (device)
                p->audio.setDevice(nullptr, device);
            else if (window || !p->video.window)
                p->audio.setDevice(window, nullptr);
            else
                p->audio.setDevice(p->video.window(handle, 0, flags), nullptr);
        }
    }
    CreateAudioStream(p);

    p->primed = 1;
    if (flags & kPlayerOpenPrime)
    {
        const int stepped = Step(p, true);
        // With pictures a pending frame decides, and otherwise the result of the step. On
        // kPlayerNoFrame the file stays open, so the caller has to close the player or open it
        // again.
        if (HasVideo(p) ? !p->framePending : stepped != kPlayerOk)
            return kPlayerNoFrame;
    }
    return kPlayerOk;
}

int PlayerStart(int handle)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    if (!p->open)
        return kPlayerNotOpen;
    return Start(p);
}

int PlayerStop(int handle)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    p->running = 0;
    DestroyAudioStream(p);
    // The next start plays from the beginning.
    p->primed = 0;
    // The file and its decoders are kept. Start finds the player neither running nor primed and
    // rewinds through Restart.
    p->clockStarted = 0;
    return kPlayerOk;
}

int PlayerPause(int handle, int flag)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    if (!p->open)
        return kPlayerNotOpen;
    const int paused = flag ? 1 : 0;
    // A second pause must not take a new pauseTime, or the time between the two would count as
    // played.
    if (paused == p->paused)
        return kPlayerOk;
    if (paused)
    {
        p->pauseTime = p->timer.now();
        p->paused = 1;
        if (p->audioStream >= 0 && p->audio.pause)
            p->audio.pause(p->audioStream, 1);
    }
    else
        Unpause(p);
    return kPlayerOk;
}

int PlayerStep(int handle)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    if (!p->open)
        return kPlayerNotRunning;
    return Step(p, false);
}

int PlayerPresent(int handle)
{
    TPlayer* p = Get(handle);
    if (!p)
        return kPlayerBadArgument;
    if (!p->open)
        return kPlayerNotOpen;
    // The frame stays pending after it is shown, so calling again before the next step delivers
    // the same picture again.
    if (!p->framePending)
        return kPlayerNoFrame;
    if (!p->paused)
    {
        if (p->drop)
            return kPlayerFrameDropped;
        // Uses the same tolerance as Step, which retires a frame only when the clock is past this
        // point. A frame at 0.04 is shown from about 0.04001.
        if (p->frameTime <= Clock(p) - kDueTolerance)
        {
            if (p->video.frameReady)
                p->video.frameReady(handle, reinterpret_cast<void*>(p->options[kPlayerOptionUserData]));
            return kPlayerOk;
        }
    }
    return kPlayerNotDue;
}

// Each chroma row's offsets are made once for its two picture rows; a pixel then costs three
// additions and three table reads.
int ConvertFrame(int handle, int width, int rows, void* destination, int pitch)
{
    TPlayer* p = Get(handle);
    if (!p || !destination || width < 0 || rows < 0)
        return kPlayerBadArgument;
    // The pending flag matters because the decoder hands out its current picture, which is
    // meaningful only between decoding and retiring a frame.
    if (!p->open || !HasVideo(p) || !p->framePending)
        return kPlayerNoFrame;
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(p->decoder, planes) != 0)
        return kPlayerNoFrame;
    const th_img_plane& y = planes[0];
    const th_img_plane& cb = planes[1];
    const th_img_plane& cr = planes[2];
    if (cb.height <= 0 || cr.width < cb.width || cr.height < cb.height)
        return kPlayerNoFrame;
    const int height = std::min(rows, y.height);
    // The smallest of the destination, the luma plane and the chroma that fits the tables, so a
    // texture smaller than the frame gets its top left part.
    const int columns = std::min({width, y.width, 2 * std::min(cb.width, int(kChromaSamples))});
    const int chromaColumns = (columns + 1) / 2;
    const uint8_t* clamp = sClamp.value + kClampBias;
    int32_t* const blue = p->blue;
    int32_t* const green = p->green;
    int32_t* const red = p->red;
    uint8_t* row = static_cast<uint8_t*>(destination);
    for (int r = 0; r < height; ++r, row += pitch)
    {
        if ((r & 1) == 0)
        {
            // With an odd number of rows the last chroma row is used again rather than reading
            // past the plane.
            const int chromaRow = std::min(r >> 1, cb.height - 1);
            const uint8_t* u = cb.data + ptrdiff_t(chromaRow) * cb.stride;
            const uint8_t* v = cr.data + ptrdiff_t(chromaRow) * cr.stride;
            for (int c = 0; c < chromaColumns; ++c)
            {
                const float b = float(int(u[c]) - 128);
                const float rr = float(int(v[c]) - 128);
                // A Cr of 228 gives rr = 100, hence red 140 and green -71. With luma 128 and a
                // neutral Cb, the pixel is blue 128, green 57 and red 268, which the table clamps
                // to 255.
                blue[c] = int32_t(1.772f * b);
                green[c] = int32_t(-0.34414f * b - 0.71414f * rr);
                red[c] = int32_t(1.402f * rr);
            }
        }
        // Two pixels share a chroma sample; each pixel is stored as one 32-bit word (B, G, R, 255).
        const uint8_t* luma = y.data + ptrdiff_t(r) * y.stride;
        uint8_t* out = row;
        auto pixel = [clamp](int l, int b, int g, int rr) {
            return uint32_t(clamp[l + b]) | uint32_t(clamp[l + g]) << 8 | uint32_t(clamp[l + rr]) << 16 | 0xFF000000u;
        };
        for (int c = 0; c < columns / 2; ++c, out += 8)
        {
            const int b = blue[c], g = green[c], rr = red[c];
            const uint32_t pair[2] = {pixel(luma[2 * c], b, g, rr), pixel(luma[2 * c + 1], b, g, rr)};
            // Copied with memcpy because the destination row need not be aligned for 32-bit words.
            std::memcpy(out, pair, sizeof(pair));
        }
        if (columns & 1)
        {
            // An odd width leaves one pixel with its own chroma sample. For 5 columns the loop
            // writes 4 pixels, and this one uses luma 4 and chroma 2.
            const int c = columns / 2;
            const uint32_t last = pixel(luma[2 * c], blue[c], green[c], red[c]);
            std::memcpy(out, &last, sizeof(last));
        }
    }
    return kPlayerOk;
}

int PlayerGetInfo(int handle, TPlayerInfo* info)
{
    TPlayer* p = Get(handle);
    if (!p || !info)
        return kPlayerBadArgument;
    // The time is that of the last decoded frame and is given only while running, so it is not
    // available after a stop or at the end. A paused player still counts as running.
    if (!p->running)
        return kPlayerNotRunning;
    const double t = std::max(p->frameTime, 0.0);
    // To the hundredth, clear of the binary fraction's rounding (1.52 is 152 hundredths).
    const int64_t hundredths = int64_t(std::floor(t * 100.0 + 1e-6));
    // At 75.5 seconds there are 7550 hundredths: 7550 / 6000 gives 1 minute, 75 % 60 gives 15
    // seconds, and 50 remain.
    info->hours = int32_t(hundredths / 360000);
    info->minutes = int32_t(hundredths / 6000 % 60);
    info->seconds = int32_t(hundredths / 100 % 60);
    info->hundredths = int32_t(hundredths % 100);
    info->framesDecoded = p->framesDecoded;
    info->framesLate = p->framesLate;
    // -1 tells a missing stream apart from one that has nothing pending.
    info->framePending = HasVideo(p) ? p->framePending : -1;
    info->stagingFull = HasSound(p) ? p->stagingFull : -1;
    // In whole seconds, with the fraction cut off.
    info->audioLead = int32_t(double(p->secondsWritten) - p->frameTime);
    info->postProcessing = p->postProcessing;
    return kPlayerOk;
}

int PlayerGetClock(int handle, double* seconds)
{
    TPlayer* p = Get(handle);
    // During a pause the position is taken from pauseTime, because Clock would go on counting.
    if (!p || !seconds)
        return kPlayerBadArgument;
    *seconds = p->paused && p->clockStarted ? p->pauseTime - p->clockStart : Clock(p);
    return kPlayerOk;
}
