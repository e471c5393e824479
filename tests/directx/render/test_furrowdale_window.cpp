// The game program with its SDL2 window under a private Xvfb server: the system script opens the window, the
// main loop presents a few frames and stops, and a screenshot taken after the loop holds the window's picture.
// The window is also moved from outside, as a window manager drags it.
#include <gtest/gtest.h>

#include "test_text_file.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "gfx/gfx.h"
#include "gfx/xvfb_server.h"
#include "program_child.h"

// after gtest: the X headers define short macro names
#include <X11/Xlib.h>

namespace
{

void Replace(std::string* text, const std::string& what, const std::string& with)
{
    const size_t at = text->find(what);
    ASSERT_NE(at, std::string::npos) << what;
    text->replace(at, what.size(), with);
}

// The program in a 160 x 120 window at (10, 10) on a private Xvfb server: afterRun is added to the system
// script behind the main loop; whileRunning runs in the test while the program does (with the server's display
// name). Gives the program's exit code and its data root; skips when Xvfb is not installed.
struct TWindowRun
{
    gfxtest::XvfbServer server;
    std::string root;
    int status = -1;

    void Run(const std::string& afterRun, const std::function<void(const std::string&)>& whileRunning = {})
    {
        const std::string xvfb = gfxtest::FindXvfb();
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb): the window test is skipped";
        const std::string program = ProgramPath();
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
        std::string why;
        ASSERT_TRUE(server.Start(xvfb, &why, "640x480x24")) << why;

        root = MakeProgramDataRoot("onda-window");
        ASSERT_FALSE(root.empty());
        const std::string data = root + "/data";
        std::string script = ReadText(data + "/system/system.ocom");
        Replace(&script, "device.run\n", "device.run\n" + afterRun);
        std::ofstream(data + "/system/system.ocom", std::ios::binary) << script;
        std::ofstream(data + "/system/device.ocom", std::ios::binary | std::ios::app)
            << "set device.size 160 120\nset device.pos 10 10\n" << kLowestDetailSetting;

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
        if (whileRunning)
            whileRunning(server.display());
        status = WaitForProgram(child);
    }
    ~TWindowRun()
    {
        if (!root.empty())
            system(("rm -rf '" + root + "'").c_str());
    }
};

// The program's window once the server shows it (0 when none comes within the time).
Window FindProgramWindow(Display* display, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        Window root = DefaultRootWindow(display), parent, *children = nullptr, found = 0;
        unsigned int n = 0;
        XQueryTree(display, root, &root, &parent, &children, &n);
        for (unsigned int i = 0; i < n && !found; ++i)
        {
            XWindowAttributes a;
            XGetWindowAttributes(display, children[i], &a);
            if (a.map_state == IsViewable && a.width == 160 && a.height == 120)
                found = children[i];
        }
        if (children)
            XFree(children);
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
}  // namespace

TEST(FurrowdaleWindow, RunsFramesInAnSdlWindowAndQuits)
{
    TWindowRun run;
    run.Run("screenshot \"shot.jpg\"\n");
    if (run.root.empty())
        return;
    EXPECT_EQ(run.status, 0);
    const std::string log = ReadText(ProgramLogPath(run.root));
    EXPECT_NE(log.find("TDxDeviceManager::InitializeManager(): complete"), std::string::npos) << log;
    EXPECT_EQ(log.find("running headless"), std::string::npos) << log;
    EXPECT_NE(log.find("WinMain(): the end"), std::string::npos) << log;
    EXPECT_EQ(log.find("resources unreleased"), std::string::npos) << log;
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg((run.root + "/data/shot.jpg").c_str(), &rgb, &w, &h));
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 120u);
    // The top of the picture shows the scene's noon sky: a clear blue.
    EXPECT_GT(int(rgb[2]), int(rgb[0]) + 60);
    EXPECT_GT(int(rgb[2]), int(rgb[1]) + 30);
}

// Another client moves the window, as a window manager does when the player drags it: the new position
// reaches device.pos, which the user's startup script then keeps.
TEST(FurrowdaleWindow, AWindowMovedFromOutsideWritesItsPosition)
{
    TWindowRun run;
    bool moved = false;
    run.Run("command.save\n", [&](const std::string& display) {
        // The device is made (and the window placed at device.pos) before the player can drag the window.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (ReadText(ProgramLogPath(run.root)).find("InitializeManager(): complete") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        const Window window = FindProgramWindow(x, 10);
        if (window)
        {
            XMoveWindow(x, window, 200, 150);
            XSync(x, False);
            moved = true;
        }
        XCloseDisplay(x);
    });
    if (run.root.empty())
        return;
    EXPECT_TRUE(moved) << "the program's window never showed";
    EXPECT_EQ(run.status, 0);
    const std::string saved = ReadText(run.root + "/home/My Games/Furrowdale 2013/system/device.ocom");
    EXPECT_NE(saved.find("device.pos 200 150"), std::string::npos) << saved;
}
