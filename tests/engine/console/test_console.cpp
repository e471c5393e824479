// The console: toggle and slide, output and history rings, the completion view, text input with
// the clipboard and echo, commands typed and run, and what it draws.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/cluster/cluster.h"
#include "core/system/clipboard.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "core/system/timer.h"
#include "engine/console/console.h"
#include "engine/console/recording_canvas.h"
#include "engine/render/texture.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"

namespace
{
// The tests work on the one global console manager, so whatever a test changes would leak into the
// next. SetUp therefore puts the console into a known state: closed, both rings and both
// completion lists empty, and buffered input enabled exactly once.
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lock state belongs to the whole process, so the value found here is kept and put
        // back in TearDown, like the overlay link below.
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        c = gConsoleManager;
        gCommandManager->SetListener(c);
        c->toggle = gInputManager->FindInput(TName("Tilde"));
        ASSERT_NE(c->toggle, nullptr);
        c->output = {};
        c->history = {};
        c->input[0] = 0;
        c->candidates.Clear();
        c->descriptions.Clear();
        c->shown = 0;
        c->slide = 0.0f;
        c->scroll = c->firstRow = c->selectedRow = 0;
        // The value -1 means that no history entry is being shown; Esc leads back to it.
        c->historyPosition = -1;
        TConsoleManager::sEcho = 0;
        // bufferedUse is a counter, not a flag. Draining it first and then enabling once gives a
        // count of 1, whatever an earlier test left behind.
        while (gInputManager->bufferedUse > 0)
            gInputManager->BufferedInputDisable();
        gInputManager->BufferedInputEnable();
        savedLink = gOverlayLink;
        // The drawing tests derive their coordinates from this 800 by 600 device: the newest
        // output line, for instance, sits at 600 - 196 = 404. A null getViewportCount counts as
        // having no viewport.
        gOverlayLink.getDeviceSize = [](int* w, int* h) { *w = 800, *h = 600; };
        gOverlayLink.getViewportCount = nullptr;
    }
    void TearDown() override
    {
        while (gInputManager->bufferedUse > 0)
            gInputManager->BufferedInputDisable();
        c->toggle->state = 0;
        c->toggle->value = 0;
        gOverlayLink = savedLink;
        gManagerManager->lockState = savedLock;
    }
    // One buffered-input entry: a character, or a key-down entry without one.
    static void Char(int key, uint32_t character, uint32_t modifiers = 0)
    {
        gInputManager->OnKeyEvent(TInputKeyEvent{modifiers, key, character});
    }
    // Used for the arrow keys. The fixed 0x26 fills the character field of the entry, and
    // TypedTextLimits checks that it does not end up in the input line.
    static void KeyDown(int key, uint32_t modifiers = 0)
    {
        gInputManager->OnKeyEvent(TInputKeyEvent{modifiers | kInputKeyDown, key, 0x26});
    }
    void Type(const std::string& text)
    {
        for (char ch : text)
        {
            // Going through uint8_t keeps a char above 127 from being sign-extended into a huge
            // character code. ProcessInput runs after each character, as if each one had arrived
            // in a frame of its own.
            Char(30, uint32_t(uint8_t(ch)));
            c->ProcessInput(0.0f);
        }
    }
    void Enter(const std::string& text)
    {
        Type(text);
        Char(kConsoleKeyEnter, 13);
        c->ProcessInput(0.0f);
    }
    // Sets the timer's scaled frame time as well as the argument, so the console sees the same
    // step whichever of the two it reads.
    void Frame(float step)
    {
        gTimer->scaledFrameTime = step;
        c->UpdateManager(step);
    }
    // Sets the top bit of the state for a single frame and clears it again, so later frames see no
    // second press. The frame has length 0, so the slide does not move while the press is handled.
    void PressToggle()
    {
        c->toggle->state = 0x80000000u;
        Frame(0.0f);
        c->toggle->state = 0;
    }

    TConsoleManager* c = nullptr;
    TOverlayLink savedLink{};
    int savedLock = 0;
};

