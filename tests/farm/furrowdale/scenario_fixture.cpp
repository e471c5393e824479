#include "scenario_fixture.h"

#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "directx/render/dxdevice.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "farm/furrowdale/entry.h"
#include "gfx/gfx.h"
#include "program_child.h"
#include "test_text_file.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "ux/ux.core.h"

namespace
{
const char kRootVariable[] = "ONDA_SCENARIO_ROOT";

// Plays the steps, one frame at a time, first in the frame's update list.
class TScenarioProbe : public TManager
{
public:
    void UpdateManager(float) override
    {
        if (finished)
            return;
        ++frames;
        if (step >= steps.size())
        {
            Finish();
            return;
        }
        const TPlayScript::TStep& s = steps[step];
        if (s.done())
        {
            fprintf(stderr, "scenario: frame %d: %s\n", frames, s.what.c_str());
            ++step;
            stepFrames = 0;
            if (step >= steps.size())
                Finish();
            return;
        }
        if (++stepFrames > s.frameLimit)
        {
            ADD_FAILURE() << "not within " << s.frameLimit << " frames: " << s.what
                          << (s.explain ? " (" + s.explain() + ")" : std::string());
            Finish();
        }
    }
    void Finish()
    {
        finished = true;
        TDxDeviceManager::RequestQuit();
    }

    std::vector<TPlayScript::TStep> steps;
    size_t step = 0;
    int stepFrames = 0;
    int frames = 0;
    bool finished = false;
};

TScenarioProbe sProbe;
TScenarioProbe* gScenarioProbe = &sProbe;
struct TProbeRegistration
{
    TProbeRegistration() { gManagerManager->AddManager("ScenarioProbe", "ScenarioProbe", &gScenarioProbe, &sProbe); }
} sProbeRegistration;

void SendEvent(const SDL_Event& event)
{
    gfx::HeadlessBackend* window = gDxDeviceManager ? gfx::AsHeadless(gDxDeviceManager->GetBackend()) : nullptr;
    ASSERT_NE(window, nullptr) << "the program runs headless";
    window->UserInput(&event, sizeof(event));
}

// The last lines of a text.
std::string Tail(const std::string& text, size_t lines)
{
    size_t at = text.size();
    while (lines-- > 0 && at > 0)
    {
        const size_t before = text.rfind('\n', at - 1);
        if (before == std::string::npos)
            return text;
        at = before;
    }
    return text.substr(at);
}
}  // namespace

TPlayScript& TPlayScript::Until(const std::string& what, std::function<bool()> condition, int frameLimit)
{
    steps.push_back({what, frameLimit, std::move(condition), {}});
    return *this;
}

TPlayScript& TPlayScript::Do(const std::string& what, std::function<void()> action)
{
    return Until(what, [action] {
        action();
        return true;
    });
}

TPlayScript& TPlayScript::Wait(int frames)
{
    auto left = std::make_shared<int>(frames);
    return Until("waited " + std::to_string(frames) + " frames", [left] { return --*left <= 0; }, frames + 1);
}

TPlayScript& TPlayScript::KeyDown(int scancode)
{
    return Do(std::string("key down: ") + SDL_GetScancodeName(SDL_Scancode(scancode)),
              [scancode] { ScenarioTest::SendKeyEvent(scancode, true); });
}

TPlayScript& TPlayScript::KeyUp(int scancode)
{
    return Do(std::string("key up: ") + SDL_GetScancodeName(SDL_Scancode(scancode)),
              [scancode] { ScenarioTest::SendKeyEvent(scancode, false); });
}

TPlayScript& TPlayScript::Press(int scancode, int frames)
{
    KeyDown(scancode);
    Wait(frames);
    return KeyUp(scancode);
}

TPlayScript& TPlayScript::Click(const std::string& what, std::function<UX::TControl*()> control, int frameLimit)
{
    PointAt(what, control, frameLimit);
    Wait(1);
    Do("left button down on " + what, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, true); });
    Wait(1);
    return Do("left button up on " + what, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, false); });
}

TPlayScript& TPlayScript::ClickHeld(const std::string& what, std::function<UX::TControl*()> control, int frameLimit)
{
    PointAt(what, control, frameLimit);
    Wait(1);
    Do("left button down on " + what, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, true); });
    Until(what + " takes the press", [control] {
        UX::TControl* c = control();
        return c && (c->Flags & UX::kPressedInside);
    }, 30);
    return Do("left button up on " + what, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, false); });
}

TPlayScript& TPlayScript::PointAt(const std::string& what, std::function<UX::TControl*()> control, int frameLimit)
{
    // Still: out of any transition and at the same place in five frames running.
    struct TStill
    {
        UX::TRect last{};
        int same = 0;
    };
    auto still = std::make_shared<TStill>();
    auto point = std::make_shared<std::pair<int, int>>();
    Until(
        what + " can be clicked",
        [=] {
            UX::TControl* c = control();
            if (!ScenarioTest::Shown(c))
            {
                still->same = 0;
                return false;
            }
            const UX::TRect r = c->FrameRect;
            if (r.width > 0.0f && r.height > 0.0f && std::memcmp(&r, &still->last, sizeof(r)) == 0)
                ++still->same;
            else
                still->same = 0;
            still->last = r;
            if (still->same < 5)
                return false;
            *point = {int(std::lround(r.x + r.width / 2.0f)), int(std::lround(r.y + r.height / 2.0f))};
            ScenarioTest::SendPointerMove(point->first, point->second);
            return true;
        },
        frameLimit);
    steps.back().explain = [control] { return ScenarioTest::WhyNotShown(control()); };
    return *this;
}

