// Display settings, display modes, gamma, screenshots, the device report and the buffer profile export.
#include "device_fixture.h"
#include "test_text_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/system/core.h"
#include "core/stream/stream.h"
#include "directx/render/dxbuffer.h"

using Events = std::vector<std::string>;

namespace
{

// Runs a command line through the command manager.
void Execute(const char* line)
{
    gCommandManager->ExecuteLine(line);
}

// A scratch working directory for the files the commands write.
class ScratchFolder
{
public:
    // mkdtemp writes the finished name into the array it is given, so the pattern is a local array
    // and not a string literal. The old working directory is read before the change because the
    // destructor returns to it.
    ScratchFolder()
    {
        char pattern[] = "/tmp/onda-dx-XXXXXX";
        path = mkdtemp(pattern);
        getcwd(previous, sizeof(previous));
        chdir(path.c_str());
    }
    // The process leaves the folder before it is deleted, so later tests do not run in a removed
    // directory. Relative file names in a test resolve inside the folder only while this object
    // lives.
    ~ScratchFolder()
    {
        chdir(previous);
        system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
    char previous[1024];
};
}  // namespace

TEST_F(DeviceTest, DisplayModesAreFilteredMergedAndSorted)
{
    std::vector<gfx::DisplayMode> modes;
    // Widths run from 2000 down to 1701, so no two are equal and the strict comparison of
    // neighbours below holds without a tie on height.
    for (uint32_t i = 0; i < 300; ++i)   // 300 distinct sizes from the largest down
        modes.push_back({2000 - i, 1000 + i % 7, 60, gfx::Format::X8R8G8B8, true});
    modes.push_back({320, 240, 60, gfx::Format::X8R8G8B8, true});
    config.adapterModes = {modes};
    Init();
    // 301 modes go in and the list stops at 256. The test fixes the count and the rising order,
    // not which of the sizes are left out.
    EXPECT_EQ(dm->GetDisplayModeCount(), 256);
    for (int i = 1; i < dm->GetDisplayModeCount(); ++i)
        EXPECT_LT(dm->GetDisplayMode(i - 1)[0], dm->GetDisplayMode(i)[0]);
    // An entry has the same shape as the value of device.size: width, height, 0, 1.
    EXPECT_EQ(dm->GetDisplayMode(0)[2], 0.0f);
    EXPECT_EQ(dm->GetDisplayMode(0)[3], 1.0f);

    // Two refresh rates of one size give one entry; narrower than 640 never appears; equal widths by height.
    config.adapterModes = {{{800, 600, 60, gfx::Format::X8R8G8B8, true},
                            {800, 600, 75, gfx::Format::X8R8G8B8, true},
                            {639, 480, 60, gfx::Format::X8R8G8B8, true},
                            {1024, 768, 60, gfx::Format::X8R8G8B8, true},
                            {800, 480, 60, gfx::Format::X8R8G8B8, true}}};
    dm->currentValue = 1;
    // The new modes in the configuration take effect by finalizing the manager and initializing it
    // again.
    dm->FinalizeManager();
    Init();
    // Of the five modes, the two 800x600 ones merge and 639x480 falls out, which leaves 800x480,
    // 800x600 and 1024x768 in that order.
    ASSERT_EQ(dm->GetDisplayModeCount(), 3);
    EXPECT_EQ(dm->GetDisplayMode(0)[1], 480.0f);
    EXPECT_EQ(dm->GetDisplayMode(1)[1], 600.0f);
    EXPECT_EQ(dm->GetDisplayMode(2)[0], 1024.0f);
}

TEST_F(DeviceTest, WindowPositionIsKeptOnTheMonitor)
{
    // The window is 64 wide, so at x = 1900 it would end at 1964, past the monitor's edge at 1920.
    // It is moved back to 1920 - 64 = 1856, and y = -5 is raised to 0.
    Set("device.pos", TVariableValue::Float4(1900, -5, 0, 1));
    Init();
    const TVariableValue& pos = Var("device.pos")->value;
    EXPECT_EQ(pos.area.f4[0], 1920.0f - 64.0f);
    EXPECT_EQ(pos.area.f4[1], 0.0f);
    int x = 0, y = 0;
    dm->GetWindowPosition(&x, &y);
    EXPECT_EQ(x, 1856);
    // The limits hold for a change after initialization too: -100 is read back as 0, while 30 lies
    // on the monitor and stays.
    Var("device.pos")->SetFloat4(-100, 30, 0, 1);
    dm->GetWindowPosition(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 30);
}

TEST_F(DeviceTest, SizeVariableResizesTheWindowThenResetsAtTheSizeMessage)
{
    Events events;
    TRecordingListener listener(&events);
    Init();
    dm->AddMethod(&listener);
    // Two steps are told apart here: the client area has its new width at once, while the device's
    // events come only in the frame that handles the size message.
    Var("device.size")->SetFloat4(96, 72, 0, 1);
    EXPECT_TRUE(events.empty());   // the device waits for the size message
    uint32_t w = 0, h = 0;
    fake->GetClientSize(&w, &h);
    EXPECT_EQ(w, 96u);
    RunFrames(1);
    // Lost and Reset without Destroy and Create: a windowed size change keeps the device and only
    // resets it. The order of the events is part of the check.
    EXPECT_EQ(events, (Events{"Changing", "Lost", "Reset", "Ready", "Restored"}));
    EXPECT_EQ(dm->GetBackBufferTarget()->width, 96);
}

TEST_F(DeviceTest, FullscreenSwitchAndSizeMakeOneChange)
{
    Events events;
    TRecordingListener listener(&events);
    Init();
    dm->AddMethod(&listener);
    Var("device.windowed")->SetInt(0);
    Var("device.size")->SetFloat4(800, 600, 0, 1);
    // Both changes wait in the queue until the next frame, which lets them be carried out
    // together.
    EXPECT_EQ(dm->GetPendingCount(), 2);
    RunFrames(1);
    // Two changes were pending, yet there is a single Destroy and Create pair: the device is made
    // once, already full-screen and at 800x600.
    EXPECT_EQ(events, (Events{"Changing", "Destroy", "Create", "Ready", "Ready", "Restored"}));
    EXPECT_FALSE(dm->GetSettings().presentation.windowed);
    EXPECT_EQ(dm->fullscreen, 1);
    EXPECT_EQ(dm->GetBackBufferTarget()->width, 800);
    EXPECT_EQ(Var("device.windowed")->value.GetInt(), 0);

    // A new size while full-screen takes the nearest mode at the next frame.
    Var("device.size")->SetFloat4(1000, 700, 0, 1);
    RunFrames(1);
    EXPECT_EQ(dm->GetBackBufferTarget()->width, 1024);
    EXPECT_EQ(dm->GetBackBufferTarget()->height, 768);

    // Back to windowed at run time: the window keeps the size in use.
    Var("device.windowed")->SetInt(1);
    RunFrames(1);
    EXPECT_TRUE(dm->GetSettings().presentation.windowed);
    EXPECT_EQ(dm->fullscreen, 0);
    EXPECT_EQ(dm->GetBackBufferTarget()->width, 1024);

    // The adapter cannot change while windowed, not even the variable.
    dm->SetAdapter(1);
    EXPECT_EQ(Var("device.adapter")->value.GetInt(), 0);
    // The refused adapter leaves nothing queued either, so a later frame has no change to carry
    // out.
    EXPECT_EQ(dm->GetPendingCount(), 0);
}

TEST_F(DeviceTest, MovingToAnotherMonitorRecreatesOnItsAdapter)
{
    // Both adapters offer the same mode, so the position of the window is what selects the second
    // one.
    const std::vector<gfx::DisplayMode> modes = {{640, 480, 60, gfx::Format::X8R8G8B8, true}};
    config.adapterModes = {modes, modes};
    Init();
    EXPECT_EQ(dm->GetSettings().monitor, 0u);
    // The rectangle changes between the enter and exit messages, as in a drag by the user. x =
    // 2020 is 100 pixels past the first monitor's right edge at 1920.
    fake->PostMessage({gfx::kMsgEnterSizeMove, 0, 0});
    fake->SetWindowRect(1920 + 100, 100, 64, 48);
    fake->PostMessage({gfx::kMsgExitSizeMove, 0, 0});
    RunFrames(2);
    EXPECT_EQ(dm->GetSettings().adapter, 1);
    EXPECT_EQ(dm->GetSettings().monitor, 1u);
    const TVariableValue& pos = Var("device.pos")->value;
    // The position is kept in desktop coordinates: 2020, neither 100 from the second monitor's
    // edge nor pulled back onto the first. The modified flag matters because modified values are
    // the ones saved.
    EXPECT_EQ(pos.area.f4[0], 2020.0f);
    EXPECT_TRUE(Var("device.pos")->flags & kVariableModified);
}

// SDL's window moves come without a size-move around them: each one writes the position and, on a
// monitor of another adapter, re-creates the device there.
TEST_F(DeviceTest, MovesWithoutASizeMoveFollowTheWindow)
{
    const std::vector<gfx::DisplayMode> modes = {{640, 480, 60, gfx::Format::X8R8G8B8, true}};
    config.adapterModes = {modes, modes};
    Init();
    // The first move stays on the first monitor and must leave the adapter alone; the second, to x
    // = 2020, crosses over. The rectangle and the message carry the same position each time.
    fake->SetWindowRect(300, 200, 64, 48);
    fake->PostMessage({gfx::kMsgMove, 0, gfx::MakeLParam(300, 200)});
    RunFrames(1);
    const TVariableValue& pos = Var("device.pos")->value;
    EXPECT_EQ(pos.area.f4[0], 300.0f);
    EXPECT_EQ(pos.area.f4[1], 200.0f);
    EXPECT_TRUE(Var("device.pos")->flags & kVariableModified);
    EXPECT_EQ(dm->GetSettings().adapter, 0);
    fake->SetWindowRect(1920 + 100, 100, 64, 48);
    fake->PostMessage({gfx::kMsgMove, 0, gfx::MakeLParam(1920 + 100, 100)});
    RunFrames(2);
    EXPECT_EQ(dm->GetSettings().adapter, 1);
    EXPECT_EQ(dm->GetSettings().monitor, 1u);
    EXPECT_EQ(Var("device.pos")->value.area.f4[0], 2020.0f);
}

TEST_F(DeviceTest, GammaRamp)
{
    uint16_t ramp[256];
    // Entry i is (i / 256) to the power of gamma, scaled to 65535 and rounded. Entry 128 at gamma
    // 1 gives 0.5 x 65535 + 0.5 = 32768. The division is by 256, so the last entry stays below
    // 65535.
    __GammaRamp(1.0f, ramp);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[128], 32768);
    EXPECT_EQ(ramp[255], 65279);   // (255/256) x 65535 + 0.5
    __GammaRamp(0.5f, ramp);
    // (64 / 256) to the power 0.5 is 0.5, hence 32768 again. Gamma is the exponent itself, not its
    // inverse.
    EXPECT_EQ(ramp[64], 32768);
    // A negative gamma: entry 0 is infinite and entry 128 beyond the range, both clamped to the top.
    __GammaRamp(-1.0f, ramp);
    EXPECT_EQ(ramp[0], 65535);
    EXPECT_EQ(ramp[128], 65535);
    // Even the last entry is clamped: (255 / 256) to the power -1 is slightly above 1.
    EXPECT_EQ(ramp[255], 65535);

