// The SDL joystick driver on SDL's virtual joysticks: axis shaping, groups and their variables,
// calibration, the commands and the hook.

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/system/command.h"
#include "engine/input/console_fixture.h"
#include "engine/system/manager_fixture.h"
#include "sdl/input/joystick.h"

namespace
{
// Exercises the joystick driver end to end: virtual pads are attached through SDL, the driver
// enumerates them on a refresh command, and each update turns their axes and buttons into input
// elements found by name. Every pad belongs to a group, which picks its Joy0 to Joy3 elements and
// is remembered in a console variable holding the pad's id. The tests share the global driver and
// the console variables, so the fixture initializes the driver and clears the remembered ids
// before each test. A changed axis or button reaches its element only after the next UpdateDriver.
TJoystickInputDriver* Driver()
{
    return gJoystickInputDriver;
}

// Device ids are unsigned but the variable holds an int, so callers cast the result back to
// uint32_t before comparing. The variable must exist, because the lookup result is dereferenced
// unchecked.
int DeviceVariable(int group)
{
    char name[32];
    snprintf(name, sizeof(name), "joystick.device%d", group);
    return gCommandManager->FindVariable(TName(name))->GetValue().GetInt();
}

// Returns null for an unknown name; the callers dereference the result directly, so a misspelt
// name crashes the test instead of failing an expectation.
TInput* Element(const char* name)
{
    const int i = gInputManager->FindInputIndex(TName(name));
    return i >= 0 ? gInputManager->GetInput(i) : nullptr;
}

class JoystickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager's lock state is process-wide; it is set to initialized for the test and put
        // back in TearDown.
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        ASSERT_EQ(Driver()->InitializeDriver(), 0);
        // Clearing the remembered ids keeps a group chosen in an earlier test from steering where
        // the pads of this one go.
        for (int g = 0; g < kJoystickGroups; ++g)
            gCommandManager->ExecuteLine(("set joystick.device" + std::to_string(g) + " 0").c_str());
    }
    // The tests count pads from zero, one after Attach(1), so pads of an earlier test must not
    // survive the driver being finalized.
    void TearDown() override
    {
        Driver()->FinalizeDriver();
        gManagerManager->lockState = savedLock;
    }
    // Attaches n virtual pads (6 axes, 16 buttons, 1 hat) and enumerates them again.
    void Attach(int n)
    {
        // A failed assertion here returns from Attach only, skipping the refresh; the test body
        // goes on, which is why some tests assert the joystick count afterwards.
        for (int i = 0; i < n; ++i)
            ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 16, 1), 0) << SDL_GetError();
        Refresh();
    }
    void Refresh() { gCommandManager->ExecuteLine("joystick.refresh"); }
    // The pad is the driver's index, not its group, and the value is in SDL's range of -32768 to
    // 32767. Larger values wrap in the cast: 40000 would become -25536.
    void SetAxis(int pad, int axis, int value)
    {
        SDL_JoystickSetVirtualAxis(Driver()->GetJoystick(pad).device, axis, Sint16(value));
    }
    int savedLock = 0;
};
}  // namespace

// Shaping works on raw values where 10000 is full deflection. Half deflection gives 0.435 instead
// of 0.5, so the curve is not linear, and the sign is kept.
TEST_F(JoystickTest, AxisShaping)
{
    // 40 of 10000 is 0.004, under the threshold of 0.005, so it reads as exactly zero.
    EXPECT_EQ(Driver()->_ShapeAxis(40), 0.0f);
    EXPECT_NEAR(Driver()->_ShapeAxis(5000), 0.435f, 0.0005f);
    EXPECT_NEAR(Driver()->_ShapeAxis(-5000), -0.435f, 0.0005f);
    EXPECT_EQ(Driver()->_ShapeAxis(10000), 1.0f);
    gCommandManager->ExecuteLine("set joystick.threshold 0.5");
    // 4999 of 10000 is 0.4999, just under the new threshold of 0.5.
    EXPECT_EQ(Driver()->_ShapeAxis(4999), 0.0f);
    gCommandManager->ExecuteLine("set joystick.threshold 0.005");
    gCommandManager->ExecuteLine("set joystick.sensitivity 2");
    // Sensitivity scales the shaped result and full deflection is not clipped at 1.
    EXPECT_EQ(Driver()->_ShapeAxis(10000), 2.0f);
    // Both variables outlive the test, so they are put back for the tests that follow.
    gCommandManager->ExecuteLine("set joystick.sensitivity 1");
    EXPECT_EQ(Driver()->threshold, 0.005f);
}

