/*
 * Answers engine calls from the running physics, viewport and render device, and chains itself in
 * during static initialisation. Each call tests the managers it needs at the time of the call,
 * because the object is installed before they need exist. Screen size and deferred support fall
 * back to `previous` while the device is not ready; the ray cast, viewport and text calls do not.
 */
#include "farm/gamelogic/frameseamengine.h"

#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/render/font.h"
#include "engine/render/rendermanager.h"
#include "engine/render/renderers.h"
#include "engine/render/viewport.h"
#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/gamedynamics.h"

namespace
{
// The first viewport of the current viewport set, or null.
TViewport* MainViewport()
{
    return gViewportManager ? gViewportManager->GetMainViewport() : nullptr;
}

bool DeviceReady()
{
    return gDeviceManager && gRenderDeviceReady && gRenderDeviceReady();
}

class TEngineFrame : public TFrameEngineSeamChain
{
public:
    int DynamicsRayCast(const TVector& from, const TVector& to, uint32_t mask, TNode* ignore, TVector* hit) override
    {
        TVector direction(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
        const float length = direction.Length();
        // Written as a negated comparison so that a NaN length is refused along with zero, before
        // the division below.
        if (!gGameDynamics || !(length > 0.0f))
            return 0;
        // The ray cast takes a unit direction and a separate length: from (0,0,0) to (0,0,10)
        // gives (0,0,1) and 10.
        direction = direction.GetScaled(1.0f / length);
        TGameRayHit result = {};
        if (!gGameDynamics->RayCast(from, direction, length, mask, ignore, &result))
            return 0;
        if (hit)
            *hit = result.point;
        return 1;
    }

    void ViewportSetCamera(TCamera* camera) override
    {
        if (TViewport* viewport = MainViewport())
            viewport->SetCamera(camera);
    }

    // The viewport's draw flag (bit 1) is what switches it on and off.
    void ViewportEnable(int flag) override
    {
        if (TViewport* viewport = MainViewport())
            viewport->SetDrawScenes(flag);
    }

    // The renderer learns its support when the device starts; before that the answer is not known.
    int DeferredRenderingSupported() override
    {
        if (!DeviceReady())
            return previous->DeferredRenderingSupported();
        return __GetDeferredRenderer()->supported ? 1 : 0;
    }

    void SetPerformanceScore(int score) override
    {
        if (gDeviceManager)
            gDeviceManager->SetGraphicsPerformance(score);
        // Forwarded even when the device took the score, so older links see it too.
        previous->SetPerformanceScore(score);
    }

    int GetScreenWidth() override
    {
        const int width = DeviceReady() ? gDeviceManager->GetWidth() : 0;
        return width > 0 ? width : previous->GetScreenWidth();
    }

    int GetScreenHeight() override
    {
        const int height = DeviceReady() ? gDeviceManager->GetHeight() : 0;
        return height > 0 ? height : previous->GetScreenHeight();
    }

    void DrawText(const char* font, int size, const TColor& color, float x, float y, const char* text) override
    {
        if (!gCanvasManager || !text)
            return;
        if (font)
            gCanvasManager->SetFont(font, size);
        // The text is already formatted: print it as it is.
        CanvasPrintf(gCanvasManager, x, y, TVector(color.r, color.g, color.b, color.a), "%s", text);
    }
};

TEngineFrame sEngine;

struct TInstall
{
    // sInstall is defined after sEngine, so the seam is constructed before it is chained. The slot
    // is valid by then because gFrameSeams is constant-initialised.
    TInstall() { __InstallEngineSeams(); }
} sInstall;
}  // namespace

void __InstallEngineSeams()
{
    __ChainSeam(&sEngine, gFrameSeams.engine);
}
