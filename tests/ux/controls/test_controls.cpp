// Labels and buttons, radio buttons, tabs and the tab control, and the text and picture drawing.

#include <cmath>

#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.tab.h"
#include "ux/ux.draw.h"
#include "ux/manager_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
TEST_F(UXTest, RadioButtonsExcludeTheirRadioButtonSiblings)
{
    TControl* group = Make("Group");
    TRadioButton* radios[3];
    for (TRadioButton*& radio : radios)
        radio = Make<TRadioButton>("Radio", 0, 0, 20, 20, group);
    TCheckBox* box = Make<TCheckBox>("Box", 0, 0, 20, 20, group);
    box->SetChecked(1, 1);
    TEventLog events[3];
    for (int i = 0; i < 3; ++i)
        radios[i]->CheckEvent.Add(&events[i], &TEventLog::Record);
    radios[0]->SetChecked(1, 0);
    radios[1]->ExecuteAction(radios[1], TName("$OnClick"), 0);
    EXPECT_FALSE(radios[0]->checked);
    EXPECT_TRUE(radios[1]->checked);
    EXPECT_TRUE(box->checked);  // not a radio button
    EXPECT_EQ(events[0].Count(), 1);  // only its own check: the uncheck fires nothing
    EXPECT_EQ(events[1].Count(), 1);
    // Clicking the checked button again keeps it checked.
    radios[1]->ExecuteAction(radios[1], TName("$OnClick"), 0);
    EXPECT_TRUE(radios[1]->checked);
    // A silent check fires nothing of its own.
    radios[2]->SetChecked(1, 1);
    EXPECT_EQ(events[2].Count(), 0);
    EXPECT_FALSE(radios[1]->checked);

    // The toggle option: a click on the checked button empties the group; a checked button fires the
    // check events of the siblings it unchecks, with itself as sender.
    for (TRadioButton* radio : radios)
        radio->toggle = 1;
    radios[0]->SetChecked(1, 0);
    ASSERT_EQ(events[2].Count(), 1);
    EXPECT_EQ(events[2].entries[0].sender, radios[0]);
    TMouse release = Mouse(5, 5, kMouseLeftReleased);
    radios[0]->OnClick(&release);
    for (TRadioButton* radio : radios)
        EXPECT_FALSE(radio->checked);
    TMouse right = Mouse(5, 5, kMouseRightReleased);
    radios[0]->OnClick(&right);
    EXPECT_FALSE(radios[0]->checked);
}

class TabControlTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        control = Make<TTabControl>("Tabs", 0, 0, 100, 50, Screen());
        for (int i = 0; i < 3; ++i)
        {
            tabs[i] = Make<TTab>("Tab", 0, 0, 30, 20, control);
            panels[i] = Make("Panel", 0, 20, 100, 30, control);
            control->aTab[i] = tabs[i];
            control->aPanel[i] = panels[i];
        }
        control->tabCount = 3;
        control->TabChangedEvent.Add(&changes, &TEventLog::Record);
    }
    TTabControl* control = nullptr;
    TTab* tabs[3] = {};
    TControl* panels[3] = {};
    TEventLog changes;
};

TEST_F(TabControlTest, ClickingATabShowsItsPanelAndHidesTheOthers)
{
    TEventLog hides;
    panels[2]->HideEvent.Add(&hides, &TEventLog::Record);
    panels[1]->Hide(1);
    TMouse release = Mouse(5, 5, kMouseLeftReleased);
    tabs[1]->OnClick(&release);
    EXPECT_EQ(control->selected, 1);
    EXPECT_EQ(control->GetSelectedTab(), tabs[1]);
    EXPECT_TRUE(panels[1]->IsShown());
    EXPECT_FALSE(panels[0]->Flags & kVisible);
    EXPECT_FALSE(panels[2]->Flags & kVisible);
    EXPECT_EQ(hides.Count(), 1);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.entries[0].argument, tabs[1]);
    // Another tab: the first is unchecked without events, its panel hidden even when already hidden.
    TEventLog checks;
    tabs[1]->CheckEvent.Add(&checks, &TEventLog::Record);
    tabs[2]->ExecuteAction(tabs[2], TName("$OnClick"), 0);
    EXPECT_FALSE(tabs[1]->checked);
    EXPECT_EQ(checks.Count(), 0);
    EXPECT_EQ(changes.Count(), 2);
    panels[0]->Show(0);
    EXPECT_EQ(control->GetTab(3), nullptr);
    EXPECT_EQ(control->GetTab(-1), nullptr);
}

