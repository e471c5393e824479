/*
 * Reads, checks and writes controls that are assembled from other controls, such as scrollers,
 * grids and combo boxes, and the tooltips that point at a label. Tables of field descriptions
 * drive reading and checking, while a hand-written branch for each kind copies the values into the
 * control. The steps depend on their order: fields are read into maps by key, names are checked
 * against the manifest, controls are created, and only then are part names turned into pointers.
 * The options, show room, admin, building and game UI groups are called along the way for further
 * kinds. Tooltip entries wait in a map by manifest between the steps.
 */
#include "uxcomposite.h"

#include "gameui.h"
#include "adminui.h"
#include "buildingsui.h"
#include "optionsui.h"
#include "showroomui.h"

#include <algorithm>

#include "engine/render/texture.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/controls/ux.control.gridview.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.stacker.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"
#include "uxcontrols.h"

using namespace composite;

namespace
{
// One kind handled here: its manifest table name, the class whose control array holds its records,
// and the fields that ReadFields and CheckFields go through. A new kind also needs a branch in
// WithCompositeControls and one in WriteCompositeFields.
struct TCompositeKind
{
    const char* kind;
    const char* className;
    std::vector<TField> fields;
};

const std::vector<TCompositeKind>& Kinds()
{
    // A field gives its key, its type, the kind a part must have (null accepts any control), and a
    // low and high bound. For lists the high bound is the largest number of elements, so the
    // limits of rows, items and entries come from the sizes of the arrays they are written to.
    // Built on the first call and kept, so pointers into it stay valid.
    static const std::vector<TCompositeKind> kinds = {
        {"ux_vscroller",
         "TVScroller",
         {{"up", kPart}, {"down", kPart}, {"thumb", kPart}, {"total", kInteger, nullptr, 0, 1 << 30},
          {"visible_amount", kInteger, nullptr, 0, 1 << 30}, {"step", kInteger, nullptr, 1, 32767},
          {"scroll_position", kInteger, nullptr, 0, 1 << 30}, {"thumb_offset", kPair}, {"track_margins", kPair},
          {"thumb_width", kNumber}, {"min_thumb", kNumber}, {"fixed_thumb", kFlag}, {"hide_buttons", kFlag}}},
        {"ux_panel",
         "TPanel",
         {{"container", kPart}, {"scroller", kPart, "ux_vscroller"}, {"content_height", kNumber}, {"auto_hide", kFlag},
          {"keep_frame", kFlag}, {"reset_on_show", kFlag}}},
        {"ux_slider",
         "TSlider",
         {{"left", kPart}, {"right", kPart}, {"track", kPart}, {"track_style", kStyle},
          {"minimum", kInteger, nullptr, INT32_MIN, INT32_MAX}, {"maximum", kInteger, nullptr, INT32_MIN, INT32_MAX},
          {"step", kInteger, nullptr, 1, INT32_MAX}, {"value", kInteger, nullptr, INT32_MIN, INT32_MAX},
          {"vertical", kFlag}, {"buttons_outside", kFlag}, {"click_on_track", kFlag}}},
        {"ux_gridview",
         "TGridView",
         {{"rows", kPartList, nullptr, 0, UX::kGridRowControls}, {"scroller", kPart, "ux_vscroller"},
          {"row_height", kNumber}, {"row_spacing", kNumber}, {"row_extra", kNumber}, {"auto_hide", kFlag},
          {"scroller_parts", kFlag}, {"scroll_mode", kFlag}, {"highlight_pressed", kFlag},
          {"selected_texture", kTexture}}},
        {"ux_stacker",
         "TStacker",
         {{"items", kPartList, nullptr, 0, UX::kStackerItems}, {"vertical", kFlag},
          {"alignment", kInteger, nullptr, 0, 22}, {"spacing", kPair}, {"origin", kPair}, {"animation_time", kNumber},
          {"test_first", kFlag}, {"row_limit", kInteger, nullptr, 0, 255}, {"column_limit", kInteger, nullptr, 0, 255},
          {"bind_clicks", kFlag}}},
        {"ux_trackbar",
         "TTrackBar",
         {{"value_scale", kPart}, {"thumb", kPart}, {"minimum", kInteger, nullptr, -32768, 32767},
          {"maximum", kInteger, nullptr, -32768, 32767}, {"value", kInteger, nullptr, -32768, 32767},
          {"snap_thumb", kFlag}}},
        {"ux_combobox",
         "TComboBox",
         {{"drop", kPart}, {"label", kPart, "ux_label"}, {"drop_form", kPart}, {"list", kPart, "ux_gridview"},
          {"first_row", kPart}, {"entries", kKeyList, nullptr, 0, UX::kEntryListSize},
          {"values", kIntegers, nullptr, 0, UX::kEntryListSize}, {"selected", kInteger, nullptr, 0, 255},
          {"max_rows", kInteger, nullptr, 1, 32767}, {"drop_offset", kQuad}, {"auto_layout_label", kFlag}}},
        {"ux_selector",
         "TSelector",
         {{"left", kPart}, {"right", kPart}, {"label", kPart, "ux_label"},
          {"entries", kKeyList, nullptr, 0, UX::kEntryListSize}, {"values", kIntegers, nullptr, 0, UX::kEntryListSize},
          {"selected", kInteger, nullptr, 0, 255}, {"hide_arrows", kFlag}}},
    };
    return kinds;
}

// Null means the kind is not in this table; callers then rely on the other groups.
const TCompositeKind* KindOf(const std::string& kind)
{
    for (const TCompositeKind& k : Kinds())
        if (kind == k.kind)
            return &k;
    return nullptr;
}

// Tooltips are no controls and have no class name here, so their fields stand outside the table of
// kinds and go straight to ReadFields and CheckFields.
const std::vector<TField> kToolTipFields = {{"label", kPart, "ux_label"}, {"show_delay", kNumber},
                                            {"display_time", kNumber},   {"offset", kPair},
                                            {"placement", kInteger, nullptr, 0, 2}, {"enabled", kFlag}};

// A tooltip as read from the manifest, kept until its record can be made.
struct TToolTipEntry
{
    int line = 0;
    std::string name;
    TCompositeFields fields;
    // Null until WriteToolTips sets it. The record belongs to the UX manager's tooltip array, not
    // to this entry.
    UX::TSimpleToolTip* record = nullptr;
};

// Keyed by the manifest's address, so a manifest must stay at the same place from reading to
// writing. Reading appends, so the entries must be reset before a manifest is read again, or each
// tooltip would appear twice.
std::map<const TManifest*, std::vector<TToolTipEntry>> sToolTips;

// Fills the entry list that the combo box and the selector share. The texts are stored as ids made
// from the localization keys, not as the texts themselves.
void WriteEntries(const TValues& v, UX::TEntryList& entries)
{
    if (const std::vector<std::string>* keys = v.List("entries"))
    {
        // Both counts follow the number of keys: three entries set both to 3. Without an entries
        // field they stay as the control was made. ReadFields has already held the list to
        // kEntryListSize, so the loop cannot pass the end of aText.
        entries.count = entries.textCount = int32_t(keys->size());
        for (size_t i = 0; i < keys->size(); ++i)
            entries.aText[i].AssignId(TName((*keys)[i].c_str()));
    }
    // Goes over all slots, not just those with a text, and asks for the value at each slot's own
    // index, so values pair with entries by position.
    for (int i = 0; i < UX::kEntryListSize; ++i)
        v.Set("values", &entries.aValue[i], size_t(i));
}

// Calls f with the control array of the named class. The arrays have different types, so f has to
// be a generic lambda. A class name from another group matches no branch and f is not called,
// which CreateCompositeControl relies on.
template <class F>
void WithCompositeControls(const std::string& className, F f)
{
    if (className == "TVScroller")
        f(ControlsOf<UX::TVScroller>("TVScroller"));
    else if (className == "TPanel")
        f(ControlsOf<UX::TPanel>("TPanel"));
    else if (className == "TSlider")
        f(ControlsOf<UX::TSlider>("TSlider"));
    else if (className == "TGridView")
        f(ControlsOf<UX::TGridView>("TGridView"));
    else if (className == "TStacker")
        f(ControlsOf<UX::TStacker>("TStacker"));
    else if (className == "TTrackBar")
        f(ControlsOf<UX::TTrackBar>("TTrackBar"));
    else if (className == "TComboBox")
        f(ControlsOf<UX::TComboBox>("TComboBox"));
    else if (className == "TSelector")
        f(ControlsOf<UX::TSelector>("TSelector"));
}
}  // namespace

