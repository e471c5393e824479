// The options menu on its built layouts: opened from the main menu; the music volume moved with its
// + button, applied and left; the video page's display modes and resolution change; a key bound by
// capture on the controls page; each page back to the options menu and that back to the main menu.

#include <memory>

#include "../options/display_fixture.h"
#include "../options/input_groups.h"
#include "../test_keys.h"
#include "flow_fixture.h"
#include "ux/controls/ux.control.scroller.h"

using namespace flowtest;

namespace
{
class OptionsFlowTest : public FlowTest
{
protected:
    // The pages take their action groups when the layouts bind: one group, Throttle on Q and Brake
    // without a key. The display is the device manager's on the headless back end, 1920x1200.
    void BeforeLayouts() override
    {
        for (int i = 0; i < 2; ++i)
        {
            actions[i] = TInputAction{};
            actions[i].name = TName(i ? "Brake" : "Throttle");
        }
        actions[0].pPrimary = testkeys::Key("Q");
        // Listed among the interface's own groups, first by its name.
        loadedGroups = gInputManager->groups.GetCount();
        groups.Add("locDriving", {&actions[0], &actions[1]});
        display.Open({{1280, 1024}, {1680, 1050}, {1366, 768}, {1920, 1200}, {800, 500}}, 1920, 1200);
    }
    void SetUp() override
    {
        FlowTest::SetUp();
        music = gCommandManager->FindVariable(TName("device.audio.musicvolume"));
        ASSERT_NE(music, nullptr);
        music->SetFloat(40.0f);
        // The pages live for the process: a page shown by an earlier test starts from these values.
        Options().audio.list.Commit();
        Options().controls.bindings.Reset();
    }
    void TearDown() override
    {
        TUIOptionsControlsMenu::sHook.input = nullptr;
        FlowTest::TearDown();
        display.Close();
        groups.Clear();
    }
    static TUIOptions& Options() { return gUI->options; }
    // Opens the options menu from the main menu, then a page by its button.
    UX::TControl* OpenPage(int button)
    {
        Click(gUIMain.mainMenu.Control(TUIMainMenu::kOptions));
        EXPECT_TRUE(Shown(Options().menu.Form()));
        Click(Options().menu.Control(button));
        EXPECT_FALSE(Shown(Options().menu.Form()));
        return Options().menu.apPage[button - TUIOptionsMenu::kLanguage]->GetSlots()[0].pControl;
    }
    static UX::TSelector* Selector(const char* row)
    {
        return Named<UX::TSelector>("TSelector", (std::string(row) + "Box").c_str());
    }
    static std::u16string EntryText(UX::TSelector* selector, int i) { return selector->entries.aText[i].GetText(); }

    TInputAction actions[2];
    inputtest::TActionGroups groups;
    displaytest::TDisplay display;
    TVariable* music = nullptr;  // the sound manager's, 0..80
    int loadedGroups = 0;
};
}  // namespace

TEST_F(OptionsFlowTest, MusicVolumeChangedAppliedAndLeft)
{
    UX::TControl* page = OpenPage(TUIOptionsMenu::kAudio);
    ASSERT_TRUE(Shown(page));
    auto* bar = Named<UX::TTrackBar>("TTrackBar", "trkMusicVolumeTrack");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value, 5) << "40 in eighths";
    UX::TControl* apply = Button("btnAudioApply");
    EXPECT_FALSE(Enabled(apply));

    Click(Button("trkMusicVolumeMore"));
    EXPECT_EQ(bar->value, 6);
    EXPECT_FLOAT_EQ(music->value.GetFloat(), 48.0f) << "in effect at once";
    EXPECT_TRUE(Enabled(apply));
    Click(apply);
    EXPECT_FALSE(Enabled(apply));
    EXPECT_TRUE(std::filesystem::exists(root + "/user/system/settings.ocom")) << "the user's settings script";

    // Applied values leave without a question; the options menu's Back returns to the main menu.
    Click(Button("btnAudioBack"));
    EXPECT_FALSE(gUIMain.messageDialog.IsOpen());
    EXPECT_FALSE(Shown(page));
    EXPECT_TRUE(Shown(Options().menu.Form()));
    Click(Button("btnOptionsBack"));
    EXPECT_FALSE(Shown(Options().menu.Form()));
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
    EXPECT_FLOAT_EQ(music->value.GetFloat(), 48.0f);
}

