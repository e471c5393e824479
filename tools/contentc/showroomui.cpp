/*
 * Describes each showroom control kind of a UI layout as a row in one table, and reads, checks,
 * creates and empties controls by walking that table. Reading sorts the written keys into the
 * name, list and number maps of a TCompositeFields; checking then resolves the entries that refer
 * to other controls; writing copies the values into a control created beforehand. Writing casts
 * without a test, so the check has to pass first. The writer and the class dispatch have a branch
 * per kind or class of their own, so a new kind needs a table row and code in both.
 */
#include "showroomui.h"

#include <cstdint>

#include "farm/gamelogic/menus/simplestacker.h"
#include "farm/gamelogic/showroom/showroomcontrols.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.controlmanager.h"
#include "uxcomposite.h"
#include "uxcontrols.h"

namespace
{
// Selects how a key is read and which map of TCompositeFields receives it: kOne, kText and kName
// go to names, kList to lists, kInteger and kNumber to numbers. Of the three that share names,
// just kOne is later looked up as a reference.
enum TValueKind
{
    kOne,      // one control of partKind
    kList,     // at most `high` controls of partKind
    kText,     // a text key
    kName,     // a name
    kInteger,  // within low..high
    kNumber,
};

struct TShowRoomField
{
    const char* key;
    TValueKind kind;
    // Must be set for kOne and kList, because the reference check compares a std::string with it
    // and a null pointer there would be undefined behaviour. The other kinds leave it null.
    const char* partKind = nullptr;
    // Both ends are inclusive for kInteger. kList uses high alone, as the largest count, and
    // kNumber uses neither.
    int64_t low = 0, high = 0;
};

struct TShowRoomKind
{
    const char* kind;
    // Has to match one of the strings in WithShowRoomControls exactly. A mismatch compiles, but
    // then no control is created and the array is not emptied.
    const char* className;
    std::vector<TShowRoomField> fields;
};

// Shared by both colour button kinds, since WriteColourButton fills either class through the
// common base. The colour limits need 64 bits: 0xFF0000FF is 4278190335, which passes here but
// would not fit an int32_t.
const std::vector<TShowRoomField>& ColourButtonFields()
{
    static const std::vector<TShowRoomField> fields = {
        {"text", kText},
        {"button", kOne, "ux_showroom_radio"},
        {"swatch", kOne, "ux_picturebox"},
        {"swatch_mask", kOne, "ux_picturebox"},
        {"price_label", kOne, "ux_showroom_label"},
        {"name_label", kOne, "ux_showroom_label"},
        {"preview_color", kInteger, nullptr, 0, UINT32_MAX},
        {"applied_color", kInteger, nullptr, 0, UINT32_MAX}};
    return fields;
}

const std::vector<TShowRoomKind>& Kinds()
{
    // The high value of a list row should match the size of the array it is written to, because
    // TParts::List drops entries past the array's end without an error.
    static const std::vector<TShowRoomKind> kinds = {
        {"ux_showroom_label", "TShowRoomMachineLabel", {{"text", kText}}},
        {"ux_showroom_radio", "TShowRoomRadioButton", {{"option_index", kInteger, nullptr, INT32_MIN, INT32_MAX}}},
        {"ux_filter_button",
         "TFilterMachineButton",
         {{"text", kText},
          {"button", kOne, "ux_checkbox"},
          {"value", kName},
          {"filter_kind", kInteger, nullptr, 0, 3}}},
        {"ux_machine_filters",
         "TMachineFilters",
         {{"title", kOne, "ux_button"},
          {"stacker", kOne, "ux_simplestacker"},
          {"buttons", kList, "ux_filter_button", 0, 32}}},
        {"ux_color_button", "TColorRadioButton", ColourButtonFields()},
        {"ux_upgraderoom_color_button", "TUpgradeRoomColorButton", ColourButtonFields()},
        {"ux_upgrade_checkbox",
         "TUpgradeCheckBox",
         {{"button", kOne, "ux_checkbox"},
          {"price_label", kOne, "ux_showroom_label"},
          {"name_label", kOne, "ux_showroom_label"}}},
        {"ux_machine_shop_upgrade",
         "TMachineShopUpgrade",
         {{"text", kText},
          {"stacker", kOne, "ux_simplestacker"},
          {"colors", kList, "ux_color_button", 0, UX::kShopUpgradeColorButtons},
          {"upgrades", kList, "ux_upgrade_checkbox", 0, UX::kShopUpgradeBoxes}}},
        {"ux_upgraderoom_checkbox",
         "TUpgradeRoomCheckBox",
         {{"button", kOne, "ux_checkbox"},
          {"price_label", kOne, "ux_showroom_label"},
          {"name_label", kOne, "ux_showroom_label"},
          {"ordinal", kInteger, nullptr, 0, INT32_MAX},
          {"price", kNumber}}},
    };
    return kinds;
}

// The pointer leads into the static table and stays valid until the program ends. Null means the
// kind is not one of these, which the callers take as nothing to do.
const TShowRoomKind* KindOf(const std::string& kind)
{
    for (const TShowRoomKind& k : Kinds())
        if (kind == k.kind)
            return &k;
    return nullptr;
}

// Turns a class name known at run time into a static type: f gets the control array of that class,
// so a generic lambda is compiled once for each class listed. An unknown name calls nothing, and f
// has to be ready for a null array.
template <class F>
void WithShowRoomControls(const std::string& className, F f)
{
    if (className == "TShowRoomMachineLabel")
        f(ControlsOf<UX::TShowRoomMachineLabel>("TShowRoomMachineLabel"));
    else if (className == "TShowRoomRadioButton")
        f(ControlsOf<UX::TShowRoomRadioButton>("TShowRoomRadioButton"));
    else if (className == "TFilterMachineButton")
        f(ControlsOf<UX::TFilterMachineButton>("TFilterMachineButton"));
    else if (className == "TMachineFilters")
        f(ControlsOf<UX::TMachineFilters>("TMachineFilters"));
    else if (className == "TColorRadioButton")
        f(ControlsOf<UX::TColorRadioButton>("TColorRadioButton"));
    else if (className == "TUpgradeRoomColorButton")
        f(ControlsOf<UX::TUpgradeRoomColorButton>("TUpgradeRoomColorButton"));
    else if (className == "TUpgradeCheckBox")
        f(ControlsOf<UX::TUpgradeCheckBox>("TUpgradeCheckBox"));
    else if (className == "TMachineShopUpgrade")
        f(ControlsOf<UX::TMachineShopUpgrade>("TMachineShopUpgrade"));
    else if (className == "TUpgradeRoomCheckBox")
        f(ControlsOf<UX::TUpgradeRoomCheckBox>("TUpgradeRoomCheckBox"));
}

// The written values of one table.
struct TParts
{
    // Both members are references, so a TParts must not outlive the arguments it was built from.
    const TCompositeFields& f;
    const std::function<UX::TControl*(const std::string&)>& control;

