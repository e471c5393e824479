#include "farm/gamelogic/screen.h"

#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/render/font.h"
#include "engine/render/rendermanager.h"
#include "engine/render/renderers.h"
#include "engine/render/viewport.h"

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
}  // namespace

int __ScreenWidth()
{
    const int width = DeviceReady() ? gDeviceManager->GetWidth() : 0;
    return width > 0 ? width : 1920;
}

int __ScreenHeight()
{
    const int height = DeviceReady() ? gDeviceManager->GetHeight() : 0;
    return height > 0 ? height : 1080;
}

void __SetViewportCamera(TCamera* camera)
{
    if (TViewport* viewport = MainViewport())
        viewport->SetCamera(camera);
}

// The viewport's draw flag (bit 1) is what switches it on and off.
void __EnableViewport(int on)
{
    if (TViewport* viewport = MainViewport())
        viewport->SetDrawScenes(on);
}

int __DeferredRenderingSupported()
{
    if (!DeviceReady())
        return 1;
    return __GetDeferredRenderer()->supported ? 1 : 0;
}

void __SetGraphicsPerformance(int score)
{
    if (gDeviceManager)
        gDeviceManager->SetGraphicsPerformance(score);
}

void __DrawScreenText(const char* font, int size, const TColor& color, float x, float y, const char* text)
{
    if (!gCanvasManager || !text)
        return;
    if (font)
        gCanvasManager->SetFont(font, size);
    // The text is already formatted: print it as it is.
    CanvasPrintf(gCanvasManager, x, y, TVector(color.r, color.g, color.b, color.a), "%s", text);
}
