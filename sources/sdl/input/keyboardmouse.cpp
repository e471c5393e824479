/*
 * Turns SDL keyboard, mouse and window events into two kinds of input: elements that are written
 * once per frame, and key events handed to gInputManager at once. OnDeviceMessage unpacks events
 * for OnSdlEvent, which feeds a raw path (_OnRawKey, _OnRawMouse) and a message path (_OnKeyDown,
 * _OnKeyUp, _OnChar). The raw path collects changes until UpdateDriver writes them into the
 * elements, with pressed and released flags that last one update. The message path keeps the
 * modifier bits its events carry. Static tables map SDL scan codes to element indices, scan
 * indices and virtual-key codes.
 */
#include "sdl/input/keyboardmouse.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/system/log.h"

namespace
{
const char* const kDescription = "Windows keyboard and mouse input driver";

// Virtual-key codes the key path looks at.
enum
{
    // Backspace, Tab, Enter and Escape have virtual-key codes equal to their control characters,
    // which lets OnSdlEvent pass the code straight to _OnChar.
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkClear = 0x0C,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkEscape = 0x1B,
    // Start of the range that ends at kVkDown: the paging keys, End, Home and the arrows.
    // _OnKeyDown tests it as a whole.
    kVkPrior = 0x21,
    kVkDown = 0x28,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkF1 = 0x70,
    kVkF10 = 0x79,
    kVkF12 = 0x7B,
    kVkNumLock = 0x90,
};

// Named keys (index: name) of the element table.
struct TNamedElement
{
    int index;
    const char* name;
};
// The index is the element index and must agree with the code that TScanMap derives for the key.
// The right Ctrl key, for example, has make code 0x1D with the extended flag, and 29 * 16 = 464.
// Indices without a name here stay unnamed and are not registered as inputs.
const TNamedElement kNamedKeys[] = {
    {1, "Esc"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"},
    {11, "0"}, {12, "Minus"}, {13, "Equals"}, {14, "BackSpace"}, {15, "Tab"}, {16, "Q"}, {17, "W"}, {18, "E"},
    {19, "R"}, {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"}, {26, "LBracket"},
    {27, "RBracket"}, {28, "Enter"}, {29, "LCtrl"}, {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"},
    {35, "H"}, {36, "J"}, {37, "K"}, {38, "L"}, {39, "Semicolon"}, {40, "Apostrophe"}, {41, "Tilde"},
    {42, "LShift"}, {43, "BackSlash"}, {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"},
    {50, "M"}, {51, "Comma"}, {52, "Period"}, {53, "Slash"}, {54, "RShift"}, {55, "NumPadStar"}, {56, "LAlt"},
    {57, "Space"}, {58, "CapsLock"}, {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"},
    {65, "F7"}, {66, "F8"}, {67, "F9"}, {68, "F10"}, {69, "NumLock"}, {70, "ScrollLock"}, {71, "NumPad7"},
    {72, "NumPad8"}, {73, "NumPad9"}, {74, "NumPadMinus"}, {75, "NumPad4"}, {76, "NumPad5"}, {77, "NumPad6"},
    {78, "NumPadPlus"}, {79, "NumPad1"}, {80, "NumPad2"}, {81, "NumPad3"}, {82, "NumPad0"}, {83, "NumPadDel"},
    {86, "Oem_102"}, {87, "F11"}, {88, "F12"}, {100, "F13"}, {101, "F14"}, {102, "F15"}, {112, "Kana"},
    {115, "Abnt_c1"}, {121, "Convert"}, {123, "NoConvert"}, {125, "Yen"}, {126, "Abnt_c2"},
    {141, "NumPadEquals"}, {145, "At"}, {146, "Colon"}, {147, "Underline"}, {148, "Kanji"}, {150, "Ax"},
    // Extended keys: make code x 16.
    {448, "NumPadEnter"}, {464, "RCtrl"}, {848, "NumPadSlash"}, {880, "PrnScr"}, {896, "RAlt"}, {1136, "Home"},
    {1152, "Up"}, {1168, "PgUp"}, {1200, "Left"}, {1232, "Right"}, {1264, "End"}, {1280, "Down"},
    {1296, "PgDn"}, {1312, "Ins"}, {1328, "Del"}, {1456, "LWindows"}, {1472, "RWindows"}, {1488, "Menu"},
    {3152, "Pause"},
};
// The order is that of the kMouse... offsets inside each mouse block, so a name and its element
// offset have to move together.
const char* const kMouseNames[kWinInputMouseElements] = {
    "mbLeftButton", "mbRightButton", "mbMiddleButton", "mbButton4", "mbButton5", "MouseLeft", "MouseRight",
    "MouseForward", "MouseBackward", "mbWheelUp", "mbWheelDown", "mbWheelLeft", "mbWheelRight",
};

// Element names by index, built once.
struct TNameTable
{
    // An empty text marks an index without an element. A name, with the suffix of a numbered
    // mouse, must fit 19 characters or snprintf cuts it.
    char text[kWinInputElements][20];
    TNameTable() : text()
    {
        for (const TNamedElement& key : kNamedKeys)
            snprintf(text[key.index], sizeof(text[key.index]), "%s", key.name);
        for (int k = 0; k < kWinInputMouseElements; ++k)
        {
            // The first block is the merged mouse with plain names; mouse n follows in block n + 1
            // with its number appended, as in "MouseLeft_1" for mouse 1.
            snprintf(text[kWinInputMouseBase + k], sizeof(text[0]), "%s", kMouseNames[k]);
            for (int n = 0; n < kWinInputNamedMice; ++n)
                snprintf(text[kWinInputMouseBase + kWinInputMouseElements * (n + 1) + k], sizeof(text[0]), "%s_%d",
                         kMouseNames[k], n);
        }
    }
};
const TNameTable& Names()
{
    // Built on the first call, so a caller that runs during static initialisation, as the driver's
    // constructor does, finds it filled.
    static TNameTable table;
    return table;
}

// SDL scan codes to set-1 make codes (E0 flag) and virtual-key codes. Letters and digits take their
// virtual-key code from the key symbol of the layout.
struct TScanEntry
{
    int scancode;
    // 0 for a key without a make code; such a key gets no element and scan index 0, but keeps its
    // virtual key.
    int make;
    // Tells apart keys that share a make code: 0x1C is Enter without it and keypad Enter with it.
    int extended;
    int virtualKey;
    int element;   // when not 0, the element differs from the make code (keypad '=')
};
const TScanEntry kScanTable[] = {
    {SDL_SCANCODE_A, 0x1E, 0, 'A', 0}, {SDL_SCANCODE_B, 0x30, 0, 'B', 0}, {SDL_SCANCODE_C, 0x2E, 0, 'C', 0},
    {SDL_SCANCODE_D, 0x20, 0, 'D', 0}, {SDL_SCANCODE_E, 0x12, 0, 'E', 0}, {SDL_SCANCODE_F, 0x21, 0, 'F', 0},
    {SDL_SCANCODE_G, 0x22, 0, 'G', 0}, {SDL_SCANCODE_H, 0x23, 0, 'H', 0}, {SDL_SCANCODE_I, 0x17, 0, 'I', 0},
    {SDL_SCANCODE_J, 0x24, 0, 'J', 0}, {SDL_SCANCODE_K, 0x25, 0, 'K', 0}, {SDL_SCANCODE_L, 0x26, 0, 'L', 0},
    {SDL_SCANCODE_M, 0x32, 0, 'M', 0}, {SDL_SCANCODE_N, 0x31, 0, 'N', 0}, {SDL_SCANCODE_O, 0x18, 0, 'O', 0},
    {SDL_SCANCODE_P, 0x19, 0, 'P', 0}, {SDL_SCANCODE_Q, 0x10, 0, 'Q', 0}, {SDL_SCANCODE_R, 0x13, 0, 'R', 0},
    {SDL_SCANCODE_S, 0x1F, 0, 'S', 0}, {SDL_SCANCODE_T, 0x14, 0, 'T', 0}, {SDL_SCANCODE_U, 0x16, 0, 'U', 0},
    {SDL_SCANCODE_V, 0x2F, 0, 'V', 0}, {SDL_SCANCODE_W, 0x11, 0, 'W', 0}, {SDL_SCANCODE_X, 0x2D, 0, 'X', 0},
    {SDL_SCANCODE_Y, 0x15, 0, 'Y', 0}, {SDL_SCANCODE_Z, 0x2C, 0, 'Z', 0},
    {SDL_SCANCODE_1, 0x02, 0, '1', 0}, {SDL_SCANCODE_2, 0x03, 0, '2', 0}, {SDL_SCANCODE_3, 0x04, 0, '3', 0},
    {SDL_SCANCODE_4, 0x05, 0, '4', 0}, {SDL_SCANCODE_5, 0x06, 0, '5', 0}, {SDL_SCANCODE_6, 0x07, 0, '6', 0},
    {SDL_SCANCODE_7, 0x08, 0, '7', 0}, {SDL_SCANCODE_8, 0x09, 0, '8', 0}, {SDL_SCANCODE_9, 0x0A, 0, '9', 0},
    {SDL_SCANCODE_0, 0x0B, 0, '0', 0},
    {SDL_SCANCODE_RETURN, 0x1C, 0, kVkReturn, 0}, {SDL_SCANCODE_ESCAPE, 0x01, 0, kVkEscape, 0},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0, kVkBack, 0}, {SDL_SCANCODE_TAB, 0x0F, 0, kVkTab, 0},
    {SDL_SCANCODE_SPACE, 0x39, 0, 0x20, 0}, {SDL_SCANCODE_MINUS, 0x0C, 0, 0xBD, 0},
    {SDL_SCANCODE_EQUALS, 0x0D, 0, 0xBB, 0}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0, 0xDB, 0},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0, 0xDD, 0}, {SDL_SCANCODE_BACKSLASH, 0x2B, 0, 0xDC, 0},
    {SDL_SCANCODE_NONUSHASH, 0x2B, 0, 0xDC, 0}, {SDL_SCANCODE_SEMICOLON, 0x27, 0, 0xBA, 0},
    {SDL_SCANCODE_APOSTROPHE, 0x28, 0, 0xDE, 0}, {SDL_SCANCODE_GRAVE, 0x29, 0, 0xC0, 0},
    {SDL_SCANCODE_COMMA, 0x33, 0, 0xBC, 0}, {SDL_SCANCODE_PERIOD, 0x34, 0, 0xBE, 0},
    {SDL_SCANCODE_SLASH, 0x35, 0, 0xBF, 0}, {SDL_SCANCODE_CAPSLOCK, 0x3A, 0, 0x14, 0},
    {SDL_SCANCODE_F1, 0x3B, 0, 0x70, 0}, {SDL_SCANCODE_F2, 0x3C, 0, 0x71, 0}, {SDL_SCANCODE_F3, 0x3D, 0, 0x72, 0},
    {SDL_SCANCODE_F4, 0x3E, 0, 0x73, 0}, {SDL_SCANCODE_F5, 0x3F, 0, 0x74, 0}, {SDL_SCANCODE_F6, 0x40, 0, 0x75, 0},
    {SDL_SCANCODE_F7, 0x41, 0, 0x76, 0}, {SDL_SCANCODE_F8, 0x42, 0, 0x77, 0}, {SDL_SCANCODE_F9, 0x43, 0, 0x78, 0},
    {SDL_SCANCODE_F10, 0x44, 0, 0x79, 0}, {SDL_SCANCODE_F11, 0x57, 0, 0x7A, 0},
    {SDL_SCANCODE_F12, 0x58, 0, 0x7B, 0}, {SDL_SCANCODE_F13, 0x64, 0, 0x7C, 0},
    {SDL_SCANCODE_F14, 0x65, 0, 0x7D, 0}, {SDL_SCANCODE_F15, 0x66, 0, 0x7E, 0},
    {SDL_SCANCODE_F16, 0x67, 0, 0x7F, 0}, {SDL_SCANCODE_F17, 0x68, 0, 0x80, 0},
    {SDL_SCANCODE_F18, 0x69, 0, 0x81, 0}, {SDL_SCANCODE_F19, 0x6A, 0, 0x82, 0},
    {SDL_SCANCODE_F20, 0x6B, 0, 0x83, 0}, {SDL_SCANCODE_F21, 0x6C, 0, 0x84, 0},
    {SDL_SCANCODE_F22, 0x6D, 0, 0x85, 0}, {SDL_SCANCODE_F23, 0x6E, 0, 0x86, 0},
    {SDL_SCANCODE_F24, 0x76, 0, 0x87, 0},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, 1, 0x2C, 0}, {SDL_SCANCODE_SCROLLLOCK, 0x46, 0, 0x91, 0},
    {SDL_SCANCODE_PAUSE, 0, 0, 0x13, 0},
    {SDL_SCANCODE_INSERT, 0x52, 1, kVkInsert, 0}, {SDL_SCANCODE_HOME, 0x47, 1, 0x24, 0},
    {SDL_SCANCODE_PAGEUP, 0x49, 1, 0x21, 0}, {SDL_SCANCODE_DELETE, 0x53, 1, kVkDelete, 0},
    {SDL_SCANCODE_END, 0x4F, 1, 0x23, 0}, {SDL_SCANCODE_PAGEDOWN, 0x51, 1, 0x22, 0},
    {SDL_SCANCODE_RIGHT, 0x4D, 1, 0x27, 0}, {SDL_SCANCODE_LEFT, 0x4B, 1, 0x25, 0},
    {SDL_SCANCODE_DOWN, 0x50, 1, 0x28, 0}, {SDL_SCANCODE_UP, 0x48, 1, 0x26, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0, kVkNumLock, 0}, {SDL_SCANCODE_KP_DIVIDE, 0x35, 1, 0x6F, 0},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0, 0x6A, 0}, {SDL_SCANCODE_KP_MINUS, 0x4A, 0, 0x6D, 0},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0, 0x6B, 0}, {SDL_SCANCODE_KP_ENTER, 0x1C, 1, kVkReturn, 0},
    // Keypad digits: the virtual key with num lock on; KeypadKey gives the one with num lock off.
    {SDL_SCANCODE_KP_1, 0x4F, 0, 0x61, 0}, {SDL_SCANCODE_KP_2, 0x50, 0, 0x62, 0},
    {SDL_SCANCODE_KP_3, 0x51, 0, 0x63, 0}, {SDL_SCANCODE_KP_4, 0x4B, 0, 0x64, 0},
    {SDL_SCANCODE_KP_5, 0x4C, 0, 0x65, 0}, {SDL_SCANCODE_KP_6, 0x4D, 0, 0x66, 0},
    {SDL_SCANCODE_KP_7, 0x47, 0, 0x67, 0}, {SDL_SCANCODE_KP_8, 0x48, 0, 0x68, 0},
    {SDL_SCANCODE_KP_9, 0x49, 0, 0x69, 0}, {SDL_SCANCODE_KP_0, 0x52, 0, 0x60, 0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0, 0x6E, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0, 0xE2, 0}, {SDL_SCANCODE_APPLICATION, 0x5D, 1, 0x5D, 0},
    {SDL_SCANCODE_MENU, 0x5D, 1, 0x5D, 0}, {SDL_SCANCODE_POWER, 0x5E, 1, 0, 0},
    {SDL_SCANCODE_KP_EQUALS, 0x59, 0, 0x92, 141},
    {SDL_SCANCODE_KP_COMMA, 0x7E, 0, 0xC2, 0},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, 0, 0xC1, 0}, {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0, 0x15, 0},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0, 0xDC, 0}, {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0, 0x1C, 0},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0, 0x1D, 0},
    {SDL_SCANCODE_LCTRL, 0x1D, 0, kVkControl, 0}, {SDL_SCANCODE_LSHIFT, 0x2A, 0, kVkShift, 0},
    {SDL_SCANCODE_LALT, 0x38, 0, kVkMenu, 0}, {SDL_SCANCODE_LGUI, 0x5B, 1, 0x5B, 0},
    {SDL_SCANCODE_RCTRL, 0x1D, 1, kVkControl, 0}, {SDL_SCANCODE_RSHIFT, 0x36, 0, kVkShift, 0},
    {SDL_SCANCODE_RALT, 0x38, 1, kVkMenu, 0}, {SDL_SCANCODE_RGUI, 0x5C, 1, 0x5C, 0},
    {SDL_SCANCODE_MUTE, 0x20, 1, 0xAD, 0}, {SDL_SCANCODE_VOLUMEUP, 0x30, 1, 0xAF, 0},
    {SDL_SCANCODE_VOLUMEDOWN, 0x2E, 1, 0xAE, 0}, {SDL_SCANCODE_AUDIONEXT, 0x19, 1, 0xB0, 0},
    {SDL_SCANCODE_AUDIOPREV, 0x10, 1, 0xB1, 0}, {SDL_SCANCODE_AUDIOSTOP, 0x24, 1, 0xB2, 0},
    {SDL_SCANCODE_AUDIOPLAY, 0x22, 1, 0xB3, 0}, {SDL_SCANCODE_AUDIOMUTE, 0x20, 1, 0xAD, 0},
    {SDL_SCANCODE_MEDIASELECT, 0x6D, 1, 0xB5, 0}, {SDL_SCANCODE_WWW, 0x32, 1, 0xAC, 0},
    {SDL_SCANCODE_MAIL, 0x6C, 1, 0xB4, 0}, {SDL_SCANCODE_CALCULATOR, 0x21, 1, 0xB7, 0},
    {SDL_SCANCODE_COMPUTER, 0x6B, 1, 0xB6, 0}, {SDL_SCANCODE_AC_SEARCH, 0x65, 1, 0xAA, 0},
    {SDL_SCANCODE_AC_HOME, 0x32, 1, 0xAC, 0}, {SDL_SCANCODE_AC_BACK, 0x6A, 1, 0xA6, 0},
    {SDL_SCANCODE_AC_FORWARD, 0x69, 1, 0xA7, 0}, {SDL_SCANCODE_AC_STOP, 0x68, 1, 0xA9, 0},
    {SDL_SCANCODE_AC_REFRESH, 0x67, 1, 0xA8, 0}, {SDL_SCANCODE_AC_BOOKMARKS, 0x66, 1, 0xAB, 0},
    {SDL_SCANCODE_SLEEP, 0x5F, 1, 0x5F, 0},
};

