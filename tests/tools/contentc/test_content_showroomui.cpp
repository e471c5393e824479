// The showroom's and the upgrade room's controls in UI layouts: written by the content build with
// their parts and values, loaded back and relinked; and the errors of wrong parts and values.

#include "content_fixture.h"
#include "loaded_control.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "farm/gamelogic/showroom/showroomcontrols.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

using namespace UX;

namespace
{
// The manifests here are compiled with CompileManifest, then either loaded back and compared
// through Loaded<T>(type, name), or expected to fail with an exact line and reason. Controls name
// their parts by control name, and a part may be named before its own table: "Types" names
// "TypesTitle", "TypesList" and "Tractors", which all follow it. The good manifest gives some
// optional parts and leaves others out, so both the linked and the null case can be checked.
const std::string kShop = R"([repository]
id = 88
[[ux_style]]
name = "Off"
[[ux_style]]
name = "On"
[[ux_layer]]
name = "Windows"
[[ux_form]]
name = "Shop"
scale_mode = 0
layer = 0
size = [1920, 1200]
[[ux_machine_filters]]
name = "Types"
parent = "Shop"
title = "TypesTitle"
stacker = "TypesList"
buttons = ["Tractors"]
[[ux_button]]
name = "TypesTitle"
parent = "Types"
[[ux_simplestacker]]
name = "TypesList"
parent = "Types"
[[ux_filter_button]]
name = "Tractors"
parent = "TypesList"
text = "locaTractor"
button = "TractorsCheck"
value = "locaTractor"
filter_kind = 1
[[ux_checkbox]]
name = "TractorsCheck"
parent = "Tractors"
[[ux_machine_shop_upgrade]]
name = "Options"
parent = "Shop"
stacker = "OptionList"
colors = ["Red"]
upgrades = ["Loader"]
[[ux_simplestacker]]
name = "OptionList"
parent = "Options"
[[ux_color_button]]
name = "Red"
parent = "OptionList"
button = "RedRadio"
swatch = "RedSwatch"
price_label = "RedPrice"
name_label = "RedName"
preview_color = 0xFF0000FF
[[ux_showroom_radio]]
name = "RedRadio"
parent = "Red"
styles = ["Off", "On"]
option_index = 2
[[ux_picturebox]]
name = "RedSwatch"
parent = "Red"
[[ux_showroom_label]]
name = "RedPrice"
parent = "Red"
[[ux_showroom_label]]
name = "RedName"
parent = "Red"
text = "locaColorRed"
[[ux_upgrade_checkbox]]
name = "Loader"
parent = "OptionList"
button = "LoaderCheck"
name_label = "LoaderName"
[[ux_checkbox]]
name = "LoaderCheck"
parent = "Loader"
[[ux_showroom_label]]
name = "LoaderName"
parent = "Loader"
[[ux_upgraderoom_color_button]]
name = "Body"
parent = "Shop"
text = "locaBody"
button = "BodyRadio"
applied_color = 0xFF00FF00
[[ux_showroom_radio]]
name = "BodyRadio"
parent = "Body"
[[ux_upgraderoom_checkbox]]
name = "Row"
parent = "Shop"
button = "RowCheck"
price_label = "RowPrice"
ordinal = 3
price = 2500.0
[[ux_checkbox]]
name = "RowCheck"
parent = "Row"
[[ux_showroom_label]]
name = "RowPrice"
parent = "Row"
)";

