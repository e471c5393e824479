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
//                                 # (built first: objects named from them are read from the built file)
//     include = ["ui/menu.toml"]  # files whose entries belong to this manifest, read after its own in
//                                 # this order (relative to the manifest, no [repository] of their
//                                 # own, no further includes); paths inside them stay relative to the
//                                 # manifest, and names refer across all the files
//
//     [[node]]                    # a scene node
//     name = "Camera"             # its scene name is the text before a '#': what follows only tells
//                                 # apart nodes of one scene name in the manifest ("Body#1")
//     parent = "World"            # a node of this manifest; none for a root
//     position = [0.0, 2.0, -5.0]
//     rotation = [10.0, 0.0, 0.0] # degrees about x, then y, then z
//     visible = true
//     velocity = [0.0, 0.0, 0.0]
//     prop = false                # true: the node carries a prop with no pool of copies (what it
//                                 # shows is its own subtree)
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
//     user_id = "Texture_grass"   # a user id of the cluster that names this texture (the engine finds
//                                 # objects such as the console's textures by theirs)
//
//     [effects]                   # what the shaders of this manifest are compiled with
//     layouts = "effects/layouts.def"
//     global = "effects/global.effect"  # the global effect: its parameter set and code go into
//                                       # this repository (the engine's first one)
//
//     [[shader]]                  # a shader compiled from an effect source (named by its 'effect')
//     source = "effects/Shader_canvas.effect"
//
//     [[material]]                # a material: a shader and textures of this manifest overriding slots
//     name = "soil"
//     shader = "Shader_mesh"      # of this manifest, else of a dependency (copied in where this
//                                 # manifest has shaders of its own)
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
//     material = "soil"           # the material of its surface: of this manifest, else of a
//                                 # dependency (copied in where this manifest has materials of its own)
//     compressed = false          # vertex and index bytes stored compressed
//     casts_shadow = false        # the mesh casts shadows of the lights that cast them
//     skinned = false             # a glTF source with bones: the "mesh_skinned" layout and a skeleton
//                                 # (named as the mesh; on the mesh's node with its pose)
//
//     [intro]                     # the start's slide show (one per repository)
//     images = ["studio", "engine"]   # textures of this manifest (a8r8g8b8 or x8r8g8b8), at most 16
//     times = [3.0, 3.0]          # seconds each image is shown
//     fade_in = 0.5
//     fade_out = 0.5
//     crossfade = false           # the next image blends in while the current one fades out
//     reference_width = 1920      # the width in pixels the images are drawn for
//     distributer = "intro/distributer.png"   # an image shown last, written beside the repository
//                                             # as data/intro.distributer.data (a TGA file)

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
    bool prop = false;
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
    std::string userId;
};

// Physics objects (tools/contentc/physics.cpp): the parameter record, materials, bodies with their
// geometries, and joints. Node names refer to nodes of the same manifest.
//
//     [physics]                   # the parameter record (manager "Dynamics")
//     gravity = [0.0, -9.81, 0.0]
//     steps = 120                 # sub-steps per second
//     max_steps = 8
//     restitution = 0.0           # the default material
//     static_friction = 0.5
//     dynamic_friction = 0.5
//     group_collision = [[1, 2, false]]   # group, group, collide
//     dominance = [[3, 4, true]]          # group, group, the first dominates
//
//     [[physics_material]]        # takes the next index (1, 2, ...)
//     name = "rubber"
//     static_friction = 0.9
//     dynamic_friction = 0.8
//     restitution = 0.1
//     friction_combine = "average"        # average, min, multiply, max
//     restitution_combine = "average"
//
//     [[body]]                    # a rigid body on a node
//     node = "Crate"
//     mass = 10.0
//     dynamic = true
//     group = 0
//     iterations = 4              # solver iterations
//     max_angular_velocity = 7.0
//     linear_damping = 0.0
//     angular_damping = 0.05
//
//     [[geometry]]                # a shape of a body, placed by its own node
//     node = "Crate"
//     body = "Crate"              # the node of the body
//     type = "box"                # box, capsule, sphere, wheel
//     size = [0.5, 0.5, 0.5]      # half extents; capsule radius, height; sphere radius; wheel radius, travel
//     material = "rubber"
//     group = 0
//     mask = 1                    # collision mask bits
//     mass = -1.0                 # -1: the body's mass shared by volume
//     suspension = [35000.0, 4000.0, 0.0] # wheel spring, damper, target
//
//     [[joint]]                   # a joint on a node: its place is the anchor, its axes the axes
//     node = "RearAxle"
//     type = "revolute"           # cylindrical, d6, distance, fixed, point_on_line, point_in_plane,
//                                 # prismatic, pulley, revolute, spherical
//     body_a = "Chassis"          # nodes of the bodies (body_b absent: joined to the world)
//     body_b = "Wheel"
//     limits = [-30.0, 30.0]      # angular limits, degrees (revolute; d6 twist)
//     linear_limits = [1.0, 2.0]  # distance min / max; prismatic low / high
//     motor = [16.7, 3000.0, 0.0] # velocity, max force, free spin (revolute)
//     spring = [5000.0, 100.0, 0.0]   # spring, damper, target (revolute, spherical, distance)
//     motions = ["locked", "locked", "locked", "free", "free", "locked"]  # d6: x, y, z, twist, swing1, swing2
//     swing_drive = [2e5, 2e4, 0.0]   # d6 position drives: spring, damping, force limit (0: none)
//     twist_drive = [0.0, 1e4, 0.0]   # a twist drive without spring is a velocity drive
//     breakable = [50000.0, 50000.0]  # max force, max torque
//     collision = false           # the two bodies collide with each other
//
//     [[collision_mesh]]          # a cooked collision mesh (manager "Collision")
//     mesh = "crate"              # a mesh of this manifest whose vertices and indices are cooked, or
//     source = "models/barn.gltf" # a glTF 2.0 file, relative to the manifest (then 'name' is needed)
//     name = "crate"              # the resource's name (default: the mesh's)
//     type = "triangles"          # triangles, convex
//     node = "Barn"               # a collision mesh placed on this node (none: the cooked data only)
//     attach = false              # the placement becomes a geometry of the body on its node or above
//     group = 0                   # the placement's collision group, 0..31
//     mask = 1                    # word 0 of its groups mask (rays and bodies meet it where masks share a bit)
//     game_material = "Metal"     # the game material projectile hits look up ("Default" without)

