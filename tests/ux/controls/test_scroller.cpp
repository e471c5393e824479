// The vertical scroller, the panel and the slider.

#include "composite_fixture.h"
#include "core/system/timer.h"

using namespace UX;
using namespace uxtest;

namespace
{
class ScrollerTest : public CompositeTest
{
protected:
    void SetUp() override
    {
        CompositeTest::SetUp();
        screen = Screen();
        host = Make("Host", 0, 0, 400, 300, screen);
        scroller = MakeScroller(host);
        scroller->total = 100;
        scroller->visible = 10;
        screen->UpdateLayout(1);
        scroller->InitializeTree();
        savedFrameTime = gTimer->realFrameTime;
    }
    void TearDown() override
    {
        gTimer->realFrameTime = savedFrameTime;
        CompositeTest::TearDown();
    }
    float ThumbTop() const { return scroller->pSlider->Current.Offset.y; }
    float ThumbHeight() const { return scroller->pSlider->Current.Offset.height; }
    // One pointer pass over the screen.
    void Pointer(float x, float y, uint32_t buttons)
    {
        TMouse mouse = Mouse(x, y, buttons);
        screen->HandleMouse(&mouse, 1);
        scroller->Update(&mouse, 0.0f, 0);
    }

    TControl* host = nullptr;
    TVScroller* scroller = nullptr;
    float savedFrameTime = 0.0f;
};

TEST_F(ScrollerTest, PositionsStayWithinTheTotal)
{
    TEventLog scrolls;
    scroller->ScrollEvent.Add(&scrolls, &TEventLog::Record);
    struct TCase
    {
        int request, position, answer;
    };
    const TCase cases[] = {{-5, 0, 1}, {40, 40, 0}, {200, 90, 0}, {90, 90, 1}};
    for (const TCase& c : cases)
    {
        EXPECT_EQ(scroller->SetPosition(c.request), c.answer) << c.request;
        EXPECT_EQ(scroller->position, c.position) << c.request;
    }
    EXPECT_EQ(scrolls.Count(), 2);
    // The thumb: visible / total of the 240-pixel track, at the position's share of it.
    EXPECT_FLOAT_EQ(ThumbHeight(), 24);
    EXPECT_FLOAT_EQ(ThumbTop(), 30 + 216);
    EXPECT_FALSE(scroller->pDown->Flags & kEnabled);
    EXPECT_TRUE(scroller->pUp->Flags & kEnabled);
    // A smaller total pulls the position back.
    scroller->SetTotal(50);
    EXPECT_EQ(scroller->position, 40);
    // More visible than there is: always 0, the thumb fills the track and is disabled.
    scroller->SetTotal(10);
    scroller->SetVisible(20);
    scroller->SetPosition(5);
    EXPECT_EQ(scroller->position, 0);
    scroller->UpdateThumb();
    EXPECT_FLOAT_EQ(ThumbTop(), 30);
    EXPECT_FLOAT_EQ(ThumbHeight(), 240);
    EXPECT_FALSE(scroller->pSlider->Flags & kEnabled);
}

TEST_F(ScrollerTest, HeldButtonsScrollEveryFrame)
{
    scroller->step = 2;
    scroller->pDown->Flags |= kPressed;
    scroller->Update(nullptr, 0.1f, 0);
    EXPECT_EQ(scroller->position, 4);  // 2 x 0.1 x 24 = 4.8
    scroller->pDown->Flags &= ~kPressed;
    scroller->pUp->Flags |= kPressed;
    scroller->Update(nullptr, 0.1f, 0);
    EXPECT_EQ(scroller->position, 0);

    // In a grid: one row per frame, whatever the frame time.
    MakeGrid(4, 10);
    grid->pVScroller->pDown->Flags |= kPressed;
    grid->pVScroller->Update(nullptr, 0.5f, 0);
    grid->pVScroller->Update(nullptr, 0.5f, 0);
    EXPECT_EQ(grid->firstRow, 2);
}

TEST_F(ScrollerTest, TheDraggedThumbStopsAtTheEndAndTheReleaseEndsTheDrag)
{
    Pointer(385, 45, kMouseLeftPressed | kMouseLeftHeld);
    EXPECT_TRUE(scroller->dragging);
    Pointer(385, 100, kMouseLeftHeld);
    EXPECT_EQ(scroller->position, 23);  // (100 - 15 - 30) x 100 / 240 + 0.5
    EXPECT_FLOAT_EQ(ThumbTop(), 85);    // follows the pointer
    Pointer(385, 900, kMouseLeftHeld);   // far past the end, off the thumb
    EXPECT_EQ(scroller->position, 90);
    EXPECT_FLOAT_EQ(ThumbTop(), 246);
    Pointer(385, 900, kMouseLeftReleased);
    EXPECT_FALSE(scroller->dragging);
    Pointer(385, 50, kMouseLeftHeld);
    EXPECT_EQ(scroller->position, 90);
}

TEST_F(ScrollerTest, APanelScrollsItsContent)
{
    auto* panel = Make<TPanel>("Panel", 0, 0, 400, 300, screen);
    panel->pContainer = Make("Content", 0, 0, 370, 1000, panel);
    panel->pVScroller = MakeScroller(panel);
    screen->UpdateLayout(1);
    panel->InitializeTree();
    panel->SetContentHeight(200);
    EXPECT_TRUE(Hidden(panel->pVScroller));
    // With keep frame only the parts go.
    panel->keepFrame = 1;
    panel->SetContentHeight(250);
    EXPECT_FALSE(Hidden(panel->pVScroller));
    EXPECT_TRUE(Hidden(panel->pVScroller->pSlider));
    panel->SetContentHeight(600);
    EXPECT_FALSE(Hidden(panel->pVScroller->pSlider));
    EXPECT_EQ(panel->pVScroller->total, 600);
    EXPECT_EQ(panel->pVScroller->visible, 300);
    panel->pVScroller->SetPosition(150);
    EXPECT_FLOAT_EQ(panel->pContainer->Current.Offset.y, -150);
    // "ScrollDown" only over the panel: step x frame time x 24.
    gTimer->realFrameTime = 0.5f;
    panel->pVScroller->step = 10;
    EXPECT_EQ(panel->ExecuteAction(panel, TName("ScrollDown"), 0), 1);
    EXPECT_EQ(panel->pVScroller->position, 150);
    panel->Flags |= kChildHovered;
    EXPECT_EQ(panel->ExecuteAction(panel, TName("ScrollDown"), 0), 0);
    EXPECT_EQ(panel->pVScroller->position, 270);
    // Shown again: back to the top.
    panel->Hide(1);
    panel->Show(0);
    EXPECT_EQ(panel->pVScroller->position, 0);
}

// Outside a grid a timed scroll moves step x 24 units a second at any frame rate (the credits' step 3:
// 72 a second), also where one frame's share is below one unit.
TEST_F(ScrollerTest, TimedScrollsKeepTheirSpeedAtEveryFrameRate)
{
    for (const int fps : {30, 60, 75, 144})
    {
        scroller->total = 1000;
        scroller->visible = 10;
        scroller->step = 3;
        scroller->SetPosition(0);
        for (int frame = 0; frame < fps; ++frame)
            scroller->_Scroll(1, 1.0f / float(fps));
        EXPECT_NEAR(scroller->position, 72, 1) << fps << " frames a second";
        // Back up at the same speed.
        for (int frame = 0; frame < fps; ++frame)
            scroller->_Scroll(-1, 1.0f / float(fps));
        EXPECT_NEAR(scroller->position, 0, 2) << fps << " frames a second";
    }
}

class SliderTest : public CompositeTest
{
protected:
    void SetUp() override
    {
        CompositeTest::SetUp();
        slider = Make<TSlider>("Slider", 0, 0, 300, 30, Screen());
        slider->pLeft = Make<TButton>("Less", 0, 0, 30, 30, slider);
        slider->pRight = Make<TButton>("More", 270, 0, 30, 30, slider);
        slider->pTrackbar = Make("Track", 0, 0, 300, 30, slider);
        slider->UpdateLayout(1);
        slider->InitializeTree();
        slider->Arrange();
        slider->ValueChangedEvent.Add(&changes, &TEventLog::Record);
    }
    TSlider* slider = nullptr;
    TEventLog changes;
};

TEST_F(SliderTest, KeysButtonsAndTheTrackSetTheValue)
{
    EXPECT_FLOAT_EQ(slider->pTrackbar->Current.Offset.x, 30);
    EXPECT_FLOAT_EQ(slider->pTrackbar->Current.Offset.width, 240);
    slider->SetValue(10);
    EXPECT_FALSE(slider->pRight->Flags & kEnabled);
    EXPECT_EQ(slider->ExecuteAction(slider, TName("Right"), 0), 0);
    EXPECT_EQ(slider->value, 10);
    EXPECT_EQ(changes.Count(), 1);
    slider->pLeft->ClickEvent.Fire(slider->pLeft, nullptr);
    EXPECT_EQ(slider->value, 9);
    EXPECT_TRUE(slider->pRight->Flags & kEnabled);
    // Three quarters along the track of 0..10: 7.5 + 0.5 truncated.
    TMouse mouse = Mouse(30 + 180, 15, kMouseLeftReleased);
    slider->pTrackbar->ClickEvent.Fire(slider->pTrackbar, &mouse);
    EXPECT_EQ(slider->value, 8);
    slider->ExecuteAction(slider, TName("Left"), 0);
    EXPECT_EQ(slider->value, 7);
    EXPECT_EQ(changes.Count(), 4);
}

TEST_F(SliderTest, TheTrackShowsTheFilledShare)
{
    TTransitionStyle* style = state.AddStyle("Track");
    TDxTexture* full = Texture("full", 64, 8);
    TDxTexture* empty = Texture("empty", 64, 8);
    style->aTransition[1]._Image.SetTexture(full);
    style->aTransition[2]._Image.SetTexture(empty);
    slider->pTrackbarStyle = style;
    slider->SetValue(5);
    slider->Render();
    ASSERT_EQ(canvas.quads.size(), 2u);
    EXPECT_EQ(canvas.quads[0].texture, full);
    EXPECT_FLOAT_EQ(canvas.quads[0].Left(), 29.5f);
    EXPECT_FLOAT_EQ(canvas.quads[0].Right(), 149.5f);
    EXPECT_FLOAT_EQ(canvas.quads[0].corner[2][2], 0.5f);  // the texture is cut, not squeezed
    EXPECT_EQ(canvas.quads[1].texture, empty);
    EXPECT_FLOAT_EQ(canvas.quads[1].corner[0][2], 0.5f);
}
}  // namespace
