#pragma once
// Game objects of the manifests, made with the engine's own classes: trigger volumes and actors,
// game materials, damage actors (with the prop that carries their health) and engine vehicles.
//
//     [[trigger_volume]]          # a volume on a node
//     node = "Gate"
//     shape = "box"               # sphere (default) or box
//     diameter = 4.0              # sphere
//     min = [-2.0, 0.0, -1.0]     # box, in the node's frame
//     max = [2.0, 3.0, 1.0]
//     linked = true               # takes part in detection (default)
//
//     [[trigger_actor]]           # a tracked point: its node's position
//     node = "Crawler"
//     index = 0                   # its bit (index mod 32) in the volumes' inside masks
//
//     [[game_material]]           # found by its name
//     name = "Metal"
//     ricochet_angle = 0.5        # largest abs(cos) between flight and normal that may ricochet
//     ricochet_probability = 0.5
//     ricochet_spread = 0.05
//     range_retention = 0.7
//     ricochet_effect_probability = 1.0
//     impact_effect_probability = 1.0
//
//     [[damage_actor]]
//     node = "FenceBody"          # the actor's node
//     prop = "Fence"              # the node at or above it whose prop carries the health
//     max_health = 100.0
//     direct = [1.0, 0.0]         # per damage channel
//     splash = [0.5, 0.0]
//     splash_reduction = [0.0, 0.0]
//     stages = ["FenceWhole", "FenceBroken"]   # up to 4 nodes, the stage shown by health
//     second_nodes = []           # up to 4: an optional second node per stage
//     thresholds = [0.5, 0.0]     # up to 4: the health ratio at which each stage begins
//     impact_nodes = []           # up to 4: nodes whose hits count as direct hits
//
//     [[vehicle]]
//     node = "Crawler"
//     layout = "tracked"          # wheeled (default), wheeled_joint or tracked
//     body = "Crawler"            # the node of its body
//     joint = "Steering"          # wheeled_joint: the node of the steering joint
//     wheels = [{ geometry = "TrackL", flags = ["track_wheel", "left"], torque = 1.0 }, ...]
//                                 # up to 16 wheel shapes by node; flags steered (or track_wheel),
//                                 # driven, braked, left, right; steer, torque and brake factors (1)
//     gears = [[35.0, 0.0, 30.0]] # 1..4 gears: drive torque, down-shift and up-shift speed (km/h)
//     max_forward_speed = 20.0    # and the other drive settings by name (see ReadVehicles)
//     state = ["lights"]          # control flags set from the start
//     throttle = 0.0
//     steering = 0.0
//     hold_inputs = true
//     active = true

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

class TClusterManager;
class TNode;

struct TTriggerVolumeEntry
{
    int line = 0;
    std::string node;
    bool box = false;
    float diameter = 0;
    float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    bool linked = true;
};

struct TTriggerActorEntry
{
    int line = 0;
    std::string node;
    int64_t index = -1;
};

struct TGameMaterialEntry
{
    int line = 0;
    std::string name;
    float ricochetAngle = 0, ricochetProbability = 0, ricochetSpread = 0, rangeRetention = 0;
    float ricochetEffectProbability = 0, impactEffectProbability = 0;
};

struct TDamageActorEntry
{
    int line = 0;
    std::string node, prop;
    float maxHealth = 100;
    float direct[2] = {0, 0}, splash[2] = {0, 0}, splashReduction[2] = {0, 0};
    std::vector<std::string> stages, secondNodes, impactNodes;
    std::vector<float> thresholds;
};

struct TVehicleWheelEntry
{
    std::string geometry;
    uint32_t flags = 0;
    float steer = 1, torque = 1, brake = 1;
};

struct TVehicleEntry
{
    int line = 0;
    std::string node, body, joint;
    int32_t layout = 0;
    std::vector<TVehicleWheelEntry> wheels;
    std::vector<std::vector<float>> gears;
    std::map<std::string, float> settings;  // drive settings by name
    uint32_t state = 0;
    float throttle = 0, steering = 0;
    bool holdInputs = true, active = true;
};

struct TGameplayEntries
{
    std::vector<TTriggerVolumeEntry> volumes;
    std::vector<TTriggerActorEntry> actors;
    std::vector<TGameMaterialEntry> materials;
    std::vector<TDamageActorEntry> damageActors;
    std::vector<TVehicleEntry> vehicles;
};

extern const char* const kGameplayKinds;
// The game-object entries of a manifest (read with it).
TGameplayEntries& GameplayEntries(const TManifest& m);
bool ReadGameplayKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors);
// Names: nodes that exist (at most seven objects each), bodies, wheel shapes and joints of the
// physics entries, a prop node at or above its damage actor, materials named once.
void CheckGameplayReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the objects on the compiler's nodes (after the physics objects); the managers whose arrays
// hold them are appended.
void WriteGameplay(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                   std::vector<TClusterManager*>* managers);
