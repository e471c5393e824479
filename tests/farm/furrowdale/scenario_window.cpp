// The game in a real window on an X server of its own: the player's pointer moves and clicks reach it
// through the X server as a person's do, and what it draws is read back from the frame it presented.
#include <cmath>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/input/input.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "program_child.h"
#include "scenario_fixture.h"
#include "frame_picture.h"
#include "ux/ux.core.h"
#include "ux/ux.manager.h"

namespace
{
// Set in the game's process, which the test started with the X server's display.
constexpr char kWindowedGameVariable[] = "ONDA_SCENARIO_WINDOWED";

// Plays the scenario in the game's window on an X server of the window's size. Skips the test, saying why,
// where no X server or no xdotool can be had.
void PlayInWindow(ScenarioTest& test, const TPlayScript& scenario, int width, int height)
{
    const std::string settings = "set device.size " + std::to_string(width) + " " + std::to_string(height) +
                                 "\nset device.run.draw 1\n";
    if (getenv(kWindowedGameVariable))
    {
        test.Play(scenario, settings);
        return;
    }
    if (!ProgramOnPath("xdotool"))
        GTEST_SKIP() << "no xdotool is installed (scripts/deps installs it)";
    TVirtualDisplay display;
    std::string why;
    if (!display.Start(width, height, &why))
        GTEST_SKIP() << why;
    test.Play(scenario, settings, {{"DISPLAY", display.name}, {"ONDA_HEADLESS", "0"}, {kWindowedGameVariable, "1"}});
}

// Waits until the control is shown and has stopped moving (the same frame five frames running), then
// moves the X server's pointer to its middle; *at receives the point.
void PointThroughX(TPlayScript& s, const std::string& what, std::function<UX::TControl*()> control,
                   std::shared_ptr<std::pair<int, int>> at)
{
    struct TStill
    {
        UX::TRect last{};
        int same = 0;
    };
    auto still = std::make_shared<TStill>();
    s.Until(what + " stands still and the pointer moves to it through the X server", [=] {
        UX::TControl* c = control();
        if (!ScenarioTest::Shown(c))
            return false;
        const UX::TRect r = c->FrameRect;
        const bool same = r.width > 0.0f && r.x == still->last.x && r.y == still->last.y &&
                          r.width == still->last.width && r.height == still->last.height;
        still->same = same ? still->same + 1 : 0;
        still->last = r;
        if (still->same < 5)
            return false;
        *at = {int(std::lround(r.x + r.width / 2.0f)), int(std::lround(r.y + r.height / 2.0f))};
        EXPECT_TRUE(SendThroughX("mousemove " + std::to_string(at->first) + " " + std::to_string(at->second)));
        return true;
    });
}

}  // namespace

using FurrowdaleWindow = ScenarioTest;

// Over the main menu the pointer picture follows the X server's pointer, the arrow's tip on it, at the
// corners, the middle and on a button; a click on New game made through the X server opens the game
// choice.
TEST_F(FurrowdaleWindow, ThePointerPictureFollowsTheXPointerOverTheMainMenuAndAClickOpensNewGame)
{
    constexpr int kWidth = 800, kHeight = 600;
    TPlayScript s;
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame)); });
    auto onButton = std::make_shared<std::pair<int, int>>();
    // The corners (the arrow drawn inside the window from its tip), the middle, then the New game button.
    auto points = std::make_shared<std::vector<std::pair<int, int>>>(std::vector<std::pair<int, int>>{
        {0, 0}, {kWidth - 20, 2}, {2, kHeight - 30}, {kWidth - 24, kHeight - 32}, {kWidth / 2, kHeight / 2}});
    for (size_t i = 0; i <= points->size(); ++i)
    {
        const std::string name = "point " + std::to_string(i);
        if (i < points->size())
            s.Do("the X server's pointer moves to " + name, [points, i] {
                EXPECT_TRUE(SendThroughX("mousemove " + std::to_string((*points)[i].first) + " " +
                                         std::to_string((*points)[i].second)));
            });
        else
        {
            PointThroughX(s, "New game", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kNewGame); }, onButton);
            s.Do("the button's middle is the last point", [points, onButton] { points->push_back(*onButton); });
        }
        // The picture shows the move a few frames later (the renderer runs beside the game).
        s.Until("the game's pointer is at " + name + ", the arrow drawn there and gone from the point before",
                [points, i] {
                    const auto [x, y] = (*points)[i];
                    const float* cursor = gInputManager->GetCursorPosition();
                    if (int(cursor[0]) != x || int(cursor[1]) != y)
                        return false;
                    const TFramePicture picture = CaptureFramePicture();
                    const auto [px, py] = (*points)[i == 0 ? points->size() - 1 : i - 1];
                    return picture.width == uint32_t(kWidth) && picture.height == uint32_t(kHeight) &&
                           PointerArrowPixelsAt(picture, x, y) == kPointerArrowPoints &&
                           (i == 0 || PointerArrowPixelsAt(picture, px, py) < kPointerArrowPoints);
                },
                60);
    }
    s.Do("a click of the X server's left button", [] { EXPECT_TRUE(SendThroughX("click 1")); });
    s.Until("the game choice opens", [] { return Shown(gUI->selectGameMenu.Control(TUISelectGameMenu::kNewGame)); }, 120);
    PlayInWindow(*this, s, kWidth, kHeight);
}
