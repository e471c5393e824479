#pragma once
// Physics objects of a manifest (physics.cpp): the parameter record, materials, bodies, geometries
// and joints, made with the dynamics manager's classes on the compiler's nodes.

#include <map>
#include <string>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TRepositoryWriter;
struct TCompileResult;

bool HasPhysics(const TManifest& m);
// Makes the objects; the manager whose arrays and parameter record hold them.
TClusterManager* BuildPhysics(const TManifest& m, const std::map<std::string, TNode*>& nodes);

// Cooks the collision meshes (vertices with their normals, and indices, of a mesh of the manifest or a
// glTF file) into the repository with the collision manager, and places those that name a node (after
// BuildPhysics: an attached one becomes a geometry of its body). 0, or 1 with the errors. *owner
// becomes the collision manager when anything was made, else null.
int WriteCollisionMeshes(const TManifest& m, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                         TCompileResult* result, TClusterManager** owner);
