/*
 * Compiles the machines of a manifest: shop items, vehicles, implements, fork lifters, pools of
 * ready copies, machine slots and start machines. The readers collect entries per manifest,
 * CheckMachineReferences compares their names with each other and with the manifest's nodes,
 * bodies and joints, and WriteMachineObjects makes the engine's records from them. The slot nodes
 * have to be added by AddMachineSlotNodes before writing, because the writer finds them by name.
 * The writer looks objects up by node and uses many of them directly, so it counts on entries that
 * passed the check. Coupling kinds are handed on to the coupling functions at each step.
 */
#include "machines.h"
#include "couplings.h"
#include "particles.h"
#include "references.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "ageia/dynamics.h"
#include "engine/render/mesh.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "engine/render/prop.h"
#include "farm/gamelogic/machinery/forklifter.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "records.h"
#include "tablereader.h"
#include "workersettings.h"

const char* const kMachineKinds =
    "shop_item, game_vehicle, game_implement, fork_lifter, machine_model, machine_slots, start_machine, "
    "vehicle_connector, extension_attachment";

namespace
{
std::map<const TManifest*, TMachineEntries> sMachinesEntries;

// Node objects are found by class name, so these names must match the classes that ObjectOn and
// MeshOn cast to.
const TName kBodyClass = TName::FromText("TDynamicsBody");
const TName kGeometryClass = TName::FromText("TDynamicsGeometry");
const TName kJointClass = TName::FromText("TDynamicsJoint");
const TName kRenderObjectClass = TName::FromText("TRenderObject");
const TName kMeshType = TName::FromText("TMesh");
const TName kSlotNode = TName::FromText("MachineSlot");

// Reads the options of one shop item into its entry; a null node means that the item has none. The
// number of options is tested once at the end, at the item's line, after each option has had its
// own messages.
void ReadOptions(const toml::node* node, const std::string& file, TShopItemEntry* item, std::vector<TContentError>* errors)
{
    if (!node)
        return;
    for (const toml::table* table : Tables(*node, "shop_item.option", file, errors))
    {
        TShopOptionEntry o;
        o.line = LineOf(*table);
        TTableReader r(*table, "shop_item.option", file, o.line, errors);
        r.String("name", &o.name, true);
        // Stays "color" when the field is missing. An unknown word is reported and then also
        // treated as a colour option, so that reading can go on with a valid kind.
        std::string kind = "color";
        if (r.String("kind", &kind, false) && kind != "color" && kind != "upgrade")
            r.Error(o.line, "shop_item.option: 'kind' must be color or upgrade");
        o.kind = kind == "upgrade" ? kShopOptionUpgrade : kShopOptionColor;
        if (const toml::node* colors = r.Field("colors", false))
        {
            const toml::array* array = colors->as_array();
            // Becomes false at the first value that doesn't fit, which ends the loop. For [0, 255,
            // -1, 0] the first two are stored, the third fails and one message covers the whole
            // list. TOML integers are signed 64-bit numbers, so the full unsigned 32-bit range can
            // be tested before MakeShopItem narrows the values.
            bool good = array && array->size() == 4;
            for (size_t i = 0; good && i < 4; ++i)
            {
                good = (*array)[i].is_integer() && **(*array)[i].as_integer() >= 0 &&
                       **(*array)[i].as_integer() <= 0xFFFFFFFFll;
                if (good)
                    o.colors[i] = **(*array)[i].as_integer();
            }
            if (!good)
                r.Error(LineOf(*colors), "shop_item.option: 'colors' must be four colours 0 .. 0xFFFFFFFF");
        }
        // The kind decides both ways: an upgrade must name its action, and a colour option that
        // names one is reported.
        if (r.String("action", &o.action, o.kind == kShopOptionUpgrade) && o.kind != kShopOptionUpgrade)
            r.Error(o.line, "shop_item.option: only upgrades name an 'action'");
        r.Number("price", &o.price);
        r.Bool("selected", &o.selected);
        r.Finish();
        item->options.push_back(o);
    }
    if (item->options.size() > size_t(kShopItemOptions))
        errors->push_back({file, item->line, "shop_item: at most 8 options"});
}

void ReadShopItems(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "shop_item", m->file, errors))
    {
        TShopItemEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "shop_item", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("model", &e.model, true);
        r.String("category", &e.category, false);
        r.String("brand", &e.brand, false);
        r.String("filter", &e.filter, false);
        r.Bool("offered", &e.offered);
        r.Bool("historical", &e.historical);
        r.Number("price", &e.price);
        r.Number("road_speed", &e.roadSpeed);
        r.Number("field_speed", &e.fieldSpeed);
        r.Number("reverse_speed", &e.reverseSpeed);
        r.Number("hydraulics", &e.hydraulics);
        r.Number("power", &e.power);
        r.Integer("paint_variant", &e.paintVariant, false);
        ReadOptions(r.Field("option", false), m->file, &e, errors);
        r.Finish();
        MachineEntries(*m).shopItems.push_back(e);
    }
}

