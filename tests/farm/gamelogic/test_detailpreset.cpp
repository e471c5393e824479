// Detail presets, the adapter table and the automatic settings check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/sysinfo.h"
#include "engine/system/command.h"
#include "farm/gamelogic/detailpreset.h"
#include "engine/render/device.h"
#include "engine/render/rendermanager.h"
#include "engine/render/renderers.h"
#include "farm/gamelogic/gamelogic_test_util.h"

namespace
{
// The value the presets left in a setting of the render, terrain, crop and grass systems; a size's
// first component.
float Written(const char* name)
{
    // A size is kept as four floats, so its first component is read from the area; other values go
    // through GetFloat.
    const TVariableValue& v = TDeferredVariable(name).GetValue();
    return v.type == kValueFloat4 ? v.area.f4[0] : v.GetFloat();
}

int IntValue(const char* name)
{
    TDeferredVariable v(name);
    return v.GetValue().GetInt();
}

// Collects what commands print. It takes over the manager's single listener while it lives and
// hands it back at the end, so nested captures must end in reverse order of their making.
class TCommandCapture : public TCommandMethods
{
public:
    // The old listener is read in the initializer list, before the body replaces it; the other way
    // round the destructor would put back this dead object.
    TCommandCapture() : previous(gCommandManager->GetListener()) { gCommandManager->SetListener(this); }
    ~TCommandCapture() override { gCommandManager->SetListener(previous); }
    void OnCommandOutput(const char* text, int) override { lines.push_back(text); }
    std::vector<std::string> lines;
    TCommandMethods* previous;
};

class DetailPresetTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The level outlives a test, so 2 goes back in after each one.
        TDeferredVariable("device_detaillevel").GetVariable()->value = TVariableValue::Int(2);
    }
};

TEST_F(DetailPresetTest, LevelIsClampedAndMinusOneChangesNothing)
{
    // The set value is clamped to 0..4, so 7 gives 4 and -3 gives 0; only -1 is special. The row
    // for level 1 must stay last, because the checks after the loop read the imposter distances
    // and the shadow map size of 0 that it leaves.
    struct
    {
        int set;
        int level;
        float shadowMap;
        float crop;
        float lod;
    } cases[] = {
        {7, 4, 4096, 25, 1.0f}, {-3, 0, 0, 0, 0.2f}, {2, 2, 1024, 15, 0.6f}, {3, 3, 2048, 20, 0.8f}, {1, 1, 0, 5, 0.4f},
    };
    for (const auto& c : cases)
    {
        TLogCapture log;
        // The command spells the name with a dot; the variable itself is looked up as
        // device_detaillevel.
        gCommandManager->ExecuteLine(("set device.detaillevel " + std::to_string(c.set)).c_str());
        EXPECT_TRUE(log.Contains("Tdevice_detaillevelVariable::OnValueChanged(): set level of detail to " +
                                 std::to_string(c.level)))
            << c.set;
        EXPECT_EQ(Written("shadow_map_size"), c.shadowMap) << c.set;
        EXPECT_EQ(Written("crop_range"), c.crop) << c.set;
        EXPECT_FLOAT_EQ(Written("ofx_lod"), c.lod) << c.set;
    }
    // Level 1's imposter distances reach the props' own variable.
    const std::string imposter = TDeferredVariable("imposter_distance").GetValue().GetText();
    EXPECT_EQ(imposter.rfind("35.000000,35.000000,", 0), 0u) << imposter;

    TLogCapture log;
    // No row above leaves 7 in the crop range, so finding 7 after the -1 shows that no preset was
    // written over it.
    gCommandManager->ExecuteLine("set crop.range 7");
    gCommandManager->ExecuteLine("set device.detaillevel -1");
    EXPECT_EQ(Written("crop_range"), 7);
    EXPECT_EQ(Written("shadow_map_size"), 0);
    EXPECT_FALSE(log.Contains("set level of detail"));
}

TEST_F(DetailPresetTest, LevelZeroSwitchesTheCostlyFeaturesOff)
{
    gCommandManager->ExecuteLine("set device.detaillevel 0");
    EXPECT_EQ(IntValue("deferredrendering_disable"), 1);  // the renderer's own switch
    EXPECT_EQ(IntValue("device_texture_mipmap_skip"), 2);
    EXPECT_EQ(Written("shadow_enable"), 0);
    EXPECT_EQ(Written("shadow_map_size"), 0);
    EXPECT_EQ(Written("grass_show"), 0);
    EXPECT_EQ(Written("crop_range"), 0);
    EXPECT_EQ(Written("terrain_detail"), 2);
    // Going up again must undo the mipmap skip of 2 that level 0 left.
    gCommandManager->ExecuteLine("set device.detaillevel 4");
    EXPECT_EQ(IntValue("device_texture_mipmap_skip"), 0);
}

