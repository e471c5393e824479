// The movie generator: pictures and tone, Theora and Vorbis encoding, pages merged by time.
#include "moviegen/moviegen.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace moviegen
{

// Builds a synthetic Ogg movie in memory: a drawn picture encoded as Theora, a sine tone encoded
// as Vorbis, and the pages of both merged into one buffer. Write checks the recipe, lets each
// encoder fill its own lists of header and data pages, then joins them. Pixel depends on nothing
// but its arguments, so a frame can be drawn once for luma and again for chroma. ReadCounter goes
// the other way and recovers the frame number from the strip that Pixel draws at the bottom of a
// picture.
const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                             {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

namespace
{
constexpr int kCounterRows = 16;
constexpr int kCounterBits = 16;
constexpr int kBlockSide = 16;

// Owns a copy of its bytes, because an ogg_page points into buffers of the stream that later calls
// on the stream reuse.
struct TPage
{
    std::vector<uint8_t> bytes;
    // Seconds, 0 for header pages; Write merges the two streams by it.
    double time;
};

void Append(std::vector<uint8_t>* out, const ogg_page& page)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

TPage MakePage(const ogg_page& page, double time)
{
    TPage p;
    Append(&p.bytes, page);
    p.time = time;
    return p;
}

// Shared by Pixel and ReadCounter so both agree on where a bit lies. The division rounds down: 330
// pixels give blocks of 20, and the last 10 columns belong to no bit.
int CounterBlockWidth(const TMovieRecipe& recipe)
{
    return recipe.width / kCounterBits;
}

bool InCounter(const TMovieRecipe& recipe, int y)
{
    return recipe.counter && y >= recipe.height - kCounterRows;
}

// The Theora stream: header pages and data pages with their end times.
std::string EncodeVideo(const TMovieRecipe& recipe, uint32_t serial, std::vector<TPage>* headers, std::vector<TPage>* data)
{
    th_info info;
    th_info_init(&info);
    // Theora codes frames in multiples of 16, so the size is rounded up (100 becomes 112) while
    // the picture size below keeps the real one for the player to crop to.
    info.frame_width = uint32_t((recipe.width + 15) & ~15);
    info.frame_height = uint32_t((recipe.height + 15) & ~15);
    info.pic_width = uint32_t(recipe.width);
    info.pic_height = uint32_t(recipe.height);
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = uint32_t(recipe.fpsNumerator);
    info.fps_denominator = uint32_t(recipe.fpsDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    // With no target bitrate the encoder goes by the quality alone.
    info.target_bitrate = 0;
    info.quality = recipe.quality;
    // The low bits of a Theora granule position count the frames since the last key frame, so they
    // must have room for the interval: 64 gives a shift of 6, 65 gives 7.
    int shift = 0;
    while ((1 << shift) < recipe.keyframeInterval && shift < 31)
        ++shift;
    info.keyframe_granule_shift = shift;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    const int fw = int(info.frame_width), fh = int(info.frame_height);
    th_info_clear(&info);
    if (!encoder)
        return "the Theora encoder refuses the picture settings";
    int interval = recipe.keyframeInterval;
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    ogg_page page;
    bool first = true;
    // The encoder takes no frames until its header packets have been fetched, so this runs until
    // none is left.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        ogg_stream_packetin(&stream, &packet);
        // The first header alone on the first page.
        if (first)
            while (ogg_stream_flush(&stream, &page) > 0)
                headers->push_back(MakePage(page, 0));
        first = false;
    }
    // Flushed rather than left to fill up, so that the first frame starts on a page of its own.
    while (ogg_stream_flush(&stream, &page) > 0)
        headers->push_back(MakePage(page, 0));
    th_comment_clear(&comment);

    std::vector<uint8_t> y(size_t(fw) * size_t(fh)), cb(size_t(fw / 2) * size_t(fh / 2)), cr(cb.size());
    double lastTime = 0;
    auto pages = [&](bool flush) {
        while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) > 0)
        {
            // A granule position of -1 marks a page on which no packet ends. Such a page takes the
            // time of the one before it, which keeps the times in page order.
            const ogg_int64_t granule = ogg_page_granulepos(&page);
            if (granule >= 0)
                lastTime = th_granule_time(encoder, granule);
            data->push_back(MakePage(page, lastTime));
        }
    };
    for (int n = 0; n < recipe.frames; ++n)
    {
        // Every frame starts as black (luma 0, chroma 128), which also fills the padding to the
        // right of and below the picture.
        std::fill(y.begin(), y.end(), uint8_t(0));
        std::fill(cb.begin(), cb.end(), uint8_t(128));
        std::fill(cr.begin(), cr.end(), uint8_t(128));
        for (int row = 0; row < recipe.height; ++row)
            for (int x = 0; x < recipe.width; ++x)
            {
                uint8_t rgb[3];
                Pixel(recipe, n, x, row, rgb);
                int l, u, v;
                ToYCbCr(rgb, &l, &u, &v);
                y[size_t(row) * size_t(fw) + size_t(x)] = uint8_t(l);
            }
        // Chroma of each 2x2 block from its mean colour.
        for (int row = 0; row < (recipe.height + 1) / 2; ++row)
            for (int x = 0; x < (recipe.width + 1) / 2; ++x)
            {
                // At an odd edge a block has fewer than four pixels: with a width of 17, block 8
                // covers column 16 but not 17. Its first pixel is always inside, so the count is
                // never 0.
                int sum[3] = {0, 0, 0}, count = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                    {
                        const int px = 2 * x + dx, py = 2 * row + dy;
                        if (px >= recipe.width || py >= recipe.height)
                            continue;
                        uint8_t rgb[3];
                        Pixel(recipe, n, px, py, rgb);
                        for (int c = 0; c < 3; ++c)
                            sum[c] += rgb[c];
                        ++count;
                    }
                const uint8_t mean[3] = {uint8_t(sum[0] / count), uint8_t(sum[1] / count), uint8_t(sum[2] / count)};
                int l, u, v;
                ToYCbCr(mean, &l, &u, &v);
                cb[size_t(row) * size_t(fw / 2) + size_t(x)] = uint8_t(u);
                cr[size_t(row) * size_t(fw / 2) + size_t(x)] = uint8_t(v);
            }
        th_ycbcr_buffer planes;
        // The planes are packed without gaps, so each stride equals the plane's width; 4:2:0
        // chroma has half the size both ways.
        planes[0] = {fw, fh, fw, y.data()};
        planes[1] = {fw / 2, fh / 2, fw / 2, cb.data()};
        planes[2] = {fw / 2, fh / 2, fw / 2, cr.data()};
        if (th_encode_ycbcr_in(encoder, planes) != 0)
        {
            th_encode_free(encoder);
            ogg_stream_clear(&stream);
            return "the Theora encoder refuses a frame";
        }
        // The flag on the last frame lets the encoder mark the end of the stream. The packets of a
        // frame are drained before the next one goes in.
        while (th_encode_packetout(encoder, n + 1 == recipe.frames ? 1 : 0, &packet) > 0)
            ogg_stream_packetin(&stream, &packet);
        pages(false);
    }
    // Pushes out the last page, which may be only partly full.
    pages(true);
    th_encode_free(encoder);
    ogg_stream_clear(&stream);
    return "";
}

// The Vorbis stream of the tone.
std::string EncodeSound(const TMovieRecipe& recipe, uint32_t serial, std::vector<TPage>* headers, std::vector<TPage>* data)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, recipe.channels, recipe.rate, recipe.soundQuality) != 0)
    {
        vorbis_info_clear(&info);
        return "the Vorbis encoder refuses " + std::to_string(recipe.channels) + " channels at " +
               std::to_string(recipe.rate) + " Hz";
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));
    ogg_packet identification, commentHeader, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentHeader, &codebooks);
    ogg_page page;
    // The identification header must have the first page to itself, hence the flush before the
    // other two headers go in.
    ogg_stream_packetin(&stream, &identification);
    while (ogg_stream_flush(&stream, &page) > 0)
        headers->push_back(MakePage(page, 0));
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page) > 0)
        headers->push_back(MakePage(page, 0));

    double lastTime = 0;
    ogg_packet packet;
    auto drain = [&](bool flush) {
        // Each block goes through analysis and then the bitrate manager, which hands out the
        // finished packets.
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1)
                ogg_stream_packetin(&stream, &packet);
        }
        while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) > 0)
        {
            const ogg_int64_t granule = ogg_page_granulepos(&page);
            if (granule >= 0)
                lastTime = vorbis_granule_time(&dsp, granule);
            data->push_back(MakePage(page, lastTime));
        }
    };
    // Makes the sound as long as the picture: 30 frames at 30000/1001 per second and 48000 Hz give
    // 48048 samples. The product is taken in 64 bits and divided last to keep the precision.
    const int64_t total = int64_t(recipe.frames) * recipe.rate * recipe.fpsDenominator / recipe.fpsNumerator;
    const int64_t chunk = 1024;
    for (int64_t at = 0; at < total; at += chunk)
    {
        // The last chunk may be short: 88200 samples are 86 full chunks and one of 136.
        const int n = int(std::min(chunk, total - at));
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        for (int c = 0; c < recipe.channels; ++c)
        {
            // Each channel sounds an octave above the one before, so they can be told apart: a
            // tone of 440 gives 440, 880, 1760. The phase comes from the absolute sample position,
            // so chunks join without a jump.
            const double frequency = recipe.tone * std::pow(2.0, c);
            for (int i = 0; i < n; ++i)
                buffer[c][i] = float(recipe.amplitude * std::sin(2.0 * M_PI * frequency * double(at + i) / recipe.rate));
        }
        vorbis_analysis_wrote(&dsp, n);
        drain(false);
    }
    // Writing 0 samples tells Vorbis that the sound has ended; the final drain then gets the
    // remaining blocks and the end mark.
    vorbis_analysis_wrote(&dsp, 0);
    drain(true);
    ogg_stream_clear(&stream);
    // The block and the analysis state refer to the info, so it is cleared last.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return "";
}
}  // namespace