TPlayScript& TPlayScript::ClickAt(int x, int y)
{
    const std::string at = std::to_string(x) + ", " + std::to_string(y);
    Do("the pointer at " + at, [x, y] { ScenarioTest::SendPointerMove(x, y); });
    Wait(1);
    Do("left button down at " + at, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, true); });
    Wait(1);
    return Do("left button up at " + at, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, false); });
}

TPlayScript& TPlayScript::Command(const std::string& line)
{
    return Do("console: " + line, [line] { gCommandManager->ExecuteLine(line.c_str()); });
}

void ScenarioTest::StartNewGameFromTheMenu(TPlayScript& s)
{
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame)); });
    s.Click("New game", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kNewGame); });
    s.Click("the game choice's New game", [] { return gUI->selectGameMenu.Control(TUISelectGameMenu::kNewGame); });
    s.Click("the first map", [] { return gUI->newGameMenu.Control(TUINewGameMenu::kFirstMap); });
    s.Until("the game runs with the menu closed and nothing left to set up", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !gGame.paused &&
               !IsMenuScreenShown();
    });
}

bool ScenarioTest::Shown(UX::TControl* control)
{
    return WhyNotShown(control).empty();
}

std::string ScenarioTest::WhyNotShown(UX::TControl* control)
{
    if (!control)
        return "no such control";
    std::string hidden;
    for (UX::TControl* c = control; c; c = c->pParent)
        if (!(c->Flags & UX::kVisible) || (c->Flags & UX::kHiding))
        {
            char text[160];
            snprintf(text, sizeof(text), "%s'%s' is hidden (flags 0x%x)", hidden.empty() ? "" : ", ",
                     c->Name.GetString(), unsigned(c->Flags));
            hidden += text;
        }
    if (!hidden.empty())
        return hidden;
    // A menu that slides or fades in is not there yet.
    for (UX::TControl* c = control; c; c = c->pParent)
        if (c->TargetState != UX::kStateNone)
            return "it or a parent is in a transition";
    if (!(control->Flags & UX::kEnabled))
        return "it is disabled";
    return "";
}

void ScenarioTest::SendKeyEvent(int scancode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = SDL_Scancode(scancode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    SendEvent(event);
}

void ScenarioTest::SendPointerMove(int x, int y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    SendEvent(event);
}

void ScenarioTest::SendButton(int button, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = uint8_t(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    SendEvent(event);
}

void ScenarioTest::Play(const TPlayScript& scenario)
{
    if (const char* root = getenv(kRootVariable))
    {
        // The game's process: the steps play in the program's main loop.
        sProbe.steps = scenario.steps;
        const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(sProbe.step, sProbe.steps.size()) << "the scenario ended after " << sProbe.frames << " frames";
        if (HasFailure())
            fprintf(stderr, "scenario: the log: %s\n", ProgramLogPath(root).c_str());
        return;
    }

    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    const std::string root = MakeProgramDataRoot("onda-scenario");
    ASSERT_FALSE(root.empty());
    const std::string data = root + "/data";
    ASSERT_TRUE(InsertFirstUpdateManager(data, "ScenarioProbe"));
    // Small frames at the lowest detail: the program is emulated here.
    AppendDeviceScript(data, "set device.size 320 240\nset device.detaillevel 0\n");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string output = root + "/scenario.out";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The program's settings read their environment while static objects are made: the program
        // starts anew in the data root's folders.
        FILE* out = freopen(output.c_str(), "w", stdout);
        if (!out || dup2(fileno(stdout), 2) < 0)
            _exit(202);
        EnterProgramFolders(data, root);
        SetHeadlessEnvironment();
        setenv("LP_NUM_THREADS", "2", 0);
        setenv(kRootVariable, root.c_str(), 1);
        setenv("ONDA_RUN_LEVEL", "data/tuscany2013.data", 1);
        unsetenv("ONDA_RUN_FRAMES");
        unsetenv("ONDA_RUN_SCREENSHOT");
        execl(self, self, filter.c_str(), "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        fprintf(stderr, "could not run %s again: %s\n", self, strerror(errno));
        _exit(201);
    }
    const int exitCode = WaitForProgram(child);
    EXPECT_EQ(exitCode, 0) << "the game's process:\n"
                           << Tail(ReadText(output), 80) << "\nits log:\n"
                           << Tail(ReadText(ProgramLogPath(root)), 60);
    if (exitCode == 0)
        system(("rm -rf '" + root + "'").c_str());
}
