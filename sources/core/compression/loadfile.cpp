#include <aio.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/compression/wholebuffer.h"
#include "core/system/log.h"

// The whole-file loader. A compressed file whose stream fits in memory is read whole and inflated in
// one call (libdeflate). Larger ones, and plain files, go in sector-aligned blocks of about a
// megabyte read asynchronously into two page-aligned buffers, so that block k is read while block
// k - 1 is inflated (zlib) or copied.

namespace
{
constexpr uint32_t kBlockLimit = 1000000;
// zlib cannot expand data by more than about 1032:1: a declared size beyond that is corrupt.
constexpr int64_t kMaximumRatio = 1032;
// The largest stream that is read whole before it is inflated.
constexpr int64_t kWholeStreamLimit = 64 << 20;

struct TLoader
{
    int fd = -1;
    int64_t fileSize = 0;
    uint32_t blockSize = 0;
    uint8_t* buffers[2] = {nullptr, nullptr};
    aiocb request;
    bool pending = false;
    // A file that fits one block has no read to overlap: it is read at once, with no helper
    // thread and nothing left to cancel.
    bool synchronous = false;
    int64_t synchronousResult = 0;
    z_stream z;
    bool zActive = false;

    ~TLoader()
    {
        Cancel();
        if (zActive)
            inflateEnd(&z);
        free(buffers[0]);
        free(buffers[1]);
        // The file's pages stay in the system's cache: a repository loaded again (a level started
        // anew) is then read from memory, not from the disk.
        if (fd >= 0)
            close(fd);
    }

    bool Start(int index, int64_t offset)
    {
        if (synchronous)
        {
            ssize_t got;
            do
                got = pread(fd, buffers[index], blockSize, static_cast<off_t>(offset));
            while (got < 0 && errno == EINTR);
            synchronousResult = got < 0 ? -1 : static_cast<int64_t>(got);
            return true;
        }
        memset(&request, 0, sizeof(request));
        request.aio_fildes = fd;
        request.aio_buf = buffers[index];
        request.aio_nbytes = blockSize;
        request.aio_offset = static_cast<off_t>(offset);
        if (aio_read(&request) != 0)
            return false;
        pending = true;
        return true;
    }

    // Waits for the outstanding read; the bytes read, or -1.
    int64_t Finish()
    {
        if (synchronous)
            return synchronousResult;
        const aiocb* list[1] = {&request};
        while (aio_error(&request) == EINPROGRESS)
            aio_suspend(list, 1, nullptr);
        pending = false;
        const ssize_t got = aio_return(&request);
        return got < 0 ? -1 : static_cast<int64_t>(got);
    }

    void Cancel()
    {
        if (!pending)
            return;
        aio_cancel(fd, &request);
        Finish();
    }
};
}  // namespace

