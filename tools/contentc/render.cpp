/*
 * Reads a manifest's lights and viewports, checks the nodes and cameras they name, and makes the
 * engine's lights, render scene and viewports from them. The entries are kept in a map by manifest
 * address, reached through RenderEntries. The scene and its queues come from no entry: they follow
 * from the meshes, terrain and grass found when writing, so those and the cameras must be made
 * before WriteRenderObjects runs. Managers that received objects are appended to the caller's
 * list. SceneNormalQueue can add a terrain queue later, and EmptyRenderObjects clears the
 * managers' arrays again.
 */
#include "render.h"

#include <algorithm>
#include <cmath>

#include "directx/render/dxcamera.h"
#include "directx/render/dxmesh.h"
#include "directx/render/dxviewport.h"
#include "engine/render/light.h"
#include "engine/render/renderscene.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "tablereader.h"
#include "terrain.h"

// Must name the same kinds that ReadRenderKind compares against.
const char* const kRenderKinds = "light, viewport";

namespace
{
std::map<const TManifest*, TRenderEntries> sRenderEntries;

// Turns each light table into an entry; range errors are collected and the entry is stored all the
// same, so one run can report several mistakes.
void ReadLights(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    static const std::vector<std::pair<const char*, int>> kTypes = {
        {"directional", kLightDirectional}, {"point", kLightPoint}, {"spot", kLightSpot}};
    for (const toml::table* table : Tables(node, "light", m->file, errors))
    {
        TLightEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "light", m->file, e.line, errors);
        r.String("node", &e.node, true);
        std::string type;
        // Only a type that could be read is looked up; a missing or unknown one leaves the entry's
        // default type.
        if (r.String("type", &type, true))
        {
            bool known = false;
            for (const auto& [name, value] : kTypes)
                if (type == name)
                {
                    e.type = value;
                    known = true;
                }
            if (!known)
                r.Error(e.line, "light: 'type' must be one of directional, point, spot");
        }
        // Results are ignored from here on: these keys may be left out, and the entry then keeps
        // its defaults.
        r.Numbers("color", e.color, 3);
        r.Number("intensity", &e.intensity);
        r.Number("range", &e.range);
        r.Numbers("cone", e.cone, 2);
        r.Bool("casts_shadow", &e.castsShadow);
        r.Number("shadow_range", &e.shadowRange);
        r.Number("shadow_bias", &e.shadowBias);
        r.Number("shadow_softness", &e.shadowSoftness);
        r.Integer("shadow_splits", &e.shadowSplits, false);
        r.Number("shadow_fade", &e.shadowFade);
        r.Finish();
        if (e.shadowSplits < 1 || e.shadowSplits > 4)
            r.Error(e.line, "light: 'shadow_splits' must lie in 1..4");
        if (e.shadowRange <= 0)
            r.Error(e.line, "light: 'shadow_range' must be above 0");
        if (e.range <= 0)
            r.Error(e.line, "light: 'range' must be above 0");
        // The two angles may come in either order, since writing sorts them. Put as a negated
        // condition, the test also rejects a NaN, for which every comparison is false.
        if (e.type == kLightSpot && !(e.cone[0] > 0 && e.cone[0] < 90 && e.cone[1] > 0 && e.cone[1] < 90))
            r.Error(e.line, "light: a spot light's 'cone' half angles must lie between 0 and 90 degrees");
        RenderEntries(*m).lights.push_back(e);
    }
}

void ReadViewports(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "viewport", m->file, errors))
    {
        TViewportEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "viewport", m->file, e.line, errors);
        r.String("camera", &e.camera, true);
        r.Integer("background", &e.background, false);
        r.Finish();
        if (e.background < 0 || e.background > 0xFFFFFF)
            r.Error(e.line, "viewport: 'background' must lie in 0..0xFFFFFF");
        // Tested before the entry is added, so the entry after a full set is the first to be
        // reported. Writing fills the set's fixed array without a test of its own and relies on
        // this limit. The 8 in the message is plain text and must follow the constant.
        if (RenderEntries(*m).viewports.size() >= size_t(kViewportSetMaxViewports))
            r.Error(e.line, "viewport: at most 8 viewports");
        RenderEntries(*m).viewports.push_back(e);
    }
}
}  // namespace

