#pragma once
// Checks that the names an entry refers to exist in its manifest.

#include <set>
#include <string>
#include <vector>

#include "manifest.h"

// The names of a manifest's nodes.
std::set<std::string> ManifestNodeNames(const TManifest& m);

// Collects "<what> '<name>'" at an entry's line for every named reference that is not among the known
// names (an empty name refers to nothing and passes).
struct TReferenceCheck
{
    const TManifest& m;
    std::vector<TContentError>* errors;

    void Need(const std::set<std::string>& known, const std::string& name, int line, const std::string& what) const
    {
        if (!name.empty() && !known.count(name))
            errors->push_back({m.file, line, what + " '" + name + "'"});
    }
};
