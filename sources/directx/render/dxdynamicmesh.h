#pragma once
// Dynamic mesh data of the render device layer: geometry the program appends into dynamic buffers
// every frame (discard appends, no-overwrite range locks), drawn with one shader; the dynamic mesh
// manager ("DynamicMesh") with its fixed array of records.

#include <cstdint>
#include <memory>

#include "engine/render/mesh.h"
#include "gfx/gfx.h"

class TDxDynamicMeshData : public TDynamicMeshData
{
public:
    TDxDynamicMeshData();
    ~TDxDynamicMeshData() override;

    // TResource
    int GetDeviceFlag() override { return 0; }
    void OnResourceLoad() override;
    void OnResourceUnload() override { _Release(); }
    void OnDeviceLost() override { _Release(); }
    void OnDeviceReset() override;

    // TDynamicMeshData
    int IsCreated() override { return vertexBuffer != nullptr; }
    void Setup(int vertices, int indices, const TVertexFormat* format, TShader* drawShader) override;
    void Release() override { Unload(); }
    void* AppendIndices(int n) override;
    void* AppendVertices(int n) override;
    void UnlockAll() override;
    void Reset() override;
    void* LockVertices(int first, int count) override;
    void UnlockVertices() override;
    void* LockIndices(int first, int count) override;
    void UnlockIndices() override;
    void Draw(int vertices, int indices, int reset) override;

    void _Create();
    void _Release();

    gfx::VertexLayout* GetDeclaration() const { return static_cast<gfx::VertexLayout*>(declaration); }
    gfx::VertexBuffer* GetVertexBuffer() const { return static_cast<gfx::VertexBuffer*>(vertexBuffer); }
    gfx::IndexBuffer* GetIndexBuffer() const { return static_cast<gfx::IndexBuffer*>(indexBuffer); }

    int32_t setUp;  // Setup has run
    int32_t inUse;  // handed out by the manager

private:
    // Appends n elements of `bytes` each to one buffer at its write position (discard lock).
    void* _Append(gfx::VertexBuffer* buffer, int n, uint32_t bytes, uint32_t* position, int32_t* written,
                  uint32_t appendFlag);
    void* _LockRange(gfx::VertexBuffer* buffer, int first, int count, uint32_t bytes, uint32_t rangeFlag,
                     uint32_t appendFlag);
    void _Unlock(gfx::VertexBuffer* buffer, uint32_t rangeFlag, uint32_t appendFlag);
};

class TDxDynamicMeshManager : public TDynamicMeshManager
{
public:
    TDxDynamicMeshManager();
    ~TDxDynamicMeshManager() override;

    int GetMeshDataCount() override { return count; }
    TDynamicMeshData* GetMeshData(int index) override { return &records[index]; }
    TDynamicMeshData* CreateMeshData() override;
    void DeleteMeshData(TDynamicMeshData* data) override;

    std::unique_ptr<TDxDynamicMeshData[]> records;
    int32_t count;
};

extern TDxDynamicMeshManager* gDxDynamicMeshManager;
