#pragma once
// Input action groups of the manifests, written as the input manager's group records: the controls
// page lists one panel per group, in the order of the groups' names, with one row per action. The
// group's actions are written as action records of the repository (without keys: they keep those the
// system scripts give them), each pointing back to its group.
//
//     [[input_action_group]]
//     name = "locKeysMoving"                      # the group's text key, shown on the controls page
//     value = 0                                   # a number the controls page may read (default 0)
//     actions = ["moveup", "movedown", "run"]     # 1 .. 512 actions, each in one group only

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

class TClusterManager;

extern const char* const kActionGroupKinds;
bool ReadActionGroupKind(const std::string& kind, const toml::node& node, TManifest* m,
                         std::vector<TContentError>* errors);
// Forgets the group entries read for a manifest (before it is read again).
void ResetActionGroupEntries(const TManifest& m);
// Each group named once; each action in one group and listed there once.
void CheckActionGroupReferences(TManifest* m, std::vector<TContentError>* errors);
// Creates the groups and their actions in the input manager (appended to the managers when there are any).
void WriteActionGroups(const TManifest& m, std::vector<TClusterManager*>* managers);
