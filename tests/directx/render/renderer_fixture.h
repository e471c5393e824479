// Fixture of the renderer tests: the shader fixture's device with the engine's own effects (the real
// layouts, global effect and renderer shaders of content/effects), a scene of one queue, a camera
// looking straight down on a white ground plane, a viewport set of one viewport, and lights.
#pragma once

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "directx/render/dxcamera.h"
#include "directx/render/dxmesh.h"
#include "directx/render/dxviewport.h"
#include "directx/render/shader_fixture.h"
#include "engine/render/light.h"
#include "engine/render/renderers.h"
#include "engine/system/log_capture.h"

namespace renderertest
{
// The scene drawn without shadows while the object lives: a program that links the game's libraries
// has the real shadow manager, whose passes need shaders these fixtures do not make.
struct TShadowsOff
{
    TShadowsOff() : was(gShadowManager->AreShadowsOn()) { gShadowManager->SetEnabled(0); }
    ~TShadowsOff() { gShadowManager->SetEnabled(was); }
    TShadowsOff(const TShadowsOff&) = delete;
    TShadowsOff& operator=(const TShadowsOff&) = delete;
    int was;
};

inline std::string EffectText(const std::string& name)
{
    std::ifstream f(std::string(ONDA_TEST_SOURCE_DIR) + "/content/effects/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A world matrix from three axis rows and a translation.
inline TMatrix Axes(TVector x, TVector y, TVector z, TVector t)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetRow(0, TVector(x.x, x.y, x.z, 0));
    m.SetRow(1, TVector(y.x, y.y, y.z, 0));
    m.SetRow(2, TVector(z.x, z.y, z.z, 0));
    m.SetRow(3, TVector(t.x, t.y, t.z, 1));
    return m;
}
}  // namespace renderertest

class RendererTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        for (const char* name : {"Shader_canvas", "Shader_deferredrendering_gbuffer",
                                 "Shader_deferredrendering_light_directional", "Shader_deferredrendering_light_point",
                                 "Shader_deferredrendering_light_spot", "Shader_deferredrendering_combine",
                                 "Shader_forwardrendering_light_directional", "Shader_forwardrendering_light_spot",
                                 "Shader_imposter_deferredrendering", "Shader_imposter_forwardrendering"})
            MakeEngineShader(name);
        gDxMeshManager->BeginManager();

        rm = gRenderManager;
        deferred = __GetDeferredRenderer();
        forward = __GetForwardRenderer();
        rm->__RegisterRenderer(forward);
        rm->__RegisterRenderer(deferred);
        deferred->enabled = forward->enabled = 1;
        deferred->supported = forward->supported = 1;
        forward->ownTargetMode = 0;

        // One scene with an opaque queue, the plane in it.
        queue = gRenderSceneManager->queues.Add();
        queue->name = TName("Opaque");
        queue->flags = kRenderQueueInScene;
        scene = gRenderSceneManager->scenes.Add();
        scene->queueCount = 1;
        scene->aRenderQueue[0] = queue;
        plane = MakePlane(10.0f);
        planeNode.flags &= ~kNodeDeferredUpdate;
        planeNode.SetWorldMatrix(TMatrix::cIdentity, TName());
        mesh = gMeshManager->CreateMesh(plane);
        mesh->settings.vector[5].y = 0.0f;  // no specular: the pictures are the Lambert term alone
        planeNode.AddObject(mesh);
        mesh->SetRenderQueue(queue);

