/*
 * Loads indexed triangle meshes into device buffers and draws them, directly or gathered into
 * instanced batches. Loading checks the record, locks both buffers and issues two reads; the
 * second completion decides whether the buffers are kept and marks the mesh loaded. A draw of mesh
 * data with an instancing object only stores a matrix and colour, which FlushInstancing, a full
 * batch or a change of shader turns into device draws. The manager owns the records and one pair
 * of arrays that all instancing objects share in slices, and it resets run-time fields when a
 * saved block is installed.
 */
#include "directx/render/dxmesh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxeffectstatefilter.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/system/resourcemanager.h"

namespace
{
const char* kMeshLoadMethod = "TDxMeshData::OnResourceLoad";

// Slots of the device manager's videoMemory array, raised by _Create and lowered by _Release.
enum
{
    kCounterVertices = 8,
    kCounterIndices = 9,
};

// Largest vertex or index part the loader accepts.
constexpr uint64_t kMaxPartBytes = 256u << 20;
// SetArray sets a loaded capacity above this, or below 0, to 0.
constexpr int32_t kMaxInstancingCapacity = 1 << 16;

// Adds objects and device draws to the frame's tally of the mesh data, while it is counted.
void TallyDraws(const TMeshData* data, uint32_t objects, uint32_t draws)
{
    if (!gDxMeshManager || !gDxMeshManager->tally.counting)
        return;
    // A null entry means the tally's table is full; the draw is then only counted as unlisted.
    if (TMeshDrawTally::TEntry* e = gDxMeshManager->tally.Of(data))
    {
        e->objects += objects;
        e->draws += draws;
    }
}

uint64_t VertexBytes(const TMeshData* d)
{
    // Widened to 64 bits before multiplying, so a huge count is seen as huge by the size limit. In
    // 32 bits, 4194304 vertices of 1024 bytes would wrap to 0.
    return uint64_t(uint32_t(d->vertexCount)) * uint32_t(d->layout.stride);
}

uint64_t IndexBytes(const TMeshData* d)
{
    return uint64_t(uint32_t(d->indexCount)) * 2u;
}

// The locked parts of mesh data being loaded, until their reads complete.
struct TPendingLoad
{
    // Each pointer is non-null while its buffer is locked and its read is outstanding.
    // OnResourceData clears it, so a repeated completion of the same part is ignored.
    void* vertices = nullptr;
    void* indices = nullptr;
    // Set by either part and acted on by the second completion.
    bool failed = false;
};
// Guards the map, its entries and the counting of completed reads. Unloading takes it too, so it
// cannot unlock a buffer whose contents are being converted or checked.
std::mutex sPendingLock;
// An entry lives from the locking of the buffers to the second completion or the unload, whichever
// comes first.
std::unordered_map<const TMeshData*, TPendingLoad> sPending;

TDxMeshData sMeshDataPrototype;
TClusterClass<TDxMeshData, "TMeshData"> sMeshDataInfo(TDxMeshData::GetPrototype());
TClusterClass<TDxMeshDataInstancing, "TMeshDataInstancing"> sInstancingInfo(TDxMeshDataInstancing::GetPrototype());
TClusterClass<TMeshSurface, "TMeshSurface"> sSurfaceInfo(nullptr);
TClusterClass<TMesh, "TMesh"> sMeshInfo(TMesh::GetPrototype());

struct TMeshClassMembers
{
    TMeshClassMembers()
    {
        TResource::DescribeClass(&sMeshDataInfo);
        // The surfaces lie inside the mesh data record, 24 bytes apart from 432, with the material
        // 20 bytes into each. Surface 2 has its material at 432 + 48 + 20 = 500. A change to
        // either layout must be carried over here.
        for (int i = 0; i < kMeshDataMaxSurfaces; ++i)
            sMeshDataInfo.AddMember(kClusterMemberReference, 432 + 24 * i + 20, kClassMaterial, 1,
                                    "TMeshSurface::pMaterial");
        sMeshDataInfo.AddMember(kClusterMemberReference, 816, kClassMeshDataInstancing, 1, "pInstancing");
        // The skeleton classes live in the render core, which every user of this library links whole:
        // they are registered wherever these references are loaded.
        sMeshDataInfo.AddMember(kClusterMemberReference, 820, kClassSkeletonMeshData, 1, "pSkeletonMeshData");
        sInstancingInfo.AddMember(kClusterMemberReference, 180, kClassMeshData, 1, "pMeshData");
        sSurfaceInfo.AddMember(kClusterMemberReference, 20, kClassMaterial, 1, "pMaterial");
        sMeshInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TRenderObject::TNodeObject::pNode");
        sMeshInfo.AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "TRenderObject::pRenderQueue");
        sMeshInfo.AddMember(kClusterMemberReference, 16, 0, 1, "TRenderObject::pPrev");
        sMeshInfo.AddMember(kClusterMemberReference, 20, 0, 1, "TRenderObject::pNext");
        sMeshInfo.AddMember(kClusterMemberReference, 28, kClassMeshData, 1, "pMeshData");
        sMeshInfo.AddMember(kClusterMemberReference, 32, kClassSkeleton, 1, "pSkeleton");
        sMeshInfo.AddMember(kClusterMemberReference, 344, kClassMesh, kMeshLodLevels, "aMeshLod");
    }
} sMeshClassMembers;

