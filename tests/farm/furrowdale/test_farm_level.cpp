// The demo farm run headless as its own level (ONDA_RUN_LEVEL names it in place of the start script's
// level): the program loads it through the intro like any level, and the last frame shows the farm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "program_child.h"
#include "test_text_file.h"

TEST(FarmLevel, LoadsHeadlessAndShowsSkyGroundAndTheTractor)
{
    const std::string root = MakeProgramDataRoot("onda-farm");
    ASSERT_FALSE(root.empty());
    AppendDeviceScript(root + "/data", kSmallFramesSettings);
    const std::string shot = root + "/farm.jpg";

    // Thirty frames: the physics has run long enough to drop a machine that stands on nothing.
    EXPECT_EQ(RunHeadlessProgram(root, "30",
                                 [&] {
                                     setenv("ONDA_RUN_SCREENSHOT", shot.c_str(), 1);
                                     setenv("ONDA_RUN_LEVEL", "farm.data", 1);
                                 }),
              0);

    const std::string log = ReadText(ProgramLogPath(root));
    EXPECT_NE(log.find("farm.terrain"), std::string::npos) << log;
    EXPECT_EQ(log.find("scene.data"), std::string::npos) << "only the farm is loaded\n" << log;
    EXPECT_EQ(log.find("resources unreleased"), std::string::npos) << log;

    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg(shot.c_str(), &rgb, &w, &h)) << shot << "\n" << log;
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    auto at = [&](uint32_t x, uint32_t y) { return &rgb[(size_t(y) * w + x) * 3]; };
    // The sky fills the top rows: blue over red and green (JPEG: give or take a few).
    size_t sky = 0;
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < w; ++x)
            sky += at(x, y)[2] > at(x, y)[0] + 40 && at(x, y)[2] > at(x, y)[1] + 15;
    EXPECT_GT(sky, size_t(w) * 12 * 8 / 10) << "the sky fills the top";
    // The bottom rows are lit ground: the grass of the meadows or the yard's grey gravel, not sky.
    size_t ground = 0;
    for (uint32_t y = h - 20; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ground += !(at(x, y)[2] > at(x, y)[0] + 40) && at(x, y)[1] > 30;
    EXPECT_GT(ground, size_t(w) * 20 * 9 / 10) << "the ground fills the bottom";
    // The tractor, the only red thing of the yard, stands in the middle of the picture: lit, or dark red
    // on its shaded side as the farmer sees it from the start (red well above green and blue).
    size_t red = 0;
    for (uint32_t y = h * 3 / 10; y < h * 6 / 10; ++y)
        for (uint32_t x = w * 35 / 100; x < w * 65 / 100; ++x)
            red += at(x, y)[0] >= 12 && at(x, y)[0] > 2 * at(x, y)[1] + 6 && at(x, y)[0] > 2 * at(x, y)[2] + 6;
    EXPECT_GE(red, 40u) << "the tractor is drawn";
    system(("rm -rf '" + root + "'").c_str());
}
