#pragma once
// Viewports of the device layer: the viewport record with its device viewport, the viewport manager
// ("Viewport", "Dx") that owns every viewport, and the full-screen drawing the renderers use.

#include <cstdint>

#include "core/system/templates/marray.h"
#include "engine/render/rendermanager.h"
#include "engine/render/vertexformat.h"
#include "engine/render/viewport.h"
#include "engine/system/prototype.h"
#include "gfx/gfx.h"

// The device viewport record (D3DVIEWPORT9 layout).
struct TDxViewportRecord
{
    uint32_t x, y, width, height;
    float minDepth, maxDepth;
};
static_assert(sizeof(TDxViewportRecord) == 24);

class TDxViewport : public TViewport
{
public:
    TDxViewport();
    ~TDxViewport() override;
    ONDA_PROTOTYPE_GETTER(TDxViewport)

    float GetMinDepth() override { return record.minDepth; }
    float GetMaxDepth() override { return record.maxDepth; }
    void SetRect(float left, float top, float right, float bottom) override;
    void SetMinDepth(float value) override { record.minDepth = value; }
    void SetMaxDepth(float value) override { record.maxDepth = value; }
    void SetDrawScenes(int flag) override;
    void SetCamera(TCamera* camera) override { pCamera = camera; }
    void Apply() override;

    TDxViewportRecord record;
};

class TDxViewportManager : public TViewportManager
{
public:
    TDxViewportManager();
    ~TDxViewportManager() override;

    // TManager
    void BeginManager() override;
    void EndManager() override;
    int SetArray(int classId, void* elements, int count) override;

    int GetViewportCount() override { return viewports.GetCount(); }
    TViewport* GetViewportAt(int index) override { return viewports[index]; }
    // Appends a new viewport (its first word given), to the set when asked; fatal while locked.
    virtual TDxViewport* __CreateViewport(uint32_t word, int addToSet);

    MArray<TDxViewport, 1, 1024> viewports;
};
extern TDxViewportManager* gDxViewportManager;

// Full-screen drawing through the canvas vertex: the unit rectangle with the screen and texture
// transforms (1, 0, 1, 0), white, "CanvasColor" white.
class TDxRenderScreen : public TRenderScreen, public TDeviceMethods
{
public:
    void DrawFullscreen(TShader* shader) override;
    void CopyTexture(TTexture* texture) override;
    void CopyThumbnail(TRenderTarget* target, TTexture* texture, int x, int y, int size) override;
    void ClearTarget(TRenderTarget* target, uint32_t color) override;
    void DrawImage(TTexture* texture, float x, float y, float width, float height) override;
    void DrawText(float x, float y, const char* text) override;
    // TDeviceMethods: the rectangle's buffers go with the device.
    void OnDeviceChanging() override { Release(); }
    void OnDeviceDestroy() override { Release(); }

    void Release();
    // Draws the unit rectangle with the shader and the screen and texture transforms.
    void _Draw(TShader* shader, const float screen[4], const float texture[4]);

    gfx::VertexBuffer* buffer = nullptr;
    gfx::VertexLayout* layout = nullptr;
    TVertexFormat format;
    TShader* copyShader = nullptr;
};
extern TDxRenderScreen gDxRenderScreen;
