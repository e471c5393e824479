// The intro image file, the slide show's frames and the progress text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/system/core_test_util.h"
#include "directx/render/dxfont.h"
#include "ogame/loading/loading.h"

namespace
{
// A TGA file: header, an id of idLength bytes, then pixels (BGR or BGRA).
std::vector<uint8_t> Tga(uint16_t w, uint16_t h, uint8_t bits, uint8_t descriptor, const std::vector<uint8_t>& pixels,
                         uint8_t idLength = 0)
{
    std::vector<uint8_t> b(18, 0);
    b[0] = idLength;
    b[2] = 2;
    b[12] = uint8_t(w);
    b[13] = uint8_t(w >> 8);
    b[14] = uint8_t(h);
    b[15] = uint8_t(h >> 8);
    b[16] = bits;
    b[17] = descriptor;
    b.insert(b.end(), idLength, 0xEE);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

int Parse(const std::vector<uint8_t>& bytes, std::vector<uint32_t>* pixels, int32_t* w = nullptr, int32_t* h = nullptr)
{
    int32_t width = -1, height = -1, bpp = -1;
    const int r = __ParseTGA(bytes.data(), bytes.size(), &width, &height, &bpp, pixels);
    if (w)
        *w = width;
    if (h)
        *h = height;
    return r;
}
}  // namespace

TEST(IntroImageFile, RowsComeBackTopFirstInBothStorageOrders)
{
    // 2 x 2, 24-bit, rows bottom first: the bottom row is blue, green; the top row red, white.
    const std::vector<uint8_t> bottomFirst = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint32_t> px;
    int32_t w, h;
    ASSERT_EQ(Parse(Tga(2, 2, 24, 0, bottomFirst, 3), &px, &w, &h), 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u}));
    // 32-bit with the top-first bit: stored order kept, alpha from the file.
    const std::vector<uint8_t> topFirst = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Parse(Tga(1, 2, 32, 0x20, topFirst), &px), 0);
    EXPECT_EQ(px, (std::vector<uint32_t>{0x04030201u, 0x08070605u}));
}

TEST(IntroImageFile, ShortAndOversizedFilesAreRefused)
{
    std::vector<uint32_t> px;
    const std::vector<uint8_t> header = Tga(2, 2, 24, 0, {});
    EXPECT_EQ(Parse(std::vector<uint8_t>(header.begin(), header.begin() + 17), &px), 1) << "header shorter than 18";
    EXPECT_EQ(Parse(Tga(2, 2, 24, 0, std::vector<uint8_t>(11, 0)), &px), 2) << "one byte missing";
    EXPECT_EQ(Parse(Tga(2, 2, 24, 0, {}, 200), &px), 2) << "the id runs past the end";
    // 32768 x 32768 x 4 is 2^32: in 32 bits it wraps to 0 bytes and the rows would be copied past the
    // buffer. 65535 x 65535 x 4 wraps to a small size as well.
    EXPECT_EQ(Parse(Tga(32768, 32768, 32, 0, std::vector<uint8_t>(64, 0)), &px), 2);
    EXPECT_EQ(Parse(Tga(65535, 65535, 32, 0, std::vector<uint8_t>(64, 0)), &px), 2);
    EXPECT_TRUE(px.empty() || px.size() < 1024) << "nothing of the refused size was allocated";
    // At most 4096 x 4096 pixels: a file that holds all of one row more is refused all the same; a row of
    // 4096 is read.
    std::vector<uint8_t> big = Tga(4096, 4097, 24, 0, {});
    big.resize(big.size() + size_t(4096) * 4097 * 3);
    px.clear();
    EXPECT_EQ(Parse(big, &px), 2);
    EXPECT_TRUE(px.empty()) << "nothing of the refused size was allocated";
    EXPECT_EQ(Parse(Tga(4096, 1, 24, 0, std::vector<uint8_t>(4096 * 3, 0)), &px), 0);
}

TEST(IntroImageFileDeathTest, SixteenBitPixelsAreUnimplemented)
{
    std::vector<uint32_t> px;
    const std::vector<uint8_t> file = Tga(1, 1, 16, 0, {0, 0});
    EXPECT_DEATH(
        {
            PrepareDeathChild();   // the fatal line of the log reaches the death test's output
            Parse(file, &px);
        },
        "sources/ogame/loading/loading\\(375\\) : abort in _LoadTGA: unimplemented");
}

TEST(IntroShow, LetterboxFitsTheReferenceWidth)
{
    float r[4];
    TIntro::Letterbox(1920, 1080, 1920, 800, 600, r);
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 75.0f);
    EXPECT_FLOAT_EQ(r[2], 800.0f);
    EXPECT_FLOAT_EQ(r[3], 450.0f);
    TIntro::Letterbox(960, 540, 1920, 640, 480, r);   // half the reference width: centred
    EXPECT_FLOAT_EQ(r[0], 160.0f);
    EXPECT_FLOAT_EQ(r[2], 320.0f);
    EXPECT_FLOAT_EQ(r[1], (1920.0f * 480 / 640 - 540) * (640.0f / 1920) / 2);
}