// Stores only the fields that are present and well formed. A missing key leaves no entry in the
// maps, and the later steps test for that, so it is not confused with an explicit 0 or false. Bad
// values are reported and left out, and reading goes on with the next field.
void composite::ReadFields(TTableReader& r, const std::string& kind, int line, const std::vector<TField>& fields,
                TCompositeFields* out)
{
    for (const TField& f : fields)
    {
        switch (f.kind)
        {
        // Parts, styles and textures are all kept as plain names here; CheckFields and
        // WriteCompositeFields tell them apart again by the field's type or key.
        case kPart:
        case kStyle:
        case kTexture:
        {
            std::string name;
            if (r.String(f.key, &name, false))
                out->names[f.key] = name;
            break;
        }
        case kPartList:
        case kKeyList:
        {
            std::vector<std::string> list;
            int listLine = 0;
            if (!r.Strings(f.key, &list, &listLine))
                break;
            // A list that is too long is reported at its own line and dropped whole, not cut to
            // the limit.
            if (int64_t(list.size()) > f.high)
                r.Error(listLine, kind + ": at most " + std::to_string(f.high) + " in '" + f.key + "'");
            else
                out->lists[f.key] = list;
            break;
        }
        case kIntegers:
        {
            const toml::node* node = r.Field(f.key, false);
            if (!node)
                break;
            const toml::array* array = node->as_array();
            // A value that is no array gives a null pointer, which makes this false and keeps the
            // loop from touching it.
            bool good = array && int64_t(array->size()) <= f.high;
            std::vector<double> values;
            for (size_t i = 0; good && i < array->size(); ++i)
            {
                // The first element that is no integer ends the loop, and the whole list is
                // rejected: [1, 2.5, 3] stores nothing.
                good = (*array)[i].is_integer();
                values.push_back(double((*array)[i].value<int64_t>().value_or(0)));
            }
            if (!good)
                r.Error(LineOf(*node), kind + ": '" + f.key + "' must be a list of at most " + std::to_string(f.high) +
                                           " whole numbers");
            else
                out->numbers[f.key] = values;
            break;
        }
        case kNumber:
        {
            float v;
            if (r.Number(f.key, &v))
                out->numbers[f.key] = {v};
            break;
        }
        case kInteger:
        {
            int64_t v;
            if (!r.Integer(f.key, &v, false))
                break;
            // Compared while still a 64-bit integer, before it is narrowed, so a huge number is
            // reported and does not wrap into range. Both bounds are allowed: a row_limit of 255
            // passes and 256 is an error. The line reported is that of the table.
            if (v < f.low || v > f.high)
                r.Error(line, kind + ": '" + f.key + "' must lie in " + std::to_string(f.low) + ".." +
                                  std::to_string(f.high));
            else
                out->numbers[f.key] = {double(v)};
            // All numeric fields share one map of doubles, which hold every 32-bit integer
            // exactly.
            break;
        }
        case kFlag:
        {
            bool v;
            if (r.Bool(f.key, &v))
                out->numbers[f.key] = {v ? 1.0 : 0.0};
            // Flags become 1.0 or 0.0, so the writer can test them as numbers.
            break;
        }
        case kPair:
        case kQuad:
        {
            float v[4];
            // A pair takes two numbers and a quad four, in the one buffer that is large enough for
            // both.
            const int n = f.kind == kPair ? 2 : 4;
            if (r.Numbers(f.key, v, n))
                out->numbers[f.key] = std::vector<double>(v, v + n);
            break;
        }
        }
    }
}

