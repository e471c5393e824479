// The game in a real window on an X server of its own: the player's pointer moves and clicks reach it
// through the X server as a person's do, and what it draws is read back from the frame it presented.
#include <cmath>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/input/input.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "gfx/xvfb_server.h"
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
    // The farm behind the menus at the lowest detail: only the interface's picture is looked at.
    const std::string settings = "set device.size " + std::to_string(width) + " " + std::to_string(height) +
                                 "\nset device.run.draw 1\n" + kLowestDetailSetting;
    if (getenv(kWindowedGameVariable))
    {
        test.Play(scenario, settings);
        return;
    }
    if (!ProgramOnPath("xdotool"))
        GTEST_SKIP() << "no xdotool is installed (scripts/deps installs it)";
    const std::string xvfb = gfxtest::FindXvfb();
    if (xvfb.empty())
        GTEST_SKIP() << "no Xvfb is installed (scripts/deps installs it)";
    gfxtest::XvfbServer display;
    std::string why;
    if (!display.Start(xvfb, &why, std::to_string(width) + "x" + std::to_string(height) + "x24"))
        GTEST_SKIP() << why;
    test.Play(scenario, settings, {{"DISPLAY", display.display()}, {"ONDA_HEADLESS", "0"}, {kWindowedGameVariable, "1"}});
}

// Moves the X server's pointer to a point of the window.
bool MoveThroughX(int x, int y)
{
    return SendThroughX("mousemove " + std::to_string(x) + " " + std::to_string(y));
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
        EXPECT_TRUE(MoveThroughX(at->first, at->second));
        return true;
    });
}

// A click of the X server's left button on a control, once the game's pointer has reached it.
void ClickThroughX(TPlayScript& s, const std::string& what, std::function<UX::TControl*()> control)
{
    auto at = std::make_shared<std::pair<int, int>>();
    PointThroughX(s, what, control, at);
    s.Until("the game's pointer is on " + what, [at] {
        const float* cursor = gInputManager->GetCursorPosition();
        return int(cursor[0]) == at->first && int(cursor[1]) == at->second;
    }, 30);
    s.Do("a click of the X server's left button on " + what, [] { EXPECT_TRUE(SendThroughX("click 1")); });
}

// The world menu's choices, kept: the ring stays open.
struct TChoices : TCircularMenuHandler
{
    int OnSelect(void*, TCircularMenuItem* item) override
    {
        chosen.push_back(item);
        return kCircularStay;
    }
    std::vector<TCircularMenuItem*> chosen;
};

// The world menu's geometry on the screen: its centre, the form's scale and button i's angle (degrees).
struct TRingOnScreen
{
    float cx = 0, cy = 0, scale = 1;

    static TRingOnScreen Now()
    {
        TRingOnScreen ring;
        const UX::TControl* form = gUICircularMenu.Form();
        ring.cx = form->FrameRect.x + form->FrameRect.width / 2.0f;
        ring.cy = form->FrameRect.y + form->FrameRect.height / 2.0f;
        float sy = 1;
        form->GetLayoutScale(&ring.scale, &sy);
        return ring;
    }
    float AngleOf(int button) const
    {
        const UX::TRect r = gUICircularMenu.Control(TUICircularMenu::kButton + button)->FrameRect;
        return std::atan2(r.y + r.height / 2.0f - cy, r.x + r.width / 2.0f - cx) * 180.0f / float(M_PI);
    }
    // The point at a distance in the form's units and an angle in degrees.
    std::pair<int, int> At(float radius, float degrees) const
    {
        const float a = degrees * float(M_PI) / 180.0f;
        return {int(std::lround(cx + std::cos(a) * radius * scale)), int(std::lround(cy + std::sin(a) * radius * scale))};
    }
};

// The red of the frame at a point (0 when it cannot be read).
int RedAt(const TFramePicture& picture, std::pair<int, int> at)
{
    const auto [x, y] = at;
    if (x < 0 || y < 0 || uint32_t(x) >= picture.width || uint32_t(y) >= picture.height)
        return 0;
    return picture.rgb[(size_t(y) * picture.width + uint32_t(x)) * 3];
}
}  // namespace

using FurrowdaleWindow = ScenarioTest;