TEST_F(JoystickTest, AxesBecomeElementPairs)
{
    Attach(1);
    ASSERT_EQ(Driver()->GetJoystickCount(), 1);
    const int group = Driver()->GetJoystick(0).inputIndex;
    ASSERT_EQ(group, 0);
    // An axis feeds two elements, one per direction, and both hold values of zero or more: full
    // left gives 1 on the left element and 0 on the right one.
    SetAxis(0, 0, -32768);
    SDL_JoystickSetVirtualButton(Driver()->GetJoystick(0).device, 2, 1);
    Driver()->UpdateDriver();
    TInput* left = Element("Joy0PosLeft");
    TInput* right = Element("Joy0PosRight");
    EXPECT_EQ(left->GetValue(), 1.0f);
    EXPECT_TRUE(left->IsPressed());
    EXPECT_EQ(right->GetValue(), 0.0f);
    // SDL button 2 is Button3, as element names count from 1. A held button reads 128, unlike an
    // axis, whose full deflection reads 1.
    EXPECT_EQ(Element("Joy0Button3")->GetValue(), 128.0f);
    EXPECT_TRUE(Element("Joy0Button3")->IsPressed());
    // Nothing moved since the last update, so the pressed mark goes while the down state stays.
    Driver()->UpdateDriver();
    EXPECT_FALSE(left->IsPressed());
    EXPECT_TRUE(left->IsDown());

    // Raw 5000 (of 10000) on Y, downwards.
    SetAxis(0, 1, 16384);
    Driver()->UpdateDriver();
    EXPECT_NEAR(Element("Joy0PosDown")->GetValue(), 0.435f, 0.001f);
    EXPECT_EQ(Element("Joy0PosUp")->GetValue(), 0.0f);
    // Hats stay unmarked: their elements keep 0.
    SDL_JoystickSetVirtualHat(Driver()->GetJoystick(0).device, 0, SDL_HAT_UP);
    Driver()->UpdateDriver();
    EXPECT_EQ(Element("Joy0Pov0Up")->GetValue(), 0.0f);
    EXPECT_EQ(Driver()->GetJoystick(0).presence[32], 0);
    EXPECT_EQ(Driver()->GetJoystick(0).presence[18], 1);
}

TEST_F(JoystickTest, CalibrationZeroesTheRestPosition)
{
    Attach(1);
    SetAxis(0, 0, 3277);  // raw 1000
    Driver()->UpdateDriver();
    EXPECT_GT(Element("Joy0PosRight")->GetValue(), 0.05f);
    gCommandManager->ExecuteLine("joystick.calibrate");
    // Calibration takes effect one update late: this update records the rest position, and the
    // next one is the first to subtract it.
    Driver()->UpdateDriver();
    EXPECT_GT(Element("Joy0PosRight")->GetValue(), 0.05f);  // taken unchanged in the calibrating frame
    // The stored rest position of 1000 is now taken off the raw 1000, so both elements of the pair
    // read exactly 0.
    Driver()->UpdateDriver();
    EXPECT_EQ(Element("Joy0PosRight")->GetValue(), 0.0f);
    EXPECT_EQ(Element("Joy0PosLeft")->GetValue(), 0.0f);
}

TEST_F(JoystickTest, SwapExchangesGroupsAndVariables)
{
    TConsole console;
    Attach(2);
    ASSERT_EQ(Driver()->GetJoystickCount(), 2);
    const uint32_t first = Driver()->GetJoystick(0).instanceId;
    const uint32_t second = Driver()->GetJoystick(1).instanceId;
    EXPECT_NE(first, second);  // identical models told apart
    EXPECT_EQ(Driver()->GetJoystick(1).inputIndex, 1);
    EXPECT_EQ(uint32_t(DeviceVariable(0)), first);
    EXPECT_EQ(uint32_t(DeviceVariable(1)), second);
    // The command counts pads from 1, so this swaps driver indices 0 and 1. The pads keep their
    // place in the driver's list; their groups, the device variables and the linked ids change
    // over together.
    gCommandManager->ExecuteLine("joystick.swap 1 2");
    EXPECT_EQ(Driver()->GetJoystick(0).inputIndex, 1);
    EXPECT_EQ(Driver()->GetJoystick(1).inputIndex, 0);
    EXPECT_EQ(uint32_t(DeviceVariable(0)), second);
    EXPECT_EQ(uint32_t(DeviceVariable(1)), first);
    EXPECT_EQ(Driver()->linked[0], second);
    EXPECT_EQ(Driver()->linked[1], first);

    // The swap holds across a refresh.
    Refresh();
    EXPECT_EQ(Driver()->GetJoystick(0).inputIndex, 1);
    EXPECT_EQ(Driver()->GetJoystick(1).inputIndex, 0);

    // Only two pads are attached, so index 3 is refused, and the next line is refused for having
    // one parameter. The list below still shows the first pad in group 1.
    gCommandManager->ExecuteLine("joystick.swap 1 3");
    gCommandManager->ExecuteLine("joystick.swap 1");
    EXPECT_EQ(console.errors, (std::vector<std::string>{
                                  "^Ierror: invalid joystick 2 index 3 (only 2 joystick(s))",
                                  "^Ierror: command does not take 1 parameter (2 expected)"}));

    console.lines.clear();
    gCommandManager->ExecuteLine("joystick.list");
    ASSERT_GE(console.lines.size(), 7u);
    EXPECT_EQ(console.lines[0], "Joystick 1/2");
    EXPECT_EQ(console.lines[5], "   input index|2001");
    EXPECT_EQ(console.lines[6], "      Joy1PosUp|300");
}

