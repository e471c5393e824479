// The scenario list and menu: the lines of "scenario/scenarios.info" as a table of cases (signature,
// line ends, token counts, maps, languages, refused ids), the buttons of the scenarios on the built
// layout, the missing list, and starting a scenario with and without a loaded game.

#include "engine/render/texturefont.h"
#include "flow_fixture.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.services.h"

using namespace flowtest;

namespace
{
TUIScenarioMenu& ScenarioMenu() { return gUI->scenarioMenu; }
// A text without characters behind it compares as an empty string, so the table can expect u""
// where a scenario has no description.
std::u16string Owned(const UX::TLocalization& text) { return text.GetText() ? text.GetText() : u""; }
// The scenario list of the data folder.
void WriteList(const std::string& text)
{
    Touch("scenario/scenarios.info");
    // Binary mode writes the line ends exactly as given. The temporary stream closes at the end of
    // the statement, so the file is complete before a menu reads it.
    std::ofstream("scenario/scenarios.info", std::ios::binary) << text;
}
// The texts a scenario button writes: one font for every name, each character 10 units wide.
class TScenarioTextCanvas : public UX::TNoCanvas
{
public:
    TScenarioTextCanvas() { font.name = TName("scenariofont"); }
    TTextureFont* SelectFont(TName, float) override { return &font; }
    // A negative count measures up to the terminator, any other count that many characters:
    // "Harvest" with -1 gives 70.
    float GetTextWidth(const char16_t* text, int count) override
    {
        return 10.0f * float(count < 0 ? std::u16string(text).size() : size_t(count));
    }
    // Keeps only the corner and the whole text; the color, the flags and the count are ignored, so
    // the checks compare positions and strings alone.
    void WriteText(const UX::TRect& rect, const UX::TColor&, uint32_t, const char16_t* text, int) override
    {
        written.push_back({rect.x, rect.y, text});
    }
    struct TWritten
    {
        float x, y;
        std::u16string text;
    };
    std::vector<TWritten> written;
    TTextureFont font;
};

// The tests write the list but never this scenario file, so this failure in the log is the sign
// that the game flow got as far as loading it.
constexpr const char* kHarvestLoaded = "Unable to load saved game file 'scenario/harvest.scenario'";
}  // namespace

