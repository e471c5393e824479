// The UI event manager: pointer events through focusable and modal elements, focus by press, capture,
// layout by anchors and docks with its rounding, the virtual resolution, "ui.show" and the switch of
// buffered input for text entry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/system/command.h"
#include "engine/ui/uimanager.h"

namespace
{
// Records the events an element receives as "<element> <event>".
class TRecorder : public TUIEventHandler
{
public:
    // Keeps a pointer to the log of the fixture, so all recorders of a test write into one list in
    // the order of events.
    TRecorder(std::vector<std::string>* log, std::string text) : log(log), text(std::move(text)) {}
    void Handle(TUIPointerState*, TUIElement*) override { log->push_back(text); }
    std::vector<std::string>* log;
    std::string text;
};

// The UI manager is a global that outlives each test, so the fixture sets its layout size anew and
// clears the tree afterwards.
class UIManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui = gUIManager;
        ui->layoutWidth = 1000;
        ui->layoutHeight = 800;
        ui->referenceWidth = ui->referenceHeight = 0;
    }
    void TearDown() override
    {
        // Elements hold pointers to the recorders, so the tree is cleared before the recorders are
        // deleted.
        ui->OnClusterClear();
        for (TRecorder* r : recorders)
            delete r;
        // One test turns the variable off; without this the tests after it would run with a hidden
        // UI.
        SetShow(1);
    }
    static void SetShow(int value) { gCommandManager->FindVariable(TName("ui.show"))->SetInt(value); }

    // An element with a rectangle, under a parent or as a root, recording its pointer events.
    TUIElement* Element(const char* name, float x, float y, float width, float height, TUIElement* parent = nullptr,
                        uint32_t flags = 0)
    {
        // The element is handed to its parent or to the manager. The fixture frees only the
        // recorders.
        auto* e = new TUIElement();
        e->x = x;
        e->y = y;
        e->width = width;
        e->height = height;
        e->flags = flags;
        if (parent)
            parent->AddChild(e);
        else
            ui->AddRoot(e);
        const char* kinds[] = {"down", "held", "up", "enter", "over", "leave"};
        // Runs parallel to `kinds`: the same index must name the same event in both arrays.
        const int lists[] = {kUIOnDown, kUIOnHeld, kUIOnUp, kUIOnEnter, kUIOnOver, kUIOnLeave};
        for (int i = 0; i < 6; ++i)
        {
            recorders.push_back(new TRecorder(&log, std::string(name) + " " + kinds[i]));
            e->AddHandler(lists[i], recorders.back());
        }
        return e;
    }
    // One pass: the tree drawn (absolute positions), then the pointer with its buttons.
    void Pass(float x, float y, uint32_t pressed = 0, uint32_t held = 0, uint32_t released = 0)
    {
        ui->RenderManager();
        ui->pointer.x = x;
        ui->pointer.y = y;
        ui->pointer.pressed = pressed;
        ui->pointer.held = held;
        ui->pointer.released = released;
        // Cleared after drawing and right before the pointer pass, so Logged sees the events of
        // the latest pass only.
        log.clear();
        ui->PointerPass();
    }
    // Compares the whole text and ignores the order of events.
    bool Logged(const std::string& text) const
    {
        for (const std::string& s : log)
            if (s == text)
                return true;
        return false;
    }

    TUIManager* ui = nullptr;
    std::vector<std::string> log;
    std::vector<TRecorder*> recorders;
};

TEST_F(UIManagerTest, AFocusableWindowHidesWhatLiesBehindIt)
{
    TUIElement* back = Element("back", 0, 0, 400, 300);
    TUIElement* button = Element("button", 10, 10, 100, 50, back, kUIOverUI);
    // Added after "back" and therefore in front of it. The point 20, 20 lies inside all three
    // elements, so only the hidden flag decides who gets the pointer.
    TUIElement* window = Element("window", 0, 0, 300, 200, nullptr, kUIFocusable | kUIHidden);
    Pass(20, 20);
    EXPECT_TRUE(Logged("button enter"));
    EXPECT_TRUE(button->flags & kUIHovered);
    EXPECT_TRUE(ui->WantsFocus());
    // The window shows over the button: it enters, and the button behind it leaves.
    window->flags &= ~kUIHidden;
    // The pointer stays where it was, so the leave event comes from the window alone.
    Pass(20, 20);
    EXPECT_TRUE(Logged("window enter"));
    EXPECT_TRUE(Logged("window over"));
    EXPECT_FALSE(Logged("button over"));
    EXPECT_FALSE(Logged("back enter"));
    EXPECT_TRUE(Logged("button leave"));
    EXPECT_FALSE(button->flags & kUIHovered);
}