// The expected visibility is sin(slide * 7.853982), where the factor is a quarter turn divided by
// the slide time: 1.570796 / 0.2. A slide of 0.1 is halfway and gives sin(45 degrees), the square
// root of 0.5, and a slide of 0.2 gives 1.
TEST_F(ConsoleTest, ToggleSlidesInAndOutAlongAQuarterSine)
{
    PressToggle();
    EXPECT_EQ(c->shown, 1);
    EXPECT_EQ(gCommandManager->FindVariable(TName("console.show"))->value.GetInt(), 1);
    EXPECT_FLOAT_EQ(c->GetVisibility(), 0.0f);
    Frame(0.05f);
    EXPECT_NEAR(c->GetVisibility(), std::sin(0.05 * 7.853982), 1e-5);
    Frame(0.05f);
    EXPECT_NEAR(c->GetVisibility(), std::sqrt(0.5), 1e-5);
    // Two more frames of 0.1 would take the slide from 0.1 to 0.3; it has to stop at 0.2.
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(c->slide, 0.2f);
    EXPECT_NEAR(c->GetVisibility(), 1.0, 1e-6);

    PressToggle();
    EXPECT_EQ(c->shown, 0);
    EXPECT_EQ(gCommandManager->FindVariable(TName("console.show"))->value.GetInt(), 0);
    Frame(0.1f);
    EXPECT_NEAR(c->GetVisibility(), std::sqrt(0.5), 1e-5);
    // The slide stands at 0.1 here, so a step of 0.15 would overshoot to -0.05. It must end at
    // exactly 0, the value at which a closed console draws nothing.
    Frame(0.15f);
    EXPECT_EQ(c->slide, 0.0f);
}

// The scheduler calls the console once a frame: a press of the toggle key opens or closes it once, in a
// frame of a sixtieth of a second as in one of a fifth.
TEST_F(ConsoleTest, APressTogglesOnceWhateverTheFrameTime)
{
    // A registry of its own, with the console as the one manager added to it, replaces the global
    // for this test. The global is put back before the registry and the timer are deleted, so it
    // never points at a deleted object.
    TManagerManager* saved = gManagerManager;
    TManagerManager* registry = New<TManagerManager>();
    TTimer* timer = New<TTimer>();
    gManagerManager = registry;
    registry->SetTimer(timer);
    registry->__CreateSystem(TName("Test"));
    registry->__ActivateSystem(TName("Test"));
    registry->AddUpdateManager(c, 0);
    for (const float step : {1.0f / 60.0f, 0.2f})
    {
        // Both steps run on the same console, so the first press opens it and the second closes
        // it. Handling a press twice in one frame would bring shown back to its old value, which
        // the comparison with before catches.
        const int before = c->shown;
        c->toggle->state = 0x80000000u;
        registry->Update(step);
        c->toggle->state = 0;
        EXPECT_EQ(c->shown, !before) << step;
    }
    gManagerManager = saved;
    Delete(registry);
    Delete(timer);
}

// The delay comes from starting the slide one whole slide time below zero. It runs from -0.2 over
// -0.1 to 0 with the visibility held at 0, and the next 0.2 seconds open the console fully.
TEST_F(ConsoleTest, ClusterLoadWithoutViewportOpensAfterADelay)
{
    c->OnClusterLoad();
    EXPECT_EQ(c->shown, 1);
    EXPECT_FLOAT_EQ(c->slide, -0.2f);
    Frame(0.1f);
    EXPECT_EQ(c->GetVisibility(), 0.0f);
    Frame(0.1f);
    Frame(0.2f);
    EXPECT_NEAR(c->GetVisibility(), 1.0, 1e-6);

    // With a viewport, or while open, a load changes nothing.
    c->shown = 0;
    c->slide = 0.0f;
    gOverlayLink.getViewportCount = [] { return 1; };
    c->OnClusterLoad();
    EXPECT_EQ(c->shown, 0);
}

// The slide is set to 0.1 beforehand because opening through the variable must carry on from where
// the slide stands, unlike OnClusterLoad, which sets it to -0.2.
TEST_F(ConsoleTest, ShowVariableOpensAndClosesWithoutResettingTheSlide)
{
    c->slide = 0.1f;
    gCommandManager->ExecuteLine("set console.show 1");
    EXPECT_EQ(c->shown, 1);
    EXPECT_FLOAT_EQ(c->slide, 0.1f);
    // The variable holds an integer, so 0.7 becomes 0 and the console closes. The type must still
    // be integer afterwards, not that of the value assigned.
    gCommandManager->ExecuteLine("set console.show 0.7");
    EXPECT_EQ(c->shown, 0);
    EXPECT_EQ(gCommandManager->FindVariable(TName("console.show"))->value.type, kValueInt);
}

