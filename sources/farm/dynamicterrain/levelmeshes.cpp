// The terrain's level meshes: building the patches of each level around the viewer, rewriting the
// vertices under changed samples, and drawing the rings with the terrain shader.
#include "farm/dynamicterrain/levelmeshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "ageia/dynamics.h"
#include "core/system/sync.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "ogame/loading/loading.h"

namespace
{
const TName sTerrainShader("Shader_dynamicterrain");
const TName sDeferredShader("Shader_deferredrendering_gbuffer");
const TName sForwardShader("Shader_forwardrendering_light_directional");
const TName sSpectator("spectator");
const TName sDefineOn("1");

// The shader slot of each of the terrain's 15 textures.
const int kTextureSlots[kTerrainTextures] = {6, 7, 0, 2, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21};

// The queue of changed rectangles is filled by the worker's update pass and read on the main thread.
TCriticalSection sQueueLock;

// Null without a mesh manager; UpdateLevel then gives the slot back and reports failure. This
// function and ReleaseManagerMesh are the default source, the only way this code obtains and gives
// up its patch meshes.
TDynamicMeshData* CreateManagerMesh()
{
    return gDynamicMeshManager ? gDynamicMeshManager->CreateMeshData() : nullptr;
}

void ReleaseManagerMesh(TDynamicMeshData* mesh)
{
    if (gDynamicMeshManager)
        gDynamicMeshManager->DeleteMeshData(mesh);
}

// Holds the device lock for a scope, so that early returns release it too. ResetMeshes takes it
// and then calls CreateDynamicMesh, which takes it again, so the lock has to allow nesting on one
// thread.
struct TDeviceLock
{
    TDeviceLock() { TDeviceManager::Lock(); }
    ~TDeviceLock() { TDeviceManager::Unlock(); }
};

// The samples of a patch's page: sample (x, y) of the level, clamped to the page's stored block.
struct TPageSamples
{
    const TFieldSample* samples;
    int originColumn, originRow, stride;