// The scan table spread into an array indexed by SDL scan code, for direct lookup. Scan codes the
// table does not list stay all 0, which callers read as no element and no virtual key.
struct TScanMap
{
    TSdlKey key[SDL_NUM_SCANCODES];
    TScanMap() : key()
    {
        for (const TScanEntry& e : kScanTable)
        {
            TSdlKey& k = key[e.scancode];
            // Multiplying extended codes by 16 keeps them clear of the plain ones, since the
            // smallest extended make code in the table, 0x10, already gives 256. Up (0x48,
            // extended) becomes 1152, while keypad 8 with the same make code stays 72.
            k.code = e.element ? e.element : (e.extended ? e.make * 16 : e.make);
            // The scan index uses another numbering than the element code: extended keys are
            // shifted by 70, so Up has 72 + 70 = 142 and keypad 8 has 72.
            k.scanIndex = e.make ? e.make + (e.extended ? 70 : 0) : 0;
            k.virtualKey = e.virtualKey;
        }
        // The key-name table names the application key at its plain scan code.
        key[SDL_SCANCODE_APPLICATION].scanIndex = key[SDL_SCANCODE_MENU].scanIndex = 0x5D;
        // Power and Sleep have no element: their E0 codes (0x5E0, 0x5F0) are the elements of
        // "mbMiddleButton_0" and "MouseLeft_1".
        key[SDL_SCANCODE_POWER].code = key[SDL_SCANCODE_SLEEP].code = 0;
    }
};
const TScanMap& ScanMap()
{
    // Built on first use, independent of the initialisation order of other source files.
    static TScanMap map;
    return map;
}

