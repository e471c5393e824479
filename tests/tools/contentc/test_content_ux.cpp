// UI layouts of the manifests: styles, images, controls of every class, instance objects and the
// action-bearing list written as the toolkit's records and loaded back by the engine, relinked; and
// the errors of wrong layouts.

#include "content_fixture.h"
#include "loaded_control.h"
#include "engine/render/texture.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.tab.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

using namespace UX;

namespace
{
// Compiles user interface layouts from manifest text and checks the controls the engine gets when
// it loads them. Names in the text must come back as pointers: parents, children, styles,
// textures, tabs, layers and instance slots. The first layout looks closely at check boxes and
// their two styles, the second covers the other control classes along with the manager's layers
// and instances. The last test feeds short wrong layouts and compares the file line and message of
// the first error, so the line count of their common head matters.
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
    // Sizes that differ between the two images and between width and height, since a control
    // without a size takes its measure from the image: 24 by 16 here means "tick" was used and not
    // "box".
    WritePng("box.png", 64, 32);
    WritePng("tick.png", 24, 16);
    Write("layout.toml", kLayout);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("layout.toml"), Path("layout.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("layout.data").c_str(), 0), 0);

    // Controls are kept in one manager per class, found by the class name; inside it they stand in
    // the order of the manifest, parent first here.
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
    // The manifest hides only "Options". It loses its own visible flag, and its child "Remember"
    // loses the flag for a visible parent, so the state of an ancestor has already been passed
    // down when loading ends.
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
    // The two styles are those for unchecked and checked, in this order. As the box is saved with
    // checked = true, the current style is the second one.
    EXPECT_EQ(remember->pStyle, on);
    EXPECT_EQ(remember->StyleName, TName("CheckOn"));
    TTexture* box = gTextureManager->FindTexture(TName("box"));
    TTexture* tick = gTextureManager->FindTexture(TName("tick"));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(off->aTransition[kStateNormal]._Image.pTexture, box);
    // The third of the four uv numbers is the right edge, so the image covers the left half of the
    // texture.
    EXPECT_FLOAT_EQ(off->aTransition[kStateNormal]._Image.uR, 0.5f);
    // An unused transition still keeps the values written for it, as the duration below shows.
    EXPECT_EQ(off->aTransition[kStatePressed].Flags, kTransitionUnused);
    EXPECT_FLOAT_EQ(off->aTransition[kStatePressed].Duration, 0.25f);
    // Four margins were given, so four edge bits are set. The anchors further down name only two
    // edges and must have just those two bits.
    EXPECT_EQ(off->ClipMargin.flags, kEdgeLeft | kEdgeTop | kEdgeRight | kEdgeBottom);
    // The control holds its own image per state besides the one in the style. It must come from
    // "CheckOn", the style in force, and its texture size from the loaded PNG.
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
    // Exactly the two listed actions: a check box adds none of its own, unlike the button and the
    // form in the next layout.
    ASSERT_EQ(remember->aAction.count, 2);
    EXPECT_EQ(remember->aAction[1].name, TName("TabNext"));
    EXPECT_EQ(remember->aAction[1].scope, 2);
    // "shift+Tab" is split into a key and a modifier, and the third element of the entry, 2,
    // arrives as the scope.
    EXPECT_EQ(remember->aAction[1].bind.modifiers, kInputShift);

    // The image record, by its user id.
    auto* image = static_cast<TImage*>(TClusterHandle(TName("Image_frame")).GetObject());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pTexture, box);
    EXPECT_EQ(image->mode, kImageTile);
    EXPECT_EQ(image->flags, kImageLanguage);

    // The loaded check box works as one.
    remember->SetChecked(0, 1);
    // Unchecking must move both the current style and the control's copied images to "CheckOff".
    // This works only if the style pointers inside the loaded record were relinked.
    EXPECT_EQ(remember->pStyle, off);
    EXPECT_EQ(remember->aTransitionImage[kStateNormal].pTexture, box);
}

// One form with a child of each remaining class. `layer = 1` counts from zero and means "Above".
// The tab control names its tabs and pages before their tables appear, so these references point
// forward in the file.
const char* kWindows = R"([repository]
id = 82
[[ux_style]]
name = "Off"
[[ux_style]]
name = "On"
[[ux_layer]]
name = "Below"
[[ux_layer]]
name = "Above"
[[ux_form]]
name = "Window"
scale_mode = 0
layer = 1
position = [10.0, 20.0]
size = [400.0, 300.0]
options = ["draggable", "modal"]
actions = [["Close", "F4", 2]]
[[ux_button]]
name = "Ok"
parent = "Window"
text = "locaOk"
[[ux_label]]
name = "Title"
parent = "Window"
text = "locaTitle"
[[ux_picturebox]]
name = "Picture"
parent = "Window"
[[ux_radiobutton]]
name = "Radio"
parent = "Window"
styles = ["Off", "On"]
toggle = true
[[ux_tabcontrol]]
name = "Tabs"
parent = "Window"
tabs = ["TabA", "TabB"]
panels = ["PageA", "PageB"]
selected = 1
spacing = 2.0
auto_size = true
[[ux_tab]]
name = "TabA"
parent = "Tabs"
styles = ["Off", "On"]
[[ux_tab]]
name = "TabB"
parent = "Tabs"
styles = ["Off", "On"]
checked = true
[[ux_picturebox]]
name = "PageA"
parent = "Tabs"
[[ux_picturebox]]
name = "PageB"
parent = "Tabs"
[[ux_textbox]]
name = "Name"
parent = "Window"
value = "Ärger"
max_length = 12
password = true
placeholder = "locaName"
caret_inset = 3.0
[[ux_instance]]
controls = ["Window", "Ok"]
[ux]
actions = ["Window"]
)";

