// The HUD log window: the line limit, lifting and gliding, the lifetime, lines added off the main
// thread, and the frame's anchor.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "farm/gamelogic/administration/logwindow.h"

namespace
{
class TControls : public TLogWindowControls
{
public:
    void PlaceLine(int id, float, float y) override
    {
        this->y[id] = y;
        ++places;
    }
    void ShowLine(int id, int show) override { visible[id] = show; }
    void SetLineKey(int id, TName key) override { keys[id] = key.GetString(); }
    void SetLineText(int id, const char16_t* text) override { texts[id] = text; }
    void AnchorFrame(int right, float x, float bottom) override
    {
        anchors.push_back(std::to_string(right) + " " + std::to_string(int(x)) + " " + std::to_string(int(bottom)));
    }
    int LeftCornerCovered() override { return covered; }
    int AdministrationActive() override { return admin; }

    std::map<int, float> y;
    std::map<int, int> visible;
    std::map<int, std::string> keys;
    std::map<int, std::u16string> texts;
    std::vector<std::string> anchors;
    int places = 0;
    int covered = 0;
    int admin = 0;
};
}  // namespace

class LogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = TLogWindow::pControls;
        TLogWindow::pControls = &controls;
    }
    void TearDown() override { TLogWindow::pControls = previous; }

    TLogWindow log;
    TControls controls;
    TLogWindowControls* previous = nullptr;
};

TEST_F(LogWindowTest, ThirtySecondLineIsDroppedUntilOneExpires)
{
    for (int i = 0; i < 31; ++i)
        ASSERT_GE(log.AddLog(u"line"), 0) << i;
    EXPECT_EQ(log.AddLog(u"dropped"), -1);
    EXPECT_EQ(log.GetLiveCount(), 31);
    log.Update(9.99f);
    EXPECT_EQ(log.AddLogKey(TName("locaStillFull")), -1);
    log.Update(0.02f);
    EXPECT_EQ(log.GetLiveCount(), 0) << "every line lives 10 s";
    const int id = log.AddLogKey(TName("locaShown"));
    ASSERT_GE(id, 0);
    log.Update(0.0f);
    EXPECT_EQ(controls.keys[id], "locaShown");
    EXPECT_EQ(controls.visible[id], 1);
}

TEST_F(LogWindowTest, NewLineLiftsOlderOnesWhichGlideAtTwentyPixelsASecond)
{
    const int first = log.AddLog(u"first");
    log.Update(0.0f);
    EXPECT_FLOAT_EQ(controls.y[first], 284.0f);
    EXPECT_EQ(controls.texts[first], u"first");
    log.Update(1.0f);
    const int second = log.AddLog(u"second");
    log.Update(0.5f);
    EXPECT_FLOAT_EQ(controls.y[first], 274.0f);
    EXPECT_FLOAT_EQ(controls.y[second], 284.0f);
    log.Update(0.5f);
    EXPECT_FLOAT_EQ(controls.y[first], 268.0f) << "not past its target";
    const int places = controls.places;
    log.Update(0.5f);
    EXPECT_EQ(controls.places, places) << "a line at its target is not placed again";

    // The older line expires first; its id returns to the pool and its control hides.
    log.Update(8.0f);
    EXPECT_EQ(controls.visible[first], 0);
    EXPECT_EQ(controls.visible[second], 1);
    EXPECT_EQ(log.freeCount, 31);
}

TEST_F(LogWindowTest, LinesFromOtherThreadsReachTheControlsInUpdate)
{
    std::thread worker([this] {
        for (int i = 0; i < 10; ++i)
            log.AddLog(u"worker");
    });
    worker.join();
    EXPECT_TRUE(controls.visible.empty()) << "adding only records the line";
    log.Update(0.0f);
    EXPECT_EQ(controls.visible.size(), 10u);
    EXPECT_EQ(controls.texts[0], u"worker");
}

TEST_F(LogWindowTest, BadPoolIdIsDroppedWithAWarning)
{
    log.freeIds[0] = 40;
    EXPECT_EQ(log.AddLog(u"x"), -1);
    EXPECT_EQ(log.GetLiveCount(), 0);
}

TEST_F(LogWindowTest, FrameAnchorFollowsTheViewAndCoveringWindows)
{
    log.UpdatePlacement();
    log.UpdatePlacement();
    controls.admin = 1;
    log.UpdatePlacement();
    controls.covered = 1;
    log.UpdatePlacement();
    EXPECT_EQ(controls.anchors, (std::vector<std::string>{"0 20 20", "0 20 50", "1 20 20"}));
}
