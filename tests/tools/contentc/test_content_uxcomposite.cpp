// Composite controls and tooltips of UI layouts: a combo box with its drop-down form, list and scroller
// written by the content build, loaded back, relinked and driven; and the errors of wrong composites.

#include "content_fixture.h"
#include "loaded_control.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.stacker.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

using namespace UX;

namespace
{
// Builds the manifest text of the four list rows, Item0 to Item3, each a picture box holding one
// label. The names must match rows and first_row in kCombo. The right anchor of -30 leaves room
// for the scroller: 300 - 30 = 270, which is both the label's width and the scroller's x position.
std::string Rows()
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        // For i = 2 this gives the row Item2 and its label Item2Name, whose parent is Item2.
        const std::string row = "Item" + std::to_string(i);
        text += "[[ux_picturebox]]\nname = \"" + row + "\"\nparent = \"List\"\nsize = [300, 40]\n"
                "anchors = { left = 0, top = 0, right = -30, bottom = 0 }\n"
                "[[ux_label]]\nname = \"" + row + "Name\"\ncell = \"itemname\"\nparent = \"" + row +
                "\"\nsize = [270, 40]\n";
    }
    return text;
}

// The combo box names its button, label, list and tooltip before they are declared, so a
// successful build also shows that names resolve forwards. The sizes belong together: a list 160
// high with rows of 40 shows 4 of the 6 entries, which makes the scroller necessary, and up
// button, track and down button fill its height as 30 + 100 + 30.
const std::string kCombo = R"([repository]
id = 84
[[ux_layer]]
name = "Windows"
[[ux_layer]]
name = "Popups"
[[ux_form]]
name = "Options"
scale_mode = 0
layer = 0
position = [0, 0]
size = [1920, 1200]
[[ux_combobox]]
name = "Quality"
parent = "Options"
position = [100, 100]
size = [300, 40]
drop = "QualityDrop"
label = "QualityText"
drop_form = "QualityList"
list = "List"
first_row = "Item0"
entries = ["locaLow", "locaMedium", "locaHigh", "locaHigher", "locaHighest", "locaUltra"]
values = [10, 20, 30, 40, 50, 60]
selected = 1
max_rows = 4
tip = "Tip"
flags = ["tooltip"]
[[ux_button]]
name = "QualityDrop"
parent = "Quality"
position = [260, 0]
size = [40, 40]
[[ux_label]]
name = "QualityText"
parent = "Quality"
size = [200, 40]
[[ux_form]]
name = "QualityList"
scale_mode = 0
layer = 1
size = [300, 160]
visible = false
[[ux_gridview]]
name = "List"
parent = "QualityList"
size = [300, 160]
anchors = { left = 0, top = 0, right = 0, bottom = 0 }
rows = ["Item0", "Item1", "Item2", "Item3"]
scroller = "ListScroller"
row_height = 40.0
[[ux_vscroller]]
name = "ListScroller"
parent = "List"
position = [270, 0]
size = [30, 160]
up = "ListUp"
down = "ListDown"
thumb = "ListThumb"
[[ux_button]]
name = "ListUp"
parent = "ListScroller"
size = [30, 30]
[[ux_button]]
name = "ListDown"
parent = "ListScroller"
position = [0, 130]
size = [30, 30]
[[ux_button]]
name = "ListThumb"
parent = "ListScroller"
position = [0, 30]
size = [30, 30]
[[ux_label]]
name = "TipLabel"
parent = "Options"
visible = false
[[ux_tooltip]]
name = "Tip"
label = "TipLabel"
show_delay = 0.25
offset = [4, 2]
placement = 1
)" + Rows();

