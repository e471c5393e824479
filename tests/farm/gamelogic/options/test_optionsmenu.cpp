// The options menu and the pages without steps of their own (audio, game): the page protocol
// (first show, Apply, Back with its question, Defaults) and the pages' conversions.

#include "farm/gamelogic/options/optionsmenu.h"
#include "options_fixture.h"

using namespace optionstest;

namespace
{
// The variables the pages show: the sound manager's volumes and the game core's hours, as the
// program registers them.
TVariable* OptionVar(const char* name) { return gCommandManager->FindVariable(TName(name)); }

// Fixture with the options menu, the audio page and the game page of one TUIOptions. The forms and
// controls are built by hand and bound to the pages by reference number, so the tests need no
// layout file. Each test calls Initialize itself, because the variables' values at that moment
// become the pages' defaults.
class OptionsMenuTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        ui = MakeUnregistered<TUIOptions>();
        LoadLanguage("en", {{"locMin", u"min"}});
        gLocalizationManager->SetLanguage("en");
        // The options menu.
        auto* form = PageForm("OptionsForm");
        Bind(ui->menu, TUIOptionsMenu::kForm, form);
        // The names follow the order of the references. The index i - 1 holds only while kBack is
        // 1 and kGame is 6, so a reference added between them needs a name at the same place here.
        const char* names[] = {"Back", "Language", "Video", "Audio", "Controls", "Game"};
        for (int i = TUIOptionsMenu::kBack; i <= TUIOptionsMenu::kGame; ++i)
            BindButton(ui->menu, i, names[i - 1], form);
        // The audio page.
        form = PageForm("AudioForm");
        Bind(ui->audio, 0, form);
        BindButton(ui->audio, TUIOptionsAudioMenu::kBack, "Back", form);
        BindButton(ui->audio, TUIOptionsAudioMenu::kApply, "Apply", form);
        BindButton(ui->audio, TUIOptionsAudioMenu::kDefaults, "Defaults", form);
        Bind(ui->audio, TUIOptionsAudioMenu::kMainVolume, TrackRow("Main", form, 0, 100));
        // One step of this bar is worth 8 units of the variable, so position 2 stands for 16 and
        // the end of the bar, 12, for 96. The other volumes go over one to one and get a range of
        // 0 to 100.
        Bind(ui->audio, TUIOptionsAudioMenu::kMusicVolume, TrackRow("Music", form, 0, 12));
        Bind(ui->audio, TUIOptionsAudioMenu::kEffectsVolume, TrackRow("Effects", form, 0, 100));
        Bind(ui->audio, TUIOptionsAudioMenu::kAmbientVolume, TrackRow("Ambient", form, 0, 100));
        // The game page.
        form = PageForm("GameForm");
        Bind(ui->game, 0, form);
        BindButton(ui->game, TUIOptionsGameMenu::kBack, "Back", form);
        BindButton(ui->game, TUIOptionsGameMenu::kApply, "Apply", form);
        BindButton(ui->game, TUIOptionsGameMenu::kDefaults, "Defaults", form);
        Bind(ui->game, TUIOptionsGameMenu::kWork24h, CheckRow("Work24h", form));
        // The three selectors are bound without entries. Filling them is the page's work in
        // OnInitialize, which the hours test checks before the page is first shown.
        Bind(ui->game, TUIOptionsGameMenu::kHourStart, SelectorRow("Start", form));
        Bind(ui->game, TUIOptionsGameMenu::kHourEnd, SelectorRow("End", form));
        Bind(ui->game, TUIOptionsGameMenu::kHourDuration, SelectorRow("Duration", form));
        screen->UpdateLayout(1);
        mainVolume = OptionVar("device.audio.mainvolume");
        musicVolume = OptionVar("device.audio.musicvolume");
        // A fatal failure here ends SetUp, and the test body is then not run, so the tests can use
        // both pointers without a check of their own.
        ASSERT_TRUE(mainVolume && musicVolume);
        // Starting values for the tests, set before Initialize so that they become the defaults
        // too. A music volume of 12 lies between the bar positions 1 (8) and 2 (16), which the
        // conversion test depends on.
        mainVolume->SetFloat(80.0f);
        musicVolume->SetFloat(12.0f);
        OptionVar("game.work24h")->SetInt(0);
        OptionVar("game.hour.start")->SetInt(6);
        OptionVar("game.hour.end")->SetInt(18);
        OptionVar("game.hour.duration")->SetInt(10);
    }
    void TearDown() override
    {
        // The pages go before the base fixture takes down what they were built on.
        ui.reset();
        OptionsTest::TearDown();
    }
    // Kept out of SetUp so that a test can first set the language lock, show the menu or change a
    // variable. The game page's selectors are empty until this has run.
    void Initialize()
    {
        ui->menu.OnInitialize();
        ui->audio.OnInitialize();
        ui->game.OnInitialize();
    }
    UX::TControl* Audio(int ref) { return ui->audio.Control(ref); }
    UX::TControl* Game(int ref) { return ui->game.Control(ref); }

    std::unique_ptr<TUIOptions> ui;
    TVariable* mainVolume = nullptr;
    TVariable* musicVolume = nullptr;
};

