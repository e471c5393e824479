// The administration window: panel rows and their styles, the click queue, row lookups, the
// panel's place, the location bar and the tab bars' layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/gamelogic/administration/admin_fixture.h"
#include "ux/ux_fixture.h"

// Checks the administration window against bound layouts, and the placing of tab buttons as plain
// arithmetic. The fixture's tests call a TAdministrationWindow of their own and read the result
// from the controls, addressed by pool and row index. Rows belong to the panel begun last, and
// clicks on them wait in a queue until they are popped. The TabButtons tests need no fixture,
// since __LayoutTabButtons takes text widths and fills an array of slots.
class AdminWindowTest : public admintest::WithAdminLayouts<uxtest::UXTest>
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        for (const char* style : {"AdministrationButton_FD13", "AdministrationButtonRed_FD13",
                                  "AdministrationButtonGreen_FD13"})
            state.AddStyle(style);
        state.backWidth = 1920;
        state.backHeight = 1080;
        BindLayouts();
        gAdminBuildings.Install(&GetAdminBuildingsMethods());
    }
    void TearDown() override
    {
        // Undoes the setup in reverse order, with the UX fixture last.
        gAdminBuildings.Install(nullptr);
        UnbindLayouts();
        UXTest::TearDown();
    }
    static std::string Style(UX::TControl* control) { return control->StyleName.GetString(); }
    std::u16string Value(int pool, int index) const
    {
        const char16_t* text = layouts->panel.Value(pool, index).GetText();
        // GetText can return null, which is read here as an empty text.
        return text ? text : u"";
    }
    float PanelTop() const { return layouts->panel.Form()->Layout.Offset.y; }

    TAdministrationWindow window;
};

TEST_F(AdminWindowTest, RowsTakeTheirPoolStyleAndIndex)
{
    EXPECT_EQ(window.BeginPanel(TName("Field")), 1);
    window.AddTextRow(TName("header"), kRowHeading, u"Field 1");
    window.AddRow(TName("l1"), kRowValue, TName("locaTextSize"));
    window.AddRow(TName("removefield"), kRowRedButton, TName("locaRemove"));
    window.AddRow(TName("renamefield"), kRowButton, TName("locaRename"));
    window.AddRow(TName("createfield"), kRowGreenButton, TName("locaCreateField"));
    // The index counts rows across all pools: the heading is row 0 in pool 1, the value row 1 in
    // pool 0, and the first button row 2 in pool 2.
    EXPECT_EQ(Label(Row(1, 0)), "Field 1");
    EXPECT_EQ(Label(Row(0, 1)), "locaTextSize");
    EXPECT_EQ(Style(Row(2, 2)), "AdministrationButtonRed_FD13");
    EXPECT_EQ(Style(Row(2, 3)), "AdministrationButton_FD13");
    EXPECT_EQ(Style(Row(2, 4)), "AdministrationButtonGreen_FD13");
    EXPECT_TRUE(Shown(Row(2, 4)));

    window.SetRowValue(TName("l1"), "1200 m\xb2");
    EXPECT_EQ(Value(0, 1), u"1200 m\u00b2");
    // Byte 0x80 is the euro sign in code page 1252 but a control character in Latin-1, so simply
    // widening the bytes would pass the check above and fail this one.
    window.SetRowValue(TName("l1"), "1,500\x80");
    EXPECT_EQ(Value(0, 1), u"1,500\u20ac") << "the game's texts are code page 1252";
    window.SetRowValue(TName("missing"), "x");
    // A hidden row gives up its place: four of the five rows count, and the panel's top is at 1080
    // - 128 - 20 = 932.
    window.SetRowVisible(TName("removefield"), 0);
    EXPECT_FALSE(Shown(Row(2, 2)));
    // Four rows of 30 with gaps of 2 stack from the top; the bottom stays 20 px above the screen's.
    EXPECT_FLOAT_EQ(PanelTop(), 1080.0f - 4 * 32.0f - 20.0f);

    // The result tells the caller whether rows have to be added: 0 for the panel already shown, 1
    // for a new one.
    EXPECT_EQ(window.BeginPanel(TName("Field")), 0) << "the same panel keeps its rows";
    EXPECT_TRUE(Shown(Row(2, 3)));
    window.ShowWindow(0);
    EXPECT_FALSE(Shown(layouts->panel.Form()));
    EXPECT_EQ(window.BeginPanel(TName("Field")), 1) << "hiding forgets the panel";
    EXPECT_FALSE(Shown(Row(2, 3)));
    window.SetRowKey(TName("l1"), TName("locaOther"));
    EXPECT_EQ(Label(Row(0, 1)), "locaTextSize") << "ids of the old panel do nothing";

    for (int i = 0; i < 30; ++i)
        window.AddRow(TName::FromValue(1000 + i), kRowButton, TName("locaX"));
    EXPECT_EQ(window.rowIndex, 24) << "rows beyond 24 are ignored";
}

