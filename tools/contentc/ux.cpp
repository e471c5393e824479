/*
 * Turns the UX tables of a manifest into the engine's styles, images, controls and layout lists.
 * ReadUXKind parses each table into entries kept per manifest, where objects still refer to each
 * other by name. CheckUXReferences then tests those names, and WriteUXObjects creates the objects
 * and replaces names by pointers and handles. The check has to come first, because the writer
 * looks names up without testing most of them. ResetUXEntries drops the parsed entries, while
 * EmptyUXObjects clears the created objects from the managers.
 */
#include "ux.h"
#include "userids.h"
#include "dependencies.h"
#include "sound.h"
#include "ogame/sound/gamesound.h"

#include <algorithm>
#include <set>

#include "core/cluster/cluster.h"
#include "core/system/templates/marray.h"
#include "core/system/text.h"
#include "engine/render/texture.h"
#include "engine/system/resource.h"
#include "farm/gamelogic/gamelogic.h"
#include "tablereader.h"
#include "uxcomposite.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.tab.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"
#include "uxcontrols.h"

// Plain text that ReadUXKind does not consult, so a new kind has to be added here as well as to
// the code that reads it.
const char* const kUXKinds = "ux_style, ux_image, ux_checkbox, ux_layer, ux_form, ux_button, ux_label, ux_picturebox, "
                             "ux_radiobutton, ux_tab, ux_tabcontrol, ux_textbox, ux_vscroller, ux_panel, ux_slider, "
                             "ux_gridview, ux_stacker, ux_trackbar, ux_combobox, ux_selector, ux_tooltip, ux_instance, ux, "
                             "ux_simplestacker, ux_storageinfo, ux_storagebutton, ux_machineactions, "
                             "ux_machinebutton, ux_messagedisplay, ux_messageinfo, ux_playerinfo, "
                             "ux_showroom_label, ux_showroom_radio, ux_filter_button, ux_machine_filters, "
                             "ux_color_button, ux_upgraderoom_color_button, ux_upgrade_checkbox, "
                             "ux_machine_shop_upgrade, ux_upgraderoom_checkbox, ux_tabbuttons, "
                             "ux_building_radio, ux_building_item";

namespace
{
// Indexed by the state number, so the order must match the UX state constants. The names are also
// the keys of a style's state subtables.
const char* const kStateNames[UX::kStateCount] = {"hidden", "focused", "normal", "pressed", "disabled", "hover"};

// The error text in ReadImageFields repeats these names by hand; keep the two in step.
const std::vector<std::pair<const char*, int32_t>> kImageModes = {{"stretch", UX::kImageStretch},
                                                                   {"vertical", UX::kImageVerticalSlices},
                                                                   {"horizontal", UX::kImageHorizontalSlices},
                                                                   {"nine", UX::kImageNineSlices},
                                                                   {"tile", UX::kImageTile}};

// Words accepted in a control's 'flags' list, each with the bit that ReadBits sets for it.
const std::vector<std::pair<const char*, uint32_t>> kControlFlags = {
    {"tab_stop", UX::kTabStop},
    {"pointer_transparent", UX::kPointerTransparent},
    {"tooltip", UX::kToolTip},
    {"keeps_capture", UX::kKeepsCapture},
    {"part", UX::kPart},
    {"actions_from_children", UX::kActionsFromChildren},
    {"update_hidden", UX::kUpdateHidden},
    {"hit_outside_parent", UX::kHitOutsideParent},
    {"no_clip", UX::kNoClip},
    {"clip", UX::kClip},
    {"fixed_layout", UX::kFixedLayout},
    {"pointer_when_disabled", UX::kPointerWhenDisabled},
    {"pass_pointer", UX::kPassPointer}};

const std::vector<std::pair<const char*, uint32_t>> kFormOptions = {{"draggable", UX::kFormDraggable},
                                                                     {"focus_first", UX::kFormFocusFirst},
                                                                     {"leave_drops", UX::kFormLeaveDrops},
                                                                     {"modal", UX::kFormModal},
                                                                     {"attach_to_modal", UX::kFormAttachToModal}};

// The control kinds: the manifest's name and the control manager's class name.
struct TControlKind
{
    const char* kind;
    const char* className;
};
// Each kind here also needs a branch in WithControls, which supplies the C++ type. Without that
// branch CreateControl would pass the kind on to the composites, and EmptyUXObjects would leave
// its array filled.
const TControlKind kControlKinds[] = {
    {"ux_checkbox", "TCheckBox"}, {"ux_layer", "TLayer"},   {"ux_form", "TForm"},
    {"ux_button", "TButton"},     {"ux_label", "TLabel"},   {"ux_picturebox", "TPictureBox"},
    {"ux_radiobutton", "TRadioButton"}, {"ux_tab", "TTab"}, {"ux_tabcontrol", "TTabControl"},
    {"ux_textbox", "TTextBox"}};

// WriteClassFields casts the controls of these kinds to TCheckBox, so a kind added here must have
// a class derived from it. These kinds also take the pair of styles for unchecked and checked.
bool IsCheckKind(const std::string& kind)
{
    return kind == "ux_checkbox" || kind == "ux_radiobutton" || kind == "ux_tab" || kind == "ux_showroom_radio";
}

// An image attribute: its record (mode, UV rectangle, language flag) and the texture it names.
struct TImageFields
{
    // Tells an absent image from one with default values; ApplyImage leaves its target alone while
    // this is false.
    bool set = false;
    // Set by the caller before ReadImageFields runs, since that function reports a bad mode at
    // this line.
    int line = 0;
    std::string texture;
    UX::TImage image;
};

// A parsed ux_style. The images stay beside the record because their textures are known only by
// name until WriteUXObjects has the resource map.
struct TStyleEntry
{
    int line = 0;
    std::string name;
    std::string sound;  // the game sound its controls' clicks play
    UX::TTransitionStyle record;
    TImageFields images[UX::kStateCount];
};

struct TImageEntry
{
    int line = 0;
    std::string userId;
    TImageFields image;
};

// One struct serves the control kinds together: the fields that a kind does not read keep their
// defaults, and WriteClassFields picks the relevant ones by kind.
struct TControlEntry
{
    int line = 0;
    std::string file;  // the manifest's file it is written in (an included one, or the manifest)
    std::string kind;
    std::string name, parent, style;
    // When false, the size is taken from a texture of the control's style, if it has one.
    bool hasSize = false;
    float position[2] = {0, 0}, size[2] = {0, 0};
    // The default ties a control to the left and top edges; WriteUXObjects then fills both
    // distances from the position.
    UX::TEdges anchors{UX::kEdgeLeft | UX::kEdgeTop, 0, 0, 0, 0};
    bool anchorLeft = false, anchorTop = false;  // given in the anchors table
    // A tabIndex of -1 means none was given, and the created control then keeps the index it
    // already has.
    int64_t scaleMode = 0, clipStage = 3, tabIndex = -1, userData = 0;
    uint32_t flags = 0;
    bool visible = true, enabled = true;
    TImageFields background;
    // Its Offset is not read from the manifest as such; WriteUXObjects builds it from position and
    // size.
    UX::TTransition layout;
    std::string tooltip;
    std::vector<UX::TNamedAction> actions;
    // Stays 0 without an 'actions' field; errors about actions then fall back to the control's own
    // line.
    int actionsLine = 0;
    // Check boxes, radio buttons, tabs; labels and buttons take the text key too.
    std::string styles[2];
    bool checked = false;
    std::string text;
    bool toggle = false;
    // Forms.
    int64_t layer = 0;
    // Narrowed to 8 bits when it is written to the form.
    uint32_t options = 0;
    // Tab controls.
    std::vector<std::string> tabs, panels;
    int tabsLine = 0;
    int64_t selected = 0;
    float spacing = 0.0f;
    bool autoSize = false;
    // Text boxes.
    std::string value;
    int64_t maxLength = UX::kTextBoxDefaultLength;
    bool password = false;
    std::string placeholder;
    float caretInset = 2.0f;
    // Composites (uxcomposite.h) and the tooltip a control names.
    TCompositeFields composite;
    // Names a ux_tooltip control, unlike 'tooltip' above, which is a text key.
    std::string tip;
    // The name the control carries when several share it (the cells of grid rows).
    std::string cell;
};

// A list of controls that becomes one instance object of the UX manager. The name may be empty;
// UXTextKeys then looks further up the tree for a layout name.
struct TInstanceEntry
{
    int line = 0;
    std::string name;  // the game object's layout name (unique; a reader of the manifest's)
    std::vector<std::string> controls;
};

// What has been parsed for one manifest. The vectors keep the order of reading, which later
// decides the order of children, the numbers of layers and the order of the action-bearing list.
struct TUXEntries
{
    std::vector<TStyleEntry> styles;
    std::vector<TImageEntry> images;
    std::vector<TControlEntry> controls;
    std::vector<TInstanceEntry> instances;
    // The [ux] table.
    int line = 0;
    std::vector<std::string> actions;
    std::string shader;
};

// Keyed by the manifest's address. ResetUXEntries must run before a manifest is read again, or
// before another one takes the same address, because the readers append to what is already there.
std::map<const TManifest*, TUXEntries> sUxEntries;

// Creates an empty set on first access, so a manifest without UX tables needs no special case.
// References stay valid when other manifests are added, as std::map does not move its elements.
TUXEntries& UxEntries(const TManifest& m) { return sUxEntries[&m]; }

// Holds the images when no engine manager declares their class. The compiler has the game logic
// manager (the machines are its records), which holds them in the game: its images are then the
// level's, in that manager's array.
class TUXStore : public TClusterManager
{
public:
    // Made on the first call and kept for the life of the process; whether the store owns the
    // image array is decided once, at that moment.
    static TUXStore* Get()
    {
        static TUXStore* store = nullptr;
        if (store)
            return store;
        store = new TUXStore();
        // The array is added just when no manager is registered for the image class, so that the
        // class does not end up with two holders.
        if (!gCluster->GetArrayManager(UX::kClassImage))
        {
            store->AddArray(store->images, UX::TImage::GetClassInfo());
            store->ownsImages = true;
        }
        gCluster->BuildTypeTable();
        return store;
    }

