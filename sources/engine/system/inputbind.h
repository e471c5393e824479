#pragma once
// Key descriptors of binds and buffered input, and the key-name tables they are written with.

#include <cstdint>

enum : uint32_t
{
    kInputShift = 0x01,
    kInputAlt = 0x02,
    kInputCtrl = 0x04,
    kInputModifierMask = 0x07,
    kInputMouse = 0x40,   // key index 1000 + k names the k-th mouse name
};

enum
{
    kInputKeyNames = 175,
    kInputMouseNames = 5,
    kInputMouseBase = 1000,
};

// One key: modifier bits (1 shift, 2 alt, 4 ctrl, 0x40 mouse), key index, and a third word (0 in binds).
struct TInputBind
{
    uint32_t modifiers;
    int32_t key;
    uint32_t extra;

    // Clears the bind and reads it from a text such as "ctrl+shift+F5" or "ctrl+Num+". An unknown or
    // empty key name ("ctrl+") prints the command error "'%s': undeclared buffered input" and leaves
    // the key cleared. 0 when the name was found, 1 otherwise.
    int Parse(const char* text);
    // "shift+", "ctrl+", "alt+" (in this order) and the key name; a static 64-character text that
    // the next call overwrites.
    const char* ToString() const;
    // Same key index and the same bits 1, 2 and 4.
    bool IsEqual(const TInputBind& other) const;
};
static_assert(sizeof(TInputBind) == 12);

// Name of key index i of the key-name table ("" for unnamed and out-of-range indexes).
const char* __GetKeyName(int index);
// Name of mouse key k (0..4), "" out of range.
const char* __GetMouseKeyName(int k);
