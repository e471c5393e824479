#pragma once
// The trade interactions of the manifests (tradeinteractions.cpp): storage pipes that pour from a
// storage or fill items at their node, and unloading stations that turn a parked wholesale storage's
// totals into items in their own storages. Both name storages of this manifest by their nodes.
//
//     [[trade_pipe]]              # a pipe (TTradeStoragePipe) on a node: an auger, spout or shop outlet
//     node = "SiloSpout"
//     source = "Silo"             # the node of the storage it takes from
//     flags = ["needs_target"]    # permit, needs_target, item_transfer, item_mode, big_drop, whole_load,
//                                 # drop_ray, clear_source, limited (moves only what its menu asks)
//     class = "plantproduct.grain.wheat"  # (optional) the class it moves whatever the source holds
//     rate = 5.0                  # units a second (not negative)
//     threshold = 0.0             # with whole_load: the amount the source must hold to start
//     manual_drop = "SiloHatch"   # (optional) the node of the mesh the player clicks to fill a sack
//     flow = "SiloFlow"           # (optional) the node shown while the pipe pours
//
//     [[wholesale_station]]       # an unloading station (TTradeStorageWholesale) on a node
//     node = "Unloading"
//     storages = ["UnloadBay"]    # the nodes of the storages it unloads into (up to 16)
//     box = [[-4.0, -1.0, -6.0], [4.0, 4.0, 6.0]]   # where a wholesale storage parks, in its node's frame

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

class TClusterManager;
class TNode;
class TTableReader;
struct TLocalBox;

extern const char* const kTradeInteractionKinds;
bool ReadTradeInteractionKind(const std::string& kind, const toml::node& node, TManifest* m,
                              std::vector<TContentError>* errors);
void ClearTradeInteractionEntries(const TManifest& m);
void CheckTradeInteractionReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the pipes and stations after the trade records (whose storages and classes they name); the
// game logic manager is appended when anything was made. Non-zero after an error.
int WriteTradeInteractions(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                           std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);

// The trade kinds' shared readers (trade.cpp): a list of named flags, a box of two corners.
struct TFlagName
{
    const char* name;
    uint32_t bit;
};
void TradeFlags(TTableReader& r, const TFlagName* table, size_t n, uint32_t* out, const std::string& what);
void TradeBox(TTableReader& r, const char* key, float out[2][3], const std::string& what);
TLocalBox TradeLocalBox(const float box[2][3]);
