// The controls page: the look settings' conversions and the key bindings edited by capture,
// applied, reverted and reset to the actions' stored keys.

#include <memory>

#include "farm/gamelogic/options/optionsmenu.h"
#include "options_fixture.h"

using namespace optionstest;

namespace
{
// The tests drive the controls page with no frame running: SetUp fills two action groups, binds
// made controls to the page's slots and initializes it. Show opens the form on the first key
// group, and Capture edits a key in three steps: a click installs the page's static hook, the hook
// receives a raw key, and the form's update event completes the edit. Edits gather in the page's
// binding list, which the tests read through Pending. The actions' own key pointers change on
// Apply, so each test can compare what is pending with what is bound.
TVariable* Var(const char* name) { return gCommandManager->FindVariable(TName(name)); }

using Controls = TUIOptionsControlsMenu;

class ControlsPageTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        // Group 0 "Driving" with 14 actions, group 1 "View" with 2 (the input manager lists them by
        // name).
        actions.resize(16);
        for (int i = 0; i < 16; ++i)
            actions[size_t(i)].name = TName(("action" + std::to_string(i)).c_str());
        std::vector<TInputAction*> driving;
        for (int i = 0; i < 14; ++i)
            driving.push_back(&actions[size_t(i)]);
        // The groups keep pointers into actions, so the vector must not be resized from here on.
        // This one is added first, yet sorts after locDriving and becomes group 1.
        groups.Add("locView", {&actions[14], &actions[15]});
        groups.Add("locDriving", driving);
        // action0: Q and W bound (stored: E); action1: only W; action14: nothing.
        actions[0].pPrimary = Key("Q");
        actions[0].pSecondary = Key("W");
        actions[0].primaryName = TName("E");
        actions[1].pPrimary = Key("W");
        actions[1].primaryName = TName("W");
        // The first text is what a key button shows for an empty slot, the second what it shows
        // while it waits for a key.
        LoadLanguage("en", {{"locNone", u"-"}, {"locMakeAction", u"Press a key"}});
        gLocalizationManager->SetLanguage("en");
        Var("device.mouse.sensitivity")->SetInt(5);
        Var("joystick.rotation.sensitivity.horizontal")->SetFloat(1.3f);
        Var("joystick.rotation.sensitivity.vertical")->SetFloat(0.25f);
        Var("device.invert.axis")->SetInt(0);

        ui = MakeUnregistered<TUIOptions>();
        auto& page = ui->controls;
        auto* form = PageForm("ControlsForm");
        Bind(page, Controls::kForm, form);
        BindButton(page, Controls::kBack, "Back", form);
        BindButton(page, Controls::kApply, "Apply", form);
        BindButton(page, Controls::kDefaults, "Defaults", form);
        Bind(page, Controls::kGroup, SelectorRow("Group", form));
        for (int p = 0; p < kControlPanels; ++p)
            Bind(page, Controls::kFirstPanel + p, Make<UX::TPanel>("Panel", 0, 100, 800, 600, form));
        Bind(page, Controls::kMouseSensitivity, TrackRow("Mouse", form, 0, 10));
        Bind(page, Controls::kInvertAxis, CheckRow("Invert", form));
        Bind(page, Controls::kJoystickHorizontal, TrackRow("JoyH", form, 0, 10));
        Bind(page, Controls::kJoystickVertical, TrackRow("JoyV", form, 0, 10));
        for (int g = 0; g < kKeyGroups; ++g)
            for (int r = 0; r < kKeyRows; ++r)
            {
                // Panel 0 is the look panel, so key group g lives in panel g + 1. The panels must
                // already be bound, as they are read back from the page here.
                auto* panel = page.Control(Controls::kFirstPanel + 1 + g);
                auto* row = Make<UX::TExtendedKeyInput>("Keys", 0, 50.0f * r, 600, 40, panel);
                row->pLabel = Make<UX::TLabel>("Caption", 0, 0, 200, 40, row);
                row->pButtonPrimary = Make<UX::TCheckBox>("Primary", 300, 0, 100, 40, row);
                row->pButtonSecondary = Make<UX::TCheckBox>("Secondary", 450, 0, 100, 40, row);
                Bind(page, Controls::kFirstKeyRow + kKeyRows * g + r, row);
            }
        screen->UpdateLayout(1);
        page.OnInitialize();
    }
    void TearDown() override
    {
        // The hook is static and outlives the page; a key left in it would carry over into the
        // next test.
        Controls::sHook.input = nullptr;
        // The page goes before the base fixture removes the action groups its bindings were built
        // from.
        ui.reset();
        OptionsTest::TearDown();
    }
    // A key of the test keyboard, known to the input manager.
    static TInput* Key(const char* name) { return testkeys::Key(name); }
    static TInputMethods* Hook() { return gInputManager->GetInputMethods(); }
    UX::TControl* C(int ref) { return ui->controls.Control(ref); }
    UX::TCheckBox* Button(int group, int row, int slot)
    {
        UX::TExtendedKeyInput* keyRow = ui->controls.KeyRow(group, row);
        return slot == 0 ? keyRow->pButtonPrimary : keyRow->pButtonSecondary;
    }
    std::u16string Shown(int group, int row, int slot) { return Button(group, row, slot)->text.GetText(); }
    // A click on a key button, the key, and the page's next frame.
    void Capture(int group, int row, int slot, const char* key)
    {
        Click(Button(group, row, slot));
        EXPECT_EQ(Hook(), &Controls::sHook);
        Controls::sHook.OnRawInput(Key(key));
        // The hook only hands the key over; the pending binding changes and the hook is
        // uninstalled in the update event. Without it the capture stays open.
        ui->controls.Form()->UpdateEvent.Fire(ui->controls.Form(), nullptr);
    }
    // The index runs over all sixteen actions. In group 0 it equals the row; the first action of
    // group 1 is 14.
    TKeyBinding& Pending(int action) { return ui->controls.bindings.Find(&actions[size_t(action)]); }
    void Show()
    {
        ui->controls.Form()->Show(0);
        // Entry 0 is the look panel, so entry 1 selects key group 0.
        SelectEntry(C(Controls::kGroup), 1);
    }

    std::vector<TInputAction> actions;
    std::unique_ptr<TUIOptions> ui;
};

