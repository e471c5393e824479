// The SDL keyboard and mouse driver: SDL events (dummy video driver) translated into element
// states, key events and characters.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/clipboard.h"
#include "engine/system/command.h"
#include "engine/input/console_fixture.h"
#include "engine/system/manager_fixture.h"
#include "sdl/input/keyboardmouse.h"

namespace
{
// Feeds hand-made SDL events straight into the keyboard and mouse driver and checks the two things
// that come out. Element states such as down, pressed and released change when Frame() runs the
// driver's update, while key events and characters reach a recorder as soon as the event is sent.
// The driver is global and outlives each test, so held keys, pending changes and mouse averages
// could leak; the fixture regains focus and runs idle frames first, and many tests release what
// they pressed. TSeen is the comparable copy of one recorded key event.
struct TSeen
{
    uint32_t modifiers;
    int key;
    uint32_t extra;
    bool operator==(const TSeen& o) const { return modifiers == o.modifiers && key == o.key && extra == o.extra; }
};
// Lets GoogleTest print the three fields when a comparison fails; it must stay in the namespace of
// TSeen to be found.
std::ostream& operator<<(std::ostream& out, const TSeen& e)
{
    return out << "{" << e.modifiers << ", " << e.key << ", " << e.extra << "}";
}

// Registered with the input manager during a test, it notes key events in the order they arrive.
// Its list is filled during Send(), so tests can read it without running a frame.
class TKeyRecorder : public TInputMethods
{
public:
    void OnKeyEvent(const TInputKeyEvent& event) override { events.push_back({event.modifiers, event.key, event.extra}); }
    std::vector<TSeen> events;
};

// The cast is unchecked, so the name must belong to an element of this driver. Unknown names give
// null.
TWinInput* WinElement(const char* name)
{
    const int i = gInputManager->FindInputIndex(TName(name));
    return i >= 0 ? static_cast<TWinInput*>(gInputManager->GetInput(i)) : nullptr;
}

// Bypasses SDL's event queue: the driver has handled the event by the time this returns.
void Send(const SDL_Event& event)
{
    gWinInputDriver->OnSdlEvent(event);
}

// Sends a key message only. A typed character needs a separate Text() call, as SDL reports text in
// its own event. The mod argument defaults to num lock on, which makes the keypad type digits;
// shift, ctrl and alt need not be put in it, because the tests press those keys and the driver
// follows them.
void Key(SDL_Scancode scancode, bool down, uint16_t mod = KMOD_NUM)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    Send(e);
}

// Both events fall between two updates, so for the elements this is a press and release within one
// frame.
void Tap(SDL_Scancode scancode, uint16_t mod = KMOD_NUM)
{
    Key(scancode, true, mod);
    Key(scancode, false, mod);
}

void Text(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Text longer than SDL's fixed event buffer is cut off and still terminated.
    snprintf(e.text.text, sizeof(e.text.text), "%s", text);
    Send(e);
}

// The relative part drives the movement elements, the absolute part sets the cursor position.
void Motion(int dx, int dy, int x = 100, int y = 100)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    e.motion.x = x;
    e.motion.y = y;
    Send(e);
}

void Button(int button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = uint8_t(button);
    Send(e);
}

// Positive notches turn the wheel up, negative ones down.
void Wheel(int notches)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Send(e);
}

void Focus(bool gained)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    Send(e);
}

// One driver update: it moves the element states on by one frame, applying what the events since
// the last one left pending.
void Frame()
{
    gWinInputDriver->UpdateDriver();
}

class KeyboardMouseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Must come before SDL_Init, which picks the video driver; with the dummy one the tests
        // need no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        // Without focus the driver ignores input, and gaining it also releases keys that an
        // earlier test left held.
        Focus(true);
        // Mouse movement is averaged over four frames, so five idle ones flush old movement along
        // with pressed and released marks.
        for (int i = 0; i < 5; ++i)
            Frame();
        // Added last, so nothing from the preparation above is recorded.
        gInputManager->AddMethod(&recorder);
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture and dies with it, so the manager must let go of
        // it first.
        gInputManager->RemoveMethod(&recorder);
        gInputManager->SetInputMethods(nullptr);
        gManagerManager->lockState = savedLock;
    }
    TKeyRecorder recorder;
    int savedLock = 0;
};
}  // namespace

