// The intro slide show: its images, the frame step composited in CPU memory, the intro image file and
// the thread that loads the second repository while the show plays.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/stream/stream.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/render/device.h"
#include "engine/render/texture.h"
#include "ogame/loading/loading.h"

namespace
{
// Slides are held as plain pixel arrays, so a frame can be composed on any thread without the
// device. TIntro::Step moves a clock on, picks the slide and its alpha and blends prescaled
// pictures into the output; TIntroLoading::DrawFrame measures the elapsed time, calls Step and
// hands the result to the screen. The main thread and the loading thread both call DrawFrame,
// sharing slides, clock and output under intro.lock. TIntroLoading::Initialize has to run before
// the thread starts, because it reads the slides and sizes the output.
const char* const kIntroImageFile = "data/intro.distributer.data";

// Reads low byte first and byte by byte, so the address needs no alignment: 0x80, 0x07 gives
// 0x0780 = 1920.
inline uint16_t ReadU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The steady clock never runs backwards, so a change of the system time cannot produce a negative
// frame step.
int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// dst = src x a + dst x (1 - a), per channel with exact rounding (the result is opaque).
void Blend(TIntroBitmap* dst, const TIntroBitmap& src, float a)
{
    // The two weights always add up to 255: a = 0.5 gives k = 128 and j = 127.
    const uint32_t k = uint32_t(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f);
    const uint32_t j = 255 - k;
    // The shorter picture sets the length, so a size mismatch cannot run past either array.
    const size_t n = std::min(dst->pixels.size(), src.pixels.size());
    uint32_t* d = dst->pixels.data();
    const uint32_t* s = src.pixels.data();
    auto mix = [k, j](uint32_t x, uint32_t y) {
        // This is a rounded division by 255 without a divide. With x = 200, y = 100 and k = 128, t
        // is 38428 and the result 150, where the exact value is 150.2.
        const uint32_t t = x * k + y * j + 128;
        return (t + (t >> 8)) >> 8;
    };
    // At full weight the source is copied as it is, including its alpha byte; _Compose passes
    // pictures that are already opaque.
    if (k == 255)
    {
        std::copy(s, s + n, d);
        return;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t x = s[i], y = d[i];
        d[i] = 0xFF000000u | mix(x >> 16 & 255, y >> 16 & 255) << 16 | mix(x >> 8 & 255, y >> 8 & 255) << 8 |
               mix(x & 255, y & 255);
    }
}

// Stretches an image into the rectangle of a picture (bilinear in 8-bit fixed point, clipped to the picture).
void Stretch(TIntroBitmap* dst, const TIntroImage& image, const float rect[4])
{
    // An empty image or rectangle would lead to a division by zero in the scales or a negative
    // upper bound in the clamp below.
    if (image.width <= 0 || image.height <= 0 || rect[2] <= 0.0f || rect[3] <= 0.0f)
        return;
    // Rounding outwards includes pixels the rectangle covers partly; they get the full image
    // colour. A rectangle larger than the picture, which Letterbox can return, is cut here.
    const int x0 = std::max(0, int(std::floor(rect[0])));
    const int y0 = std::max(0, int(std::floor(rect[1])));
    const int x1 = std::min(dst->width, int(std::ceil(rect[0] + rect[2])));
    const int y1 = std::min(dst->height, int(std::ceil(rect[1] + rect[3])));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Source column pairs and weights of every destination column.
    struct TTap
    {
        int32_t a, b;
        uint32_t w;
    };
    auto taps = [](int from, int to, float origin, float scale, int size) {
        std::vector<TTap> out;
        for (int i = from; i < to; ++i)
        {
            // Maps the centre of a destination pixel to source coordinates. At scale 0.5, pixel 1
            // gives 1.5 x 0.5 - 0.5 = 0.25, so columns 0 and 1 are mixed with weight 64 of 256;
            // pixel 0 gives -0.25 and is clamped to the edge.
            const float u = std::clamp((float(i) + 0.5f - origin) * scale - 0.5f, 0.0f, float(size - 1));
            const int a = int(u);
            // The second index stays on the last column or row at the far edge, and the weight is
            // at most 255 because the fraction is below 1.
            out.push_back({a, std::min(a + 1, size - 1), uint32_t((u - float(a)) * 256.0f)});
        }
        return out;
    };
    const std::vector<TTap> columns = taps(x0, x1, rect[0], float(image.width) / rect[2], image.width);
    const std::vector<TTap> rows = taps(y0, y1, rect[1], float(image.height) / rect[3], image.height);
    auto lerp = [](uint32_t p, uint32_t q, uint32_t w) {
        // Red and blue are mixed in one multiplication: the weights add up to 256, so each product
        // stays within 16 bits and blue cannot carry into red.
        const uint32_t rb = ((p & 0xFF00FF) * (256 - w) + (q & 0xFF00FF) * w) >> 8 & 0xFF00FF;
        const uint32_t g = ((p & 0xFF00) * (256 - w) + (q & 0xFF00) * w) >> 8 & 0xFF00;
        return rb | g;
    };
    const uint32_t* p = image.pixels.data();
    for (int y = y0; y < y1; ++y)
    {
        const TTap& r = rows[size_t(y - y0)];
        const uint32_t* top = p + size_t(r.a) * size_t(image.width);
        const uint32_t* bottom = p + size_t(r.b) * size_t(image.width);
        uint32_t* row = &dst->pixels[size_t(y) * size_t(dst->width)];
        for (int x = x0; x < x1; ++x)
        {
            const TTap& c = columns[size_t(x - x0)];
            // Mixes horizontally in both source rows, then vertically between them. The image's
            // own alpha is ignored, as the result is made opaque.
            row[x] = 0xFF000000u | lerp(lerp(top[c.a], top[c.b], c.w), lerp(bottom[c.a], bottom[c.b], c.w), r.w);
        }
    }
}

// Reads the first level of a 2D texture of 32-bit pixels into an image; false when it has none.
bool ReadTexturePixels(TTexture* texture, TIntroImage* image)
{
    // The pixel count is formed in 64 bits and capped before anything is allocated.
    if (!texture || texture->textureType != kTexture2D || !texture->levelData || texture->levelCount < 1 ||
        (texture->formatCode != kTextureFormatA8R8G8B8 && texture->formatCode != 0x103) || texture->width <= 0 ||
        texture->height <= 0 || uint64_t(texture->width) * uint64_t(texture->height) > kIntroMaxImagePixels)
        return false;
    const TTextureLevel& level = texture->levels[0];
    const uint64_t bytes = uint64_t(texture->width) * uint64_t(texture->height) * 4;
    // The level must be exactly width x height x 4 bytes, without row padding, since it is read
    // straight into the pixel array.
    if (level.size != bytes)
        return false;
    image->width = texture->width;
    image->height = texture->height;
    image->pixels.assign(size_t(bytes / 4), 0);
    const bool compressed = (texture->flags & kTextureCompressed) != 0;
    const uint32_t flags = kReadNoCallback | (compressed ? uint32_t(kReadCompressed) : 0u);
    // On a failed read the image already has its size but not its pixels, so the caller has to
    // drop it.
    if (texture->ReadData(image->pixels.data(), level.offset, compressed ? level.storedSize : level.size, 0, flags,
                          uint32_t(bytes)) != 0)
        return false;
    // In this format the top byte is not used as alpha; it is overwritten with 255.
    if (texture->formatCode == 0x103)
        for (uint32_t& p : image->pixels)
            p |= 0xFF000000u;
    return true;
}
}  // namespace

