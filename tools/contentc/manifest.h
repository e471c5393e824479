#pragma once
// Content manifests: one TOML file per repository under content/, read into plain entries and checked
// (unknown kinds and fields, wrong types, missing or duplicate names, references to entries that do
// not exist, dependencies on manifests that do not exist). Every error carries the file, the line
// and the reason.
//
//     [repository]
//     id = 2                      # repository id (1 .. 99999, or 100000 and up for optional ones)
//     flags = ["keep"]            # keep, streamed, mapped, resident
//     compressed = false          # the whole file stored compressed (and locked)
//     depends = ["engine"]        # manifests of the same folder whose repositories this one needs
//
//     [[node]]                    # a scene node
//     name = "Camera"
//     parent = "World"            # a node of this manifest; none for a root
//     position = [0.0, 2.0, -5.0]
//     rotation = [10.0, 0.0, 0.0] # degrees about x, then y, then z
//     visible = true
//     velocity = [0.0, 0.0, 0.0]
//
//     [[camera]]                  # a camera attached to a node of this manifest
//     node = "Camera"
//     fov = [45.0, 60.0]          # vertical and horizontal, degrees
//     near = 0.1
//     far = 1000.0
//     orthographic = 50.0         # half size of an orthographic camera (instead of fov)
//
//     [[texture]]                 # a texture resource made from a PNG file
//     name = "grass"
//     source = "textures/grass.png"   # relative to the manifest
//     format = "dxt1"             # a8r8g8b8 (default), x8r8g8b8, dxt1, dxt5
//     mipmaps = true
//     compressed = false          # levels stored compressed
//     uses = ["detail"]           # resources of this manifest it depends on
//
//     [effects]                   # what the shaders of this manifest are compiled with
//     layouts = "effects/layouts.def"
//     global = "effects/global.effect"  # the global effect: its parameter set and code go into
//                                       # this repository (the engine's first one)
//
//     [[shader]]                  # a shader compiled from an effect source (named by its 'effect')
//     source = "effects/Shader_canvas.effect"
//
//     [[material]]                # a material: a shader of this manifest and textures overriding slots
//     name = "soil"
//     shader = "Shader_mesh"
//     textures = { Color0 = "soil", Normal0 = "soil_n" }   # slot = texture of this manifest
//     layouts = ["mesh"]          # the vertex layouts it is drawn with (default: every layout of the shader)
//     defines = [[], ["DAlphaBlend"]]   # the define sets it is drawn with ("NAME" or "NAME=VALUE"; default [[]])
//
//     [[mesh]]                    # mesh data in the "mesh" vertex layout, drawn by a mesh on a node
//     name = "ground"
//     shape = "plane"             # plane, box, sphere, cylinder (or source, not both)
//     size = [100.0, 100.0]       # plane: x, z; box: x, y, z; sphere: diameter; cylinder: diameter, height
//     segments = 16               # around spheres and cylinders
//     source = "models/cart.gltf" # a glTF 2.0 file, relative to the manifest
//     node = "Field"              # the node of this manifest that carries the mesh (none: mesh data only)
//     material = "soil"           # the material of its surface (a material of this manifest)
//     compressed = false          # vertex and index bytes stored compressed

#include <cstdint>
#include <string>
#include <vector>

struct TContentError
{
    std::string file;
    int line = 0;
    std::string reason;
    // "file:line: reason"
    std::string Text() const;
};

struct TNodeEntry
{
    int line = 0;
    std::string name;
    std::string parent;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    bool visible = true;
};

struct TCameraEntry
{
    int line = 0;
    std::string node;
    float fovVertical = 45.0f;
    float fovHorizontal = 60.0f;
    float nearDistance = 0.1f;
    float farDistance = 1000.0f;
    float orthographic = 0.0f;  // half size; 0: perspective
};

struct TTextureEntry
{
    int line = 0;
    std::string name;
    std::string source;      // as written
    std::string sourcePath;  // resolved against the manifest's folder
    int32_t formatCode = 0x102;
    bool mipmaps = true;
    bool compressed = false;
    std::vector<std::string> uses;
    int usesLine = 0;
};

struct TEffectsEntry
{
    int line = 0;
    std::string layoutsPath;  // resolved against the manifest's folder
    std::string globalPath;
};

struct TShaderEntry
{
    int line = 0;
    std::string source;
    std::string sourcePath;
};

struct TMaterialEntry
{
    int line = 0;
    std::string name;
    std::string shader;
    std::vector<std::pair<int, std::string>> textures;  // slot, texture name
    int texturesLine = 0;
    std::vector<std::string> layouts;
    int layoutsLine = 0;
    std::vector<std::vector<std::string>> defines;  // "NAME" or "NAME=VALUE"
    int definesLine = 0;
};

struct TMeshEntry
{
    int line = 0;
    std::string name;
    std::string shape;       // generated shape, or empty
    std::vector<float> size;
    int segments = 16;
    std::string source;      // glTF file as written, or empty
    std::string sourcePath;  // resolved against the manifest's folder
    std::string node;
    std::string material;    // a material of this manifest drawn with the mesh layout, or empty
    bool compressed = false;
};

struct TDependencyEntry
{
    int line = 0;
    std::string name;
    std::string manifestPath;
    uint32_t id = 0;
};

struct TManifest
{
    std::string file;    // the manifest's path
    std::string folder;  // its folder (sources and dependencies are found there)
    std::string name;    // file name without ".toml": the repository is "<name>.data"
    uint32_t id = 0;
    uint32_t flags = 0;
    bool compressed = false;
    std::vector<TDependencyEntry> dependencies;
    std::vector<TNodeEntry> nodes;
    std::vector<TCameraEntry> cameras;
    std::vector<TTextureEntry> textures;
    TEffectsEntry effects;
    std::vector<TShaderEntry> shaders;
    std::vector<TMaterialEntry> materials;
    std::vector<TMeshEntry> meshes;
};

// Reads and checks a manifest. Files read besides the manifest (dependency manifests) are appended to
// inputs. 0, or 1 with the errors appended.
int ReadManifest(const std::string& path, TManifest* manifest, std::vector<TContentError>* errors,
                 std::vector<std::string>* inputs);