    // The clamp lets callers ask for the neighbours x - 1 and x + 1 at the rim of the block: a
    // sample outside it reads as the nearest stored one. The const_cast is there because
    // WriteVertex stores the quad's diagonal through the returned pointer.
    TFieldSample* At(int x, int y) const
    {
        const int dx = std::clamp(x - originColumn, 0, stride - 1);
        const int dy = std::clamp(y - originRow, 0, stride - 1);
        return const_cast<TFieldSample*>(samples) + (size_t(dy) * size_t(stride) + size_t(dx));
    }
    float Raw(int x, int y) const { return float(At(x, y)->GetRawHeight()); }
};

// Writes the vertex of level sample (x, y) at column j and row i of its patch; returns the quad
// diagonal it stored in the sample.
int WriteVertex(const TPageSamples& page, int x, int y, int j, int i, TTerrainVertex* out)
{
    TFieldSample* sample = page.At(x, y);
    const float h = page.Raw(x, y), hr = page.Raw(x + 1, y), hd = page.Raw(x, y + 1), hdr = page.Raw(x + 1, y + 1);
    // The morph height is the height the next coarser level shows at this place, so a ring can
    // blend into the one outside it without a step. That level keeps the even samples, so a vertex
    // with even x and y keeps its own height, and one at x = 5, y = 4 takes the mean of samples 4
    // and 6 in its row.
    float morph = h;
    const bool oddColumn = (x & 1) != 0, oddRow = (y & 1) != 0;
    // With both odd the vertex is the centre of a coarser quad; the mean is taken along that
    // quad's diagonal from the right corner to the lower one, whichever way the coarser mesh
    // splits it.
    if (oddColumn && oddRow)
        morph = (page.Raw(x - 1, y + 1) + page.Raw(x + 1, y - 1)) * 0.5f;
    else if (oddColumn)
        morph = (page.Raw(x - 1, y) + page.Raw(x + 1, y)) * 0.5f;
    else if (oddRow)
        morph = (page.Raw(x, y - 1) + page.Raw(x, y + 1)) * 0.5f;
    // Raw heights are brought to 0..1 because the diagonal test's tolerance is in that unit:
    // 0.0003 is about 20 raw steps of 65535.
    const float k = 1.0f / 65535.0f;
    const int diagonal = __TerrainQuadDiagonal(h * k, hr * k, hd * k, hdr * k);
    sample->SetDiagonal(diagonal);

    float weights[5];
    sample->GetLayerWeights(weights);
    TTerrainVertex v;
    v.column = uint8_t(j);
    v.row = uint8_t(i);
    v.surfaceKind = uint8_t(sample->GetSurfaceKind());
    v.unused0 = 0;
    // Rounding up keeps a faint layer present: a weight of 0.001 gives 0.255 and is stored as 1,
    // where truncation would lose it. The weights must not exceed 1, or the byte wraps.
    for (int l = 0; l < 4; ++l)
        v.weights[l] = uint8_t(std::ceil(weights[l] * 255.0f));
    v.weight4 = uint8_t(std::ceil(weights[4] * 255.0f));
    v.toolValue = uint8_t(sample->GetToolValue());
    v.unused1[0] = v.unused1[1] = 0;
    v.height = __TerrainVertexHeight(h);
    v.morphHeight = __TerrainVertexHeight(morph);
    v.heightRight = __TerrainVertexHeight(hr);
    v.heightDown = __TerrainVertexHeight(hd);
    v.roadA = int16_t(sample->GetRoadValue(0));
    v.roadB = int16_t(sample->GetRoadValue(1));
    v.roadC = int16_t(sample->GetRoadValue(2));
    v.roadD = int16_t(sample->GetRoadValue(3));
    for (int c = 0; c < 3; ++c)
        v.color[c] = uint8_t(sample->GetColorValue(c) * 8);
    v.colorTool = v.toolValue;
    memcpy(out, &v, sizeof(v));
    return diagonal;
}

// The stored block is three samples wider per side than the page, and the stride must match it or
// every row after the first is read shifted.
TPageSamples PatchSamples(TDynamicTerrain* terrain, const TTerrainPatch& patch)
{
    return {patch.page->data->samples, patch.page->originColumn, patch.page->originRow, terrain->GetPageSide() + 3};
}

float Distance(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}  // namespace

const TName kTerrainForwardDefine("DForward");
TTerrainLevelMeshes gTerrainLevelMeshes;

// The elements must follow the fields of TTerrainVertex in order and size: three groups of 4
// bytes, 8 bytes of heights, two pairs of road shorts and the colour, 32 bytes in all. A change to
// one needs the same change to the other. The format is built on the first call and shared by the
// patch meshes.
const TVertexFormat& __TerrainVertexFormat()
{
    static const TVertexFormat format = [] {
        const TVertexElementEntry elements[7] = {
            {TName("__Pos"), kUsagePosition, kTypeUByte4, 0},     {TName("__TexCoord1"), kUsageTexCoord, kTypeUByte4, 1},
            {TName("__TexCoord2"), kUsageTexCoord, kTypeUByte4, 2}, {TName("__Normal"), kUsageNormal, kTypeShort4, 0},
            {TName("__Tangent"), kUsageTangent, kTypeShort2, 0},  {TName("__BiTangent"), kUsageBinormal, kTypeShort2, 0},
            {TName("__Color"), kUsageColor, kTypeColor, 0}};
        TVertexFormat f;
        f.Set(7, elements);
        return f;
    }();
    return format;
}

// Picks the split of a quad by testing each corner against the mean of the other three; later
// tests override earlier ones, so an outlying h decides for 1 whatever came before. A flat quad
// gives 0. With h = hdr = 0.5, hr = 0.6 and hd = 0.4, h equals the mean of the others and the
// result stays 0: the edge runs from h to hdr. A result of 1 runs it from hr to hd.
int __TerrainQuadDiagonal(float h, float hr, float hd, float hdr)
{
    auto off = [](float value, float a, float b, float c) { return std::fabs(value - (a + b + c) / 3.0f) > 0.0003f; };
    int diagonal = off(hdr, hd, hr, h) ? 1 : 0;
    if (off(hd, hdr, hr, h))
        diagonal = 0;
    if (off(hr, hdr, hd, h))
        diagonal = 0;
    if (off(h, hdr, hd, hr))
        diagonal = 1;
    return diagonal;
}

int16_t __TerrainVertexHeight(float raw)
{
    // 65535 would give 32768, one past the range of the short.
    const int v = int(raw / 65535.0f * 32768.0f);
    return int16_t(std::min(v, 32767));
}

// The point the rings are centred on. With a driven vehicle it lies 3 units back along the body's
// third matrix row: a body at (10, 2, 20) with row (0, 0, 1) gives (10, 2, 17). The spectator
// camera overrides the vehicle, and without either the previous point is kept.
TVector __TerrainViewer(TNodeObject* camera, const TMatrix* vehicleBody, const TVector& previous)
{
    if (vehicleBody && !(camera && camera->GetName() == sSpectator))
    {
        const TMatrix& m = *vehicleBody;
        const TVector p = m.GetTranslation();
        return TVector(p.x - 3.0f * m.m[2][0], p.y - 3.0f * m.m[2][1], p.z - 3.0f * m.m[2][2], 1.0f);
    }
    if (!camera)
        return previous;
    const TVector eye = camera->GetWorldMatrix().GetTranslation();
    return TVector(eye.x, eye.y, eye.z, 1.0f);
}

// 1 for the deferred geometry pass, 2 for the forward light pass, 0 for any other shader or none,
// in which case Render draws nothing.
int __TerrainPassKind(TShader* rendererShader)
{
    if (!rendererShader)
        return 0;
    const TName name = rendererShader->GetName();
    return name == sDeferredShader ? 1 : name == sForwardShader ? 2 : 0;
}

// ---------------------------------------------------------------------------
// State

TTerrainLevelMeshes::TTerrainLevelMeshes()
    : detail(4), ring(4), fallout(1.8f), levelCount(0), viewer(-1000.0f, -1000.0f, -1000.0f, 1.0f), rects(),
      rectCount(0), pending(0), levels(), firstDrawnLevel(0), drawAll(0), source{CreateManagerMesh, ReleaseManagerMesh},
      counters()
{
    for (TTerrainLevel& level : levels)
    {
        // A negative radius marks a level that has not been built: it defeats the early return in
        // UpdateLevel.
        level.ringRadius = -1.0f;
        level.centre = TVector(0, 0, 0, 1);
        for (TTerrainPatch& patch : level.patches)
        {
            // The mesh pointer must start null, because _FreePatch releases whatever is not null.
            // Position 0 is a valid patch place, so -1 marks a free slot instead.
            memset(&patch, 0, sizeof(patch));
            patch.x = patch.y = -1;
        }
    }
}

void TTerrainLevelMeshes::Clear()
{
    for (TTerrainLevel& level : levels)
    {
        for (TTerrainPatch& patch : level.patches)
            _FreePatch(patch, 1);
        level.ringRadius = -1.0f;
    }
    detail = ring = 4;
    fallout = 1.8f;
    levelCount = 0;
    viewer = TVector(-1000.0f, -1000.0f, -1000.0f, 1.0f);
    rectCount = 0;
    pending = 0;
    firstDrawnLevel = drawAll = 0;
    counters = {};
}

// Quads along one side of a patch, the same at each level; only the spacing grows. With detail 4,
// one sample per metre and a half page of 64 it is 4 * 1 * 64 / 8 = 32. Vertex columns are stored
// in bytes and indices in 16 bits, so the result must stay at 255 or below.
int TTerrainLevelMeshes::PatchSize(const TDynamicTerrain* terrain) const
{
    return detail * terrain->samplesPerMetre * gTerrainHalfPage / 8;
}

// Marks the slot free. Without releaseMesh the mesh and its counts stay with the slot, so the next
// patch placed there can refill the same buffers instead of creating new ones.
void TTerrainLevelMeshes::_FreePatch(TTerrainPatch& patch, int releaseMesh)
{
    patch.x = patch.y = -1;
    patch.column = patch.row = -1;
    patch.page = nullptr;
    if (releaseMesh && patch.mesh)
    {
        source.release(patch.mesh);
        patch.mesh = nullptr;
        patch.vertexCount = patch.indexCount = 0;
    }
}

// ---------------------------------------------------------------------------
// Building

void TTerrainLevelMeshes::CreateDynamicMesh(TDynamicTerrain* terrain, int reset)
{
    LogMessage("TDynamicTerrain::CreateDynamicMesh", "reset=%d", reset);
    {
        TDeviceLock lock;
        levelCount = kTerrainMeshLevels;
        const TVector size = terrain->box.GetSize();
        const float r = float(std::max(terrain->samplesPerMetre, 1));
        float a = float(detail * gTerrainHalfPage);
        for (int i = 0; i < kTerrainMeshLevels; ++i)
        {
            UpdateLevel(terrain, i, reset);
            if (a > size.x * 8.0f / r && a > size.z * 8.0f / r)
            {
                levelCount = i + 1;
                break;
            }
            a = std::trunc(a * fallout);
        }
    }
    terrain->renderPatchCount = levelCount;
}

// Places level L's 8 x 8 patches around the viewer and fills the ones that are new. Patches
// already in place are kept even with reset set, which only skips the early return; a full rebuild
// has to free them first, as ResetMeshes does. Returns 0 when a page, slot or mesh cannot be had;
// the patches placed until then remain.
int TTerrainLevelMeshes::UpdateLevel(TDynamicTerrain* terrain, int L, int reset)
{
    const int t = 1 << L;
    const int n = PatchSize(terrain);
    if (n < 1 || terrain->spacing <= 0.0f)
        return 0;
    const TVector origin = terrain->world.GetTranslation();
    // One patch's width in metres. The centre snaps to the nearest multiple of it, so the level
    // moves by whole patches and most movement of the viewer changes nothing: with p = 32 a viewer
    // 70 m from the origin snaps to 64.
    const float p = float(detail * gTerrainHalfPage * t) / 8.0f;
    const float cx = origin.x + std::floor((viewer.x - origin.x) / p + 0.5f) * p;
    const float cz = origin.z + std::floor((viewer.z - origin.z) / p + 0.5f) * p;
    TTerrainLevel& level = levels[L];
    if (!reset && level.centre.x == cx && level.centre.z == cz && level.ringRadius > 0.0f)
        return 1;
    level.centre = TVector(cx, origin.y, cz, 1.0f);
    level.ringRadius = float((gTerrainHalfPage / 2) * t);

    // The nudge of 0.1 away from zero keeps a quotient just short of a whole number from being
    // truncated to the one below: 63.9999 becomes 64.0999 and gives 64.
    auto sampleOf = [&](float metres) {
        float v = metres / terrain->spacing;
        v += v >= 0.0f ? 0.1f : -0.1f;
        return __TerrainTrunc(v);
    };
    const int K = 4 * n * t, span = 8 * n * t;
    const int x0 = sampleOf(cx - origin.x) - K, y0 = sampleOf(cz - origin.z) - K;
    // Patches outside the new window give up their slots before any new one is placed, since the
    // search below needs free slots. Their meshes stay for reuse.
    for (TTerrainPatch& patch : level.patches)
        if (patch.x != -1 && (patch.x < x0 || patch.x >= x0 + span || patch.y < y0 || patch.y >= y0 + span))
            _FreePatch(patch, 0);

    const float s = terrain->spacing * float(t);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            // Patch positions are kept in level-0 samples at each level; dividing by t gives the
            // level's own sample, which is what its pages are addressed by.
            const int X = x0 + i * n * t, Y = y0 + j * n * t;
            TPage* page = terrain->GetPage(X / t, Y / t, L);
            if (!page)
                return 0;
            bool shown = false;
            for (const TTerrainPatch& patch : level.patches)
                shown = shown || (patch.x == X && patch.y == Y);
            if (shown)
                continue;
            TTerrainPatch* slot = nullptr;
            for (TTerrainPatch& patch : level.patches)
                if (patch.x == -1)
                {
                    slot = &patch;
                    break;
                }
            if (!slot)
            {
                LogError("UpdateLevel", "invalid terrain piece index");
                return 0;
            }
            const float px = origin.x + float(X) * terrain->spacing, pz = origin.z + float(Y) * terrain->spacing;
            slot->x = slot->column = X;
            slot->y = slot->row = Y;
            // The vertical extent is a fixed -50 to 50 and not taken from the samples; culling and
            // the ring test both work with this box.
            slot->box.Set(TVector(px, -50.0f, pz, 1.0f), TVector(px + float(n) * s, 50.0f, pz + float(n) * s, 1.0f));
            // The fourth component carries this level's sample spacing to the shader, which
            // receives the position as a parameter in _DrawLevels.
            slot->position = TVector(px, origin.y, pz, s);
            slot->samplesPerMetre = terrain->samplesPerMetre;
            slot->step = t;
            slot->page = page;
            slot->visible = 0;
            const int vertices = (n + 1) * (n + 1), indices = n * n * 6;
            // A mesh left by an earlier patch fits only if both counts match, since its buffers
            // were set up for exactly those.
            if (slot->mesh && (slot->vertexCount != vertices || slot->indexCount != indices))
            {
                source.release(slot->mesh);
                slot->mesh = nullptr;
            }
            if (!slot->mesh)
            {
                slot->mesh = source.create();
                if (!slot->mesh)
                {
                    // The position was already written above; without freeing the slot it would
                    // count as a shown patch with no mesh, and later updates would not try it
                    // again.
                    _FreePatch(*slot, 0);
                    return 0;
                }
                slot->mesh->Setup(vertices, indices, &__TerrainVertexFormat(), nullptr);
                slot->mesh->primitive = kPrimitiveTriangles;
                slot->vertexCount = vertices;
                slot->indexCount = indices;
            }
            _FillPatch(terrain, L, *slot);
        }
    return 1;
}