// Vehicles and implements share one entry type. Fields that only one kind has are read in its
// branch alone, so they keep their defaults in the other kind and the later tests and checks can
// run over all of them without asking for the kind.
void ReadMachines(const toml::node& node, bool vehicle, TManifest* m, std::vector<TContentError>* errors)
{
    const char* what = vehicle ? "game_vehicle" : "game_implement";
    for (const toml::table* table : Tables(node, what, m->file, errors))
    {
        TMachineEntry e;
        e.line = LineOf(*table);
        e.vehicle = vehicle;
        TTableReader r(*table, what, m->file, e.line, errors);
        int at = 0;
        r.String("node", &e.node, true);
        r.String("body", &e.body, true);
        r.String("shop_item", &e.shopItem, false);
        r.Strings("lights", &e.lights, &at);
        r.Strings("paint", &e.paint, &at);
        if (vehicle)
        {
            r.Strings("wheels", &e.wheels, &at);
            r.Number("fuel", &e.fuel);
            r.Integer("tyre_class", &e.tyreClass, false);
            r.Strings("engine_smoke", &e.engineSmoke, &at);
            r.Strings("wheel_dust", &e.wheelDust, &at);
        }
        else
        {
            r.Strings("paint_wheels", &e.paintWheels, &at);
            r.String("fork_lifter", &e.forkLifter, false);
            // hasWorker stays false without the table, and then the writer leaves the implement's
            // own AI settings alone.
            if (const toml::node* worker = r.Field("worker", false))
                e.hasWorker = ReadWorkerSettings(*worker, m->file, e.line, &e.worker, errors);
        }
        r.Finish();
        // The limits follow the record each kind is written to. WriteMachineObjects fills the
        // arrays without bounds of its own, so the lists have to be kept within them here.
        const size_t lights = vehicle ? size_t(kVehicleLightNodes) : size_t(kExtensionLightGroups);
        const size_t paint = vehicle ? 8 : 2;
        if (e.lights.size() > lights)
            r.Error(e.line, std::string(what) + ": at most " + std::to_string(lights) + " lights");
        if (e.paint.size() > paint)
            r.Error(e.line, std::string(what) + ": at most " + std::to_string(paint) + " paint nodes");
        // One test serves both kinds, since wheels is filled only for vehicles and paintWheels
        // only for implements.
        if (e.wheels.size() > size_t(kVehicleWheels) || e.paintWheels.size() > 4)
            r.Error(e.line, std::string(what) + ": at most 4 wheels");
        if (e.engineSmoke.size() > size_t(kVehicleParticleEffects) || e.wheelDust.size() > size_t(kVehicleParticleEffects))
            r.Error(e.line, std::string(what) + ": at most " + std::to_string(int(kVehicleParticleEffects)) +
                                " particle node systems in 'engine_smoke' and in 'wheel_dust'");
        MachineEntries(*m).machines.push_back(e);
    }
}

// Each fork lifter holds a nested list of sides, and each side gets its own table reader and line,
// so that a message points at the side and not at the whole fork lifter.
void ReadForkLifters(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "fork_lifter", m->file, errors))
    {
        TForkLifterEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "fork_lifter", m->file, e.line, errors);
        r.String("node", &e.node, true);
        if (const toml::node* sides = r.Field("side", true))
            for (const toml::table* side : Tables(*sides, "fork_lifter.side", m->file, errors))
            {
                TForkSideEntry s;
                s.line = LineOf(*side);
                TTableReader sr(*side, "fork_lifter.side", m->file, s.line, errors);
                sr.String("catch", &s.catchJoint, true);
                sr.String("carry", &s.carryJoint, true);
                sr.String("drive", &s.driveJoint, true);
                sr.String("pin", &s.pin, true);
                sr.String("collision", &s.collision, true);
                sr.String("lift", &s.lift, true);
                sr.Finish();
                e.sides.push_back(s);
            }
        r.Finish();
        if (e.sides.size() > size_t(kForkSides))
            r.Error(e.line, "fork_lifter: at most 2 sides");
        MachineEntries(*m).forkLifters.push_back(e);
    }
}

