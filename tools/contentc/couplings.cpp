/*
 * Turns the manifest's vehicle connectors and extension attachments into the engine records that
 * couple implements to machines. The readers turn tables into plain entries that refer to nodes,
 * joints and bodies by node name, kept per manifest in one static map. CheckCouplingReferences
 * tests those names against the rest of the manifest, WriteCouplingObjects creates the records on
 * nodes whose machines are already built, and LinkCouplingStorages fills in the trade storages in
 * a later pass. Reading comes first; with no entries for a manifest the later steps do nothing.
 */
#include "couplings.h"
#include "references.h"

#include <algorithm>
#include <set>

#include "ageia/dynamics.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "machines.h"
#include "records.h"
#include "tablereader.h"

// Has to name the same kinds that ReadCouplingKind tests for.
const char* const kCouplingKinds = "vehicle_connector, extension_attachment";

namespace
{
// One hook of a connector as read. The type stays text until WriteCouplingObjects turns it into a
// number with HookType.
struct THookEntry
{
    int line = 0;
    std::string node, type = "drawbar", connectionJoint;
    int64_t hitchKind = 0;
};

// One connector as read. Joints and bodies are given by the name of the node that holds them, and
// an empty name means the part is absent.
struct TConnectorEntry
{
    int line = 0;
    std::string machine, node;
    std::vector<std::string> flags;
    int64_t side = 0;
    bool free = false;
    std::string couplingJoint, liftJoint, lockJoint, fixedJoint, topLinkEndJoint, topLinkMainJoint, topLinkBody,
        auxFixJoint;
    std::vector<std::string> auxNodes;
    // Values used when the manifest leaves a field out. The arm length of 0 is no usable default
    // for a lift: ReadConnectors demands a value above 0 there.
    float armLength = 0, pivotHeight = 0, heights[2] = {0, 1}, heightOffset = 0, pitchOffset = 0, holdDamping = 100;
    std::vector<THookEntry> hooks;
};

// The optional hitch of an attachment. An empty dragBody or mainBody stands for the attachment's
// own body when the record is written.
struct THitchEntry
{
    int line = 0;
    std::string node, dragBody, mainBody;
    int64_t kind = 0;
    float liftHeight = 0;
    bool instant = false;
};

struct TAttachmentEntry
{
    int line = 0;
    std::string machine, node, body, lowNode, highNode, auxNode, storage;
    std::vector<std::string> flags;
    // Attachments accept 0 to 2 here and start at 2, while a connector's side is 0 or 1 and starts
    // at 0.
    int64_t side = 2;
    float heights[2] = {0.2f, 1.0f}, couplingHeight = 0.5f, couplingPitch = 0;
    bool hasHitch = false;
    THitchEntry hitch;
};

struct TCouplingEntries
{
    std::vector<TConnectorEntry> connectors;
    std::vector<TAttachmentEntry> attachments;
};

// Keyed by the manifest's address, and the readers append. A new manifest may get the address of
// an old one, so ResetCouplingEntries has to clear the slot or the old entries would be compiled
// again.
std::map<const TManifest*, TCouplingEntries> sCouplingsEntries;

struct TCouplingFlagName
{
    const char* name;
    uint32_t bit;
};
const TCouplingFlagName kConnectorFlags[] = {{"lift", kConnectorLift},          {"power_take_off", kConnectorPowerTakeOff},
                                     {"top_link", kConnectorTopLink},   {"auxiliary", kConnectorAuxiliary},
                                     {"front", kConnectorFront},        {"reduced_state", kConnectorReducedState}};
const TCouplingFlagName kAttachmentFlags[] = {{"three_point", kAttachmentThreePoint}, {"shaft", kAttachmentShaft},
                                      {"hoses", kAttachmentHoses},             {"auxiliary", kAttachmentAuxiliary},
                                      {"rigid", kAttachmentRigid},             {"reduced_state", kAttachmentReducedState}};
// A name's position is the number stored in the hook record (drawbar 0, plain 1, lifting 2), so
// reordering this list changes the written data.
const char* const kHookTypes[] = {"drawbar", "plain", "lifting"};

// Joins the bits of the named flags: {"lift", "front"} gives kConnectorLift | kConnectorFront. A
// repeated name changes nothing, and an unknown one adds no bit, as CheckFlags reports it
// separately.
template <size_t N>
uint32_t Bits(const std::vector<std::string>& names, const TCouplingFlagName (&table)[N])
{
    uint32_t bits = 0;
    for (const std::string& n : names)
        for (const TCouplingFlagName& f : table)
            if (n == f.name)
                bits |= f.bit;
    return bits;
}

// Names that are not flags of the table, each an error at the line.
template <size_t N>
void CheckFlags(const std::vector<std::string>& names, const TCouplingFlagName (&table)[N], const char* what, int line,
                TTableReader& r)
{
    // The list of valid names is taken from the table itself, so a flag added there appears in the
    // error text without further change.
    std::string known;
    for (const TCouplingFlagName& f : table)
        known += std::string(known.empty() ? "" : ", ") + f.name;
    for (const std::string& n : names)
        if (!std::any_of(std::begin(table), std::end(table), [&](const TCouplingFlagName& f) { return n == f.name; }))
            r.Error(line, std::string(what) + ": unknown flag '" + n + "' (" + known + ")");
}

// Returns the type's position in kHookTypes, or -1 for an unknown name, which the reader uses as
// its error test.
int HookType(const std::string& type)
{
    for (int i = 0; i < int(std::size(kHookTypes)); ++i)
        if (type == kHookTypes[i])
            return i;
    return -1;
}

// The order is tested only when Numbers reports that it read the pair, so defaults pass untested.
// [0.2, 1.0] is accepted, [1.0, 0.2] is an error, and equal values are allowed.
void ReadHeights(TTableReader& r, const char* what, float heights[2], int line)
{
    if (r.Numbers("heights", heights, 2) && heights[0] > heights[1])
        r.Error(line, std::string(what) + ": 'heights' must be low, high");
}

// Reads each table into one entry. An error is recorded and reading goes on, so the entry is
// stored even when a field is wrong; the collected errors are what must stop the build.
void ReadConnectors(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "vehicle_connector", m->file, errors))
    {
        TConnectorEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "vehicle_connector", m->file, e.line, errors);
        // Passed by pointer to Strings so that errors about the list can point at a line of their
        // own; it starts as the table's line.
        int at = e.line;
        r.String("machine", &e.machine, true);
        r.String("node", &e.node, true);
        if (r.Strings("flags", &e.flags, &at, true))
            CheckFlags(e.flags, kConnectorFlags, "vehicle_connector", at, r);
        if (r.Integer("side", &e.side, false) && (e.side < 0 || e.side > 1))
            r.Error(e.line, "vehicle_connector: 'side' must be 0 or 1");
        r.Bool("free", &e.free);
        r.String("coupling_joint", &e.couplingJoint, false);
        r.String("lift_joint", &e.liftJoint, false);
        r.String("lock_joint", &e.lockJoint, false);
        r.String("fixed_joint", &e.fixedJoint, false);
        r.String("top_link_end_joint", &e.topLinkEndJoint, false);
        r.String("top_link_main_joint", &e.topLinkMainJoint, false);
        r.String("top_link_body", &e.topLinkBody, false);
        r.String("aux_fix_joint", &e.auxFixJoint, false);
        if (r.Strings("aux_nodes", &e.auxNodes, &at, true) && e.auxNodes.size() > 2)
            r.Error(at, "vehicle_connector: at most two 'aux_nodes'");
        r.Number("arm_length", &e.armLength);
        r.Number("pivot_height", &e.pivotHeight);
        ReadHeights(r, "vehicle_connector", e.heights, e.line);
        r.Number("height_offset", &e.heightOffset);
        r.Number("pitch_offset", &e.pitchOffset);
        r.Number("hold_damping", &e.holdDamping);
        // Hooks are nested tables, each with its own reader, so their fields are read and finished
        // apart from the connector's and their errors carry the hook's line.
        if (const toml::node* hooks = r.Field("hook", false))
            for (const toml::table* h : Tables(*hooks, "vehicle_connector.hook", m->file, errors))
            {
                THookEntry k;
                k.line = LineOf(*h);
                TTableReader hr(*h, "vehicle_connector.hook", m->file, k.line, errors);
                hr.String("node", &k.node, true);
                if (hr.String("type", &k.type, false) && HookType(k.type) < 0)
                    hr.Error(k.line, "vehicle_connector.hook: 'type' must be drawbar, plain or lifting");
                hr.Integer("hitch_kind", &k.hitchKind, false);
                hr.String("connection_joint", &k.connectionJoint, true);
                hr.Finish();
                e.hooks.push_back(k);
            }
        r.Finish();
        // The flags are turned into bits here just to test the lift's needs; WriteCouplingObjects
        // computes them again from the names.
        const uint32_t bits = Bits(e.flags, kConnectorFlags);
        if ((bits & kConnectorLift) && (e.couplingJoint.empty() || e.liftJoint.empty() || e.lockJoint.empty()))
            r.Error(e.line, "vehicle_connector: a lift needs 'coupling_joint', 'lift_joint' and 'lock_joint'");
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // lengths.
        if ((bits & kConnectorLift) && !(e.armLength > 0))
            r.Error(e.line, "vehicle_connector: a lift needs an 'arm_length' above 0");
        // The record's hook list is filled without a bounds test in WriteCouplingObjects, so this
        // limit is what keeps it within its array.
        if (e.hooks.size() > size_t(kConnectorHooks))
            r.Error(e.line, "vehicle_connector: at most 8 hooks");
        sCouplingsEntries[m].connectors.push_back(e);
    }
}

