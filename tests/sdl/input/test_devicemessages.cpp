// The window's input events reach the keyboard and mouse driver as the device manager's messages:
// injected into the headless back end, pumped by the device manager, turned into key events.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "directx/render/device_fixture.h"
#include "sdl/input/keyboardmouse.h"

// Feeds made-up window events to the headless back end and checks what comes out as key events.
// UserInput and UserActivate only queue; _PumpMessages carries the queue through the device
// manager to gWinInputDriver, which reports keys to the methods registered with gInputManager. So
// each check has to follow a pump. The last test covers the ring whose handles stand for stored
// input records.
gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
class TMessageKeys : public TInputMethods
{
public:
    void OnKeyEvent(const TInputKeyEvent& event) override { events.push_back(event); }
    std::vector<TInputKeyEvent> events;
};

using DeviceMessageInput = DeviceTest;

TEST_F(DeviceMessageInput, KeyTextAndActivationReachTheDriver)
{
    Init();
    ASSERT_EQ(gWinInputDriver->InitializeDriver(), 0);
    // The driver ignores keys while its window is inactive, so it is activated before any input.
    gWinInputDriver->OnWindowActivated();
    TMessageKeys keys;
    gInputManager->AddMethod(&keys);

    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = SDL_SCANCODE_A;
    down.key.keysym.sym = SDLK_a;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    strcpy(text.text.text, "a");
    fake->UserInput(&down, sizeof(down));
    fake->UserInput(&text, sizeof(text));
    dm->_PumpMessages();
    // Key press and text arrive as one event: the character in extra, the key's scan index in key.
    ASSERT_EQ(keys.events.size(), 1u);
    EXPECT_EQ(keys.events[0].extra, uint32_t('a'));
    EXPECT_EQ(keys.events[0].key, __SdlKey(SDL_SCANCODE_A).scanIndex);

    // Application deactivation reaches the driver too: keys are then ignored.
    fake->UserActivate(false);
    // Queued behind the deactivation, so the driver is already inactive when this text arrives and
    // the count stays at 1.
    fake->UserInput(&text, sizeof(text));
    dm->_PumpMessages();
    EXPECT_EQ(gWinInputDriver->IsWindowActive(), 0);
    EXPECT_EQ(keys.events.size(), 1u);

    fake->UserActivate(true);
    dm->_PumpMessages();
    EXPECT_EQ(gWinInputDriver->IsWindowActive(), 1);

    SDL_Event up = down;
    up.type = SDL_KEYUP;
    fake->UserInput(&up, sizeof(up));
    dm->_PumpMessages();
    gWinInputDriver->UpdateDriver();
    gWinInputDriver->ResetDriver();
    // keys is a local object registered by address, so it must be removed before the test returns.
    gInputManager->RemoveMethod(&keys);
    gDeviceManager->RemoveMethod(gWinInputDriver);
}

TEST(RawInputRing, RecordsStayUntilReplaced)
{
    gfx::RawInputRing ring;
    const int first = 7;
    const int32_t handle = ring.Put(&first, sizeof(first));
    ASSERT_NE(ring.Get(handle), nullptr);
    EXPECT_EQ(*static_cast<const int*>(ring.Get(handle)), 7);
    for (uint32_t i = 0; i < gfx::RawInputRing::kSlots; ++i)
        ring.Put(&first, sizeof(first));
    // After kSlots more records the first slot has been reused. The old handle must give null, not
    // the newer record, and 0 is no valid handle.
    EXPECT_EQ(ring.Get(handle), nullptr);
    EXPECT_EQ(ring.Get(0), nullptr);
}
}  // namespace
