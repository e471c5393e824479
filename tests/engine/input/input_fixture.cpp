/*
 * Registers one static driver's eight elements with the input manager at program start and gives
 * each test a known state. SetUp sets the lock state under which actions can be created, and
 * begins the manager once per process. TearDown drops the hook and restores the lock state.
 */
#include "input_fixture.h"

#include <cstring>

namespace
{
const char* const kNames[TTestDriver::kElements] = {"H", "J", "Q", "A", "Z", "Space", "mbLeftButton", "X"};
TName sTestDescription("Test input driver");
TTestDriver sTestDriver;
bool sBegun = false;
}  // namespace

TTestDriver* gTestDriver = &sTestDriver;

const TName* TTestInput::GetDriverDescription()
{
    return &sTestDescription;
}

TTestDriver::TTestDriver()
{
    for (int i = 0; i < kElements; ++i)
    {
        elements[i].name = TName(kNames[i]);
        TInputManager::AddInput(&elements[i]);
    }
}

const TName* TTestDriver::GetDescription()
{
    return &sTestDescription;
}

TTestInput* TTestDriver::Get(const char* name)
{
    for (TTestInput& e : elements)
        if (strcmp(e.name.GetString(), name) == 0)
            return &e;
    return nullptr;
}

void InputTest::SetUp()
{
    savedLock = gManagerManager->lockState;
    gManagerManager->lockState = kManagerInitialized;
    if (!sBegun)
    {
        sBegun = true;
        gInputManager->BeginManager();
    }
    // Clears value and both flags, so a press left by one test is not read by the next.
    for (TTestInput& e : gTestDriver->elements)
        e.Hold(0.0f);
}

void InputTest::TearDown()
{
    gInputManager->SetInputMethods(nullptr);
    gManagerManager->lockState = savedLock;
}
