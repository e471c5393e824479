/*
 * Runs a scripted scenario by having the test program fork and execute itself again, filtered to
 * the current test. The parent prepares the data root and the environment, waits for the exit code
 * and turns it into a test result. The new process finds the root variable set, so the same test
 * body hands its steps to the probe and enters WinMain. From there the probe's update calls one
 * step's condition per frame, and the steps send SDL events to the headless window or read the
 * game's globals. The script is therefore built in both processes, but its callbacks run in the
 * game's process.
 */
#include "scenario_fixture.h"

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ageia/dynamics.h"
#include "directx/render/dxdevice.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "farm/furrowdale/entry.h"
#include "gfx/gfx.h"
#include "program_child.h"
#include "test_text_file.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "ux/ux.core.h"
#include "ux/ux.services.h"

namespace
{
// Its presence tells the two processes apart: StartGameProcess sets it before the exec, and the
// Play methods test it to choose between playing here and starting a process.
const char kRootVariable[] = "ONDA_SCENARIO_ROOT";

// Plays the steps, one frame at a time, first in the frame's update list.
class TScenarioProbe : public TManager
{
public:
    // Called in every frame, also in those of a paused game (a zero step).
    TScenarioProbe() { updateFlags = 0; }
    // At most one step completes per frame, because a step that is done returns at once. The next
    // step's condition is first called a frame later, so two Do steps in a row act in two
    // different frames.
    void UpdateManager(float) override
    {
        // Finish only requests the quit, so the main loop may still call this; without the return
        // a later frame would go on with the steps.
        if (finished)
            return;
        // The count goes up before any step is looked at, so the frame numbers in the output start
        // at 1.
        if (frames++ == 0)
            playStart = std::chrono::steady_clock::now();
        // Only a script without steps gets here; otherwise the last step calls Finish itself
        // further down.
        if (step >= steps.size())
        {
            Finish();
            return;
        }
        const TPlayScript::TStep& s = steps[step];
        const auto now = std::chrono::steady_clock::now();
        // stepFrames stays 0 until a step has failed to complete once, so this takes the time of
        // the step's first call.
        if (stepFrames == 0)
            stepStart = now;
        // The condition is asked before the time is checked, so a step that comes true in the very
        // frame its time runs out still counts as done.
        if (s.done())
        {
            fprintf(stderr, "scenario: frame %d, %.1f s: %s\n", frames,
                    std::chrono::duration<double>(now - playStart).count(), s.what.c_str());
            ++step;
            stepFrames = 0;
            if (step >= steps.size())
                Finish();
            return;
        }
        // Out of time only when both its frames and its wall time have run out: neither faster frames
        // (each a shorter step of the game's clock) nor slower ones (a loaded machine) fail it early.
        const double seconds = std::chrono::duration<double>(now - stepStart).count();
        // With a limit of 60 the step can fail from its 61st unsuccessful call on, and then only
        // if more than 60 * 0.2 = 12 seconds have passed since its first call.
        if (++stepFrames > s.frameLimit && seconds > s.frameLimit * TPlayScript::kSecondsPerFrame)
        {
            // step is left at the one that failed, so PlayHere also sees that the script was not
            // played through.
            ADD_FAILURE() << "not within " << s.frameLimit << " frames and " << int(seconds) << " s: " << s.what
                          << (s.explain ? " (" + s.explain() + ")" : std::string());
            Finish();
        }
    }
    void Finish()
    {
        // PlayHere reads this to tell a quit asked for by the probe from a game that ended of
        // itself.
        finished = true;
        if (getenv("ONDA_SCENARIO_TIMES"))
            PrintManagerTimes();
        TDxDeviceManager::RequestQuit();
    }
    // Where the frames' time went (ONDA_SCENARIO_TIMES=1): each manager's milliseconds in its update,
    // its render and its worker's update, summed over the frames played, the largest first.
    void PrintManagerTimes() const
    {
        struct TRow
        {
            // The order of the fields matters: the rows are filled by position below, the total
            // first.
            float total, update, render, worker;
            const char* name;
        };
        std::vector<TRow> rows;
        for (int i = 0; i < gManagerManager->GetManagerCount(); ++i)
        {
            TManager* m = gManagerManager->GetManager(i);
            rows.push_back({m->totalUpdateTime + m->totalRenderTime + m->totalWorkerUpdateTime, m->totalUpdateTime,
                            m->totalRenderTime, m->totalWorkerUpdateTime, m->GetName()});
        }
        std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.total > b.total; });
        // ReportGameProcess finds this table by the words "ms per manager" and by the "scenario:"
        // before them, so the text must change in both places.
        fprintf(stderr, "scenario: %d frames in %.1f s; ms per manager (update, render, worker):\n", frames,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - playStart).count());
        // Managers that took less than a millisecond in all are left out.
        for (const TRow& r : rows)
            if (r.total >= 1.0f)
                fprintf(stderr, "  %10.0f %10.0f %10.0f  %s\n", r.update, r.render, r.worker, r.name);
        // What the physics steps: the bodies, the dynamic ones and those of them awake now (not in a sleeping island).
        int dynamic = 0, awake = 0;
        for (int i = 0; i < gNxDynamicsManager->bodies.GetCount(); ++i)
            if (TDynamicsBody* body = gNxDynamicsManager->bodies[i]; body->IsDynamic())
            {
                ++dynamic;
                awake += !body->IsGroupSleeping();
            }
        fprintf(stderr, "  bodies %d, dynamic %d, awake %d\n", gNxDynamicsManager->bodies.GetCount(), dynamic, awake);
    }

    // Copied in by PlayHere before the main loop starts and not changed while it runs.
    std::vector<TPlayScript::TStep> steps;
    // The index of the step being played; it equals steps.size() only once each step has been
    // done.
    size_t step = 0;
    // Calls of the current step that have not completed it, set back to 0 when it is done.
    int stepFrames = 0;
    std::chrono::steady_clock::time_point stepStart;
    // When the first frame ran (the step lines tell the seconds since).
    std::chrono::steady_clock::time_point playStart;
    int frames = 0;
    bool finished = false;
};