TEST_F(ContentTest, ShowRoomControlsLoadWithTheirPartsAndValues)
{
    Write("shop.toml", kShop);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("shop.toml"), Path("shop.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("shop.data").c_str(), 0), 0);
    // The relinking step is called by hand. It has to come after LoadRepository and before the
    // lookups, because the part pointers are compared from here on.
    gUXManager->OnClusterLoad();

    auto* group = Loaded<TMachineFilters>("TMachineFilters", "Types");
    ASSERT_NE(group, nullptr);
    // Parts are compared by address: the title found through the group and the title found by name
    // must be one and the same object.
    EXPECT_EQ(group->btnTitle, Loaded<TButton>("TButton", "TypesTitle"));
    EXPECT_EQ(group->pStacker, Loaded<TSimpleStacker>("TSimpleStacker", "TypesList"));
    auto* filter = Loaded<TFilterMachineButton>("TFilterMachineButton", "Tractors");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(group->aButton[0], filter);
    // 'buttons' holds one name, so slot 0 is filled and the next slot of the fixed array stays
    // null.
    EXPECT_EQ(group->aButton[1], nullptr);
    EXPECT_EQ(filter->button, Loaded<TCheckBox>("TCheckBox", "TractorsCheck"));
    EXPECT_EQ(filter->value, TName("locaTractor"));
    EXPECT_EQ(filter->kind, 1);
    EXPECT_EQ(filter->text.key, TName("locaTractor"));

    auto* options = Loaded<TMachineShopUpgrade>("TMachineShopUpgrade", "Options");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->Stacker, Loaded<TSimpleStacker>("TSimpleStacker", "OptionList"));
    auto* red = Loaded<TColorRadioButton>("TColorRadioButton", "Red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(options->aButton[0], red);
    EXPECT_EQ(options->aButton[1], nullptr);
    EXPECT_EQ(red->button, Loaded<TShowRoomRadioButton>("TShowRoomRadioButton", "RedRadio"));
    EXPECT_EQ(red->imgColor, Loaded<TPictureBox>("TPictureBox", "RedSwatch"));
    // "Red" names a swatch but no mask for it. A part left out of the manifest loads as a null
    // pointer and is no build error.
    EXPECT_EQ(red->imgColorMsk, nullptr);
    EXPECT_EQ(red->lblPrice, Loaded<TShowRoomMachineLabel>("TShowRoomMachineLabel", "RedPrice"));
    EXPECT_EQ(red->lblName->text.key, TName("locaColorRed"));
    // The colour needs its unsigned suffix, since 0xFF0000FF is above the largest 32-bit signed
    // value.
    EXPECT_EQ(red->previewColor, 0xFF0000FFu);
    EXPECT_EQ(red->button->optionIndex, 2);
    // 'styles' lists "Off" and "On", so index 1 is the second style. The test asks just that the
    // link was restored, not which style it leads to.
    EXPECT_NE(red->button->apStyle[1], nullptr) << "the check box's styles";
    auto* loader = Loaded<TUpgradeCheckBox>("TUpgradeCheckBox", "Loader");
    ASSERT_NE(loader, nullptr);
    // Colours and upgrades sit in two arrays that both count from 0. "Red" and "Loader" are each
    // at index 0 of their own array, although both are children of the same "OptionList".
    EXPECT_EQ(options->aBtnUpg[0], loader);
    EXPECT_EQ(loader->button, Loaded<TCheckBox>("TCheckBox", "LoaderCheck"));
    // "Loader" has a name label but no price label, so this link must be null after loading.
    EXPECT_EQ(loader->lblPrice, nullptr);

    auto* body = Loaded<TUpgradeRoomColorButton>("TUpgradeRoomColorButton", "Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text.key, TName("locaBody"));
    EXPECT_EQ(body->appliedColor, 0xFF00FF00u);
    auto* row = Loaded<TUpgradeRoomCheckBox>("TUpgradeRoomCheckBox", "Row");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->btnCheck, Loaded<TCheckBox>("TCheckBox", "RowCheck"));
    EXPECT_EQ(row->lblPrice, Loaded<TShowRoomMachineLabel>("TShowRoomMachineLabel", "RowPrice"));

    // The loaded radio keeps one colour: checking it fires one change event.
    int changes = 0;
    struct TCount
    {
        // A local struct cannot use the variables of the function around it, so the counter is
        // reached through a pointer.
        int* n;
        int On(TControl*, void*)
        {
            ++*n;
            return 0;
        }
    } count{&changes};
    red->button->CheckEvent.Add(&count, &TCount::On);
    // The first call turns the radio from unchecked to checked and raises the event. The second
    // finds it checked already and must stay silent, which leaves the count at 1 and not 2.
    red->button->SetRadioChecked(1);
    red->button->SetRadioChecked(1);
    EXPECT_EQ(changes, 1);
    // The event holds the address of 'count', a local of this test, so the handler is taken out
    // while that object still exists.
    red->button->CheckEvent.Clear();
    gCluster->Clear();
}

TEST_F(ContentTest, WrongPartsOfShowRoomControlsStopWithFileLineAndReason)
{
    const std::string head = "[repository]\nid = 89\n[[ux_checkbox]]\nname = \"Box\"\n[[ux_label]]\nname = \"L\"\n";
    struct TCase
    {
        std::string body;
        int line;
        std::string reason;
    };
    std::string manyColours = "[[ux_machine_shop_upgrade]]\nname = \"O\"\ncolors = [";
    // Thirteen entries are one more than the twelve allowed. The comma goes before each entry but
    // the first. No control "C" exists, yet the expected error is about the count, so the count
    // has to be reported ahead of the unknown names.
    for (int i = 0; i < 13; ++i)
        manyColours += std::string(i ? ", " : "") + "\"C\"";
    manyColours += "]\n";
    // Most cases expect the line of the table's header, 7. The colour list expects 9, the line of
    // the 'colors' key itself: six lines of head plus the third line of the body.
    const TCase cases[] = {
        {"[[ux_color_button]]\nname = \"C\"\nbutton = \"Box\"\n", 7, "ux_color_button: 'Box' is no ux_showroom_radio"},
        {"[[ux_upgrade_checkbox]]\nname = \"U\"\nprice_label = \"L\"\n", 7,
         "ux_upgrade_checkbox: 'L' is no ux_showroom_label"},
        {"[[ux_machine_filters]]\nname = \"G\"\nbuttons = [\"Box\"]\n", 7,
         "ux_machine_filters: 'Box' is no ux_filter_button"},
        {"[[ux_upgraderoom_checkbox]]\nname = \"R\"\nbutton = \"Nobody\"\n", 7,
         "ux_upgraderoom_checkbox: no control 'Nobody' in this manifest"},
        {manyColours, 9, "ux_machine_shop_upgrade: at most 12 in 'colors'"},
        {"[[ux_filter_button]]\nname = \"F\"\nfilter_kind = 4\n", 7,
         "ux_filter_button: 'filter_kind' must lie in 0..3"},
    };
    for (const TCase& c : cases)
    {
        // The trace adds the manifest's body to a failure message, since the assertions in the
        // loop are the same for each case.
        SCOPED_TRACE(c.body);
        Write("m.toml", head + c.body);
        TCompileResult result;
        ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors[0].line, c.line);
        EXPECT_EQ(result.errors[0].reason, c.reason);
    }
}
}  // namespace
