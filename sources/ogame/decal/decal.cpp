/*
 * Lays track decals on the surfaces under a quad and draws them over the scene. AddDecal gathers
 * world-space triangles from the collision query and the ground into arrays of the manager, one
 * entry per surface, then lets a pool for each pair of surface node and decal data clip them to
 * the quad and keep the finished vertices. RenderManager copies these pools, and the precomputed
 * static ones, through one dynamic batch. The collecting arrays are reused by every AddDecal call,
 * so one call must finish before the next begins. Until OnClusterLoad has made the batch, no
 * vertices can be drawn.
 */
#include "ogame/decal/decal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ageia/collision.h"
#include "core/cluster/cluster.h"
#include "core/math/half.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "engine/render/rendermanager.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "ogame/decal/trackdecal.h"

// Set by the constructor of sDecalManager further down, and cleared again by its destructor if it
// still points there.
TDecalManager* gDecalManager = nullptr;
TLink<TDecalGroundMethods> gDecalGround("TDecalGroundMethods");

namespace
{
TShaderLink sDecalShader{"Decals_normal", nullptr};

TClusterClass<TDecalData, "TDecalData"> sDecalDataInfo(nullptr);
TClusterClass<TDecal, "TDecal"> sDecalInfo(nullptr);
TClusterClass<TTrackDecal, "TTrackDecal"> sTrackDecalInfo(TTrackDecal::GetPrototype());
TClusterClass<TStaticDecalPool, "TStaticDecalPool"> sStaticPoolInfo(TStaticDecalPool::GetPrototype());

// The numbers are byte offsets of the reference fields within their records; a field that moves
// needs its number changed here too.
struct TDecalClassMembers
{
    TDecalClassMembers()
    {
        sDecalDataInfo.AddMember(kClusterMemberReference, 0, kTextureClassId, 1, "pTextureColor");
        sDecalDataInfo.AddMember(kClusterMemberReference, 4, kTextureClassId, 1, "pTextureNormal");
        sDecalDataInfo.AddMember(kClusterMemberReference, 8, kTextureClassId, 1, "pTextureMask");
        sDecalInfo.AddMember(kClusterMemberReference, 8, kClassDecalData, 1, "pDecalData");
        sTrackDecalInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sTrackDecalInfo.AddMember(kClusterMemberReference, 12, kClassDecal, 1, "pDecal");
        TResource::DescribeClass(&sStaticPoolInfo);
        sStaticPoolInfo.AddMember(kClusterMemberReference, 68, kClassNode, 1, "pNode");
        sStaticPoolInfo.AddMember(kClusterMemberReference, 72, kClassDecalData, 1, "pDecalData");
    }
} sDecalClassMembers;

TDecalManager sDecalManager;

void PutHalves(uint16_t out[4], const TVector& v)
{
    out[0] = FloatToHalf(v.x);
    out[1] = FloatToHalf(v.y);
    out[2] = FloatToHalf(v.z);
    out[3] = 0;
}

// The collection of the surfaces under a decal box.
int CollectTriangles(int count, TNode* node, int kind, void* owner, const TCollisionTriangle* triangle, void* value)
{
    // The query calls this in two ways: with a null triangle to announce a shape, then once for
    // each triangle of that shape. A result of 1 means nothing more can be taken, or that a
    // triangle came before any shape.
    auto* m = static_cast<TDecalManager*>(value);
    if (!triangle)
    {
        // A further batch of the shape being collected continues its entry.
        if (m->surfaceCount > 0 && m->surfaces[m->surfaceCount - 1].node == node && m->collectingOwner == owner)
            return 0;
        if (m->surfaceCount >= kDecalMaxShapes)
            return 1;
        TDecalSurface& s = m->surfaces[m->surfaceCount++];
        s.node = node;
        s.world = node ? node->GetWorldMatrix() : TMatrix::cIdentity;
        s.identity = s.world == TMatrix::cIdentity;
        s.kind = kind;
        s.material = 0;
        // A surface owns the consecutive vertices from first to first + count, so only the newest
        // entry may grow.
        s.first = m->collectedCount;
        s.count = 0;
        m->collectingOwner = owner;
        return 0;
    }
    if (m->surfaceCount == 0)
        return 1;
    // The count stays 0 while triangles are being rejected, so the material is that of the first
    // triangle kept, and it then holds for the whole surface.
    TDecalSurface& s = m->surfaces[m->surfaceCount - 1];
    // A collision mesh passes its surface material with its triangles; other shapes take the default.
    if (s.kind == 3 && s.count == 0)
        s.material = triangle->material;
    TVector world[3];
    for (int j = 0; j < 3; ++j)
    {
        const TVector& p = triangle->position[j];
        // Clipping works in world space. The identity flag, worked out once per surface, spares
        // the transform for shapes whose triangles are already there.
        world[j] = s.identity ? p : s.world.TransformPoint(TVector(p.x, p.y, p.z, 1.0f));
        world[j].w = 1.0f;
    }
    return m->CollectTriangle(world) ? 0 : 1;
}

bool CollisionTriangles(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask,
                        TCollisionTriangleCallback callback, void* value)
{
    return gCollisionManager && gCollisionManager->BoxTriangles(matrix, box, mask, callback, value);
}
}  // namespace