// Writes all vertices and indices of a patch. Both buffers are locked together because WriteVertex
// returns the diagonal that decides the order of that quad's indices. The patch must have a mesh;
// if its page is not in memory the mesh is left as it is.
void TTerrainLevelMeshes::_FillPatch(TDynamicTerrain* terrain, int L, TTerrainPatch& patch)
{
    const int n = PatchSize(terrain), t = 1 << L;
    if (!patch.page || !patch.page->IsLoaded())
        return;
    const TPageSamples page = PatchSamples(terrain, patch);
    auto* vertices = static_cast<TTerrainVertex*>(patch.mesh->LockVertices(0, patch.vertexCount));
    auto* indices = static_cast<uint16_t*>(patch.mesh->LockIndices(0, patch.indexCount));
    if (!vertices || !indices)
    {
        patch.mesh->UnlockAll();
        return;
    }
    const int x = patch.x / t, y = patch.y / t;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
        {
            const int b = j + i * (n + 1);
            const int diagonal = WriteVertex(page, x + j, y + i, j, i, &vertices[b]);
            // The last row and column have vertices but start no quad: n quads need n + 1 vertices
            // along a side.
            if (i == n || j == n)
                continue;
            uint16_t* q = indices + size_t(j + i * n) * 6;
            if (diagonal)
            {
                const uint16_t quad[6] = {uint16_t(b), uint16_t(b + 1), uint16_t(b + n + 1),
                                          uint16_t(b + n + 1), uint16_t(b + 1), uint16_t(b + n + 2)};
                memcpy(q, quad, sizeof(quad));
            }
            else
            {
                const uint16_t quad[6] = {uint16_t(b), uint16_t(b + 1), uint16_t(b + n + 2),
                                          uint16_t(b), uint16_t(b + n + 2), uint16_t(b + n + 1)};
                memcpy(q, quad, sizeof(quad));
            }
        }
    patch.mesh->UnlockVertices();
    patch.mesh->UnlockIndices();
    ++counters.patchBuilds;
    counters.bytes += uint64_t(patch.vertexCount) * kTerrainVertexSize + uint64_t(patch.indexCount) * 2;
}