// Works like ReadConnectors, but an attachment has at most one hitch, read from a single table
// instead of a list.
void ReadAttachments(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "extension_attachment", m->file, errors))
    {
        TAttachmentEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "extension_attachment", m->file, e.line, errors);
        int at = e.line;
        r.String("machine", &e.machine, true);
        r.String("node", &e.node, true);
        if (r.Strings("flags", &e.flags, &at, true))
            CheckFlags(e.flags, kAttachmentFlags, "extension_attachment", at, r);
        if (r.Integer("side", &e.side, false) && (e.side < 0 || e.side > 2))
            r.Error(e.line, "extension_attachment: 'side' must be 0, 1 or 2");
        r.String("body", &e.body, false);
        r.String("low_node", &e.lowNode, false);
        r.String("high_node", &e.highNode, false);
        r.String("aux_node", &e.auxNode, false);
        r.String("storage", &e.storage, false);
        ReadHeights(r, "extension_attachment", e.heights, e.line);
        r.Number("coupling_height", &e.couplingHeight);
        r.Number("coupling_pitch", &e.couplingPitch);
        if (const toml::node* hitch = r.Field("hitch", false))
        {
            // as_table gives null for any other TOML value, including the array that
            // [[extension_attachment.hitch]] makes, so that spelling ends in the error below.
            if (const toml::table* h = hitch->as_table())
            {
                THitchEntry& k = e.hitch;
                e.hasHitch = true;
                k.line = LineOf(*h);
                TTableReader hr(*h, "extension_attachment.hitch", m->file, k.line, errors);
                hr.String("node", &k.node, true);
                hr.Integer("kind", &k.kind, false);
                hr.Number("lift_height", &k.liftHeight);
                hr.Bool("instant", &k.instant);
                hr.String("drag_body", &k.dragBody, false);
                hr.String("main_body", &k.mainBody, false);
                hr.Finish();
            }
            else
                r.Error(LineOf(*hitch), "extension_attachment: 'hitch' must be a table ([extension_attachment.hitch])");
        }
        r.Finish();
        if ((Bits(e.flags, kAttachmentFlags) & kAttachmentThreePoint) && e.lowNode.empty())
            r.Error(e.line, "extension_attachment: a three-point attachment needs a 'low_node'");
        sCouplingsEntries[m].attachments.push_back(e);
    }
}
}  // namespace