    // Where the images go: the store's array, or the game logic manager's; null when neither.
    UX::TImage* AddImage()
    {
        // WriteUXObjects tests the null case before it adds an image, and reports it as an error.
        if (ownsImages)
            return images.Add();
        return GameImages() ? gGameLogicManager->aImage.Add() : nullptr;
    }
    // True when the manager registered for the image class is the game logic manager itself. Some
    // other engine manager gives false, and so does a missing game logic manager, even if no
    // manager holds the class.
    static bool GameImages()
    {
        return gGameLogicManager && gCluster->GetArrayManager(UX::kClassImage) == gGameLogicManager;
    }

    MArray<UX::TImage, 1, 4096> images;
    bool ownsImages = false;
};

// Sets the four edge bits together with the values, so margin = [1, 2, 3, 4] applies on each side.
// Without the field the edges keep both their old values and their flags.
void ReadEdges(TTableReader& r, const char* key, UX::TEdges* edges)
{
    float v[4];
    if (r.Numbers(key, v, 4))
        *edges = UX::TEdges{UX::kEdgeLeft | UX::kEdgeTop | UX::kEdgeRight | UX::kEdgeBottom, v[0], v[1], v[2], v[3]};
}

void ReadColor(TTableReader& r, const char* key, UX::TColor* color)
{
    float v[4];
    if (r.Numbers(key, v, 4))
        *color = UX::TColor{v[0], v[1], v[2], v[3]};
}

// The subtable of a field (a TOML table), or null (an error when the field is something else).
const toml::table* Subtable(TTableReader& r, const char* key, const std::string& what)
{
    // Null stands for both an absent field and one of the wrong type. Callers can treat the two
    // alike, since the error for the wrong type is already recorded here.
    const toml::node* node = r.Field(key, false);
    if (node && !node->is_table())
    {
        r.Error(LineOf(*node), what + ": '" + key + "' must be a table");
        return nullptr;
    }
    return node ? node->as_table() : nullptr;
}

// Names of a list mapped to bits; an unknown name is an error.
uint32_t ReadBits(TTableReader& r, const char* key, const std::string& kind, const char* what,
                  const std::vector<std::pair<const char*, uint32_t>>& names)
{
    // The bits are combined with OR, so a name listed twice does no harm and the order does not
    // matter. An absent list gives 0, and an unknown name adds an error but no bit.
    uint32_t bits = 0;
    std::vector<std::string> list;
    int line = 0;
    if (r.Strings(key, &list, &line))
        for (const std::string& name : list)
        {
            bool known = false;
            for (const auto& [text, bit] : names)
                if (name == text)
                {
                    bits |= bit;
                    known = true;
                }
            if (!known)
                r.Error(line, kind + ": unknown " + what + " '" + name + "'");
        }
    return bits;
}

// An integer field that must lie in a range.
void ReadInteger(TTableReader& r, const char* key, const std::string& kind, int64_t low, int64_t high, int line,
                 int64_t* out)
{
    // The range is tested just for a value that the manifest gives, so a default may lie outside
    // it: tab_index accepts 0..100000 while its default is -1. A value out of range is still left
    // in *out beside the error.
    if (r.Integer(key, out, false) && (*out < low || *out > high))
        r.Error(line, kind + ": '" + key + "' must lie in " + std::to_string(low) + ".." + std::to_string(high));
}

// The fields of an image: texture, mode, uv, language.
void ReadImageFields(TTableReader& t, const std::string& what, TImageFields* fields)
{
    // Marked as set even if the texture is missing; CheckImage therefore has to allow for an empty
    // texture name.
    fields->set = true;
    t.String("texture", &fields->texture, true);
    std::string mode;
    if (t.String("mode", &mode, false))
    {
        bool known = false;
        for (const auto& [name, value] : kImageModes)
            if (mode == name)
            {
                fields->image.mode = value;
                known = true;
            }
        // After an unknown word the image keeps its default mode, and reading goes on so that
        // further errors show up in the same run.
        if (!known)
            t.Error(fields->line, what + ": 'mode' must be one of stretch, vertical, horizontal, nine, tile");
    }
    // The order is left, top, right, bottom, in texture fractions: WriteUXObjects multiplies their
    // differences by the texture's size in pixels.
    float uv[4];
    if (t.Numbers("uv", uv, 4))
    {
        fields->image.uL = uv[0];
        fields->image.vT = uv[1];
        fields->image.uR = uv[2];
        fields->image.vB = uv[3];
    }
    // Only a true value changes the flags; false is the same as leaving the field out.
    bool language = false;
    if (t.Bool("language", &language) && language)
        fields->image.flags |= UX::kImageLanguage;
}

// An image attribute written as a table.
void ReadImage(TTableReader& r, const char* key, const std::string& what, const std::string& file,
               std::vector<TContentError>* errors, TImageFields* fields)
{
    // The subtable gets a reader of its own, whose messages carry the outer name and the key, such
    // as "ux_button: background".
    const toml::table* table = Subtable(r, key, what);
    if (!table)
        return;
    fields->line = LineOf(*table);
    const std::string inner = what + ": " + key;
    TTableReader t(*table, inner, file, fields->line, errors);
    ReadImageFields(t, inner, fields);
    t.Finish();
}

// The attributes a state of a style and a control share.
void ReadAttributes(TTableReader& r, UX::TTransition* t)
{
    // Shared by style states and by a control's own layout. The fields are optional, and one that
    // is absent leaves the value in *t as it was, so the defaults of TTransition show through.
    ReadColor(r, "color", &t->Color);
    r.Numbers("scale", t->Scale, 2);
    ReadEdges(r, "margin", &t->Margin);
    ReadEdges(r, "padding", &t->Padding);
    ReadEdges(r, "hit_margin", &t->HitMargin);
    std::string font;
    if (r.String("font", &font, false))
        t->Font = TName(font.c_str());
    r.Number("font_size", &t->FontSize);
    ReadColor(r, "text_color", &t->TextColor);
    int64_t format = 0;
    if (r.Integer("text_format", &format, false))
        t->TextFormat = uint32_t(format);
}

void ReadStyles(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "ux_style", m->file, errors))
    {
        TStyleEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "ux_style", m->file, e.line, errors);
        r.String("name", &e.name, true);
        e.record.Name = TName(e.name.c_str());
        r.String("sound", &e.sound, false);
        ReadEdges(r, "clip_margin", &e.record.ClipMargin);
        // The state number selects the subtable's name, the transition and the image slot alike.
        for (int s = 0; s < UX::kStateCount; ++s)
        {
            const toml::table* state = Subtable(r, kStateNames[s], "ux_style");
            // A state that is left out keeps its default transition and an image that is not set.
            if (!state)
                continue;
            const std::string what = std::string("ux_style: ") + kStateNames[s];
            TTableReader t(*state, what, m->file, LineOf(*state), errors);
            UX::TTransition& transition = e.record.aTransition[s];
            ReadImage(t, "image", what, m->file, errors, &e.images[s]);
            float offset[4];
            if (t.Numbers("offset", offset, 4))
                transition.Offset = UX::TRect{offset[0], offset[1], offset[2], offset[3]};
            ReadAttributes(t, &transition);
            // One variable serves both options below. Bool's result is tested first, so a value
            // left from the first option cannot count for the second.
            bool flag = false;
            if (t.Bool("animate_scale", &flag) && flag)
                transition.Flags |= UX::kTransitionScale;
            if (t.Bool("unused", &flag) && flag)
                transition.Flags |= UX::kTransitionUnused;
            t.Number("duration", &transition.Duration);
            t.Finish();
        }
        r.Finish();
        // Stored even if fields had errors, so that the later checks still find the name and do
        // not add a false "no ux_style" message for each control that uses it.
        UxEntries(*m).styles.push_back(e);
    }
}

