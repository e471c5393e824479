// The game program run headless on the repositories of the content build for a counted number of
// frames, as scripts/run does it: the last frame is saved as a JPEG screen shot, and the shutdown
// leaves no device resource unreleased.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gfx/gfx.h"
#include "program_child.h"
#include "test_text_file.h"

TEST(FurrowdaleRun, CountedHeadlessRunSavesTheLastFrameAndReleasesEveryDeviceResource)
{
    const std::string program = ProgramPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    const std::string root = MakeProgramDataRoot("onda-run");
    ASSERT_FALSE(root.empty());
    const std::string data = root + "/data";
    // A small picture keeps the emulated frames short; the frame-rate and render pages draw with the
    // system fonts, whose objects live on the device too.
    std::ofstream(data + "/system/device.ocom", std::ios::binary | std::ios::app)
        << "set device.size 320 240\nset info.fps 1\nset info.render 1\n";
    const std::string shot = root + "/last frame.jpg";

    EXPECT_EQ(RunHeadlessProgram(root, "3", [&] { setenv("ONDA_RUN_SCREENSHOT", shot.c_str(), 1); }), 0);

    const std::string log = ReadText(ProgramLogPath(root));
    EXPECT_NE(log.find("TDxDeviceManager::_SaveRunScreenshot(): screen shot saved to '" + shot + "'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("WinMain(): the end"), std::string::npos) << log;
    EXPECT_EQ(log.find("resources unreleased"), std::string::npos) << log;

    // The picture is the scene at the size of the device: read where no page text lies, the sky at the top
    // left shows the scene viewport's background colour 0x6080A0, the lower half is lit green ground, and
    // the red box stands on it right of the middle (JPEG: give or take a few).
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg(shot.c_str(), &rgb, &w, &h)) << shot;
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    auto at = [&](uint32_t x, uint32_t y) { return &rgb[(size_t(y) * w + x) * 3]; };
    EXPECT_NEAR(at(5, 5)[0], 0x60, 12);
    EXPECT_NEAR(at(5, 5)[1], 0x80, 12);
    EXPECT_NEAR(at(5, 5)[2], 0xA0, 12);
    size_t ground = 0;
    for (uint32_t y = h / 2; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ground += at(x, y)[1] > at(x, y)[0] + 20 && at(x, y)[1] > at(x, y)[2] + 20;
    EXPECT_GT(ground, size_t(w) * (h / 2) * 9 / 10) << "the ground fills the lower half";
    size_t red = 0;
    for (uint32_t y = 50; y < 110; ++y)
        for (uint32_t x = 160; x < 260; ++x)
            red += at(x, y)[0] > 150 && at(x, y)[1] < 90 && at(x, y)[2] < 90;
    EXPECT_GE(red, 10u) << "the red box is drawn";
    system(("rm -rf '" + root + "'").c_str());
}
