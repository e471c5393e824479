#pragma once
// The dynamic terrain of a manifest: the terrain record on a node with its terrain file, written
// beside the repository by the terrain's own creation, and the physics patches of the objects that
// stand on it.
//
//     [[terrain]]                 # at most one; the terrain's corner is its node
//     node = "Terrain"
//     file = "scene.terrain"      # the terrain file, beside the repository (default "<repository>.terrain")
//     size = [256.0, 100.0, 256.0]   # metres along the node's x, y and z axes
//     samples_per_metre = 2       # 1 .. 128
//     heights = "textures/hills.png" # a 16-bit grey PNG (relative to the manifest) stretched over the
//                                    # terrain: each value the stored height (metres = v x 100 / 65535 - 50);
//                                    # without it a nearly flat ground (0 to 0.1 m)
//     layers = "textures/layers.png" # an 8-bit grey PNG stretched over the terrain: each value 0..4 the
//                                    # layer a sample shows (its whole weight); without it no layer weights
//     ploughed = [1]                 # (optional) layers whose samples lie ploughed (surface kind 1)
//     textures = { layer0 = "grass", layer1 = "soil", road = "gravel" }
//                                    # the terrain's textures by role: layer0 .. layer4, road, worked
//                                    # (ploughed ground), detail (detail normal map), brush; textures of this
//                                    # manifest. With textures, layer0 is needed and stands for every role
//                                    # not named; without, the terrain shows flat layer colours
//
//     [[terrain_patch]]           # a physics patch around an object that stands on the terrain
//     node = "Tractor"
//     radius = 2.5                # half the side of the patch, metres
//     move_threshold = 0.5        # metres the node moves before the patch is rebuilt
//     body = "Tractor"            # the node of a body whose simulation gates the patch (optional)
//
//     [grass]                     # the level's grass settings (the game logic manager's record)
//     blade = "blade"             # a mesh of this manifest (a glTF blade): its node is the blade's root
//     texture = "bladetex"        # the grass texture, a texture of this manifest
//     fill = "grassfill"          # the image the paint is filled with: a texture of this manifest, given
//                                 # the user id "GrassFill" the grass looks it up by
//     paint = "ShaderMeshPaintGrass"  # the paint's measuring effect, looked up by name at run time: an
//                                 # effect of this manifest, or this name (the engine repository's)

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TResource;
struct TCompileResult;

struct TTerrainEntry
{
    int line = 0;
    std::string node;
    std::string file;
    float size[3] = {256.0f, 100.0f, 256.0f};
    int64_t samplesPerMetre = 2;
    std::string heights;      // as written
    std::string heightsPath;  // resolved against the manifest's folder
    std::string layers;
    std::string layersPath;
    std::map<std::string, std::string> textures;  // role to texture name
    int texturesLine = 0;
    std::vector<int64_t> ploughed;  // layers whose samples start ploughed (surface kind 1)
};

struct TTerrainPatchEntry
{
    int line = 0;
    std::string node;
    std::string body;
    float radius = 2.5f;
    float moveThreshold = 0.5f;
};

struct TGrassEntry
{
    int line = 0;
    std::string blade, texture, fill, paint;
};

struct TTerrainEntries
{
    std::vector<TTerrainEntry> terrains;
    std::vector<TTerrainPatchEntry> patches;
    std::vector<TGrassEntry> grass;  // at most one
    std::string output;  // the repository being written: the terrain file goes beside it
};

extern const char* const kTerrainKinds;
TTerrainEntries& TerrainEntries(const TManifest& m);
bool ReadTerrainKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckTerrainReferences(TManifest* m, std::vector<TContentError>* errors);

// The heights of a 16-bit grey PNG: width, height and the values row by row. Empty text, or the reason.
std::string ReadHeightPng(const std::string& path, int* width, int* height, std::vector<uint16_t>* values);

// The layer values of an 8-bit grey PNG (each 0..4): width, height and the values row by row. Empty
// text, or the reason.
std::string ReadLayerPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* values);

// Makes the terrain and its file (beside the repository being written), its textures from the
// manifest's, and the patches; the terrain manager is appended to the managers when anything was
// made. The grass settings go into the game logic manager's record (emptied first: a manifest
// without them leaves none), which is appended when they were given. 0, or 1 with the errors.
int WriteTerrainObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                        const std::map<std::string, TResource*>& textures, TCompileResult* result,
                        std::vector<TClusterManager*>* managers);
