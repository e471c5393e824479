#pragma once
// The store definition of the manifests: the statistics and achievements the store client knows,
// written into the data root as "store/definition.txt" beside the repository, and placed with it.
//
//     [[store_stat]]
//     name = "harvested"          # letters, digits, '_', '-' and '.'; at most 255 bytes
//
//     [[store_achievement]]
//     name = "first_harvest"

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

extern const char* const kStoreKinds;
// Forgets the store entries read for a manifest (before it is read again).
void ResetStoreEntries(const TManifest& m);
bool ReadStoreKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Names: each statistic and each achievement named once.
void CheckStoreReferences(TManifest* m, std::vector<TContentError>* errors);
// Writes the definition aside when the manifest has store entries; 0, or 1 with the errors.
int WriteStoreDefinition(const TManifest& m, const std::string& output, TCompileResult* result);
// Renames the definition written aside into place; 0, or 1 with the errors.
int PlaceStoreDefinition(const TManifest& m, const std::string& output, TCompileResult* result);
// Removes the definition written aside.
void DiscardStoreDefinition(const TManifest& m, const std::string& output);
