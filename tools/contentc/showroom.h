#pragma once
// The level's showroom record (class 166): the scene the player enters to look at and buy the
// machines the level offers. The room finds its scene nodes by their names ("ShowRoom1",
// "CameraShowRoom", "ShowRoomMachineryPosition", "ShowRoomLights"); the record names its props,
// entry and icons.
//
//     [showroom]
//     camera = "CameraShowRoom"          # a node with a [[camera]]
//     machinery = "ShowRoomMachineryPosition"  # where the machine on show stands
//     upgrades = "ShowRoomUpgradePosition"
//     upgrade_entrance = "UpgradeEntrance"     # the upgrade room's entrance (optional)
//     vehicle_prop = "ShowRoomVehicle"   # nodes that get the props displaying a tractor and an
//     implement_prop = "ShowRoomImplement"     # implement
//     building = "Showroom"              # the showroom building
//     entry = "ShowRoomEntry"            # its icon floats above this node
//     entry_icon = "showroom_icon"       # textures of this manifest
//     upgrade_icon = "upgrade_icon"
//     palette = [0xFF2020C0, ...]        # the paint room's colours, up to 32 x 32, row by row (0xAABBGGRR)

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TResource;

extern const char* const kShowRoomKinds;
void ResetShowRoomEntries(const TManifest& m);
bool ReadShowRoomKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors);
void CheckShowRoomReferences(TManifest* m, std::vector<TContentError>* errors);
void WriteShowRoomRecords(const TManifest& m, std::map<std::string, TNode*>& nodes,
                          const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers);
void EmptyShowRoomRecords();
