/*
 * Gathers canvas lines and triangles into four vertex batches and draws a batch when it is full,
 * when its shader or texture changes, or on Flush; images bypass the batches and are drawn at
 * once. The manager owns the batches and the aperture and reaches the renderer through a
 * TCanvasDevice, implemented here with shaders and dynamic meshes. Batched vertices stay in
 * aperture units, and gCanvasScreenMatrix, handed to the shaders by TScreenMatrix, maps them to
 * the screen, so pending vertices must leave before the aperture changes. BeginManager comes
 * first, and the colour parameter is resolved on cluster load.
 */
#include "directx/render/dxcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/localization/localization.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"

// Each row holds x scale, x offset, y scale and y offset. Row 2 starts as the mapping of a 1 by 1
// aperture: x from 0 to 1 becomes -0.5 to 0.5, and y from 0 to 1 becomes 0.5 to -0.5.
float gCanvasScreenMatrix[3][4] = {{1, 0, 1, 0}, {1, 0, 1, 0}, {1, -0.5f, -1, 0.5f}};
// While this hook is null the scene counts as open.
bool (*gCanvasSceneOpen)() = nullptr;
// While this hook is null there is no viewport, and SetApertureToViewport only logs an error.
bool (*gCanvasViewportSize)(float* width, float* height) = nullptr;

// Indexed by batch kind, so the order must follow the kCanvas batch constants.
const char* const TDxCanvasManager::kDefaultShader[kCanvasBatchCount] = {
    "Shader_canvas2dline", "Shader_canvas3dline", "Shader_canvas2d", "Shader_canvas3d"};

namespace
{
const float kWhite[4] = {1, 1, 1, 1};

void SetTransform(int which, float xs, float xo, float ys, float yo)
{
    gCanvasScreenMatrix[which][0] = xs;
    gCanvasScreenMatrix[which][1] = xo;
    gCanvasScreenMatrix[which][2] = ys;
    gCanvasScreenMatrix[which][3] = yo;
}

TCanvasVertex Vertex(float x, float y, float z, float w, uint32_t color, float u = 0, float v = 0)
{
    return TCanvasVertex{x, y, z, w, u, v, color};
}

TCanvasVertex Vertex3D(const TVector& p, uint32_t color)
{
    return TCanvasVertex{p.x, p.y, p.z, 1, 0, 0, color};
}

// The canvas device of the registered canvas: shaders of the shader manager, batches in dynamic mesh data.
class TDxCanvasDevice : public TCanvasDevice
{
public:
    void* FindShader(const char* name) override { return gShaderManager ? gShaderManager->FindShader(TName(name)) : nullptr; }
    void* GetShaderTexture(void* shader) override { return shader ? static_cast<TShader*>(shader)->aTexture[0] : nullptr; }
    void SetShaderTexture(void* shader, void* texture) override
    {
        // The texture is loaded before it is bound, and also when there is no shader to bind it
        // to.
        if (texture)
            static_cast<TTexture*>(texture)->Load();
        if (shader)
            static_cast<TShader*>(shader)->SetTexture(0, static_cast<TTexture*>(texture));
    }
    void GetTextureSize(void* texture, float* width, float* height) override
    {
        *width = texture ? float(static_cast<TTexture*>(texture)->width) : 0.0f;
        *height = texture ? float(static_cast<TTexture*>(texture)->height) : 0.0f;
    }
    bool ResolveColor() override
    {
        color = gShaderManager ? gShaderManager->FindGlobalParameter(TName("CanvasColor")) : nullptr;
        return color != nullptr;
    }
    bool IsColorResolved() override { return color != nullptr; }
    void SetColor(const float c[4]) override
    {
        if (color)
            color->SetVector(TVector(c[0], c[1], c[2], c[3]));
    }
    void ForgetColor() override { color = nullptr; }
    void SetupBatches(const int capacity[kCanvasBatchCount]) override
    {
        const TVertexFormat* format = &TDxCanvasManager::GetCanvasVertexFormat();
        for (int i = 0; i < kCanvasBatchCount; ++i)
        {
            // Meshes are created once and merely set up again on later calls. A kind whose mesh
            // cannot be created stays null, and the other methods of this class allow for that.
            if (!meshes[i])
                meshes[i] = gDynamicMeshManager->CreateMeshData();
            if (!meshes[i])
                continue;
            meshes[i]->primitive = i == kCanvasLines2D || i == kCanvasLines3D ? kPrimitiveLines : kPrimitiveTriangles;
            meshes[i]->Setup(capacity[i], 0, format, nullptr);
            capacities[i] = capacity[i];
        }
        if (!unitRect)
            unitRect = gDynamicMeshManager->CreateMeshData();
        if (unitRect)
        {
            unitRect->primitive = kPrimitiveTriangleStrip;
            unitRect->Setup(4, 0, format, nullptr);
        }
    }
    void ReleaseBatches() override
    {
        for (TDynamicMeshData*& mesh : meshes)
            Release(&mesh);
        Release(&unitRect);
    }
    TCanvasVertex* LockBatch(int kind) override
    {
        // The whole capacity is requested up front, because the number of vertices is known only
        // when the batch is drawn; DrawBatch then passes the count really used.
        void* block = meshes[kind] ? meshes[kind]->AppendVertices(capacities[kind]) : nullptr;
        // A block that cannot be locked takes the writes and draws nothing.
        if (!block)
        {
            // The size is the same on every call, so the vector does not reallocate after the
            // first one and pointers already handed to other batches stay valid.
            scratch.resize(TDxCanvasManager::kCapacity[kCanvasLines3D]);
            return scratch.data();
        }
        return static_cast<TCanvasVertex*>(block);
    }
    void DrawBatch(int kind, void* shader, int count) override
    {
        if (!meshes[kind])
            return;
        meshes[kind]->shader = static_cast<TShader*>(shader);
        meshes[kind]->Draw(count, 0, 1);
    }
    void DiscardBatch(int kind) override
    {
        if (meshes[kind])
            meshes[kind]->Reset();
    }
    void DrawUnitRect(void* shader) override
    {
        if (!unitRect || !shader)
            return;
        auto* v = static_cast<TCanvasVertex*>(unitRect->AppendVertices(4));
        if (!v)
            return;
        // Strip order is top left, top right, bottom left, bottom right. The rectangle is one unit
        // wide around the origin, so the row 0 scale is its size and the row 0 offset its centre;
        // texture v is 0 on the upper edge.
        v[0] = Vertex(-0.5f, 0.5f, 0.5f, 0, 0xFFFFFFFF, 0, 0);
        v[1] = Vertex(0.5f, 0.5f, 0.5f, 0, 0xFFFFFFFF, 1, 0);
        v[2] = Vertex(-0.5f, -0.5f, 0.5f, 0, 0xFFFFFFFF, 0, 1);
        v[3] = Vertex(0.5f, -0.5f, 0.5f, 0, 0xFFFFFFFF, 1, 1);
        unitRect->shader = static_cast<TShader*>(shader);
        unitRect->Draw(4, 0, 1);
    }
    bool IsSceneOpen() override { return gCanvasSceneOpen ? gCanvasSceneOpen() : true; }
    void GetRenderSize(float* width, float* height) override
    {
        *width = gDeviceManager ? float(gDeviceManager->GetRenderWidth()) : 1.0f;
        *height = gDeviceManager ? float(gDeviceManager->GetRenderHeight()) : 1.0f;
    }
    bool GetViewportSize(float* width, float* height) override
    {
        return gCanvasViewportSize && gCanvasViewportSize(width, height);
    }

private:
    static void Release(TDynamicMeshData** mesh)
    {
        // Clearing the pointer afterwards lets SetupBatches create a fresh mesh and makes a second
        // release harmless.
        if (*mesh)
        {
            (*mesh)->Release();
            gDynamicMeshManager->DeleteMeshData(*mesh);
        }
        *mesh = nullptr;
    }

