/*
 * Keeps geometry that the program rewrites at run time in a dynamic vertex buffer and a 16-bit
 * index buffer, and draws it with one shader. A record comes from CreateMeshData, then Setup
 * stores its sizes and format and calls Load; _Create builds the device objects from those stored
 * values, so they can be built again after a device loss. Appends and range locks return raw
 * pointers into the buffers, and lockFlags remembers which are open so that Draw can close them
 * first. A null vertexBuffer is the shared sign that nothing exists on the device.
 */
#include "directx/render/dxdynamicmesh.h"

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxeffectstatefilter.h"
#include "directx/render/dxmesh.h"
#include "engine/render/shader.h"

namespace
{
// Primitive codes: device primitive type, subtrahend and divisor of the primitive count. Code 4
// counts n - 2 primitives: a triangle strip.
struct TPrimitiveRow
{
    gfx::Prim type;
    int32_t subtrahend;
    int32_t divisor;
};
// Rows are looked up by primitive code, so their order matters. The count is (n - subtrahend) /
// divisor: a line strip of 5 vertices gives (5 - 1) / 1 = 4 lines, a triangle list of 12 gives 12
// / 3 = 4 triangles.
const TPrimitiveRow kPrimitives[] = {
    {gfx::Prim::PointList, 0, 1},    {gfx::Prim::LineList, 0, 2},      {gfx::Prim::LineStrip, 1, 1},
    {gfx::Prim::TriangleList, 0, 3}, {gfx::Prim::TriangleStrip, 2, 1},
};

const TPrimitiveRow& Primitive(int32_t code)
{
    // A code outside the table, negative ones included, falls back to the kPrimitiveTriangles row,
    // so Draw needs no range check of its own.
    return kPrimitives[code >= 0 && code <= kPrimitiveTriangleStrip ? code : kPrimitiveTriangles];
}

TDxDynamicMeshManager sDxDynamicMeshManager;
}  // namespace

TDxDynamicMeshManager* gDxDynamicMeshManager = &sDxDynamicMeshManager;

// ---------------------------------------------------------------------------
// TDxDynamicMeshData

TDxDynamicMeshData::TDxDynamicMeshData() : setUp(0), inUse(0) {}

TDxDynamicMeshData::~TDxDynamicMeshData() {}