// AddDecal queries through this pointer. A replacement has to keep the callback order, a null
// triangle for each shape before its triangles.
TDecalTriangleQuery gDecalTriangleQuery = &CollisionTriangles;

ONDA_VARIABLE(effect_trackdecals, TVariableValue::Int(1), 0, "Track decals.") {}
ONDA_VARIABLE(effect_trackdecals_amount, TVariableValue::Int(10), 0, "Track decals amount.") {}

ONDA_COMMAND(effect_decals_clear, "clear decals", "Clear all decals.", 0)
{
    if (flag)
        return 0;
    if (gDecalManager)
        gDecalManager->ClearPools();
    return 0;
}

// Switching the variable off only stops RenderManager. The pools keep their vertices, which show
// again once it is back on.
bool DecalTracksEnabled()
{
    return sVariableeffect_trackdecals.value.GetInt() != 0;
}

// ---------------------------------------------------------------------------
// TDecalData

float TDecalData::Float(int entry, int offset) const
{
    // The offset counts from the start of the whole record, and each further entry adds 100 bytes:
    // offset 20 of entry 1 is byte 120. Copying the bytes avoids reading them through a pointer of
    // another type.
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(this) + 100 * ClampEntry(entry) + offset, sizeof(v));
    return v;
}

int32_t TDecalData::Material(int entry, int j) const
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(this) + 100 * ClampEntry(entry) + 92 + 4 * j, sizeof(v));
    return v;
}