void ReadImages(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "ux_image", m->file, errors))
    {
        TImageEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "ux_image", m->file, e.line, errors);
        r.String("user_id", &e.userId, true);
        // The image fields sit directly in the ux_image table, so the line is copied by hand and
        // the same reader goes on to read them.
        e.image.line = e.line;
        ReadImageFields(r, "ux_image", &e.image);
        r.Finish();
        UxEntries(*m).images.push_back(e);
    }
}

// The fields every control has; the reader is finished by the caller after its class's fields.
void ReadControlPart(TTableReader& r, const std::string& kind, TControlEntry* e, const std::string& file,
                     std::vector<TContentError>* errors)
{
    r.String("name", &e->name, true);
    r.String("parent", &e->parent, false);
    r.Numbers("position", e->position, 2);
    // Records whether a size was given, since a size of 0 x 0 cannot tell that by itself.
    e->hasSize = r.Numbers("size", e->size, 2);
    if (const toml::table* anchors = Subtable(r, "anchors", kind))
    {
        TTableReader a(*anchors, kind + ": anchors", file, LineOf(*anchors), errors);
        UX::TEdges& edges = e->anchors;
        // An anchors table replaces the default rather than adding to it: with only 'right' given,
        // the control is no longer tied to the left edge or the top.
        edges = UX::TEdges{0, 0, 0, 0, 0};
        // Pairs each key with its bit and the value it fills. The centre anchors have no storage
        // of their own: center_x = 10 sets kAnchorCenterX and puts 10 into 'left', and center_y
        // uses 'top' in the same way.
        const struct
        {
            const char* key;
            uint32_t bit;
            float* value;
        } fields[] = {{"left", UX::kEdgeLeft, &edges.left},        {"top", UX::kEdgeTop, &edges.top},
                      {"right", UX::kEdgeRight, &edges.right},     {"bottom", UX::kEdgeBottom, &edges.bottom},
                      {"center_x", UX::kAnchorCenterX, &edges.left}, {"center_y", UX::kAnchorCenterY, &edges.top}};
        for (const auto& f : fields)
            if (a.Number(f.key, f.value))
            {
                edges.flags |= f.bit;
                // Compared by address, so 'left' and 'center_x' both count as having given the
                // left value.
                e->anchorLeft |= f.value == &edges.left;
                e->anchorTop |= f.value == &edges.top;
            }
        a.Finish();
        // Both keys write the same float and the later one would silently win, so the pair is
        // refused. The same holds for 'top' and 'center_y' below.
        if ((edges.flags & UX::kEdgeLeft) && (edges.flags & UX::kAnchorCenterX))
            a.Error(LineOf(*anchors), kind + ": anchors: 'left' and 'center_x' share one value");
        if ((edges.flags & UX::kEdgeTop) && (edges.flags & UX::kAnchorCenterY))
            a.Error(LineOf(*anchors), kind + ": anchors: 'top' and 'center_y' share one value");
    }
    // A form says how it meets the window: laid out at scale 1 in reference units, it would leave a
    // window smaller than 1920 x 1200.
    if (kind == "ux_form" && !r.Field("scale_mode", false))
        r.Error(e->line, kind + ": 'scale_mode' is required (3 fits 1920 x 1200 into the window)");
    ReadInteger(r, "scale_mode", kind, 0, 7, e->line, &e->scaleMode);
    ReadInteger(r, "clip_stage", kind, 0, 4, e->line, &e->clipStage);
    ReadInteger(r, "tab_index", kind, 0, 100000, e->line, &e->tabIndex);
    e->flags = ReadBits(r, "flags", kind, "flag", kControlFlags);
    r.Bool("visible", &e->visible);
    r.Bool("enabled", &e->enabled);
    r.String("style", &e->style, false);
    ReadImage(r, "background", kind, file, errors, &e->background);
    ReadAttributes(r, &e->layout);
    r.String("tooltip", &e->tooltip, false);
    r.String("tip", &e->tip, false);
    r.String("cell", &e->cell, false);
    r.Integer("user_data", &e->userData, false);
    // Each entry is a list such as [name, key, 1]. This limit covers the manifest's own actions;
    // WriteUXObjects tests the sum again once the class has registered its actions.
    if (const toml::node* actions = r.Field("actions", false))
    {
        e->actionsLine = LineOf(*actions);
        const toml::array* list = actions->as_array();
        const std::string must = kind + ": 'actions' must be a list of [name, key, scope] entries";
        if (!list)
            r.Error(LineOf(*actions), must);
        else if (list->size() > size_t(UX::kControlMaxActions))
            r.Error(LineOf(*actions), kind + ": at most 8 named actions");
        else
            for (const toml::node& item : *list)
            {
                const toml::array* entry = item.as_array();
                if (!entry || entry->size() != 3 || !(*entry)[0].is_string() || !(*entry)[1].is_string() ||
                    !(*entry)[2].is_integer())
                {
                    r.Error(LineOf(*actions), must);
                    // Stops at the first malformed entry, so a list that is wrong throughout gives
                    // one message and not one per entry.
                    break;
                }
                UX::TNamedAction action{};
                action.name = TName((*entry)[0].as_string()->get().c_str());
                const int64_t scope = (*entry)[2].as_integer()->get();
                if (scope < 0 || scope > 3)
                    r.Error(LineOf(*actions), kind + ": the scope of a named action must lie in 0..3");
                action.scope = int32_t(scope);
                const std::string key = (*entry)[1].as_string()->get();
                // Parse fills the binding from the key's text and returns 0 when it succeeds.
                if (action.bind.Parse(key.c_str()) != 0)
                    r.Error(LineOf(*actions), kind + ": unknown key '" + key + "'");
                e->actions.push_back(action);
            }
    }
}

