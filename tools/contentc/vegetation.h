#pragma once
// Vegetation and terrain render settings of the manifests.
//
//     [vegetation]                     # the level's vegetation settings
//     cell_size = 20.0                 # (optional) metres between the areas of the grid
//     shaders = ["Shader_vegetation"]  # (optional) at most 8 shaders of this manifest: vegetation meshes
//                                      # whose material uses one follow the ground under them
//     texture = "leaf"                 # (optional) a texture of this manifest, bound to the shaders' slot 9
//     parameter_z = 1.0                # (optional) z of the shaders' first vegetation vector
//     constants = [0, 0, 0, 0, 0, 0, 0, 0]   # (optional) its second vector takes the floats 0, 2, 4, 6
//     constants2 = [0, 0, 0, 0, 0, 0, 0, 0]  # (optional) its third vector likewise
//     quantisation = [0.1, 0.1, 0.1]   # (optional) metres per unit of an instance's packed position
//     types = ["tuft"]                 # (optional) the prop_render drawing instance type 0, 1, ... up close
//
//     [[vegetation_area]]              # patches of vegetation kept on a grid around the camera
//     meshes = ["tufts"]               # at most 4 meshes of this manifest; each area draws its own copies
//     count = 49                       # (optional) areas made: (2n + 1)^2 give a grid of radius n (at most 225)
//
//     [[prop_render]]                  # meshes drawn together under one matrix (a vegetation type up close,
//                                      # a prop of the level settings); its root is the first mesh's node
//     name = "tuft"
//     meshes = ["tuft_mesh"]           # at most 8 meshes of this manifest placed on nodes
//     offsets = [[0.0, 0.0, 0.0]]      # (optional) each mesh's place under the matrix
//     queue = "Normal"                 # (optional) the render queue the meshes are drawn with
//
//     [terrain_settings]               # the terrain shaders' 48 constant vectors
//     vectors = [[1.0, 0.0, 0.0, 0.0]] # at most 48; the rest are zero

#include <map>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TPropDataRender;

extern const char* const kVegetationKinds;
void ResetVegetationEntries(const TManifest& m);
// The nodes the manifest's vegetation areas add (one per area).
int VegetationAreaCount(const TManifest& m);
// The mesh objects they add (each area its own copy of each of its meshes).
int VegetationAreaMeshCount(const TManifest& m);
bool ReadVegetationKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckVegetationReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the records; the vegetation and terrain managers are appended to the managers when they hold
// something. 0, or 1 with the errors appended.
int WriteVegetation(const TManifest& m, std::map<std::string, TNode*>& nodes, const TNamedResources& resources,
                    std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);
// The names of the manifest's prop renders.
std::set<std::string> PropRenderNames(const TManifest& m);
// The record WriteVegetation made for a prop render of the manifest (null when there is none).
TPropDataRender* WrittenPropRender(const TManifest& m, const std::string& name);
void EmptyVegetation();
