#pragma once
// The canvas over the shader manager: four vertex batches in dynamic mesh data drawn with the canvas
// shaders, the shared "CanvasColor" parameter and the screen-matrix block that the TScreenMatrix plugin
// hands to the canvas shaders. The manager draws through a canvas device; the registered manager's
// device is the shader manager and the dynamic mesh data.

#include <cstdint>
#include <vector>

#include "core/cluster/cluster.h"
#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/render/vertexformat.h"
#include "engine/system/resourcemanager.h"

class TDxFontData;

enum TCanvasBatchKind
{
    kCanvasLines2D = 0,
    kCanvasLines3D = 1,
    kCanvasTriangles2D = 2,
    kCanvasTriangles3D = 3,
    kCanvasBatchCount = 4,
};

// What the canvas draws through: shaders found by name with their first texture slot, the shared
// "CanvasColor" parameter, each batch's locked vertex block and its draw, the unit rectangle drawn at
// once, and the render sizes.
class TCanvasDevice
{
public:
    virtual ~TCanvasDevice() = default;
    virtual void* FindShader(const char* name) = 0;
    virtual void* GetShaderTexture(void* shader) = 0;
    // Binds a texture into the shader's first slot (requesting it first).
    virtual void SetShaderTexture(void* shader, void* texture) = 0;
    // Width and height of a texture (0 for none).
    virtual void GetTextureSize(void* texture, float* width, float* height) = 0;
    // "CanvasColor": resolved by name (false when undeclared), set, forgotten.
    virtual bool ResolveColor() = 0;
    virtual bool IsColorResolved() = 0;
    virtual void SetColor(const float color[4]) = 0;
    virtual void ForgetColor() = 0;
    // Makes the batches' vertex storage with their capacities.
    virtual void SetupBatches(const int capacity[kCanvasBatchCount]) = 0;
    // Gives the batches' vertex storage back.
    virtual void ReleaseBatches() = 0;
    // Locks a batch's whole capacity; the canvas writes into the block.
    virtual TCanvasVertex* LockBatch(int kind) = 0;
    // Draws the first count vertices of the locked block with the shader and releases the block.
    virtual void DrawBatch(int kind, void* shader, int count) = 0;
    // Releases the block without drawing.
    virtual void DiscardBatch(int kind) = 0;
    // The unit rectangle ((-0.5, -0.5) to (0.5, 0.5)) drawn at once with the shader.
    virtual void DrawUnitRect(void* shader) = 0;
    // The render manager's scene-open flag.
    virtual bool IsSceneOpen() = 0;
    virtual void GetRenderSize(float* width, float* height) = 0;
    // Width and height of viewport 0; false when there is none.
    virtual bool GetViewportSize(float* width, float* height) = 0;
};

// Screen-matrix block read by the canvas shaders: 0 screen, 1 texture, 2 aperture transform, each
// (x scale, x offset, y scale, y offset).
extern float gCanvasScreenMatrix[3][4];

// The render manager's scene-open flag as the canvas reads it; the render manager installs it. Without
// it the scene counts as open (clients then draw between their own scene begin and end).
extern bool (*gCanvasSceneOpen)();
// The size of viewport 0; the viewport manager installs it.
extern bool (*gCanvasViewportSize)(float* width, float* height);

struct TDxCanvasBatch
{
    int32_t count = 0;
    int32_t capacity = 0;
    TCanvasVertex* block = nullptr;  // null while no block is locked
    void* shader = nullptr;
    void* texture = nullptr;
};

