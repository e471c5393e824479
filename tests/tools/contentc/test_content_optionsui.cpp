// The game's own controls of the option, achievement and movie menus in UI layouts: written by the
// content build with their parts, loaded back and relinked; and the errors of wrong parts.

#include "content_fixture.h"
#include "loaded_control.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

using namespace UX;

namespace
{
// Builds composite option, achievement and movie controls from a manifest, loads the repository
// and checks that each one's part pointers lead to the controls the manifest named. A composite
// lists its parts by name and the parts name it as their parent, so both directions meet in the
// loaded objects. The date and volume rows are then operated, to show that the linked parts work
// together. A second test gives composites parts of the wrong type, missing parts or too many
// parts, and compares the first error's line and reason.
const std::string kRows = R"([repository]
id = 86
[[ux_layer]]
name = "Windows"
[[ux_form]]
name = "Page"
scale_mode = 0
layer = 0
size = [1280, 860]
[[ux_extended_trackbar]]
name = "Volume"
parent = "Page"
size = [800, 50]
label = "VolumeCaption"
left = "VolumeLess"
right = "VolumeMore"
track = "VolumeTrack"
[[ux_label]]
name = "VolumeCaption"
parent = "Volume"
size = [300, 50]
[[ux_button]]
name = "VolumeLess"
parent = "Volume"
position = [300, 0]
size = [50, 50]
[[ux_button]]
name = "VolumeMore"
parent = "Volume"
position = [750, 0]
size = [50, 50]
[[ux_trackbar]]
name = "VolumeTrack"
parent = "Volume"
position = [350, 0]
size = [400, 50]
minimum = 0
maximum = 10
value = 5
[[ux_extended_checkbox]]
name = "FullScreen"
parent = "Page"
label = "FullScreenCaption"
check_box = "FullScreenBox"
[[ux_label]]
name = "FullScreenCaption"
parent = "FullScreen"
[[ux_checkbox]]
name = "FullScreenBox"
parent = "FullScreen"
[[ux_extended_keyinput]]
name = "Key"
parent = "Page"
label = "KeyCaption"
primary = "Key1"
secondary = "Key2"
[[ux_label]]
name = "KeyCaption"
parent = "Key"
[[ux_checkbox]]
name = "Key1"
parent = "Key"
[[ux_checkbox]]
name = "Key2"
parent = "Key"
[[ux_achievement_button]]
name = "Tile"
parent = "Page"
container = "TileBox"
description = "TileText"
progress = "TileBar"
detail_buttons = ["TileD0", "TileD1"]
[[ux_picturebox]]
name = "TileBox"
parent = "Tile"
[[ux_label]]
name = "TileText"
parent = "Tile"
[[ux_slider]]
name = "TileBar"
parent = "Tile"
[[ux_button]]
name = "TileD0"
parent = "Tile"
[[ux_button]]
name = "TileD1"
parent = "Tile"
[[ux_video]]
name = "Movie"
parent = "Page"
play = "MoviePlay"
full_screen = "MovieFull"
subtitles = "MovieText"
[[ux_button]]
name = "MoviePlay"
parent = "Movie"
[[ux_button]]
name = "MovieFull"
parent = "Movie"
[[ux_label]]
name = "MovieText"
parent = "Movie"
[[ux_extended_textbox]]
name = "Farm"
parent = "Page"
label = "FarmCaption"
text_box = "FarmName"
[[ux_label]]
name = "FarmCaption"
parent = "Farm"
[[ux_textbox]]
name = "FarmName"
parent = "Farm"
[[ux_extended_label]]
name = "Money"
parent = "Page"
label = "MoneyCaption"
value = "MoneyValue"
[[ux_label]]
name = "MoneyCaption"
parent = "Money"
[[ux_label]]
name = "MoneyValue"
parent = "Money"
[[ux_date_control]]
name = "Birthday"
parent = "Page"
label = "BirthdayCaption"
year = "BirthdayYear"
month = "BirthdayMonth"
day = "BirthdayDay"
[[ux_label]]
name = "BirthdayCaption"
parent = "Birthday"
[[ux_combobox]]
name = "BirthdayYear"
parent = "Birthday"
[[ux_combobox]]
name = "BirthdayMonth"
parent = "Birthday"
[[ux_combobox]]
name = "BirthdayDay"
parent = "Birthday"
)";