TDxMeshManager sDxMeshManager;

// Direct3D declares DEC3N as (x, y, z, 1); the device layer reads the same packing with a signed
// two-bit w, which the loader sets to 1.
void ConvertDec3N(const TMeshData* d, uint8_t* vertices)
{
    // Elements are packed in order without gaps, as in _BuildDeclaration, so the running sum of
    // sizes is the offset of the current one.
    uint32_t offset = 0;
    for (int e = 0; e < d->layout.elementCount; ++e)
    {
        const TVertexElementEntry& element = d->layout.elements[e];
        if (element.type == kTypeDec3N)
            for (int32_t v = 0; v < d->vertexCount; ++v)
            {
                uint8_t* p = vertices + size_t(v) * uint32_t(d->layout.stride) + offset;
                uint32_t packed;
                memcpy(&packed, p, 4);
                // Keeps the three ten-bit components and sets the top two bits to 01, which is 1
                // as a signed two-bit number: 0xFFFFFFFF becomes 0x7FFFFFFF.
                packed = (packed & 0x3FFFFFFFu) | 0x40000000u;
                memcpy(p, &packed, 4);
            }
        offset += uint32_t(VertexTypeCodeSize(element.type));
    }
}
}  // namespace

TDxMeshManager* gDxMeshManager = &sDxMeshManager;

TClassInfo* GetMeshDataClassInfo()
{
    return &sMeshDataInfo;
}

TClassInfo* GetMeshClassInfo()
{
    return &sMeshInfo;
}

// Aborts when the manager system is locked, for methods that must not run then, such as
// CreateMesh.
void CheckManagerLock(const char* method)
{
    if (gManagerManager && gManagerManager->IsLocked())
        __Abort(method, __FILE__, __LINE__, "manager system 'initialize' is locked");
}

int32_t* VideoMemoryCounters()
{
    // Needs the device manager to exist; nothing is checked here.
    return gDxDeviceManager->videoMemory;
}

// The draw methods and the instancing code ask this first and skip the device work when it is
// false.
bool DeviceUsable()
{
    return gDxDeviceManager && gDxDeviceManager->deviceUsable && gDxDeviceManager->GetDevice();
}

// The casts must match the types that _Create stored behind these untyped pointers. Clearing the
// pointers makes a second call harmless and lets _Create build the objects anew.
void ReleaseDeviceObjects(void** declaration, void** vertexBuffer, void** indexBuffer)
{
    if (*vertexBuffer)
        static_cast<gfx::VertexBuffer*>(*vertexBuffer)->Release();
    if (*indexBuffer)
        static_cast<gfx::IndexBuffer*>(*indexBuffer)->Release();
    if (*declaration)
        static_cast<gfx::VertexLayout*>(*declaration)->Release();
    *vertexBuffer = nullptr;
    *indexBuffer = nullptr;
    *declaration = nullptr;
}

// ---------------------------------------------------------------------------
// Checks

bool GetDeclarationType(const TVertexElementEntry& element, gfx::VType* type, gfx::VUsage* usage)
{
    // Checked before the casts, so a value outside the tables never becomes an enum. The index is
    // limited to 255 because it is stored in eight bits. The outputs are written on success only.
    if (element.type < kTypeFloat1 || element.type > kTypeLast || element.usage < kUsagePosition ||
        element.usage > kUsageLast || element.index < 0 || element.index > 255)
        return false;
    *type = static_cast<gfx::VType>(element.type);
    *usage = static_cast<gfx::VUsage>(element.usage - 1);
    // Usages in the record count from one above the device's, hence the subtraction, while types
    // are used unchanged.
    return true;
}

