#pragma once
// Mesh building of the content compiler: generated shapes (plane, box, sphere, cylinder) and meshes
// imported from glTF 2.0 files through assimp, as vertices of the engine's "mesh" layout (position,
// normal, one texture coordinate: 32 bytes) and 16-bit triangle-list indices. Coordinates are the
// engine's: right-handed, Y up; the camera mirrors x, so a front face appears clockwise on screen,
// which makes the edge cross product (b - a) x (c - a) of a front face point inwards.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/render/animation.h"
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

// One joint of a skinned mesh's skeleton; matrices in the engine's form (rows, translation in the
// fourth row, right-handed).
struct TSkinJoint
{
    std::string name;
    int parent = -1;  // a lower index, or -1 for a root
    float inverseBind[4][4];
    float rest[4][4];  // relative to the parent
};

// One animation of a skinned glTF file sampled at the frame rate: a track for each joint it moves and
// frames + 1 keys a track, track after track, each key the joint's matrix relative to its parent joint
// (as its rest matrix is).
struct TBuiltAnimation
{
    std::string name;
    int frames = 0;
    std::vector<int> trackJoints;  // the joint of each track
    std::vector<TAnimationKey> keys;
};
constexpr float kBuiltAnimationFrameRate = 30.0f;
// The longest animation sampled: ten minutes.
constexpr int kBuiltAnimationMaxFrames = 18000;

// The skin of a mesh imported with its bones: the joints (parents first), the bones of the palette
// (each names its joint), per vertex four bone weights and four bone indices, and the file's
// animations of its joints.
struct TBuiltSkin
{
    std::vector<TBuiltAnimation> animations;
    std::vector<TSkinJoint> joints;
    std::vector<uint8_t> boneJoints;
    std::vector<std::array<float, 4>> weights;
    std::vector<std::array<uint8_t, 4>> bones;
};

// One vertex of the "mesh_skinned" layout.
struct TSkinnedVertex
{
    TMeshVertex base;
    float weights[4];
    uint8_t bones[4];
};
static_assert(sizeof(TSkinnedVertex) == 52);

struct TBuiltMesh
{
    std::vector<TMeshVertex> vertices;
    TBuiltSkin skin;  // empty unless imported with its bones
    std::vector<uint16_t> indices;
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};

    // Appends a triangle of existing vertices, ordered so that its front side faces along the
    // vertices' normals ((b - a) x (c - a) points against them).
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c);
    // The box of the vertices.
    void UpdateBounds();
    bool IsSkinned() const { return !skin.joints.empty(); }
    // The stored vertex bytes: "mesh" layout vertices, or "mesh_skinned" ones with the skin.
    std::vector<uint8_t> VertexBytes() const;
};

// The shapes: "plane" (size = width along x, depth along z; facing +y), "box" (size = x, y, z),
// "sphere" (size = diameter), "cylinder" (size = diameter, height; along y, capped). Segments: around
// the sphere and the cylinder (3 .. 256), and the sphere's rings (half of it). Empty text, or the reason.
std::string GenerateShape(const std::string& shape, const std::vector<float>& size, int segments, TBuiltMesh* mesh);

// Every triangle mesh of a glTF 2.0 file (its node transforms applied) in one mesh. The "mesh" layout
// stores positions, normals and texture coordinates: a mesh without normals gets smooth ones made from
// its triangles, one without texture coordinates gets zeros, and each is said in a warning (appended to
// warnings when given). Numbers that are not finite are refused, and the result must fit 16-bit
// indices. Empty text, or the reason.
std::string ImportGltf(const std::string& path, TBuiltMesh* mesh, std::vector<std::string>* warnings = nullptr);
// A skinned glTF 2.0 file: its triangle meshes in their own space (a skinned mesh's node transform does
// not place it), their bones (merged by name, at most 60) with four weights per vertex (the strongest,
// scaled to sum 1), and the skeleton of the joints the bones name with the joints above them. Every
// vertex needs a weight, and weights must be finite. Missing normals and texture coordinates are
// completed as for ImportGltf. The file's animations are sampled at 30 frames a second (channels of
// nodes that are no joints are left out; an animation must be named once and last at most ten
// minutes). Empty text, or the reason.
std::string ImportSkinnedGltf(const std::string& path, TBuiltMesh* mesh, std::vector<std::string>* warnings = nullptr);

// The vertices and indices of a mesh entry: its shape, or its glTF file (with the import's warnings).
// Empty text, or the reason.
std::string BuildMesh(const TMeshEntry& e, TBuiltMesh* mesh, std::vector<std::string>* warnings = nullptr);

// The meshes of a manifest: each mesh data made with the engine's mesh manager (one surface drawn
// with its material, of this manifest or of a dependency; the "mesh" layout, its box) and its bytes
// written into the repository, and a mesh on its node when it names one. A skinned mesh has the
// "mesh_skinned" layout, its skeleton data (named as the mesh) and the binding of its bones; on a node
// it gets a skeleton with a pose there (in its rest pose) and, for each of the file's animations, its
// animation data (named "<mesh>.<animation>") played on that skeleton. 0, or 1 with the errors. The cluster
// managers to write are appended to owners.
int WriteMeshes(const TManifest& manifest, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                const TDependencyObjects* dependencies, TCompileResult* result, std::vector<TClusterManager*>* owners);
// The "mesh_skinned" vertex layout's elements (five).
struct TVertexElementEntry;
void SkinnedLayoutElements(TVertexElementEntry elements[5]);
