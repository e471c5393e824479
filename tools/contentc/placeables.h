#pragma once
// The buildings the player can buy and place, and the terrain editor's free props that carry them.
//
//     [[placeable_object]]        # a kind of building: its template and the ready copies of its prop
//     name = "SmallShed"          # the hidden template node of the manifest (its name is the kind's)
//     prop = "building.smallshed" # the prop data pool the copies form
//     copies = ["SmallShed.1", "SmallShed.2"]  # nodes of the manifest, each a whole building
//     price = 20000.0             # the base price
//     flags = 2                   # 0x2 level the ground, 0x4 tilt to the slope, 0x8 paint it, 0x10 on roads
//     category = "sheds"          # the buildings window's category
//     listed = true               # shown in the buildings window (default true)
//     box = [-4.0, 0.0, -3.0, 4.0, 4.0, 3.0]  # the building's box in its own frame (minimum, maximum)
//
//     [editor_props]              # the editor's free props ("$editorpropnode"), which placed
//     count = 16                  # buildings and editor prop placing take

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;

extern const char* const kPlaceableKinds;
void ResetPlaceableEntries(const TManifest& m);
bool ReadPlaceableKind(const std::string& kind, const toml::node& node, TManifest* m,
                       std::vector<TContentError>* errors);
void CheckPlaceableReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the templates, the copies' pools and the editor props; their managers are appended when
// anything was made.
void WritePlaceableObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                           std::vector<TClusterManager*>* managers);
void EmptyPlaceableObjects();
// The nodes of the editor's free props a manifest makes (nodes of their own, outside the manifest's).
int EditorPropNodeCount(const TManifest& m);
