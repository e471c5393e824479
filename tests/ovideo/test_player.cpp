// The player core on generated movies: handles, options, header failures and bounds, the clock and
// the frames it shows, late frames, pause, restart, the sound it stages and the colour conversion.
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cmath>
#include <cstring>

#include "player_fixture.h"

// libvorbisenc keeps one block of its set-up for streams of more than two channels (freed by no call
// of its interface).
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its plain C name, hence the extern "C". The pattern is
    // matched against the call stack of a leak, so leaks that do not pass through this function
    // are still reported.
    return "leak:vorbis_encode_setup_init\n";
}

namespace
{
// Offsets of the Ogg pages of a file.
std::vector<size_t> Pages(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> pages;
    // A page is 27 fixed bytes, the last of them the number of segments, then a table with one
    // length byte per segment, then the body, as long as those lengths together. One segment of 42
    // bytes gives 27 + 1 + 42 = 70, so the next page starts at 70. The walk does not search for a
    // page start: the data must begin with a page, and whole pages must follow one another.
    for (size_t at = 0; at + 27 <= bytes.size();)
    {
        pages.push_back(at);
        const size_t segments = bytes[at + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += bytes[at + 27 + i];
        at += 27 + segments + body;
    }
    return pages;
}

// Sets bytes of a page's body (its packets) and the page's checksum.
void PatchPage(std::vector<uint8_t>* bytes, int page, size_t offset, const std::vector<uint8_t>& value)
{
    // Overwrites bytes in place, so the page keeps its length and the offsets of later pages stay
    // valid. The page must exist and offset plus the value's size must lie within its body.
    const size_t at = Pages(*bytes)[size_t(page)];
    const size_t header = 27 + (*bytes)[at + 26];
    std::memcpy(bytes->data() + at + header + offset, value.data(), value.size());
    ogg_page p;
    // The ogg_page borrows pointers into the vector, which must not be resized until the checksum
    // is written.
    p.header = bytes->data() + at;
    p.header_len = long(header);
    p.body = bytes->data() + at + header;
    size_t body = 0;
    for (size_t i = 0; i < (*bytes)[at + 26]; ++i)
        body += (*bytes)[at + 27 + i];
    p.body_len = long(body);
    // libogg drops a page whose checksum does not match, so without this a test would see a lost
    // page and not the changed header.
    ogg_page_checksum_set(&p);
}

// The YCbCr planes of the first frame of a Theora file, decoded here without the player.
struct TPlanes
{
    // Rows are stored without padding: luma of (x, y) is at y * width + x, chroma at (y / 2) *
    // (width / 2) + x / 2.
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr;  // chroma at half width and height
};

// Gives ConvertFrame's test a reference that does not depend on the player. The first stream in
// the file is taken for the video, so a file with sound must have its Theora stream first; for
// another stream the header check below fails.
TPlanes DecodeFirstFrame(const std::vector<uint8_t>& bytes)
{
    TPlanes out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes in at once, so the page loop needs no refill and ends when no further
    // page comes out.
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_stream_state stream;
    bool found = false;
    int headers = 0;
    th_dec_ctx* decoder = nullptr;
    ogg_page page;
    ogg_packet packet;
    while (ogg_sync_pageout(&sync, &page) == 1 && out.y.empty())
    {
        if (ogg_page_bos(&page) && !found)
        {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            found = true;
        }
        // The order matters: stream holds nothing usable until its first page has been found.
        // Pages of other streams are passed over by their serial number.
        if (!found || ogg_page_serialno(&page) != stream.serialno)
            continue;
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) == 1)
        {
            // Theora starts with three header packets, and the decoder can be made only when all
            // three have filled info and setup.
            if (headers < 3)
            {
                EXPECT_GT(th_decode_headerin(&info, &comment, &setup, &packet), 0);
                if (++headers == 3)
                    decoder = th_decode_alloc(&info, setup);
                continue;
            }
            ogg_int64_t granule;
            EXPECT_EQ(th_decode_packetin(decoder, &packet, &granule), 0);
            th_ycbcr_buffer planes;
            // The planes point into the decoder's own memory and hold until it takes another
            // packet or is freed, so the rows are copied now. They lie stride bytes apart, which
            // may be more than the width.
            th_decode_ycbcr_out(decoder, planes);
            out.width = planes[0].width;
            out.height = planes[0].height;
            for (int r = 0; r < out.height; ++r)
                out.y.insert(out.y.end(), planes[0].data + r * planes[0].stride,
                             planes[0].data + r * planes[0].stride + out.width);
            for (int r = 0; r < out.height / 2; ++r)
            {
                out.cb.insert(out.cb.end(), planes[1].data + r * planes[1].stride,
                              planes[1].data + r * planes[1].stride + out.width / 2);
                out.cr.insert(out.cr.end(), planes[2].data + r * planes[2].stride,
                              planes[2].data + r * planes[2].stride + out.width / 2);
            }
            // This leaves the packet loop; the page loop ends as well, because out.y is no longer
            // empty.
            break;
        }
    }
    if (decoder)
        th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    // ogg_stream_clear frees the buffers of the state, so it may run only on one that was
    // initialised.
    if (found)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return out;
}
}  // namespace