TEST_F(ContentTest, OptionRowsTilesAndTheMovieLoadWithTheirParts)
{
    // Every composite in this manifest stands before its parts: Volume asks for VolumeCaption
    // several tables before that label is declared. Part names must therefore be resolved against
    // the whole manifest, not just the tables read so far.
    Write("rows.toml", kRows);
    TCompileResult result;
    // The error list is checked for being empty before its first entry is printed, so a failure
    // without a recorded error still ends as a normal test failure.
    ASSERT_EQ(CompileManifest(Path("rows.toml"), Path("rows.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("rows.data").c_str(), 0), 0);
    // The UX manager is told of the load by hand, after the objects exist and before the test
    // looks at any of them. Keep it between the load and the first lookup.
    gUXManager->OnClusterLoad();

    auto* volume = Loaded<TExtendedTrackBar>("TExtendedTrackBar", "Volume");
    ASSERT_NE(volume, nullptr);
    // The comparison is of pointers, not names: the field must hold the very control that a lookup
    // by type and name finds, not an equal copy.
    EXPECT_EQ(volume->pLabel, Loaded<TLabel>("TLabel", "VolumeCaption"));
    EXPECT_EQ(volume->pLeft, Loaded<TButton>("TButton", "VolumeLess"));
    EXPECT_EQ(volume->pRight, Loaded<TButton>("TButton", "VolumeMore"));
    // This one is an assertion rather than an expectation because the track bar is dereferenced
    // near the end of the test.
    ASSERT_EQ(volume->pTrackbar, Loaded<TTrackBar>("TTrackBar", "VolumeTrack"));

    auto* box = Loaded<TExtendedCheckBox>("TExtendedCheckBox", "FullScreen");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->pCheckBox, Loaded<TCheckBox>("TCheckBox", "FullScreenBox"));
    auto* key = Loaded<TExtendedKeyInput>("TExtendedKeyInput", "Key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->pButtonPrimary, Loaded<TCheckBox>("TCheckBox", "Key1"));
    EXPECT_EQ(key->pButtonSecondary, Loaded<TCheckBox>("TCheckBox", "Key2"));

    auto* tile = Loaded<TAchievementButton>("TAchievementButton", "Tile");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->pContainer, Loaded<TPictureBox>("TPictureBox", "TileBox"));
    EXPECT_EQ(tile->pProgress, Loaded<TSlider>("TSlider", "TileBar"));
    // The manifest lists two detail buttons, which fill slots 0 and 1 in the order written. The
    // next slot has to stay null, so code that walks the array can tell where the buttons end.
    EXPECT_EQ(tile->pDetailButton[1], Loaded<TButton>("TButton", "TileD1"));
    EXPECT_EQ(tile->pDetailButton[2], nullptr);
    // The manifest gives the tile no icon. A part left out is no error and loads as a null
    // pointer, as the movie's missing pause button does below, so users of these fields must allow
    // for null.
    EXPECT_EQ(tile->pIcon, nullptr);

    auto* movie = Loaded<TVideo>("TVideo", "Movie");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->btnPlay, Loaded<TButton>("TButton", "MoviePlay"));
    EXPECT_EQ(movie->btnPause, nullptr);
    EXPECT_EQ(movie->btnFullScreen, Loaded<TButton>("TButton", "MovieFull"));
    EXPECT_EQ(movie->labSubtitles, Loaded<TLabel>("TLabel", "MovieText"));

    auto* farm = Loaded<TExtendedTextBox>("TExtendedTextBox", "Farm");
    ASSERT_NE(farm, nullptr);
    EXPECT_EQ(farm->pLabel, Loaded<TLabel>("TLabel", "FarmCaption"));
    EXPECT_EQ(farm->pTextBox, Loaded<TTextBox>("TTextBox", "FarmName"));
    auto* money = Loaded<TExtendedLabel>("TExtendedLabel", "Money");
    ASSERT_NE(money, nullptr);
    EXPECT_EQ(money->pLabel, Loaded<TLabel>("TLabel", "MoneyCaption"));
    EXPECT_EQ(money->pValue, Loaded<TLabel>("TLabel", "MoneyValue"));
    auto* date = Loaded<TDateControl>("TDateControl", "Birthday");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->pYear, Loaded<TComboBox>("TComboBox", "BirthdayYear"));
    EXPECT_EQ(date->pMonth, Loaded<TComboBox>("TComboBox", "BirthdayMonth"));
    EXPECT_EQ(date->pDay, Loaded<TComboBox>("TComboBox", "BirthdayDay"));
    // The loaded date row works as one: it fills its lists, and a date selects their entries.
    date->Initialize();
    // The month list has twelve entries whatever date is selected.
    EXPECT_EQ(date->pMonth->entries.count, 12);
    // The year is passed back as the control reports it, so the test does not depend on which
    // years the list offers. March is chosen with day 9, and since the list starts at day 1 with
    // index 0, the selected index is 8.
    date->SetDate(date->GetYear(), 3, 9);
    EXPECT_EQ(date->pDay->selected, 8);

    // The loaded row works as one: its range clamps the track bar's value.
    volume->SetRange(0, 3);
    // The manifest starts the bar at 5 within 0 to 10. Narrowing the range to 0 to 3 through the
    // row must pull the inner bar's value down to 3, which shows that the call reaches the linked
    // part.
    EXPECT_EQ(volume->pTrackbar->value, 3);
    // This has to stay last: the pointers fetched above belong to objects of the cluster and must
    // not be used once it is cleared.
    gCluster->Clear();
}

