// The back buffer belongs to the render thread: Clear, DrawBitmap and Present from another thread are
// refused and change nothing; a picture posted from there is shown when the render thread pumps.
#include <thread>

#include "device_fixture.h"

TEST_F(DeviceTest, OtherThreadsCannotDrawOnTheBackBufferButCanPostAFrame)
{
    Init();
    std::vector<uint32_t> blue(64 * 48, 0xFF0000FFu);
    dm->DrawBitmap(0, 0, 64, 48, blue.data(), 0);
    dm->Present();
    const uint64_t presents = dm->GetDevice()->stats().presents;
    std::vector<uint32_t> red(64 * 48, 0xFFFF0000u);
    TLogCapture log;
    std::thread other([&] {
        dm->Clear(kClearColor, 0xFF00FF00u, 1.0f, 0);
        dm->DrawBitmap(0, 0, 64, 48, red.data(), 0);
        dm->Present();
    });
    other.join();
    EXPECT_EQ(log.Count("called off the render thread"), 3);
    EXPECT_EQ(dm->GetDevice()->stats().presents, presents);
    const uint8_t* dib = dm->CaptureWindow();
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib[0], 255) << "still blue";
    EXPECT_EQ(dib[2], 0);

    std::thread poster([&] { dm->GetDevice()->PostFrame(red.data(), 64, 48, false); });
    poster.join();
    dm->_PumpMessages();
    dib = dm->CaptureWindow();
    EXPECT_EQ(dib[2], 255) << "the posted picture is shown";
    EXPECT_EQ(dib[0], 0);
}
