// A canvas device that records what the canvas draws: shaders are their names' storage, textures plain
// addresses, batches vectors of vertices.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "directx/render/dxcanvas.h"

namespace canvastest
{
// Stands in for the canvas's drawing device and keeps what it was asked to draw, so that tests can
// inspect it without a GPU. The canvas fills the vertex storage it gets from LockBatch, and
// DrawBatch then copies the shader, texture, transform, colour and first vertex into lists. Entry
// i of the draw list and entry i of the first-vertex list belong to the same draw. SetupBatches
// has to come before locking or drawing, since it gives the storage its size.
enum TCanvasPrimitive
{
    kCanvasLineList,
    kCanvasTriangleList,
};

// The first four members are given when a draw is pushed; the two arrays stay zero until Snapshot
// fills them.
struct TCanvasDraw
{
    std::string shader;  // "" for the unit rectangle's record: "rect:<shader>"
    void* texture;
    int count;
    TCanvasPrimitive primitive;
    float screen[4] = {};  // the screen transform (matrix 0) and the colour when it was drawn
    float color[4] = {};
};

class TRecordingCanvasDevice : public TCanvasDevice
{
public:
    // Map nodes do not move, so the pointer stays valid as names are added, and asking for the
    // same name again returns the same pointer. It can be cast back to readable text.
    void* FindShader(const char* name) override { return (void*)names.emplace(name, name).first->second.c_str(); }
    void* GetShaderTexture(void* shader) override { return slots[shader]; }
    void SetShaderTexture(void* shader, void* texture) override { slots[shader] = texture; }
    void GetTextureSize(void*, float* w, float* h) override { *w = 64, *h = 32; }
    bool ResolveColor() override { return resolved = declared; }
    bool IsColorResolved() override { return resolved; }
    void SetColor(const float c[4]) override { color.assign(c, c + 4); }
    void ForgetColor() override { resolved = false; }
    void SetupBatches(const int capacity[kCanvasBatchCount]) override
    {
        for (int i = 0; i < kCanvasBatchCount; ++i)
            storage[i].resize(capacity[i]);
    }
    void ReleaseBatches() override {}
    TCanvasVertex* LockBatch(int kind) override
    {
        ++locks;
        // Every lock hands out the start of the same storage, so a later batch overwrites an
        // earlier one; DrawBatch copies the first vertex for that reason.
        return storage[kind].data();
    }
    void DrawBatch(int kind, void* shader, int count) override
    {
        const bool lines = kind == kCanvasLines2D || kind == kCanvasLines3D;
        draws.push_back({(const char*)shader, slots[shader], count, lines ? kCanvasLineList : kCanvasTriangleList});
        Snapshot();
        firstVertex.push_back(storage[kind][0]);
    }
    void DiscardBatch(int) override { ++discards; }
    void DrawUnitRect(void* shader) override
    {
        draws.push_back({std::string("rect:") + (const char*)shader, slots[shader], 4, kCanvasTriangleList});
        Snapshot();
        // An empty vertex keeps this list in step with the draw list, as a unit rectangle has no
        // batch vertices.
        firstVertex.push_back({});
    }
    bool IsSceneOpen() override { return sceneOpen; }
    void GetRenderSize(float* w, float* h) override { *w = 1280, *h = 720; }
    bool GetViewportSize(float* w, float* h) override
    {
        *w = 320, *h = 240;
        return true;
    }

    // Writes into the last draw, so the draw must be pushed first. A colour of -1 in all four
    // components means that SetColor has not been called yet.
    void Snapshot()
    {
        for (int i = 0; i < 4; ++i)
        {
            draws.back().screen[i] = gCanvasScreenMatrix[0][i];
            draws.back().color[i] = color.size() == 4 ? color[i] : -1;
        }
    }

    std::map<std::string, std::string> names;
    std::map<void*, void*> slots;
    std::vector<float> color;
    std::vector<TCanvasDraw> draws;
    std::vector<TCanvasVertex> firstVertex;
    std::vector<TCanvasVertex> storage[kCanvasBatchCount];
    bool sceneOpen = true, declared = true, resolved = false;
    int locks = 0, discards = 0;
};

// The integer only lends its address as a texture identity; the recording device never reads
// through it.
inline TTexture* AsTexture(int* texture)
{
    return (TTexture*)texture;
}
const TVector kWhiteColor(1, 1, 1, 1);

}  // namespace canvastest
