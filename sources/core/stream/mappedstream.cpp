#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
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
    const int protection = PROT_READ | (writing ? PROT_WRITE : 0);

    std::string shared;
    int mapFd;
    off_t length;
    if (SharedMemoryName(fileName, &shared))
    {
        mappingHandle = shm_open(shared.c_str(), access, 0);
        struct stat info{};
        if (mappingHandle < 0 || fstat(mappingHandle, &info) != 0)
        {
            LogWinError("CreateFileMapping(write)");
            Close();
            return 2;
        }
        mapFd = mappingHandle;
        length = info.st_size;
    }
    else
    {
        fileHandle = open(fileName ? fileName : "", access | O_CLOEXEC);
        if (fileHandle < 0)
        {
            LogWinError("CreateFile");
            Close();
            return 1;
        }
        struct stat info{};
        if (fstat(fileHandle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        {
            if (S_ISDIR(info.st_mode) || info.st_size == 0)
                errno = EINVAL;  // an empty file or a folder cannot be mapped
            LogWinError("CreateFileMapping(read)");
            Close();
            return 2;
        }
        mapFd = fileHandle;
        length = info.st_size;
    }

    const int32_t mapped = PageRounded(length);
    if (mapped <= 0)
    {
        errno = EFBIG;
        LogWinError("MapViewOfFile");
        Close();
        return 3;
    }
    void* memory = mmap(nullptr, static_cast<size_t>(mapped), protection, MAP_SHARED, mapFd, 0);
    if (memory == MAP_FAILED)
    {
        LogWinError("MapViewOfFile");
        Close();
        return 3;
    }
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
    if (!view || n <= 0 || position < 0 || position >= size)
        return 0;
    const int take = n < size - position ? n : size - position;
    memcpy(buffer, view + position, static_cast<size_t>(take));
    position += take;
    return take;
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
        __Abort("TMemoryMappedStream::Write", __FILE__, 73, "unable to grow memory mapped file");
    memcpy(view + position, buffer, static_cast<size_t>(n));
    position += n;
    return n;
}

int TMemoryMappedStream::Seek(int offset, int origin)
{
    if (origin == kSeekStart)
        position = offset;
    else if (origin == kSeekCurrent)
        position += offset;
    else
        position = size + offset;
    return 0;
}