    TShaderParameter* color = nullptr;
    TDynamicMeshData* meshes[kCanvasBatchCount] = {};
    int capacities[kCanvasBatchCount] = {};
    TDynamicMeshData* unitRect = nullptr;
    std::vector<TCanvasVertex> scratch;
};

// Defined ahead of the manager that stores its address, so it is constructed first.
TDxCanvasDevice sDxCanvasDevice;

class TRegisteredCanvasManager : public TDxCanvasManager
{
public:
    TRegisteredCanvasManager() : TDxCanvasManager(&sDxCanvasDevice)
    {
        // Registration sits in this subclass, so a plain TDxCanvasManager can be built on another
        // device without replacing the global canvas.
        gCanvasManager = this;
        gDxCanvasManager = this;
        gManagerManager->AddManager("Canvas", "Dx", &gDxCanvasManager, static_cast<TDxCanvasManager*>(this));
    }
};
}  // namespace

// This null is a constant initialiser, applied before any constructor runs, so it does not
// overwrite the pointer that the static canvas manager below stores here.
TDxCanvasManager* gDxCanvasManager = nullptr;

namespace
{
TRegisteredCanvasManager sDxCanvasManager;
}  // namespace

// Hands the canvas's screen, texture and aperture transforms to the canvas shaders.
class TScreenMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        TVector block[3];
        for (int i = 0; i < 3; ++i)
            block[i] = TVector(gCanvasScreenMatrix[i][0], gCanvasScreenMatrix[i][1], gCanvasScreenMatrix[i][2],
                               gCanvasScreenMatrix[i][3]);
        parameter->SetVectorArray(3, block);
    }
};
ONDA_SHADER_PLUGIN(TScreenMatrix);

TDxCanvasManager::TDxCanvasManager(TCanvasDevice* canvasDevice) : device(canvasDevice)
{
    for (int i = 0; i < kCanvasBatchCount; ++i)
        batches[i].capacity = kCapacity[i];
}

const TVertexFormat& TDxCanvasManager::GetCanvasVertexFormat()
{
    // Built on first use and kept for the life of the process, so the address handed to the mesh
    // setups stays valid.
    static const TVertexFormat format = [] {
        const TVertexElementEntry elements[3] = {
            {TName("__Pos"), 1, 4, 0}, {TName("__TexCoord"), 6, 2, 0}, {TName("__Color"), 11, 5, 0}};
        TVertexFormat f;
        f.Set(3, elements);
        return f;
    }();
    return format;
}