void ReadMachineModels(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "machine_model", m->file, errors))
    {
        TMachineModelEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "machine_model", m->file, e.line, errors);
        int at = 0;
        r.String("model", &e.model, true);
        // False covers a missing list as well as an ill-formed one. The message below is only for
        // the missing case, which is why the raw table is asked whether the key is there.
        if (!r.Strings("copies", &e.copies, &at))
        {
            if (!table->get("copies"))
                r.Error(e.line, "machine_model without 'copies'");
        }
        else if (e.copies.empty())
            r.Error(at, "machine_model: 'copies' must name at least one machine");
        r.String("root_name", &e.rootName, false);
        r.Finish();
        if (e.copies.size() > size_t(kPropPoolCopies))
            r.Error(e.line, "machine_model: at most 1024 copies");
        MachineEntries(*m).models.push_back(e);
    }
}

// Unlike the other kinds here this is a single table, not an array of tables. The entry still goes
// into a list, so that CheckMachineReferences can see and report a second one.
void ReadMachineSlots(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, int(node.source().begin.line), "machine_slots: must be a table ([machine_slots])"});
        return;
    }
    TMachineSlotsEntry e;
    e.line = LineOf(*table);
    TTableReader r(*table, "machine_slots", m->file, e.line, errors);
    r.String("node", &e.node, true);
    // The slot nodes are simply numbered in a row. Ten vehicles with four implements would put the
    // implements at 10 to 13, so that pair is refused, while 32 with four puts them at 32 to 35.
    // Ten vehicles alone are fine.
    r.Integer("vehicles", &e.vehicles, true);
    r.Integer("implements", &e.implements, false);
    r.Finish();
    // Implements take the slots from 32 on: with implements the vehicles fill the slots before them.
    if (e.vehicles < 0 || e.vehicles > kMachineryVehicleSlots || e.implements < 0 ||
        e.implements > kMachinerySlots - kMachineryVehicleSlots ||
        (e.implements > 0 && e.vehicles != kMachineryVehicleSlots))
        r.Error(e.line, "machine_slots: 'vehicles' must be 0 .. 32 and 'implements' 0 .. 96; with implements "
                        "'vehicles' must be 32");
    MachineEntries(*m).slots.push_back(e);
}

void ReadStartMachines(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "start_machine", m->file, errors))
    {
        TStartMachineEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "start_machine", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("shop_item", &e.shopItem, true);
        r.Finish();
        MachineEntries(*m).starts.push_back(e);
    }
}

// Finds the node's object of a class and casts it without a further test, so className must be the
// name of T. A null node gives null, which lets callers pass the result of a failed lookup.
template <class T>
T* ObjectOn(TNode* node, TName className)
{
    return node ? static_cast<T*>(node->FindObject(className)) : nullptr;
}

// Returns the first mesh on the node, or null. Two tests are needed: the class name only says that
// the object is a render object, and typeName then tells a mesh from the other kinds, which must
// hold before the cast.
TMesh* MeshOn(TNode* node)
{
    for (int i = 0; node && i < node->GetObjectCount(); ++i)
    {
        TNodeObject* o = node->GetObject(i);
        if (o->GetClassName() == kRenderObjectClass && static_cast<TRenderObject*>(o)->typeName == kMeshType)
            return static_cast<TMesh*>(o);
    }
    return nullptr;
}

// Builds the record form of a shop item. Optional texts that are empty are not turned into names,
// so those fields keep the record's defaults.
TMachineShopItem MakeShopItem(const TShopItemEntry& e)
{
    TMachineShopItem item;
    item.name = TName(e.name.c_str());
    item.model = TName(e.model.c_str());
    if (!e.category.empty())
        item.category = TName(e.category.c_str());
    if (!e.brand.empty())
        item.brand = TName(e.brand.c_str());
    if (!e.filter.empty())
        item.filter = TName(e.filter.c_str());
    item.flags = (e.historical ? uint32_t(kShopItemHistorical) : 0u) | (e.offered ? uint32_t(kShopItemOffered) : 0u);
    item.price = e.price;
    item.roadSpeed = e.roadSpeed;
    item.fieldSpeed = e.fieldSpeed;
    item.reverseSpeed = e.reverseSpeed;
    item.hydraulicsStrength = e.hydraulics;
    item.power = e.power;
    item.paintVariant = int32_t(e.paintVariant);
    item.optionCount = int32_t(e.options.size());
    for (size_t i = 0; i < e.options.size() && i < size_t(kShopItemOptions); ++i)
    {
        const TShopOptionEntry& o = e.options[i];
        TMachineShopOption& out = item.options[i];
        out.name = TName(o.name.c_str());
        out.kind = o.kind;
        // The narrowing loses nothing, as ReadOptions keeps only values that fit into 32 bits.
        for (int k = 0; k < 4; ++k)
            out.colors[k] = uint32_t(o.colors[k]);
        if (!o.action.empty())
            out.action = TName(o.action.c_str());
        out.price = o.price;
        out.selected = o.selected ? 1 : 0;
    }
    return item;
}
}  // namespace