TEST_F(JoystickTest, RememberedGroupsComeBack)
{
    Attach(2);
    const uint32_t first = Driver()->GetJoystick(0).instanceId;
    // The first pad enumerated was in group 2 in a previous run.
    for (int g = 0; g < kJoystickGroups; ++g)
        gCommandManager->ExecuteLine(("set joystick.device" + std::to_string(g) + " 0").c_str());
    // The id is written as a signed int, the form in which the variable is read. The variables had
    // to be cleared first, because attaching already stored this id under group 0.
    gCommandManager->ExecuteLine(("set joystick.device2 " + std::to_string(int(first))).c_str());
    Refresh();
    // A remembered id wins over the order of enumeration; the second pad, with no remembered
    // group, takes the first free one.
    EXPECT_EQ(Driver()->GetJoystick(0).inputIndex, 2);
    EXPECT_EQ(Driver()->GetJoystick(1).inputIndex, 0);

    // Every group linked to other ids: a pad takes group 3 (and so does the next one).
    for (int g = 0; g < kJoystickGroups; ++g)
        gCommandManager->ExecuteLine(("set joystick.device" + std::to_string(g) + " " + std::to_string(11 + g)).c_str());
    Refresh();
    EXPECT_EQ(Driver()->GetJoystick(0).inputIndex, 3);
    EXPECT_EQ(Driver()->GetJoystick(1).inputIndex, 3);
    // Both pads wrote their id to group 3, so the later one remains, while the ids of the other
    // groups are left alone.
    EXPECT_EQ(uint32_t(DeviceVariable(3)), Driver()->GetJoystick(1).instanceId);
    EXPECT_EQ(DeviceVariable(0), 11);
}

TEST_F(JoystickTest, AFifthPadIsIgnored)
{
    Attach(5);
    EXPECT_EQ(Driver()->GetJoystickCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Driver()->GetJoystick(i).inputIndex, i);
}

TEST_F(JoystickTest, MovedAxisIsOfferedToTheHook)
{
    TConsole console;
    Attach(1);
    // A rest position off centre, so the hook has to judge movement against where the axis was,
    // not against zero.
    SetAxis(0, 0, 1000);
    Driver()->UpdateDriver();
    gCommandManager->ExecuteLine("input.echo");
    Driver()->UpdateDriver();  // the hook's first frame takes the rest position
    EXPECT_TRUE(console.lines.empty());
    SetAxis(0, 0, 20000);
    Driver()->UpdateDriver();
    EXPECT_EQ(console.lines, std::vector<std::string>{"Joy0PosRight|200^kWindows joystick input driver"});
}

// Looking each element up by its own name must give that same element back. Two elements sharing a
// name would lower the count, as the lookup can return only one of them.
TEST_F(JoystickTest, EveryElementIsNamed)
{
    int found = 0;
    for (int g = 0; g < kJoystickGroups; ++g)
        for (int j = 0; j < kJoystickGroupElements; ++j)
            found += Element(Driver()->GetElement(g, j)->name.GetString()) == Driver()->GetElement(g, j);
    EXPECT_EQ(found, kJoystickElements);
    EXPECT_STREQ(Driver()->GetElement(3, 15)->name.GetString(), "Joy3Button16");
    EXPECT_STREQ(Driver()->GetElement(2, 39)->name.GetString(), "Joy2Pov3Down");
    EXPECT_EQ(Driver()->GetElement(0, 0)->GetStateWord(), Driver()->GetElement(3, 7)->GetStateWord());
}
