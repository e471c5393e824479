#pragma once
// The level settings object (TGameSettings, class 193) of a level: the help points, the tutorial's
// screen pointer images, the centre-screen pointer icons, the locations of the administration view's
// location bar and the props of the help marker, the land border post and the field pole. A manifest
// has at most one; the other settings of the record stay zero.
//
//     [game_settings]
//     point_arrow = "arrow"           # textures of this manifest: the tutorial's screen pointer
//     point_overlay_arrow = "arrowtop"#   and the image drawn over it
//     pointer_icons = ["dot", "", "hand"]  # textures of this manifest: the centre-screen pointer icon
//                                 #   by kind (0 none set, 2 an item, 3 carrying, ...; "" none), at most 8
//     locations = ["Yard", "Fields"]  # nodes: the location buttons, in order (at most 7)
//     help_marker = "marker"          # (optional) prop_renders of this manifest: the marker spinning over
//     land_marker = "post"            #   every help point still to show, the post at every land outline
//     field_pole = "pole"             #   point and the pole at every worked field's corner; each becomes
//                                     #   a prop rooted at its first mesh's node, and the meshes' nodes
//                                     #   are hidden (the game draws the render where it places it)
//
//     [[game_settings.help_points]]   # at most 1024, in order
//     position = [10.0, 2.0, -30.0]
//     name = "Silo"                   # texts "locaHelpTitle_Silo" and "locaHelpText_Silo"

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

class TClusterManager;
class TNode;
class TResource;

extern const char* const kLevelSettingsKinds;
bool ReadLevelSettingsKind(const std::string& kind, const toml::node& node, TManifest* m,
                           std::vector<TContentError>* errors);
void ResetLevelSettingsEntries(const TManifest& m);
void CheckLevelSettingsReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the settings record: 0, or 1 with the errors appended.
int WriteLevelSettings(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                       const std::map<std::string, TResource*>& textures, std::vector<TContentError>* errors,
                       std::vector<TClusterManager*>* managers);
