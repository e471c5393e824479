#pragma once
// Trade records of a manifest (trade.cpp): item classes, items (in prop data pools whose copies are
// node trees of the manifest), creation points, storages and the pooled "$dynamictradenode" props
// new items are shown through, made with the farm economy's classes. Names of nodes, classes,
// textures and pools refer to entries of the same manifest.
//
//     [[trade_item_class]]        # a class of the class tree (TTradeItemClass)
//     name = "plantproduct.bale.grass"
//     parent = "plantproduct"     # a class of this manifest (none: a root)
//     drop = "..."                # the class a single item taken out of a bulk good becomes
//     drop_big = "..."            # the same when big items are asked for
//     unit_price = 0.05
//     icons = ["icon_a", "icon_b"] # up to 4 textures of this manifest
//
//     [[trade_pool]]              # a prop data pool (stand-in until the machines' pools exist):
//     name = "bale"               # its copies are node trees of this manifest, hidden until a prop
//     copies = ["BaleA", "BaleB"] # takes one (up to 1024 root nodes)
//     # or: template = "BaleA"    # a root node without children, the first of `count` copies: the
//     #     count = 64            # build copies its body, geometries, meshes, items and animal as
//                                 # "BaleA.1" ..
//
//     [[trade_item]]              # an item (TTradeItem) on a node, in a pool copy or in the level
//     node = "BaleA"
//     class = "plantproduct.bale.grass"
//     pool = "bale"               # the pool that shows items of its class
//     sid = 7                     # the 24-bit number of its level id (default: its place + 1)
//     flags = ["carry"]           # not_for_sale, no_info, carry, keep_groups, permit,
//                                 # no_roaming_loss, no_auto_store
//     owned = true                # belongs to the farm
//     price = 100.0               # and weight, unit_size, capacity, amount, quality
//     body = "BaleA"              # nodes of its body, fixed joint and selection geometry
//     fixed_joint = "BaleJoint"
//     selection = "BaleA"
//     show_props = ["Fill0", "Fill1", "Fill2", "Fill3", "Fill4"]  # nodes of the fill-level props
//     amount_value = 7.0          # the "amount" value of a prop on its node
//
//     [[trade_item_create]]       # where a new game creates an item of a class
//     node = "Spawn"
//     class = "plantproduct.bale.grass"
//
//     [[trade_dynamic_nodes]]     # pooled props new items are shown through: "$dynamictradenode"
//     parent = "TradeNodes"       # nodes made under this node
//     count = 32                  # 1 .. 1024
//
//     [[trade_storage]]           # a storage (TTradeStorage)
//     node = "Shelf"
//     type = "items"              # composite, items, amount, wholesale, flexible
//     kind = 2
//     flags = ["counted", "display"]  # not_saved, per_class, one_child, no_search, pipe_target,
//                                 # counted, exit_backwards, place_direct, restock, restock_owned,
//                                 # restock_shop, consume, consume_owned, consume_shop,
//                                 # start_owned, start_shop, display, nestable, container,
//                                 # forget_class, sell_all, market_parking
//     player = true               # the "player" value 1.0 of a prop on its node (farm property)
//     amount_value = 3.0          # the "amount" value of that prop
//     box = [[-1.0, 0.0, -1.0], [1.0, 2.0, 1.0]]       # minimum and maximum corner, in its node's frame
//     area_box = [[-2.0, 0.0, -2.0], [2.0, 2.0, 2.0]]
//     classes = ["plantproduct"]  # accepted classes (up to 8)
//     class_items = ["plantproduct.bale.grass"]         # classes restocking creates (up to 32)
//     positions = ["P1", "P2"]    # nodes where held items stand (up to 256)
//     children = ["BinA"]         # nodes of child storages (up to 16)
//     body = "Trailer"            # the body held items are jointed to
//     exit = "Gate"               # the animals' exit point
//     mesh_texture = "Heap"       # the node of the heap mesh that shows the product
//     mesh_wholesale = "Pallets"  # the node of the mesh shown while wholesale
//     sid = 3                     # the 24-bit number of its level id (default: its place + 1)
//     margin = 10.0
//     capacity = 100.0            # and amount, smooth_speed, space_capacity, space_smooth_speed,
//                                 # price_factor, sell_price_factor, daily_sell_number,
//                                 # start_count, start_amount
//     sell_number = [1, 3]        # the range of the daily number of sales
//     restock = { threshold = -1, min = 1, max = 2, amount = -1.0 }
//     consume = { threshold = -1, min = 1, max = 2, amount = -1.0 }

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/system/name.h"
#include "manifest.h"

class TClusterManager;
class TNode;
class TResource;

extern const char* const kTradeKinds;
bool ReadTradeKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void ClearTradeEntries(const TManifest& m);
// The prop on the node (made when there is none) and a value of it, as the level's props hold them.
class TProp;
TProp* PropOn(TNode* node);
void SetFloatValue(TProp* prop, TName key, float value);
// Makes the copies of the pools given by a template (before the references are checked).
void ExpandTradePools(TManifest* m, std::vector<TContentError>* errors);
// Nodes, classes, pools and textures the trade records name exist; names are unique.
void CheckTradeReferences(TManifest* m, std::vector<TContentError>* errors);
// How many "$dynamictradenode" nodes the manifest's records make under a node (all of them for "").
int TradeNodeCount(const TManifest& m, const std::string& parent);
// The "$dynamictradenode" nodes, made with the manifest's nodes (before any array is gathered).
void AddTradeNodes(const TManifest& m, const std::map<std::string, TNode*>& nodes);
// Makes the trade records (after the physics objects); the managers that hold them are appended
// unless they are there already.
void WriteTradeRecords(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                       const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers);