// ---------------------------------------------------------------------------
// Pictures

void TIntroBitmap::Resize(int32_t w, int32_t h)
{
    // Negative sizes become 0. The pixel count equals width x height afterwards, which the row
    // arithmetic in Stretch relies on.
    width = std::max(0, w);
    height = std::max(0, h);
    pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
}

void TIntroBitmap::Fill(uint32_t color)
{
    std::fill(pixels.begin(), pixels.end(), color);
}

// ---------------------------------------------------------------------------
// The intro image file

int __ParseTGA(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
               std::vector<uint32_t>* pixels)
{
    // Eighteen bytes is the fixed TGA header. The result is 0 on success, 1 for too little data
    // and 2 for a picture that is over the cap or cut short.
    if (!data || size < 18)
        return 1;
    const uint32_t w = ReadU16(data + 12);
    const uint32_t h = ReadU16(data + 14);
    const int32_t bpp = data[16] >> 3;
    // Bit 5 of the descriptor byte says that the rows are stored top first; without it they run
    // from the bottom up.
    const bool topFirst = (data[17] & 0x20) != 0;
    if (bpp != 3 && bpp != 4)
        __Abort("_LoadTGA", "sources/ogame/loading/loading", 375, "unimplemented");
    *width = int32_t(w);
    *height = int32_t(h);
    *bytesPerPixel = bpp;
    // Width x height x bytes per pixel reaches 16 GB: computed in 64 bits, and a picture beyond the cap
    // (or bigger than the file) is refused before anything is allocated.
    const uint64_t pixelCount = uint64_t(w) * uint64_t(h);
    const uint64_t bytes = pixelCount * uint64_t(bpp);
    // Byte 0 is the length of the identification text that follows the header.
    const uint64_t start = 18 + uint64_t(data[0]);
    // The test of start against size has to come before the subtraction, which would wrap around
    // in unsigned arithmetic.
    if (pixelCount > uint64_t(kIntroMaxImagePixels) || start > size || bytes > size - start)
        return 2;
    pixels->assign(size_t(pixelCount), 0);
    const uint8_t* source = data + start;
    for (uint32_t row = 0; row < h; ++row)
    {
        // The output is top first in both cases: for a bottom-up file of 1080 rows, output row 0
        // reads file row 1079. The file stores blue, green, red and, at 4 bytes, alpha.
        const uint8_t* s = source + size_t(topFirst ? row : h - 1 - row) * w * uint32_t(bpp);
        uint32_t* d = pixels->data() + size_t(row) * w;
        for (uint32_t x = 0; x < w; ++x, s += bpp)
            d[x] = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                   (bpp == 4 ? uint32_t(s[3]) << 24 : 0xFF000000u);
    }
    return 0;
}

