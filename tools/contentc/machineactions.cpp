/*
 * Turns the [[machine_action]] tables into TMachineAction records that sit on their own nodes and
 * are listed by the vehicle or implement they belong to. Reading tests each table by itself, the
 * reference check compares it with the rest of the manifest, and writing takes two passes, first
 * making the records and then linking them to each other. Storages are joined in a further step,
 * once the trade storages exist. The machines must be built before writing, because an action
 * reaches its machine through the object built on the machine's node.
 */
#include "machineactions.h"
#include "references.h"

#include <algorithm>
#include <set>

#include "engine/input/input.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "couplings.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "machines.h"
#include "records.h"
#include "tablereader.h"

const char* const kMachineActionKinds = "machine_action";

namespace
{
// One table as read. The defaults are what a table gets when it leaves a field out; storageRule
// uses -1 for "no rule", since 0 is a rule of its own.
struct TMachineActionEntry
{
    int line = 0;
    std::string machine, node, name, type = "none", connector, attachment, storage;
    std::vector<std::string> inputs, nodes, needsOn, needsOff;
    float wait[2] = {0.5f, 0.5f};
    int64_t flags = 1, control = 0, switchInitial = 0, storageRule = -1;
    bool storageReset = false;
};

// The index of a word here is the number stored as the record's actionType, so the order is part
// of the data and new words belong at the end.
const char* const kTypes[] = {"none", "animation", "joint", "switch", "vehicle_control"};
// The nodes shown by state, in the record's order.
const char* const kStateNodeKeys[kActionNodes] = {"off_node",        "on_node",           "waiting_off_node",
                                                  "waiting_on_node", "switching_off_node", "switching_on_node"};

// Gives the index in kTypes, for example 2 for "joint", or -1 for an unknown word, which the
// reader uses as its test for a valid type.
int TypeOf(const std::string& type)
{
    for (int i = 0; i < int(std::size(kTypes)); ++i)
        if (type == kTypes[i])
            return i;
    return -1;
}

std::map<const TManifest*, std::vector<TMachineActionEntry>> sMachineactionsEntries;

// The action record of a machine's action by name (null when the machine has none of that name).
TMachineAction* Named(SArray<TMachineAction*, kMachineActions>& actions, const std::string& name)
{
    // The text is turned into a TName once, and the records are then compared name to name. The
    // first match counts, which is enough because the reference check reports a name used twice on
    // one machine.
    const TName wanted(name.c_str());
    for (int i = 0; i < actions.count; ++i)
        if (actions[i] && actions[i]->name == wanted)
            return actions[i];
    return nullptr;
}
}  // namespace

void ResetMachineActionEntries(const TManifest& m)
{
    sMachineactionsEntries.erase(&m);
}

bool ReadMachineActionKind(const std::string& kind, const toml::node& node, TManifest* m,
                           std::vector<TContentError>* errors)
{
    if (kind != "machine_action")
        return false;
    // A table with errors is still kept as an entry. The reader thus reports everything it finds
    // in one run, and the reference check can go on to look at the same tables.
    for (const toml::table* t : Tables(node, "machine_action", m->file, errors))
    {
        TMachineActionEntry e;
        e.line = LineOf(*t);
        TTableReader r(*t, "machine_action", m->file, e.line, errors);
        // Takes the line of whichever list was read last. The messages below use the table's line
        // instead, so its value isn't needed afterwards.
        int at = e.line;
        r.String("machine", &e.machine, true);
        r.String("node", &e.node, true);
        r.String("name", &e.name, true);
        r.String("type", &e.type, false);
        r.Strings("inputs", &e.inputs, &at);
        r.Numbers("wait", e.wait, 2);
        r.Integer("flags", &e.flags, false);
        r.Integer("control", &e.control, false);
        r.Integer("switch_initial", &e.switchInitial, false);
        r.String("connector", &e.connector, false);
        r.String("attachment", &e.attachment, false);
        // One place per state, in the order of kStateNodeKeys. A state without a node stays an
        // empty string, so that the index still tells the state: with only on_node given, place 0
        // is empty and place 1 is filled.
        e.nodes.resize(kActionNodes);
        for (int k = 0; k < kActionNodes; ++k)
            r.String(kStateNodeKeys[k], &e.nodes[k], false);
        r.Strings("needs_on", &e.needsOn, &at);
        r.Strings("needs_off", &e.needsOff, &at);
        r.String("storage", &e.storage, false);
        r.Integer("storage_rule", &e.storageRule, false);
        r.Bool("storage_reset", &e.storageReset);
        r.Finish();
        // The test starts at -1 and not 0 because -1 is the default that stands for no rule.
        if (e.storageRule < -1 || e.storageRule > 15)
            r.Error(e.line, "machine_action: 'storage_rule' must lie in 0..15");
        if (e.storage.empty() && (e.storageRule >= 0 || e.storageReset))
            r.Error(e.line, "machine_action: a storage rule or reset needs a 'storage'");
        if (TypeOf(e.type) < 0)
            r.Error(e.line, "machine_action: 'type' must be none, animation, joint, switch or vehicle_control");
        if (e.inputs.size() > 2)
            r.Error(e.line, "machine_action: at most two inputs");
        // The linking pass of WriteMachineActionObjects appends without a bound of its own and
        // relies on this limit.
        if (e.needsOn.size() > size_t(kActionLinks) || e.needsOff.size() > size_t(kActionLinks))
            r.Error(e.line, "machine_action: at most four linked actions");
        if (e.wait[0] < 0 || e.wait[1] < 0)
            r.Error(e.line, "machine_action: a wait is not negative");
        if (e.control < 0 || e.control > 2)
            r.Error(e.line, "machine_action: 'control' must be 0, 1 or 2");
        sMachineactionsEntries[m].push_back(e);
    }
    return true;
}