TEST_F(ConsoleTest, OutputKeeps255LinesAndScrollsBackAtMost246)
{
    for (int i = 1; i <= 300; ++i)
        gCommandManager->Print("line %d", i);
    EXPECT_EQ(c->output.count, 255);
    EXPECT_STREQ(c->output.GetAge(0), "line 300");
    EXPECT_STREQ(c->output.GetAge(254), "line 46");

    // Three hundred presses go well past the limit, so the result shows that scrolling stops at
    // 246, which is 9 less than the 255 lines kept.
    for (int i = 0; i < 300; ++i)
    {
        KeyDown(kConsoleKeyUp, kInputShift);
        c->ProcessInput(0.0f);   // one scroll step a frame
    }
    EXPECT_EQ(c->scroll, 246);
    KeyDown(kConsoleKeyDown, kInputShift);
    c->ProcessInput(0.0f);
    EXPECT_EQ(c->scroll, 245);
    // Ctrl with Down jumps straight back to the newest line, where Shift with Down moves by one.
    // New output does the same, as the next check shows.
    KeyDown(kConsoleKeyDown, kInputCtrl);
    c->ProcessInput(0.0f);
    EXPECT_EQ(c->scroll, 0);
    c->scroll = 100;
    gCommandManager->Print("new");
    EXPECT_EQ(c->scroll, 0);

    // Longer output is cut to 127 characters.
    gCommandManager->Print("%s", std::string(300, 'x').c_str());
    EXPECT_EQ(strlen(c->output.GetAge(0)), 127u);
}

// Forty lines go into 31 places, leaving x10 to x40. The first Up shows x40, so the 31st shows
// x10; one more Up wraps round to x40, and Down from there wraps back to x10.
TEST_F(ConsoleTest, HistoryKeeps31EntriesAndWraps)
{
    for (int i = 1; i <= 40; ++i)
        Enter("set x" + std::to_string(i));
    EXPECT_EQ(c->history.count, 31);
    // A single ProcessInput works through all 31 queued keys. Stepping through the history is thus
    // not limited to one step a frame, as scrolling the output is.
    for (int i = 0; i < 31; ++i)
        KeyDown(kConsoleKeyUp);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->input, "set x10");
    KeyDown(kConsoleKeyUp);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->input, "set x40");
    KeyDown(kConsoleKeyDown);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->input, "set x10");
    Char(kConsoleKeyEsc, 27);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->input, "");
    EXPECT_EQ(c->historyPosition, -1);
}

// Each executed line leaves at least two entries in the output, a rule and the echo behind ^G, and
// then whatever the command prints. That is why the rule is found at age 2 after a command that
// prints one line.
TEST_F(ConsoleTest, EnterRunsTheLineThroughTheCommandManagerAndShowsItsOutput)
{
    Enter("version");
    EXPECT_STREQ(c->output.GetAge(2), "^r___________________________________________________________");
    EXPECT_STREQ(c->output.GetAge(1), "^Gversion");
    EXPECT_STREQ(c->output.GetAge(0), "version 2.0.1");
    EXPECT_STREQ(c->input, "");

    Enter("version 3");
    EXPECT_STREQ(c->output.GetAge(0), "^Ierror: command does not take 1 parameter (0 expected)");

    // An empty line too is remembered, echoed and executed.
    const int before = c->history.count;
    Enter("");
    EXPECT_EQ(c->history.count, before + 1);
    EXPECT_STREQ(c->history.GetAge(0), "");
    EXPECT_STREQ(c->output.GetAge(0), "^G");
}

TEST_F(ConsoleTest, TypedTextLimits)
{
    // The percent sign is dropped on input, so only two characters are in the line when the 70
    // letters follow. The line then stops at 63 characters instead of 72.
    Type("50%");
    EXPECT_STREQ(c->input, "50");
    Type(std::string(70, 'a'));
    EXPECT_EQ(strlen(c->input), 63u);
    Char(kConsoleKeyBackspace, 8);
    c->ProcessInput(0.0f);
    EXPECT_EQ(strlen(c->input), 62u);

    // A paste that would reach 64 characters is dropped; one that stays below is appended.
    __ClipboardSetText("bc");
    Char(kConsoleKeyV, 22, kInputCtrl);
    c->ProcessInput(0.0f);
    EXPECT_EQ(strlen(c->input), 62u);
    c->SetInputText(std::string(61, 'a').c_str());
    Char(kConsoleKeyV, 22, kInputCtrl);
    c->ProcessInput(0.0f);
    EXPECT_EQ(std::string(c->input), std::string(61, 'a') + "bc");

    // Alt or ctrl characters and key-down entries add nothing.
    c->SetInputText("");
    Char(30, 'a', kInputAlt);
    c->ProcessInput(0.0f);
    KeyDown(60);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->input, "");
}

