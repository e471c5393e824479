#pragma once
// A key of the tests: an input known by its name, never pressed.

#include "engine/input/input.h"

namespace inputtest
{
class TKey : public TInput
{
public:
    explicit TKey(const char* text) { name = TName(text); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return false; }
    bool IsReleased() override { return false; }
    void ClearPressed() override {}
    void ClearReleased() override {}
};
}  // namespace inputtest
