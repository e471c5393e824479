// The stacker and the track bar.

#include "composite_fixture.h"
#include "core/system/timer.h"
#include "ux/controls/ux.control.stacker.h"
#include "ux/ux.controlmanager.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Checks how a stacker flows its items into rows and animates them, how a track bar turns pointer
// and key input into values, and how controls are cloned and loaded records repaired. The fixtures
// build small control trees by hand, with sizes chosen so that the expected positions are round
// numbers. Tests then change fields directly and call the layout, input or clone entry point,
// reading back offsets, counts and fired events. The global frame time is shared with the rest of
// the program, so the stacker fixture restores it, and clones live in program-wide control
// managers that their test empties at the end.
class StackerTest : public CompositeTest
{
protected:
    void SetUp() override
    {
        CompositeTest::SetUp();
        savedFrameTime = gTimer->realFrameTime;
        stacker = Make<TStacker>("Stacker", 0, 0, 300, 400, Screen());
        stacker->alignment = 10;  // left and top
        // Three items of 100 exactly fill the width of 300, which makes the edge rule decide
        // between two and three per row.
        for (int i = 0; i < 5; ++i)
        {
            TControl* item = Make("Item", 0, 0, 100, 50, stacker);
            item->UserData = i;
            stacker->aDetail[i] = item;
        }
        stacker->detailCount = 5;
        stacker->itemCount = 5;
        stacker->UpdateLayout(1);
    }
    void TearDown() override
    {
        gTimer->realFrameTime = savedFrameTime;
        CompositeTest::TearDown();
    }
    // Copies the number of items in each row, top row first, so that a whole arrangement compares
    // as one vector.
    std::vector<int> Lines() const
    {
        return std::vector<int>(stacker->lineItems.data, stacker->lineItems.data + stacker->lineItems.count);
    }
    float X(int i) const { return stacker->aDetail[i]->Current.Offset.x; }
    float Y(int i) const { return stacker->aDetail[i]->Current.Offset.y; }

    TStacker* stacker = nullptr;
    float savedFrameTime = 0.0f;
};

TEST_F(StackerTest, ItemsFlowIntoRows)
{
    struct TCase
    {
        uint32_t options;
        uint8_t limit;
        std::vector<int> lines;
    };
    // The third item spans 200 to 300, so it touches the edge without crossing it. The first case
    // moves it down, the second keeps it as the last of its row, and the third has already ended
    // the row at two.
    const TCase cases[] = {
        {kStackerTestFirst, 0, {2, 2, 1}},  // an item that would reach the edge starts the next row
        {0, 0, {3, 2}},                     // the item that reaches the edge closes the row
        {0, 2, {2, 2, 1}},                  // two per row even though three fit
    };
    for (const TCase& c : cases)
    {
        stacker->options = c.options;
        stacker->rowLimit = c.limit;
        stacker->Arrange(1);
        EXPECT_EQ(Lines(), c.lines) << c.options << " " << int(c.limit);
    }
    // The last case's arrangement is still in place: rows of two, so item 4 stands alone in the
    // third row at 2 * 50 = 100, and three rows make a height of 150.
    EXPECT_FLOAT_EQ(X(4), 0);
    EXPECT_FLOAT_EQ(Y(4), 100);
    EXPECT_FLOAT_EQ(X(1), 100);
    EXPECT_FLOAT_EQ(stacker->GetContentHeight(), 150);
    // Hidden items take no place; showing one again moves the others.
    stacker->aDetail[0]->Hide(1);
    stacker->Arrange(0);
    EXPECT_EQ(Lines(), (std::vector<int>{2, 2}));
    EXPECT_FLOAT_EQ(X(1), 0);
    stacker->aDetail[0]->Show(0);
    stacker->Arrange(0);
    EXPECT_FLOAT_EQ(X(1), 100);
    // Centred across and along: a row of one item in the middle.
    stacker->alignment = 1;
    stacker->Arrange(1);
    // The row holds one item, so it starts at (300 - 100) / 2 = 100.
    EXPECT_FLOAT_EQ(X(4), 100);
    EXPECT_FLOAT_EQ(Y(0), 125);  // 150 high in the middle of 400
}