TEST_F(KeyboardMouseTest, KeysPressedBetweenTwoUpdatesAreSeenOnce)
{
    TWinInput* a = WinElement("A");
    ASSERT_EQ(a, gWinInputDriver->GetElement(30));
    // A tap between two updates (a slow frame): the first update sees the press, the next the release.
    Tap(SDL_SCANCODE_A);
    Frame();
    EXPECT_TRUE(a->IsDown());
    EXPECT_TRUE(a->IsPressed());
    Frame();
    EXPECT_FALSE(a->IsDown());
    EXPECT_FALSE(a->IsPressed());
    EXPECT_TRUE(a->IsReleased());
    Frame();
    EXPECT_FALSE(a->IsReleased());
    // Down, up and down again: one press, the key stays down.
    Tap(SDL_SCANCODE_A);
    // The release in the middle is never shown: the next update reports one press, and the one
    // after still finds the key down.
    Key(SDL_SCANCODE_A, true);
    Frame();
    EXPECT_TRUE(a->IsPressed());
    Frame();
    EXPECT_TRUE(a->IsDown());
    Key(SDL_SCANCODE_A, false);
    // Two frames: the first delivers the release, the second clears the released mark before the
    // next part starts.
    Frame();
    Frame();

    Key(SDL_SCANCODE_A, true);
    Frame();
    EXPECT_TRUE(a->IsDown());
    EXPECT_TRUE(a->IsPressed());
    Frame();
    EXPECT_TRUE(a->IsDown());
    EXPECT_FALSE(a->IsPressed());
    Key(SDL_SCANCODE_A, false);
    Frame();
    EXPECT_FALSE(a->IsDown());
    EXPECT_TRUE(a->IsReleased());
    Frame();
    EXPECT_FALSE(a->IsReleased());

    // Extended keys: make code x 16.
    Key(SDL_SCANCODE_RCTRL, true);
    Frame();
    EXPECT_TRUE(WinElement("RCtrl")->IsPressed());
    // 464 is 29 x 16, where 29 is the make code that the right Ctrl key shares with the left one.
    EXPECT_EQ(WinElement("RCtrl"), gWinInputDriver->GetElement(464));
    Key(SDL_SCANCODE_RCTRL, false);
    Frame();
}

// The window system's key repeat types characters but presses nothing: a key held through a driver reset (as
// buffered input switching on makes) reads up until it is pressed anew.
TEST_F(KeyboardMouseTest, KeyRepeatsTypeButDoNotPress)
{
    TWinInput* tilde = WinElement("Tilde");
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.keysym.scancode = SDL_SCANCODE_GRAVE;
    repeat.key.keysym.sym = SDL_GetKeyFromScancode(SDL_SCANCODE_GRAVE);
    repeat.key.keysym.mod = KMOD_NUM;
    // This flag is what tells a repeat from a fresh press; Key() leaves it at 0.
    repeat.key.repeat = 1;
    Key(SDL_SCANCODE_GRAVE, true);
    Text("`");
    Frame();
    ASSERT_TRUE(tilde->IsPressed());
    // The reset drops the down state although the key is physically still held, and no key-up is
    // sent.
    gWinInputDriver->ResetDriver();
    recorder.events.clear();
    for (int i = 0; i < 3; ++i)
    {
        Send(repeat);
        Text("`");
        Frame();
        EXPECT_FALSE(tilde->IsPressed()) << i;
        EXPECT_FALSE(tilde->IsDown()) << i;
    }
    // Three repeats and three text events give three records, so the repeated key-down adds none
    // of its own for a key that types a character.
    EXPECT_EQ(recorder.events.size(), 3u) << "every repeat types its character";
    // Repeats of Backspace keep deleting.
    recorder.events.clear();
    repeat.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    repeat.key.keysym.sym = SDLK_BACKSPACE;
    // Backspace has no text event in SDL, so the driver makes character 8 from the key message
    // itself, repeats included.
    Send(repeat);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].extra, 8u);
    Key(SDL_SCANCODE_GRAVE, false);
    Frame();
    Frame();
}

