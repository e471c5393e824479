#pragma once
// The crop type table of a manifest: the crops the crop manager sows, each four consecutive entries
// (one per growth stage), written as the crop manager's raw cluster section.
//
//     [crops]
//     [[crops.crop]]                   # at most 8 crops
//     seed = "plantproduct.grain.wheat"  # the stage-0 entry's name: the seed class that sows it
//     stages = ["crop.wheat.sprout", "crop.wheat.green", "crop.wheat.ripe"]  # names of stages 1 to 3
//     textures = [0, 1, 2, 3]          # imposter texture index of each stage (0..255); a stage-0
//                                      # index of -1 makes the crop unsowable
//     props = [1, 1, 2, 2]             # (optional) vegetation prop kind (0..255) drawn near the camera
//                                      # for each stage's texture (textures 0..63 only)

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

extern const char* const kCropKinds;
// Forgets the crops read for a manifest (before it is read again).
void ResetCropEntries(const TManifest& m);
bool ReadCropKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Fills the crop manager's type table when the manifest has crops and appends the manager.
void WriteCropTable(const TManifest& m, std::vector<TClusterManager*>* managers);
// Empties the crop manager's type table again.
void EmptyCropTable();
