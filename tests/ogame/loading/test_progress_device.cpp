// The progress text on the headless device: drawn over the screen it found, white up to the progress,
// and drawn only by the main thread.
#include <thread>

#include "directx/render/device_fixture.h"
#include "engine/system/resourcemanager.h"
#include "ogame/loading/loading.h"

// Draws the loading progress text over a blue headless screen and reads the window back pixel by
// pixel. The progress is started from a second thread, which must leave the picture alone, and
// then refreshed from the main thread, which draws. The fraction comes from counters of the global
// resource manager, so the test saves them, sets its own and restores them at the end.
gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
struct TFrontPixels
{
    explicit TFrontPixels(TDxDeviceManager* dm) : width(dm->GetWidth()), height(dm->GetHeight())
    {
        const uint8_t* dib = dm->CaptureWindow();
        // Rows of three bytes a pixel are padded to a multiple of four: a width of 5 takes 15
        // bytes and a stride of 16, a width of 640 takes 1920 and no padding.
        const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // The capture holds its bottom row first, so y = 0 reads the last one. Blue comes
                // first in each pixel, and alpha is left out: the blue screen reads as 0xFF.
                const uint8_t* p = dib + size_t(height - 1 - y) * stride + size_t(x) * 3;
                rgb.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            }
    }
    uint32_t At(int x, int y) const { return rgb[size_t(y * width + x)]; }
    int width, height;
    std::vector<uint32_t> rgb;
};
}  // namespace

TEST_F(DeviceTest, ProgressTextIsWhiteUpToTheFractionOverTheScreenBehindIt)
{
    config.clientWidth = 640;
    config.clientHeight = 480;
    Set("device.size", TVariableValue::Float4(640, 480, 0, 1));
    Init();
    std::vector<uint32_t> blue(640 * 480, 0xFF0000FFu);
    dm->DrawBitmap(0, 0, 640, 480, blue.data(), 0);
    dm->Present();
    const float savedProgress = gResourceManager->loadProgress;
    const int savedLoaded = gResourceManager->loadedCount, savedExpected = gResourceManager->expectedCount;
    // One repository of three loaded and nothing yet of the next gives 0.3 + 0.2 / 3, about 0.367,
    // the fraction whiteEnd uses.
    gResourceManager->loadProgress = 0.0f;
    gResourceManager->loadedCount = 1;
    gResourceManager->expectedCount = 3;

    TLoadingProgress& progress = gLoadingManager->progress;
    std::thread other([&] { progress.Start(); });
    other.join();
    EXPECT_TRUE(progress.IsStarted());
    EXPECT_EQ(TFrontPixels(dm).At(320, 460), 0xFFu) << "another thread's start draws nothing";
    progress.Refresh();
    TFrontPixels front(dm);
    ASSERT_GT(progress.textWidth, 0);
    EXPECT_EQ(progress.top, 432) << "at 90 % of the height";
    EXPECT_EQ(progress.left, 320 - progress.boxWidth / 2);
    EXPECT_EQ(front.At(5, 5), 0xFFu) << "the screen outside the text stays";
    const int whiteEnd = progress.left + 2 + int(progress.textWidth * 0.367f);
    int white = 0, whiteBeyond = 0, ink = 0;
    for (int y = progress.top; y < progress.top + progress.boxHeight && y < 480; ++y)
        for (int x = progress.left; x < progress.left + progress.boxWidth; ++x)
        {
            const uint32_t c = front.At(x, y);
            ink += c != 0xFFu;
            // Red and green tell white from the rest: both are 0 on the screen behind and at most
            // 96 in the face colour, while blue is high in the background too. The next line
            // allows one pixel past whiteEnd for rounding.
            const bool isWhite = (c >> 16) > 150 && (c >> 8 & 255) > 150;   // over the face colour 96, 96, 128
            (x <= whiteEnd + 1 ? white : whiteBeyond) += isWhite;
        }
    EXPECT_GT(ink, 0);
    EXPECT_GT(white, 0) << "the first part of the text is white";
    EXPECT_EQ(whiteBeyond, 0) << "nothing white beyond the progress";

    progress.Stop();
    EXPECT_FALSE(progress.IsStarted());
    gResourceManager->loadProgress = savedProgress;
    gResourceManager->loadedCount = savedLoaded;
    gResourceManager->expectedCount = savedExpected;
}