TEST_F(StackerTest, AnimatedItemsArriveAfterTheAnimationTime)
{
    stacker->options = 0;
    stacker->Arrange(1);
    // With three per row, item 3 opens the second row. Hiding item 0 later gives it the third
    // place of the first row, x = 200.
    ASSERT_FLOAT_EQ(X(3), 0);
    stacker->animationTime = 0.5f;
    for (int i = 0; i < 5; ++i)
        stacker->aItem[i].state = kStackerItemArrived;
    // Item 4 is kept out of the animation as the counterexample to the others.
    stacker->aItem[4].state = kStackerItemStill;
    stacker->aDetail[0]->Hide(1);  // everything moves up one place
    // Four frames of 0.125 s add up to the animation time of 0.5 s, and the sums are exact in
    // binary floating point, so arrival falls precisely on the fourth Arrange.
    gTimer->realFrameTime = 0.125f;
    stacker->Arrange(0);
    const float first = X(3);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 200);
    for (int frame = 1; frame < 3; ++frame)
        stacker->Arrange(0);
    EXPECT_LT(X(3), 200);  // not yet there after 0.375 s
    stacker->Arrange(0);
    EXPECT_FLOAT_EQ(X(3), 200);
    EXPECT_FLOAT_EQ(Y(3), 0);
    EXPECT_EQ(stacker->aItem[3].state, kStackerItemArrived);
    // Its new place would be x = 0 in the second row, so x = 100 shows that it did not move; y is
    // 50 in both places.
    EXPECT_FLOAT_EQ(X(4), 100);  // state 0: left alone
    EXPECT_FLOAT_EQ(Y(4), 50);
}

TEST_F(StackerTest, AClickInsideAnItemReportsItsIndex)
{
    TLabel* label = Make<TLabel>("Label", 0, 0, 50, 20, stacker->aDetail[2]);
    stacker->InitializeTree();
    struct TLog
    {
        int Record(TControl*, TStacker::TItemClickArgs* args)
        {
            index = args->index;
            control = args->control;
            return 0;
        }
        int index = -1;
        TControl* control = nullptr;
    } log;
    stacker->ItemClickedEvent.Add(&log, &TLog::Record);
    // The click is fired on the label, not on the item around it: the index names the enclosing
    // item, while the control reported is the one clicked.
    label->ClickEvent.Fire(label, nullptr);
    EXPECT_EQ(log.index, 2);
    EXPECT_EQ(log.control, label);
}

class TrackBarTest : public CompositeTest
{
protected:
    void SetUp() override
    {
        CompositeTest::SetUp();
        screen = Screen();
        bar = Make<TTrackBar>("Bar", 100, 0, 300, 40, screen);
        // On the screen the scale runs from 100 + 50 = 150 to 350, so one step of a 0..10 range is
        // 20 pixels.
        bar->pScale = Make("Scale", 50, 10, 200, 20, bar);
        bar->pSlider = Make<TButton>("Thumb", 0, 0, 20, 40, bar);
        bar->pSlider->Flags |= kKeepsCapture;  // as layouts make thumbs
        screen->UpdateLayout(1);
        bar->InitializeTree();
        bar->ValueChangedEvent.Add(this, &TrackBarTest::Record);
    }
    int Record(TControl*, int32_t* dragging)
    {
        changes.push_back(*dragging);
        return 0;
    }
    // Runs one frame: the screen routes the mouse record first, then the bar updates from the same
    // record. The height of 20 lies within both the thumb and the scale.
    void Pointer(float x, uint32_t buttons)
    {
        TMouse mouse = Mouse(x, 20, buttons);
        screen->HandleMouse(&mouse, 1);
        bar->Update(&mouse, 0.0f, 0);
    }
    TTrackBar* bar = nullptr;
    // Holds the dragging flag passed with each change, not the value.
    std::vector<int> changes;
};

TEST_F(TrackBarTest, TheThumbIsDraggedAlongTheScale)
{
    // Places the thumb at 240 to 260, so that the press at 250 lands on it.
    bar->OnRefresh();
    EXPECT_FLOAT_EQ(bar->pSlider->Current.Offset.x, 100 + 150 - 10);  // value 5 of 0..10, centred
    Pointer(250, kMouseLeftPressed | kMouseLeftHeld);
    EXPECT_TRUE(bar->dragging);
    Pointer(330, kMouseLeftHeld);
    // (330 - 150) / 200 * 10 = 9.
    EXPECT_EQ(bar->value, 9);
    Pointer(900, kMouseLeftHeld);  // past the scale's end
    // The position would give 37.5, which is held to the maximum.
    EXPECT_EQ(bar->value, 10);
    Pointer(900, kMouseLeftReleased);
    EXPECT_FALSE(bar->dragging);
    // The press itself reports nothing; the two moves report 1 while dragging, and the release
    // reports 0.
    EXPECT_EQ(changes, (std::vector<int>{1, 1, 0}));
    EXPECT_FLOAT_EQ(bar->pSlider->Current.Offset.x, 100 + 250 - 10);
}

