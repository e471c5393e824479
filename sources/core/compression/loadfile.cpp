#include <aio.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/system/log.h"

// The whole-file loader: sector-aligned blocks of about a megabyte read asynchronously into two
// page-aligned buffers, so that block k is read while block k - 1 is inflated or copied.

namespace
{
constexpr uint32_t kBlockLimit = 1000000;
// zlib cannot expand data by more than about 1032:1: a declared size beyond that is corrupt.
constexpr int64_t kMaximumRatio = 1032;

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
        if (fd >= 0)
        {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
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
    const long page = sysconf(_SC_PAGESIZE);
    const size_t bufferBytes = (loader.blockSize + page - 1) / page * page;
    for (uint8_t*& buffer : loader.buffers)
        if (posix_memalign(reinterpret_cast<void**>(&buffer), static_cast<size_t>(page), bufferBytes) != 0)
            return 3;
    memset(&loader.z, 0, sizeof(loader.z));
    if (inflateInit(&loader.z) != Z_OK)
        return 3;
    loader.zActive = true;

    data->Clear();
    bool compressed = false;
    bool ended = false;       // the zlib stream has ended
    uint32_t declared = 0;
    int64_t bytesRead = 0;
    int64_t copied = 0;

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
            uint32_t magic = 0;
            if (got >= 4)
                memcpy(&magic, block, 4);
            compressed = magic == kCompressedFileMagic;
            if (compressed)
            {
                TCompressedFileHeader header;
                if (got < static_cast<int64_t>(sizeof(header)))
                {
                    LogError("LoadCompressedFile", "'%s': truncated header", fileName);
                    return 3;
                }
                memcpy(&header, block, sizeof(header));
                declared = header.size;
                // The declared size decides the allocation: it must be one the stream can produce.
                if (declared > kCompressedFileMaxSize ||
                    static_cast<int64_t>(declared) > (loader.fileSize - 16) * kMaximumRatio + 64)
                {
                    LogError("LoadCompressedFile", "'%s': invalid size %u", fileName, declared);
                    return 3;
                }
                data->_Resize(static_cast<int>(declared));
                if (declared && !data->GetData())
                    return 3;
                data->count = static_cast<int32_t>(declared);
                // zlib refuses a null output even when there is nothing to produce.
                static uint8_t noOutput;
                loader.z.next_out = declared ? data->GetData() : &noOutput;
                loader.z.avail_out = declared;
                offset = sizeof(header);
            }
            else
            {
                if (loader.fileSize > 0x7FFFFFF0)
                    return 3;
                data->_Resize(static_cast<int>(loader.fileSize));
                if (loader.fileSize && !data->GetData())
                    return 3;
                data->count = static_cast<int32_t>(loader.fileSize);
            }
        }

        const uint32_t available = static_cast<uint32_t>(got) - offset;
        if (compressed)
        {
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
        }
        else
        {
            if (copied + available > data->GetCount())
                return 3;  // the file grew while it was read
            if (available)
                memcpy(data->GetData() + copied, block + offset, available);
            copied += available;
        }

        if (progress)
            *progress = loader.fileSize > 0 ? static_cast<float>(static_cast<double>(bytesRead) / loader.fileSize) : 1.0f;
        if (last)
            break;
    }

    if (compressed && (!ended || loader.z.total_out != declared))
    {
        LogError("LoadCompressedFile", "'%s': compressed data ends early", fileName);
        return 3;
    }
    if (!compressed && copied != data->GetCount())
        return 3;
    return 0;
}

int LoadCompressedFile(const char* fileName, DArray<uint8_t, 0>* data, float* progress)
{
    const int result = LoadFile(fileName, data, progress);
    if (result != 0)
        data->Clear();  // nothing half-loaded is left behind
    return result;
}
