// The game program with its SDL2 window under a private Xvfb server: the system script opens the window, the
// main loop presents a few frames and stops, and a screenshot taken after the loop holds the window's picture.
#include <gtest/gtest.h>

#include "test_text_file.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "gfx/gfx.h"
#include "gfx/xvfb_server.h"
#include "program_child.h"

namespace
{

void Replace(std::string* text, const std::string& what, const std::string& with)
{
    const size_t at = text->find(what);
    ASSERT_NE(at, std::string::npos) << what;
    text->replace(at, what.size(), with);
}
}  // namespace

TEST(FurrowdaleWindow, RunsFramesInAnSdlWindowAndQuits)
{
    const std::string xvfb = gfxtest::FindXvfb();
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb): the window test is skipped";
    const std::string program = ProgramPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    gfxtest::XvfbServer server;
    std::string why;
    ASSERT_TRUE(server.Start(xvfb, &why, "640x480x24")) << why;

    const std::string root = MakeProgramDataRoot("onda-window");
    ASSERT_FALSE(root.empty());
    const std::string data = root + "/data";
    // A small window, and a screenshot once the loop has ended.
    std::string script = ReadText(data + "/system/system.ocom");
    Replace(&script, "device.run\n", "device.run\nscreenshot \"shot.jpg\"\n");
    std::ofstream(data + "/system/system.ocom", std::ios::binary) << script;
    std::ofstream(data + "/system/device.ocom", std::ios::binary | std::ios::app)
        << "set device.size 160 120\nset device.pos 10 10\n";

    const pid_t child = fork();
    if (child == 0)
    {
        EnterProgramFolders(data, root);
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LP_NUM_THREADS", "2", 0);
        setenv("ONDA_RUN_FRAMES", "3", 1);
        unsetenv("ONDA_HEADLESS");
        setenv("ONDA_MESSAGEBOX_ANSWER", "no", 1);  // the first start's settings question
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(201);
    }
    EXPECT_EQ(WaitForProgram(child), 0);

    const std::string log = ReadText(ProgramLogPath(root));
    EXPECT_NE(log.find("TDxDeviceManager::InitializeManager(): complete"), std::string::npos) << log;
    EXPECT_EQ(log.find("running headless"), std::string::npos) << log;
    EXPECT_NE(log.find("WinMain(): the end"), std::string::npos) << log;
    EXPECT_EQ(log.find("resources unreleased"), std::string::npos) << log;
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg((data + "/shot.jpg").c_str(), &rgb, &w, &h));
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 120u);
    // The top of the picture shows the scene viewport's background colour 0x6080A0 (JPEG: give or take a few).
    EXPECT_NEAR(rgb[0], 0x60, 6);
    EXPECT_NEAR(rgb[1], 0x80, 6);
    EXPECT_NEAR(rgb[2], 0xA0, 6);
    system(("rm -rf '" + root + "'").c_str());
}