TScenarioProbe sProbe;
TScenarioProbe* gScenarioProbe = &sProbe;
// Registers the probe while static objects are made, before main runs, so gManagerManager must be
// usable by then. sProbe is defined above in the same file and is therefore already constructed.
// StartGameProcess puts the same name, "ScenarioProbe", into the start script's update list.
struct TProbeRegistration
{
    TProbeRegistration() { gManagerManager->AddManager("ScenarioProbe", "ScenarioProbe", &gScenarioProbe, &sProbe); }
} sProbeRegistration;

// The assertion leaves only this function: the failure is recorded and the event dropped, while
// the calling step goes on and may still count as done.
void SendEvent(const SDL_Event& event)
{
    gfx::HeadlessBackend* window = gDxDeviceManager ? gfx::AsHeadless(gDxDeviceManager->GetBackend()) : nullptr;
    ASSERT_NE(window, nullptr) << "the program runs headless";
    window->UserInput(&event, sizeof(event));
}

// The last lines of a text.
std::string Tail(const std::string& text, size_t lines)
{
    // Walks back from the end, one newline for each line wanted, and keeps the newline it stops
    // at: the last 2 lines of "a\nb\nc" come out as "\nb\nc". Searching from at - 1 steps over the
    // newline found before, and the at > 0 test keeps that from going below zero.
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
    // The step starts without an explanation and without endsTheGame; callers that need them set
    // them on steps.back() right after this call, before another step is added.
    steps.push_back({what, frameLimit, std::move(condition), {}});
    return *this;
}

TPlayScript& TPlayScript::Do(const std::string& what, std::function<void()> action)
{
    // The action runs inside the step's condition, which answers true at once, so it happens once,
    // when the step is played and not when the script is built.
    return Until(what, [action] {
        action();
        return true;
    });
}