// Checks names only, as ranges and sizes were settled while reading. It needs the whole manifest
// to be read first, because a part may be declared after the control that uses it.
void composite::CheckFields(const TManifest& m, const std::string& kind, int line, const std::vector<TField>& fields,
                 const TCompositeFields& values, const std::function<std::string(const std::string&)>& kindOf,
                 std::vector<TContentError>* errors)
{
    // kindOf gives an empty string for a name that is no control of the manifest. With a wanted
    // kind the match must be exact: a panel whose scroller names a ux_label reports that it is no
    // ux_vscroller.
    auto check = [&](const std::string& name, const char* wanted) {
        const std::string found = kindOf(name);
        if (found.empty())
            errors->push_back({m.file, line, kind + ": no control '" + name + "' in this manifest"});
        else if (wanted && found != wanted)
            errors->push_back({m.file, line, kind + ": '" + name + "' is no " + wanted});
    };
    for (const TField& f : fields)
    {
        if (f.kind == kPart && values.names.count(f.key))
            check(values.names.at(f.key), f.partKind);
        if (f.kind == kPartList && values.lists.count(f.key))
            for (const std::string& name : values.lists.at(f.key))
                check(name, f.partKind);
        if (f.kind == kTexture && values.names.count(f.key))
        {
            const std::string& name = values.names.at(f.key);
            if (std::none_of(m.textures.begin(), m.textures.end(), [&](const TTextureEntry& t) { return t.name == name; }))
                errors->push_back({m.file, line, kind + ": no texture '" + name + "' in this manifest"});
        }
    }
}

