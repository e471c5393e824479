#pragma once
// Physics objects of a manifest (physics.cpp): the parameter record, materials, bodies, geometries
// and joints, made with the dynamics manager's classes on the compiler's nodes.

#include <map>
#include <string>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;

bool HasPhysics(const TManifest& m);
// Makes the objects; the manager whose arrays and parameter record hold them.
TClusterManager* BuildPhysics(const TManifest& m, const std::map<std::string, TNode*>& nodes);