const char* TDxCanvasManager::GetShaderName(int kind)
{
    // Entry 2 has no name, and both GetShader overloads abort on kind 2 before they look it up.
    // Kinds outside 0 to 11 fall back to the plain canvas shader.
    static const char* const names[12] = {
        "Shader_canvas",       "Shader_canvasalpha", nullptr,                "Shader_canvasadd",
        "Shader_canvasmul",    "Shader_canvas2d",    "Shader_canvas2dline",  "Shader_canvas3d",
        "Shader_canvas3dAlpha", "Shader_canvas3dline", "Shader_canvas3dAdd", "Shader_canvas3dMul"};
    if (kind < 0 || kind > 11)
        return "Shader_canvas";
    return names[kind];
}

// ---------------------------------------------------------------------------
// Lifecycle

void TDxCanvasManager::BeginManager()
{
    if (gResourceManager)
        gResourceManager->AddMethod(this);
    if (gCluster)
        gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gDeviceManager)
        gDeviceManager->AddMethod(this);
    defaultFont = gFontManager ? gFontManager->GetFont("Arial", 16) : nullptr;
    SetupBatches();
    currentFont = defaultFont;
    // Releasing the lock also sizes the aperture to the render size, which gives the canvas its
    // first valid mapping.
    SetApertureLock(0);
}

void TDxCanvasManager::EndManager()
{
    // The batches point into mesh memory, so they are emptied before the meshes go.
    DiscardAll();
    device->ReleaseBatches();
    if (gDeviceManager)
        gDeviceManager->RemoveMethod(this);
}

void TDxCanvasManager::OnClusterLoad()
{
    if (!device->ResolveColor())
        __Abort("TDxCanvasManager::OnClusterLoad", "sources/directx/render/dxcanvas", 906,
                "'CanvasColor' undeclared shared shader manager parameter");
    // Shaders are looked up by name again after each load, and vertices still pending for the
    // earlier ones are dropped.
    SelectDefaultShaders();
}

void TDxCanvasManager::OnClusterClear()
{
    device->ForgetColor();
}

void TDxCanvasManager::Prepare()
{
    // The colour pointer doubles as the loaded mark: OnClusterClear forgets it, so the next
    // Prepare repeats the whole load step, default shaders included.
    if (!device->IsColorResolved())
        OnClusterLoad();
}

void TDxCanvasManager::OnDeviceReady()
{
    // A locked aperture keeps its size when the device comes back; an unlocked one follows the
    // render size.
    if (!apertureLock)
    {
        float w, h;
        device->GetRenderSize(&w, &h);
        _SetApertureSize(w, h, 1, 1);
    }
}

// ---------------------------------------------------------------------------
// Shaders and colour

TShader* TDxCanvasManager::GetShader(int kind)
{
    if (kind == 2)
        __Abort("TDxCanvasManager::GetShader", "sources/directx/render/dxcanvas", 565, "unimplemented");
    return static_cast<TShader*>(device->FindShader(GetShaderName(kind)));
}

TShader* TDxCanvasManager::GetShader(int kind, TTexture* texture)
{
    if (kind == 2)
        __Abort("TDxCanvasManager::GetShader", "sources/directx/render/dxcanvas", 592, "unimplemented");
    void* shader = device->FindShader(GetShaderName(kind));
    // The texture is set on the shader object itself, so it stays there for the next user of that
    // shader.
    if (shader)
        device->SetShaderTexture(shader, texture);
    return static_cast<TShader*>(shader);
}

void TDxCanvasManager::SetColor(const TVector& color)
{
    // Passes the address of x and has four floats read from it, so the components of TVector must
    // lie one after another.
    device->SetColor(&color.x);
}

void TDxCanvasManager::SetWhite()
{
    device->SetColor(kWhite);
}

// ---------------------------------------------------------------------------
// Aperture

void TDxCanvasManager::_SetApertureSize(float width, float height, float xScale, float yScale)
{
    // Pending vertices are in units of the old aperture and would land in the wrong place under
    // the new one. With the scene open they are drawn now; otherwise they cannot be drawn, so they
    // are reported and dropped.
    if (device->IsSceneOpen())
        Flush();
    else
    {
        bool pending = false;
        for (auto& batch : batches)
            pending |= batch.count > 0;
        if (pending)
        {
            if (gLog)
                gLog->Print(kLogLevelError, "TDxCanvasManager::_SetApertureSize(): error: ",
                            "render data but not in render begin");
            DiscardAll();
        }
    }
    apertureWidth = width;
    apertureHeight = height;
    // Both sides must be nonzero. With a width of 1280, x = 320 maps to 320 / 1280 - 0.5 = -0.25.
    apertureWidthInv = 1.0f / width;
    apertureHeightInv = 1.0f / height;
    textScaleX = xScale;
    textScaleY = yScale;
    // Only row 2 changes here; row 0 takes the new aperture when a batch is flushed or an image is
    // drawn.
    SetTransform(2, apertureWidthInv, -0.5f, -apertureHeightInv, 0.5f);
}