// The path between the menu and a page, there and back, with nothing changed on the page.
TEST_F(OptionsMenuTest, PageButtonsSlideTheMenuOutAndShowThePage)
{
    Initialize();
    ui->menu.Form()->Show(0);
    Click(ui->menu.Control(TUIOptionsMenu::kAudio));
    EXPECT_TRUE(Visible(ui->audio.Form()));
    EXPECT_FALSE(Visible(ui->game.Form()));
    // The menu leaves gradually, so the test looks for the hiding flag and does not expect the
    // form to be invisible at once.
    EXPECT_TRUE(ui->menu.Form()->Flags & UX::kHiding) << "the options menu slides out";

    Click(Audio(TUIOptionsAudioMenu::kBack));
    EXPECT_FALSE(Visible(ui->audio.Form())) << "left without changes: no question";
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(Visible(ui->menu.Form()));
}

TEST_F(OptionsMenuTest, LockedLanguageIsHiddenAndDisabled)
{
    // The lock must be set before Initialize, which takes the button away even though the menu is
    // already on show.
    gLanguageLocked = 1;
    ui->menu.Form()->Show(0);
    Initialize();
    UX::TControl* language = ui->menu.Control(TUIOptionsMenu::kLanguage);
    EXPECT_FALSE(Visible(language));
    // The enabled state is settled when the menu is shown, so the menu has to be hidden and shown
    // again for the test to see it.
    ui->menu.Form()->Hide(1);
    ui->menu.Form()->Show(0);
    EXPECT_FALSE(Enabled(language));
    // The flag is a global that outlives the fixture's own members. Clearing it here checks that
    // the next show enables the button again, and also leaves the flag at 0 for the tests that
    // follow.
    gLanguageLocked = 0;
    ui->menu.Form()->Hide(1);
    ui->menu.Form()->Show(0);
    EXPECT_TRUE(Enabled(language));
}

// The bar position is the volume divided by 8 with the remainder dropped, and the way back
// multiplies by 8. A volume such as 12 therefore can't be reached again from the bar: 12 gives
// position 1, and position 1 gives 8.
TEST_F(OptionsMenuTest, AudioPageConvertsTheMusicVolumeByEighths)
{
    Initialize();
    // The mark is cleared first, so that finding it set afterwards proves that the show wrote the
    // variable.
    musicVolume->flags &= ~uint32_t(kVariableModified);
    ui->audio.Form()->Show(0);
    EXPECT_TRUE(musicVolume->flags & kVariableModified) << "the first show writes every variable back";
    EXPECT_EQ(PositionOf(Audio(TUIOptionsAudioMenu::kMusicVolume)), 1) << "12 / 8";
    // The write-back uses the variable's own value. Had it gone through the bar, 12 would have
    // become 8 as soon as the page was opened.
    EXPECT_EQ(musicVolume->value.GetFloat(), 12.0f) << "showing the page changes no setting";
    EXPECT_EQ(PositionOf(Audio(TUIOptionsAudioMenu::kMainVolume)), 80);
    EXPECT_FALSE(Enabled(Audio(TUIOptionsAudioMenu::kApply)));

    SetPosition(Audio(TUIOptionsAudioMenu::kMusicVolume), 2);
    EXPECT_EQ(musicVolume->value.type, kValueFloat);
    EXPECT_EQ(musicVolume->value.GetFloat(), 16.0f);
    EXPECT_TRUE(Enabled(Audio(TUIOptionsAudioMenu::kApply)));
    // Main volume goes away and comes back to its committed 80, so it no longer counts as a
    // change. What keeps Apply on after the next step is the music volume alone, now 8 against the
    // committed 12.
    SetPosition(Audio(TUIOptionsAudioMenu::kMainVolume), 40);
    SetPosition(Audio(TUIOptionsAudioMenu::kMainVolume), 80);
    SetPosition(Audio(TUIOptionsAudioMenu::kMusicVolume), 1);
    EXPECT_EQ(musicVolume->value.GetFloat(), 8.0f) << "the bar's own value, not the former 12";
    EXPECT_TRUE(Enabled(Audio(TUIOptionsAudioMenu::kApply)));

    // Apply makes the present values the committed ones, which turns the button off again, and
    // writes the scripts.
    Click(Audio(TUIOptionsAudioMenu::kApply));
    EXPECT_FALSE(Enabled(Audio(TUIOptionsAudioMenu::kApply)));
    EXPECT_TRUE(Saved("settings")) << "the variables' script";
    EXPECT_TRUE(Saved("device")) << "the start-up variables' script";
    EXPECT_FALSE(Saved("actions")) << "the input actions stay as they are";
}

