// The sky's billboards: the vertex pool, the element batch, the elements' motion and their drawing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/half.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/render/device.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/vertexformat.h"
#include "ogame/atmosphere/atmosphere.h"

// Moves the sky's billboards and writes them as triangles for the renderer. MoveElements leaves a
// finished matrix in each cloud, sky element and star; the Draw methods hand these to
// WriteElement, which looks up the shape in the pool, reserves room in gSkyBatch and transforms
// the vertices into it. CreateOrReset has to run first, since without a mesh Allocate returns null
// and elements are dropped. The Draw methods flush between groups because gAtmosphereConstants
// holds one set of values at a time. They test the atmosphere's shaders but don't select them: the
// batch draws with the one last given to SetShader.
TSkyBatch gSkyBatch;

namespace
{
const char* const kPoolLoad = "TAtmosphereVertexPool::OnResourceLoad";

bool DeviceActive()
{
    return gDeviceManager && gDeviceManager->isActive();
}

// The element faces the viewer: X = up x F, Z = X x F (w 1), F the direction from the element to the camera.
void FaceViewer(TMatrix& m, const TVector& C, const TVector& up)
{
    // Reads the translation, so the element must already be at its new position. Row 1 is left as
    // it was, and X is not normalised: it shrinks as F nears up and is zero when they are
    // parallel.
    const TVector T = m.GetTranslation();
    TVector F = C.Sub(T);
    // An element at the camera's own position keeps its near-zero F instead of dividing by that
    // length.
    if (F.Length() >= 1e-30f)
        F = F.GetNormalized();
    const TVector X = up.Cross(F);
    const TVector Z = X.Cross(F);
    m.SetRow(0, TVector(X.x, X.y, X.z, 1.0f));
    m.SetRow(2, TVector(Z.x, Z.y, Z.z, 1.0f));
}

// The half-float conversions of the core, with the common case (normal numbers) inline.
inline float Unpack(uint16_t h)
{
    const uint32_t exponent = (h >> 10) & 0x1F;
    if ((h & 0x7FFF) == 0)
        return (h & 0x8000) ? -0.0f : 0.0f;
    // Exponent 0 (subnormal) and 31 (infinity, NaN) don't follow the rebias below.
    if (exponent == 0 || exponent == 0x1F)
        return HalfToFloat(h);
    // Adding 112 turns the half bias of 15 into the float bias of 127: 0x3C00 has exponent 15,
    // becomes 127, and reads as 1.0.
    const uint32_t bits = (uint32_t(h & 0x8000) << 16) | ((exponent + 112) << 23) | (uint32_t(h & 0x3FF) << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline uint16_t Pack(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude == 0)
        return 0;
    // Below 2^-14 a half is no longer a normal number, and from 65520 up it rounds to infinity;
    // both go to the full conversion.
    if (magnitude < 0x38800000 || magnitude >= 0x477FF000)
        return FloatToHalf(f);
    // The low 13 mantissa bits are cut off, not rounded.
    return uint16_t(((bits >> 16) & 0x8000) | (((magnitude >> 23) - 112) << 10) | ((magnitude & 0x7FFFFF) >> 13));
}

float Length3(float x, float y, float z)
{
    return std::sqrt(x * x + y * y + z * z);
}
}  // namespace

// ---------------------------------------------------------------------------
// TAtmosphereVertexPool

TAtmosphereVertexPool::TAtmosphereVertexPool()
    : vertexCount(0), reserved72(0), vertices(nullptr), templates(nullptr), templateCount(0), reserved88()
{
    type = kAtmosphereVertexPoolResourceType;
}

TAtmosphereVertexPool::~TAtmosphereVertexPool() {}

bool TAtmosphereVertexPool::TakeData(const uint8_t* data, uint32_t size)
{
    // Cleared first, so a failed load leaves no pointers from an earlier one.
    vertices = nullptr;
    templates = nullptr;
    templateCount = 0;
    // Computed in 64 bits, so a huge count can't wrap round to a small size that seems to fit. 100
    // vertices take 2,800 bytes; with a size of 2,840 the other 40 bytes are 5 templates.
    const uint64_t vertexBytes = uint64_t(uint32_t(vertexCount)) * sizeof(TSkyVertex);
    if (!data || vertexCount < 0 || vertexBytes > size || (size - vertexBytes) % sizeof(TSkyElementTemplate))
    {
        LogError(kPoolLoad, "'%s': %d vertices and a template table do not fit %u bytes", name.GetString(), vertexCount,
                 size);
        return false;
    }
    vertices = reinterpret_cast<const TSkyVertex*>(data);
    templates = reinterpret_cast<const TSkyElementTemplate*>(data + vertexBytes);
    templateCount = int32_t((size - vertexBytes) / sizeof(TSkyElementTemplate));
    return true;
}

void TAtmosphereVertexPool::OnResourceLoad()
{
    // Empty data becomes null, which TakeData refuses even for a vertex count of 0.
    const uint8_t* data = dataSize ? static_cast<const uint8_t*>(GetData(0, 0)) : nullptr;
    SetLoaded(TakeData(data, dataSize) ? 1 : 0, 0);
}

void TAtmosphereVertexPool::OnResourceUnload()
{
    // The pointers lead into the resource's data. vertexCount stays, because TakeData needs it to
    // split the data at the next load.
    vertices = nullptr;
    templates = nullptr;
    templateCount = 0;
}

const TSkyElementTemplate* TAtmosphereVertexPool::GetTemplate(int index) const
{
    if (!templates || index < 0 || index >= templateCount)
    {
        LogError("TAtmosphereVertexPool::GetTemplate", "template %d outside the table of %d", index, templateCount);
        return nullptr;
    }
    const TSkyElementTemplate* t = templates + index;
    // The sum is taken in 64 bits so that first + count can't overflow. The batch limit ensures
    // that an accepted template fits an empty batch; a count of 0 passes and is skipped by
    // WriteElement.
    if (t->first < 0 || t->count < 0 || t->count > kSkyBatchVertices || int64_t(t->first) + t->count > vertexCount)
    {
        LogError("TAtmosphereVertexPool::GetTemplate", "template %d: vertices %d..+%d outside the pool of %d (at most %d)",
                 index, t->first, t->count, vertexCount, int(kSkyBatchVertices));
        return nullptr;
    }
    return t;
}

// ---------------------------------------------------------------------------
// TSkyBatch

void TSkyBatch::CreateOrReset()
{
    TDeviceManager::Lock();
    if (!mesh)
    {
        // Order and types must match TSkyVertex: 12 + 8 + 8 = 28 bytes.
        const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                                 {TName("__Normal"), kUsageNormal, kTypeFloat16x4, 0},
                                                 {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0}};
        mesh = __CreateDynamicBatch(kSkyBatchVertices, 3, elements, kPrimitiveTriangles);
    }
    if (mesh)
        mesh->Reset();
    locked = nullptr;
    count = 0;
    TDeviceManager::Unlock();
}