TEST(PlayerSample, ConvertsToSixteenBits)
{
    // The scale is 32767 on both sides, so -1.0 gives -32767; -32768 is reached only by limiting
    // louder input, as -1.5 would be -49150.5. NaN compares false with every limit and needs its
    // own answer, silence.
    EXPECT_EQ(ConvertSample(1.0f), 32767);
    EXPECT_EQ(ConvertSample(-1.0f), -32767);
    EXPECT_EQ(ConvertSample(1.5f), 32767);
    EXPECT_EQ(ConvertSample(-1.5f), -32768);
    EXPECT_EQ(ConvertSample(0.5f), 16384);  // 16383.5, half away from zero
    EXPECT_EQ(ConvertSample(-0.5f), -16384);
    EXPECT_EQ(ConvertSample(std::nanf("")), 0);
}

TEST_F(PlayerTest, SixteenHandlesAndTheirChecks)
{
    int h[kPlayerCount];
    for (int i = 0; i < kPlayerCount; ++i)
    {
        ASSERT_EQ(PlayerAlloc(&h[i]), kPlayerOk);
        handles.push_back(h[i]);
    }
    int more = -1;
    EXPECT_EQ(PlayerAlloc(&more), kPlayerNoHandle);
    // A handle that never opened goes back with its close.
    EXPECT_EQ(PlayerClose(h[5]), kPlayerNotOpen);
    EXPECT_EQ(PlayerClose(h[5]), kPlayerBadArgument);
    EXPECT_EQ(PlayerAlloc(&more), kPlayerOk);
    EXPECT_EQ(more, h[5]);
    // One below the range, one above it and far outside. The other arguments are acceptable ones
    // where they matter, so it is the handle that is refused.
    for (int bad : {-1, int(kPlayerCount), 1000})
    {
        TPlayerInfo info;
        EXPECT_EQ(PlayerStart(bad), kPlayerBadArgument);
        EXPECT_EQ(PlayerStep(bad), kPlayerBadArgument);
        EXPECT_EQ(PlayerPresent(bad), kPlayerBadArgument);
        EXPECT_EQ(PlayerGetInfo(bad, &info), kPlayerBadArgument);
        EXPECT_EQ(PlayerSetOption(bad, 4, 50), kPlayerBadArgument);
        EXPECT_EQ(PlayerOpenFile(bad, "x.ogv", 0), kPlayerBadArgument);
    }
    // Not open yet.
    TPlayerInfo info;
    // A valid handle without a file does not give one common result: Step and GetInfo report not
    // running, Start, Present and Pause not open, ConvertFrame no frame. Callers must not test for
    // a single code.
    EXPECT_EQ(PlayerStart(h[0]), kPlayerNotOpen);
    EXPECT_EQ(PlayerStep(h[0]), kPlayerNotRunning);
    EXPECT_EQ(PlayerPresent(h[0]), kPlayerNotOpen);
    EXPECT_EQ(PlayerPause(h[0], 1), kPlayerNotOpen);
    EXPECT_EQ(PlayerGetInfo(h[0], &info), kPlayerNotRunning);
    uint8_t pixel[4];
    EXPECT_EQ(ConvertFrame(h[0], 1, 1, pixel, 4), kPlayerNoFrame);
    // Passing malloc and free with nulls in the other places is refused.
    EXPECT_EQ(PlayerSetMemoryFunctions(h[0], nullptr, nullptr, malloc, nullptr, free), kPlayerBadArgument);
}

