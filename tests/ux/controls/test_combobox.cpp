// The combo box, the selector and the simple tooltip.

#include <string>

#include "composite_fixture.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/manager_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Fills the first count entries with the texts E0, E1 and so on and the values 100, 101 and so on.
// Values differ from indexes, so a test cannot mistake one for the other.
void FillEntries(TEntryList& entries, int count)
{
    entries.count = entries.textCount = count;
    for (int i = 0; i < count; ++i)
    {
        const std::string text = "E" + std::to_string(i);
        // Widens the text one character at a time, which is enough because it holds only ASCII.
        entries.aText[i].AssignText(std::u16string(text.begin(), text.end()).c_str());
        entries.aValue[i] = 100 + i;
    }
}

// Builds a combo box with its parts and drives it by firing the events of those parts directly,
// without routing a mouse through the screen. Build may run again within a test: it then replaces
// screen and combo, and later calls act on the new box.
class ComboTest : public CompositeTest
{
protected:
    // A combo box 300 x 40 at y over 40 entries; its drop-down form holds a list of 24 row controls
    // of 40 pixels with an "itemname" label each, and the list's scroller.
    void Build(float y)
    {
        screen = Screen();
        combo = Make<TComboBox>("Combo", 100, y, 300, 40, screen);
        combo->pDrop = Make<TButton>("Drop", 260, 0, 40, 40, combo);
        combo->pLabel = Make<TLabel>("Text", 0, 0, 100, 40, combo);
        combo->pDropForm = Make("DropForm", 0, 0, 300, 100, screen);
        auto* list = Make<TGridView>("List", 0, 0, 300, 100, combo->pDropForm);
        // The list is made 100 high, but the form grows when it opens. Anchored to the form's
        // right and bottom edges, the list grows with it, as do the scroller and its down button
        // below.
        list->SetAnchorRight(0);
        list->SetAnchorBottom(0);
        list->rowHeight = 40;
        for (int i = 0; i < 24; ++i)
        {
            TControl* row = Make("Row", 0, 0, 270, 40, list);
            row->UserData = i;
            Make<TLabel>("itemname", 0, 0, 270, 40, row);
            list->aDetail[i] = row;
        }
        list->rowControlCount = 24;
        list->pVScroller = MakeScroller(list, 270, 100);
        list->pVScroller->SetAnchorBottom(0);
        list->pVScroller->pDown->SetAnchorBottom(0);
        combo->pListBox = list;
        FillEntries(combo->entries, 40);
        combo->pDropForm->Hide(1);
        screen->UpdateLayout(1);
        combo->InitializeTree();
        combo->Hide(1);
        combo->Show(0);
        // Attached after the first show, so the log counts only what a test does itself.
        combo->SelectionChangedEvent.Add(&changes, &TEventLog::Record);
    }
    void Toggle() { combo->pDrop->ClickEvent.Fire(combo->pDrop, nullptr); }
    void ClickRow(int rowControl)
    {
        // The row's only child is its "itemname" label, and the click is fired there. The number
        // is that of the row control, which equals the entry's index only while the list is not
        // scrolled.
        TControl* label = combo->pListBox->aDetail[rowControl]->lChild.pFirst;
        label->ClickEvent.Fire(label, nullptr);
    }

    TComboBox* combo = nullptr;
    TEventLog changes;
};

