// Repository records: reading resource bytes from memory, a mapping or a stream, and appending
// resources to an open repository.

#include "engine/system/repository.h"
#include "engine/system/storedwords.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/system/resource.h"
#include "engine/system/resourceload.h"
#include "engine/system/resourcemanager.h"

namespace
{
// Scratch of GetData through a stream (main thread only; only grows).
DArray<uint8_t, 0> sStreamScratch;

// The page-aligned extent of a byte range of the data; false when the range is empty or outside it.
bool PageExtent(const DArray<uint8_t, 0>& data, uint32_t offset, uint32_t size, void** start, size_t* length)
{
    // The sum is taken in 64 bits so that a large offset cannot wrap: 0xFFFFFFF0 + 0x20 would be
    // 0x10 in 32 bits and pass the test.
    if (!data.data || !size || uint64_t(offset) + size > uint32_t(data.count))
        return false;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data.data + offset);
    // The page size is a power of two, so the mask rounds down to a page start. With 4096-byte
    // pages, a range of 0x20 bytes at 0x7010 gives first 0x7000 and length 0x30, which still
    // reaches the end of the range.
    const uintptr_t first = begin & ~(page - 1);
    *start = reinterpret_cast<void*>(first);
    *length = begin + size - first;
    return true;
}
}  // namespace

// ---------------------------------------------------------------------------
// Header

