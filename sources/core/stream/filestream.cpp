/*
 * Reads, writes and sizes disk files through a C runtime FILE laid over a POSIX descriptor. Open
 * and OpenW check the file-system lock, build a path from an optional folder prefix, close any
 * earlier file, record mode and name, then pass control to _OpenPath. That step opens, locks,
 * truncates and finally wraps the descriptor. Read and Write test the recorded mode, so it has to
 * match what was opened. Closing the FILE also gives up the descriptor and the lock held on it.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/stream/stream.h"
#include "core/system/directory.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/path.h"
#include "core/system/templates/sstring.h"

namespace
{
// How each access value of the low three bits opens the file (null: opens nothing).
struct TAccess
{
    // Has to agree with openFlags, because fdopen refuses a mode the descriptor was not opened
    // for.
    const char* fopenMode;
    int openFlags;
    // Kept apart from openFlags, since O_TRUNC would empty the file before the sharing check.
    bool truncate;
};

bool AccessOf(uint32_t flags, bool wide, TAccess* access)
{
    // Values 0, 4 and 5 name no access and fall to the default, which makes the open fail.
    switch (flags & kStreamAccessMask)
    {
    case 1: *access = {"rb", O_RDONLY, false}; return true;
    case 2: *access = {"wb", O_WRONLY | O_CREAT, true}; return true;
    // Without O_CREAT, a missing file is an error here and is not created.
    case 3: *access = {"rb+", O_RDWR, false}; return true;
    case 6:
        if (wide)
            *access = {"ab+", O_RDWR | O_CREAT | O_APPEND, false};
        else
            *access = {"ab", O_WRONLY | O_CREAT | O_APPEND, false};
        return true;
    case 7:
        if (wide)
            return false;
        *access = {"ab+", O_RDWR | O_CREAT | O_APPEND, false};
        return true;
    default: return false;
    }
}

// The folder a name is relative to, or null ("" and names beginning with "." are left out).
const char* PrefixOf(uint32_t flags)
{
    // The temporary folder wins when both folder flags are set.
    const char* prefix = nullptr;
    if (flags & kStreamTemporary)
        prefix = __GetTempDirectory();
    else if (flags & kStreamGames)
        prefix = __GetUserGamesDirectory();
    if (!prefix || !*prefix || prefix[0] == '.')
        return nullptr;
    return prefix;
}
}  // namespace

TFileStream::TFileStream() : file(nullptr) {}

TFileStream::TFileStream(const char* fileName, uint32_t flags) : file(nullptr)
{
    // The result is dropped here, so a caller learns of a failure through IsOpen.
    Open(fileName, flags);
}

TFileStream::~TFileStream()
{
    Close();
}

int TFileStream::_OpenPath(const char* path, int wide, uint32_t flags)
{
    TAccess access;
    if (!AccessOf(flags, wide != 0, &access))
    {
        LogError("TFileStream::Open", "error opening file '%s'", path);
        return 0;
    }
    // O_CLOEXEC keeps the descriptor from passing to a program started with exec; the process
    // umask narrows 0666.
    const int fd = open(path, access.openFlags | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        LogError("TFileStream::Open", "error opening file '%s'", path);
        return 0;
    }
    struct stat info;
    // A folder can be opened read-only without an error, so it has to be refused here.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        close(fd);
        LogError("TFileStream::Open", "error opening file '%s'", path);
        return 0;
    }
    // Sharing: exclusive opens hold the file alone; others share it with everyone but an exclusive
    // opener. The check comes before truncation, so a refused open leaves the file as it was.
    if (flock(fd, ((flags & kStreamExclusive) ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    {
        // Only a conflicting lock refuses the open; any other flock error, such as a file system
        // without lock support, lets it go on.
        close(fd);
        LogError("TFileStream::Open", "error opening file '%s'", path);
        return 0;
    }
    // Pipes and devices have no length to cut, so only regular files are truncated.
    if (access.truncate && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)
    {
        close(fd);
        LogError("TFileStream::Open", "error opening file '%s'", path);
        return 0;
    }
    // From here the FILE owns the descriptor and fclose closes it; until this succeeds, each
    // failure path must close fd itself.
    file = fdopen(fd, access.fopenMode);
    if (!file)
    {
        close(fd);
        LogError("TFileStream::Open", "error opening file '%s'", path);
        return 0;
    }
    return 1;
}

int TFileStream::Open(const char* fileName, uint32_t flags)
{
    if (!(flags & kStreamUnlocked) && __IsFileSystemLocked())
        __Abort("TFileStream::Open", __FILE__, 101, "file system is locked");

    SString<256> path;
    path.Set(PrefixOf(flags));
    path.Append(fileName ? fileName : "");

    // Returning before Close leaves an earlier file open, with its mode and name unchanged.
    if ((flags & kStreamCreateFolders) && __DirectoryCreate(path, 1) != 0)
        return 2;

    // The old file goes first: its lock could otherwise refuse reopening the same path, as flock
    // treats two separate opens as rivals even within one process.
    Close();
    mode = flags;
    name.Set(path, 1);
    return _OpenPath(path, 0, flags);
}

int TFileStream::OpenW(const char16_t* fileName, uint32_t flags)
{
    if (!(flags & kStreamUnlocked) && __IsFileSystemLocked())
        __Abort("TFileStream::Open", __FILE__, 37, "file system is locked");

    // The path in UTF-8; a path of more than 1,023 characters gets an empty name and opens nothing.
    char utf8[4096];
    utf8[0] = 0;
    const char* prefix = PrefixOf(flags);
    const int wideLength = fileName ? __WideLength(fileName) : 0;
    bool valid = wideLength <= 1023;
    if (valid)
    {
        size_t used = 0;
        if (prefix)
        {
            used = strlen(prefix);
            if (used >= sizeof(utf8))
                valid = false;
            else
                memcpy(utf8, prefix, used + 1);
        }
        // The name is written over the prefix's terminator, with only the remaining room offered
        // to the conversion.
        if (valid && __WideToUtf8(utf8 + used, static_cast<int>(sizeof(utf8) - used), fileName ? fileName : u"", -1) != 0)
            valid = false;
        // The limit also covers prefix and name together in UTF-8 bytes: 600 characters of two
        // bytes each make 1,200 and are refused.
        if (valid && strlen(utf8) > 1023)
            valid = false;
    }
    if (!valid)
        utf8[0] = 0;

    if ((flags & kStreamCreateFolders) && valid)
    {
        char16_t widePath[1024];
        if (__Utf8ToWide(widePath, 1024, utf8, -1) != 0 || __DirectoryCreateW(widePath) != 0)
            return 2;
    }

    // A path found invalid still reaches this point, so it closes the earlier file before failing,
    // unlike a folder failure.
    Close();
    mode = flags;
    name.Set(utf8, 1);
    if (!valid)
    {
        LogError("TFileStream::Open", "error opening file '%s'", utf8);
        return 0;
    }
    return _OpenPath(utf8, 1, flags);
}

int TFileStream::Close()
{
    // 1 tells that nothing was open, which makes repeated calls harmless.
    if (!file)
        return 1;
    fclose(file);
    file = nullptr;
    return 0;
}

int TFileStream::IsOpen()
{
    return file != nullptr;
}

int TFileStream::Read(void* buffer, int n)
{
    if (!file)
        return 0;
    // Access 1, 3 and 7 carry the read bit; 2 and 6 do not, so reading with them aborts.
    if (!(mode & kStreamRead))
        __Abort("TFileStream::Read", __FILE__, 170, "invalid stream mode");
    if (n <= 0)
        return 0;
    // Reaching the end of the file sets no errno, so clearing it lets the log show 0 for a plain
    // short read.
    errno = 0;
    const int got = static_cast<int>(fread(buffer, 1, static_cast<size_t>(n), file));
    if (got != n)
    {
        // Copied at once, because later calls may change errno.
        const int error = errno;
        LogError("TFileStream::Read", "unable to read %d bytes from '%s' (only %d read) err: %d '%s'", n,
                 name.GetString(), got, error, strerror(error));
    }
    return got;
}

int TFileStream::Write(const void* buffer, int n)
{
    if (!file)
        return 0;
    if (!(mode & kStreamWrite))
        __Abort("TFileStream::Write", __FILE__, 195, "invalid stream mode");
    if (n <= 0)
        return 0;
    errno = 0;
    const int put = static_cast<int>(fwrite(buffer, 1, static_cast<size_t>(n), file));
    // A full count may still sit in the FILE's buffer, so a disk error can first show up in Flush.
    if (put != n)
    {
        const int error = errno;
        LogError("TFileStream::Write", "unable to write %d bytes in '%s' (only %d written) err: %d '%s'", n,
                 name.GetString(), put, error, strerror(error));
    }
    return put;
}

int TFileStream::WriteString(const char* text)
{
    if (!file)
        return 0;
    // Tested here as well as in Write so that the abort names this method; the base version then
    // calls Write.
    if (!(mode & kStreamWrite))
        __Abort("TFileStream::WriteString", __FILE__, 218, "invalid stream mode");
    return TStream::WriteString(text);
}

int TFileStream::Seek(int offset, int origin)
{
    return Seek64(offset, origin);
}

int TFileStream::Seek64(int64_t offset, int origin)
{
    if (!file)
        return 1;
    // Any unknown origin counts from the start.
    const int whence = origin == kSeekCurrent ? SEEK_CUR : (origin == kSeekEnd ? SEEK_END : SEEK_SET);
    // On a stream open for reading and writing, C requires a seek or flush between a write and the
    // read after it.
    if (fseeko(file, static_cast<off_t>(offset), whence) != 0)
    {
        LogError("TFileStream::Seek", "failed.");
        return 1;
    }
    return 0;
}

int TFileStream::GetPosition()
{
    // Only positions up to 2,147,483,647 fit; larger files need GetPosition64.
    return static_cast<int>(GetPosition64());
}

int64_t TFileStream::GetPosition64()
{
    if (!file)
        return 0;
    const off_t position = ftello(file);
    return position < 0 ? 0 : static_cast<int64_t>(position);
}

int TFileStream::GetSize()
{
    return static_cast<int>(GetSize64());
}

int64_t TFileStream::GetSize64()
{
    if (!file)
        return 0;
    const off_t position = ftello(file);
    // Seeking flushes pending writes, so the size includes them; the saved position is then
    // restored.
    fseeko(file, 0, SEEK_END);
    const off_t size = ftello(file);
    fseeko(file, position, SEEK_SET);
    return size < 0 ? 0 : static_cast<int64_t>(size);
}

int TFileStream::SetSize(int n)
{
    if (!file)
        return 1;
    // Buffered bytes must reach the file before the cut, or a later flush could write them past
    // the new end. The position does not move.
    fflush(file);
    return ftruncate(fileno(file), static_cast<off_t>(n)) == 0 ? 0 : 1;
}

int TFileStream::SetBuffer(int size, void* memory)
{
    if (!file)
        return 1;
    // Buffering has to be chosen before the first read or write, and memory passed in must outlive
    // the open file. A size of 0 or less turns buffering off.
    if (size <= 0)
        return setvbuf(file, nullptr, _IONBF, 0);
    return setvbuf(file, static_cast<char*>(memory), _IOFBF, static_cast<size_t>(size));
}

int TFileStream::Flush()
{
    if (!file)
        return 1;
    return fflush(file);
}