// Apply depends on a comparison with the committed values, not on whether a control was ever
// moved. Main volume converts one to one, so position 80 restores exactly the committed 80.0.
TEST_F(OptionsMenuTest, ChangingAndChangingBackLeavesApplyOff)
{
    Initialize();
    ui->audio.Form()->Show(0);
    SetPosition(Audio(TUIOptionsAudioMenu::kMainVolume), 30);
    EXPECT_TRUE(Enabled(Audio(TUIOptionsAudioMenu::kApply)));
    SetPosition(Audio(TUIOptionsAudioMenu::kMainVolume), 80);
    EXPECT_FALSE(Enabled(Audio(TUIOptionsAudioMenu::kApply)));
}

TEST_F(OptionsMenuTest, BackWithChangesAsksAndOKReverts)
{
    Initialize();
    ui->menu.Form()->Show(0);
    // The page is opened through the menu, so that leaving it has a menu to bring back.
    Click(ui->menu.Control(TUIOptionsMenu::kAudio));
    // The variable takes the new value at once, before Apply. That is why leaving the page has
    // something to revert.
    SetPosition(Audio(TUIOptionsAudioMenu::kMainVolume), 30);

    Click(Audio(TUIOptionsAudioMenu::kBack));
    Answer(false);
    EXPECT_TRUE(Visible(ui->audio.Form())) << "Cancel stays";
    EXPECT_EQ(mainVolume->value.GetFloat(), 30.0f) << "the change stays in effect";

    Click(Audio(TUIOptionsAudioMenu::kBack));
    Answer(true);
    // The value comes from the commit made when the page was shown. The bar must follow the
    // variable, or the next show would start from a stale position.
    EXPECT_EQ(mainVolume->value.GetFloat(), 80.0f) << "OK reverts";
    EXPECT_EQ(PositionOf(Audio(TUIOptionsAudioMenu::kMainVolume)), 80);
    EXPECT_FALSE(Visible(ui->audio.Form()));
    EXPECT_TRUE(Visible(ui->menu.Form()));
    EXPECT_FALSE(Saved("settings")) << "nothing saved";
}

// Keeps the default and the committed value apart: 80 is recorded by Initialize, 55 is what the
// page finds and commits when it is shown. Defaults must bring back the first, whereas a revert
// would give the second.
TEST_F(OptionsMenuTest, BackAfterDefaultsAsksNothing)
{
    mainVolume->SetFloat(80.0f);
    Initialize();  // the defaults are the values now
    mainVolume->SetFloat(55.0f);
    ui->audio.Form()->Show(0);
    EXPECT_EQ(PositionOf(Audio(TUIOptionsAudioMenu::kMainVolume)), 55);

    Click(Audio(TUIOptionsAudioMenu::kDefaults));
    Answer(false);
    EXPECT_EQ(mainVolume->value.GetFloat(), 55.0f) << "Cancel keeps";
    Click(Audio(TUIOptionsAudioMenu::kDefaults));
    Answer(true);
    EXPECT_EQ(mainVolume->value.GetFloat(), 80.0f);
    EXPECT_EQ(PositionOf(Audio(TUIOptionsAudioMenu::kMainVolume)), 80);
    EXPECT_TRUE(Visible(ui->audio.Form())) << "the page stays";
    EXPECT_FALSE(Enabled(Audio(TUIOptionsAudioMenu::kApply)));

    // Had Defaults only set the variable, 80 would differ from the 55 committed at the show, and
    // Back would ask.
    Click(Audio(TUIOptionsAudioMenu::kBack));
    EXPECT_FALSE(dialog->IsOpen()) << "the defaults are committed";
    EXPECT_FALSE(Visible(ui->audio.Form()));
}

