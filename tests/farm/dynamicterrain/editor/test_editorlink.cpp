// The link to the editor tool, against a tool played by the test on the loopback address: the
// token greeting and the lists, the status step with commands and the block, the block sent after
// a brush change, time-outs and wrong answers that end the connection, and the commands allowed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/system/platform_test_util.h"
#include "engine/render/prop.h"
#include "farm/dynamicterrain/editor/editorlink.h"
#include "farm/dynamicterrain/editor/link_tool.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"


class EditorLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = new TScratchFolder();
        // What the link lists for the tool: the prop manager's pools, the first terrain's vegetation
        // kinds and the editor's roads.
        gPropManager->CreatePool(TName("barn"));
        gPropManager->CreatePool(TName("silo"));
        gDynamicTerrainManager->terrains.Add()->nameList[0].Add(TName("oak"));
        const TVector road[2] = {TVector(0, 0, 0, 1), TVector(10, 0, 0, 1)};
        gEditorRoads.AddRoad(TName("road1"), road, 2);
        link.port = tool.port;
        link.pauseFactor = 0.01f;
        ASSERT_EQ(link.WriteToken(), 0);
    }
    void TearDown() override
    {
        link.StopLink();
        tool.Wait();
        gPropManager->pools.SetCount(0);
        gDynamicTerrainManager->terrains.DeleteAndFree();
        gEditorRoads.Clear();
        delete folder;
    }
    // The tool's greeting and the four lists it reads.
    void Greet(int fd, uint32_t greeting, std::vector<std::string> got[4])
    {
        Write(fd, &greeting, 4);
        for (int k = 0; k < 4; ++k)
            got[k] = ReadList(fd);
    }

    TScratchFolder* folder = nullptr;
    TTestTool tool;
    TEditorBrushValues brush;
    TCriticalSection lock;
    TEditorCommunicationThread link{&brush, &lock};
};

