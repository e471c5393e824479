#pragma once
// Machines of the manifests: buyable-machine records, and the game objects of machine models (a
// vehicle or an implement on the root node of the model's physics and meshes, and the fork lifter of
// a bale fork), made with the machinery's classes in the game logic manager's arrays.
//
//     [[shop_item]]               # a machine that can be bought
//     name = "Tractor110"         # text key name: the machine's text is "loca" + name
//     model = "tractor110"        # the prop data pool that builds the machine
//     category = "locaTractor"    # "locaExtension" for an implement
//     brand = "locaFieldmaster"
//     filter = "locaSmall"        # the showroom's second filter
//     offered = true              # in the showroom
//     historical = false          # listed only on request
//     price = 42000.0
//     road_speed = 26.0           # km/h; a vehicle drives 1.5 x this on firm ground
//     field_speed = 14.0          # km/h; 1.1 x this on soft ground
//     reverse_speed = 12.0
//     hydraulics = 0.0            # hydraulics strength (0: the connectors keep their own)
//     power = 110.0
//     paint_variant = 1
//     [[shop_item.option]]        # up to eight options
//     name = "locaColorRed"
//     kind = "color"              # color (one of them selected) or upgrade
//     colors = [0xFF2020C0, 0xFF202020, 0xFF808080, 0xFF101010]   # base, 2, 3, wheels: 0xAABBGGRR
//     action = "FrontLoader"      # an upgrade: the machine action it enables
//     price = 0.0                 # -1: not offered
//     selected = true
//
//     [[game_vehicle]]            # a drivable machine on the root node of its model
//     node = "Tractor"
//     body = "TractorChassis"     # the node of its main body (of this manifest's bodies)
//     wheels = ["FL", "FR", "RL", "RR"]   # the nodes of its four wheel bodies
//     lights = ["Head0", "Head1", "Head2", "Work", "Brake", "Reverse", "Beacon0", "Beacon1"]
//     paint = ["TractorHood"]     # nodes whose meshes take the paint (at most 8)
//     shop_item = "Tractor110"    # a shop item of this manifest the machine is made from
//     fuel = 100.0
//     tyre_class = 0              # 2: the level's second pair of wheel materials
//     engine_smoke = ["Exhaust"]  # nodes of particle node systems that run with the engine (at most 8)
//     wheel_dust = ["DustFR", "DustFL", "DustRR", "DustRL"]   # node systems whose rate follows wheel i of
//                                 # the drive model and its ground, in the drive model's wheel order
//
//     [[game_implement]]          # an implement on the root node of its model
//     node = "BaleFork"
//     body = "BaleForkFrame"
//     lights = ["Group0", "Group1", "Group2", "Group3", "Group4"]
//     paint = ["BaleForkFrame"]   # at most 2
//     paint_wheels = []           # nodes below which the meshes take the wheel colour (at most 4)
//     fork_lifter = "BaleFork"    # the node of a fork lifter of this manifest
//     shop_item = "BaleFork"
//     [game_implement.worker]     # the hired workers' settings (workersettings.h)
//
//     [[fork_lifter]]             # the fork lifter of a bale fork, on a node
//     node = "BaleFork"
//     [[fork_lifter.side]]        # one or two tines: the nodes of its parts
//     catch = "Catch0"            # joints (of this manifest); catch and carry on hidden nodes
//                                 # (visible = false): nothing is fastened
//     carry = "Carry0"
//     drive = "Drive0"
//     pin = "Pin0"                # a geometry: made the trigger that catches bales
//     collision = "Tine0"         # a geometry: the tine's collision shape
//     lift = "Lift0"              # a body: its node's local z gives the lift height
//
//     [[machine_model]]           # the ready copies of a machine model: the prop data pool that the
//     model = "tractor150"        # showroom's props and the machine slots take them from
//     copies = ["Ferrox.1", "Ferrox.2"]   # root nodes of machines of this manifest, hidden until taken
//     root_name = "Ferrox"        # the name every copy's root carries in the level (the vehicle's
//                                 # name, which chooses its engine sounds); default: as written
//
//     [machine_slots]             # the machine props a game's machines occupy, made under the node
//     node = "$machineryrootnode" # "$machineryrootnode" of this manifest
//     vehicles = 32               # slots 0 .. 31 take vehicles (exactly 32 when there are implements)
//     implements = 16             # the slots after them take implements
//
//     [[start_machine]]           # a machine a new game places into a machine slot: made from the
//     node = "LynxStart"          # shop item's model at the node's world matrix
//     shop_item = "Tractor110"    # a shop item of this manifest