    // The cast is unchecked and relies on CheckShowRoomControlReferences having matched the named
    // control's kind. An absent key gives null, which the callers store over whatever the member
    // held.
    template <class T>
    T* As(const char* key) const
    {
        auto found = f.names.find(key);
        return found != f.names.end() ? static_cast<T*>(control(found->second)) : nullptr;
    }
    // N is deduced from the member array. With 3 names and an array of 12, slots 0 to 2 are set
    // and slots 3 to 11 keep what they held.
    template <class T, size_t N>
    void List(const char* key, T* (&out)[N]) const
    {
        auto found = f.lists.find(key);
        if (found != f.lists.end())
            for (size_t i = 0; i < found->second.size() && i < N; ++i)
                out[i] = static_cast<T*>(control(found->second[i]));
    }
    // An absent key leaves *out alone, so the control's own default survives. Numbers travel as
    // double, which holds every 32-bit integer exactly, so colours and indices come back
    // unchanged.
    template <class T>
    void Set(const char* key, T* out) const
    {
        auto found = f.numbers.find(key);
        if (found != f.numbers.end() && !found->second.empty())
            *out = T(found->second[0]);
    }
    void Text(UX::TLocalization* text) const
    {
        auto found = f.names.find("text");
        if (found != f.names.end())
            text->AssignId(TName(found->second.c_str()));
    }
};

void WriteColourButton(const TParts& v, UX::TColorButtonBase* b)
{
    v.Text(&b->text);
    b->button = v.As<UX::TShowRoomRadioButton>("button");
    b->imgColor = v.As<UX::TPictureBox>("swatch");
    b->imgColorMsk = v.As<UX::TPictureBox>("swatch_mask");
    b->lblPrice = v.As<UX::TShowRoomMachineLabel>("price_label");
    b->lblName = v.As<UX::TShowRoomMachineLabel>("name_label");
    v.Set("preview_color", &b->previewColor);
    v.Set("applied_color", &b->appliedColor);
}
}  // namespace