TEST_F(TabControlTest, AutoSizedTabsShareTheWidth)
{
    control->autoSize = 1;
    control->Hide(1);
    control->Show(0);
    const float positions[3] = {0.0f, 33.333f, 66.667f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(tabs[i]->Layout.Offset.width, 34.333f, 1e-3f) << i;
        EXPECT_NEAR(tabs[i]->Layout.Offset.x, positions[i], 1e-3f) << i;
        EXPECT_FLOAT_EQ(tabs[i]->Layout.Offset.height, 20);
    }
    // A width the tab count divides and a spacing: no extra pixel, the spacing between them.
    control->Layout.Offset.width = 98;
    control->tabSpacing = 4;
    control->Hide(1);
    control->Show(0);
    EXPECT_FLOAT_EQ(tabs[1]->Layout.Offset.x, 34);
    EXPECT_FLOAT_EQ(tabs[1]->Layout.Offset.width, 30);
}

TEST_F(TabControlTest, LoadedTabControlsKeep32Tabs)
{
    TLogCapture log;
    control->TabChangedEvent.Clear();
    control->TabChangedEvent.aList[1].count = 2;  // stored words: no handlers of this program
    control->tabCount = 40;
    control->aPanel[5] = reinterpret_cast<TControl*>(uintptr_t(0x1000));  // names no loaded control
    control->_CheckRecord();
    EXPECT_EQ(control->tabCount, 32);
    EXPECT_EQ(control->aPanel[5], nullptr);
    EXPECT_FALSE(control->TabChangedEvent.HasHandlers());
    EXPECT_TRUE(log.Contains("UX::TTabControl::_CheckRecord(): error: 'Tabs': 40 tabs, at most 32 are kept"));
}