// Makes a prop for a slot's node together with the proxy that stands for its machine, and links
// the two both ways. The prop is made without data, since a slot starts out free. The flag vehicle
// picks the proxy class, which fixes what kind of machine the slot can hold.
TProp* MachineProp(TNode* node, bool vehicle)
{
    TGameVehicleProxy::GetClassInfo();
    TGameVehicleExtensionProxy::GetClassInfo();
    TProp* prop = gPropManager->CreateProp(nullptr, node);
    // The machinery and the showroom read the machine of a prop right after showing it.
    prop->flags |= kPropInstantNow;
    if (vehicle)
    {
        auto* proxy = AddRecord<TGameVehicleProxy>(gGameLogicManager->aGameVehicleProxy);
        proxy->pProp = prop;
        prop->pProxy = proxy;
    }
    else
    {
        auto* proxy = AddRecord<TGameVehicleExtensionProxy>(gGameLogicManager->aGameVehicleExtensionProxy);
        proxy->pProp = prop;
        prop->pProxy = proxy;
    }
    return prop;
}

namespace
{
// Runs after the machines are built. Each model gets a pool named after it, filled with its
// copies, and each slot node gets a prop and proxy from MachineProp.
void WriteModelsAndSlots(const TMachineEntries& entries, std::map<std::string, TNode*>& nodes,
                         std::vector<TClusterManager*>* managers)
{
    for (const TMachineModelEntry& e : entries.models)
    {
        TPropDataPool* pool = gPropManager->CreatePool(TName(e.model.c_str()));
        for (const std::string& c : e.copies)
        {
            TNode* root = nodes[c];
            // Only the node's own name changes. The map stays keyed by the manifest's names, so
            // lookups by the copy's old name still work afterwards. MachineNodeName gives the new
            // name to those who need it.
            if (!e.rootName.empty())
                root->SetName(TName(e.rootName.c_str()));
            gPropManager->CreatePropData(pool, root);
        }
    }
    for (const TMachineSlotsEntry& e : entries.slots)
    {
        TNode* root = nodes[e.node];
        // made counts only the children that are slots, so other children don't shift the
        // numbering. The first e.vehicles slots are for vehicles and the rest for implements: with
        // 32 and 4, slots 0 to 31 get vehicle proxies and 32 to 35 implement proxies.
        for (int i = 0, made = 0; i < root->GetChildCount(); ++i)
            if (root->GetChild(i)->GetName() == kSlotNode)
                MachineProp(root->GetChild(i), made++ < e.vehicles);
    }
    if (!entries.models.empty() || !entries.slots.empty())
        managers->push_back(gPropManager);
}
}  // namespace

// Tells how many slot nodes AddMachineSlotNodes makes under a parent, or in the whole manifest
// when parent is empty. The two must use the same sum of vehicles and implements.
int MachineSlotNodeCount(const TManifest& m, const std::string& parent)
{
    int64_t count = 0;
    for (const TMachineSlotsEntry& e : MachineEntries(m).slots)
        if (parent.empty() || e.node == parent)
            count += e.vehicles + e.implements;
    return int(count);
}

// Gives the name a node has once WriteModelsAndSlots is done: the model's root_name for a ready
// copy, otherwise the manifest's name unchanged. With root_name = "Tractor" and copies "T1" and
// "T2", both names give "Tractor".
std::string MachineNodeName(const TManifest& m, const std::string& name)
{
    for (const TMachineModelEntry& e : MachineEntries(m).models)
        if (!e.rootName.empty() && std::find(e.copies.begin(), e.copies.end(), name) != e.copies.end())
            return e.rootName;
    return name;
}

// Makes one child per slot, all with the same name, and so has to run before WriteModelsAndSlots,
// which looks for that name. The order of the children decides which slots are for vehicles. A
// parent that isn't found gets none.
void AddMachineSlotNodes(const TManifest& m, const std::map<std::string, TNode*>& nodes)
{
    for (const TMachineSlotsEntry& e : MachineEntries(m).slots)
    {
        TNode* root = NodeOf(nodes, e.node);
        for (int64_t i = 0; root && i < e.vehicles + e.implements; ++i)
        {
            TNode* slot = gNodeManager->CreateNode(kSlotNode);
            // A slot is free while its prop's node is hidden.
            slot->SetVisible(0, 0);
            root->AttachChild(slot, 1);
        }
    }
}

