#pragma once
// Repository files ("ondarine", version 1002): a header, the bytes of many resources and
// optionally cluster data describing them. TRepository is one open repository: the whole file in
// memory, a view of a memory mapping, or a stream read on demand.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"

class TResource;

enum : uint32_t
{
    kRepositoryVersion = 1002,
    kRepositoryHeaderSize = 72,     // what a reader needs of a dependency: room for 8 dependency ids
    kRepositoryHeaderFixed = 40,    // the fields before the dependency ids
    kRepositoryDependencyRoom = 8,

    // Header flags.
    kRepositoryKeep = 0x01,         // stays loaded when another repository is loaded without the keep flag
    kRepositoryLocked = 0x02,       // stored compressed: nothing can be appended
    kRepositoryStreamed = 0x08,     // as a dependency: opened as a stream, read on demand
    kRepositoryMapped = 0x10,       // as a dependency: memory-mapped
    kRepositoryResident = 0x40,     // left open when the resource manager is finalised

    // Compressed resource bytes: u32 not read, u32 uncompressed size, u32 compressed size, zlib stream.
    kCompressedResourceHeader = 12,
};

#define ONDA_REPOSITORY_SIGNATURE "ondarine"

struct TRepositoryHeader
{
    char signature[8];
    uint32_t version;
    uint32_t flags;
    uint32_t id;
    uint32_t unused20[2];
    uint32_t clusterOffset;  // 0: no cluster data
    uint32_t unused32;
    uint32_t dependencyCount;
    uint32_t dependency[kRepositoryDependencyRoom];

    // Signature "ondarine" and version 1002. With a file name a mismatch is fatal; without one
    // the answer is false.
    bool isValid(const char* fileName) const;
};
ONDA_STORED_LAYOUT(TRepositoryHeader, kRepositoryHeaderSize, version, 8, flags, 12, id, 16, clusterOffset, 28,
                   dependencyCount, 36, dependency, 40);

class TRepository
{
public:
    TRepository();
    // Frees the data (Close), closes and frees the stream, and resets the resource manager's
    // find-by-id cache.
    ~TRepository();
    TRepository(const TRepository&) = delete;
    TRepository& operator=(const TRepository&) = delete;

    // Size of the file: the data's size, or the stream's; 0 with neither.
    uint32_t GetSize();
    bool HasData() const { return data.data != nullptr; }

    // The address of the bytes at offset (data), or a copy read through the stream into one
    // process-wide scratch buffer (valid until the next such read). Null when the range lies
    // outside the file (logged).
    const void* GetData(uint32_t offset, uint32_t size);
    // Copies size bytes at offset into the destination (flags: kRead*). With kReadThreaded and
    // threaded reads allowed the request is queued. With kReadCompressed capacity is the
    // destination's room. 0 done or queued, 1 refused (logged, no callback).
    int ReadData(TResource* resource, int userValue, void* destination, uint32_t offset, uint32_t size,
                 uint32_t flags, uint32_t capacity);
    // Frees the data array (an owned buffer is released; a foreign view is only forgotten).
    void Close();

    // The copy itself, no queueing and no callback: with data a memory copy (pages locked during it
    // with kReadLockPages), else a read through the stream (position saved and restored).
    // With kReadCompressed the stored bytes are inflated into the destination. 0, or 1 when refused.
    int _Read(const char* resourceName, void* destination, uint32_t offset, uint32_t size, uint32_t flags,
              uint32_t capacity, DArray<uint8_t, 0>* scratch);
    // Copies consecutive byte ranges of a memory-mapped repository, the first at offset, each into its
    // own destination, in as few reads as the system allows; no queueing and no callback. 0, or 1 when
    // the repository is not a mapping or the ranges do not lie in the file (nothing is logged: the
    // caller reads them one by one then).
    int _ReadConsecutive(uint32_t offset, const TMemoryMappedStream::TRange* ranges, int count);
    // Checks that [offset, offset + size) lies in the file; logs and answers false otherwise.
    bool _CheckRange(const char* resourceName, uint32_t offset, uint32_t size);
    // Locks / unlocks the pages of a byte range of the data (memory-mapped repositories).
    void _LockPages(uint32_t offset, uint32_t size);
    void _UnlockPages(uint32_t offset, uint32_t size);

    // Appending resources produced at run time to an open repository (main thread only).
    static void __ResourceBegin(TRepository* repository, TResource* resource);
    static void __ResourceWrite(const void* bytes, int count);
    // 0, or 1 when the repository has no stream or the stream took fewer bytes.
    static int __ResourceEnd(TRepository* repository, TResource* resource);
    static TMemoryStream* _GetWriteBuffer();

public:
    uint32_t id;  // 0 for a dependency opened as a mapping or a stream (its key in the map is its id)
    uint32_t flags;
    TName name;
    TStream* stream;
    DArray<uint8_t, 0> data;
};

// Inflates compressed resource bytes (12-byte header and zlib stream) into a destination of
// capacity bytes. 0, or 1 when the header does not fit the stored bytes, the uncompressed size
// exceeds the capacity or the stream is damaged (logged with the resource name).
int __InflateResourceBytes(const char* resourceName, const uint8_t* stored, uint32_t storedSize, void* destination,
                           uint32_t capacity);