// Uses the full 0 to 255 range. The clamp is needed for saturated colours: pure red gives 76, 85
// and a third value of 255.5, which rounds to 256 and is cut to 255.
void ToYCbCr(const uint8_t rgb[3], int* y, int* cb, int* cr)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    *y = std::clamp(int(std::lround(0.299 * r + 0.587 * g + 0.114 * b)), 0, 255);
    *cb = std::clamp(int(std::lround(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b)), 0, 255);
    *cr = std::clamp(int(std::lround(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b)), 0, 255);
}

// The counter strip wins over the picture. Its leftmost block is the highest of 16 bits, so frame
// 5 lights blocks 13 and 15, and frame 65536 shows as 0 again. Columns past the last block stay
// black.
void Pixel(const TMovieRecipe& recipe, int frame, int x, int y, uint8_t rgb[3])
{
    if (InCounter(recipe, y))
    {
        const int width = CounterBlockWidth(recipe);
        const int bit = width > 0 ? x / width : kCounterBits;
        const bool set = bit < kCounterBits && ((frame >> (kCounterBits - 1 - bit)) & 1);
        rgb[0] = rgb[1] = rgb[2] = set ? 255 : 0;
        return;
    }
    if (recipe.picture == Picture::Bars)
    {
        // With a width of 320, column 100 falls in bar 800 / 320 = 2.
        const uint8_t* bar = kBars[std::min(x * 8 / std::max(recipe.width, 1), 7)];
        std::memcpy(rgb, bar, 3);
        return;
    }
    // The block moves 4 pixels a frame and starts over before leaving the picture: at a width of
    // 320 the span is 304, so frame 75 is at 300 and frame 76 at 0.
    const int span = std::max(recipe.width - kBlockSide, 1);
    const int left = (frame * 4) % span;
    // Centred in the rows above the counter: a height of 240 with the counter gives (240 - 16) / 2
    // - 8 = 104.
    const int top = std::max((recipe.height - (recipe.counter ? kCounterRows : 0)) / 2 - kBlockSide / 2, 0);
    const bool inside = x >= left && x < left + kBlockSide && y >= top && y < top + kBlockSide;
    rgb[0] = rgb[1] = rgb[2] = inside ? 255 : 0;
}