TEST_F(EditorLinkTest, TheTokenFileIsTheUsersAlone)
{
    struct stat s;
    ASSERT_EQ(stat(link.tokenFile.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    FILE* f = fopen(link.tokenFile.c_str(), "r");
    unsigned value = 0;
    ASSERT_EQ(fscanf(f, "%X", &value), 1);
    fclose(f);
    EXPECT_EQ(value, link.token);
}

TEST_F(EditorLinkTest, GreetingListsAndAStatusStepWithCommandsAndTheBlock)
{
    std::vector<std::string> got[4];
    TStep step;
    step.commands = {"editor_undo", std::string(200, 'x'), std::string("editor_redo\0junk", 16)};
    step.block.mode = kEditorModeLayer;
    step.block.layer = 3;
    step.block.outer = 7.0f;
    step.block.inner = 2000.0f;  // beyond what a brush may be
    step.block.spacing = 0.5f;
    step.block.power = 2.0f;
    step.block.maxDisplacement = 0.5f;
    link.SetStatus("Save done", 40.0f);
    const uint32_t token = link.token;
    TEditorStateBlock sent = {};
    uint8_t kind = 0;
    tool.Serve([&](int fd) {
        Greet(fd, token, got);
        AnswerStep(fd, &step);
        kind = ReadValue<uint8_t>(fd);
        Read(fd, &sent, sizeof(sent));
    });
    link.Turn();
    EXPECT_TRUE(link.connected);
    std::vector<std::string> commands;
    EXPECT_EQ(link.TakeCommands(&commands), 2);
    EXPECT_EQ(commands, (std::vector<std::string>{"editor_undo", "editor_redo"}));
    EXPECT_EQ(brush.outer, 7.0f);
    EXPECT_EQ(brush.inner, 1000.0f);
    EXPECT_EQ(brush.power, 2.0f);
    const TEditorToolSettings settings = link.GetBlock().GetToolSettings();
    EXPECT_EQ(settings.mode, kEditorModeLayer);
    EXPECT_EQ(settings.layer, 3);
    // A brush change in the game goes to the tool as [1][block] in the next step.
    {
        TCriticalSectionLock guard(&lock);
        brush.outer = 9.0f;
        link.CompareBrush();
    }
    link.Turn();
    tool.Wait();
    EXPECT_EQ(got[0], (std::vector<std::string>{"barn", "silo"}));
    EXPECT_EQ(got[1], (std::vector<std::string>{"oak"}));
    EXPECT_TRUE(got[2].empty());
    EXPECT_EQ(got[3], (std::vector<std::string>{"road1"}));
    EXPECT_EQ(step.status, "Save done");
    EXPECT_EQ(step.progress, 40.0f);
    EXPECT_EQ(step.acknowledge, 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(sent.outer, 9.0f);
    EXPECT_EQ(sent.mode, kEditorModeLayer);
}

TEST_F(EditorLinkTest, ASilentToolTimesOutAndAWrongTokenIsRefused)
{
    tool.Serve([](int fd) {
        char c;
        (void)!recv(fd, &c, 1, 0);  // until the link gives up
    });
    const auto start = std::chrono::steady_clock::now();
    link.Turn();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(link.connected);
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    link.Turn();  // finds the socket still open: shuts it down
    tool.Wait();
    const uint32_t wrong = link.token + 1;
    tool.Serve([&](int fd) {
        Write(fd, &wrong, 4);
        char c;
        (void)!recv(fd, &c, 1, 0);
    });
    link.Turn();
    EXPECT_FALSE(link.connected);
    link.Turn();
    tool.Wait();
}

TEST_F(EditorLinkTest, AWrongBlockSizeEndsTheConnectionAndTheListsAreSentAgain)
{
    std::vector<std::string> first[4], second[4];
    TStep bad, good;
    bad.size = 179;
    const uint32_t token = link.token;
    tool.Serve([&](int fd) {
        Greet(fd, token, first);
        AnswerStep(fd, &bad);
        char c;
        (void)!recv(fd, &c, 1, 0);
    });
    link.Turn();
    EXPECT_FALSE(link.connected);
    tool.Wait();
    tool.Serve([&](int fd) {
        Greet(fd, token, second);
        AnswerStep(fd, &good);
    });
    link.Turn();
    tool.Wait();
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(good.acknowledge, 1);
}

TEST_F(EditorLinkTest, BlocksWithValuesThatAreNotNumbersAreRefused)
{
    TStep step;
    step.block.mode = kEditorModeColor;
    step.block.power = NAN;
    step.commands = {"editor_undo"};
    const uint32_t token = link.token;
    std::vector<std::string> got[4];
    tool.Serve([&](int fd) {
        Greet(fd, token, got);
        AnswerStep(fd, &step);
    });
    link.Turn();
    tool.Wait();
    EXPECT_EQ(link.GetBlock().mode, 0);
    EXPECT_EQ(brush.power, 1.0f);
    std::vector<std::string> commands;
    EXPECT_EQ(link.TakeCommands(&commands), 1);
}

TEST(EditorLinkCommands, OnlyTheEditorsAndTheTerrainsCommandsWithoutPathsRun)
{
    struct
    {
        const char* line;
        bool allowed;
    } cases[] = {
        {"editor_undo", true},
        {"editor.redo", true},
        {"dynamic_terrain_save named compress", true},
        {"dynamic.terrain.action 3", true},
        {"quit", false},
        {"set editor.activate 0", false},
        {"dynamic_terrain_save ../../home/x", false},
        {"dynamic_terrain_save /tmp/x", false},
        {"dynamic_terrain_save c:\\x", false},
        {"editor_undo; quit", false},
        {"editor_undo\nquit", false},
        // Every blank the command manager splits at is a blank for the filter too.
        {"dynamic.terrain.save\t../../x", false},
        {"dynamic.terrain.save\tnamed", true},
        {"dynamic.terrain.save\r/etc/x", false},
        // Quotes open a token of their own, with or without a blank before them.
        {"dynamic.terrain.save\"../../x\"", false},
        {"dynamic.terrain.save \"named\"", false},
        {"\"dynamic.terrain.save\" named", false},
        {"dynamic.terrain.save x\"/tmp/y", false},
        {"dynamic.terrain.save ..", false},
        {"dynamic.terrain.save a..b", false},
        {"dynamic.terrain.save $(userdir)", false},
        {"dynamic.terrain.action -1.5", true},
        {"editor_undo //x\nquit", false},
        {"", false},
        {" \t", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(TEditorCommunicationThread::IsAllowedCommand(c.line), c.allowed) << c.line;
    }
    // The longest line the link queues passes; one longer is refused, even when only blanks make it long.
    const std::string longest = "dynamic.terrain.save " + std::string(127 - 21, 'a');
    EXPECT_TRUE(TEditorCommunicationThread::IsAllowedCommand(longest));
    EXPECT_FALSE(TEditorCommunicationThread::IsAllowedCommand(longest + "a"));
    EXPECT_FALSE(TEditorCommunicationThread::IsAllowedCommand("editor_undo" + std::string(120, ' ')));
    EXPECT_FALSE(TEditorCommunicationThread::IsAllowedCommand(std::string("editor_undo\0 /x", 16)));
}
