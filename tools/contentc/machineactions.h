#pragma once
// Machine actions of the manifests: the switchable functions of the game vehicles and implements
// (the game logic manager's records), each on a node of its own and listed by its machine.
//
//     [[machine_action]]
//     machine = "Lynx"            # the node of a game_vehicle or game_implement of this manifest
//     node = "LynxBeacon"         # the action's node
//     name = "Beacon"             # its name (a shop upgrade's action names it)
//     type = "none"               # none, animation, joint, switch or vehicle_control
//     inputs = ["VehicleAction1"] # (optional) one or two input actions that switch it
//     wait = [0.5, 0.5]           # seconds before switching off and on
//     flags = 1                   # 0x1 enabled, 0x2 needs a driver, 0x4 on foot, 0x8 coupled, 0x10
//                                 # uncoupled, 0x20 a coupled shaft, 0x80 the two inputs swapped
//     control = 0                 # vehicle control: 0 the lift, 1 shaft coupling, 2 shaft power
//     switch_initial = 0          # a joint switch's state after a reset (0 off, 1 on)
//     on_node = "BeaconOn"        # (optional) nodes shown in one state each: off_node, on_node,
//                                 # waiting_off_node, waiting_on_node, switching_off_node,
//                                 # switching_on_node
//     needs_on = ["Lights"]       # (optional) actions of the same machine that must be on: it is
//                                 # switched on only then, and off when one of them goes off
//     needs_off = ["Parked"]      # (optional) actions of the same machine that must be off
//     storage = "TrailerChassis"  # (optional) the node of a trade_storage the action watches
//     storage_rule = 1            # (optional) 0..15: even on, odd off when the storage is empty (0-1),
//                                 # full (2-3), not empty (4-5) or not full (6-7); 8-15 the same and
//                                 # back again while it is not so
//     storage_reset = false       # the storage is emptied each time the action comes on

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;

extern const char* const kMachineActionKinds;
void ResetMachineActionEntries(const TManifest& m);
bool ReadMachineActionKind(const std::string& kind, const toml::node& node, TManifest* m,
                           std::vector<TContentError>* errors);
// Needs the machines' entries read (their nodes name the machines).
void CheckMachineActionReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the records after the machines'; the game logic manager (and the input manager, for
// inputs) is appended when anything was made.
void WriteMachineActionObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                               std::vector<TClusterManager*>* managers);
// Gives the actions their storages, once the trade storages are made: 1 when one is missing.
int LinkMachineActionStorages(const TManifest& m, std::map<std::string, TNode*>& nodes,
                               std::vector<TContentError>* errors);
void EmptyMachineActionObjects();