TEST_F(TrackBarTest, ScaleClicksAndKeys)
{
    TMouse mouse = Mouse(100 + 50 + 150, 20, kMouseLeftReleased);
    bar->pScale->ClickEvent.Fire(bar->pScale, &mouse);
    EXPECT_EQ(bar->value, 8);  // 7.5 + 0.5
    bar->SetValue(0, 0);
    // Drops the changes made so far, so that the counts below start from zero.
    changes.clear();
    EXPECT_EQ(bar->ExecuteAction(bar, TName("Left"), 0), 0);
    EXPECT_EQ(bar->value, 0);
    EXPECT_TRUE(changes.empty());
    bar->ExecuteAction(bar, TName("Right"), 0);
    EXPECT_EQ(bar->value, 1);
    EXPECT_EQ(bar->SetValue(1, 0), 1);
    EXPECT_EQ(bar->SetValue(1, 1), 0);  // forced
    // The step to the right and the forced set are reported; setting the same value unforced
    // returns 1 and reports nothing.
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(StackerTest, LoadedStackersKeep256Items)
{
    TLogCapture log;
    stacker->detailCount = 300;
    stacker->itemCount = -4;
    stacker->aItem[1].progress = 7.0f;
    stacker->_CheckRecord();
    EXPECT_EQ(stacker->detailCount, 256);
    EXPECT_EQ(stacker->itemCount, 0);
    // A progress out of range goes back to zero instead of to the nearest bound.
    EXPECT_EQ(stacker->aItem[1].progress, 0.0f);
    EXPECT_EQ(stacker->aDetail[0], nullptr);  // not a loaded control
    EXPECT_TRUE(log.Contains("'Stacker': 300 items, at most 256 are kept"));
}
}  // namespace

namespace
{
// Deletes every control the named manager holds, not just one test's copies. T must be the class
// that this manager stores, since the cast is unchecked, and the name must belong to a registered
// manager because the result of Find is used directly.
template <class T>
void DropCopies(const char* className)
{
    static_cast<TControlManagerTemplate<T>*>(TControlManager::Find(TName(className)))->controls.DeleteAndFree();
}

TEST_F(CompositeTest, CopiesOfSubtreesAreMadeThroughTheControlManagers)
{
    auto* slider = Make<TSlider>("Slider", 0, 0, 300, 30, Screen());
    slider->pLeft = Make<TButton>("Less", 0, 0, 30, 30, slider);
    slider->pRight = Make<TButton>("More", 270, 0, 30, 30, slider);
    auto* track = Make<TLabel>("Track", 0, 0, 300, 30, slider);
    slider->pTrackbar = track;
    track->text.AssignText(u"track");
    slider->ToolTipText.AssignText(u"tip");
    slider->maximum = 50;
    TEventLog changes;
    slider->ValueChangedEvent.Add(&changes, &TEventLog::Record);
    auto* copy = static_cast<TSlider*>(TControlManager::Clone(slider));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->maximum, 50);
    EXPECT_FALSE(copy->ValueChangedEvent.HasHandlers());
    EXPECT_EQ(copy->pParent, nullptr);
    ASSERT_EQ(copy->ChildCount, 3);
    // The children were made in the order left, right, track, so the first and last child of the
    // copy identify its parts.
    EXPECT_EQ(copy->pLeft, copy->lChild.pFirst);  // parts lead to the copies
    EXPECT_EQ(copy->pTrackbar, copy->lChild.pLast);
    EXPECT_NE(copy->pTrackbar, track);
    auto* trackCopy = static_cast<TLabel*>(copy->pTrackbar);
    EXPECT_EQ(std::u16string(trackCopy->text.GetText()), u"track");
    EXPECT_NE(trackCopy->text.literal, track->text.literal);  // its own text
    EXPECT_EQ(std::u16string(copy->ToolTipText.GetText()), u"tip");
    EXPECT_NE(copy->ToolTipText.literal, slider->ToolTipText.literal);

    // A stacker without items takes a copy of each source item.
    auto* source = Make<TStacker>("Source", 0, 0, 300, 300);
    source->alignment = 21;
    source->animationTime = 0.5f;
    for (int i = 0; i < 2; ++i)
        source->aDetail[i] = Make<TButton>("Item", 0, 0, 50, 50, source);
    source->detailCount = 2;
    auto* target = Make<TStacker>("Target", 0, 0, 300, 300);
    target->OnClone(source);
    EXPECT_EQ(target->alignment, 21);
    // Alignment is taken over from the source, but its animation time of 0.5 is not.
    EXPECT_EQ(target->animationTime, 0.0f);
    ASSERT_EQ(target->detailCount, 2);
    // The test never numbers the source items itself; the copy carries its index in UserData.
    EXPECT_EQ(target->aDetail[1]->UserData, 1);
    EXPECT_EQ(target->aDetail[1]->pParent, target);
    EXPECT_NE(target->aDetail[0], source->aDetail[0]);
    // A class without a manager is refused.
    TLogCapture log;
    EXPECT_EQ(TControlManager::Clone(Make("Plain")), nullptr);
    DropCopies<TSlider>("TSlider");
    DropCopies<TButton>("TButton");
    DropCopies<TLabel>("TLabel");
}
}  // namespace