TEST_F(ComboTest, TheListOpensBelowOrAboveTheBox)
{
    Build(100);
    EXPECT_EQ(Text(combo->pLabel), u"E0");
    EXPECT_FLOAT_EQ(combo->pLabel->Current.Offset.width, 260);  // up to the drop button
    Toggle();
    ASSERT_TRUE(combo->IsOpen());
    // The form starts at the box's lower edge, 100 + 40 = 140, and is 24 rows of 40 = 960 high,
    // whatever height it was made with.
    EXPECT_FLOAT_EQ(combo->pDropForm->Current.Offset.y, 140);
    EXPECT_FLOAT_EQ(combo->pDropForm->Current.Offset.height, 960);
    // 40 entries: 24 rows show, and the scroller.
    EXPECT_EQ(combo->pListBox->GetRowsThatFit(), 24);
    EXPECT_EQ(combo->pListBox->aBoundRow[23], 1023);
    EXPECT_FALSE(Hidden(combo->pListBox->pVScroller));
    EXPECT_EQ(Text(static_cast<TLabel*>(combo->pListBox->aDetail[5]->lChild.pFirst)), u"E5");
    // Opening moves the focus into the list, and closing hands it back to the combo box.
    EXPECT_EQ(state.focus, combo->pListBox);
    // The drop button closes it again.
    Toggle();
    EXPECT_FALSE(combo->IsOpen());
    EXPECT_EQ(state.focus, combo);

    // At the bottom of the screen it opens above the box.
    Build(1150);
    Toggle();
    // Below the box the form would end at 1190 + 960 = 2150, past the screen's height of 1200. At
    // y = 100 it ended at 1100 and fitted.
    EXPECT_FLOAT_EQ(combo->pDropForm->Current.Offset.y, 1150 - 960);
}

TEST_F(ComboTest, ChoosingARowSelectsItAndCloses)
{
    Build(100);
    TEventLog clicks;
    // The combo box's own click event is logged apart from the selection change: choosing a row
    // must fire each of them once.
    combo->ClickEvent.Add(&clicks, &TEventLog::Record);
    Toggle();
    ClickRow(3);
    EXPECT_EQ(combo->selected, 3);
    EXPECT_EQ(Text(combo->pLabel), u"E3");
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_EQ(clicks.Count(), 1);
    EXPECT_FALSE(combo->IsOpen());
    EXPECT_EQ(state.focus, combo);
    // The same row again: no selection change.
    Toggle();
    ClickRow(3);
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_FALSE(combo->IsOpen());
    // Focus leaving the list for another control closes it; for the combo box it stays open.
    Toggle();
    TButton* other = Make<TButton>("Other", 500, 500, 50, 50, screen);
    other->UpdateLayout(0);
    combo->SetFocus();
    // The event is fired by hand, and what follows depends on which control has the focus at that
    // moment. SetFocus therefore has to come before it in both halves.
    combo->pListBox->DeactivateEvent.Fire(combo->pListBox, nullptr);
    EXPECT_TRUE(combo->IsOpen());
    other->SetFocus();
    combo->pListBox->DeactivateEvent.Fire(combo->pListBox, nullptr);
    EXPECT_FALSE(combo->IsOpen());
    // Indexes are limited to the entries.
    combo->SetSelectedIndex(-4);
    EXPECT_EQ(combo->selected, 0);
    combo->SetSelectedIndex(500);
    // The last of 40 entries has index 39.
    EXPECT_EQ(combo->selected, 39);
}

TEST_F(CompositeTest, SelectorsStepThroughTheirEntries)
{
    auto* selector = Make<TSelector>("Selector", 0, 0, 300, 40, Screen());
    selector->pLeft = Make<TButton>("Previous", 0, 0, 40, 40, selector);
    selector->pRight = Make<TButton>("Next", 260, 0, 40, 40, selector);
    // Made only 10 wide on purpose: arranging must place it after the left arrow at 40 and give it
    // 300 - 40 - 40 = 220.
    selector->pLabel = Make<TLabel>("Text", 0, 0, 10, 40, selector);
    selector->hideArrows = 1;
    FillEntries(selector->entries, 3);
    selector->UpdateLayout(1);
    selector->InitializeTree();
    TEventLog changes;
    selector->SelectionChangedEvent.Add(&changes, &TEventLog::Record);
    EXPECT_FALSE(selector->pLeft->Flags & kVisible);
    EXPECT_EQ(Text(selector->pLabel), u"E0");
    EXPECT_FLOAT_EQ(selector->pLabel->Current.Offset.x, 40);
    EXPECT_FLOAT_EQ(selector->pLabel->Current.Offset.width, 220);
    // At the first entry a step to the left is refused with 0, and neither the selection nor the
    // event log changes.
    EXPECT_EQ(selector->ExecuteAction(selector, TName("Left"), 0), 0);
    EXPECT_EQ(selector->selected, 0);
    EXPECT_EQ(changes.Count(), 0);
    selector->SetSelectedIndex(300);
    EXPECT_EQ(selector->selected, 2);
    EXPECT_EQ(Text(selector->pLabel), u"E2");
    EXPECT_TRUE(selector->pLeft->Flags & kVisible);
    EXPECT_FALSE(selector->pRight->Flags & kVisible);
    selector->pLeft->ClickEvent.Fire(selector->pLeft, nullptr);
    EXPECT_EQ(selector->selected, 1);
    // The two changes are the jump from 0 to 2, where 300 was limited to the last index, and the
    // step back to 1. The refused step added none.
    EXPECT_EQ(changes.Count(), 2);
    // Without hiding, the arrows are disabled at the ends.
    selector->hideArrows = 0;
    selector->SetSelectedIndex(0);
    EXPECT_FALSE(selector->pLeft->Flags & kEnabled);
    TSelector empty;
    // With no entries there is no index to limit to, so the call returns 0.
    EXPECT_EQ(empty.SetSelectedIndex(1), 0);
}