#include <map>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "farm/gamelogic/machinery/extension.h"
#include "manifest.h"

class TNode;

struct TShopOptionEntry
{
    int line = 0;
    std::string name, action;
    int32_t kind = 0;
    int64_t colors[4] = {0, 0, 0, 0};
    float price = 0;
    bool selected = false;
};

struct TShopItemEntry
{
    int line = 0;
    std::string name, model, category, brand, filter;
    bool offered = true, historical = false;
    float price = 0, roadSpeed = 20, fieldSpeed = 15, reverseSpeed = 15, hydraulics = 0, power = 100;
    int64_t paintVariant = 0;
    std::vector<TShopOptionEntry> options;
};

struct TMachineEntry
{
    int line = 0;
    bool vehicle = true;
    std::string node, body, shopItem, forkLifter;
    std::vector<std::string> wheels, lights, paint, paintWheels;
    // Nodes of particle node systems: the engine's (smoke) and the wheels' (dust).
    std::vector<std::string> engineSmoke, wheelDust;
    float fuel = 100;
    int64_t tyreClass = 0;
    // An implement's hired-worker settings ([game_implement.worker], workersettings.h).
    bool hasWorker = false;
    TImplementWorkerSettings worker{};
};

struct TForkSideEntry
{
    int line = 0;
    std::string catchJoint, carryJoint, driveJoint, pin, collision, lift;
};

struct TForkLifterEntry
{
    int line = 0;
    std::string node;
    std::vector<TForkSideEntry> sides;
};

struct TMachineModelEntry
{
    int line = 0;
    std::string model, rootName;
    std::vector<std::string> copies;
};

struct TMachineSlotsEntry
{
    int line = 0;
    std::string node;
    int64_t vehicles = 0, implements = 0;
};

struct TStartMachineEntry
{
    int line = 0;
    std::string node, shopItem;
};

struct TMachineEntries
{
    std::vector<TShopItemEntry> shopItems;
    std::vector<TMachineEntry> machines;
    std::vector<TForkLifterEntry> forkLifters;
    std::vector<TMachineModelEntry> models;
    std::vector<TMachineSlotsEntry> slots;
    std::vector<TStartMachineEntry> starts;
};

extern const char* const kMachineKinds;
// The names of a manifest's nodes (all, and those shown), and the nodes of its bodies, geometries and
// joints: what machines and their parts refer to.
struct TPhysicsNames
{
    std::set<std::string> nodes, shown, bodies, geometries, joints;
};
TPhysicsNames PhysicsNames(const TManifest& m);
// The vehicle or implement made on a root node, or null.
class TGameVehicle;
TGameVehicle* BuiltVehicleOn(TNode* root);
TGameVehicleExtension* BuiltImplementOn(TNode* root);
TMachineEntries& MachineEntries(const TManifest& m);
void ResetMachineEntries(const TManifest& m);
bool ReadMachineKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckMachineReferences(TManifest* m, std::vector<TContentError>* errors);
// The slot nodes made under a node of the manifest ("": under any), and the name a node of the
// manifest carries in the level (a machine copy's root carries its model's root name).
int MachineSlotNodeCount(const TManifest& m, const std::string& parent);
std::string MachineNodeName(const TManifest& m, const std::string& name);
// The slots' nodes, made with the level's nodes (their props come with the machines).
void AddMachineSlotNodes(const TManifest& m, const std::map<std::string, TNode*>& nodes);
// Makes the records after the physics objects and meshes; the game logic manager, which holds them,
// is appended to the managers when anything was made. 0, or 1 with the errors appended.
int WriteMachineObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                        std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);
// Deletes the records made so far.
void EmptyMachineObjects();
// A prop on the node that shows machine copies, with the proxy that finds its machine (a vehicle's
// or an implement's); it takes its copy at once when shown.
class TProp;
TProp* MachineProp(TNode* node, bool vehicle);