// The virtual key of a keypad key with num lock off (0: not a keypad key or unchanged).
int KeypadKey(int scancode)
{
    switch (scancode)
    {
    case SDL_SCANCODE_KP_7: return 0x24;   // home
    case SDL_SCANCODE_KP_8: return 0x26;   // up
    case SDL_SCANCODE_KP_9: return 0x21;   // page up
    case SDL_SCANCODE_KP_4: return 0x25;   // left
    case SDL_SCANCODE_KP_5: return kVkClear;
    case SDL_SCANCODE_KP_6: return 0x27;   // right
    case SDL_SCANCODE_KP_1: return 0x23;   // end
    case SDL_SCANCODE_KP_2: return 0x28;   // down
    case SDL_SCANCODE_KP_3: return 0x22;   // page down
    case SDL_SCANCODE_KP_0: return kVkInsert;
    case SDL_SCANCODE_KP_PERIOD: return kVkDelete;
    default: return 0;
    }
}

// Elements whose flags were set by the last update.
SArray<int32_t, kWinInputTransitions, 0> sTransitions;

// Must stay above the plugin registration, whose driver constructor assigns it.
TName sDescription;

// Decodes one UTF-8 sequence; advances text. Malformed bytes give U+FFFD.
uint32_t NextCodePoint(const unsigned char*& text)
{
    // The lead byte fixes the number of continuation bytes and how many of its own bits count. C3
    // A9 gives one extra byte and the value 3, then 3 * 64 + 0x29 = 0xE9.
    const uint32_t c = *text++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0)
        return 0xFFFD;
    uint32_t value = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    for (; extra > 0; --extra)
    {
        // The offending byte is not consumed, so decoding resumes with it. This also stops a
        // sequence cut short at the end of the string, because the terminating zero is no
        // continuation byte.
        if ((*text & 0xC0) != 0x80)
            return 0xFFFD;
        value = (value << 6) | (*text++ & 0x3F);
    }
    return value;
}
}  // namespace

