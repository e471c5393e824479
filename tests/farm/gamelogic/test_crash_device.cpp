// The crash callback's device steps reach the device manager: the pointer is released (clipping off,
// cursor shown) and the device manager's crash report tells its listeners.
#include <gtest/gtest.h>

#include "directx/render/device_fixture.h"
#include "core/system/core.h"
#include "core/system/platform_test_util.h"
#include "farm/gamelogic/application.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
TEST_F(DeviceTest, CrashPathReleasesThePointerAndReportsToDeviceListeners)
{
    Init();
    std::vector<std::string> events;
    TRecordingListener listener(&events);
    dm->AddMethod(&listener);
    dm->SetCursorClip(1);
    dm->SetCursorVisible(0);

    // The crash entry goes into a scratch user folder.
    TScratchFolder folder;
    const std::string savedUser = __GetUserDirectoryText();
    __SetUserDirectory(folder.path.c_str());
    TLogCapture log;
    WinCrashCallback(nullptr);
    EXPECT_EQ(Var("device.cursor.clip")->value.GetInt(), 0);
    EXPECT_EQ(Var("device.cursor.show")->value.GetInt(), 1);
    EXPECT_EQ(events, std::vector<std::string>{"Crash"});
    EXPECT_EQ(log.Count("***** CRASH *****"), 1);
    __SetUserDirectory(savedUser.c_str());
    dm->RemoveMethod(&listener);
}
}  // namespace