const char* ShowRoomControlClassName(const std::string& kind)
{
    const TShowRoomKind* k = KindOf(kind);
    return k ? k->className : nullptr;
}

UX::TControl* CreateShowRoomControl(const std::string& kind)
{
    // Stays null when the kind is unknown and also when the class has no array, so the caller must
    // test the result.
    UX::TControl* control = nullptr;
    if (const char* className = ShowRoomControlClassName(kind))
        WithShowRoomControls(className, [&](auto* controls) {
            if (controls)
                control = controls->Add();
        });
    return control;
}

// Faulty values are reported through r and not stored, so the later steps see such a key as
// absent.
void ReadShowRoomControlFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields)
{
    const TShowRoomKind* k = KindOf(kind);
    if (!k)
        return;
    for (const TShowRoomField& f : k->fields)
    {
        if (f.kind == kOne || f.kind == kText || f.kind == kName)
        {
            std::string name;
            if (r.String(f.key, &name, false))
                fields->names[f.key] = name;
        }
        else if (f.kind == kList)
        {
            std::vector<std::string> list;
            int listLine = 0;
            if (!r.Strings(f.key, &list, &listLine))
                continue;
            // For example, 33 names in 'buttons' against a high of 32 give an error at the list's
            // own line, and none of the 33 is kept.
            if (int64_t(list.size()) > f.high)
                r.Error(listLine, kind + ": at most " + std::to_string(f.high) + " in '" + f.key + "'");
            else
                fields->lists[f.key] = list;
        }
        else if (f.kind == kInteger)
        {
            int64_t v;
            if (!r.Integer(f.key, &v, false))
                continue;
            // A filter_kind of 4 fails against 0..3. The comparison is done in 64 bits, before the
            // writer narrows the value to the member's type.
            if (v < f.low || v > f.high)
                r.Error(line, kind + ": '" + f.key + "' must lie in " + std::to_string(f.low) + ".." +
                                  std::to_string(f.high));
            else
                fields->numbers[f.key] = {double(v)};
        }
        else if (f.kind == kNumber)
        {
            float v;
            // v is read only after Number has returned true, so it needs no initial value. No
            // range applies to this kind.
            if (r.Number(f.key, &v))
                fields->numbers[f.key] = {v};
        }
    }
}