TSkyVertex* TSkyBatch::Allocate(int n)
{
    // A non-null locked means a run of vertices is open. With 5,990 used, a request for 20 would
    // reach 6,010, so the 5,990 are drawn and a new run starts with 20.
    if (locked && count + n <= kSkyBatchVertices)
    {
        TSkyVertex* at = static_cast<TSkyVertex*>(mesh->AppendVertices(n));
        count += n;
        return at;
    }
    Flush();
    if (!mesh || n > kSkyBatchVertices)
        return nullptr;
    locked = static_cast<TSkyVertex*>(mesh->AppendVertices(n));
    count = locked ? n : 0;
    return locked;
}

void TSkyBatch::SetShader(TShader* s)
{
    if (s == shader)
        return;
    // Waiting vertices belong to the old shader and are drawn before it changes. If none was set,
    // they stay and take the new one.
    if (count > 0 && shader)
        Flush();
    shader = s;
}

void TSkyBatch::Flush()
{
    if (count > 0 && mesh)
    {
        __DrawDynamicBatch(mesh, shader, shader ? shader->aTexture[0] : nullptr, count);
        ++flushes;
    }
    // Ends the run even when nothing was drawn, so the next Allocate starts a new one.
    locked = nullptr;
    count = 0;
}

void TransformSkyVertices(const TSkyVertex* source, int count, const TMatrix& matrix, TSkyVertex* out)
{
    // The matrix in locals: the output may not be taken to alias it.
    const TMatrix m = matrix;
    const float m00 = m.m[0][0], m01 = m.m[0][1], m02 = m.m[0][2];
    const float m10 = m.m[1][0], m11 = m.m[1][1], m12 = m.m[1][2];
    const float m20 = m.m[2][0], m21 = m.m[2][1], m22 = m.m[2][2];
    const float m30 = m.m[3][0], m31 = m.m[3][1], m32 = m.m[3][2];
    for (int i = 0; i < count; ++i)
    {
        const TSkyVertex& v = source[i];
        const float x = v.position[0], y = v.position[1], z = v.position[2];
        const float nx = Unpack(v.normal[0]), ny = Unpack(v.normal[1]), nz = Unpack(v.normal[2]);
        const float u = v.uv[0], w = v.uv[1];
        TSkyVertex& o = out[i];
        // Row vectors: the translation is row 3 and is added to positions only.
        o.position[0] = x * m00 + y * m10 + z * m20 + m30;
        o.position[1] = x * m01 + y * m11 + z * m21 + m31;
        o.position[2] = x * m02 + y * m12 + z * m22 + m32;
        o.normal[0] = Pack(nx * m00 + ny * m10 + nz * m20);
        o.normal[1] = Pack(nx * m01 + ny * m11 + nz * m21);
        o.normal[2] = Pack(nx * m02 + ny * m12 + nz * m22);
        o.normal[3] = 0;
        o.uv[0] = u;
        o.uv[1] = w;
    }
}

