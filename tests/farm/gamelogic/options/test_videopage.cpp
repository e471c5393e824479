// The video page: display-mode groups, the advanced tables, presets against hand changes, and
// what Apply and Defaults do to the device and the settings scripts, over the real device manager on
// the headless back end.

#include <memory>

#include "display_fixture.h"
#include "farm/gamelogic/options/optionsmenu.h"
#include "options_fixture.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.tab.h"

using namespace optionstest;

namespace
{
// The graphics variables the test binary lacks (the program's systems register them), made once.
TVariable* Ensure(const char* name, const TVariableValue& value)
{
    // Static, so the variables stay registered from one test to the next. The vector owns them,
    // and callers get a borrowed pointer.
    static std::vector<std::unique_ptr<TTestVariable>> made;
    TName dotted;
    std::string text = name;
    for (char& c : text)
        if (c == '_')
            c = '.';
    // Variables are made under names with underscores but found under names with dots, as
    // shadow_map_size becomes shadow.map.size. One that exists is returned as it is, with its
    // present value, so the value passed in counts only the first time.
    if (TVariable* existing = gCommandManager->FindVariable(TName(text.c_str())))
        return existing;
    made.push_back(std::make_unique<TTestVariable>(name, value));
    return made.back().get();
}

using V = TVariableValue;
using Video = TUIOptionsVideoMenu;

// Fixture of the video page: hand-built controls, the graphics variables and an open display at
// 1680x1050. The page is initialized in SetUp but not shown, so a test can still change variables
// before the first show.
class VideoPageTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        for (const char* name : {"dynamicterrain_shadow", "crop_shadow", "shadow_enable", "grass_show",
                                 "ofx_shadow_enable", "ambient_occlusion", "effect_edgeaa", "effect_motionblur",
                                 "effect_motionblurss", "effect_trackdecals", "effect_haze", "effect_dynamicweather",
                                 "effect_filmgrain", "effect_dof", "effect_overlay", "effect_tonemapping",
                                 "effect_lensflares", "device_texture_mipmap_skip", "deferredrendering_disable"})
            Ensure(name, V::Int(1));
        Ensure("shadow_map_size", V::Float4(512, 512, 0, 1));
        Ensure("imposter_distance", V::Float4(100, 100, 100, 1));
        Ensure("shadow_distance_factor", V::Float(1.0f));
        Ensure("ofx_lod", V::Float(1.0f));
        Ensure("vegetation_range", V::Int(40));
        Ensure("grass_distance", V::Float(40.0f));
        Ensure("grass_density", V::Float(4.0f));
        Ensure("crop_range", V::Float(100.0f));
        Ensure("game_gamma", V::Int(5));
        Ensure("device_detaillevel", V::Int(2));
        // Ensure does not reset variables left over from an earlier test, so the ones these tests
        // depend on are set again here. The detail level is assigned to the field itself, which
        // passes by the work SetInt would do on a change.
        Var("shadow.map.size")->SetFloat4(512, 512, 0, 1);
        Var("device.detaillevel")->value = V::Int(2);
        Var("effect.haze")->SetInt(1);

