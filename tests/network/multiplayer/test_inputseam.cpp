// The input seam the key sync asks before it sends a vehicle's or body's keys.
#include <gtest/gtest.h>

#include "engine/ui/uimanager.h"
#include "network/multiplayer/messageseams.h"

namespace
{
TEST(InputMessageSeam, KeysAreHeldWhileTheInterfaceWantsTheFocus)
{
    ASSERT_NE(gUIManager, nullptr);
    TInputMessageSeam seam;
    const int32_t was = gUIManager->pointerOverUI;
    gUIManager->pointerOverUI = 0;
    EXPECT_EQ(seam.IsBlocked(), 0);
    gUIManager->pointerOverUI = 1;
    EXPECT_NE(seam.IsBlocked(), 0);
    gUIManager->pointerOverUI = was;
}
}  // namespace