TEST_F(DetailPresetTest, WithoutDeferredSupportTheLevelIsZero)
{
    // A running device whose hardware has no deferred rendering.
    bool (*const ready)() = gRenderDeviceReady;
    gRenderDeviceReady = [] { return true; };
    TDeferredRendering* deferred = __GetDeferredRenderer();
    const int32_t supported = deferred->supported;
    deferred->supported = 0;
    gCommandManager->ExecuteLine("set device.detaillevel 3");
    // Both globals are put back before the checks, which need only the values the command left in
    // the variables.
    deferred->supported = supported;
    gRenderDeviceReady = ready;
    EXPECT_EQ(IntValue("device_detaillevel"), 0);
    EXPECT_EQ(IntValue("deferredrendering_disable"), 1);  // the renderer's own switch
    EXPECT_EQ(Written("grass_show"), 0);
}

TEST_F(DetailPresetTest, ImportModIsRemoved)
{
    TCommandCapture capture;
    gCommandManager->ExecuteLine("import.mod folder");
    gCommandManager->ExecuteLine("import.mod");
    gCommandManager->ExecuteLine("import.mod a b");
    // Each command prints exactly one line, accepted or not. This check stops the test on another
    // count, since the lines are indexed next.
    ASSERT_EQ(capture.lines.size(), 3u);
    EXPECT_NE(capture.lines[0].find("command removed"), std::string::npos);
    EXPECT_NE(capture.lines[1].find("command does not take 0 parameter (1 expected)"), std::string::npos);
    EXPECT_NE(capture.lines[2].find("command does not take 2 parameter (1 expected)"), std::string::npos);
}

TEST(DetailScoreTest, ScoresChooseLevelAndWindowSize)
{
    // The rows sit on the level borders: 999 is still level 0 and 1000 is level 1, 2999 is level 2
    // and 3000 is level 3. A score of -1, an adapter not found, falls to level 0. Levels 2 and 3
    // share one window size.
    struct
    {
        int score, level, width, height;
    } cases[] = {{3000, 3, 1600, 900}, {999, 0, 1100, 720}, {5000, 4, 1920, 1080}, {1000, 1, 1200, 800},
                 {2999, 2, 1600, 900}, {-1, 0, 1100, 720}};
    for (const auto& c : cases)
    {
        TAutoDetail d = ChooseAutoDetail(c.score);
        EXPECT_EQ(d.level, c.level) << c.score;
        EXPECT_EQ(d.width, c.width) << c.score;
        EXPECT_EQ(d.height, c.height) << c.score;
    }
}

