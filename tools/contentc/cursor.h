#pragma once
// On-screen input cursors of the manifests, written as the input manager's cursor records. The
// interface's pointer is the cursor named "Mouse": the UX manager finds it at every load, it follows
// the pointer and the input manager draws it over everything.
//
//     [[input_cursor]]
//     name = "Mouse"
//     texture = "ui.cursor.mouse"   # a texture of this manifest
//     size = [32, 32]               # width and height in pixels (1 .. 256)
//     hot_spot = [0, 0]             # the picture's point that lies on the pointer, from its top left
//     shown = true                  # whether it is shown before the game first shows or hides it

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

class TClusterManager;
class TResource;

extern const char* const kCursorKinds;
bool ReadCursorKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Forgets the cursor entries read for a manifest (before it is read again).
void ResetCursorEntries(const TManifest& m);
// Names: each cursor named once, its texture one of the manifest's.
void CheckCursorReferences(TManifest* m, std::vector<TContentError>* errors);
// Creates the cursors in the input manager (which is appended to the managers when there are any).
void WriteCursors(const TManifest& m, const std::map<std::string, TResource*>& textures,
                  std::vector<TClusterManager*>* managers);