TEST_F(OptionsFlowTest, UnappliedVolumeAsksAndOkReverts)
{
    OpenPage(TUIOptionsMenu::kAudio);
    Click(Button("trkMusicVolumeLess"));
    EXPECT_FLOAT_EQ(music->value.GetFloat(), 32.0f);
    Click(Button("btnAudioBack"));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    Answer(true);
    EXPECT_FLOAT_EQ(music->value.GetFloat(), 40.0f);
    EXPECT_TRUE(Shown(Options().menu.Form()));
}

TEST_F(OptionsFlowTest, VideoPageGroupsTheDisplayModesAndAppliesAResolution)
{
    OpenPage(TUIOptionsMenu::kVideo);
    UX::TSelector* ratio = Selector("selAspectRatio");
    UX::TSelector* resolution = Selector("selResolution");
    ASSERT_NE(ratio, nullptr);
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(ratio->entries.count, 4);
    EXPECT_EQ(ratio->selected, 1) << "the current 1920x1200 is 16:10";
    ASSERT_EQ(resolution->entries.count, 2);
    EXPECT_EQ(EntryText(resolution, 0), u"1680x1050");
    EXPECT_EQ(EntryText(resolution, 1), u"1920x1200");
    EXPECT_EQ(resolution->selected, 1);
    UX::TControl* apply = Button("btnVideoApply");
    EXPECT_FALSE(Enabled(apply));

    Click(Button("selResolutionLeft"));
    EXPECT_TRUE(Enabled(apply));
    Click(apply);
    EXPECT_EQ(display.Size(), (std::pair<int, int>{1680, 1050})) << "the window takes the mode";
    EXPECT_FALSE(display.FullScreenPending());
    EXPECT_FALSE(Enabled(apply));

    // Another ratio alone counts its first mode as applied: 1366x768 is 16:9, 1280x1024 another ratio.
    Click(Button("selAspectRatioRight"));
    ASSERT_EQ(resolution->entries.count, 1);
    EXPECT_EQ(EntryText(resolution, 0), u"1366x768");
    Click(Button("selAspectRatioRight"));
    EXPECT_EQ(ratio->selected, 3);
    ASSERT_EQ(resolution->entries.count, 1);
    EXPECT_EQ(EntryText(resolution, 0), u"1280x1024");
    EXPECT_FALSE(Enabled(apply));

    // The advanced tab's scroll panel reaches down to its last row.
    auto* advanced = Named<UX::TPanel>("TPanel", "pnlAdvanced");
    auto* last = Named("TExtendedCheckBox", "chkLensFlares");
    ASSERT_NE(advanced, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(advanced->contentHeight, (last->Layout.Offset.y + last->Layout.Offset.height) * last->Layout.Scale[1]);
    EXPECT_EQ(Named<UX::TVScroller>("TVScroller", "pnlAdvancedScroll")->total, int(advanced->contentHeight))
        << "its scroll bar follows";
}

TEST_F(OptionsFlowTest, KeyBoundByCaptureAndApplied)
{
    OpenPage(TUIOptionsMenu::kControls);
    UX::TSelector* groups = Selector("selGroup");
    ASSERT_EQ(groups->entries.count, 2 + loadedGroups);
    EXPECT_EQ(groups->entries.aText[1].key, TName("locDriving"));
    Click(Button("selGroupRight"));
    EXPECT_TRUE(Shown(Named("TPanel", "pnlGroup1")));
    EXPECT_FALSE(Shown(Named("TPanel", "pnlGroup0")));
    EXPECT_FALSE(Shown(Named("TExtendedKeyInput", "keyAction0_2"))) << "two actions, two rows";

    auto* throttle = Named<UX::TCheckBox>("TCheckBox", "keyAction0_0Primary");
    auto* brake = Named<UX::TCheckBox>("TCheckBox", "keyAction0_1Secondary");
    ASSERT_NE(throttle, nullptr);
    EXPECT_EQ(throttle->text.key, TName("Q"));
    Click(brake);
    EXPECT_EQ(gInputManager->GetInputMethods(), &TUIOptionsControlsMenu::sHook);
    TUIOptionsControlsMenu::sHook.OnRawInput(testkeys::Key("F1"));
    Options().controls.Form()->UpdateEvent.Fire(Options().controls.Form(), nullptr);
    EXPECT_EQ(gInputManager->GetInputMethods(), nullptr) << "the capture ended";
    EXPECT_EQ(Named<UX::TCheckBox>("TCheckBox", "keyAction0_1Primary")->text.key, TName("F1"))
        << "a lone secondary key shows first";
    EXPECT_EQ(actions[1].pPrimary, nullptr) << "bound by Apply only";

    Click(Button("btnControlsApply"));
    EXPECT_EQ(actions[1].pPrimary, testkeys::Key("F1"));
    EXPECT_EQ(actions[0].pPrimary, testkeys::Key("Q"));
}