// Makes an empty entry on first use, so callers need no test for a manifest without lights or
// viewports. The reference stays valid when other manifests are added, as map elements do not
// move.
TRenderEntries& RenderEntries(const TManifest& m)
{
    return sRenderEntries[&m];
}

bool ReadRenderKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "light")
        ReadLights(node, m, errors);
    else if (kind == "viewport")
        ReadViewports(node, m, errors);
    else
        return false;
    return true;
}

void CheckRenderReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Used as sets: only the keys matter, the zeros mean nothing.
    std::map<std::string, int> nodes, cameras;
    for (const TNodeEntry& n : m->nodes)
        nodes[n.name] = 0;
    // A camera is known by the name of its node, which is also what a viewport's 'camera' key
    // holds.
    for (const TCameraEntry& c : m->cameras)
        cameras[c.node] = 0;
    for (const TLightEntry& l : RenderEntries(*m).lights)
        if (!nodes.count(l.node))
            errors->push_back({m->file, l.line, "light: no node '" + l.node + "' in this manifest"});
    for (const TViewportEntry& v : RenderEntries(*m).viewports)
        if (!cameras.count(v.camera))
            errors->push_back({m->file, v.line, "viewport: no camera on a node '" + v.camera + "' in this manifest"});
}

// Returns 0, or 1 with an error when a viewport's camera is not found. Lights and scene are made
// before the viewports, so on failure they exist already and their managers are in the list.
int WriteRenderObjects(const TManifest& m, std::map<std::string, TNode*>& nodes, std::vector<TContentError>* errors,
                       std::vector<TClusterManager*>* managers)
{
    const TRenderEntries& entries = RenderEntries(m);
    if (!entries.lights.empty())
    {
        for (const TLightEntry& e : entries.lights)
        {
            TLight* light = gLightManager->loaded.Add();
            light->type = e.type;
            light->colorGroup[0][0] = e.color[0];
            light->colorGroup[0][1] = e.color[1];
            light->colorGroup[0][2] = e.color[2];
            light->intensity = e.intensity;
            // The manifest has no key for this; brightness is set through the intensity alone.
            light->power = 1.0f;
            light->range = e.range;
            light->coneAngles[0] = e.cone[0];
            light->coneAngles[1] = e.cone[1];
            if (e.type == kLightSpot)
            {
                // The light shaders' cone: the cosines of the outer (wider) and the inner half angle,
                // full light inside the inner one, none beyond the outer one.
                const double toRadians = 3.14159265358979323846 / 180.0;
                // Half angles of 30 and 45 degrees give about 0.707 for the outer and 0.866 for
                // the inner cone, whichever is written first; the wider angle has the smaller
                // cosine.
                light->group188[0][0] = float(std::cos(std::max(e.cone[0], e.cone[1]) * toRadians));
                light->group188[0][1] = float(std::cos(std::min(e.cone[0], e.cone[1]) * toRadians));
            }
            light->castsShadow = e.castsShadow ? 1 : 0;
            light->shadowRange = e.shadowRange;
            light->shadowBias = e.shadowBias;
            light->shadowSoftness = e.shadowSoftness;
            light->splitCount = int32_t(e.shadowSplits);
            light->fadeStart = e.shadowFade;
            light->pSettings = nullptr;  // a run-time pointer: the light manager points it at its word
            // The lookup would insert a null node for an unknown name and then use it, so
            // CheckRenderReferences must have passed.
            nodes[e.node]->AddObject(light);
        }
        managers->push_back(gLightManager);
    }

    // The meshes on nodes go into the "Opaque" queue of the repository's render scene; a terrain finds
    // its "Normal" queue there when it is initialised.
    int meshes = 0;
    // Meshes that hang on no node are not counted and get no queue below.
    for (int i = 0; i < gDxMeshManager->meshes.GetCount(); ++i)
        meshes += gDxMeshManager->meshes[i]->pNode ? 1 : 0;
    const bool terrain = gDynamicTerrainManager && gDynamicTerrainManager->GetTerrainCount() > 0;
    // The grass system draws its cells in the scene's "Special1" queue.
    const bool grass = !TerrainEntries(m).grass.empty();
    // Without anything to draw, no scene is made and the scene manager stays out of the list.
    if (meshes > 0 || terrain || grass)
    {
        TRenderScene* scene = gRenderSceneManager->scenes.Add();
        scene->queueCount = 0;
        // Appends a queue to the scene, so the order of the calls below is the order in the scene:
        // Normal, Opaque, Special1, with no gaps. With meshes and grass but no terrain, Opaque has
        // index 0 and Special1 index 1.
        auto addQueue = [&](const char* name) {
            TRenderQueue* queue = gRenderSceneManager->queues.Add();
            queue->name = TName(name);
            queue->flags = kRenderQueueInScene;
            scene->aRenderQueue[scene->queueCount++] = queue;
            return queue;
        };
        if (terrain)
            addQueue("Normal");
        if (meshes > 0)
        {
            TRenderQueue* queue = addQueue("Opaque");
            for (int i = 0; i < gDxMeshManager->meshes.GetCount(); ++i)
                if (gDxMeshManager->meshes[i]->pNode)
                    gDxMeshManager->meshes[i]->SetRenderQueue(queue);
        }
        if (grass)
            addQueue("Special1");
        managers->push_back(gRenderSceneManager);
    }

    if (!entries.viewports.empty())
    {
        // One set holds all viewports of the manifest, in the order they were read.
        TViewportSet* set = gDxViewportManager->sets.Add();
        for (const TViewportEntry& e : entries.viewports)
        {
            TCamera* camera = nullptr;
            // Cameras are matched by node pointer, and the search stops at the first one found.
            for (int i = 0; i < gDxCameraManager->GetCameraCount() && !camera; ++i)
                if (gDxCameraManager->GetCameraAt(i)->pNode == nodes[e.camera])
                    camera = gDxCameraManager->GetCameraAt(i);
            // The earlier check proves only that the manifest describes such a camera; this one
            // proves that the object exists.
            if (!camera)
            {
                errors->push_back({m.file, e.line, "viewport: the camera of '" + e.camera + "' was not made"});
                return 1;
            }
            TDxViewport* viewport = gDxViewportManager->viewports.Add();
            viewport->flags = kViewportDrawScenes | kViewportFullscreen | kViewportInSet;
            // Fills the top byte above the 24-bit colour: 0x336699 becomes 0xFF336699.
            viewport->backgroundColor = uint32_t(e.background) | 0xFF000000u;
            viewport->SetCamera(camera);
            set->aViewport[set->viewportCount++] = viewport;
        }
        managers->push_back(gDxViewportManager);
    }
    return 0;
}