// ---------------------------------------------------------------------------
// Elements of the atmosphere manager

TAtmosphereVertexPool* TAtmosphereManager::Pool()
{
    return vertexPools.GetCount() > 0 ? vertexPools[0] : nullptr;
}

void TAtmosphereManager::WriteElement(const TSkyElement* element, const TMatrix& m)
{
    TAtmosphereVertexPool* pool = Pool();
    if (!element || !pool)
        return;
    // The template table is null until the pool's data has been taken, so this comes before
    // GetTemplate.
    pool->Load();
    const TSkyElementTemplate* t = pool->GetTemplate(element->Template);
    if (!t || t->count == 0)
        return;
    TSkyVertex* out = gSkyBatch.Allocate(t->count);
    if (out)
        TransformSkyVertices(pool->vertices + t->first, t->count, m, out);
}

void TAtmosphereManager::DrawStars(TAtmosphere* a)
{
    if (!a->pSkySunShader || !DeviceActive())
        return;
    for (int i = 0; i < a->aStars.Count(); ++i)
        if (a->aStars.item[i])
            WriteElement(a->aStars.item[i], a->aStars.item[i]->World);
    gSkyBatch.Flush();
}

void TAtmosphereManager::DrawSun(TAtmosphere* a)
{
    if (!a->pSkySunShader || !a->pSun || !DeviceActive())
        return;
    // Replaces the night factor in w, so whatever needs that factor has to be drawn earlier. The
    // sun fades as the overcast grows: opacity 0.25 gives 0.75.
    gAtmosphereConstants.lightDirection.w = 1.0f - gAtmosphereConstants.color.w;
    WriteElement(a->pSun, a->pSun->World);
    gSkyBatch.Flush();
}

void TAtmosphereManager::DrawClouds(TAtmosphere* a)
{
    if (!a->pSkyElementsShader || !DeviceActive())
        return;
    TAtmosphereConstants& k = gAtmosphereConstants;
    // Ambient clouds fade in with the cloud amount: 0.25 gives 0.5, and from 0.5 on they have full
    // strength.
    k.lightColor.w = cloudAmount > 0.5f ? 1.0f : 2.0f * cloudAmount;
    for (int i = 0; i < a->aAmbientCloud.Count(); ++i)
        if (a->aAmbientCloud.item[i])
            WriteElement(a->aAmbientCloud.item[i], a->aAmbientCloud.item[i]->Placement);
    // Drawn before w changes, or the ambient clouds would get the value meant for the next groups.
    gSkyBatch.Flush();
    k.lightColor.w = 1.0f;
    for (int i = 0; i < a->aRainCloud.Count(); ++i)
        if (a->aRainCloud.item[i] && a->aRainCloud.item[i]->Visible)
            WriteElement(a->aRainCloud.item[i], a->aRainCloud.item[i]->Placement);
    gSkyBatch.Flush();
    for (int i = 0; i < a->aSkyElement.Count(); ++i)
        if (a->aSkyElement.item[i])
            WriteElement(a->aSkyElement.item[i], a->aSkyElement.item[i]->Placement);
    gSkyBatch.Flush();
}

