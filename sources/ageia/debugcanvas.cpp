// The debug canvas of the physics drawing over the engine's canvas: lines, boxes, spheres and axes in
// the canvas's 3D line batch, text at projected points through the current font.
#include "ageia/collision.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"

namespace
{
// Debug colours keep red in the low byte, alpha in the high one.
TVector Color(uint32_t c)
{
    // Each byte maps from 0..255 to 0..1: 0x800000FF gives red 1, green 0, blue 0 and alpha
    // 128/255, about 0.5. The top byte needs no mask because the shift is unsigned.
    return TVector(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
                   float(c >> 24) / 255.0f);
}

// Holds no state of its own. The canvas manager is tested on every call, so drawing without one is
// silently dropped rather than failing.
class TCanvasDebugCanvas : public TDebugCanvas
{
public:
    void SelectFont(const char* face, int size) override
    {
        if (gCanvasManager)
            gCanvasManager->SetFont(face, size);
    }
    void PolyLine(const TVector* points, int count, uint32_t colour) override
    {
        // Joins neighbouring points only, so the line stays open: 4 points give 3 segments, and 0
        // or 1 point draws nothing.
        for (int i = 1; gCanvasManager && i < count; ++i)
            gCanvasManager->DrawLine3D(points[i - 1], points[i], Color(colour));
    }
    void Line(const TVector& a, const TVector& b, uint32_t colour) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawLine3D(a, b, Color(colour));
    }
    void Axes(const TMatrix& frame, float size) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawMatrixAxes(frame, size);
    }
    void Sphere(const TVector& centre, float radius, uint32_t colour) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawSphere(nullptr, centre, radius, Color(colour), 1.0f);
    }
    void Box(const TMatrix& frame, const TVector& min, const TVector& max, uint32_t colour) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawBox(frame, min, max, Color(colour));
    }
    void Text(const TVector& position, uint32_t colour, const char* text) override
    {
        // The text goes in as an argument of "%s", so a percent sign inside it is printed and not
        // read as a format.
        if (gCanvasManager)
            CanvasPrintf3D(gCanvasManager, position, Color(colour), "%s", text);
    }
    // Without a render camera the result is false and x and y stay unwritten. With one, both are
    // written even when the depth test fails, so callers must go by the result.
    bool Project(const TVector& position, float* x, float* y) override
    {
        TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
        if (!camera)
            return false;
        const TVector screen = camera->WorldToScreen(position);
        *x = screen.x;
        *y = screen.y;
        return screen.z < 1.0f;
    }
    void ScreenText(float x, float y, uint32_t colour, const char* text) override
    {
        if (gCanvasManager)
            gCanvasManager->WriteText(x, y, Color(colour), text, 0);
    }
    void Flush() override
    {
        if (gCanvasManager)
            gCanvasManager->Flush();
    }
};

TCanvasDebugCanvas sCanvasDebugCanvas;
}  // namespace

TDebugCanvas* gDebugCanvas = &sCanvasDebugCanvas;