namespace
{
// The size an "ONDA" header declares, checked against what the file's stream can produce; false
// (logged) when the header is cut short or the size is impossible.
bool DeclaredSize(const char* fileName, const uint8_t* bytes, int64_t got, int64_t fileSize, uint32_t* declared)
{
    TCompressedFileHeader header;
    if (got < static_cast<int64_t>(sizeof(header)))
    {
        LogError("LoadCompressedFile", "'%s': truncated header", fileName);
        return false;
    }
    memcpy(&header, bytes, sizeof(header));
    *declared = header.size;
    // The declared size decides the allocation: it must be one the stream can produce.
    if (header.size > kCompressedFileMaxSize ||
        static_cast<int64_t>(header.size) > (fileSize - 16) * kMaximumRatio + 64)
    {
        LogError("LoadCompressedFile", "'%s': invalid size %u", fileName, header.size);
        return false;
    }
    return true;
}

// A large buffer that is filled once from end to end costs a page fault every 4 KiB: asks for huge
// pages over its whole 2 MiB stretches instead (a hint, ignored where the system has none).
void AdviseHugePages(void* buffer, size_t size)
{
    constexpr uintptr_t kHugePage = 2u << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Sizes the data for count bytes; false when there is no memory for them.
bool SizeData(DArray<uint8_t, 0>* data, int64_t count)
{
    data->_Resize(static_cast<int>(count));
    if (count && !data->GetData())
        return false;
    data->count = static_cast<int32_t>(count);
    AdviseHugePages(data->GetData(), static_cast<size_t>(count));
    return true;
}

int64_t ReadAt(int fd, void* buffer, size_t size, int64_t offset)
{
    ssize_t got;
    do
        got = pread(fd, buffer, size, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int64_t>(got);
}

enum : int { kNotTaken = -1 };

// Reads the whole stream of a compressed file (in blocks, for the progress) and inflates it in one
// call. Not taken (kNotTaken) for a stream too large to hold in memory beside its data.
int LoadWholeStream(const TLoader& loader, const char* fileName, uint32_t declared, DArray<uint8_t, 0>* data,
                    float* progress)
{
    const int64_t streamSize = loader.fileSize - static_cast<int64_t>(sizeof(TCompressedFileHeader));
    if (streamSize > kWholeStreamLimit)
        return kNotTaken;
    // The data first: when the stream finds no room beside it, the blocks still may.
    if (!SizeData(data, declared))
        return 3;
    uint8_t* stream = static_cast<uint8_t*>(malloc(static_cast<size_t>(streamSize)));
    if (!stream)
        return kNotTaken;
    AdviseHugePages(stream, static_cast<size_t>(streamSize));
    int result = 0;
    int64_t done = 0;
    while (done < streamSize)
    {
        const int64_t want = std::min<int64_t>(streamSize - done, loader.blockSize);
        const int64_t got = ReadAt(loader.fd, stream + done, static_cast<size_t>(want), done + 16);
        if (got <= 0)
            break;  // the file shrank while it was read: the stream is checked as it is
        done += got;
        if (progress)
            *progress = static_cast<float>(static_cast<double>(done + 16) / loader.fileSize);
    }
    const TWholeBufferInflate inflated = InflateWholeBuffer(stream, static_cast<size_t>(done), data->GetData(), declared);
    if (!inflated.done)
    {
        // Corrupt data, or more data than the header declares.
        LogError("LoadCompressedFile", "'%s': corrupt compressed data", fileName);
        result = 3;
    }
    else if (inflated.consumed != static_cast<size_t>(done))
    {
        LogError("LoadCompressedFile", "'%s': data after the compressed stream", fileName);
        result = 3;
    }
    else if (inflated.produced != declared || done != streamSize)
    {
        LogError("LoadCompressedFile", "'%s': compressed data ends early", fileName);
        result = 3;
    }
    free(stream);
    if (result == 0 && progress)
        *progress = 1.0f;
    return result;
}
// Reads a plain file straight into its data.
int LoadPlain(const TLoader& loader, DArray<uint8_t, 0>* data, float* progress)
{
    if (loader.fileSize > 0x7FFFFFF0 || !SizeData(data, loader.fileSize))
        return 3;
    int64_t done = 0;
    while (done < loader.fileSize)
    {
        const int64_t want = std::min<int64_t>(loader.fileSize - done, loader.blockSize);
        const int64_t got = ReadAt(loader.fd, data->GetData() + done, static_cast<size_t>(want), done);
        if (got <= 0)
            return 3;  // the file shrank while it was read
        done += got;
        if (progress)
            *progress = static_cast<float>(static_cast<double>(done) / loader.fileSize);
    }
    if (progress)
        *progress = 1.0f;
    return 0;
}
}  // namespace

static int LoadFile(const char* fileName, DArray<uint8_t, 0>* data, float* progress)
{
    TLoader loader;
    loader.fd = fileName ? open(fileName, O_RDONLY | O_CLOEXEC) : -1;
    if (loader.fd < 0)
        return 1;
    struct stat info;
    if (fstat(loader.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return 1;
    loader.fileSize = info.st_size;
    posix_fadvise(loader.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const uint32_t sector = info.st_blksize > 0 && info.st_blksize <= 65536 ? static_cast<uint32_t>(info.st_blksize) : 512;
    loader.blockSize = kBlockLimit / sector * sector;
    // A small file needs no megabyte buffers: one block a sector longer than the file reads it
    // whole, and the short read marks it as the last.
    const int64_t wholeFile = (loader.fileSize / sector + 1) * sector;
    if (wholeFile <= loader.blockSize)
    {
        loader.blockSize = static_cast<uint32_t>(wholeFile);
        loader.synchronous = true;
    }

    data->Clear();
    uint8_t first[sizeof(TCompressedFileHeader)] = {};
    const int64_t firstGot = ReadAt(loader.fd, first, sizeof(first), 0);
    if (firstGot < 0)
        return 3;
    uint32_t magic = 0;
    if (firstGot >= 4)
        memcpy(&magic, first, 4);
    if (magic != kCompressedFileMagic)
        return LoadPlain(loader, data, progress);
    uint32_t declared = 0;
    if (!DeclaredSize(fileName, first, firstGot, loader.fileSize, &declared))
        return 3;
    const int whole = LoadWholeStream(loader, fileName, declared, data, progress);
    if (whole != kNotTaken)
        return whole;

    const long page = sysconf(_SC_PAGESIZE);
    const size_t bufferBytes = (loader.blockSize + page - 1) / page * page;
    for (uint8_t*& buffer : loader.buffers)
        if (posix_memalign(reinterpret_cast<void**>(&buffer), static_cast<size_t>(page), bufferBytes) != 0)
            return 3;
    memset(&loader.z, 0, sizeof(loader.z));
    if (inflateInit(&loader.z) != Z_OK)
        return 3;
    loader.zActive = true;

    bool ended = false;       // the zlib stream has ended
    int64_t bytesRead = 0;

    if (!loader.Start(0, 0))
        return 3;
    for (int k = 0;; ++k)
    {
        const int64_t got = loader.Finish();
        if (got < 0)
            return 3;
        const bool last = got < loader.blockSize;
        bytesRead += got;
        if (!last && !loader.Start((k + 1) & 1, bytesRead))
            return 3;
        uint8_t* block = loader.buffers[k & 1];
        uint32_t offset = 0;

        if (k == 0)
        {
            // The header was checked already.
            if (!SizeData(data, declared))
                return 3;
            // zlib refuses a null output even when there is nothing to produce.
            static uint8_t noOutput;
            loader.z.next_out = declared ? data->GetData() : &noOutput;
            loader.z.avail_out = declared;
            offset = sizeof(TCompressedFileHeader);
        }

        const uint32_t available = static_cast<uint32_t>(got) - offset;
        if (ended)
        {
            if (available > 0)
            {
                LogError("LoadCompressedFile", "'%s': data after the compressed stream", fileName);
                return 3;
            }
        }
        else if (available > 0 || last)
        {
            loader.z.next_in = block + offset;
            loader.z.avail_in = available;
            const int status = inflate(&loader.z, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_END)
            {
                ended = true;
                if (loader.z.avail_in > 0)
                {
                    LogError("LoadCompressedFile", "'%s': data after the compressed stream", fileName);
                    return 3;
                }
            }
            else if (status != Z_OK || loader.z.avail_in > 0)
            {
                // Corrupt data, or more data than the header declares.
                LogError("LoadCompressedFile", "'%s': corrupt compressed data", fileName);
                return 3;
            }
        }

        if (progress)
            *progress = loader.fileSize > 0 ? static_cast<float>(static_cast<double>(bytesRead) / loader.fileSize) : 1.0f;
        if (last)
            break;
    }

    if (!ended || loader.z.total_out != declared)
    {
        LogError("LoadCompressedFile", "'%s': compressed data ends early", fileName);
        return 3;
    }
    return 0;
}

int LoadCompressedFile(const char* fileName, DArray<uint8_t, 0>* data, float* progress)
{
    const int result = LoadFile(fileName, data, progress);
    if (result != 0)
        data->Clear();  // nothing half-loaded is left behind
    return result;
}