TEST_F(ContentTest, WrongPartsOfGameControlsStopWithFileLineAndReason)
{
    const std::string head = "[repository]\nid = 87\n[[ux_label]]\nname = \"L\"\n[[ux_button]]\nname = \"B\"\n";
    struct TCase
    {
        std::string body;
        // Counted in the joined manifest, head included, not within the case's body.
        int line;
        std::string reason;
    };
    // The list sits on the third line of its table, 7 + 2 = 9. Too many entries are reported at
    // that line, while a part of the wrong type or an unknown part is reported at the table's
    // first line, 7.
    std::string manyButtons = "[[ux_achievement_button]]\nname = \"A\"\ndetail_buttons = [";
    // Eleven entries are one more than the ten allowed. They all name the existing button B, so
    // the type and the name are right and only the count can be refused. The comma is left out
    // before the first entry.
    for (int i = 0; i < 11; ++i)
        manyButtons += std::string(i ? ", " : "") + "\"B\"";
    manyButtons += "]\n";
    const TCase cases[] = {
        {"[[ux_extended_checkbox]]\nname = \"C\"\ncheck_box = \"L\"\n", 7, "ux_extended_checkbox: 'L' is no ux_checkbox"},
        {"[[ux_extended_trackbar]]\nname = \"T\"\ntrack = \"Nobody\"\n", 7,
         "ux_extended_trackbar: no control 'Nobody' in this manifest"},
        {manyButtons, 9, "ux_achievement_button: at most 10 in 'detail_buttons'"},
        {"[[ux_video]]\nname = \"V\"\nsubtitles = \"B\"\n", 7, "ux_video: 'B' is no ux_label"},
        {"[[ux_date_control]]\nname = \"D\"\nyear = \"L\"\n", 7, "ux_date_control: 'L' is no ux_combobox"},
        {"[[ux_extended_textbox]]\nname = \"E\"\ntext_box = \"B\"\n", 7, "ux_extended_textbox: 'B' is no ux_textbox"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.body);
        Write("m.toml", head + c.body);
        TCompileResult result;
        // A failed assertion leaves the whole test, so the cases after it do not run; the trace
        // above tells which body was being compiled.
        ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        // Guards the reads of errors[0] below. Only the first error is compared, so further errors
        // that follow from the same mistake do no harm.
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors[0].line, c.line);
        EXPECT_EQ(result.errors[0].reason, c.reason);
    }
}
}  // namespace
