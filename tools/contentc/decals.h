#pragma once
// Decals of the manifests: decal data, tyre tracks on wheel nodes and precomputed decals.
//
//     [[decal_data]]              # a decal's look
//     name = "tyre_track"
//     color = "mud"               # (optional) textures of this manifest: colour, normal, mask
//     normal = "mud_normal"
//     mask = "mud_mask"
//     bands = [[0.0, 0.25]]       # per entry (at most 16): texture u where its first column starts and ends
//     materials = [[5, 6, 7]]     # (optional) per entry: surface material ids picking columns 0, 1, 2 ...
//
//     [[track_decal]]             # a track laid under a wheel node
//     node = "TractorTrackRL"
//     decal_data = "tyre_track"
//     entry = 0                   # the entry of the decal data
//     size = [0.45, 1.0, 0.1]     # track width, search height, box length
//     offset = [0.0, -0.6, 0.0]   # the track box's centre in the wheel's frame
//     v_scale = 1.0               # texture repeats per unit of track
//     color = [1.0, 1.0, 1.0, 1.0]
//
//     [[static_decal]]            # a precomputed decal: triangles in world space
//     node = "Yard"               # drawn while this node is visible
//     decal_data = "tyre_track"
//     triangles = [[0.0, 0.01, 0.0], [1.0, 0.01, 0.0], [0.0, 0.01, 1.0]]
//     color = [1.0, 1.0, 1.0, 1.0]

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TRepositoryWriter;
class TResource;

struct TDecalDataEntry
{
    int line = 0;
    std::string name, color, normal, mask;
    std::vector<std::pair<float, float>> bands;
    std::vector<std::vector<int32_t>> materials;
};

struct TTrackDecalEntry
{
    int line = 0;
    std::string node, data;
    int entry = 0;
    float size[3] = {0.4f, 1.0f, 0.1f};
    float offset[3] = {0, 0, 0};
    float vScale = 1.0f;
    float color[4] = {1, 1, 1, 1};
};

struct TStaticDecalEntry
{
    int line = 0;
    std::string node, data;
    std::vector<float> triangles;  // x, y, z per vertex
    float color[4] = {1, 1, 1, 1};
};

struct TDecalEntries
{
    std::vector<TDecalDataEntry> data;
    std::vector<TTrackDecalEntry> tracks;
    std::vector<TStaticDecalEntry> statics;
};

class TTableReader;

extern const char* const kDecalKinds;
// A list of lists of numbers (each of width numbers, or at most maxWidth when width is 0): false with the
// reader's error when the shape is wrong.
bool NumberLists(TTableReader& r, const char* what, const char* key, size_t width, size_t maxWidth,
                 std::vector<std::vector<double>>* out, int line);
TDecalEntries& DecalEntries(const TManifest& m);
bool ReadDecalKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckDecalReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the records (a precomputed decal's vertices written as its resource data); the decal manager is
// appended to the managers when it holds records. 0, or 1 with the errors appended.
int WriteDecals(const TManifest& m, std::map<std::string, TNode*>& nodes,
                const std::map<std::string, TResource*>& textures, TRepositoryWriter* writer,
                std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);
void EmptyDecals();