TEST_F(PlayerTest, OptionsCheckTheirRangesAndTheOpenState)
{
    const int h = Alloc();
    // The rows run in order on one handle, and later ones depend on what earlier ones set; a
    // refused value leaves the old one. With option 5 at 8000, option 7 may go up to 4000. Once it
    // is there, 7999 for option 5 is refused, as its half would be 3999.5. Moving a row changes
    // the results after it.
    struct Case
    {
        int option;
        intptr_t value;
        int result;
    } closed[] = {
        {0, 31, kPlayerBadArgument},     {0, 16385, kPlayerBadArgument}, {0, 32, kPlayerOk},
        {0, 16384, kPlayerOk},           {1, 255, kPlayerBadArgument},   {1, 10000, kPlayerOk},
        {2, 2, kPlayerBadArgument},      {4, 101, kPlayerBadArgument},   {4, 0, kPlayerOk},
        {5, 1999, kPlayerBadArgument},   {5, 8000, kPlayerOk},
        {7, 5000, kPlayerBadArgument},   // more than half of option 5
        {7, 4000, kPlayerOk},            {5, 7999, kPlayerBadArgument},  // would leave 7 above half of it
        {6, 4001, kPlayerBadArgument},   // above option 7
        {6, 4000, kPlayerOk},            {7, 3999, kPlayerBadArgument},  // below option 6
        {8, 999, kPlayerBadArgument},    {9, 1, kPlayerOk},              {11, -2, kPlayerBadArgument},
        {11, 7, kPlayerOk},              {13, 0, kPlayerNoOption},       {-1, 0, kPlayerNoOption},
    };
    for (const Case& c : closed)
        EXPECT_EQ(PlayerSetOption(h, c.option, c.value), c.result) << c.option << " " << c.value;

    recorded.recipe = SmallMovie();
    ASSERT_EQ(PlayerOpenFile(h, Make(recorded.recipe).c_str(), 0), kPlayerOk);
    // The stream made at the open took the volume of 0 set before.
    EXPECT_EQ(std::count(recorded.audio.begin(), recorded.audio.end(), "volume"), 1);
    // Values that would pass on a closed player are refused here for options 0, 1, 5, 6 and 8.
    // Option 7 may still change but keeps its range: 3000 lies below option 6, left at 4000 above.
    Case open[] = {{0, 128, kPlayerRefusedOpen}, {1, 1000, kPlayerRefusedOpen}, {5, 4000, kPlayerRefusedOpen},
                   {6, 500, kPlayerRefusedOpen}, {8, 5000, kPlayerRefusedOpen}, {4, 50, kPlayerOk},
                   {7, 3000, kPlayerBadArgument}, {7, 4000, kPlayerOk},  {12, 77, kPlayerOk}};
    for (const Case& c : open)
        EXPECT_EQ(PlayerSetOption(h, c.option, c.value), c.result) << c.option << " " << c.value;
    // The volume reaches the stream at once; the hook tables stay while open.
    EXPECT_EQ(std::count(recorded.audio.begin(), recorded.audio.end(), "volume"), 2);
    EXPECT_EQ(PlayerSetVideoDriver(h, RecordingVideo()), kPlayerRefusedOpen);
    EXPECT_EQ(PlayerSetDirectSoundDriver(h), kPlayerRefusedOpen);
}