TEST_F(KeyboardMouseTest, LeftButtonTiming)
{
    TWinInput* left = WinElement("mbLeftButton");
    Button(SDL_BUTTON_LEFT, true);
    Frame();
    EXPECT_TRUE(left->IsPressed());
    EXPECT_TRUE(left->IsDown());
    // The plain name is the merged mouse; the name with _0 is the first single mouse. A button
    // event moves both.
    EXPECT_TRUE(WinElement("mbLeftButton_0")->IsPressed());
    Frame();
    EXPECT_FALSE(left->IsPressed());
    EXPECT_TRUE(left->IsDown());
    Button(SDL_BUTTON_LEFT, false);
    // Down and up together have produced one event, not two. The element waits for the update, but
    // the event does not.
    EXPECT_EQ(recorder.events, (std::vector<TSeen>{TSeen{kInputMouse, 1000, 0}}));
    EXPECT_TRUE(left->IsDown());  // until the next update
    Frame();
    EXPECT_TRUE(left->IsReleased());
    EXPECT_FALSE(left->IsDown());
    Frame();
    EXPECT_FALSE(left->IsReleased());

    // SDL's second extra button is the fifth mouse button by name.
    Button(SDL_BUTTON_X2, true);
    Frame();
    EXPECT_TRUE(WinElement("mbButton5")->IsPressed());
    Button(SDL_BUTTON_X2, false);
    Frame();
}

TEST_F(KeyboardMouseTest, AClickWithinOneFrameIsSeenOnce)
{
    // Down and up between two updates (a slow frame): the first update sees the press, the next the
    // release, on the merged mouse and on the first mouse alike.
    TWinInput* left[] = {WinElement("mbLeftButton"), WinElement("mbLeftButton_0")};
    Button(SDL_BUTTON_LEFT, true);
    Button(SDL_BUTTON_LEFT, false);
    Frame();
    for (TWinInput* e : left)
    {
        EXPECT_TRUE(e->IsPressed());
        EXPECT_TRUE(e->IsDown());
    }
    Frame();
    for (TWinInput* e : left)
    {
        EXPECT_TRUE(e->IsReleased());
        EXPECT_FALSE(e->IsDown());
    }
    Frame();
    // The third update clears the marks, so the click is not seen again.
    EXPECT_FALSE(left[0]->IsReleased());
    EXPECT_FALSE(left[0]->IsPressed());

    // Down, up and down again: one press, the button stays down; its release later is a plain one.
    Button(SDL_BUTTON_RIGHT, true);
    Button(SDL_BUTTON_RIGHT, false);
    Button(SDL_BUTTON_RIGHT, true);
    TWinInput* right = WinElement("mbRightButton");
    Frame();
    EXPECT_TRUE(right->IsPressed());
    // A release queued from the middle event would show up here; the button must still be down
    // instead.
    Frame();
    EXPECT_TRUE(right->IsDown());
    Button(SDL_BUTTON_RIGHT, false);
    Frame();
    EXPECT_TRUE(right->IsReleased());
    EXPECT_FALSE(right->IsDown());
}

// Ten units of motion are 1.0 on the single mouse, which is not averaged. The merged mouse divides
// the last four frames by four, so it climbs 0.25, 0.5, 0.75, 1.0 and then holds. This relies on
// the idle frames of SetUp, which leave the average at zero.
TEST_F(KeyboardMouseTest, MovementIsAveragedOverFourFrames)
{
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float value : expected)
    {
        Motion(10, 0, 40, 50);
        Frame();
        EXPECT_FLOAT_EQ(WinElement("MouseRight")->value, value);
        EXPECT_FLOAT_EQ(WinElement("MouseLeft")->value, 0.0f);
        EXPECT_FLOAT_EQ(WinElement("MouseRight_0")->value, 1.0f);
        // Movement gives an element a value but never counts as a press here.
        EXPECT_FALSE(WinElement("MouseRight")->IsPressed());
    }
    EXPECT_EQ(gInputManager->GetCursorPosition()[0], 40.0f);
    EXPECT_EQ(gInputManager->GetCursorPosition()[1], 50.0f);
    // A negative vertical step feeds the Backward element: 20 units give 2.0, and Forward stays at
    // 0.
    Motion(0, -20);
    Frame();
    EXPECT_FLOAT_EQ(WinElement("MouseBackward_0")->value, 2.0f);
    EXPECT_FLOAT_EQ(WinElement("MouseForward_0")->value, 0.0f);
}