TEST_F(ContentTest, WindowsOfEveryClassLoadWithTheirLayers)
{
    Write("windows.toml", kWindows);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("windows.toml"), Path("windows.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    // The layout carries one instance object: the program registers one instance for it.
    const int savedCount = gUXManager->instanceCount, savedSequence = gUXManager->instanceSequence;
    // Starting from zero makes the slots declared below the first registered instance, which is
    // the one that the layout's first ux_instance table is matched with.
    gUXManager->instanceCount = gUXManager->instanceSequence = 0;
    {
        // The slots must exist before the repository is loaded, as the loaded instance object
        // fills them. Two slots match its two controls. The inner block ends their life before the
        // counters are restored.
        TInstanceSlots<2> menu("Windows");
        ASSERT_EQ(gResourceManager->LoadRepository(Path("windows.data").c_str(), 0), 0);
        // The pointers in the slots, the layers and the action-bearing list are looked at only
        // after this call, which follows each load and not the other way round.
        gUXManager->OnClusterLoad();
        auto* window = Loaded<TForm>("TForm", "Window");
        auto* ok = Loaded<TButton>("TButton", "Ok");
        ASSERT_NE(window, nullptr);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(menu.aControl[0].pControl, window);
        EXPECT_EQ(menu.aControl[1].pControl, ok);
        // The [ux] table lists "Window" alone, so it is entry 0.
        EXPECT_EQ(gUXManager->_GetActionBearing(0), window);

        // The form under its layer, listed by it, with its options and its class's actions first.
        auto* above = static_cast<TLayer*>(gUXManager->GetLayer(1));
        ASSERT_NE(above, nullptr);
        EXPECT_EQ(above->Name, TName("Above"));
        // The form has no `parent` in the manifest: its layer index alone puts it under the layer,
        // and the layer lists it in turn.
        EXPECT_EQ(window->pParent, above);
        ASSERT_EQ(above->formCount, 1);
        EXPECT_EQ(above->aControl[0], window);
        EXPECT_EQ(window->layerIndex, 1);
        EXPECT_EQ(window->options, kFormDraggable | kFormModal);
        // Two actions of the form class and the one from the manifest. The class's own come first,
        // so "TabNext" is at 0 and "Close" is last, at 2.
        ASSERT_EQ(window->aAction.count, 3);
        EXPECT_EQ(window->aAction[0].name, TName("TabNext"));
        EXPECT_EQ(window->aAction[2].name, TName("Close"));
        EXPECT_EQ(ok->aAction.count, 2);  // "$OnClick" on Space and Enter
        EXPECT_EQ(ok->text.key, TName("locaOk"));
        EXPECT_EQ(Loaded<TLabel>("TLabel", "Title")->text.key, TName("locaTitle"));
        EXPECT_NE(Loaded<TPictureBox>("TPictureBox", "Picture"), nullptr);
        EXPECT_EQ(Loaded<TRadioButton>("TRadioButton", "Radio")->toggle, 1);

        auto* tabs = Loaded<TTabControl>("TTabControl", "Tabs");
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->tabCount, 2);
        // Checked at the second tab and the first page, so that neither list can pass by filling
        // one entry only.
        EXPECT_EQ(tabs->aTab[1], Loaded<TTab>("TTab", "TabB"));
        EXPECT_EQ(tabs->aPanel[0], Loaded<TPictureBox>("TPictureBox", "PageA"));
        // Agrees with "TabB", the tab at index 1, which is written as checked.
        EXPECT_EQ(tabs->selected, 1);
        EXPECT_FLOAT_EQ(tabs->tabSpacing, 2.0f);
        EXPECT_EQ(tabs->autoSize, 1);
        EXPECT_EQ(tabs->aTab[1]->pParent, tabs);

        auto* box = Loaded<TTextBox>("TTextBox", "Name");
        ASSERT_NE(box, nullptr);
        // The value is UTF-8 in the manifest and UTF-16 in the control. "Ä" takes two bytes in the
        // first and one unit in the second, so counting bytes would give a wrong length.
        EXPECT_EQ(std::u16string(box->aText), u"Ärger");
        // Five characters and the closing zero. The caret below stands behind the last character,
        // at 5, so it does not count the zero.
        EXPECT_EQ(box->textCount, 6);
        EXPECT_EQ(box->caret, 5);
        EXPECT_EQ(box->maxLength, 12);
        EXPECT_EQ(box->password, 1);
        EXPECT_EQ(box->placeholder, TName("locaName"));
        EXPECT_FLOAT_EQ(box->caretInset, 3.0f);
        // The controls go while the slots that point at them still exist; the block must not end
        // before this.
        gCluster->Clear();
    }
    gUXManager->instanceCount = savedCount;
    gUXManager->instanceSequence = savedSequence;
}