// The first loop tests each action and gathers the names by machine, the second tests the links.
// They can't be one loop, because an action may need another that stands further down in the
// manifest.
void CheckMachineActionReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sMachineactionsEntries.find(m);
    if (found == sMachineactionsEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    std::set<std::string> machines;
    for (const TMachineEntry& e : MachineEntries(*m).machines)
        machines.insert(e.node);
    std::map<std::string, int> perMachine;
    std::set<std::pair<std::string, std::string>> names;
    for (const TMachineActionEntry& e : found->second)
    {
        auto error = [&](const std::string& what) { errors->push_back({m->file, e.line, "machine_action: " + what}); };
        if (!machines.count(e.machine))
            error("'" + e.machine + "' holds no game_vehicle or game_implement");
        if (!nodes.count(e.node))
            error("unknown node '" + e.node + "'");
        for (const std::string& n : e.nodes)
            if (!n.empty() && !nodes.count(n))
                error("unknown state node '" + n + "'");
        // Counts before comparing, so the first action beyond kMachineActions is reported at its
        // own line, and so is each one after it on that machine.
        if (++perMachine[e.machine] > kMachineActions)
            error("a machine holds at most 16 actions");
        if (!e.connector.empty() && !IsConnectorNode(*m, e.connector))
            error("no vehicle_connector on node '" + e.connector + "'");
        if (!e.attachment.empty() && !IsAttachmentNode(*m, e.attachment))
            error("no extension_attachment on node '" + e.attachment + "'");
        if (!e.storage.empty() && !nodes.count(e.storage))
            error("unknown storage node '" + e.storage + "'");
        // The key is the pair of machine and name: two machines may both have a "Beacon", but one
        // machine can't have two, since links and storages find an action by its name within the
        // machine.
        if (!names.insert({e.machine, e.name}).second)
            error("'" + e.name + "' is used twice on '" + e.machine + "'");
    }
    for (const TMachineActionEntry& e : found->second)
        for (const std::vector<std::string>* list : {&e.needsOn, &e.needsOff})
            for (const std::string& n : *list)
                if (!names.count({e.machine, n}))
                    errors->push_back({m->file, e.line, "machine_action: '" + e.machine + "' has no action '" + n + "'"});
}

void WriteMachineActionObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                               std::vector<TClusterManager*>* managers)
{
    auto found = sMachineactionsEntries.find(&m);
    TGameLogicManager* g = gGameLogicManager;
    if (found == sMachineactionsEntries.end() || found->second.empty() || !g)
        return;
    // The machine's list of actions, by the machine's node.
    auto listOf = [&](TNode* root) -> SArray<TMachineAction*, kMachineActions>* {
        // A machine is either a vehicle or an implement, and both keep the same kind of list, so
        // the callers needn't know which one they have. Null means that nothing was built on the
        // node.
        if (TGameVehicle* v = BuiltVehicleOn(root))
            return &v->aMachineAction;
        if (TGameVehicleExtension* e = BuiltImplementOn(root))
            return &e->aMachineAction;
        return nullptr;
    };
    bool inputs = false;
    for (const TMachineActionEntry& e : found->second)
    {
        // Actions of a machine that wasn't built, or whose list is full, are passed over before a
        // record is made.
        SArray<TMachineAction*, kMachineActions>* list = listOf(NodeOf(nodes, e.machine));
        if (!list || list->count >= kMachineActions)
            continue;
        // The record is constructed in the manager's own array; the node and the machine's list
        // get pointers to it. EmptyMachineActionObjects later frees it through the manager.
        auto* a = new (g->aMachineAction.Add()) TMachineAction();
        NodeOf(nodes, e.node)->AddObject(a);
        a->name = TName(e.name.c_str());
        a->actionType = TypeOf(e.type);
        // The count is read before the append below raises it, so the id equals the action's index
        // in the machine's list: the first action in the manifest gets 0, the next one 1.
        a->actionId = list->count;
        // The pair is off first, then on: wait = [0.5, 2.0] waits half a second before switching
        // off and two seconds before switching on.
        a->waitBeforeOff = e.wait[0];
        a->waitBeforeOn = e.wait[1];
        a->flags = uint32_t(e.flags);
        a->VehicleControl.kind = int32_t(e.control);
        a->switchInitialState = int32_t(e.switchInitial);
        a->VehicleControl.pVehicleConnector = ObjectNamed<TVehicleConnector>(nodes, e.connector);
        a->VehicleControl.pExtensionAttachment = AttachmentOnNode(NodeOf(nodes, e.attachment));
        for (size_t k = 0; k < e.inputs.size() && k < 2; ++k)
        {
            a->aInputAction[k] = gInputManager->CreateAction(TName(e.inputs[k].c_str()), 0);
            inputs = true;
        }
        for (size_t k = 0; k < e.nodes.size() && k < size_t(kActionNodes); ++k)
            a->aNode[k] = e.nodes[k].empty() ? nullptr : NodeOf(nodes, e.nodes[k]);
        (*list)[list->count++] = a;
    }
    // Links within the machine, once every action exists.
    for (const TMachineActionEntry& e : found->second)
    {
        SArray<TMachineAction*, kMachineActions>* list = listOf(NodeOf(nodes, e.machine));
        TMachineAction* a = list ? Named(*list, e.name) : nullptr;
        if (!a)
            continue;
        // A name that isn't found is left out without a message here, as
        // CheckMachineActionReferences reports it. The target's count is raised only for links
        // that are made, so the list has no gaps.
        for (const std::string& n : e.needsOn)
            if (TMachineAction* other = Named(*list, n))
                a->aMachineActionOn[a->aMachineActionOn.count++] = other;
        for (const std::string& n : e.needsOff)
            if (TMachineAction* other = Named(*list, n))
                a->aMachineActionOff[a->aMachineActionOff.count++] = other;
    }
    managers->push_back(g);
    if (inputs)
        managers->push_back(gInputManager);
}

// Goes through all the actions even after a failure, so that each missing storage gets its own
// message, and returns 1 if there was one. Actions without a storage, or without a record, are
// passed over.
int LinkMachineActionStorages(const TManifest& m, std::map<std::string, TNode*>& nodes,
                               std::vector<TContentError>* errors)
{
    int failed = 0;
    auto found = sMachineactionsEntries.find(&m);
    if (found == sMachineactionsEntries.end())
        return 0;
    for (const TMachineActionEntry& e : found->second)
    {
        if (e.storage.empty())
            continue;
        TNode* root = NodeOf(nodes, e.machine);
        SArray<TMachineAction*, kMachineActions>* list = nullptr;
        if (TGameVehicle* v = BuiltVehicleOn(root))
            list = &v->aMachineAction;
        else if (TGameVehicleExtension* x = BuiltImplementOn(root))
            list = &x->aMachineAction;
        TMachineAction* a = list ? Named(*list, e.name) : nullptr;
        if (!a)
            continue;
        // Assigns and tests in one step: on failure the action keeps a null storage, and its rule
        // and flags aren't touched.
        if (!(a->pStorage = ObjectNamed<TTradeStorage>(nodes, e.storage)))
        {
            failed = 1;
            errors->push_back({m.file, e.line, "machine_action: no trade_storage on the node '" + e.storage + "'"});
            continue;
        }
        // Without a rule this stores -1, so an action may have a storage only to empty it. Bit 0
        // of the flags carries storage_reset.
        a->storageRule = int32_t(e.storageRule);
        a->storageFlags = e.storageReset ? 1u : 0u;
    }
    return failed;
}

void EmptyMachineActionObjects()
{
    if (gGameLogicManager)
        gGameLogicManager->aMachineAction.DeleteAndFree();
}
