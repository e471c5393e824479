/*
 * Draws textured quads at scene nodes and fades each by how much of a test square passes an
 * occlusion query. Flares with a visible node sit in a linked list, which their visibility
 * callbacks maintain and a cluster load rebuilds. Each pass walks that list: a flare collects its
 * finished query, starts the next one, then appends six vertices to a shared batch. The batch is
 * drawn when the shader or texture changes, when it is full and when the walk ends. A query is
 * read at the earliest one pass after it was issued, so visibility trails the view.
 */
#include "ogame/lensflare/lensflare.h"

#include <algorithm>
#include <cmath>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "engine/render/rendermanager.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/vertexformat.h"
#include "engine/system/command.h"

TLensFlareManager* gLensFlareManager = nullptr;

namespace
{
const TName sLensFlareClassName("TLensFlare");
TShaderLink sOcclusionShader{"OcclusionQuery", nullptr};

TClusterClass<TLensFlare, "TLensFlare"> sLensFlareInfo(TLensFlare::GetPrototype());

struct TLensFlareClassMembers
{
    TLensFlareClassMembers()
    {
        sLensFlareInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sLensFlareInfo.AddMember(kClusterMemberReference, 20, kTextureClassId, 1, "pTexture");
    }
} sLensFlareClassMembers;

// Stands below sLensFlareInfo because static objects in one file are constructed top to bottom,
// and this constructor passes that object's address on.
TLensFlareManager sLensFlareManager;

TVector Sub(const TVector& a, const TVector& b)
{
    return TVector(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f);
}

// Yields w = 1, a point, while Sub, Scale and Cross yield w = 0, a direction.
TVector Add(const TVector& a, const TVector& b)
{
    return TVector(a.x + b.x, a.y + b.y, a.z + b.z, 1.0f);
}

TVector Scale(const TVector& a, float s)
{
    return TVector(a.x * s, a.y * s, a.z * s, 0.0f);
}

float Dot(const TVector& a, const TVector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TVector Cross(const TVector& a, const TVector& b)
{
    return TVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

TVector Normal(const TVector& a)
{
    // A vector of almost no length is returned unchanged, which avoids a division by zero when,
    // say, the camera sits exactly on the flare.
    const float l = std::sqrt(Dot(a, a));
    return l > 1e-30f ? Scale(a, 1.0f / l) : a;
}

// The area of a triangle of screen points by Heron's formula.
double Heron(const TVector& a, const TVector& b, const TVector& c)
{
    const double x = std::hypot(double(a.x) - b.x, double(a.y) - b.y);
    const double y = std::hypot(double(b.x) - c.x, double(b.y) - c.y);
    const double z = std::hypot(double(c.x) - a.x, double(c.y) - a.y);
    const double s = (x + y + z) * 0.5;
    // Sides 3, 4 and 5 give s = 6 and sqrt(6 x 3 x 2 x 1) = 6. For a nearly flat triangle rounding
    // can push the product below zero, and the max keeps the root from becoming NaN.
    return std::sqrt(std::max(0.0, s * (s - x) * (s - y) * (s - z)));
}

uint8_t Channel(float v)
{
    // Clamped before the cast, since converting an out-of-range double to uint8_t is undefined.
    // The fraction is cut off: 0.5 gives 127.
    return uint8_t(std::clamp(double(v) * 255.0, 0.0, 255.0));
}
}  // namespace

ONDA_VARIABLE(effect_lensflares, TVariableValue::Int(1), 0, "Enable lens flares effect.") {}

// Packs alpha into the top byte, then red, green and blue: (1, 0.5, 0, 1) becomes 0xFFFF7F00.
uint32_t LensFlareColor(float r, float g, float b, float a)
{
    return (uint32_t(Channel(a)) << 24) | (uint32_t(Channel(r)) << 16) | (uint32_t(Channel(g)) << 8) | Channel(b);
}

// ---------------------------------------------------------------------------
// TLensFlare

TLensFlare::TLensFlare()
    : orientation(0), blend(1), pTexture(nullptr), query(nullptr), visibility(0), colour{1, 1, 1, 1}, width(1),
      height(1), testHalfSize(1), unread60(1), testOffset(), unread76(1), fadeIn(0), fadeOut(0), angleFadeStart(-1),
      angleFadeEnd(-1), pPrev(nullptr), pNext(nullptr)
{
    className = sLensFlareClassName;
}

TLensFlare::~TLensFlare() {}

bool TLensFlare::InList() const
{
    // The only flare in the list has two null links, so it is recognised by being the list's head.
    // This relies on Unlink clearing both links.
    return pPrev || pNext || (gLensFlareManager && gLensFlareManager->first == this);
}

void TLensFlare::OnVisibilityChanged(int visible)
{
    // Restarting from zero lets a flare that was measured before fade in again when its node
    // reappears.
    visibility = 0.0f;
    if (!gLensFlareManager)
        return;
    // The InList checks make repeated notifications harmless: appending the last flare a second
    // time would link it to itself and the walk in RenderManager would not end.
    if (visible && !InList())
        gLensFlareManager->Append(this);
    else if (!visible && InList())
        gLensFlareManager->Unlink(this);
}

// ---------------------------------------------------------------------------
// TLensFlareManager

TLensFlareManager::TLensFlareManager()
    : first(nullptr), last(nullptr), occlusionShader(nullptr), batch(nullptr), written(0), lockedVertices(nullptr),
      batchTexture(nullptr), batchShader(nullptr), queryCount(0)
{
    gLensFlareManager = this;
    AddArray(flares, &sLensFlareInfo);
    gManagerManager->AddManager("LensFlare", "", this);
}

TLensFlareManager::~TLensFlareManager()
{
    if (gLensFlareManager == this)
        gLensFlareManager = nullptr;
}

void TLensFlareManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

void TLensFlareManager::Append(TLensFlare* flare)
{
    flare->pNext = nullptr;
    flare->pPrev = last;
    if (last)
        last->pNext = flare;
    else
        first = flare;
    last = flare;
}

void TLensFlareManager::Unlink(TLensFlare* flare)
{
    if (first == flare)
        first = flare->pNext;
    if (last == flare)
        last = flare->pPrev;
    if (flare->pPrev)
        flare->pPrev->pNext = flare->pNext;
    if (flare->pNext)
        flare->pNext->pPrev = flare->pPrev;
    flare->pPrev = flare->pNext = nullptr;
}

void TLensFlareManager::OnClusterClear()
{
    // Queries are device objects owned by the flares, so they are released here while the flare
    // array can still be walked.
    for (int i = 0; i < flares.GetCount(); ++i)
        if (flares[i]->query)
        {
            if (gDeviceManager)
                gDeviceManager->ReleaseRenderQuery(flares[i]->query);
            flares[i]->query = nullptr;
        }
    // Both sets are keyed by flare address. An entry left behind would make a later flare at the
    // same address look already measured or still waiting.
    issued.clear();
    measured.clear();
    first = last = nullptr;
    sOcclusionShader.shader = nullptr;
}

void TLensFlareManager::OnClusterLoad()
{
    TDeviceManager::Lock();
    if (!batch)
    {
        // 16 + 8 + 4 = 28 bytes per vertex, in the order in which DrawFlare fills
        // TLensFlareVertex. The two must change together.
        const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeFloat4, 0},
                                                 {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0},
                                                 {TName("__Color"), kUsageColor, kTypeColor, 0}};
        batch = __CreateDynamicBatch(kLensFlareBatchVertices, 3, elements, kPrimitiveTriangles);
    }
    if (batch)
        batch->Reset();
    written = 0;
    lockedVertices = nullptr;
    // The list is rebuilt from nothing. Each flare's links are cleared just before its own Append,
    // so links already made to earlier flares survive.
    first = last = nullptr;
    for (int i = 0; i < flares.GetCount(); ++i)
    {
        TLensFlare* f = flares[i];
        f->pPrev = f->pNext = nullptr;
        if (f->pNode && f->pNode->IsVisible())
            Append(f);
    }
    TDeviceManager::Unlock();
}