    TCommandCapture output;
    Var("device.gamma")->SetFloat(1.0f);
    ASSERT_EQ(output.errors.size(), 1u);   // no device yet
    EXPECT_NE(output.errors[0].find("Gamma correction not supported."), std::string::npos);
    Init();
    // The capture keeps adding to its lists, so the error from before initialization has to go
    // before the next check.
    output.errors.clear();
    Var("device.gamma")->SetFloat(1.0f);
    EXPECT_TRUE(output.errors.empty());
    EXPECT_EQ(output.lines.back(), "gamma correction works only in full-screen mode.");
    // In a window the call still returns 0: the mode gives a notice among the output lines, not a
    // failure.
    EXPECT_EQ(dm->SetGamma(0.5f), 0);
    // The overridden capabilities stand in for the device's own. Without full-screen gamma support
    // the call returns 1.
    dm->GetSystem()->faults().overrideCaps = true;
    dm->GetSystem()->faults().caps.fullscreenGamma = false;
    EXPECT_EQ(dm->SetGamma(1.0f), 1);
}

TEST_F(DeviceTest, ScreenshotTakesTheNextFreeNumber)
{
    // The folder is made before the command runs, because screenshots are numbered by the files
    // found in the working directory.
    ScratchFolder folder;
    Init();
    dm->SetBackBufferTarget(1);
    dm->Clear(kClearColor, 0xFF00FF00u, 1.0f, 0);
    // Empty files are enough to occupy numbers 0000 and 0001, so the screenshot must become 0002.
    for (const char* name : {"ondarine0000.jpg", "ondarine0001.jpg"})
        fclose(fopen(name, "wb"));
    Execute("screenshot");
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gfx::ReadJpeg("ondarine0002.jpg", &rgb, &w, &h));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    // JPEG is lossy, so the green of the clear is compared within a margin and not exactly.
    EXPECT_LT(rgb[0], 20);
    EXPECT_GT(rgb[1], 235);
    Execute("screenshot \"named.jpg\"");
    EXPECT_TRUE(gfx::ReadJpeg("named.jpg", &rgb, &w, &h));
}