void TDxCanvasManager::SetAperture(float width, float height, int fit)
{
    if (!fit)
    {
        _SetApertureSize(width, height, 1, 1);
        return;
    }
    // Fit: the side that the render aspect leaves short grows, so the requested area stays whole.
    float renderWidth, renderHeight;
    device->GetRenderSize(&renderWidth, &renderHeight);
    float w = width, h = height;
    // Compares the aspects by cross-multiplying. For 800 by 600 on a 1920 by 1080 target,
    // 1,152,000 exceeds 864,000, so the width grows to about 1066.7 and the height stays 600; both
    // text scales become 1.8.
    if (renderWidth * height > width * renderHeight)
        w = height * renderWidth / renderHeight;
    else
        h = width * renderHeight / renderWidth;
    _SetApertureSize(w, h, renderWidth / w, renderHeight / h);
}

void TDxCanvasManager::ResetAperture()
{
    float w, h;
    device->GetRenderSize(&w, &h);
    SetAperture(w, h, 0);
}

void TDxCanvasManager::SetApertureToViewport()
{
    float w, h;
    // Without a viewport the current aperture stays in force.
    if (device->GetViewportSize(&w, &h))
        SetAperture(w, h, 0);
    else if (gLog)
        gLog->Print(kLogLevelError, "TDxCanvasManager::SetApertureToViewport(): error: ", "no viewport");
}

void TDxCanvasManager::SetApertureLock(int flag)
{
    // Setting the lock freezes the present size against OnDeviceReady, while SetAperture does not
    // consult it. Clearing the lock returns to the render size at once.
    apertureLock = flag;
    if (!flag)
    {
        float w, h;
        device->GetRenderSize(&w, &h);
        _SetApertureSize(w, h, 1, 1);
    }
}

// ---------------------------------------------------------------------------
// Batches

void TDxCanvasManager::SelectBatch(int kind, void* shader, void* texture)
{
    TDxCanvasBatch& batch = batches[kind];
    // A null texture means no preference: with the same shader, the batch keeps the texture it
    // has.
    if (shader == batch.shader && (!texture || texture == batch.texture))
        return;
    // One draw uses one shader and one texture, so vertices queued for the old pair go out first.
    // Vertices queued without a shader stay and are drawn with the new one.
    if (batch.count > 0 && batch.shader)
        FlushBatch(kind);
    batch.texture = texture;
    batch.shader = shader;
}

// Reserves n vertices and returns where to write them. The count already includes them, so the
// caller must fill all n, and must do so before the next allocation or flush, which may end the
// block.
TCanvasVertex* TDxCanvasManager::Allocate(int kind, int n, void* shader, void* texture)
{
    SelectBatch(kind, shader, texture);
    TDxCanvasBatch& batch = batches[kind];
    if (n > batch.capacity || n < 0)
        __Abort("TDxCanvasManager::Allocate", "sources/directx/render/dxcanvas", __LINE__,
                "%d vertices exceed the batch capacity %d", n, batch.capacity);
    // A request is never split over two blocks: with room for 100 and 96 in use, asking for 8
    // draws the 96 and starts a new block at 0.
    if (batch.block && batch.count + n > batch.capacity)
        FlushBatch(kind);
    if (!batch.block)
    {
        batch.block = device->LockBatch(kind);
        batch.count = 0;
    }
    TCanvasVertex* first = batch.block + batch.count;
    batch.count += n;
    return first;
}

TCanvasVertex* TDxCanvasManager::AllocateLines2D(int n, TShader* shader, TTexture* texture)
{
    return Allocate(kCanvasLines2D, n, shader, texture);
}

TCanvasVertex* TDxCanvasManager::AllocateLines3D(int n, TShader* shader, TTexture* texture)
{
    return Allocate(kCanvasLines3D, n, shader, texture);
}

TCanvasVertex* TDxCanvasManager::AllocateTriangles2D(int n, TShader* shader, TTexture* texture)
{
    return Allocate(kCanvasTriangles2D, n, shader, texture);
}

TCanvasVertex* TDxCanvasManager::AllocateTriangles3D(int n, TShader* shader, TTexture* texture)
{
    return Allocate(kCanvasTriangles3D, n, shader, texture);
}

void TDxCanvasManager::FlushText()
{
    if (gFontManager)
        gFontManager->FlushTextBatch();
}

void TDxCanvasManager::FlushBatch(int kind)
{
    TDxCanvasBatch& batch = batches[kind];
    if (batch.count == 0)
        return;
    if (batch.shader)
    {
        // Text queued earlier is sent first, so it ends up beneath this batch.
        FlushText();
        // Batches hold screen units and their own colours; an image drawn meanwhile may have left
        // its own rectangle and tint behind.
        SetTransform(0, apertureWidthInv, -0.5f, -apertureHeightInv, 0.5f);
        SetWhite();
        // The shader may be shared with other users, so its own texture is put back after the
        // draw.
        void* previous = device->GetShaderTexture(batch.shader);
        device->SetShaderTexture(batch.shader, batch.texture);
        device->DrawBatch(kind, batch.shader, batch.count);
        device->SetShaderTexture(batch.shader, previous);
    }
    else
        device->DiscardBatch(kind);
    // With no block, the next Allocate locks a new one and starts counting at 0.
    batch.block = nullptr;
    batch.count = 0;
}