// Text keys and plain names are passed over, as they name no control. An empty answer from kindOf
// means the manifest has no control of that name, which is reported apart from a control of the
// wrong kind.
void CheckShowRoomControlReferences(const TManifest& m, const std::string& kind, int line,
                                    const TCompositeFields& fields,
                                    const std::function<std::string(const std::string&)>& kindOf,
                                    std::vector<TContentError>* errors)
{
    const TShowRoomKind* k = KindOf(kind);
    if (!k)
        return;
    auto check = [&](const std::string& name, const char* wanted) {
        const std::string found = kindOf(name);
        if (found.empty())
            errors->push_back({m.file, line, kind + ": no control '" + name + "' in this manifest"});
        else if (found != wanted)
            errors->push_back({m.file, line, kind + ": '" + name + "' is no " + wanted});
    };
    for (const TShowRoomField& f : k->fields)
    {
        if (f.kind == kOne && fields.names.count(f.key))
            check(fields.names.at(f.key), f.partKind);
        if (f.kind == kList && fields.lists.count(f.key))
            for (const std::string& name : fields.lists.at(f.key))
                check(name, f.partKind);
    }
}

// c must be an object of the kind's own class, as made by CreateShowRoomControl. The control
// callback has to find the named parts already, so all controls are created before any is written.
void WriteShowRoomControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                                const std::function<UX::TControl*(const std::string&)>& control)
{
    const TParts v{fields, control};
    if (kind == "ux_showroom_label")
        v.Text(&static_cast<UX::TShowRoomMachineLabel*>(c)->text);
    else if (kind == "ux_showroom_radio")
        v.Set("option_index", &static_cast<UX::TShowRoomRadioButton*>(c)->optionIndex);
    else if (kind == "ux_filter_button")
    {
        auto* x = static_cast<UX::TFilterMachineButton*>(c);
        v.Text(&x->text);
        x->button = v.As<UX::TCheckBox>("button");
        // Assigned only when written, so an absent key keeps the name the control was created
        // with.
        if (fields.names.count("value"))
            x->value = TName(fields.names.at("value").c_str());
        v.Set("filter_kind", &x->kind);
    }
    else if (kind == "ux_machine_filters")
    {
        auto* x = static_cast<UX::TMachineFilters*>(c);
        x->btnTitle = v.As<UX::TButton>("title");
        x->pStacker = v.As<UX::TSimpleStacker>("stacker");
        v.List("buttons", x->aButton);
    }
    else if (kind == "ux_color_button" || kind == "ux_upgraderoom_color_button")
        WriteColourButton(v, static_cast<UX::TColorButtonBase*>(c));
    else if (kind == "ux_upgrade_checkbox")
    {
        auto* x = static_cast<UX::TUpgradeCheckBox*>(c);
        x->button = v.As<UX::TCheckBox>("button");
        x->lblPrice = v.As<UX::TShowRoomMachineLabel>("price_label");
        x->lblName = v.As<UX::TShowRoomMachineLabel>("name_label");
    }
    else if (kind == "ux_machine_shop_upgrade")
    {
        auto* x = static_cast<UX::TMachineShopUpgrade*>(c);
        v.Text(&x->text);
        x->Stacker = v.As<UX::TSimpleStacker>("stacker");
        v.List("colors", x->aButton);
        v.List("upgrades", x->aBtnUpg);
    }
    else if (kind == "ux_upgraderoom_checkbox")
    {
        auto* x = static_cast<UX::TUpgradeRoomCheckBox*>(c);
        x->btnCheck = v.As<UX::TCheckBox>("button");
        x->lblPrice = v.As<UX::TShowRoomMachineLabel>("price_label");
        x->lblName = v.As<UX::TShowRoomMachineLabel>("name_label");
        v.Set("ordinal", &x->upgradeOrdinal);
        v.Set("price", &x->price);
    }
}

// Goes through the whole table rather than the kinds a manifest used, so a kind added there is
// covered as soon as WithShowRoomControls knows its class. Pointers from CreateShowRoomControl
// must not be used afterwards.
void EmptyShowRoomControlObjects()
{
    for (const TShowRoomKind& k : Kinds())
        WithShowRoomControls(k.className, [](auto* controls) {
            if (controls)
                controls->DeleteAndFree();
        });
}
