// The administration window: panel rows and their styles, the click queue, row lookups, the
// panel's place, the location bar and the tab bars' layout.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "farm/gamelogic/administration/adminwindow.h"

namespace
{
class TControls : public TAdminWindowControls
{
public:
    static int Key(int pool, int index) { return pool * 100 + index; }
    void ShowRow(int pool, int index, int show) override { visible[Key(pool, index)] = show; }
    void EnableRow(int pool, int index, int enable) override { enabled[Key(pool, index)] = enable; }
    void SetRowStyle(int pool, int index, TName style) override { styles[Key(pool, index)] = style.GetString(); }
    void SetRowLabelKey(int pool, int index, TName key) override
    {
        labels[Key(pool, index)] = key.GetString() ? key.GetString() : "";
    }
    void SetRowLabelText(int pool, int index, const char16_t* text) override
    {
        labels[Key(pool, index)] = std::string(text, text + std::char_traits<char16_t>::length(text));
    }
    void SetRowValue(int pool, int index, const char16_t* text) override { values[Key(pool, index)] = text; }
    float PanelContentHeight() override { return content; }
    void MovePanel(float y) override { panelY = y; }
    float ScreenHeight() override { return 1080.0f; }
    void ShowPanel(int show) override { panel = show; }
    void SetCursor(int show) override { cursor = show; }
    void PlaceLocationButton(int i, int show, float y) override
    {
        if (show)
            locations.push_back({i, y});
    }

    std::map<int, int> visible, enabled;
    std::map<int, std::string> styles, labels;
    std::map<int, std::u16string> values;
    float content = 300.0f;
    float panelY = -1.0f;
    int panel = -1, cursor = -1;
    std::vector<std::pair<int, float>> locations;
};
}  // namespace

class AdminWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = TAdministrationWindow::pControls;
        TAdministrationWindow::pControls = &controls;
    }
    void TearDown() override { TAdministrationWindow::pControls = previous; }

    TAdministrationWindow window;
    TControls controls;
    TAdminWindowControls* previous = nullptr;
};

TEST_F(AdminWindowTest, RowsTakeTheirPoolStyleAndIndex)
{
    EXPECT_EQ(window.BeginPanel(TName("Field")), 1);
    window.AddTextRow(TName("header"), kRowHeading, u"Field 1");
    window.AddRow(TName("l1"), kRowValue, TName("locaTextSize"));
    window.AddRow(TName("removefield"), kRowRedButton, TName("locaRemove"));
    window.AddRow(TName("renamefield"), kRowButton, TName("locaRename"));
    window.AddRow(TName("createfield"), kRowGreenButton, TName("locaCreateField"));
    EXPECT_EQ(controls.labels[TControls::Key(1, 0)], "Field 1");
    EXPECT_EQ(controls.labels[TControls::Key(0, 1)], "locaTextSize");
    EXPECT_EQ(controls.styles[TControls::Key(2, 2)], "AdministrationButtonRed_FD13");
    EXPECT_EQ(controls.styles[TControls::Key(2, 3)], "AdministrationButton_FD13");
    EXPECT_EQ(controls.styles[TControls::Key(2, 4)], "AdministrationButtonGreen_FD13");
    EXPECT_EQ(controls.visible[TControls::Key(2, 4)], 1);

    window.SetRowValue(TName("l1"), "1200 m\xb2");
    EXPECT_EQ(controls.values[TControls::Key(0, 1)], u"1200 m\u00b2");
    window.SetRowValue(TName("missing"), "x");
    window.SetRowVisible(TName("removefield"), 0);
    EXPECT_EQ(controls.visible[TControls::Key(2, 2)], 0);
    EXPECT_FLOAT_EQ(controls.panelY, 1080.0f - 300.0f - 20.0f) << "the bottom stays 20 px above the screen's";

    EXPECT_EQ(window.BeginPanel(TName("Field")), 0) << "the same panel keeps its rows";
    EXPECT_EQ(controls.visible[TControls::Key(2, 3)], 1);
    window.ShowWindow(0);
    EXPECT_EQ(controls.cursor, 0);
    EXPECT_EQ(window.BeginPanel(TName("Field")), 1) << "hiding forgets the panel";
    EXPECT_EQ(controls.visible[TControls::Key(2, 3)], 0);
    window.SetRowKey(TName("l1"), TName("locaOther"));
    EXPECT_EQ(controls.labels[TControls::Key(0, 1)], "locaTextSize") << "ids of the old panel do nothing";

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
    window.OnRowClick(1, 0);
    EXPECT_EQ(window.HasEvents(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window.PopEvent(), TName(ids[i]));
    EXPECT_EQ(window.PopEvent(), TName());
}

TEST_F(AdminWindowTest, LocationButtonsStackTheSetNodes)
{
    TNode* nodes[8] = {};
    int a = 0, b = 0;
    nodes[0] = reinterpret_cast<TNode*>(&a);
    nodes[3] = reinterpret_cast<TNode*>(&b);
    window.RefreshLocations(nodes);
    ASSERT_EQ(controls.locations.size(), 2u);
    EXPECT_EQ(controls.locations[0].first, 0);
    EXPECT_EQ(controls.locations[1].first, 3);
    EXPECT_FLOAT_EQ(controls.locations[1].second - controls.locations[0].second, 44.0f);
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
    EXPECT_FLOAT_EQ(slots[0].width, 10 + 60 + 36 + 50);
    EXPECT_FLOAT_EQ(slots[1].x, 106 + 10) << "the selected entry is set off by its margin";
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
    EXPECT_EQ(textless, 9);
    // The textless share the room that is left.
    const float total = 1752 - 9 * 110;
    EXPECT_FLOAT_EQ(slots[0].width, 36 + (920 - total) / 9 + 50);
}