TEST_F(DeviceTest, DeviceInfoReport)
{
    TCommandCapture output;
    Execute("device.info");
    ASSERT_EQ(output.errors.size(), 1u);
    EXPECT_NE(output.errors[0].find("device is not ready"), std::string::npos);
    Init();
    output.errors.clear();
    Execute("device.info 1");
    ASSERT_EQ(output.errors.size(), 1u);
    EXPECT_NE(output.errors[0].find("command does not take 1 parameter (0 expected)"), std::string::npos);
    // A wrong parameter count stops the command before any line of the report is printed.
    EXPECT_TRUE(output.lines.empty());
    Execute("device.info");
    // The adapter's details differ between machines, so the expected lines are built from what the
    // system itself reports.
    const gfx::AdapterInfo id = dm->GetSystem()->Identifier(0);
    char version[64], guid[64];
    snprintf(version, sizeof(version), "   driver version|200%d.%d.%d.%d", id.driverVersion[0], id.driverVersion[1],
             id.driverVersion[2], id.driverVersion[3]);
    const uint8_t* g = id.guid;
    // The first three groups of a GUID are stored with the low byte first and are printed
    // reversed: stored bytes 01 02 03 04 appear as 04030201. The last eight bytes keep their
    // order.
    snprintf(guid, sizeof(guid), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[3], g[2],
             g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    char monitor[32];
    snprintf(monitor, sizeof(monitor), "   monitor|200%x", dm->GetSettings().monitor);
    const std::vector<std::string> expected = {"Device settings",
                                               "   adapter|2000",
                                               "   device type|2001",
                                               "   format|2000",
                                               "   behaviout|20052",
                                               monitor,
                                               "Adapter Identifier",
                                               std::string("   driver|200") + id.driver,
                                               std::string("   description|200") + id.description,
                                               std::string("   device name|200") + id.deviceName,
                                               version,
                                               "   vendor id|200" + std::to_string(id.vendorId),
                                               "   device id|200" + std::to_string(id.deviceId),
                                               "   subsys id|200" + std::to_string(id.subSysId),
                                               "   revision|200" + std::to_string(id.revision),
                                               std::string("   device identifier|200") + guid};
    EXPECT_EQ(output.lines, expected);
    // Entry 8 is the description line. The check ties the test to Mesa's software renderer and
    // fails on another driver.
    EXPECT_EQ(expected[8].rfind("   description|200llvmpipe", 0), 0u);
}

TEST_F(DeviceTest, BufferProfileExport)
{
    ScratchFolder folder;
    // No device is initialized in this test: both profile commands work without one.
    Execute("dxbufferprofile.reset");
    Execute("dxbufferprofile.export");
    std::string text = ReadText("dxbuffer.timing");
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Function index\tTotal calls\ttotal dx cycles\ttotal i cyles");
    int n = 0;
    while (std::getline(lines, line))
        EXPECT_EQ(line, std::to_string(++n) + "\t0\t0\t0");
    EXPECT_EQ(n, 147);

    // 64-bit totals beyond 32 bits come out whole.
    gDxBufferProfile.calls[3] = 2;
    gDxBufferProfile.deviceCycles[3] = 123456789012345LL;
    gDxBufferProfile.ownCycles[3] = -5;
    Execute("dxbufferprofile.export");
    // The leading line break anchors the match to the start of a row, so that row 13 or 103 could
    // not satisfy it.
    EXPECT_NE(ReadText("dxbuffer.timing").find("\n3\t2\t123456789012345\t-5\n"), std::string::npos);
    Execute("dxbufferprofile.reset");
    EXPECT_EQ(gDxBufferProfile.deviceCycles[3], 0);
}

TEST_F(DeviceTest, BitmapsReachTheBackBufferAndCaptureIsBottomUp)
{
    Init();
    std::vector<uint32_t> pixels(64 * 48, 0xFF0000FFu);
    for (int x = 0; x < 64; ++x)
        pixels[x] = 0xFFFF0000u;   // first stored row red
    // A negative height marks the rows as stored from the bottom up.
    dm->DrawBitmap(0, 0, 64, -48, pixels.data(), 0);   // stored bottom-up: red lands at the bottom
    gfx::Texture* kept = dm->bitmapTexture;
    dm->DrawBitmap(0, 0, 64, -48, pixels.data(), 0);
    // A second bitmap of the same size reuses the texture of the first.
    EXPECT_EQ(dm->bitmapTexture, kept);
    dm->Present();
    const uint8_t* dib = dm->CaptureWindow();
    ASSERT_NE(dib, nullptr);
    // A row is 64 x 3 = 192 bytes, already a multiple of four, so it needs no padding. The last of
    // the 48 rows starts at 192 x 47.
    EXPECT_EQ(dm->captureSize, 64u * 3 * 48);
    // The DIB's first row is the bottom of the picture: red (blue, green, red bytes).
    EXPECT_EQ(dib[2], 255);
    EXPECT_EQ(dib[0], 0);
    EXPECT_EQ(dib[64 * 3 * 47 + 0], 255);   // top row blue
    dm->DrawBitmap(0, 0, 32, 16, pixels.data(), 0);
    EXPECT_NE(dm->bitmapTexture, nullptr);
    // An empty bitmap without pixels draws nothing and releases the kept texture.
    dm->DrawBitmap(0, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(dm->bitmapTexture, nullptr);
}

// A block placed at (x, y): its top-left part lands at (x, y) of the surface of its own size, which goes to
// the back buffer's corner; what lies beyond that surface is left out. A place outside it draws nothing.
TEST_F(DeviceTest, BitmapsAtAnOffsetKeepWhatFitsTheirSurface)
{
    Init();
    // Reads one pixel back through a lock, at 4 bytes per pixel and 64 pixels per row. Alpha is
    // masked off, so only colour is compared.
    auto backBuffer = [&](int x, int y) {
        int size = 0;
        const uint8_t* bits = static_cast<const uint8_t*>(dm->GetBackBufferTarget()->Lock(&size, kRenderTargetLockRead));
        uint32_t pixel = 0;
        if (bits)
            memcpy(&pixel, bits + (size_t(y) * 64 + size_t(x)) * 4, 4);
        dm->GetBackBufferTarget()->Unlock();
        return pixel & 0xFFFFFFu;
    };
    std::vector<uint32_t> pixels(8 * 4);
    // Each pixel carries its own place: red is the row, green the column. Blue is 0x80 throughout,
    // so even pixel (0, 0) differs from the black clear. Pixel (5, 2) is 0x020580.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            pixels[size_t(y * 8 + x)] = 0xFF000000u | uint32_t(y << 16) | uint32_t(x << 8) | 0x80u;
    dm->SetBackBufferTarget(0);
    dm->Clear(kClearColor, 0xFF000000u, 1.0f, 0);
    dm->DrawBitmap(2, 1, 8, 4, pixels.data(), 0);
    // Drawn at (2, 1), source pixel (5, 2) lands at (7, 3), the last column and row of the 8x4
    // surface. Source column 6 and row 3 would fall just outside it.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 2}})
        EXPECT_EQ(backBuffer(2 + x, 1 + y), pixels[size_t(y * 8 + x)] & 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(backBuffer(8, 1), 0u) << "the surface ends at column 8";
    EXPECT_EQ(backBuffer(2, 4), 0u) << "and at row 4";
    // Stored bottom-up: the last stored row is the top one.
    dm->DrawBitmap(2, 1, 8, -4, pixels.data(), 0);
    EXPECT_EQ(backBuffer(2, 1), pixels[size_t(3 * 8)] & 0xFFFFFFu);
    // The clear removes the earlier blocks, so any colour found afterwards would come from the
    // next draw. x = 8 is the first column outside a surface 8 wide.
    dm->Clear(kClearColor, 0xFF000000u, 1.0f, 0);
    dm->DrawBitmap(8, 0, 8, 4, pixels.data(), 0);
    EXPECT_EQ(backBuffer(0, 0), 0u);
    dm->DrawBitmap(0, 0, 0, 0, nullptr, 0);
}

// The window title: code page 1252 text, given to the window system as UTF-8.
TEST_F(DeviceTest, WindowTitlesReachTheWindowAsUtf8)
{
    // Byte 0x80 is the euro sign in code page 1252 but a control character in Latin-1, so a plain
    // Latin-1 conversion would not pass. The value is in place before initialization and becomes
    // the window's first title.
    Var("window.title")->value = TVariableValue::Name("Farm \x80 caf\xe9");
    Init();
    EXPECT_EQ(fake->Title(), "Farm \xe2\x82\xac caf\xc3\xa9");
    dm->SetWindowTitle(TName("\x93Hay\x94"));
    EXPECT_EQ(fake->Title(), "\xe2\x80\x9cHay\xe2\x80\x9d");
    Var("window.title")->value = TVariableValue::Name("ondarine");
}

TEST_F(DeviceTest, StartupVariablesGoToTheUserScriptDeviceAndComeBack)
{
    ScratchFolder folder;
    setenv("XDG_CACHE_HOME", (folder.path + "/cache").c_str(), 1);
    // The user directory and the stream root outlive this test, so both are remembered here and
    // put back at the end.
    const TName previousUser = __GetUserDirectory();
    const TName previousRoot = gFileStreamManager->GetRoot();
    gFileStreamManager->SetRoot(".");
    __SetUserDirectory((folder.path + "/user").c_str());
    // Values the user changed (modified) are saved.
    Var("device.size")->SetFloat4(72, 40, 0, 1);
    Var("device.verticalsyn")->SetInt(1);
    Var("window.title")->SetName(TName("farm"));
    EXPECT_EQ(gCommandManager->Save(2), 0);   // the startup variables' file
    const std::string text = ReadText(folder.path + "/user/system/device.ocom");
    EXPECT_NE(text.find("device.size 72 40"), std::string::npos) << text;
    EXPECT_NE(text.find("device.verticalsyn 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("window.title"), std::string::npos) << text;       // not a startup variable
    EXPECT_EQ(text.find("device.run.frames"), std::string::npos) << text;  // never saved

    // Loaded before initialization: the values wait for the device.
    Set("device.size", TVariableValue::Float4(64, 48, 0, 1));
    Set("device.verticalsyn", TVariableValue::Int(0));
    // The saved file is run by its name without folder or extension. This comes before
    // initialization, so the device is created with the loaded values and not changed afterwards.
    EXPECT_EQ(gCommandManager->Execute("device"), 0);
    Init();
    EXPECT_EQ(dm->GetBackBufferTarget()->width, 72);
    EXPECT_EQ(dm->GetSettings().presentation.interval, gfx::PresentInterval::One);
    __SetUserDirectory(previousUser);
    gFileStreamManager->SetRoot(previousRoot);
}