// The fields of a control kind after the control part.
void ReadClassFields(TTableReader& r, TControlEntry& e)
{
    // Runs after ReadControlPart, because the tests for forms and layers look at the parent read
    // there.
    const std::string& kind = e.kind;
    if (IsCheckKind(kind))
    {
        std::vector<std::string> styles;
        int stylesLine = 0;
        if (r.Strings("styles", &styles, &stylesLine))
        {
            // The pair is indexed by the checked state, 0 unchecked and 1 checked. With any other
            // count both names stay empty.
            if (styles.size() != 2)
                r.Error(stylesLine, kind + ": 'styles' must name two styles (unchecked, checked)");
            else
                e.styles[0] = styles[0], e.styles[1] = styles[1];
        }
        r.Bool("checked", &e.checked);
    }
    if (IsCheckKind(kind) || kind == "ux_button" || kind == "ux_label")
        r.String("text", &e.text, false);
    if (kind == "ux_radiobutton")
        r.Bool("toggle", &e.toggle);
    if (kind == "ux_form")
    {
        ReadInteger(r, "layer", kind, 0, 1, e.line, &e.layer);
        e.options = ReadBits(r, "options", kind, "option", kFormOptions);
        // A form is attached through its 'layer' number, which counts the manifest's ux_layer
        // tables from 0. A parent as well would give it two places in the tree.
        if (!e.parent.empty())
            r.Error(e.line, kind + ": a form's parent is its layer");
    }
    if (kind == "ux_layer" && !e.parent.empty())
        r.Error(e.line, kind + ": a layer has no parent");
    if (kind == "ux_tabcontrol")
    {
        int panelsLine = 0;
        r.Strings("tabs", &e.tabs, &e.tabsLine);
        r.Strings("panels", &e.panels, &panelsLine);
        if (e.tabs.size() > size_t(UX::kTabControlTabs))
            r.Error(e.tabsLine, kind + ": at most 32 tabs");
        // Tabs and panels are paired by position, and the writer indexes both lists with the tab's
        // number, so the lengths must agree. If only panels were given there is no line for the
        // tabs, and the control's line is used.
        if (e.panels.size() != e.tabs.size())
            r.Error(e.tabsLine ? e.tabsLine : e.line, kind + ": 'panels' must name one control per tab");
        ReadInteger(r, "selected", kind, 0, UX::kTabControlTabs - 1, e.line, &e.selected);
        r.Number("spacing", &e.spacing);
        r.Bool("auto_size", &e.autoSize);
    }
    if (kind == "ux_textbox")
    {
        ReadInteger(r, "max_length", kind, 0, UX::kTextBoxMaxLength, e.line, &e.maxLength);
        // In the assignment the first star follows the pointer to the toml value and the second
        // takes the string out of it.
        if (const toml::node* value = r.Typed(
                "value", false, [](const toml::node& n) { return n.is_string(); }, "a text"))
            e.value = **value->as_string();
        r.Bool("password", &e.password);
        r.String("placeholder", &e.placeholder, false);
        r.Number("caret_inset", &e.caretInset);
    }
    // Called for the basic kinds too, with the kind passed along for the composite code to act on.
    ReadCompositeFields(r, kind, e.line, &e.composite);
}

void ReadControls(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, kind, m->file, errors))
    {
        TControlEntry e;
        e.kind = kind;
        // Kept per control because UXTextKeys reports the file of each key, and m->file alone
        // would not say which file a control came from.
        e.file = m->file;
        e.line = LineOf(*table);
        TTableReader r(*table, e.kind, m->file, e.line, errors);
        ReadControlPart(r, e.kind, &e, m->file, errors);
        ReadClassFields(r, e);
        // Finish has to wait until both the common fields and those of the class have been read.
        r.Finish();
        UxEntries(*m).controls.push_back(e);
    }
}

void ReadInstances(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "ux_instance", m->file, errors))
    {
        TInstanceEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "ux_instance", m->file, e.line, errors);
        r.String("name", &e.name, false);
        int line = 0;
        r.Strings("controls", &e.controls, &line);
        // The instance object has a fixed array of entries, and WriteUXObjects fills it without
        // testing the count again.
        if (e.controls.size() > size_t(UX::kInstanceObjectEntries))
            r.Error(line, "ux_instance: at most 128 controls");
        r.Finish();
        UxEntries(*m).instances.push_back(e);
    }
}

void ReadUXTable(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    // Unlike the other kinds, [ux] is a single table and not a list of tables. Its line serves for
    // later errors about the actions and the shader.
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'ux' must be written as a [ux] table"});
        return;
    }
    TUXEntries& entries = UxEntries(*m);
    entries.line = LineOf(*table);
    TTableReader r(*table, "ux", m->file, entries.line, errors);
    int line = 0;
    // This bounds the named controls alone; the writer adds further controls to the list and tests
    // the total.
    if (r.Strings("actions", &entries.actions, &line) && entries.actions.size() > size_t(UX::kActionBearingEntries))
        r.Error(line, "ux: at most 256 action-bearing controls");
    r.String("shader", &entries.shader, false);
    r.Finish();
}

