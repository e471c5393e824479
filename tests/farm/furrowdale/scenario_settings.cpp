// Settings survive a restart: a player changes every options page's settings with the pointer, applies
// each page and quits through the main menu; the next start, in the same user directory, finds them.
#include "scenario_fixture.h"
#include "test_text_file.h"

#include <SDL.h>

#include <strings.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/system/core.h"
#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/options/optionpage.h"
#include "farm/gamelogic/options/optionsmenu.h"
#include "farm/gamelogic/ui/ui.h"
#include "ux/controls/ux.control.tab.h"
#include "ux/ux.core.h"

namespace
{
// What the first game applied, for the second to compare (in the data folder both games start in).
const char kSettingsNotes[] = "applied-settings.txt";

TUIOptions& Options() { return gUI->options; }

// The pages whose variables are kept, in the options menu's order.
std::vector<TOptionPage*> OptionPages()
{
    return {&Options().video, &Options().audio, &Options().controls, &Options().game};
}

// Every page variable with its value as text.
std::map<std::string, std::string> PageVariables()
{
    std::map<std::string, std::string> values;
    for (TOptionPage* page : OptionPages())
        for (TOptionVariable& entry : page->list.entries)
            if (TVariable* variable = entry.GetVariable())
                values[variable->name.GetString()] = entry.GetValue().GetText();
    return values;
}

// Whether the variable differs from the value its page started with.
bool ChangedFromItsDefault(const char* name)
{
    for (TOptionPage* page : OptionPages())
        for (TOptionVariable& entry : page->list.entries)
            if (TVariable* variable = entry.GetVariable(); variable && variable->name == TName(name))
                return CompareValues(entry.GetValue(), entry.defaultValue) != 0;
    ADD_FAILURE() << name << " is on no page";
    return false;
}

// The arrow of a track bar or selector row that moves it: right unless it stands at its end.
UX::TControl* Arrow(UX::TControl* row)
{
    UX::TControl* left = nullptr;
    UX::TControl* right = nullptr;
    if (auto* track = dynamic_cast<UX::TExtendedTrackBar*>(row))
        left = track->pLeft, right = track->pRight;
    else if (UX::TSelector* selector = SelectorOf(row))
        left = selector->pLeft, right = selector->pRight;
    return right && ScenarioTest::Shown(right) ? right : left;
}

UX::TControl* Tick(UX::TControl* row) { return CheckBoxOf(row); }

UX::TControl* AdvancedTab()
{
    auto* tabs = Options().video.Control<UX::TTabControl>(TUIOptionsVideoMenu::kTabs);
    for (int i = 0; tabs && i < tabs->tabCount; ++i)
        if (UX::TTab* tab = tabs->GetTab(i); tab && tab->Name == TName("tabAdvanced"))
            return tab;
    return nullptr;
}

// The key captured in each of the controls page's groups (in the page's order): its first action.
struct TCapturedKey
{
    const char* action;
    const char* shipped;
    int scancode;
    const char* name;
};
constexpr TCapturedKey kCapturedKeys[] = {
    {"camerarotate", "mbRightButton", SDL_SCANCODE_C, "c"},
    {"OpenDoor", "F", SDL_SCANCODE_K, "k"},
    {"menuup", "Up", SDL_SCANCODE_O, "o"},
    {"moveup", "W", SDL_SCANCODE_T, "t"},
};

// The primary key button of the first row of a group of the controls page.
UX::TControl* PrimaryKey(int group)
{
    auto* row = Options().controls.Control<UX::TExtendedKeyInput>(TUIOptionsControlsMenu::kFirstKeyRow + 12 * group);
    return row ? row->pButtonPrimary : nullptr;
}

// The pages, once the interface is built (the script is written before).
TUIOptionsVideoMenu* VideoPage() { return &Options().video; }
TUIOptionsAudioMenu* AudioPage() { return &Options().audio; }
TUIOptionsControlsMenu* ControlsPage() { return &Options().controls; }
TUIOptionsGameMenu* GamePage() { return &Options().game; }
TUIOptionsLanguageMenu* LanguagePage() { return &Options().language; }

// Moves a row by its arrow.
template <class Page>
void Move(TPlayScript& s, const std::string& what, Page* (*page)(), int ref)
{
    s.Click(what, [page, ref] { return Arrow(page()->Control(ref)); });
}

// Apply, then the page's Back (no question: everything is applied).
template <class Page>
void ApplyAndLeave(TPlayScript& s, const std::string& what, Page* (*page)())
{
    s.Click(what + ": Apply", [page] { return page()->Control(page()->applyRef); });
    s.Until(what + ": Apply is done", [page] { return !(page()->Control(page()->applyRef)->Flags & UX::kEnabled); }, 30);
    s.Click(what + ": Back", [page] { return page()->Control(page()->backRef); });
    s.Until(what + ": the options menu again", [] { return ScenarioTest::Shown(Options().menu.Control(TUIOptionsMenu::kVideo)); });
}

template <class Page>
void OpenPage(TPlayScript& s, const std::string& what, int button, Page* (*page)())
{
    s.Click("Options: " + what, [button] { return Options().menu.Control(button); });
    s.Until(what + " shows", [page] { return ScenarioTest::Shown(page()->Form()); });
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, AppliedSettingsAndKeysSurviveARestart)
{
    using Video = TUIOptionsVideoMenu;
    using Audio = TUIOptionsAudioMenu;
    using Controls = TUIOptionsControlsMenu;
    using Game = TUIOptionsGameMenu;
    TPlayScript first;
    first.Until("the main menu shows after the intro",
                [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kOptions)); });
    first.Click("Options", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kOptions); });

    // Video: the preset and the gamma on the general tab, then a shadow on the advanced tab.
    OpenPage(first, "video", TUIOptionsMenu::kVideo, VideoPage);
    Move(first, "the detail preset", VideoPage, Video::kDetailLevel);
    Move(first, "the gamma", VideoPage, Video::kGamma);
    first.Click("the advanced tab", [] { return AdvancedTab(); });
    first.Click("the terrain's shadows", [] { return Tick(Options().video.Control(Video::kTerrainShadows)); });
    ApplyAndLeave(first, "video", VideoPage);

    // Audio: every bar.
    OpenPage(first, "audio", TUIOptionsMenu::kAudio, AudioPage);
    for (int ref : {Audio::kMainVolume, Audio::kMusicVolume, Audio::kEffectsVolume, Audio::kAmbientVolume})
        Move(first, "volume " + std::to_string(ref), AudioPage, ref);
    ApplyAndLeave(first, "audio", AudioPage);

    // Controls: the mouse, its axis, the joystick; a key bound anew (from the console).
    OpenPage(first, "controls", TUIOptionsMenu::kControls, ControlsPage);
    Move(first, "the mouse", ControlsPage, Controls::kMouseSensitivity);
    first.Click("the inverted axis", [] { return Tick(Options().controls.Control(Controls::kInvertAxis)); });
    Move(first, "the joystick across", ControlsPage, Controls::kJoystickHorizontal);
    Move(first, "the joystick up and down", ControlsPage, Controls::kJoystickVertical);
    // One key per group captured anew: the group chosen, its first row's primary key clicked, a key pressed.
    for (size_t g = 0; g < std::size(kCapturedKeys); ++g)
    {
        const TCapturedKey& key = kCapturedKeys[g];
        Move(first, std::string("the key group of ") + key.action, ControlsPage, Controls::kGroup);
        first.Click(std::string("the key of ") + key.action, [g] { return PrimaryKey(int(g)); });
        first.Until("the page waits for a key", [] { return Options().controls.captureCell >= 0; }, 60);
        first.Press(key.scancode);
        first.Until(std::string(key.action) + " shows its new key", [key] {
            TKeyBinding& entry = Options().controls.bindings.Find(gInputManager->FindAction(TName(key.action)));
            return Options().controls.captureCell < 0 && entry.primary.value &&
                   strcasecmp(entry.primary.GetString(), key.name) == 0;
        }, 60);
    }
    ApplyAndLeave(first, "controls", ControlsPage);

    // Game: the hours (the end hour while it can be chosen), the duration, then 24 hours.
    OpenPage(first, "game", TUIOptionsMenu::kGame, GamePage);
    Move(first, "the first hour", GamePage, Game::kHourStart);
    Move(first, "the last hour", GamePage, Game::kHourEnd);
    Move(first, "the hour's duration", GamePage, Game::kHourDuration);
    first.Click("24 hours", [] { return Tick(Options().game.Control(Game::kWork24h)); });
    ApplyAndLeave(first, "game", GamePage);

    // Language: the first listed, which goes back to the options menu by itself.
    OpenPage(first, "language", TUIOptionsMenu::kLanguage, LanguagePage);
    first.Click("the first language", [] { return Options().language.Control(TUIOptionsLanguageMenu::kFirstButton); });
    first.Until("the options menu again", [] { return Shown(Options().menu.Control(TUIOptionsMenu::kVideo)); });

    first.Do("every setting changed is noted", [] {
        for (const char* name : {"device.detaillevel", "game.gamma", "dynamicterrain.shadow", "device.audio.mainvolume",
                                 "device.audio.musicvolume", "device.audio.effectsvolume", "device.audio.ambientvolume",
                                 "device.mouse.sensitivity", "device.invert.axis",
                                 "joystick.rotation.sensitivity.horizontal", "joystick.rotation.sensitivity.vertical",
                                 "game.work24h", "game.hour.start", "game.hour.end", "game.hour.duration"})
            EXPECT_TRUE(ChangedFromItsDefault(name)) << name;
        std::ofstream notes(kSettingsNotes);
        for (const auto& [name, value] : PageVariables())
            notes << name << ' ' << value << '\n';
    });
    first.Click("the options menu's Back", [] { return Options().menu.Control(TUIOptionsMenu::kBack); });
    first.Click("Quit", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kQuit); });
    first.UntilTheGameEnds("Quit ends the game");

    TPlayScript second;
    second.Until("the main menu shows after the intro",
                 [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kOptions)); });
    second.Do("every variable is as applied, every key as bound", [] {
        std::ifstream notes(kSettingsNotes);
        std::map<std::string, std::string> applied;
        for (std::string name, value; notes >> name >> value;)
            applied[name] = value;
        EXPECT_GE(applied.size(), 37u) << "the four pages' variables";
        EXPECT_EQ(PageVariables(), applied);
        for (const TCapturedKey& key : kCapturedKeys)
        {
            SCOPED_TRACE(key.action);
            TInputAction* action = gInputManager->FindAction(TName(key.action));
            ASSERT_NE(action, nullptr);
            ASSERT_NE(action->pPrimary, nullptr);
            EXPECT_STRCASEEQ(action->pPrimary->GetName()->GetString(), key.name) << "the key captured";
            EXPECT_STRCASEEQ(action->primaryName.GetString(), key.shipped) << "the key it ships with, which Defaults offers";
        }
        // The language chosen, from the user's language script.
        const std::string language = ReadText(std::string(__GetUserDirectoryText()) + "/system/language.ocom");
        const int current = gLocalizationManager->GetCurrentLanguage();
        ASSERT_GE(current, 0);
        EXPECT_EQ(language, std::string("language \"") + gLocalizationManager->GetLanguageName(current).GetString() + "\"\r\n");
    });
    // The pages show them.
    second.Click("Options", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kOptions); });
    OpenPage(second, "game", TUIOptionsMenu::kGame, GamePage);
    second.Do("the game page shows 24 hours and the end hour fixed", [] {
        EXPECT_EQ(CheckedOf(Options().game.Control(Game::kWork24h)), 1);
        EXPECT_FALSE(Options().game.Control(Game::kHourEnd)->Flags & UX::kEnabled);
        EXPECT_EQ(SelectedOf(Options().game.Control(Game::kHourStart)), Options().game.list[1].GetInt());
        EXPECT_FALSE(Options().game.Control(Game::kApply)->Flags & UX::kEnabled) << "nothing to apply";
    });
    PlayInTurn(first, second);
}
