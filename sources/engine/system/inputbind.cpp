/*
 * Turns key texts such as "ctrl+F5" into modifier bits plus a key index, and back into text. Both
 * directions use the same two name tables, where a name's position is its index; mouse names are
 * searched after the keyboard names and get 1000 added. ToString writes into one buffer shared by
 * all binds, so its result has to be used or copied before the next call.
 */
#include "engine/system/inputbind.h"

#include <cstring>

#include "core/system/templates/sstring.h"
#include "core/system/text.h"
#include "engine/system/command.h"

namespace
{
// Indexed by scan code, plus 70 for extended keys.
const char* const kKeyNames[] = {
    /*   0 */ "", "Esc", "1", "2", "3", "4", "5", "6", "7", "8",
    /*  10 */ "9", "0", "-", "=", "Backspace", "Tab", "q", "w", "e", "r",
    /*  20 */ "t", "y", "u", "i", "o", "p", "[", "]", "Enter", "lctrl",
    /*  30 */ "a", "s", "d", "f", "g", "h", "j", "k", "l", ";",
    /*  40 */ "'", "`", "Shift", "\\", "z", "x", "c", "v", "b", "n",
    /*  50 */ "m", ",", ".", "/", "Shift", "Num*", "Alt", "Space", "Caps Lock", "F1",
    /*  60 */ "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "NumLock",
    /*  70 */ "ScrollLock", "Num7", "Num8", "Num9", "Num-", "Num4", "Num5", "Num6", "Num+", "Num1",
    /*  80 */ "Num2", "Num3", "Num0", "NumDel", "unknown", "unknown", "\\", "F11", "F12", "",
    /*  90 */ "", "", "", "Application", "", "", "", "", "NumEnter", "",
    /* 100 */ "", "", "", "", "", "", "", "", "", "",
    /* 110 */ "", "", "", "", "", "", "", "", "", "",
    /* 120 */ "", "", "", "Num /", "", "", "", "", "", "",
    /* 130 */ "", "", "", "", "", "", "", "", "", "",
    /* 140 */ "", "Home", "Up", "PageUp", "", "Left", "", "Right", "", "End",
    /* 150 */ "Down", "PageDown", "Insert", "Delete", "", "", "", "", "", "",
    /* 160 */ "", "LeftWindows", "RightWindows", "", "", "", "", "", "", "",
    /* 170 */ "", "", "", "", "",
};
// Ties the table to the bound that __GetKeyName and Parse check against; an entry inserted in the
// middle would shift every index after it.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == kInputKeyNames);

const char* const kMouseNames[] = {
    "LeftMouseButton", "RightMouseButton", "MiddleMouseButton", "MouseScrollUp", "MouseScrollDown",
};
static_assert(sizeof(kMouseNames) / sizeof(kMouseNames[0]) == kInputMouseNames);

SString<64> sText;
}  // namespace

const char* __GetKeyName(int index)
{
    return index >= 0 && index < kInputKeyNames ? kKeyNames[index] : "";
}

const char* __GetMouseKeyName(int k)
{
    return k >= 0 && k < kInputMouseNames ? kMouseNames[k] : "";
}

int TInputBind::Parse(const char* text)
{
    modifiers = 0;
    key = 0;
    extra = 0;
    if (!text)
        text = "";
    // Each modifier is searched for in the whole text, so their order is free; strstr is
    // case-sensitive, so "Shift+" sets no bit.
    if (strstr(text, "shift+"))
        modifiers |= kInputShift;
    if (strstr(text, "ctrl+"))
        modifiers |= kInputCtrl;
    if (strstr(text, "alt+"))
        modifiers |= kInputAlt;
    // The key name follows the last '+'; a '+' that ends the text belongs to the key name ("Num+",
    // "ctrl+Num+"), which then starts after the '+' before it.
    const char* keyName = text;
    const size_t length = strlen(text);
    // In "ctrl+Num+" (length 9) the '+' at 8 has nothing after it and is passed over; the one at 4
    // makes the name "Num+".
    for (size_t i = length; i-- > 0;)
        if (text[i] == '+' && i + 1 < length)
        {
            keyName = text + i + 1;
            break;
        }
    // Index 0 means no key, so the search starts at 1. An empty name is kept out because it would
    // match an unnamed entry such as 89. The first match wins: "Shift" gives 42, not 54.
    for (int i = 1; *keyName && i < kInputKeyNames; ++i)
        if (__StrICmp(keyName, kKeyNames[i]) == 0)
        {
            key = i;
            return 0;
        }
    for (int k = 0; *keyName && k < kInputMouseNames; ++k)
        if (__StrICmp(keyName, kMouseNames[k]) == 0)
        {
            key = kInputMouseBase + k;
            modifiers |= kInputMouse;
            return 0;
        }
    if (gCommandManager)
        gCommandManager->PrintError("'%s': undeclared buffered input", text);
    return 1;
}

const char* TInputBind::ToString() const
{
    sText.Set("");
    if (modifiers & kInputShift)
        sText.Append("shift+");
    if (modifiers & kInputCtrl)
        sText.Append("ctrl+");
    if (modifiers & kInputAlt)
        sText.Append("alt+");
    // Mouse keys print by their index, also in a descriptor whose 0x40 bit was not kept.
    const bool mouse = (modifiers & kInputMouse) || (key >= kInputMouseBase && key < kInputMouseBase + kInputMouseNames);
    const char* keyName = mouse ? __GetMouseKeyName(key - kInputMouseBase) : __GetKeyName(key);
    sText.Append(keyName);
    return sText.GetString();
}

bool TInputBind::IsEqual(const TInputBind& other) const
{
    // The mouse bit can be left out because mouse keys already differ by their index of 1000 and
    // up.
    return key == other.key && (modifiers & kInputModifierMask) == (other.modifiers & kInputModifierMask);
}