void TDxCanvasManager::DiscardAll()
{
    for (int i = 0; i < kCanvasBatchCount; ++i)
    {
        // The shaders stay selected, so drawing can go on afterwards; vertices and textures are
        // forgotten.
        device->DiscardBatch(i);
        batches[i].block = nullptr;
        batches[i].count = 0;
        batches[i].texture = nullptr;
    }
}

void TDxCanvasManager::SelectDefaultShaders()
{
    // Must come before the selection, since SelectBatch would otherwise draw the pending vertices
    // with the old shaders.
    DiscardAll();
    for (int i = 0; i < kCanvasBatchCount; ++i)
        SelectBatch(i, device->FindShader(kDefaultShader[i]), nullptr);
}

void TDxCanvasManager::Flush()
{
    // Nothing can be drawn outside an open scene, so the queued vertices are dropped rather than
    // kept for the next one.
    if (!device->IsSceneOpen())
    {
        DiscardAll();
        return;
    }
    // FlushBatch repeats both settings before it draws, but it skips empty batches; setting them
    // here leaves the same state even when nothing was queued.
    SetTransform(0, apertureWidthInv, -0.5f, -apertureHeightInv, 0.5f);
    SetWhite();
    // Batches go out in order of kind, not in the order of the drawing calls that filled them.
    for (int i = 0; i < kCanvasBatchCount; ++i)
        FlushBatch(i);
}

// ---------------------------------------------------------------------------
// 2D primitives

void TDxCanvasManager::DrawLine(float x0, float y0, float x1, float y1, const TVector& color)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    // Passing the batch's own shader and no texture leaves the selection alone, so the line joins
    // whatever is queued.
    TCanvasVertex* v = Allocate(kCanvasLines2D, 2, batches[kCanvasLines2D].shader, nullptr);
    v[0] = Vertex(x0, y0, 0, 0, packed);
    v[1] = Vertex(x1, y1, 0, 0, packed);
}

void TDxCanvasManager::DrawRect(float x0, float y0, float x1, float y1, const TVector& color)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    TCanvasVertex* v = Allocate(kCanvasLines2D, 8, batches[kCanvasLines2D].shader, nullptr);
    // The fifth corner repeats the first, so the fourth edge closes the outline.
    const float corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 4; ++i)
    {
        v[2 * i] = Vertex(corners[i][0], corners[i][1], 0, 0, packed);
        v[2 * i + 1] = Vertex(corners[i + 1][0], corners[i + 1][1], 0, 0, packed);
    }
}

void TDxCanvasManager::DrawCircle(float x, float y, float radius, const TVector& color)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    // Larger circles get more segments: radius 20 gives 16, and from radius 188 on the limit of
    // 100 holds. The extra pair of vertices, 34 for 16 segments, is for the zero-length first
    // segment.
    const int n = std::clamp((int)(radius * 0.5f + 6.0f), 1, 100);
    TCanvasVertex* v = Allocate(kCanvasLines2D, 2 * n + 2, batches[kCanvasLines2D].shader, nullptr);
    const float step = 2.0f * 3.14159265358979f / (float)n;
    // The first segment has zero length: it starts and ends at angle 0.
    float px = x + radius, py = y;
    for (int i = 0; i <= n; ++i)
    {
        const float angle = step * (float)i;
        const float qx = x + std::cos(angle) * radius, qy = y + std::sin(angle) * radius;
        v[2 * i] = Vertex(px, py, 0, 0, packed);
        v[2 * i + 1] = Vertex(qx, qy, 0, 0, packed);
        px = qx;
        py = qy;
    }
}

void TDxCanvasManager::DrawQuad(const float a[4], const float b[4], const float c[4], const float d[4],
                                TShader* shader, const TVector& color)
{
    SetWhite();
    // Selects with the shader's present texture, because FlushBatch binds the batch's texture
    // while it draws. The null passed to Allocate then keeps it.
    SelectBatch(kCanvasTriangles2D, shader, shader ? device->GetShaderTexture(shader) : nullptr);
    TCanvasVertex* v = Allocate(kCanvasTriangles2D, 6, shader, nullptr);
    const uint32_t packed = CanvasARGB(color);
    // The quad is split along the diagonal from a to c. Each corner array holds x, y, u and v.
    const float* corners[6] = {a, b, c, a, c, d};
    for (int i = 0; i < 6; ++i)
        v[i] = Vertex(corners[i][0], corners[i][1], 0.5f, 0, packed, corners[i][2], corners[i][3]);
    SetTransform(1, 1, 0, 1, 0);
    // The queued quad does not depend on this tint: its vertices carry the colour, and FlushBatch
    // sets white before drawing.
    SetColor(color);
}

