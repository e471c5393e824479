/*
 * Checks that a day-time node shows one node and hides another while the hour is inside a window.
 * The ranges and node pointers are set first, DrawSchedule fixes the day's start and end from
 * them, and Update then switches visibility as the hour crosses the window.
 */
#include <gtest/gtest.h>

#include "engine/system/node.h"
#include "farm/gamelogic/farmrules/daytimenode.h"

namespace
{
TEST(DayTimeNodeTest, TheNodesSwitchOnceAtEachCrossingOfTheWindow)
{
    TNode lamp, dark;
    lamp.SetVisible(0, 0);
    dark.SetVisible(1, 0);
    TDayTimeNode node;
    node.pNodeShow = &lamp;
    node.pNodeHide = &dark;
    // Equal bounds make the start exactly 18. The end may fall anywhere from 22 to 23, so the
    // hours tested jump from 21.9 to 23.5.
    node.startmin = node.startmax = 18.0f;
    node.endmin = 22.0f;
    node.endmax = 23.0f;
    // The day's schedule, as a new day draws it.
    node.DrawSchedule();
    EXPECT_FLOAT_EQ(node.start, 18.0f);
    EXPECT_GE(node.end, 22.0f);
    EXPECT_LE(node.end, 23.0f);
    struct
    {
        float hour;
        bool lampShown;
    } const steps[] = {{17.9f, false}, {18.0f, true}, {20.0f, true}, {21.9f, true}, {23.5f, false}};
    for (const auto& s : steps)
    {
        node.Update(s.hour);
        EXPECT_EQ((lamp.flags & kNodeVisible) != 0, s.lampShown) << s.hour;
        EXPECT_EQ((dark.flags & kNodeVisible) != 0, !s.lampShown) << s.hour;
    }
    // A switch happens once per crossing: a node shown by someone else stays so inside the window.
    node.Update(19.0f);
    dark.SetVisible(1, 0);
    node.Update(20.0f);
    EXPECT_NE(dark.flags & kNodeVisible, 0u);
}

TEST(DayTimeNodeTest, AWindowThatStartsAfterItEndsIsNeverInside)
{
    TNode lamp, dark;
    TDayTimeNode node;
    node.pNodeShow = &lamp;
    node.pNodeHide = &dark;
    node.startmin = node.startmax = 18.0f;
    // The window is not carried past midnight: with 18 to 6, neither 5 nor 18.5 counts as inside.
    node.endmin = node.endmax = 6.0f;
    node.DrawSchedule();
    for (float hour : {0.0f, 5.0f, 12.0f, 18.5f, 23.9f})
    {
        node.Update(hour);
        EXPECT_NE(dark.flags & kNodeVisible, 0u) << hour;
        EXPECT_EQ(lamp.flags & kNodeVisible, 0u) << hour;
    }
    // A missing node is skipped.
    node.pNodeShow = nullptr;
    node.DrawSchedule();
    node.Update(3.0f);
}
}  // namespace
