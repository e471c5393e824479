/*
 * Reads, checks and builds the composite menu controls from one table of kinds. A kind's row gives
 * its class and the parts it may name. Reading collects those names from a manifest table,
 * checking compares the kind of each named control with the row, and writing turns the names into
 * typed pointers in the control. Creating and emptying share one dispatch from class name to
 * control array. Checking has to pass before writing, because writing casts the named controls
 * without testing their class.
 */
#include "optionsui.h"

#include "farm/gamelogic/menus/gamecontrols.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.controlmanager.h"
#include "uxcomposite.h"
#include "uxcontrols.h"

namespace
{
// One key of a kind's table. The limit in listMax also decides where the value is kept: names for
// 0, lists for anything above.
struct TPartField
{
    const char* key;
    const char* partKind;  // the kind the named control must be
    int listMax;           // 0: one name; else a list of at most this many
};

// A kind of the manifest, the class that is created for it, and the parts that are read, checked
// and written for it.
struct TOptionsKind
{
    const char* kind;
    const char* className;
    std::vector<TPartField> parts;
};

// Built on the first call and never changed, so the pointers into it that KindOf returns stay
// valid. A new kind needs a row here, a branch in WithOptionsControls and one in
// WriteOptionsControlFields. The keys must be spelled the same there: a key that differs is taken
// as a part left out and gives a null pointer.
const std::vector<TOptionsKind>& Kinds()
{
    static const std::vector<TOptionsKind> kinds = {
        {"ux_extended_checkbox", "TExtendedCheckBox", {{"label", "ux_label", 0}, {"check_box", "ux_checkbox", 0}}},
        {"ux_extended_selector", "TExtendedSelector", {{"label", "ux_label", 0}, {"selector", "ux_selector", 0}}},
        {"ux_extended_textbox", "TExtendedTextBox", {{"label", "ux_label", 0}, {"text_box", "ux_textbox", 0}}},
        {"ux_extended_label", "TExtendedLabel", {{"label", "ux_label", 0}, {"value", "ux_label", 0}}},
        {"ux_date_control",
         "TDateControl",
         {{"label", "ux_label", 0}, {"year", "ux_combobox", 0}, {"month", "ux_combobox", 0}, {"day", "ux_combobox", 0}}},
        {"ux_extended_trackbar",
         "TExtendedTrackBar",
         {{"label", "ux_label", 0}, {"left", "ux_button", 0}, {"right", "ux_button", 0},
          {"track", "ux_trackbar", 0}}},
        {"ux_extended_keyinput",
         "TExtendedKeyInput",
         {{"label", "ux_label", 0}, {"primary", "ux_checkbox", 0}, {"secondary", "ux_checkbox", 0}}},
        {"ux_achievement_button",
         "TAchievementButton",
         {{"container", "ux_picturebox", 0},
          {"icon", "ux_picturebox", 0},
          {"description", "ux_label", 0},
          {"score", "ux_label", 0},
          {"date", "ux_label", 0},
          {"conditions", "ux_label", 0},
          {"conditions_icon", "ux_picturebox", 0},
          {"details", "ux_picturebox", 0},
          {"progress", "ux_slider", 0},
          {"progress_text", "ux_label", 0},
          {"detail_buttons", "ux_button", UX::kAchievementDetailButtons}}},
        {"ux_video",
         "TVideo",
         {{"play", "ux_button", 0}, {"pause", "ux_button", 0}, {"full_screen", "ux_button", 0},
          {"subtitles", "ux_label", 0}}},
    };
    return kinds;
}

// Null means that the kind is not one of these; the functions below then return without reporting
// an error.
const TOptionsKind* KindOf(const std::string& kind)
{
    for (const TOptionsKind& k : Kinds())
        if (kind == k.kind)
            return &k;
    return nullptr;
}

// Calls f with the control array of the class. Each branch passes a pointer of another type, so f
// has to be a generic lambda. The pointer may be null, which f must test, and an unknown class
// name calls nothing.
template <class F>
void WithOptionsControls(const std::string& className, F f)
{
    if (className == "TExtendedCheckBox")
        f(ControlsOf<UX::TExtendedCheckBox>("TExtendedCheckBox"));
    else if (className == "TExtendedSelector")
        f(ControlsOf<UX::TExtendedSelector>("TExtendedSelector"));
    else if (className == "TExtendedTrackBar")
        f(ControlsOf<UX::TExtendedTrackBar>("TExtendedTrackBar"));
    else if (className == "TExtendedTextBox")
        f(ControlsOf<UX::TExtendedTextBox>("TExtendedTextBox"));
    else if (className == "TExtendedLabel")
        f(ControlsOf<UX::TExtendedLabel>("TExtendedLabel"));
    else if (className == "TDateControl")
        f(ControlsOf<UX::TDateControl>("TDateControl"));
    else if (className == "TExtendedKeyInput")
        f(ControlsOf<UX::TExtendedKeyInput>("TExtendedKeyInput"));
    else if (className == "TAchievementButton")
        f(ControlsOf<UX::TAchievementButton>("TAchievementButton"));
    else if (className == "TVideo")
        f(ControlsOf<UX::TVideo>("TVideo"));
}

// Values of a table by key.
struct TParts
{
    // Both members refer to the arguments of WriteOptionsControlFields, so a TParts must not
    // outlive that call.
    const TCompositeFields& f;
    const std::function<UX::TControl*(const std::string&)>& control;