// Makes an empty set of entries on the first call for a manifest, so callers need no test for a
// manifest without machines. The key is the manifest's address, and the reference can be written
// through although the manifest itself is const.
TMachineEntries& MachineEntries(const TManifest& m)
{
    return sMachinesEntries[&m];
}

// Needed before a manifest is read again, since the readers append to the lists and old entries
// would otherwise show up as duplicates.
void ResetMachineEntries(const TManifest& m)
{
    sMachinesEntries[&m] = TMachineEntries();
    ResetCouplingEntries(m);
}

// Returns whether the kind was known, not whether it was read without errors; those go to the
// error list. Kinds not named here are passed to the coupling reader, whose answer becomes the
// result.
bool ReadMachineKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "shop_item")
        ReadShopItems(node, m, errors);
    else if (kind == "game_vehicle" || kind == "game_implement")
        ReadMachines(node, kind == "game_vehicle", m, errors);
    else if (kind == "fork_lifter")
        ReadForkLifters(node, m, errors);
    else if (kind == "machine_model")
        ReadMachineModels(node, m, errors);
    else if (kind == "machine_slots")
        ReadMachineSlots(node, m, errors);
    else if (kind == "start_machine")
        ReadStartMachines(node, m, errors);
    else
        return ReadCouplingKind(kind, node, m, errors);
    return true;
}

// Gathers the node names under which the manifest has bodies, geometries and joints, so that a
// reference can be tested by a lookup in the right set. shown is the part of nodes that starts out
// visible, used for the rules on nodes that must be hidden.
TPhysicsNames PhysicsNames(const TManifest& m)
{
    TPhysicsNames names;
    for (const TNodeEntry& n : m.nodes)
    {
        names.nodes.insert(n.name);
        if (n.visible)
            names.shown.insert(n.name);
    }
    for (const TBodyEntry& b : m.bodies)
        names.bodies.insert(b.node);
    for (const TGeometryEntry& g : m.geometries)
        names.geometries.insert(g.node);
    for (const TJointEntry& j : m.joints)
        names.joints.insert(j.node);
    return names;
}

// Finds the vehicle made on a node by going through the manager's records. It gives null for a
// null node, without a manager, for a node that holds none, and for any node before
// WriteMachineObjects has made the vehicles.
TGameVehicle* BuiltVehicleOn(TNode* root)
{
    TGameLogicManager* g = gGameLogicManager;
    for (int i = 0; root && g && i < g->aGameVehicle.count; ++i)
        if (TGameVehicle::From(g->aGameVehicle[i])->GetNode() == root)
            return TGameVehicle::From(g->aGameVehicle[i]);
    return nullptr;
}

TGameVehicleExtension* BuiltImplementOn(TNode* root)
{
    TGameLogicManager* g = gGameLogicManager;
    for (int i = 0; root && g && i < g->aGameVehicleExtension.count; ++i)
        if (TGameVehicleExtension::From(g->aGameVehicleExtension[i])->GetNode() == root)
            return TGameVehicleExtension::From(g->aGameVehicleExtension[i]);
    return nullptr;
}

