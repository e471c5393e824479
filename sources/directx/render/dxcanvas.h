#pragma once
// The canvas: immediate-mode 2D and 3D drawing collected in four vertex batches, drawn through the
// canvas shaders. Coordinates of 2D drawing are in aperture units, mapped onto the render target by
// the screen transform.

#include <cstdint>
#include <vector>

class TDxFontData;
struct TFontRect;

// One canvas vertex (28 bytes): position (x, y, z, w), texture coordinates, A8R8G8B8 colour.
struct TCanvasVertex
{
    float x, y, z, w;
    float u, v;
    uint32_t color;
};
static_assert(sizeof(TCanvasVertex) == 28);

enum TCanvasBatchKind
{
    kCanvasLines2D = 0,
    kCanvasLines3D = 1,
    kCanvasTriangles2D = 2,
    kCanvasTriangles3D = 3,
    kCanvasBatchCount = 4,
};

enum TCanvasPrimitive
{
    kCanvasLineList,
    kCanvasTriangleList,
};

// What the canvas draws through: shaders found by name with their first texture slot, the shared
// "CanvasColor" parameter, a batch's vertices drawn with a shader, the unit rectangle drawn at once.
class TCanvasDevice
{
public:
    virtual ~TCanvasDevice() = default;
    virtual void* FindShader(const char* name) = 0;
    virtual void* GetShaderTexture(void* shader) = 0;
    virtual void SetShaderTexture(void* shader, void* texture) = 0;
    // Width and height of a texture (0 for none).
    virtual void GetTextureSize(void* texture, float* width, float* height) = 0;
    virtual void SetColor(const float color[4]) = 0;
    virtual void DrawVertices(TCanvasPrimitive primitive, void* shader, const TCanvasVertex* vertices, int count) = 0;
    virtual void DrawUnitRect(void* shader) = 0;
    // The render manager's scene-open flag.
    virtual bool IsSceneOpen() = 0;
};

// Screen-matrix block read by the canvas shaders: 0 screen, 1 texture, 2 aperture transform, each
// (x scale, x offset, y scale, y offset).
extern float gCanvasScreenMatrix[3][4];

struct TDxCanvasBatch
{
    int32_t count = 0;
    int32_t capacity = 0;
    TCanvasVertex* block = nullptr;  // null while no block is locked
    void* shader = nullptr;
    void* texture = nullptr;
    TCanvasPrimitive primitive = kCanvasLineList;
    std::vector<TCanvasVertex> storage;
};

class TDxCanvasManager
{
public:
    static constexpr int kCapacity[kCanvasBatchCount] = {2048, 8192, 1152, 768};
    static const char* const kDefaultShader[kCanvasBatchCount];

    explicit TDxCanvasManager(TCanvasDevice* device);

    // Packs four floats (r, g, b, a in 0..1) to A8R8G8B8.
    static uint32_t PackColor(const float color[4]);
    // The canvas shader name of a kind (kind 2 is a fatal error).
    static const char* GetShaderName(int kind);

    void SetColor(const float color[4]) { device->SetColor(color); }
    void* GetShader(int kind);
    void* GetShader(int kind, void* texture);

    // Text through the current font, coordinates scaled by the text scale. Without a font: a warning.
    void SetCurrentFont(TDxFontData* font) { currentFont = font; }
    TDxFontData* GetCurrentFont() const { return currentFont; }
    int GetTextWidth(const char* text, int length);
    int GetTextWidthW(const char16_t* text, int length);
    void WriteText(float x, float y, const float color[4], const char* text, int alignment);
    void WriteTextW(float x, float y, const float color[4], const char16_t* text, int alignment);
    void WriteTextRect(const TFontRect& rect, const float color[4], const char* text, int alignment);

    // Aperture.
    void SetApertureSize(float width, float height, float xScale, float yScale);
    void SetAperture(float width, float height) { SetApertureSize(width, height, 1, 1); }
    void SetApertureLock(int flag, float renderWidth, float renderHeight);
    int IsApertureLocked() const { return apertureLock; }
    float GetApertureWidth() const { return apertureWidth; }
    float GetApertureHeight() const { return apertureHeight; }
    // Device ready with a render size: the aperture follows it unless locked.
    void OnDeviceReady(float renderWidth, float renderHeight);

    // Batched drawing: the caller writes n vertices at the returned address.
    TCanvasVertex* AllocateLines2D(int n, void* shader, void* texture) { return Allocate(kCanvasLines2D, n, shader, texture); }
    TCanvasVertex* AllocateLines3D(int n, void* shader, void* texture) { return Allocate(kCanvasLines3D, n, shader, texture); }
    TCanvasVertex* AllocateTriangles2D(int n, void* shader, void* texture) { return Allocate(kCanvasTriangles2D, n, shader, texture); }
    TCanvasVertex* AllocateTriangles3D(int n, void* shader, void* texture) { return Allocate(kCanvasTriangles3D, n, shader, texture); }

    void DrawLine(float x0, float y0, float x1, float y1, uint32_t color);
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t color);
    void DrawCircle(float x, float y, float radius, uint32_t color);
    void DrawLine3D(const float a[3], const float b[3], uint32_t color);
    // Corners a, b, c, d as (x, y, u, v).
    void DrawQuad(const float a[4], const float b[4], const float c[4], const float d[4], void* shader, const float color[4]);
    void DrawVertices(int n, const TCanvasVertex* vertices, void* shader);

    // Immediate drawing of the unit rectangle.
    void DrawImage(float left, float top, float right, float bottom, void* shader, const float color[4]);
    void DrawImageRegion(const float rect[4], const float texRect[4], void* shader, const float color[4]);
    void DrawFullscreenQuad(void* shader, const float color[4]);

    void Flush();
    // Each batch's vertex block dropped without drawing.
    void DiscardAll();
    // Resolves the default shaders of the batches (after the shaders are loaded).
    void SelectDefaultShaders();

    const TDxCanvasBatch& GetBatch(int kind) const { return batches[kind]; }

private:
    TCanvasVertex* Allocate(int kind, int n, void* shader, void* texture);
    void SelectBatch(int kind, void* shader, void* texture);
    void FlushBatch(int kind, bool reset);
    void SetWhite();
    void DrawUnitRect(float left, float top, float right, float bottom, const float texRect[4], void* shader,
                      const float color[4]);

    bool HasFont(const char* text);

    TCanvasDevice* device;
    TDxFontData* currentFont = nullptr;
    int32_t apertureLock = 0;
    float apertureWidth = 1, apertureHeight = 1;
    float apertureWidthInv = 1, apertureHeightInv = 1;
    float textScaleX = 1, textScaleY = 1;
    TDxCanvasBatch batches[kCanvasBatchCount];
};
