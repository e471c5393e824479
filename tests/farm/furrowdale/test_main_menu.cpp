// The program run headless as a player starts it: after the intro the menu screen shows the main
// panel's nine buttons, read back from the last frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "program_child.h"
#include "test_text_file.h"

TEST(FurrowdaleMainMenu, TheMainPanelsButtonsShowAfterTheIntro)
{
    const std::string root = MakeProgramDataRoot("onda-menu");
    ASSERT_FALSE(root.empty());
    AppendDeviceScript(root + "/data", std::string("set device.size 640 400\n") + kLowestDetailSetting);
    const std::string shot = root + "/menu.jpg";
    EXPECT_EQ(RunHeadlessProgram(root, "3", [&] { setenv("ONDA_RUN_SCREENSHOT", shot.c_str(), 1); }), 0);
    const std::string log = ReadText(ProgramLogPath(root));

    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg(shot.c_str(), &rgb, &w, &h)) << shot << "\n" << log;
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    auto at = [&](uint32_t x, uint32_t y) { return &rgb[(size_t(y) * w + x) * 3]; };
    // Text pixels: light and warm or grey (the menu's texts), not the blue sky or the green ground. The
    // glyphs are filtered: at a third of the layout's size the thin strokes of the disabled grey
    // "Continue" (0.7) cover their pixels only in part, so a grey a little darker counts.
    auto text = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = at(x, y);
        return p[0] > 125 && p[1] > 125 && p[2] > 90 && p[0] + 10 >= p[2];
    };
    auto count = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
        size_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                n += text(x, y);
        return n;
    };
    // The layout's reference screen is 1200 units high: the buttons stand 440 x 70 units from x 120,
    // the first from y 200, one every 90 units.
    const float s = float(h) / 1200.0f;
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t y0 = uint32_t((200.0f + 90.0f * i) * s) + 2, y1 = uint32_t((270.0f + 90.0f * i) * s) - 2;
        const size_t panel = count(uint32_t(120 * s), uint32_t(560 * s), y0, y1);
        const size_t beside = count(uint32_t(900 * s), uint32_t(1340 * s), y0, y1);
        EXPECT_GE(panel, 15u) << "the button's text";
        EXPECT_GT(panel, 4 * beside) << "more than the scene beside it";
    }
    system(("rm -rf '" + root + "'").c_str());
}