void ResetCouplingEntries(const TManifest& m)
{
    sCouplingsEntries.erase(&m);
}

// False means the kind is not one of these two and nothing was read. True says only that the kind
// was recognised; problems in its tables are in errors.
bool ReadCouplingKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "vehicle_connector")
        ReadConnectors(node, m, errors);
    else if (kind == "extension_attachment")
        ReadAttachments(node, m, errors);
    else
        return false;
    return true;
}

// Works on the entries as read, so it can be asked before any engine object exists. It is false
// when the manifest has no coupling entries.
bool IsConnectorNode(const TManifest& m, const std::string& node)
{
    auto found = sCouplingsEntries.find(&m);
    return found != sCouplingsEntries.end() &&
           std::any_of(found->second.connectors.begin(), found->second.connectors.end(),
                       [&](const TConnectorEntry& e) { return e.node == node; });
}

bool IsAttachmentNode(const TManifest& m, const std::string& node)
{
    auto found = sCouplingsEntries.find(&m);
    return found != sCouplingsEntries.end() &&
           std::any_of(found->second.attachments.begin(), found->second.attachments.end(),
                       [&](const TAttachmentEntry& e) { return e.node == node; });
}

// Searches the engine's records and not the manifest entries, so it finds something only after
// WriteCouplingObjects. A null node, a missing game logic manager or a node without an attachment
// gives null.
TExtensionAttachment* AttachmentOnNode(TNode* node)
{
    TGameLogicManager* g = gGameLogicManager;
    for (int i = 0; node && g && i < g->aExtensionAttachment.count; ++i)
    {
        auto* a = reinterpret_cast<TExtensionAttachment*>(g->aExtensionAttachment[i]);
        if (a->GetNode() == node)
            return a;
    }
    return nullptr;
}