// Tests the names in the order in which they depend on each other: fork lifters and shop items are
// gathered first, machines are tested against them, models against the machines, and start
// machines against items and models. Problems are added to the list and the check goes on, so one
// run shows them all.
void CheckMachineReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const TMachineEntries& entries = MachineEntries(*m);
    const TPhysicsNames names = PhysicsNames(*m);
    const auto& nodes = names.nodes;
    const auto& shown = names.shown;
    const auto& bodies = names.bodies;
    const auto& geometries = names.geometries;
    const auto& joints = names.joints;
    const std::set<std::string> particleNodes = ParticleNodeSystemNodes(*m);
    std::set<std::string> items, forks;
    for (const TForkLifterEntry& f : entries.forkLifters)
        forks.insert(f.node);
    const TReferenceCheck check{*m, errors};
    for (const TShopItemEntry& s : entries.shopItems)
        if (!items.insert(s.name).second)
            errors->push_back({m->file, s.line, "shop_item: name '" + s.name + "' is used twice"});
    // Filled while the machines are tested and used below for the models' copies. A node may hold
    // just one machine, because BuiltVehicleOn and BuiltImplementOn find a machine by its node and
    // stop at the first.
    std::set<std::string> roots;
    for (const TMachineEntry& e : entries.machines)
    {
        const std::string what = e.vehicle ? "game_vehicle" : "game_implement";
        check.Need(nodes, e.node, e.line, what + ": unknown node");
        if (!roots.insert(e.node).second)
            errors->push_back({m->file, e.line, what + ": node '" + e.node + "' holds a machine already"});
        check.Need(bodies, e.body, e.line, what + ": no body on node");
        for (const std::string& w : e.wheels)
            check.Need(bodies, w, e.line, what + ": no body on node");
        for (const std::vector<std::string>* list : {&e.lights, &e.paint, &e.paintWheels})
            for (const std::string& n : *list)
                check.Need(nodes, n, e.line, what + ": unknown node");
        for (const std::vector<std::string>* list : {&e.engineSmoke, &e.wheelDust})
            for (const std::string& n : *list)
                check.Need(particleNodes, n, e.line, what + ": no particle node system on node");
        // Shop item and fork lifter are optional, so these names may be empty. A vehicle's
        // forkLifter always is, as it is read only for implements.
        check.Need(items, e.shopItem, e.line, what + ": unknown shop item");
        check.Need(forks, e.forkLifter, e.line, what + ": no fork lifter on node");
    }
    // copies is shared by all the models, so a machine listed under two models is reported as well
    // as one listed twice in the same model. Otherwise two pools would hold the same node.
    std::set<std::string> models, copies;
    for (const TMachineModelEntry& e : entries.models)
    {
        if (!models.insert(e.model).second)
            errors->push_back({m->file, e.line, "machine_model: model '" + e.model + "' is given twice"});
        for (const std::string& c : e.copies)
        {
            check.Need(roots, c, e.line, "machine_model: no machine on node");
            if (!copies.insert(c).second)
                errors->push_back({m->file, e.line, "machine_model: the copy '" + c + "' is given twice"});
            // A copy is free until a prop takes it.
            if (shown.count(c))
                errors->push_back({m->file, e.line, "machine_model: the copy '" + c +
                                                        "' must be hidden (visible = false)"});
        }
    }
    if (entries.slots.size() > 1)
        errors->push_back({m->file, entries.slots[1].line, "machine_slots: a level has one set of slots"});
    for (const TMachineSlotsEntry& e : entries.slots)
    {
        check.Need(nodes, e.node, e.line, "machine_slots: unknown node");
        if (e.node != "$machineryrootnode")
            errors->push_back({m->file, e.line, "machine_slots: the machinery finds its slots under the node "
                                                "'$machineryrootnode'"});
    }
    // A start machine names a shop item, the item names a model, and the model names the ready
    // copies. This set holds the items for which that chain is complete.
    std::set<std::string> modelled;
    for (const TShopItemEntry& s : entries.shopItems)
        if (models.count(s.model))
            modelled.insert(s.name);
    for (const TStartMachineEntry& e : entries.starts)
    {
        check.Need(nodes, e.node, e.line, "start_machine: unknown node");
        // An unknown item is reported here only. The next test first asks whether the item is
        // known, so that it doesn't add a second message about missing copies.
        check.Need(items, e.shopItem, e.line, "start_machine: unknown shop item");
        // The machine is one of the model's ready copies, taken into a slot.
        if (items.count(e.shopItem) && !modelled.count(e.shopItem))
            errors->push_back({m->file, e.line, "start_machine: the shop item's model has no ready copies "
                                                "([[machine_model]])"});
        if (entries.slots.empty())
            errors->push_back({m->file, e.line, "start_machine: the level has no machine slots ([machine_slots])"});
    }
    for (const TForkLifterEntry& f : entries.forkLifters)
    {
        check.Need(nodes, f.node, f.line, "fork_lifter: unknown node");
        for (const TForkSideEntry& s : f.sides)
        {
            // All three joints must exist, but the hidden rule below covers only the catching and
            // carrying ones; the driving joint's node may be visible.
            for (const std::string* j : {&s.catchJoint, &s.carryJoint, &s.driveJoint})
                check.Need(joints, *j, s.line, "fork_lifter.side: no joint on node");
            // Nothing is fastened yet: the catching and carrying joints' nodes are hidden.
            for (const std::string* j : {&s.catchJoint, &s.carryJoint})
                if (shown.count(*j))
                    errors->push_back({m->file, s.line, "fork_lifter.side: joint node '" + *j +
                                                            "' must be hidden (visible = false): nothing is fastened"});
            check.Need(geometries, s.pin, s.line, "fork_lifter.side: no geometry on node");
            check.Need(geometries, s.collision, s.line, "fork_lifter.side: no geometry on node");
            check.Need(bodies, s.lift, s.line, "fork_lifter.side: no body on node");
        }
    }
    CheckCouplingReferences(m, errors);
}