TEST_F(KeyboardMouseTest, WheelNotches)
{
    // A turn of three notches is one key event, while the element value carries the number of
    // notches.
    Wheel(3);
    EXPECT_EQ(recorder.events, (std::vector<TSeen>{TSeen{kInputMouse, 1003, 0}}));
    Frame();
    EXPECT_FLOAT_EQ(WinElement("mbWheelUp")->value, 3.0f);
    EXPECT_TRUE(WinElement("mbWheelUp")->IsPressed());
    EXPECT_FLOAT_EQ(WinElement("mbWheelUp_0")->value, 3.0f);
    // The wheel has no up event, so the value lasts one frame and the next update releases it by
    // itself.
    Frame();
    EXPECT_FLOAT_EQ(WinElement("mbWheelUp")->value, 0.0f);
    EXPECT_TRUE(WinElement("mbWheelUp")->IsReleased());
    for (int i = 0; i < 15; ++i)
        Wheel(-1);
    Frame();
    // Fifteen single notches add up within the frame but the value stops at 10.
    EXPECT_FLOAT_EQ(WinElement("mbWheelDown")->value, 10.0f);
    EXPECT_EQ(recorder.events.back(), (TSeen{kInputMouse, 1004, 0}));
}

TEST_F(KeyboardMouseTest, Characters)
{
    // AltGr (ctrl and alt): the character carries shift only.
    Key(SDL_SCANCODE_RALT, true);
    Key(SDL_SCANCODE_Q, true);
    Text("@");
    Key(SDL_SCANCODE_Q, false);
    Key(SDL_SCANCODE_RALT, false);
    // Alt and a letter: no character; alt and the at sign: the at sign.
    Key(SDL_SCANCODE_LALT, true);
    Key(SDL_SCANCODE_A, true);
    Text("a");
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_2, true);
    Text("@");
    Key(SDL_SCANCODE_2, false);
    Key(SDL_SCANCODE_LALT, false);
    const uint32_t altDown = uint32_t(kInputKeyDown) | kInputAlt;
    // Key-down events carry the key's upper-case code in the last field, characters the typed
    // character. Alt+A gives only the key-down; alt+2 gives the key-down for '2' and then '@'
    // without modifiers.
    EXPECT_EQ(recorder.events, (std::vector<TSeen>{TSeen{kInputShift, 16, '@'}, TSeen{altDown, 30, 'A'},
                                                   TSeen{altDown, 3, '2'}, TSeen{0, 3, '@'}}));
    // Modifiers follow the key events, so each Alt released above must leave no flag behind.
    EXPECT_EQ(gWinInputDriver->GetModifiers(), 0u);
    recorder.events.clear();

    // The key indices the text box reads.
    Key(SDL_SCANCODE_LCTRL, true);
    // No text event is sent here: the driver derives the control character from the key, the
    // letter's position in the alphabet, so A gives 1, C gives 3 and V gives 22.
    Tap(SDL_SCANCODE_A);
    Tap(SDL_SCANCODE_C);
    Key(SDL_SCANCODE_V, true);
    Text("v");  // a text event under ctrl does not paste twice
    Key(SDL_SCANCODE_V, false);
    Key(SDL_SCANCODE_LCTRL, false);
    Tap(SDL_SCANCODE_LEFT);
    Tap(SDL_SCANCODE_RIGHT);
    Tap(SDL_SCANCODE_HOME);
    Tap(SDL_SCANCODE_END);
    Tap(SDL_SCANCODE_DELETE);
    Tap(SDL_SCANCODE_BACKSPACE);
    Tap(SDL_SCANCODE_RETURN);
    Tap(SDL_SCANCODE_KP_ENTER);
    Tap(SDL_SCANCODE_ESCAPE);
    // With num lock on, the key message is silent and the text event supplies the digit under
    // index 71. The same key without num lock gives a key-down with the code of Home.
    Key(SDL_SCANCODE_KP_7, true);
    Text("7");
    Key(SDL_SCANCODE_KP_7, false);
    Tap(SDL_SCANCODE_KP_7, 0);  // num lock off: home
    Key(SDL_SCANCODE_LSHIFT, true);
    Tap(SDL_SCANCODE_LEFT);
    Key(SDL_SCANCODE_LSHIFT, false);
    Tap(SDL_SCANCODE_F5);
    const uint32_t down = kInputKeyDown;
    // Entries with the down flag are keys that type nothing, with their key code last; Backspace,
    // Enter and Escape arrive as characters 8, 13 and 27 without it. Extended keys have indices of
    // their own, 70 above the plain key: Home is 141 against 71 for keypad 7, and keypad Enter 98
    // against 28. Ctrl and Shift alone add no entry.
    EXPECT_EQ(recorder.events, (std::vector<TSeen>{
                                   {kInputCtrl, 30, 1}, {kInputCtrl, 46, 3}, {kInputCtrl, 47, 22},
                                   {down, 145, 0x25}, {down, 147, 0x27}, {down, 141, 0x24}, {down, 149, 0x23},
                                   {down, 153, 0x2E}, {0, 14, 8}, {0, 28, 13}, {0, 98, 13}, {0, 1, 27},
                                   {0, 71, '7'}, {down, 71, 0x24}, {down | kInputShift, 145, 0x25},
                                   {down, 63, 0x74},
                               }));
    // An index without a name could not be written in a bind, so each one used above must have a
    // name.
    for (int key : {145, 147, 141, 149, 153, 14, 28, 98, 1, 30, 46, 47, 71, 63})
        EXPECT_STRNE(__GetKeyName(key), "") << key;

    // With alt held every key gives a key-down event: alt+F4 and alt+letters reach binds.
    recorder.events.clear();
    // No text events follow, so these records come from the key messages alone.
    Key(SDL_SCANCODE_LALT, true);
    Tap(SDL_SCANCODE_F4);
    Tap(SDL_SCANCODE_X);
    Key(SDL_SCANCODE_LALT, false);
    EXPECT_EQ(recorder.events,
              (std::vector<TSeen>{{down | kInputAlt, 62, 0x73}, {down | kInputAlt, 45, 'X'}}));
}

