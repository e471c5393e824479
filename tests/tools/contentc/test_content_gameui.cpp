// The game's own HUD controls in UI layouts: written by the content build with their parts, numbers
// and images, loaded back and relinked; and the errors of wrong parts.

#include "content_fixture.h"
#include "farm/gamelogic/hud/chat.ux.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/status/status.ux.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.manager.h"

using namespace UX;

namespace
{
// Controls name one another before the named table appears: "Store" points at "StoreTitle" and
// "StoreStacker", which follow it, so the names can only be resolved once the whole manifest is
// read. Some keys are left out on purpose: "StoreStacker" has no move_duration and "Player0" no
// status1, and the test below checks what stands in their place.
const std::string kHud = R"([repository]
id = 88
[[texture]]
name = "frame"
source = "frame.png"
mipmaps = false
[[ux_layer]]
name = "Hud"
[[ux_form]]
name = "Window"
scale_mode = 0
layer = 0
size = [400, 600]
[[ux_simplestacker]]
name = "Column"
parent = "Window"
spacing = 4.0
move_duration = 0.25
[[ux_storageinfo]]
name = "Store"
parent = "Column"
title = "StoreTitle"
stacker = "StoreStacker"
buttons = ["StoreGrid"]
[[ux_button]]
name = "StoreTitle"
parent = "Store"
[[ux_simplestacker]]
name = "StoreStacker"
parent = "Store"
[[ux_storagebutton]]
name = "StoreGrid"
parent = "StoreStacker"
[[ux_machineactions]]
name = "Tractor"
parent = "Column"
title = "TractorTitle"
stacker = "TractorStacker"
buttons = ["Lift"]
[[ux_button]]
name = "TractorTitle"
parent = "Tractor"
[[ux_simplestacker]]
name = "TractorStacker"
parent = "Tractor"
[[ux_machinebutton]]
name = "Lift"
parent = "TractorStacker"
error = "LiftError"
error_text = "LiftErrorText"
buttons = ["Lift0", "Lift1", "Lift2", "Lift3", "Lift4", "Lift5", "Lift6"]
[[ux_button]]
name = "LiftError"
parent = "Lift"
[[ux_button]]
name = "LiftErrorText"
parent = "Lift"
[[ux_button]]
name = "Lift0"
parent = "Lift"
[[ux_button]]
name = "Lift1"
parent = "Lift"
[[ux_button]]
name = "Lift2"
parent = "Lift"
[[ux_button]]
name = "Lift3"
parent = "Lift"
[[ux_button]]
name = "Lift4"
parent = "Lift"
[[ux_button]]
name = "Lift5"
parent = "Lift"
[[ux_button]]
name = "Lift6"
parent = "Lift"
[[ux_panel]]
name = "ChatPanel"
parent = "Window"
[[ux_messagedisplay]]
name = "Messages"
parent = "ChatPanel"
parent_panel = "ChatPanel"
line_spacing = 6.0
[[ux_messageinfo]]
name = "Line0"
parent = "Messages"
[[ux_playerinfo]]
name = "Player0"
parent = "Window"
frame = "frame"
status2 = "frame"
)";
}  // namespace