TEST_F(AdminWindowTest, FiveClicksInOneFrameGiveFourEventsInOrder)
{
    window.BeginPanel(TName("Worker"));
    const char* ids[] = {"aigoto", "aistop", "aipause", "aifire", "aistart"};
    for (const char* id : ids)
        window.AddRow(TName(id), kRowButton, TName("locaX"));
    for (int i = 0; i < 5; ++i)
        window.OnRowClick(2, i);
    // The queue is full by now, and this panel has no row 0 in pool 1.
    window.OnRowClick(1, 0);
    EXPECT_EQ(window.HasEvents(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window.PopEvent(), TName(ids[i]));
    // The fifth click was dropped and did not push out an older one; an empty queue answers with
    // an empty name.
    EXPECT_EQ(window.PopEvent(), TName());
}

TEST_F(AdminWindowTest, LocationButtonsStackTheSetNodes)
{
    TNode first, fourth;
    TNode* nodes[8] = {&first, nullptr, nullptr, &fourth};
    window.RefreshLocations(nodes);
    UX::TControl* a = layouts->locations.Control(TUIAdministrationLocations::kFirstButton);
    UX::TControl* b = layouts->locations.Control(TUIAdministrationLocations::kFirstButton + 1);
    UX::TControl* d = layouts->locations.Control(TUIAdministrationLocations::kFirstButton + 3);
    EXPECT_TRUE(Shown(a));
    EXPECT_FALSE(Shown(b));
    EXPECT_TRUE(Shown(d));
    // Buttons 1 and 2 have no node and take no space, so button 3 follows button 0 at a distance
    // of one step.
    EXPECT_FLOAT_EQ(d->Layout.Offset.y - a->Layout.Offset.y, 44.0f);
}

TEST(TabButtons, NarrowBarKeepsEveryText)
{
    const float widths[3] = {60, 80, 70};
    TTabSlot slots[kTabEntries];
    __LayoutTabButtons(3, widths, 1, 1, 0, TTabMetrics{}, 1920, slots);
    EXPECT_EQ(slots[0].style, kTabLeftStyle);
    EXPECT_EQ(slots[1].style, kTabSelectedStyle);
    EXPECT_EQ(slots[2].style, kTabRightStyle);
    EXPECT_FLOAT_EQ(slots[0].x, 0);
    // The slot is 156 wide, but the next one is placed from 106: neighbours overlap by the last
    // 50.
    EXPECT_FLOAT_EQ(slots[0].width, 10 + 60 + 36 + 50);
    EXPECT_FLOAT_EQ(slots[1].x, 106 + 10) << "the selected entry is set off by its margin";
    // The selected entry takes 80 + 46 = 126 and has its margin of 10 on this side too, which
    // gives 252.
    EXPECT_FLOAT_EQ(slots[2].x, 116 + 126 + 10);
    EXPECT_FLOAT_EQ(slots[1].iconX, 22);
    EXPECT_FLOAT_EQ(slots[2].iconX, 29);
    EXPECT_EQ(slots[3].visible, 1) << "the extra button";
    EXPECT_FLOAT_EQ(slots[3].x, 252 + 116 + 5);
    EXPECT_FLOAT_EQ(slots[3].width, 80);
    EXPECT_EQ(slots[4].visible, 0);
}

TEST(TabButtons, WideBarStripsTextsInPairsFarthestFromTheSelection)
{
    float widths[12];
    for (float& w : widths)
        w = 100;
    TTabSlot slots[kTabEntries];
    // 12 x 146 = 1752 against 1280 - 360 = 920: from the far end inwards, entries 11, 0 and 10, 1 and
    // 9, 2 and 8, 3 and 7 lose their texts (the last pair brings the total below the room).
    __LayoutTabButtons(12, widths, 5, 0, 0, TTabMetrics{}, 1280, slots);
    int textless = 0;
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(slots[i].visible, 1) << i;
        textless += slots[i].hasText ? 0 : 1;
    }
    EXPECT_EQ(slots[5].hasText, 1);
    EXPECT_EQ(slots[0].hasText, 0);
    EXPECT_EQ(slots[11].hasText, 0);
    EXPECT_EQ(slots[4].hasText, 1) << "nearest entries keep their texts";
    EXPECT_EQ(slots[6].hasText, 1);
    // Entry 11 is farthest and goes alone, then pairs follow. Each lost text saves 110, so the
    // total falls from 1752 to 1642, 1422, 1202, 982 and 762; 982 is still above 920, so the pair
    // 3 and 7 has to go as well.
    EXPECT_EQ(textless, 9);
    // The textless share the room that is left.
    const float total = 1752 - 9 * 110;
    // The room left is 920 - 762 = 158, about 17.6 for each of the nine, so the width comes to
    // about 103.6.
    EXPECT_FLOAT_EQ(slots[0].width, 36 + (920 - total) / 9 + 50);
}