        // The camera 10 units above the origin, looking down (its z axis along -y), 60 degrees high.
        // (Earlier tests may have emptied the cluster's arrays, the default camera with them.)
        camera = gDxCameraManager->GetCameraCount() ? gDxCameraManager->GetDefaultCamera()
                                                    : gDxCameraManager->__CreateCamera(nullptr);
        cameraNode.flags &= ~kNodeDeferredUpdate;
        cameraNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 10, 0}), TName());
        cameraNode.AddObject(camera);
        __SetCameraDeviceSize(Width(), Height());
        camera->SetFieldOfView(60.0f, -1.0f, 1.0f, 100.0f);

        viewport = gDxViewportManager->__CreateViewport(0, 0);
        viewport->flags |= kViewportInSet;
        viewport->SetCamera(camera);
        viewport->SetRect(0, 0, float(Width()), float(Height()));
        viewportSet = {0, 1, {viewport}};
        gViewportManager->SetViewportSet(&viewportSet);
        deferred->OnEnable();
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("error") != std::string::npos)
                    ADD_FAILURE() << line;
        gViewportManager->SetViewportSet(nullptr);
        gViewportManager->currentViewport = nullptr;
        gDxViewportManager->viewports.DeleteAndFree();
        deferred->ReleaseTargets();
        forward->ReleaseTargets();
        gDxRenderScreen.Release();
        gLightManager->ClearLights();
        for (TNode& n : lightNodes)
            while (n.objectCount > 0)
                n.DeleteObject(n.aObject[0]);
        cameraNode.DeleteObject(camera);
        gCameraManager->SetCamera(nullptr);
        gCameraManager->SetRenderCamera(nullptr);
        mesh->SetRenderQueue(nullptr);
        planeNode.DeleteObject(mesh);
        gMeshManager->currentSettings = nullptr;
        gRenderSceneManager->queues.DeleteAndFree();
        gRenderSceneManager->scenes.DeleteAndFree();
        gResourceManager->UnloadAll();
        gDxMeshManager->meshes.DeleteAndFree();
        gDxMeshManager->meshData.DeleteAndFree();
        deferred->ForgetShaders();
        forward->ForgetShaders();
        for (TShader*& s : gViewportManager->overlayShaders)
            s = nullptr;
        ShaderTest::TearDown();
    }

    // An engine effect compiled once per test program, stored as a shader record.
    TDxShader* MakeEngineShader(const char* name)
    {
        static std::map<std::string, fx::ShaderOutput> compiled;
        auto it = compiled.find(name);
        if (it == compiled.end())
        {
            std::vector<std::string> errors;
            fx::Compiler compiler(device);
            fx::ShaderOutput out;
            EXPECT_TRUE(compiler.CompileShader(renderertest::EffectText(std::string(name) + ".effect"), name, options, &out,
                                               &errors))
                << (errors.empty() ? "" : errors[0]);
            it = compiled.emplace(name, out).first;
        }
        return StoreShader(it->second);
    }
    // The engine's own layouts and global effect in place of the shader fixture's.
    std::string LayoutsText() override { return renderertest::EffectText("layouts.def"); }
    std::string GlobalText() override { return renderertest::EffectText("global.effect"); }

    int Width() const { return int(device->BackBuffer()->width()); }
    int Height() const { return int(device->BackBuffer()->height()); }

    // Loaded mesh data of the mesh layout: vertices of eight floats (position, normal, texture coordinate),
    // 16-bit indices, one surface, the box from lo to hi.
    TMeshData* MeshDataOf(const char* name, const std::vector<float>& vertices, const std::vector<uint16_t>& indices,
                          const TVector& lo, const TVector& hi)
    {
        TMeshData* data = gMeshManager->CreateMeshData(TName(name));
        TVertexFormat layout;
        const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                                 {TName("__Normal"), kUsageNormal, kTypeFloat3, 0},
                                                 {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0}};
        layout.Set(3, elements);
        EXPECT_EQ(data->SetVertexLayout(&layout), 0);
        data->vertexCount = int32_t(vertices.size() / 8);
        data->indexCount = int32_t(indices.size());
        data->surfaceCount = 1;
        data->surfaces[0] = {0, 0, uint32_t(data->vertexCount), 0, uint32_t(data->indexCount / 3), nullptr};
        data->box.Set(TVector(lo.x, lo.y, lo.z, 1), TVector(hi.x, hi.y, hi.z, 1));
        std::vector<uint8_t> bytes(vertices.size() * 4 + indices.size() * 2);
        memcpy(bytes.data(), vertices.data(), vertices.size() * 4);
        memcpy(bytes.data() + vertices.size() * 4, indices.data(), indices.size() * 2);
        Store(data, bytes);
        EXPECT_TRUE(LoadAndWait(data));
        return data;
    }

    // A square of the mesh layout at y = 0, facing up, 2 x half wide.
    TMeshData* MakePlane(float half)
    {
        const std::vector<float> vertices = {-half, 0, -half, 0, 1, 0, 0, 1, -half, 0, half, 0, 1, 0, 0, 0,
                                             half,  0, half,  0, 1, 0, 1, 0, half,  0, -half, 0, 1, 0, 1, 1};
        // Clockwise on screen seen from above (x mirrored).
        return MeshDataOf("plane", vertices, {0, 2, 1, 0, 3, 2}, TVector(-half, 0, -half, 1), TVector(half, 0.01f, half, 1));
    }

    // Mesh data of an axis-aligned box from minimum to maximum (mesh layout, loaded), its faces drawn from both
    // sides, or once each (a box drawn without culling covers every pixel once).
    TMeshData* BoxMeshData(const char* name, const TVector& lo, const TVector& hi, bool bothSides = true)
    {
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
            {
                float n[3] = {0, 0, 0};
                n[axis] = side ? 1.0f : -1.0f;
                const int a = (axis + 1) % 3, b = (axis + 2) % 3;
                const uint16_t base = uint16_t(vertices.size() / 8);
                for (int k = 0; k < 4; ++k)
                {
                    float p[3];
                    p[axis] = side ? (&hi.x)[axis] : (&lo.x)[axis];
                    p[a] = (k & 1) ? (&hi.x)[a] : (&lo.x)[a];
                    p[b] = (k & 2) ? (&hi.x)[b] : (&lo.x)[b];
                    vertices.insert(vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2], 0, 0});
                }
                // Both windings: the faces show from either side whatever the culling.
                const uint16_t order[12] = {0, 1, 3, 0, 3, 2, 0, 3, 1, 0, 2, 3};
                for (int k = 0; k < (bothSides ? 12 : 6); ++k)
                    indices.push_back(uint16_t(base + order[k]));
            }
        return MeshDataOf(name, vertices, indices, lo, hi);
    }

    // A light on its own node: colour white, the given power (the float both paths multiply by).
    TLight* AddLight(int type, const TMatrix& world, float intensity, float range = 100.0f)
    {
        TNode& node = lightNodes[lightCount];
        TLight& light = lights[lightCount++];
        node.flags &= ~kNodeDeferredUpdate;
        node.SetWorldMatrix(world, TName());
        node.AddObject(&light);
        light.type = type;
        light.intensity = intensity;
        light.power = 1.0f;
        light.range = range;
        gLightManager->AddLight(&light);
        return &light;
    }
    // A directional light whose direction towards the light is (sin a, cos a, 0).
    TLight* AddSun(float degrees, float intensity)
    {
        const float a = degrees * 3.14159265f / 180.0f, s = std::sin(a), c = std::cos(a);
        return AddLight(kLightDirectional,
                        renderertest::Axes({0, 0, 1}, {-c, s, 0}, {-s, -c, 0}, {0, 50, 0}), intensity);
    }

    // One frame as the system script's render list runs it; beforeScene runs after the frame's start, a
    // render feature drawn over the finished scene after the viewports' steps.
    void Frame(TManager* overScene) { Frame({}, overScene); }
    void Frame(const std::function<void()>& beforeScene = {}, TManager* overScene = nullptr)
    {
        rm->currentValue = 0;
        rm->RenderManager();
        if (beforeScene)
            beforeScene();
        for (int value : {0, 1, 20, 21, 2})
        {
            gViewportManager->currentValue = value;
            gViewportManager->RenderManager();
        }
        if (overScene)
            overScene->RenderManager();
        rm->currentValue = 1;
        rm->RenderManager();
    }

    // The back buffer's pixels (A8R8G8B8 words, row 0 at the top).
    std::vector<uint32_t> BackBuffer()
    {
        gfx::Surface* rt = device->BackBuffer();
        gfx::Surface* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenSurface(rt->width(), rt->height(), rt->format(), gfx::Pool::SystemMem, &copy),
                  gfx::Result::Ok);
        EXPECT_EQ(device->GetRenderTargetData(rt, copy), gfx::Result::Ok);
        gfx::LockedRect locked{};
        copy->LockRect(&locked, nullptr, gfx::LockReadOnly);
        std::vector<uint32_t> pixels(size_t(rt->width() * rt->height()));
        for (uint32_t y = 0; y < rt->height(); ++y)
            memcpy(&pixels[y * rt->width()], static_cast<const uint8_t*>(locked.bits) + y * locked.pitch,
                   rt->width() * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }
    // The green channel of the pixel showing a point of the ground (0..255); centre receives the ground
    // point at the pixel's centre (pixel centres at integer coordinates; the view looks straight down).
    int GroundValue(const std::vector<uint32_t>& pixels, float x, float z, TVector* centre = nullptr)
    {
        return int((GroundPixel(pixels, x, z, centre) >> 8) & 0xFF);
    }
    // The A8R8G8B8 pixel showing a point of the ground.
    uint32_t GroundPixel(const std::vector<uint32_t>& pixels, float x, float z, TVector* centre = nullptr)
    {
        const TVector s = camera->WorldToScreen(TVector(x, 0, z, 1));
        const int px = int(std::lround(s.x)), py = int(std::lround(s.y));
        if (centre)
        {
            const TVector sx = camera->WorldToScreen(TVector(x + 1, 0, z, 1));
            const TVector sz = camera->WorldToScreen(TVector(x, 0, z + 1, 1));
            *centre = TVector(x + (float(px) - s.x) / (sx.x - s.x), 0, z + (float(py) - s.y) / (sz.y - s.y), 1);
        }
        EXPECT_TRUE(px >= 0 && px < Width() && py >= 0 && py < Height()) << x << "," << z;
        if (px < 0 || px >= Width() || py < 0 || py >= Height())
            return 0;
        return pixels[size_t(py * Width() + px)];
    }
    // Switches the forward path on (deferredrendering.disable 1) or back to the deferred one.
    void UseForwardPath(bool on)
    {
        TVariable* disable = gCommandManager->FindVariable(TName("deferredrendering.disable"));
        ASSERT_NE(disable, nullptr);
        disable->value = TVariableValue::Int(on ? 1 : 0);
        disable->OnChange();
    }
    std::vector<std::string> Steps() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < rm->stepCount; ++i)
            names.push_back(rm->steps[i].step);
        return names;
    }

    TLogCapture log;
    TRenderManager* rm = nullptr;
    TDeferredRendering* deferred = nullptr;
    TForwardRendering* forward = nullptr;
    TRenderQueue* queue = nullptr;
    TRenderScene* scene = nullptr;
    TMeshData* plane = nullptr;
    TMesh* mesh = nullptr;
    TNode planeNode;
    TNode cameraNode;
    TCamera* camera = nullptr;
    TDxViewport* viewport = nullptr;
    TViewportSet viewportSet{};
    TNode lightNodes[8];
    TLight lights[8];
    int lightCount = 0;
};
