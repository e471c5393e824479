#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/stream/stream.h"
#include "core/system/fatal.h"

namespace
{
// "Global\name" and "Local\name" are named shared memory: POSIX shared memory "/ondarine.<name>".
bool SharedMemoryName(const char* name, std::string* result)
{
    if (!name || strlen(name) <= 7)
        return false;
    const char* rest = nullptr;
    if (strncmp(name, "Global\\", 7) == 0)
        rest = name + 7;
    else if (strncmp(name, "Local\\", 6) == 0)
        rest = name + 6;
    if (!rest)
        return false;
    *result = "/ondarine.";
    for (const char* p = rest; *p; ++p)
        *result += (*p == '/' || *p == '\\') ? '_' : *p;
    return true;
}

// The ranges of a read at an offset go to the system in vectors of up to this many.
constexpr int kReadVectorRanges = 64;

int32_t PageRounded(off_t size)
{
    const long page = sysconf(_SC_PAGESIZE);
    const int64_t rounded = (static_cast<int64_t>(size) + page - 1) / page * page;
    return rounded > 0x7FFFFFFF ? 0 : static_cast<int32_t>(rounded);
}
}  // namespace

TMemoryMappedStream::TMemoryMappedStream() : fileHandle(-1), mappingHandle(-1), position(0), size(0), view(nullptr) {}

TMemoryMappedStream::~TMemoryMappedStream()
{
    Close();
}

int TMemoryMappedStream::Open(const char* fileName, uint32_t flags)
{
    Close();
    // The process working-set limits of the original platform have no counterpart here: the kernel
    // pages mapped files in and out on its own.
    const bool writing = (flags & kStreamWrite) != 0;
    const int access = writing ? O_RDWR : O_RDONLY;  // a shared writable mapping needs read access too
    // Every failure is logged with the system's error, and what was opened so far is closed again.
    auto fail = [this](const char* what, int error, int result) {
        if (error)
            errno = error;
        LogWinError(what);
        Close();
        return result;
    };

    std::string shared;
    struct stat info{};
    int mapFd;
    if (SharedMemoryName(fileName, &shared))
    {
        mappingHandle = shm_open(shared.c_str(), access, 0);
        if (mappingHandle < 0 || fstat(mappingHandle, &info) != 0)
            return fail("CreateFileMapping(write)", 0, 2);
        mapFd = mappingHandle;
    }
    else
    {
        fileHandle = open(fileName ? fileName : "", access | O_CLOEXEC);
        if (fileHandle < 0)
            return fail("CreateFile", 0, 1);
        // An empty file or a folder cannot be mapped.
        if (fstat(fileHandle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
            return fail("CreateFileMapping(read)", S_ISDIR(info.st_mode) || info.st_size == 0 ? EINVAL : 0, 2);
        mapFd = fileHandle;
    }

    const int32_t mapped = PageRounded(info.st_size);
    if (mapped <= 0)
        return fail("MapViewOfFile", EFBIG, 3);
    void* memory = mmap(nullptr, static_cast<size_t>(mapped), PROT_READ | (writing ? PROT_WRITE : 0), MAP_SHARED,
                        mapFd, 0);
    if (memory == MAP_FAILED)
        return fail("MapViewOfFile", 0, 3);
    // Resource bytes are mostly read in ascending file order: a larger read-ahead serves them.
    if (!writing)
        posix_fadvise(mapFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    view = static_cast<uint8_t*>(memory);
    size = mapped;
    position = 0;
    mode = flags;
    name.Set(fileName, 1);
    return 0;
}

int TMemoryMappedStream::Close()
{
    const bool wasOpen = view != nullptr;
    if (view)
        munmap(view, static_cast<size_t>(size));
    view = nullptr;
    if (mappingHandle >= 0)
        close(mappingHandle);
    if (fileHandle >= 0)
        close(fileHandle);
    mappingHandle = -1;
    fileHandle = -1;
    position = 0;
    size = 0;
    return wasOpen ? 0 : 1;
}

int TMemoryMappedStream::Read(void* buffer, int n)
{
    return __ReadBlock(view, size, &position, buffer, n);
}

int TMemoryMappedStream::ReadAt(uint32_t offset, void* buffer, int n)
{
    const TRange range = {buffer, n};
    return ReadAt(offset, &range, 1);
}

int TMemoryMappedStream::ReadAt(uint32_t offset, const TRange* ranges, int count)
{
    int total = 0;
    for (int from = 0; from < count; from += kReadVectorRanges)
    {
        const int n = count - from < kReadVectorRanges ? count - from : kReadVectorRanges;
        const int part = _ReadVector(static_cast<int64_t>(offset) + total, ranges + from, n);
        total += part;
        int asked = 0;
        for (int i = from; i < from + n; ++i)
            asked += ranges[i].n > 0 ? ranges[i].n : 0;
        if (part < asked)
            break;  // the view's end
    }
    return total;
}

int TMemoryMappedStream::_ReadVector(int64_t offset, const TRange* ranges, int count)
{
    if (!view || count <= 0 || offset >= size)
        return 0;
    // The ranges as the system's vector, cut at the view's end.
    iovec vector[kReadVectorRanges];
    int length[kReadVectorRanges];
    int used = 0;
    int total = 0;
    for (int i = 0; i < count && i < kReadVectorRanges; ++i)
    {
        const int64_t left = size - offset - total;
        const int n = ranges[i].n < left ? ranges[i].n : static_cast<int>(left);
        if (n <= 0)
            break;
        vector[used] = {ranges[i].buffer, static_cast<size_t>(n)};
        length[used++] = n;
        total += n;
    }
    const int descriptor = fileHandle >= 0 ? fileHandle : mappingHandle;
    int done = 0;
    for (int first = 0; done < total && descriptor >= 0;)
    {
        const ssize_t got = preadv(descriptor, vector + first, used - first, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<int>(got);
        // Past the ranges read in full; one read in part goes on where it stopped.
        for (size_t rest = static_cast<size_t>(got); rest > 0 && first < used;)
        {
            const size_t step = rest < vector[first].iov_len ? rest : vector[first].iov_len;
            vector[first].iov_base = static_cast<uint8_t*>(vector[first].iov_base) + step;
            vector[first].iov_len -= step;
            rest -= step;
            if (vector[first].iov_len == 0)
                ++first;
        }
    }
    // The rest (the zeros past the end of the file in its last page, or after a failed read) from
    // the view itself.
    for (int i = 0, at = 0; i < used; at += length[i], ++i)
        if (at + length[i] > done)
        {
            const int skip = done > at ? done - at : 0;
            memcpy(static_cast<uint8_t*>(ranges[i].buffer) + skip, view + offset + at + skip,
                   static_cast<size_t>(length[i] - skip));
        }
    return total;
}

int TMemoryMappedStream::Write(const void* buffer, int n)
{
    if (!view)
        return 0;
    // A view mapped for reading only would fault on the first byte: refuse it as a mode error.
    if (!(mode & kStreamWrite))
        __Abort("TMemoryMappedStream::Write", __FILE__, __LINE__, "invalid stream mode");
    if (n <= 0 || position < 0)
        return 0;
    if (static_cast<int64_t>(position) + n > size)
        __Abort("TMemoryMappedStream::Write", kStreamHeaderFile, 73, "unable to grow memory mapped file");
    memcpy(view + position, buffer, static_cast<size_t>(n));
    position += n;
    return n;
}

int TMemoryMappedStream::Seek(int offset, int origin)
{
    position = __SeekPosition(position, size, offset, origin);
    return 0;
}