        ui = MakeUnregistered<TUIOptions>();
        auto& page = ui->video;
        auto* form = PageForm("VideoForm");
        Bind(page, Video::kForm, form);
        BindButton(page, Video::kBack, "Back", form);
        BindButton(page, Video::kApply, "Apply", form);
        BindButton(page, Video::kDefaults, "Defaults", form);
        Bind(page, Video::kAspectRatio, SelectorRow("Aspect", form));
        Bind(page, Video::kResolution, SelectorRow("Resolution", form));
        Bind(page, Video::kFullScreen, CheckRow("FullScreen", form));
        // Entry 0 is Custom and belongs to detail level -1. The presets follow one place up, so
        // level 2 is entry 3, Medium.
        auto* detail = SelectorRow("Detail", form);
        for (const char16_t* text : {u"Custom", u"Lowest", u"Low", u"Medium", u"High", u"Highest"})
            AddEntryText(detail, text);
        Bind(page, Video::kDetailLevel, detail);
        Bind(page, Video::kGamma, TrackRow("Gamma", form, 0, 10));
        auto* panel = Make<UX::TPanel>("Advanced", 0, 400, 800, 600, form);
        Bind(page, Video::kAdvancedPanel, panel);
        // The controls of the advanced panel are made by reference range: two runs of references
        // are track bars and the rest check boxes. A new reference inside the range gets the kind
        // of control its place gives it. The bars start with a range of 0 to 1, while positions up
        // to 6 in the tests come from the page's own tables.
        for (int ref = Video::kTerrainShadows; ref <= Video::kLensFlares; ++ref)
        {
            const bool track = (ref >= Video::kShadowQuality && ref <= Video::kVegetationRange) ||
                               (ref >= Video::kGrassDistance && ref <= Video::kCropRange);
            Bind(page, ref, track ? static_cast<UX::TControl*>(TrackRow("Track", panel, 0, 1))
                                  : static_cast<UX::TControl*>(CheckRow("Check", panel)));
        }
        // Puts the last row far down, so that the panel's content height of 1540 can come from
        // this row alone: offset 1500 plus a row 40 high.
        page.Control(Video::kLensFlares)->Layout.Offset.y = 1500;
        tabs = Make<UX::TTabControl>("Tabs", 0, 0, 800, 50, form);
        tabs->tabCount = 2;
        tabs->aTab[0] = Make<UX::TTab>("tabGeneral", 0, 0, 100, 50, tabs);
        tabs->aTab[1] = Make<UX::TTab>("tabAdvanced", 100, 0, 100, 50, tabs);
        // Tab 0 is the general one. Apply behaves differently with tab 1 selected, as the test of
        // Apply shows.
        tabs->selected = 0;
        Bind(page, Video::kTabs, tabs);
        screen->UpdateLayout(1);
        // The display is open, with its modes and current size, before the page is initialized.
        // 640x480 is in the list to be filtered out.
        display.Open({{800, 600}, {1024, 768}, {1280, 1024}, {1366, 768}, {1680, 1050}, {1920, 1080}, {1920, 1200},
                      {640, 480}},
                     1680, 1050);
        page.OnInitialize();
    }
    void TearDown() override
    {
        ui.reset();
        // Some tests set this field directly, so it is put back before the display closes.
        display.device->fullscreen = 0;
        display.Close();
        OptionsTest::TearDown();
    }
    // The window's size as the device keeps it (the page's current mode).
    static void SetWindowSize(int width, int height)
    {
        // Assigned to the field, so that the page sees another current size without a real change
        // of the window.
        Var("device.size")->value = V::Float4(float(width), float(height), 0, 1);
    }
    // The result is used without a check throughout, so a variable a test names must be registered
    // by the program or by SetUp.
    static TVariable* Var(const char* name) { return gCommandManager->FindVariable(TName(name)); }
    UX::TControl* C(int ref) { return ui->video.Control(ref); }
    void Show() { ui->video.Form()->Show(0); }

    displaytest::TDisplay display;
    std::unique_ptr<TUIOptions> ui;
    UX::TTabControl* tabs = nullptr;
};

TEST(VideoGroups, RatiosGoToTheirGroups)
{
    struct TCase
    {
        int w, h, group;
    };
    // Group 0 is 4:3, 1 is 16:10, 2 is 16:9, and 3 takes whatever fits none of them, narrower
    // (1.25) or wider (2.37). 1366x768 is 1.7786 and not exactly 16:9, so the match needs some
    // tolerance.
    const TCase cases[] = {{1280, 1024, 3}, {1680, 1050, 1}, {1366, 768, 2}, {1920, 1080, 2},
                           {1024, 768, 0},  {1920, 1200, 1}, {2560, 1080, 3}};
    for (const TCase& c : cases)
        EXPECT_EQ(Video::GroupOf(float(c.w), float(c.h)), c.group) << c.w << "x" << c.h;
}

TEST_F(VideoPageTest, ShowListsTheModesOfTheCurrentGroup)
{
    Show();
    EXPECT_EQ(SelectedOf(C(Video::kAspectRatio)), 1) << "1680x1050 is 16:10";
    UX::TSelector* resolution = SelectorOf(C(Video::kResolution));
    ASSERT_EQ(resolution->entries.count, 2);
    EXPECT_EQ(std::u16string(resolution->entries.aText[0].GetText()), u"1680x1050");
    EXPECT_EQ(std::u16string(resolution->entries.aText[1].GetText()), u"1920x1200");
    EXPECT_EQ(SelectedOf(C(Video::kResolution)), 0);
    // 800x600 and 1024x768 remain. A mode with exactly 600 lines is still accepted.
    EXPECT_EQ(ui->video.aModes[0].size(), 2u) << "640x480 has fewer than 600 lines";
    EXPECT_EQ(ui->video.aModes[3].size(), 1u);
    EXPECT_FALSE(Enabled(C(Video::kApply)));
    EXPECT_EQ(static_cast<UX::TPanel*>(C(Video::kAdvancedPanel))->contentHeight, 1540.0f)
        << "the bottom of the last advanced row";

    // 1000 / 700 is about 1.43, which matches no named ratio, so the size goes to group 3. It is
    // added after 1280x1024, the one listed mode there, and so appears as entry 1.
    SetWindowSize(1000, 700);  // a window size no mode has
    ui->video.Refresh();
    EXPECT_EQ(SelectedOf(C(Video::kAspectRatio)), 3);
    EXPECT_EQ(std::u16string(SelectorOf(C(Video::kResolution))->entries.aText[1].GetText()), u"1000x700");
    // In full screen a size outside the mode list is not added. The selection falls back to the
    // first mode, 800x600, which is in group 0.
    display.device->fullscreen = 1;
    ui->video.Refresh();
    EXPECT_EQ(SelectedOf(C(Video::kAspectRatio)), 0) << "full screen without a match: the first mode";
}