TEST_F(KeyboardMouseTest, InactiveWindowIgnoresInput)
{
    // Never released by a key-up: losing focus has to clear the modifier by itself.
    Key(SDL_SCANCODE_LSHIFT, true);
    EXPECT_EQ(gWinInputDriver->GetModifiers(), uint32_t(kInputShift));
    Focus(false);
    Motion(50, 0);
    Button(SDL_BUTTON_LEFT, true);
    EXPECT_EQ(gWinInputDriver->GetModifiers(), 0u);
    // Four frames cover the whole averaging window, so ignored motion would have shown up in one
    // of them or in the last sum.
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(WinElement("MouseRight")->value, 0.0f);
    EXPECT_FALSE(WinElement("mbLeftButton")->IsDown());
    // Gives the shared driver its focus back for whatever runs next.
    Focus(true);
}

TEST_F(KeyboardMouseTest, ActivationReleasesHeldKeys)
{
    Key(SDL_SCANCODE_W, true);
    Frame();
    ASSERT_TRUE(WinElement("W")->IsDown());
    // A key let go while another window has the focus sends no key-up here, so a held key would
    // otherwise stay down for good.
    Focus(false);
    Focus(true);
    // Checked before any frame: the release happens during the focus events, and the following
    // update must not bring the key back as a new press.
    EXPECT_FALSE(WinElement("W")->IsDown());
    Frame();
    EXPECT_FALSE(WinElement("W")->IsDown());
    EXPECT_FALSE(WinElement("W")->IsPressed());
}