TEST_F(PlayerTest, HeaderFailuresAndBoundsAreRefused)
{
    // With sound and video, and with video alone (a Theora header that its decoder refuses leaves
    // such a file without streams).
    moviegen::TMovie both, pictures;
    Make(SmallMovie(), "both.ogv", &both);
    Make(SmallMovie(true, false), "pictures.ogv", &pictures);
    // One recipe serves both files, so nine and eight channels differ in nothing else that was
    // set; the limit lies between them.
    moviegen::TMovieRecipe channels = SmallMovie(false, true);
    channels.frames = 2;
    moviegen::TMovie nine, eight;
    channels.channels = 9;
    Make(channels, "nine.ogv", &nine);
    channels.channels = 8;
    Make(channels, "eight.ogv", &eight);
    const std::vector<uint8_t>& good = both.bytes;
    // The cases patch pages 0 to 2, so fewer pages would make PatchPage read beyond the list.
    ASSERT_GE(Pages(good).size(), 4u);
    // Theora's identification header lies on page 0, Vorbis's on page 1 (offsets in the packet).
    auto patched = [](const moviegen::TMovie& movie, int page, size_t offset, std::vector<uint8_t> value) {
        // Each case changes its own copy, so no patch carries over into the next.
        std::vector<uint8_t> bytes = movie.bytes;
        PatchPage(&bytes, page, offset, value);
        return bytes;
    };
    // The 28 is the page header with one segment (27 + 1), and 41 the last byte of Theora's
    // identification packet. Its bits 0x18 hold the pixel format; setting both, and keeping the
    // others, makes it 4:4:4.
    const uint8_t formatByte = pictures.bytes[Pages(pictures.bytes)[0] + 28 + 41];
    std::vector<uint8_t> garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 7 + 3);
    // Theora stores numbers with the high byte first, Vorbis with the low byte first. So {0x01,
    // 0x01} is 257 macroblocks of 16, or 4112 luma and 2056 chroma samples, just over the limits.
    // {0x00, 0xEE, 0x02, 0x00} is 0x2EE00 = 192000, the highest rate accepted, and one more is
    // refused. The picture offset of 200 lies outside a frame 128 wide.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"empty", {}, kPlayerHeadersCut},
        {"not Ogg", garbage, kPlayerHeadersCut},
        {"cut in the headers", std::vector<uint8_t>(good.begin(), good.begin() + long(both.headerBytes) - 50),
         kPlayerHeadersCut},
        {"headers only", std::vector<uint8_t>(good.begin(), good.begin() + long(both.headerBytes)), kPlayerOk},
        {"bad comment header", patched(both, 2, 0, {0x00}), kPlayerBadHeaders},
        {"4:4:4", patched(pictures, 0, 41, {uint8_t(formatByte | 0x18)}), kPlayerBadHeaders},
        {"chroma over 2048 samples", patched(pictures, 0, 10, {0x01, 0x01}), kPlayerBadHeaders},  // 257 macroblocks
        {"frame over 4096 rows", patched(pictures, 0, 12, {0x01, 0x01}), kPlayerBadHeaders},
        {"picture outside the frame", patched(pictures, 0, 20, {200}), kPlayerBadHeaders},
        {"frame rate numerator 0", patched(pictures, 0, 22, {0, 0, 0, 0}), kPlayerBadHeaders},
        {"frame rate denominator 0", patched(pictures, 0, 26, {0, 0, 0, 0}), kPlayerBadHeaders},
        {"rate over 192 kHz", patched(both, 1, 12, {0x01, 0xEE, 0x02, 0x00}), kPlayerBadHeaders},  // 192001
        {"rate of 192 kHz", patched(both, 1, 12, {0x00, 0xEE, 0x02, 0x00}), kPlayerOk},
        {"nine channels", nine.bytes, kPlayerBadHeaders},
        {"eight channels", eight.bytes, kPlayerOk},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int h = Alloc();
        EXPECT_EQ(PlayerOpenFile(h, Save("case.ogv", c.bytes).c_str(), 0), c.result);
        if (c.result != kPlayerOk)
        {
            // Closed again (the hooks told), the handle still the caller's.
            EXPECT_EQ(PlayerStart(h), kPlayerNotOpen);
            ASSERT_FALSE(recorded.audio.empty());
            EXPECT_EQ(recorded.audio.back(), "shutdown");
        }
        // A failed open leaves the handle allocated, so it is closed in both cases; the result
        // tells whether a file was open.
        EXPECT_EQ(PlayerClose(h), c.result == kPlayerOk ? kPlayerOk : kPlayerNotOpen);
        handles.pop_back();
        // Otherwise the "shutdown" of one case could satisfy the check of the next.
        recorded.audio.clear();
    }
    const int h = Alloc();
    EXPECT_EQ(PlayerOpenFile(h, (folder->path + "/missing.ogv").c_str(), 0), kPlayerNoFile);
    // Headers alone: the priming finds no frame.
    const std::vector<uint8_t> headers(good.begin(), good.begin() + long(both.headerBytes));
    // The same bytes opened without priming above, so the failure comes from the missing frame.
    // The handle is the one that failed on the missing file: a failed open can be followed by
    // another.
    EXPECT_EQ(PlayerOpenFile(h, Save("headers.ogv", headers).c_str(), kPlayerOpenPrime), kPlayerNoFrame);
}