// Over the main menu the pointer picture follows the X server's pointer, the arrow's tip on it, at the
// corners, the middle and on a button; a click on New game made through the X server opens the game
// choice.
TEST_F(FurrowdaleWindow, ThePointerPictureFollowsTheXPointerOverTheMainMenuAndAClickOpensNewGame)
{
    constexpr int kWidth = 400, kHeight = 300;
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
                EXPECT_TRUE(MoveThroughX((*points)[i].first, (*points)[i].second));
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

// The world menu on its 4- and 8-ring, the pointer moved through the X server: on each button and just
// inside either edge of its sector the button is selected, and the frame shows the sector's highlight
// over it; a click chooses the selected item.
TEST_F(FurrowdaleWindow, TheWorldMenuSelectsTheButtonUnderTheXPointerHighlightsItsSectorAndAClickChoosesIt)
{
    constexpr int kWidth = 800, kHeight = 600;
    // Distances from the centre in the form's units: inside the sector's highlight, and past its end.
    constexpr float kLit = 150.0f, kPast = 196.0f;
    TPlayScript s;
    // A new game on the demo farm, the menus clicked through the X server; the game draws from the world
    // menu on, where the frames are looked at.
    s.DrawPicture(false);
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame)); });
    ClickThroughX(s, "New game", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kNewGame); });
    ClickThroughX(s, "the game choice's New game", [] { return gUI->selectGameMenu.Control(TUISelectGameMenu::kNewGame); });
    ClickThroughX(s, "the first map", [] { return gUI->newGameMenu.Control(TUINewGameMenu::kFirstMap); });
    s.Until("the game runs with the menu closed", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !gGame.paused &&
               !IsMenuScreenShown();
    });
    auto choices = std::make_shared<TChoices>();
    auto root = std::make_shared<TCircularMenuItem>();
    for (const int ring : {4, 8})
    {
        const std::string name = std::to_string(ring) + "-ring";
        s.DrawPicture(true);
        s.Do("the world menu opens on the " + name, [root, choices, ring] {
            const auto& descs = gGameLogicManager->aCircularMenuItemDesc;
            ASSERT_GT(descs.GetCount(), 0) << "the level has no world menu items";
            root->ClearItems();
            for (int i = 0; i < ring; ++i)
                root->AddItem(reinterpret_cast<TCircularMenuItemDesc*>(descs[i % descs.GetCount()])->name, TName());
            gCircularMenuPoint.Set(nullptr, root.get(), choices.get());
        });
        s.Until("the " + name + " shows", [ring] {
            return gUICircularMenu.positions == ring && Shown(gUICircularMenu.Control(TUICircularMenu::kButton + ring - 1));
        }, 60);
        s.Wait(5);
        const float halfStep = 180.0f / float(ring);
        for (int i = 0; i < ring; ++i)
        {
            const std::string button = "button " + std::to_string(i) + " of the " + name;
            // Before the move (another sector lit): the red where the sector's highlight will show, and
            // past the ring's outer edge, where it ends at the form's scale.
            auto before = std::make_shared<std::pair<int, int>>();
            // On the button, then 4 degrees inside either edge of its sector. The game draws only while the
            // sector's light is looked for: the last frame it presented stays on the screen in between.
            for (const float off : {0.0f, -(halfStep - 4.0f), halfStep - 4.0f})
            {
                s.Do("the X server's pointer on " + button + " turned " + std::to_string(int(off)), [i, off, before] {
                    const TRingOnScreen ring = TRingOnScreen::Now();
                    if (off == 0.0f)
                    {
                        const TFramePicture picture = CaptureFramePicture();
                        *before = {RedAt(picture, ring.At(kLit, ring.AngleOf(i))), RedAt(picture, ring.At(kPast, ring.AngleOf(i)))};
                    }
                    const auto [x, y] = ring.At(float(TUICircularMenu::kRadius), ring.AngleOf(i) + off);
                    EXPECT_TRUE(MoveThroughX(x, y));
                });
                s.Until(button + " is selected", [i] { return gUICircularMenu.selected == i; }, 30);
                if (off != 0.0f)
                    continue;
                s.DrawPicture(true);
                // The highlight's warm light over the dark ring, in the sector's outer part.
                s.Until("the frame shows " + button + "'s sector lit", [i, before] {
                    const TRingOnScreen ring = TRingOnScreen::Now();
                    const TFramePicture picture = CaptureFramePicture();
                    return picture.width == uint32_t(kWidth) &&
                           RedAt(picture, ring.At(kLit, ring.AngleOf(i))) >= before->first + 60 &&
                           RedAt(picture, ring.At(kPast, ring.AngleOf(i))) < before->second + 30;
                }, 30);
                s.DrawPicture(false);
            }
        }
        s.Do("a click of the X server's left button on the ring", [] { EXPECT_TRUE(SendThroughX("click 1")); });
        s.Until("the last button's item is chosen", [root, choices, ring] {
            return !choices->chosen.empty() && choices->chosen.back() == root->GetItem(ring - 1);
        }, 30);
    }
    s.Do("the world menu is done", [] { gCircularMenuPoint.Clear(); });
    PlayInWindow(*this, s, kWidth, kHeight);
}