struct TPhysicsParameters
{
    int line = 0;
    float gravity[3] = {0, -9.81f, 0};
    int64_t steps = 120;
    int64_t maxSteps = 8;
    float restitution = 0, staticFriction = 0.5f, dynamicFriction = 0.5f;
    std::vector<uint16_t> groupCollision, dominance;
};

struct TPhysicsMaterialEntry
{
    int line = 0;
    std::string name;
    float staticFriction = 0.5f, dynamicFriction = 0.5f, restitution = 0;
    uint32_t frictionCombine = 0, restitutionCombine = 0;
};

struct TBodyEntry
{
    int line = 0;
    std::string node;
    float mass = 1;
    bool dynamic = true;
    int64_t group = 0, iterations = 4;
    float maxAngularVelocity = -1, linearDamping = 0, angularDamping = 0.05f;
};

struct TGeometryEntry
{
    int line = 0;
    std::string node, body, material;
    int32_t type = 0;
    float size[3] = {0.5f, 0.5f, 0.5f};
    int64_t group = 0, mask = 1;
    float mass = -1;
    float suspension[3] = {0, 0, 0};
    bool hasSuspension = false;
};

struct TJointEntry
{
    int line = 0;
    std::string node, bodyA, bodyB;
    int32_t type = 0;
    float limits[2] = {0, 0}, linearLimits[2] = {0, 0}, motor[3] = {0, 0, 0}, spring[3] = {0, 0, 0};
    float swingDrive[3] = {0, 0, 0}, twistDrive[3] = {0, 0, 0}, breakable[2] = {0, 0};
    bool hasLimits = false, hasLinearLimits = false, hasMotor = false, hasSpring = false;
    bool hasSwingDrive = false, hasTwistDrive = false, hasBreakable = false, collision = false;
    uint32_t motions[6] = {0, 0, 0, 2, 2, 2};
};

struct TCollisionMeshEntry
{
    int line = 0;
    std::string name, mesh, source;
    std::string sourcePath;  // resolved against the manifest's folder
    int32_t type = 2;        // 1 convex, 2 triangles
    std::string node;
    bool attach = false;
    // The placement's collision group (0..31) and word 0 of its groups mask: a shape with mask 0 meets
    // no ray and no body.
    int64_t group = 0, mask = 1;
    std::string gameMaterial;  // the name hits on it look up; "Default" when empty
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
    std::string material;    // a material of this manifest or of a dependency, or empty
    bool compressed = false;
    bool castsShadow = false;
    bool skinned = false;
    // The vertex layout of its vertices.
    const char* Layout() const { return skinned ? "mesh_skinned" : "mesh"; }
};

struct TIntroEntry
{
    int line = 0;
    std::vector<std::string> images;
    int imagesLine = 0;
    std::vector<float> times;
    float fadeIn = 0.5f;
    float fadeOut = 0.5f;
    bool crossFade = false;
    int32_t referenceWidth = 1920;
    std::string distributerPath;  // empty: none
};

struct TDependencyEntry
{
    int line = 0;
    std::string name;
    std::string manifestPath;
    uint32_t id = 0;
};

struct TIncludeEntry
{
    int line = 0;
    std::string name;  // as written
    std::string path;  // resolved against the manifest's folder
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
    std::vector<TIncludeEntry> includes;
    std::vector<TNodeEntry> nodes;
    std::vector<TCameraEntry> cameras;
    std::vector<TTextureEntry> textures;
    bool hasPhysics = false;
    TPhysicsParameters physics;
    std::vector<TPhysicsMaterialEntry> physicsMaterials;
    std::vector<TBodyEntry> bodies;
    std::vector<TGeometryEntry> geometries;
    std::vector<TJointEntry> joints;
    std::vector<TCollisionMeshEntry> collisionMeshes;
    TEffectsEntry effects;
    std::vector<TShaderEntry> shaders;
    std::vector<TMaterialEntry> materials;
    std::vector<TMeshEntry> meshes;
    bool hasIntro = false;
    TIntroEntry intro;
};

// Reads and checks a manifest. Files read besides the manifest (dependency manifests, included
// files) are appended to inputs. 0, or 1 with the errors appended.
int ReadManifest(const std::string& path, TManifest* manifest, std::vector<TContentError>* errors,
                 std::vector<std::string>* inputs);