// Rewrites vertex rows i0 to i1 and columns j0 to j1, both ends included and within 0..n. The
// indices are left alone, so the quads keep the split that _FillPatch gave them. The caller makes
// sure that the page is loaded.
void TTerrainLevelMeshes::_RewriteVertices(TDynamicTerrain* terrain, int L, TTerrainPatch& patch, int i0, int i1, int j0,
                                           int j1)
{
    const int n = PatchSize(terrain), t = 1 << L;
    const TPageSamples page = PatchSamples(terrain, patch);
    const int x = patch.x / t, y = patch.y / t;
    // The device layer hands a range lock fresh memory: every vertex of a locked range is written,
    // so each row of the clip is its own range.
    for (int i = i0; i <= i1; ++i)
    {
        const int first = j0 + i * (n + 1), count = j1 - j0 + 1;
        auto* vertices = static_cast<TTerrainVertex*>(patch.mesh->LockVertices(first, count));
        if (!vertices)
            return;
        for (int j = j0; j <= j1; ++j)
            WriteVertex(page, x + j, y + i, j, i, &vertices[j - j0]);
        patch.mesh->UnlockVertices();
        ++counters.rangeLocks;
        counters.bytes += uint64_t(count) * kTerrainVertexSize;
    }
}

// ---------------------------------------------------------------------------
// Refreshing

