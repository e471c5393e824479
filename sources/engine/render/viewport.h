#pragma once
// Viewports: rectangles of the screen with a camera, an optional renderer of their own, a background
// colour and the scenes they show; viewport sets group the viewports that are drawn. The viewport
// manager ("Viewport") draws the set, runs the numbered renderer passes and draws the screen overlays.

#include <cstdint>

#include "engine/render/device.h"
#include "engine/system/manager.h"

class TCamera;
class TRenderer;
class TRenderScene;
class TShader;

enum : int32_t
{
    kClassViewport = 46,
    kClassViewportSet = 47,
    kViewportMaxScenes = 8,
    kViewportSetMaxViewports = 8,
};

// Viewport flags.
enum : uint32_t
{
    kViewportDrawScenes = 0x2,
    kViewportFullscreen = 0x4,
    kViewportClearDepth = 0x8,  // the forward renderer clears depth as well as stencil
    kViewportInSet = 0x40,      // drawn by its set
};

// The engine part of a viewport record (the backend adds its device viewport record).
class TViewport
{
public:
    TViewport();
    virtual ~TViewport();
    virtual float GetMinDepth() = 0;
    virtual float GetMaxDepth() = 0;
    virtual void SetRect(float left, float top, float right, float bottom);
    virtual void SetMinDepth(float value) = 0;
    virtual void SetMaxDepth(float value) = 0;
    virtual void SetDrawScenes(int flag) = 0;
    virtual void SetCamera(TCamera* camera) = 0;
    virtual void Apply() = 0;

    uint32_t word;
    uint32_t flags;
    uint32_t backgroundColor;
    TCamera* pCamera;
    TRenderer* pRenderer;
    float left, top, right, bottom;
    int32_t sceneCount;
    TRenderScene* aRenderScene[kViewportMaxScenes];
};

struct TViewportSet
{
    uint32_t word;
    int32_t viewportCount;
    TViewport* aViewport[kViewportSetMaxViewports];
};
static_assert(sizeof(TViewportSet) == 40);

class TViewportManager : public TManager, public TDeviceMethods, public TClusterMethods
{
public:
    TViewportManager();
    ~TViewportManager() override;

    // TManager
    void BeginManager() override;
    void RenderManager() override;
    // TDeviceMethods
    void OnDeviceRestored() override;
    // TClusterMethods
    void OnClusterClear() override;
    // Loaded full-screen viewports take the device size at once (not only after the next device reset).
    void OnClusterLoad() override;
    // Every full-screen viewport gets the rectangle of the device (nothing without a device size).
    void FitFullscreenViewports();

    virtual int GetViewportCount() = 0;
    virtual TViewport* GetViewportAt(int index) = 0;

    void RenderViewportScenes(TViewport* viewport, TShader* shader);
    void RenderViewport(TViewport* viewport);
    void RenderViewportSet(TViewportSet* set);
    void RenderOverlays();
    void RenderPass(int value);

    TViewportSet* GetViewportSet() const { return viewportSet; }
    // The main viewport: the first of the current set, or null.
    TViewport* GetMainViewport() const
    {
        return viewportSet && viewportSet->viewportCount > 0 ? viewportSet->aViewport[0] : nullptr;
    }
    void SetViewportSet(TViewportSet* set) { viewportSet = set; }
    TViewport* GetCurrentViewport() const { return currentViewport; }

    TViewportSet* viewportSet;
    TViewport* currentViewport;
    MArray<TViewportSet, 1, 1024> sets;
    // Overlay shaders, found on first use.
    TShader* overlayShaders[3];
};
extern TViewportManager* gViewportManager;