void TAtmosphereManager::DecideRainCloud(TSkyElement* cloud, int i)
{
    const float e = extraCloudAmount;
    const float s = cloudAmount + e;
    // Without an extra amount the clouds switch all together at 0.5.
    if (e == 0.0f)
    {
        cloud->Visible = s >= 0.5f ? 1 : 0;
        return;
    }
    // The cloud keeps its earlier state here.
    if (s <= 0.5f)
        return;
    bool shown;
    // The share shown rises from a quarter through a third, a half and two thirds to all. At a sum
    // of 0.65, cloud 3 is shown and cloud 4 hidden.
    if (s < 0.6f)
        shown = i % 4 == 0;
    else if (s < 0.7f)
        shown = i % 3 == 0;
    else if (s < 0.8f)
        shown = i % 2 == 0;
    else if (s < 0.9f)
        shown = i % 3 != 0;
    else
        shown = true;
    cloud->Visible = shown ? 1 : 0;
}

void TAtmosphereManager::MoveElements(TAtmosphere* a, float dt, const TVector& C, const TVector& U)
{
    for (int i = 0; i < a->aAmbientCloud.Count(); ++i)
    {
        TSkyElement* c = a->aAmbientCloud.item[i];
        if (!c)
            continue;
        float* T = c->Placement.m[3];
        T[0] += a->AmbientCloudSpeed * dt;
        if (T[0] > a->AmbientCloudRange)
            T[0] = -a->AmbientCloudRange;
        // The length includes the height of the previous step, so the new height depends on the
        // old one. It falls to 0 at a distance equal to the radius.
        T[1] = (1.0f - Length3(T[0], T[1], T[2]) / a->AmbientCloudRadius) * a->AmbientCloudHeight;
    }
    const bool scatter = dt > 100.0f;
    const TVector worldUp(0, 1, 0, 0);
    for (int i = 0; i < a->aRainCloud.Count(); ++i)
    {
        TSkyElement* c = a->aRainCloud.item[i];
        if (!c)
            continue;
        float* T = c->Placement.m[3];
        // After a very large step the clouds are spread at random instead of moved: a draw of 2^31
        // lands at about 0, and 2^32 - 1 at about 1000.
        if (scatter)
            T[0] = float(double(gRandom.GetUInt()) * 4.656613e-7 - 1000.0);
        else
            T[0] += a->RainCloudSpeed * dt;
        bool wrapped = false;
        if (T[0] > a->RainCloudRange)
        {
            T[0] = -a->RainCloudRange;
            wrapped = true;
        }
        // Visibility is decided only when a cloud jumps to a new place, so a change in cloud
        // amount reaches each cloud at its next wrap or scatter.
        if (wrapped || scatter)
            DecideRainCloud(c, i);
        T[1] = (1.0f - std::sqrt(T[0] * T[0] + T[2] * T[2]) / a->RainCloudRadius) * a->RainCloudHeight;
        // Comes after the new height, because the facing depends on the final position.
        FaceViewer(c->Placement, C, worldUp);
    }
    for (int i = 0; i < a->aSkyElement.Count(); ++i)
    {
        TSkyElement* c = a->aSkyElement.item[i];
        if (!c)
            continue;
        float* T = c->Placement.m[3];
        T[0] += 60.0f * dt;
        if (T[0] > 20000.0f)
            T[0] = -20000.0f;
        // At a distance of 15,000 the height is (1 - 0.5) * 2,000 = 1,000.
        T[1] = (1.0f - Length3(T[0], T[1], T[2]) / 30000.0f) * 2000.0f;
        FaceViewer(c->Placement, C, U);
    }
    for (int i = 0; i < a->aStars.Count(); ++i)
    {
        TSkyElement* s = a->aStars.item[i];
        if (!s)
            continue;
        // Starts again from the base position each time, so the rotation doesn't accumulate.
        s->Placement.SetRow(3, s->BasePosition);
        s->World.SetProduct(s->Placement, starRotation);
        // The camera position is added after the rotation, which would otherwise turn it too.
        // Stars thus keep the same offset from the camera however far it travels.
        s->World.m[3][0] += C.x;
        s->World.m[3][1] += C.y;
        s->World.m[3][2] += C.z;
    }
}