ONDA_REGISTER_PLUGIN(TWinInputDriver, TInputDriver);
TWinInputDriver* gWinInputDriver = &gPluginTWinInputDriverTInputDriver.instance;

TSdlKey __SdlKey(int scancode)
{
    // An unknown key becomes an all-zero entry, so OnSdlEvent needs no check of its own before
    // using the result.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return TSdlKey{0, 0, 0};
    return ScanMap().key[scancode];
}

const char* __WinInputName(int index)
{
    // Gives an empty name for an index out of range as well as for a gap in the table; the
    // constructor skips both alike.
    return index >= 0 && index < kWinInputElements ? Names().text[index] : "";
}

const TName* TWinInput::GetDriverDescription()
{
    return &sDescription;
}

// ---------------------------------------------------------------------------

TWinInputDriver::TWinInputDriver()
    : elements(), windowActive(1), modifiers(0), numLock(0), pending(), frameX(0), frameY(0), mouseFrameX(),
      mouseFrameY(), buttons(), mouseButtons(), wheelUp(0), wheelDown(0), mouseWheelUp(), mouseWheelDown(),
      historyX(), historyY(), historyIndexX(0), historyIndexY(0), mouseCount(0), hookX(0), hookY(0), lastScanIndex(0)
{
    sDescription = TName(kDescription);
    // The elements are named and registered once, here. Gaps in the numbering stay in the array,
    // so that a key code can serve directly as an index, but are not offered as inputs.
    for (int i = 0; i < kWinInputElements; ++i)
    {
        const char* name = __WinInputName(i);
        if (!*name)
            continue;
        elements[i].name = TName(name);
        TInputManager::AddInput(&elements[i]);
    }
    // Runs while SDL may not have been started yet; ResetDriver therefore checks for the event
    // subsystem before it touches the queue.
    ResetDriver();
}

TWinInputDriver::~TWinInputDriver() {}

const TName* TWinInputDriver::GetDescription()
{
    return &sDescription;
}

