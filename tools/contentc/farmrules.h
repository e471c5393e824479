#pragma once
// The farm's clock-rule objects of the manifests: the trade settings that name the animal storages
// (the trade logic manager's), and the level's doors, day-time nodes, maintenance objects and
// gardens with their beds and crops (the game logic manager's).
//
//     [[trade_settings]]          # the storages the hourly rules use, by the nodes of trade storages
//     chicken_inner = "CoopHouse" # also cow, cow_hay, cow_corn, cow_baby, cow_milk, cow_cut_grass,
//     chicken_outer = "CoopRun"   # chicken_food, eggs, pigs, pig_food, pig_grass, pig_cut_grass,
//     eggs = "EggBox"             # manure and grass (each optional)
//     pastures = ["Pasture"]      # up to 16
//
//     [[door]]                    # a door on a node of a building
//     node = "BarnDoor"
//     flags = 1                   # 0x1 opened on foot, 0x2 from a vehicle, 0x4 automatic
//     land = "HomeLand"           # (optional) the node of the land plot that must be owned
//     link_on_land = "Hut"        # (optional) a node above it whose prop holds "linkonland": the door
//                                 # belongs to the land it stands on when shown
//
//     [[day_time_node]]           # two nodes switched by the hour of day
//     show = "LampLight"          # shown inside the daily window (optional)
//     hide = "LampOff"            # shown outside it (optional)
//     start = [18.0, 19.5]        # the window's start hour, drawn every day from this range
//     end = [22.0, 23.0]          # its end hour
//
//     [[maintenance_object]]      # a building that earns or costs money and wears down
//     node = "Shed"
//     damage_days = [10, 30]      # days between two wear steps
//     repair_price = [1000.0, 5000.0]  # the repair price at full and at zero condition
//     repair_time = [2.0, 10.0]   # hours of a repair: the base and the span added as it wears
//     money = 500.0               # revenue (positive) or expense (negative) every 30 days
//
//     [[garden_crop]]             # a crop the beds grow
//     node = "Tomatoes"
//     name = "tomato"
//     humidity = 0.5              # the need (0..1), fertilizer and days to mature
//     fertilize = 0.5
//     days = 8.0
//     price = 20.0                # the seed's price and the produce's price at quality 1
//     produce_price = 10.0
//     class = "vegetable.tomato"  # (optional) the trade item class of the harvest
//
//     [[garden]]                  # a garden with its water tank and up to 16 beds
//     node = "Garden"
//     water = "GardenTank"        # the node of the water's trade storage (optional)
//     beds = ["Bed0", "Bed1"]     # nodes of [[garden_bed]]s
//
//     [[garden_bed]]
//     node = "Bed0"
//     storage = "BedBox"          # (optional) where the harvest goes
//     sprinkler = "Bed0Sprinkler" # (optional) the node shown while watering

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;

extern const char* const kFarmRuleKinds;
void ResetFarmRuleEntries(const TManifest& m);
bool ReadFarmRuleKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors);
void CheckFarmRuleReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the records after the trade records; their managers are appended when anything was made.
void WriteFarmRuleObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                          std::vector<TClusterManager*>* managers);
// Deletes the records made so far.
void EmptyFarmRuleObjects();
