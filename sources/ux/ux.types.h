#pragma once
// Small value records of the toolkit, stored raw inside its cluster records.

#include <cstdint>

namespace UX
{
// A rectangle: x, y, width, height.
struct TRect
{
    float x, y, width, height;
};
static_assert(sizeof(TRect) == 16);

// An RGBA colour.
struct TColor
{
    float r, g, b, a;

    friend bool operator==(const TColor& a, const TColor& b)
    {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }
};
static_assert(sizeof(TColor) == 16);

// Bits of the pointer record's button word.
enum : uint32_t
{
    kMouseLeftHeld = 0x001,
    kMouseRightHeld = 0x002,
    kMouseMiddleHeld = 0x004,
    kMouseLeftPressed = 0x008,
    kMouseRightPressed = 0x010,
    kMouseMiddlePressed = 0x020,
    kMouseLeftReleased = 0x040,
    kMouseRightReleased = 0x080,
    kMouseMiddleReleased = 0x100,
    kMouseHeld = 0x007,
    kMousePressed = 0x038,
    kMouseReleased = 0x1C0,
    kMouseButtons = 0x1FF,

    // Result bits.
    kMouseTaken = 0x1,        // a control took the pointer this frame
    kMouseButtonTaken = 0x2,  // a control took a press or release, or a press gave it the keyboard focus
};

// The pointer record the UX manager fills each frame and hands to every control.
struct TMouse
{
    uint32_t result;
    float x, y;  // screen pixels
    uint32_t buttons;
};
static_assert(sizeof(TMouse) == 16);
}  // namespace UX
