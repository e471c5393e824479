#pragma once
// Render objects of the manifests: lights, viewports, and the render scene whose "Opaque" queue
// carries every mesh of the manifest that sits on a node.
//
//     [[light]]                   # a light attached to a node (it shines along the node's z axis)
//     node = "Sun"
//     type = "directional"        # directional, point, spot
//     color = [1.0, 0.95, 0.9]
//     intensity = 0.8
//     range = 50.0                # point and spot lights
//     cone = [30.0, 40.0]         # spot lights: inner and outer half angles, degrees (0..90)
//     casts_shadow = false        # shadows (at most four lights a frame), with:
//     shadow_range = 300.0        #   how far from the camera shadows reach (x shadow.distance.factor)
//     shadow_bias = 0.1           #   depth bias, thousandths of the map's depth range
//     shadow_softness = 0.3
//     shadow_splits = 4           #   directional lights: cascaded maps, 1..4
//     shadow_fade = 0.6           #   fraction of the range where the shadow starts to fade out
//
//     [[viewport]]                # a full-screen viewport of the repository's viewport set
//     camera = "MainCamera"       # the node of a camera of this manifest
//     background = 0x406080       # background colour (R8G8B8)

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "core/cluster/cluster.h"
#include "manifest.h"

class TNode;
class TRenderQueue;

struct TLightEntry
{
    int line = 0;
    std::string node;
    int type = 1;
    float color[3] = {1, 1, 1};
    float intensity = 1.0f;
    float range = 100.0f;
    float cone[2] = {30.0f, 30.0f};
    bool castsShadow = false;
    float shadowRange = 300.0f;
    float shadowBias = 0.1f;
    float shadowSoftness = 0.3f;
    int64_t shadowSplits = 4;
    float shadowFade = 0.6f;
};

struct TViewportEntry
{
    int line = 0;
    std::string camera;
    int64_t background = 0;
};

struct TRenderEntries
{
    std::vector<TLightEntry> lights;
    std::vector<TViewportEntry> viewports;
};

extern const char* const kRenderKinds;
// The render entries of a manifest (read with it).
TRenderEntries& RenderEntries(const TManifest& m);
bool ReadRenderKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckRenderReferences(TManifest* m, std::vector<TContentError>* errors);
// Creates the lights, the render scene with the meshes and the viewports; the managers that hold
// records are appended. 0, or 1 with the errors appended.
int WriteRenderObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                       std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);
// The "Normal" queue of the repository's render scene (which a terrain brings), added for a level without
// one, with the scene when there is none; null when the scene has no room for it.
TRenderQueue* SceneNormalQueue(std::vector<TClusterManager*>* managers);
// Deletes the render objects made so far.
void EmptyRenderObjects();