int TWinInputDriver::InitializeDriver()
{
    // The window's events reach OnSdlEvent through the device manager's messages.
    if (gDeviceManager)
        gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    return Initialize();
}

int TWinInputDriver::OnDeviceMessage(uint32_t message, uint32_t wparam, int32_t lparam)
{
    switch (message)
    {
    case 0x00FF:   // an input message: its raw record is the SDL event
        // A missing device manager or record ends the case without an event.
        if (const void* record = gDeviceManager ? gDeviceManager->GetRawInput(lparam) : nullptr)
            OnSdlEvent(*static_cast<const SDL_Event*>(record));
        break;
    case 0x001C:   // application activation
    {
        // Activation is replayed as an SDL focus event, so that it takes the same path in
        // OnSdlEvent as a real one, including the call of OnDeviceActivate.
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = wparam ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        OnSdlEvent(event);
        break;
    }
    default:
        break;
    }
    return -1;
}

int TWinInputDriver::Initialize()
{
    // SDL merges every mouse into one: a single mouse slot.
    memset(mouseFrameX, 0, sizeof(mouseFrameX));
    memset(mouseFrameY, 0, sizeof(mouseFrameY));
    memset(mouseButtons, 0, sizeof(mouseButtons));
    memset(mouseWheelUp, 0, sizeof(mouseWheelUp));
    memset(mouseWheelDown, 0, sizeof(mouseWheelDown));
    mouseCount = 1;
    return 0;
}

void TWinInputDriver::FinalizeDriver()
{
    // Deregisters the same TDeviceMethods base that InitializeDriver registered. With windowActive
    // cleared as well, an event that still arrives changes no element.
    if (gDeviceManager)
        gDeviceManager->RemoveMethod(static_cast<TDeviceMethods*>(this));
    windowActive = 0;
}

void TWinInputDriver::OnWindowActivated()
{
    windowActive = 1;
}

void TWinInputDriver::OnWindowDeactivated()
{
    windowActive = 0;
}

void TWinInputDriver::ResetDriver()
{
    // Forgets which modifiers are down, along with the element values, so a modifier held across
    // the reset counts again only after a new key-down event.
    modifiers = 0;
    numLock = 0;
    hookX = 0;
    for (TWinInput& element : elements)
    {
        element.value = 0.0f;
        element.state = 0;
    }
    // The keyboard and mouse events still queued are dropped.
    if (SDL_WasInit(SDL_INIT_EVENTS))
        SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
}

// ---------------------------------------------------------------------------
// SDL events

int TWinInputDriver::OnSdlEvent(const SDL_Event& event)
{
    // Window events are handled before the activity check, because a focus gain is what ends the
    // inactive state.
    if (event.type == SDL_WINDOWEVENT)
    {
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
        {
            OnWindowActivated();
            if (gInputManager)
                gInputManager->OnDeviceActivate();
        }
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            OnWindowDeactivated();
        else if (event.window.event == SDL_WINDOWEVENT_LEAVE && gInputManager)
            gInputManager->OnPointerLeft();
        return -1;
    }
    if (!windowActive)
    {
        // Releases that happen while another window has the focus are not seen here; without this
        // a Shift held during the switch would stay set after the return.
        modifiers = 0;
        return -1;
    }
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        const int scancode = event.key.keysym.scancode;
        const bool down = event.type == SDL_KEYDOWN;
        // One lookup serves both paths: code selects the element, while scanIndex and virtualKey
        // go into key events.
        const TSdlKey key = __SdlKey(scancode);
        // The key repeat of the window system types characters only: an element sees one press per
        // physical press (a held key read up after a reset stays up until it is pressed anew).
        if (key.code && !event.key.repeat)
            _OnRawKey(key.code, down, 1);
        // The virtual key starts from the physical position and is replaced by the layout's letter
        // or digit. On a French layout the key at the Q position reports symbol 'a' and so gives
        // 'A' here, while the element path above still uses the index named "Q".
        int virtualKey = key.virtualKey;
        const SDL_Keycode symbol = event.key.keysym.sym;
        if (symbol >= SDLK_a && symbol <= SDLK_z)
            virtualKey = 'A' + (symbol - SDLK_a);
        else if (symbol >= SDLK_0 && symbol <= SDLK_9)
            virtualKey = '0' + (symbol - SDLK_0);
        // Takes the num lock state from the event itself, not from the member numLock. Keypad 8
        // then gives 0x26 (up) with num lock off and 0x68 with it on.
        if (!(event.key.keysym.mod & KMOD_NUM) && KeypadKey(scancode))
            virtualKey = KeypadKey(scancode);
        // AltGr is ctrl and alt together.
        const bool altGr = scancode == SDL_SCANCODE_RALT;
        if (!down)
        {
            if (altGr)
                _OnKeyUp(kVkControl);
            _OnKeyUp(virtualKey);
            return -1;
        }
        // Sets the Ctrl bit ahead of the Alt bit that the key's own call adds. _OnChar needs both
        // to recognise AltGr, and the release above clears both again.
        if (altGr)
            _OnKeyDown(kVkControl, __SdlKey(SDL_SCANCODE_LCTRL).scanIndex, 0);
        // Text input events carry no scan code, so the index of the latest non-modifier key is
        // kept for them. Modifiers are left out: pressing Shift must not replace the index of the
        // key whose text is still to come.
        if (virtualKey != kVkShift && virtualKey != kVkControl && virtualKey != kVkMenu)
            lastScanIndex = key.scanIndex;
        // Follows the Windows rule for system key messages: Alt held without Ctrl, the Alt key
        // itself, or F10. It is worked out before _OnKeyDown alters the modifiers, which is why
        // the Alt key needs its own test.
        const bool system = ((modifiers & kInputAlt) && !(modifiers & kInputCtrl)) || virtualKey == kVkMenu ||
                            virtualKey == kVkF10;
        _OnKeyDown(virtualKey, key.scanIndex, system);
        // Characters that come without text input: control characters of ctrl+letter, and Enter,
        // Backspace, Tab and Escape.
        if (!(modifiers & kInputAlt))
        {
            // Letters map to the control characters 1 to 26: Ctrl+C gives 'c' - 'a' + 1 = 3.
            if ((modifiers & kInputCtrl) && symbol >= SDLK_a && symbol <= SDLK_z)
                _OnChar(uint32_t(symbol - SDLK_a + 1), key.scanIndex);
            else if (!(modifiers & kInputCtrl))
            {
                if (virtualKey == kVkReturn || virtualKey == kVkBack || virtualKey == kVkTab || virtualKey == kVkEscape)
                    _OnChar(uint32_t(virtualKey), key.scanIndex);
            }
        }
        return -1;
    }
    case SDL_TEXTINPUT:
    {
        // With ctrl alone held the key-down has given the control character already.
        if ((modifiers & kInputCtrl) && !(modifiers & kInputAlt))
            return -1;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(event.text.text);
        while (*text)
        {
            const uint32_t c = NextCodePoint(text);
            // Events carry UTF-16 units, so a code point beyond the basic plane goes out as two.
            // For U+1F600 the remainder is 0xF600, which gives 0xD83D and then 0xDE00.
            if (c >= 0x10000)
            {
                _OnChar(0xD800 + ((c - 0x10000) >> 10), lastScanIndex);
                _OnChar(0xDC00 + ((c - 0x10000) & 0x3FF), lastScanIndex);
            }
            else
                _OnChar(c, lastScanIndex);
        }
        return -1;
    }
    case SDL_MOUSEMOTION:
        // Skips the mouse events SDL makes up from touches; the button and wheel cases do the
        // same.
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            return -1;
        // The relative motion goes to the elements at the next update, the absolute position to
        // the cursor at once.
        _OnRawMouse(0, float(event.motion.xrel), float(event.motion.yrel), 0, 0);
        _OnMouseMove(event.motion.x, event.motion.y);
        return -1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        if (event.button.which == SDL_TOUCH_MOUSEID)
            return -1;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // SDL numbers the middle button before the right one, the elements have right before
        // middle, so the button is translated case by case.
        int k = -1;
        switch (event.button.button)
        {
        case SDL_BUTTON_LEFT: k = 0; break;
        case SDL_BUTTON_RIGHT: k = 1; break;
        case SDL_BUTTON_MIDDLE: k = 2; break;
        case SDL_BUTTON_X1: k = 3; break;
        case SDL_BUTTON_X2: k = 4; break;
        default: return -1;
        }
        // Each button owns two flag bits, press at 2k and release at 2k + 1. Releasing the right
        // button (k = 1) sets bit 3, which is 8.
        _OnRawMouse(0, 0.0f, 0.0f, 1u << (2 * k + (down ? 0 : 1)), 0);
        // Restricted to three buttons because the event codes kInputMouseBase + 3 and + 4 stand
        // for the wheel directions.
        if (!down && k <= 2)
            _OnButtonUp(k);
        return -1;
    }
    case SDL_MOUSEWHEEL:
    {
        if (event.wheel.which == SDL_TOUCH_MOUSEID || event.wheel.y == 0)
            return -1;
        // A notch is passed on as 120 units, which _SetWheel divides out again. Flipped scrolling
        // is turned back first, so the sign means the same for either setting.
        int notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        _OnRawMouse(0, 0.0f, 0.0f, kRawWheel, notches * 120);
        return -1;
    }
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Raw input and messages

