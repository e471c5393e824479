#pragma once
// Ground work and herds of the manifests: tool contacts that work the terrain (listed by the terrain
// manager), the animal areas of the level and the animals (the game logic manager's).
//
//     [[tool_contact]]            # a contact on a node of an implement or a vehicle
//     node = "PloughShare"
//     kind = 1                    # 1 plough, 8 plough throwing to the other side, 2 cultivator,
//                                 # 3 sower, 4 harvester, 5 marker, 6 and 7 counted markers, 0 none
//     box = [-3.0, -0.5, -0.5, 3.0, 0.5, 0.5]   # the working area in the node's frame (minimum,
//                                 # maximum); its size x is the working width (0 .. 50 m)
//     options = 1                 # bit 0: follow the coupling's hydraulics
//     body = "PloughFrame"        # (optional) a body of this manifest that gets the working drag
//     attachment = "PloughHitch"  # (optional) the node of the implement's extension_attachment: the
//                                 # contact works only while it is coupled (with option bit 0, while
//                                 # the lift it hangs on is down)
//     storage = "SeedBox"         # (optional) the node of a trade storage of this manifest
//     storage_class = "seed.wheat"  # (optional) works only while the storage holds this class
//     storage_mode = 1            # 1: stops while empty, 2: stops while full
//     rate = 0.5                  # amount per second taken from the storage
//     rate_by_speed = false       # the rate times the speed in m/s
//     joints = ["Work0", "Work1"] # (optional) up to two joints enabled while working
//     density_step = -1.0         # density classes per marker pass, in units of 5
//     tool_step = 0.1             # tool value per marker pass, in units of 255
//
//     [[animal_area]]             # where animals wander, or what they flee from or walk to
//     node = "Pasture"
//     flags = 1                   # 0x1 wandering, 0x2 flee source, 0x4 marker, 0x8 attract source
//     shape = "box"               # box or sphere
//     radius = 10.0               # a sphere's radius
//     box = [-20.0, -2.0, -20.0, 20.0, 5.0, 20.0]   # a box's extent in the node's frame
//     class = "animal.domestic"   # (optional) only animals of this trade class or below it
//
//     [[animal]]                  # an animal controller on the node that carries the animal
//     node = "Cow0"
//     body = "Cow0Body"           # (optional) a body of this manifest: moved over the ground
//     class = "animal.domestic.cow"  # (optional) its trade item class
//     probes = ["Cow0Front", "Cow0Back", "Cow0Head", "Cow0Nose"]  # (optional) ground probes 0 and
//                                 # 1, the probe node and the node that sets the probe size
//     skeleton = "cow0_body"      # (optional) a skinned mesh of this manifest on a node: its skeleton
//     idle_animation = "idle"     # (optional) animations of that mesh's glTF file: idle_animation,
//     walk_animation = "walk"     # walk_animation, run_animation and lying_animation
//     call_sound = "Cow0Head"     # (optional) nodes of game_sound_nodes: call_sound (the random
//                                 # call), attract_sound, flee_sound and touch_sound
//     speeds = [0.0, 1.2, 0.0, 3.5, 0.0]  # m/s of the idle, walk, -, run and lying animations
//     walk_range = [2.0, 8.0]     # a random target's distance
//     run_range = [4.0, 8.0, 0.0] # the flee vector's parts
//     idle_range = [2.0, 6.0]     # seconds
//     turn = [1.0, 5.0, 4.0, 1.0] # distances d0, d1 and turn factors k0, k1
//     look_ahead = 1.5
//     calls = [5.0, 20.0]         # seconds between random calls
//     wander = true               # wanders without an area
//     far_view = false            # scans areas up to 300 m from the camera instead of 75 m

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;

extern const char* const kGroundworkKinds;
void ResetGroundworkEntries(const TManifest& m);
bool ReadGroundworkKind(const std::string& kind, const toml::node& node, TManifest* m,
                        std::vector<TContentError>* errors);
void CheckGroundworkReferences(TManifest* m, std::vector<TContentError>* errors);
// A pool copy of a node gets the animal on that node, its body and probes on the copy where they
// are the node itself.
void CopyGroundworkAnimal(const TManifest& m, const std::string& from, const std::string& copy);
// Makes the records after the trade records; their managers are appended when anything was made.
// 0, or 1 with the errors (an animation the skeleton's mesh does not have).
int WriteGroundworkObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                           std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);
// Deletes the records made so far.
void EmptyGroundworkObjects();