// The order matters: shop items and fork lifters come first because machines refer to them,
// machines come before the couplings and the pools that use them, and the slots' proxies come
// before those of vehicles placed on their own. Returns 1 only when there is no game logic
// manager, and 0 without touching it when the manifest has none of these entries.
int WriteMachineObjects(const TManifest& m, std::map<std::string, TNode*>& nodes, std::vector<TContentError>* errors,
                        std::vector<TClusterManager*>* managers)
{
    const TMachineEntries& entries = MachineEntries(m);
    if (entries.shopItems.empty() && entries.machines.empty() && entries.forkLifters.empty() &&
        entries.models.empty() && entries.slots.empty() && entries.starts.empty())
        return 0;
    TGameLogicManager* g = gGameLogicManager;
    if (!g)
    {
        errors->push_back({m.file, 1, "machines: the game logic manager cannot take them"});
        return 1;
    }
    std::map<std::string, TMachineShopItem> items;
    for (const TShopItemEntry& e : entries.shopItems)
    {
        items[e.name] = MakeShopItem(e);
        // The manager gets a byte copy of the record, while the map keeps one by name for the
        // machines and start machines below.
        memcpy(g->aMachineShopItem.Add(), &items[e.name], sizeof(TMachineShopItem));
    }
    // An empty name gives null instead of a lookup, since looking up an unknown key with [] would
    // add it to the map.
    auto node = [&](const std::string& name) { return name.empty() ? nullptr : nodes[name]; };
    auto body = [&](const std::string& name) { return ObjectOn<TDynamicsBody>(node(name), kBodyClass); };
    // Lets an implement further down find its fork lifter by the node it was put on.
    std::map<std::string, TForkLifterControl*> forks;
    for (const TForkLifterEntry& e : entries.forkLifters)
    {
        TForkLifterControl* fork = new (g->aForkLifterControl.Add()) TForkLifterControl();
        node(e.node)->AddObject(&fork->node);
        for (size_t k = 0; k < e.sides.size() && k < size_t(kForkSides); ++k)
        {
            const TForkSideEntry& s = e.sides[k];
            TForkSide& side = fork->aSide[k];
            // The place in aBaleJoint tells the joint's task: 0 catches, 1 carries, 2 drives.
            const std::string* joints[3] = {&s.catchJoint, &s.carryJoint, &s.driveJoint};
            for (int j = 0; j < 3; ++j)
                side.aBaleJoint[j] = ObjectOn<TDynamicsJoint>(node(*joints[j]), kJointClass);
            side.aPin[0] = ObjectOn<TDynamicsGeometry>(node(s.pin), kGeometryClass);
            side.pCollision = ObjectOn<TDynamicsGeometry>(node(s.collision), kGeometryClass);
            side.pForkPin = body(s.lift);
            // The pin catches bales: a trigger at its node.
            *side.aPin[0]->GetShapeFlagsAddress() |= phl::SF_TRIGGER;
        }
        forks[e.node] = fork;
    }
    // The vehicles standing in the level on their own (not a model's ready copy): each gets a proxy of
    // its own after the slots' ones, so that the player can get in (a vehicle is entered through its
    // proxy).
    std::set<std::string> copies;
    // Gathers the copies of all the models, to tell them from vehicles that stand in the level by
    // themselves.
    for (const TMachineModelEntry& model : entries.models)
        copies.insert(model.copies.begin(), model.copies.end());
    std::vector<TGameVehicle*> placed;
    for (const TMachineEntry& e : entries.machines)
    {
        TNode* root = node(e.node);
        TDynamicsBody* main = body(e.body);
        TMatrix offset;
        // Keeps how the body's node lies relative to the machine's root. It is worked out from
        // world matrices, so both nodes must be in their places when this runs.
        offset.SetProductInverse(main->pNode->GetWorldMatrix(), root->GetWorldMatrix());
        if (e.vehicle)
        {
            TGameVehicle* v = new (g->aGameVehicle.Add()) TGameVehicle();
            root->AddObject(&v->node);
            v->pBody = main;
            v->BodyOffset = offset;
            for (size_t i = 0; i < e.wheels.size(); ++i)
                v->aWheelBody[i] = body(e.wheels[i]);
            for (size_t i = 0; i < e.lights.size(); ++i)
                v->aLightNode[i] = node(e.lights[i]);
            // A paint node without a mesh is passed over. The count rises only for meshes that
            // were found, so the list has no null in it, unlike the light nodes, which keep the
            // index they have in the manifest.
            for (const std::string& n : e.paint)
                if (TMesh* mesh = MeshOn(node(n)))
                    v->aPaintMesh[v->aPaintMesh.count++] = mesh;
            for (const std::string& n : e.engineSmoke)
                v->aParticleEffectEngine[v->aParticleEffectEngine.count++] = ParticleNodeSystemOn(node(n));
            for (const std::string& n : e.wheelDust)
                v->aParticleEffect[v->aParticleEffect.count++] = ParticleNodeSystemOn(node(n));
            v->Fuel = e.fuel;
            v->TyreClass = int32_t(e.tyreClass);
            v->CameraIndex = 0;
            // The shop item's figures and options; the machine's nodes stay as the manifest has them.
            if (!e.shopItem.empty())
            {
                // The vehicle keeps its own copy of the item. The power is set before the item is
                // applied, and the appearance is updated afterwards, also for a vehicle without an
                // item.
                v->ShopItem = items[e.shopItem];
                v->Power = v->ShopItem.power;
                v->ApplyShopItem();
            }
            v->UpdateAppearance();
            // Only noted here, because the proxy has to wait until the slots have theirs.
            if (!copies.count(e.node))
                placed.push_back(v);
            continue;
        }
        TGameVehicleExtension* x = new (g->aGameVehicleExtension.Add()) TGameVehicleExtension();
        root->AddObject(&x->node);
        x->pBody = main;
        x->BodyOffset = offset;
        for (size_t i = 0; i < e.lights.size(); ++i)
            x->aLightNode[i] = node(e.lights[i]);
        for (const std::string& n : e.paint)
            if (TMesh* mesh = MeshOn(node(n)))
                x->aPaintMesh[x->aPaintMesh.count++] = mesh;
        for (size_t i = 0; i < e.paintWheels.size(); ++i)
            x->aPaintWheelNode[i] = node(e.paintWheels[i]);
        if (!e.forkLifter.empty())
            x->pForkLifterControl = forks[e.forkLifter];
        // With an item, SetShopItem takes the place of the plain update; an implement without one
        // still needs its appearance set once.
        if (!e.shopItem.empty())
            x->SetShopItem(items[e.shopItem]);
        else
            x->UpdateAppearance();
        if (e.hasWorker)
            x->AI = e.worker;
    }
    // A new game makes these machines from their items' copies at their nodes.
    TCreateMachinery::GetClassInfo();
    // Puts a marker object with its own copy of the shop item on the node. No machine is made
    // here: it stands for one to be taken from the model's pool later.
    for (const TStartMachineEntry& e : entries.starts)
    {
        TCreateMachinery* start = new (g->aCreateMachinery.Add()) TCreateMachinery();
        node(e.node)->AddObject(start);
        start->item = items[e.shopItem];
    }
    WriteCouplingObjects(m, nodes);
    WriteModelsAndSlots(entries, nodes, managers);
    // Has to stay behind WriteModelsAndSlots, so that the slots' proxies are made first. These
    // proxies point straight at a vehicle, where the slots' ones have a prop, and the link is set
    // in both directions.
    for (TGameVehicle* v : placed)
    {
        auto* proxy = AddRecord<TGameVehicleProxy>(g->aGameVehicleProxy);
        proxy->pVehicle = v;
        v->pProxy = proxy;
    }
    // The machines join their active lists when a game loads them.
    g->active = {};
    // Listed once (the level's images may have listed it).
    if (std::find(managers->begin(), managers->end(), g) == managers->end())
        managers->push_back(g);
    return 0;
}

// Deletes what WriteMachineObjects made and does nothing without a manager. The active lists are
// cleared as well, so that they can't go on naming machines that are gone.
void EmptyMachineObjects()
{
    if (!gGameLogicManager)
        return;
    gGameLogicManager->aGameVehicle.DeleteAndFree();
    gGameLogicManager->aGameVehicleExtension.DeleteAndFree();
    gGameLogicManager->aForkLifterControl.DeleteAndFree();
    gGameLogicManager->aMachineShopItem.DeleteAndFree();
    gGameLogicManager->aCreateMachinery.DeleteAndFree();
    gGameLogicManager->aGameVehicleProxy.DeleteAndFree();
    gGameLogicManager->aGameVehicleExtensionProxy.DeleteAndFree();
    EmptyCouplingObjects();
    gGameLogicManager->active = {};
}