TShader* TLensFlareManager::OcclusionShader()
{
    return sOcclusionShader.Require();
}

void TLensFlareManager::RenderManager()
{
    if (sVariableeffect_lensflares.value.GetInt() == 0 || !first)
        return;
    // Draws pending canvas geometry first, so it is neither mixed into the flares nor counted by
    // the first occlusion query.
    if (gCanvasManager)
        gCanvasManager->Flush();
    if (gRenderManager)
        gRenderManager->SwapRenderTarget(kBindKeep | kBindDepth, 0, 1.0f);
    queryCount = 0;
    for (TLensFlare* f = first; f; f = f->pNext)
        DrawFlare(f);
    // The last run of flares has had no shader or texture change to trigger its drawing.
    FlushBatch();
}

// Updates the flare's visibility from its last query and issues a new one when none is
// outstanding. Returns false when the flare must be skipped this pass. The caller has already
// checked the node and the render camera, which are used here unchecked.
bool TLensFlareManager::UpdateVisibility(TLensFlare* flare, const TVector& position, const TMatrix& cameraWorld)
{
    const float q = flare->testHalfSize;
    if (!flare->query && gDeviceManager)
        flare->query = gDeviceManager->CreateRenderQuery(kLensFlareOcclusionQuery, 1);
    if (!flare->query)
        return true;
    const TVector right = cameraWorld.GetRow(0), up = cameraWorld.GetRow(1);
    // A flare is in issued from End until its result is read, so it has at most one query in
    // flight. While GetData returns nonzero, the flare keeps its old visibility and no new query
    // starts.
    bool idle = issued.find(flare) == issued.end();
    uint32_t pixels = 0;
    if (!idle && flare->query->GetData(&pixels, sizeof(pixels), 0) == 0)
    {
        issued.erase(flare);
        idle = true;
        TCamera* camera = gCameraManager->GetRenderCamera();
        TVector screen[4];
        for (int k = 0; k < 4; ++k)
        {
            const TVector corner = Add(Add(position, Scale(right, (k & 1) ? q : -q)), Scale(up, (k & 2) ? q : -q));
            screen[k] = camera->WorldToScreen(corner);
            // A corner with negative w has no usable screen position, so no area can be formed.
            // The result is dropped, and the next call issues a fresh query.
            if (screen[k].w < 0.0f)
                return false;
        }
        const double area = Heron(screen[0], screen[1], screen[3]) + Heron(screen[0], screen[3], screen[2]);
        // The share of the square's screen area that passed, with 5% slack: 200 pixels of 400 give
        // 0.525, and full visibility is reached from about 95% coverage. A zero area counts as
        // hidden.
        const float target = area > 0.0 ? float(std::clamp(double(pixels) / area * 1.05, 0.0, 1.0)) : 0.0f;
        const float dt = gTimer ? gTimer->GetFrameTime() : 0.0f;
        float& v = flare->visibility;
        // Moves towards the target by dt / fade time without passing it: with fadeOut 0.5, dt 0.1
        // and target 0.5, visibility goes 1, 0.8, 0.6, 0.5. A fade time of 0 jumps straight there,
        // which also avoids the division.
        if (target < v)
            v = flare->fadeOut == 0.0f ? target : std::min(std::max(target, v - dt / flare->fadeOut), 1.0f);
        else if (target > v)
            v = flare->fadeIn == 0.0f ? target : std::max(std::min(v + dt / flare->fadeIn, target), 0.0f);
        v = std::clamp(v, 0.0f, 1.0f);
    }
    else if (idle && !measured.count(flare))
        flare->visibility = 1.0f;
    if (!idle)
        return true;
    // A new measurement: the test square, offset along the node's axes.
    const TMatrix& node = flare->pNode->GetWorldMatrix();
    TVector g = position;
    for (int a = 0; a < 3; ++a)
        g = Add(g, Scale(node.GetRow(a), flare->testOffset[a]));
    flare->query->Begin();
    if (gCanvasManager)
    {
        TCanvasVertex* v = gCanvasManager->AllocateTriangles3D(6, OcclusionShader(), nullptr);
        // Bit 0 of a corner index selects the right side and bit 1 the upper side, so 0, 1, 3 and
        // 0, 3, 2 split the square along one diagonal, as in the area sum above.
        const int order[6] = {0, 1, 3, 0, 3, 2};
        for (int i = 0; v && i < 6; ++i)
        {
            const int k = order[i];
            const TVector c = Add(Add(g, Scale(right, (k & 1) ? q : -q)), Scale(up, (k & 2) ? q : -q));
            v[i] = {c.x, c.y, c.z, 1.0f, 0.0f, 0.0f, 0xFFFFFFFFu};
        }
        // The canvas only queues triangles, so they must be flushed before End or the query would
        // not count them.
        gCanvasManager->Flush();
    }
    flare->query->End();
    issued.insert(flare);
    measured.insert(flare);
    ++queryCount;
    return true;
}