void TTerrainLevelMeshes::QueueMeshRefresh(TDynamicTerrain*, int x, int y, int width, int height, int mode)
{
    if (mode >= 2)
        return;
    TCriticalSectionLock lock(&sQueueLock);
    // RefreshMeshes clears only the pending flag, so without it the stored rectangles have already
    // been handled and the list starts over.
    if (mode == 1 || !pending)
        rectCount = 0;
    if (width == 0 || height == 0)
        return;
    if (rectCount == kTerrainRefreshRects)
    {
        // A full queue grows its last rectangle over the new one.
        TTerrainRefreshRect& last = rects[kTerrainRefreshRects - 1];
        // The far edges are taken before x and y move, as they depend on the old origin. Growing
        // (10, 10, 5, 5) by (20, 8, 4, 4) gives right 24 and bottom 15, hence (10, 8, 14, 7).
        const int right = std::max(last.x + last.width, x + width), bottom = std::max(last.y + last.height, y + height);
        last.x = std::min(last.x, x);
        last.y = std::min(last.y, y);
        last.width = right - last.x;
        last.height = bottom - last.y;
    }
    else
        rects[rectCount++] = {x, y, width, height};
    pending = 1;
}

// Brings the built patches up to date with changed samples: whole patches for pages flagged
// kPageMeshRefresh, clipped vertex ranges for the queued rectangles. With force it also runs when
// nothing is pending, and then applies the rectangles of the last refresh again.
void TTerrainLevelMeshes::RefreshMeshes(TDynamicTerrain* terrain, int force)
{
    {
        TCriticalSectionLock lock(&sQueueLock);
        if (!force && !pending)
            return;
    }
    const int n = PatchSize(terrain);
    const int used = std::min<int>(levelCount, kTerrainMeshLevels);
    // The patches read their pages: a page that went out of memory (a save unloads every page) is
    // brought back first, and while one cannot be the work stays queued for the next refresh.
    for (int L = 0; n >= 1 && L < used; ++L)
        for (TTerrainPatch& patch : levels[L].patches)
            if (patch.x != -1 && patch.mesh && patch.page && !patch.page->IsLoaded() && !terrain->_LoadPage(patch.page))
                return;
    TTerrainRefreshRect queued[kTerrainRefreshRects];
    int count;
    {
        TCriticalSectionLock lock(&sQueueLock);
        // The flag is cleared under the same lock that covers the copy. A rectangle queued after
        // this sets it again and is picked up by the next refresh; cleared later, the flag could
        // swallow that rectangle.
        pending = 0;
        count = rectCount;
        std::copy(rects, rects + count, queued);
    }
    if (n < 1)
        return;
    bool whole[kTerrainMeshLevels][kTerrainLevelPatches] = {};
    // Pages of a whole-page refresh rewrite their patches once, rectangles or not.
    for (int L = 0; L < used; ++L)
        for (int k = 0; k < kTerrainLevelPatches; ++k)
        {
            TTerrainPatch& patch = levels[L].patches[k];
            if (patch.x == -1 || !patch.mesh || !patch.page || !patch.page->IsLoaded())
                continue;
            if (patch.page->LoadFlags() & kPageMeshRefresh)
            {
                _FillPatch(terrain, L, patch);
                whole[L][k] = true;
            }
        }
    for (int r = 0; r < count; ++r)
    {
        const TTerrainRefreshRect& rect = queued[r];
        for (int L = 0; L < used; ++L)
        {
            const int t = 1 << L;
            for (int k = 0; k < kTerrainLevelPatches; ++k)
            {
                TTerrainPatch& patch = levels[L].patches[k];
                if (patch.x == -1 || !patch.mesh || !patch.page || whole[L][k] || !patch.page->IsLoaded())
                    continue;
                // The far edges are inclusive, because neighbouring patches each hold their shared
                // border vertices. A rectangle at x = 32 next to a 32 sample patch at 0 clips to
                // 32..32 and rewrites that patch's last column.
                const int cx0 = std::max(rect.x, patch.x), cx1 = std::min(rect.x + rect.width, patch.x + n * t);
                const int cy0 = std::max(rect.y, patch.y), cy1 = std::min(rect.y + rect.height, patch.y + n * t);
                if (cx0 > cx1 || cy0 > cy1)
                    continue;
                // Level-0 columns to vertex columns; at coarser levels one vertex more on each side,
                // whose normals and morph heights read the changed samples.
                const int widen = t > 1 ? 1 : 0;
                // Rounds outwards so that partly covered vertices are included. At t = 4 with the
                // patch at 0, changed columns 9 to 11 give floor(2.25) - 1 = 1 and ceil(2.75) + 1
                // = 4.
                auto first = [&](int v, int origin) { return int(std::floor(float(v - origin) / float(t))) - widen; };
                auto last = [&](int v, int origin) { return int(std::ceil(float(v - origin) / float(t))) + widen; };
                const int j0 = std::max(first(cx0, patch.x), 0), j1 = std::min(last(cx1, patch.x), n);
                const int i0 = std::max(first(cy0, patch.y), 0), i1 = std::min(last(cy1, patch.y), n);
                if (j0 > j1 || i0 > i1)
                    continue;
                _RewriteVertices(terrain, L, patch, i0, i1, j0, j1);
            }
        }
    }
    // The flags go only after all patches are done: patches can share a page, and clearing it at
    // the first would leave the others stale.
    for (int L = 0; L < used; ++L)
        for (TTerrainPatch& patch : levels[L].patches)
            if (patch.x != -1 && patch.page)
                patch.page->ClearFlags(kPageMeshRefresh);
}

