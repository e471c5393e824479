#pragma once
// Writer of repository files ("ondarine", version 1002): the header with its dependency ids, the
// bytes of resources (plain, or compressed with the 12-byte header) and the cluster data of the
// managers that hold the resources. Used by the content build and by tests.

#include <cstdint>

#include "core/stream/stream.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sstring.h"

class TClusterManager;
class TResource;

class TRepositoryWriter
{
public:
    TRepositoryWriter();
    ~TRepositoryWriter();
    TRepositoryWriter(const TRepositoryWriter&) = delete;
    TRepositoryWriter& operator=(const TRepositoryWriter&) = delete;

    // Starts a file with the repository id, header flags and dependency ids (written now: the header
    // is 40 bytes plus 4 per dependency, at least 72). 0, or 1 when the file cannot be created.
    int Open(const char* fileName, uint32_t repositoryId, uint32_t flags, const uint32_t* dependencies,
             int dependencyCount);
    // Appends the bytes of a resource, compressed (zlib, level 9, behind the 12-byte header) when asked,
    // and points the resource at them (repository id, data offset, data size). 0, or 1 on failure.
    int AddResource(TResource* resource, const void* bytes, uint32_t size, int compress);
    // Appends raw bytes that no resource names (padding, foreign data). Returns their file offset.
    uint32_t AddBytes(const void* bytes, uint32_t size);
    // Appends the cluster data of the listed managers (their arrays and sections and the user-id table)
    // on a 16-byte boundary and records its offset in the header. The run-time fields of resource
    // records and links are written in their initial form (unloaded, not listed, no repository,
    // links not ready, link arrays foreign). 0, or 1 on failure.
    int AddCluster(TClusterManager* const* managers, int managerCount);
    // Finishes the header. With compressWhole the file is stored in the compressed-file form
    // ("ONDA") and the header carries flag 0x02 (locked). 0, or 1 when anything failed.
    int Close(int compressWhole = 0);

    uint32_t GetPosition() const { return position; }

    // The stored form of compressed resource bytes: header and zlib stream of the source.
    static int CompressResourceBytes(const void* bytes, uint32_t size, DArray<uint8_t, 0>* stored);

private:
    int _Write(const void* bytes, uint32_t size);

    TFileStream file;
    SString<260> fileName;
    SString<260> writePath;
    uint32_t repositoryId;
    uint32_t position;
    uint32_t clusterOffset;
    uint32_t flags;
    int32_t failed;
    int32_t open;
};