TEST_F(PlayerTest, NoDevicesFlagSkipsSurfaceAndDeviceButMakesTheStream)
{
    Open(SmallMovie(), kPlayerOpenPrime | kPlayerOpenNoDevices);
    EXPECT_EQ(recorded.surfaces, 0);
    ASSERT_GE(recorded.audio.size(), 2u);
    // With devices allowed a "device" call comes before "create"; here the list starts with the
    // stream itself.
    EXPECT_EQ(recorded.audio[0], "create");
    EXPECT_EQ(recorded.audio[1], "write");
}

TEST_F(PlayerTest, FramesShowAtTheirTimesAndTheEndStopsPlayback)
{
    const int h = Open(SmallMovie());
    EXPECT_EQ(recorded.surfaces, 1);
    EXPECT_EQ(recorded.surfaceWidth, 128);
    EXPECT_EQ(recorded.surfaceHeight, 64);
    EXPECT_TRUE(recorded.frames.empty());  // with sound the clock waits for the start
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    EXPECT_EQ(Run(h, 5.0), kPlayerEnd);
    ASSERT_EQ(recorded.frames.size(), 20u);
    for (int n = 0; n < 20; ++n)
    {
        // Frame 4, for example, must come between 0.4999 and 0.5151 s. The lower limit forgives
        // rounding, the upper one a clock that moves in steps and may pass the due time before the
        // player is asked.
        SCOPED_TRACE(n);
        EXPECT_EQ(recorded.frames[size_t(n)].counter, n);
        // Frame n's granule time is the end of its display: (n + 1) / 10 s.
        EXPECT_GE(recorded.frames[size_t(n)].clock, (n + 1) / 10.0 - 1e-4);
        EXPECT_LT(recorded.frames[size_t(n)].clock, (n + 1) / 10.0 + 0.0151);
    }
    // The end came once the sound written had played.
    EXPECT_GE(PlayerClock(h), 2.0);
    TPlayerInfo info;
    // The end by itself stops the player and destroys its stream, without a PlayerStop; the handle
    // stays allocated.
    EXPECT_EQ(PlayerGetInfo(h, &info), kPlayerNotRunning);
    EXPECT_EQ(PlayerStep(h), kPlayerNotRunning);
    EXPECT_EQ(recorded.audio.back(), "destroy");
}

TEST_F(PlayerTest, FileEndingAtAChunkBoundaryPlaysToItsLastFrame)
{
    // Padded to two whole read chunks of 32 KiB: the third read gets nothing.
    recorded.recipe = SmallMovie();
    moviegen::TMovie movie;
    Make(recorded.recipe, "movie.ogv", &movie);
    // A larger movie would be cut by the resize instead of padded. The added zeros hold no Ogg
    // page and so bring no packets.
    ASSERT_LT(movie.bytes.size(), 65536u);
    movie.bytes.resize(65536, 0);
    const int h = Alloc();
    // The size is given in KiB and must be set first, since an open player refuses it.
    ASSERT_EQ(PlayerSetOption(h, kPlayerOptionReadChunk, 32), kPlayerOk);
    ASSERT_EQ(PlayerOpenFile(h, Save("padded.ogv", movie.bytes).c_str(), kPlayerOpenPrime), kPlayerOk);
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    EXPECT_EQ(Run(h, 5.0), kPlayerEnd);
    ASSERT_EQ(recorded.frames.size(), 20u);
    EXPECT_EQ(recorded.frames.back().counter, 19);
}