TEST_F(UXTest, LabelsAndButtonsDrawAndCopyTheirText)
{
    canvas.AddFont("Arial");
    TTransitionStyle* style = state.AddStyle("Text");
    style->aTransition[kStateNormal].Font = TName("Arial");
    style->aTransition[kStateNormal].FontSize = 20;
    TLabel* label = Make<TLabel>("Label", 10, 20, 200, 30, Screen());
    label->ApplyStyle(TName("Text"));
    label->UpdateLayout(0);
    label->Render();
    EXPECT_EQ(canvas.Count("text"), 0);  // no text yet
    label->SetText(TLocalization::FromText(u"Hello"));
    label->Render();
    const TCall* text = canvas.Find("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, u"Hello");
    EXPECT_FLOAT_EQ(text->rect[0], 10);
    EXPECT_FLOAT_EQ(text->rect[3], 50);
    EXPECT_EQ(text->slot, -1);  // no UX manager binds fonts here
    TButton* button = Make<TButton>("Button");
    button->OnClone(label);
    EXPECT_EQ(std::u16string(button->text.GetText()), u"Hello");
    label->SetText(TLocalization::FromKey("locaTitle"));
    button->OnClone(label);
    EXPECT_EQ(button->text.key, TName("locaTitle"));
    EXPECT_TRUE(button->Flags & kTabStop);
    EXPECT_FALSE(label->Flags & kTabStop);
}

TEST_F(UXTest, TextMeasures)
{
    canvas.AddFont("Arial");
    TTransition attributes;
    attributes.FontSize = 20;
    EXPECT_EQ(GetTextWidth(attributes, u"abc"), 0.0f);  // no font name
    attributes.Font = TName("Arial");
    EXPECT_EQ(GetTextWidth(attributes, u""), 0.0f);
    EXPECT_EQ(GetTextWidth(attributes, nullptr), 0.0f);
    EXPECT_FLOAT_EQ(GetTextWidth(attributes, u"abc"), 30.0f);
    attributes.Scale[1] = 2.0f;  // the size follows the vertical scale
    EXPECT_FLOAT_EQ(GetLocalizedTextWidth(attributes, TLocalization::FromText(u"abc")), 60.0f);
    // Wrapped to the control's content width with the font of a transition of its style.
    TTransitionStyle* style = state.AddStyle("Wrapped");
    style->aTransition[kStateHover].Font = TName("Arial");
    style->aTransition[kStateHover].FontSize = 20;
    TControl* control = Make("Control", 0, 0, 50, 40, Screen());
    control->ApplyStyle(TName("Wrapped"));
    control->UpdateLayout(0);
    EXPECT_FLOAT_EQ(GetWrappedTextHeight(control, u"abcdefghij", kStateHover), 20.0f);
    EXPECT_EQ(GetWrappedTextHeight(control, u"abcdefghij", kStateNormal), 0.0f);  // no font there
    EXPECT_EQ(GetLocalizedWrappedTextHeight(control, TLocalization(), kStateHover), 0.0f);
}

TEST_F(UXTest, RotatedImagesTurnClockwiseAboutTheirPivot)
{
    TDxTexture* texture = Texture("arrow", 20, 10);
    struct TCase
    {
        float angle;
        uint32_t flags;
        float pivot[2];
        float corners[4][2];  // top-left, top-right, bottom-right, bottom-left
    };
    const TCase cases[] = {
        // The position is where the pivot lands; no turn.
        {0, 0, {10, 5}, {{90, 95}, {110, 95}, {110, 105}, {90, 105}}},
        // A quarter turn about the top-left corner: the top edge now points down.
        {90, 0, {0, 0}, {{100, 100}, {100, 120}, {90, 120}, {90, 100}}},
        // At the corner: the picture's top-left at the position, turned about the pivot from there.
        {180, kRotatedAtCorner, {10, 5}, {{120, 110}, {100, 110}, {100, 100}, {120, 100}}},
    };
    for (const TCase& c : cases)
    {
        canvas.Clear();
        DrawRotatedImage(texture, 100, 100, c.pivot[0], c.pivot[1], c.angle, c.flags, 1.0f, UX::TColor{1, 1, 1, 1});
        ASSERT_EQ(canvas.Count("image"), 1);
        const TQuad& q = canvas.quads[0];
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR(q.corner[k][0], c.corners[k][0], 1e-3f) << c.angle << " corner " << k;
            EXPECT_NEAR(q.corner[k][1], c.corners[k][1], 1e-3f) << c.angle << " corner " << k;
        }
        EXPECT_EQ(q.corner[2][2], 1.0f);
        EXPECT_EQ(q.corner[3][3], 1.0f);
    }
    canvas.Clear();
    DrawRotatedImage(nullptr, 0, 0, 0, 0, 0, 0, 1, UX::TColor{1, 1, 1, 1});
    EXPECT_TRUE(canvas.calls.empty());
}

TEST_F(ManagerTest, TextDrawsThroughTheUXShaderFromTheFontsSecondFrame)
{
    canvas.AddFont("Arial", 2);
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    manager.styles.Add()->Name = TName("Text");
    manager.styles[0]->aTransition[kStateNormal].Font = TName("Arial");
    manager.styles[0]->aTransition[kStateNormal].FontSize = 16;
    TLabel* label = Make<TLabel>("Label", 10, 10, 200, 30, form);
    label->ApplyStyle(TName("Text"));
    label->SetText(TLocalization::FromText(u"Score"));
    Frame(0, 0);
    Render();
    ASSERT_NE(canvas.Find("text"), nullptr);
    EXPECT_EQ(canvas.Find("text")->slot, -1);
    EXPECT_EQ(canvas.Find("bind"), nullptr);
    canvas.Clear();
    Render();
    ASSERT_EQ(canvas.Count("bind"), 2);  // the font's two pages, bound before the text
    EXPECT_EQ(canvas.calls[0].slot, 6);
    EXPECT_EQ(canvas.calls[1].slot, 7);
    EXPECT_EQ(canvas.calls[1].text, u"Arial");
    EXPECT_EQ(canvas.Find("text")->slot, 0);
    manager.styles.DeleteAndFree();
}
}  // namespace