// Frees every patch with its mesh and builds anew, as a change of detail or fallout needs. The
// viewer goes back to its far starting point until the next Render sets it.
void TTerrainLevelMeshes::ResetMeshes(TDynamicTerrain* terrain)
{
    TDeviceLock lock;
    viewer = TVector(-1000.0f, -1000.0f, -1000.0f, 1.0f);
    for (TTerrainLevel& level : levels)
        for (TTerrainPatch& patch : level.patches)
            _FreePatch(patch, 1);
    CreateDynamicMesh(terrain, 1);
}

// Frees just the first patch of level 0 and keeps its mesh; that slot's -1 is what Render looks
// for before it calls CreateDynamicMesh.
void TTerrainLevelMeshes::InvalidateMeshes(TDynamicTerrain*)
{
    _FreePatch(levels[0].patches[0], 0);
}

void TTerrainLevelMeshes::DropMeshes(TDynamicTerrain*)
{
    TDeviceLock lock;
    const int used = std::min<int>(std::max<int>(levelCount, 0), kTerrainMeshLevels);
    for (int L = 0; L < used; ++L)
        for (TTerrainPatch& patch : levels[L].patches)
            _FreePatch(patch, 1);
}

// ---------------------------------------------------------------------------
// Variables

void TTerrainLevelMeshes::OnDetailChanged(const TVariableValue& value)
{
    const int v = value.GetInt();
    const int d = v >= 7 ? 8 : v >= 5 ? 4 : v >= 3 ? 2 : 1;
    ring = std::max(1, std::min(d, int(8.0f * float(v) / 10.0f) + 1));
    const bool changed = d != detail;
    detail = d;
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (changed && terrain)
        ResetMeshes(terrain);
}

