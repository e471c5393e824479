#pragma once
// The composite controls and tooltips of UI layouts (ux.h reads the fields every control has and
// calls these for the kinds below). Parts name controls of the same manifest.
//
//     [[ux_vscroller]]            # up, down and thumb are its parts
//     up = "Up"
//     down = "Down"
//     thumb = "Thumb"
//     total = 10                  # also visible_amount = 1, step = 1, scroll_position = 0
//     thumb_offset = [0, 0]       # x, y of the thumb in the track
//     track_margins = [0, 0]      # top, bottom
//     thumb_width = -1.0          # -1: the scroller's width
//     min_thumb = 16.0            # pixels
//     fixed_thumb = false         # the thumb keeps its own height
//     hide_buttons = false        # the buttons hide at the ends (else they are disabled)
//
//     [[ux_panel]]
//     container = "Content"       # the control the scroller moves
//     scroller = "PanelScroller"  # a ux_vscroller
//     content_height = 0.0        # also auto_hide = true, keep_frame = false, reset_on_show = true
//
//     [[ux_slider]]
//     left = "Less"               # also right, track: its parts
//     track_style = "Track"       # a ux_style: normal is the filled, focused the empty part
//     minimum = 0                 # also maximum = 10, step = 1, value = 0
//     vertical = false            # also buttons_outside = false, click_on_track = true
//
//     [[ux_gridview]]
//     rows = ["Row0", "Row1"]     # the row controls (at most 64); each gets its index as user data
//     scroller = "ListScroller"   # a ux_vscroller
//     row_height = 75.0           # also row_spacing = 0.0, row_extra = 0.0
//     auto_hide = true            # also scroller_parts = false, scroll_mode = false,
//                                 # highlight_pressed = true
//     selected_texture = "sel"    # a texture of the manifest behind the selected row
//
//     [[ux_stacker]]
//     items = ["A", "B"]          # at most 256; each gets its index as user data
//     vertical = false            # flow in columns
//     alignment = 1               # units: 0 left, 1 centre, 2 right; tens: 0 middle, 1 top, 2 bottom
//     spacing = [0, 0]            # also origin = [0, 0]
//     animation_time = 0.0
//     test_first = false          # an item that would reach the extent starts the next line
//     row_limit = 0               # also column_limit = 0 (0: no limit), bind_clicks = true
//
//     [[ux_trackbar]]
//     value_scale = "Scale"       # the scale the value runs along; also thumb
//     minimum = 0                 # also maximum = 10, value = 5
//     snap_thumb = false
//
//     [[ux_combobox]]
//     drop = "Drop"               # the drop button; also label (a ux_label), drop_form, list (a
//     first_row = "Item0"         # ux_gridview) and the list's first row control
//     entries = ["locaLow", "locaHigh"]   # keys of the entry texts (at most 256)
//     values = [0, 1]             # a number per entry (optional)
//     selected = 0
//     max_rows = 24
//     drop_offset = [0, 0, 0, 0]  # x, y, width, height added to the drop-down form
//     auto_layout_label = true
//
//     [[ux_selector]]
//     left = "Previous"           # also right, label (a ux_label)
//     entries = ["locaA"]         # also values, selected
//     hide_arrows = false
//
//     [[ux_tooltip]]              # the tooltip controls name with tip = "Tip"; the first is the
//     name = "Tip"                # UX manager's
//     label = "TipLabel"          # a ux_label
//     show_delay = 0.5            # also display_time = 0.0
//     offset = [0, 0]
//     placement = 0               # 0 the owner's left edge, 1 centred, 2 the screen's left edge
//     enabled = true

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"
#include "tablereader.h"

namespace UX
{
class TControl;
struct TTransitionStyle;
}  // namespace UX

// What a composite kind's table gives beyond the control part.
struct TCompositeFields
{
    std::map<std::string, std::string> names;                 // parts, styles, textures
    std::map<std::string, std::vector<std::string>> lists;    // rows, items, entries
    std::map<std::string, std::vector<double>> numbers;       // numbers, flags, pairs
};

// The tables of composite kinds (and of the game's own kinds, gameui.cpp): each field by key and
// kind, read into TCompositeFields, checked against the manifest and read back with defaults.
namespace composite
{
enum TFieldKind
{
    kPart,      // a control of the manifest (of a kind, when given)
    kPartList,  // controls of the manifest, at most a count
    kKeyList,   // localization keys, at most a count
    kStyle,     // a ux_style
    kTexture,   // a texture
    kNumber,
    kInteger,   // within low..high
    kIntegers,  // a list of integers, at most a count
    kFlag,
    kPair,
    kQuad,
};

struct TField
{
    const char* key;
    TFieldKind kind;
    const char* partKind = nullptr;  // kPart, kPartList: the kind the controls must be
    int64_t low = 0, high = 0;       // kInteger; the lists' largest count in high
};

void ReadFields(TTableReader& r, const std::string& kind, int line, const std::vector<TField>& fields,
                TCompositeFields* out);
// The parts, part lists and textures the fields name, checked against the manifest.
void CheckFields(const TManifest& m, const std::string& kind, int line, const std::vector<TField>& fields,
                 const TCompositeFields& values, const std::function<std::string(const std::string&)>& kindOf,
                 std::vector<TContentError>* errors);

// Values of a table, with defaults.
struct TValues
{
    const TCompositeFields& f;
    const std::function<UX::TControl*(const std::string&)>& control;

    double Number(const char* key, double fallback, size_t i = 0) const
    {
        auto found = f.numbers.find(key);
        return found != f.numbers.end() && i < found->second.size() ? found->second[i] : fallback;
    }
    template <class T>
    void Set(const char* key, T* out, size_t i = 0) const
    {
        *out = T(Number(key, double(*out), i));
    }
    UX::TControl* Part(const char* key) const
    {
        auto found = f.names.find(key);
        return found != f.names.end() ? control(found->second) : nullptr;
    }
    template <class T>
    T* PartAs(const char* key) const
    {
        return static_cast<T*>(Part(key));
    }
    const std::vector<std::string>* List(const char* key) const
    {
        auto found = f.lists.find(key);
        return found != f.lists.end() ? &found->second : nullptr;
    }
};
}  // namespace composite

// The class name of a composite kind, or null.
const char* CompositeClassName(const std::string& kind);
// A new control of the kind's class in its control manager's array, or null.
UX::TControl* CreateCompositeControl(const std::string& kind);
void ReadCompositeFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields);
// The tooltips of a manifest.
bool ReadCompositeKind(const std::string& kind, const toml::node& node, TManifest* m,
                       std::vector<TContentError>* errors);
void ResetCompositeEntries(const TManifest& m);
// The control names a composite uses, checked against the manifest (kindOf answers a control's kind,
// empty when there is none).
void CheckCompositeReferences(const TManifest& m, const std::string& kind, int line, const TCompositeFields& fields,
                              const std::function<std::string(const std::string&)>& kindOf,
                              std::vector<TContentError>* errors);
void CheckToolTipReferences(const TManifest& m, const std::function<std::string(const std::string&)>& kindOf,
                            std::vector<TContentError>* errors);
bool HasToolTip(const TManifest& m, const std::string& name);
// Writes the tooltips (before the controls that name them).
void WriteToolTips(const TManifest& m, const std::function<UX::TControl*(const std::string&)>& control);
void* FindToolTip(const TManifest& m, const std::string& name);
void WriteCompositeFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                          const std::function<UX::TControl*(const std::string&)>& control,
                          std::map<std::string, UX::TTransitionStyle*>& styles,
                          std::map<std::string, TResource*>& textures);
void EmptyCompositeObjects();
