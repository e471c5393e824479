/*
 * Turns the input_action_group tables of a manifest into group and action records of the input
 * manager. Reading collects entries per manifest, the reference check compares these entries with
 * each other, and writing creates the records from them. The passes share one static map and must
 * run in that order. Reading appends, so a manifest that is read again has to be reset first or
 * its groups would appear twice.
 */
#include "actiongroups.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "engine/input/input.h"
#include "tablereader.h"

const char* const kActionGroupKinds = "input_action_group";

namespace
{
struct TActionGroupEntry
{
    int line = 0;
    std::string name;
    int64_t value = 0;
    std::vector<std::string> actions;
};

// Keyed by the manifest's address, so a manifest must not be moved or copied between the passes.
// Asking for one that has no entries yet creates an empty list.
std::map<const TManifest*, std::vector<TActionGroupEntry>> sGroupEntries;

std::vector<TActionGroupEntry>& GroupEntries(const TManifest& m) { return sGroupEntries[&m]; }
}  // namespace

// False means the kind is not handled here. True doesn't mean the tables were valid: faults go to
// the error list.
bool ReadActionGroupKind(const std::string& kind, const toml::node& node, TManifest* m,
                         std::vector<TContentError>* errors)
{
    if (kind != kActionGroupKinds)
        return false;
    for (const toml::table* table : Tables(node, kActionGroupKinds, m->file, errors))
    {
        TActionGroupEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, kActionGroupKinds, m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.Integer("value", &e.value, false);
        // Starts as the table's line, so a missing 'actions' key is still reported at a useful
        // place.
        int actionsLine = e.line;
        r.Strings("actions", &e.actions, &actionsLine);
        r.Finish();
        if (e.actions.empty() || e.actions.size() > size_t(kInputGroupActions))
            r.Error(actionsLine, "input_action_group: 'actions' holds 1 .. 512 names");
        for (const std::string& a : e.actions)
            if (a.size() >= size_t(kInputActionNameSize))
                r.Error(actionsLine, "input_action_group: an action name is at most 63 characters");
        // Read as 64 bits so that this check sees the full number; the later cast to 32 bits would
        // turn 4294967296 into 0.
        if (e.value < 0 || e.value > int64_t(UINT32_MAX))
            r.Error(e.line, "input_action_group: 'value' must lie in 0 .. 4294967295");
        GroupEntries(*m).push_back(e);
    }
    return true;
}

void ResetActionGroupEntries(const TManifest& m) { sGroupEntries.erase(&m); }

void CheckActionGroupReferences(TManifest* m, std::vector<TContentError>* errors)
{
    std::map<std::string, int> names;
    std::map<std::string, std::string> groupOf;
    for (const TActionGroupEntry& e : GroupEntries(*m))
    {
        if (names[e.name]++)
            errors->push_back({m->file, e.line, "input_action_group: a second '" + e.name + "'"});
        for (const std::string& a : e.actions)
        {
            // The first group to list an action keeps it. An action repeated within one group is
            // caught as well, and the message then names that same group.
            auto [it, added] = groupOf.emplace(a, e.name);
            if (!added)
                errors->push_back({m->file, e.line,
                                   "input_action_group: '" + a + "' is already in the group '" + it->second + "'"});
        }
    }
}

void WriteActionGroups(const TManifest& m, std::vector<TClusterManager*>* managers)
{
    const std::vector<TActionGroupEntry>& entries = GroupEntries(m);
    for (const TActionGroupEntry& e : entries)
    {
        TInputActionGroup* group = gInputManager->groups.Add();
        // Clears the whole record before it is filled, so the slots after the last action stay
        // null.
        std::memset(static_cast<void*>(group), 0, sizeof(*group));
        group->name = TName(e.name.c_str());
        group->value = uint32_t(e.value);
        // Has no bound of its own: the limit on the number of actions is checked when the table is
        // read.
        for (size_t i = 0; i < e.actions.size(); ++i)
        {
            TInputAction* action = gInputManager->CreateAction(TName(e.actions[i].c_str()), 0);
            action->pGroup = group;
            group->aSortedAction[i] = action;
        }
    }
    if (!entries.empty())
        managers->push_back(gInputManager);
}