TEST_F(FlowTest, ScenarioLinesAreReadAsTheListSays)
{
    // 49 valid lines, one more than the list takes; the case below expects 48 and no error for the
    // one left out.
    std::string many;
    for (int i = 0; i < 49; ++i)
        many += "s" + std::to_string(i) + "|us|0|en:N\n";
    struct TCase
    {
        const char* what;
        std::string text;
        const char* language;
        int count;
        // Part of the message is enough. With "" the log must not contain "error" at all.
        const char* logged;  // "" for nothing
        // Null when the case yields no scenario, which also skips the checks of the first entry.
        const char16_t* name;
        const char16_t* description;
        int picture;
    };
    const TCase cases[] = {
        {"a signature and one line", "\xEF\xBB\xBFharvest|tuscany|3|en:Harvest|$desc|en:Bring it in", "en", 1, "",
         u"Harvest", u"Bring it in", 3},
        {"a final line break", "a|us2|1|en:A\n", "en", 1, "'invalid number of tokens': in line 2", u"A", u"", 1},
        {"CR LF keeps the CR", "a|alpine|2|en:Name\r\n", "en", 1, "in line 2", u"Name\r", u"", 2},
        {"a map with a trailing blank", "a|tuscany |1|en:A", "en", 0, "'tuscany ': unknow map in line 1", nullptr,
         nullptr, 0},
        {"English texts in every language", "a|alpine|2|en:Cows|$desc|en:Milk them", "de", 1, "", u"Cows",
         u"Milk them", 2},
        {"the current language first", "a|us|x|en:Cows|de:Kuehe|$desc|de:Melken|en:Milk them", "de", 1, "", u"Kuehe",
         u"Melken", 0},
        {"no name for the language and no default", "a|us|1|de:Kuehe", "fr", 0, "'no default name': in line 1",
         nullptr, nullptr, 0},
        {"tokens without a colon, a second colon", "a|us| -7|junk|en:Cows:extra", "en", 1, "", u"Cows", u"", -7},
        {"an id naming a folder", "../save|us|1|en:A", "en", 0, "'../save': not a scenario file name in line 1",
         nullptr, nullptr, 0},
        {"an id too long for its file", std::string(120, 'x') + "|us|1|en:A", "en", 0, "not a scenario file name",
         nullptr, nullptr, 0},
        {"at most 48 lines", many, "en", 48, "", u"N", u"", 0},
        {"at most 16 tokens", "a|us|1|b|c|d|e|f|g|h|i|j|k|l|m|n|en:Late", "en", 0, "'no default name'", nullptr,
         nullptr, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TLogCapture log;
        TScenarioList list;
        EXPECT_EQ(ParseScenarioList(c.text.data(), c.text.size(), c.language, &list), c.count);
        if (*c.logged)
            EXPECT_TRUE(log.Contains(c.logged));
        else
            EXPECT_FALSE(log.Contains("error"));
        if (!c.name)
            continue;
        // Stops here on an empty list, since the checks below read entry 0.
        ASSERT_GE(list.count, 1);
        EXPECT_EQ(Owned(list.aScenario[0].name), c.name);
        EXPECT_EQ(Owned(list.aScenario[0].description), c.description);
        EXPECT_EQ(list.aScenario[0].picture, c.picture);
    }
}

TEST_F(FlowTest, ScenarioButtonsFollowTheListAndASkippedLineTakesNone)
{
    WriteList("first|alpine|0|en:First\nbroken|mars|0|en:B\nthird|us2|0|en:Third\n");
    TLogCapture log;
    // Showing the form reads the list, so the file and the log capture have to be in place before
    // it.
    Reshow(ScenarioMenu().Form());
    // The number is that of the line in the file, not of the entry in the list.
    EXPECT_TRUE(log.Contains("TUIScenarioMenu::frm_OnShow(): error: 'mars': unknow map in line 2"));
    ASSERT_EQ(gScenarios.count, 2);
    for (int i = 0; i < 2; ++i)
    {
        UX::TControl* button = ScenarioMenu().Control(TUIScenarioMenu::kFirstScenario + i);
        EXPECT_TRUE(Shown(button));
        // The button's index into gScenarios; the drawing test below changes it to take the
        // scenario away.
        EXPECT_EQ(button->UserData, i);
        EXPECT_FLOAT_EQ(button->Layout.Offset.x, 10.0f);
        // Buttons stand 136 units apart from a start of 6: y is 6 for the first and 142 for the
        // second.
        EXPECT_FLOAT_EQ(button->Layout.Offset.y, 6.0f + 136.0f * float(i));
        EXPECT_FLOAT_EQ(button->Layout.Offset.width, 1130.0f);
    }
    // The second button carries the map group of the file's third line, so the refused line left
    // no gap.
    EXPECT_EQ(static_cast<UX::TButton*>(ScenarioMenu().Control(TUIScenarioMenu::kFirstScenario + 1))->text.key,
              TName("locaGroupUS2"));
    EXPECT_FALSE(Shown(ScenarioMenu().Control(TUIScenarioMenu::kFirstScenario + 2)));
    auto* panel = ScenarioMenu().Control<UX::TPanel>(TUIScenarioMenu::kPanel);
    // Two buttons give 6 + 272 - 130 = 148.
    EXPECT_FLOAT_EQ(panel->contentHeight, 6.0f + 2 * 136.0f - 130.0f);
}

TEST_F(FlowTest, WithoutAScenarioListTheMenuGoesBack)
{
    // Reached through the menus rather than shown directly, so that there is a menu to go back to.
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame));
    TLogCapture log;
    Click(gUI->selectGameMenu.Control(TUISelectGameMenu::kScenarios));
    EXPECT_TRUE(log.Contains("TUIScenarioMenu::frm_OnShow(): error: 'scenarios.info': file not found"));
    EXPECT_FALSE(Shown(ScenarioMenu().Form()));
    EXPECT_TRUE(Shown(gUI->selectGameMenu.Form()));
    EXPECT_TRUE(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & UX::kFocused) << "depth 1";
}

