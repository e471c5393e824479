#pragma once
// The content compiler: builds one repository from its manifest with the engine's own classes. Nodes
// are made by the node manager, cameras and resources are engine objects held in cluster arrays, and
// the file is written by the repository writer (resource bytes, then the cluster data of the name
// manager, the node manager and the arrays below). Nothing is written when the manifest or one of its
// sources is wrong; the file appears whole (written aside and renamed) or not at all.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/templates/marray.h"
#include "manifest.h"

class TCamera;
class TResource;

// Holds the records of the classes the compiler creates whose engine owner is not part of the engine
// yet (cameras: the device camera manager; plain resources: no resource class of their own yet). Each
// array is declared with the cluster only when no engine manager declares that class, so a program
// that links the owner keeps using it. Tests that load built repositories use the same store.
class TContentStore : public TClusterManager
{
public:
    // Declares the arrays the engine does not (once) and rebuilds the type table.
    static TContentStore* Get();

    TCamera* CreateCamera();
    TResource* CreateResource();
    // Deletes what the store owns and forgets loaded records.
    void Empty();

    MArray<TCamera, 1, 1024> cameras;
    MArray<TResource, 1, 1024> resources;
    bool ownsCameras = false;
    bool ownsResources = false;
};

struct TCompileResult
{
    std::vector<TContentError> errors;
    std::vector<TContentError> warnings;  // what was completed or assumed; the build goes on
    std::vector<std::string> inputs;  // every file read: the manifest, its dependencies' manifests, sources
    uint64_t bytesWritten = 0;
};

// The resources a manifest makes, by name: one map per kind, since a texture, a shader and a material
// may share a name.
struct TNamedResources
{
    std::map<std::string, TResource*> textures;
    std::map<std::string, TResource*> shaders;
    std::map<std::string, TResource*> materials;
};

// Compiles a manifest into the repository file output. 0, or 1 with the errors in the result.
int CompileManifest(const std::string& manifestPath, const std::string& output, TCompileResult* result);

// Makes the engine usable by a program that only compiles content: file system open at the root
// "/" (paths are absolute or relative to the current folder), registration allowed, type table built.
void PrepareContentEngine();

// Writes bytes aside ("<path>.new", its folder made when missing), to be renamed into place with the
// repository; "" or the reason.
std::string WriteFileAside(const std::vector<uint8_t>& bytes, const std::string& path);

// A make rule "target: inputs" for the build's dependency scanning.
int WriteDepfile(const std::string& path, const std::string& target, const std::vector<std::string>& inputs);
