#pragma once
// The [repository] table of a content manifest: its id, flags, compression and the manifests it
// depends on. The build orders the repositories by the same reading (`contentc --dependencies`), so
// it and the compiler never disagree about what a repository needs.

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

// A whole file as text; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string* text);
// The folder of a manifest path ("." for a bare name), and its name without ".toml".
std::string ManifestFolder(const std::string& path);
std::string ManifestStem(const std::string& path);

// Reads the [repository] table of the parsed manifest m (whose file, folder and name are set). The
// manifests of its dependencies are read for their ids (appended to inputs) and followed further: a
// chain of dependencies that comes back to a manifest on it is a cycle. Errors are appended.
void ReadRepositoryTable(const toml::table& root, TManifest* m, std::vector<TContentError>* errors,
                         std::vector<std::string>* inputs);

// The names of the repositories the manifest at path depends on, in its order. 0, or 1 with the
// errors appended.
int ReadDependencyNames(const std::string& path, std::vector<std::string>* names, std::vector<TContentError>* errors);
