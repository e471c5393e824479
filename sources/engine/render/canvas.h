#pragma once
// The canvas: the engine's immediate-mode drawing of everything that is not a scene object. 2D lines,
// rectangles, circles and textured quads in aperture units (a virtual screen size mapped onto the render
// target), images and full-target quads, text through the current font, and 3D debug geometry. Primitives
// collect in vertex batches that draw on a batch state change, on overflow and at the end of a render
// pass; images draw at once.

#include <cstdint>

#include "core/math/matrix.h"
#include "engine/render/font.h"
#include "engine/system/manager.h"

class TShader;
class TTexture;
class TVertexFormat;

// One canvas vertex (28 bytes): position (x, y, z, w), texture coordinates, A8R8G8B8 colour.
struct TCanvasVertex
{
    float x, y, z, w;
    float u, v;
    uint32_t color;
};
static_assert(sizeof(TCanvasVertex) == 28);

// Canvas shader kinds of GetShader.
enum TCanvasShaderKind
{
    kCanvasShader = 0,
    kCanvasShaderAlpha = 1,
    kCanvasShaderAdd = 3,
    kCanvasShaderMul = 4,
    kCanvasShader2D = 5,
    kCanvasShader2DLine = 6,
    kCanvasShader3D = 7,
    kCanvasShader3DAlpha = 8,
    kCanvasShader3DLine = 9,
    kCanvasShader3DAdd = 10,
    kCanvasShader3DMul = 11,
};

// A8R8G8B8 of a float colour: each channel x 255 truncated (clamped to 0..1), alpha in the top byte.
uint32_t CanvasARGB(const TVector& color);

class TCanvasManager : public TManager
{
public:
    // State and fonts.
    virtual void SetColor(const TVector& color) = 0;
    // The font of that name at size x the vertical text scale becomes current.
    virtual void SetFont(const char* name, int size) = 0;
    virtual void SetDefaultFont() = 0;
    virtual TFontData* GetCurrentFont() = 0;
    // The current font's measures; -1 without a current font.
    virtual int GetTextWidthW(const char16_t* text, int length) = 0;
    virtual int GetTextWidth(const char* text, int length) = 0;
    // Text at a point or in a rectangle (left, top, right, bottom), coordinates scaled by the text scale.
    virtual void WriteText(float x, float y, const TVector& color, const char* text, int alignment) = 0;
    virtual void WriteTextW(float x, float y, const TVector& color, const char16_t* text, int alignment) = 0;
    // A text identifier translated by the localization manager; nothing when it has no text.
    virtual void WriteTextLocalized(float x, float y, const TVector& color, TName id, int alignment) = 0;
    virtual void WriteTextRect(const TFontRect& rect, const TVector& color, const char* text, int alignment) = 0;
    virtual void WriteTextRectLocalized(const TFontRect& rect, const TVector& color, TName id, int alignment) = 0;

    // Aperture.
    virtual void SetAperture(float width, float height, int fit) = 0;
    virtual void ResetAperture() = 0;
    virtual void SetApertureToViewport() = 0;
    virtual void SetApertureLock(int flag) = 0;
    virtual int IsApertureLocked() = 0;
    virtual float GetApertureWidth() = 0;
    virtual float GetApertureHeight() = 0;

    // The canvas shader of a kind; the second form also binds the texture into its first slot.
    virtual TShader* GetShader(int kind) = 0;
    virtual TShader* GetShader(int kind, TTexture* texture) = 0;

    // Batched drawing: the caller writes n vertices at the returned address.
    virtual TCanvasVertex* AllocateLines2D(int n, TShader* shader, TTexture* texture) = 0;
    virtual TCanvasVertex* AllocateLines3D(int n, TShader* shader, TTexture* texture) = 0;
    virtual TCanvasVertex* AllocateTriangles2D(int n, TShader* shader, TTexture* texture) = 0;
    virtual TCanvasVertex* AllocateTriangles3D(int n, TShader* shader, TTexture* texture) = 0;
    virtual void DrawLine3D(const TVector& a, const TVector& b, const TVector& color) = 0;
    virtual void DrawLine(float x0, float y0, float x1, float y1, const TVector& color) = 0;
    virtual void DrawBox(const TMatrix& matrix, const TVector& minimum, const TVector& maximum, const TVector& color) = 0;
    virtual void DrawRect(float x0, float y0, float x1, float y1, const TVector& color) = 0;
    virtual void DrawCircle(float x, float y, float radius, const TVector& color) = 0;
    // The first argument is not read.
    virtual void DrawSphere(const TMatrix* unused, const TVector& centre, float radius, const TVector& color,
                            float detailScale) = 0;
    virtual void DrawAxes(const TVector& position, float length) = 0;
    virtual void DrawMatrixAxes(const TMatrix& matrix, float length) = 0;
    // Angles in degrees.
    virtual void DrawFrustum(const TMatrix& matrix, float vertical, float horizontal, float nearDistance,
                             float farDistance, const TVector& color) = 0;
    virtual void DrawArrowBarb(const TVector& from, const TVector& to, const TVector& side, float headLength,
                               const TVector& color, float widthFactor) = 0;
    virtual void DrawArrow(const TVector& from, const TVector& to, float headLength, const TVector& color,
                           float widthFactor) = 0;
    // Corners as (x, y, u, v).
    virtual void DrawQuad(const float a[4], const float b[4], const float c[4], const float d[4], TShader* shader,
                          const TVector& color) = 0;
    virtual void DrawVertices(int n, const TCanvasVertex* vertices, TShader* shader) = 0;

    // Immediate drawing of the unit rectangle. Rectangles are (left, top, right, bottom); texture
    // rectangles (s0, t0, s1, t1).
    virtual void DrawImageRegion(const float rect[4], const float texRect[4], TShader* shader, const TVector& color) = 0;
    virtual void DrawImage(float left, float top, float right, float bottom, TShader* shader, const TVector& color) = 0;
    virtual void DrawFullscreenQuad(TShader* shader, const TVector& color) = 0;
    virtual const TVertexFormat* GetUnitRectVertexFormat() = 0;

    virtual void Flush() = 0;
    // Resolves the canvas's shader parameter when that has not happened yet.
    virtual void Prepare() = 0;
};

// The canvas manager (registered as "Canvas"; null until a backend is constructed).
extern TCanvasManager* gCanvasManager;

// Formatted text through the canvas (at most 2,047 characters).
void CanvasPrintf(TCanvasManager* canvas, float x, float y, const TVector& color, const char* format, ...);
void CanvasPrintfEx(TCanvasManager* canvas, float x, float y, const TVector& color, int alignment, const char* format,
                    ...);
void CanvasPrintfRect(TCanvasManager* canvas, const TFontRect& rect, const TVector& color, int alignment,
                      const char* format, ...);
// At the screen point of a world position through the render camera; nothing behind the camera or
// beyond its far plane.
void CanvasPrintf3D(TCanvasManager* canvas, const TVector& position, const TVector& color, const char* format, ...);
void CanvasPrintf3DEx(TCanvasManager* canvas, const TVector& position, const TVector& color, int alignment,
                      const char* format, ...);
