#pragma once
// Mesh data of the render device layer: vertex and index buffers loaded in two reads from a
// repository, the declaration built from the vertex layout, drawing surface by surface, instanced
// batches of up to 48 instances per draw, and the mesh manager ("Mesh").

#include <cstdint>

#include "core/system/templates/marray.h"
#include "engine/render/device.h"
#include "engine/render/mesh.h"
#include "engine/system/prototype.h"
#include "gfx/gfx.h"

class TDxMeshData : public TMeshData
{
public:
    TDxMeshData();
    ~TDxMeshData() override;
    ONDA_PROTOTYPE_GETTER(TDxMeshData)

    // TResource
    int GetDeviceFlag() override { return 1; }
    void OnResourceLoad() override;
    void OnResourceUnload() override;
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnResourceData(int userValue, int result) override;

    // TMeshData
    int SetVertexLayout(const TVertexFormat* format) override;
    TMeshDataInstancing* CreateInstancing(int capacity, const TMeshSettings* settings) override;
    void* LockIndices() override;
    void UnlockIndices() override;
    void* LockVertices() override;
    void UnlockVertices() override;
    int Draw(const TMatrix& matrix, TRenderObject* object) override;
    int DrawWithShader(const TMatrix& matrix, TShader* shader, TRenderObject* object) override;

    // Creates the declaration and the buffers (nothing, with an error, for a record that fails the
    // checks); false when they do not exist afterwards.
    bool _Create();
    void _Release();
    // The declaration entries of the layout (the end entry after the last element).
    void _BuildDeclaration();
    // Binds declaration, stream and indices through the state filter.
    void _SetStreams();
    void _DrawSurface(TShader* shader, TRenderObject* object, const TMeshSurface& surface);

    gfx::VertexLayout* GetDeclaration() const { return static_cast<gfx::VertexLayout*>(declaration); }
    gfx::VertexBuffer* GetVertexBuffer() const { return static_cast<gfx::VertexBuffer*>(vertexBuffer); }
    gfx::IndexBuffer* GetIndexBuffer() const { return static_cast<gfx::IndexBuffer*>(indexBuffer); }
};

class TDxMeshDataInstancing : public TMeshDataInstancing
{
public:
    TDxMeshDataInstancing();
    ~TDxMeshDataInstancing() override;
    ONDA_PROTOTYPE_GETTER(TDxMeshDataInstancing)

    void Flush() override;
    void AddInstance(const TMatrix& matrix, TShader* shader, const float* color) override;
};

// The tally of one frame's mesh drawing, per mesh data (kept while counting is on): the objects drawn
// with it and the device draws they took (surfaces, or instanced batches).
struct TMeshDrawTally
{
    enum : int32_t
    {
        kSlots = 2048,  // a power of two
    };
    struct TEntry
    {
        const TMeshData* data;
        uint32_t objects;
        uint32_t draws;
    };
    bool counting = false;
    // Mesh data drawn that found no free slot (the table is full).
    uint32_t unlisted = 0;
    TEntry entries[kSlots] = {};

    TEntry* Of(const TMeshData* data);
    void Clear();
};

class TDxMeshManager : public TMeshManager
{
public:
    TDxMeshManager();
    ~TDxMeshManager() override;

    void BeginManager() override;
    void EndManager() override;
    int GetArray(int classId, void** elements, int* count) override;
    int SetArray(int classId, void* elements, int count) override;

    int GetMeshDataCount() override { return meshData.GetCount(); }
    TMeshData* GetMeshData(int index) override { return meshData[index]; }
    TMeshData* CreateMeshData(TName name) override;
    TMeshData* FindMeshData(TName name) override;
    int GetMeshCount() override { return meshes.GetCount(); }
    TMesh* GetMesh(int index) override { return meshes[index]; }
    TMesh* CreateMesh(TMeshData* data) override;
    TMesh* FindMeshByNode(TName name) override;
    TMesh* FindMesh(TName name) override;
    void AllocateInstanceStores() override;
    void FlushInstancing() override;

    // Lists an instancing object whose batch has just begun.
    void _AddPending(TMeshDataInstancing* instancing);

    MArray<TDxMeshDataInstancing, 1, 1024> instancing;
    MArray<TDxMeshData, 1, 1024> meshData;
    MArray<TMesh, 1, 1024> meshes;
    TMatrix* instanceMatrices;
    TVector* instanceColors;
    int32_t instanceCapacity;
    TMeshDataInstancing* pendingList[kInstancingPendingLists];
    int32_t pendingCount;
    int32_t listening;
    TMeshDrawTally tally;
};

extern TDxMeshManager* gDxMeshManager;

// The device lock around the creation and loading of device objects.
struct TDeviceLockScope
{
    TDeviceLockScope() { TDeviceManager::Lock(); }
    ~TDeviceLockScope() { TDeviceManager::Unlock(); }
};
// Aborts when the manager system's initialize list is locked: device objects are made outside it.
void CheckManagerLock(const char* method);
// The device manager's video-memory counters (bytes by kind).
int32_t* VideoMemoryCounters();
// True while the device exists and may draw.
bool DeviceUsable();
// Releases a declaration and its buffers (each may be null) and clears the fields.
void ReleaseDeviceObjects(void** declaration, void** vertexBuffer, void** indexBuffer);

// The declaration type and usage of an element, as the device layer names them.
bool GetDeclarationType(const TVertexElementEntry& element, gfx::VType* type, gfx::VUsage* usage);
// The reason a mesh data record cannot be drawn (counts, layout, surfaces and stored sizes against
// the bytes of its data, dataSize ~0u: not checked), or null when it can.
const char* CheckMeshData(const TMeshData* data, uint32_t dataSize);
// The reason the indices of a mesh data record reach outside its vertices, or null.
const char* CheckMeshIndices(const TMeshData* data, const uint16_t* indices);