namespace
{
TIntroImage Solid(uint32_t color, float seconds, int w = 4, int h = 4)
{
    TIntroImage image;
    image.displayTime = seconds;
    image.width = w;
    image.height = h;
    image.background = color;
    image.pixels.assign(size_t(w * h), color);
    return image;
}

struct TShow
{
    TShow(bool crossFade)
    {
        intro.active = 1;
        intro.crossFade = crossFade;
        intro.referenceWidth = 4;
        intro.fadeIn = 0.5f;
        intro.fadeOut = 0.5f;
        intro.AddImage(Solid(0xFFFF0000u, 2.0f));  // red
        intro.AddImage(Solid(0xFF0000FFu, 2.0f));  // blue
        output.Resize(8, 6);
    }
    int Step(float dt) { return intro.Step(&output, dt); }
    uint32_t Centre() const { return output.pixels[size_t(3 * output.width + 4)]; }
    TIntro intro;
    TIntroBitmap output;
};

uint32_t Channel(uint32_t c, int shift)
{
    return c >> shift & 255;
}
}  // namespace

TEST(IntroShow, FadesInHoldsAndFadesOutEachImage)
{
    TShow show(false);
    ASSERT_EQ(show.Step(0.0f), 1);  // the first frame starts the clock at 0
    EXPECT_FLOAT_EQ(show.intro.time, 0.0f);
    EXPECT_EQ(show.Centre(), 0xFF000000u) << "alpha 0 at the start of the fade-in";
    show.Step(0.25f);
    EXPECT_FLOAT_EQ(show.intro.alpha, 0.5f);
    EXPECT_NEAR(double(Channel(show.Centre(), 16)), 128.0, 1.0);
    show.Step(0.75f);
    EXPECT_FLOAT_EQ(show.intro.alpha, 1.0f);
    EXPECT_EQ(show.Centre(), 0xFFFF0000u);
    // A 4 x 4 image on 8 x 6 at reference width 4 lies at y = (4 x 6 / 8 - 4) x 2 / 2 = -1, 8 rows high:
    // it covers the whole picture.
    EXPECT_EQ(show.output.pixels.front(), 0xFFFF0000u);
    show.Step(0.75f);   // t = 1.75: a quarter into the fade-out
    EXPECT_FLOAT_EQ(show.intro.alpha, 0.5f);
    show.Step(0.5f);    // t = 2.25: the second image, 0.25 into its fade-in
    EXPECT_EQ(show.intro.current, 1);
    EXPECT_FLOAT_EQ(show.intro.time, 0.25f);
    EXPECT_EQ(Channel(show.Centre(), 16), 0u);
    EXPECT_GT(Channel(show.Centre(), 0), 100u);
    EXPECT_EQ(show.Step(2.0f), 0) << "the show ends after the last image";
    EXPECT_EQ(show.intro.active, 0);
    EXPECT_FLOAT_EQ(show.intro.time, 2.0f);
    EXPECT_EQ(show.Centre(), 0xFF000000u);
    EXPECT_EQ(show.Step(0.1f), 0);
}

// An image shorter than its two fades: where they overlap the fade-out decides.
TEST(IntroShow, OverlappingFadesTakeTheFadeOut)
{
    TShow show(false);
    show.intro.fadeIn = show.intro.fadeOut = 0.8f;
    show.intro.images[0].displayTime = 1.0f;
    show.Step(0.0f);
    show.Step(0.1f);   // before the fade-out begins (at 0.2) the fade-in alone
    EXPECT_FLOAT_EQ(show.intro.alpha, 0.125f);
    show.Step(0.2f);   // fade-in 0.3 / 0.8, fade-out 1 - (0.3 - 0.2) / 0.8
    EXPECT_FLOAT_EQ(show.intro.alpha, 0.875f);
}

TEST(IntroShow, CrossFadeBlendsTheNextImageInAndSkipsItsFadeIn)
{
    TShow show(true);
    show.Step(0.0f);
    show.Step(1.75f);   // a quarter into the red image's fade-out
    EXPECT_FLOAT_EQ(show.intro.alpha, 0.5f);
    const uint32_t mixed = show.Centre();
    EXPECT_NEAR(double(Channel(mixed, 16)), 64.0, 2.0) << "red faded to half over black, then half-covered";
    EXPECT_NEAR(double(Channel(mixed, 0)), 128.0, 2.0) << "blue blended in with 1 - alpha";
    show.Step(0.5f);    // past the red image: blue starts with its fade-in done
    EXPECT_EQ(show.intro.current, 1);
    EXPECT_FLOAT_EQ(show.intro.time, 0.75f);
    EXPECT_FLOAT_EQ(show.intro.alpha, 1.0f);
    EXPECT_EQ(show.Centre(), 0xFF0000FFu);
}