// Tests every name and limit the writer relies on. It changes no entry and only adds errors, so
// one run can report several mistakes.
void CheckCouplingReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sCouplingsEntries.find(m);
    if (found == sCouplingsEntries.end())
        return;
    const TPhysicsNames names = PhysicsNames(*m);
    const auto& nodes = names.nodes;
    const auto& shown = names.shown;
    const auto& bodies = names.bodies;
    const auto& joints = names.joints;
    std::set<std::string> vehicles, implements, motorHinges;
    // Collects the nodes of revolute joints that have a motor, the one sort of joint a lift joint
    // may name.
    for (const TJointEntry& j : m->joints)
        if (j.type == int(phl::JointKind::Revolute) && j.hasMotor)
            motorHinges.insert(j.node);
    // Machines are split in two because a connector may sit on a vehicle or an implement, while an
    // attachment needs an implement.
    for (const TMachineEntry& e : MachineEntries(*m).machines)
        (e.vehicle ? vehicles : implements).insert(e.node);
    const TReferenceCheck check{*m, errors};
    // Shared by connectors, hooks, attachments and hitches, so a hook on a connector's own node is
    // refused too.
    std::set<std::string> parts;  // a node holds one coupling part
    auto onePart = [&](const std::string& node, int line, const char* what) {
        // insert reports false for a name already in the set, which makes the second part on a
        // node the one that gets the error. Empty names are passed over so that two missing nodes
        // do not count as a clash.
        if (!node.empty() && !parts.insert(node).second)
            errors->push_back({m->file, line, std::string(what) + ": node '" + node + "' holds a coupling part already"});
    };
    // Joints that hold nothing until a coupling gives them their implement.
    auto holding = [&](const std::string& joint, int line, const char* what) {
        // The visibility test applies only to a joint that exists, so a mistyped name gives one
        // error and not two.
        check.Need(joints, joint, line, std::string(what) + ": no joint on node");
        if (!joint.empty() && joints.count(joint) && shown.count(joint))
            errors->push_back({m->file, line, std::string(what) + ": joint node '" + joint +
                                                  "' must be hidden (visible = false): nothing is held"});
    };
    // Counts connectors per machine, raising the count before comparing: with a limit of 3 the
    // third gives 3 > 3, which is false, and the fourth gives 4 > 3 and an error.
    std::map<std::string, int> perMachine;
    for (const TConnectorEntry& e : found->second.connectors)
    {
        const char* what = "vehicle_connector";
        if (!vehicles.count(e.machine) && !implements.count(e.machine))
            errors->push_back({m->file, e.line, "vehicle_connector: '" + e.machine +
                                                    "' holds no game_vehicle or game_implement"});
        else if (++perMachine[e.machine] > kVehicleConnectors)
            errors->push_back({m->file, e.line, "vehicle_connector: a machine holds at most 3 connectors"});
        check.Need(nodes, e.node, e.line, "vehicle_connector: unknown node");
        onePart(e.node, e.line, what);
        holding(e.couplingJoint, e.line, what);
        holding(e.fixedJoint, e.line, what);
        holding(e.topLinkEndJoint, e.line, what);
        holding(e.auxFixJoint, e.line, what);
        // The lock joint and the top link's main joint need only exist; unlike the joints passed
        // to holding, their nodes may be visible.
        check.Need(joints, e.lockJoint, e.line, "vehicle_connector: no joint on node");
        check.Need(joints, e.topLinkMainJoint, e.line, "vehicle_connector: no joint on node");
        check.Need(bodies, e.topLinkBody, e.line, "vehicle_connector: no body on node");
        for (const std::string& n : e.auxNodes)
            check.Need(nodes, n, e.line, "vehicle_connector: unknown node");
        // The lift's commands set the motor's speed and force: the hinge's data enables its motor.
        if (!e.liftJoint.empty() && !motorHinges.count(e.liftJoint))
            errors->push_back({m->file, e.line, "vehicle_connector: the lift joint '" + e.liftJoint +
                                                    "' must be a revolute joint with a 'motor'"});
        for (const THookEntry& h : e.hooks)
        {
            check.Need(nodes, h.node, h.line, "vehicle_connector.hook: unknown node");
            onePart(h.node, h.line, "vehicle_connector.hook");
            holding(h.connectionJoint, h.line, "vehicle_connector.hook");
        }
    }
    // Attachments have a limit of their own, so an implement's connectors must not count towards
    // it. The set of used nodes is kept on purpose, as it spans both lists.
    perMachine.clear();
    for (const TAttachmentEntry& e : found->second.attachments)
    {
        const char* what = "extension_attachment";
        if (!implements.count(e.machine))
            errors->push_back({m->file, e.line, "extension_attachment: '" + e.machine + "' holds no game_implement"});
        else if (++perMachine[e.machine] > kExtensionAttachments)
            errors->push_back({m->file, e.line, "extension_attachment: a machine holds at most 2 attachments"});
        check.Need(nodes, e.node, e.line, "extension_attachment: unknown node");
        onePart(e.node, e.line, what);
        check.Need(bodies, e.body, e.line, "extension_attachment: no body on node");
        // For the storage this proves only that the node exists. Whether a trade storage sits on
        // it is found out by LinkCouplingStorages, once those objects are made.
        for (const std::string* n : {&e.lowNode, &e.highNode, &e.auxNode, &e.storage})
            check.Need(nodes, *n, e.line, "extension_attachment: unknown node");
        if (e.hasHitch)
        {
            check.Need(nodes, e.hitch.node, e.hitch.line, "extension_attachment.hitch: unknown node");
            onePart(e.hitch.node, e.hitch.line, "extension_attachment.hitch");
            check.Need(bodies, e.hitch.dragBody, e.hitch.line, "extension_attachment.hitch: no body on node");
            check.Need(bodies, e.hitch.mainBody, e.hitch.line, "extension_attachment.hitch: no body on node");
        }
    }
}

