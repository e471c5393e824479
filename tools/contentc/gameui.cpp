/*
 * Makes and fills the game's own UI controls from manifest entries, driven by one table that gives
 * each kind its class name, its factory and its fields. Naming, creation, reading and checking all
 * look the kind up in that table, while writing branches by kind, because the members differ from
 * class to class. Controls refer to each other by name, so the ones a control names must exist
 * before its fields are written. A new kind needs a row in the table and, if it has fields, a
 * branch in WriteGameUIFields.
 */
#include "gameui.h"

#include "uxcomposite.h"

#include "engine/render/texture.h"
#include "farm/gamelogic/hud/chat.ux.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "farm/gamelogic/status/status.ux.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.controlmanager.h"

using namespace composite;

namespace
{
// Takes a new control from the manager registered under the class name, or gives null if there is
// none. The cast is unchecked, so T and className must name the same class; the rows of Kinds()
// pair them.
template <class T>
UX::TControl* Add(const char* className)
{
    auto* manager = static_cast<UX::TControlManagerTemplate<T>*>(UX::TControlManager::Find(TName(className)));
    return manager ? manager->controls.Add() : nullptr;
}

// One row of the table. The factory takes the class name as an argument because Add<T> knows only
// the type, not the name its manager is found by.
struct TGameKind
{
    const char* kind;
    const char* className;
    UX::TControl* (*create)(const char* className);
    std::vector<TField> fields;
};

// The fields of a group: its title, its stacker and its buttons of a kind.
std::vector<TField> GroupFields(const char* buttonKind, int buttons)
{
    // The button count must not exceed the N of the TStackerGroup being filled, as WriteGroup
    // stores the buttons without a bound of its own.
    return {{"title", kPart, "ux_button"},
            {"stacker", kPart, "ux_simplestacker"},
            {"buttons", kPartList, buttonKind, 0, buttons}};
}

// Built on the first call and constant afterwards, so the row pointers that KindOf hands out stay
// valid.
const std::vector<TGameKind>& Kinds()
{
    static const std::vector<TGameKind> kinds = {
        {"ux_simplestacker",
         "TSimpleStacker",
         &Add<UX::TSimpleStacker>,
         {{"spacing", kNumber}, {"move_duration", kNumber}}},
        {"ux_storageinfo", "TStorageInfo", &Add<UX::TStorageInfo>, GroupFields("ux_storagebutton", 1)},
        {"ux_storagebutton", "TStorageButton", &Add<UX::TStorageButton>, {}},
        {"ux_machineactions",
         "TMachineActions",
         &Add<UX::TMachineActions>,
         GroupFields("ux_machinebutton", kMachineGroupButtons)},
        {"ux_machinebutton",
         "TMachineButton",
         &Add<UX::TMachineButton>,
         {{"error", kPart, "ux_button"},
          {"error_text", kPart, "ux_button"},
          {"buttons", kPartList, "ux_button", 0, kMachineButtonInner}}},
        {"ux_messagedisplay",
         "TMessageDisplay",
         &Add<UX::TMessageDisplay>,
         {{"parent_panel", kPart, "ux_panel"}, {"line_spacing", kNumber}}},
        {"ux_messageinfo", "TMessageInfo", &Add<UX::TMessageInfo>, {}},
        {"ux_playerinfo",
         "TPlayerInfo",
         &Add<UX::TPlayerInfo>,
         {{"frame", kTexture}, {"status1", kTexture}, {"status2", kTexture}}},
    };
    return kinds;
}

// Null means the kind is not one of this table's, and the public functions below then do nothing
// or return null.
const TGameKind* KindOf(const std::string& kind)
{
    for (const TGameKind& k : Kinds())
        if (kind == k.kind)
            return &k;
    return nullptr;
}

// N is deduced from the group base of the control passed in, so one function serves both storage
// info and machine actions.
template <int N>
void WriteGroup(const TValues& v, UX::TStackerGroup<N>* group)
{
    group->btnTitle = v.PartAs<UX::TButton>("title");
    group->pStacker = v.PartAs<UX::TSimpleStacker>("stacker");
    // Without the key the button slots are left as they were created, as are the slots past the
    // end of a shorter list.
    if (const std::vector<std::string>* buttons = v.List("buttons"))
        for (size_t i = 0; i < buttons->size(); ++i)
            group->aButton[i] = v.control((*buttons)[i]);
}

// Leaves the image alone if the key was not given. The map can't be const, because operator[] may
// insert.
void WriteImage(const TCompositeFields& fields, const char* key, std::map<std::string, TResource*>& textures,
                UX::TImage* image)
{
    auto found = fields.names.find(key);
    if (found != fields.names.end())
        image->SetTexture(static_cast<TTexture*>(textures[found->second]));
}
}  // namespace

