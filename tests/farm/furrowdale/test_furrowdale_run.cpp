// The game program run headless on the repositories of the content build for a counted number of
// frames, as scripts/run does it: the last frame is saved as a JPEG screen shot, and the shutdown
// leaves no device resource unreleased.
#include <gtest/gtest.h>

#include <algorithm>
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

    // The picture is the scene: the size of the device, and not one flat colour.
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg(shot.c_str(), &rgb, &w, &h)) << shot;
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    size_t differing = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
    {
        int most = 0;
        for (int c = 0; c < 3; ++c)
            most = std::max(most, std::abs(int(rgb[i + c]) - int(rgb[c])));
        differing += most > 12;
    }
    EXPECT_GE(differing, 20u) << "the screen shot is one flat colour";
    system(("rm -rf '" + root + "'").c_str());
}