// Returns null for usable data, otherwise a reason. The steps depend on their order: element types
// are checked before their sizes are summed, and the counts before the surfaces are compared with
// them. A dataSize of ~0u skips the checks on stored sizes, as _Create needs for mesh data that is
// not read from a file.
const char* CheckMeshData(const TMeshData* d, uint32_t dataSize)
{
    // One buffer per thread: the next failing check on the same thread overwrites the text, so use
    // it at once.
    static thread_local char reason[160];
    const TVertexFormat& f = d->layout;
    if (f.elementCount < 1 || f.elementCount > kMeshDataMaxElements)
    {
        snprintf(reason, sizeof(reason), "vertex layout of %d elements (1 to %d)", f.elementCount, int(kMeshDataMaxElements));
        return reason;
    }
    uint32_t size = 0;
    for (int i = 0; i < f.elementCount; ++i)
    {
        gfx::VType type;
        gfx::VUsage usage;
        if (!GetDeclarationType(f.elements[i], &type, &usage))
        {
            snprintf(reason, sizeof(reason), "vertex element %d: usage %d, type %d, index %d", i,
                     f.elements[i].usage, f.elements[i].type, f.elements[i].index);
            return reason;
        }
        size += uint32_t(VertexTypeCodeSize(f.elements[i].type));
    }
    // The stride may exceed the sum of the elements, which leaves padding after them, but may not
    // be smaller.
    if (f.stride < int32_t(size) || f.stride > 1024)
    {
        snprintf(reason, sizeof(reason), "vertex stride %d for elements of %u bytes", f.stride, size);
        return reason;
    }
    if (d->vertexCount < 1 || d->indexCount < 1 || VertexBytes(d) > kMaxPartBytes || IndexBytes(d) > kMaxPartBytes)
    {
        snprintf(reason, sizeof(reason), "%d vertices, %d indices", d->vertexCount, d->indexCount);
        return reason;
    }
    if (dataSize != ~0u)
    {
        // Compressed parts that cannot hold the counts are refused before their buffers are made.
        if (d->storedVertexSize && d->storedIndexSize &&
            (VertexBytes(d) > kDxMaxInflateRatio * d->storedVertexSize ||
             IndexBytes(d) > kDxMaxInflateRatio * d->storedIndexSize))
        {
            snprintf(reason, sizeof(reason), "compressed parts of %u and %u bytes cannot hold %u and %u bytes",
                     d->storedVertexSize, d->storedIndexSize, uint32_t(VertexBytes(d)), uint32_t(IndexBytes(d)));
            return reason;
        }
        // A stored vertex size of 0 means uncompressed parts, which take their full size: 1000
        // vertices of 32 bytes and 3000 indices need 32000 + 6000 = 38000 bytes.
        const uint64_t stored = d->storedVertexSize ? uint64_t(d->storedVertexSize) + d->storedIndexSize
                                                    : VertexBytes(d) + IndexBytes(d);
        // Either both parts are compressed or neither is.
        if ((d->storedVertexSize == 0) != (d->storedIndexSize == 0) || stored > dataSize)
        {
            snprintf(reason, sizeof(reason), "stored parts of %u and %u bytes do not fit its data of %u bytes",
                     d->storedVertexSize ? d->storedVertexSize : uint32_t(VertexBytes(d)),
                     d->storedVertexSize ? d->storedIndexSize : uint32_t(IndexBytes(d)), dataSize);
            return reason;
        }
    }
    if (d->surfaceCount < 0 || d->surfaceCount > kMeshDataMaxSurfaces)
    {
        snprintf(reason, sizeof(reason), "%d surfaces", d->surfaceCount);
        return reason;
    }
    for (int i = 0; i < d->surfaceCount; ++i)
    {
        const TMeshSurface& s = d->surfaces[i];
        // Negative values are refused before the casts to unsigned, and the sums are made in 64
        // bits so that they cannot wrap. Base vertex 100 with 50 vertices from index 0 needs 150
        // vertices; 20 triangles from index 30 need 90 indices.
        if (s.minIndex < 0 || s.baseVertex < 0 ||
            uint64_t(uint32_t(s.baseVertex)) + uint32_t(s.minIndex) + s.vertexCount > uint32_t(d->vertexCount) ||
            uint64_t(s.startIndex) + uint64_t(s.primitiveCount) * 3u > uint32_t(d->indexCount))
        {
            snprintf(reason, sizeof(reason), "surface %d (vertices %d+%d, %u; indices %u, %u triangles) out of range",
                     i, s.baseVertex, s.minIndex, s.vertexCount, s.startIndex, s.primitiveCount);
            return reason;
        }
    }
    return nullptr;
}

