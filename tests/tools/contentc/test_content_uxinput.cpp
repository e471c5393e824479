// What a layout brings for the player's input: the pointer cursor the input manager draws, the
// controls whose keys are tested every frame (the action-bearing list the build fills by itself), and
// the click sounds of the styles (game sounds of the manifest or of a dependency).

#include "content_fixture.h"
#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "ogame/sound/gamesound.h"
#include "ux/controls/ux.control.form.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

using namespace UX;

namespace
{
// Two cursors share one texture and differ in size, hot spot and visibility. Mouse leaves out
// shown, so it also tests the default, which is visible.
const char* const kPointer = R"([repository]
id = 93
[[texture]]
name = "arrow"
source = "arrow.png"
mipmaps = false
[[input_cursor]]
name = "Mouse"
texture = "arrow"
size = [32, 24]
hot_spot = [1, 2]
[[input_cursor]]
name = "Aim"
texture = "arrow"
size = [16, 16]
hot_spot = [8, 8]
shown = false
)";

// A layer, a form with a selector, a plain button and a check box with a global key; [ux] names the
// check box first.
const char* const kKeys = R"([repository]
id = 94
[[ux_layer]]
name = "Windows"
[[ux_form]]
name = "Main"
scale_mode = 3
layer = 0
size = [800, 600]
[[ux_selector]]
name = "Pick"
parent = "Main"
entries = ["locaA", "locaB"]
[[ux_button]]
name = "Ok"
parent = "Main"
[[ux_checkbox]]
name = "Remember"
parent = "Main"
actions = [["Toggle", "F2", 3]]
[ux]
actions = ["Remember"]
)";
}  // namespace

