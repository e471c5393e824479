#pragma once
// The circular world menu's level records: item descriptions (their images are textures of the
// manifest) and the interaction points on nodes, written into the game logic manager's arrays.
//
//     [[circular_menu_item]]
//     name = "trade.sell"       # unique in the manifest; menus find the description by it
//     face = "sell"             # textures: the button (it takes the face's size), also pressed,
//     pressed = "sell_down"     # disabled (the face when left out), centre (the open menu's
//     icon = "sell_icon"        # picture) and icon (the world icon); each optional
//
//     [[circular_menu]]
//     node = "Storage01"        # the point's node
//     icons = ["trade.sell"]    # descriptions of this manifest, at most 8
//     icon = 0                  # the one shown
//     far = false               # shown from 30 m and pointable within 15 m (else 10 m and 5 m)

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

class TClusterManager;
class TNode;
class TResource;

extern const char* const kMenuKinds;
bool ReadMenuKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void ResetMenuEntries(const TManifest& m);
void CheckMenuReferences(TManifest* m, std::vector<TContentError>* errors);
void WriteMenuRecords(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                      const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers);