// The first group that knows the kind gives the name: this table, then options, show room, admin,
// building and game UI. CreateCompositeControl asks the groups in the same order, and the two
// should be kept alike.
const char* CompositeClassName(const std::string& kind)
{
    const TCompositeKind* k = KindOf(kind);
    if (k)
        return k->className;
    const char* options = OptionsControlClassName(kind);
    if (!options)
        options = ShowRoomControlClassName(kind);
    if (!options)
        options = AdminControlClassName(kind);
    if (!options)
        options = BuildingControlClassName(kind);
    return options ? options : GameUIClassName(kind);
}

UX::TControl* CreateCompositeControl(const std::string& kind)
{
    UX::TControl* control = nullptr;
    // The class name may come from another group. Then no array is picked here, control stays
    // null, and the groups below are tried in turn until one makes it.
    if (const char* className = CompositeClassName(kind))
        WithCompositeControls(className, [&](auto* controls) {
            // The array pointer can be null, so it is tested before a record is added.
            if (controls)
                control = controls->Add();
        });
    if (!control)
        control = CreateOptionsControl(kind);
    if (!control)
        control = CreateShowRoomControl(kind);
    if (!control)
        control = CreateAdminControl(kind);
    if (!control)
        control = CreateBuildingControl(kind);
    return control ? control : CreateGameUIControl(kind);
}

// The other groups are called even when the kind was found in this table, all filling the same
// maps.
void ReadCompositeFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields)
{
    if (const TCompositeKind* k = KindOf(kind))
        ReadFields(r, kind, line, k->fields, fields);
    ReadOptionsControlFields(r, kind, fields);
    ReadGameUIFields(r, kind, line, fields);
    ReadShowRoomControlFields(r, kind, line, fields);
    ReadAdminControlFields(r, kind, fields);
    ReadBuildingControlFields(r, kind, line, fields);
}

