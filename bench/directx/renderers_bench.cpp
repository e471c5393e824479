// The test scene through both renderers, headless at 800x600: a ground plane with 1,000 box meshes,
// 16 point lights and a sun, drawn through the viewport set with the engine's own shaders (loaded from
// the content build's engine repository). Reported per path: frames per second and GL calls per frame.
// The forward renderer draws the sun's pass alone (it draws no point lights). The deferred frame is also
// measured with the sun alone: at the end the frame with the point lights is printed as a multiple of
// the frame without them (goal: at most 2x, the point lights costing no more than the rest).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "directx/render/dxcamera.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxmesh.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxviewport.h"
#include "engine/render/light.h"
#include "engine/render/renderers.h"
#include "engine/system/command.h"
#include "engine/system/resourcemanager.h"
#include "headless_shaders.h"
#include "ratio_reporter.h"

namespace
{
// Builds a lit scene of boxes from scratch for each combination of renderer and light count, times
// whole frames and tears the scene down again. Each run opens a registry, starts the managers,
// loads the engine repository, selects a renderer through a command variable, places meshes,
// lights and camera on nodes, and waits for the shaders before timing. After all runs, main
// fetches the two deferred times from the reporter by benchmark name and prints their ratio.
constexpr int kMeshes = 1000;
constexpr int kPointLights = 16;

// The path is built from the executable's folder, not the working directory: /b/bin/x leads to
// /b/bin/../data/. If readlink fails, the folder falls back to "." and the result starts with
// ./../data/.
std::string DataFile(const char* name)
{
    char path[1024] = {};
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string dir = n > 0 ? std::string(path, size_t(n)) : std::string(".");
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../data/" + name;
}

// A mesh-layout box (position, normal, texture coordinate) of the given half size.
TMeshData* MakeBox(float half)
{
    TVertexFormat layout;
    // Eight floats per vertex; the loop that fills the buffer has to write position, normal and
    // texture coordinate in this same order.
    const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                             {TName("__Normal"), kUsageNormal, kTypeFloat3, 0},
                                             {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0}};
    layout.Set(3, elements);
    TMeshData* d = gMeshManager->CreateMeshData(TName("benchbox"));
    d->SetVertexLayout(&layout);
    d->vertexCount = 24;
    d->indexCount = 36;
    d->surfaceCount = 1;
    d->surfaces[0] = {0, 0, 24, 0, 12, nullptr};
    d->box.Set(TVector(-half, -half, -half, 1), TVector(half, half, half, 1));
    float* v = static_cast<float*>(d->LockVertices());
    for (int face = 0; face < 6; ++face)
        for (int corner = 0; corner < 4; ++corner)
        {
            float p[3], n[3] = {0, 0, 0};
            // Face 4, corner 1 gives axis 2 and side -1: position (half, -half, -half), normal (0,
            // 0, -1) and texture coordinate (1, 0).
            const int axis = face / 2;
            const float side = (face & 1) ? 1.0f : -1.0f;
            p[axis] = side * half;
            n[axis] = side;
            p[(axis + 1) % 3] = (corner & 1) ? half : -half;
            p[(axis + 2) % 3] = (corner & 2) ? half : -half;
            for (float f : p)
                *v++ = f;
            for (float f : n)
                *v++ = f;
            *v++ = float(corner & 1);
            *v++ = float(corner >> 1);
        }
    d->UnlockVertices();
    uint16_t* i = static_cast<uint16_t*>(d->LockIndices());
    for (int face = 0; face < 6; ++face)
    {
        const uint16_t b = uint16_t(face * 4);
        // Both windings: the benchmark measures the work, not the culling.
        for (uint16_t k : {0, 1, 3, 0, 3, 2})
            *i++ = uint16_t(b + k);
    }
    d->UnlockIndices();
    return d;
}

TMatrix At(float x, float y, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, y, z, 1));
    return m;
}