TEST_F(ContentTest, ACursorLoadsIntoTheInputManagerWithItsPictureAndHotSpot)
{
    // The picture must exist before the build, since the texture names it as its source. It
    // measures 32 by 24, the size given to Mouse.
    WritePng("arrow.png", 32, 24);
    Write("pointer.toml", kPointer);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("pointer.toml"), Path("pointer.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("pointer.data").c_str(), 0), 0);
    TInputCursor* mouse = gInputManager->FindCursor(TName("Mouse"));
    TInputCursor* aim = gInputManager->FindCursor(TName("Aim"));
    ASSERT_NE(mouse, nullptr);
    ASSERT_NE(aim, nullptr);
    // The cursor must point at the very texture object the texture manager holds, not merely at an
    // equal one.
    EXPECT_EQ(mouse->pTexture, gTextureManager->FindTexture(TName("arrow")));
    EXPECT_FLOAT_EQ(mouse->width, 32);
    EXPECT_FLOAT_EQ(mouse->height, 24);
    EXPECT_FLOAT_EQ(mouse->hotSpotX, 1);
    EXPECT_FLOAT_EQ(mouse->hotSpotY, 2);
    // A shown cursor has the hidden flag clear and an activation of 1; shown = false gives Aim the
    // flag and an activation of 0.
    EXPECT_EQ(mouse->flags & kCursorHidden, 0u);
    EXPECT_EQ(mouse->activation, 1);
    EXPECT_NE(aim->flags & kCursorHidden, 0u);
    EXPECT_EQ(aim->activation, 0);
    gCluster->Clear();

    // From here on nothing is loaded. The head declares the texture arrow, so the cursor table in
    // each body is the one thing left to refuse.
    const std::string head = "[repository]\nid = 95\n[[texture]]\nname = \"arrow\"\nsource = \"arrow.png\"\n";
    struct TCase
    {
        std::string body, reason;
    };
    // Each body breaks one rule: size left out, a width of 0 below the minimum of 1, a hot spot at
    // x = 40 in a picture 32 wide, a texture that is not declared, and one name used twice.
    const TCase cases[] = {
        {"[[input_cursor]]\nname = \"M\"\ntexture = \"arrow\"\n", "input_cursor: 'size' is required"},
        {"[[input_cursor]]\nname = \"M\"\ntexture = \"arrow\"\nsize = [0, 32]\n",
         "input_cursor: 'size' must be 1 .. 256 pixels each"},
        {"[[input_cursor]]\nname = \"M\"\ntexture = \"arrow\"\nsize = [32, 32]\nhot_spot = [40, 0]\n",
         "input_cursor: 'hot_spot' must lie inside the picture (0 .. size)"},
        {"[[input_cursor]]\nname = \"M\"\ntexture = \"hand\"\nsize = [32, 32]\n",
         "input_cursor: no texture 'hand' in this manifest"},
        {"[[input_cursor]]\nname = \"M\"\ntexture = \"arrow\"\nsize = [32, 32]\n"
         "[[input_cursor]]\nname = \"M\"\ntexture = \"arrow\"\nsize = [32, 32]\n",
         "input_cursor: a second 'M'"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.body);
        ExpectRefused(head + c.body, c.reason);
    }
}

TEST_F(ContentTest, EveryControlWithKeysBeyondItsFocusJoinsTheActionBearingList)
{
    Write("keys.toml", kKeys);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("keys.toml"), Path("keys.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("keys.data").c_str(), 0), 0);
    // [ux]'s own first, then the form (Tab) and the selector (Left, Right): not the button, whose
    // keys apply only while it has the focus.
    ASSERT_EQ(gUXManager->actionBearing.count, 3);
    EXPECT_EQ(gUXManager->_GetActionBearing(0), LoadedControl<TControl>("TCheckBox", "Remember"));
    EXPECT_EQ(gUXManager->_GetActionBearing(1), LoadedControl<TControl>("TForm", "Main"));
    TControl* pick = LoadedControl<TControl>("TSelector", "Pick");
    EXPECT_EQ(gUXManager->_GetActionBearing(2), pick);
    // The manifest gives Pick no actions, so both of these come with the selector kind itself.
    ASSERT_EQ(pick->aAction.count, 2);
    EXPECT_EQ(pick->aAction[0].name, TName("Left"));
    EXPECT_EQ(pick->aAction[0].scope, 1);
    EXPECT_EQ(pick->aAction[1].name, TName("Right"));
    gCluster->Clear();
}

// A style's click is a game sound of its manifest, or of a dependency when the manifest has none of its
// own.
TEST_F(ContentTest, AStylesClickSoundIsAGameSoundOfTheManifestOrItsDependency)
{
    // The chain behind a click: the game sound Click plays the sample Beep, which belongs to the
    // group /master. Kept apart from the style so that the two can be put into separate manifests
    // or into one.
    const std::string beep = "[[sound_group]]\nname = \"/master\"\n[[sound]]\nname = \"Beep\"\ngroup = \"/master\"\n"
                             "recipe = \"tone\"\n[[game_sound]]\nname = \"Click\"\nsamples = [\"Beep\"]\n";
    // The style knows its sound by name alone; where Click is found depends on the manifest this
    // text is added to.
    const std::string layout = "[[ux_style]]\nname = \"Button\"\nsound = \"Click\"\n";
    Write("clicks.toml", "[repository]\nid = 96\n" + beep);
    Write("menu.toml", "[repository]\nid = 97\ndepends = [\"clicks\"]\n" + layout);
    TCompileResult result;
    // The dependency is built before the manifest that depends on it. The message is evaluated
    // only when the check fails, so errors[0] is not touched after a good build.
    ASSERT_EQ(CompileManifest(Path("clicks.toml"), Path("clicks.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(CompileManifest(Path("menu.toml"), Path("menu.data"), &result), 0) << result.errors[0].Text();
    // Tells the resource manager which file holds repository 96. This has to come before the load
    // of 97, which brings in its dependency by that association; the test never loads clicks.data
    // itself.
    gResourceManager->Associate(96, Path("clicks.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("menu.data").c_str(), 0), 0);
    // The menu declares no game sound, so the single one present must have come from the
    // dependency.
    ASSERT_EQ(gGameSoundManager->sounds.GetCount(), 1);
    TTransitionStyle* style = gUXManager->FindTransitionStyle(TName("Button"));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->pSoundOnClick, gGameSoundManager->sounds[0]);
    // Empties the cluster so that sounds[0] in the second half is the sound of own.data and not
    // the one loaded before.
    gCluster->Clear();

    // Of its own manifest.
    Write("own.toml", "[repository]\nid = 98\n" + beep + layout);
    ASSERT_EQ(CompileManifest(Path("own.toml"), Path("own.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("own.data").c_str(), 0), 0);
    EXPECT_EQ(gUXManager->FindTransitionStyle(TName("Button"))->pSoundOnClick, gGameSoundManager->sounds[0]);
    gCluster->Clear();

    // The reason differs with the dependencies: without any, the sound is missing in this
    // manifest; with clicks, which has Click but no Clack, it is unknown. The second case relies
    // on the clicks manifest written above.
    ExpectRefused("[repository]\nid = 99\n" + layout, "ux_style: no game_sound 'Click' in this manifest");
    ExpectRefused("[repository]\nid = 99\ndepends = [\"clicks\"]\n[[ux_style]]\nname = \"B\"\nsound = \"Clack\"\n",
                  "ux_style: unknown game sound 'Clack'");
}

// The controls page's key groups: the group records load with their actions in order, each action
// pointing back to its group; the groups are listed in the order of their names.
TEST_F(ContentTest, AnActionGroupLoadsWithItsActionsInOrder)
{
    // The groups stand in the opposite order to their names, Moving before Camera, so the order
    // checked below can come only from sorting. Only the camera group sets a value.
    Write("groups.toml", R"([repository]
id = 96
[[input_action_group]]
name = "locKeysMoving"
actions = ["moveup", "movedown", "run"]
[[input_action_group]]
name = "locKeysCamera"
value = 7
actions = ["zoomin"]
)");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("groups.toml"), Path("groups.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("groups.data").c_str(), 0), 0);

    ASSERT_EQ(gInputManager->groups.GetCount(), 2);
    // The sorted order is read only after this call. GetSortedGroup then gives an index into
    // groups, not a group: position 0 is locKeysCamera, which was written second.
    gInputManager->_SortActionGroups();
    const TInputActionGroup* camera = gInputManager->groups[gInputManager->GetSortedGroup(0)];
    const TInputActionGroup* moving = gInputManager->groups[gInputManager->GetSortedGroup(1)];
    EXPECT_EQ(camera->name, TName("locKeysCamera"));
    EXPECT_EQ(camera->value, 7u);
    // The order of the manifest, which is not alphabetical, so a list sorted by name would fail at
    // the first entry.
    const char* const order[] = {"moveup", "movedown", "run"};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(order[i]);
        // Checked first, because the pointer is followed two lines below to reach its group.
        ASSERT_NE(moving->aSortedAction[i], nullptr);
        EXPECT_EQ(moving->aSortedAction[i], gInputManager->FindAction(TName(order[i])));
        EXPECT_EQ(moving->aSortedAction[i]->pGroup, moving);
    }
    // The slot after the last action is null, which marks the end of a group of three.
    EXPECT_EQ(moving->aSortedAction[3], nullptr);
    gCluster->Clear();

    const std::string head = "[repository]\nid = 97\n";
    // The cases are a group without actions, a group name used twice, one action claimed by two
    // groups, and a negative value. The upper limit 4294967295 is the largest unsigned 32-bit
    // number.
    const std::pair<std::string, std::string> cases[] = {
        {"[[input_action_group]]\nname = \"G\"\n", "input_action_group: 'actions' holds 1 .. 512 names"},
        {"[[input_action_group]]\nname = \"G\"\nactions = [\"a\"]\n[[input_action_group]]\nname = \"G\"\nactions = "
         "[\"b\"]\n",
         "input_action_group: a second 'G'"},
        {"[[input_action_group]]\nname = \"G\"\nactions = [\"a\"]\n[[input_action_group]]\nname = \"H\"\nactions = "
         "[\"a\"]\n",
         "input_action_group: 'a' is already in the group 'G'"},
        {"[[input_action_group]]\nname = \"G\"\nvalue = -1\nactions = [\"a\"]\n",
         "input_action_group: 'value' must lie in 0 .. 4294967295"},
    };
    for (const auto& [body, reason] : cases)
    {
        SCOPED_TRACE(body);
        ExpectRefused(head + body, reason);
    }
}