// Returns true once the kind is recognized, even when its entries had errors; those are in the
// error list. False tells the caller that the kind is not a tooltip.
bool ReadCompositeKind(const std::string& kind, const toml::node& node, TManifest* m,
                       std::vector<TContentError>* errors)
{
    if (kind != "ux_tooltip")
        return false;
    for (const toml::table* table : Tables(node, kind, m->file, errors))
    {
        TToolTipEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, kind, m->file, e.line, errors);
        r.String("name", &e.name, true);
        ReadFields(r, kind, e.line, kToolTipFields, &e.fields);
        r.Finish();
        // Added even if a field was bad, so that CheckToolTipReferences and HasToolTip still know
        // the name and do not cause follow-up errors.
        sToolTips[m].push_back(e);
    }
    return true;
}

void ResetCompositeEntries(const TManifest& m) { sToolTips.erase(&m); }

void CheckCompositeReferences(const TManifest& m, const std::string& kind, int line, const TCompositeFields& fields,
                              const std::function<std::string(const std::string&)>& kindOf,
                              std::vector<TContentError>* errors)
{
    if (const TCompositeKind* k = KindOf(kind))
        CheckFields(m, kind, line, k->fields, fields, kindOf, errors);
    CheckOptionsControlReferences(m, kind, line, fields, kindOf, errors);
    CheckGameUIReferences(m, kind, line, fields, kindOf, errors);
    CheckShowRoomControlReferences(m, kind, line, fields, kindOf, errors);
    CheckAdminControlReferences(m, kind, line, fields, kindOf, errors);
    CheckBuildingControlReferences(m, kind, line, fields, kindOf, errors);
}

// A name used twice is reported at the later entry. Names must be unique because FindToolTip stops
// at the first match.
void CheckToolTipReferences(const TManifest& m, const std::function<std::string(const std::string&)>& kindOf,
                            std::vector<TContentError>* errors)
{
    std::map<std::string, int> names;
    for (const TToolTipEntry& e : sToolTips[&m])
    {
        if (!names.emplace(e.name, e.line).second)
            errors->push_back({m.file, e.line, "ux_tooltip: '" + e.name + "' is named twice"});
        CheckFields(m, "ux_tooltip", e.line, kToolTipFields, e.fields, kindOf, errors);
    }
}

// Works from the entries as read, so it can be asked before any tooltip record exists.
bool HasToolTip(const TManifest& m, const std::string& name)
{
    const std::vector<TToolTipEntry>& tips = sToolTips[&m];
    return std::any_of(tips.begin(), tips.end(), [&](const TToolTipEntry& e) { return e.name == name; });
}

// Must run after the controls are created, since the label is looked up through the control
// callback, and before FindToolTip is used for its records.
void WriteToolTips(const TManifest& m, const std::function<UX::TControl*(const std::string&)>& control)
{
    for (TToolTipEntry& e : sToolTips[&m])
    {
        UX::TSimpleToolTip* tip = gUXManager->toolTips.Add();
        const TValues v{e.fields, control};
        tip->pLabel = v.PartAs<UX::TLabel>("label");
        v.Set("show_delay", &tip->showDelay);
        v.Set("display_time", &tip->displayTime);
        // The last argument picks the element of the pair: an offset of [12, 20] puts 12 in
        // offsetX and 20 in offsetY. The other pairs and quads in this code are split in the same
        // way.
        v.Set("offset", &tip->offsetX, 0);
        v.Set("offset", &tip->offsetY, 1);
        v.Set("placement", &tip->placement);
        v.Set("enabled", &tip->enabled);
        e.record = tip;
    }
}

// Null for an unknown name, and also for a known one whose record WriteToolTips has not made yet.
void* FindToolTip(const TManifest& m, const std::string& name)
{
    for (TToolTipEntry& e : sToolTips[&m])
        if (e.name == name)
            return e.record;
    return nullptr;
}

