#pragma once
// Test world of the resource tests: a resource class stored in cluster data (class id 250) held by a
// small cluster manager, and builders of repository files and cluster data written byte by byte from
// the format tables (also the world of the repository fuzz target, which links no test framework; the
// tests' fixture is test_resource_fixture.h).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/repository.h"
#include "engine/system/resource.h"
#include "engine/system/resourcemanager.h"

enum : int
{
    kTestResourceClassId = 250,
    kTestResourceSize = 100,
};

// How a test resource loads.
enum : int32_t
{
    kTestLoadAtOnce = 0,     // SetLoaded(1) in OnResourceLoad
    kTestLoadLater = 1,      // stays loading until the test calls SetLoaded
    kTestLoadFails = 2,      // SetLoaded(0) in OnResourceLoad
    kTestLoadThreaded = 3,   // allocates its data size and reads it with a threaded read; ready on arrival
    kTestLoadCompressed = 4, // as 3, with compressed bytes of `expected` uncompressed bytes
};

// Live bytes held by test resources (the "memory counter" whose return shows nothing leaked).
extern int64_t gTestResourceBytes;
// Order in which OnResourceData reached resources (their names' values).
extern std::vector<int32_t> gTestDataOrder;

class TTestResource : public TResource
{
public:
    TTestResource() : mode(0), dataCalls(0), lastUser(0), lastResult(-1), unloadCalls(0), buffer(nullptr),
                      bufferSize(0), expected(0) {}
    void OnResourceLoad() override;
    void OnResourceUnload() override;
    void OnResourceData(int userValue, int result) override;

    void Init(const char* text, int resourceType = kResourceTexture, int loadMode = kTestLoadAtOnce)
    {
        name = TName(text);
        type = resourceType;
        mode = loadMode;
    }
    void ReleaseBuffer();

    int32_t mode;
    int32_t dataCalls;
    int32_t lastUser;
    int32_t lastResult;
    int32_t unloadCalls;
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t expected;  // uncompressed size of compressed data
};
static_assert(sizeof(TTestResource) == kTestResourceSize);

// Holds the test resources in a static array of the root cluster.
class TTestResourceHolder : public TClusterManager
{
public:
    TTestResourceHolder();
    // Makes n fresh resources (owned by the array).
    void Make(int n);
    TTestResource* Get(int i) { return resources[i]; }
    int Count() { return resources.GetCount(); }
    MArray<TTestResource, 1, 1024> resources;
};
extern TTestResourceHolder* gTestHolder;

// Writes a repository image field by field from the format tables.
struct TRepositoryImage
{
    std::vector<uint8_t> bytes;

    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Put(uint32_t offset, uint32_t v)
    {
        if (bytes.size() < offset + 4)
            bytes.resize(offset + 4, 0);
        memcpy(&bytes[offset], &v, 4);
    }
    // Header: signature, version, flags, id, 8 unused bytes, cluster offset, unused, dependencies;
    // padded to 72 bytes.
    void Header(const char* signature, uint32_t version, uint32_t flags, uint32_t id,
                const std::vector<uint32_t>& dependencies = {}, uint32_t clusterOffset = 0)
    {
        bytes.clear();
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(signature[i]));
        U32(version);
        U32(flags);
        U32(id);
        U32(0);
        U32(0);
        U32(clusterOffset);
        U32(0);
        U32(uint32_t(dependencies.size()));
        for (uint32_t d : dependencies)
            U32(d);
        while (bytes.size() < 72)
            bytes.push_back(0);
    }
    uint32_t Append(const void* data, size_t size)
    {
        uint32_t offset = uint32_t(bytes.size());
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return offset;
    }
    void Align(uint32_t n)
    {
        while (bytes.size() % n)
            bytes.push_back(0);
    }
    // Writes the image to a file (test_resource_fixture.h: a test fails where it cannot).
    void Save(const std::string& path) const;
};

// Cluster data of one block of links and one block of test resources (in that order, or the other
// way round), written field by field (the stored form: untyped link references are class id << 24 |
// offset / 4; link arrays are offsets from the first link record).
struct TTestResourceRecord
{
    const char* name;
    int32_t type;
    uint32_t repositoryId;
    uint32_t offset;
    uint32_t size;
    std::vector<int> dependencies;  // indices of other records
};
std::vector<uint8_t> BuildClusterImage(const std::vector<TTestResourceRecord>& records, bool linksLast = false);

// Bytes 0, 1, 2, ... of a given length.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 0);