TEST_F(FlowTest, AScenarioLoadsItsFileAndAskedFirstWhileAGameIsLoaded)
{
    // The game flow loads the scenario's file (none is there: it says so).
    WriteList("harvest|tuscany|0|en:Harvest\n");
    // Starts without a profile, so the one counted after the click was made by starting the
    // scenario.
    ResetProfiles();
    Reshow(ScenarioMenu().Form());
    // The menu screen, cursor and pause are set away from what a started game has, so the checks
    // after the click show that the start changed them.
    gUIMain.menuScreen = 1;
    cursor.activation = 1;
    gGame.paused = 1;
    {
        // This capture ends with its block; the second half needs a log without the first start's
        // message.
        TLogCapture log;
        Click(ScenarioMenu().Control(TUIScenarioMenu::kFirstScenario));
        EXPECT_TRUE(log.Contains(kHarvestLoaded));
    }
    EXPECT_EQ(gPlayerProfileManager->GetProfileCount(), 1) << "a profile is made when there is none";
    EXPECT_FALSE(IsMenuScreenShown());
    EXPECT_EQ(cursor.activation, 0);
    EXPECT_EQ(gGame.paused, 0);
    EXPECT_EQ(gUXManager->GetFader()->mode, UX::kFaderUncovering);

    RunGame();
    // The first start left the fader uncovering; switched off, its later modes can only come from
    // the second start.
    gUXManager->GetFader()->mode = UX::kFaderOff;
    gUIMain.menuScreen = 1;
    Reshow(ScenarioMenu().Form());
    TLogCapture log;
    Click(ScenarioMenu().Control(TUIScenarioMenu::kFirstScenario));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    Answer(false);
    EXPECT_FALSE(log.Contains(kHarvestLoaded)) << "Cancel keeps the game";
    Click(ScenarioMenu().Control(TUIScenarioMenu::kFirstScenario));
    // With a game loaded, the confirmed start first covers the screen. The file is loaded only
    // once the fade has finished, hence the same log is checked before and after FinishFade().
    Answer(true);
    EXPECT_EQ(gUXManager->GetFader()->mode, UX::kFaderCovering);
    EXPECT_FALSE(log.Contains(kHarvestLoaded));
    FinishFade();
    EXPECT_TRUE(log.Contains(kHarvestLoaded));
    EXPECT_EQ(gUXManager->GetFader()->mode, UX::kFaderUncovering);
}

// A scenario button draws its name on the caption's line after the caption and its description
// below, both 55 layout units from its left; a button without a scenario draws nothing.
TEST_F(FlowTest, ScenarioButtonsDrawTheNameAfterTheCaptionAndTheDescriptionBelow)
{
    WriteList("harvest|tuscany|0|en:Harvest|$desc|en:Bring it in\n");
    Reshow(ScenarioMenu().Form());
    ASSERT_EQ(gScenarios.count, 1);
    auto* button = ScenarioMenu().Control<UX::TButton>(TUIScenarioMenu::kFirstScenario);
    ASSERT_NE(button, nullptr);
    UX::TTransitionStyle* style = button->GetStyle();
    ASSERT_NE(style, nullptr);
    ASSERT_FALSE(style->aTransition[0].Font.IsEmpty()) << "the name's look has a font";
    ASSERT_FALSE(style->aTransition[3].Font.IsEmpty()) << "the description's look has a font";

    TScenarioTextCanvas canvas;
    // The canvas is a local object, so it is taken out again before the checks, where a failed
    // ASSERT would leave the test early.
    UX::SetCanvas(&canvas);
    // Fired by hand instead of rendering a frame, so the canvas records just what the event's
    // handlers write.
    button->RenderEndEvent.Fire(button, nullptr);
    // The list holds one scenario, so index 5 lies past its end and the second firing must leave
    // the count of texts at two.
    button->UserData = 5;  // no scenario
    button->RenderEndEvent.Fire(button, nullptr);
    UX::SetCanvas(nullptr);

    ASSERT_EQ(canvas.written.size(), 2u);
    const UX::TRect& frame = button->FrameRect;
    const float sx = button->Layout.Scale[0], sy = button->Layout.Scale[1];
    // The caption's width by the canvas's measure of 10 per character.
    const float caption = 10.0f * float(std::u16string(button->text.GetText()).size());
    EXPECT_GT(caption, 0.0f) << "the map group's caption";
    EXPECT_EQ(canvas.written[0].text, u"Harvest");
    // The offset of 75 is scaled with the layout, the caption's width is added as measured: a
    // caption of 7 characters puts the name at 75 * sx + 70 from the frame's left.
    EXPECT_FLOAT_EQ(canvas.written[0].x, frame.x + 75.0f * sx + caption);
    EXPECT_FLOAT_EQ(canvas.written[0].y, frame.y + 43.0f * sy);
    EXPECT_EQ(canvas.written[1].text, u"Bring it in");
    EXPECT_FLOAT_EQ(canvas.written[1].x, frame.x + 55.0f * sx);
    EXPECT_FLOAT_EQ(canvas.written[1].y, frame.y + 75.0f * sy);
}