TPlayScript& TPlayScript::Wait(int frames)
{
    // The counter is shared because PlayHere copies the steps: each copy of the function counts
    // down the same number, so a script with waits can be played once. Wait(2) goes 2 to 1 (not
    // done), then 1 to 0 (done), completing in its second frame. Wait(0) still takes one frame.
    // The limit of frames + 1 is not reached.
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

TPlayScript& TPlayScript::Type(const std::string& text)
{
    // As a keyboard types: each character's key goes down, the window's text input gives the
    // character, the key goes up.
    return Do("typed: " + text, [text] {
        // The whole text is sent within one frame. Each text event carries a single byte, so this
        // suits ASCII text; a UTF-8 character of several bytes would arrive in pieces.
        for (char c : text)
        {
            const SDL_Scancode scancode = SDL_GetScancodeFromKey(SDL_Keycode(c));
            ScenarioTest::SendKeyEvent(scancode, true);
            SDL_Event event{};
            event.type = SDL_TEXTINPUT;
            event.text.text[0] = c;
            SendEvent(event);
            ScenarioTest::SendKeyEvent(scancode, false);
        }
    });
}

// With 2 frames and the key down in frame n, the wait is called in n + 1 and n + 2 and the key
// goes up in n + 3.
TPlayScript& TPlayScript::Press(int scancode, int frames)
{
    KeyDown(scancode);
    Wait(frames);
    return KeyUp(scancode);
}

// Five steps, so the pointer move, the press and the release reach the program in separate frames:
// move in frame n, press in n + 2, release in n + 4.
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
    // Takes the place of Click's fixed wait between press and release. The control is looked up
    // again in each call and may be null for a while. The limit of 30 frames also means at least 6
    // seconds of wall time.
    Until(what + " takes the press", [control] {
        UX::TControl* c = control();
        return c && (c->Flags & UX::kPressedInside);
    }, 30);
    // Must directly follow the Until above, since steps.back() is that step only until the next
    // one is added. It runs in the game's process when the step fails, and tells the control's
    // state and what else lies at its middle.
    steps.back().explain = [control] {
        UX::TControl* c = control();
        if (!c)
            return std::string("no such control");
        char text[320];
        UX::TManagerState* state = UX::GetManagerState();
        UX::TControl* capture = state ? state->GetCapture() : nullptr;
        UX::TControl* parent = c->pParent;
        snprintf(text, sizeof(text),
                 "flags 0x%x, at %.0f %.0f size %.0f %.0f; parent flags 0x%x at %.0f %.0f size %.0f %.0f; %s",
                 unsigned(c->Flags), c->FrameRect.x, c->FrameRect.y, c->FrameRect.width, c->FrameRect.height,
                 parent ? unsigned(parent->Flags) : 0u, parent ? parent->FrameRect.x : 0.0f,
                 parent ? parent->FrameRect.y : 0.0f, parent ? parent->FrameRect.width : 0.0f,
                 parent ? parent->FrameRect.height : 0.0f,
                 capture ? (capture == c ? "it holds the capture" : "another control holds the capture") : "no capture");
        std::string above;
        // The middle of the control, where PointAt put the pointer if the control has not moved
        // since.
        const float px = c->FrameRect.x + c->FrameRect.width / 2.0f, py = c->FrameRect.y + c->FrameRect.height / 2.0f;
        // Held in a std::function captured by reference so that it can call itself for the
        // children. It collects the shown controls that contain the point and could take the
        // pointer in place of c.
        std::function<void(UX::TControl*, int)> walk = [&](UX::TControl* k, int layer) {
            for (UX::TControl* child = k->lChild.pFirst; child; child = child->pNext)
            {
                // Skips the control together with everything below it.
                if (!child->IsShown())
                    continue;
                const UX::TRect& r = child->FrameRect;
                // A pointer-transparent control is not listed, but its children are still walked,
                // as they may take the pointer themselves.
                if (!(child->Flags & UX::kPointerTransparent) && px >= r.x && px <= r.x + r.width && py >= r.y &&
                    py <= r.y + r.height && child != c)
                {
                    char line[160];
                    snprintf(line, sizeof(line), " [layer %d %s at %.0f %.0f size %.0f %.0f]", layer,
                             typeid(*child).name(), r.x, r.y, r.width, r.height);
                    above += line;
                }
                walk(child, layer);
            }
        };
        // Looks through layers 0 and 1; a layer that does not exist is passed over.
        for (int l = 0; l < 2 && state; ++l)
            if (UX::TControl* layer = state->GetLayer(l))
                walk(layer, l);
        return std::string(text) + ";" + above;
    };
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
    // Shared for the same reason as the counter in Wait: the condition is copied with the step,
    // and what it remembers from frame to frame must outlive each call.
    auto still = std::make_shared<TStill>();
    auto point = std::make_shared<std::pair<int, int>>();
    Until(
        what + " can be clicked",
        [=] {
            // Looked up anew each frame, so a script may name a control of a menu that does not
            // exist yet; null merely keeps the step waiting.
            UX::TControl* c = control();
            if (!ScenarioTest::Shown(c))
            {
                still->same = 0;
                return false;
            }
            const UX::TRect r = c->FrameRect;
            // Compares the rectangles bit for bit, so the slightest movement starts the count
            // again. A rectangle without width or height does not count, which also rules out the
            // zeroed one that last starts with.
            if (r.width > 0.0f && r.height > 0.0f && std::memcmp(&r, &still->last, sizeof(r)) == 0)
                ++still->same;
            else
                still->same = 0;
            still->last = r;
            // A control that comes to rest at a new place in frame 10 counts 0 there and 1 to 5 in
            // frames 11 to 15, so the pointer moves in frame 15.
            if (still->same < 5)
                return false;
            *point = {int(std::lround(r.x + r.width / 2.0f)), int(std::lround(r.y + r.height / 2.0f))};
            ScenarioTest::SendPointerMove(point->first, point->second);
            return true;
        },
        frameLimit);
    // Asked in the frame the step fails. An empty answer means that the control was shown and
    // enabled but had no size or had not been still for long enough.
    steps.back().explain = [control] { return ScenarioTest::WhyNotShown(control()); };
    return *this;
}