TEST_F(PlayerTest, SoundIsWrittenAheadAndTheClockWaitsForThePreBuffer)
{
    const int h = Open(SmallMovie());
    // Device, stream and the first block before the clock may start.
    ASSERT_GE(recorded.audio.size(), 3u);
    EXPECT_EQ(recorded.audio[0], "device");
    EXPECT_EQ(recorded.audio[1], "create");
    EXPECT_EQ(recorded.audio[2], "write");
    EXPECT_EQ(std::count(recorded.audio.begin(), recorded.audio.end(), "play"), 0);
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    EXPECT_EQ(recorded.audio.back(), "play");
    Run(h, 5.0);
    // Two channels of two bytes at 22050 Hz: 88200 bytes a second.
    const double bytesPerSecond = 2 * 2 * 22050.0;
    double written = 0;
    for (size_t i = 0; i < recorded.writes.size(); ++i)
    {
        // A block goes when the clock comes within the write-ahead (1 s) of what was written, and is
        // at most three quarters of the two-second staging buffer.
        EXPECT_LT(recorded.writeClocks[i] + 1.0, written + 1.0 + 1e-3 + 1.0) << i;
        // Here written does not yet count this block. The check says that less than a second lay
        // ahead of the clock when the block went out, so the player does not write earlier than it
        // needs to.
        EXPECT_GT(recorded.writeClocks[i] + 1.0, written) << i;
        EXPECT_LE(recorded.writes[i], int(bytesPerSecond * 2)) << i;
        written += recorded.writes[i] / bytesPerSecond;
        // Now the block is counted: up to 1 s ahead before it, and at most three quarters of two
        // seconds, 1.5 s, in it.
        EXPECT_LE(written - recorded.writeClocks[i], 1.0 + 1.5 + 0.05) << i;
    }
    // Twenty frames at 10 fps last two seconds, and the sound as long.
    EXPECT_NEAR(written, 2.0, 0.1);  // the whole tone
}

TEST_F(PlayerTest, VideoOnlyStartsTheClockAtTheFirstFrame)
{
    const int h = Open(SmallMovie(true, false));
    // Priming handed the first frame over; no sound driver call at all.
    ASSERT_EQ(recorded.frames.size(), 1u);
    EXPECT_EQ(recorded.frames[0].counter, 0);
    EXPECT_TRUE(recorded.audio.empty());
    // The first frame is already out, but the clock stays at 0 until PlayerStart.
    EXPECT_EQ(PlayerClock(h), 0.0);
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    TSteppedClock::Advance(0.05);
    EXPECT_NEAR(PlayerClock(h), 0.05, 1e-4);
    EXPECT_EQ(Run(h, 3.0), kPlayerEnd);
    // Twenty frames and one more: frame 0 is handed over once by the priming and again when it
    // falls due at 0.1 s.
    ASSERT_EQ(recorded.frames.size(), 21u);
    EXPECT_EQ(recorded.frames.back().counter, 19);
    EXPECT_TRUE(recorded.audio.empty());
}

TEST_F(PlayerTest, SoundOnlyNeverCallsFrameReady)
{
    const int h = Open(SmallMovie(false, true));
    EXPECT_EQ(recorded.surfaces, 0);
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    TSteppedClock::Advance(0.5);
    TPlayerInfo info;
    ASSERT_EQ(PlayerGetInfo(h, &info), kPlayerOk);
    // -1 marks a part the movie does not have, here the pictures; the sound's field must hold
    // something else.
    EXPECT_EQ(info.framePending, -1);
    EXPECT_NE(info.stagingFull, -1);
    EXPECT_EQ(Run(h, 5.0), kPlayerEnd);
    EXPECT_TRUE(recorded.frames.empty());
    // A block holds at most 1.5 s, so two seconds of sound need at least two.
    EXPECT_GE(recorded.writes.size(), 2u);
    uint8_t pixel[4];
    EXPECT_EQ(ConvertFrame(h, 1, 1, pixel, 4), kPlayerNoFrame);
}