// Needs the complete index part in memory and a record that CheckMeshData has accepted. It tests
// the indices alone first, then with the base vertex of each surface that uses them.
const char* CheckMeshIndices(const TMeshData* d, const uint16_t* indices)
{
    static thread_local char reason[96];
    for (int32_t i = 0; i < d->indexCount; ++i)
        if (indices[i] >= d->vertexCount)
        {
            snprintf(reason, sizeof(reason), "index %d is %u (%d vertices)", i, indices[i], d->vertexCount);
            return reason;
        }
    for (int k = 0; k < d->surfaceCount; ++k)
    {
        const TMeshSurface& s = d->surfaces[k];
        // The end of this range cannot wrap, since CheckMeshData has already kept it within the
        // index count. With base vertex 100, index 40 reaches vertex 140: it fails for a mesh of
        // 120 vertices although 40 alone passed the first loop.
        for (uint32_t i = s.startIndex; i < s.startIndex + s.primitiveCount * 3u; ++i)
            if (uint32_t(s.baseVertex) + indices[i] >= uint32_t(d->vertexCount))
            {
                snprintf(reason, sizeof(reason), "surface %d: index %u reaches vertex %u (%d vertices)", k, i,
                         uint32_t(s.baseVertex) + indices[i], d->vertexCount);
                return reason;
            }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// TDxMeshData

TDxMeshData::TDxMeshData() {}

TDxMeshData::~TDxMeshData() {}

// Turns the layout into packed declaration entries; _Create takes its element offsets from here,
// so this must run before them. A three-float element followed by a two-float one gets offsets 0
// and 12, and the next begins at 20.
void TDxMeshData::_BuildDeclaration()
{
    memset(declarationEntries, 0, sizeof(declarationEntries));
    // Clamped so that a count from an unchecked record stays inside the tables. The end entry goes
    // to position n, so the array needs one entry more than the largest element count.
    const int n = layout.elementCount < 0 ? 0 : layout.elementCount > kMeshDataMaxElements ? int(kMeshDataMaxElements) : layout.elementCount;
    uint32_t offset = 0;
    for (int i = 0; i < n; ++i)
    {
        const TVertexElementEntry& e = layout.elements[i];
        TDeclarationEntry& d = declarationEntries[i];
        d.stream = 0;
        d.offset = uint16_t(offset);
        // Types and usages count from one in the layout and from zero in the packed entry.
        d.type = uint8_t(e.type - 1);
        d.method = 0;
        d.usage = uint8_t(e.usage - 1);
        d.usageIndex = uint8_t(e.index);
        offset += uint32_t(VertexTypeCodeSize(e.type));
    }
    // The end entry: stream 0xFF, type "unused" (17).
    declarationEntries[n] = {0xFF, 0, 17, 0, 0, 0};
}

// On a bad count the old layout stays and the result is 1. Set the layout before the buffers
// exist: _Create keeps existing buffers, and _Release works out their sizes from the current
// layout.
int TDxMeshData::SetVertexLayout(const TVertexFormat* format)
{
    if (format->elementCount > kMeshDataMaxElements || format->elementCount < 0)
    {
        LogError("TDxMeshData::SetVertexLayout", "'%s': vertex layout of %d elements (at most %d)", name.GetString(),
                 format->elementCount, int(kMeshDataMaxElements));
        return 1;
    }
    layout = *format;
    _BuildDeclaration();
    return 0;
}

bool TDxMeshData::_Create()
{
    static const char* kMethod = "TDxMeshData::_Create";
    // The vertex buffer stands for the whole set: once it exists, calling again changes nothing.
    if (vertexBuffer)
        return true;
    // A bad record is reported with false, whereas a device that refuses an object aborts. After
    // true, both buffers and the declaration exist.
    if (const char* reason = CheckMeshData(this, ~0u))
    {
        LogError(kMethod, "'%s': %s", name.GetString(), reason);
        return false;
    }
    _BuildDeclaration();
    gfx::Device* device = __GetDxDevice();
    if (!device)
        ONDA_ABORT(kMethod, "unable to create DirectX resource");
    gfx::VertexElement elements[kMeshDataMaxElements];
    for (int i = 0; i < layout.elementCount; ++i)
        elements[i] = {0, declarationEntries[i].offset, static_cast<gfx::VType>(layout.elements[i].type),
                       static_cast<gfx::VUsage>(layout.elements[i].usage - 1), uint8_t(layout.elements[i].index)};
    gfx::VertexLayout* decl = nullptr;
    if (device->CreateVertexLayout(elements, uint32_t(layout.elementCount), &decl) != gfx::Result::Ok || !decl)
        ONDA_ABORT(kMethod, "unable to create DirectX resource");
    declaration = decl;
    // Direct3D 9Ex devices do not accept the managed pool, so the extended mode uses the default
    // one.
    const gfx::Pool pool = gDxUseExtended ? gfx::Pool::Default : gfx::Pool::Managed;
    gfx::VertexBuffer* vb = nullptr;
    if (device->CreateVertexBuffer(uint32_t(VertexBytes(this)), gfx::UsageWriteOnly, pool, &vb) != gfx::Result::Ok || !vb)
        ONDA_ABORT(kMethod, "unable to create DirectX resource");
    vb->SetDebugName(name.GetString());
    vertexBuffer = vb;
    // Counted as soon as each buffer exists, matching the separate test for each buffer in
    // _Release.
    VideoMemoryCounters()[kCounterVertices] += int32_t(VertexBytes(this));
    gfx::IndexBuffer* ib = nullptr;
    if (device->CreateIndexBuffer(uint32_t(IndexBytes(this)), gfx::UsageWriteOnly, gfx::Format::Index16, pool, &ib) !=
            gfx::Result::Ok ||
        !ib)
        ONDA_ABORT(kMethod, "unable to create DirectX resource");
    ib->SetDebugName(name.GetString());
    indexBuffer = ib;
    VideoMemoryCounters()[kCounterIndices] += int32_t(IndexBytes(this));
    return true;
}

// The counters are lowered before the pointers are cleared, because the pointers tell what was
// counted. The sizes are computed again, so counts and stride must be unchanged since _Create.
void TDxMeshData::_Release()
{
    if (vertexBuffer)
        VideoMemoryCounters()[kCounterVertices] -= int32_t(VertexBytes(this));
    if (indexBuffer)
        VideoMemoryCounters()[kCounterIndices] -= int32_t(IndexBytes(this));
    ReleaseDeviceObjects(&declaration, &vertexBuffer, &indexBuffer);
}

// Returns while the reads may still be running: after a successful start it is OnResourceData that
// marks the mesh loaded.
void TDxMeshData::OnResourceLoad()
{
    TDeviceLockScope lock;
    completedReads = 0;
    if (const char* reason = CheckMeshData(this, dataSize))
    {
        // Nothing of a record that fails the checks is created or read: it loads empty and draws nothing.
        LogError(kMeshLoadMethod, "'%s': %s", name.GetString(), reason);
        SetLoaded(1, 0);
        return;
    }
    // The result needs no test, since the checks _Create makes have just passed.
    _Create();
    const bool compressed = storedVertexSize != 0;
    const uint32_t readFlags = kReadLockPages | kReadThreaded | (compressed ? kReadCompressed : 0u);
    const uint32_t vertexBytes = uint32_t(VertexBytes(this));
    const uint32_t indexBytes = uint32_t(IndexBytes(this));
    // The index part follows the vertex part in the data, so this size is also the offset of the
    // second read: 32000 for 1000 uncompressed vertices of 32 bytes, or the stored size when
    // compressed.
    const uint32_t vertexStored = compressed ? storedVertexSize : vertexBytes;
    const uint32_t indexStored = compressed ? storedIndexSize : indexBytes;

    void* vertices = nullptr;
    void* indices = nullptr;
    if (GetVertexBuffer()->Lock(0, 0, &vertices, 0) != gfx::Result::Ok || !vertices)
        ONDA_ABORT(kMeshLoadMethod, "unable to lock DirectX resource");
    if (GetIndexBuffer()->Lock(0, 0, &indices, 0) != gfx::Result::Ok || !indices)
        ONDA_ABORT(kMeshLoadMethod, "unable to lock DirectX resource");
    {
        std::lock_guard<std::mutex> guard(sPendingLock);
        // Entered before either read is issued, because a completion that finds no entry is
        // ignored.
        sPending[this] = TPendingLoad{vertices, indices, false};
    }
    // A read may complete at once: nothing of the pending load is touched after the reads are issued.
    if (ReadData(vertices, 0, vertexStored, 0, readFlags, vertexBytes) != 0)
        OnResourceData(0, kResourceDataFailed);
    // A read that could not be issued is reported as a failed part, so the count still reaches two
    // and the load finishes.
    if (ReadData(indices, vertexStored, indexStored, 1, readFlags, indexBytes) != 0)
        OnResourceData(1, kResourceDataFailed);
}

// Runs once for each part, 0 for vertices and 1 for indices, in either order and possibly on
// different threads. Each call finishes and unlocks its own part; the second also ends the load.
void TDxMeshData::OnResourceData(int userValue, int result)
{
    if (userValue != 0 && userValue != 1)
        return;
    bool failed;
    bool last;
    {
        std::lock_guard<std::mutex> guard(sPendingLock);
        auto found = sPending.find(this);
        if (found == sPending.end())
            return;
        TPendingLoad& load = found->second;
        void*& part = userValue == 0 ? load.vertices : load.indices;
        if (!part)
            return;
        // A failed part is neither converted nor checked, since its contents cannot be relied on.
        if (result != kResourceDataRead)
            load.failed = true;
        else if (userValue == 0)
            ConvertDec3N(this, static_cast<uint8_t*>(part));
        else if (const char* reason = CheckMeshIndices(this, static_cast<const uint16_t*>(part)))
        {
            LogError(kMeshLoadMethod, "'%s': %s", name.GetString(), reason);
            load.failed = true;
        }
        // Cleared while the lock is held, so a later unload does not unlock this buffer a second
        // time.
        part = nullptr;
        failed = load.failed;
        // Counted and read under the lock: of two completions on two threads only the second finishes.
        last = ++completedReads >= 2;
        if (last)
            sPending.erase(found);
    }
    // The buffer was locked whether or not the read worked, so it is unlocked in both cases.
    if (userValue == 0)
        GetVertexBuffer()->Unlock();
    else
        GetIndexBuffer()->Unlock();
    if (!last)
        return;
    // One bad part drops both buffers. The mesh still counts as loaded, and the draw methods
    // return 0 because the vertex buffer is null.
    if (failed)
    {
        LogError(kMeshLoadMethod, "'%s': mesh data not loaded", name.GetString());
        _Release();
    }
    SetLoaded(1, 0);
}

// Buffers whose reads have not completed are still locked and must be unlocked before their
// release. With the entry erased, a completion arriving later returns without touching the mesh.
void TDxMeshData::OnResourceUnload()
{
    {
        std::lock_guard<std::mutex> guard(sPendingLock);
        auto found = sPending.find(this);
        if (found != sPending.end())
        {
            if (found->second.vertices && vertexBuffer)
                GetVertexBuffer()->Unlock();
            if (found->second.indices && indexBuffer)
                GetIndexBuffer()->Unlock();
            sPending.erase(found);
        }
    }
    completedReads = 0;
    _Release();
}

// From here on, both draw methods add instances to this object instead of drawing directly. The
// geometry is expected to hold capacity copies of the mesh, as Flush draws a share of it.
TMeshDataInstancing* TDxMeshData::CreateInstancing(int capacity, const TMeshSettings* settings)
{
    TDxMeshDataInstancing* object = gDxMeshManager->instancing.Add();
    object->capacity = capacity;
    object->pMeshData = this;
    if (settings)
        object->settings = *settings;
    pInstancing = object;
    // The shared arrays are divided again to make room for the new object, so the store pointers
    // of the others can move.
    gDxMeshManager->AllocateInstanceStores();
    return object;
}

// For mesh data filled by the caller: the buffers are made on first use and the mesh is marked
// loaded. Null means that the record failed its checks or the lock was refused; otherwise pair it
// with UnlockIndices.
void* TDxMeshData::LockIndices()
{
    if (!vertexBuffer)
    {
        TDeviceLockScope lock;
        if (!_Create())
            return nullptr;
        SetLoaded(1, 0);
    }
    void* data = nullptr;
    if (GetIndexBuffer()->Lock(0, 0, &data, 0) != gfx::Result::Ok)
        return nullptr;
    return data;
}

void TDxMeshData::UnlockIndices()
{
    if (indexBuffer)
        GetIndexBuffer()->Unlock();
}

// The layout and both counts must be set beforehand, because the first call sizes and makes both
// buffers from them.
void* TDxMeshData::LockVertices()
{
    if (!vertexBuffer)
    {
        TDeviceLockScope lock;
        if (!_Create())
            return nullptr;
    }
    void* data = nullptr;
    if (GetVertexBuffer()->Lock(0, uint32_t(VertexBytes(this)), &data, 0) != gfx::Result::Ok)
        return nullptr;
    return data;
}

void TDxMeshData::UnlockVertices()
{
    if (vertexBuffer)
        GetVertexBuffer()->Unlock();
}

// Goes through the state filter, which drops repeated settings, so drawing the same mesh again
// costs no further stream changes. Setting these on the device directly would leave the filter's
// record of them wrong.
void TDxMeshData::_SetStreams()
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    filter->SetVertexDeclaration(GetDeclaration());
    filter->SetStreamSource(0, GetVertexBuffer(), 0, uint32_t(layout.stride));
    filter->SetIndices(GetIndexBuffer());
}

// Expects streams and object matrix to be set and the shader to have passed __RequestShader. The
// device draw has to lie between Begin and End.
void TDxMeshData::_DrawSurface(TShader* shader, TRenderObject* object, const TMeshSurface& s)
{
    shader->Begin(object, &layout, s.pMaterial);
    __CountDraw(0, s.vertexCount, s.primitiveCount);
    TallyDraws(this, 0, 1);
    __GetDxDevice()->DrawIndexedPrimitive(gfx::Prim::TriangleList, s.baseVertex, uint32_t(s.minIndex), s.vertexCount,
                                   s.startIndex, s.primitiveCount);
    shader->End();
}

// Draws the surfaces with one shader in place of those of their materials. Returns 1 when the
// object was drawn or handed to its instancing object and 0 when it was skipped.
int TDxMeshData::DrawWithShader(const TMatrix& matrix, TShader* shader, TRenderObject* object)
{
    if (Load() || !__RequestShader(shader))
        return 0;
    if (pInstancing)
    {
        static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const TMeshSettings* s = gMeshManager ? gMeshManager->currentSettings : nullptr;
        // The instance colour comes from the current mesh settings, or is white without any. The
        // object is tallied now and the device draw later, in Flush.
        pInstancing->AddInstance(matrix, shader, s ? &s->vector[4].x : white);
        TallyDraws(this, 1, 0);
        return 1;
    }
    if (!DeviceUsable() || !vertexBuffer)
        return 0;
    _SetStreams();
    gShaderObjectState.objectMatrix = matrix;
    TallyDraws(this, 1, 0);
    for (int i = 0; i < surfaceCount; ++i)
    {
        TMeshSurface& s = surfaces[i];
        // An empty surface is skipped, so it costs no shader pass.
        if (s.vertexCount == 0 || s.primitiveCount == 0)
            continue;
        _DrawSurface(shader, object, s);
    }
    return 1;
}

// Each surface uses the shader of its own material, and one without a usable shader is skipped
// while the others still draw.
int TDxMeshData::Draw(const TMatrix& matrix, TRenderObject* object)
{
    if (Load())
        return 0;
    if (pInstancing)
    {
        static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // A batch has a single shader, so the first surface's material supplies it for the whole
        // mesh.
        TShader* shader = surfaceCount > 0 && surfaces[0].pMaterial ? surfaces[0].pMaterial->pShader
                                                                    : nullptr;
        if (__RequestShader(shader))
        {
            pInstancing->AddInstance(matrix, shader, white);
            TallyDraws(this, 1, 0);
        }
        return 1;
    }
    if (!DeviceUsable() || !vertexBuffer)
        return 0;
    _SetStreams();
    gShaderObjectState.objectMatrix = matrix;
    TallyDraws(this, 1, 0);
    for (int i = 0; i < surfaceCount; ++i)
    {
        TMeshSurface& s = surfaces[i];
        TShader* shader = s.pMaterial ? s.pMaterial->pShader : nullptr;
        if (!__RequestShader(shader))
            continue;
        _DrawSurface(shader, object, s);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// TDxMeshDataInstancing

TDxMeshDataInstancing::TDxMeshDataInstancing() {}
TDxMeshDataInstancing::~TDxMeshDataInstancing() {}

void TDxMeshDataInstancing::AddInstance(const TMatrix& matrix, TShader* shader, const float* color)
{
    if (!enabled || !DeviceUsable() || capacity < 1 || !matrices || !colors)
        return;
    // A batch holds one shader and at most capacity instances. With capacity 50 and a batch limit
    // no lower, the 51st instance first draws the 50 waiting and then becomes number 0 of a new
    // batch.
    if (pending > 0 && (pending >= kInstanceBatchLimit || pending >= capacity || shader != batchShader))
        Flush();
    // A batch that could not be drawn keeps its instances: one more would not fit the store.
    if (pending >= capacity || pending >= kInstanceBatchLimit)
        return;
    batchShader = shader;
    matrices[pending] = matrix;
    colors[pending] = TVector(color[0], color[1], color[2], color[3]);
    // The first instance of a batch puts the object on the manager's list, where FlushInstancing
    // finds it.
    if (pending++ == 0)
        gDxMeshManager->_AddPending(this);
}

// Leaves the batch waiting when the device cannot be used or the shader is refused.
void TDxMeshDataInstancing::Flush()
{
    if (pending == 0 || !DeviceUsable() || !__RequestShader(batchShader))
        return;
    TDxMeshData* data = static_cast<TDxMeshData*>(pMeshData);
    if (!data || !data->vertexBuffer || data->surfaceCount < 1)
    {
        // Geometry that cannot draw: the batch is dropped.
        pending = 0;
        batchShader = nullptr;
        return;
    }
    data->_SetStreams();
    // Each instance brings its own matrix, so the object matrix must add nothing.
    gShaderObjectState.objectMatrix = TMatrix::cIdentity;
    if (gMeshManager)
        gMeshManager->currentSettings = &settings;
    const TMeshSurface& first = data->surfaces[0];
    gfx::Device* device = __GetDxDevice();
    for (int start = 0; start < pending; start += kInstanceChunk)
    {
        // The last chunk takes the rest: with a chunk of 32, 70 instances would be drawn as 32, 32
        // and 6.
        const int c = pending - start < kInstanceChunk ? pending - start : int(kInstanceChunk);
        gShaderObjectState.instanceCount = c;
        gShaderObjectState.instanceMatrices = matrices + start;
        gShaderObjectState.instanceColors = colors + start;
        batchShader->Begin(nullptr, &data->layout, first.pMaterial);
        // The first surface holds capacity copies of the mesh, so c instances need c / capacity of
        // it. For capacity 50, 1200 vertices and 600 triangles, 20 instances take 480 vertices and
        // 240 triangles. The product is made in 64 bits so that it cannot overflow.
        const uint32_t vertices = uint32_t(uint64_t(uint32_t(c)) * first.vertexCount / uint32_t(capacity));
        const uint32_t primitives = uint32_t(uint64_t(uint32_t(c)) * first.primitiveCount / uint32_t(capacity));
        __CountDraw(0, vertices, primitives);
        TallyDraws(data, 0, 1);
        // Each chunk draws the same copies from the start of the buffers; the matrix and colour
        // pointers advance instead.
        device->DrawIndexedPrimitive(gfx::Prim::TriangleList, 0, 0, vertices, 0, primitives);
        batchShader->End();
    }
    // Cleared so that an ordinary draw afterwards does not find an instance count in the shared
    // state.
    gShaderObjectState.instanceCount = 0;
    pending = 0;
    batchShader = nullptr;
}

// ---------------------------------------------------------------------------
// TMeshDrawTally

TMeshDrawTally::TEntry* TMeshDrawTally::Of(const TMeshData* data)
{
    // Open addressing on the record's address.
    uint32_t slot = uint32_t(reinterpret_cast<uintptr_t>(data) >> 4) * 2654435761u;
    // Entries are not removed singly, so the first empty slot proves that the mesh is not listed,
    // and it is claimed for it. The mask needs kSlots to be a power of two. When all slots belong
    // to other meshes, the miss is counted and null returned.
    for (int probe = 0; probe < kSlots; ++probe, ++slot)
    {
        TEntry& e = entries[slot & (kSlots - 1)];
        if (e.data == data)
            return &e;
        if (!e.data)
        {
            e.data = data;
            return &e;
        }
    }
    ++unlisted;
    return nullptr;
}

// Must empty the whole table at once: removing one entry would break the probe chains running
// through it.
void TMeshDrawTally::Clear()
{
    for (TEntry& e : entries)
        e = TEntry{};
    unlisted = 0;
}

// ---------------------------------------------------------------------------
// TDxMeshManager

TDxMeshManager::TDxMeshManager()
    : instanceMatrices(nullptr), instanceColors(nullptr), instanceCapacity(0), pendingList(), pendingCount(0),
      listening(0)
{
    gMeshManager = this;
    gDxMeshManager = this;
    AddArray(instancing, &sInstancingInfo);
    AddArray(meshData, &sMeshDataInfo);
    AddArray(meshes, &sMeshInfo);
    gManagerManager->AddManager("Mesh", "Dx", &gDxMeshManager, this);
}

TDxMeshManager::~TDxMeshManager()
{
    // The instancing objects only point into these arrays and free nothing themselves.
    free(instanceMatrices);
    free(instanceColors);
}

void TDxMeshManager::BeginManager()
{
    // The flag keeps a repeated begin from registering the manager twice.
    if (!listening)
        gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    listening = 1;
}

void TDxMeshManager::EndManager() {}

int TDxMeshManager::GetArray(int classId, void** elements, int* count)
{
    return classId == kClassMesh ? 0 : 1;
}

// Called when a loaded block is installed, before its references are relinked and its virtual
// tables restored: the records are not objects yet, and only their data words are reset here.
__attribute__((no_sanitize("vptr"))) int TDxMeshManager::SetArray(int classId, void* elements, int count)
{
    if (classId == kClassMeshData)
        for (int i = 0; i < meshData.GetCount(); ++i)
        {
            TDxMeshData* d = meshData[i];
            // The saved pointer words name no objects of this device. Left in place, they would
            // make _Create believe that the buffers exist.
            d->completedReads = 0;
            d->declaration = nullptr;
            d->vertexBuffer = nullptr;
            d->indexBuffer = nullptr;
        }
    if (classId == kClassMesh)
        for (int i = 0; i < meshes.GetCount(); ++i)
            meshes[i]->wrapListener = nullptr;
    if (classId != kClassMeshDataInstancing)
        return 1;
    // Batches waiting in the old list are dropped; the loop resets each object's side of them.
    pendingCount = 0;
    for (int i = 0; i < instancing.GetCount(); ++i)
    {
        TDxMeshDataInstancing* object = instancing[i];
        object->batchShader = nullptr;
        object->pending = 0;
        object->matrices = nullptr;
        object->colors = nullptr;
        if (object->capacity < 0 || object->capacity > kMaxInstancingCapacity)
        {
            LogError("TDxMeshManager::SetArray", "instancing object %d: capacity %d (0 to %d)", i, object->capacity,
                     kMaxInstancingCapacity);
            // With capacity 0, AddInstance refuses instances and the object takes no room in the
            // shared arrays.
            object->capacity = 0;
        }
    }
    AllocateInstanceStores();
    return 0;
}

// Also runs from SetArray, on records whose virtual tables are not restored yet (data words only).
__attribute__((no_sanitize("vptr"))) void TDxMeshManager::AllocateInstanceStores()
{
    int64_t total = 0;
    for (int i = 0; i < instancing.GetCount(); ++i)
        total += instancing[i]->capacity > 0 ? instancing[i]->capacity : 0;
    if (total == 0)
        return;
    // The arrays only grow, and their old contents are not copied, so batches still waiting should
    // be flushed before a call that may enlarge them.
    if (total > instanceCapacity)
    {
        free(instanceMatrices);
        free(instanceColors);
        instanceMatrices = static_cast<TMatrix*>(aligned_alloc(16, size_t(total) * sizeof(TMatrix)));
        instanceColors = static_cast<TVector*>(aligned_alloc(16, size_t(total) * sizeof(TVector)));
        if (!instanceMatrices || !instanceColors)
            ONDA_ABORT("TDxMeshManager::AllocateInstanceStores", "out of memory (%lld instances)", (long long)total);
        instanceCapacity = int32_t(total);
    }
    int32_t next = 0;
    for (int i = 0; i < instancing.GetCount(); ++i)
    {
        TDxMeshDataInstancing* object = instancing[i];
        // Objects get consecutive slices in array order: capacities 50, 0 and 20 start at 0, 50
        // and 50, for a total of 70.
        object->matrices = instanceMatrices + next;
        object->colors = instanceColors + next;
        next += object->capacity > 0 ? object->capacity : 0;
    }
}

void TDxMeshManager::_AddPending(TMeshDataInstancing* object)
{
    // An object that drew itself in AddInstance is still listed when its next batch starts, and
    // must not be entered twice.
    for (int i = 0; i < pendingCount; ++i)
        if (pendingList[i] == object)
            return;
    // A full list is drawn at once and the new batch starts a fresh one.
    if (pendingCount >= kInstancingPendingLists)
    {
        const int keep = object->pending;
        // The count is held at 0 during the flush so that the instance just stored is not drawn
        // with the old list, then put back for the new one.
        object->pending = 0;
        FlushInstancing();
        object->pending = keep;
    }
    pendingList[pendingCount++] = object;
}

// Draws batches in the order in which their objects were listed; one that has already drawn itself
// has nothing waiting and returns at once.
void TDxMeshManager::FlushInstancing()
{
    for (int i = 0; i < pendingCount; ++i)
        pendingList[i]->Flush();
    pendingCount = 0;
}

// Does not look for an existing record of that name; with duplicates, FindMeshData returns the
// first in the array.
TMeshData* TDxMeshManager::CreateMeshData(TName dataName)
{
    TDxMeshData* d = meshData.Add();
    d->name = dataName;
    return d;
}

TMeshData* TDxMeshManager::FindMeshData(TName dataName)
{
    for (int i = 0; i < meshData.GetCount(); ++i)
        if (meshData[i]->name == dataName)
            return meshData[i];
    return nullptr;
}

// Stores the mesh data pointer as given, and aborts if called while the manager system is locked.
TMesh* TDxMeshManager::CreateMesh(TMeshData* data)
{
    CheckManagerLock("TDxMeshManager::CreateMesh");
    TMesh* mesh = meshes.Add();
    mesh->pMeshData = data;
    return mesh;
}

// Meshes without a node are passed over; the first match in array order is returned.
TMesh* TDxMeshManager::FindMeshByNode(TName nodeName)
{
    for (int i = 0; i < meshes.GetCount(); ++i)
        if (meshes[i]->pNode && meshes[i]->pNode->name == nodeName)
            return meshes[i];
    return nullptr;
}

// Searches by the name of the mesh data, which several meshes can share; the first of them is
// returned.
TMesh* TDxMeshManager::FindMesh(TName dataName)
{
    for (int i = 0; i < meshes.GetCount(); ++i)
        if (meshes[i]->pMeshData && meshes[i]->pMeshData->name == dataName)
            return meshes[i];
    return nullptr;
}