void BM_Renderers(benchmark::State& state)
{
    const bool forwardPath = state.range(0) != 0;
    const int pointLights = int(state.range(1));
    TManagerManager* saved = gManagerManager;
    TManagerManager* registry = benchshaders::OpenRegistry(800, 600);
    TDxDeviceManager* dm = gDxDeviceManager;
    gFileStreamManager->SetRoot(".");
    gCluster->BuildTypeTable();
    // Set before BeginManager. With threaded reads a shader may not be ready on its first Load,
    // which is why the warm-up further down retries.
    gResourceManager->thread.threadedReads = 1;
    gResourceManager->BeginManager();
    if (dm->InitializeManager() != 0)
    {
        state.SkipWithError("no headless device");
        return;
    }
    gDxShaderManager->BeginManager();
    gDxMeshManager->BeginManager();
    const std::string engine = DataFile("engine.data");
    if (access(engine.c_str(), R_OK) != 0)
    {
        state.SkipWithError("no engine repository (build the content first)");
        return;
    }
    static bool loaded = false;  // the repository stays known to the resource manager
    if (!loaded)
        gResourceManager->LoadRepository(engine.c_str(), 0);
    loaded = true;

    TRenderManager* rm = gRenderManager;
    TDeferredRendering* deferred = __GetDeferredRenderer();
    TForwardRendering* forward = __GetForwardRenderer();
    rm->__RegisterRenderer(forward);
    rm->__RegisterRenderer(deferred);
    TVariable* disable = gCommandManager->FindVariable(TName("deferredrendering.disable"));
    // The variable is written for both paths, so a run doesn't depend on the value it finds, and
    // OnChange is called by hand after the write.
    disable->value = TVariableValue::Int(forwardPath ? 1 : 0);
    disable->OnChange();
    deferred->OnEnable();

    // The scene: a ground plane of boxes' size, 1,000 boxes in a 40 x 25 grid, the lights over them.
    TRenderQueue* queue = gRenderSceneManager->queues.Add();
    queue->name = TName("Opaque");
    queue->flags = kRenderQueueInScene;
    TRenderScene* scene = gRenderSceneManager->scenes.Add();
    scene->queueCount = 1;
    scene->aRenderQueue[0] = queue;
    TMeshData* box = MakeBox(0.4f);
    std::vector<TNode*> nodes;
    // Every scene object gets a node of its own, recorded in nodes so that the teardown can find
    // it.
    auto place = [&](TNodeObject* object, const TMatrix& world) {
        TNode* node = new TNode();
        node->flags &= ~kNodeDeferredUpdate;
        node->SetWorldMatrix(world, TName());
        node->AddObject(object);
        nodes.push_back(node);
    };
    for (int k = 0; k < kMeshes; ++k)
    {
        TMesh* mesh = gMeshManager->CreateMesh(box);
        // Columns run from x = -19.5 to 19.5 and rows from z = -12 to 12; k = 999 is column 39,
        // row 24. Boxes 0.8 wide on a spacing of 1 leave gaps of 0.2, and y = 0.4 rests them on
        // height 0.
        place(mesh, At(-19.5f + float(k % 40), 0.4f, -12.0f + float(k / 40)));
        mesh->SetRenderQueue(queue);
    }
    // Sized once, because the nodes and the light manager are given addresses of its elements.
    // Entry 0 is the sun, so a run with no point lights still has one light.
    std::vector<TLight> lights(size_t(pointLights) + 1);
    for (int k = 0; k <= pointLights; ++k)
    {
        TLight& light = lights[size_t(k)];
        light.type = k == 0 ? kLightDirectional : kLightPoint;
        light.intensity = k == 0 ? 0.6f : 1.0f;
        light.range = 8.0f;
        // Point lights form a grid of four per row: k = 1 stands at (-15, -9) and k = 16 at (15,
        // 9) in x and z.
        TMatrix world = At(-15.0f + 10.0f * float((k - 1) % 4), 2.0f, -9.0f + 6.0f * float((k - 1) / 4));
        if (k == 0)
        {
            // For k = 0 the grid formula gives a meaningless place, x = -25, so the sun's position
            // is replaced here along with its rotation.
            world.SetRotationXYZ(60.0f, 30.0f, 0.0f);
            world.SetTranslation(TVector(0, 50, 0, 1));
        }
        place(&light, world);
        gLightManager->AddLight(&light);
    }
    // The default camera is used if the manager already has one; otherwise one is created.
    TCamera* camera = gDxCameraManager->GetCameraCount() ? gDxCameraManager->GetDefaultCamera()
                                                         : gDxCameraManager->__CreateCamera(nullptr);
    TMatrix view;
    view.SetRotationXYZ(50.0f, 0.0f, 0.0f);
    view.SetTranslation(TVector(0, 22, -24, 1));
    place(camera, view);
    __SetCameraDeviceSize(800, 600);
    camera->SetFieldOfView(60.0f, -1.0f, 1.0f, 200.0f);
    TDxViewport* viewport = gDxViewportManager->__CreateViewport(0, 0);
    viewport->flags |= kViewportInSet;
    viewport->SetCamera(camera);
    viewport->SetRect(0, 0, 800, 600);
    TViewportSet set{0, 1, {viewport}};
    gViewportManager->SetViewportSet(&set);

    // RenderManager takes no argument, so the step is chosen through currentValue before each
    // call. The viewport steps run in list order, with 20 and 21 between 1 and 2, enclosed by the
    // render manager's steps 0 and 1.
    auto frame = [&] {
        rm->currentValue = 0;
        rm->RenderManager();
        for (int value : {0, 1, 20, 21, 2})
        {
            gViewportManager->currentValue = value;
            gViewportManager->RenderManager();
        }
        rm->currentValue = 1;
        rm->RenderManager();
        dm->Present();
    };
    // The shaders the passes use are loaded before the frames are timed.
    for (const char* name : {"Shader_canvas", "Shader_deferredrendering_gbuffer", "Shader_deferredrendering_light_directional",
                             "Shader_deferredrendering_light_point", "Shader_deferredrendering_combine",
                             "Shader_forwardrendering_light_directional", "Shader_forwardrendering_light_spot"})
        if (TShader* shader = gShaderManager->FindShader(TName(name)))
            for (int k = 0; k < 500 && shader->Load() != 0; ++k)
            {
                // Up to 500 tries 10 ms apart: a shader that never reports 0 delays the start by
                // about 5 seconds and is then passed over.
                gResourceManager->thread.Deliver();
                usleep(10000);
            }
    // One untimed frame keeps first-use work out of the measurement.
    frame();
    gfx::Device* device = dm->GetDevice();
    uint64_t frames = 0, glCalls = 0;
    for (auto _ : state)
    {
        // The difference covers the whole frame, including Present.
        const gfx::Stats before = device->stats();
        frame();
        glCalls += device->stats().glCalls - before.glCalls;
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["gl_calls_per_frame"] = double(glCalls) / double(frames);

    // The viewport set is a local and the lights sit in a local vector, so both managers let go of
    // them before this function returns.
    gViewportManager->SetViewportSet(nullptr);
    gLightManager->ClearLights();
    for (TNode* node : nodes)
    {
        // Deleting an object shortens the node's list, so the loop takes the first entry until
        // none is left.
        while (node->objectCount > 0)
        {
            TNodeObject* object = node->aObject[0];
            // Nodes also carry lights and the camera; only meshes have a render queue to leave.
            if (TMesh* mesh = dynamic_cast<TMesh*>(object))
                mesh->SetRenderQueue(nullptr);
            node->DeleteObject(object);
        }
        delete node;
    }
    deferred->ReleaseTargets();
    gDxRenderScreen.Release();
    gResourceManager->UnloadAll();
    dm->currentValue = 1;
    dm->FinalizeManager();
    // Restored before the delete, so the global never refers to a destroyed registry.
    gManagerManager = saved;
    Delete(registry);
}
BENCHMARK(BM_Renderers)
    ->Args({0, kPointLights})
    ->Args({0, 0})
    ->Args({1, kPointLights})
    ->ArgNames({"forward", "point_lights"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    // These names are made of the function name, ArgNames and Args registered above, so changing
    // any of them, or kPointLights, means changing the text here.
    const double lit = reporter.TimeOf("BM_Renderers/forward:0/point_lights:16");
    const double sun = reporter.TimeOf("BM_Renderers/forward:0/point_lights:0");
    // Both times must be positive, which also avoids dividing by zero. For example, 12 against 8
    // prints 1.50x.
    if (lit > 0 && sun > 0)
        printf("deferred frame with %d point lights: %.2fx the frame without them (goal: at most 2x)\n", kPointLights,
               lit / sun);
    benchmark::Shutdown();
    return 0;
}