// The result is the band of the texture that Append uses for a material. An id of 0 ends the list,
// and a material not in it falls back to band 0: with 5 and 9 listed, 9 gives 1 and 7 gives 0.
int TDecalData::Column(int entry, int32_t material) const
{
    for (int j = 0; j < kDecalEntryMaterials; ++j)
    {
        const int32_t id = Material(entry, j);
        if (id == 0)
            break;
        if (id == material)
            return j;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Pools

TDecalPool::TDecalPool()
    : surface(nullptr), pDecalData(nullptr), appendedLast(0), writePosition(0), used(0), capacity(kDecalPoolCapacity)
{
}

TDecalPool::~TDecalPool() {}

// Hands out one unbroken block, and starts over at the front when the block does not fit in the
// rest, so the oldest decals are overwritten. With a capacity of 1000 and a write position of 990,
// 30 vertices go to 0..29 and used stays 990. Null means the request is empty or larger than the
// pool.
TDecalVertex* TDecalPool::Reserve(int n)
{
    if (n <= 0 || n > capacity)
        return nullptr;
    if (storage.size() < size_t(capacity) * sizeof(TDecalVertex))
        storage.resize(size_t(capacity) * sizeof(TDecalVertex));
    appendedLast = n;
    if (writePosition + n > capacity)
        writePosition = 0;
    TDecalVertex* out = reinterpret_cast<TDecalVertex*>(storage.data()) + writePosition;
    writePosition += n;
    used = std::max(used, writePosition);
    return out;
}

TStaticDecalPool::TStaticDecalPool() : pNode(nullptr), pDecalData(nullptr), vertexCount(0), vertices(nullptr)
{
    type = kResourceTypeStaticDecalPool;
}

TStaticDecalPool::~TStaticDecalPool() {}

void TStaticDecalPool::OnResourceLoad()
{
    // Multiplied in 64 bits, so that a huge vertex count cannot wrap round to a small size and
    // pass the test against dataSize.
    const uint64_t bytes = uint64_t(uint32_t(std::max(vertexCount, 0))) * sizeof(TDecalVertex);
    const void* data = vertexCount > 0 && bytes <= dataSize ? GetData(0, uint32_t(bytes)) : nullptr;
    if (vertexCount < 0 || (vertexCount > 0 && !data))
    {
        LogError("TStaticDecalPool::OnResourceLoad", "'%s': %d vertices do not fit its %u bytes", name.GetString(),
                 vertexCount, dataSize);
        vertices = nullptr;
        // Not asked for again: the record cannot be drawn.
        vertexCount = 0;
        SetLoaded(0, 0);
        return;
    }
    // Points into the resource's own data, without a copy. A record of 0 vertices also counts as
    // loaded, with a null pointer here.
    vertices = static_cast<const TDecalVertex*>(data);
    SetLoaded(1, 0);
}

void TStaticDecalPool::OnResourceUnload()
{
    // Cleared before the base class unloads the data it points into. RenderManager takes the null
    // as a sign to ask for the data again when the node is visible.
    vertices = nullptr;
    TResource::OnResourceUnload();
}

TDynamicDecal::TDynamicDecal() : one{1, 1, 1, 1, 1, 1, 1, 1}, zero() {}

// ---------------------------------------------------------------------------
// TDecalManager

TDecalManager::TDecalManager()
    : poolCount(0), keys(), keyCount(0), buffer(nullptr), pending(0), batchShader(nullptr), batchData(nullptr),
      poolLimitLogged(false), surfaces(), surfaceCount(0), collectingOwner(nullptr), groundSurface(-1), collectedCount(0),
      refusingPlane(0)
{
    gDecalManager = this;
    AddArray(decalData, &sDecalDataInfo);
    AddArray(decals, &sDecalInfo);
    AddArray(trackDecals, &sTrackDecalInfo);
    AddArray(staticPools, &sStaticPoolInfo);
    gManagerManager->AddManager("Decal", "", this);
}

TDecalManager::~TDecalManager()
{
    if (gDecalManager == this)
        gDecalManager = nullptr;
}

void TDecalManager::BeginManager()
{
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

void TDecalManager::OnClusterClear()
{
    // The cached pointer goes with the cluster it was found in; CopyVertices obtains the shader
    // through the link's Get each time.
    sDecalShader.shader = nullptr;
}

void TDecalManager::OnClusterLoad()
{
    TDeviceManager::Lock();
    // The batch is created once and kept over later loads, which only reset it.
    if (!buffer)
    {
        // Has to describe TDecalVertex exactly: 12 bytes of position, three half vectors of 8,
        // three float pairs of 8 and a 4-byte colour, 64 bytes in all.
        const TVertexElementEntry elements[8] = {
            {TName("__Pos"), kUsagePosition, kTypeFloat3, 0},   {TName("__Tangent"), kUsageTangent, kTypeFloat16x4, 0},
            {TName("__Binormal"), kUsageBinormal, kTypeFloat16x4, 0}, {TName("__Normal"), kUsageNormal, kTypeFloat16x4, 0},
            {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0},   {TName("__TexCoord1"), kUsageTexCoord, kTypeFloat2, 1},
            {TName("__TexCoord2"), kUsageTexCoord, kTypeFloat2, 2},  {TName("__Color"), kUsageColor, kTypeUByte4N, 0}};
        buffer = __CreateDynamicBatch(kDecalBatchVertices, 8, elements, kPrimitiveTriangles);
    }
    if (buffer)
        buffer->Reset();
    // Waiting vertices are dropped rather than drawn, as their shader and decal data may belong to
    // the previous cluster.
    pending = 0;
    batchShader = nullptr;
    batchData = nullptr;
    dynamicDecals.clear();
    EmptyPools();
    TDeviceManager::Unlock();
}

// Unlike ClearPools, this also gives up the keys. They hold raw pointers, and after a load a new
// node at an old address must not find the old pool. The storage stays allocated for reuse.
void TDecalManager::EmptyPools()
{
    for (int i = 0; i < poolCount; ++i)
    {
        pools[i].writePosition = pools[i].used = pools[i].appendedLast = 0;
        pools[i].surface = nullptr;
        pools[i].pDecalData = nullptr;
    }
    poolCount = 0;
    if (keyCount > kDecalKeyMax)
        ONDA_ABORT("SSet::Reset", "count too big");
    keyCount = 0;
    poolLimitLogged = false;
}

TDecalPool* TDecalManager::GetPool(TNode* surface, TDecalData* data)
{
    // The key is the bytes of both pointers, kept sorted by memcmp for the binary search. That
    // order means nothing beyond being consistent. A null surface is a valid key, so the ground
    // and shapes without a node share one pool per decal data.
    TKey key{};
    std::memcpy(key.bytes, &surface, 4);
    std::memcpy(key.bytes + 4, &data, 4);
    TKey* end = keys + keyCount;
    TKey* at = std::lower_bound(keys, end, key, [](const TKey& a, const TKey& b) {
        return std::memcmp(a.bytes, b.bytes, 8) < 0;
    });
    if (at != end && std::memcmp(at->bytes, key.bytes, 8) == 0)
        return &pools[at->pool];
    if (poolCount >= kDecalPoolMax || keyCount >= kDecalKeyMax)
    {
        // Logged once until EmptyPools clears the flag, since a full table would otherwise report
        // every further decal. AddDecal skips a surface that gets null.
        if (!poolLimitLogged)
        {
            poolLimitLogged = true;
            LogError("TDecalManager::GetPool", "all %d decal pools are taken: the decal is not laid", kDecalPoolMax);
        }
        return nullptr;
    }
    TDecalPool& pool = pools[poolCount];
    pool.surface = surface;
    pool.pNode = surface;
    pool.pDecalData = data;
    pool.appendedLast = pool.writePosition = pool.used = 0;
    pool.capacity = kDecalPoolCapacity;
    pool.storage.reserve(size_t(kDecalPoolCapacity) * sizeof(TDecalVertex));
    pool.storage.resize(size_t(kDecalPoolCapacity) * sizeof(TDecalVertex));
    // Shifts the larger keys up by one to keep the array sorted. The limit test above guarantees
    // room for the extra element.
    std::move_backward(at, end, end + 1);
    key.pool = poolCount++;
    *at = key;
    ++keyCount;
    return &pool;
}

bool TDecalManager::AddDecal(const TDecal& decal, const TBoundingBox& box, const TTrackSegment& segment)
{
    TBoundingBox world;
    world.SetCentreSize(box.centre, box.size);
    surfaceCount = 0;
    collectedCount = 0;
    collectingOwner = nullptr;
    // Needed before the query, because CollectTriangle tests each triangle against these planes as
    // it arrives.
    QuadClipPlanes(segment.quadPlane, segment.quadCorner, segment.up, collectPlanes);
    const uint32_t mask = kDecalCollisionMask;
    gDecalTriangleQuery(TMatrix::cIdentity, world, &mask, &CollectTriangles, this);
    groundSurface = -1;
    // Comes after the collision query, so that the ground becomes the last surface and can take
    // its triangles without a gap.
    gDecalGround->GroundTriangles(world.GetMin(), world.GetMax(), *this);
    for (int i = 0; i < surfaceCount; ++i)
    {
        const TDecalSurface& s = surfaces[i];
        TDecalPool* pool = GetPool(s.node, decal.pDecalData);
        // Distances are stored per triangle and vertices singly, hence the division: a surface
        // starting at vertex 12 has its distances from index 4.
        if (pool && s.count > 0)
            pool->Append(collected + s.first, s.count, collectedDistances + s.first / 3, collectPlanes, segment, decal);
    }
    // Tells whether any surface was met, not whether vertices were laid; clipping may have left
    // nothing.
    return surfaceCount > 0;
}

bool TDecalManager::CollectTriangle(const TVector world[3])
{
    // False stops the collecting for lack of room or of a surface to add to. A triangle rejected
    // by the planes returns true instead, and its distance slot is simply written again by the
    // next one.
    if (surfaceCount == 0 || collectedCount + 3 > kDecalMaxShapeVertices)
        return false;
    TDecalSurface& s = surfaces[surfaceCount - 1];
    // A triangle wholly behind one side of the quad leaves nothing after clipping.
    if (!TriangleDistances(collectPlanes, world[0], world[1], world[2], collectedDistances[collectedCount / 3],
                           &refusingPlane))
        return true;
    for (int j = 0; j < 3; ++j)
    {
        TClipVertex& v = collected[collectedCount++];
        v.position = world[j];
        v.normal = TVector(0.0f, 1.0f, 0.0f, 1.0f);
        // The material id rides in texture.y as a float, through the clipping, to where Append
        // picks the texture band.
        v.texture = TVector(0.0f, float(s.material), 0.0f, 0.0f);
        ++s.count;
    }
    return true;
}

bool TDecalManager::AddGroundTriangle(const TVector& a, const TVector& b, const TVector& c)
{
    // The ground is one surface of its own, without a node and of the default material, started by
    // its first triangle.
    if (groundSurface < 0)
    {
        if (surfaceCount >= kDecalMaxShapes)
            return false;
        groundSurface = surfaceCount;
        TDecalSurface& s = surfaces[surfaceCount++];
        s.node = nullptr;
        s.world = TMatrix::cIdentity;
        s.identity = true;
        s.kind = kDecalGroundKind;
        s.material = 0;
        s.first = collectedCount;
        s.count = 0;
    }
    // If another surface has been started since, ground triangles would break its run of
    // consecutive vertices, so they are refused.
    if (groundSurface != surfaceCount - 1)
        return false;
    const TVector world[3] = {TVector(a.x, a.y, a.z, 1.0f), TVector(b.x, b.y, b.z, 1.0f),
                              TVector(c.x, c.y, c.z, 1.0f)};
    return CollectTriangle(world);
}

void TDecalManager::ClearPools()
{
    // The pools stay assigned to their surface and data, so the next decal there finds its pool
    // and fills it from the front.
    for (int i = 0; i < poolCount; ++i)
        pools[i].writePosition = pools[i].used = 0;
}

void TDecalManager::BeginBatch(TShader* shader, const TDecalData* data)
{
    // One draw uses one shader and one set of textures, so vertices of another kind are drawn
    // before the state changes. The colour texture is not set here but passed with the draw in
    // FlushBatch.
    if (pending > 0 && (shader != batchShader || data != batchData))
        FlushBatch();
    batchShader = shader;
    batchData = data;
    if (shader)
    {
        shader->SetTexture(2, data ? data->pTextureNormal : nullptr);
        shader->SetTexture(3, data ? data->pTextureMask : nullptr);
    }
}

TDecalVertex* TDecalManager::AllocVertices(int n)
{
    if (!buffer || n <= 0 || n > kDecalBatchVertices)
        return nullptr;
    // Makes room by drawing what waits, with the shader and data of the current batch; BeginBatch
    // must therefore have been called first.
    if (pending + n > kDecalBatchVertices)
        FlushBatch();
    auto* v = static_cast<TDecalVertex*>(buffer->AppendVertices(n));
    // Counted only on success, so that a failed append does not make the next draw read vertices
    // never written.
    if (v)
        pending += n;
    return v;
}

void TDecalManager::FlushBatch()
{
    if (buffer && pending > 0)
        __DrawDynamicBatch(buffer, batchShader, batchData ? batchData->pTextureColor : nullptr, pending);
    pending = 0;
}

namespace
{
void CopyVertices(TDecalManager& m, const TDecalData* data, const TDecalVertex* vertices, int count)
{
    TShader* shader = sDecalShader.Get();
    if (!shader || !vertices)
        return;
    m.BeginBatch(shader, data);
    // Pieces of whole triangles no larger than the buffer.
    constexpr int kPiece = kDecalBatchVertices - kDecalBatchVertices % 3;
    for (int first = 0; first < count;)
    {
        // A pool larger than the buffer goes out in several draws. As each full piece is a
        // multiple of three, no triangle is split between two of them: a buffer of 1000 would give
        // pieces of 999.
        const int n = std::min(kPiece, count - first);
        TDecalVertex* out = m.AllocVertices(n);
        if (!out)
            break;
        std::memcpy(out, vertices + first, size_t(n) * sizeof(TDecalVertex));
        first += n;
    }
    // Nothing stays waiting between pools, so the caller may change render state or pool contents
    // right after.
    m.FlushBatch();
}
}  // namespace

void TDecalManager::RenderStaticPool(const TStaticDecalPool& pool)
{
    CopyVertices(*this, pool.pDecalData, pool.vertices, pool.vertexCount);
}

void TDecalManager::RenderPool(const TDecalPool& pool)
{
    CopyVertices(*this, pool.pDecalData, pool.Vertices(), pool.used);
}

void TDecalManager::RenderManager()
{
    // A frame that draws a scene has a renderer; the target it leaves bound after its lit scene is no
    // sign (the forward path's scene pass ends with none), the decals bind the scene target themselves.
    if (!gRenderManager || !gRenderManager->GetCurrentRenderer() || currentValue != 0 || !DecalTracksEnabled())
        return;
    // Found out first, so that a frame without decals neither flushes the canvas nor changes the
    // render target.
    bool any = false;
    for (int i = 0; i < poolCount && !any; ++i)
        any = pools[i].used > 0;
    // Runs through all static pools even if a decal is already known, because it also starts the
    // loading of the visible ones.
    for (int i = 0; i < staticPools.GetCount(); ++i)
    {
        // A visible precomputed decal asks for its data; it is drawn once loaded.
        TStaticDecalPool* p = staticPools[i];
        if (p->pNode && p->pNode->IsVisible() && !p->vertices && p->vertexCount > 0 && p->GetState() != kResourceReady)
            p->Load();
        any = any || (p->vertices && p->vertexCount > 0);
    }
    if (!any)
        return;
    // Over the lit scene, depth tested against it.
    if (gCanvasManager)
        gCanvasManager->Flush();
    gRenderManager->SwapRenderTarget(kBindKeep | kBindDepth, 0, 1.0f);
    for (int i = 0; i < staticPools.GetCount(); ++i)
    {
        const TStaticDecalPool* p = staticPools[i];
        if (p->pNode && p->pNode->IsVisible() && p->vertices && p->vertexCount > 0)
            RenderStaticPool(*p);
    }
    for (int i = 0; i < poolCount; ++i)
        if (pools[i].used > 0)
            RenderPool(pools[i]);
}

// ---------------------------------------------------------------------------
// Appending a clipped segment

void TDecalPool::Append(const TClipVertex* triangles, int count, const TTrackSegment& P, const TDecal& decal)
{
    // For callers without distances worked out beforehand: the planes are built from the segment
    // as AddDecal does, and null is passed for the distances.
    TVector planes[4];
    QuadClipPlanes(P.quadPlane, P.quadCorner, P.up, planes);
    Append(triangles, count, nullptr, planes, P, decal);
}

void TDecalPool::Append(const TClipVertex* triangles, int count, const TTriangleDistances* distances,
                        const TVector planes[4], const TTrackSegment& P, const TDecal& decal)
{
    const TTrackDecal* track = P.pOwner;
    // The result is the number of vertices after the polygons are split into triangles, so the
    // fans written at the end must add up to exactly this. Clipping comes before Reserve, so a
    // segment that misses takes no space in the pool.
    const int n = ClipTrianglesToPolygons(triangles, count, distances, planes, P.matrix.GetRow(1), scratch);
    if (n <= 0)
        return;
    const TVector* q = P.quadCorner;
    const TVector centroid((q[0].x + q[1].x + q[2].x + q[3].x) * 0.25f, (q[0].y + q[1].y + q[2].y + q[3].y) * 0.25f,
                           (q[0].z + q[1].z + q[2].z + q[3].z) * 0.25f, 1.0f);
    // Distance from this plane, through edge q0-q1, measures progress along the track, and
    // distance from R measures the position across it. Both are used as absolute values, so their
    // sign does not matter below.
    const TVector A = EdgePlane(q[0], q[1], P.up, centroid);
    // The plane through edge q1-q2, oriented as the clipping has it.
    const TVector& R = planes[2];
    // The two long sides differ in a bend, so both lengths are kept and blended for each vertex by
    // its position across.
    const float L1 = q[1].Distance(q[2]);
    const float L0 = q[0].Distance(q[3]);
    const TDecalData* data = decal.pDecalData;
    const int entry = TDecalData::ClampEntry(decal.entry);
    const float start = data ? data->BandStart(entry) : 0.0f;
    const float end = data ? data->BandEnd(entry) : 0.0f;
    const float W = P.box.size.x;
    const float vScale = track ? track->vScale : 1.0f;
    TDecalVertex* out = Reserve(n);
    if (!out)
        return;
    // What every vertex of the segment shares: the basis halves, the constant pairs and the colour.
    TDecalVertex shared{};
    PutHalves(shared.basis1, P.matrix.GetRow(1));
    PutHalves(shared.basis0, P.matrix.GetRow(0).GetNegated());
    PutHalves(shared.basis2, P.matrix.GetRow(2));
    shared.zero[0] = shared.zero[1] = 0.0f;
    shared.one[0] = shared.one[1] = 1.0f;
    shared.colour = track ? track->colour.GetABGR() : 0xFFFFFFFFu;
    // The band of the last material seen (a surface's vertices all carry the same one).
    float lastMaterial = 0.0f;
    float band = 0.0f;
    bool haveBand = false;
    // Each vertex of a polygon is worked out once and copied to every triangle of its fan.
    TDecalVertex polygon[kClipMaxPolygon];
    const TClipVertex* c = scratch.polygonVertices.data();
    for (int k = 0; k < scratch.polygons; ++k)
    {
        const int size = scratch.polygonSize[k];
        for (int i = 0; i < size; ++i, ++c)
        {
            if (!haveBand || std::memcmp(&lastMaterial, &c->texture.y, sizeof(float)) != 0)
            {
                lastMaterial = c->texture.y;
                const int column = data ? data->Column(entry, int32_t(c->texture.y)) : 0;
                // Bands lie side by side, each as wide as the first: with a start of 0, an end of
                // 0.25 and column 2, the band begins at 0.5, and a vertex halfway across gets
                // 0.625.
                band = start + float(column) * (end - start);
                haveBand = true;
            }
            // A zero width leaves the vertex at its band start, a zero length at the accumulated length.
            const float a =
                W != 0.0f ? ClampSymmetric(std::fabs(PlaneDistance(R, c->position)) / W, 1.0f) : 0.0f;
            const float across = a * (end - start) + band;
            const float length = L0 + a * (L1 - L0);
            // The share of the way along is scaled to this segment's length and added to the track
            // so far, which lets the texture run on between segments. With a length of 3, a
            // distance of 1.5, following 6, accumulated 10 and a scale of 0.5, the result is (0.5
            // x 6 + 10) x 0.5 = 6.5.
            const float along =
                ((length != 0.0f ? std::fabs(PlaneDistance(A, c->position)) / length * P.following : 0.0f) +
                 P.accumulated) *
                vScale;
            TDecalVertex& v = polygon[i];
            v = shared;
            v.position[0] = c->position.x;
            // Raised slightly, so that the decal does not lie at the same depth as the surface it
            // was cut from and flicker against it.
            v.position[1] = c->position.y + 0.005f;
            v.position[2] = c->position.z;
            v.u = along;
            v.v = across;
        }
        // A fan around vertex 0: five corners give 0-1-2, 0-2-3 and 0-3-4, nine vertices. It
        // relies on the clipped polygons being convex.
        for (int j = 2; j < size; ++j)
        {
            *out++ = polygon[0];
            *out++ = polygon[j - 1];
            *out++ = polygon[j];
        }
    }
}