const char* GameUIClassName(const std::string& kind)
{
    const TGameKind* k = KindOf(kind);
    return k ? k->className : nullptr;
}

// Null has two causes: a kind that is not in the table, or a class with no registered manager.
UX::TControl* CreateGameUIControl(const std::string& kind)
{
    const TGameKind* k = KindOf(kind);
    return k ? k->create(k->className) : nullptr;
}

void ReadGameUIFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields)
{
    if (const TGameKind* k = KindOf(kind))
        ReadFields(r, kind, line, k->fields, fields);
}

void CheckGameUIReferences(const TManifest& m, const std::string& kind, int line, const TCompositeFields& fields,
                           const std::function<std::string(const std::string&)>& kindOf,
                           std::vector<TContentError>* errors)
{
    if (const TGameKind* k = KindOf(kind))
        CheckFields(m, kind, line, k->fields, fields, kindOf, errors);
}

// The control must be the one created for this same kind, since each branch casts it without a
// check. Kinds without fields, such as ux_storagebutton and ux_messageinfo, match no branch and
// need none.
void WriteGameUIFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                       const std::function<UX::TControl*(const std::string&)>& control,
                       std::map<std::string, TResource*>& textures)
{
    const TValues v{fields, control};
    if (kind == "ux_simplestacker")
    {
        auto* s = static_cast<UX::TSimpleStacker*>(c);
        v.Set("spacing", &s->spacing);
        v.Set("move_duration", &s->moveDuration);
    }
    else if (kind == "ux_storageinfo")
        WriteGroup(v, static_cast<UX::TStorageInfo*>(c));
    else if (kind == "ux_machineactions")
        WriteGroup(v, static_cast<UX::TMachineActions*>(c));
    else if (kind == "ux_machinebutton")
    {
        auto* b = static_cast<UX::TMachineButton*>(c);
        b->btnError = v.PartAs<UX::TButton>("error");
        b->btnErrorText = v.PartAs<UX::TButton>("error_text");
        // The cast relies on the table row, which asks for ux_button parts, and the row's
        // kMachineButtonInner is what bounds the index. WriteGroup needs no such cast, as its
        // slots take any control.
        if (const std::vector<std::string>* buttons = v.List("buttons"))
            for (size_t i = 0; i < buttons->size(); ++i)
                b->aButton[i] = static_cast<UX::TButton*>(control((*buttons)[i]));
    }
    else if (kind == "ux_messagedisplay")
    {
        auto* d = static_cast<UX::TMessageDisplay*>(c);
        d->pParentPanel = v.PartAs<UX::TPanel>("parent_panel");
        v.Set("line_spacing", &d->lineSpacing);
    }
    else if (kind == "ux_playerinfo")
    {
        auto* p = static_cast<UX::TPlayerInfo*>(c);
        WriteImage(fields, "frame", textures, &p->Frame);
        WriteImage(fields, "status1", textures, &p->Status1);
        WriteImage(fields, "status2", textures, &p->Status2);
    }
}