std::set<std::string> TextureNames(const TManifest& m)
{
    std::set<std::string> names;
    for (const TTextureEntry& t : m.textures)
        names.insert(t.name);
    return names;
}

void CheckImage(const TManifest& m, const std::set<std::string>& textures, const TImageFields& fields,
                const std::string& what, std::vector<TContentError>* errors)
{
    // An empty texture name is passed over because the reader already asks for that field as
    // required.
    if (fields.set && !fields.texture.empty() && !textures.count(fields.texture))
        errors->push_back({m.file, fields.line, what + ": no texture '" + fields.texture + "' in this manifest"});
}

// Separates the manifest's own game sounds from those that must come from a dependency.
bool HoldsGameSound(const TManifest& m, const std::string& name)
{
    for (const TGameSoundEntry& g : SoundEntries(m).gameSounds)
        if (g.name == name)
            return true;
    return false;
}

// The manifest's game sound of that name, made before the layouts.
TGameSound* OwnGameSound(const std::string& name)
{
    // Game sounds are compared by the low 32 bits of the name's value, the form in which their
    // identifier is stored. Null when none matches.
    const uint32_t identifier = uint32_t(TName(name.c_str()).value);
    for (int i = 0; i < gGameSoundManager->sounds.GetCount(); ++i)
        if (gGameSoundManager->sounds[i]->identifier == identifier)
            return gGameSoundManager->sounds[i];
    return nullptr;
}

const char* ClassNameOf(const std::string& kind)
{
    // The basic kinds are searched first, then the composites. ReadUXKind takes a non-null result
    // as the sign that the kind is a control.
    for (const TControlKind& k : kControlKinds)
        if (kind == k.kind)
            return k.className;
    return CompositeClassName(kind);
}

UX::TControlManager* ManagerOf(const std::string& kind)
{
    const char* name = ClassNameOf(kind);
    return name ? UX::TControlManager::Find(TName(name)) : nullptr;
}

// Runs an operation on the control array of a kind's class.
template <class F>
void WithControls(const std::string& kind, F f)
{
    // Each branch passes a pointer to a different array type, so f must be generic, such as a
    // lambda with an auto* parameter. For a kind not listed here f is not called at all.
    if (kind == "ux_checkbox")
        f(ControlsOf<UX::TCheckBox>("TCheckBox"));
    else if (kind == "ux_layer")
        f(ControlsOf<UX::TLayer>("TLayer"));
    else if (kind == "ux_form")
        f(ControlsOf<UX::TForm>("TForm"));
    else if (kind == "ux_button")
        f(ControlsOf<UX::TButton>("TButton"));
    else if (kind == "ux_label")
        f(ControlsOf<UX::TLabel>("TLabel"));
    else if (kind == "ux_picturebox")
        f(ControlsOf<UX::TPictureBox>("TPictureBox"));
    else if (kind == "ux_radiobutton")
        f(ControlsOf<UX::TRadioButton>("TRadioButton"));
    else if (kind == "ux_tab")
        f(ControlsOf<UX::TTab>("TTab"));
    else if (kind == "ux_tabcontrol")
        f(ControlsOf<UX::TTabControl>("TTabControl"));
    else if (kind == "ux_textbox")
        f(ControlsOf<UX::TTextBox>("TTextBox"));
}

UX::TControl* CreateControl(const std::string& kind)
{
    UX::TControl* control = nullptr;
    // The array may be null, and the kind may have no branch; in both cases control stays null and
    // the composite code gets its turn. If that fails too, WriteUXObjects reports the missing
    // manager.
    WithControls(kind, [&](auto* controls) {
        if (controls)
            control = controls->Add();
    });
    return control ? control : CreateCompositeControl(kind);
}

void ApplyImage(const TImageFields& fields, std::map<std::string, TResource*>& resources, UX::TImage* image)
{
    if (!fields.set)
        return;
    *image = fields.image;
    // Follows the copy above, which would otherwise overwrite the texture. The lookup relies on
    // CheckUXReferences having found the name.
    image->SetTexture(static_cast<TTexture*>(resources[fields.texture]));
}

// Clears a parent-state bit on every descendant (a hidden or disabled control's subtree).
void ClearBelow(UX::TControl* control, uint32_t bit)
{
    // The control's own flags are left alone. Bits are only cleared, never set, so nested hidden
    // controls may be handled in any order. The children must already be linked, or the walk finds
    // nothing.
    for (UX::TControl* child = control->lChild.pFirst; child; child = child->pNext)
    {
        child->Flags &= ~bit;
        ClearBelow(child, bit);
    }
}

// The fields of a control's own class.
void WriteClassFields(const TControlEntry& e, UX::TControl* c, std::map<std::string, UX::TTransitionStyle*>& styles)
{
    // Runs while the controls are still being created, so it writes only what needs no other
    // control. The tabs and panels of a tab control are filled in later, when the whole set
    // exists.
    if (IsCheckKind(e.kind))
    {
        auto* box = static_cast<UX::TCheckBox*>(c);
        // Entry 0 is the unchecked style and entry 1 the checked one; a style that was not named
        // becomes null.
        for (int i = 0; i < 2; ++i)
            box->apStyle[i] = e.styles[i].empty() ? nullptr : styles[e.styles[i]];
        box->checked = e.checked ? 1 : 0;
        if (!e.text.empty())
            box->text.AssignId(TName(e.text.c_str()));
        if (e.kind == "ux_radiobutton")
            static_cast<UX::TRadioButton*>(c)->toggle = e.toggle ? 1 : 0;
    }
    else if (e.kind == "ux_button" || e.kind == "ux_label")
    {
        if (!e.text.empty())
            static_cast<UX::TLabel*>(c)->text.AssignId(TName(e.text.c_str()));
    }
    else if (e.kind == "ux_form")
    {
        auto* form = static_cast<UX::TForm*>(c);
        form->layerIndex = int32_t(e.layer);
        form->options = uint8_t(e.options);
    }
    else if (e.kind == "ux_textbox")
    {
        auto* box = static_cast<UX::TTextBox*>(c);
        box->maxLength = uint16_t(e.maxLength);
        box->password = e.password ? 1 : 0;
        box->caretInset = e.caretInset;
        if (!e.placeholder.empty())
            box->placeholder = TName(e.placeholder.c_str());
        // The count includes one more unit than the conversion returns: with n = 3, textCount is
        // 4. An empty or failed conversion gives 0 and not 1.
        const int n = __Utf8ToUtf16(box->aText, UX::kTextBoxCapacity, e.value.c_str());
        box->textCount = n > 0 ? n + 1 : 0;
        // Comes after the text and its count have been set.
        box->ResetCaret();
    }
}
}  // namespace