int _LoadTGA(int32_t* width, int32_t* height, int32_t* bytesPerPixel, std::vector<uint32_t>* pixels)
{
    TFileStream file;
    if (file.Open(kIntroImageFile, kStreamRead) != 1)
        return 1;
    const int size = file.GetSize();
    // This also keeps a negative size away from the allocation below.
    if (size < 18)
        return 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const int read = file.Read(bytes.data(), size);
    file.Close();
    if (read < 18)
        return 1;
    // Passes the count actually read, so a short read is refused by the parser instead of showing
    // zeros as pixels.
    return __ParseTGA(bytes.data(), size_t(read), width, height, bytesPerPixel, pixels);
}

// ---------------------------------------------------------------------------
// The show

TIntro::TIntro()
    : active(0), crossFade(0), referenceWidth(1920), current(0), time(-1.0f), fadeIn(0.5f), fadeOut(0.5f), alpha(0.0f)
{
}

// Returns 1 and changes nothing when there are no images. A texture that cannot be read is logged
// and skipped, so fewer slides than imageCount may remain; with none, the first Step ends the
// show.
int TIntro::Initialize(const TUIIntro* intro)
{
    if (!intro || intro->imageCount <= 0)
        return 1;
    if (intro->imageCount > kIntroMaxImages)
        ONDA_ABORT("TIntro::Initialize", "count too big");
    TCriticalSectionLock guard(&lock);
    active = 1;
    // -1 marks a show that has not started: the first Step sets the clock to 0 and ignores its
    // elapsed time.
    time = -1.0f;
    current = 0;
    fadeIn = intro->fadeIn;
    fadeOut = intro->fadeOut;
    crossFade = intro->crossFade;
    referenceWidth = intro->referenceWidth > 0 ? intro->referenceWidth : 1920;
    images.clear();
    // The cache is checked by slide count and picture size, not by content, so it has to be
    // emptied together with the slides.
    scaled.clear();
    for (int i = 0; i < intro->imageCount; ++i)
    {
        TTexture* texture = intro->aTexture[i];
        TIntroImage image;
        image.displayTime = intro->displayTime[i];
        if (!ReadTexturePixels(texture, &image))
        {
            LogError("TIntro::Initialize", "'%s': unable to create GDI texture",
                     texture ? texture->GetName().GetString() : "");
            continue;
        }
        // The top left pixel becomes the colour of the bars around the image.
        image.background = image.pixels.empty() ? 0xFF000000u : image.pixels[0];
        images.push_back(std::move(image));
    }
    return 0;
}