void TLensFlareManager::DrawFlare(TLensFlare* flare)
{
    if (!flare->pNode || !flare->pNode->IsVisible() || !gDeviceManager || !gDeviceManager->isActive() || !gCameraManager)
        return;
    TCamera* camera = gCameraManager->GetRenderCamera();
    if (!camera)
        return;
    const TMatrix& cameraWorld = camera->GetCameraWorld();
    const TMatrix& node = flare->pNode->GetWorldMatrix();
    const TVector F = node.GetTranslation();
    const TVector d = Normal(Sub(cameraWorld.GetTranslation(), F));
    if (flare->testHalfSize > 0.0f)
    {
        if (!UpdateVisibility(flare, F, cameraWorld))
            return;
    }
    else
        flare->visibility = 1.0f;

    const float c = Dot(d, Normal(node.GetRow(2)));
    float u = 1.0f;
    // c is the cosine between the node's third axis and the direction to the camera. With start
    // 0.8 and end 0.4, c = 0.6 gives u = 0.5. The division is reached only when end <= c < start,
    // so the divisor is positive. The defaults of -1 leave the fade off.
    if (flare->angleFadeStart > c)
        u = flare->angleFadeEnd > c ? 0.0f : (c - flare->angleFadeEnd) / (flare->angleFadeStart - flare->angleFadeEnd);
    const float alpha = flare->visibility * u;

    const TVector cameraUp = cameraWorld.GetRow(1);
    TVector right, up;
    switch (flare->orientation)
    {
    case 1:
        right = Normal(node.GetRow(0));
        up = Normal(node.GetRow(2));
        break;
    case 2:
        right = Cross(cameraUp, d);
        up = Normal(node.GetRow(2));
        break;
    default:  // 0, and any other value
        right = Cross(cameraUp, d);
        // This up points against the camera's: cameraUp (0, 1, 0) and d (0, 0, -1) give right (-1,
        // 0, 0) and up (0, -1, 0). The corners at +h, which carry v = 1, therefore land at the
        // bottom of the screen.
        up = Cross(right, d);
        break;
    }
    static const int kBlendShaders[3] = {kCanvasShader3DAlpha, kCanvasShader3DAdd, kCanvasShader3DMul};
    TShader* shader = flare->blend >= 0 && flare->blend <= 2 && gCanvasManager
                          ? gCanvasManager->GetShader(kBlendShaders[flare->blend])
                          : nullptr;
    // Must run before the two assignments below, because FlushBatch draws the vertices already
    // written with the stored shader and texture.
    if (shader != batchShader || (flare->pTexture && flare->pTexture != batchTexture))
        FlushBatch();
    batchShader = shader;
    batchTexture = flare->pTexture;
    if (!batch)
        return;
    if (written + 6 > kLensFlareBatchVertices)
        FlushBatch();
    auto* v = static_cast<TLensFlareVertex*>(batch->AppendVertices(6));
    if (!v)
        return;
    lockedVertices = v;
    const uint32_t colour = LensFlareColor(flare->colour[0], flare->colour[1], flare->colour[2], flare->colour[3] * alpha);
    // Alpha shrinks the quad as well as fading its colour. Width and height are half extents:
    // width 2 at alpha 0.5 spans 1 unit to each side of the node.
    const float w = flare->width * alpha, h = flare->height * alpha;
    const TVector corners[4] = {Add(Add(F, Scale(right, -w)), Scale(up, h)), Add(Add(F, Scale(right, w)), Scale(up, h)),
                                Add(Add(F, Scale(right, w)), Scale(up, -h)), Add(Add(F, Scale(right, -w)), Scale(up, -h))};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
    {
        const int k = order[i];
        v[i] = {corners[k].x, corners[k].y, corners[k].z, 1.0f, uv[k][0], uv[k][1], colour};
    }
    written += 6;
}

void TLensFlareManager::FlushBatch()
{
    if (!batch || written <= 0)
    {
        written = 0;
        return;
    }
    __DrawDynamicBatch(batch, batchShader, batchTexture, written);
    written = 0;
    lockedVertices = nullptr;
}