void TDxCanvasManager::DrawVertices(int n, const TCanvasVertex* vertices, TShader* shader)
{
    SetWhite();
    SelectBatch(kCanvasTriangles3D, shader, shader ? device->GetShaderTexture(shader) : nullptr);
    const int capacity = batches[kCanvasTriangles3D].capacity;
    while (n > 0)
    {
        // Lists longer than a batch go out in pieces, so the capacity must be a multiple of three
        // for every triangle to stay whole. Zero or negative n draws nothing.
        const int chunk = std::min(n, capacity);
        TCanvasVertex* v = Allocate(kCanvasTriangles3D, chunk, shader, nullptr);
        std::memcpy(v, vertices, sizeof(TCanvasVertex) * chunk);
        // w is forced to 0 in the copy; the caller's vertices are left as they are.
        for (int i = 0; i < chunk; ++i)
            v[i].w = 0;
        vertices += chunk;
        n -= chunk;
    }
}

// ---------------------------------------------------------------------------
// 3D primitives

void TDxCanvasManager::DrawLine3D(const TVector& a, const TVector& b, const TVector& color)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    TCanvasVertex* v = Allocate(kCanvasLines3D, 2, batches[kCanvasLines3D].shader, nullptr);
    v[0] = Vertex(a.x, a.y, a.z, 0, packed);
    v[1] = Vertex(b.x, b.y, b.z, 0, packed);
}

void TDxCanvasManager::DrawBox(const TMatrix& matrix, const TVector& minimum, const TVector& maximum,
                               const TVector& color)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    TVector corner[8];
    // The bits of the index choose the maximum of x, y and z: corner 5 has maximum x, minimum y
    // and maximum z. Each corner is transformed by itself, so the box turns with the matrix.
    for (int i = 0; i < 8; ++i)
        corner[i] = matrix.TransformPoint(TVector(i & 1 ? maximum.x : minimum.x, i & 2 ? maximum.y : minimum.y,
                                                  i & 4 ? maximum.z : minimum.z));
    TCanvasVertex* v = Allocate(kCanvasLines3D, 24, batches[kCanvasLines3D].shader, nullptr);
    // Each edge joins two corners that differ in one coordinate.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
            {
                *v++ = Vertex3D(corner[i], packed);
                *v++ = Vertex3D(corner[i | bit], packed);
            }
}

const std::vector<TVector>& TDxCanvasManager::GetSphereTriangles(int level)
{
    // One list per level, filled on first request and kept. The level must be 0, 1 or 2, which
    // gives 8, 32 or 128 triangles.
    static std::vector<TVector> levels[3];
    std::vector<TVector>& triangles = levels[level];
    if (!triangles.empty())
        return triangles;
    const TVector x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), nx(-1, 0, 0), ny(0, -1, 0), nz(0, 0, -1);
    triangles = {x, y, z, y, nx, z, nx, ny, z, ny, x, z, y, x, nz, nx, y, nz, ny, nx, nz, x, ny, nz};
    for (int l = 0; l < level; ++l)
    {
        // The finer list is separate because a, b and c refer into the current one, which must not
        // move while they are read.
        std::vector<TVector> finer;
        finer.reserve(triangles.size() * 4);
        for (size_t i = 0; i < triangles.size(); i += 3)
        {
            const TVector &a = triangles[i], &b = triangles[i + 1], &c = triangles[i + 2];
            // The edge midpoints are pushed out to unit length, so each pass comes closer to a
            // sphere instead of just splitting flat faces.
            const TVector ab = (a + b).GetNormalized(), bc = (b + c).GetNormalized(), ca = (c + a).GetNormalized();
            finer.insert(finer.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
        }
        triangles.swap(finer);
    }
    return triangles;
}

void TDxCanvasManager::DrawSphere(const TMatrix*, const TVector& centre, float radius, const TVector& color,
                                  float detailScale)
{
    int level = 1;
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (gShaderViewportRendering && camera)
    {
        // Distance is measured in radii and divided by the detail scale; the limits of 0.1 keep
        // both divisors above zero. Radius 2 at distance 60 with detail 1 gives 30, which selects
        // the finest level, while anything beyond 1000 is not drawn.
        const float d = gCameraManager->GetRenderCameraMatrix().GetTranslation().Distance(centre) /
                        std::max(radius, 0.1f) / std::max(detailScale, 0.1f);
        if (d > 1000)
            return;
        level = d < 50 ? 2 : d < 500 ? 1 : 0;
    }
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    const std::vector<TVector>& triangles = GetSphereTriangles(level);
    TCanvasVertex* v =
        Allocate(kCanvasLines3D, int(triangles.size() / 3 * 4), batches[kCanvasLines3D].shader, nullptr);
    for (size_t i = 0; i < triangles.size(); i += 3)
    {
        const TVector a = centre + triangles[i] * radius, b = centre + triangles[i + 1] * radius,
                      c = centre + triangles[i + 2] * radius;
        *v++ = Vertex3D(a, packed);
        *v++ = Vertex3D(b, packed);
        *v++ = Vertex3D(b, packed);
        *v++ = Vertex3D(c, packed);
    }
}