void TTerrainLevelMeshes::OnFalloutChanged(const TVariableValue& value)
{
    // A value that is not a number counts as 0 and so ends at the lower limit of 1. The reset is
    // needed because CreateDynamicMesh uses the fallout to choose the number of levels.
    const float v = value.type == kValueInt || value.type == kValueInt64 || value.type == kValueFloat ? value.GetFloat()
                                                                                                         : 0.0f;
    fallout = std::clamp(v, 1.0f, 2.0f);
    if (TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr)
        ResetMeshes(terrain);
}

// ---------------------------------------------------------------------------
// Drawing

void TTerrainLevelMeshes::Render(TDynamicTerrain* terrain, TShader* rendererShader)
{
    const int pass = __TerrainPassKind(rendererShader);
    if (!pass || !terrain->terrainFile)
        return;
    // This comes before the loading test, so the patches are already built while the level loads;
    // drawing waits for loading state 3.
    if (levels[0].patches[0].x == -1)
        CreateDynamicMesh(terrain, 0);
    if (gLoadingManager && gLoadingManager->GetState() != 3)
        return;

    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    // The eye is where the camera really is, while the viewer may be the driven vehicle.
    // _DrawLevels uses the distance between the two.
    const TVector eye = camera ? camera->GetWorldMatrix().GetTranslation() : viewer;
    TGameVehicle* vehicle = gTerrainTools->GetDrivenVehicle();
    TDynamicsBody* body = vehicle ? gTerrainTools->GetVehicleBody(vehicle) : nullptr;
    viewer = __TerrainViewer(camera, body ? &static_cast<TNodeObject*>(body)->GetWorldMatrix() : nullptr, viewer);

    TDeviceLock lock;
    TShader* shader = gShaderManager ? gShaderManager->FindShader(sTerrainShader) : nullptr;
    if (!__RequestShader(shader))
        return;
    // The shader gets the full texture set or none: one missing texture clears all 15 slots.
    bool complete = true;
    for (TTexture* texture : terrain->aTexture)
        complete = complete && texture != nullptr;
    for (int k = 0; k < kTerrainTextures; ++k)
    {
        TTexture* texture = complete ? terrain->aTexture[k] : nullptr;
        if (texture)
            texture->Load();
        shader->SetTexture(kTextureSlots[k], texture);
    }
    static TMeshSettings defaults = [] {
        TMeshSettings s;
        InitMeshSettings(&s);
        return s;
    }();
    // The terrain draws with default mesh settings. The current ones are put back afterwards, as
    // the mesh manager is shared with other drawing.
    TMeshSettings* savedSettings = gMeshManager ? gMeshManager->currentSettings : nullptr;
    if (gMeshManager)
        gMeshManager->currentSettings = &defaults;
    if (pass == 2)
        shader->SetDefine(kTerrainForwardDefine, sDefineOn);
    _DrawLevels(terrain, shader, eye);
    // The shader object is shared by both passes, so the define must go before the deferred pass
    // uses it again.
    if (pass == 2)
        shader->RemoveDefine(kTerrainForwardDefine);
    if (gMeshManager)
        gMeshManager->currentSettings = savedSettings;
}

