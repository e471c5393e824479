// UI layouts of the manifests: styles, images and check boxes written as the toolkit's records and
// loaded back by the engine, relinked; and the errors of wrong layouts.

#include "content_fixture.h"
#include "engine/render/texture.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.controlmanager.h"

using namespace UX;

namespace
{
const char* kLayout = R"([repository]
id = 80
[[texture]]
name = "box"
source = "box.png"
[[texture]]
name = "tick"
source = "tick.png"
[[ux_style]]
name = "CheckOff"
clip_margin = [1, 2, 3, 4]
[ux_style.normal]
image = { texture = "box", uv = [0.0, 0.0, 0.5, 1.0] }
[ux_style.pressed]
duration = 0.25
color = [1.0, 0.5, 0.5, 1.0]
unused = true
[[ux_style]]
name = "CheckOn"
[ux_style.normal]
image = { texture = "tick", mode = "nine" }
font = "Arial"
font_size = 18.0
[[ux_image]]
user_id = "Image_frame"
texture = "box"
mode = "tile"
language = true
[[ux_checkbox]]
name = "Options"
position = [10.0, 20.0]
size = [400.0, 300.0]
flags = ["clip", "actions_from_children"]
visible = false
[[ux_checkbox]]
name = "Remember"
parent = "Options"
styles = ["CheckOff", "CheckOn"]
checked = true
text = "locaRemember"
tooltip = "locaRememberTip"
anchors = { right = -10.0, top = 5.0 }
actions = [["$OnClick", "Space", 0], ["TabNext", "shift+Tab", 2]]
flags = ["tab_stop"]
)";

TEST_F(ContentTest, LayoutsLoadAsRelinkedControls)
{
    WritePng("box.png", 64, 32);
    WritePng("tick.png", 24, 16);
    Write("layout.toml", kLayout);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("layout.toml"), Path("layout.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("layout.data").c_str(), 0), 0);

    TControlManager* boxes = TControlManager::Find(TName("TCheckBox"));
    ASSERT_NE(boxes, nullptr);
    ASSERT_EQ(boxes->GetCount(), 2);
    auto* options = dynamic_cast<TCheckBox*>(boxes->Get(0));
    auto* remember = dynamic_cast<TCheckBox*>(boxes->Get(1));
    ASSERT_NE(options, nullptr);  // the records took their class's virtual table
    ASSERT_NE(remember, nullptr);
    EXPECT_EQ(remember->ClassName, TName("TCheckBox"));
    EXPECT_EQ(remember->Name, TName("Remember"));

    // Tree links.
    EXPECT_EQ(remember->pParent, options);
    EXPECT_EQ(options->lChild.pFirst, remember);
    EXPECT_EQ(options->lChild.pLast, remember);
    EXPECT_EQ(options->ChildCount, 1);
    EXPECT_FALSE(options->Flags & kVisible);
    EXPECT_EQ(options->State, kStateHidden);
    EXPECT_FALSE(remember->Flags & kParentVisible);
    EXPECT_TRUE(options->Flags & (kClip | kActionsFromChildren));
    EXPECT_EQ(remember->TabIndex, 1);

    // Styles and their textures.
    TTransitionStyle* off = remember->apStyle[0];
    TTransitionStyle* on = remember->apStyle[1];
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(off->Name, TName("CheckOff"));
    EXPECT_EQ(on->Name, TName("CheckOn"));
    EXPECT_EQ(remember->pStyle, on);
    EXPECT_EQ(remember->StyleName, TName("CheckOn"));
    TTexture* box = gTextureManager->FindTexture(TName("box"));
    TTexture* tick = gTextureManager->FindTexture(TName("tick"));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(off->aTransition[kStateNormal]._Image.pTexture, box);
    EXPECT_FLOAT_EQ(off->aTransition[kStateNormal]._Image.uR, 0.5f);
    EXPECT_EQ(off->aTransition[kStatePressed].Flags, kTransitionUnused);
    EXPECT_FLOAT_EQ(off->aTransition[kStatePressed].Duration, 0.25f);
    EXPECT_EQ(off->ClipMargin.flags, kEdgeLeft | kEdgeTop | kEdgeRight | kEdgeBottom);
    EXPECT_EQ(remember->aTransitionImage[kStateNormal].pTexture, tick);
    EXPECT_EQ(remember->aTransitionImage[kStateNormal].mode, kImageNineSlices);
    EXPECT_EQ(remember->aTransitionImage[kStateNormal].textureWidth, 24);
    EXPECT_EQ(on->aTransition[kStateNormal].Font, TName("Arial"));
    // Without a size the control takes that of its style's state image.
    EXPECT_FLOAT_EQ(remember->Layout.Offset.width, 24);
    EXPECT_FLOAT_EQ(remember->Layout.Offset.height, 16);
    EXPECT_EQ(remember->Anchors.flags, kEdgeRight | kEdgeTop);
    EXPECT_FLOAT_EQ(remember->Anchors.right, -10);
    EXPECT_FLOAT_EQ(options->Anchors.left, 10);  // the position, by the default anchors

    // Texts, actions.
    EXPECT_EQ(remember->text.key, TName("locaRemember"));
    EXPECT_EQ(remember->ToolTipText.key, TName("locaRememberTip"));
    ASSERT_EQ(remember->aAction.count, 2);
    EXPECT_EQ(remember->aAction[1].name, TName("TabNext"));
    EXPECT_EQ(remember->aAction[1].scope, 2);
    EXPECT_EQ(remember->aAction[1].bind.modifiers, kInputShift);

    // The image record, by its user id.
    auto* image = static_cast<TImage*>(TClusterHandle(TName("Image_frame")).GetObject());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pTexture, box);
    EXPECT_EQ(image->mode, kImageTile);
    EXPECT_EQ(image->flags, kImageLanguage);

    // The loaded check box works as one.
    remember->SetChecked(0, 1);
    EXPECT_EQ(remember->pStyle, off);
    EXPECT_EQ(remember->aTransitionImage[kStateNormal].pTexture, box);
}

