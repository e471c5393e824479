#pragma once
// Particles of the manifests: emitter data, node systems that show an emitter at a node, global areas.
//
//     [[emitter]]                      # emitter data
//     name = "smoke"
//     texture = "smoke"                # (optional) textures of this manifest: colour, normal, mask
//     normal = "smoke_normal"
//     mask = "smoke_mask"
//     blend = "alpha"                  # alpha, add, subtract, multiply
//     limit = 200                      # particles of one system
//     rate = [20.0, 5.0]               # random ranges are [minimum, range]: particles a second
//     life = [3.0, 1.0]                # seconds
//     speed = [1.0, 0.5]               # along the emission axis (the node's y)
//     spread = [0.0, 20.0]             # degrees off the axis
//     rotation_speed = [0.0, 30.0]     # degrees a second
//     speed_change = [-0.2, 0.0]
//     angle = [0.0, 360.0]             # the drawn roll angle
//     size = [1.0, 0.5]                # the particle's size; its minimum also scales the quad's height
//     size_b = [1.0, 0.0]              # its minimum scales the quad's width (the size's minimum: square)
//     size_keys = [0.5, 1.0, 2.0]      # size factor at birth, at mid_time and at death
//     mid_time = [0.3, 0.0]
//     colors = [[1, 1, 1, 0.5], [1, 1, 1, 0.4], [1, 1, 1, 0.2], [1, 1, 1, 0]]   # at 0, t1, t2 and 1
//     color_times = [0.3, 0.7]
//     gravity = -0.05                  # negative: rises
//     extent = [0.5, 0.0, 0.5]         # half sizes of the spawn shape
//     shape = "box"                    # point, rectangle, box_corners, ellipsoid_surface, box, ellipsoid
//     orientation = 0                  # 0 facing the camera .. 9 (see the particle systems)
//     roll = "diagonal"                # diagonal (+45 degrees) or straight
//     life_end = "die"                 # die, loop, hold, freeze
//     duration = 0.0                   # seconds of emission (0: endless)
//     start_delay = [0.0, 0.0]
//     pre_warm = [0.0, 0.0]            # seconds simulated at start
//     burst = [0.0, 0.0]               # particles at start
//     depth_sorted = false             # drawn farthest first
//     local = false                    # particles move with the node
//     rate_scale = 1.0                 # multiplies the rate (the machines and drivers change it)
//     velocity_scale = 1.0             # share of the node's velocity new particles take along
//     frames = 4                       # texture frames (0 .. 255), run at frame_rate frames a second
//     frame_rate = [8.0, 4.0]          #   with random_frame_rate; random_frame: each starts on one;
//     random_frame_rate = false        #   hold_last_frame: the last frame stays instead of wrapping
//     random_frame = false
//     hold_last_frame = false
//     uv = [0.0, 1.0, 0.0, 1.0]        # texture coordinates: u left, u right, v top, v bottom
//     lod_distance = 40.0              # the camera distance from which the rate falls
//     sound = "Puff"                   # (optional) a sound of this manifest played where it starts
//     sub_emitters = ["sparks"]        # emitters of this manifest started beside it (at most 16)
//     areas = [{ type = "repel", position = [0, 1, 0], radius = 2.0, strength = 1.0 }]   # at most 4
//
//     [[particle_node_system]]         # shows an emitter at a node while the node is visible
//     node = "Chimney"
//     emitter = "smoke"
//     texture = "smoke"                # (optional) replaces the emitter's colour texture
//     shadow = false                   # drawn in the shadow pass
//     visibility_driver = "Fire"       # (optional) a node whose visibility starts and stops it
//     drivers = [{ source = 0, target = 1, input = [0, 10], output = [1, 3] }]   # at most 4
//
//     [[particle_area]]                # pushes every particle (type attract, repel or noise)
//     node = "Wind"
//     type = "noise"
//     position = [0, 0, 0]
//     radius = 50.0
//     strength = 0.5
//     noise_scale = 0.1
//     axis_mask = 2                    # 1, 2, 4: x, y, z take no push

#include <map>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TResource;

extern const char* const kParticleKinds;
bool ReadParticleKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors);
void CheckParticleReferences(TManifest* m, std::vector<TContentError>* errors);
// The nodes that carry a particle node system of the manifest (after its references were checked).
std::set<std::string> ParticleNodeSystemNodes(const TManifest& m);
// The particle node system written on the node, or null.
class TParticleNodeSystem* ParticleNodeSystemOn(TNode* node);
// Makes the records; the particle manager (and the render scene, for the node systems' queue) is appended.
int WriteParticles(const TManifest& m, std::map<std::string, TNode*>& nodes,
                   const std::map<std::string, TResource*>& textures, std::vector<TContentError>* errors,
                   std::vector<TClusterManager*>* managers);
void EmptyParticles();