TEST_F(ContentTest, WrongLayoutsStopWithFileLineAndReason)
{
    WritePng("box.png", 8, 8);
    const std::string head = "[repository]\nid = 81\n[[texture]]\nname = \"box\"\nsource = \"box.png\"\n"
                             "[[ux_style]]\nname = \"S\"\n";
    // `line` counts in the whole file, head included, and `reason` is the complete text of the
    // first error.
    struct TCase
    {
        std::string body;
        int line;
        std::string reason;
    };
    // A mistake in an array or an inline table is reported at the line of its own key: an unknown
    // flag in the third line of a body is at 10. A wrong name or number in a plain field is
    // reported at the table's header, mostly 8, and a duplicate at the second table.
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
         "ux_image 'I': user id 'I' is used twice"},
        {"[[ux_form]]\nname = \"F\"\nscale_mode = 0\n", 8, "ux_form: no ux_layer 0 in this manifest"},
        {"[[ux_layer]]\nname = \"L\"\n[[ux_form]]\nname = \"F\"\nparent = \"L\"\nscale_mode = 0\n", 10,
         "ux_form: a form's parent is its layer"},
        {"[[ux_layer]]\nname = \"L\"\n[[ux_form]]\nname = \"F\"\noptions = [\"sticky\"]\nscale_mode = 0\n", 12,
         "ux_form: unknown option 'sticky'"},
        {"[[ux_layer]]\nname = \"L\"\n[[ux_form]]\nname = \"F\"\n", 10,
         "ux_form: 'scale_mode' is required (3 fits 1920 x 1200 into the window)"},
        {"[[ux_tabcontrol]]\nname = \"T\"\ntabs = [\"P\"]\npanels = [\"P\"]\n[[ux_picturebox]]\nname = \"P\"\n", 10,
         "ux_tabcontrol: 'P' is no ux_tab of 'T'"},
        {"[[ux_tabcontrol]]\nname = \"T\"\ntabs = []\npanels = [\"P\"]\n", 10,
         "ux_tabcontrol: 'panels' must name one control per tab"},
        {"[[ux_textbox]]\nname = \"B\"\nmax_length = 128\n", 8, "ux_textbox: 'max_length' must lie in 0..127"},
        {"[[ux_instance]]\ncontrols = [\"Nobody\"]\n", 8, "ux_instance: no control 'Nobody' in this manifest"},
        {"[ux]\nactions = [\"Nobody\"]\n", 8, "ux: no control 'Nobody' in this manifest"},
        {"[ux]\nshader = \"Shader_none\"\n", 8, "ux: no shader 'Shader_none' in this manifest"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.body);
        // The same file is overwritten for each case, so a case sees only its own layout.
        Write("m.toml", head + c.body);
        TCompileResult result;
        ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        ASSERT_FALSE(result.errors.empty());
        if (c.reason.empty())
            continue;
        // Only the first error counts: a single mistake may lead to others behind it, and the one
        // named first should be the cause.
        EXPECT_EQ(result.errors[0].line, c.line);
        EXPECT_EQ(result.errors[0].reason, c.reason);
    }

    // A button has two actions of its class: seven more are too many.
    std::string seven;
    // The comma goes in front of each entry but the first, which keeps the TOML array well formed.
    for (int i = 0; i < 7; ++i)
        seven += std::string(i ? ", " : "") + "[\"Act\", \"F1\", 3]";
    Write("m.toml", head + "[[ux_button]]\nname = \"B\"\nactions = [" + seven + "]\n");
    {
        TCompileResult result;
        ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        // The limit of eight includes the class's own actions: 7 + 2 = 9 is refused, so a button
        // has room for six more. The message names the two because the manifest itself shows only
        // seven.
        EXPECT_EQ(result.errors[0].reason, "ux_button: at most 8 named actions (2 are the class's own)");
    }

    // Nine actions: at most eight.
    std::string nine;
    // A check box has no actions of its own, so it takes nine written ones to pass the limit, and
    // the message has no remark about the class.
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? ", " : "") + "[\"$OnClick\", \"Space\", 0]";
    Write("m.toml", head + "[[ux_checkbox]]\nname = \"A\"\nactions = [" + nine + "]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    EXPECT_EQ(result.errors[0].reason, "ux_checkbox: at most 8 named actions");
}
}  // namespace
