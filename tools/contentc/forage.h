#pragma once
// The forage of the manifests: the heap every forage heap is drawn with (the game logic manager's forage
// settings) and the forage actions on the nodes of machines.
//
//     [forage]
//     heap = "heap"               # a mesh of this manifest (a glTF heap) on a hidden template node:
//                                 # heaps are drawn with it from the "Normal" queue
//
//     [[forage_action]]           # the forage work of a machine, on a node of it
//     node = "Mower"
//     mode = "lay"                # clear, lay, load or rake
//     classes = ["plantproduct.cut.grass"]  # (up to 4) classes a storage's adopted class must be or
//                                 # lie below when laying into it
//     output = "plantproduct.cut.grass"    # the class laid or loaded (a trade item class)
//     storage = "MowerBin"        # (optional) the node of the machine's trade storage
//     radius = 1.0                # pick-up radius, metres
//     amount_factor = 1.0         # multiplies the laid and loaded amounts
//     scatter = 0.0               # random offset in x and z, metres
//     rake_offset = 1.0           # distance ahead along the node's z axis of a raked heap
//     work_step = 1.0             # metres travelled between two work steps
//     grass_measuring = true      # the grass counts what this action mows
//     ground_value = -1           # tool value 0 .. 255 written along the path; -1 none

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;

extern const char* const kForageKinds;
void ResetForageEntries(const TManifest& m);
bool ReadForageKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckForageReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the forage settings and actions after the trade records (whose classes the actions name); the
// game logic manager is appended when anything was made. Non-zero after an error.
int WriteForageObjects(const TManifest& m, std::map<std::string, TNode*>& nodes, std::vector<TContentError>* errors,
                       std::vector<TClusterManager*>* managers);
// Deletes the actions made so far and empties the settings.
void EmptyForageObjects();