// Finds the scene's "Normal" queue or adds one, for when WriteRenderObjects made none because no
// terrain existed yet. Returns null when the scene has no free slot, so the caller must test the
// result.
TRenderQueue* SceneNormalQueue(std::vector<TClusterManager*>* managers)
{
    if (TRenderQueue* normal = __FindSceneQueue(TName("Normal")))
        return normal;
    if (gRenderSceneManager->scenes.GetCount() == 0)
    {
        // The count is set to 0 before the queue is appended below, as it is the index of the next
        // slot. The manager is listed only here; for a scene that already exists,
        // WriteRenderObjects has listed it.
        gRenderSceneManager->scenes.Add()->queueCount = 0;
        managers->push_back(gRenderSceneManager);
    }
    TRenderScene* scene = gRenderSceneManager->scenes[0];
    // Tested before the queue is made, so a full scene leaves no queue behind that belongs to
    // nothing.
    if (scene->queueCount >= kRenderSceneMaxQueues)
        return nullptr;
    TRenderQueue* normal = gRenderSceneManager->queues.Add();
    normal->name = TName("Normal");
    normal->flags = kRenderQueueInScene;
    scene->aRenderQueue[scene->queueCount++] = normal;
    return normal;
}

// Empties the managers' whole arrays, whichever manifest filled them; the managers themselves
// remain.
void EmptyRenderObjects()
{
    gLightManager->loaded.DeleteAndFree();
    gLightManager->ClearLights();
    gRenderSceneManager->queues.DeleteAndFree();
    gRenderSceneManager->scenes.DeleteAndFree();
    gDxViewportManager->viewports.DeleteAndFree();
    gDxViewportManager->sets.DeleteAndFree();
    // Comes with the deletion of the sets, so that the manager is not left with a set that no
    // longer exists.
    gDxViewportManager->SetViewportSet(nullptr);
}