TEST_F(VideoPageTest, ShadowSizeShowsTheNearestLowerEntry)
{
    // Level -1 is Custom, so the shadow sizes are tried without a preset selected.
    Var("device.detaillevel")->value = V::Int(-1);
    Show();
    struct TCase
    {
        float size;
        int position;
    };
    // 300 is nearer to 256 than to 512, and 384 lies halfway and takes the lower, so both give
    // position 2. 4000 is 96 short of 4096, the last entry.
    for (const TCase& c : {TCase{300, 2}, TCase{384, 2}, TCase{4000, 6}, TCase{0, 0}})
    {
        Var("shadow.map.size")->value = V::Float4(c.size, c.size, 0, 1);
        ui->video.Refresh();
        EXPECT_EQ(PositionOf(C(Video::kShadowQuality)), c.position) << c.size;
    }
    // One bar drives two variables: the size, written to both the first and second component, and
    // the switch that turns shadows on or off.
    SetPosition(C(Video::kShadowQuality), 5);
    EXPECT_EQ(Var("shadow.enable")->value.GetInt(), 1);
    const V size = Var("shadow.map.size")->value;
    EXPECT_EQ(size.type, kValueFloat4);
    EXPECT_EQ(size.area.f4[0], 2048.0f);
    EXPECT_EQ(size.area.f4[1], 2048.0f);
    EXPECT_EQ(size.area.f4[3], 1.0f);
    SetPosition(C(Video::kShadowQuality), 0);
    EXPECT_EQ(Var("shadow.enable")->value.GetInt(), 0) << "no shadow map: shadows off";
    SetPosition(C(Video::kImposterDistance), 4);
    EXPECT_EQ(Var("imposter.distance")->value.area.f4[0], 130.0f);
    EXPECT_EQ(Var("imposter.distance")->value.area.f4[1], 130.0f);
    // The position is not the stored number here: position 0 stores 2. The value must also stay an
    // integer, since a value of another type would never compare equal to the committed one.
    SetPosition(C(Video::kTextureQuality), 0);
    EXPECT_EQ(Var("device.texture.mipmap.skip")->value.GetInt(), 2);
    EXPECT_EQ(Var("device.texture.mipmap.skip")->value.type, kValueInt);
}

TEST_F(VideoPageTest, HandChangesSwitchThePresetToCustom)
{
    Show();
    ASSERT_NE(SelectedOf(C(Video::kDetailLevel)), 0);
    // Flips the box whatever its state, so that this is sure to be a change.
    SetChecked(C(Video::kHaze), 1 - CheckedOf(C(Video::kHaze)));
    EXPECT_EQ(SelectedOf(C(Video::kDetailLevel)), 0);
    EXPECT_EQ(Var("device.detaillevel")->value.GetInt(), -1);
    EXPECT_TRUE(Enabled(C(Video::kApply)));

    // Selecting a preset refreshes the other controls, and their handlers would take that for
    // changes by hand and go back to Custom. The page keeps them off while it refreshes.
    SelectEntry(C(Video::kDetailLevel), 3);  // a preset again
    EXPECT_EQ(Var("device.detaillevel")->value.GetInt(), 2);
    EXPECT_EQ(SelectedOf(C(Video::kDetailLevel)), 3) << "the refreshes inside keep the preset";

    // Picks a position other than the present one, because the preset may have put the bar
    // anywhere.
    SetPosition(C(Video::kShadowDistance), PositionOf(C(Video::kShadowDistance)) == 0 ? 1 : 0);
    EXPECT_EQ(SelectedOf(C(Video::kDetailLevel)), 0);
    SetPosition(C(Video::kGamma), 7);
    EXPECT_EQ(Var("game.gamma")->value.GetInt(), 7);
}