void TWinInputDriver::_AddPending(int code, int value)
{
    // A code has at most one entry and the latest value wins. UpdateDriver relies on this and on
    // the limit below: its local array of taps has room for exactly kWinInputPendingKeys codes.
    const int i = pending.Find(code);
    if (i >= 0)
    {
        pending[i].value = value;
        return;
    }
    if (pending.GetCount() >= kWinInputPendingKeys)
    {
        LogWarning("TWinInputDriver::_AddPending", "key code %d dropped (%d key changes this frame)", code,
                   kWinInputPendingKeys);
        return;
    }
    pending.Insert(TMapKey<int32_t, int32_t>{code, value});
}

void TWinInputDriver::_OnRawKey(int code, int make, int foreground)
{
    // Code 0 stands for a key without an element, and the upper bound protects the indexing of
    // elements below. 0x2A0 is E0 2A in this numbering, the fake shift that set-1 keyboards send
    // around some extended keys.
    if (code <= 0 || code >= kWinInputElements || code == 0x2A0)
        return;
    if (!make)
    {
        // A press the next update has not seen yet keeps it: that update shows the press, the one after
        // it the release.
        const int i = pending.Find(code);
        // The tap applies only if the element is still up. For a key shown as down, a plain 0 is
        // enough, since its press has been seen. A new press after a tap in the same frame sets
        // the entry back to 1, and the key ends up held.
        if (i >= 0 && pending[i].value == 1 && elements[code].value == 0.0f)
        {
            pending[i].value = kWinInputTap;
            return;
        }
        _AddPending(code, 0);
        return;
    }
    // A press needs the foreground, a release is taken regardless, so a key cannot stay down
    // because its release came in the background.
    if (!foreground)
        return;
    _AddPending(code, 1);
    // The hook hears of the press immediately, before the element itself changes in the next
    // update.
    if (hookInstalled && gInputManager)
        gInputManager->OnRawInput(&elements[code]);
}

