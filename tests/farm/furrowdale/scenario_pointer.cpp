// The mouse pointer as a player meets it: over the menus the game draws its pointer picture with the
// arrow's tip on the pointer, wherever the pointer is; the menu buttons click with the engine's click
// sound; on foot in the running game the picture is gone.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/input/input.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ogame/sound/gamesound.h"
#include "scenario_fixture.h"
#include "frame_picture.h"
#include "ux/ux.manager.h"

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheMousePointerIsDrawnOverTheMenuTheButtonsClickAndThePointerIsGoneOnFoot)
{
    constexpr int kWidth = 640, kHeight = 400;
    TPlayScript s;
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame)); });
    s.Do("the interface has its pointer cursor, shown", [] {
        ASSERT_NE(gUXManager->pCursor, nullptr);
        EXPECT_EQ(gUXManager->pCursor->flags & kCursorHidden, 0u);
        EXPECT_EQ(gInputManager->GetActiveCursor(), gUXManager->pCursor);
    });
    // Near the corners, the middle, and on the New game button: each picture shows the arrow at the
    // pointer, and not where the pointer was before.
    auto points = std::make_shared<std::vector<std::pair<int, int>>>(std::vector<std::pair<int, int>>{
        {4, 4}, {kWidth - 20, 6}, {kWidth / 2, kHeight / 2}, {6, kHeight - 30}, {kWidth - 24, kHeight - 32}});
    s.PointAt("New game", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kNewGame); });
    s.Do("the button's middle is the last point", [points] {
        const float* at = gInputManager->GetCursorPosition();
        points->push_back({int(at[0]), int(at[1])});
    });
    // The screen is drawn for the steps that read it.
    s.DrawPicture(true);
    for (size_t i = 0; i < 6; ++i)
    {
        s.Do("the pointer moves to point " + std::to_string(i), [points, i] {
            if (i < points->size())
                SendPointerMove((*points)[i].first, (*points)[i].second);
        });
        // The picture on the screen comes a few frames after the move (the renderer runs beside the game).
        s.Until("the arrow is drawn at point " + std::to_string(i) + " and no longer at the one before", [points, i] {
            if (i >= points->size())
                return false;
            const TFramePicture picture = CaptureFramePicture();
            const auto [x, y] = (*points)[i];
            const auto [px, py] = (*points)[(i + points->size() - 1) % points->size()];
            return picture.width == uint32_t(kWidth) && PointerArrowPixelsAt(picture, x, y) == kPointerArrowPoints &&
                   PointerArrowPixelsAt(picture, px, py) < kPointerArrowPoints;
        }, 40);
    }

    // The menu buttons click with the engine's click sound: the clicks that start the game play it.
    s.Do("the menu button style's click is the engine's, not played yet", [] {
        const UX::TTransitionStyle* style = gUXManager->FindTransitionStyle(TName("MenuButton"));
        ASSERT_NE(style, nullptr);
        ASSERT_NE(style->pSoundOnClick, nullptr);
        EXPECT_EQ(style->pSoundOnClick->identifier, uint32_t(TName("ButtonClick").value));
        EXPECT_EQ(style->pSoundOnClick->playsLeft, -1);
    });

    // On foot the pointer looks around: no picture follows it.
    s.DrawPicture(false);
    StartNewGameFromTheMenu(s);
    s.Do("the clicks played the click sound", [] {
        // A sequence once started has no plays left; one never started has all (-1).
        EXPECT_EQ(gUXManager->FindTransitionStyle(TName("MenuButton"))->pSoundOnClick->playsLeft, 0);
    });
    s.DrawPicture(true);
    s.Do("the pointer moves over the ground", [] { SendPointerMove(kWidth / 2, kHeight * 3 / 4); });
    s.Wait(40);
    s.Do("the cursor is hidden and not drawn", [] {
        ASSERT_NE(gUXManager->pCursor, nullptr);
        EXPECT_NE(gUXManager->pCursor->flags & kCursorHidden, 0u);
        EXPECT_LT(PointerArrowPixelsAt(CaptureFramePicture(), kWidth / 2, kHeight * 3 / 4), kPointerArrowPoints);
    });
    Play(s, "set device.size 640 400\n");
}