// Compiles kHud, loads the result and compares each pointer with the control looked up by name, so
// a link counts only if it leads to the very object that was loaded.
TEST_F(ContentTest, HudControlsLoadWithTheirPartsNumbersAndImages)
{
    WritePng("frame.png", 8, 4);
    Write("hud.toml", kHud);
    TCompileResult result;
    // The message looks at errors[0] only if there is one, as a failed build need not have
    // recorded an error.
    ASSERT_EQ(CompileManifest(Path("hud.toml"), Path("hud.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("hud.data").c_str(), 0), 0);
    gUXManager->OnClusterLoad();

    auto* column = LoadedControl<TSimpleStacker>("TSimpleStacker", "Column");
    ASSERT_NE(column, nullptr);
    EXPECT_FLOAT_EQ(column->spacing, 4.0f);
    EXPECT_FLOAT_EQ(column->moveDuration, 0.25f);
    auto* plain = LoadedControl<TSimpleStacker>("TSimpleStacker", "StoreStacker");
    ASSERT_NE(plain, nullptr);
    // "StoreStacker" sets no move_duration, so 0.5 is the control's own value; "Column" above
    // replaced it with 0.25.
    EXPECT_FLOAT_EQ(plain->moveDuration, 0.5f) << "the default stays";

    auto* store = LoadedControl<TStorageInfo>("TStorageInfo", "Store");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->btnTitle, LoadedControl<TButton>("TButton", "StoreTitle"));
    EXPECT_EQ(store->pStacker, plain);
    EXPECT_EQ(store->aButton[0], LoadedControl<TStorageButton>("TStorageButton", "StoreGrid"));

    auto* tractor = LoadedControl<TMachineActions>("TMachineActions", "Tractor");
    ASSERT_NE(tractor, nullptr);
    EXPECT_EQ(tractor->pStacker, LoadedControl<TSimpleStacker>("TSimpleStacker", "TractorStacker"));
    auto* lift = LoadedControl<TMachineButton>("TMachineButton", "Lift");
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(tractor->aButton[0], lift);
    // The manifest lists one button, "Lift", so slot 0 is filled and the slots after it must stay
    // null.
    EXPECT_EQ(tractor->aButton[1], nullptr);
    EXPECT_EQ(lift->btnError, LoadedControl<TButton>("TButton", "LiftError"));
    EXPECT_EQ(lift->btnErrorText, LoadedControl<TButton>("TButton", "LiftErrorText"));
    EXPECT_EQ(lift->aButton[0], LoadedControl<TButton>("TButton", "Lift0"));
    // The first and the last of the seven names are checked: entry n of the list lands in slot n,
    // up to slot 6.
    EXPECT_EQ(lift->aButton[6], LoadedControl<TButton>("TButton", "Lift6"));
    // No key sets this. As 0 is already the slot of "Lift0", -1 is the value that matches no
    // button.
    EXPECT_EQ(lift->heldButton, -1);

    auto* messages = LoadedControl<TMessageDisplay>("TMessageDisplay", "Messages");
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->pParentPanel, LoadedControl<TPanel>("TPanel", "ChatPanel"));
    EXPECT_FLOAT_EQ(messages->lineSpacing, 6.0f);
    EXPECT_EQ(messages->lChild.pFirst, LoadedControl<TMessageInfo>("TMessageInfo", "Line0"));

    auto* player = LoadedControl<TPlayerInfo>("TPlayerInfo", "Player0");
    ASSERT_NE(player, nullptr);
    // Must hold before the comparison with Status2 below, which two null textures would pass as
    // well.
    ASSERT_NE(player->Frame.pTexture, nullptr);
    EXPECT_EQ(player->Frame.textureWidth, 8);
    EXPECT_EQ(player->Status1.pTexture, nullptr);
    // Both keys name "frame", and both images must share the one loaded texture instead of each
    // getting a copy.
    EXPECT_EQ(player->Status2.pTexture, player->Frame.pTexture);
    gCluster->Clear();
}

TEST_F(ContentTest, WrongPartsOfHudControlsStopWithFileLineAndReason)
{
    std::string manyButtons = "[[ux_machineactions]]\nname = \"G\"\nbuttons = [";
    // Seventeen entries, one more than the 16 allowed. They all name "B", which is a plain
    // ux_button, yet the error expected is the one about the count.
    for (int i = 0; i < 17; ++i)
        manyButtons += std::string(i ? ", " : "") + "\"B\"";
    manyButtons += "]\n";
    const TMistake mistakes[] = {
        {"title", "[[ux_storageinfo]]\nname = \"S\"\ntitle = \"L\"\n", 7, "ux_storageinfo: 'L' is no ux_button"},
        {"grid", "[[ux_storageinfo]]\nname = \"S\"\nbuttons = [\"B\"]\n", 7,
         "ux_storageinfo: 'B' is no ux_storagebutton"},
        {"17 entries", manyButtons, 9, "ux_machineactions: at most 16 in 'buttons'"},
        {"error text", "[[ux_machinebutton]]\nname = \"M\"\nerror_text = \"Nobody\"\n", 7,
         "ux_machinebutton: no control 'Nobody' in this manifest"},
        {"panel", "[[ux_messagedisplay]]\nname = \"D\"\nparent_panel = \"B\"\n", 7,
         "ux_messagedisplay: 'B' is no ux_panel"},
        {"image", "[[ux_playerinfo]]\nname = \"P\"\nstatus1 = \"nothing\"\n", 7,
         "ux_playerinfo: no texture 'nothing' in this manifest"},
        {"spacing", "[[ux_simplestacker]]\nname = \"K\"\nspacing = \"wide\"\n", 9,
         "ux_simplestacker: 'spacing' must be a number"},
    };
    ExpectMistakes("[repository]\nid = 89\n[[ux_label]]\nname = \"L\"\n[[ux_button]]\nname = \"B\"\n", mistakes);
}