TEST_F(ContentTest, WrongLayoutsStopWithFileLineAndReason)
{
    WritePng("box.png", 8, 8);
    const std::string head = "[repository]\nid = 81\n[[texture]]\nname = \"box\"\nsource = \"box.png\"\n"
                             "[[ux_style]]\nname = \"S\"\n";
    struct TCase
    {
        std::string body;
        int line;
        std::string reason;
    };
    const TCase cases[] = {
        {"[[ux_checkbox]]\nname = \"A\"\nstyle = \"T\"\n", 8, "ux_checkbox: no ux_style 'T' in this manifest"},
        {"[[ux_checkbox]]\nname = \"A\"\nparent = \"B\"\n", 8, "ux_checkbox: no control 'B' in this manifest"},
        {"[[ux_checkbox]]\nname = \"A\"\nparent = \"B\"\n[[ux_checkbox]]\nname = \"B\"\nparent = \"A\"\n", 8,
         "ux_checkbox: 'A' is its own ancestor"},
        {"[[ux_checkbox]]\nname = \"A\"\n[[ux_checkbox]]\nname = \"A\"\n", 10, "ux_checkbox: 'A' is named twice"},
        {"[[ux_checkbox]]\nname = \"A\"\nactions = [[\"X\", \"NoSuchKey\", 0]]\n", 10,
         "ux_checkbox: unknown key 'NoSuchKey'"},
        {"[[ux_checkbox]]\nname = \"A\"\nflags = [\"shiny\"]\n", 10, "ux_checkbox: unknown flag 'shiny'"},
        {"[[ux_checkbox]]\nname = \"A\"\nscale_mode = 8\n", 8, "ux_checkbox: 'scale_mode' must lie in 0..7"},
        {"[ux_style.sideways]\n", 8, "ux_style: unknown field 'sideways'"},
        {"[ux_style.normal]\nimage = { texture = \"box\", mode = \"wavy\" }\n", 9,
         "ux_style: normal: image: 'mode' must be one of stretch, vertical, horizontal, nine, tile"},
        {"[ux_style.normal]\nimage = { texture = \"grass\" }\n", 9,
         "ux_style: normal: no texture 'grass' in this manifest"},
        {"[[ux_image]]\nuser_id = \"I\"\ntexture = \"box\"\n[[ux_image]]\nuser_id = \"I\"\ntexture = \"box\"\n", 11,
         "ux_image: the user id 'I' is given twice"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.body);
        Write("m.toml", head + c.body);
        TCompileResult result;
        ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        ASSERT_FALSE(result.errors.empty());
        if (c.reason.empty())
            continue;
        EXPECT_EQ(result.errors[0].line, c.line);
        EXPECT_EQ(result.errors[0].reason, c.reason);
    }

    // Nine actions: at most eight.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? ", " : "") + "[\"$OnClick\", \"Space\", 0]";
    Write("m.toml", head + "[[ux_checkbox]]\nname = \"A\"\nactions = [" + nine + "]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    EXPECT_EQ(result.errors[0].reason, "ux_checkbox: at most 8 named actions");
}
}  // namespace
