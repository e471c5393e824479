// Names a manifest's entries refer to.
#include "references.h"

std::set<std::string> ManifestNodeNames(const TManifest& m)
{
    std::set<std::string> nodes;
    for (const TNodeEntry& n : m.nodes)
        nodes.insert(n.name);
    return nodes;
}
