// The game program run headless on the repositories of the content build: for a counted number of
// frames, as scripts/run does it (the last frame is saved as a JPEG screen shot, and the shutdown
// leaves no device resource unreleased), and without a limit until a stop signal ends it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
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
    // left is the scene's clear blue noon sky, the lower half is lit green ground, and
    // the red box stands on it right of the middle (JPEG: give or take a few). The noon sun stands ahead of
    // the camera, so the box shows its shaded side: a dark red, told from the brown field behind it by
    // having almost no green or blue.
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg(shot.c_str(), &rgb, &w, &h)) << shot;
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    auto at = [&](uint32_t x, uint32_t y) { return &rgb[(size_t(y) * w + x) * 3]; };
    EXPECT_GT(int(at(5, 5)[2]), int(at(5, 5)[0]) + 60);
    EXPECT_GT(int(at(5, 5)[2]), int(at(5, 5)[1]) + 30);
    // The main menu's panel covers the left third of the screen.
    size_t ground = 0;
    const uint32_t left = w * 35 / 100;
    for (uint32_t y = h / 2; y < h; ++y)
        for (uint32_t x = left; x < w; ++x)
            ground += at(x, y)[1] > at(x, y)[0] + 20 && at(x, y)[1] > at(x, y)[2] + 20;
    EXPECT_GT(ground, size_t(w - left) * (h / 2) * 9 / 10) << "the ground fills the lower half";
    size_t red = 0;
    for (uint32_t y = 50; y < 110; ++y)
        for (uint32_t x = 160; x < 260; ++x)
            red += at(x, y)[0] > 15 && at(x, y)[0] > 3 * at(x, y)[1] && at(x, y)[0] > 3 * at(x, y)[2] &&
                   at(x, y)[1] < 20 && at(x, y)[2] < 20;
    EXPECT_GE(red, 10u) << "the red box is drawn";
    system(("rm -rf '" + root + "'").c_str());
}

namespace
{
// The child's wait status once it ends within the time, else -1 (the child is then killed).
int WaitStatusWithin(pid_t child, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(20000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// Waits until the file holds the text; false when the time runs out first.
bool WaitForText(const std::string& path, const std::string& text, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (ReadText(path).find(text) != std::string::npos)
            return true;
        usleep(50000);
    }
    return false;
}

std::string LastLine(const std::string& text)
{
    size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return "";
    size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The program started headless without a frame limit in a data root of its own, its main loop running.
class FurrowdaleStopSignal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = MakeProgramDataRoot("onda-stop");
        ASSERT_FALSE(root.empty());
        AppendDeviceScript(root + "/data", kNoPictureSettings);
        child = StartHeadlessProgram(root, nullptr, [] {
            // The stop signals as a terminal leaves them, whatever the test runner's are.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
        });
        ASSERT_GT(child, 0);
        // The loading command hands over to the main loop right after this line; let it run a few frames.
        ASSERT_TRUE(WaitForText(ProgramLogPath(root), "command 'intro.load' time", 180.0))
            << ReadText(ProgramLogPath(root));
        usleep(500000);
    }
    void TearDown() override
    {
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (!root.empty())
            system(("rm -rf '" + root + "'").c_str());
    }

    std::string root;
    pid_t child = -1;
};
}  // namespace

class FurrowdaleStopEachSignal : public FurrowdaleStopSignal, public ::testing::WithParamInterface<int>
{
};

TEST_P(FurrowdaleStopEachSignal, EndsTheProgramAsClosingTheWindowDoes)
{
    ASSERT_EQ(kill(child, GetParam()), 0);
    // The frame under way ends first: under emulation on a loaded machine one frame can take a minute.
    const int status = WaitStatusWithin(child, 180.0);
    if (status != -1)
        child = -1;  // else TearDown kills it
    const std::string log = ReadText(ProgramLogPath(root));
    ASSERT_NE(status, -1) << "the program did not end\n" << log;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_EQ(LastLine(log), "000 |          | WinMain(): the end") << log;
    EXPECT_EQ(log.find("off the render thread"), std::string::npos) << log;
    EXPECT_EQ(log.find("resources unreleased"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, FurrowdaleStopEachSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

TEST_F(FurrowdaleStopSignal, ASecondSignalDuringTheShutdownEndsTheProgramAtOnce)
{
    // Two different signals, so the second is not merged with the first while that one is pending.
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_EQ(kill(child, SIGINT), 0);
    const int status = WaitStatusWithin(child, 10.0);
    if (status != -1)
        child = -1;  // else TearDown kills it
    const std::string log = ReadText(ProgramLogPath(root));
    ASSERT_NE(status, -1) << "the program did not end\n" << log;
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status) << "\n" << log;
    EXPECT_TRUE(WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM) << WTERMSIG(status);
    EXPECT_EQ(log.find("WinMain(): the end"), std::string::npos) << log;
}

namespace
{
// A TCP listener on 127.0.0.1 that takes connections on a thread of its own and keeps what each sent.
class TReportListener
{
public:
    TReportListener() : handle(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        if (bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(handle, 8) == 0 &&
            getsockname(handle, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
        thread = std::thread([this] {
            while (!done)
            {
                pollfd entry = {handle, POLLIN, 0};
                if (poll(&entry, 1, 100) != 1)
                    continue;
                const int connection = accept(handle, nullptr, nullptr);
                if (connection < 0)
                    continue;
                std::string bytes;
                char buffer[512];
                for (ssize_t n; (n = recv(connection, buffer, sizeof(buffer), 0)) > 0;)
                    bytes.append(buffer, size_t(n));
                close(connection);
                std::lock_guard<std::mutex> lock(mutex);
                records.push_back(bytes);
            }
        });
    }
    ~TReportListener()
    {
        done = true;
        thread.join();
        close(handle);
    }
    std::vector<std::string> Records()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }

    int handle;
    uint16_t port = 0;

private:
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::vector<std::string> records;
    std::thread thread;
};
}  // namespace

// The report host of the player's settings gets the run's start and end records.
TEST(FurrowdaleRun, TheReportHostOfTheSettingsGetsTheStartAndEndRecords)
{
    TReportListener listener;
    ASSERT_NE(listener.port, 0);
    const std::string root = MakeProgramDataRoot("onda-reports");
    ASSERT_FALSE(root.empty());
    std::ofstream(root + "/data/system/settings.ocom", std::ios::binary | std::ios::app)
        << "set multiplayer.report.host 127.0.0.1\nset multiplayer.report.port " << listener.port << "\n";
    AppendDeviceScript(root + "/data", kNoPictureSettings);
    EXPECT_EQ(RunHeadlessProgram(root, "3"), 0);
    for (int i = 0; i < 100 && listener.Records().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> records = listener.Records();
    ASSERT_EQ(records.size(), 2u) << ReadText(ProgramLogPath(root));
    for (size_t i = 0; i < records.size(); ++i)
    {
        ASSERT_GE(records[i].size(), 47u);
        uint32_t type = 0;
        int32_t status[2] = {};
        memcpy(&type, records[i].data() + 4, 4);
        memcpy(status, records[i].data() + 24, 8);
        EXPECT_EQ(type, 11u) << i;  // a status record
        EXPECT_EQ(status[1], int32_t(i + 1)) << i;  // started, then ended
    }
    EXPECT_FALSE(std::ifstream(root + "/home/My Games/reports.dat").good());
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}
