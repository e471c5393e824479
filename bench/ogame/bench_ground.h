#pragma once
// A rolling ground of cells x cells unit squares (two triangles each), cooked as the collision mesh
// data "bench.ground" into a repository of its own, for benchmarks that query triangles under it.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ageia/collision.h"
#include "core/stream/stream.h"
#include "engine/system/repository.h"

inline TNxCollisionMeshData* CookBenchGround(int cells, std::unique_ptr<TRepository>* repository)
{
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j)
            vertices.insert(vertices.end(), {float(i), 0.3f * std::sin(i * 0.3f) * std::cos(j * 0.2f), float(j), 0, 1, 0});
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
        {
            const auto a = uint16_t(i * (cells + 1) + j), b = uint16_t(a + 1), c = uint16_t(a + cells + 1),
                       e = uint16_t(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, e});
        }
    TNxCollisionMeshData* data = gNxCollisionManager->meshData.Add();
    data->name = TName("bench.ground");
    data->dataType = kCollisionTriangles;
    TMemoryStream cooked;
    __CookCollisionMeshData(data, int(vertices.size() / 6), 24, vertices.data(), int(indices.size()), indices.data(),
                            1, 0, &cooked);
    *repository = std::make_unique<TRepository>();
    (*repository)->data.SetCount(cooked.GetSize());
    memcpy((*repository)->data.data, cooked.GetPointer(0), size_t(cooked.GetSize()));
    data->repository = repository->get();
    data->dataOffset = 0;
    data->dataSize = uint32_t(cooked.GetSize());
    return data;
}