// ProcessInput stops at the character of the toggle key and leaves it in the queue, with the a
// behind it, so both entries are still counted. Rendering with the toggle key held then throws
// them away, which keeps the key that opens the console from typing into it.
TEST_F(ConsoleTest, ToggleKeyCharacterWaitsInTheQueue)
{
    Char(kConsoleKeyGrave, '`');
    Char(30, 'a');
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->input, "");
    EXPECT_EQ(gInputManager->ringCount, 2);
    // While the toggle key is held, drawing empties the queue.
    TRecordingCanvas canvas;
    c->shown = 1;
    c->toggle->value = 1.0f;
    c->RenderManager();
    EXPECT_EQ(gInputManager->ringCount, 0);
}

// The echo command applies to one key combination: its name is printed and copied to the
// clipboard, and sEcho drops back to 0. Ctrl+C still does its own work afterwards, so the
// clipboard ends up with the input line and not with the name.
TEST_F(ConsoleTest, EchoThenCtrlCCopiesTheInputLine)
{
    gCommandManager->ExecuteLine("console.echo");
    c->SetInputText("abc");
    Char(kConsoleKeyC, 3, kInputCtrl);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->output.GetAge(0), "   'ctrl+c' (copied into clipboard)");
    EXPECT_STREQ(__ClipboardGetText(), "abc");
    EXPECT_EQ(TConsoleManager::sEcho, 0);

    // Echo has to be switched on again, since the first combination used it up. This time the name
    // stays on the clipboard, with the modifiers in front and a space at the end.
    gCommandManager->ExecuteLine("console.echo");
    Char(kConsoleKeyV, 22, kInputCtrl | kInputShift);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(__ClipboardGetText(), "shift+ctrl+v ");
}

TEST_F(ConsoleTest, CompletionViewFollowsTheSelection)
{
    // The view shows five rows. With 12 candidates and 7 steps down, row 7 is the last one
    // visible, so the view starts at 7 - 4 = 3. Going 6 back up selects row 1, above the view,
    // which then starts at 1.
    struct TCase
    {
        int count;
        int downs;
        int ups;
        int first;
        int selected;
    } cases[] = {
        {12, 7, 0, 3, 7},   // the view follows a selection moving down
        {12, 20, 0, 7, 11}, // the selection stops at the last row; the view at count - 5
        {12, 7, 6, 1, 1},   // moving back up takes the view along
        {3, 2, 0, 0, 2},    // fewer rows than the view
        {12, 0, 3, 0, 0},   // not above the first row
    };
    // The last case leaves row 0 selected, and the Tab check after the loop relies on that.
    for (const TCase& tc : cases)
    {
        c->candidates.Clear();
        c->descriptions.Clear();
        for (int i = 0; i < tc.count; ++i)
            __AddCompletion(&c->candidates, "candidate%d ", i);
        c->firstRow = c->selectedRow = 0;
        for (int i = 0; i < tc.downs; ++i)
            KeyDown(kConsoleKeyDown);
        for (int i = 0; i < tc.ups; ++i)
            KeyDown(kConsoleKeyUp);
        c->ProcessInput(0.0f);
        EXPECT_EQ(c->firstRow, tc.first) << tc.count << " " << tc.downs << " " << tc.ups;
        EXPECT_EQ(c->selectedRow, tc.selected) << tc.count << " " << tc.downs << " " << tc.ups;
    }
    // Tab takes the selected candidate; the list is then refreshed from it.
    Char(kConsoleKeyTab, 9);
    c->ProcessInput(0.0f);
    EXPECT_STREQ(c->input, "candidate0 ");
}

TEST_F(ConsoleTest, TypingCompletesCommandNames)
{
    Type("console.ec");
    ASSERT_GE(c->GetCandidateCount(), 1);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix;
    // the candidate may have more text after the name.
    EXPECT_EQ(std::string(c->GetCandidate(0)).rfind("console.echo", 0), 0u);
    Char(kConsoleKeyEsc, 27);
    c->ProcessInput(0.0f);
    EXPECT_EQ(c->GetCandidateCount(), 0);
}

