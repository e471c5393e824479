// The overlay canvas on the engine's canvas manager and font manager: the canvas in use unless the
// render side or a test installs another. Without a canvas manager nothing is drawn.

#include <cstring>

#include "engine/console/overlaycanvas.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/font.h"

namespace
{
// Takes the four floats in order, so colour arrays must be red, green, blue, alpha in whatever
// order the canvas reads its TVector.
TVector Color(const float c[4])
{
    return TVector(c[0], c[1], c[2], c[3]);
}

// The manager pointers are tested in every call instead of once, because this static object exists
// whether or not the managers do. Size queries answer 0 without a canvas manager.
class TCanvasOverlay : public TOverlayCanvas
{
public:
    void SetCanvasSize(float width, float height) override
    {
        // A locked aperture is left as it is, so the size asked for is not guaranteed to be the
        // one GetCanvasWidth returns.
        if (gCanvasManager && !gCanvasManager->IsApertureLocked())
            gCanvasManager->SetAperture(width, height, 0);
    }
    float GetCanvasWidth() override { return gCanvasManager ? gCanvasManager->GetApertureWidth() : 0.0f; }
    void SetFont(const char* face, int size) override
    {
        if (gCanvasManager)
            gCanvasManager->SetFont(face, size);
    }
    void SetDefaultFont() override
    {
        if (gCanvasManager)
            gCanvasManager->SetDefaultFont();
    }
    int GetTextWidth(const char* text) override
    {
        const int width = gCanvasManager ? gCanvasManager->GetTextWidth(text, int(strlen(text))) : 0;
        // A negative width is turned into 0, so callers can add the result to an x position
        // without moving left.
        return width < 0 ? 0 : width;
    }
    void SetUserColors(const float (*table)[4], int count) override
    {
        if (!gFontManager)
            return;
        // Only the pointer is stored here. The caller keeps the table alive while texts use it and
        // then passes null and 0, as the console does at the end of its drawing.
        gFontManager->userColors = table;
        gFontManager->userColorCount = count;
    }
    void WriteTextRect(float left, float top, float right, float bottom, const float color[4], const char* text) override
    {
        if (gCanvasManager)
            gCanvasManager->WriteTextRect(TFontRect{left, top, right, bottom}, Color(color), text, 0);
    }
    void WriteText(float x, float y, const float color[4], const char* text, int alignment) override
    {
        if (gCanvasManager)
            gCanvasManager->WriteText(x, y, Color(color), text, alignment);
    }
    void WriteText3D(const TVector& point, const float color[4], const char* text, int alignment) override
    {
        TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
        if (!gCanvasManager || !camera)
            return;
        const TVector screen = camera->WorldToScreen(point);
        // Drops points behind the camera (w not positive) and points outside the depth range,
        // where 0 is kept and 1 is not. Only depth is tested: a point off to the side still goes
        // to the canvas.
        if (screen.w <= 0.0f || screen.z < 0.0f || screen.z >= 1.0f)
            return;
        gCanvasManager->WriteText(screen.x, screen.y, Color(color), text, alignment);
    }
    void DrawImage(TTexture* texture, float left, float top, float right, float bottom, const float color[4],
                   int shaderKind) override
    {
        // The overlay's shaderKind goes to GetShader unchanged, so the two enumerations must keep
        // the same values.
        static_assert(int(kOverlayImageOpaque) == int(kCanvasShader) && int(kOverlayImageBlended) == int(kCanvasShaderAlpha));
        if (gCanvasManager)
            gCanvasManager->DrawImage(left, top, right, bottom, gCanvasManager->GetShader(shaderKind, texture),
                                      Color(color));
    }
    void DrawLine(float x0, float y0, float x1, float y1, const float color[4]) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawLine(x0, y0, x1, y1, Color(color));
    }
    void DrawLine3D(const TVector& a, const TVector& b, const float color[4]) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawLine3D(a, b, Color(color));
    }
    void DrawCircle(float x, float y, float radius, const float color[4]) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawCircle(x, y, radius, Color(color));
    }
    void DrawArrowBarb(const TVector& from, const TVector& to, const TVector& side, float headLength,
                       const float color[4], float widthFactor) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawArrowBarb(from, to, side, headLength, Color(color), widthFactor);
    }
    void DrawBox(const TVector& minimum, const TVector& maximum, const float color[4]) override
    {
        // The identity frame means that the two corners are used as given, without a further
        // transform.
        if (gCanvasManager)
            gCanvasManager->DrawBox(TMatrix::cIdentity, minimum, maximum, Color(color));
    }
    void DrawMatrixAxes(const TMatrix& frame, float length) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawMatrixAxes(frame, length);
    }
    void Flush() override
    {
        if (gCanvasManager)
            gCanvasManager->Flush();
    }
    // Opens a batch on the font manager, not the canvas; each call needs a matching EndTextBatch.
    void BeginTextBatch() override
    {
        if (gFontManager)
            gFontManager->BeginTextBatch();
    }
    void EndTextBatch() override
    {
        if (gFontManager)
            gFontManager->EndTextBatch();
    }
};

TCanvasOverlay sCanvasOverlay;
}  // namespace

// Code that installs another canvas assigns this pointer. The console tests it for null and then
// draws nothing.
TOverlayCanvas* gOverlayCanvas = &sCanvasOverlay;