TEST(LoadingProgress, WhitePartFollowsTheRepositoriesLoaded)
{
    struct
    {
        float fraction;
        int index, count;
        float expected;
    } cases[] = {
        {0.5f, 0, 3, 0.15f},                 // the first repository: up to 0.3
        {2.0f, 0, 3, 0.3f},
        {0.0f, 1, 3, 0.3f + 0.2f / 3.0f},    // the first of three done: about 0.367
        {0.5f, 1, 3, 0.3f + 0.2f * 1.5f / 3.0f},
        {0.0f, 2, 3, 0.5f},                  // the last: from 0.5 ...
        {0.5f, 2, 3, 0.75f},
        {1.0f, 2, 3, 1.0f},                  // ... to 1
        {-3.0f, 2, 3, 0.5f},
        {0.0f, 5, 3, 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TLoadingProgress::Fraction(c.fraction, c.index, c.count), c.expected, 1e-6)
            << c.fraction << " " << c.index << "/" << c.count;
    EXPECT_NEAR(TLoadingProgress::Fraction(0.0f, 1, 3), 0.367f, 0.001f);
}

namespace
{
// Records the runs a font is asked to draw.
class TLoadingRecordingFont : public TFontData
{
public:
    struct TRun
    {
        TFontRect rect;
        uint32_t color;
        std::string text;
    };
    // The progress text draws 8-bit runs only.
    int GetTextWidthW(const char16_t*, int) override { return 0; }
    int WriteTextRectW(const TFontRect&, const float*, const char16_t*, int) override { return 0; }
    int WriteTextW(float, float, const float*, const char16_t*, int) override { return 0; }
    int WriteText(float, float, const float*, const char*, int) override { return 0; }
    bool IsReady() override { return true; }
    int MeasureRun(const char*, int length) override { return 10 * length; }
    void DrawRun(const TFontRect& rect, uint32_t, uint32_t color, const char* text, int length) override
    {
        runs.push_back({rect, color, std::string(text, size_t(length))});
    }
    std::vector<TRun> runs;
};
}  // namespace

TEST(LoadingProgress, TextIsOutlinedThenWhiteUpToTheFraction)
{
    TLoadingProgress progress;
    progress.left = 100;
    progress.top = 200;
    progress.textWidth = 70;
    progress.boxWidth = 74;
    progress.boxHeight = 20;
    TLoadingRecordingFont font;
    progress.DrawText(&font, 0.25f);
    ASSERT_EQ(font.runs.size(), 10u);
    const float shadow[4] = {32 / 255.0f, 32 / 255.0f, 64 / 255.0f, 1}, face[4] = {96 / 255.0f, 96 / 255.0f, 128 / 255.0f, 1},
                white[4] = {1, 1, 1, 1};
    int offsets = 0;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(font.runs[i].color, PackFontColor(shadow));
        EXPECT_EQ(font.runs[i].text, "LOADING");
        const float dx = font.runs[i].rect.left - 102, dy = font.runs[i].rect.top - 202;
        EXPECT_LE(std::fabs(dx), 1.0f);
        EXPECT_LE(std::fabs(dy), 1.0f);
        offsets |= 1 << int((dy + 1) * 3 + dx + 1);
    }
    EXPECT_EQ(offsets, 0x1EF) << "all eight neighbours, never the centre";
    EXPECT_EQ(font.runs[8].color, PackFontColor(face));
    EXPECT_FLOAT_EQ(font.runs[8].rect.left, 102.0f);
    EXPECT_EQ(font.runs[9].color, PackFontColor(white));
    EXPECT_FLOAT_EQ(font.runs[9].rect.right, 102.0f + 70 * 0.25f) << "white clipped to a quarter of the text";
    font.runs.clear();
    progress.DrawText(&font, 0.0f);
    EXPECT_EQ(font.runs.size(), 9u) << "no white part at 0";
}

namespace
{
// A screen that notes who drew which frame.
class TRecordingIntroScreen : public TIntroScreen
{
public:
    void GetSize(int32_t* w, int32_t* h) override
    {
        *w = 16;
        *h = 12;
    }
    bool OnMainThread() override { return std::this_thread::get_id() == main; }
    void Show(const TIntroBitmap& p) override
    {
        ++shown;
        EXPECT_EQ(std::this_thread::get_id(), main);
        EXPECT_EQ(p.pixels.size(), 16u * 12u);
    }
    void Post(const TIntroBitmap& p) override
    {
        ++posted;
        EXPECT_NE(std::this_thread::get_id(), main);
    }
    void Pump() override {}
    std::thread::id main = std::this_thread::get_id();
    int shown = 0;
    int posted = 0;
};
}  // namespace

TEST(IntroShow, FramesOfOtherThreadsArePostedNotShown)
{
    TRecordingIntroScreen screen;
    TIntroScreen* saved = gLoadingManager->screen;
    gLoadingManager->screen = &screen;
    {
        TIntroLoading loading;
        loading.intro.active = 1;
        loading.intro.AddImage(Solid(0xFF00FF00u, 10.0f));
        EXPECT_EQ(loading.DrawFrame(), 1);
        std::thread other([&] { EXPECT_EQ(loading.DrawFrame(), 1); });
        other.join();
        EXPECT_EQ(loading.output.width, 16);
    }
    gLoadingManager->screen = saved;
    EXPECT_EQ(screen.shown, 1);
    EXPECT_EQ(screen.posted, 1);
}