TEST_F(ControlsPageTest, RowsShowThePendingKeys)
{
    Show();
    EXPECT_EQ(SelectorOf(C(Controls::kGroup))->entries.count, 3) << "the look entry and two groups";
    EXPECT_EQ(ui->controls.bindings.GetCount(), 16);
    EXPECT_EQ(Shown(0, 0, 0), u"Q");
    EXPECT_EQ(Shown(0, 0, 1), u"W");
    EXPECT_EQ(Shown(0, 1, 1), u"-") << "no secondary key";
    EXPECT_TRUE(Visible(ui->controls.KeyRow(0, 11)));
    // Visible reads the row's own flags, not its parents', so this row must itself be hidden even
    // though its whole panel is not showing.
    EXPECT_FALSE(Visible(ui->controls.KeyRow(1, 2))) << "the view group has two actions";
    EXPECT_TRUE(Visible(C(Controls::kFirstPanel + 1)));
    EXPECT_FALSE(Visible(C(Controls::kFirstPanel)));
    EXPECT_FALSE(Enabled(C(Controls::kApply)));
}

TEST_F(ControlsPageTest, CaptureRules)
{
    Show();
    struct TCase
    {
        int action, slot;
        const char* key;
        const char* primary;
        const char* secondary;
    };
    // The cases run in order on one page, each starting from what the former left. Action 0 goes
    // from Q, W to W alone, then W, R, then W alone again. W stays on action 1 as well: one key
    // may serve two actions.
    const TCase cases[] = {
        {0, 0, "Esc", "Q", "W"},        // Esc keeps
        {0, 0, "BackSpace", "W", ""},   // a cleared primary takes the secondary
        {0, 1, "R", "W", "R"},
        {0, 1, "BackSpace", "W", ""},
        {1, 1, "F1", "W", "F1"},
        {2, 1, "E", "E", ""},           // a lone secondary becomes the primary
        {2, 1, "BackSpace", "E", ""},
        {3, 1, "BackSpace", "", ""},
    };
    for (const TCase& c : cases)
    {
        Capture(0, c.action, c.slot, c.key);
        EXPECT_STREQ(Pending(c.action).primary.GetString(), c.primary) << c.action << " " << c.key;
        EXPECT_STREQ(Pending(c.action).secondary.GetString(), c.secondary) << c.action << " " << c.key;
        EXPECT_EQ(Hook(), nullptr) << "the capture ends";
        EXPECT_EQ(Controls::sHook.input, nullptr);
    }
    EXPECT_EQ(Shown(0, 2, 0), u"E");
    EXPECT_TRUE(Enabled(C(Controls::kApply)));
    EXPECT_EQ(actions[0].pPrimary, Key("Q")) << "bound by Apply only";

    Click(C(Controls::kApply));
    // Apply turns the pending names into key pointers; an empty name becomes a null pointer.
    EXPECT_EQ(actions[0].pPrimary, Key("W"));
    EXPECT_EQ(actions[0].pSecondary, nullptr);
    EXPECT_EQ(actions[2].pPrimary, Key("E"));
    EXPECT_FALSE(Enabled(C(Controls::kApply)));
    EXPECT_TRUE(Saved("actions")) << "the input actions' script";
    EXPECT_TRUE(Saved("settings"));

    // Apply leaves the shipped keys: Defaults offers them, pending until the next Apply.
    Click(C(Controls::kDefaults));
    Answer(true);
    EXPECT_STREQ(Pending(0).primary.GetString(), "E");
    EXPECT_STREQ(Pending(0).secondary.GetString(), "");
    // Action 2 has no stored name, so Defaults empties the E that was just applied.
    EXPECT_STREQ(Pending(2).primary.GetString(), "") << "shipped without a key";
    EXPECT_TRUE(Enabled(C(Controls::kApply)));
}

