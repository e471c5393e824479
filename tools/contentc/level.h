#pragma once
// Level records of the game (level.cpp): the player on foot, the drive models of machines,
// achievements, land plots with their outlines and the initial fields, made with the game core's
// classes on the compiler's nodes and physics objects. Names of nodes, bodies, joints and cameras
// refer to entries of the same manifest; actions are input actions by name, written with the input
// manager.
//
//     [[player]]                  # a figure on foot (TFPPlayer)
//     camera = "Eyes"             # the node of a camera
//     body = "Walker"             # the node of a body (made to report what it touches)
//     link_joint = "Hand"         # nodes of joints (each optional)
//     aim_joint = "Aim"
//     tilt_joint = "Tilt"
//     actions = ["MoveRight", "MoveLeft", ...]   # up to 20, in the figure's slot order
//     speed_factor = 1.0
//
//     [[drive_model]]             # the drive model of a machine (TVehicle2)
//     node = "Tractor"
//     body = "Tractor"            # the node of the main body
//     steering_joint = "Frame"    # a common steering joint (optional)
//     steer_limit = 35.0
//     steer_rate = [60.0, 20.0, 0.0, 15.0]   # y0, y1, x0, x1 of the largest steering speed
//     return_acceleration = 200.0
//     steer_acceleration = 150.0
//     ramp_rates = [1.0, 5.0]
//     ramp_multiplier = 1.0
//     differential = 0.4
//     actions = ["MoveForward", ...]        # up to 14, in the drive model's slot order
//
//     [[drive_model.wheels]]      # up to 8 wheels of the last drive model, in order
//     body = "WheelRL"            # the node of the wheel's body
//     drive_joint = "AxleRL"      # nodes of joints (each optional)
//     steer_joint = "SteerRL"
//     drive_share = 0.5           # 0: not driven
//     brake = 1.0
//     parking = 1.0
//     steer = 0.0
//     radius = 0.6
//
//     [[drive_model.gears]]       # up to 8 gears of the last drive model, in order
//     forward = 20.0              # speed limits going forward and backwards
//     reverse = 8.0
//     cap = 0.0                   # above 0: a bound of the limit
//     upshift = 12.0
//     downshift = 4.0
//     force = [3000.0, 1000.0, 0.0, 20.0]   # y0, y1, x0, x1 of the drive force over the speed
//     fixed_force = -1.0          # the drive force while steering, when not negative
//     drive_time = 0.5
//     release_time = 1.0
//     release_time2 = 0.5
//     handbrake = 5000.0          # the retard target with the handbrake
//     default = 200.0             # the retard target above the limit without input
//     retard = [4000.0, 4000.0, 0.0, 10.0]  # y0, y1, x0, x1 of the retard force over the speed
//     rise_time = 0.2
//     decay_time = 0.5
//
//     [[achievement]]             # a staged achievement (TAchievement)
//     name = "locaFarmingLandBuy" # its name and store name
//     group = "locaGroupFarming"
//     counter = "farming.land.buy"  # its own counter
//     target = "Church"           # a node: awarded by coming near it (optional)
//
//     [[achievement.stages]]      # up to 12 stages of the last achievement, in order
//     counter = "farming.land.buy"
//     description = "locaDescLandBuy"   # text key of a format with one %S (the threshold)
//     threshold = 1.0
//     points = 10
//     money = 500
//
//     [[land]]                    # a land plot (TGameLand)
//     node = "PlotNorth"          # its first child carries the outline the ownership tests read
//     name = "locaLandNorth"
//     flags = ["owned", "sellable"]  # owned at the start of a new game; may be sold
//     price = 50000.0
//     sell_price = 40000.0
//     area = 25000.0
//     view_point = [10.0, 40.0, 10.0]
//     outline = [[0.0, 0.0, 0.0], [100.0, 0.0, 0.0], [100.0, 0.0, 100.0]]   # up to 1024 points
//
//     [[initial_field]]           # a field there at the start (TInitialField)
//     node = "FieldNorth"
//     name = "locaFieldNorth"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;

extern const char* const kLevelKinds;
bool ReadLevelKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Forgets the level entries read with the manifest before.
void ClearLevelEntries(const TManifest& m);
// Nodes, bodies, joints and cameras that the level records name exist in the manifest.
void CheckLevelReferences(TManifest* m, std::vector<TContentError>* errors);

// While it lives, the user data of the compiler's nodes (the land outlines) is gathered in the node
// manager's user-data block for the cluster write; the nodes' own arrays come back afterwards.
class TLevelRecordsWrite
{
public:
    virtual ~TLevelRecordsWrite() {}
};

// Makes the level records of the manifest (after its physics objects and cameras); the managers
// that hold them are appended. Null when the manifest has none.
std::unique_ptr<TLevelRecordsWrite> WriteLevelRecords(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                                                      std::vector<TClusterManager*>* managers);
