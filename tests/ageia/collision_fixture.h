// Test world of the collision tests: the dynamics test world plus the collision manager, cooked
// mesh resources whose bytes live in in-memory repositories, and flat grids to cook.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

#include "ageia/collision.h"
#include "dynamics_fixture.h"
#include "engine/system/repository.h"

// A flat grid of n x n unit cells at height y, corner at the origin: vertices of 24 bytes
// (position, normal (0, 1, 0)), two triangles per cell (cell (i, j) gives triangles 2 (i n + j) and
// 2 (i n + j) + 1), repeated for each instance.
struct TCollisionGrid
{
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    TCollisionGrid(int n, float y, int instances = 1)
    {
        for (int k = 0; k < instances; ++k)
        {
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j)
                    vertices.insert(vertices.end(), {float(i), y, float(j), 0, 1, 0});
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                {
                    auto a = uint16_t(i * (n + 1) + j), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                         d = uint16_t(c + 1);
                    indices.insert(indices.end(), {a, c, b, b, c, d});
                }
        }
    }
    int VertexCount() const { return int(vertices.size() / 6); }
    int IndexCount() const { return int(indices.size()); }
};

// Waits until another thread sets the flag, at most the given seconds; answers whether it did.
inline bool SetWithin(const std::atomic<int>& flag, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!flag.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag.load() != 0;
}

class CollisionTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        c = gNxCollisionManager;
        m->AddSceneMethod(c);
    }
    void TearDown() override
    {
        c->OnClusterClear();
        for (int i = 0; i < c->meshes.GetCount(); ++i)
            if (c->meshes[i]->pNode)
                c->meshes[i]->pNode->DeleteObject(c->meshes[i]);
        c->meshes.DeleteAndFree();
        for (int i = 0; i < c->meshData.GetCount(); ++i)
            c->meshData[i]->OnResourceUnload();
        c->meshData.DeleteAndFree();
        repositories.clear();
        DynamicsTest::TearDown();
    }
    // Points a resource at bytes held by an in-memory repository of the test.
    void Attach(TCollisionMeshData* d, const void* bytes, uint32_t size)
    {
        auto repository = std::make_unique<TRepository>();
        repository->data.SetCount(int(size));
        if (size)
            memcpy(repository->data.data, bytes, size);
        d->repository = repository.get();
        d->dataOffset = 0;
        d->dataSize = size;
        repositories.push_back(std::move(repository));
    }
    // A cooked resource of a grid (not yet loaded).
    TCollisionMeshData* Cooked(const TCollisionGrid& g, int dataType = kCollisionTriangles, int instances = 1,
                               std::vector<uint8_t>* bytes = nullptr)
    {
        TNxCollisionMeshData* d = c->meshData.Add();
        d->name = TName("grid");
        d->dataType = dataType;
        TMemoryStream memory;
        EXPECT_TRUE(__CookCollisionMeshData(d, g.VertexCount(), 24, g.vertices.data(), g.IndexCount(),
                                            g.indices.data(), instances, 0, &memory));
        Attach(d, memory.GetPointer(0), uint32_t(memory.GetSize()));
        if (bytes)
            bytes->assign(memory.GetPointer(0), memory.GetPointer(0) + memory.GetSize());
        return d;
    }
    TNxCollisionMesh* Mesh(TNode* node, TCollisionMeshData* data, uint32_t mask = 1)
    {
        auto* mesh = static_cast<TNxCollisionMesh*>(c->CreateCollisionMesh(node, data, 0));
        mesh->SetGroupsMask(mask);
        return mesh;
    }
    // A flat height field of 8 x 8 samples of 1 m at the height, corner at (x, 0, z); built at once.
    TNxHeightField* Field(float x, float z, int16_t height = 0)
    {
        auto* h = static_cast<TNxHeightField*>(c->CreateHeightField());
        auto* samples = static_cast<uint32_t*>(MemoryAlloc(64 * 4));
        for (int i = 0; i < 64; ++i)
            samples[i] = uint16_t(height);
        TMatrix pose = TMatrix::cIdentity;
        pose.m[3][0] = x;
        pose.m[3][2] = z;
        h->Create(pose, 8, 8, TVector(8, 100, 8, 1), samples, 64 * 4);
        __ProcessHeightFields();
        return h;
    }

    TNxCollisionManager* c = nullptr;
    std::vector<std::unique_ptr<TRepository>> repositories;
};
