#pragma once
// Coupling parts of the manifests' machines: the connectors of vehicles and implements (their
// three-point lift, top link and hooks) and the attachments by which implements hang on them (with
// an optional hook hitch), made with the machinery's coupling classes in the game logic manager's
// arrays. A machine's parts are numbered in the order of the manifest: that number is the part's
// coupling reference inside its machine.
//
//     [[vehicle_connector]]
//     machine = "Lynx"                 # the node of a game_vehicle or game_implement
//     node = "LynxRear"                # the connector's node: the coupling distance and angle are
//                                      # measured from it
//     flags = ["lift"]                 # lift, power_take_off, top_link, auxiliary, front, reduced_state
//     side = 0                         # 0 or 1: attachments of this side (or of side 2) fit
//     free = false                     # true: couples at any distance and angle
//     coupling_joint = "LynxLowerLinks"# joint nodes (of this manifest's joints): holds a three-point
//                                      # implement (hidden: nothing held; its node follows the arm)
//     lift_joint = "LynxLiftHinge"     # the lift arm's hinge: a revolute joint with a motor
//     lock_joint = "LynxLiftLock"      # the fixed joint that locks the arm while it stands still
//     fixed_joint = ""                 # holds a rigidly coupled implement (hidden)
//     top_link_end_joint = ""          # ties the top link's end to the implement (hidden)
//     top_link_main_joint = ""         # the top link's hinge
//     top_link_body = ""               # the node of the top link's body
//     aux_nodes = ["", ""]             # the auxiliary coupling's two hose nodes
//     aux_fix_joint = ""               # welds an auxiliary-coupled implement (hidden)
//     arm_length = 0.6                 # metres: height = pivot_height + arm_length x sin(angle)
//     pivot_height = 0.6
//     heights = [0.3, 0.9]             # the lift's range without an implement
//     height_offset = 0.0              # taken from every height asked for
//     pitch_offset = 0.0               # degrees added to an implement's coupling pitch
//     hold_damping = 100.0
//     [[vehicle_connector.hook]]       # up to eight hooks for drawbar implements
//     node = "LynxHook"
//     type = "drawbar"                 # drawbar, plain or lifting
//     hitch_kind = 0                   # only hitches of the same kind fit
//     connection_joint = "LynxHookJoint"   # holds the implement's drag body (hidden)
//
//     [[extension_attachment]]
//     machine = "Cultivator"           # the node of a game_implement
//     node = "CultivatorHitch"         # the attachment's node, on the body it moves with
//     flags = ["three_point"]          # three_point, shaft, hoses, auxiliary, rigid, reduced_state
//     side = 2                         # 0 or 1: the connector side it fits; 2 either
//     body = "CultivatorFrame"         # the body the coupling joints hold (default: the implement's)
//     low_node = "CultivatorLow"       # the lower (three-point) coupling point
//     high_node = ""                   # the top link's coupling point
//     aux_node = ""                    # the auxiliary coupling point
//     heights = [0.3, 0.9]             # the tractor's lift range while it hangs on it
//     coupling_height = 0.4            # the lift height at which it is taken and left
//     coupling_pitch = 0.0             # degrees
//     storage = "SowerHopper"          # (optional) the node of the trade_storage the implement carries
//                                      # on it: emptied when the implement is reset, saved with it
//     [extension_attachment.hitch]     # a hook hitch for drawbar coupling
//     node = "TrailerHitch"
//     kind = 0
//     lift_height = 0.0                # the height a lifting hook raises the lift to (0: 0.45 m)
//     instant = true                   # put onto the hook at once instead of dragged
//     drag_body = ""                   # the body the hook holds (default: the attachment's body)
//     main_body = ""                   # the implement's main body (default: the attachment's body)

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

class TNode;
class TExtensionAttachment;

extern const char* const kCouplingKinds;
void ResetCouplingEntries(const TManifest& m);
bool ReadCouplingKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Needs the machines' entries read (their nodes name the machines).
void CheckCouplingReferences(TManifest* m, std::vector<TContentError>* errors);
// The node names of the connectors and of the attachments (machine actions name them).
bool IsConnectorNode(const TManifest& m, const std::string& node);
bool IsAttachmentNode(const TManifest& m, const std::string& node);
// The extension attachment made on a node (its node part is the node's object), or null.
TExtensionAttachment* AttachmentOnNode(TNode* node);
// Makes the records after the machines' and before their actions'. True when anything was made.
bool WriteCouplingObjects(const TManifest& m, std::map<std::string, TNode*>& nodes);
// Gives the attachments their storages, once the trade storages are made: 1 when one is missing.
int LinkCouplingStorages(const TManifest& m, std::map<std::string, TNode*>& nodes,
                          std::vector<TContentError>* errors);
void EmptyCouplingObjects();
