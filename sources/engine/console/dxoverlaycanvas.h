/*
 * Declares the concrete TOverlayCanvas: drawing code holds the base interface and reaches these
 * overrides by virtual call. The constructor takes the canvas, the font manager and a default
 * font, and the object keeps one pointer to each for its methods to share. SetFont and
 * SetDefaultFont choose the font, so they come before the text and width calls meant to use it.
 */
#pragma once
// The overlay canvas on the device canvas and its system fonts.

#include "engine/console/overlaycanvas.h"

// Forward declarations are enough because the class holds pointers to these types and no objects
// of them.
class TDxCanvasManager;
class TDxFontData;
class TDxFontManager;

class TDxOverlayCanvas : public TOverlayCanvas
{
public:
    // The default font is the one SetDefaultFont selects (it may be null: texts are then not drawn).
    TDxOverlayCanvas(TDxCanvasManager* canvas, TDxFontManager* fonts, TDxFontData* defaultFont);

    void SetCanvasSize(float width, float height) override;
    float GetCanvasWidth() override;
    void SetFont(const char* face, int size) override;
    void SetDefaultFont() override;
    int GetTextWidth(const char* text) override;
    void SetUserColors(const float (*table)[4], int count) override;
    void WriteTextRect(float left, float top, float right, float bottom, const float color[4], const char* text) override;
    void WriteText(float x, float y, const float color[4], const char* text, int alignment) override;
    void WriteText3D(const TVector& point, const float color[4], const char* text, int alignment) override;
    void DrawImage(TTexture* texture, float left, float top, float right, float bottom, const float color[4]) override;
    void DrawLine(float x0, float y0, float x1, float y1, const float color[4]) override;
    void DrawLine3D(const TVector& a, const TVector& b, const float color[4]) override;
    void DrawCircle(float x, float y, float radius, const float color[4]) override;
    void DrawBox(const TVector& minimum, const TVector& maximum, const float color[4]) override;
    void DrawMatrixAxes(const TMatrix& frame, float length) override;
    void Flush() override;

private:
    // The class declares no destructor, so it does not release these three objects itself.
    TDxCanvasManager* canvas;
    TDxFontManager* fonts;
    TDxFontData* defaultFont;
};
