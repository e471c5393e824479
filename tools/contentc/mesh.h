#pragma once
// Mesh building of the content compiler: generated shapes (plane, box, sphere, cylinder) and meshes
// imported from glTF 2.0 files through assimp, as vertices of the engine's "mesh" layout (position,
// normal, one texture coordinate: 32 bytes) and 16-bit triangle-list indices. Coordinates are the
// engine's: left-handed, Y up, front faces clockwise as seen from outside.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "manifest.h"

class TDependencyObjects;
class TNode;
class TRepositoryWriter;
class TClusterManager;
struct TCompileResult;

// One vertex of the "mesh" layout.
struct TMeshVertex
{
    float position[3];
    float normal[3];
    float texCoord[2];
};
static_assert(sizeof(TMeshVertex) == 32);

struct TBuiltMesh
{
    std::vector<TMeshVertex> vertices;
    std::vector<uint16_t> indices;
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};

    // Appends a triangle of existing vertices, ordered so that its front (clockwise) side faces
    // along the vertices' normals.
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c);
    // The box of the vertices.
    void UpdateBounds();
};

// The shapes: "plane" (size = width along x, depth along z; facing +y), "box" (size = x, y, z),
// "sphere" (size = diameter), "cylinder" (size = diameter, height; along y, capped). Segments: around
// the sphere and the cylinder (3 .. 256), and the sphere's rings (half of it). Empty text, or the reason.
std::string GenerateShape(const std::string& shape, const std::vector<float>& size, int segments, TBuiltMesh* mesh);

// Every triangle mesh of a glTF 2.0 file (its node transforms applied) in one mesh. The file must give
// positions, normals and texture coordinates (the "mesh" layout's elements), and the result must fit
// 16-bit indices. Empty text, or the reason.
std::string ImportGltf(const std::string& path, TBuiltMesh* mesh);

// The vertices and indices of a mesh entry: its shape, or its glTF file. Empty text, or the reason.
std::string BuildMesh(const TMeshEntry& e, TBuiltMesh* mesh);

// The meshes of a manifest: each mesh data made with the engine's mesh manager (one surface drawn
// with its material, of this manifest or of a dependency; the "mesh" layout, its box) and its bytes
// written into the repository, and a mesh on its node when it names one. 0, or 1 with the errors.
// *owner becomes the cluster manager to write when any mesh data was made, else null.
int WriteMeshes(const TManifest& manifest, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                const TDependencyObjects* dependencies, TCompileResult* result, TClusterManager** owner);