// A slider's track and a selector's label sit between the arrows. When the update pass reports that
// the control moved or was resized (its flags untouched, as when its form is re-scaled), they follow.
TEST_F(CompositeTest, SlidersAndSelectorsRearrangeWhenTheUpdatePassReportsAMove)
{
    UX::TControl* screen = Screen();
    auto* slider = Make<TSlider>("Slider", 0, 0, 300, 30, screen);
    slider->pLeft = Make<TButton>("Less", 0, 0, 30, 30, slider);
    slider->pRight = Make<TButton>("More", 270, 0, 30, 30, slider);
    slider->pTrackbar = Make("Track", 0, 0, 300, 30, slider);
    auto* selector = Make<TSelector>("Selector", 0, 100, 300, 40, screen);
    selector->pLeft = Make<TButton>("Previous", 0, 0, 40, 40, selector);
    selector->pRight = Make<TButton>("Next", 260, 0, 40, 40, selector);
    selector->pLabel = Make<TLabel>("Text", 0, 0, 10, 40, selector);
    FillEntries(selector->entries, 3);
    for (TControl* c : {static_cast<TControl*>(slider), static_cast<TControl*>(selector)})
    {
        c->UpdateLayout(1);
        c->InitializeTree();
    }
    // Puts the track between its arrows first, so that the loop starts from a known inset of 30.
    slider->Arrange();
    struct TCase
    {
        TControl* control;
        TControl* part;
        float inset;  // the left arrow's width
        float right;  // the right arrow's width
    };
    const TCase cases[] = {{slider, slider->pTrackbar, 30, 30}, {selector, selector->pLabel, 40, 40}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.control->Name.GetString());
        // Moved and widened by its parent's layout alone: the part is left behind until the update.
        c.control->Layout.Offset.x = c.control->Anchors.left = 500;
        c.control->Layout.Offset.width = 600;
        c.control->UpdateLayout(0);
        // Clears the changed flag, which leaves the last argument of Update as the only report of
        // the move. With 0 the part must stay where it was, and with 1 it must follow.
        c.control->Flags &= ~kChanged;
        c.control->Update(nullptr, 0.0f, 0);
        EXPECT_FLOAT_EQ(c.part->FrameRect.x, c.inset) << "nothing reported, nothing arranged";
        EXPECT_FLOAT_EQ(c.part->FrameRect.y, c.control->FrameRect.y);
        c.control->Update(nullptr, 0.0f, 1);
        EXPECT_FLOAT_EQ(c.part->FrameRect.x, 500 + c.inset);
        // The track becomes 600 - 30 - 30 = 540 wide and the label 600 - 40 - 40 = 520.
        EXPECT_FLOAT_EQ(c.part->FrameRect.width, 600 - c.inset - c.right);
    }
}