void TWinInputDriver::_OnRawMouse(int mouse, float dx, float dy, uint32_t buttonFlags, int wheelDelta)
{
    // An unknown mouse number is booked to slot 0 so that its input still counts.
    if (mouse < 0 || mouse >= kWinInputMice)
        mouse = 0;
    dx *= 0.1f;
    dy *= 0.1f;
    // Motion is summed twice, for the merged mouse and for this one; UpdateDriver empties both
    // sums.
    frameX += dx;
    frameY += dy;
    mouseFrameX[mouse] += dx;
    mouseFrameY[mouse] += dy;
    // A release the next update has not seen the press of yet keeps it, as a key's does: that update
    // shows the press, the one after it the release (a click within one slow frame).
    auto release = [](uint8_t& button, const TWinInput* element) {
        // Becomes a tap only when the press is still waiting and the element reads 0. A mouse
        // without elements passes null and is simply set to 0, as nobody could see its press.
        button = button == 1 && element && element->value == 0.0f ? uint8_t(kWinInputTap) : uint8_t(0);
    };
    // The merged mouse holds block 0, so this mouse's elements start one block further on.
    const TWinInput* named =
        mouse < kWinInputNamedMice ? &elements[kWinInputMouseBase + kWinInputMouseElements * (mouse + 1)] : nullptr;
    for (int k = 0; k < 5; ++k)
    {
        // The merged state belongs to no single mouse: a press on any of them sets it, and a
        // release on any of them ends it.
        if (buttonFlags & (1u << (2 * k)))
            buttons[k] = mouseButtons[mouse][k] = 1;
        if (buttonFlags & (1u << (2 * k + 1)))
        {
            release(buttons[k], &elements[kWinInputMouseBase + kMouseLeftButton + k]);
            release(mouseButtons[mouse][k], named ? named + kMouseLeftButton + k : nullptr);
        }
    }
    if (buttonFlags & kRawWheel)
    {
        // The wheel goes two ways: the event leaves at once, once per call whatever the number of
        // notches, while the distance is summed for the elements.
        const uint32_t event = modifiers | kInputMouse;
        if (wheelDelta > 0)
        {
            wheelUp += wheelDelta;
            mouseWheelUp[mouse] += wheelDelta;
            if (gInputManager)
                gInputManager->OnKeyEvent(TInputKeyEvent{event, kInputMouseBase + 3, 0});
        }
        else
        {
            // wheelDelta is negative here, so the subtraction makes the sum grow: two notches
            // down, -240, add 240.
            wheelDown -= wheelDelta;
            mouseWheelDown[mouse] -= wheelDelta;
            if (gInputManager)
                gInputManager->OnKeyEvent(TInputKeyEvent{event, kInputMouseBase + 4, 0});
        }
    }
    if (!hookInstalled || !gInputManager)
    {
        // Without a hook the travel is dropped, so that movement made before a hook is installed
        // does not count towards the limits of 50 below.
        hookX = hookY = 0;
        return;
    }
    hookX += frameX;
    hookY += frameY;
    TWinInput* mouseBlock = &elements[kWinInputMouseBase];
    if (hookX < -50)
        gInputManager->OnRawInput(&mouseBlock[kMouseLeft]);
    if (hookX > 50)
        gInputManager->OnRawInput(&mouseBlock[kMouseRight]);
    if (hookY < -50)
        gInputManager->OnRawInput(&mouseBlock[kMouseForward]);
    if (hookY > 50)
        gInputManager->OnRawInput(&mouseBlock[kMouseBackward]);
    // Presses only; the release of a button is not reported to the hook.
    for (int k = 0; k < 5; ++k)
        if (buttonFlags & (1u << (2 * k)))
            gInputManager->OnRawInput(&mouseBlock[kMouseLeftButton + k]);
    if (buttonFlags & kRawWheel)
        gInputManager->OnRawInput(&mouseBlock[wheelDelta > 0 ? kMouseWheelUp : kMouseWheelDown]);
}

void TWinInputDriver::_OnMouseMove(int x, int y)
{
    if (gInputManager)
        gInputManager->SetCursorPosition(x, y);
}

void TWinInputDriver::_OnButtonUp(int button)
{
    // The key event of a mouse button is sent on release; a press changes only the elements.
    if (gInputManager)
        gInputManager->OnKeyEvent(TInputKeyEvent{modifiers | kInputMouse, kInputMouseBase + button, 0});
}

void TWinInputDriver::_SendKeyEvent(int virtualKey, int scanIndex)
{
    // SDL has no counterpart of the message's extra bit.
    modifiers &= ~kInputExtraKeyBit;
    if (gInputManager)
        gInputManager->OnKeyEvent(TInputKeyEvent{modifiers | kInputKeyDown, scanIndex, uint32_t(virtualKey)});
}

void TWinInputDriver::_OnKeyDown(int virtualKey, int scanIndex, int system)
{
    // Modifier keys only change the bits that later events carry and send nothing themselves. They
    // return ahead of the system test, so Alt alone sends no event either.
    switch (virtualKey)
    {
    case kVkShift: modifiers |= kInputShift; return;
    case kVkControl: modifiers |= kInputCtrl; return;
    case kVkMenu: modifiers |= kInputAlt; return;
    default: break;
    }
    // With Alt held every remaining key is sent as a key event, because OnSdlEvent and _OnChar
    // produce no ordinary character for it.
    if (system)
    {
        _SendKeyEvent(virtualKey, scanIndex);
        return;
    }
    if (virtualKey == kVkNumLock)
    {
        // Toggled by key-down only, and not while Alt makes it a system key.
        numLock ^= 1;
        _SendKeyEvent(virtualKey, scanIndex);
        return;
    }
    // Only keys that type nothing are sent from here: the navigation keys, Insert, Delete and F1
    // to F12. Letters and digits fall through without an event, since their characters come
    // through _OnChar and would otherwise arrive twice.
    if (virtualKey == kVkClear || (virtualKey >= kVkPrior && virtualKey <= kVkDown) || virtualKey == kVkInsert ||
        virtualKey == kVkDelete || (virtualKey >= kVkF1 && virtualKey <= kVkF12))
        _SendKeyEvent(virtualKey, scanIndex);
}

void TWinInputDriver::_OnKeyUp(int virtualKey)
{
    // A key release sends no event; elements get theirs through _OnRawKey.
    switch (virtualKey)
    {
    case kVkShift: modifiers &= ~kInputShift; break;
    case kVkControl: modifiers &= ~kInputCtrl; break;
    case kVkMenu: modifiers &= ~kInputAlt; break;
    default: break;
    }
}