TEST_F(OptionsMenuTest, GamePageSelectsHoursAndDurations)
{
    Initialize();
    // The start hour offers 0 to 10 and the end hour 14 to 24, eleven entries each. Entry n is
    // hour n for the start and hour 14 + n for the end, so entry 10 of the end hour reads 24:00.
    EXPECT_EQ(SelectorOf(Game(TUIOptionsGameMenu::kHourStart))->entries.count, 11);
    EXPECT_EQ(std::u16string(SelectorOf(Game(TUIOptionsGameMenu::kHourEnd))->entries.aText[10].GetText()), u"24:00");
    EXPECT_EQ(std::u16string(SelectorOf(Game(TUIOptionsGameMenu::kHourDuration))->entries.aText[3].GetText()),
              u"5 min.");
    struct TCase
    {
        int start, end, duration;
        int startEntry, endEntry, durationEntry;
    };
    // In the first row hour 18 is entry 18 - 14 = 4. In the second, a duration of 50 is 5 away
    // from 45 and 10 away from 60, so entry 8 wins. The last row takes the outer ends of the
    // tables.
    const TCase cases[] = {
        {6, 18, 4, 6, 4, 2},     // 3 and 5 are equally near 4: the first
        {12, 12, 50, 10, 0, 8},  // clamped: hour 10 and hour 14; 45 minutes
        {0, 24, 60, 0, 10, 9},
    };
    ui->game.Form()->Show(0);
    for (const TCase& c : cases)
    {
        OptionVar("game.hour.start")->SetInt(c.start);
        OptionVar("game.hour.end")->SetInt(c.end);
        OptionVar("game.hour.duration")->SetInt(c.duration);
        // The variables were set behind the page's back, so the selectors move only with this
        // call.
        ui->game.RefreshControls();
        EXPECT_EQ(SelectedOf(Game(TUIOptionsGameMenu::kHourStart)), c.startEntry) << c.start;
        EXPECT_EQ(SelectedOf(Game(TUIOptionsGameMenu::kHourEnd)), c.endEntry) << c.end;
        EXPECT_EQ(SelectedOf(Game(TUIOptionsGameMenu::kHourDuration)), c.durationEntry) << c.duration;
    }
    // The way back from entry to value: 14 + 3 = 17 for the end hour, and entry 4 of the
    // durations, the one after 5 minutes, is 10.
    SelectEntry(Game(TUIOptionsGameMenu::kHourEnd), 3);
    EXPECT_EQ(OptionVar("game.hour.end")->value.GetInt(), 17);
    SelectEntry(Game(TUIOptionsGameMenu::kHourDuration), 4);
    EXPECT_EQ(OptionVar("game.hour.duration")->value.GetInt(), 10);
}

TEST_F(OptionsMenuTest, WorkingAroundTheClockDisablesOnlyTheEndHour)
{
    Initialize();
    ui->game.Form()->Show(0);
    SetChecked(Game(TUIOptionsGameMenu::kWork24h), 1);
    EXPECT_EQ(OptionVar("game.work24h")->value.GetInt(), 1);
    EXPECT_FALSE(Enabled(Game(TUIOptionsGameMenu::kHourEnd)));
    EXPECT_TRUE(Enabled(Game(TUIOptionsGameMenu::kHourStart)));
    EXPECT_TRUE(Enabled(Game(TUIOptionsGameMenu::kApply)));
    // Unticking restores the committed 0, so Apply goes off along with the end hour coming back.
    SetChecked(Game(TUIOptionsGameMenu::kWork24h), 0);
    EXPECT_TRUE(Enabled(Game(TUIOptionsGameMenu::kHourEnd)));
    EXPECT_FALSE(Enabled(Game(TUIOptionsGameMenu::kApply)));

    // The page shown anew (as after Back, or with the setting changed elsewhere) sets the end hour by
    // the setting too, not only a tick of the box.
    for (const int allDay : {1, 0, 1, 0})
    {
        // The values alternate, so each round has to change the state the previous one left. A
        // refresh that only disabled the end hour, or only enabled it, would fail by the second
        // round.
        OptionVar("game.work24h")->SetInt(allDay);
        ui->game.RefreshControls();
        EXPECT_EQ(Enabled(Game(TUIOptionsGameMenu::kHourEnd)), allDay == 0) << "24 h " << allDay;
    }
}
}  // namespace