    // Looks up the name given for the key and has the control found by that name. The cast is
    // unchecked, so T must be the class of the partKind in Kinds(): "year" is a ux_combobox there
    // and is asked for as UX::TComboBox. A key left out gives null.
    template <class T>
    T* As(const char* key) const
    {
        auto found = f.names.find(key);
        return found != f.names.end() ? static_cast<T*>(control(found->second)) : nullptr;
    }
};
}  // namespace

const char* OptionsControlClassName(const std::string& kind)
{
    // The result points to a string literal of the table, so the caller may keep it and does not
    // free it.
    const TOptionsKind* k = KindOf(kind);
    return k ? k->className : nullptr;
}

UX::TControl* CreateOptionsControl(const std::string& kind)
{
    UX::TControl* control = nullptr;
    // The control stays null for an unknown kind and for a class without an array. The lambda may
    // capture by reference because it runs before WithOptionsControls returns.
    if (const char* className = OptionsControlClassName(kind))
        WithOptionsControls(className, [&](auto* controls) {
            if (controls)
                control = controls->Add();
        });
    return control;
}

// Stores only the parts that the table gives. A part left out gets no entry and no error here,
// passes the reference check, and ends as a null pointer in the control.
void ReadOptionsControlFields(TTableReader& r, const std::string& kind, TCompositeFields* fields)
{
    const TOptionsKind* k = KindOf(kind);
    if (!k)
        return;
    for (const TPartField& p : k->parts)
    {
        if (p.listMax == 0)
        {
            std::string name;
            if (r.String(p.key, &name, false))
                fields->names[p.key] = name;
            continue;
        }
        std::vector<std::string> list;
        int listLine = 0;
        if (!r.Strings(p.key, &list, &listLine))
            continue;
        // A list that is too long is dropped whole. The loop that fills pDetailButton has no limit
        // of its own and relies on this one.
        if (int(list.size()) > p.listMax)
            r.Error(listLine, kind + ": at most " + std::to_string(p.listMax) + " in '" + p.key + "'");
        else
            fields->lists[p.key] = list;
    }
}

// kindOf answers with the kind of a named control, or an empty string when there is none. All
// errors are reported at the one line passed in.
void CheckOptionsControlReferences(const TManifest& m, const std::string& kind, int line,
                                   const TCompositeFields& fields,
                                   const std::function<std::string(const std::string&)>& kindOf,
                                   std::vector<TContentError>* errors)
{
    const TOptionsKind* k = KindOf(kind);
    if (!k)
        return;
    auto check = [&](const std::string& name, const char* wanted) {
        const std::string found = kindOf(name);
        // The kinds must be equal. With check_box = "Caption", where Caption is a ux_label, the
        // error reads "'Caption' is no ux_checkbox".
        if (found.empty())
            errors->push_back({m.file, line, kind + ": no control '" + name + "' in this manifest"});
        else if (found != wanted)
            errors->push_back({m.file, line, kind + ": '" + name + "' is no " + wanted});
    };
    for (const TPartField& p : k->parts)
    {
        if (p.listMax == 0 && fields.names.count(p.key))
            check(fields.names.at(p.key), p.partKind);
        if (p.listMax > 0 && fields.lists.count(p.key))
            for (const std::string& name : fields.lists.at(p.key))
                check(name, p.partKind);
    }
}

