/*
 * Formats printf-style text and hands it to the canvas, at a screen point, in a rectangle or at
 * the projection of a world position. Each function turns its variable arguments into a string
 * with __VFormatTemp and passes the result on in the same call. The 3D variants share Print3D,
 * which drops the text when there is no render camera or the point's depth is out of range.
 * Callers must pass a canvas, since the pointer is used without a test.
 */
#include "engine/render/canvas.h"

#include <algorithm>
#include <cstdarg>

#include "core/system/format.h"
#include "engine/render/camera.h"

TCanvasManager* gCanvasManager = nullptr;

uint32_t CanvasARGB(const TVector& color)
{
    // Clamping first keeps the product within 0..255, so no channel spills into its neighbour's
    // byte when shifted. The cast truncates: 0.5 gives 127.5 and becomes 127.
    auto channel = [](float f) { return (uint32_t)(std::clamp(f, 0.0f, 1.0f) * 255.0f); };
    return channel(color.w) << 24 | channel(color.x) << 16 | channel(color.y) << 8 | channel(color.z);
}

namespace
{
void Print3D(TCanvasManager* canvas, const TVector& position, const TVector& color, int alignment, const char* text)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera)
        return;
    const TVector screen = camera->WorldToScreen(position);
    // Written as a negated comparison so that a NaN depth is dropped as well.
    if (!(screen.z < 1.0f))
        return;
    canvas->WriteText(screen.x, screen.y, color, text, alignment);
}
}  // namespace

void CanvasPrintf(TCanvasManager* canvas, float x, float y, const TVector& color, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = __VFormatTemp(format, args);
    va_end(args);
    canvas->WriteText(x, y, color, text, 0);
}

void CanvasPrintfEx(TCanvasManager* canvas, float x, float y, const TVector& color, int alignment, const char* format,
                    ...)
{
    va_list args;
    va_start(args, format);
    const char* text = __VFormatTemp(format, args);
    va_end(args);
    canvas->WriteText(x, y, color, text, alignment);
}

void CanvasPrintfRect(TCanvasManager* canvas, const TFontRect& rect, const TVector& color, int alignment,
                      const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = __VFormatTemp(format, args);
    va_end(args);
    canvas->WriteTextRect(rect, color, text, alignment);
}

void CanvasPrintf3D(TCanvasManager* canvas, const TVector& position, const TVector& color, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = __VFormatTemp(format, args);
    va_end(args);
    Print3D(canvas, position, color, 0, text);
}

void CanvasPrintf3DEx(TCanvasManager* canvas, const TVector& position, const TVector& color, int alignment,
                      const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = __VFormatTemp(format, args);
    va_end(args);
    Print3D(canvas, position, color, alignment, text);
}
