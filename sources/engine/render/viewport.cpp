/*
 * Draws the screen in numbered passes, one for each RenderManager call. Pass 0 walks the viewport
 * set: a viewport flagged for it becomes current, is applied, may bring its own renderer and is
 * then handed to the current renderer. Pass 2 draws three overlay queues of the first scene, and
 * the other passes go straight to the current renderer. The set, the current viewport and the
 * cached overlay shaders are forgotten when the cluster is cleared, while full-screen rectangles
 * are refitted after a cluster load and a device restore.
 */
#include "engine/render/viewport.h"

#include "engine/render/camera.h"
#include "engine/render/rendermanager.h"
#include "engine/render/renderscene.h"
#include "engine/render/shader.h"
#include "engine/system/prototype.h"

TViewportManager* gViewportManager = nullptr;

namespace
{
// Built on first use: the viewport manager of the device layer is constructed in another unit.
TClusterClass<TViewportSet, "TViewportSet">& ViewportSetInfo()
{
    static TClusterClass<TViewportSet, "TViewportSet"> info(nullptr);
    return info;
}

struct TViewportSetClassMembers
{
    TViewportSetClassMembers()
    {
        // Offset 8 is aViewport, behind the 4-byte word and viewportCount. It must follow any
        // change to the layout of TViewportSet.
        ViewportSetInfo().AddMember(kClusterMemberReference, 8, kClassViewport, kViewportSetMaxViewports, "aViewport");
    }
} sViewportSetClassMembers;

struct TOverlay
{
    const char* queue;
    const char* shader;
    const char* step;
};
// The row number is also the index into overlayShaders, and the rows are drawn in this order, so a
// new row needs a larger array and a higher loop bound in RenderOverlays.
const TOverlay kOverlays[3] = {
    {"Overlay blend", "Shader_overlayblend", "overlay blend"},
    {"Overlay add", "Shader_overlayadd", "overlay add"},
    {"Overlay mul", "Shader_overlaymul", "overlay mul"},
};
}  // namespace

// ---------------------------------------------------------------------------
// TViewport

TViewport::TViewport()
    : word(0), flags(0), backgroundColor(0), pCamera(nullptr), pRenderer(nullptr), left(0), top(0), right(0), bottom(0),
      sceneCount(0), aRenderScene()
{
}

TViewport::~TViewport() {}