void TDxCanvasManager::DrawAxes(const TVector& position, float length)
{
    TMatrix matrix = TMatrix::cIdentity;
    matrix.SetTranslation(position);
    DrawMatrixAxes(matrix, length);
}

void TDxCanvasManager::DrawMatrixAxes(const TMatrix& matrix, float length)
{
    SetWhite();
    static const uint32_t kColors[6] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    const TVector origin = matrix.GetTranslation();
    TCanvasVertex* v = Allocate(kCanvasLines3D, 12, batches[kCanvasLines3D].shader, nullptr);
    for (int i = 0; i < 6; ++i)
    {
        // The first three passes draw the negative halves in grey, the last three the positive
        // halves in red, green and blue for rows 0 to 2. The rows are not normalised, so a scaled
        // matrix gives scaled axes.
        const TVector row = matrix.GetRow(i % 3);
        const float scale = i < 3 ? -length : length;
        *v++ = Vertex3D(origin, kColors[i]);
        *v++ = Vertex3D(origin + TVector(row.x, row.y, row.z) * scale, kColors[i]);
    }
}

void TDxCanvasManager::DrawFrustum(const TMatrix& matrix, float vertical, float horizontal, float nearDistance,
                                   float farDistance, const TVector& color)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    // The angles are taken in degrees from the central axis. At 30 degrees a corner at distance 10
    // lies 5 to the side and 10 ahead, in the space of the matrix.
    const float sh = std::sin(horizontal * cDegToRad), sv = std::sin(vertical * cDegToRad);
    TVector corner[2][4];
    const float distance[2] = {farDistance, nearDistance};
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 4; ++i)
            corner[r][i] = matrix.TransformPoint(
                TVector(signs[i][0] * sh * distance[r], signs[i][1] * sv * distance[r], distance[r]));
    TCanvasVertex* v = Allocate(kCanvasLines3D, 24, batches[kCanvasLines3D].shader, nullptr);
    // Eight edges form the far and the near rectangle, with % 4 closing each; the loop after it
    // adds the four edges between them.
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 4; ++i)
        {
            *v++ = Vertex3D(corner[r][i], packed);
            *v++ = Vertex3D(corner[r][(i + 1) % 4], packed);
        }
    for (int i = 0; i < 4; ++i)
    {
        *v++ = Vertex3D(corner[0][i], packed);
        *v++ = Vertex3D(corner[1][i], packed);
    }
}

void TDxCanvasManager::DrawArrowBarb(const TVector& from, const TVector& to, const TVector& side, float headLength,
                                     const TVector& color, float widthFactor)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    const TVector base = to - (to - from).GetNormalized() * headLength;
    // side is used as given, so its length scales the barb: a unit vector with head length 2 and
    // factor 0.5 puts the barb 1 unit out.
    const TVector barb = base + side * (headLength * widthFactor);
    TCanvasVertex* v = Allocate(kCanvasLines3D, 6, batches[kCanvasLines3D].shader, nullptr);
    const TVector points[6] = {from, to, to, barb, base, barb};
    for (const TVector& p : points)
        *v++ = Vertex3D(p, packed);
}

void TDxCanvasManager::DrawArrow(const TVector& from, const TVector& to, float headLength, const TVector& color,
                                 float widthFactor)
{
    SetWhite();
    const uint32_t packed = CanvasARGB(color);
    const TVector d = (to - from).GetNormalized();
    // Two unit vectors across the direction.
    const TVector helper = std::fabs(d.y) < 0.99f ? TVector::cAxisY : TVector::cAxisX;
    // A cross product with a nearly parallel vector almost vanishes, hence the switch to the x
    // axis for steep directions. Crossing d with u then gives the second vector at right angles to
    // both.
    const TVector u = d.Cross(helper).GetNormalized(), w = d.Cross(u).GetNormalized();
    const TVector base = to - d * headLength;
    const float half = headLength * widthFactor;
    const TVector barbs[4] = {base + u * half, base - u * half, base + w * half, base - w * half};
    TCanvasVertex* v = Allocate(kCanvasLines3D, 14, batches[kCanvasLines3D].shader, nullptr);
    // Shaft, the tip to each barb, and the two crossings of the barbs.
    const TVector points[14] = {from, to, to, barbs[0], to, barbs[1], to, barbs[2], to, barbs[3],
                                barbs[0], barbs[1], barbs[2], barbs[3]};
    for (const TVector& p : points)
        *v++ = Vertex3D(p, packed);
}

// ---------------------------------------------------------------------------
// Immediate drawing

