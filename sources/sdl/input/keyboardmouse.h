#pragma once
// Keyboard and mouse driver on SDL2. The window's SDL events (keys, text input, mouse motion,
// buttons and wheel, focus) reach OnSdlEvent: as the device manager's input messages (the driver is
// one of its listeners from initialization on), or straight from whoever pumps SDL's queue; it
// translates them into the messages of the raw-input driver: raw key make and break codes (scan code
// set 1, x 16 with the E0 prefix), relative mouse deltas, button and wheel flags, pointer moves,
// key-down and character key events, and window activation. SDL merges all mice into mouse 0.

#include <cstdint>

#include "core/system/templates/sset.h"
#include "engine/input/input.h"
#include "engine/render/device.h"

union SDL_Event;

enum
{
    kWinInputElements = 3840,
    kWinInputMouseBase = 1489,      // "mbLeftButton", the first element of all mice together
    kWinInputMouseElements = 13,    // per mouse block
    kWinInputNamedMice = 4,         // "_0" .. "_3"
    kWinInputMice = 8,
    kWinInputPendingKeys = 64,
    kWinInputTransitions = 256,
    kWinInputHistory = 4,
};

// Offsets inside a mouse block of elements.
enum
{
    kMouseLeftButton = 0,
    kMouseRightButton,
    kMouseMiddleButton,
    kMouseButton4,
    kMouseButton5,
    kMouseLeft,
    kMouseRight,
    kMouseForward,
    kMouseBackward,
    kMouseWheelUp,
    kMouseWheelDown,
    kMouseWheelLeft,
    kMouseWheelRight,
};

// Raw mouse button flags (down, up for buttons left, right, middle, 4, 5) and the wheel flag.
enum : uint32_t
{
    kRawLeftDown = 0x1,
    kRawLeftUp = 0x2,
    kRawRightDown = 0x4,
    kRawRightUp = 0x8,
    kRawMiddleDown = 0x10,
    kRawMiddleUp = 0x20,
    kRawButton4Down = 0x40,
    kRawButton4Up = 0x80,
    kRawButton5Down = 0x100,
    kRawButton5Up = 0x200,
    kRawWheel = 0x400,
};

// Pending value of a key (or state of a button) that went down and up again before an update saw it.
enum
{
    kWinInputTap = 2,
};

enum : uint32_t
{
    kWinInputPressed = 0x80000000u,
    kWinInputReleased = 0x40000000u,
};

class TWinInput : public TInput
{
public:
    const TName* GetDriverDescription() override;
    bool IsPressed() override { return (state & kWinInputPressed) != 0; }
    bool IsReleased() override { return (state & kWinInputReleased) != 0; }
    void ClearPressed() override { state &= ~kWinInputPressed; }
    void ClearReleased() override { state &= ~kWinInputReleased; }
};

// One SDL scan code's key: its element (make code, x 16 with E0), the scan index of its key
// messages (scan code, + 70 when extended) and its virtual-key code.
struct TSdlKey
{
    int32_t code;
    int32_t scanIndex;
    int32_t virtualKey;
};
// The key of an SDL scan code (all fields 0 for a key without one).
TSdlKey __SdlKey(int scancode);
// The element names of the driver: name of element index i ("" for unnamed elements).
const char* __WinInputName(int index);

class TWinInputDriver : public TInputDriver, public TDeviceMethods
{
public:
    TWinInputDriver();
    ~TWinInputDriver() override;

    // TInputDriver
    const TName* GetDescription() override;
    int InitializeDriver() override;
    void FinalizeDriver() override;
    void UpdateDriver() override;
    void ResetDriver() override;
    int Initialize();

    // The window's event pump hands each event here: one SDL event (never consumed: -1).
    int OnSdlEvent(const SDL_Event& event);
    // TDeviceMethods: input messages carry the SDL event; application activation switches the window
    // state. Never consumed (-1).
    int OnDeviceMessage(uint32_t message, uint32_t wparam, int32_t lparam) override;
    // Window activation (SDL focus events come here through OnSdlEvent).
    void OnWindowActivated();
    void OnWindowDeactivated();

    // The raw-input and window-message layer.
    void _OnRawKey(int code, int make, int foreground);
    void _OnRawMouse(int mouse, float dx, float dy, uint32_t buttonFlags, int wheelDelta);
    void _OnMouseMove(int x, int y);
    void _OnButtonUp(int button);
    void _OnKeyDown(int virtualKey, int scanIndex, int system);
    void _OnKeyUp(int virtualKey);
    void _OnChar(uint32_t character, int scanIndex);

    TWinInput* GetElement(int index) { return &elements[index]; }
    uint32_t GetModifiers() const { return modifiers; }
    int IsWindowActive() const { return windowActive; }

public:
    TWinInput elements[kWinInputElements];
    int32_t windowActive;
    uint32_t modifiers;
    int32_t numLock;
    SSet<TMapKey<int32_t, int32_t>, kWinInputPendingKeys, int32_t, 0> pending;
    float frameX;
    float frameY;
    float mouseFrameX[kWinInputMice];
    float mouseFrameY[kWinInputMice];
    uint8_t buttons[5];
    uint8_t mouseButtons[kWinInputMice][5];
    int32_t wheelUp;
    int32_t wheelDown;
    int32_t mouseWheelUp[kWinInputMice];
    int32_t mouseWheelDown[kWinInputMice];
    float historyX[kWinInputHistory];
    float historyY[kWinInputHistory];
    int32_t historyIndexX;
    int32_t historyIndexY;
    int32_t mouseCount;
    float hookX;
    float hookY;
    // The scan index of the last key down: the key of the characters that follow it.
    int32_t lastScanIndex;

private:
    void _AddPending(int code, int value);
    void _SendKeyEvent(int virtualKey, int scanIndex);
    void _SetButtons(int base, uint8_t* state);
    void _SetWheel(int base, int32_t* up, int32_t* down);
    void _SetAxes(int base, float x, float y);
};

extern TWinInputDriver* gWinInputDriver;