// Unlike Click this waits for no control: the caller must make sure, with an Until before it, that
// the right thing is at that point.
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

TPlayScript& TPlayScript::DrawPicture(bool on)
{
    return Command(on ? "set device.run.draw 1" : "set device.run.draw 0");
}

TPlayScript& TPlayScript::UntilTheGameEnds(const std::string& what, int frameLimit)
{
    // The condition never holds, so the step can end in two ways: the game quits during it, which
    // PlayHere accepts because of the flag below, or its time runs out and it fails. PlayHere
    // accepts the flag only on the script's last step.
    Until(what, [] { return false; }, frameLimit);
    steps.back().endsTheGame = true;
    return *this;
}

void ScenarioTest::StartNewGameFromTheMenu(TPlayScript& s)
{
    // This and each step below look at the game's globals from lambdas, so the controls are found
    // while the game runs and not when the script is built in the parent process.
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame)); });
    s.Click("New game", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kNewGame); });
    s.Click("the game choice's New game", [] { return gUI->selectGameMenu.Control(TUISelectGameMenu::kNewGame); });
    s.Click("the first map", [] { return gUI->newGameMenu.Control(TUINewGameMenu::kFirstMap); });
    // The state alone is not enough: a request still pending, a pause or an open menu would let
    // the next steps act on a game that is not ready for them.
    s.Until("the game runs with the menu closed and nothing left to set up", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !gGame.paused &&
               !IsMenuScreenShown();
    });
}

void ScenarioTest::OpenTheMenuScreen(TPlayScript& s)
{
    s.Press(SDL_SCANCODE_ESCAPE);
    s.Until("the menu screen shows over the paused game", [] {
        return IsMenuScreenShown() && gGame.paused && Shown(gUIMain.mainMenu.Panel());
    }, 60);
}

bool ScenarioTest::Shown(UX::TControl* control)
{
    return WhyNotShown(control).empty();
}