bool ReadUXKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    // The result says whether the kind belongs to the UX code, not whether the table was valid: a
    // recognised kind returns true even when errors were added. The composite reader is asked
    // last, and its refusal gives the false.
    if (kind == "ux_style")
        ReadStyles(node, m, errors);
    else if (kind == "ux_image")
        ReadImages(node, m, errors);
    else if (ClassNameOf(kind))
        ReadControls(kind, node, m, errors);
    else if (kind == "ux_instance")
        ReadInstances(node, m, errors);
    else if (kind == "ux")
        ReadUXTable(node, m, errors);
    else if (!ReadCompositeKind(kind, node, m, errors))
        return false;
    return true;
}

std::vector<TUXTextKey> UXTextKeys(const TManifest& m)
{
    const TUXEntries& entries = UxEntries(m);
    std::map<std::string, const TControlEntry*> byName;
    // With a repeated name the first control is kept; the duplicate is reported by
    // CheckUXReferences.
    for (const TControlEntry& c : entries.controls)
        byName.emplace(c.name, &c);
    // A control's layout: the instance that lists it or a control above it, else its root control.
    std::map<std::string, std::string> instanceOf;
    for (const TInstanceEntry& instance : entries.instances)
        for (const std::string& control : instance.controls)
            instanceOf.emplace(control, instance.name);
    // Climbs from the control to its root and stops at the first one listed by a named instance. A
    // label inside a form listed by the instance "Menu" gives "Menu"; without such an instance it
    // gives the form's name.
    auto layoutOf = [&](const TControlEntry& c) {
        const TControlEntry* at = &c;
        // The bound ends the climb even when the parents form a circle, so this does not depend on
        // the reference check having passed.
        for (size_t depth = 0; depth <= entries.controls.size(); ++depth)
        {
            auto named = instanceOf.find(at->name);
            // An instance without a name is passed over, and the climb goes on.
            if (named != instanceOf.end() && !named->second.empty())
                return named->second;
            auto parent = byName.find(at->parent);
            if (at->parent.empty() || parent == byName.end())
                break;
            at = parent->second;
        }
        return at->name;
    };
    std::vector<TUXTextKey> keys;
    for (const TControlEntry& c : entries.controls)
    {
        std::vector<std::string> shown = {c.text, c.tooltip, c.placeholder};
        // The strings in a composite's "entries" list are reported as text keys too, each with the
        // line of its control.
        auto listed = c.composite.lists.find("entries");
        if (listed != c.composite.lists.end())
            shown.insert(shown.end(), listed->second.begin(), listed->second.end());
        for (const std::string& key : shown)
            if (!key.empty())
                keys.push_back({c.file, c.line, key, c.kind, c.name, layoutOf(c)});
    }
    return keys;
}

void ListUXUserIds(const TManifest& m, std::vector<TUserIdUse>* uses)
{
    // These uses are compared with the other kinds in CheckUserIds. The ids must match those that
    // WriteUXObjects registers, including the fixed "Shader_UX".
    const TUXEntries& entries = UxEntries(m);
    for (const TImageEntry& i : entries.images)
        uses->push_back({i.userId, "ux_image", i.userId, i.line});
    if (!entries.shader.empty())
        uses->push_back({"Shader_UX", "ux", entries.shader, entries.line});
}

void ResetUXEntries(const TManifest& m)
{
    // Clears the composite entries along with these, since both belong to the same manifest.
    sUxEntries.erase(&m);
    ResetCompositeEntries(m);
}

void CheckUXReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Errors are collected and not thrown, so one run shows as many broken names as possible. The
    // names of styles and controls are gathered before the controls are tested, which lets a
    // control refer to one written further down.
    const TUXEntries& entries = UxEntries(*m);
    const std::set<std::string> textures = TextureNames(*m);
    std::map<std::string, int> styles;
    for (const TStyleEntry& s : entries.styles)
    {
        if (!styles.emplace(s.name, s.line).second)
            errors->push_back({m->file, s.line, "ux_style: '" + s.name + "' is named twice"});
        for (int i = 0; i < UX::kStateCount; ++i)
            CheckImage(*m, textures, s.images[i], std::string("ux_style: ") + kStateNames[i], errors);
        // A game sound of a dependency is found when the dependencies are loaded.
        if (!s.sound.empty() && !HoldsGameSound(*m, s.sound) && m->dependencies.empty())
            errors->push_back({m->file, s.line, "ux_style: no game_sound '" + s.sound + "' in this manifest"});
    }
    for (const TImageEntry& i : entries.images)
    {
        CheckImage(*m, textures, i.image, "ux_image", errors);
    }
    std::map<std::string, const TControlEntry*> byName;
    int layers = 0;
    for (const TControlEntry& c : entries.controls)
    {
        if (!byName.emplace(c.name, &c).second)
            errors->push_back({m->file, c.line, c.kind + ": '" + c.name + "' is named twice"});
        // Adds 1 for each layer. With one layer in the manifest, layer = 0 passes the test below
        // and layer = 1 is an error.
        layers += c.kind == "ux_layer";
    }
    // Reports a name that belongs to no control; used for parents, tabs, panels, instances and the
    // [ux] actions.
    auto known = [&](const std::string& name, int line, const std::string& what) {
        if (!byName.count(name))
            errors->push_back({m->file, line, what + ": no control '" + name + "' in this manifest"});
    };
    for (const TControlEntry& c : entries.controls)
    {
        CheckImage(*m, textures, c.background, c.kind, errors);
        // An empty name means that no style was asked for and is accepted.
        auto knownStyle = [&](const std::string& name) {
            if (!name.empty() && !styles.count(name))
                errors->push_back({m->file, c.line, c.kind + ": no ux_style '" + name + "' in this manifest"});
        };
        knownStyle(c.style);
        knownStyle(c.styles[0]);
        knownStyle(c.styles[1]);
        if (c.kind == "ux_form" && c.layer >= layers)
            errors->push_back({m->file, c.line, "ux_form: no ux_layer " + std::to_string(c.layer) + " in this manifest"});
        for (const std::string& tab : c.tabs)
        {
            // Existence is not enough for a tab: WriteUXObjects casts it to TTab, so it must be a
            // ux_tab, and it must be a child of this very tab control.
            auto found = byName.find(tab);
            if (found == byName.end())
                known(tab, c.tabsLine, c.kind);
            else if (found->second->kind != "ux_tab" || found->second->parent != c.name)
                errors->push_back({m->file, c.tabsLine, c.kind + ": '" + tab + "' is no ux_tab of '" + c.name + "'"});
        }
        for (const std::string& panel : c.panels)
            known(panel, c.tabsLine ? c.tabsLine : c.line, c.kind);
        if (c.parent.empty())
            continue;
        if (!byName.count(c.parent))
        {
            known(c.parent, c.line, c.kind);
            continue;
        }
        // The parents lead to a root.
        const TControlEntry* p = &c;
        // Follows the parents upwards. A chain without repeats cannot be longer than the number of
        // controls, so a greater depth means a circle: if two controls name each other, depth
        // reaches 3, which exceeds 2. An unknown parent further up ends the walk and is reported
        // at the control that names it.
        for (size_t depth = 0; p && !p->parent.empty(); ++depth)
        {
            auto found = byName.find(p->parent);
            p = found == byName.end() ? nullptr : found->second;
            if (depth > entries.controls.size())
            {
                errors->push_back({m->file, c.line, c.kind + ": '" + c.name + "' is its own ancestor"});
                break;
            }
        }
    }
    // Gives an empty kind for an unknown name, so that the composite checks can tell it from a
    // real one.
    const auto kindOf = [&](const std::string& name) {
        auto found = byName.find(name);
        return found == byName.end() ? std::string() : found->second->kind;
    };
    for (const TControlEntry& c : entries.controls)
    {
        CheckCompositeReferences(*m, c.kind, c.line, c.composite, kindOf, errors);
        if (!c.tip.empty() && !HasToolTip(*m, c.tip))
            errors->push_back({m->file, c.line, c.kind + ": no ux_tooltip '" + c.tip + "' in this manifest"});
    }
    CheckToolTipReferences(*m, kindOf, errors);
    std::set<std::string> instanceNames;
    for (const TInstanceEntry& i : entries.instances)
    {
        // Instances without a name may occur more than once; given names must be unique.
        if (!i.name.empty() && !instanceNames.insert(i.name).second)
            errors->push_back({m->file, i.line, "ux_instance: '" + i.name + "' is named twice"});
        for (const std::string& name : i.controls)
            known(name, i.line, "ux_instance");
    }
    for (const std::string& name : entries.actions)
        known(name, entries.line, "ux");
}

