#pragma once
// Tutorials of a level (TTutorial, class 199) and their stages (TTutorialStage, class 198, each on a
// node of the manifest: its place, its children the machines' and items' spawn points), made with the
// tutorial manager's classes. The n-th tutorial of the level is tutorial n.
//
//     [[tutorial]]
//     name = "locaTutorialFirstSteps" # title key
//     player_start = [0.0, 1.0, 0.0]
//     player_look = [0.0, 0.0, 1.0]
//     flares = ["FlareA"]             # nodes, at most 3
//     field = "FieldHome"             # the node of an initial_field (optional)
//     step_total = 4                  # the second number of the step display (default: the stages)
//
//     [[tutorial.stages]]             # at most 48, in order
//     node = "TutorialStart"          # the stage's place
//     type = 0                        # 0 next or time, 1 wait, 2 place, 4 interaction, 16 action
//                                     # value, 32 fill, 64 item action, 128 field work, 256 inputs
//     flags = 0                       # 0x1 items and doors, 0x2 walking, 0x10 driving, 0x20 action
//                                     # 1001, 0x80 remove the machines at the end, 0x200 progress bar
//     flare = 0                       # 1..3: the tutorial's flare shown at the stage's place
//     text = "locaTutorialText1"      # keys (optional)
//     title = "locaTutorialTitle1"
//     time = 0.0                      # type 0: seconds until it ends by itself (0: the next button)
//     step = 0
//     location = { kind = 1, mode = 1, reference = 0, radius = 5.0 }   # type 2
//     wait = 3.0                      # type 1
//     interaction = [1, 0]            # type 4: kind and switch
//     action_value = 0                # type 16
//     threshold = 0.5                 # type 32
//     field_work = [1, 0]             # type 128: work type and its divisor
//     action = "Lift"                 # type 256: machine action and control index; input actions
//     control = -1                    #   (at most 4)
//     inputs = ["MoveForward"]
//     machines = ["tractor"]          # shop item ids, at most 9, made at the node's children
//     show = "NodeA"                  # nodes shown and hidden at the start (optional)
//     hide = "NodeB"
//     end_command = "set x 1"         # a console command line run at the end (optional)

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

class TClusterManager;
class TNode;

extern const char* const kTutorialKinds;
bool ReadTutorialKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors);
void ResetTutorialEntries(const TManifest& m);
void CheckTutorialReferences(TManifest* m, std::vector<TContentError>* errors);
void WriteTutorials(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                    std::vector<TClusterManager*>* managers);
