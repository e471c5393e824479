// The HUD log window: the line limit, lifting and gliding, the lifetime, lines added off the main
// thread, and the frame's anchor.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "farm/gamelogic/administration/admin_fixture.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/ux_fixture.h"

// Drives one TLogWindow against the admin layouts: a test adds lines with AddLog or AddLogKey,
// moves time on with Update and reads the controls back through Line. Adding only records a line,
// so a test calls Update before it looks at a label. The fixture binds the layouts and installs
// the building methods first, and TearDown puts the menu screen back and resets AdminSystem, since
// both are globals that would leak into the next test.
class LogWindowTest : public admintest::WithAdminLayouts<uxtest::UXTest>
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the layouts are bound only while
        // it is alive.
        UXTest::SetUp();
        BindLayouts();
        gAdminBuildings.Install(&GetAdminBuildingsMethods());
        savedMenuScreen = gUIMain.menuScreen;
        gUIMain.menuScreen = 0;
    }
    void TearDown() override
    {
        gUIMain.menuScreen = savedMenuScreen;
        AdminSystem = TAdminSystem();
        gAdminBuildings.Install(nullptr);
        UnbindLayouts();
        UXTest::TearDown();
    }
    UX::TLabel* Line(int id) const { return layouts->log.Line(id); }
    float LineY(int id) const { return Line(id)->Layout.Offset.y; }

    TLogWindow log;
    uint8_t savedMenuScreen = 0;
};

TEST_F(LogWindowTest, ThirtySecondLineIsDroppedUntilOneExpires)
{
    for (int i = 0; i < 31; ++i)
        ASSERT_GE(log.AddLog(u"line"), 0) << i;
    EXPECT_EQ(log.AddLog(u"dropped"), -1);
    EXPECT_EQ(log.GetLiveCount(), 31);
    // 9.99 s leaves all 31 lines alive, so the next add still fails; the 0.02 s after it brings
    // them to 10.01 s and frees them together.
    log.Update(9.99f);
    EXPECT_EQ(log.AddLogKey(TName("locaStillFull")), -1);
    log.Update(0.02f);
    EXPECT_EQ(log.GetLiveCount(), 0) << "every line lives 10 s";
    const int id = log.AddLogKey(TName("locaShown"));
    ASSERT_GE(id, 0);
    // A step of zero ages nothing but still carries the recorded text to the control.
    log.Update(0.0f);
    EXPECT_EQ(Label(Line(id)), "locaShown");
    EXPECT_TRUE(Shown(Line(id)));
}

TEST_F(LogWindowTest, NewLineLiftsOlderOnesWhichGlideAtTwentyPixelsASecond)
{
    const int first = log.AddLog(u"first");
    log.Update(0.0f);
    EXPECT_FLOAT_EQ(LineY(first), 284.0f);
    EXPECT_EQ(Label(Line(first)), "first");
    log.Update(1.0f);
    const int second = log.AddLog(u"second");
    log.Update(0.5f);
    // The new line gives the first one a target of 268, 16 higher. Half a second at 20 pixels a
    // second takes it from 284 to 274; the next half would reach 264 and is stopped at 268.
    EXPECT_FLOAT_EQ(LineY(first), 274.0f);
    EXPECT_FLOAT_EQ(LineY(second), 284.0f);
    log.Update(0.5f);
    EXPECT_FLOAT_EQ(LineY(first), 268.0f) << "not past its target";

    // The older line expires first; its id returns to the pool and its control hides.
    log.Update(8.0f);
    // The first line is now 1 + 0.5 + 0.5 + 8 = 10 s old, the second only 9 s.
    EXPECT_FALSE(Shown(Line(first)));
    EXPECT_TRUE(Shown(Line(second)));
    EXPECT_EQ(log.freeCount, 31);
}

TEST_F(LogWindowTest, LinesFromOtherThreadsReachTheControlsInUpdate)
{
    std::thread worker([this] {
        for (int i = 0; i < 10; ++i)
            log.AddLog(u"worker");
    });
    worker.join();
    auto shown = [this] {
        int n = 0;
        for (int id = 0; id < int(kLogLines); ++id)
            n += Shown(Line(id)) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(shown(), 0) << "adding only records the line";
    log.Update(0.0f);
    EXPECT_EQ(shown(), 10);
    EXPECT_EQ(Label(Line(0)), "worker");
}

TEST_F(LogWindowTest, BadPoolIdIsDroppedWithAWarning)
{
    // Puts an id the window must reject where the next add reads it; the failed add must not count
    // as a live line.
    log.freeIds[0] = 40;
    EXPECT_EQ(log.AddLog(u"x"), -1);
    EXPECT_EQ(log.GetLiveCount(), 0);
}

// Anchored on the left 20 above the bottom, 50 while the view is on, on the right while the menu
// screen covers the corner.
TEST_F(LogWindowTest, FrameAnchorFollowsTheViewAndCoveringWindows)
{
    UX::TControl* frame = layouts->log.Form();
    std::vector<std::string> anchors;
    // Records one placement as text: right side or not, horizontal offset, bottom offset.
    auto anchor = [&] {
        log.UpdatePlacement();
        const bool right = frame->Anchors.flags & UX::kEdgeRight;
        anchors.push_back(std::to_string(right) + " " + std::to_string(int(right ? frame->Anchors.right : frame->Anchors.left)) +
                          " " + std::to_string(int(frame->Anchors.bottom)));
    };
    anchor();
    AdminSystem.active = 1;
    anchor();
    // The view is still active here, yet the bottom offset returns to -20: the covering menu
    // screen outranks it.
    gUIMain.menuScreen = 1;
    anchor();
    EXPECT_EQ(anchors, (std::vector<std::string>{"0 20 -20", "0 20 -50", "1 -20 -20"}));
    // Laid out in the window: its frame ends 20 units inside the right and bottom edges.
    frame->UpdateLayout(0);
    EXPECT_LE(frame->FrameRect.x + frame->FrameRect.width, frame->pParent->FrameRect.x + frame->pParent->FrameRect.width);
    EXPECT_LE(frame->FrameRect.y + frame->FrameRect.height, frame->pParent->FrameRect.y + frame->pParent->FrameRect.height);
}