// The control must have been created for this same kind, because the casts below are not checked
// at run time. All controls named as parts must exist as well, and CheckCompositeReferences should
// have passed, since some looked-up pointers are used without a test.
void WriteCompositeFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                          const std::function<UX::TControl*(const std::string&)>& control,
                          std::map<std::string, UX::TTransitionStyle*>& styles,
                          std::map<std::string, TResource*>& textures)
{
    const TValues v{fields, control};
    if (kind == "ux_vscroller")
    {
        auto* s = static_cast<UX::TVScroller*>(c);
        s->pUp = v.Part("up");
        s->pDown = v.Part("down");
        // The key and the member differ: the manifest's thumb is pSlider here and in the track
        // bar.
        s->pSlider = v.Part("thumb");
        v.Set("total", &s->total);
        v.Set("visible_amount", &s->visible);
        v.Set("step", &s->step);
        v.Set("scroll_position", &s->position);
        v.Set("thumb_offset", &s->thumbX, 0);
        v.Set("thumb_offset", &s->thumbY, 1);
        v.Set("track_margins", &s->topMargin, 0);
        v.Set("track_margins", &s->bottomMargin, 1);
        v.Set("thumb_width", &s->thumbWidth);
        v.Set("min_thumb", &s->minThumbLength);
        v.Set("hide_buttons", &s->hideButtons);
        // The bit is only ever set here. Leaving the field out or giving false keeps the options
        // the control was made with.
        if (v.Number("fixed_thumb", 0.0) != 0.0)
            s->options |= UX::kScrollerFixedThumb;
    }
    else if (kind == "ux_panel")
    {
        auto* p = static_cast<UX::TPanel*>(c);
        p->pContainer = v.Part("container");
        p->pVScroller = v.PartAs<UX::TVScroller>("scroller");
        v.Set("content_height", &p->contentHeight);
        v.Set("auto_hide", &p->autoHide);
        v.Set("keep_frame", &p->keepFrame);
        v.Set("reset_on_show", &p->resetOnShow);
    }
    else if (kind == "ux_slider")
    {
        auto* s = static_cast<UX::TSlider*>(c);
        s->pLeft = v.Part("left");
        s->pRight = v.Part("right");
        s->pTrackbar = v.Part("track");
        // Looked up only when given, as indexing the map with a missing name would add an empty
        // entry.
        if (fields.names.count("track_style"))
            s->pTrackbarStyle = styles[fields.names.at("track_style")];
        v.Set("minimum", &s->minimum);
        v.Set("maximum", &s->maximum);
        v.Set("step", &s->step);
        v.Set("value", &s->value);
        v.Set("vertical", &s->vertical);
        v.Set("buttons_outside", &s->buttonsOutside);
        v.Set("click_on_track", &s->clickOnTrack);
    }
    else if (kind == "ux_gridview")
    {
        auto* g = static_cast<UX::TGridView*>(c);
        if (const std::vector<std::string>* rows = v.List("rows"))
            for (size_t i = 0; i < rows->size(); ++i)
            {
                // Each row control gets its index as UserData, replacing a user_data written
                // earlier. With rows A, B and C they carry 0, 1 and 2, and rowControlCount ends at
                // 3. The pointer is used at once, so every name must resolve; the length was
                // limited to kGridRowControls while reading.
                g->aDetail[i] = control((*rows)[i]);
                g->aDetail[i]->UserData = int32_t(i);
                g->rowControlCount = int32_t(i + 1);
            }
        g->pVScroller = v.PartAs<UX::TVScroller>("scroller");
        v.Set("row_height", &g->rowHeight);
        v.Set("row_spacing", &g->rowSpacing);
        v.Set("row_extra", &g->rowExtra);
        v.Set("auto_hide", &g->autoHideScroller);
        v.Set("scroller_parts", &g->scrollerParts);
        if (v.Number("scroll_mode", 0.0) != 0.0)
            g->options |= UX::kGridScrollMode;
        // The other way round from scroll_mode: the fallback is 1.0, so only an explicit false
        // clears the bit.
        if (v.Number("highlight_pressed", 1.0) == 0.0)
            g->options &= ~UX::kGridHighlightPressed;
        // The cast relies on CheckFields having found the name among the manifest's textures, as
        // the map holds plain resources.
        if (fields.names.count("selected_texture"))
            g->SelectedBackground.SetTexture(static_cast<TTexture*>(textures[fields.names.at("selected_texture")]));
    }
    else if (kind == "ux_stacker")
    {
        auto* s = static_cast<UX::TStacker*>(c);
        if (const std::vector<std::string>* items = v.List("items"))
            for (size_t i = 0; i < items->size(); ++i)
            {
                // Items are numbered like the rows of a grid, so a control listed in two such
                // places keeps the index written last. Both counts end at the number of items.
                s->aDetail[i] = control((*items)[i]);
                s->aDetail[i]->UserData = int32_t(i);
                s->detailCount = s->itemCount = int32_t(i + 1);
            }
        v.Set("vertical", &s->vertical);
        v.Set("alignment", &s->alignment);
        v.Set("spacing", &s->spacingX, 0);
        v.Set("spacing", &s->spacingY, 1);
        v.Set("origin", &s->originX, 0);
        v.Set("origin", &s->originY, 1);
        v.Set("animation_time", &s->animationTime);
        if (v.Number("test_first", 0.0) != 0.0)
            s->options |= UX::kStackerTestFirst;
        v.Set("row_limit", &s->rowLimit);
        v.Set("column_limit", &s->columnLimit);
        v.Set("bind_clicks", &s->bindClicks);
    }
    else if (kind == "ux_trackbar")
    {
        auto* t = static_cast<UX::TTrackBar*>(c);
        t->pScale = v.Part("value_scale");
        t->pSlider = v.Part("thumb");
        v.Set("minimum", &t->minimum);
        v.Set("maximum", &t->maximum);
        v.Set("value", &t->value);
        v.Set("snap_thumb", &t->snapThumb);
    }
    else if (kind == "ux_combobox")
    {
        auto* b = static_cast<UX::TComboBox*>(c);
        b->pDrop = v.Part("drop");
        b->pLabel = v.PartAs<UX::TLabel>("label");
        b->pDropForm = v.Part("drop_form");
        b->pListBox = v.PartAs<UX::TGridView>("list");
        b->pListBoxItem0 = v.Part("first_row");
        // Written before selected, which is an index from 0 to 255 that reading does not compare
        // with the number of entries.
        WriteEntries(v, b->entries);
        v.Set("selected", &b->selected);
        v.Set("max_rows", &b->maxVisibleRows);
        v.Set("drop_offset", &b->offsetX, 0);
        v.Set("drop_offset", &b->offsetY, 1);
        v.Set("drop_offset", &b->offsetWidth, 2);
        v.Set("drop_offset", &b->offsetHeight, 3);
        v.Set("auto_layout_label", &b->autoLayoutLabel);
    }
    else if (kind == "ux_selector")
    {
        auto* s = static_cast<UX::TSelector*>(c);
        s->pLeft = v.Part("left");
        s->pRight = v.Part("right");
        s->pLabel = v.PartAs<UX::TLabel>("label");
        WriteEntries(v, s->entries);
        v.Set("selected", &s->selected);
        v.Set("hide_arrows", &s->hideArrows);
    }
    // Reached for every kind, those handled above included. Only the game UI group also gets the
    // textures, and only the building group the styles.
    WriteOptionsControlFields(kind, fields, c, control);
    WriteGameUIFields(kind, fields, c, control, textures);
    WriteShowRoomControlFields(kind, fields, c, control);
    WriteAdminControlFields(kind, fields, c, control);
    WriteBuildingControlFields(kind, fields, c, control, styles);
}

// Deletes the records of all manifests at once, since the control arrays and the tooltip array are
// shared between them. Pointers obtained from CreateCompositeControl or FindToolTip must not be
// used afterwards.
void EmptyCompositeObjects()
{
    for (const TCompositeKind& k : Kinds())
        WithCompositeControls(k.className, [](auto* controls) {
            // The same null test as on creation, for a class without an array.
            if (controls)
                controls->DeleteAndFree();
        });
    gUXManager->toolTips.DeleteAndFree();
    EmptyOptionsControlObjects();
    EmptyShowRoomControlObjects();
    EmptyAdminControlObjects();
    EmptyBuildingControlObjects();
}