class TDxCanvasManager : public TCanvasManager,
                         public TResourceMethods,
                         public TClusterMethods,
                         public TDeviceMethods
{
public:
    static constexpr int kCapacity[kCanvasBatchCount] = {2048, 8192, 1152, 768};
    static const char* const kDefaultShader[kCanvasBatchCount];

    explicit TDxCanvasManager(TCanvasDevice* device);

    // The canvas shader name of a kind (kind 2 is a fatal error).
    static const char* GetShaderName(int kind);
    // The canvas vertex layout ("__Pos" float4, "__TexCoord" float2, "__Color" A8R8G8B8).
    static const TVertexFormat& GetCanvasVertexFormat();

    // TManager
    void BeginManager() override;
    void EndManager() override;
    void RenderManager() override { Flush(); }

    // TClusterMethods
    void OnClusterLoad() override;
    void OnClusterClear() override;
    // TDeviceMethods
    void OnDeviceReady() override;

    // TCanvasManager
    void SetColor(const TVector& color) override;
    void SetFont(const char* name, int size) override;
    void SetDefaultFont() override { currentFont = defaultFont; }
    TFontData* GetCurrentFont() override { return currentFont; }
    int GetTextWidthW(const char16_t* text, int length) override;
    int GetTextWidth(const char* text, int length) override;
    void WriteText(float x, float y, const TVector& color, const char* text, int alignment) override;
    void WriteTextW(float x, float y, const TVector& color, const char16_t* text, int alignment) override;
    void WriteTextLocalized(float x, float y, const TVector& color, TName id, int alignment) override;
    void WriteTextRect(const TFontRect& rect, const TVector& color, const char* text, int alignment) override;
    void WriteTextRectLocalized(const TFontRect& rect, const TVector& color, TName id, int alignment) override;

    void SetAperture(float width, float height, int fit) override;
    void ResetAperture() override;
    void SetApertureToViewport() override;
    void SetApertureLock(int flag) override;
    int IsApertureLocked() override { return apertureLock; }
    float GetApertureWidth() override { return apertureWidth; }
    float GetApertureHeight() override { return apertureHeight; }

    TShader* GetShader(int kind) override;
    TShader* GetShader(int kind, TTexture* texture) override;

    TCanvasVertex* AllocateLines2D(int n, TShader* shader, TTexture* texture) override;
    TCanvasVertex* AllocateLines3D(int n, TShader* shader, TTexture* texture) override;
    TCanvasVertex* AllocateTriangles2D(int n, TShader* shader, TTexture* texture) override;
    TCanvasVertex* AllocateTriangles3D(int n, TShader* shader, TTexture* texture) override;
    void DrawLine3D(const TVector& a, const TVector& b, const TVector& color) override;
    void DrawLine(float x0, float y0, float x1, float y1, const TVector& color) override;
    void DrawBox(const TMatrix& matrix, const TVector& minimum, const TVector& maximum, const TVector& color) override;
    void DrawRect(float x0, float y0, float x1, float y1, const TVector& color) override;
    void DrawCircle(float x, float y, float radius, const TVector& color) override;
    void DrawSphere(const TMatrix* unused, const TVector& centre, float radius, const TVector& color,
                    float detailScale) override;
    void DrawAxes(const TVector& position, float length) override;
    void DrawMatrixAxes(const TMatrix& matrix, float length) override;
    void DrawFrustum(const TMatrix& matrix, float vertical, float horizontal, float nearDistance, float farDistance,
                     const TVector& color) override;
    void DrawArrowBarb(const TVector& from, const TVector& to, const TVector& side, float headLength,
                       const TVector& color, float widthFactor) override;
    void DrawArrow(const TVector& from, const TVector& to, float headLength, const TVector& color,
                   float widthFactor) override;
    void DrawQuad(const float a[4], const float b[4], const float c[4], const float d[4], TShader* shader,
                  const TVector& color) override;
    void DrawVertices(int n, const TCanvasVertex* vertices, TShader* shader) override;
    void DrawImageRegion(const float rect[4], const float texRect[4], TShader* shader, const TVector& color) override;
    void DrawImage(float left, float top, float right, float bottom, TShader* shader, const TVector& color) override;
    void DrawFullscreenQuad(TShader* shader, const TVector& color) override;
    const TVertexFormat* GetUnitRectVertexFormat() override { return &GetCanvasVertexFormat(); }

    void Flush() override;
    void Prepare() override;

    // The aperture size with its text scales (flushes inside a scene; drops pending data outside one).
    void _SetApertureSize(float width, float height, float xScale, float yScale);
    // Makes the batches' vertex storage (the manager's begin does).
    void SetupBatches() { device->SetupBatches(kCapacity); }
    // Each batch's vertex block dropped without drawing.
    void DiscardAll();
    // Selects the default shader of every batch (after the shaders are loaded).
    void SelectDefaultShaders();
    void SetCurrentFont(TFontData* font) { currentFont = font; }
    const TDxCanvasBatch& GetBatch(int kind) const { return batches[kind]; }
    // The unit sphere's triangles (three points each) at a subdivision level, built once per level.
    static const std::vector<TVector>& GetSphereTriangles(int level);

private:
    TCanvasVertex* Allocate(int kind, int n, void* shader, void* texture);
    void SelectBatch(int kind, void* shader, void* texture);
    void FlushBatch(int kind);
    // Texts the fonts hold back in a text batch are drawn before anything the canvas draws.
    void FlushText();
    void SetWhite();
    void DrawUnitRect(float left, float top, float right, float bottom, const float texRect[4], TShader* shader,
                      const TVector& color);
    bool HasFont(const char* text);

    TCanvasDevice* device;
    TFontData* defaultFont = nullptr;
    TFontData* currentFont = nullptr;
    int32_t apertureLock = 0;
    float apertureWidth = 1, apertureHeight = 1;
    float apertureWidthInv = 1, apertureHeightInv = 1;
    float textScaleX = 1, textScaleY = 1;
    TDxCanvasBatch batches[kCanvasBatchCount];
};

// The registered canvas manager ("Canvas"/"Dx").
extern TDxCanvasManager* gDxCanvasManager;