TEST_F(ControlsPageTest, CaptureStaysWithItsGroup)
{
    Show();
    Click(Button(0, 0, 0));
    EXPECT_EQ(std::u16string(Button(0, 0, 0)->text.GetText()), u"Press a key");
    SelectEntry(C(Controls::kGroup), 2);  // another group while the key is awaited
    Controls::sHook.OnRawInput(Key("R"));
    Click(C(Controls::kBack));
    EXPECT_TRUE(Visible(ui->controls.Form())) << "Back waits for the captured key";
    ui->controls.Form()->UpdateEvent.Fire(ui->controls.Form(), nullptr);
    EXPECT_STREQ(Pending(0).primary.GetString(), "Q") << "the completion out of its group changes nothing";
    // Row 0 of the group now selected is action 14; the key meant for action 0 must not land there
    // either.
    EXPECT_STREQ(Pending(14).primary.GetString(), "");
    EXPECT_EQ(Hook(), nullptr);

    SelectEntry(C(Controls::kGroup), 0);  // the look panel
    // The click event is fired directly, so a capture starts although the button's panel is
    // hidden.
    Click(Button(0, 0, 0));
    Controls::sHook.OnRawInput(Key("R"));
    ui->controls.Form()->UpdateEvent.Fire(ui->controls.Form(), nullptr);
    EXPECT_STREQ(Pending(0).primary.GetString(), "Q");
}

TEST_F(ControlsPageTest, DefaultsThenBackAsksAndOKRestoresTheBoundKeys)
{
    Show();
    Click(C(Controls::kDefaults));
    Answer(true);
    EXPECT_STREQ(Pending(0).primary.GetString(), "E") << "the stored keys";
    EXPECT_TRUE(Enabled(C(Controls::kApply))) << "pending until Apply";
    Click(C(Controls::kBack));
    // OK drops the pending defaults and reads the keys back from the actions' pointers, which
    // Defaults never touched.
    Answer(true);
    EXPECT_STREQ(Pending(0).primary.GetString(), "Q");
    EXPECT_STREQ(Pending(0).secondary.GetString(), "W");
    EXPECT_FALSE(Visible(ui->controls.Form()));
}

TEST_F(ControlsPageTest, LookSettings)
{
    Show();
    EXPECT_EQ(PositionOf(C(Controls::kJoystickHorizontal)), 5) << "1.3 x 4 = 5.2";
    EXPECT_EQ(PositionOf(C(Controls::kJoystickVertical)), 1);
    EXPECT_EQ(PositionOf(C(Controls::kMouseSensitivity)), 5);
    SetPosition(C(Controls::kJoystickVertical), 6);
    // The variable follows the bar at once, before Apply: 6 / 4 = 1.5, the reverse of 0.25 x 4 = 1
    // above.
    EXPECT_EQ(Var("joystick.rotation.sensitivity.vertical")->value.GetFloat(), 1.5f);
    SetChecked(C(Controls::kInvertAxis), 1);
    EXPECT_EQ(Var("device.invert.axis")->value.GetInt(), 1);
    EXPECT_TRUE(Enabled(C(Controls::kApply)));
}

TEST_F(ControlsPageTest, SixtyFourBindingsAtMost)
{
    std::vector<TInputAction> many(70);
    std::vector<TInputAction*> listed;
    for (TInputAction& action : many)
        listed.push_back(&action);
    // By name this group comes after locDriving and locView, whose 14 + 2 actions leave 64 - 16 =
    // 48 entries. many[47] is the last to fit, so many[60] has none, and Find answers with an
    // entry whose action is null.
    groups.Add("locWorkers", listed);
    Show();
    EXPECT_EQ(ui->controls.bindings.GetCount(), 64);
    EXPECT_EQ(ui->controls.bindings.Find(&many[60]).action, nullptr) << "beyond the list: no entry";
}
}  // namespace