TEST_F(PlayerTest, LateFramesLowerPostProcessingAndAreSkippedUnlessKept)
{
    for (uint32_t flags : {uint32_t(kPlayerOpenPrime), uint32_t(kPlayerOpenPrime | kPlayerOpenNoDrop)})
    {
        SCOPED_TRACE(flags);
        recorded.frames.clear();
        const int h = Alloc();
        ASSERT_EQ(PlayerSetOption(h, kPlayerOptionPostProcessing, 3), kPlayerOk);
        recorded.recipe = SmallMovie(true, false);
        ASSERT_EQ(PlayerOpenFile(h, Make(recorded.recipe).c_str(), flags), kPlayerOk);
        // Drops the frame handed over by the priming, so the counts below cover playback alone.
        recorded.frames.clear();
        ASSERT_EQ(PlayerStart(h), kPlayerOk);
        TPlayerInfo info;
        ASSERT_EQ(PlayerGetInfo(h, &info), kPlayerOk);
        // The level is read back and the check below counts down from it, one level for each of
        // three late frames.
        const int start = info.postProcessing;
        ASSERT_GT(start, 1);
        // One second in at once: frames 1 .. 9 are all behind the clock.
        TSteppedClock::Advance(1.0);
        // The clock stands at 1 s during all four rounds. The primed frame 0 goes out in the
        // first; the frames decoded after it were due from 0.2 s on and are late when they arrive.
        // With the no-drop flag each round still shows one, without it they are passed over.
        for (int i = 0; i < 4; ++i)
        {
            PlayerPresent(h);
            ASSERT_EQ(PlayerStep(h), kPlayerOk);
        }
        ASSERT_EQ(PlayerGetInfo(h, &info), kPlayerOk);
        EXPECT_GE(info.framesLate, 3);
        EXPECT_EQ(info.postProcessing, start - 3);
        if (flags & kPlayerOpenNoDrop)
            EXPECT_EQ(recorded.frames.size(), 4u);  // each shown late
        else
            EXPECT_EQ(recorded.frames.size(), 1u);  // only frame 0, which was due; the late ones are skipped
        PlayerClose(h);
        handles.pop_back();
    }
}

TEST_F(PlayerTest, PauseHoldsTheClockAndRestartRewinds)
{
    const int h = Open(SmallMovie());
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    Run(h, 0.5);
    const size_t shown = recorded.frames.size();
    ASSERT_EQ(PlayerPause(h, 1), kPlayerOk);
    EXPECT_EQ(recorded.audio.back(), "pause");
    // Thirty ticks of 0.1 s are three seconds, longer than the movie, so a clock that ran on would
    // reach the end. Step still answers ok while paused, so a caller's loop need not treat a pause
    // specially.
    for (int i = 0; i < 30; ++i)
    {
        TSteppedClock::Advance(0.1);
        EXPECT_EQ(PlayerPresent(h), kPlayerNotDue);
        EXPECT_EQ(PlayerStep(h), kPlayerOk);
    }
    EXPECT_NEAR(PlayerClock(h), 0.5, 1e-3);
    EXPECT_EQ(recorded.frames.size(), shown);
    ASSERT_EQ(PlayerPause(h, 0), kPlayerOk);
    EXPECT_EQ(recorded.audio.back(), "resume");
    // The three seconds of pause are left out, not caught up on.
    EXPECT_NEAR(PlayerClock(h), 0.5, 1e-3);
    Run(h, 0.12);
    EXPECT_NEAR(PlayerClock(h), 0.62, 1e-3);
    // Frame 5 is due at 0.6 s and frame 6 at 0.7 s, so 5 is the last one at 0.62 s.
    EXPECT_EQ(recorded.frames.back().counter, 5);

    // To the end, then a start plays from the beginning again with a new stream.
    EXPECT_EQ(Run(h, 5.0), kPlayerEnd);
    recorded.frames.clear();
    recorded.audio.clear();
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    ASSERT_GE(recorded.audio.size(), 3u);
    // The end destroyed the stream but kept the device, so the restart begins with "create" and
    // writes its first block again before "play".
    EXPECT_EQ(recorded.audio[0], "create");
    EXPECT_EQ(recorded.audio[1], "write");
    EXPECT_EQ(recorded.audio.back(), "play");
    Run(h, 0.35);
    // At 0.35 s the frames due at 0.1, 0.2 and 0.3 s have been shown.
    ASSERT_EQ(recorded.frames.size(), 3u);
    EXPECT_EQ(recorded.frames[0].counter, 0);
    EXPECT_EQ(recorded.frames[2].counter, 2);

    // A stop drops the stream; the next start rewinds the stream it makes.
    ASSERT_EQ(PlayerStop(h), kPlayerOk);
    EXPECT_EQ(recorded.audio.back(), "destroy");
    recorded.frames.clear();
    ASSERT_EQ(PlayerStart(h), kPlayerOk);
    Run(h, 0.15);
    // Only frame 0, due at 0.1 s, fits into 0.15 s; a start without the rewind would show a later
    // counter.
    ASSERT_EQ(recorded.frames.size(), 1u);
    EXPECT_EQ(recorded.frames[0].counter, 0);
}