bool TRepositoryHeader::isValid(const char* fileName) const
{
    // The signature fills its eight bytes without a terminator, so it is compared by length and
    // not as a string.
    if (memcmp(signature, ONDA_REPOSITORY_SIGNATURE, 8) != 0)
    {
        if (fileName)
            ONDA_ABORT("TRepositoryHeader::isValid", "'%s' header error: incorrect signature", fileName);
        return false;
    }
    if (version != kRepositoryVersion)
    {
        if (fileName)
            ONDA_ABORT("TRepositoryHeader::isValid", "'%s' header error: incorrect version (version %d expected)",
                       fileName, int(kRepositoryVersion));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TRepository

TRepository::TRepository() : id(0), flags(0), name(), stream(nullptr), data() {}

TRepository::~TRepository()
{
    // For a mapped repository the data is a view into what the stream maps, so the view is dropped
    // before the stream is closed.
    if (HasData())
        Close();
    if (stream)
    {
        stream->Close();
        Delete(stream);
        stream = nullptr;
    }
    // The find-by-id cache may still name this repository. The pointers that resources keep from
    // TResource::FindRepository are not touched here; TResource::Unload clears those.
    if (gResourceManager)
        gResourceManager->_ResetCache();
}

void TRepository::Close()
{
    data.Clear();
}

uint32_t TRepository::GetSize()
{
    // A mapped repository has both data and a stream; the data decides then.
    if (HasData())
        return uint32_t(data.count);
    if (stream)
    {
        int size = stream->GetSize();
        // A negative size from the stream counts as an empty file, so _CheckRange refuses any
        // range that holds bytes.
        return size > 0 ? uint32_t(size) : 0;
    }
    return 0;
}

bool TRepository::_CheckRange(const char* resourceName, uint32_t offset, uint32_t size)
{
    const uint32_t fileSize = GetSize();
    // An empty range exactly at the end of the file passes. The second condition refuses even that
    // when there is neither data nor a stream, so callers may use the stream without a null test
    // once HasData is false.
    if (uint64_t(offset) + size <= fileSize && (HasData() || stream))
        return true;
    LogError("TRepository::ReadData", "'%s': bytes 0x%x..0x%x lie outside repository '%s' (%u bytes)",
             resourceName ? resourceName : "", offset, uint32_t(uint64_t(offset) + size), name.GetString(), fileSize);
    return false;
}

void TRepository::_LockPages(uint32_t offset, uint32_t size)
{
    void* start;
    size_t length;
    if (PageExtent(data, offset, size, &start, &length))
        mlock(start, length);  // a refusal (limits) is ignored: the copy works without it
}

void TRepository::_UnlockPages(uint32_t offset, uint32_t size)
{
    void* start;
    size_t length;
    // Page locks do not nest: one munlock releases a page however often it was locked, including a
    // page shared with a neighbouring range.
    if (PageExtent(data, offset, size, &start, &length))
        munlock(start, length);
}

const void* TRepository::GetData(uint32_t offset, uint32_t size)
{
    if (!_CheckRange(nullptr, offset, size))
        return nullptr;
    if (HasData())
        return data.data + offset;
    // A request that fits reuses the buffer; a larger one may move it, which ends the life of a
    // pointer returned earlier.
    if (int(size) > sStreamScratch.capacity)
    {
        sStreamScratch.count = 0;
        sStreamScratch._Resize(int(size));
    }
    // The stream has a single position shared with the load thread, so seek, read and restore must
    // run as one unit under the load lock.
    TCriticalSectionLock lock(__GetResourceLoadLock());
    const int saved = stream->GetPosition();
    stream->Seek(int(offset), kSeekStart);
    const int got = size ? stream->Read(sStreamScratch.data, int(size)) : 0;
    // The position is restored because __ResourceEnd appends wherever the stream stands; leaving
    // it inside the file would make the next append overwrite stored bytes.
    stream->Seek(saved, kSeekStart);
    if (got != int(size))
    {
        LogError("TRepository::GetData", "'%s': short read of %u bytes at 0x%x", name.GetString(), size, offset);
        return nullptr;
    }
    return sStreamScratch.data;
}

int __InflateResourceBytes(const char* resourceName, const uint8_t* stored, uint32_t storedSize, void* destination,
                           uint32_t capacity)
{
    // This test comes first: it keeps the two header reads inside the stored bytes and the
    // subtraction below from wrapping.
    if (storedSize < kCompressedResourceHeader)
    {
        LogError("TRepository::ReadData", "'%s': %u compressed bytes are shorter than their header", resourceName,
                 storedSize);
        return 1;
    }
    const uint32_t uncompressed = __ReadStoredU32(stored + 4);
    const uint32_t compressed = __ReadStoredU32(stored + 8);
    // Fewer compressed bytes than stored are accepted. With 112 stored bytes, 100 remain behind
    // the header, so a compressed size of 100 passes and 101 is refused.
    if (compressed > storedSize - kCompressedResourceHeader)
    {
        LogError("TRepository::ReadData", "'%s': compressed size %u exceeds the %u stored bytes", resourceName,
                 compressed, storedSize - kCompressedResourceHeader);
        return 1;
    }
    if (uncompressed > capacity || !destination)
    {
        LogError("TRepository::ReadData", "'%s': %u uncompressed bytes do not fit the destination of %u bytes",
                 resourceName, uncompressed, capacity);
        return 1;
    }
    // Goes in as the room and comes back as the bytes written. The room is the size in the header,
    // not the capacity, so a stream that inflates to more than it declared fails.
    uint32_t produced = uncompressed;
    const int status = DecompressBuffer(stored + kCompressedResourceHeader, compressed, destination, &produced);
    if (status != Z_STREAM_END || produced != uncompressed)
    {
        LogError("TRepository::ReadData", "'%s': damaged compressed bytes (%u of %u bytes inflated)", resourceName,
                 produced, uncompressed);
        return 1;
    }
    return 0;
}

int TRepository::_Read(const char* resourceName, void* destination, uint32_t offset, uint32_t size, uint32_t flags,
                       uint32_t capacity, DArray<uint8_t, 0>* scratch)
{
    // ReadData has checked the range already, but _Read can also be called directly.
    if (!_CheckRange(resourceName, offset, size))
        return 1;
    if (HasData())
    {
        const uint8_t* source = data.data + offset;
        const bool lock = (flags & kReadLockPages) != 0;
        if (lock)
            _LockPages(offset, size);
        int result = 0;
        // Compressed bytes are inflated straight from the data. Plain bytes of a mapping go
        // through the stream's ReadAt, unless the caller asked for locked pages: then they are
        // copied from the pages just locked. Data without a mapping is copied from memory.
        if (flags & kReadCompressed)
            result = __InflateResourceBytes(resourceName, source, size, destination, capacity);
        else if (size && (this->flags & kRepositoryMapped) && stream && !lock)
            static_cast<TMemoryMappedStream*>(stream)->ReadAt(offset, destination, int(size));
        else if (size)
            memcpy(destination, source, size);
        // Reached after a failed inflate too, since the result is carried and not returned early;
        // otherwise the pages would stay locked.
        if (lock)
            _UnlockPages(offset, size);
        return result;
    }
    // Through the stream: the stored bytes go to the destination, or to the scratch when compressed.
    uint8_t* target = static_cast<uint8_t*>(destination);
    // The scratch must not be null on this path. Plain reads leave it alone.
    if (flags & kReadCompressed)
    {
        if (int(size) > scratch->capacity)
        {
            scratch->count = 0;
            scratch->_Resize(int(size));
        }
        target = scratch->data;
    }
    // No lock is taken here: whoever calls _Read on a repository without data must hold the load
    // lock, as ReadData does.
    const int saved = stream->GetPosition();
    stream->Seek(int(offset), kSeekStart);
    const int got = size ? stream->Read(target, int(size)) : 0;
    stream->Seek(saved, kSeekStart);
    if (got != int(size))
    {
        LogError("TRepository::ReadData", "'%s': short read of %u bytes at 0x%x in '%s'", resourceName, size, offset,
                 name.GetString());
        return 1;
    }
    if (flags & kReadCompressed)
        return __InflateResourceBytes(resourceName, target, size, destination, capacity);
    return 0;
}

int TRepository::_ReadConsecutive(uint32_t offset, const TMemoryMappedStream::TRange* ranges, int count)
{
    if (!HasData() || !(flags & kRepositoryMapped) || !stream)
        return 1;
    uint64_t size = 0;
    // Negative lengths count as zero, and the 64-bit sum keeps many ranges from wrapping past the
    // size test.
    for (int i = 0; i < count; ++i)
        size += uint64_t(ranges[i].n > 0 ? ranges[i].n : 0);
    if (offset + size > uint64_t(data.count))
        return 1;
    static_cast<TMemoryMappedStream*>(stream)->ReadAt(offset, ranges, count);
    return 0;
}

int TRepository::ReadData(TResource* resource, int userValue, void* destination, uint32_t offset, uint32_t size,
                          uint32_t flags, uint32_t capacity)
{
    const char* resourceName = resource ? resource->GetName().GetString() : "";
    // Checked before queueing, so a bad range is refused to the caller at once and not later on
    // the load thread.
    if (!_CheckRange(resourceName, offset, size))
        return 1;
    if ((flags & kReadThreaded) && gResourceManager)
    {
        TResourceThreadLoadData request{resource, userValue, destination, offset, int32_t(size), flags, capacity,
                                        kResourceDataRead};
        // When the queue does not take the request, the read falls through and is done here,
        // before the call returns.
        if (gResourceManager->thread.Queue(request) == 0)
            return 0;
    }
    int result;
    if (HasData())
    {
        // With data present _Read does not touch the scratch, so an empty one is enough and no
        // lock is needed.
        DArray<uint8_t, 0> unused;
        result = _Read(resourceName, destination, offset, size, flags, capacity, &unused);
    }
    else
    {
        // Stream reads are serialised with the load thread.
        TCriticalSectionLock lock(__GetResourceLoadLock());
        DArray<uint8_t, 0> scratch;
        result = _Read(resourceName, destination, offset, size, flags, capacity, &scratch);
    }
    if (result)
        return 1;
    // The load lock has been released by now, so the callback may start other reads. A queued
    // request has returned earlier and gets no callback from here.
    if (!(flags & kReadNoCallback) && resource)
        resource->OnResourceData(userValue, kResourceDataRead);
    return 0;
}

// ---------------------------------------------------------------------------
// Appending resources

namespace
{
TResource* sWriting = nullptr;
}

TMemoryStream* TRepository::_GetWriteBuffer()
{
    // One buffer serves every append, so a Begin, Write, End sequence must finish before the next
    // one begins.
    static TMemoryStream sBuffer;
    return &sBuffer;
}

void TRepository::__ResourceBegin(TRepository* repository, TResource* resource)
{
    if (repository->flags & kRepositoryLocked)
        ONDA_ABORT("TRepository::__ResourceBegin",
                   "unable to add new resource '%s' into locked repository '%s' (repository is probably compressed)",
                   resource->GetName().GetString(), repository->stream ? repository->stream->GetName().GetString() : "");
    resource->repositoryId = int32_t(repository->id);
    sWriting = resource;
    TMemoryStream* buffer = _GetWriteBuffer();
    // Drops what the previous resource wrote; without it those bytes would be stored again in
    // front of the new ones.
    buffer->data.count = 0;
    buffer->position = 0;
}

void TRepository::__ResourceWrite(const void* bytes, int count)
{
    if (count > 0)
        _GetWriteBuffer()->Write(bytes, count);
}

int TRepository::__ResourceEnd(TRepository* repository, TResource* resource)
{
    TMemoryStream* buffer = _GetWriteBuffer();
    sWriting = nullptr;
    if (!repository->stream)
    {
        LogError("TRepository::__ResourceEnd", "'%s': repository '%s' has no stream", resource->GetName().GetString(),
                 repository->name.GetString());
        return 1;
    }
    const int length = buffer->GetSize();
    // Taken before the write, which moves the position. Offset and size are set even if the write
    // then falls short, so the caller must heed the result.
    resource->dataOffset = uint32_t(repository->stream->GetPosition());
    resource->dataSize = uint32_t(length);
    if (length > 0 && repository->stream->Write(buffer->GetPointer(0), length) != length)
    {
        LogError("TRepository::__ResourceEnd", "'%s': unable to write %d bytes into '%s'",
                 resource->GetName().GetString(), length, repository->name.GetString());
        return 1;
    }
    return 0;
}