TEST_F(ConsoleTest, DrawsPanelLinesInputCursorAndCandidates)
{
    TRecordingCanvas canvas;
    // Only the addresses are compared, nothing reads through them. They are set back to null at
    // the end because these members are static and would carry over into later tests.
    TConsoleManager::sTextureConsole = reinterpret_cast<TTexture*>(0x10);
    TConsoleManager::sTextureCursor = reinterpret_cast<TTexture*>(0x20);
    for (int i = 1; i <= 30; ++i)
        gCommandManager->Print("line %d", i);
    c->SetInputText("ab");
    // The lists are cleared after the input text is set, so that just the entries added here are
    // drawn. Seven of them are more than the five rows of the view, which lets the test check that
    // c5 is left out.
    c->candidates.Clear();
    c->descriptions.Clear();
    for (int i = 0; i < 7; ++i)
        __AddCompletion(&c->candidates, "c%d ", i);
    for (int i = 0; i < 7; ++i)
        __AddCompletion(&c->descriptions, "d%d", i);
    c->shown = 1;
    c->slide = 0.2f;
    c->RenderManager();

    const std::vector<TCanvasCall> images = canvas.OfKind("image");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].texture, TConsoleManager::sTextureConsole);
    EXPECT_EQ(images[0].x, 0.0f);
    EXPECT_EQ(images[0].y, 0.0f);
    EXPECT_EQ(images[0].x1, 600.0f);
    EXPECT_EQ(images[0].y1, 600.0f);
    EXPECT_EQ(images[0].font, "Myriad Pro 18");
    EXPECT_EQ(images[1].texture, TConsoleManager::sTextureCursor);
    // The cursor stands behind the text: a left edge of 22 plus two characters of 7 pixels each.
    EXPECT_EQ(images[1].x, 22.0f + 14.0f);
    EXPECT_EQ(images[1].y, 442.0f);

    // 18 output lines, newest at H - 196, each older one 20 pixels higher.
    int lines = 0;
    for (const TCanvasCall& call : canvas.OfKind("rect"))
        lines += call.text.rfind("line ", 0) == 0;
    EXPECT_EQ(lines, 18);
    ASSERT_EQ(canvas.Find("rect", "line 30").size(), 1u);
    EXPECT_EQ(canvas.Find("rect", "line 30")[0].y, 404.0f);
    EXPECT_EQ(canvas.Find("rect", "line 13")[0].y, 64.0f);
    EXPECT_TRUE(canvas.Find("rect", "line 12").empty());

    const TCanvasCall input = canvas.Find("rect", "ab")[0];
    EXPECT_EQ(input.y, 441.0f);
    EXPECT_NEAR(input.color[0], 224 / 255.0, 1e-6);   // ^B while candidates are listed
    // Five candidate rows from H - 123 in steps of 18, with the smaller font.
    EXPECT_EQ(canvas.Find("rect", "c0 ")[0].y, 477.0f);
    EXPECT_EQ(canvas.Find("rect", "c0 ")[0].font, "Myriad Pro 16");
    EXPECT_EQ(canvas.Find("rect", "d4")[0].x, 400.0f);
    // The fifth row is four steps below the first: 477 + 4 * 18 = 549.
    EXPECT_EQ(canvas.Find("rect", "c4 ")[0].y, 549.0f);
    EXPECT_TRUE(canvas.Find("rect", "c5 ").empty());
    // The nine console colours while the texts are drawn; the font manager forgets the table afterwards.
    EXPECT_EQ(canvas.userColorCounts, (std::vector<int>{9, 0}));
    EXPECT_EQ(canvas.font, "default");

    // Closed with the slide at 0: nothing.
    canvas.calls.clear();
    c->shown = 0;
    c->slide = 0.0f;
    c->RenderManager();
    EXPECT_TRUE(canvas.calls.empty());
    TConsoleManager::sTextureConsole = TConsoleManager::sTextureCursor = nullptr;
}