void TDxCanvasManager::DrawUnitRect(float left, float top, float right, float bottom, const float texRect[4],
                                    TShader* shader, const TVector& color)
{
    float texWidth = 0, texHeight = 0;
    void* texture = shader ? device->GetShaderTexture(shader) : nullptr;
    if (texture)
        device->GetTextureSize(texture, &texWidth, &texHeight);
    // Half a texel, about 0.00195 for a width of 256, is added to the texture offsets; without a
    // texture it is 0.
    const float halfU = texWidth > 0 ? 0.5f / texWidth : 0, halfV = texHeight > 0 ? 0.5f / texHeight : 0;
    // Scale is the size and offset the centre, both as fractions of the aperture. With a width of
    // 800, left 200 and right 600 give scale 0.5 and offset 0, so the left edge lands at -0.25,
    // just as 200 / 800 - 0.5 does.
    SetTransform(0, (right - left) * apertureWidthInv, (left + right) * apertureWidthInv * 0.5f - 0.5f,
                 (bottom - top) * apertureHeightInv, 0.5f - (top + bottom) * apertureHeightInv * 0.5f);
    SetTransform(1, texRect[2] - texRect[0], texRect[0] + halfU, texRect[3] - texRect[1], texRect[1] + halfV);
    SetColor(color);
    // Earlier text is sent first and so lies under the image. The shape batches are not flushed
    // here, so shapes queued before the image are drawn after it.
    FlushText();
    device->DrawUnitRect(shader);
}

void TDxCanvasManager::DrawImage(float left, float top, float right, float bottom, TShader* shader,
                                 const TVector& color)
{
    const float whole[4] = {0, 0, 1, 1};
    DrawUnitRect(left, top, right, bottom, whole, shader, color);
}

void TDxCanvasManager::DrawImageRegion(const float rect[4], const float texRect[4], TShader* shader,
                                       const TVector& color)
{
    DrawUnitRect(rect[0], rect[1], rect[2], rect[3], texRect, shader, color);
}

void TDxCanvasManager::DrawFullscreenQuad(TShader* shader, const TVector& color)
{
    // With scale 1 and offset 0 the unit rectangle spans the full -0.5 to 0.5 that an aperture
    // maps to, whatever its size.
    SetTransform(0, 1, 0, 1, 0);
    SetTransform(1, 1, 0, 1, 0);
    SetColor(color);
    FlushText();
    device->DrawUnitRect(shader);
}

// ---------------------------------------------------------------------------
// Text

void TDxCanvasManager::SetFont(const char* name, int size)
{
    // The font is requested in render pixels, with the fraction cut off: size 16 at a text scale
    // of 1.8 asks for 28. A later aperture change does not fetch it again, so SetFont has to
    // follow the aperture.
    if (gFontManager)
        currentFont = gFontManager->GetFont(name, (int)((float)size * textScaleY));
}

bool TDxCanvasManager::HasFont(const char* text)
{
    if (currentFont)
        return true;
    if (gLog)
        gLog->Print(kLogLevelWarning, "TFont::Write(): warning: ", "font with no font data (text '%s')", text ? text : "");
    return false;
}

int TDxCanvasManager::GetTextWidth(const char* text, int length)
{
    // Returns -1 without a font. The width is the font's own and is not divided by the text scale,
    // so under a fitted aperture it is not in aperture units.
    return currentFont ? currentFont->GetTextWidth(text, length) : -1;
}

int TDxCanvasManager::GetTextWidthW(const char16_t* text, int length)
{
    return currentFont ? currentFont->GetTextWidthW(text, length) : -1;
}

void TDxCanvasManager::WriteText(float x, float y, const TVector& color, const char* text, int alignment)
{
    // Positions are turned from aperture units into render pixels here, matching the font size
    // chosen in SetFont.
    if (HasFont(text))
        currentFont->WriteText(x * textScaleX, y * textScaleY, &color.x, text, alignment);
}

void TDxCanvasManager::WriteTextW(float x, float y, const TVector& color, const char16_t* text, int alignment)
{
    if (HasFont(""))
        currentFont->WriteTextW(x * textScaleX, y * textScaleY, &color.x, text, alignment);
}

void TDxCanvasManager::WriteTextLocalized(float x, float y, const TVector& color, TName id, int alignment)
{
    const char16_t* text = gLocalizationManager ? gLocalizationManager->GetText(id, 1) : nullptr;
    // An id with no text or an empty one writes nothing and logs nothing.
    if (text && *text)
        WriteTextW(x, y, color, text, alignment);
}

void TDxCanvasManager::WriteTextRect(const TFontRect& rect, const TVector& color, const char* text, int alignment)
{
    if (!HasFont(text))
        return;
    const TFontRect scaled{rect.left * textScaleX, rect.top * textScaleY, rect.right * textScaleX,
                           rect.bottom * textScaleY};
    currentFont->WriteTextRect(scaled, &color.x, text, alignment);
}

void TDxCanvasManager::WriteTextRectLocalized(const TFontRect& rect, const TVector& color, TName id, int alignment)
{
    const char16_t* text = gLocalizationManager ? gLocalizationManager->GetText(id, 1) : nullptr;
    // The text is tested before the font, so a missing translation does not raise the font
    // warning. The wide text cannot go into that warning, so an empty string stands in.
    if (!text || !*text || !HasFont(""))
        return;
    const TFontRect scaled{rect.left * textScaleX, rect.top * textScaleY, rect.right * textScaleX,
                           rect.bottom * textScaleY};
    currentFont->WriteTextRectW(scaled, &color.x, text, alignment);
}
