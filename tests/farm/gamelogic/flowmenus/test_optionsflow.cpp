// The options menu on its built layouts: opened from the main menu; the music volume moved with its
// + button, applied and left; the video page's display modes and resolution change; a key bound by
// capture on the controls page; each page back to the options menu and that back to the main menu.

#include <memory>

#include "../options/input_fakes.h"
#include "flow_fixture.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "ux/controls/ux.control.scroller.h"

using inputtest::TKey;
using namespace flowtest;

namespace
{
// The device, the profile and the input manager as the pages see them.
class TRecordingOptions : public TOptionsServices
{
public:
    void GetScreenSize(int* w, int* h) override
    {
        *w = 1920;
        *h = 1200;
    }
    int IsFullScreen() override { return 0; }
    int GetDisplayModeCount() override { return int(modes.size()); }
    TVector GetDisplayMode(int index) override { return modes[size_t(index)]; }
    void SetResolution(int w, int h, int full) override
    {
        calls.push_back("resolution " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(full));
    }
    void ExecuteLine(const char* line) override { calls.push_back(std::string("exec ") + line); }
    void SaveProfile() override { calls.push_back("save profile"); }
    void RefreshMainMenu() override { calls.push_back("main menu"); }
    int IsLanguageLocked() override { return 0; }
    int GetActionGroupCount() override { return int(groups.size()); }
    // The group's name is made when asked: the engine world of the tests starts its names afresh
    // after the services are installed.
    TInputActionGroup* GetActionGroup(int index) override
    {
        if (index < 0 || index >= int(groups.size()))
            return nullptr;
        groups[size_t(index)]->name = TName("locDriving");
        return groups[size_t(index)];
    }
    TInput* FindInput(TName name) override
    {
        for (TInput* input : inputs)
            if (*input->GetName() == name)
                return input;
        return nullptr;
    }
    void SetInputMethods(TInputMethods* methods) override { hook = methods; }

    std::vector<TVector> modes;
    std::vector<std::string> calls;
    std::vector<TInputActionGroup*> groups;
    std::vector<TInput*> inputs;
    TInputMethods* hook = nullptr;
};

// Two actions of one group, Throttle on Q and Brake without a key; made once, as the controls page
// keeps its actions for the process.
struct TInputWorld
{
    TInputWorld()
    {
        for (const char* k : {"Q", "W", "F1"})
            keys.push_back(std::make_unique<TKey>(k));
        group = TInputActionGroup{};
        for (int i = 0; i < 2; ++i)
            group.aSortedAction[i] = &actions[i];
    }
    std::vector<std::unique_ptr<TKey>> keys;
    TInputActionGroup group;
    TInputAction actions[2];
};

class OptionsFlowTest : public FlowTest
{
protected:
    // The pages take their action groups and variables when the layouts bind, so the services come
    // first.
    void SetUp() override
    {
        static TInputWorld world;
        input = &world;
        for (auto& key : world.keys)
            options.inputs.push_back(key.get());
        world.actions[0].pPrimary = world.keys[0].get();
        world.actions[1].pPrimary = nullptr;
        options.groups.push_back(&world.group);
        options.modes = {TVector(1280, 1024, 0, 0), TVector(1680, 1050, 0, 0), TVector(1366, 768, 0, 0),
                         TVector(1920, 1200, 0, 0), TVector(800, 500, 0, 0)};
        SetOptionsServices(&options);
        FlowTest::SetUp();
        for (int i = 0; i < 2; ++i)
            world.actions[i].name = TName(i ? "Brake" : "Throttle");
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
        SetOptionsServices(nullptr);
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

    TRecordingOptions options;
    TInputWorld* input = nullptr;
    TVariable* music = nullptr;  // the sound manager's, 0..80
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
    EXPECT_EQ(options.calls, std::vector<std::string>{"save profile"});
    EXPECT_FALSE(Enabled(apply));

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
    EXPECT_EQ(options.calls, (std::vector<std::string>{"resolution 1680x1050 0", "save profile", "main menu"}));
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
    ASSERT_EQ(groups->entries.count, 2);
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
    EXPECT_EQ(options.hook, &TUIOptionsControlsMenu::sHook);
    TUIOptionsControlsMenu::sHook.OnRawInput(input->keys[2].get());
    Options().controls.Form()->UpdateEvent.Fire(Options().controls.Form(), nullptr);
    EXPECT_EQ(options.hook, nullptr) << "the capture ended";
    EXPECT_EQ(Named<UX::TCheckBox>("TCheckBox", "keyAction0_1Primary")->text.key, TName("F1"))
        << "a lone secondary key shows first";
    EXPECT_EQ(input->actions[1].pPrimary, nullptr) << "bound by Apply only";

    Click(Button("btnControlsApply"));
    EXPECT_EQ(input->actions[1].pPrimary, input->keys[2].get());
    EXPECT_EQ(input->actions[0].pPrimary, input->keys[0].get());
}