// Creates the records in the game logic manager's arrays and hangs them on their nodes. The
// machines must be built already, since they are looked up by node. Returns true when the manifest
// has entries to write, even if some were skipped, and false when there are none or the manager is
// missing.
bool WriteCouplingObjects(const TManifest& m, std::map<std::string, TNode*>& nodes)
{
    auto found = sCouplingsEntries.find(&m);
    TGameLogicManager* g = gGameLogicManager;
    if (found == sCouplingsEntries.end() || !g || (found->second.connectors.empty() && found->second.attachments.empty()))
        return false;
    auto node = [&](const std::string& name) { return NodeOf(nodes, name); };
    auto joint = [&](const std::string& name) { return ObjectNamed<TDynamicsJoint>(nodes, name); };
    auto body = [&](const std::string& name) { return ObjectNamed<TDynamicsBody>(nodes, name); };
    for (const TConnectorEntry& e : found->second.connectors)
    {
        // A vehicle is looked for first and an implement only if there is none, so exactly one of
        // pVehicle and pExtension is set on a written connector.
        TGameVehicle* vehicle = BuiltVehicleOn(node(e.machine));
        TGameVehicleExtension* extension = vehicle ? nullptr : BuiltImplementOn(node(e.machine));
        SArray<TVehicleConnector*, kVehicleConnectors>* list =
            vehicle ? &vehicle->aVehicleConnector : extension ? &extension->aVehicleConnector : nullptr;
        // Keeps the append below within the fixed array and skips a machine that was not built.
        if (!list || list->count >= kVehicleConnectors)
            continue;
        auto* c = AddRecord<TVehicleConnector>(g->aVehicleConnector);
        node(e.node)->AddObject(c);
        // The id holds the connector's index on its machine, taken before the count goes up at the
        // end of the loop. The second connector gets 1, and its third hook gets the pair 1, 2.
        c->Id = TCouplingRef::Make(kRefConnector, list->count);
        c->pVehicle = vehicle;
        c->pExtension = extension;
        c->flags = Bits(e.flags, kConnectorFlags);
        c->side = int32_t(e.side);
        c->kind = e.free ? 1 : 0;
        TVehicleConnectorHydraulics& h = c->Hydraulics;
        h.pHydConJoint = joint(e.couplingJoint);
        h.pHydMainJoint = joint(e.liftJoint);
        h.pMainFixJoint = joint(e.lockJoint);
        h.pHydraulicsFixedJoint = joint(e.fixedJoint);
        h.TopLink.pEndJoint = joint(e.topLinkEndJoint);
        h.TopLink.pMainJoint = joint(e.topLinkMainJoint);
        h.TopLink.pBodyTopLink = body(e.topLinkBody);
        // The top link starts visible and the lift starts in its down state; neither can be set
        // from the manifest.
        h.TopLink.visible = 1;
        h.armLength = e.armLength;
        h.pivotHeight = e.pivotHeight;
        h.minHeight = e.heights[0];
        h.maxHeight = e.heights[1];
        h.heightOffset = e.heightOffset;
        h.pitchOffset = e.pitchOffset;
        h.holdDamping = e.holdDamping;
        h.MovingState = msDown;
        // Each node is taken only if the list is long enough, so one name fills the first slot and
        // leaves the second as the new record had it.
        if (e.auxNodes.size() > 0)
            c->AuxConnector.pAuxConNode1 = node(e.auxNodes[0]);
        if (e.auxNodes.size() > 1)
            c->AuxConnector.pAuxConNode2 = node(e.auxNodes[1]);
        c->AuxConnector.pAuxFixJoint = joint(e.auxFixJoint);
        for (const THookEntry& k : e.hooks)
        {
            auto* hook = AddRecord<THook>(g->aHook);
            node(k.node)->AddObject(hook);
            hook->Id = TCouplingRef::Make(kRefHook, list->count, c->Hook.aHook.count);
            // The link goes both ways: the hook points to its connector here, and the connector
            // lists the hook at the end of this loop.
            hook->pConnector = c;
            hook->type = HookType(k.type);
            hook->hitchKind = int32_t(k.hitchKind);
            hook->pConnectionJoint = joint(k.connectionJoint);
            c->Hook.aHook[c->Hook.aHook.count++] = hook;
        }
        (*list)[list->count++] = c;
    }
    for (const TAttachmentEntry& e : found->second.attachments)
    {
        TGameVehicleExtension* extension = BuiltImplementOn(node(e.machine));
        if (!extension || extension->aExtensionAttachment.count >= kExtensionAttachments)
            continue;
        auto* a = AddRecord<TExtensionAttachment>(g->aExtensionAttachment);
        // The attachment hangs on the node through its node member, whereas connectors, hooks and
        // hitches are added as objects themselves.
        node(e.node)->AddObject(&a->node);
        a->Id = TCouplingRef::Make(kRefAttachment, extension->aExtensionAttachment.count);
        a->pExtension = extension;
        a->flags = Bits(e.flags, kAttachmentFlags);
        a->side = int32_t(e.side);
        // Without a body of its own the attachment uses the implement's. This has to be settled
        // before the contact report and the hitch below, which both read a->pBody.
        a->pBody = e.body.empty() ? extension->pBody : body(e.body);
        a->Hydraulics.pLowNode = node(e.lowNode);
        a->Hydraulics.pHighNode = node(e.highNode);
        a->Hydraulics.pAuxNode = node(e.auxNode);
        a->minHeight = e.heights[0];
        a->maxHeight = e.heights[1];
        a->couplingHeight = e.couplingHeight;
        a->couplingPitch = e.couplingPitch;
        // A three-point implement's touchdown: its body's contacts reach the attachment, which tells
        // the lowering lift to float on the ground.
        if ((a->flags & kAttachmentThreePoint) && a->pBody)
        {
            // The listener is a member of the attachment record, so the body keeps a pointer into
            // that record and must not report contacts after the record is deleted.
            a->pBody->pMethods = &a->listener;
            a->pBody->SetContactReport(phl::CP_START | phl::CP_TOUCH, -1.0f);
        }
        if (e.hasHitch)
        {
            auto* hitch = AddRecord<THookHitch>(g->aHookHitch);
            node(e.hitch.node)->AddObject(hitch);
            // Carries the same index as its attachment, because the implement's count is raised
            // only after the hitch is done.
            hitch->Id = TCouplingRef::Make(kRefHookHitch, extension->aExtensionAttachment.count);
            hitch->pAttachment = a;
            hitch->hitchKind = int32_t(e.hitch.kind);
            hitch->liftHeight = e.hitch.liftHeight;
            hitch->instant = e.hitch.instant ? 1 : 0;
            // Both bodies fall back to the attachment's body, which may itself have come from the
            // implement: with no body named anywhere, all three are the implement's.
            hitch->pDragBody = e.hitch.dragBody.empty() ? a->pBody : body(e.hitch.dragBody);
            hitch->pMainBody = e.hitch.mainBody.empty() ? a->pBody : body(e.hitch.mainBody);
            a->pHookHitch = hitch;
        }
        // Appending comes last, since the ids above use the count as the index of this attachment.
        extension->aExtensionAttachment[extension->aExtensionAttachment.count++] = a;
    }
    return true;
}