// Overwrites the object pointers without releasing what they held, so both callers run it only
// while vertexBuffer is null.
void TDxDynamicMeshData::_Create()
{
    static const char* kMethod = "TDxDynamicMeshData::_Create";
    // New buffers hold no geometry, so counts, write positions and lock flags start over. After a
    // device loss the caller has to append its data again.
    verticesWritten = 0;
    indicesWritten = 0;
    vertexPosition = 0;
    indexPosition = 0;
    lockFlags = 0;
    gfx::Device* device = gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
    if (!device)
        ONDA_ABORT(kMethod, "unable to create DirectX resource");
    // Bad sizes are logged, not fatal: returning here leaves vertexBuffer null, which makes
    // appends, locks and Draw return early. The upper bound on elementCount also keeps the fixed
    // elements array from overflowing. Zero indices are accepted, for a mesh drawn from vertices
    // alone.
    if (layout.elementCount < 1 || layout.elementCount > kMeshDataMaxElements || layout.stride < 1 || maxVertices < 1 ||
        maxIndices < 0)
    {
        LogError(kMethod, "dynamic mesh of %d vertices, %d indices, %d vertex elements", maxVertices, maxIndices,
                 layout.elementCount);
        return;
    }
    gfx::VertexElement elements[kMeshDataMaxElements];
    // Elements are packed in their listed order without gaps: sizes of 12, 4 and 8 bytes get
    // offsets 0, 12 and 16. The stride is taken from the layout and is not compared with this sum.
    uint32_t offset = 0;
    for (int i = 0; i < layout.elementCount; ++i)
    {
        gfx::VType t;
        gfx::VUsage u;
        if (!GetDeclarationType(layout.elements[i], &t, &u))
            ONDA_ABORT(kMethod, "unable to create DirectX resource");
        elements[i] = {0, uint16_t(offset), t, u, uint8_t(layout.elements[i].index)};
        offset += uint32_t(VertexTypeCodeSize(layout.elements[i].type));
    }
    gfx::VertexLayout* decl = nullptr;
    if (device->CreateVertexLayout(elements, uint32_t(layout.elementCount), &decl) != gfx::Result::Ok)
        ONDA_ABORT(kMethod, "unable to create DirectX resource");
    declaration = decl;
    // Managed resources give up their video memory first, which leaves room for the default-pool
    // buffers created next.
    device->EvictManaged();
    gfx::VertexBuffer* vb = nullptr;
    // Discard and no-overwrite locks need a dynamic buffer. Default-pool objects do not survive a
    // device reset, which is why OnDeviceLost releases them and OnDeviceReset builds them again.
    // Being write-only, the locked memory must not be read back.
    if (device->CreateVertexBuffer(uint32_t(maxVertices) * uint32_t(layout.stride),
                                   gfx::UsageDynamic | gfx::UsageWriteOnly, gfx::Pool::Default, &vb) != gfx::Result::Ok)
        ONDA_ABORT(kMethod, "unable to create DirectX resource");
    vb->SetDebugName("dynamic mesh");
    vertexBuffer = vb;
    if (maxIndices > 0)
    {
        gfx::IndexBuffer* ib = nullptr;
        if (device->CreateIndexBuffer(uint32_t(maxIndices) * 2u, gfx::UsageDynamic | gfx::UsageWriteOnly,
                                      gfx::Format::Index16, gfx::Pool::Default, &ib) != gfx::Result::Ok)
            ONDA_ABORT(kMethod, "unable to create DirectX resource");
        ib->SetDebugName("dynamic mesh");
        indexBuffer = ib;
    }
}

void TDxDynamicMeshData::_Release()
{
    ReleaseDeviceObjects(&declaration, &vertexBuffer, &indexBuffer);
    // Open locks end with their buffers; a flag left set would make a later call unlock a new
    // buffer that was not locked.
    lockFlags = 0;
}

void TDxDynamicMeshData::OnResourceLoad()
{
    TDeviceLockScope lock;
    if (!vertexBuffer)
        _Create();
    // The mesh counts as loaded even when _Create gave up on bad sizes, so users of the buffers
    // test the pointers as well as the result of Load.
    SetLoaded(1, 0);
}

void TDxDynamicMeshData::OnDeviceReset()
{
    // A mesh that is not ready is left alone here; its buffers are made when it is next loaded.
    if (state == kResourceReady && !vertexBuffer)
    {
        TDeviceLockScope lock;
        _Create();
    }
}

void TDxDynamicMeshData::Setup(int vertices, int indices, const TVertexFormat* format, TShader* drawShader)
{
    // The old buffers have to go before the sizes and layout change, because OnResourceLoad skips
    // _Create while a vertexBuffer exists.
    if (setUp)
        Unload();
    setUp = 1;
    maxVertices = vertices;
    maxIndices = indices;
    layout = *format;
    shader = drawShader;
    vertexPosition = 0;
    indexPosition = 0;
    Load();
}

// Position counts bytes and written counts elements: appending 4 vertices of 32 bytes at position
// 0 moves position to 128 and written to 4. The returned pointer is good until the next append or
// unlock of the same buffer.
void* TDxDynamicMeshData::_Append(gfx::VertexBuffer* buffer, int n, uint32_t bytes, uint32_t* position,
                                  int32_t* written, uint32_t appendFlag)
{
    if (lockFlags & appendFlag)
    {
        buffer->Unlock();
        lockFlags &= ~appendFlag;
    }
    void* data = nullptr;
    // An n below 1 takes the same path as a failed lock, so a caller must not ask for zero
    // elements.
    if (n < 1 || buffer->Lock(*position, uint32_t(n) * bytes, &data, gfx::LockDiscard | gfx::LockNoSysLock) !=
                     gfx::Result::Ok)
    {
        // A failed lock (or a range past the buffer) drops the device objects; the next request makes them again.
        _Release();
        Unload();
        return nullptr;
    }
    *written += n;
    *position += uint32_t(n) * bytes;
    lockFlags |= appendFlag;
    return data;
}

