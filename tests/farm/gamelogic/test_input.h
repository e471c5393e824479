#pragma once
// An input element of the tests: its value and its went-down and went-up flags are set by the test.

#include "engine/input/input.h"
#include "core/system/name.h"

class TFrameTestInput : public TInput
{
public:
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return released; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override { released = false; }
    bool pressed = false;
    bool released = false;
};
