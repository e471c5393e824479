// The keys every control class binds for itself, routed by the UX manager as in the running game:
// sliders, selectors and track bars move by Left and Right while the focus lies on them or on one of
// their arrow buttons; panels and grids scroll by Up and Down while the focus lies inside them and by
// the wheel while the pointer is over them; forms move the focus by Tab.
#include "core/system/timer.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.stacker.h"
#include "ux/manager_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
class ControlKeysTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        savedFrameTime = gTimer->realFrameTime;
        layer = AddLayer();
        form = AddForm("Options", layer, 0, 0, 1000, 800);
        outside = Make<TButton>("Back", 0, 700, 200, 50, form);

        slider = Make<TSlider>("Volume", 0, 0, 300, 30, form);
        slider->pLeft = Make<TButton>("Less", 0, 0, 30, 30, slider);
        slider->pRight = Make<TButton>("More", 270, 0, 30, 30, slider);
        slider->pTrackbar = Make("Track", 0, 0, 300, 30, slider);

        panel = Make<TPanel>("Panel", 400, 0, 400, 300, form);
        panel->pContainer = Make("Content", 0, 0, 370, 1000, panel);
        inPanel = Make<TButton>("InPanel", 0, 0, 200, 50, panel->pContainer);
        auto* scroller = Make<TVScroller>("Scroller", 370, 0, 30, 300, panel);
        scroller->pUp = Make<TButton>("Up", 0, 0, 30, 30, scroller);
        scroller->pDown = Make<TButton>("Down", 0, 270, 30, 30, scroller);
        scroller->pSlider = Make<TButton>("Thumb", 0, 30, 30, 30, scroller);
        panel->pVScroller = scroller;

        layer->UpdateLayout(1);
        form->InitializeTree();
        slider->Arrange();
        panel->SetContentHeight(1000);
        panel->pVScroller->step = 10;
        gTimer->realFrameTime = 0.5f;
        // What the content build does: the classes' own keys, and every control with keys beyond
        // its own focus in the action-bearing list.
        for (TControl* c : {static_cast<TControl*>(form), static_cast<TControl*>(slider), static_cast<TControl*>(panel)})
        {
            c->RegisterActions();
            BearActions(c);
        }
    }
    void TearDown() override
    {
        gTimer->realFrameTime = savedFrameTime;
        ManagerTest::TearDown();
    }
    void Press(const char* key, float x = 1900, float y = 1100)
    {
        Key(key);
        Frame(x, y);
    }

    float savedFrameTime = 0;
    TLayer* layer = nullptr;
    TForm* form = nullptr;
    TButton* outside = nullptr;
    TSlider* slider = nullptr;
    TPanel* panel = nullptr;
    TButton* inPanel = nullptr;
};
}  // namespace

TEST_F(ControlKeysTest, LeftAndRightMoveASliderWhileTheFocusIsOnItOrItsArrows)
{
    slider->SetValue(5);
    struct TCase
    {
        const char* what;
        TControl* focus;
        const char* key;
        int value;
    };
    const TCase cases[] = {
        {"on the slider", slider, "Right", 6},
        {"on its Less arrow", slider->pLeft, "Left", 5},
        {"on its More arrow", slider->pRight, "Right", 6},
        {"outside it", outside, "Left", 6},
        {"with shift", slider, "shift+Left", 6},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.focus->SetFocus();
        Press(c.key);
        EXPECT_EQ(slider->value, c.value);
    }
}

TEST_F(ControlKeysTest, APanelScrollsByUpAndDownWithTheFocusInsideAndByTheWheelUnderThePointer)
{
    TVScroller* scroller = panel->pVScroller;
    // Up and Down: only with the focus inside.
    outside->SetFocus();
    Press("Down");
    EXPECT_EQ(scroller->position, 0);
    inPanel->SetFocus();
    Press("Down");
    EXPECT_EQ(scroller->position, 120);  // step x frame time x 24
    Press("Up");
    EXPECT_EQ(scroller->position, 0);

    // The wheel: only with the pointer over the panel (its hover comes from the frame before).
    outside->SetFocus();
    Press("MouseScrollDown");
    EXPECT_EQ(scroller->position, 0);
    Frame(500, 100);
    Press("MouseScrollDown", 500, 100);
    EXPECT_EQ(scroller->position, 120);
    EXPECT_EQ(manager.busy, 3);  // a scroll keeps the UI busy as scrolling
}

TEST_F(ControlKeysTest, TabAndShiftTabMoveTheFocusThroughTheTopForm)
{
    Press("Tab");
    TControl* first = manager.pFocus;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsDescendantOf(form));
    Press("Tab");
    EXPECT_NE(manager.pFocus, first);
    Press("shift+Tab");
    EXPECT_EQ(manager.pFocus, first);
}