// Sets up a control that refers to a tip object held by the fixture. The tip's label belongs to
// the screen, not to the owner, and starts hidden.
class ToolTipTest : public CompositeTest
{
protected:
    void SetUp() override
    {
        CompositeTest::SetUp();
        screen = Screen();
        owner = Make("Owner", 100, 100, 200, 40, screen);
        owner->Flags |= kToolTip;
        owner->pToolTip = &tip;
        owner->ToolTipText.AssignText(u"Tip");
        tip.pLabel = Make<TLabel>("TipLabel", 0, 0, 10, 10, screen);
        tip.pLabel->Hide(1);
        screen->UpdateLayout(1);
    }
    void Pointer(float x, float y)
    {
        // Goes through the screen, so entering and leaving the owner follow from the position
        // alone. The owner covers x 100 to 300 and y 100 to 140.
        TMouse mouse = Mouse(x, y);
        screen->HandleMouse(&mouse, 1);
    }
    TControl* owner = nullptr;
    TSimpleToolTip tip;
};

TEST_F(ToolTipTest, TheTipShowsAfterItsDelayAndHidesOnLeave)
{
    Pointer(150, 110);
    EXPECT_EQ(tip.owner, owner);
    EXPECT_EQ(Text(tip.pLabel), u"Tip");
    // The waiting time adds up over updates: 0.3 is too short, 0.6 in all is enough.
    tip.Update(0.3f);
    EXPECT_FALSE(tip.shown);
    tip.Update(0.3f);
    EXPECT_TRUE(tip.shown);
    EXPECT_TRUE(tip.pLabel->Flags & kVisible);
    // Just below the owner, at its left edge.
    EXPECT_FLOAT_EQ(tip.pLabel->Current.Offset.x, 100);
    // The owner's top at 100 plus its height of 40.
    EXPECT_FLOAT_EQ(tip.pLabel->Current.Offset.y, 140);
    Pointer(900, 900);
    EXPECT_FALSE(tip.shown);
    EXPECT_FALSE(tip.pLabel->Flags & kVisible);
    EXPECT_EQ(tip.owner, nullptr);
    // With a display time it also goes by itself.
    tip.displayTime = 2.0f;
    Pointer(150, 110);
    tip.Update(0.5f);
    EXPECT_TRUE(tip.shown);
    tip.Update(1.0f);
    EXPECT_TRUE(tip.shown);
    // The two updates since the tip appeared add up to the display time of 2.0, and reaching it is
    // enough to hide the tip.
    tip.Update(1.0f);
    EXPECT_FALSE(tip.shown);
}

TEST_F(ToolTipTest, TipsOfTallOwnersFollowThePointerAndStayOnScreen)
{
    owner->Layout.Offset.height = 300;
    owner->UpdateLayout(0);
    TMouse mouse = Mouse(150, 200);
    tip.Begin(owner, &mouse);
    // For an owner this tall the tip is placed 10 right of the pointer and 20 below it: 150 + 10
    // and 200 + 20.
    EXPECT_FLOAT_EQ(tip.pLabel->Current.Offset.x, 160);
    EXPECT_FLOAT_EQ(tip.pLabel->Current.Offset.y, 220);
    mouse = Mouse(1915, 1195);
    tip.Begin(owner, &mouse);
    // The same offsets would give 1925 and 1215, beyond the 1920 x 1200 screen. The tip is moved
    // back until its 20 x 30 label ends at the edges.
    EXPECT_FLOAT_EQ(tip.pLabel->Current.Offset.x, 1920 - 20);  // no font: 0 + 20 wide
    EXPECT_FLOAT_EQ(tip.pLabel->Current.Offset.y, 1200 - 30);
}

TEST_F(ManagerTest, TheManagersTipCountsDown)
{
    TSimpleToolTip tip;
    // Sets the remaining delay directly, with no owner or pointer involved. The manager's update
    // of 0.6 exceeds it, which shows that the manager passes its time on to the tip.
    tip.showCountdown = 0.5f;
    manager.pToolTip = &tip;
    manager.UpdateManager(0.6f);
    EXPECT_TRUE(tip.shown);
    // The tip is local to this test while the manager belongs to the fixture and outlives it, so
    // the pointer must be cleared before the tip goes.
    manager.pToolTip = nullptr;
}
}  // namespace