void TViewport::SetRect(float l, float t, float r, float b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

// ---------------------------------------------------------------------------
// TViewportManager

TViewportManager::TViewportManager() : viewportSet(nullptr), currentViewport(nullptr), overlayShaders()
{
    gViewportManager = this;
    AddArray(sets, &ViewportSetInfo());
}

TViewportManager::~TViewportManager()
{
    // A manager constructed later may have taken over the global, which must then stay as it is.
    if (gViewportManager == this)
        gViewportManager = nullptr;
}

void TViewportManager::BeginManager()
{
    gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

void TViewportManager::OnDeviceRestored()
{
    FitFullscreenViewports();
}

void TViewportManager::FitFullscreenViewports()
{
    if (!gDeviceManager)
        return;
    const float width = float(gDeviceManager->GetWidth());
    const float height = float(gDeviceManager->GetHeight());
    // Without a device size the rectangles keep their old values instead of collapsing to nothing.
    if (width <= 0 || height <= 0)
        return;
    for (int i = 0; i < GetViewportCount(); ++i)
    {
        TViewport* v = GetViewportAt(i);
        if (v->flags & kViewportFullscreen)
            v->SetRect(0, 0, width, height);
    }
}

void TViewportManager::OnClusterLoad()
{
    FitFullscreenViewports();
}

void TViewportManager::OnClusterClear()
{
    viewportSet = nullptr;
    currentViewport = nullptr;
    // A null entry makes RenderOverlays look the shader up again by name.
    for (TShader*& s : overlayShaders)
        s = nullptr;
}

void TViewportManager::RenderViewportScenes(TViewport* viewport, TShader* shader)
{
    if (!(viewport->flags & kViewportDrawScenes) || !gRenderSceneManager)
        return;
    // An empty scene list leaves the choice of scenes to the scene manager. Otherwise at most
    // eight entries are drawn in list order, and null ones are skipped.
    if (viewport->sceneCount <= 0)
    {
        gRenderSceneManager->RenderScenes(shader);
        return;
    }
    const int count = viewport->sceneCount < kViewportMaxScenes ? viewport->sceneCount : kViewportMaxScenes;
    for (int i = 0; i < count; ++i)
        if (viewport->aRenderScene[i])
            gRenderSceneManager->RenderScene(shader, viewport->aRenderScene[i]);
}

void TViewportManager::RenderViewport(TViewport* viewport)
{
    currentViewport = viewport;
    gShaderViewportRendering = 1;
    viewport->Apply();
    // A viewport's own renderer is replaced by the forward renderer while it is disabled. A
    // viewport without one begins no frame here and uses whichever renderer is current.
    if (viewport->pRenderer)
    {
        TRenderer* own = viewport->pRenderer;
        TRenderer* renderer = own->enabled ? own : gRenderManager->GetRenderer(kRendererForward);
        gRenderManager->rendererLock = 0;
        gRenderManager->GetActiveRenderer(renderer);
        renderer->BeginFrame();
    }
    if (TRenderer* active = gRenderManager->GetCurrentRenderer())
        active->RenderPass(viewport, 0);
}

void TViewportManager::RenderViewportSet(TViewportSet* set)
{
    const int count = set->viewportCount < kViewportSetMaxViewports ? set->viewportCount : kViewportSetMaxViewports;
    for (int i = 0; i < count; ++i)
        if (set->aViewport[i] && (set->aViewport[i]->flags & kViewportInSet))
            RenderViewport(set->aViewport[i]);
    // RenderViewport moved currentViewport along the set, so it goes back to the main viewport,
    // even if that one lacks kViewportInSet and was not drawn.
    currentViewport = count > 0 ? set->aViewport[0] : nullptr;
    gShaderViewportRendering = currentViewport ? 1 : 0;
}

void TViewportManager::RenderOverlays()
{
    if (!gRenderSceneManager || gRenderSceneManager->GetSceneCount() <= 0)
        return;
    TRenderScene* scene = gRenderSceneManager->GetScene(0);
    bool swapped = false;
    for (int i = 0; i < 3; ++i)
    {
        TRenderQueue* queue = TRenderScene::FindRenderQueue(scene, TName(kOverlays[i].queue));
        // Testing for an empty queue first means that a frame without overlays costs no shader
        // lookup and no target swap.
        if (!queue || !queue->lObject.pFirst)
            continue;
        if (!overlayShaders[i] && gShaderManager)
            overlayShaders[i] = gShaderManager->FindShader(TName(kOverlays[i].shader));
        // The target is swapped once, before the first queue that has something to draw. Later
        // overlays add to the same target.
        if (!swapped)
        {
            gRenderManager->SwapRenderTarget(kBindKeep | kBindDepth, 0, 1.0f);
            swapped = true;
        }
        if (__RequestShader(overlayShaders[i]))
            TRenderQueue::Render(overlayShaders[i], queue);
        gRenderManager->RecordPipelineStep(kOverlays[i].step, overlayShaders[i]);
    }
}

void TViewportManager::RenderPass(int value)
{
    TRenderer* active = gRenderManager->GetCurrentRenderer();
    // Pass 10 gives the renderer the first viewport of the set, or null if the set is empty, and
    // does nothing without a set. Passes other than 0, 2 and 10 carry no viewport.
    switch (value)
    {
    case 0:
        if (viewportSet)
            RenderViewportSet(viewportSet);
        return;
    case 2:
        RenderOverlays();
        return;
    case 10:
        if (viewportSet && active)
            active->RenderPass(viewportSet->viewportCount > 0 ? viewportSet->aViewport[0] : nullptr, 10);
        return;
    default:
        if (active)
            active->RenderPass(nullptr, value);
        return;
    }
}

void TViewportManager::RenderManager()
{
    RenderPass(currentValue);
}
