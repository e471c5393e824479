#pragma once
// Test world of the input manager: a driver of its own with a few named elements that the tests
// press and release, the manager begun, and the registry opened for registration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system/manager_fixture.h"
#include "engine/input/input.h"
#include "engine/system/manager.h"

class TTestInput : public TInput
{
public:
    const TName* GetDriverDescription() override;
    bool IsPressed() override { return state & 1; }
    bool IsReleased() override { return state & 2; }
    void ClearPressed() override { state &= ~1u; }
    void ClearReleased() override { state &= ~2u; }

    void Press(float v = 1.0f)
    {
        value = v;
        state = 1;
    }
    void Release()
    {
        value = 0.0f;
        state = 2;
    }
    void Hold(float v = 1.0f)
    {
        value = v;
        state = 0;
    }
};

class TTestDriver : public TInputDriver
{
public:
    enum
    {
        kElements = 8
    };
    TTestDriver();
    const TName* GetDescription() override;
    void UpdateDriver() override { ++updates; }
    void ResetDriver() override
    {
        ++resets;
        for (TTestInput& e : elements)
            e.Hold(0.0f);
    }
    TTestInput* Get(const char* name);

    TTestInput elements[kElements];
    int updates = 0;
    int resets = 0;
};

// "H", "J", "Q", "A", "Z", "Space", "mbLeftButton", "X".
extern TTestDriver* gTestDriver;

using TInputLogCapture = TLogCapture;

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    int savedLock = 0;
};