// Key changes wait in a list of fixed size until the next update. No frame runs inside the loop,
// so 64 codes fill it and the 65th is dropped with one warning.
TEST_F(KeyboardMouseTest, PendingKeysAreBounded)
{
    TLogCapture log;
    for (int code = 1; code <= kWinInputPendingKeys + 1; ++code)
        gWinInputDriver->_OnRawKey(code, 1, 1);
    EXPECT_EQ(log.Count("TWinInputDriver::_AddPending(): warning: key code 65 dropped"), 1);
    Frame();
    // The last code that fitted still arrives; the overflow costs only the new key, not those
    // already waiting.
    EXPECT_TRUE(gWinInputDriver->GetElement(64)->IsDown());
    EXPECT_FALSE(gWinInputDriver->GetElement(65)->IsDown());
    // The frame above emptied the list, so the 64 releases fit. Code 65 was never down and needs
    // none.
    for (int code = 1; code <= kWinInputPendingKeys; ++code)
        gWinInputDriver->_OnRawKey(code, 0, 1);
    Frame();
}

// Two numberings must agree with the names: element indices, used for states, and bind table
// indices, used in key events. The first loop checks that each named element is found again under
// its name, so no two share one; the rest checks that SDL keys land on the right entry in both.
TEST_F(KeyboardMouseTest, NamedElements)
{
    int named = 0;
    for (int i = 0; i < kWinInputElements; ++i)
        if (*__WinInputName(i))
        {
            ++named;
            EXPECT_EQ(WinElement(__WinInputName(i)), gWinInputDriver->GetElement(i)) << __WinInputName(i);
        }
    // The total catches a name added or lost that the lookup alone would not notice.
    EXPECT_EQ(named, 185);
    EXPECT_STREQ(__WinInputName(3152), "Pause");
    EXPECT_STREQ(__WinInputName(1501), "mbWheelRight");
    // The single mice follow the merged one directly. Four mice, _0 to _3, fill 1502 to 1553,
    // which is 52 elements, or 13 for each mouse.
    EXPECT_STREQ(__WinInputName(1502), "mbLeftButton_0");
    EXPECT_STREQ(__WinInputName(1553), "mbWheelRight_3");

    // SDL keys set the element of their name, and their key messages carry the bind table's index.
    struct Case
    {
        SDL_Scancode scancode;
        const char* element;
        // Null skips the check of the bind table name for that key.
        const char* keyName;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, "Esc", "Esc"}, {SDL_SCANCODE_MINUS, "Minus", "-"}, {SDL_SCANCODE_EQUALS, "Equals", "="},
        {SDL_SCANCODE_BACKSPACE, "BackSpace", "Backspace"}, {SDL_SCANCODE_TAB, "Tab", "Tab"},
        {SDL_SCANCODE_LEFTBRACKET, "LBracket", "["}, {SDL_SCANCODE_RIGHTBRACKET, "RBracket", "]"},
        {SDL_SCANCODE_RETURN, "Enter", "Enter"}, {SDL_SCANCODE_LCTRL, "LCtrl", "lctrl"},
        {SDL_SCANCODE_SEMICOLON, "Semicolon", ";"}, {SDL_SCANCODE_APOSTROPHE, "Apostrophe", "'"},
        {SDL_SCANCODE_GRAVE, "Tilde", "`"}, {SDL_SCANCODE_LSHIFT, "LShift", "Shift"},
        {SDL_SCANCODE_BACKSLASH, "BackSlash", "\\"}, {SDL_SCANCODE_COMMA, "Comma", ","},
        {SDL_SCANCODE_PERIOD, "Period", "."}, {SDL_SCANCODE_SLASH, "Slash", "/"},
        {SDL_SCANCODE_RSHIFT, "RShift", "Shift"}, {SDL_SCANCODE_KP_MULTIPLY, "NumPadStar", "Num*"},
        {SDL_SCANCODE_LALT, "LAlt", "Alt"}, {SDL_SCANCODE_SPACE, "Space", "Space"},
        {SDL_SCANCODE_CAPSLOCK, "CapsLock", "Caps Lock"}, {SDL_SCANCODE_F10, "F10", "F10"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock", "NumLock"}, {SDL_SCANCODE_SCROLLLOCK, "ScrollLock", "ScrollLock"},
        {SDL_SCANCODE_KP_7, "NumPad7", "Num7"}, {SDL_SCANCODE_KP_8, "NumPad8", "Num8"},
        {SDL_SCANCODE_KP_9, "NumPad9", "Num9"}, {SDL_SCANCODE_KP_MINUS, "NumPadMinus", "Num-"},
        {SDL_SCANCODE_KP_4, "NumPad4", "Num4"}, {SDL_SCANCODE_KP_5, "NumPad5", "Num5"},
        {SDL_SCANCODE_KP_6, "NumPad6", "Num6"}, {SDL_SCANCODE_KP_PLUS, "NumPadPlus", "Num+"},
        {SDL_SCANCODE_KP_1, "NumPad1", "Num1"}, {SDL_SCANCODE_KP_2, "NumPad2", "Num2"},
        {SDL_SCANCODE_KP_3, "NumPad3", "Num3"}, {SDL_SCANCODE_KP_0, "NumPad0", "Num0"},
        {SDL_SCANCODE_KP_PERIOD, "NumPadDel", "NumDel"}, {SDL_SCANCODE_NONUSBACKSLASH, "Oem_102", "\\"},
        {SDL_SCANCODE_F11, "F11", "F11"}, {SDL_SCANCODE_F12, "F12", "F12"},
        {SDL_SCANCODE_KP_ENTER, "NumPadEnter", "NumEnter"}, {SDL_SCANCODE_RCTRL, "RCtrl", nullptr},
        {SDL_SCANCODE_KP_DIVIDE, "NumPadSlash", "Num /"}, {SDL_SCANCODE_PRINTSCREEN, "PrnScr", nullptr},
        {SDL_SCANCODE_RALT, "RAlt", nullptr}, {SDL_SCANCODE_HOME, "Home", "Home"}, {SDL_SCANCODE_UP, "Up", "Up"},
        {SDL_SCANCODE_PAGEUP, "PgUp", "PageUp"}, {SDL_SCANCODE_LEFT, "Left", "Left"},
        {SDL_SCANCODE_RIGHT, "Right", "Right"}, {SDL_SCANCODE_END, "End", "End"},
        {SDL_SCANCODE_DOWN, "Down", "Down"}, {SDL_SCANCODE_PAGEDOWN, "PgDn", "PageDown"},
        {SDL_SCANCODE_INSERT, "Ins", "Insert"}, {SDL_SCANCODE_DELETE, "Del", "Delete"},
        {SDL_SCANCODE_LGUI, "LWindows", "LeftWindows"}, {SDL_SCANCODE_RGUI, "RWindows", "RightWindows"},
        {SDL_SCANCODE_APPLICATION, "Menu", "Application"}, {SDL_SCANCODE_F13, "F13", nullptr},
        {SDL_SCANCODE_F15, "F15", nullptr}, {SDL_SCANCODE_INTERNATIONAL2, "Kana", nullptr},
        {SDL_SCANCODE_INTERNATIONAL1, "Abnt_c1", nullptr}, {SDL_SCANCODE_INTERNATIONAL4, "Convert", nullptr},
        {SDL_SCANCODE_INTERNATIONAL5, "NoConvert", nullptr}, {SDL_SCANCODE_INTERNATIONAL3, "Yen", nullptr},
        {SDL_SCANCODE_KP_COMMA, "Abnt_c2", nullptr}, {SDL_SCANCODE_KP_EQUALS, "NumPadEquals", nullptr},
    };
    for (const Case& c : cases)
    {
        // One lookup yields both numbers: code selects the element and scanIndex the bind table
        // entry.
        const TSdlKey key = __SdlKey(c.scancode);
        EXPECT_STREQ(__WinInputName(key.code), c.element) << SDL_GetScancodeName(c.scancode);
        if (c.keyName)
        {
            EXPECT_STREQ(__GetKeyName(key.scanIndex), c.keyName) << SDL_GetScancodeName(c.scancode);
        }
    }
    // Element names of letters are upper case and bind names lower case, so the two strings must
    // stay in the same order.
    const char* letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
    const char* lower = "qwertyuiopasdfghjklzxcvbnm";
    for (int i = 0; letters[i]; ++i)
    {
        const TSdlKey key = __SdlKey(SDL_GetScancodeFromName(std::string(1, letters[i]).c_str()));
        EXPECT_EQ(std::string(__WinInputName(key.code)), std::string(1, letters[i]));
        EXPECT_EQ(std::string(__GetKeyName(key.scanIndex)), std::string(1, lower[i]));
    }
    for (int d = 0; d < 10; ++d)
    {
        // SDL numbers the digit keys 1 to 9 and then 0, so 0 cannot be reached by counting up from
        // 1: digit 3 is SDL_SCANCODE_1 + 2, but 0 needs its own constant.
        const SDL_Scancode scancode = d == 0 ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + d - 1);
        EXPECT_EQ(std::string(__WinInputName(__SdlKey(scancode).code)), std::to_string(d));
        EXPECT_EQ(std::string(__GetKeyName(__SdlKey(scancode).scanIndex)), std::to_string(d));
    }
    // SDL numbers the function keys in a row, so F1 plus an offset reaches each of them.
    for (int f = 1; f <= 10; ++f)
        EXPECT_EQ(std::string(__GetKeyName(__SdlKey(SDL_Scancode(SDL_SCANCODE_F1 + f - 1)).scanIndex)),
                  "F" + std::to_string(f));
}