// May be called while the show runs. The slide goes to the end, and the changed count makes
// _Compose rebuild its cache.
void TIntro::AddImage(TIntroImage image)
{
    TCriticalSectionLock guard(&lock);
    if (images.size() >= kIntroMaxImages)
        ONDA_ABORT("TIntro::AddImage", "count too big");
    images.push_back(std::move(image));
}

// Scales so that c reference pixels span the output width, and centres the image. With w = 1600, h
// = 900, c = 1920 and an output of 1280 x 720, s is 0.667 and the rectangle starts at (106.7, 60)
// and measures 1066.7 x 600. An image larger than the reference gives a negative origin.
void TIntro::Letterbox(int32_t w, int32_t h, int32_t c, int32_t W, int32_t H, float rect[4])
{
    const float s = float(W) / float(c);
    rect[0] = float(c - w) * s / 2.0f;
    rect[1] = (float(c) * float(H) / float(W) - float(h)) * s / 2.0f;
    rect[2] = float(w) * s;
    rect[3] = float(h) * s;
}

void TIntro::_Compose(TIntroBitmap* output, int index, float blend)
{
    // The image on its background at the picture's size is made once per size.
    if (scaled.size() != images.size())
        scaled.assign(images.size(), TIntroBitmap());
    TIntroBitmap& picture = scaled[size_t(index)];
    if (picture.width != output->width || picture.height != output->height)
    {
        const TIntroImage& image = images[size_t(index)];
        picture.Resize(output->width, output->height);
        picture.Fill(image.background | 0xFF000000u);
        float rect[4];
        Letterbox(image.width, image.height, referenceWidth, output->width, output->height, rect);
        Stretch(&picture, image, rect);
    }
    // Blends over what the output already holds, so the first slide on the black fill fades from
    // and to black.
    Blend(output, picture, blend);
}

// Returns 1 while the show runs and 0 once it is over. The normal end leaves a black output; the
// early exit below leaves the output untouched.
int TIntro::Step(TIntroBitmap* output, float elapsed)
{
    TCriticalSectionLock guard(&lock);
    if (!active || images.empty() || output->width <= 0 || output->height <= 0)
    {
        active = 0;
        return 0;
    }
    time = time == -1.0f ? 0.0f : time + elapsed;
    float d = images[size_t(current)].displayTime;
    // A loop, because one step can pass several slides; a slide with display time 0 is passed at
    // once.
    while (time >= d)
    {
        time -= d;
        // In a cross-fade the next slide has already appeared during the previous fade-out, so its
        // own fade-in is skipped: with d = 4 and fadeIn = 0.5, a clock of 4.1 becomes 0.6.
        if (crossFade)
            time += fadeIn;
        if (current + 1 >= int(images.size()))
        {
            output->Fill(0xFF000000u);
            time = d;
            active = 0;
            alpha = 0.0f;
            return 0;
        }
        ++current;
        d = images[size_t(current)].displayTime;
        if (d <= 0.0f)
            d = 0.0f;
    }
    // Where the fades overlap (an image shorter than both) the fade-out, applied last, decides.
    alpha = 1.0f;
    bool fadingOut = false;
    if (time < fadeIn && fadeIn > 0.0f)
        alpha = time / fadeIn;
    if (time > d - fadeOut && fadeOut > 0.0f)
    {
        // With d = 4 and fadeOut = 0.5, a clock of 3.75 gives alpha 0.5.
        alpha = 1.0f - (time - (d - fadeOut)) / fadeOut;
        fadingOut = true;
    }
    output->Fill(0xFF000000u);
    _Compose(output, current, alpha);
    // The flag is needed because alpha is also below 1 during a fade-in, when no second slide may
    // appear. At alpha 0.25 the next slide is laid over the current one with weight 0.75.
    if (crossFade && fadingOut && current + 1 < int(images.size()))
        _Compose(output, current + 1, 1.0f - alpha);
    return 1;
}