// The control must be of the class that CreateOptionsControl makes for the same kind, since c is
// cast by the kind alone. In each branch the single parts are all assigned, with null for those
// left out.
void WriteOptionsControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                               const std::function<UX::TControl*(const std::string&)>& control)
{
    const TParts v{fields, control};
    if (kind == "ux_extended_checkbox")
    {
        auto* x = static_cast<UX::TExtendedCheckBox*>(c);
        x->pLabel = v.As<UX::TLabel>("label");
        x->pCheckBox = v.As<UX::TCheckBox>("check_box");
    }
    else if (kind == "ux_extended_selector")
    {
        auto* x = static_cast<UX::TExtendedSelector*>(c);
        x->pLabel = v.As<UX::TLabel>("label");
        x->pSelector = v.As<UX::TSelector>("selector");
    }
    else if (kind == "ux_extended_textbox")
    {
        auto* x = static_cast<UX::TExtendedTextBox*>(c);
        x->pLabel = v.As<UX::TLabel>("label");
        x->pTextBox = v.As<UX::TTextBox>("text_box");
    }
    else if (kind == "ux_extended_label")
    {
        auto* x = static_cast<UX::TExtendedLabel*>(c);
        x->pLabel = v.As<UX::TLabel>("label");
        x->pValue = v.As<UX::TLabel>("value");
    }
    else if (kind == "ux_date_control")
    {
        auto* x = static_cast<UX::TDateControl*>(c);
        x->pLabel = v.As<UX::TLabel>("label");
        x->pYear = v.As<UX::TComboBox>("year");
        x->pMonth = v.As<UX::TComboBox>("month");
        x->pDay = v.As<UX::TComboBox>("day");
    }
    else if (kind == "ux_extended_trackbar")
    {
        auto* x = static_cast<UX::TExtendedTrackBar*>(c);
        x->pLabel = v.As<UX::TLabel>("label");
        x->pLeft = v.As<UX::TButton>("left");
        x->pRight = v.As<UX::TButton>("right");
        x->pTrackbar = v.As<UX::TTrackBar>("track");
    }
    else if (kind == "ux_extended_keyinput")
    {
        auto* x = static_cast<UX::TExtendedKeyInput*>(c);
        x->pLabel = v.As<UX::TLabel>("label");
        x->pButtonPrimary = v.As<UX::TCheckBox>("primary");
        x->pButtonSecondary = v.As<UX::TCheckBox>("secondary");
    }
    else if (kind == "ux_achievement_button")
    {
        auto* x = static_cast<UX::TAchievementButton*>(c);
        x->pContainer = v.As<UX::TPictureBox>("container");
        x->pIcon = v.As<UX::TPictureBox>("icon");
        x->pDescription = v.As<UX::TLabel>("description");
        x->pScore = v.As<UX::TLabel>("score");
        x->pDate = v.As<UX::TLabel>("date");
        x->pConditions = v.As<UX::TLabel>("conditions");
        x->pConditionsIcon = v.As<UX::TPictureBox>("conditions_icon");
        x->pDetails = v.As<UX::TPictureBox>("details");
        x->pProgress = v.As<UX::TSlider>("progress");
        x->pProgressText = v.As<UX::TLabel>("progress_text");
        // Lists do not go through TParts. Three names fill slots 0 to 2, and the further slots
        // keep what they held.
        auto found = fields.lists.find("detail_buttons");
        if (found != fields.lists.end())
            for (size_t i = 0; i < found->second.size(); ++i)
                x->pDetailButton[i] = static_cast<UX::TButton*>(control(found->second[i]));
    }
    else if (kind == "ux_video")
    {
        auto* x = static_cast<UX::TVideo*>(c);
        x->btnPlay = v.As<UX::TButton>("play");
        x->btnPause = v.As<UX::TButton>("pause");
        x->btnFullScreen = v.As<UX::TButton>("full_screen");
        x->labSubtitles = v.As<UX::TLabel>("subtitles");
    }
}

// Goes through the same table as the creation, so each class that can be created here is also
// emptied. Classes without an array are skipped.
void EmptyOptionsControlObjects()
{
    for (const TOptionsKind& k : Kinds())
        WithOptionsControls(k.className, [](auto* controls) {
            if (controls)
                controls->DeleteAndFree();
        });
}