void TWinInputDriver::_OnChar(uint32_t character, int scanIndex)
{
    // Works on a copy, as the changes below are meant for this one event and the keys are still
    // held.
    uint32_t bits = modifiers;
    // Ctrl and Alt together are AltGr, which only selects a character, so the event shows Shift in
    // place of both and is not taken for a shortcut. With Alt alone the character is dropped,
    // except for '@'.
    if ((bits & kInputCtrl) && (bits & kInputAlt))
        bits = (bits | kInputShift) & ~(kInputCtrl | kInputAlt);
    else if ((bits & kInputAlt) && character != '@')
        return;
    if (gInputManager)
        gInputManager->OnKeyEvent(TInputKeyEvent{bits & ~kInputAlt, scanIndex, character});
}

// ---------------------------------------------------------------------------
// Per-frame update

void TWinInputDriver::_SetAxes(int base, float x, float y)
{
    // Splits a signed movement into two non-negative elements; the one opposite to the movement
    // gets 0. An x of -3 gives 3 on kMouseLeft and 0 on kMouseRight. The flags of these elements
    // are not touched.
    elements[base + kMouseLeft].value = x <= 0 ? -x : 0.0f;
    elements[base + kMouseRight].value = x >= 0 ? x : 0.0f;
    elements[base + kMouseForward].value = y >= 0 ? y : 0.0f;
    elements[base + kMouseBackward].value = y <= 0 ? -y : 0.0f;
}

namespace
{
// Sets a button-like element: flags only on a change from or to 0, lasting one frame.
void SetLevel(TWinInput& element, float value)
{
    // Clears just the two transition flags and leaves any other state bit alone.
    element.state &= ~(kWinInputPressed | kWinInputReleased);
    if (element.value == 0.0f && value != 0.0f)
        element.state |= kWinInputPressed;
    else if (element.value != 0.0f && value == 0.0f)
        element.state |= kWinInputReleased;
    element.value = value;
}
}  // namespace

void TWinInputDriver::_SetButtons(int base, uint8_t* state)
{
    for (int k = 0; k < 5; ++k)
    {
        // A tap is not 0 and so counts as down in this update.
        SetLevel(elements[base + kMouseLeftButton + k], state[k] ? 1.0f : 0.0f);
        // A click within one frame: this update showed the press, the next one shows the release.
        if (state[k] == kWinInputTap)
            state[k] = 0;
    }
}

void TWinInputDriver::_SetWheel(int base, int32_t* up, int32_t* down)
{
    // Converts the sum back to notches, at most 10 per update: 240 units give 2.0. The sums are
    // emptied afterwards, so an update without wheel movement brings the element back to 0 and
    // flags a release.
    SetLevel(elements[base + kMouseWheelDown], std::clamp(float(*down) / 120.0f, 0.0f, 10.0f));
    SetLevel(elements[base + kMouseWheelUp], std::clamp(float(*up) / 120.0f, 0.0f, 10.0f));
    *up = 0;
    *down = 0;
}

void TWinInputDriver::UpdateDriver()
{
    // Ends the flags of the previous update. The list spares a walk over the whole element table;
    // mouse buttons and wheel are not in it, because SetLevel clears their flags itself.
    for (int i = 0; i < sTransitions.GetCount(); ++i)
        elements[sTransitions[i]].state &= ~(kWinInputPressed | kWinInputReleased);
    sTransitions.SetCount(0);

    int32_t taps[kWinInputPendingKeys];
    int tapCount = 0;
    for (int i = 0; i < pending.GetCount(); ++i)
    {
        TWinInput& element = elements[pending[i].key];
        // Taps are noted now and queued again after the loop, since the map must not change while
        // it is walked and is emptied at its end.
        if (pending[i].value == kWinInputTap)
            taps[tapCount++] = pending[i].key;
        const float value = pending[i].value == kWinInputTap ? 1.0f : float(pending[i].value);
        element.state &= ~(kWinInputPressed | kWinInputReleased);
        // Only crossing zero is a transition. A key pressed again before its release was shown
        // goes from 1 to 1 and raises no flag.
        const bool changed = (element.value == 0.0f) != (value == 0.0f);
        if (changed)
        {
            element.state |= element.value == 0.0f ? kWinInputPressed : kWinInputReleased;
            if (!sTransitions.IsFull())
                sTransitions.Add(pending[i].key);
        }
        element.value = value;
    }
    // Has to come before the taps are queued again, or it would wipe out their releases. The 0
    // added here makes the next update show the release, unless a new press replaces it first.
    pending.Clear();
    for (int i = 0; i < tapCount; ++i)
        _AddPending(taps[i], 0);

    // Each ring keeps the motion of the last kWinInputHistory updates, with the index pointing at
    // the oldest entry, which is overwritten next.
    historyX[historyIndexX] = frameX;
    historyIndexX = (historyIndexX + 1) % kWinInputHistory;
    historyY[historyIndexY] = frameY;
    historyIndexY = (historyIndexY + 1) % kWinInputHistory;
    frameX = frameY = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    for (int i = 0; i < kWinInputHistory; ++i)
    {
        x += historyX[i];
        y += historyY[i];
    }
    // The merged mouse is smoothed. A movement of 40 counts in one frame is stored as 4.0 and adds
    // 4.0 * 0.25 = 1.0 in this update and in each later one until its ring entry is overwritten.
    _SetAxes(kWinInputMouseBase, x * 0.25f, y * 0.25f);
    _SetButtons(kWinInputMouseBase, buttons);
    _SetWheel(kWinInputMouseBase, &wheelUp, &wheelDown);

    for (int n = 0; n < kWinInputMice; ++n)
    {
        // Mice 4 to 7 have no elements: their state is only reset.
        if (n < kWinInputNamedMice)
        {
            const int base = kWinInputMouseBase + kWinInputMouseElements * (n + 1);
            // Single mice get this frame's motion directly, without the smoothing used for the
            // merged one.
            _SetAxes(base, mouseFrameX[n], mouseFrameY[n]);
            _SetButtons(base, mouseButtons[n]);
            _SetWheel(base, &mouseWheelUp[n], &mouseWheelDown[n]);
        }
        // Cleared after the elements have taken the values, so the next frame starts its sums from
        // 0.
        mouseFrameX[n] = mouseFrameY[n] = 0.0f;
        mouseWheelUp[n] = mouseWheelDown[n] = 0;
    }
}