TEST_F(PlayerTest, ConvertFrameFollowsTheColourFormulaOnTheDecodedPlanes)
{
    moviegen::TMovieRecipe recipe = SmallMovie(true, false);
    recipe.picture = moviegen::Picture::Bars;
    recipe.width = 160;
    recipe.height = 90;  // a frame of 96 rows
    recipe.quality = 20;  // coarse: the chroma differs between the bars' neighbours
    moviegen::TMovie movie;
    recorded.recipe = recipe;
    const std::string path = Make(recipe, "bars.ogv", &movie);
    const TPlanes planes = DecodeFirstFrame(movie.bytes);
    ASSERT_EQ(planes.width, 160);
    ASSERT_EQ(planes.height, 96);
    const int h = Alloc();
    ASSERT_EQ(PlayerOpenFile(h, path.c_str(), kPlayerOpenPrime), kPlayerOk);
    // Twelve spare bytes in each row make a pitch of 652, so a conversion that assumed 640 would
    // shift every row after the first.
    const int pitch = 160 * 4 + 12;
    std::vector<uint8_t> out(size_t(pitch) * 96, 0xAB);
    ASSERT_EQ(ConvertFrame(h, 160, 96, out.data(), pitch), kPlayerOk);
    int worst = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x)
        {
            const int l = planes.y[size_t(y) * 160 + size_t(x)];
            // One chroma sample serves a block of 2 x 2 pixels: pixel (5, 3) takes row 1, column
            // 2.
            const double cb = planes.cb[size_t(y / 2) * 80 + size_t(x / 2)] - 128.0;
            const double cr = planes.cr[size_t(y / 2) * 80 + size_t(x / 2)] - 128.0;
            // The order is blue, green, red. The chroma part is cut toward zero before the luma is
            // added: with l = 100, cb = 10 and cr = 0, blue is 100 + 17 = 117 and green 100 - 3 =
            // 97. The sum is limited to a byte at the end.
            const int expected[3] = {std::clamp(l + int(1.772 * cb), 0, 255),
                                     std::clamp(l + int(-0.34414 * cb - 0.71414 * cr), 0, 255),
                                     std::clamp(l + int(1.402 * cr), 0, 255)};
            const uint8_t* p = &out[size_t(y) * size_t(pitch) + size_t(x) * 4];
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(p[c] - expected[c]));
            ASSERT_EQ(p[3], 255);
        }
    // One step of difference is allowed for another way of rounding the chroma part.
    EXPECT_LE(worst, 1);
    // The row padding stays as it was.
    EXPECT_EQ(out[size_t(pitch) - 1], 0xAB);

    // At most the width and rows given: the rest of the buffer is untouched.
    std::vector<uint8_t> small(size_t(pitch) * 96, 0xCD);
    ASSERT_EQ(ConvertFrame(h, 100, 31, small.data(), pitch), kPlayerOk);
    // This is the alpha byte of the last pixel inside the limits. It becomes 255 whatever the
    // picture, while a colour byte could happen to equal the fill value. The next two checks take
    // the first pixel to its right and the first row below.
    EXPECT_NE(small[size_t(30) * size_t(pitch) + 99 * 4 + 3], 0xCD);
    EXPECT_EQ(small[size_t(30) * size_t(pitch) + 100 * 4], 0xCD);
    EXPECT_EQ(small[size_t(31) * size_t(pitch)], 0xCD);
    // The picture has the bars' colours.
    for (int bar = 0; bar < 8; ++bar)
    {
        // The middle of each bar, in a row well inside the picture; the buffer holds blue first
        // and kBars red first, so the channels are read backwards.
        const uint8_t* p = &out[size_t(40) * size_t(pitch) + size_t(bar * 20 + 10) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[2 - c], moviegen::kBars[bar][c], 24) << "bar " << bar << " channel " << c;
    }
}
