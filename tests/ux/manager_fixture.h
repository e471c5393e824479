#pragma once
// The test world of the UX manager: a UX manager of the test's own over the recording canvas (the
// program's stays untouched), layers in the program's layer control manager, mouse buttons of the
// input manager, and frames run as the input manager runs them. The engine headers it includes name a
// TColor of their own: tests write UX::TColor.

#include "engine/input/input.h"
#include "ux/controls/ux.control.form.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"
#include "ux/ux_fixture.h"

namespace uxtest
{
// A mouse button of the input manager ("mbLeftButton" and the others), pressed by the tests.
class TTestButton : public TInput
{
public:
    explicit TTestButton(const char* buttonName) { name = TName(buttonName); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return released; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override { released = false; }
    bool pressed = false, released = false;
};

// The three mouse buttons, registered with the input manager once.
inline TTestButton* Buttons()
{
    static TTestButton buttons[3] = {TTestButton("mbLeftButton"), TTestButton("mbRightButton"),
                                     TTestButton("mbMiddleButton")};
    static bool registered = false;
    if (!registered)
        for (TTestButton& b : buttons)
            TInputManager::AddInput(&b);
    registered = true;
    return buttons;
}

// A UX manager of the test's own with a back buffer of the test's size.
class TTestUXManager : public TUXManager
{
public:
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = backWidth;
        *height = backHeight;
    }
    int backWidth = 1920, backHeight = 1200;
};

// A UX manager of the test's own (the program's stays untouched) over the recording canvas, with
// layers in the program's layer control manager, the mouse buttons and frames run as the input
// manager runs them.
class ManagerTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        UX::SetManagerState(&manager);
        layers = static_cast<UX::TControlManagerTemplate<UX::TLayer>*>(UX::TControlManager::Find(TName("TLayer")));
        ASSERT_NE(layers, nullptr);
        ASSERT_EQ(layers->controls.GetCount(), 0);
        buttons = Buttons();
        savedPointer[0] = gInputManager->pointer[0];
        savedPointer[1] = gInputManager->pointer[1];
        UX::TForm::SetActiveForm(nullptr);
    }
    void TearDown() override
    {
        layers->controls.DeleteAndFree();
        for (TTestButton* b = buttons; b < buttons + 3; ++b)
        {
            b->value = 0;
            b->pressed = b->released = false;
        }
        gInputManager->pointer[0] = savedPointer[0];
        gInputManager->pointer[1] = savedPointer[1];
        UX::TForm::SetActiveForm(nullptr);
        UXTest::TearDown();
    }

    // A layer spanning the back buffer of the test's state (1920 x 1200).
    UX::TLayer* AddLayer()
    {
        UX::TLayer* layer = layers->controls.Add();
        layer->Layout.Offset = UX::TRect{0, 0, 1920, 1200};
        layer->UpdateLayout(1);
        return layer;
    }
    // A shown form of a layer, listed by it.
    UX::TForm* AddForm(const char* name, UX::TLayer* layer, float x = 100, float y = 100, float width = 400,
                       float height = 300)
    {
        UX::TForm* form = Make<UX::TForm>(name, x, y, width, height);
        for (int i = 0; i < layers->controls.GetCount(); ++i)
            if (layers->controls[i] == layer)
                form->layerIndex = i;
        layer->AddForm(form);
        layer->UpdateLayout(1);
        return form;
    }
    // One frame as the input manager runs it: the pointer and the buttons (held, pressed and released
    // bits of the left, right and middle buttons as in the pointer record), the routing, then the
    // manager's focus level when it wants the focus.
    void Frame(float x, float y, uint32_t bits = 0)
    {
        gInputManager->pointer[0] = x;
        gInputManager->pointer[1] = y;
        for (int b = 0; b < 3; ++b)
        {
            buttons[b].value = (bits & (UX::kMouseLeftHeld << b)) ? 1.0f : 0.0f;
            buttons[b].pressed = bits & (UX::kMouseLeftPressed << b);
            buttons[b].released = bits & (UX::kMouseLeftReleased << b);
        }
        manager.RouteInput();
        if (manager.WantsFocus())
        {
            if (!manager.focused)
                manager.OnFocusGained();
            manager.focused = 1;
            manager.Update(0.0f);
        }
        else if (manager.focused)
        {
            manager.focused = 0;
            manager.OnFocusLost();
        }
    }
    // The manager's drawing (without a device: the device counts as active).
    void Render()
    {
        TDeviceManager* device = gDeviceManager;
        gDeviceManager = nullptr;
        manager.RenderManager();
        gDeviceManager = device;
    }
    // A key event of a key text ("shift+Tab") and a character.
    void Key(const char* key, uint32_t character = 0)
    {
        TInputBind bind{};
        bind.Parse(key);
        bind.extra = character;
        manager.QueueInputEvent(bind);
    }
    // Puts a control into the action-bearing list.
    void BearActions(UX::TControl* control)
    {
        UX::TActionBearing& entry = manager.actionBearing.entries[manager.actionBearing.count++];
        entry.handle = TClusterHandle(1, 1);  // any; the pointer is set
        entry.pControl = control;
    }

    TTestUXManager manager;
    UX::TControlManagerTemplate<UX::TLayer>* layers = nullptr;
    TTestButton* buttons = nullptr;
    float savedPointer[2] = {};
};
}  // namespace uxtest