TEST_F(UIManagerTest, APressRaisesAndFocusesTheFocusablePanel)
{
    TUIElement* panel = Element("panel", 0, 0, 400, 300, nullptr, kUIFocusable);
    Element("button", 10, 10, 100, 50, panel);
    // Added last, so it starts in front of the panel, and the press has to change the order of the
    // roots.
    TUIElement* other = Element("other", 500, 0, 100, 100, nullptr, kUIFocusable);
    // A fresh press sets the button's bit in both `pressed` and `held`.
    Pass(20, 20, 1, 1);
    EXPECT_TRUE(Logged("button down"));
    // The button under the pointer is not focusable, so the focus goes to its parent.
    EXPECT_EQ(ui->focused, panel);
    ASSERT_EQ(ui->roots.size(), 2u);
    // The last root is the front one: the list goes from panel, other to other, panel.
    EXPECT_EQ(ui->roots.back(), panel);
    EXPECT_EQ(ui->roots.front(), other);
}

TEST_F(UIManagerTest, AModalElementBlocksPressesBehindIt)
{
    TUIElement* back = Element("back", 0, 0, 400, 300);
    Element("button", 10, 10, 100, 50, back);
    Element("dialog", 500, 500, 200, 100, nullptr, kUIModal);
    // The dialog covers 500 to 700 by 500 to 600, so the press misses it and is blocked all the
    // same.
    Pass(20, 20, 1, 1);
    EXPECT_FALSE(Logged("button down"));
    EXPECT_FALSE(Logged("back down"));
    // The pointer counts as over the UI even though it is outside the dialog.
    EXPECT_EQ(ui->pointerOverUI, 1);
    Pass(550, 550, 1, 1);
    EXPECT_TRUE(Logged("dialog down"));
}

TEST_F(UIManagerTest, AHiddenCaptureIsReleased)
{
    TUIElement* slider = Element("slider", 0, 0, 100, 20, nullptr, kUICaptureNotOverUI);
    ui->capture = slider;
    // The point is far outside the slider and no button is held, yet the capture stays.
    Pass(500, 500);
    EXPECT_EQ(ui->capture, slider);
    EXPECT_EQ(ui->pointerOverUI, 0);  // a capture that says so does not count
    slider->flags |= kUIHidden;
    Pass(500, 500);
    EXPECT_EQ(ui->capture, nullptr);
}

TEST_F(UIManagerTest, LayoutDocksAnchorsAndRounds)
{
    TUIElement* parent = Element("parent", 0, 0, 400, 300);
    TUIElement* a = Element("a", 0, 0, 100, 10, parent);
    TUIElement* b = Element("b", 0, 0, 50, 10, parent);
    a->layout.mode = b->layout.mode = TUILayout::Mode(0, 0, 0, 0, 1);
    // Left, top, right and bottom of the free space. Layout changes it in place: a takes 0 to 100
    // and b takes 100 to 150, which leaves 150 as the new left edge.
    float rect[4] = {0, 0, 400, 300};
    a->Layout(rect, 0);
    b->Layout(rect, 0);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(b->x, 100);
    EXPECT_EQ(b->width, 50);
    EXPECT_EQ(rect[0], 150);
    EXPECT_EQ(a->height, 300);  // docked left: the rectangle's height

    // x anchor 6: from the right edge.
    TUIElement* c = Element("c", 0, 0, 100, 10, parent);
    // Right edge 400 less the width 100 and the offset 10 gives 290.
    c->layout = TUILayout{TUILayout::Mode(6, 0, 0, 0, 0), 10, 0, 0, 0};
    // A fresh rectangle, because the docked elements have used up part of the first one.
    float whole[4] = {0, 0, 400, 300};
    c->Layout(whole, 0);
    EXPECT_EQ(c->x, 290);

    // 2.5 by dock: 0 to nearest (halves toward zero), 2 down, 3 up.
    struct TCase
    {
        int dock;
        float expected;
    };
    const TCase cases[] = {{0, 2}, {2, 2}, {3, 3}};
    for (const TCase& k : cases)
    {
        TUIElement* d = Element("d", 0, 0, 100, 10, parent);
        d->layout = TUILayout{TUILayout::Mode(5, 0, 5, 0, k.dock), 2.5f, 0, 0, 0};
        // The rectangle is exactly as wide as the element, so placing it at either edge gives 2.5
        // before rounding: 102.5 less 100 is 2.5 too. A float holds 2.5 exactly, so this is a true
        // tie. It is built anew for each case because Layout may shrink it.
        float r[4] = {2.5f, 0, 102.5f, 300};
        d->Layout(r, 0);
        EXPECT_EQ(d->x, k.expected) << k.dock;
    }
}