// Expects four bytes per pixel and rows that are pitch bytes apart, top row first. Returns -1 when
// the picture is too narrow for the blocks or when any block is neither clearly dark nor clearly
// bright.
int ReadCounter(const TMovieRecipe& recipe, const uint8_t* bgra, int pitch)
{
    const int width = CounterBlockWidth(recipe);
    if (width <= 0)
        return -1;
    // Samples the middle of each block, away from the edges that lossy coding blurs.
    const int y = recipe.height - kCounterRows / 2;
    int value = 0;
    for (int bit = 0; bit < kCounterBits; ++bit)
    {
        const uint8_t* p = bgra + size_t(y) * size_t(pitch) + size_t(bit * width + width / 2) * 4;
        const int level = (p[0] + p[1] + p[2]) / 3;
        if (level > 160)
            value = value << 1 | 1;
        else if (level < 96)
            value <<= 1;
        else
            return -1;
    }
    return value;
}

// Returns an empty string on success, otherwise the reason. Both streams are encoded before any
// byte is added, so a failure leaves the movie empty.
std::string Write(const TMovieRecipe& recipe, TMovie* out)
{
    out->bytes.clear();
    out->headerBytes = 0;
    if (!recipe.video && !recipe.sound)
        return "a movie needs video or sound";
    if (recipe.video && (recipe.width < 16 || recipe.height < 16 || recipe.width > 4096 || recipe.height > 4096))
        return "the picture must be 16 to 4096 pixels wide and high";
    if (recipe.fpsNumerator <= 0 || recipe.fpsDenominator <= 0 || recipe.frames <= 0)
        return "the frame rate and the frame count must be above 0";
    if (recipe.sound && (recipe.channels < 1 || recipe.channels > 255 || recipe.rate < 8000 || recipe.rate > 192000))
        return "the sound needs 1 to 255 channels at 8000 to 192000 Hz";
    std::vector<TPage> videoHeaders, videoData, soundHeaders, soundData;
    // The two serial numbers must differ, since a reader sorts the mixed pages into streams by
    // them.
    if (recipe.video)
        if (std::string reason = EncodeVideo(recipe, 0x7E0, &videoHeaders, &videoData); !reason.empty())
            return reason;
    if (recipe.sound)
        if (std::string reason = EncodeSound(recipe, 0x5A1, &soundHeaders, &soundData); !reason.empty())
            return reason;
    // The beginning pages first, then the remaining headers, then the data in time order.
    if (!videoHeaders.empty())
        out->bytes.insert(out->bytes.end(), videoHeaders[0].bytes.begin(), videoHeaders[0].bytes.end());
    // Ogg wants the first page of each stream ahead of all other pages, so a reader knows the
    // streams before their contents arrive.
    if (!soundHeaders.empty())
        out->bytes.insert(out->bytes.end(), soundHeaders[0].bytes.begin(), soundHeaders[0].bytes.end());
    for (size_t i = 1; i < videoHeaders.size(); ++i)
        out->bytes.insert(out->bytes.end(), videoHeaders[i].bytes.begin(), videoHeaders[i].bytes.end());
    for (size_t i = 1; i < soundHeaders.size(); ++i)
        out->bytes.insert(out->bytes.end(), soundHeaders[i].bytes.begin(), soundHeaders[i].bytes.end());
    // Offset of the first data page.
    out->headerBytes = out->bytes.size();
    size_t v = 0, s = 0;
    while (v < videoData.size() || s < soundData.size())
    {
        // Takes the earlier of the two front pages, video on a tie, and whatever is left once one
        // list runs out. Only the fronts are compared, so each stream keeps its own page order.
        const bool video = s >= soundData.size() || (v < videoData.size() && videoData[v].time <= soundData[s].time);
        const TPage& page = video ? videoData[v++] : soundData[s++];
        out->bytes.insert(out->bytes.end(), page.bytes.begin(), page.bytes.end());
    }
    return "";
}

}  // namespace moviegen
