// Scenario tests of the whole game: the program's own entry plays the demo farm headless in a data root
// of its own, and a scripted player drives it through the same input path as a person's keys and
// pointer (window messages of the headless window, read by the keyboard and mouse driver and the
// input manager) and the console.
//
// A test builds a TPlayScript, a list of steps, and calls Play. The test program then runs itself again
// as the game's process (only that test, in the data root): there a probe manager, first in the
// frame's update list, plays the steps one after the other, each until its condition holds or its time
// has run out, and ends the main loop after the last one or the first that did not happen in time. The
// game runs without drawing its picture (the steps look at the game's state), every frame a fixed step of
// the game's clock, so that it plays the same frames on every run. The checks of the steps
// (gtest's EXPECT) run in the game's process; the test passes there and here when they hold.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace UX
{
class TControl;
}

// The console line that switches the cheats on: a name whose name hash is the build's login hash.
inline constexpr const char* kCheatLoginLine = "cheating.login farmhandajknelgba";

class TPlayScript
{
public:
    // A step's time is its frame limit: it runs out once the step has taken that many frames and that
    // many times this wall time (the frames of the game drawn under emulation, where the limits were
    // set), whichever comes last.
    static constexpr double kSecondsPerFrame = 0.2;

    struct TStep
    {
        std::string what;
        int frameLimit;
        // Called once a frame until it answers true.
        std::function<bool()> done;
        // What stands in the way, told when the step did not happen in time (optional).
        std::function<std::string()> explain;
        // The game is meant to end while this step waits.
        bool endsTheGame = false;
    };

    // A step that waits until the condition holds (until its time runs out: see kSecondsPerFrame).
    TPlayScript& Until(const std::string& what, std::function<bool()> condition, int frameLimit = 600);
    // A step done at once.
    TPlayScript& Do(const std::string& what, std::function<void()> action);
    // Lets frames pass.
    TPlayScript& Wait(int frames);
    // A key (an SDL scan code) goes down, stays down for the frames, and goes up.
    TPlayScript& Press(int scancode, int frames = 2);
    TPlayScript& KeyDown(int scancode);
    TPlayScript& KeyUp(int scancode);
    // Text typed into the window (its text input, as a keyboard layout gives it).
    TPlayScript& Type(const std::string& text);
    // A click on a control with the left button: waits until it is shown, enabled and has stopped
    // moving, moves the pointer to its middle, presses and releases.
    TPlayScript& Click(const std::string& what, std::function<UX::TControl*()> control, int frameLimit = 600);
    // The same click, the button held until the control takes the press (at most 30 frames), as a
    // person's click spans several frames of the running game.
    TPlayScript& ClickHeld(const std::string& what, std::function<UX::TControl*()> control, int frameLimit = 600);
    // Waits until the control is shown, enabled and still, and moves the pointer to its middle.
    TPlayScript& PointAt(const std::string& what, std::function<UX::TControl*()> control, int frameLimit = 600);
    // A click with the left button at a point of the screen.
    TPlayScript& ClickAt(int x, int y);
    // A console line, typed as the console runs it.
    TPlayScript& Command(const std::string& line);
    // From the next frame on the game draws and presents its picture (on) or not (off): a scenario that
    // looks at the screen in some of its steps draws only around those.
    TPlayScript& DrawPicture(bool on);
    // The last step: the game ends of itself (a Quit of its own) while the step waits.
    TPlayScript& UntilTheGameEnds(const std::string& what, int frameLimit = 60);

    std::vector<TStep> steps;
};

class ScenarioTest : public ::testing::Test
{
public:
    // Plays the scenario in the game's process (see above); the program starts with the demo farm as
    // its level, at 320x240 and the lowest detail level. The settings are console lines its start
    // script ends with ("set device.run.draw 1" draws the picture), the variables go into its
    // environment.
    void Play(const TPlayScript& scenario, const std::string& settings = "",
              const std::vector<std::pair<std::string, std::string>>& variables = {});
    // Plays two scenarios at once in two game processes (each the test program run again, each in a
    // data root of its own); a process's settings are console lines its start script ends with (its
    // ports, say). Both must play their steps through. The two processes share a notes file
    // (AddNote, FindNote) to tell each other what they did.
    void PlayTogether(const TPlayScript& first, const std::string& firstSettings, const TPlayScript& second,
                      const std::string& secondSettings);
    // Plays the first scenario, then, once that game has ended, the second in the same data root and
    // user directory: the second game finds what the first left (its user scripts, its profiles).
    void PlayInTurn(const TPlayScript& first, const TPlayScript& second, const std::string& settings = "");
    // A "key value" line appended to the notes of the processes that PlayTogether started.
    static void AddNote(const std::string& key, const std::string& value);
    // The value of the last note of the key (false when there is none yet).
    static bool FindNote(const std::string& key, std::string* value);

    // The way a player starts a new game on the demo farm: the intro, the main menu, New game, the
    // game choice's New game, the first map (the farm); then the game runs with the menu closed.
    static void StartNewGameFromTheMenu(TPlayScript& script);

    // Whether a control and its parents are shown, and it is enabled.
    static bool Shown(UX::TControl* control);
    // Why a control is not shown ("" when it is).
    static std::string WhyNotShown(UX::TControl* control);
    // The window's input: one SDL event sent as the window's input message.
    static void SendKeyEvent(int scancode, bool down);
    // A pointer move to (x, y); dx, dy: the motion the mouse made (what turns a view).
    static void SendPointerMove(int x, int y, int dx = 0, int dy = 0);
    static void SendButton(int button, bool down);

    // The log window's lines now (a line's id is used again once the line is gone, so with its
    // text) and the achievements' stages, to tell the lines and the awards that come later.
    struct TLogLines
    {
        std::set<std::pair<int, std::u16string>> lines;
        std::vector<int> stages;
    };
    static TLogLines LogLinesNow();
    // A purchase of the price since the log showed those lines and the money was that: a new money
    // line of the log takes the price, and the money is less by the price, plus the money of the
    // achievements awarded since.
    static void ExpectCharged(const TLogLines& before, float moneyBefore, float price);

    // The stage each achievement has reached, in the achievement system's order.
    static std::vector<int> AwardStages();
    // The money of the stages awarded since the stages were as given.
    static float AwardMoneySince(const std::vector<int>& stages);

    // The way a player leaves the running game for the menu: Esc, then the menu screen shows over the
    // paused game with its main panel.
    static void OpenTheMenuScreen(TPlayScript& script);
};