TEST_F(UIManagerTest, TheReferenceSizeScalesThePointer)
{
    ui->referenceWidth = 1920;
    ui->referenceHeight = 1200;
    // The larger ratio wins: 1920 / 1280 is 1.5 and 1200 / 720 is 1.6667. The layout size is the
    // screen size times the scale, so 1280 becomes 2133.33 and 720 becomes 1200.
    ui->ComputeScale(1280, 720);
    EXPECT_NEAR(ui->scale, 1.6667f, 1e-4f);
    EXPECT_NEAR(ui->layoutWidth, 2133.33f, 1e-2f);
    EXPECT_FLOAT_EQ(ui->layoutHeight, 1200);
    // Here 1920 / 1280 is 1.5 and 1200 / 1024 only about 1.17, so the height grows to 1024 x 1.5 =
    // 1536.
    ui->ComputeScale(1280, 1024);  // narrower than the reference: the width decides
    EXPECT_FLOAT_EQ(ui->scale, 1.5f);
    EXPECT_FLOAT_EQ(ui->layoutHeight, 1536);
}

// Counts draw calls, which shows whether drawing reached the element at all.
class TCountingComponent : public TUIElementComponent
{
public:
    void DrawBefore(TUIDrawRecord*) override { ++draws; }
    int draws = 0;
};

TEST_F(UIManagerTest, HiddenUIDrawsNothingAndWantsNoFocus)
{
    TUIElement* e = Element("e", 0, 0, 100, 100, nullptr, kUIOverUI);
    TCountingComponent component;
    e->components = &component;
    Pass(10, 10);
    EXPECT_EQ(component.draws, 1);
    EXPECT_TRUE(ui->WantsFocus());
    SetShow(0);
    Pass(10, 10);
    // Still 1 from the first pass, so the second pass drew nothing.
    EXPECT_EQ(component.draws, 1);
    EXPECT_FALSE(ui->WantsFocus());
    EXPECT_EQ(ui->OnFocusGained(), 1);  // skipped
    // The component is a local that ends with the test body, while the element stays in the tree
    // until TearDown, so the link is cut here.
    e->components = nullptr;
}

TEST_F(UIManagerTest, BufferedInputIsSwitchedOnceForATextRequest)
{
    // The use count belongs to the global input manager, so the test compares with its starting
    // value and not with zero.
    const int before = gInputManager->bufferedUse;
    ui->textInputRequest = 1;
    // The request stands for four frames, yet the count may rise by one only. Counting every frame
    // would leave uses that are never given back.
    for (int frame = 0; frame < 4; ++frame)
        ui->UpdateManager(0.016f);
    EXPECT_EQ(gInputManager->bufferedUse, before + 1);
    // Queued keys reach the key listeners.
    struct TListener : TUIKeyListener
    {
        void OnKey(const TInputKeyEvent& event) override { keys.push_back(event.extra); }
        std::vector<uint32_t> keys;
    };
    auto* listener = new TListener();
    ui->keyListeners.push_back(listener);
    TInputBind key{};
    key.Parse("a");
    // This is the value the listener records, so it identifies the key on arrival.
    key.extra = 'a';
    gInputManager->OnKeyEvent(key);
    // The listener is checked after this update, which hands on the queued keys.
    ui->UpdateManager(0.016f);
    EXPECT_EQ(listener->keys, (std::vector<uint32_t>{'a'}));
    // The list holds a plain pointer, so it is emptied before the listener is deleted.
    ui->keyListeners.clear();
    delete listener;
    ui->textInputRequest = 0;
    for (int frame = 0; frame < 3; ++frame)
        ui->UpdateManager(0.016f);
    // Back at the starting value, so the request leaves no buffered use behind for later tests.
    EXPECT_EQ(gInputManager->bufferedUse, before);
}

TEST_F(UIManagerTest, DeletePendingElementsGoAtTheNextPass)
{
    TUIElement* a = Element("a", 0, 0, 10, 10);
    Element("child", 0, 0, 5, 5, a);
    TUIElement* b = Element("b", 0, 0, 10, 10);
    a->flags |= kUIDeletePending;
    // Setting the flag removes nothing by itself; this pass does it. The point 1, 1 lies inside a,
    // its child and b.
    Pass(1, 1);
    ASSERT_EQ(ui->roots.size(), 1u);
    EXPECT_EQ(ui->roots[0], b);
    // The remaining root gets its pointer events in the same pass that removes the other.
    EXPECT_TRUE(Logged("b enter"));
}
}  // namespace
