#pragma once
// Render features of the manifests: imposter atlases, environments with their cube maps and lens flares.
//
//     [[imposter_data]]           # an imposter atlas; its index is the data index of its billboards
//     color = "tree_atlas"        # texture of this manifest: the captured colours
//     normal = "tree_normals"     # (optional) texture of this manifest: the captured normals
//     size = 4.0                  # half the extent of the imposters' bounds
//     cell = [0.0, 0.0, 0.25]     # (optional) the square of the colour texture its billboards show: the
//                                 # texture coordinates of its top left corner and its side (0: all of it)
//
//     [[environment]]             # a cube map where reflections look (the first is the global one)
//     name = "sky"                # the cube texture's name
//     node = "World"              # the node it sits on
//     faces = ["px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"]  # square PNG files, +x to -z
//     radius = 10.0               # local environments: inside it only this map is used
//     fade = 40.0                 #   and beyond it the global map blends in up to this distance
//
//     [[lens_flare]]              # a sprite at a node that fades with its visibility
//     node = "Sun"
//     texture = "flare"           # texture of this manifest
//     color = [1.0, 0.9, 0.7, 1.0]
//     size = [2.0, 2.0]           # half width and half height
//     test_size = 1.0             # half size of the occlusion test square (0: no test)
//     test_offset = [0.0, 0.0, 0.0]
//     fade = [0.2, 0.4]           # fade-in and fade-out seconds
//     angle_fade = [-1.0, -1.0]   # cosines where the angle fade starts and ends
//     orientation = "camera"      # camera, node (its x/z plane) or axis (camera right, node z)
//     blend = "add"               # alpha, add, multiply

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TRepositoryWriter;
class TResource;

struct TImposterDataEntry
{
    int line = 0;
    std::string color, normal;
    float size = 1.0f;
    float cell[3] = {0, 0, 0};
};

struct TEnvironmentEntry
{
    int line = 0;
    std::string name, node;
    std::vector<std::string> faces;  // resolved paths
    float radius = 0.0f;
    float fade = 0.0f;
};

struct TLensFlareEntry
{
    int line = 0;
    std::string node, texture;
    float color[4] = {1, 1, 1, 1};
    float size[2] = {1, 1};
    float testSize = 1.0f;
    float testOffset[3] = {0, 0, 0};
    float fade[2] = {0, 0};
    float angleFade[2] = {-1, -1};
    int orientation = 0;
    int blend = 1;
};

struct TRenderFeatureEntries
{
    std::vector<TImposterDataEntry> imposterData;
    std::vector<TEnvironmentEntry> environments;
    std::vector<TLensFlareEntry> lensFlares;
};

extern const char* const kRenderFeatureKinds;
TRenderFeatureEntries& RenderFeatureEntries(const TManifest& m);
bool ReadRenderFeatureKind(const std::string& kind, const toml::node& node, TManifest* m,
                           std::vector<TContentError>* errors);
void CheckRenderFeatureReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the records (and the environments' cube textures, written as resources); the managers that hold
// records are appended. 0, or 1 with the errors appended; the face files read go to the inputs.
int WriteRenderFeatures(const TManifest& m, std::map<std::string, TNode*>& nodes,
                        const std::map<std::string, TResource*>& textures, TRepositoryWriter* writer,
                        std::vector<TContentError>* errors, std::vector<std::string>* inputs,
                        std::vector<TClusterManager*>* managers);
void EmptyRenderFeatures();
