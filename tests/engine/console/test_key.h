#pragma once
// An input element of the tests: its value and its went-down flag are set by the test.

#include "engine/input/input.h"

class TConsoleTestKey : public TInput
{
public:
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return false; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override {}
    bool pressed = false;
};