void* TDxDynamicMeshData::AppendVertices(int n)
{
    // Load comes first because it may create the buffers that the second test looks for.
    if (Load() || !vertexBuffer)
        return nullptr;
    return _Append(GetVertexBuffer(), n, uint32_t(layout.stride), &vertexPosition, &verticesWritten,
                   kDynamicVerticesAppended);
}

void* TDxDynamicMeshData::AppendIndices(int n)
{
    if (Load() || !indexBuffer)
        return nullptr;
    return _Append(GetIndexBuffer(), n, 2u, &indexPosition, &indicesWritten, kDynamicIndicesAppended);
}

// Locks count elements starting at element first, so first 10 and count 4 at 32 bytes lock 128
// bytes from offset 320. Write position and written count stay as they are, so Draw needs explicit
// counts for data written this way. No-overwrite is a promise that the caller leaves alone data
// the device may still be reading.
void* TDxDynamicMeshData::_LockRange(gfx::VertexBuffer* buffer, int first, int count, uint32_t bytes,
                                     uint32_t rangeFlag, uint32_t appendFlag)
{
    if (lockFlags & (rangeFlag | appendFlag))
    {
        buffer->Unlock();
        lockFlags &= ~(rangeFlag | appendFlag);
    }
    void* data = nullptr;
    if (first < 0 || count < 1 ||
        buffer->Lock(uint32_t(first) * bytes, uint32_t(count) * bytes, &data, gfx::LockNoOverwrite | gfx::LockNoSysLock) !=
            gfx::Result::Ok)
    {
        _Release();
        Unload();
        return nullptr;
    }
    lockFlags |= rangeFlag;
    return data;
}

void* TDxDynamicMeshData::LockVertices(int first, int count)
{
    if (Load() || !vertexBuffer)
        return nullptr;
    return _LockRange(GetVertexBuffer(), first, count, uint32_t(layout.stride), kDynamicVertexRange,
                      kDynamicVerticesAppended);
}

void* TDxDynamicMeshData::LockIndices(int first, int count)
{
    if (Load() || !indexBuffer)
        return nullptr;
    return _LockRange(GetIndexBuffer(), first, count, 2u, kDynamicIndexRange, kDynamicIndicesAppended);
}

void TDxDynamicMeshData::_Unlock(gfx::VertexBuffer* buffer, uint32_t rangeFlag, uint32_t appendFlag)
{
    // Without an open lock nothing is unlocked, so UnlockAll can be called at any time.
    if (lockFlags & rangeFlag)
        lockFlags &= ~rangeFlag;
    else if (lockFlags & appendFlag)
        lockFlags &= ~appendFlag;
    else
        return;
    if (buffer)
        buffer->Unlock();
}

void TDxDynamicMeshData::UnlockVertices()
{
    _Unlock(GetVertexBuffer(), kDynamicVertexRange, kDynamicVerticesAppended);
}

void TDxDynamicMeshData::UnlockIndices()
{
    _Unlock(GetIndexBuffer(), kDynamicIndexRange, kDynamicIndicesAppended);
}

void TDxDynamicMeshData::UnlockAll()
{
    UnlockVertices();
    UnlockIndices();
}

void TDxDynamicMeshData::Reset()
{
    UnlockAll();
    verticesWritten = 0;
    indicesWritten = 0;
    vertexPosition = 0;
    indexPosition = 0;
}