TEST_F(ContentTest, AComboBoxLoadsWithItsListAndIsDriven)
{
    Write("combo.toml", kCombo);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("combo.toml"), Path("combo.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("combo.data").c_str(), 0), 0);
    // Called by hand after the load; the link checks below read the controls in the state it
    // leaves.
    gUXManager->OnClusterLoad();
    // The class name is passed beside the C++ type, so the two must agree, or the type must be a
    // base class as in the last test.
    auto* combo = Loaded<TComboBox>("TComboBox", "Quality");
    auto* list = Loaded<TGridView>("TGridView", "List");
    auto* form = Loaded<TForm>("TForm", "QualityList");
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(combo->pDrop, Loaded<TButton>("TButton", "QualityDrop"));
    EXPECT_EQ(combo->pLabel, Loaded<TLabel>("TLabel", "QualityText"));
    EXPECT_EQ(combo->pDropForm, form);
    EXPECT_EQ(combo->pListBox, list);
    // Texts and values pair up by index: entry 5 is locaUltra with 60, entry 2 is locaHigh with
    // 30.
    EXPECT_EQ(combo->entries.count, 6);
    EXPECT_EQ(combo->entries.aValue[5], 60);
    EXPECT_EQ(combo->entries.aText[2].key, TName("locaHigh"));
    EXPECT_EQ(combo->maxVisibleRows, 4);
    // A wrong count ends the test here, because the next line reads aDetail[3], the last of the
    // four rows.
    ASSERT_EQ(list->rowControlCount, 4);
    EXPECT_EQ(list->aDetail[3]->UserData, 3);
    auto* scroller = Loaded<TVScroller>("TVScroller", "ListScroller");
    EXPECT_EQ(list->pVScroller, scroller);
    EXPECT_EQ(scroller->pSlider, Loaded<TButton>("TButton", "ListThumb"));
    // The tooltip: the UX manager's, named by the combo box.
    ASSERT_NE(gUXManager->pToolTip, nullptr);
    EXPECT_EQ(combo->pToolTip, gUXManager->pToolTip);
    // A static_cast is not checked at run time; it relies on ux_tooltip making a TSimpleToolTip.
    auto* tip = static_cast<TSimpleToolTip*>(gUXManager->pToolTip);
    EXPECT_EQ(tip->pLabel, Loaded<TLabel>("TLabel", "TipLabel"));
    EXPECT_FLOAT_EQ(tip->showDelay, 0.25f);
    EXPECT_EQ(tip->placement, 1);

    // Driven: opened, a row chosen, closed again.
    Loaded<TForm>("TForm", "Options")->InitializeTree();
    // Walks the sibling chain of the combo box's children, among them its button and label, and
    // initialises them before the combo box itself.
    for (TControl* c = combo->lChild.pFirst; c; c = c->pNext)
        c->InitializeTree();
    combo->InitializeTree();
    // The manifest's selected = 1 counts from zero, so the label shows the second entry.
    EXPECT_EQ(combo->pLabel->text.key, TName("locaMedium"));
    int changes = 0;
    // An event takes an object and one of its member functions. The count lives in the test's own
    // variable and is reached through a pointer, so it can be read after the event has fired.
    struct TCounter
    {
        int* count;
        int Count(TControl*, void*) { return ++*count, 0; }
    } counter{&changes};
    // Added before the list is opened, so the final count of 1 also proves that opening the list,
    // which marks a row, reports no change.
    combo->SelectionChangedEvent.Add(&counter, &TCounter::Count);
    // Fires the event directly, with no pointer position or hit test involved, so visibility and
    // layout cannot swallow the click.
    combo->pDrop->ClickEvent.Fire(combo->pDrop, nullptr);
    ASSERT_TRUE(combo->IsOpen());
    // Opening marks the row of the current selection in the list.
    EXPECT_EQ(list->selectedRow, 1);
    EXPECT_EQ(list->GetRowsThatFit(), 4);
    // Both flags are needed: a control that is being hidden could still carry kVisible.
    EXPECT_TRUE((scroller->Flags & kVisible) && !(scroller->Flags & kHiding));  // 6 entries, 4 rows
    // The click goes to the label inside the row, not to the row itself, so the row has to be
    // found from its cell. Row 3 stands for entry 3 because the list has not been scrolled.
    TControl* cell = list->aDetail[3]->lChild.pFirst;
    cell->ClickEvent.Fire(cell, nullptr);
    EXPECT_EQ(combo->selected, 3);
    EXPECT_EQ(combo->pLabel->text.key, TName("locaHigher"));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(combo->IsOpen());
    // None of the loaded pointers above may be used after this.
    gCluster->Clear();
}

TEST_F(ContentTest, WrongCompositesStopWithFileLineAndReason)
{
    const std::string head = "[repository]\nid = 85\n[[ux_label]]\nname = \"L\"\n";
    struct TCase
    {
        std::string body;
        int line;
        std::string reason;
    };
    std::string manyRows = "[[ux_gridview]]\nname = \"G\"\nrows = [";
    // 65 names are one more than the limit. All of them are L, which exists, so the count is the
    // error reported and not an unknown name.
    for (int i = 0; i < 65; ++i)
        manyRows += std::string(i ? ", " : "") + "\"L\"";
    manyRows += "]\n";
    const TCase cases[] = {
        {"[[ux_gridview]]\nname = \"G\"\nscroller = \"L\"\n", 5, "ux_gridview: 'L' is no ux_vscroller"},
        {"[[ux_combobox]]\nname = \"C\"\nlist = \"Nobody\"\n", 5, "ux_combobox: no control 'Nobody' in this manifest"},
        {manyRows, 7, "ux_gridview: at most 64 in 'rows'"},
        {"[[ux_trackbar]]\nname = \"T\"\nvalue = 40000\n", 5, "ux_trackbar: 'value' must lie in -32768..32767"},
        {"[[ux_selector]]\nname = \"S\"\nvalues = [1, 2.5]\n", 7,
         "ux_selector: 'values' must be a list of at most 256 whole numbers"},
        {"[[ux_button]]\nname = \"B\"\ntip = \"Nope\"\n", 5, "ux_button: no ux_tooltip 'Nope' in this manifest"},
        {"[[ux_tooltip]]\nname = \"T\"\nlabel = \"Nobody\"\n", 5, "ux_tooltip: no control 'Nobody' in this manifest"},
        {"[[ux_stacker]]\nname = \"S\"\nalignment = 30\n", 5, "ux_stacker: 'alignment' must lie in 0..22"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.body);
        Write("m.toml", head + c.body);
        // A fresh result for each case keeps errors[0] from being one left by the case before.
        TCompileResult result;
        ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors[0].line, c.line);
        EXPECT_EQ(result.errors[0].reason, c.reason);
    }
}
}  // namespace