std::string ScenarioTest::WhyNotShown(UX::TControl* control)
{
    // The reasons are tried in order: no control, hidden, in a transition, disabled. The first
    // that applies is the answer, and an empty string means shown, which is what Shown tests.
    if (!control)
        return "no such control";
    std::string hidden;
    // Goes up to the root and names each hidden control on the way, so the message shows whether
    // the control itself or a menu around it is hidden. One that has begun to hide counts as
    // hidden although it may still be visible.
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
    // Only the control's own flag is looked at; a disabled parent does not count here.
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
    // The key code is derived from the scan code through SDL's current layout, so the event
    // carries both forms of the key.
    event.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    SendEvent(event);
}

// The motion is independent of the position: x and y place the pointer, while dx and dy are passed
// on as given and are not worked out from the last position.
void ScenarioTest::SendPointerMove(int x, int y, int dx, int dy)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    SendEvent(event);
}

// The event is given no position, so the click steps send a pointer move some frames before the
// button.
void ScenarioTest::SendButton(int button, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = uint8_t(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    SendEvent(event);
}

namespace
{
// "first" or "second": which of its two scripts a game process plays in PlayTogether and
// PlayInTurn.
const char kRoleVariable[] = "ONDA_SCENARIO_ROLE";
// The path of the notes file shared by the two processes; PlayTogether is what sets it.
const char kNotesVariable[] = "ONDA_SCENARIO_NOTES";

// A game process started by the test: its data root, its output and its process id.
struct TGameProcess
{
    std::string root;
    std::string output;
    // Stays -1 when the start fails before the fork. The failure is recorded by then, and the
    // functions that wait skip a process without a positive id.
    pid_t pid = -1;
};

// Runs the test program again as the game's process in a new data root (see ScenarioTest::Play); the
// settings end its device script, and the extra variables go into its environment.
TGameProcess StartGameProcess(const std::string& settings, const std::vector<std::pair<std::string, std::string>>& variables,
                              const std::string& sameRoot = "")
{
    TGameProcess process;
    // readlink writes no terminating zero; the zeroed buffer and the byte held back provide it.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
    {
        ADD_FAILURE() << "the test program's path cannot be read";
        return process;
    }
    // With sameRoot the earlier game's root is used as it stands: the probe and the settings are
    // already in its scripts and are not added again, so the settings passed with such a call have
    // no effect.
    process.root = sameRoot.empty() ? MakeProgramDataRoot("onda-scenario") : sameRoot;
    if (process.root.empty())
    {
        ADD_FAILURE() << "no data root";
        return process;
    }
    const std::string data = process.root + "/data";
    if (sameRoot.empty())
    {
        if (!InsertFirstUpdateManager(data, "ScenarioProbe"))
        {
            ADD_FAILURE() << "the start script has no update list to put the probe in";
            return process;
        }
        // ONDA_SCENARIO_DRAW=1 draws the picture all the same (to measure what running without it saves).
        // Every frame advances the game by the same step, the longest frame the timer takes (the frames the
        // scenarios were written with: drawn under emulation, each took longer): the same frames on every
        // run, however fast or loaded the machine.
        const char* draw = getenv("ONDA_SCENARIO_DRAW");
        // The scenario's own settings come last, after the defaults for drawing and for the step,
        // so that they can change them.
        AppendDeviceScript(data, (draw && atoi(draw) ? kSmallFramesSettings : kNoPictureSettings) +
                                     "set device.run.step 0.2\n" + settings);
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Limits the new process to the test now running, so this must be called from within a test
    // body.
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The second game in a root writes to a file of its own and leaves the first one's output in
    // place.
    process.output = process.root + (sameRoot.empty() ? "/scenario.out" : "/scenario2.out");
    const std::string root = process.root;
    const std::string output = process.output;

    process.pid = fork();
    if (process.pid < 0)
    {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return process;
    }
    if (process.pid == 0)
    {
        // The program's settings read their environment while static objects are made: the program
        // starts anew in the data root's folders.
        FILE* out = freopen(output.c_str(), "w", stdout);
        // Sends stderr to the same file as stdout, so the probe's step lines and gtest's messages
        // both end up where ReportGameProcess reads them. The child leaves with _exit, which skips
        // the exit handlers inherited from the parent.
        if (!out || dup2(fileno(stdout), 2) < 0)
            _exit(202);
        EnterProgramFolders(data, root);
        SetHeadlessEnvironment();
        // The last argument 0 keeps a value the environment already has; the calls with 1 replace
        // it.
        setenv("LP_NUM_THREADS", "2", 0);
        // Without this the new process would take the parent's branch in Play and start yet
        // another process.
        setenv(kRootVariable, root.c_str(), 1);
        setenv("ONDA_RUN_LEVEL", "data/tuscany2013.data", 1);
        unsetenv("ONDA_RUN_FRAMES");
        unsetenv("ONDA_RUN_SCREENSHOT");
        // Set after the variables above, so a test can replace those too.
        for (const auto& [name, value] : variables)
            setenv(name.c_str(), value.c_str(), 1);
        // Returns only if it fails. The flag for disabled tests matters when such a test is run on
        // purpose: without it the new process would skip the test and still exit with 0.
        execl(self, self, filter.c_str(), "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        fprintf(stderr, "could not run %s again: %s\n", self, strerror(errno));
        _exit(201);
    }
    return process;
}

// The exit code of a process that has ended (see WaitForProgram).
int ExitCodeOf(int status)
{
    // A process ended by a signal has no exit code; -1 makes it count as failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The game's process has ended with the exit code: its output and log when it failed, its data root
// removed when not.
void ReportGameProcess(const TGameProcess& process, int exitCode, const std::string& what)
{
    if (getenv("ONDA_SCENARIO_TIMES"))
    {
        // The steps with the frame and the wall time each began at, then the times the game's process
        // printed at its end (see TScenarioProbe::PrintManagerTimes).
        const std::string output = ReadText(process.output);
        // Picks out the probe's step lines, each from its "scenario: frame " up to the end of the
        // line.
        for (size_t line = output.find("scenario: frame "); line != std::string::npos;
             line = output.find("scenario: frame ", line + 1))
            printf("%s: %s\n", what.c_str(), output.substr(line, output.find('\n', line) - line).c_str());
        const size_t at = output.find("ms per manager");
        if (at != std::string::npos)
        {
            // The table runs from its heading to the next line starting with a bracket, as gtest's
            // own result lines do; if there is none, the rest of the output is taken.
            const size_t from = output.rfind("scenario:", at), to = output.find("\n[", at);
            printf("%s: %s\n", what.c_str(), output.substr(from, to == std::string::npos ? to : to - from).c_str());
        }
    }
    EXPECT_EQ(exitCode, 0) << what << ":\n"
                           << Tail(ReadText(process.output), 80) << "\nits log:\n"
                           << Tail(ReadText(ProgramLogPath(process.root)), 60);
    // The data root of a failed game is kept, so its output, log and scripts can still be looked
    // at.
    if (exitCode == 0)
        system(("rm -rf '" + process.root + "'").c_str());
}

// Waits for the game's process (see ReportGameProcess).
void FinishGameProcess(const TGameProcess& process, const std::string& what)
{
    if (process.pid > 0)
        ReportGameProcess(process, WaitForProgram(process.pid), what);
}

// Waits for two game processes that play together. The one that fails first stops the other: its
// partner would otherwise wait for it to the end of its steps' frame limits.
void FinishGameProcesses(const TGameProcess (&processes)[2], const char* const (&what)[2])
{
    // A process that did not start is not waited for.
    bool running[2] = {processes[0].pid > 0, processes[1].pid > 0};
    while (running[0] || running[1])
    {
        int status = 0;
        // Takes whichever child ends first, which is what allows the partner to be stopped early.
        // A child that is neither of the two is ignored below.
        const pid_t pid = wait(&status);
        if (pid < 0)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (!running[i] || pid != processes[i].pid)
                continue;
            running[i] = false;
            const int exitCode = ExitCodeOf(status);
            ReportGameProcess(processes[i], exitCode, what[i]);
            // The running test keeps a signal from going to a process already waited for. The
            // stopped partner is collected in the next round and reported too, with exit code -1.
            if (exitCode != 0 && running[1 - i])
                kill(processes[1 - i].pid, SIGKILL);
        }
    }
}

// In the game's process: plays the steps in the program's main loop.
void PlayHere(const TPlayScript& scenario, const char* root)
{
    // Must come before WinMain, since the probe would end the game in its first frame if it had no
    // steps.
    sProbe.steps = scenario.steps;
    const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(exitCode, 0);
    // With five steps, the last one marked endsTheGame, a game that quits by itself there leaves
    // step at 4 and finished false, which is accepted. Had that step run out of time, finished
    // would be true and the check below would fail with 4 against 5.
    const bool endedWhereMeant = !sProbe.finished && sProbe.step + 1 == sProbe.steps.size() &&
                                 sProbe.steps[sProbe.step].endsTheGame;
    if (!endedWhereMeant)
        EXPECT_EQ(sProbe.step, sProbe.steps.size()) << "the scenario ended after " << sProbe.frames << " frames";
    if (::testing::Test::HasFailure())
        fprintf(stderr, "scenario: the log: %s\n", ProgramLogPath(root).c_str());
}
}  // namespace

void ScenarioTest::Play(const TPlayScript& scenario, const std::string& settings,
                        const std::vector<std::pair<std::string, std::string>>& variables)
{
    // The game's process runs the test body from its beginning, too, so what a test does before
    // and after Play happens in both processes.
    if (const char* root = getenv(kRootVariable))
    {
        PlayHere(scenario, root);
        return;
    }
    FinishGameProcess(StartGameProcess(settings, variables), "the game's process");
}

void ScenarioTest::PlayTogether(const TPlayScript& first, const std::string& firstSettings, const TPlayScript& second,
                                const std::string& secondSettings)
{
    if (const char* root = getenv(kRootVariable))
    {
        const char* role = getenv(kRoleVariable);
        ASSERT_NE(role, nullptr) << "the game's process does not know which of the two it is";
        PlayHere(std::string(role) == "second" ? second : first, root);
        return;
    }
    // A writable array, because mkstemp replaces the X's in place. Only the path is needed: the
    // file is closed at once and each process opens it by name.
    char notes[] = "/tmp/onda-scenario-notes-XXXXXX";
    const int file = mkstemp(notes);
    ASSERT_GE(file, 0);
    close(file);
    // Both games are started before either is waited for, so they run at the same time.
    const TGameProcess processes[2] = {
        StartGameProcess(firstSettings, {{kRoleVariable, "first"}, {kNotesVariable, notes}}),
        StartGameProcess(secondSettings, {{kRoleVariable, "second"}, {kNotesVariable, notes}})};
    FinishGameProcesses(processes, {"the first game's process", "the second game's process"});
    if (!HasFailure())
        unlink(notes);
    else
        fprintf(stderr, "the processes' notes: %s\n", ReadText(notes).c_str());
}

void ScenarioTest::PlayInTurn(const TPlayScript& first, const TPlayScript& second, const std::string& settings)
{
    if (const char* root = getenv(kRootVariable))
    {
        const char* role = getenv(kRoleVariable);
        ASSERT_NE(role, nullptr) << "the game's process does not know which of the two it is";
        PlayHere(std::string(role) == "second" ? second : first, root);
        return;
    }
    const TGameProcess firstGame = StartGameProcess(settings, {{kRoleVariable, "first"}});
    if (firstGame.pid <= 0)
        return;
    // Waits directly and not through FinishGameProcess, which would remove the data root after a
    // success while the second game still needs it.
    const int exitCode = WaitForProgram(firstGame.pid);
    if (exitCode != 0)
    {
        ReportGameProcess(firstGame, exitCode, "the first game's process");
        return;
    }
    // Hands over the first game's root; it is removed once the second game has succeeded as well.
    FinishGameProcess(StartGameProcess(settings, {{kRoleVariable, "second"}}, firstGame.root), "the second game's process");
}

void ScenarioTest::AddNote(const std::string& key, const std::string& value)
{
    const char* path = getenv(kNotesVariable);
    ASSERT_NE(path, nullptr) << "notes are kept only between the processes of PlayTogether";
    // One write of a whole line: the other process never reads half of it.
    const std::string line = key + " " + value + "\n";
    // Append mode puts each write at the end of the file, so neither process overwrites the
    // other's notes.
    FILE* file = fopen(path, "a");
    ASSERT_NE(file, nullptr) << path << ": " << strerror(errno);
    // Without a buffer the line goes out in the fwrite itself and not in pieces chosen by the
    // library.
    setvbuf(file, nullptr, _IONBF, 0);
    fwrite(line.data(), 1, line.size(), file);
    fclose(file);
}

bool ScenarioTest::FindNote(const std::string& key, std::string* value)
{
    const char* path = getenv(kNotesVariable);
    if (!path)
        return false;
    // The whole file is read on each call, so a step's condition can ask again every frame and see
    // notes added meanwhile.
    const std::string text = ReadText(path);
    bool found = false;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        // Text after the last newline is not a complete note and is left for a later call.
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(at, end - at);
        // The space is part of the comparison, so the key "farm" does not match a line that starts
        // with "farmer". A key must therefore not contain a space that makes it look like another
        // key and its value. The search goes on after a match, and value is left alone if there is
        // none.
        if (line.compare(0, key.size() + 1, key + " ") == 0)
        {
            *value = line.substr(key.size() + 1);
            found = true;
        }
        at = end + 1;
    }
    return found;
}

std::vector<int> ScenarioTest::AwardStages()
{
    std::vector<int> stages;
    for (int i = 0; i < gAchievementSystem.GetAchievementCount(); ++i)
        stages.push_back(gAchievementSystem.GetAchievement(i)->stage);
    return stages;
}

float ScenarioTest::AwardMoneySince(const std::vector<int>& stages)
{
    float money = 0.0f;
    for (int i = 0; i < gAchievementSystem.GetAchievementCount() && i < int(stages.size()); ++i)
    {
        const TAchievement* a = gAchievementSystem.GetAchievement(i);
        // Adds the stages from the old one up to, but not including, the new one: from 1 to 3 it
        // adds the money of entries 1 and 2. A negative old stage counts as 0, and StageCount
        // keeps the index inside the list.
        for (int k = std::max(stages[size_t(i)], 0); k < a->stage && k < a->StageCount(); ++k)
            money += float(a->aStage[k].money);
    }
    return money;
}

ScenarioTest::TLogLines ScenarioTest::LogLinesNow()
{
    TLogLines now;
    for (int i = 0; i < gLogWindow.lineCount; ++i)
    {
        const int id = gLogWindow.lines[i].id;
        // pendingText is indexed by the line's id, not by its position in the window.
        now.lines.insert({id, gLogWindow.pendingText[id]});
    }
    now.stages = AwardStages();
    return now;
}

void ScenarioTest::ExpectCharged(const TLogLines& before, float moneyBefore, float price)
{
    bool charged = false;
    for (int i = 0; i < gLogWindow.lineCount && !charged; ++i)
    {
        const int id = gLogWindow.lines[i].id;
        const char16_t* text = gLogWindow.pendingText[id];
        // Passes over lines that do not start with a minus and those that were in the log before.
        // Id and text are compared together, so a reused id with a new text counts as new.
        if (text[0] != u'-' || before.lines.count({id, text}))
            continue;
        // The amount at the start of the line ("-42,000 ..."), its groups' commas skipped.
        float amount = 0.0f;
        for (const char16_t* c = text + 1; (*c >= u'0' && *c <= u'9') || *c == u','; ++c)
            if (*c != u',')
                amount = amount * 10.0f + float(*c - u'0');
        // An exact comparison: the digits build a whole number, which a float holds exactly up to
        // 16,777,216, so the price must be a whole number too. The loop ends at the first line
        // that matches.
        charged = amount == price;
    }
    EXPECT_TRUE(charged) << "a line of the log takes the price " << price;
    // Awards earned meanwhile are added back: with 100,000 before, a price of 42,000 and an award
    // of 5,000 the money must be 63,000.
    EXPECT_FLOAT_EQ(gGameLogicManager->status.money, moneyBefore - price + AwardMoneySince(before.stages));
}