std::map<std::string, int> UXDependencySounds(const TManifest& m)
{
    std::map<std::string, int> sounds;
    // Collects the sounds the manifest does not hold itself. A sound used by several styles is
    // kept once, with the line of the first.
    for (const TStyleEntry& s : UxEntries(m).styles)
        if (!s.sound.empty() && !HoldsGameSound(m, s.sound))
            sounds.emplace(s.sound, s.line);
    return sounds;
}

int WriteUXObjects(const TManifest& m, TNamedResources& resources, const TDependencyObjects& dependencies,
                   std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers)
{
    // Works in passes, since each needs the one before: styles and images, then controls, the
    // parent links, actions and tabs, composites and tooltips, and last the lists of handles.
    // Returns 0 on success and 1 after adding an error; objects made up to then stay in their
    // managers until EmptyUXObjects.
    const TUXEntries& entries = UxEntries(m);
    const bool layout = !entries.styles.empty() || !entries.controls.empty() || !entries.instances.empty() ||
                        !entries.actions.empty();
    // With nothing to write, the store is not even created and no manager is added.
    if (!layout && entries.images.empty() && entries.shader.empty())
        return 0;
    TUXStore* store = TUXStore::Get();
    // The images have neither the store's array nor the game logic manager's to go to, so this
    // stops before AddImage could return null.
    if (!entries.images.empty() && !store->ownsImages && !TUXStore::GameImages())
    {
        errors->push_back({m.file, entries.images[0].line,
                           "ux_image: this engine keeps them in its own manager, which the compiler cannot fill yet"});
        return 1;
    }

    std::map<std::string, UX::TTransitionStyle*> styles;
    for (const TStyleEntry& e : entries.styles)
    {
        UX::TTransitionStyle* style = gUXManager->styles.Add();
        *style = e.record;
        // Applied after the record has been copied, because the copy would overwrite the images.
        for (int i = 0; i < UX::kStateCount; ++i)
            ApplyImage(e.images[i], resources.textures, &style->aTransition[i]._Image);
        // The manifest's own sound is preferred; otherwise the name is looked up among the loaded
        // dependencies.
        if (!e.sound.empty())
            style->pSoundOnClick = HoldsGameSound(m, e.sound) ? OwnGameSound(e.sound) : dependencies.FindGameSound(e.sound);
        styles[e.name] = style;
    }
    for (const TImageEntry& e : entries.images)
    {
        UX::TImage* image = store->AddImage();
        ApplyImage(e.image, resources.textures, image);
        TClusterHandle handle;
        handle.SetObject(image);
        gCluster->userIds.FindOrAdd(TName(e.userId.c_str())) = handle;
    }
    if (!entries.shader.empty())
    {
        // Tested here and not in CheckUXReferences, because this is where the map of shader
        // objects is at hand.
        if (!resources.shaders.count(entries.shader))
        {
            errors->push_back({m.file, entries.line, "ux: no shader '" + entries.shader + "' in this manifest"});
            return 1;
        }
        TClusterHandle handle;
        handle.SetObject(resources.shaders[entries.shader]);
        gCluster->userIds.FindOrAdd(TName("Shader_UX")) = handle;
    }

    std::map<std::string, UX::TControl*> controls;
    // A set, so that a manager is handed over once however many controls of its class there are.
    std::set<UX::TControlManager*> owners;
    std::vector<UX::TControl*> layers;
    for (const TControlEntry& e : entries.controls)
    {
        UX::TControl* c = CreateControl(e.kind);
        if (!c)
        {
            errors->push_back({m.file, e.line, e.kind + ": the engine has no control manager of its class"});
            return 1;
        }
        owners.insert(ManagerOf(e.kind));
        controls[e.name] = c;
        // Pushed in manifest order, which gives each layer the number that a form's 'layer' field
        // refers to.
        if (e.kind == "ux_layer")
            layers.push_back(c);
        // The maps use the unique manifest name, while the control itself may carry a shared cell
        // name.
        c->Name = TName((e.cell.empty() ? e.name : e.cell).c_str());
        c->Flags |= e.flags;
        // A hidden control needs both changes: the flag and the state.
        if (!e.visible)
        {
            c->Flags &= ~UX::kVisible;
            c->State = UX::kStateHidden;
        }
        if (!e.enabled)
            c->Flags &= ~UX::kEnabled;
        c->Layout = e.layout;
        // Must follow the copy of the whole layout, which would otherwise wipe the position and
        // size.
        c->Layout.Offset = UX::TRect{e.position[0], e.position[1], e.size[0], e.size[1]};
        c->Anchors = e.anchors;
        // Applies when no anchors table was given, since such a table sets the bit and the mark
        // together. With position = [40, 20] the default anchors become left 40 and top 20.
        if ((c->Anchors.flags & UX::kEdgeLeft) && !e.anchorLeft)
            c->Anchors.left = e.position[0];
        if ((c->Anchors.flags & UX::kEdgeTop) && !e.anchorTop)
            c->Anchors.top = e.position[1];
        c->ScaleMode = int32_t(e.scaleMode);
        c->ClipStage = int32_t(e.clipStage);
        c->UserData = int32_t(e.userData);
        if (!e.tooltip.empty())
            c->ToolTipText.AssignId(TName(e.tooltip.c_str()));
        ApplyImage(e.background, resources.textures, &c->BackgroundImage);
        WriteClassFields(e, c, styles);

        std::string styleName = e.style;
        // A check control without a style of its own starts with the one that fits its checked
        // state.
        if (styleName.empty() && IsCheckKind(e.kind))
            styleName = e.styles[e.checked ? 1 : 0];
        // The style as ApplyStyle takes it: its state images, and the size of the last one unless given.
        if (!styleName.empty())
        {
            UX::TTransitionStyle* style = styles[styleName];
            c->StyleName = TName(styleName.c_str());
            c->pStyle = style;
            for (int i = 0; i < UX::kStateCount; ++i)
                c->aTransitionImage[i] = style->aTransition[i]._Image;
            if (!e.hasSize)
                for (int i = 1; i < UX::kStateCount; ++i)
                    if (const TTexture* texture = c->aTransitionImage[i].pTexture)
                    {
                        const UX::TImage& image = c->aTransitionImage[i];
                        c->Layout.Offset.width = (image.uR - image.uL) * float(texture->width);
                        c->Layout.Offset.height = (image.vB - image.vT) * float(texture->height);
                    }
        }
    }
    // Children in the manifest's order (a form under its layer), then the parent-state bits of hidden
    // and disabled subtrees.
    for (const TControlEntry& e : entries.controls)
        if (!e.parent.empty())
            controls[e.parent]->AddChild(controls[e.name]);
        else if (e.kind == "ux_form")
            layers[size_t(e.layer)]->AddChild(controls[e.name]);
    for (const TControlEntry& e : entries.controls)
    {
        UX::TControl* c = controls[e.name];
        // Set after the linking pass, so that an index from the manifest is the last value
        // written.
        if (e.tabIndex >= 0)
            c->TabIndex = int32_t(e.tabIndex);
        // Needs the complete tree, which is why this is a separate loop after the linking.
        if (!e.visible)
            ClearBelow(c, UX::kParentVisible);
        if (!e.enabled)
            ClearBelow(c, UX::kParentEnabled);
    }
    // The classes' own named actions (a shown form also joins its layer's list), then the manifest's.
    for (const TControlEntry& e : entries.controls)
    {
        UX::TControl* c = controls[e.name];
        // The class registers its actions first, so that the count below includes them. If it has
        // 2 and the manifest gives 7, the sum of 9 exceeds 8 and is an error.
        if (e.kind != "ux_layer")
            c->RegisterActions();
        if (c->aAction.count + int(e.actions.size()) > UX::kControlMaxActions)
        {
            errors->push_back({m.file, e.actionsLine ? e.actionsLine : e.line,
                               e.kind + ": at most 8 named actions (" + std::to_string(c->aAction.count) +
                                   " are the class's own)"});
            return 1;
        }
        for (const UX::TNamedAction& action : e.actions)
            c->aAction.Add(action);
        if (e.kind == "ux_tabcontrol")
        {
            auto* tabs = static_cast<UX::TTabControl*>(c);
            tabs->tabCount = int32_t(e.tabs.size());
            for (size_t i = 0; i < e.tabs.size(); ++i)
            {
                // The cast holds because CheckUXReferences accepts only ux_tab controls here; the
                // panel index holds because ReadClassFields compared the two lengths.
                tabs->aTab[i] = static_cast<UX::TTab*>(controls[e.tabs[i]]);
                tabs->aPanel[i] = controls[e.panels[i]];
            }
            tabs->selected = int32_t(e.selected);
            tabs->tabSpacing = e.spacing;
            tabs->autoSize = e.autoSize ? 1 : 0;
        }
    }

    // Composites take their parts; controls take the tooltips they name.
    const auto lookup = [&](const std::string& name) { return controls[name]; };
    // Composites may refer to any control by name, so they are filled in after the whole set has
    // been created.
    for (const TControlEntry& e : entries.controls)
        WriteCompositeFields(e.kind, e.composite, controls[e.name], lookup, styles, resources.textures);
    // The tooltips are written before the loop below hands out pointers to them.
    WriteToolTips(m, lookup);
    for (const TControlEntry& e : entries.controls)
        if (!e.tip.empty())
            controls[e.name]->pToolTip = static_cast<UX::TToolTip*>(FindToolTip(m, e.tip));

    for (const TInstanceEntry& e : entries.instances)
    {
        UX::TInstanceObject* object = gUXManager->instanceObjects.Add();
        *object = UX::TInstanceObject{};
        // The count fits the fixed array because ReadInstances reports longer lists.
        object->count = int32_t(e.controls.size());
        for (size_t i = 0; i < e.controls.size(); ++i)
        {
            object->entries[i].handle.SetObject(controls[e.controls[i]]);
        }
    }
    // The action-bearing list: the controls [ux] names, in its order, then every other control that
    // carries a form-wide or global action (every form: Tab and shift+Tab) or one that applies while
    // the focus lies inside it (grids, panels, sliders, selectors and track bars).
    std::vector<UX::TControl*> bearing;
    // Named controls come first and keep their order; a name listed twice is entered once.
    for (const std::string& name : entries.actions)
        if (std::find(bearing.begin(), bearing.end(), controls[name]) == bearing.end())
            bearing.push_back(controls[name]);
    for (const TControlEntry& e : entries.controls)
    {
        UX::TControl* c = controls[e.name];
        bool wide = false;
        // Scope 0 does not bring a control into the list; scopes 1 to 3 do, whether the action
        // came from the class or from the manifest.
        for (int a = 0; a < c->aAction.count; ++a)
            wide = wide || (c->aAction[a].scope >= 1 && c->aAction[a].scope <= 3);
        if (wide && std::find(bearing.begin(), bearing.end(), c) == bearing.end())
            bearing.push_back(c);
    }
    // Tested on the final list, since the controls added by their scope may overflow it even when
    // [ux] names few or none.
    if (bearing.size() > size_t(UX::kActionBearingEntries))
    {
        errors->push_back({m.file, 1, "ux: " + std::to_string(bearing.size()) +
                                          " controls carry form-wide, global or focus actions (at most " +
                                          std::to_string(UX::kActionBearingEntries) + ")"});
        return 1;
    }
    UX::TActionBearingList& list = gUXManager->actionBearing;
    // Cleared as a whole, so no entries of an earlier list remain behind the new count.
    list = UX::TActionBearingList{};
    list.count = int32_t(bearing.size());
    for (size_t i = 0; i < bearing.size(); ++i)
        list.entries[i].handle.SetObject(bearing[i]);

    // Only managers that received something are handed to the caller: the store if it has images,
    // the game logic manager if it took them, and the UX manager if there is a layout.
    if (store->images.GetCount() > 0)
        managers->push_back(store);
    if (!entries.images.empty() && !store->ownsImages)
        managers->push_back(gGameLogicManager);
    if (layout)
        managers->push_back(gUXManager);
    for (UX::TControlManager* owner : owners)
        managers->push_back(owner);
    return 0;
}

void EmptyUXObjects()
{
    TUXStore* store = TUXStore::Get();
    store->images.DeleteAndFree();
    // The images may lie in the game logic manager's array instead of the store's, so that one is
    // emptied as well.
    if (TUXStore::GameImages())
        gGameLogicManager->aImage.DeleteAndFree();
    gUXManager->styles.DeleteAndFree();
    gUXManager->instanceObjects.DeleteAndFree();
    // The list holds handles to controls, so it is reset before the control arrays are emptied.
    gUXManager->actionBearing = UX::TActionBearingList{};
    EmptyCompositeObjects();
    // Goes through the table of basic kinds; the composites were emptied by the call above. An
    // array can be null when the engine has no manager of that class.
    for (const TControlKind& k : kControlKinds)
        WithControls(k.kind, [](auto* controls) {
            if (controls)
                controls->DeleteAndFree();
        });
}