// A scratch folder as working directory (for "data/gpu.info") and as user directory.
class AutoSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousCwd = std::filesystem::current_path();
        // The process id keeps test runs at the same time out of each other's folder; a leftover
        // of an earlier process with that id is removed first.
        folder = std::filesystem::temp_directory_path() / ("autosettings." + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "data");
        std::filesystem::current_path(folder);
        previousUser = __GetUserDirectory().GetString();
        previousRoot = gFileStreamManager->GetRoot();
        // The root is relative, so it follows the working directory set above and data/gpu.info is
        // found in the scratch folder.
        gFileStreamManager->SetRoot(".");
        __SetUserDirectory((folder / "user").c_str());
        std::ofstream table(folder / "data/gpu.info", std::ios::binary);
        // Each row is a score, a tab and a name in capitals. The third row has two tabs, and the
        // empty line stands before the last adapter to show that rows after it are not reached.
        table << "3000\tGEFORCE GTX\r\n999\tINTEL\r\n4200\tsome\tRADEON\r\n\r\n5000\tLLVMPIPE\r\n";
    }
    void TearDown() override
    {
        __SetHeadlessMessageBoxAnswer(false);
        __SetUserDirectory(previousUser.c_str());
        gFileStreamManager->SetRoot(previousRoot);
        // The working directory must leave the scratch folder before the folder is deleted.
        std::filesystem::current_path(previousCwd);
        std::filesystem::remove_all(folder);
        TDeferredVariable("device_detaillevel").GetVariable()->value = TVariableValue::Int(2);
    }
    std::string Record()
    {
        // Binary mode keeps the line ends as written for an exact comparison. A missing record
        // reads as empty text.
        std::ifstream in(folder / "user/autosettings.save", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteRecord(const std::string& text)
    {
        std::filesystem::create_directories(folder / "user");
        // The temporary stream closes at the end of this statement, so the record is on disk
        // before the check reads it.
        std::ofstream(folder / "user/autosettings.save", std::ios::binary) << text;
    }

    std::filesystem::path folder, previousCwd;
    std::string previousUser;
    TName previousRoot;
};

TEST_F(AutoSettingsTest, AdapterTableMatchesUpperCasedDescription)
{
    EXPECT_EQ(GetGpuPerformanceScore("NVIDIA GeForce GTX 660"), 3000);
    EXPECT_EQ(GetGpuPerformanceScore("Intel HD 4000"), 999);
    EXPECT_EQ(GetGpuPerformanceScore("AMD Radeon HD 7850"), 4200);  // the last tab separates
    EXPECT_EQ(GetGpuPerformanceScore("llvmpipe (LLVM 15.0.6, 256 bits)"), -1);  // after the empty line
    std::filesystem::remove(folder / "data/gpu.info");
    // A missing table scores 0, while an adapter missing from the table scores -1.
    EXPECT_EQ(GetGpuPerformanceScore("NVIDIA GeForce GTX 660"), 0);
}

TEST_F(AutoSettingsTest, FirstStartAsksAndAnsweringNoStillWritesTheRecord)
{
    TLogCapture log;
    AutoSettingsCheck("NVIDIA GeForce GTX 660", nullptr);
    EXPECT_TRUE(log.Contains("AutoSettingsCheck(): GPU performance 3000"));
    EXPECT_TRUE(log.Contains("AutoSettingsCheck(): warning: auto detection canceled by user"));
    EXPECT_EQ(gDeviceManager->GetGraphicsPerformance(), 3000);
    // The record holds adapter, score and level, one to a line. Level 3 is what 3000 would choose;
    // the setting itself stays at 2 because the answer was no.
    EXPECT_EQ(Record(), "NVIDIA GeForce GTX 660\n3000\n3\n");
    EXPECT_EQ(IntValue("device_detaillevel"), 2);

    // The next start with the same adapter only logs and sets the score.
    TLogCapture again;
    // A score the table cannot give, so the 3000 below must have been set by this second check.
    gDeviceManager->SetGraphicsPerformance(-2);
    AutoSettingsCheck("NVIDIA GeForce GTX 660", nullptr);
    EXPECT_TRUE(again.Contains("AutoSettingsCheck(): 'NVIDIA GeForce GTX 660' GPU 3000 (detail 3)"));
    EXPECT_FALSE(again.Contains("GPU performance"));
    EXPECT_EQ(gDeviceManager->GetGraphicsPerformance(), 3000);
}

TEST_F(AutoSettingsTest, DamagedOrForeignRecordsAskAgain)
{
    // In turn: the right adapter with its last line end cut off, another adapter, another adapter
    // also cut off, and a name with nothing after it.
    struct
    {
        const char* record;
        const char* description;
        const char* logged;
    } cases[] = {
        {"Intel HD 4000\n999\n0", "Intel HD 4000", "file currupted"},
        {"Old Adapter\n999\n0\n", "Intel HD 4000", "'Intel HD 4000': adapter changed (old was 'Old Adapter')"},
        {"Old Adapter\n999\n0", "Intel HD 4000", "adapter changed"},
        {"Intel HD 4000", "Intel HD 4000", "GPU performance 999"},
    };
    for (const auto& c : cases)
    {
        WriteRecord(c.record);
        TLogCapture log;
        AutoSettingsCheck(c.description, nullptr);
        EXPECT_TRUE(log.Contains(c.logged)) << c.record;
        EXPECT_TRUE(log.Contains("GPU performance 999")) << c.record;
        // Whatever was there is replaced by a whole new record; 999 is below 1000, hence level 0.
        EXPECT_EQ(Record(), "Intel HD 4000\n999\n0\n") << c.record;
    }
}

TEST_F(AutoSettingsTest, AnsweringYesAppliesLevelAndWindowSize)
{
    __SetHeadlessMessageBoxAnswer(true);
    TDeferredVariable size("device_size");
    // The window size is global and the fixture does not restore it, so the test keeps the old
    // value itself.
    TVariableValue savedSize = size.GetValue();
    TLogCapture log;
    AutoSettingsCheck("AMD Radeon HD 7850", nullptr);
    EXPECT_EQ(IntValue("device_detaillevel"), 3);
    // A crop range of 20 belongs to level 3, so the yes ran the preset and did not just store the
    // number. The score of 4200 lies between 3000 and 5000, which gives level 3 and 1600x900.
    EXPECT_EQ(Written("crop_range"), 20);
    const TVariableValue& v = size.GetValue();
    ASSERT_EQ(v.type, kValueFloat4);
    EXPECT_EQ(v.area.f4[0], 1600.0f);
    EXPECT_EQ(v.area.f4[1], 900.0f);
    EXPECT_TRUE(log.Contains("'AMD Radeon HD 7850' GPU 4200 (detail 3 1600x900)"));
    EXPECT_EQ(Record(), "AMD Radeon HD 7850\n4200\n3\n");
    size.GetVariable()->value = savedSize;
}
}  // namespace