// Panel and cursor are blended over the scene by the visibility: the slide fades the panel in, the cursor
// blinks.
TEST_F(ConsoleTest, PanelAndCursorBlendByTheVisibility)
{
    TRecordingCanvas canvas;
    TConsoleManager::sTextureConsole = reinterpret_cast<TTexture*>(0x10);
    TConsoleManager::sTextureCursor = reinterpret_cast<TTexture*>(0x20);
    c->shown = 1;
    c->slide = 0.1f;
    // The cursor's blend follows the clock, read somewhere between these two times.
    const double before = gTimer->GetRealTime();
    c->RenderManager();
    const double after = gTimer->GetRealTime();
    const double v = std::sin(0.1 * 7.853982);
    // The exact moment at which the console read the clock is unknown, so the midpoint is used. It
    // is off by at most half the interval, and with a slope of at most 3 v the tolerance becomes 3
    // v times that half.
    const double t = (before + after) / 2.0;
    const std::vector<TCanvasCall> images = canvas.OfKind("image");
    ASSERT_EQ(images.size(), 2u);
    for (const TCanvasCall& image : images)
        EXPECT_EQ(image.shaderKind, kOverlayImageBlended);
    EXPECT_NEAR(images[0].color[3], v, 1e-5);
    // The blend changes at most 3 v per second.
    EXPECT_NEAR(images[1].color[3], v * (std::sin(6.0 * t) + 1.0) / 2.0, 1e-3 + 3.0 * v * (after - before) / 2.0);
    TConsoleManager::sTextureConsole = TConsoleManager::sTextureCursor = nullptr;
}

TEST_F(ConsoleTest, MissingTexturesDrawPlainRectanglesWithOneError)
{
    TRecordingCanvas canvas;
    TLogCapture log;
    // The flag is static and remembers that the error was already reported, so an earlier test
    // could suppress the messages expected here. Two frames are drawn to show that the second does
    // not log again, while its two images are still drawn.
    TConsoleManager::sMissingReported = 0;
    c->shown = 1;
    c->slide = 0.2f;
    c->RenderManager();
    c->RenderManager();
    const std::vector<TCanvasCall> images = canvas.OfKind("image");
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0].texture, nullptr);
    EXPECT_EQ(log.Count("unable to find cluster object with user id 'Texture_console'"), 1);
    EXPECT_EQ(log.Count("unable to find cluster object with user id 'Texture_cursor'"), 1);
}

// A user id that names an object of another class is not taken as the panel's texture.
TEST_F(ConsoleTest, AUserIdOfAnotherClassIsNoTexture)
{
    TRecordingCanvas canvas;
    TLogCapture log;
    TConsoleManager::sMissingReported = 0;
    int material = 0, cursor = 0;
    // The entries pair an address with a class number. The panel's entry has 101, which must not
    // pass for a texture, while the cursor's has the texture class and is accepted. The ints
    // merely supply distinct addresses.
    gCluster->userObjects.FindOrAdd(TName("Texture_console")) = {&material, 101};
    gCluster->userObjects.FindOrAdd(TName("Texture_cursor")) = {&cursor, TTexture::kClusterClass};
    c->shown = 1;
    c->slide = 0.2f;
    c->RenderManager();
    const std::vector<TCanvasCall> images = canvas.OfKind("image");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].texture, nullptr);
    EXPECT_EQ(images[1].texture, reinterpret_cast<TTexture*>(&cursor));
    EXPECT_EQ(log.Count("the cluster object with user id 'Texture_console' is no texture"), 1);
    // The accepted pointer refers to a local variable. Its registration as a cached pointer is
    // removed and the static cleared before that variable goes out of scope, and the two user ids
    // are taken out for the same reason.
    gCluster->RemoveCachedPointer(reinterpret_cast<void**>(&TConsoleManager::sTextureCursor));
    TConsoleManager::sTextureCursor = nullptr;
    gCluster->userObjects.Remove(TName("Texture_console"));
    gCluster->userObjects.Remove(TName("Texture_cursor"));
}

TEST_F(ConsoleTest, FocusSwitchesBufferedInputAndLosingItCloses)
{
    // SetUp left buffered input enabled once. Starting from 0 makes the count of 1 below the work
    // of OnFocusGained alone.
    while (gInputManager->bufferedUse > 0)
        gInputManager->BufferedInputDisable();
    c->shown = 1;
    EXPECT_EQ(c->WantsFocus(), 1);
    EXPECT_EQ(c->OnFocusGained(), 0);
    EXPECT_EQ(gInputManager->bufferedUse, 1);
    c->OnFocusLost();
    EXPECT_EQ(gInputManager->bufferedUse, 0);
    EXPECT_EQ(c->shown, 0);
    EXPECT_EQ(c->WantsFocus(), 0);
}
}  // namespace