// The game's own controls: each kind makes a control of its class, which the game's windows then bind.
TEST_F(ContentTest, GameControlKindsMakeTheirClasses)
{
    // Manifest kind on the left, class name on the right; the class name also serves as the
    // control's name with a 1 added, such as TStorageInfo1.
    const std::pair<const char*, const char*> kinds[] = {
        {"ux_simplestacker", "TSimpleStacker"}, {"ux_storageinfo", "TStorageInfo"},
        {"ux_storagebutton", "TStorageButton"}, {"ux_machineactions", "TMachineActions"},
        {"ux_machinebutton", "TMachineButton"}, {"ux_messagedisplay", "TMessageDisplay"},
        {"ux_messageinfo", "TMessageInfo"},     {"ux_playerinfo", "TPlayerInfo"},
        {"ux_tabbuttons", "TTabButtons"},       {"ux_building_radio", "TBuildingRadioButton"},
        {"ux_building_item", "TBuildingItem"}};
    std::string manifest = "[repository]\nid = 86\n[[ux_layer]]\nname = \"Hud\"\n[[ux_form]]\nname = \"Window\"\nscale_mode = 0\n"
                           "layer = 0\nsize = [400, 300]\n";
    for (const auto& [kind, className] : kinds)
        manifest += std::string("[[") + kind + "]]\nname = \"" + className + "1\"\nparent = \"Window\"\n"
                    "position = [10, 20]\nsize = [220, 80]\n";
    Write("gamecontrols.toml", manifest);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("gamecontrols.toml"), Path("gamecontrols.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("gamecontrols.data").c_str(), 0), 0);
    gUXManager->OnClusterLoad();
    for (const auto& [kind, className] : kinds)
    {
        // The lookup asks for the exact class by name, so a kind that made another class would
        // give null here. TControl is enough as the type, since only members of the base are read.
        TControl* c = Loaded<TControl>(className, (std::string(className) + "1").c_str());
        ASSERT_NE(c, nullptr) << kind;
        EXPECT_EQ(c->pParent, Loaded<TForm>("TForm", "Window")) << kind;
        // The width comes from size = [220, 80] and stays as written, although the form around it
        // is 400 wide.
        EXPECT_FLOAT_EQ(c->Layout.Offset.width, 220.0f) << kind;
    }
    gCluster->Clear();
}
