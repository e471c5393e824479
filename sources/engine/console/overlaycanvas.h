#pragma once
// What the console and the information overlay draw through: the canvas with its fonts, reached
// through this interface so that the render side supplies the drawing (and tests a recorder).

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/link.h"

class TTexture;

// Canvas shader kinds of images (the canvas's GetShader kinds).
enum
{
    kOverlayImageOpaque = 0,
    kOverlayImageBlended = 1,
};

enum
{
    kOverlayAlignLeft = 0,
    kOverlayAlignCenter = 1,
    kOverlayAlignRight = 2,
};

class TOverlayCanvas
{
public:
    virtual ~TOverlayCanvas() {}

    // The canvas's aperture follows the device size.
    virtual void SetCanvasSize(float width, float height) = 0;
    virtual float GetCanvasWidth() = 0;
    // Fonts: a system font by face name and pixel size, or the canvas's default font.
    virtual void SetFont(const char* face, int size) = 0;
    virtual void SetDefaultFont() = 0;
    // Width in pixels of a text with its inline codes in the current font.
    virtual int GetTextWidth(const char* text) = 0;
    // The colours the codes "^A"... select (count entries of r, g, b, a).
    virtual void SetUserColors(const float (*table)[4], int count) = 0;
    // A text with its inline codes, unformatted, in a rectangle (left-aligned, top).
    virtual void WriteTextRect(float left, float top, float right, float bottom, const float color[4],
                               const char* text) = 0;
    // A text at a point: left-aligned from x, centred on x or right-aligned ending at x.
    virtual void WriteText(float x, float y, const float color[4], const char* text, int alignment) = 0;
    // A text at a 3D point; nothing when the point lies behind the render camera.
    virtual void WriteText3D(const TVector& point, const float color[4], const char* text, int alignment) = 0;
    // A texture in a screen rectangle through the canvas shader of a kind (kOverlayImageOpaque, or
    // kOverlayImageBlended: blended over what is there by the colour's alpha).
    virtual void DrawImage(TTexture* texture, float left, float top, float right, float bottom, const float color[4],
                           int shaderKind) = 0;
    virtual void DrawLine(float x0, float y0, float x1, float y1, const float color[4]) = 0;
    virtual void DrawLine3D(const TVector& a, const TVector& b, const float color[4]) = 0;
    virtual void DrawCircle(float x, float y, float radius, const float color[4]) = 0;
    // One barb of an arrow from a point to a point: its head of the given length, spread along the side
    // vector by the width factor.
    virtual void DrawArrowBarb(const TVector& from, const TVector& to, const TVector& side, float headLength,
                               const float color[4], float widthFactor) = 0;
    // An axis-aligned box between two corners.
    virtual void DrawBox(const TVector& minimum, const TVector& maximum, const float color[4]) = 0;
    // The three axes of a frame, each of the given length.
    virtual void DrawMatrixAxes(const TMatrix& frame, float length) = 0;
    // The batched drawing is drawn now.
    virtual void Flush() = 0;
    // Texts between these two are drawn together (at the end, or before anything else is drawn).
    virtual void BeginTextBatch() {}
    virtual void EndTextBatch() {}
};

// The canvas in use: by default the engine's canvas manager (nothing is drawn without one).
extern TOverlayCanvas* gOverlayCanvas;

class TCamera;

// What the console and the debug manager need of the render side's viewports (installed by it).
struct TOverlayLink
{
    // The device's current size in pixels (default: the device manager's; 0 without one).
    void (*getDeviceSize)(int* width, int* height) = nullptr;
    // The number of viewports of the viewport manager (null: none).
    int (*getViewportCount)() = nullptr;
    // Whether the viewport manager has a main viewport (null: none).
    int (*hasMainViewport)() = nullptr;
    // Gives a camera to the main viewport (null: nothing).
    void (*setMainViewportCamera)(TCamera* camera) = nullptr;
    // The render manager: keep drawing into its current scene target; its frame-clear flags; its
    // pipeline-recording switch, the release of its pipeline view and the drawing of it (default: the
    // engine's render manager, while a device exists; null: nothing).
    void (*keepSceneTarget)() = nullptr;
    void (*setFrameClearFlags)(uint32_t flags) = nullptr;
    void (*setPipelineRecording)(int on) = nullptr;
    int (*getPipelineRecording)() = nullptr;
    void (*releasePipelineView)() = nullptr;
    void (*drawPipelineView)() = nullptr;
    // The five phase times of the main loop's last frame (ms): s, u, r, p, f (default: the device
    // manager's; null: zeros).
    void (*getPhaseTimes)(float times[5]) = nullptr;
};
extern TOverlayLink gOverlayLink;

// What the information overlay asks of the game's physics and render features, which are built
// above the console.
class TOverlayMethods
{
public:
    virtual ~TOverlayMethods() = default;
    // The collision manager's closest hit along the ray: non-zero on a hit, with its position.
    virtual int RayCast(const TVector& origin, const TVector& direction, float length, TVector* hit) = 0;
    // The shadow manager's three shadow-map textures: non-zero while its shadow maps exist.
    virtual int GetShadowMaps(TTexture* maps[3]) = 0;
};
extern TLink<TOverlayMethods> gOverlay;

// The device size through the link.
void __GetOverlayDeviceSize(int* width, int* height);