void TDxDynamicMeshData::Draw(int vertices, int indices, int reset)
{
    Load();
    if (!DeviceUsable() || !vertexBuffer)
        return;
    // A count of 0 means everything appended so far.
    if (vertices == 0)
        vertices = verticesWritten;
    if (indices == 0)
        indices = indicesWritten;
    if (vertices <= 0)
        return;
    // Never more than the buffers hold.
    if (vertices > maxVertices)
        vertices = maxVertices;
    if (indices > maxIndices)
        indices = maxIndices;
    gShaderObjectState.objectMatrix = TMatrix::cIdentity;
    // The device must not draw from a buffer that is still locked.
    UnlockAll();
    if (__RequestShader(shader))
    {
        // Device state is set and the draw issued between Begin and End, with the shader active.
        shader->Begin(nullptr, &layout, material);
        TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
        filter->SetVertexDeclaration(GetDeclaration());
        filter->SetStreamSource(0, GetVertexBuffer(), 0, uint32_t(layout.stride));
        gfx::Device* device = gDxDeviceManager->GetDevice();
        const TPrimitiveRow& row = Primitive(primitive);
        if (indices > 0 && indexBuffer)
        {
            // Too few indices give a count of zero or less, such as (1 - 2) / 1 = -1 for a strip;
            // that is recorded as 0 and not drawn.
            const int count = (indices - row.subtrahend) / row.divisor;
            __CountDraw(1, uint32_t(vertices), uint32_t(count > 0 ? count : 0));
            filter->SetIndices(GetIndexBuffer());
            if (count > 0)
                device->DrawIndexedPrimitive(row.type, 0, 0, uint32_t(vertices), 0, uint32_t(count));
        }
        else
        {
            const int count = (vertices - row.subtrahend) / row.divisor;
            __CountDraw(1, uint32_t(vertices), uint32_t(vertices / 3));
            if (count > 0)
                device->DrawPrimitive(row.type, 0, uint32_t(count));
        }
        shader->End();
    }
    if (reset)
    {
        verticesWritten = 0;
        vertexPosition = 0;
    }
}

// ---------------------------------------------------------------------------
// TDxDynamicMeshManager

TDxDynamicMeshManager::TDxDynamicMeshManager() : records(), count(0)
{
    gDynamicMeshManager = this;
    gDxDynamicMeshManager = this;
    // Runs during static initialization, since the manager is a namespace-scope object, so
    // gManagerManager must already be usable by then.
    gManagerManager->AddManager("DynamicMesh", "Dx", &gDxDynamicMeshManager, this);
}

TDxDynamicMeshManager::~TDxDynamicMeshManager() {}

TDynamicMeshData* TDxDynamicMeshManager::CreateMeshData()
{
    CheckManagerLock("TDxDynamicMeshManager::CreateMeshData");
    // The array is allocated once at full size and does not move, so pointers to its records stay
    // good while the manager lives.
    if (!records)
        records.reset(new TDxDynamicMeshData[kDynamicMeshRecords]);
    // A record given back by DeleteMeshData is handed out again before the array grows.
    for (int i = 0; i < count; ++i)
        if (!records[i].inUse)
        {
            records[i].inUse = 1;
            return &records[i];
        }
    if (count >= kDynamicMeshRecords)
    {
        LogError("TDxDynamicMeshManager::CreateMeshData", "all %d dynamic meshes are in use", int(kDynamicMeshRecords));
        return nullptr;
    }
    // count marks how many records have ever been handed out; deleting one clears inUse and leaves
    // count alone.
    TDxDynamicMeshData* d = &records[count++];
    d->inUse = 1;
    return d;
}

void TDxDynamicMeshManager::DeleteMeshData(TDynamicMeshData* data)
{
    CheckManagerLock("TDxDynamicMeshManager::DeleteMeshData");
    if (!data)
        return;
    TDxDynamicMeshData* d = static_cast<TDxDynamicMeshData*>(data);
    // The record itself stays in the array, so its device objects are given up here. Clearing
    // setUp makes the next Setup start without an Unload.
    d->Unload();
    d->_Release();
    d->setUp = 0;
    d->inUse = 0;
}
