#include "directx/render/dxcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "directx/render/dxfont.h"

float gCanvasScreenMatrix[3][4] = {{1, 0, 1, 0}, {1, 0, 1, 0}, {1, -0.5f, -1, 0.5f}};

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
}  // namespace

TDxCanvasManager::TDxCanvasManager(TCanvasDevice* canvasDevice) : device(canvasDevice)
{
    for (int i = 0; i < kCanvasBatchCount; ++i)
    {
        batches[i].capacity = kCapacity[i];
        batches[i].primitive = (i == kCanvasLines2D || i == kCanvasLines3D) ? kCanvasLineList : kCanvasTriangleList;
        batches[i].storage.resize(kCapacity[i]);
    }
}

uint32_t TDxCanvasManager::PackColor(const float color[4])
{
    auto channel = [](float f) { return (uint32_t)(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return channel(color[3]) << 24 | channel(color[0]) << 16 | channel(color[1]) << 8 | channel(color[2]);
}

const char* TDxCanvasManager::GetShaderName(int kind)
{
    static const char* const names[12] = {
        "Shader_canvas",       "Shader_canvasalpha", nullptr,                "Shader_canvasadd",
        "Shader_canvasmul",    "Shader_canvas2d",    "Shader_canvas2dline",  "Shader_canvas3d",
        "Shader_canvas3dAlpha", "Shader_canvas3dline", "Shader_canvas3dAdd", "Shader_canvas3dMul"};
    if (kind < 0 || kind > 11)
        return "Shader_canvas";
    return names[kind];
}

void* TDxCanvasManager::GetShader(int kind)
{
    if (kind == 2)
        __Abort("TDxCanvasManager::GetShader", "sources/directx/render/dxcanvas", 565, "unimplemented");
    return device->FindShader(GetShaderName(kind));
}

void* TDxCanvasManager::GetShader(int kind, void* texture)
{
    if (kind == 2)
        __Abort("TDxCanvasManager::GetShader", "sources/directx/render/dxcanvas", 592, "unimplemented");
    void* shader = device->FindShader(GetShaderName(kind));
    if (shader)
        device->SetShaderTexture(shader, texture);
    return shader;
}

void TDxCanvasManager::SetApertureSize(float width, float height, float xScale, float yScale)
{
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
    apertureWidthInv = 1.0f / width;
    apertureHeightInv = 1.0f / height;
    textScaleX = xScale;
    textScaleY = yScale;
    SetTransform(2, apertureWidthInv, -0.5f, -apertureHeightInv, 0.5f);
}

void TDxCanvasManager::SetApertureLock(int flag, float renderWidth, float renderHeight)
{
    apertureLock = flag;
    if (!flag)
        SetApertureSize(renderWidth, renderHeight, 1, 1);
}

void TDxCanvasManager::OnDeviceReady(float renderWidth, float renderHeight)
{
    if (!apertureLock)
        SetApertureSize(renderWidth, renderHeight, 1, 1);
}

void TDxCanvasManager::SelectBatch(int kind, void* shader, void* texture)
{
    TDxCanvasBatch& batch = batches[kind];
    if (shader == batch.shader && (!texture || texture == batch.texture))
        return;
    if (batch.count > 0 && batch.shader)
        FlushBatch(kind, true);
    batch.texture = texture;
    batch.shader = shader;
}

TCanvasVertex* TDxCanvasManager::Allocate(int kind, int n, void* shader, void* texture)
{
    SelectBatch(kind, shader, texture);
    TDxCanvasBatch& batch = batches[kind];
    if (n > batch.capacity)
        __Abort("TDxCanvasManager::Allocate", __FILE__, __LINE__, "%d vertices exceed the batch capacity %d", n,
                batch.capacity);
    if (!batch.block)
    {
        batch.block = batch.storage.data();
        batch.count = 0;
    }
    else if (batch.count + n > batch.capacity)
    {
        FlushBatch(kind, true);
        batch.block = batch.storage.data();
        batch.count = 0;
    }
    TCanvasVertex* first = batch.block + batch.count;
    batch.count += n;
    return first;
}

void TDxCanvasManager::FlushBatch(int kind, bool reset)
{
    TDxCanvasBatch& batch = batches[kind];
    if (batch.count == 0)
        return;
    if (batch.shader)
    {
        void* previous = device->GetShaderTexture(batch.shader);
        device->SetShaderTexture(batch.shader, batch.texture);
        device->DrawVertices(batch.primitive, batch.shader, batch.block, batch.count);
        device->SetShaderTexture(batch.shader, previous);
    }
    if (reset)
    {
        batch.block = nullptr;
        batch.count = 0;
    }
}

void TDxCanvasManager::DiscardAll()
{
    for (auto& batch : batches)
    {
        batch.block = nullptr;
        batch.count = 0;
        batch.texture = nullptr;
    }
}

void TDxCanvasManager::SelectDefaultShaders()
{
    DiscardAll();
    for (int i = 0; i < kCanvasBatchCount; ++i)
        SelectBatch(i, device->FindShader(kDefaultShader[i]), nullptr);
}

void TDxCanvasManager::Flush()
{
    if (!device->IsSceneOpen())
    {
        DiscardAll();
        return;
    }
    SetTransform(0, apertureWidthInv, -0.5f, -apertureHeightInv, 0.5f);
    SetWhite();
    for (int i = 0; i < kCanvasBatchCount; ++i)
        FlushBatch(i, true);
}

void TDxCanvasManager::SetWhite()
{
    device->SetColor(kWhite);
}

void TDxCanvasManager::DrawLine(float x0, float y0, float x1, float y1, uint32_t color)
{
    SetWhite();
    TDxCanvasBatch& batch = batches[kCanvasLines2D];
    TCanvasVertex* v = Allocate(kCanvasLines2D, 2, batch.shader, nullptr);
    v[0] = Vertex(x0, y0, 0, 0, color);
    v[1] = Vertex(x1, y1, 0, 0, color);
}

void TDxCanvasManager::DrawRect(float x0, float y0, float x1, float y1, uint32_t color)
{
    SetWhite();
    TCanvasVertex* v = Allocate(kCanvasLines2D, 8, batches[kCanvasLines2D].shader, nullptr);
    const float corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 4; ++i)
    {
        v[2 * i] = Vertex(corners[i][0], corners[i][1], 0, 0, color);
        v[2 * i + 1] = Vertex(corners[i + 1][0], corners[i + 1][1], 0, 0, color);
    }
}

void TDxCanvasManager::DrawCircle(float x, float y, float radius, uint32_t color)
{
    SetWhite();
    int n = std::min((int)(radius * 0.5f + 6.0f), 100);
    if (n < 1)
        n = 1;
    TCanvasVertex* v = Allocate(kCanvasLines2D, 2 * n + 2, batches[kCanvasLines2D].shader, nullptr);
    const float step = 2.0f * 3.14159265358979f / (float)n;
    // The first segment has zero length: it starts and ends at angle 0.
    float px = x + radius, py = y;
    for (int i = 0; i <= n; ++i)
    {
        float angle = step * (float)i;
        float qx = x + std::cos(angle) * radius, qy = y + std::sin(angle) * radius;
        v[2 * i] = Vertex(px, py, 0, 0, color);
        v[2 * i + 1] = Vertex(qx, qy, 0, 0, color);
        px = qx;
        py = qy;
    }
}

void TDxCanvasManager::DrawLine3D(const float a[3], const float b[3], uint32_t color)
{
    SetWhite();
    TCanvasVertex* v = Allocate(kCanvasLines3D, 2, batches[kCanvasLines3D].shader, nullptr);
    v[0] = Vertex(a[0], a[1], a[2], 0, color);
    v[1] = Vertex(b[0], b[1], b[2], 0, color);
}

void TDxCanvasManager::DrawQuad(const float a[4], const float b[4], const float c[4], const float d[4], void* shader,
                                const float color[4])
{
    SetWhite();
    SelectBatch(kCanvasTriangles2D, shader, shader ? device->GetShaderTexture(shader) : nullptr);
    TCanvasVertex* v = Allocate(kCanvasTriangles2D, 6, shader, nullptr);
    uint32_t packed = PackColor(color);
    const float* corners[6] = {a, b, c, a, c, d};
    for (int i = 0; i < 6; ++i)
        v[i] = Vertex(corners[i][0], corners[i][1], 0.5f, 0, packed, corners[i][2], corners[i][3]);
    SetTransform(1, 1, 0, 1, 0);
    device->SetColor(color);
}

void TDxCanvasManager::DrawVertices(int n, const TCanvasVertex* vertices, void* shader)
{
    SetWhite();
    SelectBatch(kCanvasTriangles3D, shader, shader ? device->GetShaderTexture(shader) : nullptr);
    const int capacity = batches[kCanvasTriangles3D].capacity;
    while (n > 0)
    {
        int chunk = std::min(n, capacity);
        TCanvasVertex* v = Allocate(kCanvasTriangles3D, chunk, shader, nullptr);
        std::memcpy(v, vertices, sizeof(TCanvasVertex) * chunk);
        for (int i = 0; i < chunk; ++i)
            v[i].w = 0;
        vertices += chunk;
        n -= chunk;
    }
}

void TDxCanvasManager::DrawUnitRect(float left, float top, float right, float bottom, const float texRect[4],
                                    void* shader, const float color[4])
{
    float texWidth = 0, texHeight = 0;
    void* texture = shader ? device->GetShaderTexture(shader) : nullptr;
    if (texture)
        device->GetTextureSize(texture, &texWidth, &texHeight);
    const float halfU = texWidth > 0 ? 0.5f / texWidth : 0, halfV = texHeight > 0 ? 0.5f / texHeight : 0;
    SetTransform(0, (right - left) * apertureWidthInv, (left + right) * apertureWidthInv * 0.5f - 0.5f,
                 (bottom - top) * apertureHeightInv, 0.5f - (top + bottom) * apertureHeightInv * 0.5f);
    SetTransform(1, texRect[2] - texRect[0], texRect[0] + halfU, texRect[3] - texRect[1], texRect[1] + halfV);
    device->SetColor(color);
    device->DrawUnitRect(shader);
}

void TDxCanvasManager::DrawImage(float left, float top, float right, float bottom, void* shader, const float color[4])
{
    const float whole[4] = {0, 0, 1, 1};
    DrawUnitRect(left, top, right, bottom, whole, shader, color);
}

void TDxCanvasManager::DrawImageRegion(const float rect[4], const float texRect[4], void* shader, const float color[4])
{
    DrawUnitRect(rect[0], rect[1], rect[2], rect[3], texRect, shader, color);
}

void TDxCanvasManager::DrawFullscreenQuad(void* shader, const float color[4])
{
    SetTransform(0, 1, 0, 1, 0);
    SetTransform(1, 1, 0, 1, 0);
    device->SetColor(color);
    device->DrawUnitRect(shader);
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
    return currentFont ? currentFont->GetTextWidth(text, length) : -1;
}

int TDxCanvasManager::GetTextWidthW(const char16_t* text, int length)
{
    return currentFont ? currentFont->GetTextWidthW(text, length) : -1;
}

void TDxCanvasManager::WriteText(float x, float y, const float color[4], const char* text, int alignment)
{
    if (HasFont(text))
        currentFont->WriteText(x * textScaleX, y * textScaleY, color, text, alignment);
}

void TDxCanvasManager::WriteTextW(float x, float y, const float color[4], const char16_t* text, int alignment)
{
    if (HasFont(""))
        currentFont->WriteTextW(x * textScaleX, y * textScaleY, color, text, alignment);
}

void TDxCanvasManager::WriteTextRect(const TFontRect& rect, const float color[4], const char* text, int alignment)
{
    if (!HasFont(text))
        return;
    const TFontRect scaled{rect.left * textScaleX, rect.top * textScaleY, rect.right * textScaleX,
                           rect.bottom * textScaleY};
    currentFont->WriteTextRect(scaled, color, text, alignment);
}
