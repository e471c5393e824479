// Fixture of the mesh draw tests: the shader fixture with a render camera at the origin looking along
// +z (60 degrees, near 1, far 100) over the whole back buffer, a node for the drawn meshes, a queue
// draw and the back buffer read back.
#pragma once

#include <cstring>
#include <vector>

#include "directx/render/dxmesh.h"
#include "directx/render/shader_fixture.h"
#include "engine/render/camera.h"

class TMeshDrawCameras : public TCameraManager
{
public:
    TCamera* GetDefaultCamera() override { return camera; }
    int GetCameraCount() override { return 1; }
    TCamera* GetCameraAt(int) override { return camera; }
    TCamera* camera = nullptr;
};

class MeshDrawTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        gDxMeshManager->BeginManager();
        savedCameras = gCameraManager;
        gCameraManager = &cameras;
        meshNode.flags &= ~kNodeDeferredUpdate;
        meshNode.SetWorldMatrix(TMatrix::cIdentity, TName());
    }
    void TearDown() override
    {
        gCameraManager = savedCameras;
        if (camera.pNode)
            camera.pNode->DeleteObject(&camera);
        gMeshManager->currentSettings = nullptr;
        gResourceManager->UnloadAll();
        gDxMeshManager->meshes.DeleteAndFree();
        gDxMeshManager->meshData.DeleteAndFree();
        ShaderTest::TearDown();
    }

    void AddLayouts(const char* text)
    {
        std::vector<std::string> errors;
        ASSERT_TRUE(fx::ParseLayouts(text, "layouts.def", &options.layouts, &errors));
    }
    // The camera becomes the render camera, with the viewport's rendering flag set.
    void PointCamera()
    {
        cameraNode.flags &= ~kNodeDeferredUpdate;
        cameraNode.AddObject(&camera);
        cameraNode.SetWorldMatrix(TMatrix::cIdentity, TName());
        const int w = int(device->BackBuffer()->width()), h = int(device->BackBuffer()->height());
        __SetCameraDeviceSize(w, h);
        camera.SetFieldOfView(60.0f, -1.0f, 1.0f, 100.0f);
        camera.UpdateProjection(w, h);
        camera.Update();
        cameras.camera = &camera;
        cameras.SetCamera(&camera);
        cameras.SetRenderCamera(&camera);
        gShaderViewportRendering = 1;
    }
    // Clears the back buffer to black and draws the mesh through an opaque scene queue.
    void DrawThroughQueue(TShader* shader, TMesh* mesh)
    {
        TRenderQueue queue{};
        queue.name = TName("Opaque");
        queue.flags = kRenderQueueInScene;
        mesh->SetRenderQueue(&queue);
        device->Clear(gfx::ClearColor, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        gDxShaderManager->ApplyGlobalParameters();
        TRenderQueue::Render(shader, &queue);
        device->EndScene();
        mesh->SetRenderQueue(nullptr);
    }
    // The back buffer's RGB words (row 0 = top); PixelAt reads them at a screen position.
    void ReadBack()
    {
        gfx::Surface* rt = device->BackBuffer();
        width = int(rt->width());
        pixels.assign(size_t(width) * rt->height(), 0);
        gfx::Surface* copy = nullptr;
        ASSERT_EQ(device->CreateOffscreenSurface(rt->width(), rt->height(), rt->format(), gfx::Pool::SystemMem, &copy),
                  gfx::Result::Ok);
        ASSERT_EQ(device->GetRenderTargetData(rt, copy), gfx::Result::Ok);
        gfx::LockedRect locked{};
        ASSERT_EQ(copy->LockRect(&locked, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        for (uint32_t y = 0; y < rt->height(); ++y)
            memcpy(&pixels[y * width], static_cast<const uint8_t*>(locked.bits) + y * locked.pitch, size_t(width) * 4);
        copy->UnlockRect();
        copy->Release();
    }
    uint32_t PixelAt(float x, float y) const { return pixels[size_t(int(y)) * width + size_t(int(x))] & 0xFFFFFF; }

    TMeshDrawCameras cameras;
    TCameraManager* savedCameras = nullptr;
    TCamera camera;
    TNode cameraNode;
    TNode meshNode;
    std::vector<uint32_t> pixels;
    int width = 0;
};