// Element code 0 means the key has no element. The extended make codes of Power and Sleep, 94 and
// 95, times 16 would be 1504 and 1520, which lie among the single mice's elements at 1502 to 1553,
// so a plain conversion would make these keys move a mouse element.
TEST_F(KeyboardMouseTest, PowerAndSleepMoveNoElement)
{
    for (SDL_Scancode scancode : {SDL_SCANCODE_POWER, SDL_SCANCODE_SLEEP})
    {
        SCOPED_TRACE(SDL_GetScancodeName(scancode));
        EXPECT_EQ(__SdlKey(scancode).code, 0);
        Key(scancode, true);
        Frame();
        // The mask picks the top two bits of the state word, which hold the press and release
        // marks; it is checked after the key goes down and again after it goes up.
        EXPECT_EQ(WinElement("mbMiddleButton_0")->state & 0xC0000000u, 0u) << "no press, no release";
        EXPECT_EQ(WinElement("mbMiddleButton_0")->value, 0.0f);
        Key(scancode, false);
        Frame();
        EXPECT_EQ(WinElement("mbMiddleButton_0")->state & 0xC0000000u, 0u);
    }
}

TEST_F(KeyboardMouseTest, HooksTakeTheDriversElements)
{
    TConsole console;
    // While the echo hook is on, it gets the name of an element that was used. It works from the
    // events, so no frame is needed before the check, and the key going down and up gives one
    // line.
    gCommandManager->ExecuteLine("input.echo");
    Key(SDL_SCANCODE_SPACE, true);
    Key(SDL_SCANCODE_SPACE, false);
    EXPECT_EQ(console.lines, std::vector<std::string>{"Space|200^kWindows keyboard and mouse input driver"});
    // The echo also puts the element name on the clipboard.
    EXPECT_STREQ(__ClipboardGetText(), "Space");

    gInputManager->CreateAction(TName("TestDriverRecord"), 0);
    TCompletionList candidates;
    TCompletionList descriptions;
    // Completing the command's parameter starts waiting for an input; the next element used is
    // then written into the console's input line.
    gCommandManager->FindCommand(TName("action.record"))
        ->Complete("action.record TestDriverRecord ", 2, "", &candidates, &descriptions);
    Button(SDL_BUTTON_LEFT, true);
    Button(SDL_BUTTON_LEFT, false);
    // Again a down and an up give one name, followed by a space so that typing can go on.
    EXPECT_EQ(console.input, "action.record TestDriverRecord mbLeftButton ");

    // Mouse travel beyond 50 units offers the axis.
    gCommandManager->ExecuteLine("input.echo");
    for (int i = 0; i < 4; ++i)
        Motion(200, 0);
    // The line for Space is still in the console, so the newest one is compared.
    EXPECT_EQ(console.lines.back(), "MouseRight|200^kWindows keyboard and mouse input driver");
    // Lets the driver take in the pending key, button and motion before the test ends.
    Frame();
}