TEST_F(VideoPageTest, RefreshInsideRefreshKeepsHandlersOff)
{
    Show();
    // Brings the controls in line with the variables first, so that the second refresh has just
    // the two differences made below to deal with.
    ui->video.Refresh();
    // The preset selector differs from the variable: the refresh moves it, its handler refreshes
    // again inside, and the outer refresh then sets the advanced controls with handlers still off.
    Var("device.detaillevel")->value = V::Int(1);
    // The haze box must differ as well, so that the outer refresh has an advanced control to move
    // after the inner one has ended. If the inner refresh switched the handlers on again, this
    // move would set the preset to Custom.
    Var("effect.haze")->value = V::Int(1 - Var("effect.haze")->value.GetInt());
    ui->video.Refresh();
    EXPECT_EQ(SelectedOf(C(Video::kDetailLevel)), 2) << "the preset stays selected";
    EXPECT_EQ(Var("device.detaillevel")->value.GetInt(), 1);
    // Must be back at 0 after nested refreshes, or the handlers would stay off and later changes
    // by hand would be ignored.
    EXPECT_EQ(ui->video.refreshing, 0);
}

// Choosing a ratio just fills the resolution list with that group's modes. It takes a choice in
// the resolution list itself to turn Apply on, and going back to entry 0 turns it off again.
TEST_F(VideoPageTest, AspectChangeAloneKeepsApplyOff)
{
    Show();
    SelectEntry(C(Video::kAspectRatio), 2);
    EXPECT_EQ(SelectorOf(C(Video::kResolution))->entries.count, 2) << "1366x768 and 1920x1080";
    EXPECT_FALSE(Enabled(C(Video::kApply)));
    SelectEntry(C(Video::kResolution), 1);
    EXPECT_TRUE(Enabled(C(Video::kApply)));
    SelectEntry(C(Video::kResolution), 0);
    EXPECT_FALSE(Enabled(C(Video::kApply)));
}

// Unlike a volume on the audio page, the full-screen box is not compared with its former state:
// once touched, it leaves Apply on.
TEST_F(VideoPageTest, FullScreenOnAndOffAgainLeavesApplyOn)
{
    Show();
    SetChecked(C(Video::kFullScreen), 1);
    EXPECT_TRUE(Enabled(C(Video::kApply)));
    SetChecked(C(Video::kFullScreen), 0);
    EXPECT_TRUE(Enabled(C(Video::kApply)));
}

TEST_F(VideoPageTest, ApplyChangesTheModeOnlyWhenItDiffers)
{
    Show();
    // Nothing was changed, so the size stays and no switch to full screen is waiting, yet the
    // scripts are written all the same.
    Click(C(Video::kApply));
    EXPECT_EQ(display.Size(), (std::pair<int, int>{1680, 1050}));
    EXPECT_FALSE(display.FullScreenPending());
    EXPECT_TRUE(Saved("settings"));
    EXPECT_TRUE(Saved("device"));
    EXPECT_FALSE(Saved("actions")) << "not on the advanced tab";
    EXPECT_EQ(Var("device.detaillevel")->value.GetInt(), 2);

    // Entry 1 of the 16:10 group is 1920x1200, which differs from the current size, so this time
    // Apply does change the mode.
    SelectEntry(C(Video::kResolution), 1);
    Click(C(Video::kApply));
    EXPECT_EQ(display.Size(), (std::pair<int, int>{1920, 1200})) << "the window takes the mode";
    EXPECT_FALSE(Enabled(C(Video::kApply)));

    // On the advanced tab: full screen at 1680x1050, the preset turned to custom, and the binds and
    // actions written with the variables.
    ForgetScripts();
    // The scripts of the two earlier saves have been forgotten, so the checks below speak for the
    // last Apply alone.
    SelectEntry(C(Video::kResolution), 0);
    SetChecked(C(Video::kFullScreen), 1);
    // The selected tab alone makes the difference: no advanced control is touched, and still Apply
    // sets the detail level to -1 and writes the actions.
    tabs->selected = 1;
    Click(C(Video::kApply));
    EXPECT_EQ(display.Size(), (std::pair<int, int>{1680, 1050}));
    EXPECT_TRUE(display.FullScreenPending()) << "the switch waits for the next frame";
    EXPECT_EQ(Var("device.detaillevel")->value.GetInt(), -1);
    EXPECT_TRUE(Saved("settings"));
    EXPECT_TRUE(Saved("actions"));
}

TEST_F(VideoPageTest, DefaultsRunThePresetCommand)
{
    Show();
    Click(C(Video::kDefaults));
    Answer(true);
    // The level was 2 when the page was initialized, so 3 can't be a recorded default. It comes
    // from the command, whereas the audio page goes back to the values it found at Initialize.
    EXPECT_EQ(Var("device.detaillevel")->value.GetInt(), 3) << "the preset's defaults";
    EXPECT_TRUE(Visible(ui->video.Form()));
}
}  // namespace
