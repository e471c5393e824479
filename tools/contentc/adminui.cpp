/*
 * Carries one kind of admin control, ux_tabbuttons, from its manifest table to a control object.
 * Reading validates the keys and stores those present in generic maps of names, numbers and lists;
 * the reference check then looks at the controls they name, and writing copies the maps into the
 * object. Writing relies on both earlier steps, since it indexes and casts without checks. A kind
 * other than ux_tabbuttons gives null or does nothing in each function that takes one.
 */
#include "adminui.h"

#include <cmath>

#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "ux/ux.controlmanager.h"
#include "uxcomposite.h"

namespace
{
const char* const kKind = "ux_tabbuttons";
// The position here is the index into the control's aStyle: left is 0, right is 1, selected is 2.
const char* const kStyleKeys[3] = {"left_style", "right_style", "selected_style"};

// The array in which the control's manager holds its objects, or null when the class info or the
// manager isn't found; callers must test for that.
MArray<UX::TTabButtons, 1, 4096>* Controls()
{
    // The class info ties the control's library into the program, so its manager is there to find.
    if (!UX::TTabButtons::GetClassInfo())
        return nullptr;
    auto* manager =
        static_cast<UX::TControlManagerTemplate<UX::TTabButtons>*>(UX::TControlManager::Find(TName("TTabButtons")));
    return manager ? &manager->controls : nullptr;
}
}  // namespace

const char* AdminControlClassName(const std::string& kind) { return kind == kKind ? "TTabButtons" : nullptr; }

// The new object lives in the manager's array, so the caller gets a pointer into that array and
// must not delete it. Null also covers a manager that isn't found.
UX::TControl* CreateAdminControl(const std::string& kind)
{
    MArray<UX::TTabButtons, 1, 4096>* controls = kind == kKind ? Controls() : nullptr;
    return controls ? controls->Add() : nullptr;
}

// Stores a key only when it is present and valid, so that the writer can tell a missing key from a
// given one and apply its default.
void ReadAdminControlFields(TTableReader& r, const std::string& kind, TCompositeFields* fields)
{
    if (kind != kKind)
        return;
    std::string name;
    if (r.String("image_button", &name, false))
        fields->names["image_button"] = name;
    for (const char* key : kStyleKeys)
        if (r.String(key, &name, false))
            fields->names[key] = name;
    std::vector<std::string> buttons;
    int line = 0;
    if (r.Strings("buttons", &buttons, &line))
    {
        // The writer fills aButton by index with no check, so a longer list must be stopped here.
        if (buttons.size() > size_t(kTabEntries))
            r.Error(line, kind + ": at most " + std::to_string(int(kTabEntries)) + " in 'buttons'");
        else
            fields->lists["buttons"] = buttons;
    }
    for (const char* key : {"upwards", "extra_button"})
    {
        // Numbers are kept as lists of doubles, so a flag becomes 1.0 or 0.0 and is cast back to
        // an integer when written.
        bool flag = false;
        if (r.Bool(key, &flag))
            fields->numbers[key] = {flag ? 1.0 : 0.0};
    }
    int64_t icon = -1;
    if (r.Integer("extra_icon", &icon, false))
    {
        // Checked before the value is narrowed to 32 bits. -1 is allowed and is also what the
        // writer uses when the key is missing.
        if (icon < -1 || icon >= int64_t(UX::kStateCount))
            r.Error(line, kind + ": 'extra_icon' must lie between -1 and " + std::to_string(UX::kStateCount - 1));
        else
            fields->numbers["extra_icon"] = {double(icon)};
    }
    float metrics[6];
    if (r.Numbers("metrics", metrics, 6))
    {
        bool whole = true;
        // One bad value rejects all six: 12.5 fails the floor test, -1 and 4097 fail the range,
        // and NaN fails the comparisons. 0 and 4096 pass.
        for (float v : metrics)
            whole = whole && v >= 0.0f && v <= 4096.0f && std::floor(v) == v;
        if (!whole)
            r.Error(line, kind + ": 'metrics' must be 6 whole numbers of pixels (0 .. 4096)");
        else
            fields->numbers["metrics"] = std::vector<double>(metrics, metrics + 6);
    }
}

void CheckAdminControlReferences(const TManifest& m, const std::string& kind, int line, const TCompositeFields& fields,
                                 const std::function<std::string(const std::string&)>& kindOf,
                                 std::vector<TContentError>* errors)
{
    if (kind != kKind)
        return;
    // An empty kind means that the name is unknown. The second test matters because the writer
    // casts these controls to TButton without looking at their type.
    auto check = [&](const std::string& name) {
        const std::string found = kindOf(name);
        if (found.empty())
            errors->push_back({m.file, line, kind + ": no control '" + name + "' in this manifest"});
        else if (found != "ux_button")
            errors->push_back({m.file, line, kind + ": '" + name + "' is no ux_button"});
    };
    if (fields.names.count("image_button"))
        check(fields.names.at("image_button"));
    if (fields.lists.count("buttons"))
        for (const std::string& name : fields.lists.at("buttons"))
            check(name);
}

void WriteAdminControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                             const std::function<UX::TControl*(const std::string&)>& control)
{
    if (kind != kKind)
        return;
    auto* bar = static_cast<UX::TTabButtons*>(c);
    if (auto found = fields.names.find("image_button"); found != fields.names.end())
        bar->pImageButton = static_cast<UX::TButton*>(control(found->second));
    // Buttons go into the slots in manifest order; slots beyond the list are left as they were.
    if (auto found = fields.lists.find("buttons"); found != fields.lists.end())
        for (size_t i = 0; i < found->second.size(); ++i)
            bar->aButton[i] = static_cast<UX::TButton*>(control(found->second[i]));
    for (int i = 0; i < 3; ++i)
        if (auto found = fields.names.find(kStyleKeys[i]); found != fields.names.end())
            bar->aStyle[i] = TName(found->second.c_str());
    // Gives the default when the key is missing or its list is empty, so the first element is only
    // read if there is one.
    auto number = [&](const char* key, double otherwise) {
        auto found = fields.numbers.find(key);
        return found != fields.numbers.end() && !found->second.empty() ? found->second[0] : otherwise;
    };
    bar->upwards = int32_t(number("upwards", 0.0));
    bar->extraButton = int32_t(number("extra_button", 0.0));
    bar->extraIcon = int32_t(number("extra_icon", -1.0));
    // Needs exactly six values, which the reader ensures by storing all or none. Without the key
    // the object's metrics stay untouched.
    if (auto found = fields.numbers.find("metrics"); found != fields.numbers.end())
    {
        const std::vector<double>& v = found->second;
        bar->metrics = TTabMetrics{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]),
                                       int32_t(v[3]), int32_t(v[4]), int32_t(v[5])};
    }
}

// Empties the array that CreateAdminControl() adds to; when no manager is found there is nothing
// to empty.
void EmptyAdminControlObjects()
{
    if (MArray<UX::TTabButtons, 1, 4096>* controls = Controls())
        controls->DeleteAndFree();
}