// Draws the levels as rings around the viewer, each from inner to R, recentring a level first when
// needed. The shader parameters belong to the terrain manager, which must exist, and are rewritten
// per level and per patch right before the draw that reads them.
void TTerrainLevelMeshes::_DrawLevels(TDynamicTerrain* terrain, TShader* shader, const TVector& eye)
{
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    TVector* params = manager->shaderParameters;
    TCamera* cull = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!cull && gCameraManager)
        cull = gCameraManager->GetCamera();
    const int g = gTerrainHalfPage;
    const int s = std::clamp(firstDrawnLevel, 0, kTerrainMeshLevels - 1);
    float R = float(g - g / 8) * float(ring) * 0.49f * float(1 << s);
    float scale = terrain->spacing * float(1 << s);
    // The gap between eye and viewer beyond 15 m, which is where the first ring starts: an eye 40
    // m away gives 25. drawAll replaces the distances here and below with a fixed 20.
    const float c = drawAll ? 20.0f : std::max(0.0f, Distance(eye, viewer) - 15.0f);
    float inner = c;
    params[3] = viewer;
    params[4] = TVector(manager->brushPosition.x, manager->brushPosition.y, manager->brushPosition.z,
                        float(manager->brushActive));
    params[5] = TVector(manager->brushInner, manager->brushOuter, manager->brushFactor[0], manager->brushFactor[1]);
    const int last = std::min<int>(levelCount, kTerrainMeshLevels) - 1;
    for (int L = s; L <= last; ++L)
    {
        TTerrainLevel& level = levels[L];
        // The last level reaches out to 10000, so that the terrain beyond the regular rings is
        // still covered.
        if (L == last)
            R = 10000.0f;
        // A ring that ends before c is not drawn. The scale still doubles, since it has to match
        // the sample spacing of the next level.
        if (R < c)
        {
            R *= 2.0f;
            scale *= 2.0f;
            continue;
        }
        // Morphing starts at the ring's outer edge while c is at most half of R and moves inwards
        // as c grows: with R = 100, c = 75 gives 100 * (1 - 25 / 50) = 50. Rings with R below c
        // were skipped above, so the result does not go below 0.
        const float morphStart = c > R * 0.5f ? R * (1.0f - (c - R * 0.5f) / (R * 0.5f)) : R;
        params[0] = TVector(scale, scale, 2.0f * scale, 2.0f * scale);
        params[1] = TVector(inner, morphStart, float(L), 1.0f);
        const float toCentre = drawAll ? 20.0f : Distance(viewer, level.centre);
        if (level.ringRadius < toCentre + R)
            UpdateLevel(terrain, L, 0);
        for (TTerrainPatch& patch : level.patches)
        {
            if (patch.x == -1)
                break;
            // Done before the culling, so the pages of patches out of view are touched as well.
            if (patch.page)
                patch.page->Touch();
            patch.visible = drawAll || !cull || cull->TestBox(patch.box, TMatrix::cIdentity) != 0;
            const float d = drawAll ? 20.0f : Distance(viewer, patch.box.centre);
            const float radius = patch.box.GetRadius();
            // The patch counts as a sphere around its box, so one that straddles a ring's edge
            // passes for both levels. With inner 110, a patch at distance 90 with radius 23
            // reaches 113 and is drawn.
            if (!patch.visible || d - radius > R || d + radius < inner || !patch.mesh)
                continue;
            params[2] = patch.position;
            patch.mesh->shader = shader;
            patch.mesh->material = nullptr;
            patch.mesh->Draw(patch.vertexCount, patch.indexCount, 0);
            manager->Stat(kTerrainStatRenderedB, 1);
            manager->Stat(kTerrainStatRenderedT, patch.indexCount);
        }
        inner = R;
        R *= fallout;
        scale *= 2.0f;
    }
}