// A separate pass because trade storages are made after the coupling records. It returns 1 if any
// storage is missing, but looks at all attachments first so that each missing one is reported.
int LinkCouplingStorages(const TManifest& m, std::map<std::string, TNode*>& nodes,
                          std::vector<TContentError>* errors)
{
    int failed = 0;
    auto found = sCouplingsEntries.find(&m);
    if (found == sCouplingsEntries.end())
        return 0;
    for (const TAttachmentEntry& e : found->second.attachments)
    {
        TExtensionAttachment* a = e.storage.empty() ? nullptr : AttachmentOnNode(NodeOf(nodes, e.node));
        // Assigns the storage and tests it in one step: null means the node holds no trade
        // storage. Entries without a storage, or whose attachment was not written, are passed over
        // without an error.
        if (a && !(a->pTradeStorage = ObjectNamed<TTradeStorage>(nodes, e.storage)))
        {
            failed = 1;
            errors->push_back({m.file, e.line, "extension_attachment: no trade_storage on the node '" + e.storage + "'"});
        }
    }
    return failed;
}

// Deletes all four record arrays together, since connectors and hooks, and attachments and
// hitches, point at each other and none should outlive its partner.
void EmptyCouplingObjects()
{
    if (!gGameLogicManager)
        return;
    gGameLogicManager->aVehicleConnector.DeleteAndFree();
    gGameLogicManager->aExtensionAttachment.DeleteAndFree();
    gGameLogicManager->aHook.DeleteAndFree();
    gGameLogicManager->aHookHitch.DeleteAndFree();
}