// ---------------------------------------------------------------------------
// The loading thread

TIntroLoading::TIntroLoading() : width(0), height(0), lastFrame(0), initialized(0), loaded(0), stop(0)
{
    SetName("LoadingProgress");
}

int TIntroLoading::Initialize(const TUIIntro* intro)
{
    LogMessage("TIntroLoading::Initialize", "initialize");
    width = 0;
    height = 0;
    int result = 0;
    // The slides are read once. A later call keeps them, whatever intro it is given, and only
    // measures the screen and sizes the output again.
    if (!initialized)
    {
        initialized = 1;
        result = this->intro.Initialize(intro);
    }
    TIntroScreen* screen = gLoadingManager->screen;
    TCriticalSectionLock guard(&this->intro.lock);
    screen->GetSize(&width, &height);
    output.Resize(width, height);
    return result;
}

// Frees the frame's pixels. With the size at 0, a later DrawFrame on a non-empty screen sees a
// change and allocates the output again.
void TIntroLoading::Release()
{
    TCriticalSectionLock guard(&intro.lock);
    output = TIntroBitmap();
    width = height = 0;
}

int TIntroLoading::DrawFrame()
{
    TIntroScreen* screen = gLoadingManager->screen;
    // Held until the picture is handed over, so the other thread cannot repaint it meanwhile. Step
    // takes the same lock again, so it has to be re-entrant.
    TCriticalSectionLock guard(&intro.lock);
    int32_t w = 0, h = 0;
    screen->GetSize(&w, &h);
    if (w != width || h != height)
    {
        width = w;
        height = h;
        output.Resize(w, h);
    }
    const int64_t now = NowMicroseconds();
    // A stall moves the show on by at most 0.1 s, so a 3 s gap does not skip slides. Both threads
    // share lastFrame, so no interval is counted twice.
    const float elapsed = lastFrame ? std::min(float(now - lastFrame) * 1e-6f, 0.1f) : 0.0f;
    lastFrame = now;
    // The picture is handed over even when the result is 0, which brings the black last frame to
    // the screen.
    const int result = intro.Step(&output, elapsed);
    if (screen->OnMainThread())
    {
        // No device lock here: the loading thread may hold it while it waits for the main thread to run
        // its queued device work, and the main thread is the only one that draws anyway.
        screen->Show(output);
    }
    else
    {
        // The device lock is taken inside intro.lock; code that holds the device lock must
        // therefore not wait for intro.lock.
        TDeviceManager::Lock();
        screen->Post(output);
        TDeviceManager::Unlock();
    }
    return result;
}

// Loads the second repository while the main thread draws, then sets loaded to 1. From then on
// this thread draws too, which keeps the show moving while the main thread is busy in FirstUpdate,
// until that sets loaded to 2.
int TIntroLoading::OnThread()
{
    gResourceManager->LoadRepository(second.GetString(), kRepositoryLoadNoNotice);
    loaded = 1;
    while (loaded.load() == 1 && !stop.load() && !IsTerminated())
    {
        if (!DrawFrame())
            break;
        float a;
        {
            TCriticalSectionLock guard(&intro.lock);
            a = intro.alpha;
        }
        // Sleeps outside the lock. At full alpha the picture stands still, so four frames a second
        // are enough; a fade gets up to fifty.
        std::this_thread::sleep_for(std::chrono::milliseconds(a >= 1.0f ? 250 : 20));
    }
    // Start only marks the progress text as started on this thread; drawing waits for a Refresh on
    // the main thread.
    if (gLoadingManager->GetState() == 2)
        gLoadingManager->progress.Start();
    return 0;
}
