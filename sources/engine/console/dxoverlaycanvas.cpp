// The overlay canvas on the device canvas and its system fonts.

#include "engine/console/dxoverlaycanvas.h"

#include <cstring>

#include "directx/render/dxcanvas.h"
#include "directx/render/dxfont.h"
#include "engine/render/camera.h"

// Forwards overlay drawing to the device canvas, adapting the arguments on the way. Fonts come
// from the font manager or the default font given at construction, and colours for lines and
// circles are packed first. Text at a world point is projected through the render camera, while 3D
// lines go to the canvas in world coordinates; boxes and matrix axes are built from such lines.
TDxOverlayCanvas::TDxOverlayCanvas(TDxCanvasManager* c, TDxFontManager* f, TDxFontData* d)
    : canvas(c), fonts(f), defaultFont(d)
{
}

void TDxOverlayCanvas::SetCanvasSize(float width, float height)
{
    // A locked aperture keeps its size and the request is dropped, so read the width back with
    // GetCanvasWidth instead of assuming the one passed in.
    if (!canvas->IsApertureLocked())
        canvas->SetAperture(width, height);
}

float TDxOverlayCanvas::GetCanvasWidth()
{
    return canvas->GetApertureWidth();
}

void TDxOverlayCanvas::SetFont(const char* face, int size)
{
    // Without a font manager, face and size are ignored and the default font is used.
    canvas->SetCurrentFont(fonts ? fonts->GetFont(face, size) : defaultFont);
}

void TDxOverlayCanvas::SetDefaultFont()
{
    canvas->SetCurrentFont(defaultFont);
}

int TDxOverlayCanvas::GetTextWidth(const char* text)
{
    const int width = canvas->GetTextWidth(text, int(strlen(text)));
    // A negative width from the canvas becomes 0, so callers can add it to a position directly.
    return width < 0 ? 0 : width;
}

void TDxOverlayCanvas::SetUserColors(const float (*table)[4], int count)
{
    // Stores the pointer, not the colours, in a shared global: the table must stay alive while
    // text may still use it.
    gFontUserColors.table = table;
    gFontUserColors.count = count;
}

void TDxOverlayCanvas::WriteTextRect(float left, float top, float right, float bottom, const float color[4],
                                     const char* text)
{
    canvas->WriteTextRect(TFontRect{left, top, right, bottom}, color, text, kFontAlignLeft);
}

void TDxOverlayCanvas::WriteText(float x, float y, const float color[4], const char* text, int alignment)
{
    canvas->WriteText(x, y, color, text, alignment);
}

void TDxOverlayCanvas::WriteText3D(const TVector& point, const float color[4], const char* text, int alignment)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera)
        return;
    const TVector screen = camera->WorldToScreen(point);
    // Drops points behind the camera (w not positive) or outside the depth range, where 0 is kept
    // and 1 is not. The sides are not tested here.
    if (screen.w <= 0.0f || screen.z < 0.0f || screen.z >= 1.0f)
        return;
    canvas->WriteText(screen.x, screen.y, color, text, alignment);
}

void TDxOverlayCanvas::DrawImage(TTexture* texture, float left, float top, float right, float bottom,
                                 const float color[4])
{
    canvas->DrawImage(left, top, right, bottom, canvas->GetShader(1, texture), color);
}

void TDxOverlayCanvas::DrawLine(float x0, float y0, float x1, float y1, const float color[4])
{
    canvas->DrawLine(x0, y0, x1, y1, TDxCanvasManager::PackColor(color));
}

void TDxOverlayCanvas::DrawLine3D(const TVector& a, const TVector& b, const float color[4])
{
    const float p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z};
    canvas->DrawLine3D(p, q, TDxCanvasManager::PackColor(color));
}

void TDxOverlayCanvas::DrawCircle(float x, float y, float radius, const float color[4])
{
    canvas->DrawCircle(x, y, radius, TDxCanvasManager::PackColor(color));
}

void TDxOverlayCanvas::DrawBox(const TVector& lo, const TVector& hi, const float color[4])
{
    // The twelve edges: four along each axis.
    for (int axis = 0; axis < 3; ++axis)
        for (int corner = 0; corner < 4; ++corner)
        {
            // The edge runs along axis from lo to hi, and the two bits of corner choose lo or hi
            // for the other axes. With axis 0 and corner 1 it goes from (lo.x, hi.y, lo.z) to
            // (hi.x, hi.y, lo.z). Indexing from x relies on x, y and z lying next to each other in
            // TVector.
            float a[3], b[3];
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            a[axis] = (&lo.x)[axis];
            b[axis] = (&hi.x)[axis];
            a[u] = b[u] = (corner & 1) ? (&hi.x)[u] : (&lo.x)[u];
            a[v] = b[v] = (corner & 2) ? (&hi.x)[v] : (&lo.x)[v];
            DrawLine3D(TVector(a[0], a[1], a[2], 1), TVector(b[0], b[1], b[2], 1), color);
        }
}

void TDxOverlayCanvas::DrawMatrixAxes(const TMatrix& frame, float length)
{
    static const float kAxisColors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const TVector origin(frame.m[3][0], frame.m[3][1], frame.m[3][2], 1);
    for (int axis = 0; axis < 3; ++axis)
        DrawLine3D(origin,
                   TVector(origin.x + frame.m[axis][0] * length, origin.y + frame.m[axis][1] * length,
                           origin.z + frame.m[axis][2] * length, 1),
                   kAxisColors[axis]);
}

void TDxOverlayCanvas::Flush()
{
    canvas->Flush();
}
