// Precomputed decals and decal data: a stored precomputed decal record (its data range and vertex
// count) over repository bytes, loaded as the resource manager loads it and its vertices read; and a
// decal data record's entry read for its band and the column of a material.
//
// Input parts: [record] [decal] [vertices]: record = data offset, data size (2 x u32), vertex count
// (i32); decal = the entry index and a material id (2 x i32), then up to 1,612 bytes of the decal
// data's entries; vertices = the repository's bytes.
#include <algorithm>
#include <cstring>

#include "engine/system/repository.h"
#include "fuzz.h"
#include "ogame/decal/decal.h"

volatile float gStaticDecalSink;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    TFuzzParts parts(data, size);
    const std::string record = parts.Next();
    const std::string decal = parts.Next();
    std::string bytes = parts.Next(true);

    static TRepository repository;
    repository.data.capacity = -1;  // a view of the input
    repository.data.count = int32_t(bytes.size());
    repository.data.data = reinterpret_cast<uint8_t*>(bytes.data());

    TStaticDecalPool* pool = new TStaticDecalPool();
    pool->name = TName::FromText("fuzz.decal");
    pool->repositoryId = 1;
    pool->repository = &repository;
    pool->dataOffset = FuzzTake<uint32_t>(record, 0, 0);
    pool->dataSize = FuzzTake<uint32_t>(record, 4, 0);
    pool->vertexCount = FuzzTake<int32_t>(record, 8, 0);
    pool->OnResourceLoad();
    float sum = 0.0f;
    if (pool->vertices)
        for (int i = 0; i < pool->vertexCount; ++i)
            sum += pool->vertices[i].position[1] + float(pool->vertices[i].colour & 1);
    pool->OnResourceUnload();
    delete pool;

    TDecalData d{};
    if (decal.size() > 8)
        std::memcpy(d.entryBytes, decal.data() + 8, std::min(decal.size() - 8, sizeof(d.entryBytes)));
    const int entry = FuzzTake<int32_t>(decal, 0, 0);
    const int column = d.Column(entry, FuzzTake<int32_t>(decal, 4, 0));
    sum += d.BandStart(entry) + d.BandEnd(entry) + float(column);
    gStaticDecalSink = sum;
    repository.data.data = nullptr;
    repository.data.count = 0;
    return 0;
}
